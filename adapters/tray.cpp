/*
 * Keeps one icon in the system's notification area and turns clicks on it, or on its popup menu,
 * into bus topics. Create makes a hidden-size window whose WM_CREATE handling fills the notify
 * data and texts; the icon and menu are set up from these afterwards. SetNotifyIcon chooses add,
 * change or delete, and Attempt carries out the first two, with a window timer driving retries.
 * All of them share m_notifyData, whose hIcon also records whether an icon is set.
 */
#include "adapters/tray.h"

#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/controls/button.h"
#include "uilib/base/dpi.h"
#include "uilib/controls/list_item.h"
#include "uilib/base/text.h"

#include "platform/ui/input.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <memory>
#include <mutex>

namespace {

// Includes the first attempt. If all are refused, they run at about 0, 1, 2, 3 and 4 seconds, and
// the tick at 5 seconds calls GiveUp.
constexpr int kNotifyTries = 5;
constexpr uint32_t kNotifyRetryMs = 1000;
constexpr uintptr_t kNotifyRetryTimerId = 3346;

constexpr int kEntryWidth = 157;
constexpr int kEntryHeight = 28;
// Taken off the entry width: 157 - 34 leaves a separator 123 wide.
constexpr int kSeparatorShorter = 34;
constexpr int kSeparatorLeft = 4;
constexpr int kMenuWidth = 142;
// One 5 in each 16-bit half: 0x00050005.
constexpr int32_t kMenuPadding = 5 | (5 << 16);
constexpr uint32_t kEntryText = 0xFE333333;
constexpr uint32_t kEntryTextHot = 0xFE2081EB;
constexpr uint32_t kSeparatorColour = 0xFEDCDCDC;
constexpr int kEntryTextFormat = 0x24; // DT_SINGLELINE | DT_VCENTER
constexpr int kEntryTextLeft = 25;
constexpr int kEntryFontSize = 14;

std::mutex g_sourceMutex;
TrayTextSource g_textSource;

// Returns a copy, so OnCreate calls the source with the mutex free and a source may itself call
// SetTrayTextSource.
TrayTextSource CurrentTextSource()
{
    std::lock_guard lock(g_sourceMutex);
    return g_textSource;
}

// The id doubles as the command: OnMenuCommand reads it back from the clicked entry and gives it
// to DoCommand.
CxListItem* MakeEntry(int id, const std::wstring& text)
{
    auto* entry = new CxListItem;
    entry->SetRect(CxRect(0, 0, kEntryWidth, kEntryHeight), true);
    entry->SetId(id);
    entry->SetText(text, false);
    entry->SetTextColors(kEntryText, kEntryTextHot, kEntryTextHot, kEntryText, true);
    entry->SetTextFormat(kEntryTextFormat);
    entry->SetTextPadding(CxRect(kEntryTextLeft, 0, 0, 0));
    // 14 px high at 96 dpi (the library's SetFontSize counts points).
    entry->GetFont()->height = -UiLib::ScaleByDpiCeil(kEntryFontSize);
    return entry;
}

} // namespace

// Returns the previous source, so a caller can put it back. A tray whose window already exists
// keeps the texts it read in OnCreate.
TrayTextSource SetTrayTextSource(TrayTextSource source)
{
    std::lock_guard lock(g_sourceMutex);
    std::swap(g_textSource, source);
    return source;
}

CxTray::CxTray()
{
    m_notifyData.uID = kTrayIconUid;
}

CxTray::~CxTray() = default;

void CxTray::Create()
{
    CheckOwnerThread();
    // Must come first: WM_CREATE arrives during this call and loads the texts, without which Text
    // would return empty strings below.
    CxCoreUi::Create(0, CxRect(0, 0, 1, 1), L"", ui::WS_POPUP | ui::WS_BORDER | ui::WS_SYSMENU,
        ui::WS_EX_TOOLWINDOW);
    SetIcon(kTrayIconResource, Text(L"NIM_STR_TIPS").c_str());
    BuildMenu();
}

