// Text read in the narrow encoding and written in UTF-8 a piece at a time (TextConverter), against
// the system's own converter run on the whole text (iconv; MultiByteToWideChar on Windows): in each
// code page of the table, with the text cut into pieces everywhere a character can be cut.
#include "decode/charset.h"
#include "decode/passwordbytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#else
#include <cstdlib>
#include <fstream>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

struct CodePage {
    const char* charset;  // the name iconv and localedef know it by
    const char* locale;   // a locale with it as LC_CTYPE
    const char* source;   // the locale's definition (localedef -i); none for one always there
    unsigned windowsCodePage;
    bool singleByte;
    const char* sample;  // UTF-8 text of characters the code page has
    // Byte sequences that are no character, each found in the middle of a text and at its end.
    std::vector<std::string> invalid;
    // A character's first bytes, which end a text that is then no text.
    std::vector<std::string> cutShort;
};

void PrintTo(const CodePage& page, std::ostream* out) { *out << page.charset; }

// The system's converter, which decides what is text and what it becomes; the text of a sample
// written in the code page; and the code page made the narrow encoding.
#ifdef _WIN32

const char kSystemConverter[] = "MultiByteToWideChar";

std::optional<std::string> wideToMultiByte(UINT codePage, const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int wideLength = static_cast<int>(wide.size());
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), wideLength, nullptr, 0,
                                           nullptr, usedDefaultOut);
    if (length == 0 || usedDefault)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), wideLength, &bytes[0], length, nullptr,
                        nullptr);
    return bytes;
}

std::optional<std::wstring> multiByteToWide(UINT codePage, const std::string& bytes)
{
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, &wide[0], length);
    return wide;
}

std::optional<std::string> systemToUtf8(const CodePage&, const std::string& text)
{
    const std::optional<std::wstring> wide = multiByteToWide(CP_ACP, text);
    return wide ? wideToMultiByte(CP_UTF8, *wide) : std::nullopt;
}

std::optional<std::string> fromUtf8(const CodePage&, const std::string& utf8)
{
    const std::optional<std::wstring> wide = multiByteToWide(CP_UTF8, utf8);
    return wide ? wideToMultiByte(CP_ACP, *wide) : std::nullopt;
}

// The ANSI code page is the system's; nothing in the process changes it.
class NarrowEncoding {
public:
    explicit NarrowEncoding(const CodePage& page)
    {
        if (page.windowsCodePage == 0)
            m_missing = std::string("Windows has no ") + page.charset + " code page";
        else if (GetACP() != page.windowsCodePage)
            m_missing = "the ANSI code page is " + std::to_string(GetACP()) + ", not " +
                        std::to_string(page.windowsCodePage) + ", and a process cannot change it";
    }
    bool ok() const { return m_missing.empty(); }
    const std::string& missing() const { return m_missing; }

private:
    std::string m_missing;
};

#else

const char kSystemConverter[] = "iconv";

