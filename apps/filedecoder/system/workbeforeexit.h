// What a handler of a signal that ends the program waits for and cleans up: work under way that must
// not be cut short, and the registry of unfinished temporary files (each save keeps its names in
// the slots). Lock-free and allocation-free, for signal handlers.
#pragma once

// Work that a handler of a signal that ends the program waits for, counted while this lives: a copy
// into place, a temporary file being made under a name. None starts once the program is ending.
// Nothing may allocate memory while it lives: the handler may have stopped another thread inside
// the allocator.
class WorkBeforeExit {
public:
    WorkBeforeExit();
    ~WorkBeforeExit();
    WorkBeforeExit(const WorkBeforeExit&) = delete;
    WorkBeforeExit& operator=(const WorkBeforeExit&) = delete;
    // False when the program is ending: the work must not start.
    bool allowed() const;
};
// Lets no such work start any more; true while some is still under way. For a signal handler.
bool stopWorkBeforeExit();

// A slot in the registry of unfinished temporary files that signal handlers read (one a save, so
// that a batch on every core is found whole), taken and given back without locks; -1 when all are
// taken.
constexpr int kUnfinishedSlots = 1024;
int takeUnfinishedSlot();
void giveBackUnfinishedSlot(int slot);
