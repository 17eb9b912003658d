#include "system/endingsignals.h"

#include <csignal>
#include <cstring>
#include <pthread.h>

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
// Those of them that come from outside; a closed pipe and a file size limit are met by a thread's
// own write.
constexpr int kOutsideSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void (*g_cleanup)() = nullptr;

}  // namespace

SignalNumbers outsideSignals()
{
    return {kOutsideSignals, sizeof kOutsideSignals / sizeof *kOutsideSignals};
}

namespace {

template <std::size_t count>
sigset_t signalSet(const int (&signalNumbers)[count])
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : signalNumbers)
        sigaddset(&set, signalNumber);
    return set;
}

// Ends the program as the signal would have: its default action (which for these is to end the
// program; the shell then reports 128 plus the signal's number).
void endAsTheSignalWould(int signalNumber)
{
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

extern "C" void cleanUpAndEnd(int signalNumber)
{
    g_cleanup();
    endAsTheSignalWould(signalNumber);
}

bool isIgnored(int signalNumber)
{
    struct sigaction current;
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void cleanUpOnEndingSignals(void (*cleanup)())
{
    g_cleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = cleanUpAndEnd;
    action.sa_mask = signalSet(kEndingSignals);
    for (int signalNumber : kEndingSignals) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &action, nullptr);
    }
}

void startThreadsWithoutOutsideSignals(const std::function<void()>& startThreads)
{
    const sigset_t outside = signalSet(kOutsideSignals);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &outside, &before);
    startThreads();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

EndingSignalsHeld::EndingSignalsHeld()
{
    static_assert(sizeof(sigset_t) <= sizeof m_before, "room for the mask");
    const sigset_t held = signalSet(kEndingSignals);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    std::memcpy(m_before, &before, sizeof before);
}

EndingSignalsHeld::~EndingSignalsHeld()
{
    sigset_t before;
    std::memcpy(&before, m_before, sizeof before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
