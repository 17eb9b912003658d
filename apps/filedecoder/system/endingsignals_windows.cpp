#include "system/endingsignals.h"

#include <wx/msw/wrapwin.h>

namespace {

void (*g_cleanup)() = nullptr;

// Ctrl+C, Ctrl+Break, a closed console, a logoff or shutdown. The system calls this on a thread of
// its own while the program's threads go on, so the clean-up can wait for a copy into place under
// way to be complete and flushed; then the system's default handling ends the program
// (STATUS_CONTROL_C_EXIT). A closed console, a logoff or a shutdown gives it a few seconds only.
BOOL WINAPI cleanUpAndEnd(DWORD)
{
    g_cleanup();
    return FALSE;
}

}  // namespace

// A program started with Ctrl+C ignored (a new process group) keeps ignoring it: the system then
// calls no handler for it.
SignalNumbers outsideSignals() { return {nullptr, 0}; }

void cleanUpOnEndingSignals(void (*cleanup)())
{
    g_cleanup = cleanup;
    SetConsoleCtrlHandler(cleanUpAndEnd, TRUE);
}

void startThreadsWithoutOutsideSignals(const std::function<void()>& startThreads)
{
    startThreads();
}

// The console's handler waits for the work instead (removeUnfinishedFiles).
EndingSignalsHeld::EndingSignalsHeld() : m_before{} {}
EndingSignalsHeld::~EndingSignalsHeld() = default;
