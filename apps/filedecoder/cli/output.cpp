#include "output.h"

#include "filework.h"
#include "texts.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <string>

namespace {

class StandardOutputSink : public OutputSink {
public:
    bool write(const char* data, std::size_t size) override
    {
        return std::fwrite(data, 1, size, stdout) == size;
    }
};

// Holds the text for the file layer's one-buffer replacement.
class BufferSink : public OutputSink {
public:
    ~BufferSink() override { OPENSSL_cleanse(&m_text[0], m_text.size()); }
    bool write(const char* data, std::size_t size) override
    {
        m_text.append(data, size);
        return true;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace

bool writeToStandardOutput(const OutputWriter& writeText, const char** error)
{
    StandardOutputSink sink;
    *error = nullptr;
    const bool written = writeText(sink);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        *error = cli_texts::kCannotWriteStandardOutput;
        return false;
    }
    return written;
}

bool replaceWithText(const wxString& target, const OutputWriter& writeText)
{
    BufferSink sink;
    return writeText(sink) && replaceFileContent(target, sink.text().data(), sink.text().size());
}
