#include "savedtext.h"

#include "asciiwords.h"
#include "secret.h"

#include <algorithm>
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

SavedText::SavedText(ContentSink& sink, TextForm form, Outcome noMemory)
    : m_sink(sink),
      m_state(form == TextForm::chosen      ? State::undecided
              : form == TextForm::converted ? State::converting
                                            : State::unchanged),
      m_noMemory(std::move(noMemory))
{
    if (m_state == State::unchanged)
        return;
    m_converter = std::make_unique<TextConverter>(TextConverter::ControlBytes::notText);
    m_readings = &m_converter->byteReadings();
    m_printableIsItself =
        std::all_of(m_readings->begin() + 0x20, m_readings->begin() + 0x7f,
                    [](ByteReading reading) { return reading == ByteReading::itself; });
}

SavedText::~SavedText() { secrets::wipeMemory(m_held.data(), m_held.size()); }

Outcome SavedText::add(const char* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    switch (m_state) {
    case State::undecided:
        return addUndecided(bytes, size);
    case State::utf8:
        return addUtf8(bytes, size);
    case State::converting:
        return addConverted(bytes, size);
    case State::unchanged:
        break;
    }
    return write(bytes, size);
}

Outcome SavedText::finish()
{
    switch (m_state) {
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
        return convertedResult(m_converter->finish(&m_converted.bytes()));
    case State::unchanged:
        break;
    }
    return Outcome::ok();
}

TextForm SavedText::formWritten() const
{
    return m_state == State::converting ? TextForm::converted : TextForm::unchanged;
}

// Finds the first byte that is not ASCII read as itself: a control byte makes the text unchanged, a
// character beyond ASCII decides between UTF-8 and the narrow encoding once it is whole.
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
    while (end < size && (*m_readings)[data[end]] == ByteReading::itself)
        ++end;
    if (end == size) {
        // All ASCII: the last byte waits for what follows it.
        const Outcome written = writeHeldAnd(data + at, end - at - 1);
        hold(data[end - 1]);
        return written;
    }
    if ((*m_readings)[data[end]] == ByteReading::control) {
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
    // An ASCII value that the narrow encoding reads as another character, or no UTF-8 lead byte.
    if (data[end] < 0x80 || m_utf8.read(data[end]) == Utf8Reading::Step::invalid)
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
    if (std::any_of(rest, rest + size,
                    [this](unsigned char byte) { return (*m_readings)[byte] == ByteReading::control; })) {
        m_state = State::unchanged;
        return writeHeldAnd(rest, size);
    }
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
        m_converter->convert(reinterpret_cast<const char*>(data), size, &m_converted.bytes()));
}

Outcome SavedText::convertedResult(TextConverter::Result result)
{
    if (result == TextConverter::Result::notText)
        return restart(TextForm::unchanged);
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
    return Outcome::stopped();
}
