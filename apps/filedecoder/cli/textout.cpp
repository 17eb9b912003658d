/*
 * Passes bytes straight to a sink, or gathers them into whole lines that are converted to UTF-8
 * first. finish() must follow the last add(), to send a last line that has no line feed. After a
 * false from either, the caller must stop, since each conversion sets m_notText anew.
 */
#include "textout.h"

#include "decoder.h"
#include "filework.h"

#include <wx/strconv.h>

#include <new>

TextOutput::TextOutput(ContentSink& sink, Mode mode) : m_sink(sink), m_mode(mode) {}

TextOutput::~TextOutput()
{
    decoding::wipe(m_heldBack);
    decoding::wipe(m_converted);
}

bool TextOutput::add(const char* data, std::size_t size)
{
    if (m_mode == Mode::Unchanged)
        return m_sink.write(data, size);
    // For "ab\ncd" this stops at 3: "ab\n" completes the held line and is written, "cd" waits.
    // Without a line feed it reaches 0 and everything is held.
    std::size_t throughLineFeed = size;
    while (throughLineFeed > 0 && data[throughLineFeed - 1] != '\n')
        --throughLineFeed;
    try {
        m_heldBack.append(data, throughLineFeed);
        if (throughLineFeed > 0 && !writeHeldBack())
            return false;
        m_heldBack.append(data + throughLineFeed, size - throughLineFeed);
        return true;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

bool TextOutput::finish()
{
    try {
        return m_mode == Mode::Unchanged || m_heldBack.empty() || writeHeldBack();
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

bool TextOutput::writeHeldBack()
{
    m_notText = !narrowToUtf8(m_heldBack.data(), m_heldBack.size(), wxConvLibc, &m_converted);
    const bool written = !m_notText && m_sink.write(m_converted.data(), m_converted.size());
    // Wiped whether or not the write succeeded. m_heldBack has to be empty afterwards, or the next
    // piece would repeat this one.
    decoding::wipe(m_heldBack);
    decoding::wipe(m_converted);
    return written;
}

// A line too long to convert in memory: no text the window could save either, so it is bytes.
bool TextOutput::outOfMemory()
{
    decoding::wipe(m_heldBack);
    decoding::wipe(m_converted);
    m_notText = true;
    return false;
}
