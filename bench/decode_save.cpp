// Decodes and saves one file through the window's own steps, without dialogs, each on a worker
// thread as the window runs them: decode_save ENCODED PASSWORD OUTPUT [CANCEL_AFTER_SECONDS].
// Prints, on standard output, how long the check took ("check SECONDS": "Decode File" to the save
// dialog) and the save ("save SECONDS": Save pressed to saved, the flush included). Given a time,
// the save is cancelled then, as the progress dialog's Cancel does, and "cancel SECONDS" is how long
// the save took to end after that. For timing against `openssl enc -d` (decode-save.sh).
#include "decode/charset.h"
#include "decode/encodedfile.h"
#include "decode/passwordbytes.h"
#include "decode/pipeline.h"

#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Takes the reports the window's progress dialog would show, and stops the work once `cancelAt` has
// come, as Cancel does.
class QuietProgress : public Progress {
public:
    explicit QuietProgress(Clock::time_point cancelAt) : m_cancelAt(cancelAt) {}
    bool advanced(std::uint64_t done, std::uint64_t) override
    {
        m_done = done;
        return Clock::now() < m_cancelAt;
    }

private:
    Clock::time_point m_cancelAt;
    std::atomic<std::uint64_t> m_done{0};
};

// Runs the step on a worker thread, as the window does, and returns its outcome and time.
Outcome timed(const char* name, const std::function<Outcome(Progress&)>& step,
              double cancelAfter = 0)
{
    Outcome outcome = Outcome::ok();
    const auto start = Clock::now();
    const auto cancelAt = cancelAfter > 0 ? start + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(cancelAfter))
                                          : Clock::time_point::max();
    std::thread worker([&] {
        QuietProgress progress(cancelAt);
        outcome = step(progress);
    });
    worker.join();
    const auto end = Clock::now();
    std::printf("%s %.3f\n", name, std::chrono::duration<double>(end - start).count());
    if (outcome.wasStopped())
        std::printf("cancel %.3f\n", std::chrono::duration<double>(end - cancelAt).count());
    return outcome;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s ENCODED PASSWORD OUTPUT [CANCEL_AFTER_SECONDS]\n", argv[0]);
        return 2;
    }
    const double cancelAfter = argc == 5 ? std::atof(argv[4]) : 0;
    wxInitializer toolkit;
    useUserCharacterSet();
    const wxString input = argv[1];
    const wxString output = argv[3];
    const std::string password = passwordBytes(argv[2]);
    EncodedFile file;
    Outcome outcome = timed("check", [&](Progress& progress) {
        return file.open(input, Streams::refused, password, progress);
    });
    if (outcome.succeeded())
        outcome = timed(
            "save", [&](Progress& progress) { return saveDecodedText(file, output, progress); },
            cancelAfter);
    if (outcome.hasFailed())
        std::fprintf(stderr, "%s\n", outcome.message().c_str());
    return outcome.succeeded() || (cancelAfter > 0 && outcome.wasStopped()) ? 0 : 1;
}
