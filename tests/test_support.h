// Small helpers shared by the test executables.
#pragma once

#include "base/outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace testsupport {

// The InitialPassword of the shipped settings file, which is also the password of the test files.
inline const char kShippedPassword[] = "Quietude";

// Progress that nobody watches.
class NoProgress : public Progress {
public:
    bool advanced(std::uint64_t, std::uint64_t) override { return true; }
};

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
    std::string operator/(const std::string& name) const
    {
        return (m_path / name).generic_string();
    }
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

// `name` in the source tree's `folder`, or in the copy that the environment variable `copy` names
// (an unprivileged child's, which may not enter the tree).
inline std::string inTreeOrCopy(const char* copy, const char* folder, const std::string& name)
{
    const char* copied = std::getenv(copy);
    return std::string(copied != nullptr ? copied : folder) + "/" + name;
}

// The test files.
inline std::string dataPath(const std::string& name)
{
    return inTreeOrCopy("NFD_TEST_DATA", NFD_TEST_DATA_DIR, name);
}

#ifdef NFD_RESOURCES_DIR
// The program's resources (its pictures), for the tests that compare with them.
inline std::string resourcePath(const std::string& name)
{
    return inTreeOrCopy("NFD_TEST_RESOURCES", NFD_RESOURCES_DIR, name);
}
#endif

inline std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    // A buffer at a time: byte by byte, hundreds of MiB take minutes under a sanitizer. Files that
    // tell no length (/proc) are read to their end too.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A wrong password that `openssl enc -d` accepts for a test file, with a single padding byte: found
// by trying (tests/data/make-lucky-wrong-passwords.sh).
struct LuckyWrongPassword {
    std::string file;
    std::string password;
};

// Those of lucky-wrong-passwords.txt, which are all asked about; from `list`, others.
inline std::vector<LuckyWrongPassword>
luckyWrongPasswords(const std::string& list = "lucky-wrong-passwords.txt")
{
    std::vector<LuckyWrongPassword> lucky;
    std::ifstream lines(dataPath(list));
    for (LuckyWrongPassword one; lines >> one.file >> one.password;)
        lucky.push_back(one);
    if (lucky.empty())
        throw std::runtime_error("no lucky wrong passwords in " + dataPath(list));
    return lucky;
}

// Sixty wrong passwords that pass the padding check of a text of 15 bytes (short_note.txt.enc),
// where random bytes tell least from text: at least 95 in 100 are to be asked about.
inline std::vector<LuckyWrongPassword> luckyWrongPasswordsOfAShortText()
{
    return luckyWrongPasswords("lucky-wrong-passwords-short.txt");
}

// The same pseudo-random bytes for the same seed: what a wrong password decrypts to, or data that
// looks like it.
inline std::string pseudoRandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Files of types whose data looks random, as their programs begin them: their first bytes, then
// pseudo-random bytes up to 4095 in all (a single padding byte), and short records that are text
// for all their control bytes. A right password is never asked about any of them.
struct TypedFile {
    const char* name;
    std::string bytes;
};

