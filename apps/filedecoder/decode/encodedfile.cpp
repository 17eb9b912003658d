#include "decode/encodedfile.h"

#include "decode/armour.h"
#include "decoder/candidate.h"
#include "decoder/decoder.h"
#include "decode/input.h"
#include "messages.h"
#include "decode/passwordbytes.h"
#include "base/secret.h"
#include "system/tempfile.h"
#include "decoder/wrongpassword.h"

#include <algorithm>
#include <cstring>

namespace {

using decoding::kBlockLength;
using decoding::kHeaderLength;
using decoding::kTailLength;

// Ciphertext read and decrypted at a time: large enough that the system calls cost little, small
// enough to stay in the cache while it is decrypted, converted and written.
constexpr std::size_t kPieceLength = 512 * 1024;

// Armour's text read at a time at the check, which reads a few KiB of its decoded start.
constexpr std::size_t kCheckTextPiece = 8 * 1024;

Outcome cannotRead() { return Outcome::failed(Failure::cannotRead, messages::kCannotRead); }

Outcome inputChanged() { return Outcome::failed(Failure::inputChanged, messages::kInputChanged); }

// Whether a stream's first bytes may yet begin an encoded file, in its binary form or in armour.
Outcome checkStreamStartSoFar(const unsigned char* head, std::size_t available)
{
    return armour::mayBegin(head, available) ? Outcome::ok()
                                             : decoding::checkHeaderSoFar(head, available);
}

}  // namespace

EncodedFile::EncodedFile() = default;

EncodedFile::~EncodedFile() { secrets::wipeMemory(m_buffer.data(), m_buffer.size()); }

Outcome EncodedFile::open(const wxString& path, Streams streams, const std::string& password,
                          Progress& progress)
{
    wxFile input;
    InputKind kind = InputKind::regularFile;
    const Outcome opened = openInput(path, streams, input, &kind);
    if (!opened.succeeded())
        return opened;
    if (kind == InputKind::stream) {
        const Outcome kept = keepStream(input, progress);
        if (!kept.succeeded())
            return kept;
    } else {
        m_file.Attach(input.Detach());
    }
    return recordAndCheck(password, progress);
}

Outcome EncodedFile::openStandardInput(const std::string& password, Progress& progress)
{
    wxFile input;
    input.Attach(0);
    const Outcome kept = keepStream(input, progress);
    input.Detach();  // standard input stays open for the rest of the process
    return kept.succeeded() ? recordAndCheck(password, progress) : kept;
}

// Records the open file's state, which decides the length that is checked and decoded, reads its
// armour where it is armour, and checks it.
Outcome EncodedFile::recordAndCheck(const std::string& password, Progress& progress)
{
    if (!readInputState(m_file, &m_checkedState))
        return cannotRead();
    m_fileLength = m_length = m_checkedState.length;
    const Outcome read = readArmour(progress);
    return read.succeeded() ? check(password) : read;
}

// Where the file is armour, reads it through (a stream's was read as it was kept): damaged armour
// ends here, and the length checked is what it decodes to.
Outcome EncodedFile::readArmour(Progress& progress)
{
    if (!m_armour) {
        unsigned char start[armour::kStartLength];
        if (m_fileLength < sizeof start || !readAt(0, start, sizeof start).succeeded() ||
            !armour::begins(start, sizeof start))
            return Outcome::ok();  // the check tells what else the file is
        m_armour = std::make_unique<armour::Scan>();
        const Outcome scanned = scanArmour(progress);
        if (!scanned.succeeded())
            return scanned;
    }
    if (!m_armour->complete())
        return armour::damaged();
    m_length = m_armour->decodedLength();
    return Outcome::ok();
}

// One pass over the whole text, which stops at the first damage.
Outcome EncodedFile::scanArmour(Progress& progress)
{
    m_buffer.resize(kPieceLength);
    if (m_file.Seek(0) == wxInvalidOffset)
        return readFailure();
    for (std::uint64_t done = 0; done < m_fileLength;) {
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceLength, m_fileLength - done));
        if (readUpTo(m_file, m_buffer.data(), length) != static_cast<std::int64_t>(length))
            return readFailure();
        if (!m_armour->add(m_buffer.data(), length))
            return armour::damaged();
        done += length;
        if (!progress.advanced(done, m_fileLength))
            return Outcome::stopped();
    }
    return Outcome::ok();
}

