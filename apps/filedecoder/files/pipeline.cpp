#include "pipeline.h"

#include "charset.h"
#include "messages.h"
#include "secret.h"

#include <memory>
#include <new>

namespace {

enum class TextMode { unchanged, converted };

// A refusal of the sink, which says why itself.
Outcome sinkRefused() { return Outcome::failed(std::string(), Outcome::Subject::output); }

// The decoded bytes made into the saved text as they come: unchanged, or read in the narrow
// encoding and written in UTF-8.
class TextOutput {
public:
    TextOutput(ContentSink& sink, TextMode mode) : m_sink(sink)
    {
        if (mode == TextMode::converted)
            m_converter = std::make_unique<TextConverter>();
    }

    Outcome add(const char* data, std::size_t size)
    {
        if (!m_converter)
            return written(data, size);
        return converted(m_converter->convert(data, size, &m_converted.bytes()));
    }

    // Writes what the converter still holds.
    Outcome finish()
    {
        if (!m_converter)
            return Outcome::ok();
        return converted(m_converter->finish(&m_converted.bytes()));
    }

    // What stopped the text: none, or a plaintext that is no text in the narrow encoding, or too
    // little memory to convert it.
    TextConverter::Result problem() const { return m_problem; }

private:
    Outcome written(const char* data, std::size_t size)
    {
        return m_sink.write(data, size) ? Outcome::ok() : sinkRefused();
    }

    Outcome converted(TextConverter::Result result)
    {
        if (result == TextConverter::Result::converted)
            return written(m_converted.bytes().data(), m_converted.bytes().size());
        m_problem = result;
        return Outcome::stopped();
    }

    ContentSink& m_sink;
    std::unique_ptr<TextConverter> m_converter;  // none where the bytes go out unchanged
    Secret m_converted;
    TextConverter::Result m_problem = TextConverter::Result::converted;
};

// Where a pass's progress starts and ends, in encoded bytes.
struct PassSpan {
    std::uint64_t before;
    std::uint64_t total;
};

// One pass of the decryption through the text output into the sink. *problem tells what stopped
// the text, if anything did.
Outcome decodeText(EncodedFile& input, ContentSink& sink, TextMode mode, Progress& progress,
                   PassSpan span, TextConverter::Result* problem)
{
    TextOutput text(sink, mode);
    Outcome outcome = input.decrypt(
        [&text](const char* data, std::size_t size) { return text.add(data, size); }, progress,
        span.before, span.total);
    if (outcome.succeeded())
        outcome = text.finish();
    *problem = text.problem();
    return outcome;
}

Outcome noMemoryToSave(const wxString& target)
{
    return Outcome::failed(std::string(wxString::Format(messages::kSaveNoMemory, target).utf8_str()),
                           Outcome::Subject::output);
}

TextMode narrowTextMode() { return narrowEncodingIsUtf8() ? TextMode::unchanged : TextMode::converted; }

Outcome saveInto(FileReplacement& output, EncodedFile& input, const wxString& target, Progress& progress)
{
    const Outcome opened = output.open(target);
    if (!opened.succeeded())
        return opened;
    const std::uint64_t length = input.length();
    TextConverter::Result problem = TextConverter::Result::converted;
    Outcome written = decodeText(input, output, narrowTextMode(), progress, {0, length}, &problem);
    if (problem == TextConverter::Result::notText) {
        // Rare: a plaintext that is no text in the narrow encoding is saved as it is.
        if (!output.restart())
            return output.failure();
        written = decodeText(input, output, TextMode::unchanged, progress, {length, 2 * length}, &problem);
    }
    if (problem == TextConverter::Result::outOfMemory)
        return noMemoryToSave(target);
    if (!written.succeeded())
        return written.hasFailed() && written.message().empty() ? output.failure() : written;
    const Outcome unchanged = input.unchanged();
    return unchanged.succeeded() ? output.commit() : unchanged;
}

// Takes the text and keeps none of it: what a check of the whole text writes to.
class NoSink : public ContentSink {
public:
    bool write(const char*, std::size_t) override { return true; }
};

}  // namespace

Outcome saveDecodedText(EncodedFile& input, const wxString& target, Progress& progress)
{
    try {
        FileReplacement output;
        return saveInto(output, input, target, progress);
    } catch (const std::bad_alloc&) {
        return noMemoryToSave(target);
    }
}

Outcome writeDecodedText(EncodedFile& input, ContentSink& sink, Progress& progress)
{
    try {
        const std::uint64_t length = input.length();
        TextMode mode = narrowTextMode();
        TextConverter::Result problem = TextConverter::Result::converted;
        PassSpan span{0, length};
        if (mode == TextMode::converted) {
            NoSink check;
            const Outcome checked = decodeText(input, check, mode, progress, {0, 2 * length}, &problem);
            if (problem == TextConverter::Result::notText)
                mode = TextMode::unchanged;
            else if (problem == TextConverter::Result::outOfMemory)
                return Outcome::failed(messages::kNoMemoryToConvert);
            else if (!checked.succeeded())
                return checked;
            span = {length, 2 * length};
        }
        const Outcome written = decodeText(input, sink, mode, progress, span, &problem);
        // Text that the check found to be text must still be: otherwise the file changed meanwhile.
        if (problem == TextConverter::Result::notText)
            return Outcome::failed(messages::kWrongPassword);
        if (problem == TextConverter::Result::outOfMemory)
            return Outcome::failed(messages::kNoMemoryToConvert);
        return written;
    } catch (const std::bad_alloc&) {
        return Outcome::failed(messages::kNoMemoryToConvert);
    }
}
