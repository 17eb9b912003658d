// What the replacement does alike on every system (replace_common.cpp); each system's file holds
// only what differs.
#pragma once

#include "replace.h"

#include <string>

// The replacement's failure: `message` (messages.h, with a "%s" for the target) with the target's
// name, and the system's reason after it when `systemError` is not 0.
Outcome saveFailure(const char* message, const wxString& target, long systemError);

// A short name, most likely unused, for a temporary file beside the target: ".nfd-" and six letters.
std::string temporaryName();

// A sink over one open file that counts what it took and keeps the system's reason for a refusal.
class FileSink : public ContentSink {
public:
    bool write(const char* data, std::size_t size) override;
    long error() const { return m_error; }
    std::uint64_t written() const { return m_written; }

protected:
    // Writes some of the bytes and returns how many, or 0 with the system's reason in *error.
    virtual std::size_t writeSome(const char* data, std::size_t size, long* error) = 0;

private:
    long m_error = 0;
    std::uint64_t m_written = 0;
};

// Runs the writer into the sink. Success only when the writer finished and exactly `length` bytes
// went in; a refused write is messages::kSaveCannotWrite with the system's reason.
Outcome writeWholeContent(FileSink& sink, std::uint64_t length, const ContentWriter& writer,
                          const wxString& shown);

// Copies `length` bytes into the sink, a piece at a time: `read` fills a buffer with the source's
// next bytes, false with the system's reason in *error. False with the reason in *error.
using ReadPiece = std::function<bool(char* data, std::size_t size, long* error)>;
bool copyContent(std::uint64_t length, const ReadPiece& read, FileSink& target, long* error);
