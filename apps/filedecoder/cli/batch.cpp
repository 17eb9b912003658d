#include "cli/batch.h"

#include "system/endingsignals.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void runOneAfterAnother(std::size_t count, const std::function<void(std::size_t)>& work,
                        const std::function<void(std::size_t)>& finish)
{
    for (std::size_t item = 0; item < count; ++item) {
        work(item);
        finish(item);
    }
}

// The items done so far, for the thread that takes them in order.
class DoneItems {
public:
    explicit DoneItems(std::size_t count) : m_done(count, false) {}

    void markDone(std::size_t item)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done[item] = true;
        }
        m_changed.notify_one();
    }

    // Waits until the item is done; what its work wrote is then seen by this thread.
    void waitFor(std::size_t item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done[item]; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_done;
};

// Starts up to `count` threads that run `body`; fewer where the system starts no more.
std::vector<std::thread> startThreads(unsigned count, const std::function<void()>& body)
{
    std::vector<std::thread> threads;
    startThreadsWithoutOutsideSignals([&] {
        try {
            while (threads.size() < count)
                threads.emplace_back(body);
        } catch (const std::system_error&) {
            // The ones started do the work.
        } catch (const std::bad_alloc&) {
            // The same, where a thread's own state found no memory.
        }
    });
    return threads;
}

}  // namespace

void runInOrder(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& finish)
{
    const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, count));
    if (used <= 1) {
        runOneAfterAnother(count, work, finish);
        return;
    }
    std::atomic<std::size_t> next{0};
    DoneItems done(count);
    const auto takeItems = [&] {
        for (std::size_t item = next++; item < count; item = next++) {
            work(item);
            done.markDone(item);
        }
    };
    std::vector<std::thread> workers = startThreads(used, takeItems);
    if (workers.empty())
        takeItems();
    for (std::size_t item = 0; item < count; ++item) {
        done.waitFor(item);
        finish(item);
    }
    for (std::thread& worker : workers)
        worker.join();
}
