#include "window/accessibility.h"

#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/statbmp.h>
#include <wx/string.h>

#include <windows.h>

#include <oleacc.h>
#include <uiautomationcore.h>

namespace {

// UI Automation's notifications, from Windows 10 1709 on: looked up at run time, as older systems
// and the mingw-w64 headers lack them.
enum NotificationKind { NotificationKind_ActionCompleted = 2 };
enum NotificationProcessing { NotificationProcessing_ImportantMostRecent = 1 };
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseNotificationEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, NotificationKind,
                                                NotificationProcessing, BSTR, BSTR);

template <typename Function>
Function uiAutomationFunction(const char* name)
{
    static const HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    if (library == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

HWND handleOf(const wxWindow& window) { return static_cast<HWND>(window.GetHandle()); }

// Names a control through Active Accessibility's dynamic annotation, which every screen reader
// reads, whatever the control's own text.
void annotateName(HWND control, const wxString& name)
{
    IAccPropServices* services = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAccPropServices, reinterpret_cast<void**>(&services))))
        return;
    services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                             PROPID_ACC_NAME, name.wc_str());
    services->Release();
}

}  // namespace

// UI Automation's notification event.
void announce(wxWindow* focused, const wxString& text)
{
    static const auto hostProvider =
        uiAutomationFunction<HostProviderFromHwnd>("UiaHostProviderFromHwnd");
    static const auto raise =
        uiAutomationFunction<RaiseNotificationEvent>("UiaRaiseNotificationEvent");
    if (hostProvider == nullptr || raise == nullptr)
        return;
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(hostProvider(handleOf(*focused), &provider)) || provider == nullptr)
        return;
    BSTR displayed = SysAllocString(text.wc_str());
    BSTR activity = SysAllocString(L"NorvalentFileDecoder.Outcome");
    raise(provider, NotificationKind_ActionCompleted, NotificationProcessing_ImportantMostRecent,
          displayed, activity);
    SysFreeString(activity);
    SysFreeString(displayed);
    provider->Release();
}

// Windows names an edit control after the static text that comes just before it in creation
// order, and the form creates each label right before its field: nothing to do, as long as the
// form keeps that order.
void nameFieldByLabel(wxTextCtrl*, wxStaticText*) {}

// The dialog manager selects a field's text before the field takes the focus: its name comes first.
void announceNameBeforeSelection(wxTextCtrl*) {}

// A static control showing a bitmap has no text of its own for its name.
void nameImage(wxStaticBitmap* image, const wxString& name)
{
    annotateName(handleOf(*image), name);
}

// The dialog is a dialog window already, whose static text (the file's name) screen readers read
// when it opens; its bar would be named after that text.
void describeProgressDialog(wxDialog*, wxGauge* bar, wxWindow*, const wxString& barName)
{
    annotateName(handleOf(*bar), barName);
}

// A message box is a dialog window whose static text screen readers read with its title.
// Windows' screen readers say a dialog's title when it opens.
void sayTitleWhenShown(wxDialog*) {}

void describeMessageBoxesByTheirText() {}

// Windows' screen readers follow the focus event itself.
void giveFocusBack(wxWindow* control, const wxString& text)
{
    control->SetFocus();
    if (!text.empty())
        announce(control, text);
}