void CxTray::Remove()
{
    CheckOwnerThread();
    // The icon goes before the window, because the system identifies it by window handle and uID.
    SetIcon(0, nullptr);
    Destroy();
}

void CxTray::SetIcon(int iconId, const wchar_t* tip)
{
    ui::HICON icon = iconId ? ui::LoadIcon(sys::kProgramModule, iconId) : nullptr;
    SetNotifyIcon(icon, tip);
}

void CxTray::SetNotifyIcon(ui::HICON icon, const wchar_t* tip)
{
    CheckOwnerThread();
    ui::NOTIFYICONDATAW& data = m_notifyData;
    data.uFlags = 0;
    uint32_t operation = ui::NIM_ADD;
    if (icon) {
        // A stored hIcon means an icon was set earlier, so this one changes it.
        operation = data.hIcon ? ui::NIM_MODIFY : ui::NIM_ADD;
        data.hIcon = icon;
        data.uFlags |= ui::NIF_ICON;
    } else if (!data.hIcon) {
        return;
    } else {
        operation = ui::NIM_DELETE;
    }
    if (tip) {
        // Cut to the field, never between the halves of a surrogate pair.
        std::u16string units = UiLib::ToUtf16(tip);
        // Leaves one unit for the closing zero. In a field of 128 units, a 200-unit tip would keep
        // 127, or 126 if the cut fell inside a pair.
        size_t keep = std::min(units.size(), ui::kNotifyTipUnits - 1);
        if (keep > 0 && keep < units.size() && (units[keep - 1] & 0xFC00) == 0xD800)
            --keep;
        // Clears the whole field, so a shorter tip shows no tail of a longer one and is always
        // terminated.
        std::fill(std::begin(data.szTip), std::end(data.szTip), u'\0');
        std::copy_n(units.begin(), keep, data.szTip);
    }
    // Tests the stored text, not the argument: a null tip keeps the earlier one.
    if (data.szTip[0] != u'\0')
        data.uFlags |= ui::NIF_TIP;
    if (data.uCallbackMessage && data.hWnd)
        data.uFlags |= ui::NIF_MESSAGE;

    if (operation == ui::NIM_DELETE) {
        StopRetry();
        data.hIcon = nullptr;
        ui::NotifyIcon(ui::NIM_DELETE, &data);
        return;
    }
    // An add still waiting for its retry has not been taken: the new icon is added, not changed.
    if (IsRetrying() && m_retryOperation == ui::NIM_ADD)
        operation = ui::NIM_ADD;
    // Has to follow the IsRetrying test, since it clears the failure count; the new icon then gets
    // its full number of tries.
    StopRetry();
    m_retryOperation = operation;
    Attempt();
}

void CxTray::Attempt()
{
    if (ui::NotifyIcon(m_retryOperation, &m_notifyData)) {
        StopRetry();
        return;
    }
    ++m_failedTries;
    // The retries wait on the window's timer, never on the thread: the
    // login window is shown meanwhile.
    const bool timed = m_failedTries > 1
        || (m_notifyData.hWnd && ui::NotifyAreaReachable()
            && ui::SetTimer(m_notifyData.hWnd, kNotifyRetryTimerId, kNotifyRetryMs));
    // Only the first failure starts the timer, which repeats until killed; later failures just
    // wait for its next tick. If it could not be started, no tick would come, so the attempt ends
    // here.
    if (!timed)
        GiveUp();
}

void CxTray::GiveUp()
{
    StopRetry();
    ui::NotifyIcon(ui::NIM_DELETE, &m_notifyData);
    ui::NotifyIcon(ui::NIM_ADD, &m_notifyData);
    // With hIcon null, the next icon set is an add again.
    m_notifyData.hIcon = nullptr;
}

void CxTray::StopRetry()
{
    if (m_failedTries > 0 && m_notifyData.hWnd)
        ui::KillTimer(m_notifyData.hWnd, kNotifyRetryTimerId);
    m_failedTries = 0;
}

