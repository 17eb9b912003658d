#include "backgroundwork.h"

#include "accessibility.h"
#include "endingsignals.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int kProgressRange = 1000;
// How often the GUI thread looks at the job while it runs.
constexpr std::chrono::milliseconds kPollInterval{20};
// How often the progress bar moves at most.
constexpr std::chrono::milliseconds kBarInterval{250};

// Handles what is pending (repaints; input, which the disabled windows drop).
void processPendingEvents()
{
    if (wxTheApp != nullptr)
        wxTheApp->Yield(true);
}

// Waits `interval`, handling each event as it comes rather than after the wait: a screen reader's
// questions about the progress dialog are answered at once, so that it keeps up with the dialog.
void handleEventsFor(std::chrono::milliseconds interval)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr) {
        wxMilliSleep(static_cast<unsigned long>(interval.count()));
        return;
    }
    const auto end = std::chrono::steady_clock::now() + interval;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        if (loop->DispatchTimeout(static_cast<unsigned long>(left.count())) != 1)
            return;
    }
}

// How long work runs before its progress shows: half a second, or NFD_PROGRESS_AFTER_MS
// milliseconds where that is set (for the tests).
std::chrono::milliseconds progressDelay()
{
    wxString setting;
    long milliseconds = 0;
    if (wxGetEnv("NFD_PROGRESS_AFTER_MS", &setting) && setting.ToLong(&milliseconds))
        return std::chrono::milliseconds(milliseconds);
    return std::chrono::milliseconds(500);
}

template <typename Control>
Control* firstChildOf(const wxWindow& window)
{
    for (wxWindow* child : window.GetChildren())
        if (auto* control = dynamic_cast<Control*>(child))
            return control;
    return nullptr;
}

}  // namespace

BackgroundWork::BackgroundWork(wxWindow* parent, const wxString& title, const wxString& message,
                               const wxString& barName)
    : m_parent(parent), m_title(title), m_message(message), m_barName(barName)
{
}

bool BackgroundWork::advanced(std::uint64_t done, std::uint64_t total)
{
    m_total = total;
    m_done = done;
    return !m_cancelled;
}

int BackgroundWork::permille() const
{
    const std::uint64_t total = m_total;
    if (total == 0)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(m_done, total) * kProgressRange / total);
}

void BackgroundWork::run(const std::function<void(Progress&)>& job)
{
    wxBusyCursor busy;
    wxWindowDisabler disabled;
    std::atomic<bool> finished{false};
    std::thread worker;
    startThreadsWithoutOutsideSignals([&] {
        worker = std::thread([&] {
            job(*this);
            finished = true;
        });
    });

    const auto started = std::chrono::steady_clock::now();
    const std::chrono::milliseconds delay = progressDelay();
    // The toolkit's own dialog everywhere: on Windows the native one runs on a thread of its own.
    std::unique_ptr<wxGenericProgressDialog> dialog;
    auto lastMove = started;
    while (!finished) {
        processPendingEvents();
        handleEventsFor(kPollInterval);
        if (finished)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!dialog && now - started >= delay) {
            dialog = showProgressDialog();
            lastMove = now;
        }
        if (!dialog || m_cancelled)
            continue;
        if (now - lastMove < kBarInterval) {
            m_cancelled = dialog->WasCancelled();
            continue;
        }
        lastMove = now;
        m_cancelled = !dialog->Update(permille());
    }
    worker.join();
    dialog.reset();
    // Input that came while the windows were disabled is dropped here, before anything is enabled.
    processPendingEvents();
    // What the job logged on its thread is shown now, on this one.
    wxLog::FlushActive();
}

std::unique_ptr<wxGenericProgressDialog> BackgroundWork::showProgressDialog() const
{
    auto dialog = std::make_unique<wxGenericProgressDialog>(
        m_title, m_message, kProgressRange, m_parent,
        wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    describeProgressDialog(dialog.get(), firstChildOf<wxGauge>(*dialog), m_barName);
    if (wxButton* cancel = firstChildOf<wxButton>(*dialog))
        cancel->SetFocus();
    dialog->Update(permille());
    return dialog;
}
