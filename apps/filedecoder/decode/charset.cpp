#include "decode/charset.h"

#include "decode/asciiwords.h"
#include "decoder/contentkind.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

std::string upperCaseAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return text;
}

// The system's converter's reading of `text` from a fresh start to its end. Throws std::bad_alloc
// when memory runs out.
TextConverter::Result TextConverter::readAlone(Engine& system, const std::string& text,
                                               std::string* utf8)
{
    std::string rest;
    Result result = system.convert(text.data(), text.size(), utf8);
    const Result end = system.finish(&rest);  // which also makes the next reading start afresh
    if (result == Result::converted)
        result = end;
    if (result == Result::outOfMemory)
        throw std::bad_alloc();
    utf8->append(rest);
    return result;
}

ByteReadings TextConverter::readEachByte(Engine& system)
{
    ByteReadings readings;
    std::string utf8;
    for (unsigned value = 0; value < 256; ++value) {
        const std::string byte(1, static_cast<char>(value));
        const bool itself = readAlone(system, byte, &utf8) == Result::converted && utf8 == byte;
        readings[value] = !itself ? ByteReading::other
                          : decoding::isTextByte(static_cast<unsigned char>(value))
                              ? ByteReading::itself
                              : ByteReading::control;
    }
    return readings;
}

// What the system's converter makes of each byte alone, looked up a byte at a time. Each entry is
// written whole (one store) and the output moves on by the character's length.
class TextConverter::TableEngine final : public TextConverter::Engine {
public:
    // The table read from the system's converter; none where some byte's character is longer than
    // an entry or reads differently beside another byte (CP1255 composes a letter and the mark
    // after it into one character). Throws std::bad_alloc when memory runs out.
    static std::unique_ptr<TableEngine> readFrom(Engine& system)
    {
        auto table = std::make_unique<TableEngine>();
        std::string utf8;
        for (unsigned value = 0; value < 256; ++value) {
            const Result result =
                readAlone(system, std::string(1, static_cast<char>(value)), &utf8);
            if (result == Result::converted && !table->setCharacter(value, utf8))
                return nullptr;
        }
        if (!table->readsEachByteAlone(system))
            return nullptr;
        table->m_fastPath = table->keepsAscii() ? FastPath::anyAscii : FastPath::none;
        return table;
    }

    // The same table, with the control bytes that text never holds as no character.
    std::unique_ptr<TableEngine> withControlsRefused(const ByteReadings& readings) const
    {
        auto table = std::make_unique<TableEngine>(*this);
        for (unsigned value = 0; value < 256; ++value) {
            if (readings[value] == ByteReading::control)
                table->m_length[value] = kNoCharacter;
        }
        if (m_fastPath == FastPath::anyAscii)
            table->m_fastPath = FastPath::printableAscii;  // control bytes are looked up
        return table;
    }

    Result convert(const char* data, std::size_t size, std::string* utf8) override
    {
        // The last byte's entry may reach kEntryLength - 1 bytes past its character.
        if (!sizeOutput(utf8, size, m_longest, kEntryLength))
            return Result::outOfMemory;
        const auto* in = reinterpret_cast<const unsigned char*>(data);
        char* const begin = &(*utf8)[0];
        char* const end = m_fastPath == FastPath::anyAscii
                              ? copyAsciiAndLookUp(in, in + size, begin, asciiwords::allAscii)
                          : m_fastPath == FastPath::printableAscii
                              ? copyAsciiAndLookUp(in, in + size, begin, asciiwords::allPrintable)
                              : lookUp(in, in + size, begin);
        if (end == nullptr) {
            utf8->clear();
            return Result::notText;
        }
        utf8->resize(static_cast<std::size_t>(end - begin));
        return Result::converted;
    }

    Result finish(std::string* utf8) override
    {
        utf8->clear();
        return Result::converted;
    }

private:
    static constexpr std::size_t kEntryLength = 4;
    static constexpr std::uint8_t kNoCharacter = 0xff;

