// Which file a file is, whatever name it was reached by.
#pragma once

#include <cstdint>

struct stat;
struct _BY_HANDLE_FILE_INFORMATION;  // NOLINT(bugprone-reserved-identifier): the system's own name

// The same for every name of one file, and different for any other file that exists meanwhile:
// the device and the inode on POSIX, the volume's serial number and the file's index on it on
// Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    bool operator==(const FileIdentity& other) const
    {
        return volume == other.volume && index == other.index;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// The identity in the system's own account of a file: what stat gives on POSIX, what
// GetFileInformationByHandle gives on Windows. Each system has only its own.
FileIdentity fileIdentity(const struct stat& status);
FileIdentity fileIdentity(const _BY_HANDLE_FILE_INFORMATION& information);

// Whether two such accounts are of one file.
template <typename Information>
bool sameFile(const Information& a, const Information& b)
{
    return fileIdentity(a) == fileIdentity(b);
}
