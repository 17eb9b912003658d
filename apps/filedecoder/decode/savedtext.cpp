#include "decode/savedtext.h"

#include "decode/asciiwords.h"
#include "base/secret.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <utility>

namespace {

// The UTF-8 lead bytes, by the length of their character and the range of their second byte.
struct Lead {
    unsigned continuations;
    unsigned char low, high;
};

Lead leadOf(unsigned char byte)
{
    if (byte >= 0xc2 && byte <= 0xdf)
        return {1, 0x80, 0xbf};
    if (byte == 0xe0)
        return {2, 0xa0, 0xbf};  // no overlong forms
    if (byte == 0xed)
        return {2, 0x80, 0x9f};  // no surrogates
    if (byte >= 0xe1 && byte <= 0xef)
        return {2, 0x80, 0xbf};
    if (byte == 0xf0)
        return {3, 0x90, 0xbf};
    if (byte == 0xf4)
        return {3, 0x80, 0x8f};  // nothing beyond U+10FFFF
    if (byte >= 0xf1 && byte <= 0xf3)
        return {3, 0x80, 0xbf};
    return {0, 0, 0};
}

// What the start of a text says of an XML declaration that names the text's encoding:
//   [BOM] '<?xml' S 'version' Eq ('"1.N"' | "'1.N'") S 'encoding' Eq ('"' EncName '"' | "'" EncName "'")
//   (S 'standalone' Eq ('"yes"' | '"no"' ...))? S? '?>'
// with Eq = S? '=' S?, S = (space | tab | CR | LF)+ and EncName = [A-Za-z] [A-Za-z0-9._-]*.
struct DeclarationScan {
    enum class Found { more, none, encoding };
    Found found = Found::none;
    std::size_t bom = 0;  // the byte-order mark's length before it
    std::size_t nameBegin = 0, nameEnd = 0;
    std::size_t end = 0;  // after its "?>"
};

class DeclarationScanner {
public:
    DeclarationScanner(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    DeclarationScan scan()
    {
        DeclarationScan scan;
        Got got = byteOrderMark();
        scan.bom = m_at;
        std::size_t versionBegin = 0, versionEnd = 0, yesOrNoBegin = 0, yesOrNoEnd = 0;
        if (got == Got::yes)
            got = all({literal("<?xml"), spaces(Spaces::required), literal("version"), equals(),
                       quoted(isVersion, &versionBegin, &versionEnd), spaces(Spaces::required),
                       literal("encoding"), equals(),
                       quoted(isEncodingName, &scan.nameBegin, &scan.nameEnd)});
        if (got == Got::yes) {
            const std::size_t before = m_at;
            got = spaces(Spaces::optional);
            if (got == Got::yes && m_at > before && peek('s'))
                got =
                    all({literal("standalone"), equals(),
                         quoted(isYesOrNo, &yesOrNoBegin, &yesOrNoEnd), spaces(Spaces::optional)});
            if (got == Got::yes)
                got = literal("?>");
        }
        scan.found = got == Got::yes    ? DeclarationScan::Found::encoding
                     : got == Got::more ? DeclarationScan::Found::more
                                        : DeclarationScan::Found::none;
        scan.end = m_at;
        return scan;
    }

private:
    // A step: done, not there, or cut off by the end of the bytes so far.
    enum class Got { yes, no, more };

    // The steps in turn, each from where the one before it ended; they are evaluated in order
    // (braced initialisers), each doing nothing once one before it failed.
    Got all(std::initializer_list<Got> steps)
    {
        for (const Got step : steps) {
            if (step != Got::yes)
                return step;
        }
        return Got::yes;
    }

    Got literal(const char* text)
    {
        if (m_failed != Got::yes)
            return m_failed;
        for (std::size_t at = 0; text[at] != '\0'; ++at) {
            if (m_at + at == m_size)
                return m_failed = Got::more;
            if (m_data[m_at + at] != static_cast<unsigned char>(text[at]))
                return m_failed = Got::no;
        }
        m_at += std::strlen(text);
        return Got::yes;
    }

    // Skips a UTF-8 byte-order mark: yes with one or without, no where the bytes begin one and break off.
    Got byteOrderMark()
    {
        static const unsigned char kMark[] = {0xef, 0xbb, 0xbf};
        for (std::size_t at = 0; at < sizeof kMark; ++at) {
            if (at == m_size)
                return Got::more;
            if (m_data[at] != kMark[at])
                return at == 0 ? Got::yes : Got::no;
        }
        m_at = sizeof kMark;
        return Got::yes;
    }

    static bool isSpace(unsigned char byte)
    {
        return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n';
    }

    enum class Spaces { optional, required };
    Got spaces(Spaces spaces)
    {
        if (m_failed != Got::yes)
            return m_failed;
        const std::size_t from = m_at;
        while (m_at < m_size && isSpace(m_data[m_at]))
            ++m_at;
        if (m_at == m_size)
            return m_failed = Got::more;
        if (spaces == Spaces::required && m_at == from)
            return m_failed = Got::no;
        return Got::yes;
    }

    Got equals() { return all({spaces(Spaces::optional), literal("="), spaces(Spaces::optional)}); }

    bool peek(char byte) const
    {
        return m_at < m_size && m_data[m_at] == static_cast<unsigned char>(byte);
    }

    Got quoted(bool (*valid)(const unsigned char*, std::size_t), std::size_t* begin,
               std::size_t* end)
    {
        if (m_failed != Got::yes)
            return m_failed;
        if (m_at == m_size)
            return m_failed = Got::more;
        const unsigned char quote = m_data[m_at];
        if (quote != '"' && quote != '\'')
            return m_failed = Got::no;
        const unsigned char* const closing = static_cast<const unsigned char*>(
            std::memchr(m_data + m_at + 1, quote, m_size - m_at - 1));
        if (closing == nullptr)
            return m_failed = Got::more;
        *begin = m_at + 1;
        *end = static_cast<std::size_t>(closing - m_data);
        if (!valid(m_data + *begin, *end - *begin))
            return m_failed = Got::no;
        m_at = *end + 1;
        return Got::yes;
    }

    static bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
    static bool isLetter(unsigned char byte)
    {
        return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
    }

    static bool isVersion(const unsigned char* value, std::size_t size)
    {
        return size > 2 && value[0] == '1' && value[1] == '.' &&
               std::all_of(value + 2, value + size, isDigit);
    }

    static bool isEncodingName(const unsigned char* value, std::size_t size)
    {
        return size > 0 && isLetter(value[0]) &&
               std::all_of(value + 1, value + size, [](unsigned char byte) {
                   return isLetter(byte) || isDigit(byte) || byte == '.' || byte == '_' ||
                          byte == '-';
               });
    }

    static bool isYesOrNo(const unsigned char* value, std::size_t size)
    {
        return (size == 3 && std::memcmp(value, "yes", 3) == 0) ||
               (size == 2 && std::memcmp(value, "no", 2) == 0);
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    Got m_failed = Got::yes;  // the first step that did not succeed, which ends the scan
};

// UTF-8, or ASCII (UTF-8's first half): the bytes need no reading in it. (Where they are not UTF-8
// after all, a reading in ASCII would find no text: the rules of undeclared text hold either way.)
bool namesUtf8OrAscii(const std::string& name)
{
    static const char* const kNames[] = {
        "UTF-8",     "UTF8", "US-ASCII", "ASCII", "ANSI_X3.4-1968", "ANSI_X3.4-1986",
        "ISO646-US", "US",   "IBM367",   "CP367", "CSASCII",        "ISO-IR-6"};
    const std::string upper = upperCaseAscii(name);
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&upper](const char* known) { return upper == known; });
}

}  // namespace

