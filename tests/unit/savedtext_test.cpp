// The saved text made of decoded bytes however they are cut into pieces (SavedText, passes as the
// pipeline runs them): XML read in the encoding that its declaration names, in every narrow
// encoding; ASCII and UTF-8 kept byte for byte, also where the narrow encoding reads an ASCII byte
// as another character (Shift_JIS); text in the narrow encoding converted.
#include "decode/charset.h"
#include "decode/savedtext.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <cstdlib>
#endif

namespace {

class StringSink : public ContentSink {
public:
    Outcome write(const char* data, std::size_t size) override
    {
        bytes.append(data, size);
        return Outcome::ok();
    }
    std::string bytes;
};

using Cutting = std::vector<std::size_t>;

// Whole, in two at every byte, a byte at a time, and at random (empty pieces too).
std::vector<Cutting> cuttings(std::size_t length)
{
    std::vector<Cutting> all = {{length}, Cutting(length, 1)};
    for (std::size_t at = 0; at <= length; ++at)
        all.push_back({at, length - at});
    for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> pieceLength(0, 9);
        Cutting cutting;
        for (std::size_t left = length; left > 0;) {
            cutting.push_back(std::min(left, pieceLength(random)));
            left -= cutting.back();
        }
        all.push_back(cutting);
    }
    return all;
}

// The text saved as the pipeline saves it: the first pass in the narrow encoding's first form with
// the declaration read, each restart in the form it names (none where more than four are asked).
std::optional<std::string> saved(const std::string& text, const Cutting& cutting)
{
    TextForm form = narrowEncodingIsUtf8() ? TextForm::unchanged : TextForm::chosen;
    Declaration declaration = Declaration::read;
    for (int pass = 0; pass < 4; ++pass) {
        StringSink sink;
        SavedText savedText(sink, form, declaration,
                            Outcome::failed(Failure::outOfMemory, "no memory"));
        std::size_t at = 0;
        Outcome added = Outcome::ok();
        for (std::size_t length : cutting) {
            added = savedText.add(text.data() + at, length);
            at += length;
            if (!added.succeeded())
                break;
        }
        if (added.succeeded())
            added = savedText.finish();
        if (!added.mustRestart())
            return added.succeeded() ? std::optional<std::string>(sink.bytes) : std::nullopt;
        form = *savedText.restartIn();
        declaration = Declaration::ignored;
    }
    return std::nullopt;
}

testing::AssertionResult savedAs(const std::string& text, const std::string& expected)
{
    for (const Cutting& cutting : cuttings(text.size())) {
        const std::optional<std::string> bytes = saved(text, cutting);
        if (bytes != expected) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "saved as " << (bytes ? testing::PrintToString(*bytes) : "nothing")
                    << " in pieces of";
            for (std::size_t length : cutting)
                failure << ' ' << length;
            return failure;
        }
    }
    return testing::AssertionSuccess();
}

// The narrow encodings to try: on Linux UTF-8, ISO-8859-1 and Shift_JIS (compiled with localedef
// into a folder of the test's own, where it can); on Windows the ANSI code page, which a process
// cannot change.
std::vector<std::string> narrowEncodings()
{
#ifdef _WIN32
    return {""};
#else
    static const testsupport::TempDir folder("nfd-savedtext-locales-");
    std::vector<std::string> names = {"C.UTF-8"};
    for (const char* made : {"de_DE.ISO-8859-1", "ja_JP.SHIFT_JIS"}) {
        const std::string name = made;
        // Without the warning about SHIFT_JIS, whose 0x5C and 0x7E are not ASCII's, localedef
        // makes the locale but fails.
        const std::string command = "localedef --no-warnings=ascii -i " +
                                    name.substr(0, name.find('.')) + " -f " +
                                    name.substr(name.find('.') + 1) + " " +
                                    testsupport::shellQuote(folder / name) + " > /dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            names.push_back(name);
    }
    ::setenv("LOCPATH", folder.folder().c_str(), 1);
    return names;
#endif
}

class InEveryNarrowEncoding : public testing::Test {
protected:
    template <typename Check>
    void forEach(Check check)
    {
        static const std::vector<std::string> names = narrowEncodings();
        for (const std::string& name : names) {
#ifndef _WIN32
            ASSERT_NE(std::setlocale(LC_CTYPE, name.c_str()), nullptr) << name;
#endif
            SCOPED_TRACE(name.empty() ? "the ANSI code page" : name);
            check();
        }
#ifndef _WIN32
        std::setlocale(LC_CTYPE, "C.UTF-8");
#endif
    }
};

const std::string kBom = "\xef\xbb\xbf";

