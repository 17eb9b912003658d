// The encoded file as the decode command reads it: opened and checked first (its header, its last
// two blocks, the key derived once), then decrypted in order, a piece at a time, as often as
// needed. It stays open in between, so that the file that was checked is the file that is decoded,
// whatever happens to its name meanwhile. Its bytes are read in their binary form or, where the
// file is base64 armour (armour.h), decoded from it as they are read.
#pragma once

#include "decode/input.h"
#include "base/filesettings.h"
#include "base/outcome.h"

#include <wx/file.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace armour {
class DecodedReader;
class Scan;
}  // namespace armour
namespace decoding {
class Decryptor;
class PieceDecryption;
}  // namespace decoding

class EncodedFile {
public:
    EncodedFile();
    ~EncodedFile();
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;

    // Opens the file at `path` and checks it with the password's bytes; where they are refused
    // (kWrongPassword, or judged likelyWrongPassword), with the same password's bytes on another
    // system too (passwordBytesElsewhere). Only a regular file is taken, or where streams are accepted a
    // pipe or a device too, which is first read to its end into an anonymous temporary file (its
    // bytes reported to `progress` with an unknown total). Armour is read through once first (its
    // bytes reported to `progress` of the file's length), and damaged armour fails as a damaged file
    // does, before any password is tried. Fails with Failure's input kinds: missing, cannot open
    // (see openInput), cannot read (empty, or a failed or short read), the decoder's (from the header
    // and the last two blocks alone), or a stream that cannot be kept; stopped where `progress`
    // asks. Where every password is refused so, or one opened the file but its plaintext's ends show
    // no evidence of a right password (decoding::fitsCiphertext), the other common settings are
    // searched too (fittingSettings()); the file then fails with kWrongPassword where they fit.
    Outcome open(const wxString& path, Streams streams, const std::string& password,
                 Progress& progress);
    // The same for standard input, always kept in a temporary file first.
    Outcome openStandardInput(const std::string& password, Progress& progress);
    // Before open: one more password to try, last, where the others are refused as above (the same
    // line with the "\r" of its "\r\n" end, which `openssl enc -pass file:` keeps). It must live
    // until open returns.
    void alsoTry(const std::string& password) { m_alsoTried = &password; }
    // Before open: the settings to decode with, the program's own unless told.
    void useSettings(const FileSettings& settings) { m_settings = settings; }

    // Once open failed with Failure::wrongPassword: the other common settings
    // (otherCommonSettings) that the password fits, where exactly one of them shows positive
    // evidence of a right password (decoding::fitsCiphertext: valid padding, and a start that is
    // text or of a known file type) with the password or one of the others tried; nothing where
    // none or several do, or where the file is damaged.
    const std::optional<FileSettings>& fittingSettings() const { return m_fitting; }
    // Once fittingSettings() names them: decodes with them, as if open had succeeded with them
    // (settings(), likelyWrongPassword() and plaintextBearsSignature() as for any open).
    void acceptFittingSettings();
    // Once open: the settings the file is decoded with.
    const FileSettings& settings() const { return m_settings; }

    // Once open: the encoded file's length, of its text where it is armour.
    std::uint64_t length() const { return m_fileLength; }
    // Once open: whether the plaintext is most likely a wrong password's random bytes that happened
    // to end in valid padding (decoding::looksLikeWrongPassword, judged at the check).
    bool likelyWrongPassword() const { return m_likelyWrongPassword; }
    // Once open: whether the plaintext starts with the signature of a known file type
    // (decoding::startsWithFileSignature), judged at the check.
    bool plaintextBearsSignature() const { return m_plaintextBearsSignature; }

    // Whether the open file is still what it was when it was checked: the same file, with the same
    // length and the same times of its last write and change; else messages::kInputChanged.
    Outcome unchanged() const;

private:
    friend class PlaintextReader;

