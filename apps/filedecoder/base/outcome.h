// How a piece of work ended, and how far a long one got: the words every layer answers in, from the
// decoder up to the window and the command line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// Done, stopped on request, or failed with the message to show (UTF-8).
class Outcome {
public:
    // What a failure is about: the encoded input (its reading, its format, the password), or the
    // file being written.
    enum class Subject { input, output };

    static Outcome ok() { return Outcome(State::ok, Subject::input, std::string()); }
    static Outcome stopped() { return Outcome(State::stopped, Subject::input, std::string()); }
    static Outcome failed(std::string message, Subject subject = Subject::input)
    {
        return Outcome(State::failed, subject, std::move(message));
    }
    // Failed because memory ran out: the same work may succeed with more of it.
    static Outcome failedForWantOfMemory(std::string message, Subject subject = Subject::input)
    {
        Outcome outcome(State::failed, subject, std::move(message));
        outcome.m_forWantOfMemory = true;
        return outcome;
    }

    bool succeeded() const { return m_state == State::ok; }
    bool wasStopped() const { return m_state == State::stopped; }
    bool hasFailed() const { return m_state == State::failed; }
    Subject subject() const { return m_subject; }
    bool forWantOfMemory() const { return m_forWantOfMemory; }
    // Empty unless the work failed.
    const std::string& message() const { return m_message; }

private:
    enum class State { ok, stopped, failed };
    Outcome(State state, Subject subject, std::string message)
        : m_state(state), m_subject(subject), m_message(std::move(message))
    {
    }

    State m_state;
    Subject m_subject;
    std::string m_message;
    bool m_forWantOfMemory = false;
};

// Hears how far long work got, after each of its pieces, on the thread that does the work.
class Progress {
public:
    virtual ~Progress() = default;
    // `done` of `total` units (a total of 0: not known yet). Returns false to stop the work.
    virtual bool advanced(std::uint64_t done, std::uint64_t total) = 0;
};
