#include "filework.h"

#include "charset.h"
#include "decoder.h"
#include "messages.h"

#include <wx/strconv.h>
#include <wx/utils.h>

#include <new>

std::string passwordBytes(const wxString& password)
{
    wxWCharBuffer wide = password.wc_str();
    std::string bytes;
    for (const wxMBConv* conv : {static_cast<const wxMBConv*>(&wxConvLibc),
                                 static_cast<const wxMBConv*>(&wxConvUTF8)}) {
        const std::size_t length = conv->FromWChar(nullptr, 0, wide.data(), wide.length());
        if (length == wxCONV_FAILED)
            continue;
        bytes.assign(length, '\0');
        conv->FromWChar(&bytes[0], length, wide.data(), wide.length());
        break;
    }
    // The wide copy of the password is not left behind in freed memory.
    decoding::wipeMemory(wide.data(), wide.length() * sizeof(wchar_t));
    return bytes;
}

SaveLocation proposeSaveLocation(const wxString& path)
{
    SaveLocation location;
    location.directory = path.BeforeLast('/', &location.name);
    location.name.Replace(".enc", wxEmptyString, true);
    return location;
}

bool narrowToUtf8(const char* text, std::size_t size, const wxMBConv& narrow, std::string* utf8)
{
    utf8->clear();
    if (size == 0)
        return true;
    const std::size_t wideLength = narrow.ToWChar(nullptr, 0, text, size);
    if (wideLength == wxCONV_FAILED)
        return false;
    wxWCharBuffer wide(wideLength);
    if (wide.data() == nullptr)
        throw std::bad_alloc();
    narrow.ToWChar(wide.data(), wideLength, text, size);
    const std::size_t utf8Length = wxConvUTF8.FromWChar(nullptr, 0, wide.data(), wideLength);
    if (utf8Length != wxCONV_FAILED) {
        utf8->assign(utf8Length, '\0');
        wxConvUTF8.FromWChar(&(*utf8)[0], utf8Length, wide.data(), wideLength);
    }
    decoding::wipeMemory(wide.data(), wideLength * sizeof(wchar_t));
    return utf8Length != wxCONV_FAILED;
}

namespace {

enum class TextMode { unchanged, converted };

// The decoded bytes made into the saved text: unchanged, or read in the narrow encoding and written
// in UTF-8 a line at a time. A line feed is a byte that no character of the ASCII-compatible narrow
// encodings contains, so no character is cut; the bytes after the last one wait for the rest of
// their line.
class TextOutput {
public:
    TextOutput(ContentSink& sink, TextMode mode) : m_sink(sink), m_mode(mode) {}
    ~TextOutput()
    {
        decoding::wipe(m_heldBack);
        decoding::wipe(m_converted);
    }
    TextOutput(const TextOutput&) = delete;
    TextOutput& operator=(const TextOutput&) = delete;

    Outcome add(const char* data, std::size_t size)
    {
        if (m_mode == TextMode::unchanged)
            return written(m_sink.write(data, size));
        std::size_t throughLineFeed = size;
        while (throughLineFeed > 0 && data[throughLineFeed - 1] != '\n')
            --throughLineFeed;
        try {
            m_heldBack.append(data, throughLineFeed);
            if (throughLineFeed > 0) {
                const Outcome line = writeHeldBack();
                if (!line.succeeded())
                    return line;
            }
            m_heldBack.append(data + throughLineFeed, size - throughLineFeed);
            return Outcome::ok();
        } catch (const std::bad_alloc&) {
            return notText();  // a line too long to convert in memory: no text to save as such
        }
    }

    // Writes what is held back.
    Outcome finish()
    {
        try {
            return m_heldBack.empty() ? Outcome::ok() : writeHeldBack();
        } catch (const std::bad_alloc&) {
            return notText();
        }
    }

    // True when some of the plaintext was not valid text in the narrow encoding.
    bool foundNoText() const { return m_notText; }

private:
    static Outcome written(bool accepted)
    {
        return accepted ? Outcome::ok() : Outcome::failed(std::string(), Outcome::Subject::output);
    }