    bool setCharacter(unsigned value, const std::string& utf8)
    {
        if (utf8.size() > kEntryLength)
            return false;
        std::memcpy(m_utf8[value].data(), utf8.data(), utf8.size());
        m_length[value] = static_cast<std::uint8_t>(utf8.size());
        m_longest = std::max(m_longest, utf8.size());
        return true;
    }

    // True when every character byte followed by every character byte reads as the two alone.
    bool readsEachByteAlone(Engine& system) const
    {
        std::string characters;
        for (unsigned value = 0; value < 256; ++value) {
            if (m_length[value] != kNoCharacter)
                characters += static_cast<char>(value);
        }
        std::string pairs(2 * characters.size(), '\0');
        for (std::size_t at = 0; at < characters.size(); ++at)
            pairs[2 * at + 1] = characters[at];
        std::string utf8;
        for (const char first : characters) {
            for (std::size_t at = 0; at < characters.size(); ++at)
                pairs[2 * at] = first;
            if (readAlone(system, pairs, &utf8) != Result::converted || !isReadAs(pairs, utf8))
                return false;
        }
        return true;
    }

    // True when the UTF-8 is the bytes' entries one after another.
    bool isReadAs(const std::string& bytes, const std::string& utf8) const
    {
        std::size_t at = 0;
        for (const char byte : bytes) {
            const auto& character = m_utf8[static_cast<unsigned char>(byte)];
            const std::size_t length = m_length[static_cast<unsigned char>(byte)];
            if (utf8.compare(at, length, character.data(), length) != 0)
                return false;
            at += length;
        }
        return at == utf8.size();
    }

    bool keepsAscii() const
    {
        for (unsigned value = 0; value < 0x80; ++value) {
            if (m_length[value] != 1 || m_utf8[value][0] != static_cast<char>(value))
                return false;
        }
        return true;
    }

    // Writes the characters of [in, end) at `out`; the output's end, or nullptr at a byte that is
    // no character.
    char* lookUp(const unsigned char* in, const unsigned char* end, char* out) const
    {
        for (; in != end; ++in) {
            const std::uint8_t length = m_length[*in];
            if (length == kNoCharacter)
                return nullptr;
            std::memcpy(out, m_utf8[*in].data(), kEntryLength);
            out += length;
        }
        return out;
    }

    // The same, copying eight bytes at a time where `unchanged` says that they all stay as they are.
    char* copyAsciiAndLookUp(const unsigned char* in, const unsigned char* end, char* out,
                             bool (*unchanged)(asciiwords::Word)) const
    {
        using asciiwords::Word;
        while (static_cast<std::size_t>(end - in) >= sizeof(Word)) {
            const Word word = asciiwords::load(in);
            if (unchanged(word)) {
                std::memcpy(out, &word, sizeof(Word));
                out += sizeof(Word);
            } else if ((out = lookUp(in, in + sizeof(Word), out)) == nullptr) {
                return nullptr;
            }
            in += sizeof(Word);
        }
        return lookUp(in, end, out);
    }

    static std::array<std::uint8_t, 256> filledWithNoCharacter()
    {
        std::array<std::uint8_t, 256> lengths;
        lengths.fill(kNoCharacter);
        return lengths;
    }

    std::array<std::array<char, kEntryLength>, 256> m_utf8{};
    std::array<std::uint8_t, 256> m_length = filledWithNoCharacter();
    std::size_t m_longest = 0;
    // Which runs of eight bytes are copied as they are: none; any ASCII (where each ASCII byte is
    // itself); printable ASCII (where control bytes are no character).
    enum class FastPath { none, anyAscii, printableAscii };
    FastPath m_fastPath = FastPath::none;
};

