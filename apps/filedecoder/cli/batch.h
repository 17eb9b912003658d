// Work on several items at once whose results are taken in the items' order.
#pragma once

#include <cstddef>
#include <functional>

// Calls `work(i)` for every item i below `count`, and `finish(i)` on the calling thread for each
// item in order, as soon as the item and every one before it are done. With more than one thread,
// the work is done on up to `threads` threads of its own (as many as the system starts), each
// taking the next item that nobody took yet; the signals that end the program from outside stay
// off them, so that their handler runs on the calling thread (startThreadsWithoutOutsideSignals).
// With one thread, or one item, all of it is done on the calling thread, one item after the other.
void runInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& finish);
