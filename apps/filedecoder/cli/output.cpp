/*
 * Runs a content writer into C's buffered stdout and reports whether the bytes really went out.
 */
#include "output.h"

#include "texts.h"

#include <cstdio>

namespace {

class StandardOutputSink : public ContentSink {
public:
    bool write(const char* data, std::size_t size) override
    {
        return std::fwrite(data, 1, size, stdout) == size;
    }
};

}  // namespace

bool writeToStandardOutput(const ContentWriter& writeText, const char** error)
{
    StandardOutputSink sink;
    const bool written = writeText(sink);
    // The flush brings out errors of bytes still buffered; ferror keeps those of an earlier
    // fwrite.
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    *error = flushed ? nullptr : cli_texts::kCannotWriteStandardOutput;
    return written && flushed;
}
