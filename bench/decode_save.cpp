// Decodes and saves one file through the window's own steps, without dialogs, on a worker thread
// as the window runs them: decode_save ENCODED PASSWORD OUTPUT. For timing against
// `openssl enc -d` (decode-save.sh).
#include "charset.h"
#include "encodedfile.h"
#include "filework.h"

#include <wx/init.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Takes the reports the window's progress dialog would show.
class QuietProgress : public WorkProgress {
public:
    bool advanced(std::uint64_t done, std::uint64_t) override
    {
        m_done = done;
        return true;
    }

private:
    std::atomic<std::uint64_t> m_done{0};
};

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
    int status = 0;
    std::thread worker([&] {
        QuietProgress progress;
        const DecodedFile decoded = decodeEncodedFile(input, password, &progress);
        if (!decoded.error.empty()) {
            std::fprintf(stderr, "%s\n", static_cast<const char*>(decoded.error.utf8_str()));
            status = 1;
        } else if (!saveDecodedText(output, decoded.plaintext, &progress)) {
            status = 1;
        }
    });
    worker.join();
    return status;
}
