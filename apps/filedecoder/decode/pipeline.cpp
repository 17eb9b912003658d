#include "decode/pipeline.h"

#include "decode/charset.h"
#include "messages.h"
#include "decode/savedtext.h"

#include <algorithm>
#include <new>
#include <optional>

namespace {

// How one pass of the decryption into the saved text ended.
struct Pass {
    Outcome outcome = Outcome::ok();
    std::optional<TextForm> restartIn;  // the form to write the text again in, from its start
    TextForm formWritten = TextForm::unchanged;
    bool readAsDeclared = false;  // in the encoding that an XML declaration names
    bool settledEarly = false;    // a check that ended before the end of the text (Reach::settled)
    unsigned index = 0;           // of the passes, from 0
};

// How far a pass goes: to the end, or (a check of what a text is) until nothing can change its form.
enum class Reach { end, settled };

// Pulls the plaintext from the reader into the text, piece by piece; after each, `progress` hears
// `before` plus the encoded bytes read, of `total`. *settledEarly tells whether it ended before the
// text did, as `reach` allows.
Outcome readInto(SavedText& text, PlaintextReader& reader, Progress& progress, std::uint64_t before,
                 std::uint64_t total, Reach reach, bool* settledEarly)
{
    for (;;) {
        const PlaintextReader::Piece piece = reader.next();
        Outcome added = piece.outcome;
        if (added.succeeded())
            added = text.add(piece.data, piece.size);
        if (!added.succeeded())
            return added;
        const bool goOn = progress.advanced(before + piece.encodedRead, total);
        if (piece.last)
            return Outcome::ok();
        if (reach == Reach::settled && text.settled()) {
            *settledEarly = true;
            return Outcome::ok();
        }
        if (!goOn)
            return Outcome::stopped();
    }
}

// One pass of the decryption through the saved text into the sink; the `index`th (from 0), which
// progress counts from index times the encoded length on. Running out of memory is `noMemory`.
Pass decodeText(EncodedFile& input, ContentSink& sink, TextForm form, Declaration declaration,
                Progress& progress, unsigned index, const Outcome& noMemory,
                Reach reach = Reach::end)
{
    SavedText text(sink, form, declaration, noMemory);
    PlaintextReader reader(input);
    const std::uint64_t length = input.length();
    Pass pass;
    pass.outcome = readInto(text, reader, progress, index * length, (index + 1) * length, reach,
                            &pass.settledEarly);
    if (pass.outcome.succeeded())
        pass.outcome = text.finish();
    pass.restartIn = text.restartIn();
    pass.formWritten = text.formWritten();
    pass.readAsDeclared = text.readAsDeclared();
    pass.index = index;
    return pass;
}

// The form to start in: the bytes as they are where the narrow encoding is UTF-8 (UTF-8 text stays
// as it is, and bytes that are no UTF-8 are no text) or where the plaintext is of a known type.
TextForm firstForm(const EncodedFile& input)
{
    return narrowEncodingIsUtf8() || input.plaintextBearsSignature() ? TextForm::unchanged
                                                                     : TextForm::chosen;
}

// Passes into the sink until one ends without a restart: the first in `form` (or as an XML
// declaration says), each restart in the form it names (then chosen, converted, unchanged: four at
// most). Where the sink is a replacement (`emptied`), what it took is dropped before a restart.
Pass decodeUntilWhole(EncodedFile& input, ContentSink& sink, TextForm form, Progress& progress,
                      const Outcome& noMemory, FileReplacement* emptied, Reach reach = Reach::end)
{
    for (unsigned index = 0;; ++index) {
        const Declaration declaration = index == 0 ? Declaration::read : Declaration::ignored;
        Pass pass = decodeText(input, sink, form, declaration, progress, index, noMemory, reach);
        if (!pass.outcome.mustRestart())
            return pass;
        if (emptied != nullptr) {
            const Outcome dropped = emptied->restart();
            if (!dropped.succeeded())
                return Pass{dropped, std::nullopt};
        }
        form = *pass.restartIn;
    }
}

Outcome noMemoryToSave(const wxString& target)
{
    return Outcome::failed(
        Failure::outOfMemory,
        std::string(wxString::Format(messages::kSaveNoMemory, target).utf8_str()),
        Outcome::Subject::output);
}

Outcome saveInto(FileReplacement& output, EncodedFile& input, const wxString& target,
                 Progress& progress)
{
    const Outcome opened = output.open(target);
    if (!opened.succeeded())
        return opened;
    const Pass pass = decodeUntilWhole(input, output, firstForm(input), progress,
                                       noMemoryToSave(target), &output);
    if (!pass.outcome.succeeded())
        return pass.outcome;
    const Outcome unchanged = input.unchanged();
    return unchanged.succeeded() ? output.commit() : unchanged;
}

Outcome noMemoryToConvert()
{
    return Outcome::failed(Failure::outOfMemory, messages::kNoMemoryToConvert);
}

// Tells `progress` no less than it told it before: for a pass that goes over the bytes that a check
// which ended early went over.
class OnlyForward : public Progress {
public:
    explicit OnlyForward(Progress& progress) : m_progress(progress) {}
    bool advanced(std::uint64_t done, std::uint64_t total) override
    {
        m_done = std::max(m_done, done);
        return m_progress.advanced(m_done, total);
    }

private:
    Progress& m_progress;
    std::uint64_t m_done = 0;
};

// Takes the text and keeps none of it: what a check of the whole text writes to.
class NoSink : public ContentSink {
public:
    Outcome write(const char*, std::size_t) override { return Outcome::ok(); }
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
        // The sink cannot start again: the form is found first, in passes that keep nothing and end
        // once nothing can change it (at once, mostly, where the bytes stay as they are).
        const TextForm first = firstForm(input);
        OnlyForward forward(progress);
        NoSink check;
        const Pass checked = decodeUntilWhole(input, check, first, forward, noMemoryToConvert(),
                                              nullptr, Reach::settled);
        if (!checked.outcome.succeeded())
            return checked.outcome;
        const TextForm form = checked.readAsDeclared ? first : checked.formWritten;
        const Declaration declaration =
            checked.readAsDeclared ? Declaration::read : Declaration::ignored;
        // A check that ended early leaves the rest of its pass's share of the progress to this one.
        const unsigned index = checked.settledEarly ? checked.index : checked.index + 1;
        const Pass written =
            decodeText(input, sink, form, declaration, forward, index, noMemoryToConvert());
        // Text that the check found to be text must still be: otherwise the file changed meanwhile.
        if (written.outcome.mustRestart())
            return Outcome::failed(Failure::inputChanged, messages::kInputChanged);
        return written.outcome;
    } catch (const std::bad_alloc&) {
        return noMemoryToConvert();
    }
}
