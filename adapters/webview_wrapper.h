#pragma once
// CWebviewWrapper: the window of the program's stand-alone web pages. A
// borderless pop-up tool window holding one web view, a one-pixel border, a
// close button at its top right and two caption strips to drag it by. It
// loads its page, and again every 5 s until the view reports the document
// ready. It never closes itself: the close button and the page's
// "OnWebviewClose" publish the close topic its creator gave, and the owner
// hides or destroys it. UI thread only (checked in test builds).
//
// The reload timer is one for the process (global timer 0xFFB0 without an
// owner): a second wrapper's load replaces the first one's timer, and either
// one's ready stops it. The page functions are bound for every page of the
// engine; a call that reaches a wrapper that is gone does nothing.

#include "uilib/windows/browser.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/controls/button.h"
#include "uilib/windows/ui_host.h"

#include <list>
#include <string>

inline constexpr uint32_t kWebviewStyle = 0x90000000;   // WS_POPUP | WS_VISIBLE
inline constexpr uint32_t kWebviewExStyle = 0x80;       // WS_EX_TOOLWINDOW
inline constexpr int kWebviewReloadTimer = 0xFFB0;
inline constexpr int kWebviewReloadMs = 5000;
inline constexpr const char* kWebviewCloseFunction = "OnWebviewClose";

class CWebviewWrapper : public CxUiHost, public CxUiMsgFilter {
public:
    CWebviewWrapper(std::string closeTopic, std::string url);
    ~CWebviewWrapper() override;

    // Stores the address, loads it and arms the reload timer.
    void SetUrl(const std::string& url);
    const std::string& Url() const { return m_url; }
    const std::string& CloseTopic() const { return m_closeTopic; }
    // Creates and shows the window; at (0, 0) it is centred over the parent.
    void Create(ui::HWND parent, int left, int top, int right, int bottom);
    // Creators call it after Create; derived views add their own functions.
    virtual void BindPageFunctions();
    // Only a call before Create has an effect.
    virtual void SetContentInsets(CxRect insets);
    // Runs name(args...) in the page when the view is there and ready.
    void CallPageFunction(const std::wstring& name, const std::list<std::wstring>& args);

    CxBrowser& Browser() { return m_browser; }
    CxButton& CloseButton() { return m_closeButton; }

    int OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info) override;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    ui::LRESULT DispatchCtrlMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled) override;

    // The native function of "OnWebviewClose"; param is the bound wrapper.
    static web::jsValue OnPageClose(web::jsExecState state, void* param);

    StBusSubscriptions m_subscriptions;

private:
    void OnCreate();
    void InitBrowser();
    void LoadPage();
    void ArmReloadTimer();
    void OnReloadTimer(W_L_PARAM&);
    void OnCloseClicked();
    void OnPaint();
    void PublishClose() const;

    CxBrowser m_browser;
    CxRect m_insets;
    CxButton m_closeButton;
    std::string m_url;
    std::string m_closeTopic;
};
