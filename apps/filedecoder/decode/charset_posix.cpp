#include "decode/charset.h"

#include "base/secret.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <new>

void useUserCharacterSet()
{
    const char* ctype = std::setlocale(LC_CTYPE, "");
    if (ctype == nullptr || std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool narrowEncodingIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));
constexpr std::size_t kConversionFailed = static_cast<std::size_t>(-1);

// UTF-8 bytes made of one byte of text: enough for the C library's encodings but a few, whose
// bytes alone say how much they make (TSCII: up to 12).
constexpr std::size_t kUtf8PerByte = 4;
// Room for what the end of the text releases (a character held back to compose with the next).
constexpr std::size_t kEndRoom = 64;

// Where iconv writes next in the UTF-8 text, and the room left after it.
struct Output {
    std::string* utf8;
    char* next;
    std::size_t left;

    std::size_t written() const { return utf8->size() - left; }
};

Output outputInto(std::string* utf8) { return Output{utf8, &(*utf8)[0], utf8->size()}; }

}  // namespace

// iconv from the locale's codeset (nl_langinfo(CODESET)) to UTF-8, a piece at a time. A piece that
// ends inside a character leaves iconv its first bytes unread (EINVAL): they are carried over and
// completed with the next piece's first bytes.
class TextConverter::SystemEngine final : public TextConverter::Engine {
public:
    explicit SystemEngine(iconv_t converter)
        : m_converter(converter), m_utf8PerByte(std::max(kUtf8PerByte, longestFromOneByte()))
    {
    }
    ~SystemEngine() override
    {
        secrets::wipeMemory(m_carried.data(), m_carried.size());
        iconv_close(m_converter);
    }
    SystemEngine(const SystemEngine&) = delete;
    SystemEngine& operator=(const SystemEngine&) = delete;

    Result convert(const char* data, std::size_t size, std::string* utf8) override
    {
        if (!sizeOutput(utf8, m_carriedLength + size, m_utf8PerByte, kEndRoom))
            return Result::outOfMemory;
        Output out = outputInto(utf8);
        Result result = completeCarried(&data, &size, &out);
        if (result == Result::converted)
            result = convertPiece(data, size, &out);
        return ended(result, out);
    }

    Result finish(std::string* utf8) override
    {
        if (!sizeOutput(utf8, 0, 0, kEndRoom))
            return Result::outOfMemory;
        Output out = outputInto(utf8);
        // A stateful encoding's state flushed: a character held back, say.
        const Result result = m_carriedLength > 0 ? Result::notText : run(nullptr, nullptr, &out);
        startAfresh();
        return ended(result, out);
    }

private:
    // The most UTF-8 that a byte makes on its own. There must be room for all a piece makes: some
    // of iconv's converters (TSCII's) go wrong when they run out of room and resume (E2BIG).
    std::size_t longestFromOneByte()
    {
        std::size_t longest = 0;
        for (unsigned value = 0; value < 256; ++value) {
            char byte = static_cast<char>(value);
            char* in = &byte;
            std::size_t inLeft = 1;
            std::array<char, kEndRoom> utf8;
            char* out = utf8.data();
            std::size_t outLeft = utf8.size();
            // Whether the byte is a character does not matter: only what it makes.
            iconv(m_converter, &in, &inLeft, &out, &outLeft);
            iconv(m_converter, nullptr, nullptr, &out, &outLeft);
            iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
            longest = std::max(longest, utf8.size() - outLeft);
        }
        return longest;
    }

    // Converts until the input is used up or ends inside a character, whose bytes *left then
    // counts.
    Result run(char** in, std::size_t* left, Output* out)
    {
        while (iconv(m_converter, in, left, &out->next, &out->left) == kConversionFailed) {
            if (errno == EINVAL)
                return Result::converted;
            if (errno != E2BIG)
                return Result::notText;
            if (!grow(out))
                return Result::outOfMemory;
        }
        return Result::converted;
    }

    // Doubles the room: for a converter that makes more than its bytes alone said, none known.
    static bool grow(Output* out)
    {
        const std::size_t written = out->written();
        if (!sizeOutput(out->utf8, out->utf8->size(), 2, 0))
            return false;
        out->next = &(*out->utf8)[written];
        out->left = out->utf8->size() - written;
        return true;
    }

    // Feeds the piece's bytes one at a time after the carried ones until they make a character.
    Result completeCarried(const char** data, std::size_t* size, Output* out)
    {
        while (m_carriedLength > 0 && *size > 0) {
            if (m_carriedLength == m_carried.size())
                return Result::notText;  // longer than any character
            m_carried[m_carriedLength++] = **data;
            ++*data;
            --*size;
            char* in = m_carried.data();
            std::size_t left = m_carriedLength;
            const Result result = run(&in, &left, out);
            if (result != Result::converted)
                return result;
            std::memmove(m_carried.data(), in, left);
            m_carriedLength = left;
        }
        return Result::converted;
    }

    Result convertPiece(const char* data, std::size_t size, Output* out)
    {
        char* in = const_cast<char*>(data);  // iconv only reads it
        const Result result = run(&in, &size, out);
        if (result != Result::converted)
            return result;
        if (size > m_carried.size() - m_carriedLength)
            return Result::notText;
        std::memcpy(m_carried.data() + m_carriedLength, in, size);
        m_carriedLength += size;
        return Result::converted;
    }

    static Result ended(Result result, const Output& out)
    {
        if (result == Result::converted)
            out.utf8->resize(out.written());
        else
            out.utf8->clear();
        return result;
    }

    void startAfresh()
    {
        iconv(m_converter, nullptr, nullptr, nullptr, nullptr);
        secrets::wipeMemory(m_carried.data(), m_carried.size());
        m_carriedLength = 0;
    }

    iconv_t m_converter;
    std::size_t m_utf8PerByte;
    std::array<char, MB_LEN_MAX> m_carried{};
    std::size_t m_carriedLength = 0;
};

std::unique_ptr<TextConverter::Engine> TextConverter::openSystemEngine(const std::string& encoding)
{
    const iconv_t converter = iconv_open("UTF-8", encoding.c_str());
    // For the locale's own character set a failure means that its converter could not be loaded
    // (glibc says EINVAL also when memory or descriptors ran out), never that the text is no text:
    // saving the bytes unconverted would then be a different result. For a name that a document
    // gives, the system knows no such encoding.
    if (converter == kNoConverter)
        return nullptr;
    try {
        return std::make_unique<SystemEngine>(converter);
    } catch (const std::bad_alloc&) {
        iconv_close(converter);
        throw;
    }
}

std::string TextConverter::narrowEncodingName() { return nl_langinfo(CODESET); }

// iconv knows the IANA names, in any case; the upper-case form names each encoding once.
std::string TextConverter::systemNameOf(const std::string& name) { return upperCaseAscii(name); }
