// The count of work that the end of the program waits for, and the slots of the registry of
// unfinished files.
#include "system/workbeforeexit.h"

#include <atomic>

namespace {

std::atomic<int> g_workBeforeExit{0};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_slotTaken[kUnfinishedSlots];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read by a signal handler");

}  // namespace

WorkBeforeExit::WorkBeforeExit() { ++g_workBeforeExit; }
WorkBeforeExit::~WorkBeforeExit() { --g_workBeforeExit; }
bool WorkBeforeExit::allowed() const { return !g_ending; }

bool stopWorkBeforeExit()
{
    g_ending = true;
    return g_workBeforeExit > 0;
}

int takeUnfinishedSlot()
{
    for (int slot = 0; slot < kUnfinishedSlots; ++slot) {
        bool free = false;
        if (g_slotTaken[slot].compare_exchange_strong(free, true))
            return slot;
    }
    return -1;
}

void giveBackUnfinishedSlot(int slot) { g_slotTaken[slot] = false; }
