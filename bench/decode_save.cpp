// Decodes and saves one file through the window's own steps, without dialogs, each on a worker
// thread as the window runs them: decode_save ENCODED PASSWORD OUTPUT. Prints, on standard output,
// how long the check took ("check SECONDS": "Decode File" to the save dialog) and the save ("save
// SECONDS": Save pressed to saved, the flush included). For timing against `openssl enc -d`
// (decode-save.sh).
#include "charset.h"
#include "encodedfile.h"
#include "filework.h"

#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

// Takes the reports the window's progress dialog would show.
class QuietProgress : public Progress {
public:
    bool advanced(std::uint64_t done, std::uint64_t) override
    {
        m_done = done;
        return true;
    }

private:
    std::atomic<std::uint64_t> m_done{0};
};

// Runs the step on a worker thread, as the window does, and returns its outcome and time.
Outcome timed(const char* name, const std::function<Outcome(Progress&)>& step)
{
    Outcome outcome = Outcome::ok();
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] {
        QuietProgress progress;
        outcome = step(progress);
    });
    worker.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s %.3f\n", name, took.count());
    return outcome;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ENCODED PASSWORD OUTPUT\n", argv[0]);
        return 2;
    }
    wxInitializer toolkit;
    useUserCharacterSet();
    const wxString input = argv[1];
    const wxString output = argv[3];
    const std::string password = passwordBytes(argv[2]);
    EncodedFile file;
    Outcome outcome = timed("check", [&](Progress& progress) { return file.open(input, false, password, progress); });
    if (outcome.succeeded())
        outcome = timed("save", [&](Progress& progress) { return saveDecodedText(file, output, progress); });
    if (outcome.hasFailed())
        std::fprintf(stderr, "%s\n", outcome.message().c_str());
    return outcome.succeeded() ? 0 : 1;
}