void CxTray::DoCommand(int command)
{
    if (command == kTrayCommandOpen)
        BusPost(GetGlobalBus(), kTopicTrayOpenMain);
    else if (command == kTrayCommandQuit)
        BusPost(GetGlobalBus(), kTopicTrayQuit, true);
}

void CxTray::ShowMenu()
{
    CheckOwnerThread();
    ui::POINT cursor;
    ui::GetCursorPos(&cursor);
    m_menu.PopupFor(CxRect(cursor.x, cursor.y, cursor.x + kMenuWidth, 0), 0, true, nullptr);
}

std::wstring CxTray::Text(const wchar_t* key) const
{
    auto it = m_texts.find(key);
    return it == m_texts.end() ? std::wstring() : it->second;
}

int CxTray::OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM, bool& handled)
{
    if (code == kMsgOwnerItemClicked) {
        // A null entry runs no command but still closes the menu. The id is read before Close,
        // while the entry is still in use.
        if (auto* entry = reinterpret_cast<CxListItem*>(wParam))
            DoCommand(entry->GetId());
        m_menu.Close();
    } else if (code == kMsgOwnerFocusLost) {
        m_menu.Close();
    } else {
        handled = false;
    }
    return 1;
}

bool CxTray::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                  ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        if (msg == ui::WM_CREATE) {
            m_notifyData.hWnd = hwnd;
            OnCreate();
        } else if (msg == kMsgTrayNotify) {
            OnTrayNotify(lParam);
            result = 0;
            return true;
        } else if (msg == ui::WM_TIMER && wParam == kNotifyRetryTimerId) {
            // A WM_TIMER already queued is still delivered after KillTimer, so a tick can arrive
            // when no retry is pending.
            if (!IsRetrying())
                ui::KillTimer(hwnd, kNotifyRetryTimerId);
            else if (m_failedTries < kNotifyTries)
                Attempt();
            else
                GiveUp();
            result = 0;
            return true;
        }
    }
    return CxCoreUi::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void CxTray::OnCreate()
{
    m_notifyData.cbSize = sizeof(m_notifyData);
    m_notifyData.uCallbackMessage = kMsgTrayNotify;
    // Without a source the map stays empty, and the tip and menu labels are blank.
    if (TrayTextSource source = CurrentTextSource())
        m_texts = source(kTrayTextSection);
}

void CxTray::OnTrayNotify(ui::LPARAM lParam)
{
    // lParam carries the mouse message. A double click brings button-up, double-click and
    // button-up, so the open topic can be posted more than once.
    switch (static_cast<ui::UINT>(lParam)) {
    case ui::WM_LBUTTONUP:
    case ui::WM_LBUTTONDBLCLK:
        DoCommand(kTrayCommandOpen);
        break;
    case ui::WM_RBUTTONUP:
        ShowMenu();
        break;
    default:
        break;
    }
}

void CxTray::BuildMenu()
{
    // A second Create adds no duplicate entries; the labels stay those of the first build.
    if (m_menuBuilt)
        return;
    m_menuBuilt = true;
    m_menu.SetCallBack(this);
    m_menu.SetKeepOnScreen(true);
    m_menu.SetPadding(kMenuPadding);
    m_menu.SetBkImage(kTrayMenuBackground, L"PNG");

    m_menu.AddItem(MakeEntry(kTrayCommandOpen, Text(L"NIM_STR_OPEN")));

    auto* separator = new CxListItem;
    separator->SetRect(CxRect(0, 0, kEntryWidth - kSeparatorShorter, 1), true);
    separator->SetEnabled(false);
    auto line = std::make_unique<CxButton>();
    line->SetStateColors(kSeparatorColour, kSeparatorColour, kSeparatorColour, kSeparatorColour);
    line->SetLayoutRect(CxRect(kSeparatorLeft, 0, kSeparatorLeft + kEntryWidth - kSeparatorShorter, 1), true);
    separator->Add(std::move(line));
    m_menu.AddItem(separator);

    m_menu.AddItem(MakeEntry(kTrayCommandQuit, Text(L"NIM_STR_QUIT")));
}
