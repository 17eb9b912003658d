// Telling a wrong password that got past the padding check from a right one.
//
// A wrong password decrypts every block to random bytes. About one time in 256 the last block then
// happens to end in valid padding, almost always the single byte 01 (255 times in 256), and the
// decryption "succeeds" with random bytes. A right password's plaintext is rarely like that: text
// and most binary data are far from random, and the data that is close to it (archives, compressed
// and encrypted data, media) starts with its format's signature.
#pragma once

#include <cstddef>
#include <string_view>

namespace decoding {

// How much of the plaintext's start is judged: enough for byte counts to tell text from random
// bytes, little enough to decrypt at once when the file is checked.
constexpr std::size_t kJudgedLength = 4096;

// A file format's mark: these bytes at this offset from the file's start.
struct FileSignature {
    std::size_t offset;
    std::string_view bytes;
};

// The formats whose data looks random after their first bytes. Random bytes bear one of them about
// 3 times in 10^5 (the two-byte marks, nearly all of it), which is all they cost the judgement.
inline constexpr FileSignature kFileSignatures[] = {
    {0, std::string_view("\x1f\x8b", 2)},                  // gzip
    {0, std::string_view("\x1f\x9d", 2)},                  // compress (.Z)
    {0, std::string_view("PK\x03\x04", 4)},                // zip, and the formats made of it
    {0, std::string_view("PK\x05\x06", 4)},                // empty zip
    {0, std::string_view("PK\x07\x08", 4)},                // spanned zip
    {0, std::string_view("\xfd" "7zXZ\x00", 6)},           // xz
    {0, std::string_view("BZh", 3)},                       // bzip2
    {0, std::string_view("\x28\xb5\x2f\xfd", 4)},          // zstd
    {0, std::string_view("\x04\x22\x4d\x18", 4)},          // lz4 frame
    {0, std::string_view("LZIP", 4)},                      // lzip
    {0, std::string_view("7z\xbc\xaf\x27\x1c", 6)},        // 7z
    {0, std::string_view("Rar!\x1a\x07", 6)},              // RAR 4 and 5
    {0, std::string_view("MSCF", 4)},                      // cabinet
    {0, std::string_view("!<arch>\n", 8)},                 // ar, Debian packages
    {0, std::string_view("\xed\xab\xee\xdb", 4)},          // RPM
    {257, std::string_view("ustar", 5)},                   // tar
    {0, std::string_view("Salted__", 8)},                  // this format, encoded twice
    {0, std::string_view("age-encryption.org/", 19)},      // age
    {0, std::string_view("%PDF", 4)},                      // PDF
    {0, std::string_view("\x89PNG", 4)},                   // PNG
    {0, std::string_view("\xff\xd8\xff", 3)},              // JPEG
    {0, std::string_view("GIF8", 4)},                      // GIF
    {0, std::string_view("RIFF", 4)},                      // WAV, AVI, WebP
    {4, std::string_view("ftyp", 4)},                      // MP4, QuickTime, HEIF
    {0, std::string_view("\x1a\x45\xdf\xa3", 4)},          // Matroska, WebM
    {0, std::string_view("OggS", 4)},                      // Ogg
    {0, std::string_view("fLaC", 4)},                      // FLAC
    {0, std::string_view("ID3", 3)},                       // MP3 with tags
    {0, std::string_view("wOF2", 4)},                      // WOFF2 font
    {0, std::string_view("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8)},  // old Office documents
    {0, std::string_view("SQLite format 3\x00", 16)},      // SQLite
};

// Whether the plaintext's start (`length` bytes) bears one of kFileSignatures.
bool startsWithFileSignature(const unsigned char* start, std::size_t length);

// Whether the bytes could well be random bytes: they hold a byte that no text holds, and their byte
// counts pass a chi-square test against the uniform distribution (see wrongpassword.cpp).
bool looksLikeRandomBytes(const unsigned char* bytes, std::size_t length);

// Whether a plaintext that decrypted with valid padding is far more likely a wrong password's than
// the right one's: its padding is a single byte, and its start (its first min(kJudgedLength, its
// length) bytes, `length` of them here) bears no known file signature and looks like random bytes.
// Random bytes are judged so almost always; text never is. A right password is judged so on data
// that looks random without a known signature, when its padding is a single byte (one time in 16).
bool looksLikeWrongPassword(const unsigned char* start, std::size_t length, std::size_t paddingLength);

}  // namespace decoding