// A stream's bytes go to an anonymous temporary file, which makes it a file like the others: its
// end known before any output starts, and readable again.
Outcome EncodedFile::keepStream(wxFile& stream, Progress& progress)
{
    const int fd = openAnonymousTemporaryFile();
    if (fd < 0)
        return Outcome::failed(Failure::cannotKeepStream, messages::kCannotKeepStream);
    m_file.Attach(fd);
    m_buffer.resize(kPieceLength);
    std::size_t headerRead = 0;
    const Outcome header = readStreamHeader(stream, &headerRead);
    if (!header.succeeded())
        return header;
    // Armour is read through as it is kept: damage ends the keeping.
    if (armour::begins(m_buffer.data(), headerRead))
        m_armour = std::make_unique<armour::Scan>();
    for (auto got = static_cast<std::int64_t>(headerRead); got != 0;
         got = readUpTo(stream, m_buffer.data(), m_buffer.size())) {
        if (got < 0)
            return cannotRead();
        if (m_file.Write(m_buffer.data(), static_cast<std::size_t>(got)) !=
            static_cast<std::size_t>(got))
            return Outcome::failed(Failure::cannotKeepStream, messages::kCannotKeepStream);
        if (m_armour && !m_armour->add(m_buffer.data(), static_cast<std::size_t>(got)))
            return armour::damaged();
        m_length += static_cast<std::uint64_t>(got);
        if (!progress.advanced(m_length, 0))
            return Outcome::stopped();
    }
    return Outcome::ok();
}

// Reads a stream's first bytes into the buffer, up to a header's length, read by read: a stream that
// is not encoded is answered as soon as its bytes say so, without waiting for the rest of it.
Outcome EncodedFile::readStreamHeader(wxFile& stream, std::size_t* read)
{
    while (*read < kHeaderLength) {
        const ssize_t got = stream.Read(m_buffer.data() + *read, kHeaderLength - *read);
        if (got == wxInvalidOffset)
            return cannotRead();
        if (got == 0)
            break;
        *read += static_cast<std::size_t>(got);
        const Outcome header = checkStreamStartSoFar(m_buffer.data(), *read);
        if (!header.succeeded())
            return header;
    }
    return Outcome::ok();
}

Outcome EncodedFile::readAt(std::uint64_t offset, unsigned char* data, std::size_t size)
{
    if (m_armour)
        return readArmourAt(offset, data, size);
    const bool read = m_file.Seek(static_cast<wxFileOffset>(offset)) != wxInvalidOffset &&
                      readUpTo(m_file, data, size) == static_cast<std::int64_t>(size);
    return read ? Outcome::ok() : cannotRead();
}

// Armour's decoded bytes: its last ones as its scan kept them, the others decoded again from the
// start of its text. Damage that its scan did not find was made since.
Outcome EncodedFile::readArmourAt(std::uint64_t offset, unsigned char* data, std::size_t size)
{
    if (offset + size > m_length)
        return cannotRead();
    const std::uint64_t keptFrom = m_length - m_armour->endLength();
    if (offset >= keptFrom) {
        std::memcpy(data, m_armour->end() + (offset - keptFrom), size);
        return Outcome::ok();
    }
    armour::DecodedReader reader(m_file, m_fileLength, kCheckTextPiece);
    armour::Read read = reader.skip(offset);
    if (read == armour::Read::done)
        read = reader.read(data, size);
    if (read == armour::Read::damaged)
        return inputChanged();
    return read == armour::Read::done ? Outcome::ok() : cannotRead();
}