Utf8Reading::Step Utf8Reading::read(unsigned char byte)
{
    if (m_left == 0) {
        if (byte < 0x80)
            return Step::characterEnded;
        const Lead lead = leadOf(byte);
        if (lead.continuations == 0)
            return Step::invalid;
        m_left = lead.continuations;
        m_low = lead.low;
        m_high = lead.high;
        return Step::inside;
    }
    if (byte < m_low || byte > m_high)
        return Step::invalid;
    m_low = 0x80;
    m_high = 0xbf;
    return --m_left == 0 ? Step::characterEnded : Step::inside;
}

SavedText::SavedText(ContentSink& sink, TextForm form, Declaration declaration, Outcome noMemory)
    : m_sink(sink), m_form(form),
      m_state(declaration == Declaration::read ? State::declaration : stateBeginning(form)),
      m_stateInForm(stateBeginning(form)), m_noMemory(std::move(noMemory))
{
    if (m_stateInForm == State::unchanged)
        return;
    m_converter = std::make_unique<TextConverter>(TextConverter::ControlBytes::notText);
    m_readings = &m_converter->byteReadings();
    m_printableIsItself =
        std::all_of(m_readings->begin() + 0x20, m_readings->begin() + 0x7f,
                    [](ByteReading reading) { return reading == ByteReading::itself; });
    m_asciiMisread = std::any_of(m_readings->begin(), m_readings->begin() + 0x80,
                                 [](ByteReading reading) { return reading == ByteReading::other; });
}

