// Long work (reading, decoding, saving) on a worker thread, while the window stays responsive.
#pragma once

#include "base/outcome.h"

#include <wx/string.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ProgressDialog;
class wxWindow;

// Runs one job on a worker thread. Meanwhile every window is disabled, so that keys and clicks
// that arrive are dropped instead of reaching the next dialog, and the event loop keeps running, so
// that the windows repaint. A job that takes longer than the delay gets a progress dialog with the
// time left and a Cancel button, which has the focus; Cancel (or Escape) makes the job's next
// progress report stop it. The delay is half a second, or NFD_PROGRESS_AFTER_MS milliseconds where
// that is set. Screen readers know the dialog as a dialog, and hear `barName` (its bar's name) with
// Cancel when it opens; the bar moves at most four times a second, so that they have time to say
// it. They hear the remaining time as the dialog shows it every 30 seconds (or
// NFD_REMAINING_TIME_EVERY_MS milliseconds) where it has changed, and read it from the screen at
// any time.
class BackgroundWork : public Progress {
public:
    BackgroundWork(wxWindow* parent, const wxString& title, const wxString& message,
                   const wxString& barName);

    // Runs `job` with this object as its progress and returns when it has finished. Call it on
    // the GUI thread; the job must not touch any window.
    void run(const std::function<void(Progress&)>& job);

    // For the job's thread.
    bool advanced(std::uint64_t done, std::uint64_t total) override;

private:
    int permille() const;
    std::unique_ptr<ProgressDialog> showProgressDialog() const;

    wxWindow* m_parent;
    wxString m_title;
    wxString m_message;
    wxString m_barName;
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<bool> m_cancelled{false};
};