Outcome EncodedFile::check(const std::string& password)
{
    if (m_length == 0)
        return cannotRead();
    unsigned char header[kHeaderLength];
    const std::size_t headerLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_length, kHeaderLength));
    const Outcome read = readAt(0, header, headerLength);
    if (!read.succeeded())
        return read;
    const Outcome encoded = decoding::checkHeader(header, headerLength);
    if (!encoded.succeeded())
        return encoded;
    // The password typed on another system, which gives its characters other bytes; then the one
    // more password given. Each one's key stays for the other settings that derive alike.
    const std::optional<Secret> elsewhere = passwordBytesElsewhere(password);
    std::vector<const std::string*> passwords{&password};
    if (elsewhere)
        passwords.push_back(&elsewhere->bytes());
    if (m_alsoTried != nullptr)
        passwords.push_back(m_alsoTried);
    std::vector<std::unique_ptr<decoding::Decryptor>> keys;
    Trial trial = tryPasswords(header, passwords, keys);
    // Each one refused; or one opened the file without evidence of a right password in its ends,
    // as a wrong key does whose padding is two bytes or more by luck (one time in 65,536), which
    // its judgement does not take for a wrong password's.
    const bool eachRefused = isRefused(trial) && keys.size() == passwords.size();
    if (eachRefused || trial.outcome.succeeded()) {
        const Outcome searched =
            searchOtherSettings(header, passwords, keys, eachRefused ? nullptr : &trial);
        if (!searched.succeeded())
            return searched;
        // A plaintext that only looked like the right password's gives way to the settings that fit.
        if (m_fitting)
            trial.outcome = Outcome::failed(Failure::wrongPassword, messages::kWrongPassword);
    }
    if (trial.outcome.succeeded())
        adopt(trial);
    return trial.outcome;
}

// The passwords in turn until one is not refused: the best trial, and each tried password's key.
EncodedFile::Trial
EncodedFile::tryPasswords(const unsigned char* header,
                          const std::vector<const std::string*>& passwords,
                          std::vector<std::unique_ptr<decoding::Decryptor>>& keys)
{
    Trial trial;
    for (const std::string* each : passwords) {
        Trial other = tryPassword(header, *each);
        if (!other.decryptor->status().succeeded())
            return other;
        keys.push_back(std::make_unique<decoding::Decryptor>(*other.decryptor, m_settings.cipher));
        if (keys.size() == 1 || isBetter(other, trial))
            trial = std::move(other);
        if (!isRefused(trial))
            break;
    }
    return trial;
}

// Decodes with the trial's key, as checked.
void EncodedFile::adopt(Trial& trial)
{
    m_decryptor = std::move(trial.decryptor);
    m_settings = m_decryptor->settings();
    m_plaintextLength = trial.plaintextLength;
    m_likelyWrongPassword = trial.likelyWrongPassword;
    m_plaintextBearsSignature = trial.bearsSignature;
}

bool EncodedFile::isRefused(const Trial& trial)
{
    return trial.outcome.failedWith(Failure::wrongPassword) || trial.likelyWrongPassword;
}

// Whether the other password's trial opens the file where `trial` does not, or does so without
// looking like a wrong password's.
bool EncodedFile::isBetter(const Trial& other, const Trial& trial)
{
    return other.outcome.succeeded() && (!other.likelyWrongPassword || !trial.outcome.succeeded());
}

// What the password makes of the file in the settings to decode with.
EncodedFile::Trial EncodedFile::tryPassword(const unsigned char* header,
                                            const std::string& password)
{
    return tryKey(std::make_unique<decoding::Decryptor>(header, password, m_settings));
}

// The ciphertext's last min(its length, kTailLength) bytes, which decide its padding.
Outcome EncodedFile::readTail(unsigned char* tail)
{
    const std::size_t tailLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_length - kHeaderLength, kTailLength));
    return readAt(m_length - tailLength, tail, tailLength);
}

// What the key makes of the file: a refusal (from its last two blocks alone), or the plaintext's
// length and a judgement of its first bytes.
EncodedFile::Trial EncodedFile::tryKey(std::unique_ptr<decoding::Decryptor> decryptor)
{
    Trial trial;
    trial.decryptor = std::move(decryptor);
    trial.outcome = trial.decryptor->status();
    if (!trial.outcome.succeeded())
        return trial;
    const std::uint64_t ciphertextLength = m_length - kHeaderLength;
    unsigned char tail[kTailLength] = {};
    trial.outcome = readTail(tail);
    if (!trial.outcome.succeeded())
        return trial;
    // The padding, and so the plaintext's length, is in the last block.
    std::size_t lastLength = 0;
    trial.outcome = trial.decryptor->checkEnd(ciphertextLength, tail, &lastLength);
    if (!trial.outcome.succeeded())
        return trial;
    trial.plaintextLength = ciphertextLength - kBlockLength + lastLength;
    trial.outcome = judgePlaintextStart(kBlockLength - lastLength, trial);
    return trial;
}