inline std::vector<TypedFile> filesOfKnownTypes()
{
    const auto start = [](const std::string& first) {
        return first + pseudoRandomBytes(4095 - first.size(), 11);
    };
    return {
        {"lzma", start(std::string("\x5d\x00\x00\x80\x00\xff\xff\xff\xff\xff\xff\xff\xff", 13))},
        {"gpg_symmetric", start(std::string("\x8c\x0d\x04\x09\x03\x02\x57\x1b", 8))},
        {"gpg_keyring", start(std::string("\x99\x02\x0d\x04\x60\x04\x1d\x0c", 8))},
        {"jmod", start(std::string("JM\x01\x00PK\x03\x04", 8))},
        {"record_with_separators", std::string("id\x1f"
                                               "42\x1e"
                                               "name\x1f"
                                               "Bob\n",
                                               15)},
        {"text_with_a_zero_byte", std::string("Quietude pass\0\n", 15)},
    };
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
    const std::string command =
        "openssl enc -aes-256-cbc -pbkdf2 -iter 10000 -md sha1 -salt -pass " +
        shellQuote("pass:" + password) + " -in " + shellQuote(in) + " -out " + shellQuote(out);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl enc failed: " + command);
    std::string encoded = readFileBytes(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    return encoded;
}

// Checks that progress reports only go forward and stay within their total, and keeps the last
// one. Given a share of the work, it acts once at the first report past it: asks to stop, or does
// what another program would meanwhile.
class WatchingProgress : public Progress {
public:
    explicit WatchingProgress(double actAt = 2, std::function<void()> meanwhile = {})
        : m_actAt(actAt), m_meanwhile(std::move(meanwhile))
    {
    }
    bool advanced(std::uint64_t done, std::uint64_t total) override
    {
        if (total != 0) {
            EXPECT_LE(done, total);
        }
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
        ++calls;
        if (m_acted || total == 0 ||
            static_cast<double>(done) < m_actAt * static_cast<double>(total))
            return true;
        m_acted = true;
        if (!m_meanwhile)
            return false;
        m_meanwhile();
        return true;
    }
    int calls = 0;
    std::uint64_t lastDone = 0;
    std::uint64_t lastTotal = 0;

private:
    double m_actAt;
    std::function<void()> m_meanwhile;
    bool m_acted = false;
};

// Gives a file a last write long ago, so that a change now shows in its times however coarse the
// file system's clock is.
inline void writtenLongAgo(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
}

// Writes `bytes` over a file's own, at `offset`, keeping its length.
inline void overwrite(const std::string& path, std::uint64_t offset, const std::string& bytes)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

#ifndef _WIN32

// Compiles a legacy locale (say en_US, ISO-8859-1) with localedef into `folder` and adds the folder
// to LOCPATH, so that setlocale finds it; returns its name, or an empty string where
// localedef cannot make it.
inline std::string compileLocale(const std::string& folder, const std::string& source,
                                 const std::string& charset)
{
    const std::string name = source + "." + charset;
    const std::string make = "localedef -i " + source + " -f " + charset + " " +
                             shellQuote(folder + "/" + name) + " > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        return std::string();
    const char* others = std::getenv("LOCPATH");
    ::setenv("LOCPATH", (others != nullptr ? folder + ":" + others : folder).c_str(), 1);
    return name;
}

// LC_CTYPE, and so the narrow encoding, set to `name` for as long as this lives; C.UTF-8 after.
class CharacterSet {
public:
    explicit CharacterSet(const std::string& name)
        : m_ok(std::setlocale(LC_CTYPE, name.c_str()) != nullptr)
    {
    }
    ~CharacterSet() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// Gives this process and the programs it starts a home, configuration, data, cache and runtime
// folder of their own, removed when the process ends, so that the toolkit's recent files, settings
// and caches never reach the user's home. Call it first thing in main().
inline void useTemporaryUserFolders()
{
    static const TempDir root("nfd-home-");
    std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all);
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "runtime"},
    };
    for (const auto& [variable, name] : folders) {
        std::filesystem::create_directory(root.path() / name);
        std::filesystem::permissions(root.path() / name, std::filesystem::perms::owner_all);
        ::setenv(variable, (root / name).c_str(), 1);
    }
}

// ---- Running the current test again as the unprivileged user ----
// Root ignores file permissions, so a test of what happens without them runs its checks in a child
// process as "nobody": the same test program, selected to run only the current test, told by
// NFD_UNPRIVILEGED_CHILD that it is that child. The child gets copies of what it reads (the program,
// the settings file beside it, the test files, the program's resources, the sanitizer suppressions,
// the display's credentials) in a folder it may enter, wherever the source and build trees are.

inline bool isUnprivilegedChild() { return std::getenv("NFD_UNPRIVILEGED_CHILD") != nullptr; }

// True when the checks need a child process: running as root and not the child itself.
inline bool needsUnprivilegedChild() { return ::geteuid() == 0 && !isUnprivilegedChild(); }