SavedText::~SavedText()
{
    secrets::wipeMemory(m_held.data(), m_held.size());
    secrets::wipeMemory(m_start.data(), m_start.size());
}

SavedText::State SavedText::stateBeginning(TextForm form)
{
    return form == TextForm::chosen      ? State::undecided
           : form == TextForm::converted ? State::converting
                                         : State::unchanged;
}

Outcome SavedText::add(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (m_state == State::declaration)
        return addToDeclaration(bytes, size);
    return addInForm(bytes, size);
}

Outcome SavedText::addInForm(const unsigned char* bytes, std::size_t size)
{
    switch (m_state) {
    case State::declaration:
        break;
    case State::undecided:
        return addUndecided(bytes, size);
    case State::utf8:
        return addUtf8(bytes, size);
    case State::converting:
    case State::declared:
        return addConverted(bytes, size);
    case State::unchanged:
        return write(bytes, size);
    }
    return Outcome::ok();
}

Outcome SavedText::finish()
{
    switch (m_state) {
    case State::declaration: {
        // Too short for a declaration.
        const Outcome ended = endDeclaration(nullptr, nullptr, 0);
        return ended.succeeded() ? finish() : ended;
    }
    case State::undecided: {
        if (!m_utf8.insideCharacter())
            return writeHeldAnd(nullptr, 0);
        // A first non-ASCII character that the end cuts is no UTF-8: the narrow encoding ends it.
        const Outcome decided = decideConverted(nullptr, 0);
        return decided.succeeded() ? finish() : decided;
    }
    case State::utf8:
        return m_utf8.insideCharacter() ? restart(TextForm::converted) : Outcome::ok();
    case State::converting:
        return convertedResult(m_converter->finish(&m_converted.bytes()), TextForm::unchanged);
    case State::declared:
        return convertedResult(m_converter->finish(&m_converted.bytes()), m_form);
    case State::unchanged:
        break;
    }
    return Outcome::ok();
}

TextForm SavedText::formWritten() const
{
    return m_state == State::converting || m_state == State::declared ? TextForm::converted
                                                                      : TextForm::unchanged;
}

Outcome SavedText::addToDeclaration(const unsigned char* data, std::size_t size)
{
    const std::size_t taken = std::min(size, m_start.size() - m_startLength);
    std::copy(data, data + taken, m_start.begin() + static_cast<std::ptrdiff_t>(m_startLength));
    m_startLength += taken;
    const DeclarationScan scan = DeclarationScanner(m_start.data(), m_startLength).scan();
    if (scan.found == DeclarationScan::Found::more && m_startLength < m_start.size())
        return Outcome::ok();
    const DeclarationBytes found{scan.bom, scan.nameBegin, scan.nameEnd, scan.end};
    return endDeclaration(scan.found == DeclarationScan::Found::encoding ? &found : nullptr,
                          data + taken, size - taken);
}