// Where the settings tried refuse the passwords, or where `opened` (their trial that opened the
// file) shows no evidence of a right password itself: the other common settings that one of the
// passwords tried fits (decoding::fitsCiphertext), judged from the ciphertext's first block and its
// last two, read once. Each derivation runs once for its ciphers, and each password's key in the
// settings tried (`triedKeys`) serves those that derive alike. Where exactly one fits, it is
// checked as for any open, to be accepted.
Outcome EncodedFile::searchOtherSettings(
    const unsigned char* header, const std::vector<const std::string*>& passwords,
    const std::vector<std::unique_ptr<decoding::Decryptor>>& triedKeys, const Trial* opened)
{
    const std::uint64_t ciphertextLength = m_length - kHeaderLength;
    if (ciphertextLength == 0 || ciphertextLength % kBlockLength != 0)
        return Outcome::ok();  // damaged: no key makes sense of it
    unsigned char first[kBlockLength];
    unsigned char tail[kTailLength];
    Outcome read = readAt(kHeaderLength, first, kBlockLength);
    if (read.succeeded())
        read = readTail(tail);
    if (!read.succeeded())
        return read;
    if (opened != nullptr &&
        decoding::fitsCiphertext(*opened->decryptor, ciphertextLength, first, tail))
        return Outcome::ok();
    std::unique_ptr<decoding::Decryptor> fitting;
    unsigned fits = 0;
    for (std::size_t i = 0; i < triedKeys.size(); ++i) {
        std::unique_ptr<decoding::Decryptor> derived;
        for (const FileSettings& settings : otherCommonSettings(m_settings)) {
            if (!derived || !derived->settings().derivesLike(settings)) {
                derived =
                    settings.derivesLike(m_settings)
                        ? std::make_unique<decoding::Decryptor>(*triedKeys[i], settings.cipher)
                        : std::make_unique<decoding::Decryptor>(header, *passwords[i], settings);
            }
            auto candidate = std::make_unique<decoding::Decryptor>(*derived, settings.cipher);
            if (!decoding::fitsCiphertext(*candidate, ciphertextLength, first, tail))
                continue;
            if (++fits > 1)
                return Outcome::ok();  // several: none is named
            fitting = std::move(candidate);
        }
    }
    if (!fitting)
        return Outcome::ok();
    Trial trial = tryKey(std::move(fitting));
    if (trial.outcome.failedWith(Failure::wrongPassword))
        return Outcome::ok();
    if (!trial.outcome.succeeded())
        return trial.outcome;
    m_fitting = trial.decryptor->settings();
    m_fittingTrial = std::move(trial);
    return Outcome::ok();
}

// Decrypts the first few KiB of the plaintext to judge whether a wrong password made it; they are
// wiped right after.
Outcome EncodedFile::judgePlaintextStart(std::size_t paddingLength, Trial& trial)
{
    const std::size_t judged = static_cast<std::size_t>(
        std::min<std::uint64_t>(trial.plaintextLength, decoding::kJudgedLength));
    // Whole blocks, which reach past the judged bytes only into the padding.
    const std::size_t blocksLength = (judged + kBlockLength - 1) / kBlockLength * kBlockLength;
    Secret start(std::string(blocksLength, '\0'));
    auto* blocks = reinterpret_cast<unsigned char*>(&start.bytes()[0]);
    decoding::BlockDecryption decryption(*trial.decryptor);
    Outcome decrypted = decryption.status();
    if (decrypted.succeeded())
        decrypted = readAt(kHeaderLength, blocks, blocksLength);
    if (decrypted.succeeded())
        decrypted = decryption.update(blocks, blocksLength);
    if (decrypted.succeeded()) {
        trial.likelyWrongPassword = decoding::looksLikeWrongPassword(blocks, judged, paddingLength);
        trial.bearsSignature = decoding::startsWithFileSignature(blocks, judged);
    }
    return decrypted;
}

