#include "charset.h"

#include "secret.h"

#include <wx/strconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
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
    secrets::wipeMemory(wide.data(), wide.length() * sizeof(wchar_t));
    return bytes;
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
        table->m_asciiUnchanged = table->keepsAscii();
        return table;
    }

    Result convert(const char* data, std::size_t size, std::string* utf8) override
    {
        // The last byte's entry may reach kEntryLength - 1 bytes past its character.
        if (!sizeOutput(utf8, size, m_longest, kEntryLength))
            return Result::outOfMemory;
        const auto* in = reinterpret_cast<const unsigned char*>(data);
        char* const begin = &(*utf8)[0];
        char* const end = m_asciiUnchanged ? copyAsciiAndLookUp(in, in + size, begin)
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

    // The system's converter's reading of `text` from a fresh start to its end.
    static Result readAlone(Engine& system, const std::string& text, std::string* utf8)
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

    // The same, copying eight ASCII bytes at a time where they come in a row.
    char* copyAsciiAndLookUp(const unsigned char* in, const unsigned char* end, char* out) const
    {
        using Word = std::uint64_t;
        constexpr Word kHighBits = 0x8080808080808080u;
        while (static_cast<std::size_t>(end - in) >= sizeof(Word)) {
            Word word;
            std::memcpy(&word, in, sizeof(Word));
            if ((word & kHighBits) == 0) {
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
    bool m_asciiUnchanged = false;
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

// Reading a table asks the system's converter about every pair of bytes, about a millisecond that
// every save of a batch would pay again: each encoding's table is read once a process.
std::shared_ptr<TextConverter::Engine> TextConverter::tableFor(Engine& system)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<Engine>> tables;
    const std::lock_guard<std::mutex> lock(mutex);
    const std::string name = narrowEncodingName();
    auto found = tables.find(name);
    if (found == tables.end())
        found = tables.emplace(name, TableEngine::readFrom(system)).first;
    return found->second;
}

TextConverter::TextConverter()
{
    try {
        std::unique_ptr<Engine> system = openSystemEngine(&m_withoutEngine);
        if (system != nullptr && narrowEncodingIsSingleByte())
            m_engine = tableFor(*system);
        if (m_engine == nullptr)
            m_engine = std::move(system);
    } catch (const std::bad_alloc&) {
        m_engine.reset();
        m_withoutEngine = Result::outOfMemory;
    }
}

TextConverter::~TextConverter() = default;

TextConverter::Result TextConverter::convert(const char* data, std::size_t size, std::string* utf8)
{
    if (m_engine == nullptr) {
        utf8->clear();
        return m_withoutEngine;
    }
    return m_engine->convert(data, size, utf8);
}

TextConverter::Result TextConverter::finish(std::string* utf8)
{
    if (m_engine == nullptr) {
        utf8->clear();
        return m_withoutEngine;
    }
    return m_engine->finish(utf8);
}
