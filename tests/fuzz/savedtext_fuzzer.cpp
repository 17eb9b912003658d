// libFuzzer target for the choice of what the saved text is, with the text converter, in the
// locale of the environment (LC_ALL and LOCPATH; scripts/sanitize.sh runs it in ISO-8859-1 and in
// EUC-JP). The plaintext is the input after its first byte, which chooses the piece lengths. It goes
// through SavedText as the decode does (a pass, and again from the start in the form a restart
// names), and what is saved must be the plaintext itself or iconv's conversion of the whole of it
// from the locale's character set to UTF-8: the plaintext where the text was kept as it is, the
// conversion where it was converted. Text read in the encoding that its XML declaration names
// must be UTF-8 that still starts with the declaration.
#include "decode/charset.h"
#include "base/outcome.h"
#include "save/replace.h"
#include "decode/savedtext.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

class Collected : public ContentSink {
public:
    Outcome write(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return Outcome::ok();
    }
    std::string bytes;
};

// The whole text converted by iconv from the locale's character set to UTF-8; none where iconv
// finds bytes that are no character there, or a character cut at the end.
std::optional<std::string> convertedByIconv(const std::string& text)
{
    const iconv_t converter = iconv_open("UTF-8", nl_langinfo(CODESET));
    if (converter == reinterpret_cast<iconv_t>(-1))
        std::abort();
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size(), outLeft = out.size();
    char* next = &out[0];
    const std::size_t done = iconv(converter, &in, &inLeft, &next, &outLeft);
    const std::size_t flushed = iconv(converter, nullptr, nullptr, &next, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

// Whether iconv reads the bytes as UTF-8 from end to end.
bool isUtf8(const std::string& bytes)
{
    const iconv_t converter = iconv_open("UTF-8", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        std::abort();
    std::string out(bytes.size() + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size(), outLeft = out.size();
    char* next = &out[0];
    const std::size_t done = iconv(converter, &in, &inLeft, &next, &outLeft);
    iconv_close(converter);
    return done != static_cast<std::size_t>(-1);
}

bool startsWithDeclaration(const std::string& bytes)
{
    const std::string bom = "\xef\xbb\xbf";
    const std::size_t at = bytes.compare(0, bom.size(), bom) == 0 ? bom.size() : 0;
    return bytes.compare(at, 5, "<?xml") == 0;
}

// A piece length from the choice byte: mostly short, so that characters and decisions are cut.
std::size_t pieceLength(unsigned char choice, std::size_t index)
{
    static const std::size_t lengths[] = {1, 2, 3, 5, 7, 16, 100, 4096};
    return lengths[(choice + index * (choice % 5 + 1)) % 8];
}

// Writes the plaintext in pieces; the outcome of the pass, with the sink holding what it took.
Outcome onePass(const std::string& plaintext, unsigned char choice, TextForm form,
                Declaration declaration, Collected& sink, std::optional<TextForm>* restartIn,
                TextForm* written, bool* readAsDeclared)
{
    SavedText text(sink, form, declaration, Outcome::failed(Failure::outOfMemory, "no memory"));
    for (std::size_t at = 0, index = 0; at < plaintext.size(); ++index) {
        const std::size_t size = std::min(pieceLength(choice, index), plaintext.size() - at);
        const Outcome added = text.add(plaintext.data() + at, size);
        if (!added.succeeded()) {
            *restartIn = text.restartIn();
            *readAsDeclared = text.readAsDeclared();
            return added;
        }
        at += size;
    }
    const Outcome finished = text.finish();
    *restartIn = text.restartIn();
    *readAsDeclared = text.readAsDeclared();
    if (finished.succeeded())
        *written = text.formWritten();
    return finished;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useUserCharacterSet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string plaintext(reinterpret_cast<const char*>(data + 1), size - 1);
    TextForm form = narrowEncodingIsUtf8() ? TextForm::unchanged : TextForm::chosen;
    Collected sink;
    TextForm written = TextForm::chosen;
    bool readAsDeclared = false;
    for (int pass = 0;; ++pass) {
        if (pass == 4)
            std::
                abort();  // four passes at most: as declared, chosen, then converted, then unchanged
        sink.bytes.clear();
        std::optional<TextForm> restartIn;
        // As the decode does: the declaration is read in the first pass only.
        const Declaration declaration = pass == 0 ? Declaration::read : Declaration::ignored;
        const Outcome outcome = onePass(plaintext, data[0], form, declaration, sink, &restartIn,
                                        &written, &readAsDeclared);
        if (restartIn) {
            // Text that is no text in its declared encoding starts again as any other text would.
            if (!readAsDeclared && (*restartIn == form || *restartIn == TextForm::chosen))
                std::abort();
            form = *restartIn;
            continue;
        }
        if (!outcome.succeeded())
            std::abort();  // nothing else fails here: memory does not run out on these sizes
        break;
    }
    if (readAsDeclared) {
        if (!isUtf8(sink.bytes) || !startsWithDeclaration(sink.bytes))
            std::abort();
    } else if (written == TextForm::unchanged) {
        if (sink.bytes != plaintext)
            std::abort();
    } else if (written == TextForm::converted) {
        const std::optional<std::string> reference = convertedByIconv(plaintext);
        if (!reference || sink.bytes != *reference)
            std::abort();
    } else {
        std::abort();
    }
    return 0;
}