bool TextConverter::sizeOutput(std::string* utf8, std::size_t count, std::size_t perByte,
                               std::size_t extra)
{
    if (perByte != 0 && count > (utf8->max_size() - extra) / perByte)
        return false;
    try {
        utf8->resize(count * perByte + extra);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct TextConverter::EncodingFacts {
    std::shared_ptr<const ByteReadings> readings;
    std::shared_ptr<Engine> table;  // none where the bytes do not read alone
    std::shared_ptr<Engine> tableRefusingControls;
};

// Reading a table asks the system's converter about every pair of bytes, about a millisecond that
// every save of a batch would pay again: each encoding's facts are read once a process.
const TextConverter::EncodingFacts& TextConverter::factsFor(const std::string& encoding,
                                                            Engine& system)
{
    static std::mutex mutex;
    static std::map<std::string, EncodingFacts> known;
    const std::lock_guard<std::mutex> lock(mutex);
    auto found = known.find(encoding);
    if (found == known.end()) {
        EncodingFacts facts;
        facts.readings = std::make_shared<const ByteReadings>(readEachByte(system));
        std::unique_ptr<TableEngine> table =
            readsBytesAlone(system) ? TableEngine::readFrom(system) : nullptr;
        if (table != nullptr) {
            facts.tableRefusingControls = table->withControlsRefused(*facts.readings);
            facts.table = std::move(table);
        }
        found = known.emplace(encoding, std::move(facts)).first;
    }
    return found->second;
}

bool TextConverter::readsBytesAlone(Engine& system)
{
    std::string utf8;
    for (unsigned value = 0; value < 256; ++value) {
        const char byte = static_cast<char>(value);
        const Result read = system.convert(&byte, 1, &utf8);
        // The end, which also makes the next reading start afresh.
        const Result ended = system.finish(&utf8);
        if (read == Result::outOfMemory || ended == Result::outOfMemory)
            throw std::bad_alloc();
        if (read == Result::converted && ended == Result::notText)
            return false;  // a character's first byte, which waits for the rest
    }
    return true;
}

namespace {

ByteReadings otherOnly()
{
    ByteReadings readings;
    readings.fill(ByteReading::other);
    return readings;
}

bool holdsControl(const char* data, std::size_t size, const ByteReadings& readings)
{
    return std::any_of(data, data + size, [&](char byte) {
        return readings[static_cast<unsigned char>(byte)] == ByteReading::control;
    });
}

}  // namespace

TextConverter::TextConverter(ControlBytes controls) : TextConverter(narrowEncodingName(), controls)
{
}

TextConverter::TextConverter(const std::string& encoding, ControlBytes controls)
{
    const bool refuseControls = controls == ControlBytes::notText;
    try {
        std::unique_ptr<Engine> system = openSystemEngine(encoding);
        m_noSystemConverter = system == nullptr;
        if (system != nullptr) {
            const EncodingFacts& facts = factsFor(encoding, *system);
            m_readings = facts.readings;
            m_engine = refuseControls ? facts.tableRefusingControls : facts.table;
            if (m_engine == nullptr) {
                m_engine = std::move(system);
                m_looksForControls = refuseControls;
            }
        }
    } catch (const std::bad_alloc&) {
        m_engine.reset();
    }
    if (m_engine == nullptr) {
        static const auto kOtherOnly = std::make_shared<const ByteReadings>(otherOnly());
        m_readings = kOtherOnly;
    }
}

std::unique_ptr<TextConverter> TextConverter::forEncodingNamed(const std::string& name,
                                                               ControlBytes controls)
{
    const std::string encoding = systemNameOf(name);
    if (encoding.empty())
        return nullptr;
    std::unique_ptr<TextConverter> converter(new TextConverter(encoding, controls));
    if (converter->m_noSystemConverter)
        return nullptr;
    return converter;
}

TextConverter::~TextConverter() = default;

TextConverter::Result TextConverter::convert(const char* data, std::size_t size, std::string* utf8)
{
    if (m_engine == nullptr) {
        utf8->clear();
        return Result::outOfMemory;
    }
    if (m_looksForControls && holdsControl(data, size, *m_readings)) {
        utf8->clear();
        return Result::notText;
    }
    return m_engine->convert(data, size, utf8);
}

TextConverter::Result TextConverter::finish(std::string* utf8)
{
    if (m_engine == nullptr) {
        utf8->clear();
        return Result::outOfMemory;
    }
    return m_engine->finish(utf8);
}
