#include "pipeline.h"

#include "charset.h"
#include "messages.h"
#include "savedtext.h"

#include <new>
#include <optional>

namespace {

// How one pass of the decryption into the saved text ended.
struct Pass {
    Outcome outcome;
    std::optional<TextForm> restartIn;  // the form to write the text again in, from its start
    TextForm formWritten = TextForm::unchanged;
    unsigned index = 0;  // of the passes, from 0
};

// Pulls the plaintext from the reader into the text, piece by piece; after each, `progress` hears
// `before` plus the encoded bytes read, of `total`.
Outcome readInto(SavedText& text, PlaintextReader& reader, Progress& progress,
                 std::uint64_t before, std::uint64_t total)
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
        if (!goOn)
            return Outcome::stopped();
    }
}

// One pass of the decryption through the saved text into the sink; the `index`th (from 0), which
// progress counts from index times the encoded length on. Running out of memory is `noMemory`.
Pass decodeText(EncodedFile& input, ContentSink& sink, TextForm form, Progress& progress,
                unsigned index, const Outcome& noMemory)
{
    SavedText text(sink, form, noMemory);
    PlaintextReader reader(input);
    const std::uint64_t length = input.length();
    Pass pass{readInto(text, reader, progress, index * length, (index + 1) * length), std::nullopt};
    if (pass.outcome.succeeded())
        pass.outcome = text.finish();
    pass.restartIn = text.restartIn();
    pass.formWritten = text.formWritten();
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

// Passes into the sink until one ends without a restart: the first in `form`, each restart in the
// form it names (chosen, then converted, then unchanged: three at most). Where the sink is a
// replacement (`emptied`), what it took is dropped before a restart.
Pass decodeUntilWhole(EncodedFile& input, ContentSink& sink, TextForm form, Progress& progress,
                      const Outcome& noMemory, FileReplacement* emptied)
{
    for (unsigned index = 0;; ++index) {
        Pass pass = decodeText(input, sink, form, progress, index, noMemory);
        if (!pass.restartIn)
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
    return Outcome::failedForWantOfMemory(
        std::string(wxString::Format(messages::kSaveNoMemory, target).utf8_str()),
        Outcome::Subject::output);
}

Outcome saveInto(FileReplacement& output, EncodedFile& input, const wxString& target,
                 Progress& progress)
{
    const Outcome opened = output.open(target);
    if (!opened.succeeded())
        return opened;
    const Pass pass =
        decodeUntilWhole(input, output, firstForm(input), progress, noMemoryToSave(target), &output);
    if (!pass.outcome.succeeded())
        return pass.outcome;
    const Outcome unchanged = input.unchanged();
    return unchanged.succeeded() ? output.commit() : unchanged;
}

Outcome noMemoryToConvert() { return Outcome::failedForWantOfMemory(messages::kNoMemoryToConvert); }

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
        TextForm form = firstForm(input);
        unsigned index = 0;
        if (form != TextForm::unchanged) {
            // The sink cannot start again: the form is found first, in passes that keep nothing.
            NoSink check;
            const Pass checked =
                decodeUntilWhole(input, check, form, progress, noMemoryToConvert(), nullptr);
            if (!checked.outcome.succeeded())
                return checked.outcome;
            form = checked.formWritten;
            index = checked.index + 1;
        }
        const Pass written = decodeText(input, sink, form, progress, index, noMemoryToConvert());
        // Text that the check found to be text must still be: otherwise the file changed meanwhile.
        if (written.restartIn)
            return Outcome::failed(messages::kInputChanged);
        return written.outcome;
    } catch (const std::bad_alloc&) {
        return noMemoryToConvert();
    }
}
