#include "textout.h"

#include "filework.h"

#include <openssl/crypto.h>
#include <wx/strconv.h>


namespace {

void wipe(std::string& text) { OPENSSL_cleanse(&text[0], text.size()); }

}  // namespace

TextOutput::TextOutput(OutputSink& sink, Mode mode, OnInvalidText onInvalid)
    : m_sink(sink), m_mode(mode), m_onInvalid(onInvalid)
{
}

TextOutput::~TextOutput()
{
    wipe(m_heldBack);
    wipe(m_converted);
}

bool TextOutput::add(const char* data, std::size_t size)
{
    if (m_mode == Mode::Unchanged)
        return m_sink.write(data, size);
    std::size_t throughLineFeed = size;
    while (throughLineFeed > 0 && data[throughLineFeed - 1] != '\n')
        --throughLineFeed;
    if (throughLineFeed == 0) {
        m_heldBack.append(data, size);
        return true;
    }
    m_heldBack.append(data, throughLineFeed);
    // The rest has no line feed: held back, or written unchanged if the text just stopped converting.
    return writeHeldBack() && add(data + throughLineFeed, size - throughLineFeed);
}

bool TextOutput::finish() { return m_mode == Mode::Unchanged || m_heldBack.empty() || writeHeldBack(); }

bool TextOutput::writeHeldBack()
{
    bool written = false;
    if (narrowToUtf8(m_heldBack.data(), m_heldBack.size(), wxConvLibc, &m_converted)) {
        written = m_sink.write(m_converted.data(), m_converted.size());
        wipe(m_converted);
    } else {
        m_invalidAt = static_cast<std::int64_t>(m_position);
        m_mode = Mode::Unchanged;
        written = m_onInvalid == OnInvalidText::KeepBytesFromThere &&
                  m_sink.write(m_heldBack.data(), m_heldBack.size());
    }
    m_position += m_heldBack.size();
    wipe(m_heldBack);
    m_heldBack.clear();
    return written;
}