TEST_F(InEveryNarrowEncoding, XmlIsReadInTheEncodingItDeclares)
{
    const std::string cp1252Body = "\n<a>Caf\xe9 \x93q\x94 \x80</a>\n";
    const std::string utf8Body = "\n<a>Caf\xc3\xa9 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x82\xac</a>\n";
    // 日本 and ソ, whose second byte is 0x5C.
    const std::string sjisBody = "<a>\x93\xfa\x96\x7b\x83\x5c</a>";
    const std::string sjisInUtf8 = "<a>\xe6\x97\xa5\xe6\x9c\xac\xe3\x82\xbd</a>";
    struct Case {
        const char* name;
        std::string text, saved;
    };
    const Case cases[] = {
        {"double quotes", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + cp1252Body,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8Body},
        {"single quotes, spaces, standalone",
         "<?xml version = '1.10'\r\n\tencoding = 'Windows-1252' standalone='yes'  ?>" + cp1252Body,
         "<?xml version = '1.10'\r\n\tencoding = 'UTF-8' standalone='yes'  ?>" + utf8Body},
        {"after a byte-order mark",
         kBom + "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + cp1252Body,
         kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8Body},
        {"a declaration alone", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"characters of two bytes", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>" + sjisBody,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + sjisInUtf8},
    };
    forEach([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(savedAs(c.text, c.saved));
        }
    });
}

// Nothing that is no declaration of an encoding that the system reads, and no encoding in which
// the bytes are no text, changes how the text is saved: here, ASCII and UTF-8 as they are.
TEST_F(InEveryNarrowEncoding, OtherwiseTheTextIsSavedAsWithoutADeclaration)
{
    const std::string utf8 = "\n<a>caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac</a>\n";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"";
    const std::string texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8,
        kBom + "<?xml version='1.0' encoding='utf8'?>" + utf8,
        "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + utf8,
        "<?xml version=\"1.0\"?>" + utf8,
        "<?xml version=\"1.0\" encoding=\"x-no-such-encoding\"?>" + utf8,
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + utf8,  // the declaration is no UTF-16
        "<?xml version=\"1.0\" encoding=\"windows/1252\"?>" + utf8,
        "<?xml version=\"1.0\" encoding=\"windows-1252\'?>" + utf8,
        "<?xml version=\"2.0\" encoding=\"windows-1252\"?>" + utf8,
        "<?xml encoding=\"windows-1252\"?>" + utf8,
        "<?xml-stylesheet href=\"a\" encoding=\"windows-1252\"?>" + utf8,
        " <?xml version=\"1.0\" encoding=\"windows-1252\"?>" + utf8,
        declaration + " " + std::string(SavedText::kLongestDeclaration, ' ') + "?>" + utf8,
        declaration + "?>\n<a>caf\xc3\xa9 " + std::string(1, '\0') + "</a>\n",  // no text anywhere
        "<?xm",
        "",
    };
    forEach([&] {
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
            EXPECT_TRUE(savedAs(text, text));
        }
    });
}

// ASCII and valid UTF-8 are kept whatever comes before the first character beyond ASCII: random
// texts of ASCII, Shift_JIS's yen sign and overline bytes (0x5C, 0x7E) and UTF-8 characters.
TEST_F(InEveryNarrowEncoding, AsciiAndUtf8AreKept)
{
    const char* const parts[] = {"\\",
                                 "~",
                                 "C:",
                                 "Users",
                                 " ",
                                 "\n",
                                 "caf\xc3\xa9",
                                 "\xe6\x97\xa5",
                                 "\xe6\x9c\xac",
                                 "\xce\x95",
                                 "\xf0\x9f\x98\x80",
                                 "\xc3\x83"};
    std::vector<std::string> texts = {"C:\\Users\\me caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n",
                                      "caf\xc3\xa9 C:\\Users\\me \xe6\x97\xa5\xe6\x9c\xac\n",
                                      "C:\\Users\\me\\~notes.txt and ~/x\n"};
    std::mt19937 random(36);
    for (int count = 0; count < 40; ++count) {
        std::string text;
        for (int part = 0; part < 12; ++part)
            text += parts[random() % (sizeof parts / sizeof *parts)];
        texts.push_back(text);
    }
    forEach([&] {
        for (const std::string& text : texts) {
            SCOPED_TRACE(testing::PrintToString(text));
            EXPECT_TRUE(savedAs(text, text));
        }
    });
}

#ifndef _WIN32
// Where the narrow encoding reads a backslash as a yen sign, text that proves to be in it is
// converted whole, the backslash before its first character beyond ASCII included (as iconv does).
TEST(SavedText, ShiftJisTextAfterABackslashIsConvertedWhole)
{
    const testsupport::TempDir folder("nfd-savedtext-sjis-");
    const std::string command = "localedef --no-warnings=ascii -i ja_JP -f SHIFT_JIS " +
                                testsupport::shellQuote(folder / "ja_JP.SHIFT_JIS") +
                                " > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make ja_JP.SHIFT_JIS here";
    ::setenv("LOCPATH", folder.folder().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_CTYPE, "ja_JP.SHIFT_JIS"), nullptr);
    EXPECT_TRUE(savedAs("C:\\me \x93\xfa\x96\x7b~\n",
                        "C:\xc2\xa5me \xe6\x97\xa5\xe6\x9c\xac\xe2\x80\xbe\n"));
    std::setlocale(LC_CTYPE, "C.UTF-8");
}
#endif

}  // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_CTYPE, "C.UTF-8");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