    Outcome keepStream(wxFile& stream, Progress& progress);
    Outcome readStreamHeader(wxFile& stream, std::size_t* read);
    Outcome readFailure() const;
    Outcome recordAndCheck(const std::string& password, Progress& progress);
    Outcome readArmour(Progress& progress);
    Outcome scanArmour(Progress& progress);
    Outcome readArmourAt(std::uint64_t offset, unsigned char* data, std::size_t size);
    // What one password makes of the file, at its check.
    struct Trial {
        std::unique_ptr<decoding::Decryptor> decryptor;
        Outcome outcome = Outcome::ok();
        std::uint64_t plaintextLength = 0;
        bool likelyWrongPassword = false;
        bool bearsSignature = false;
    };
    Outcome check(const std::string& password);
    Trial tryPasswords(const unsigned char* header,
                       const std::vector<const std::string*>& passwords,
                       std::vector<std::unique_ptr<decoding::Decryptor>>& keys);
    Trial tryPassword(const unsigned char* header, const std::string& password);
    Trial tryKey(std::unique_ptr<decoding::Decryptor> decryptor);
    static bool isRefused(const Trial& trial);
    static bool isBetter(const Trial& other, const Trial& trial);
    Outcome judgePlaintextStart(std::size_t paddingLength, Trial& trial);
    Outcome searchOtherSettings(const unsigned char* header,
                                const std::vector<const std::string*>& passwords,
                                const std::vector<std::unique_ptr<decoding::Decryptor>>& triedKeys,
                                const Trial* opened);
    void adopt(Trial& trial);
    // Reads the ciphertext's last bytes (kTailLength of room), as its check needs them.
    Outcome readTail(unsigned char* tail);
    // Reads `size` bytes at `offset`; else kCannotRead.
    Outcome readAt(std::uint64_t offset, unsigned char* data, std::size_t size);

    wxFile m_file;
    const std::string* m_alsoTried = nullptr;
    FileSettings m_settings;
    std::optional<FileSettings> m_fitting;
    Trial m_fittingTrial;  // the key of m_fitting, checked as for any open
    InputState m_checkedState;
    std::uint64_t m_fileLength = 0;
    // Of the encoded bytes in their binary form: the file's, or what its armour decodes to.
    std::uint64_t m_length = 0;
    std::unique_ptr<armour::Scan> m_armour;  // where the file is armour
    std::uint64_t m_plaintextLength = 0;
    bool m_likelyWrongPassword = false;
    bool m_plaintextBearsSignature = false;
    std::unique_ptr<decoding::Decryptor> m_decryptor;
    std::vector<unsigned char> m_buffer;
};

// One reading of an open file's plaintext from its start, which its caller pulls a piece at a time:
// each next() reads a few hundred KiB of the ciphertext and decrypts them. The file may be read
// again, by another reader, once this one is gone.
class PlaintextReader {
public:
    // A piece of the plaintext, or the failure that ends the reading: kInputChanged when the file is
    // no longer as it was at the check (EncodedFile::unchanged()) once its last block is read or
    // when it ends early, kCannotRead when a read fails otherwise.
    struct Piece {
        Outcome outcome = Outcome::ok();
        const char* data = nullptr;  // valid until the next piece is asked for
        std::size_t size = 0;
        std::uint64_t encodedRead = 0;  // of the file's length(), with this piece
        bool last = false;              // nothing is to be asked for after it
    };

    explicit PlaintextReader(EncodedFile& file);
    ~PlaintextReader();
    PlaintextReader(const PlaintextReader&) = delete;
    PlaintextReader& operator=(const PlaintextReader&) = delete;

    Piece next();

private:
    Outcome start();
    Piece nextBodyPiece();
    Piece lastPiece();
    // Reads the next `size` bytes of the encoded bytes in their binary form.
    Outcome readEncoded(unsigned char* data, std::size_t size);
    std::uint64_t encodedRead() const;

    EncodedFile& m_file;
    std::unique_ptr<decoding::PieceDecryption> m_pieces;
    std::unique_ptr<armour::DecodedReader> m_armour;  // where the file is armour
    bool m_started = false;
};