    Outcome writeHeldBack()
    {
        const bool isText = narrowToUtf8(m_heldBack.data(), m_heldBack.size(), wxConvLibc, &m_converted);
        const Outcome outcome = isText ? written(m_sink.write(m_converted.data(), m_converted.size()))
                                       : notText();
        decoding::wipe(m_heldBack);
        decoding::wipe(m_converted);
        return outcome;
    }

    Outcome notText()
    {
        m_notText = true;
        return Outcome::stopped();
    }

    ContentSink& m_sink;
    TextMode m_mode;
    std::string m_heldBack;
    std::string m_converted;
    bool m_notText = false;
};

// Counts the bytes instead of keeping them: the length a text will have.
class CountingSink : public ContentSink {
public:
    bool write(const char*, std::size_t size) override
    {
        m_count += size;
        return true;
    }
    std::uint64_t count() const { return m_count; }

private:
    std::uint64_t m_count = 0;
};

// How the text is made, its length, and the progress units of all the passes.
struct TextPlan {
    TextMode mode = TextMode::unchanged;
    std::uint64_t length = 0;
    std::uint64_t before = 0;  // what the first pass counted
    std::uint64_t total = 0;
};

// One pass of the decryption through the text output into the sink. *notText tells whether the
// plaintext turned out not to be text.
Outcome decodeText(EncodedFile& input, ContentSink& sink, TextMode mode, Progress& progress,
                   std::uint64_t before, std::uint64_t total, bool* notText = nullptr)
{
    TextOutput text(sink, mode);
    Outcome outcome = input.decrypt(
        [&text](const char* data, std::size_t size) { return text.add(data, size); }, progress,
        before, total);
    if (outcome.succeeded())
        outcome = text.finish();
    if (notText != nullptr)
        *notText = text.foundNoText();
    return outcome;
}

// In a UTF-8 narrow encoding valid text converts to itself and anything else is saved as it is:
// either way the bytes go out unchanged, and their length is known. Elsewhere a first pass counts.
Outcome planText(EncodedFile& input, Progress& progress, TextPlan* plan)
{
    plan->total = input.length();
    plan->length = input.plaintextLength();
    if (narrowEncodingIsUtf8())
        return Outcome::ok();
    plan->total = 2 * input.length();
    plan->before = input.length();
    CountingSink counter;
    bool notText = false;
    const Outcome counted =
        decodeText(input, counter, TextMode::converted, progress, 0, plan->total, &notText);
    if (counted.succeeded()) {
        plan->mode = TextMode::converted;
        plan->length = counter.count();
    }
    return notText ? Outcome::ok() : counted;
}

// The pass that writes. Text that the first pass found to be text must still be: otherwise the file
// changed in between.
Outcome writeText(EncodedFile& input, ContentSink& sink, const TextPlan& plan, Progress& progress)
{
    bool notText = false;
    const Outcome written = decodeText(input, sink, plan.mode, progress, plan.before, plan.total, &notText);
    return notText ? Outcome::failed(messages::kWrongPassword) : written;
}

}  // namespace

Outcome saveDecodedText(EncodedFile& input, const wxString& target, Progress& progress)
{
    TextPlan plan;
    const Outcome planned = planText(input, progress, &plan);
    if (!planned.succeeded())
        return planned;
    return replaceFile(target, plan.length, [&](ContentSink& sink) { return writeText(input, sink, plan, progress); });
}

Outcome writeDecodedText(EncodedFile& input, ContentSink& sink, Progress& progress)
{
    TextPlan plan;
    const Outcome planned = planText(input, progress, &plan);
    if (!planned.succeeded())
        return planned;
    return writeText(input, sink, plan, progress);
}

std::chrono::milliseconds progressDelay(std::chrono::milliseconds usual)
{
    wxString setting;
    long milliseconds = 0;
    if (wxGetEnv("NFD_PROGRESS_AFTER_MS", &setting) && setting.ToLong(&milliseconds))
        return std::chrono::milliseconds(milliseconds);
    return usual;
}
