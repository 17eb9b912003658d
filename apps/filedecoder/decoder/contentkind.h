// What a plaintext's first bytes say about what it is: the signature of a file format, and bytes
// that text never holds. The judgement of a wrong password (wrongpassword.h) and the choice of
// what the saved text is made of (the file layer) both read them.
#pragma once

#include <cstddef>
#include <string_view>

namespace decoding {

// A file format's mark: these bytes at this offset from the file's start. Where `mask` is given,
// a byte counts only in the bits its mask byte sets (0x00: any byte there).
struct FileSignature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view mask = {};
};

// The formats whose data looks random after their first bytes (compressed, encrypted, media, packed
// code), and the byte-order marks of UTF-16 and UTF-32 text. Random bytes bear one of them about
// 4 times in 10^5 (the two-byte marks, nearly all of it).
inline constexpr FileSignature kFileSignatures[] = {
    // Compressed data and archives.
    {0, std::string_view("\x1f\x8b\x08", 3)},  // gzip (deflate, its only method)
    {0, std::string_view("\x1f\x9d", 2)},      // compress (.Z)
    {0, std::string_view("\x78\x01", 2)},      // zlib, at each of its four levels
    {0, std::string_view("\x78\x5e", 2)},
    {0, std::string_view("\x78\x9c", 2)},
    {0, std::string_view("\x78\xda", 2)},
    {0, std::string_view("PK\x03\x04", 4)},  // zip, and the formats made of it
    {0, std::string_view("PK\x05\x06", 4)},  // empty zip
    {0, std::string_view("PK\x07\x08", 4)},  // spanned zip
    {0, std::string_view("JM\x01\x00", 4)},  // Java module (.jmod)
    {0, std::string_view("\xfd"
                         "7zXZ\x00",
                         6)},                        // xz
    {0, std::string_view("\x5d\x00\x00", 3)},        // lzma
    {0, std::string_view("BZh", 3)},                 // bzip2
    {0, std::string_view("\x28\xb5\x2f\xfd", 4)},    // zstd
    {0, std::string_view("\x04\x22\x4d\x18", 4)},    // lz4 frame
    {0, std::string_view("LZIP", 4)},                // lzip
    {0, std::string_view("7z\xbc\xaf\x27\x1c", 6)},  // 7z
    {0, std::string_view("Rar!\x1a\x07", 6)},        // RAR 4 and 5
    {0, std::string_view("MSCF", 4)},                // cabinet
    {0, std::string_view("!<arch>\n", 8)},           // ar, Debian packages
    {0, std::string_view("\xed\xab\xee\xdb", 4)},    // RPM
    {257, std::string_view("ustar", 5)},             // tar
    {0, std::string_view("07070", 5)},               // cpio, in ASCII
    {0, std::string_view("\xc7\x71", 2)},            // cpio, binary, either byte order
    {0, std::string_view("\x71\xc7", 2)},
    {0, std::string_view("PACK\x00\x00\x00", 7)},  // git pack
    // Encrypted data, and OpenPGP's messages, keys, keyrings and signatures: their first packet's
    // header (tag and length, in the old and the new format) and the version after it.
    {0, std::string_view("Salted__", 8)},              // this format, encoded twice
    {0, std::string_view("age-encryption.org/", 19)},  // age
    {0, std::string_view("-----BEGIN PGP ", 15)},      // OpenPGP, armoured
    // Symmetric-key session key (gpg -c): version 4 (8c 0d 04, 8c 0c 04, 8c 04 04 by S2K mode) or 5
    // (gpg 2.4 with AEAD: 8c 4d 05, 8c 05 05...) with a one-byte length below 128 in the old header;
    // versions 4 to 6 in the new one.
    {0, std::string_view("\x8c\x00\x04", 3), std::string_view("\xff\x80\xfe", 3)},
    {0, std::string_view("\xc3\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},
    {0, std::string_view("\xc3\x00\x06", 3), std::string_view("\xff\x00\xff", 3)},
    {0, std::string_view("\x84\x00\x03", 3), std::string_view("\xff\x00\xff", 3)},  // public-key
    {0, std::string_view("\x85\x00\x00\x03", 4),
     std::string_view("\xff\x00\x00\xff", 4)},                                      // session
    {0, std::string_view("\xc1\x00\x03", 3), std::string_view("\xff\x00\xff", 3)},  // key (gpg -e)
    {0, std::string_view("\xc1\xc0\x00\x03", 4), std::string_view("\xff\xe0\x00\xff", 4)},
    {0, std::string_view("\x98\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},  // public key
    {0, std::string_view("\x99\x00\x00\x04", 4), std::string_view("\xff\x00\x00\xfe", 4)},
    {0, std::string_view("\xc6\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},
    {0, std::string_view("\xc6\xc0\x00\x04", 4), std::string_view("\xff\xe0\x00\xfe", 4)},
    {0, std::string_view("\x94\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},  // secret key
    {0, std::string_view("\x95\x00\x00\x04", 4), std::string_view("\xff\x00\x00\xfe", 4)},
    {0, std::string_view("\xc5\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},
    {0, std::string_view("\xc5\xc0\x00\x04", 4), std::string_view("\xff\xe0\x00\xfe", 4)},
    {0, std::string_view("\x88\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},  // signature
    {0, std::string_view("\x89\x00\x00\x04", 4), std::string_view("\xff\x00\x00\xfe", 4)},
    {0, std::string_view("\xc2\x00\x04", 3), std::string_view("\xff\x00\xfe", 3)},
    {0, std::string_view("\xc2\xc0\x00\x04", 4), std::string_view("\xff\xe0\x00\xfe", 4)},
    {0, std::string_view("\x90\x0d\x03", 3)},  // one-pass signature (gpg -s)
    {0, std::string_view("\xc4\x0d\x03", 3)},
    {0, std::string_view("\xa3\x00", 2), std::string_view("\xff\xfc", 2)},  // compressed data
    {0, std::string_view("\xa8\x03PGP", 5)},                                // marker
    {8, std::string_view("KBXf", 4)},                                       // keybox (.kbx)
    // Programs and code.
    {0, std::string_view("\x7f"
                         "ELF",
                         4)},                      // ELF
    {0, std::string_view("MZ", 2)},                // Windows programs (PE)
    {0, std::string_view("\xca\xfe\xba\xbe", 4)},  // Java class, universal Mach-O
    {0, std::string_view("\xfe\xed\xfa\xce", 4)},  // Mach-O, 32 and 64 bits, either order
    {0, std::string_view("\xfe\xed\xfa\xcf", 4)},
    {0, std::string_view("\xce\xfa\xed\xfe", 4)},
    {0, std::string_view("\xcf\xfa\xed\xfe", 4)},
    {0, std::string_view("\x00"
                         "asm",
                         4)},                // WebAssembly
    {0, std::string_view("dex\n", 4)},       // Android's Dalvik code
    {0, std::string_view("BC\xc0\xde", 4)},  // LLVM bitcode, bare and wrapped
    {0, std::string_view("\xde\xc0\x17\x0b", 4)},
    {0, std::string_view("\xde\x12\x04\x95", 4)},  // gettext translations (.mo)
    {0, std::string_view("\x95\x04\x12\xde", 4)},
    // Documents, databases, pictures, sound and video.
    {0, std::string_view("%PDF", 4)},                              // PDF
    {0, std::string_view("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8)},  // old Office documents
    {0, std::string_view("SQLite format 3\x00", 16)},              // SQLite
    {0, std::string_view("\x89PNG", 4)},                           // PNG
    {0, std::string_view("\xff\xd8\xff", 3)},                      // JPEG
    {0, std::string_view("GIF8", 4)},                              // GIF
    {0, std::string_view("RIFF", 4)},                              // WAV, AVI, WebP
    {4, std::string_view("ftyp", 4)},              // ISO media: MP4, QuickTime, HEIF
    {0, std::string_view("\x1a\x45\xdf\xa3", 4)},  // Matroska, WebM
    {0, std::string_view("OggS", 4)},              // Ogg
    {0, std::string_view("fLaC", 4)},              // FLAC
    {0, std::string_view("ID3", 3)},               // MP3 with tags
    {0, std::string_view("\xff\xf2", 2), std::string_view("\xff\xf6", 2)},  // MPEG audio frames
    {0, std::string_view("wOFF", 4)},                                       // WOFF fonts
    {0, std::string_view("wOF2", 4)},
    // Text in UTF-16 and UTF-32, after its byte-order mark.
    {0, std::string_view("\xff\xfe", 2)},
    {0, std::string_view("\xfe\xff", 2)},
    {0, std::string_view("\x00\x00\xfe\xff", 4)},
};

// Whether the plaintext's start (`length` bytes) bears one of kFileSignatures.
bool startsWithFileSignature(const unsigned char* start, std::size_t length);
// How many bits the strongest of kFileSignatures that the start bears fixes (those its masks
// keep); 0 where it bears none.
std::size_t signatureBits(const unsigned char* start, std::size_t length);

// Whether text, in any character set, holds this byte: every byte but the control characters that
// text does not use (those other than backspace, tab, line and page breaks, carriage return and
// escape) and DEL.
constexpr bool isTextByte(unsigned char byte)
{
    if (byte >= 0x20)
        return byte != 0x7f;
    return (byte >= '\b' && byte <= '\r') || byte == 0x1b;
}

}  // namespace decoding
