// The signals that end the program from outside, heard in every thread of both programs: nothing
// half done is left behind by them.
#pragma once

#include <cstddef>
#include <functional>

// The signals that end a program from outside, by the system's numbers: for code that must hear
// them itself, such as a prompt that restores the terminal. None on Windows, where the console's
// handler hears them on a thread of its own.
struct SignalNumbers {
    const int* first;
    std::size_t count;
    const int* begin() const { return first; }
    const int* end() const { return first + count; }
};
SignalNumbers outsideSignals();

// Makes the signals that end a program from outside (an interrupt, a request to terminate or quit, a
// closed terminal or pipe, a file size limit; on Windows the console's Ctrl+C and close) run
// `cleanup` first and then end the program as they would have, with status 128 plus the signal's
// number. A signal ignored when the program started (nohup) stays ignored. `cleanup` may only do
// what a signal handler may (removeUnfinishedFiles, which waits for a copy into place under way).
void cleanUpOnEndingSignals(void (*cleanup)());

// Calls `startThreads` with the signals that end the program from outside blocked on this thread, so
// that the threads it starts have them blocked too and their handler runs on another thread, never
// on one that is in the middle of work the handler waits for; then this thread's are as before. A
// closed pipe or a file size limit still ends the program from the thread whose write meets it, as
// with one thread. On Windows, where the console's handler has a thread of its own, it only calls
// `startThreads`.
void startThreadsWithoutOutsideSignals(const std::function<void()>& startThreads);

// Holds off the signals that end the program, for this thread, while it lives: work that must be
// finished first (a file half copied into place) is, and they are heard when it ends. On Windows it
// holds nothing: the console's handler runs on a thread of its own, and waits for such work.
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    // The thread's signal mask before (a sigset_t on POSIX), as bytes: no system header here.
    unsigned char m_before[128];
};