void EncodedFile::acceptFittingSettings()
{
    if (m_fitting && m_fittingTrial.decryptor)
        adopt(m_fittingTrial);
}

Outcome EncodedFile::unchanged() const
{
    InputState now;
    if (!readInputState(m_file, &now) || now != m_checkedState)
        return inputChanged();
    return Outcome::ok();
}

// A read that failed or came up short: most often the file was cut or changed meanwhile.
Outcome EncodedFile::readFailure() const
{
    const Outcome still = unchanged();
    return still.succeeded() ? cannotRead() : still;
}

PlaintextReader::PlaintextReader(EncodedFile& file)
    : m_file(file), m_pieces(std::make_unique<decoding::PieceDecryption>(
                        *file.m_decryptor, file.m_length - kHeaderLength, kPieceLength))
{
    m_file.m_buffer.resize(kPieceLength);
}

PlaintextReader::~PlaintextReader() = default;

PlaintextReader::Piece PlaintextReader::next()
{
    if (!m_started) {
        const Outcome started = start();
        if (!started.succeeded())
            return Piece{started};
    }
    return m_pieces->nextIsLast() ? lastPiece() : nextBodyPiece();
}

Outcome PlaintextReader::start()
{
    if (!m_pieces->status().succeeded())
        return m_pieces->status();
    m_started = true;
    if (m_file.m_armour) {
        m_armour = std::make_unique<armour::DecodedReader>(m_file.m_file, m_file.m_fileLength,
                                                           kPieceLength);
        return m_armour->skip(kHeaderLength) == armour::Read::done ? Outcome::ok()
                                                                   : m_file.readFailure();
    }
    if (m_file.m_file.Seek(static_cast<wxFileOffset>(kHeaderLength)) == wxInvalidOffset)
        return m_file.readFailure();
    return Outcome::ok();
}

// Damage in armour that was whole at the check was made since.
Outcome PlaintextReader::readEncoded(unsigned char* data, std::size_t size)
{
    if (!m_armour)
        return readUpTo(m_file.m_file, data, size) == static_cast<std::int64_t>(size)
                   ? Outcome::ok()
                   : m_file.readFailure();
    const armour::Read read = m_armour->read(data, size);
    if (read == armour::Read::damaged)
        return inputChanged();
    return read == armour::Read::done ? Outcome::ok() : m_file.readFailure();
}

std::uint64_t PlaintextReader::encodedRead() const
{
    return m_armour ? m_armour->textRead() : kHeaderLength + m_pieces->done();
}

PlaintextReader::Piece PlaintextReader::nextBodyPiece()
{
    const std::size_t length = m_pieces->nextLength();
    unsigned char* const ciphertext = m_file.m_buffer.data();
    const Outcome read = readEncoded(ciphertext, length);
    if (!read.succeeded())
        return Piece{read};
    decoding::PlaintextPiece plaintext;
    const Outcome decrypted = m_pieces->decryptNext(ciphertext, &plaintext);
    if (!decrypted.succeeded())
        return Piece{decrypted};
    return Piece{Outcome::ok(), reinterpret_cast<const char*>(plaintext.data), plaintext.size,
                 encodedRead()};
}

PlaintextReader::Piece PlaintextReader::lastPiece()
{
    unsigned char lastBlock[kBlockLength];
    const Outcome read = readEncoded(lastBlock, kBlockLength);
    if (!read.succeeded())
        return Piece{read};
    // Everything is read: what was read is what was checked, or the file changed meanwhile.
    Outcome finished = m_file.unchanged();
    decoding::PlaintextPiece plaintext;
    if (finished.succeeded())
        finished = m_pieces->decryptNext(lastBlock, &plaintext);
    // The key opened this last block at the check: one that it refuses now, or that holds another
    // length, was changed unseen.
    if (finished.failedWith(Failure::wrongPassword) ||
        (finished.succeeded() && m_pieces->done() + plaintext.size != m_file.m_plaintextLength))
        finished = inputChanged();
    return Piece{finished, reinterpret_cast<const char*>(plaintext.data), plaintext.size,
                 m_file.m_fileLength, true};
}