Outcome SavedText::endDeclaration(const DeclarationBytes* found, const unsigned char* rest,
                                  std::size_t size)
{
    std::unique_ptr<TextConverter> declared;
    if (found != nullptr) {
        try {
            declared = declaredConverter(*found);
        } catch (const std::bad_alloc&) {
            return m_noMemory;
        }
    }
    Outcome written = Outcome::ok();
    std::size_t from = 0;
    if (declared != nullptr) {
        m_state = State::declared;
        m_converter = std::move(declared);
        static const char kUtf8[] = "UTF-8";
        written = write(m_start.data(), found->nameBegin);
        if (written.succeeded())
            written = write(reinterpret_cast<const unsigned char*>(kUtf8), sizeof kUtf8 - 1);
        if (written.succeeded())
            written = write(m_start.data() + found->nameEnd, found->end - found->nameEnd);
        from = found->end;
    } else {
        m_state = m_stateInForm;
    }
    if (written.succeeded())
        written = addInForm(m_start.data() + from, m_startLength - from);
    secrets::wipeMemory(m_start.data(), m_start.size());
    m_startLength = 0;
    return written.succeeded() ? addInForm(rest, size) : written;
}

std::unique_ptr<TextConverter> SavedText::declaredConverter(const DeclarationBytes& found)
{
    const std::string name(m_start.begin() + static_cast<std::ptrdiff_t>(found.nameBegin),
                           m_start.begin() + static_cast<std::ptrdiff_t>(found.nameEnd));
    if (namesUtf8OrAscii(name))
        return nullptr;
    std::unique_ptr<TextConverter> converter =
        TextConverter::forEncodingNamed(name, TextConverter::ControlBytes::notText);
    if (converter == nullptr)
        return nullptr;
    // An encoding in which the declaration is other characters (UTF-16, EBCDIC) is not the one
    // these bytes are in.
    const auto* declaration = reinterpret_cast<const char*>(m_start.data() + found.begin);
    const std::size_t length = found.end - found.begin;
    std::string& utf8 = m_converted.bytes();
    if (converter->convert(declaration, length, &utf8) != TextConverter::Result::converted)
        return nullptr;
    std::string read = utf8;
    const TextConverter::Result ended = converter->finish(&utf8);  // and starts afresh
    read += utf8;
    const bool itself = ended == TextConverter::Result::converted &&
                        read.compare(0, std::string::npos, declaration, length) == 0;
    secrets::wipe(read);
    return itself ? std::move(converter) : nullptr;
}

// Finds the first byte beyond ASCII: a control byte makes the text unchanged, a character beyond
// ASCII decides between UTF-8 and the narrow encoding once it is whole. An ASCII byte that the
// narrow encoding reads as another character passes as ASCII, and is remembered.
Outcome SavedText::addUndecided(const unsigned char* data, std::size_t size)
{
    std::size_t at = 0;
    // The rest of a first character that an earlier piece began.
    while (m_utf8.insideCharacter() && at < size) {
        const Utf8Reading::Step step = m_utf8.read(data[at]);
        hold(data[at++]);
        if (step == Utf8Reading::Step::characterEnded)
            return decideUtf8(data + at, size - at);
        if (step == Utf8Reading::Step::invalid)
            return decideConverted(data + at, size - at);
    }
    if (at == size)
        return Outcome::ok();
    std::size_t end = at;
    if (m_printableIsItself) {
        while (size - end >= sizeof(asciiwords::Word) &&
               asciiwords::allPrintable(asciiwords::load(data + end)))
            end += sizeof(asciiwords::Word);
    }
    for (; end < size && data[end] < 0x80; ++end) {
        const ByteReading reading = (*m_readings)[data[end]];
        if (reading == ByteReading::control)
            break;
        m_misreadPassed = m_misreadPassed || reading == ByteReading::other;
    }
    if (end == size) {
        // All ASCII: the last byte waits for what follows it.
        const Outcome written = writeHeldAnd(data + at, end - at - 1);
        hold(data[end - 1]);
        return written;
    }
    if (data[end] < 0x80) {  // a control byte
        m_state = State::unchanged;
        return writeHeldAnd(data + at, size - at);
    }
    Outcome written = Outcome::ok();
    if (end > at) {
        written = writeHeldAnd(data + at, end - at - 1);
        hold(data[end - 1]);
    }
    if (!written.succeeded())
        return written;
    if (m_utf8.read(data[end]) == Utf8Reading::Step::invalid)  // no UTF-8 lead byte
        return decideConverted(data + end, size - end);
    hold(data[end]);
    return addUndecided(data + end + 1, size - end - 1);
}

