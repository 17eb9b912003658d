// A save's way chosen once the target is opened, and the new content taken for it.
#include "save/replace.h"

#include "save/ways.h"

#include "messages.h"

// Defined here, where SaveInProgress is a complete type: the header only declares it, and
// unique_ptr cannot destroy an incomplete type.
FileReplacement::FileReplacement() = default;
FileReplacement::~FileReplacement() = default;

Outcome FileReplacement::open(const wxString& target)
{
    abandon();
    m_shown = target;
    TargetHandle opened;
    if (const StepEnd found = openTarget(target, &opened); !found.done())
        return outcomeOf(found, target);
    auto save = std::make_unique<SaveInProgress>(std::move(opened));
    Outcome started = Outcome::ok();
    // startByRename may still set this flag, and startInPlace's outcome then replaces its own.
    bool rewriteInstead = mustRewriteInPlace(*save->target);
    if (!rewriteInstead)
        started = startByRename(*save, target, &rewriteInstead);
    if (rewriteInstead)
        started = startInPlace(*save, target);
    // A save that did not start dies with this scope, so m_save stays null and refusalSoFar()
    // refuses later writes.
    if (started.succeeded())
        m_save = std::move(save);
    return started;
}

Outcome FileReplacement::refusalSoFar() const
{
    return m_save ? m_failure : saveFailure(messages::kSaveCannotWrite, m_shown, 0);
}

Outcome FileReplacement::write(const char* data, std::size_t size)
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    // Asked before any byte is written, because exceeding the file size limit raises a signal that
    // ends the program by default. With a limit of 1000, 900 written and 200 more, 1100 is refused
    // and m_written stays 900.
    if (const SystemError refused = growthRefusal(m_written + size))
        return m_failure = saveFailure(messages::kSaveNoRoom, m_shown, refused);
    if (const SystemError error = writeAll(*m_save->content, data, size))
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, error);
    m_written += size;
    return Outcome::ok();
}

Outcome FileReplacement::restart()
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    if (const SystemError error = emptyFile(*m_save->content))
        return m_failure = saveFailure(messages::kSaveCannotWrite, m_shown, error);
    // Must match the emptied file, as commitInPlace receives this count.
    m_written = 0;
    return Outcome::ok();
}

Outcome FileReplacement::commit()
{
    if (Outcome refused = refusalSoFar(); !refused.succeeded())
        return refused;
    const Outcome committed = m_save->way == SaveInProgress::Way::inPlace
                                  ? commitInPlace(*m_save, m_written, m_shown)
                                  : commitByRename(*m_save, m_shown);
    // With m_save null, a second commit() is refused, whichever way the first one ended.
    m_save.reset();  // done, or abandoned where the commit failed
    return committed;
}

void FileReplacement::abandon()
{
    m_save.reset();
    m_written = 0;
    m_failure = Outcome::ok();
}