std::optional<std::string> iconvWhole(const char* to, const char* from, const std::string& text)
{
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    // Room enough for one call: TSCII makes up to 12 bytes of a byte, and goes wrong if it runs out.
    std::string out(16 * text.size() + 64, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* next = &out[0];
    std::size_t outLeft = out.size();
    const bool converted =
        iconv(converter, &in, &inLeft, &next, &outLeft) != static_cast<std::size_t>(-1) &&
        iconv(converter, nullptr, nullptr, &next, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    if (!converted)
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::optional<std::string> systemToUtf8(const CodePage& page, const std::string& text)
{
    return iconvWhole("UTF-8", page.charset, text);
}

std::optional<std::string> fromUtf8(const CodePage& page, const std::string& utf8)
{
    return iconvWhole(page.charset, "UTF-8", utf8);
}

// The folder of the locales that localedef makes for these tests, named in LOCPATH.
const testsupport::TempDir& localeFolder()
{
    static const testsupport::TempDir folder("nfd-charset-locales-");
    return folder;
}

// LC_CTYPE set to the code page's locale, compiled with localedef into a folder of the tests' own,
// for as long as this lives. (The C library remembers a locale that it did not find: asking for
// one before it is made would fail for the rest of the process.)
class NarrowEncoding {
public:
    explicit NarrowEncoding(const CodePage& page) : m_saved(std::setlocale(LC_CTYPE, nullptr))
    {
        if (page.source != nullptr && !compiled(page))
            m_missing = std::string("localedef cannot make ") + page.locale + " here";
        else if (std::setlocale(LC_CTYPE, page.locale) == nullptr)
            m_missing = std::string("setlocale refuses ") + page.locale;
    }
    ~NarrowEncoding() { std::setlocale(LC_CTYPE, m_saved.c_str()); }
    NarrowEncoding(const NarrowEncoding&) = delete;
    NarrowEncoding& operator=(const NarrowEncoding&) = delete;

    bool ok() const { return m_missing.empty(); }
    const std::string& missing() const { return m_missing; }

private:
    // Made once for all the tests of the code page.
    static bool compiled(const CodePage& page)
    {
        static std::map<std::string, bool> made;
        const auto known = made.find(page.locale);
        if (known != made.end())
            return known->second;
        // Without the warning about SHIFT_JIS, whose 0x5C and 0x7E are not ASCII's, localedef
        // makes the locale but fails.
        const std::string command =
            std::string("localedef --no-warnings=ascii -i ") + page.source + " -f " + page.charset +
            " " + testsupport::shellQuote(localeFolder() / page.locale) + " > /dev/null 2>&1";
        const bool ok = std::system(command.c_str()) == 0;
        ::setenv("LOCPATH", localeFolder().folder().c_str(), 1);
        return made[page.locale] = ok;
    }

    std::string m_saved;
    std::string m_missing;
};

#endif

// clang-format off
const CodePage kCodePages[] = {
    {"ISO-8859-1", "de_DE.ISO-8859-1", "de_DE", 28591, true,
     "Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln: \xc3\x84pfel, \xc3\x96l, \xc3\x9c" "bermut; caf\xc3"
     "\xa9, na\xc3\xafve, gar\xc3\xa7on, \xc2\xabZitat\xc2\xbb, 1\xc2\xbd kg, \xc2\xa9 2024, \xc2"
     "\xbfqu\xc3\xa9? \xc3\xb1 \xc3\xbf",
     {}, {}},
    {"ISO-8859-15", "de_DE.ISO-8859-15@euro", "de_DE@euro", 28605, true,
     "Preis: 20 \xe2\x82\xac, \xc5\x92uvre, \xc5\x93uf, \xc5\xa0imon, \xc5\xbdofie, \xc5\xb8vonne,"
     " Gr\xc3\xbc\xc3\x9f" "e",
     {}, {}},
    {"CP1251", "ru_RU.CP1251", "ru_RU", 1251, true,
     "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c \xd0\xb6\xd0\xb5 \xd0\xb5\xd1\x89\xd1\x91 \xd1\x8d"
     "\xd1\x82\xd0\xb8\xd1\x85 \xd0\xbc\xd1\x8f\xd0\xb3\xd0\xba\xd0\xb8\xd1\x85 \xd0\xb1\xd1\x83"
     "\xd0\xbb\xd0\xbe\xd0\xba, \xc2\xab\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0\xc2\xbb \xe2\x80\x94 \xe2"
     "\x84\x96" "5 \xe2\x80\xb0 \xe2\x82\xac",
     {}, {}},
    {"CP1252", "en_US.CP1252", "en_US", 1252, true,
     "\xe2\x80\x9cSmart quotes\xe2\x80\x9d \xe2\x80\x93 dashes \xe2\x80\x94 and more\xe2\x80\xa6 "
     "\xe2\x82\xac" "5, \xc5\x92" "dipus, na\xc3\xafve caf\xc3\xa9, \xe2\x84\xa2 \xe2\x80\xa2 \xe2"
     "\x80\xb0 \xc5\xa0 \xc5\xbe \xc5\xb8",
     {}, {}},
    {"KOI8-R", "ru_RU.KOI8-R", "ru_RU", 20866, true,
     "\xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c \xd0\xb6\xd0\xb5 \xd0\xb5\xd1\x89\xd1\x91 \xd1\x8d"
     "\xd1\x82\xd0\xb8\xd1\x85 \xd0\xb1\xd1\x83\xd0\xbb\xd0\xbe\xd0\xba, \xd0\x81\xd0\xbb\xd0\xba"
     "\xd0\xb0 \xe2\x95\x90 \xe2\x95\x91 \xe2\x95\xac \xc2\xb0 \xc2\xb2 \xc2\xb7",
     {}, {}},
    // Letters and the points under them become one character (U+FB2E, U+FB31): the system's
    // converter reads a byte differently beside the next one, and holds a letter back until it
    // knows the next (the last one until the end).
    {"CP1255", "yi_US.CP1255", "yi_US", 1255, true,
     "\xd7\xa9\xd7\x81\xd6\xb8\xd7\x9c\xd7\x95\xd6\xb9\xd7\x9d, \xd7\x90\xd6\xb7 \xd7\x91\xd6\xbc "
     "\xd7\x9b\xd6\xbc \xd7\xa4\xd6\xbc \xe2\x82\xaa \xd7\xa9",
     {}, {}},
    // A vowel sign written before its consonant comes after it in Unicode, and one byte can be
    // four characters (12 bytes of UTF-8, more than the converter first makes room for).
    {"TSCII", "ta_IN.TSCII", "ta_IN", 0, true,
     "\xe0\xae\xa4\xe0\xae\xae\xe0\xae\xbf\xe0\xae\xb4\xe0\xaf\x8d \xe0\xae\xae\xe0\xaf\x8a\xe0"
     "\xae\xb4\xe0\xae\xbf \xe0\xae\x95\xe0\xaf\x8b \xe0\xae\x95\xe0\xaf\x8c \xe0\xae\xb8\xe0\xaf"
     "\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0"
     "\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8"
     "\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae"
     "\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0"
     "\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80\xe0\xae\xb8\xe0\xaf\x8d\xe0\xae\xb0\xe0\xaf\x80",
     {}, {}},
    {"EUC-JP", "ja_JP.EUC-JP", "ja_JP", 20932, false,
     "\xe3\x81\x84\xe3\x82\x8d\xe3\x81\xaf\xe3\x81\xab\xe3\x81\xbb\xe3\x81\xb8\xe3\x81\xa8 \xe6"
     "\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88"
     "\xe3\x80\x81\xef\xbd\xb6\xef\xbe\x80\xef\xbd\xb6\xef\xbe\x85\xe3\x80\x81\xc7\x8e\xe4\xb8\x82",
     {"\xa4\x20", "\x8e\x20", "\xff"}, {"\xa4", "\x8f\xb0"}},
    // ソ, 表 and 能 end in 0x5C, a backslash on its own.
    {"SHIFT_JIS", "ja_JP.SHIFT_JIS", "ja_JP", 932, false,
     "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88\xe3\x81\xae\xe8\xa1\xa8\xe7\xa4\xba\xe8\x83\xbd\xe5\x8a"
     "\x9b\xe3\x80\x81\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x80\x81\xef\xbd\xb6\xef\xbe\x80\xef"
     "\xbd\xb6",
     {"\x82\x20", "\x82\x7f"}, {"\x82"}},
    {"GBK", "zh_CN.GBK", "zh_CN", 936, false,
     "\xe4\xb8\xad\xe6\x96\x87\xe6\x96\x87\xe6\x9c\xac\xef\xbc\x9a\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc"
     "\x8c\xe4\xb8\x96\xe7\x95\x8c\xef\xbc\x81\xe7\xb9\x81\xe9\xab\x94\xe5\xad\x97\xe3\x80\x82",
     {"\x81\x7f", "\xc4\x20", "\xff"}, {"\xc4"}},
    // 許, 功 and 蓋 end in 0x5C too.
    {"BIG5", "zh_TW.BIG5", "zh_TW", 950, false,
     "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87\xef\xbc\x9a\xe8\xa8\xb1\xe5\x8a\x9f\xe8\x93"
     "\x8b\xe7\x9a\x84\xe6\xb8\xac\xe8\xa9\xa6\xef\xbc\x8c\xe4\xbd\xa0\xe5\xa5\xbd\xe3\x80\x82",
     {"\xa4\x20", "\xff"}, {"\xa4"}},
    {"UTF-8", "C.UTF-8", nullptr, 65001, false,
     "Gr\xc3\xbc\xc3\x9f" "e, \xd0\xa1\xd1\x8a\xd0\xb5\xd1\x88\xd1\x8c, \xe6\x97\xa5\xe6\x9c\xac"
     "\xe8\xaa\x9e, \xd7\xa2\xd6\xb4\xd7\x91, \xf0\x9f\x98\x80\xf0\x9f\x8e\x89 \xf0\x9d\x84\x9e",
     {"\xc3\x28", "\xed\xa0\x80", "\xc0\xaf", "\xff"}, {"\xe2\x82", "\xf0\x9f\x98"}},
};
// clang-format on

std::string testName(const testing::TestParamInfo<CodePage>& info)
{
    std::string name = info.param.charset;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

using Result = TextConverter::Result;

// The lengths of the pieces a text is cut into.
using Cutting = std::vector<std::size_t>;

// Every way that matters to cut a text of `length` bytes: whole, in two at every byte, a byte at a
// time, and at random (empty pieces too).
std::vector<Cutting> cuttings(std::size_t length)
{
    std::vector<Cutting> all = {{length}, Cutting(length, 1)};
    for (std::size_t at = 0; at <= length; ++at)
        all.push_back({at, length - at});
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pieceLength(0, seed <= 15 ? 7 : 300);
        Cutting cutting;
        for (std::size_t left = length; left > 0;) {
            cutting.push_back(std::min(left, pieceLength(random)));
            left -= cutting.back();
        }
        all.push_back(cutting);
    }
    return all;
}

std::string describe(const Cutting& cutting)
{
    std::ostringstream text;
    text << "pieces of";
    for (std::size_t length : cutting)
        text << ' ' << length;
    return text.str();
}

// The text given to a new converter in the pieces, then finished: what it says and writes.
struct Conversion {
    Result result = Result::converted;
    std::string utf8;
};

Conversion convertInPieces(const std::string& text, const Cutting& cutting)
{
    TextConverter converter;
    Conversion conversion;
    std::string utf8;
    std::size_t at = 0;
    for (std::size_t length : cutting) {
        conversion.result = converter.convert(text.data() + at, length, &utf8);
        if (conversion.result != Result::converted)
            return conversion;
        conversion.utf8 += utf8;
        at += length;
    }
    conversion.result = converter.finish(&utf8);
    conversion.utf8 += utf8;
    return conversion;
}

// The converter gives what the system's converter gives for the whole text (nothing where that
// finds no text), however the text is cut.
testing::AssertionResult convertsAsTheSystem(const std::string& text,
                                             const std::optional<std::string>& expected)
{
    for (const Cutting& cutting : cuttings(text.size())) {
        const Conversion conversion = convertInPieces(text, cutting);
        if (!expected && conversion.result != Result::notText)
            return testing::AssertionFailure()
                   << "not text to " << kSystemConverter << ", but "
                   << (conversion.result == Result::converted ? "converted" : "out of memory")
                   << " in " << describe(cutting);
        if (expected && conversion.result != Result::converted)
            return testing::AssertionFailure()
                   << "text to " << kSystemConverter << ", but "
                   << (conversion.result == Result::notText ? "not text" : "out of memory")
                   << " in " << describe(cutting);
        if (expected && conversion.utf8 != *expected) {
            const auto differ = std::mismatch(conversion.utf8.begin(), conversion.utf8.end(),
                                              expected->begin(), expected->end());
            return testing::AssertionFailure()
                   << "the UTF-8 differs from " << kSystemConverter << "'s at byte "
                   << (differ.first - conversion.utf8.begin()) << " of " << expected->size()
                   << " in " << describe(cutting);
        }
    }
    return testing::AssertionSuccess();
}

// The sample in the code page a few times over, each time after an ASCII run of another length
// (none to more than a machine word's) and before a zero byte, a character too, and a line feed.
std::string linesOf(const CodePage& page, std::size_t first, std::size_t end)
{
    const std::optional<std::string> sample = fromUtf8(page, page.sample);
    if (!sample)
        throw std::runtime_error(std::string("the sample cannot be written in ") + page.charset);
    std::string text;
    for (std::size_t line = first; line < end; ++line)
        text += std::string("0123456789", line) + *sample + '\0' + '\n';
    return text;
}

// The bytes that the system's converter reads on their own as a character, or as none.
std::string bytesThatAre(const CodePage& page, bool characters)
{
    std::string bytes;
    for (unsigned value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        if (systemToUtf8(page, byte).has_value() == characters)
            bytes += byte;
    }
    return bytes;
}

class CodePages : public testing::TestWithParam<CodePage> {
protected:
    void SetUp() override
    {
        m_narrow.emplace(GetParam());
        if (!m_narrow->ok())
            GTEST_SKIP() << m_narrow->missing();
    }

    std::optional<NarrowEncoding> m_narrow;
};

TEST_P(CodePages, TextConvertsAsTheSystemConvertsItHoweverItIsCut)
{
    const CodePage& page = GetParam();
    std::string lines = linesOf(page, 0, 10);
    if (page.singleByte)
        lines += bytesThatAre(page, true);  // the whole table
    const std::optional<std::string> sample = fromUtf8(page, page.sample);
    ASSERT_TRUE(sample);
    for (const std::string& text : {lines, *sample, std::string()}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes");
        const std::optional<std::string> expected = systemToUtf8(page, text);
        ASSERT_TRUE(expected) << "the test's text is no text to " << kSystemConverter;
        EXPECT_EQ(std::count(expected->begin(), expected->end(), '\0'),
                  std::count(text.begin(), text.end(), '\0'));
        EXPECT_TRUE(convertsAsTheSystem(text, expected));
    }
}

TEST_P(CodePages, NoTextIsFoundWhereverItIsCut)
{
    const CodePage& page = GetParam();
    std::vector<std::string> invalid = page.invalid;
    if (page.singleByte) {
        for (char byte : bytesThatAre(page, false))
            invalid.emplace_back(1, byte);
    }
    if (invalid.empty() && page.cutShort.empty())
        GTEST_SKIP() << "every byte is a character in " << page.charset << " to "
                     << kSystemConverter;
    const std::string before = linesOf(page, 0, 2);
    const std::string after = linesOf(page, 5, 7);
    std::vector<std::string> texts;
    for (const std::string& bytes : invalid) {
        const std::string atTheEnd = before + bytes;
        texts.push_back(atTheEnd + after);
        texts.push_back(atTheEnd);
    }
    for (const std::string& bytes : page.cutShort)
        texts.push_back(before + bytes);
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(text.substr(before.size(), 4))
                                        << " after " << before.size() << " bytes");
        ASSERT_FALSE(systemToUtf8(page, text))
            << "the test's bytes are text to " << kSystemConverter;
        EXPECT_TRUE(convertsAsTheSystem(text, std::nullopt));
    }
}

const CodePage& codePageNamed(const char* charset)
{
    return *std::find_if(
        std::begin(kCodePages), std::end(kCodePages),
        [charset](const CodePage& known) { return std::strcmp(known.charset, charset) == 0; });
}

// A password's bytes, the same whether it was typed in the window or on the console: in the code
// page where it holds each character exactly, else the whole password in UTF-8, else none.
TEST(PasswordBytes, InTheCodePageExactlyElseInUtf8)
{
    const NarrowEncoding narrow(codePageNamed("CP1252"));
    if (!narrow.ok())
        GTEST_SKIP() << narrow.missing();
    struct Case {
        const wchar_t* typed;
        std::string bytes;
    };
    const Case cases[] = {
        {L"Quietude", "Quietude"},
        {L"", ""},
        {L"p\u00e4ss", "p\xe4ss"},
        {L"\u20ac"
         L"5",
         "\x80"
         "5"},
        // Best fit would make "A" of it, another password: the UTF-8 bytes instead.
        {L"p\u0100ss", "p\xc4\x80ss"},
        {L"\u65e5\u672c", "\xe6\x97\xa5\xe6\x9c\xac"},
        // No character at all (half of a UTF-16 pair): no bytes.
        {L"a\xd800"
         L"b",
         ""},
    };
    for (const Case& expected : cases) {
        SCOPED_TRACE(testing::PrintToString(expected.bytes));
        const std::size_t length = std::wcslen(expected.typed);
        EXPECT_EQ(passwordBytes(expected.typed, length), expected.bytes);
        EXPECT_EQ(passwordBytes(wxString(expected.typed, length)), expected.bytes);
    }
}

#ifndef _WIN32

// Exits with 0 when converting a piece whose output cannot fit in the address space left (a limit
// set here, in the child process) says outOfMemory.
[[noreturn]] void convertWithoutRoomForTheOutput()
{
    TextConverter converter;  // with its table made and iconv's module loaded before the limit
    const std::size_t size = std::size_t{1} << 30;
    void* const zeros =
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (zeros == MAP_FAILED)
        std::_Exit(2);
    std::ifstream status("/proc/self/status");
    rlim_t mapped = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            mapped = static_cast<rlim_t>(std::stoull(line.substr(7))) << 10;
    }
    const rlimit limit{mapped + (rlim_t{64} << 20), mapped + (rlim_t{64} << 20)};
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    std::string utf8;
    const Result result = converter.convert(static_cast<const char*>(zeros), size, &utf8);
    std::_Exit(result == Result::outOfMemory ? 0 : 1);
}

// Through the byte table, and through iconv for a multi-byte encoding and for UTF-8.
TEST(TextConverter, RunningOutOfMemoryIsReported)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer maps terabytes of shadow memory: no address-space limit fits";
#endif
    for (const char* charset : {"ISO-8859-1", "EUC-JP", "UTF-8"}) {
        SCOPED_TRACE(charset);
        const NarrowEncoding narrow(codePageNamed(charset));
        if (!narrow.ok())
            GTEST_SKIP() << narrow.missing();
        EXPECT_EXIT(convertWithoutRoomForTheOutput(), testing::ExitedWithCode(0), "");
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(TextConverter, CodePages, testing::ValuesIn(kCodePages), testName);

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