// Copies `file` into `dir` for the child, readable by everyone, and returns the copy's path.
inline std::string copyForChild(const std::filesystem::path& file, const TempDir& dir)
{
    const std::filesystem::path copy = dir.path() / file.filename();
    std::filesystem::copy(file, copy, std::filesystem::copy_options::recursive);
    const auto readable = [](const std::filesystem::path& path) {
        std::filesystem::permissions(
            path, std::filesystem::perms(std::filesystem::is_directory(path) ? 0755 : 0644));
    };
    readable(copy);
    if (std::filesystem::is_directory(copy)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(copy))
            readable(entry.path());
    }
    return copy.string();
}

// A sanitizer's options with the suppressions file replaced by a copy in `dir`.
inline std::string sanitizerOptionsForChild(const std::string& options, const TempDir& dir)
{
    std::string result;
    size_t start = 0;
    while (start <= options.size()) {
        const size_t end = std::min(options.find(':', start), options.size());
        std::string option = options.substr(start, end - start);
        const std::string key = "suppressions=";
        if (option.compare(0, key.size(), key) == 0)
            option = key + copyForChild(option.substr(key.size()), dir);
        result += (result.empty() ? "" : ":") + option;
        start = end + 1;
    }
    return result;
}

// Runs the current test again as nobody with `environment` added, and returns true when it passed.
inline bool
runCurrentTestUnprivileged(const std::vector<std::pair<std::string, std::string>>& environment)
{
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const TempDir dir("nfd-child-");
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::string programCopy = copyForChild(program, dir);
    std::filesystem::permissions(programCopy, std::filesystem::perms(0755));
    const std::filesystem::path settings = program.parent_path() / "norvalent-file-decoder.conf";
    if (std::filesystem::exists(settings))
        copyForChild(settings, dir);

    std::string command = "NFD_UNPRIVILEGED_CHILD=1 NFD_TEST_DATA=" +
                          shellQuote(copyForChild(NFD_TEST_DATA_DIR, dir));
#ifdef NFD_RESOURCES_DIR
    command += " NFD_TEST_RESOURCES=" + shellQuote(copyForChild(NFD_RESOURCES_DIR, dir));
#endif
    for (const char* sanitizer :
         {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* options = std::getenv(sanitizer))
            command += std::string(" ") + sanitizer + "=" +
                       shellQuote(sanitizerOptionsForChild(options, dir));
    }
    if (const char* xauthority = std::getenv("XAUTHORITY"))
        command += " XAUTHORITY=" + shellQuote(copyForChild(xauthority, dir));
    for (const auto& [name, value] : environment)
        command += " " + name + "=" + shellQuote(value);
    command +=
        " setpriv --reuid=65534 --regid=65534 --clear-groups " + shellQuote(programCopy) +
        " --gtest_filter=" + shellQuote(std::string(test.test_suite_name()) + "." + test.name());
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// ---- Running the current test again with another settings file ----
// The settings file is read beside the program: a test of other settings runs its checks in a child
// process, a copy of the same test program beside a settings file of its own, selected to run only
// the current test, told by NFD_SETTINGS_CHILD the path of that settings file.

inline const char* settingsOfChild() { return std::getenv("NFD_SETTINGS_CHILD"); }

// Runs the current test again with `settings` as the settings file's text, and returns true when it
// passed.
inline bool runCurrentTestWithSettings(const std::string& settings)
{
    const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
    const TempDir dir("nfd-settings-");
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path copy = dir.path() / program.filename();
    std::filesystem::copy_file(program, copy);
    const std::string settingsFile = dir / "norvalent-file-decoder.conf";
    writeFileBytes(settingsFile, settings);
    const std::string command =
        "NFD_SETTINGS_CHILD=" + shellQuote(settingsFile) + " " + shellQuote(copy.string()) +
        " --gtest_filter=" + shellQuote(std::string(test.test_suite_name()) + "." + test.name());
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

#endif  // !_WIN32

}  // namespace testsupport
