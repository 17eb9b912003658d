// Small helpers shared by the test executables.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// A new empty folder under the system's temporary folder.
inline std::filesystem::path makeTempDir(const std::string& prefix)
{
    std::random_device random;
    for (;;) {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        if (std::filesystem::create_directory(dir))
            return dir;
    }
}

// A temporary folder for one test, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "nfd-test-") : m_path(makeTempDir(prefix))
    {
        std::filesystem::permissions(m_path, std::filesystem::perms(0755));
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Paths with "/" on every system, as a user may type them on Windows too.
    std::string operator/(const std::string& name) const { return (m_path / name).generic_string(); }
    std::string folder() const { return m_path.generic_string(); }
    const std::filesystem::path& path() const { return m_path; }

    // The names in the folder, sorted.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

// The `openssl` command, for files made at test time; Windows test runs have none.
inline bool haveOpensslCommand()
{
#ifdef _WIN32
    return false;
#else
    return std::system("openssl version > /dev/null 2>&1") == 0;
#endif
}

inline std::string dataPath(const std::string& name) { return std::string(NFD_TEST_DATA_DIR) + "/" + name; }

inline std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Quotes a string for a POSIX shell command line.
inline std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Encrypts the plaintext with the real `openssl enc` command (random salt) and returns the file's
// bytes. `scratch` is a folder for the two files it needs.
inline std::string encodeWithOpenssl(const std::string& plaintext, const std::string& password,
                                     const std::string& scratch)
{
    const std::string in = scratch + "/openssl-plain";
    const std::string out = scratch + "/openssl-plain.enc";
    writeFileBytes(in, plaintext);
    const std::string command = "openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass " +
                                shellQuote("pass:" + password) + " -in " + shellQuote(in) +
                                " -out " + shellQuote(out);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl enc failed: " + command);
    std::string encoded = readFileBytes(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return encoded;
}

}  // namespace testsupport