Outcome SavedText::decideUtf8(const unsigned char* rest, std::size_t size)
{
    m_state = State::utf8;
    const Outcome written = writeHeldAnd(nullptr, 0);
    return written.succeeded() ? addUtf8(rest, size) : written;
}

Outcome SavedText::decideConverted(const unsigned char* rest, std::size_t size)
{
    // A control byte in the rest of the piece decides before anything is converted: binary data
    // often has a byte beyond ASCII before its first zero byte.
    if (std::any_of(rest, rest + size, [this](unsigned char byte) {
            return (*m_readings)[byte] == ByteReading::control;
        })) {
        m_state = State::unchanged;
        return writeHeldAnd(rest, size);
    }
    // An ASCII byte that the narrow encoding reads as another character went out as it was.
    if (m_misreadPassed)
        return restart(TextForm::converted);
    m_state = State::converting;
    m_utf8 = Utf8Reading();
    Outcome converted = addConverted(m_held.data(), m_heldLength);
    secrets::wipeMemory(m_held.data(), m_held.size());
    m_heldLength = 0;
    return converted.succeeded() ? addConverted(rest, size) : converted;
}

// Written as they are; a control byte makes that final, bytes that are no UTF-8 mean converting.
Outcome SavedText::addUtf8(const unsigned char* data, std::size_t size)
{
    for (std::size_t at = 0; at < size;) {
        if (!m_utf8.insideCharacter() && m_printableIsItself &&
            size - at >= sizeof(asciiwords::Word) &&
            asciiwords::allPrintable(asciiwords::load(data + at))) {
            at += sizeof(asciiwords::Word);
            continue;
        }
        const unsigned char byte = data[at];
        if (!m_utf8.insideCharacter() && byte < 0x80 &&
            (*m_readings)[byte] == ByteReading::control) {
            m_state = State::unchanged;
            break;
        }
        if (m_utf8.read(byte) == Utf8Reading::Step::invalid)
            return restart(TextForm::converted);
        ++at;
    }
    return write(data, size);
}

Outcome SavedText::addConverted(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return Outcome::ok();
    return convertedResult(
        m_converter->convert(reinterpret_cast<const char*>(data), size, &m_converted.bytes()),
        m_state == State::declared ? m_form : TextForm::unchanged);
}

Outcome SavedText::convertedResult(TextConverter::Result result, TextForm otherwise)
{
    if (result == TextConverter::Result::notText)
        return restart(otherwise);
    if (result == TextConverter::Result::outOfMemory)
        return m_noMemory;
    const std::string& utf8 = m_converted.bytes();
    return write(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

Outcome SavedText::writeHeldAnd(const unsigned char* data, std::size_t size)
{
    Outcome written = write(m_held.data(), m_heldLength);
    secrets::wipeMemory(m_held.data(), m_held.size());
    m_heldLength = 0;
    if (written.succeeded())
        written = write(data, size);
    return written;
}

Outcome SavedText::write(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return Outcome::ok();
    return m_sink.write(reinterpret_cast<const char*>(data), size);
}

void SavedText::hold(unsigned char byte) { m_held[m_heldLength++] = byte; }

Outcome SavedText::restart(TextForm form)
{
    m_restartIn = form;
    return Outcome::restart();
}
