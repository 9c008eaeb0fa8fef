#pragma once
// CxTray: the program's icon in the desktop's notification area. A hidden
// tool window that only receives the icon's callback message and owns the
// icon's pop-up menu: a left click (or double click) publishes
// "event/id/tray/open/main/s", the menu's "Exit" publishes
// "event/id/tray/quit/s" with true. It listens to nothing and decides
// nothing; the login window owns it and acts on the topics. UI thread of the
// login window only (checked in test builds).
//
// The texts come from the section "tray" of the UI language's language file,
// through the source the shell installs at start-up (SetTrayTextSource);
// without one every text is empty.

#include "uilib/windows/core_ui.h"
#include "uilib/windows/menu.h"

#include "platform/ui/notify_icon.h"
#include "platform/ui/types.h"

#include <functional>
#include <map>
#include <string>

inline constexpr ui::UINT kMsgTrayNotify = 3345;
inline constexpr uint32_t kTrayIconUid = 1;
inline constexpr int kTrayIconResource = 107;
inline constexpr int kTrayMenuBackground = 2517;
inline constexpr int kTrayCommandOpen = 1;
inline constexpr int kTrayCommandQuit = 2;
inline constexpr const char* kTopicTrayOpenMain = "event/id/tray/open/main/s";
inline constexpr const char* kTopicTrayQuit = "event/id/tray/quit/s";
inline constexpr const wchar_t* kTrayTextSection = L"tray";

// The texts of one section of the UI language's language file (key -> text).
using TrayTextSource = std::function<std::map<std::wstring, std::wstring>(const std::wstring& section)>;
// Returns the source installed before; an empty one leaves the texts empty.
TrayTextSource SetTrayTextSource(TrayTextSource source);

class CxTray : public CxCoreUi, public IMenuCallBack {
public:
    CxTray();
    ~CxTray() override;

    // Creates the hidden window, shows the icon with its tip and builds the menu.
    void Create();
    // Removes the icon when one is shown, then destroys the window.
    void Remove();
    // The icon of a resource id of the program (0: none) with the tip (null: keep).
    void SetIcon(int iconId, const wchar_t* tip);
    // Adds, changes or removes the icon; a refused add or change is tried
    // again on a timer of the tray window (5 tries, 1 s apart), so the
    // thread goes on to show its windows; then the icon is deleted and added
    // afresh. Without a reachable area (no session bus) nothing is tried
    // again: the delete and add follow at once.
    void SetNotifyIcon(ui::HICON icon, const wchar_t* tip);
    // True while a refused add or change waits for its next try.
    bool IsRetrying() const { return m_failedTries > 0; }
    // 1 opens the main window, 2 quits; others do nothing.
    void DoCommand(int command);
    // Opens the menu at the cursor.
    void ShowMenu();

    const ui::NOTIFYICONDATAW& GetNotifyData() const { return m_notifyData; }
    CxMenu& GetMenu() { return m_menu; }
    // The text of a key of the loaded section, empty when missing.
    std::wstring Text(const wchar_t* key) const;

    // The menu's events: 1425 runs the chosen entry and closes the menu, 1426 closes it.
    int OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;

private:
    void OnCreate();
    void OnTrayNotify(ui::LPARAM lParam);
    void BuildMenu();
    void Attempt();
    void GiveUp();
    void StopRetry();

    ui::NOTIFYICONDATAW m_notifyData;
    std::map<std::wstring, std::wstring> m_texts;
    CxMenu m_menu;
    bool m_menuBuilt { false };
    uint32_t m_retryOperation { 0 };
    int m_failedTries { 0 };
};
