// How a piece of work ended, and how far a long one got: the words every layer answers in, from the
// decoder up to the window and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// What failed: the one list of the failures that the programs tell apart, from the decoder up.
// Each comes with its words (messages.h, or with the system's reason), which only the user reads:
// every decision reads the kind.
enum class Failure {
    // The encoded input: finding, opening and reading it.
    fileMissing,       // messages::kFileMissing
    cannotOpen,        // messages::kCannotOpen
    cannotRead,        // messages::kCannotRead
    cannotKeepStream,  // messages::kCannotKeepStream: a stream could not be kept to be read again
    inputChanged,      // messages::kInputChanged: written to, replaced or moved while it was read
    // Its format and the password.
    notEncoded,     // messages::kNotEncoded
    wrongPassword,  // messages::kWrongPassword
    badKeyIv,       // messages::kBadKeyIv: the library offers no cipher of the format's key length
    // The settings file gives a value of the files' settings that the programs do not know
    // (messages::kSettingNot...).
    badSettings,
    // Memory ran out (messages::kFatalError, kBadKeyIv, kNoMemoryToConvert, kSaveNoMemory): the
    // same work may succeed with more of it.
    outOfMemory,
    // The output.
    cannotSave,         // one of messages::kSave...: nothing was saved
    saveInPlaceFailed,  // messages::kSaveInPlaceFailed: the target may be damaged
    cannotWriteOutput,  // standard output refused the text
};

// Done, stopped on request, to be started again in another form (the saved text's restart), or
// failed with what failed and the message to show (UTF-8).
class Outcome {
public:
    // What a failure is about: the encoded input (its reading, its format, the password), or the
    // file being written.
    enum class Subject { input, output };

    static Outcome ok() { return Outcome(State::ok); }
    static Outcome stopped() { return Outcome(State::stopped); }
    static Outcome restart() { return Outcome(State::restart); }
    static Outcome failed(Failure failure, std::string message, Subject subject = Subject::input)
    {
        Outcome outcome(State::failed);
        outcome.m_failure = failure;
        outcome.m_subject = subject;
        outcome.m_message = std::move(message);
        return outcome;
    }

    bool succeeded() const { return m_state == State::ok; }
    bool wasStopped() const { return m_state == State::stopped; }
    bool mustRestart() const { return m_state == State::restart; }
    bool hasFailed() const { return m_state == State::failed; }
    // Whether the work failed, and with this failure.
    bool failedWith(Failure failure) const { return hasFailed() && m_failure == failure; }
    Subject subject() const { return m_subject; }
    // Empty unless the work failed.
    const std::string& message() const { return m_message; }

private:
    enum class State { ok, stopped, restart, failed };
    explicit Outcome(State state) : m_state(state) {}

    State m_state;
    Failure m_failure = Failure::cannotRead;  // read only where the work failed
    Subject m_subject = Subject::input;
    std::string m_message;
};

// Hears how far long work got, after each of its pieces, on the thread that does the work.
class Progress {
public:
    virtual ~Progress() = default;
    // `done` of `total` units (a total of 0: not known yet). Returns false to stop the work.
    virtual bool advanced(std::uint64_t done, std::uint64_t total) = 0;
};
