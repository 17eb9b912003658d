/*
 * Carries bytes from a writer or a source into an open file and words failures as an Outcome. Both
 * writeWholeContent and copyContent deliver through FileSink::write, which calls the system's
 * writeSome until nothing is left. The sink keeps its first error, so after a refusal it takes no
 * more bytes.
 */
#include "replace_common.h"

#include "decoder.h"
#include "messages.h"

#include <wx/log.h>

#include <algorithm>
#include <random>
#include <vector>

Outcome saveFailure(const char* message, const wxString& target, long systemError)
{
    wxString text = wxString::Format(message, target);
    // As the toolkit's log words a system error.
    if (systemError != 0)
        text += wxString::Format(" (error %ld: %s)", systemError,
                                 wxSysErrorMsgStr(static_cast<unsigned long>(systemError)));
    return Outcome::failed(std::string(text.utf8_str()), Outcome::Subject::output);
}

std::string temporaryName()
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    // Both bounds are inclusive and sizeof counts the closing null: 37 - 2 = 35, the index of '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".nfd-";
    for (int letter = 0; letter < 6; ++letter)
        name += kLetters[pick(random)];
    return name;
}

bool FileSink::write(const char* data, std::size_t size)
{
    while (size > 0 && m_error == 0) {
        const std::size_t wrote = writeSome(data, size, &m_error);
        if (wrote == 0)
            break;
        data += wrote;
        size -= wrote;
        m_written += wrote;
    }
    return m_error == 0;
}

Outcome writeWholeContent(FileSink& sink, std::uint64_t length, const ContentWriter& writer,
                          const wxString& shown)
{
    const Outcome written = writer(sink);
    // Checked before the writer's own outcome, so a refused write is reported with the system's
    // reason even when the writer failed too.
    if (sink.error() != 0)
        return saveFailure(messages::kSaveCannotWrite, shown, sink.error());
    if (!written.succeeded())
        return written;
    if (sink.written() != length)
        return saveFailure(messages::kSaveCannotWrite, shown, 0);
    return Outcome::ok();
}

bool copyContent(std::uint64_t length, const ReadPiece& read, FileSink& target, long* error)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    // A failed read or write ends the loop through this flag instead of returning, so the wipe
    // below still runs.
    bool copied = true;
    for (std::uint64_t at = 0; copied && at < length;) {
        // The last piece may be shorter: 2.5 MiB goes as 1, 1 and 0.5 MiB.
        const std::size_t now =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        copied = read(buffer.data(), now, error);
        if (copied && !target.write(buffer.data(), now)) {
            *error = target.error();
            copied = false;
        }
        at += now;
    }
    decoding::wipeMemory(buffer.data(), buffer.size());  // the text, perhaps a secret one
    return copied;
}
