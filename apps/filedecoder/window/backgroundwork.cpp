#include "window/backgroundwork.h"

#include "base/millisecondssetting.h"
#include "window/accessibility.h"
#include "system/endingsignals.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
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
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        if (loop->DispatchTimeout(static_cast<unsigned long>(left.count())) != 1)
            return;
    }
}

// How long work runs before its progress shows.
std::chrono::milliseconds progressDelay()
{
    return millisecondsSetIn("NFD_PROGRESS_AFTER_MS", std::chrono::seconds(1) / 2);
}

// How often screen readers hear the remaining time at most, unasked.
std::chrono::milliseconds remainingTimeInterval()
{
    return millisecondsSetIn("NFD_REMAINING_TIME_EVERY_MS", std::chrono::seconds(30));
}

// Whether a time of the progress dialog is known yet.
bool showsATime(const wxStaticText& time)
{
    const wxString shown = time.GetLabel();
    return shown != wxGetTranslation("Unknown") && shown != wxGetTranslation("unknown");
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

// The toolkit's own progress dialog, described to screen readers before it shows, with margins
// around its times, and the remaining time it shows.
class ProgressDialog : public wxGenericProgressDialog {
public:
    ProgressDialog(const wxString& title, const wxString& message, wxWindow* parent,
                   const wxString& barName)
        : m_barName(barName)
    {
        Create(title, message, kProgressRange, parent,
               wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    }

    // Called by Create, once the dialog is laid out.
    bool Show(bool show = true) override
    {
        if (show && !IsShown()) {
            describeProgressDialog(this, firstChildOf<wxGauge>(*this), cancelButton(), m_barName);
            keepTimesInsideTheMargins();
        }
        return wxGenericProgressDialog::Show(show);
    }

    wxWindow* cancelButton() const { return FindWindow(wxID_CANCEL); }

    // "Remaining time: 0:01:30" as the dialog shows it (the time beside its label); empty while
    // it shows no time.
    wxString remainingTime() const
    {
        const wxString label = GetRemainingLabel();
        const wxStaticText* previous = nullptr;
        for (wxWindow* child : GetChildren()) {
            const auto* text = dynamic_cast<const wxStaticText*>(child);
            if (previous != nullptr && text != nullptr && previous->GetLabel() == label)
                return showsATime(*text) ? label + " " + text->GetLabel() : wxString();
            previous = text;
        }
        return wxString();
    }

private:
    // The times sit in a grid centred under the bar, with no margin at its sides: text twice its
    // usual size makes them wider than the bar, so that they touched the dialog's edges. They keep
    // the margins of the lines above them.
    void keepTimesInsideTheMargins()
    {
        wxSizer* lines = GetSizer();
        if (lines == nullptr || lines->GetItemCount() == 0)
            return;
        const int margin = lines->GetItem(std::size_t{0})->GetBorder();
        for (wxSizerItem* item : lines->GetChildren())
            if (dynamic_cast<wxFlexGridSizer*>(item->GetSizer()) != nullptr) {
                item->SetFlag(item->GetFlag() | wxLEFT | wxRIGHT);
                item->SetBorder(margin);
            }
        lines->SetSizeHints(this);
        Centre(wxCENTER_FRAME | wxBOTH);
    }

    wxString m_barName;
};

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
    const std::chrono::milliseconds timeInterval = remainingTimeInterval();
    // The toolkit's own dialog everywhere: on Windows the native one runs on a thread of its own.
    std::unique_ptr<ProgressDialog> dialog;
    auto lastMove = started;
    auto lastTimeSaid = started;
    wxString timeSaid;
    while (!finished) {
        processPendingEvents();
        handleEventsFor(kPollInterval);
        if (finished)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!dialog && now - started >= delay) {
            dialog = showProgressDialog();
            lastMove = lastTimeSaid = now;
        }
        if (!dialog || m_cancelled)
            continue;
        if (now - lastTimeSaid >= timeInterval) {
            const wxString remaining = dialog->remainingTime();
            if (!remaining.empty() && remaining != timeSaid) {
                wxWindow* focused = wxWindow::FindFocus();
                announce(focused != nullptr ? focused : dialog->cancelButton(), remaining);
                timeSaid = remaining;
                lastTimeSaid = now;
            }
        }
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

std::unique_ptr<ProgressDialog> BackgroundWork::showProgressDialog() const
{
    auto dialog = std::make_unique<ProgressDialog>(m_title, m_message, m_parent, m_barName);
    if (wxWindow* cancel = dialog->cancelButton())
        cancel->SetFocus();
    dialog->Update(permille());
    return dialog;
}
