/*
 * Builds a pop-up menu from one hidden window plus a window and a list for each open level, and
 * runs it until it is closed. The rows live in m_items, keyed by level, and the open windows in
 * m_levels under the same keys, so opening a level means looking up its rows, filling a list,
 * measuring it, placing the window and recording it. The lists only borrow the rows, which are
 * therefore taken out before a level window is destroyed. Notifications about rows and levels
 * arrive in ProcessWindowMessage, while key-ups and mouse presses are caught earlier, in
 * PreTranslateMessage. When the menu is shown without activation, a watcher on the owner window
 * reports its focus loss instead.
 */
#include "uilib/windows/menu.h"

#include "uilib/base/dpi.h"
#include "uilib/base/monitors.h"
#include "uilib/paint/text_draw.h"

#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <vector>

namespace {

// Wide enough that a row's text is measured on one line without meeting the right edge.
constexpr int kTextMeasureWidth = 100000;
constexpr int kTextMeasureHeight = 60;
// The gap in pixels between a sub-menu flipped upward and the top of its parent row.
constexpr int kSubMenuLift = 10;
constexpr uint32_t kMenuWindowStyle = ui::WS_POPUP | ui::WS_CLIPCHILDREN;
constexpr uint32_t kMenuWindowExStyle = ui::WS_EX_NOACTIVATE | ui::WS_EX_TOOLWINDOW;
constexpr uint32_t kTopLevelExStyle = ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW;
constexpr uint32_t kSubLevelExStyle = ui::WS_EX_NOACTIVATE | ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW;

// Sorts by the number AddItem or AddItemToLevel stored in the row, so rows show in the order
// added. A null row is never less than another, which keeps the comparison valid for sorting.
bool ItemOrder(CxListItem* a, CxListItem* b) { return a && b && a->GetData() < b->GetData(); }

bool CursorIn(ui::HWND hwnd, const ui::POINT& cursor)
{
    ui::RECT r;
    // The right and bottom edges are outside, as usual for window rectangles; a window whose
    // rectangle can't be read contains no point.
    return ui::GetWindowRect(hwnd, &r) && cursor.x >= r.left && cursor.x < r.right && cursor.y >= r.top
        && cursor.y < r.bottom;
}

ui::POINT Cursor()
{
    // Zeroed first, so a failed GetCursorPos yields (0, 0) and not garbage.
    ui::POINT p {};
    ui::GetCursorPos(&p);
    return p;
}

// SM_CYSCREEN: the primary monitor's height.
int ScreenHeight()
{
    for (const UiLib::StMonitorInfo& m : UiLib::GetMonitorSource()->Monitors())
        if (m.primary)
            return m.rect.Height();
    // With no monitor marked primary the first one stands in, and with no monitors at all the
    // height is 0.
    auto all = UiLib::GetMonitorSource()->Monitors();
    return all.empty() ? 0 : all.front().rect.Height();
}

// SPI_GETWORKAREA: the primary monitor's work area.
CxRect PrimaryWorkArea()
{
    auto all = UiLib::GetMonitorSource()->Monitors();
    for (const UiLib::StMonitorInfo& m : all)
        if (m.primary)
            return m.workArea;
    return all.empty() ? CxRect() : all.front().workArea;
}

// The watchers by watched window, so the shared procedure finds its own.
std::map<ui::HWND, CxMenuSubWindow*>& Watchers()
{
    static std::map<ui::HWND, CxMenuSubWindow*> watchers;
    return watchers;
}

} // namespace

// The owner watcher.

bool CxMenuSubWindow::SubclassWindow(ui::HWND hwnd)
{
    // The table holds one watcher per window, and a watcher holds one window, so a second claim
    // from either side is refused and changes nothing.
    if (m_watched || !ui::IsWindow(hwnd) || Watchers().count(hwnd))
        return false;
    m_previous = ui::SetWindowProc(hwnd, &CxMenuSubWindow::WatchProc);
    if (!m_previous)
        return false;
    m_watched = hwnd;
    Watchers()[hwnd] = this;
    return true;
}

void CxMenuSubWindow::UnsubclassWindow()
{
    if (!m_watched)
        return;
    // The old procedure is put back only on a live window; the table entry goes in either case, so
    // the handle no longer leads to this object.
    if (ui::IsWindow(m_watched))
        ui::SetWindowProc(m_watched, m_previous);
    Watchers().erase(m_watched);
    m_watched = 0;
    m_previous = nullptr;
}

ui::LRESULT CxMenuSubWindow::WatchProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto it = Watchers().find(hwnd);
    if (it == Watchers().end())
        return 0;
    CxMenuSubWindow* self = it->second;
    // Copied now because the WM_NCDESTROY branch clears m_previous, and the message still has to
    // be passed on below.
    ui::WNDPROC previous = self->m_previous;
    // Posted, not sent, so the menu reacts after the focus change has run its course; there it
    // ends in CloseIfCursorOutside.
    if (msg == ui::WM_KILLFOCUS && self->m_target)
        ui::PostMessage(self->m_target, ui::WM_KILLFOCUS, 0, 0);
    // This is the last message a window gets. Forgetting the window here makes a later
    // UnsubclassWindow do nothing and frees the handle's place in the table.
    if (msg == ui::WM_NCDESTROY) {
        Watchers().erase(it);
        self->m_watched = 0;
        self->m_previous = nullptr;
    }
    return ui::CallWindowProc(previous, hwnd, msg, wParam, lParam);
}

// The menu.

bool CxMenu::Level::Alive() const { return window && ui::IsWindow(hwnd); }

CxMenu::CxMenu()
{
    // 5 horizontal and 6 vertical before scaling, packed as 0x00060005; SetPadding does the
    // scaling.
    SetPadding(static_cast<int32_t>(5 | (6u << 16)));
}

CxMenu::~CxMenu()
{
    // Destroyed while the object is still a CxMenu, so that WM_DESTROY reaches this class's
    // handler and the message filter is taken off the loop. RemoveAllItems then closes what is
    // left and gives up the rows.
    Destroy();
    RemoveAllItems(true);
}

CxListView* CxMenu::ListOf(const Level& level)
{
    // The handle is tested before the window pointer is used, since level windows are flagged to
    // delete themselves and the pointer may outlive its object.
    if (!level.Alive())
        return nullptr;
    return dynamic_cast<CxListView*>(level.window->FindCtrlByName(kMenuListName, false));
}

// The rows leave the list without being deleted, and keep no link to it:
// the list goes with its window later, perhaps after the rows joined another.
void CxMenu::EmptyList(CxListView* list)
{
    if (!list)
        return;
    list->Detach();
    list->SetParent(nullptr);
    // Row 0 is fetched anew on each pass because each removal shortens the list; a rising index
    // would skip rows.
    while (list->GetItemCount() > 0) {
        CxListItem* item = list->GetItem(0);
        list->RemoveItem(item, false);
        item->SetParent(nullptr);
    }
}

void CxMenu::Popup(bool show, CxRect rect, bool activate, bool* visibleFlag)
{
    // Unlike PopupFor this leaves m_owner alone, so an owner set earlier stays in force until
    // Close clears it.
    CheckOwnerThread();
    if (!show) {
        Close();
        return;
    }
    m_activate = activate;
    m_visibleFlag = visibleFlag;
    DoPopup(rect, activate);
}

void CxMenu::PopupFor(CxRect rect, ui::HWND owner, bool activate, bool* visibleFlag)
{
    CheckOwnerThread();
    // Stored before DoPopup, which reads the owner when it creates the menu's hidden window.
    m_owner = owner;
    m_activate = activate;
    m_visibleFlag = visibleFlag;
    DoPopup(rect, activate);
}

CxListView* CxMenu::NewList(bool withImages)
{
    auto* list = new CxListView;
    // The rows belong to m_items and must survive the list, which is thrown away at each close.
    list->SetOwnsItems(false);
    list->SetName(kMenuListName);
    if (withImages)
        list->SetStateImages(m_listBkImage.id, m_listBkImage.type, -1, L"PNG", -1, L"PNG", -1, L"PNG");
    return list;
}

void CxMenu::SetupLevelList(CxListView* list, intptr_t key)
{
    list->SetScrollBarWidth(m_listScrollBarWidth);
    list->SetStyleFlags(m_listStyleFlags);
    // The four states go in the order normal, hover, pressed, disabled, the same order
    // SetScrollSkinAlphas fills. Lists read the skins only here, so a later change shows at the
    // next list made.
    for (const auto& [part, skin] : m_scrollSkins) {
        const auto& s = skin.states;
        list->SetScrollImages(part, s[0].id, s[0].type, s[1].id, s[1].type, s[2].id, s[2].type, s[3].id, s[3].type);
        list->SetScrollAlphas(part, s[0].alpha, s[1].alpha, s[2].alpha, s[3].alpha);
    }
    // Takes just the rows filed under this key and appends them; inserting before null means at
    // the end.
    auto [first, last] = m_items.equal_range(key);
    for (auto it = first; it != last; ++it) {
        it->second->SetFocusable(true);
        list->InsertItemBefore(it->second, nullptr);
    }
}

CxUiMenu* CxMenu::NewLevelWindow(intptr_t)
{
    // The caller has to create the window and enter it in m_levels, otherwise no close path finds
    // it. A background file, once set, wins over the resource id.
    auto* window = new CxUiMenu(true);
    window->SetSelfDeleteFlag(true);
    if (!m_bkImage.path.empty())
        window->SetBkImageFile(m_bkImage.path);
    else
        window->SetBkImage(m_bkImage.id);
    window->SetBkDrawMode(GetBkDrawMode());
    window->SetOwnerWnd(GetHwnd(), false);
    return window;
}

void CxMenu::PlaceList(CxUiMenu* window, CxListView* list)
{
    // The list's rectangle comes from the client area, so the window must exist and have its final
    // size. A client area of 200 by 100 with padding 5 and 6 gives a list from (5, 6) to (195,
    // 94).
    ui::RECT c;
    ui::GetClientRect(window->GetHwnd(), &c);
    CxRect inner(c.left + PadX(), c.top + PadY(), c.right - PadX(), c.bottom - PadY());
    list->SetRect(inner, false);
    list->SetLayoutRect(CxRect(inner.left, inner.top, 0, 0), false);
}

void CxMenu::DoPopup(CxRect rect, bool activate)
{
    // The offset moves the left edge but not the right one: with left 100, width 200 and an offset
    // of 5 the window spans 95 to 300. A negative height becomes 0, which asks for the height to
    // be measured below.
    const int off = UiLib::ScaleByDpi(static_cast<int16_t>(m_popupOffset & 0xFFFF));
    const int w = rect.IsDpiScaled() ? rect.Width() : UiLib::ScaleByDpi(rect.Width());
    const int h = rect.IsDpiScaled() ? rect.Height() : UiLib::ScaleByDpi(rect.Height());
    rect.left -= off;
    rect.right = rect.left + w + off;
    rect.bottom = rect.top + std::max(h, 0);

    // Closes open sub-menus but keeps a live top level with its rows, so popping up an open menu
    // again moves it and doesn't rebuild it.
    CxUiMenu* top = CloseSubMenus(false);
    CxListView* list = nullptr;
    if (top && GetHwnd() && ui::IsWindow(GetHwnd())) {
        list = dynamic_cast<CxListView*>(top->FindCtrlByName(kMenuListName, false));
    } else {
        // Also removes remains, such as a top level whose hidden menu window has died. The focus
        // is noted next, before any new window can take it, for kMsgMenuRestoreFocus.
        DestroyLevelWindows();
        m_focusBefore = ui::GetFocus();
        if (m_visibleFlag)
            *m_visibleFlag = true;
        list = NewList(true);
        SetupLevelList(list, kMenuTopLevel);
        list->SortItems(0, &ItemOrder);
        if (!GetHwnd() || !ui::IsWindow(GetHwnd())) {
            Create(0, CxRect(0, 0, 10, 10), L"", kMenuWindowStyle, kMenuWindowExStyle);
            // A menu that isn't activated never receives the focus, so it can't notice losing it;
            // the owner's focus is watched in its place. The target is set first so that no focus
            // loss goes unreported.
            if (m_owner && !activate) {
                m_ownerWatcher.SetNotifyTarget(GetHwnd());
                m_ownerWatcher.SubclassWindow(m_owner);
            }
        }
        top = NewLevelWindow(kMenuTopLevel);
        ui::HWND hwnd = top->Create(0, rect, L"", ui::WS_POPUP, kTopLevelExStyle);
        if (!hwnd) {
            delete list;
            return;
        }
        m_levels[kMenuTopLevel] = Level { top, hwnd };
    }

    if (rect.bottom == 0 || rect.Height() == 0) {
        // A provisional bottom gives the list a tall rectangle to be measured in; the real one
        // follows. With top 300, content 120 and vertical padding 6 the bottom becomes 432. The
        // height limit caps the content only, so a limit of 100 gives 412.
        rect.bottom = ScreenHeight();
        int content = list ? list->GetContentHeight(rect) : 0;
        content = std::min(content, m_maxListHeight);
        rect.bottom = rect.top + content + 2 * PadY();
    }

    const CxRect screen = UiLib::GetVirtualScreenRect();
    const ui::POINT cursor = Cursor();
    const CxRect work = UiLib::GetWorkAreaAtPoint(cursor.x, cursor.y);
    // Sideways the menu may use the whole virtual screen, but vertically it keeps to the work area
    // of the monitor under the cursor. On a virtual screen from 0 to 1920, a menu 200 wide asked
    // for at 1800 moves to 1720.
    if (m_keepOnScreen) {
        const int width = rect.Width();
        const int height = rect.Height();
        int x = rect.left;
        if (x < screen.left)
            x = screen.left;
        else if (x + width > screen.right)
            x = screen.right - width;
        int y = rect.top;
        if (y < work.top)
            y = work.top;
        else if (y + height > work.bottom)
            y = work.bottom - height;
        rect = CxRect(x, y, x + width, y + height, rect.IsDpiScaled());
    }

    // The size is set before PlaceList, which reads the client area.
    ui::SetWindowPos(top->GetHwnd(), 0, rect.left, rect.top, rect.Width(), rect.Height(),
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    if (list) {
        top->AddCtrl(list, true);
        PlaceList(top, list);
    }
    ui::ShowWindow(top->GetHwnd(), activate ? ui::SW_SHOW : ui::SW_SHOWNOACTIVATE);
    if (activate)
        ui::SetForegroundWindow(top->GetHwnd());
}

void CxMenu::OpenSubMenu(CxListItem* item)
{
    // The row's address is the key of its sub-menu. Rows without rows of their own stop here, and
    // so does a repeated hover over a row whose sub-menu is open; a dead entry is passed over and
    // overwritten further down.
    const auto key = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(item));
    if (!m_items.count(key))
        return;
    if (auto it = m_levels.find(key); it != m_levels.end() && it->second.Alive())
        return;
    CxListView* list = NewList(false);
    SetupLevelList(list, key);
    list->SortItems(0, &ItemOrder);

    // The row's corners are turned from its host window's coordinates into screen coordinates. The
    // sub-menu starts at the row's right edge, level with its top and as wide as the row: a row
    // from 100 to 300 gives 300 to 500.
    const CxRect& at = item->GetRect();
    ui::POINT corners[2] = { { at.left, at.top }, { at.right, at.bottom } };
    ui::MapWindowPoints(item->GetHostWindow(), 0, corners, 2);
    const CxRect r(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    CxRect s(r.right, r.top, r.right + r.Width(), 0);

    CxUiMenu* window = NewLevelWindow(key);
    s.bottom = ScreenHeight();
    s.bottom = s.top + list->GetContentHeight(s) + 2 * PadY();

    const CxRect work = PrimaryWorkArea();
    int dy = 0;
    if (work.top < 0)
        dy = work.top;
    else if (work.bottom < s.bottom)
        dy = -s.Height() - kSubMenuLift;
    int dx = 0;
    if (work.left < 0)
        dx = work.left;
    else if (work.right < s.right)
        dx = -s.Width() - r.Width();
    s = CxRect(s.left + dx, s.top + dy, s.right + dx, s.bottom + dy);

    ui::HWND hwnd = window->Create(0, s, L"", ui::WS_POPUP, kSubLevelExStyle);
    if (!hwnd) {
        delete list;
        return;
    }
    // Recorded before the window is filled and shown, so lookups by key or handle already find the
    // level.
    m_levels[key] = Level { window, hwnd };
    ui::SetWindowPos(hwnd, 0, 0, 0, s.Width(), s.Height(), ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    window->AddCtrl(list, true);
    PlaceList(window, list);
    ui::ShowWindow(hwnd, ui::SW_SHOWNOACTIVATE);
}

void CxMenu::CloseSubMenu(CxListItem* item)
{
    const auto key = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(item));
    auto it = m_levels.find(key);
    if (it == m_levels.end())
        return;
    if (!it->second.Alive()) {
        m_levels.erase(it);
        return;
    }
    if (!CursorIn(it->second.hwnd, Cursor())) {
        // Copied and erased first, so messages sent during DestroyWindow no longer find this
        // level. The rows are taken out before the window goes, because m_items still holds them
        // for the next opening.
        Level level = it->second;
        m_levels.erase(it);
        EmptyList(ListOf(level));
        ui::DestroyWindow(level.hwnd);
        return;
    }
    // The pointer went into the sub-menu: its parent row stays marked.
    for (const auto& [k, level] : m_levels)
        if (level.Alive() && level.hwnd == item->GetHostWindow()) {
            // The mark has a second use: kMsgOwnerMouseLeft finds the open sub-menu through the
            // selected row of its parent list.
            if (CxListView* list = ListOf(level))
                list->SetSelectedItem(item);
            break;
        }
}

// Destroys the windows of the sub-levels and reduces m_levels to the top level, whose window is
// returned, or null if none is alive. With emptyTop the top window stays open but gives up its
// rows, so they can be deleted.
CxUiMenu* CxMenu::CloseSubMenus(bool emptyTop)
{
    Level top;
    for (auto it = m_levels.rbegin(); it != m_levels.rend(); ++it) {
        const Level& level = it->second;
        if (!level.Alive())
            continue;
        if (it->first != kMenuTopLevel || emptyTop)
            EmptyList(ListOf(level));
        if (it->first == kMenuTopLevel)
            top = level;
        else
            ui::DestroyWindow(level.hwnd);
    }
    m_levels.clear();
    if (!top.window)
        return nullptr;
    m_levels[kMenuTopLevel] = top;
    return top.window;
}

void CxMenu::DestroyLevelWindows()
{
    std::map<intptr_t, Level> levels;
    // Swapped out first, so messages sent while the windows die see no open levels, and a nested
    // close has nothing to walk.
    levels.swap(m_levels);
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!it->second.Alive())
            continue;
        EmptyList(ListOf(it->second));
        ui::DestroyWindow(it->second.hwnd);
    }
    // The hidden window goes after the levels it owns. Its WM_DESTROY also removes the message
    // filter.
    if (GetHwnd() && ui::IsWindow(GetHwnd()))
        Destroy();
    m_ownerWatcher.UnsubclassWindow();
}

void CxMenu::Close()
{
    CheckOwnerThread();
    // The caller's flag must stay valid until here; it is written one last time and then
    // forgotten. The rows and the callback are kept, so the same menu can pop up again.
    if (m_visibleFlag)
        *m_visibleFlag = false;
    m_activate = true;
    m_focusBefore = 0;
    m_owner = 0;
    m_visibleFlag = nullptr;
    DestroyLevelWindows();
}

void CxMenu::AddItem(CxListItem* item)
{
    CheckOwnerThread();
    if (!item)
        return;
    // Overwrites the row's data with its sort number, so callers can't keep a value of their own
    // there. If the top level is open, the row also joins the live list at once.
    item->SetData(m_itemCounter++);
    m_items.emplace(kMenuTopLevel, item);
    auto it = m_levels.find(kMenuTopLevel);
    if (it == m_levels.end())
        return;
    if (CxListView* list = ListOf(it->second)) {
        item->SetFocusable(true);
        list->InsertItemBefore(item, nullptr);
        list->SortItems(0, &ItemOrder);
        list->SetLayoutDirty(true, false);
    }
}

// The key is the parent row's address. An open sub-menu isn't updated; the row appears when the
// level is next opened.
void CxMenu::AddItemToLevel(intptr_t key, CxListItem* item)
{
    CheckOwnerThread();
    if (!item)
        return;
    item->SetData(m_itemCounter++);
    m_items.emplace(key, item);
}

void CxMenu::RemoveItem(CxListItem* item)
{
    CheckOwnerThread();
    if (!item)
        return;
    const auto own = static_cast<intptr_t>(reinterpret_cast<uintptr_t>(item));
    for (auto it = m_levels.begin(); it != m_levels.end(); ++it) {
        CxListView* list = ListOf(it->second);
        if (list && list->RemoveItem(item, false)) {
            if (it->first == own)
                m_levels.erase(it);
            break;
        }
    }
    // Deletion is delayed because the call may come from a callback that is still handling this
    // very row.
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->second == item) {
            if (item->IsVisibleInTree())
                item->RepaintRect(item->GetRect());
            UiLib::DelayDelete(item);
            m_items.erase(it);
            break;
        }
}

// Either branch takes the rows out of the lists before they are handed over for deletion. Without
// close the top window stays on screen, empty. Numbering starts again at 0, which is fine as no
// older row remains to compare with.
void CxMenu::RemoveAllItems(bool close)
{
    if (close)
        Close();
    else
        CloseSubMenus(true);
    for (auto& [key, item] : m_items)
        UiLib::DelayDelete(item);
    m_items.clear();
    m_itemCounter = 0;
}

// Unlike RemoveAllItems(false) this leaves the sub-level windows open too, stripped of their
// controls.
void CxMenu::ClearAll()
{
    CheckOwnerThread();
    for (auto& [key, level] : m_levels) {
        if (!level.Alive())
            continue;
        EmptyList(ListOf(level));
        level.window->RemoveAllCtrls();
    }
    for (auto& [key, item] : m_items)
        UiLib::DelayDelete(item);
    m_items.clear();
    m_itemCounter = 0;
}

// Puts a new list into the open top window at its present size, without measuring again. It
// doesn't take an old list out, so ClearAll or RemoveAllItems(false) should come first. Returns
// false when no top level is open.
bool CxMenu::RebuildTopList()
{
    CheckOwnerThread();
    CxUiMenu* top = GetTopWindow();
    if (!top)
        return false;
    CxListView* list = NewList(false);
    SetupLevelList(list, kMenuTopLevel);
    list->SortItems(0, &ItemOrder);
    top->AddCtrl(list, true);
    PlaceList(top, list);
    ui::ShowWindow(top->GetHwnd(), ui::SW_SHOWNOACTIVATE);
    return true;
}

// If several rows share a name, the first in table order is returned. The menu still owns it.
CxListItem* CxMenu::FindItemByName(const std::wstring& name) const
{
    for (const auto& [key, item] : m_items)
        if (item->GetName() == name)
            return item;
    return nullptr;
}

CxListItem* CxMenu::FindItemById(int id) const
{
    for (const auto& [key, item] : m_items)
        if (item->GetId() == id)
            return item;
    return nullptr;
}

void CxMenu::SetItemEnabled(int id, bool enabled)
{
    if (CxListItem* item = FindItemById(id))
        item->SetEnabled(enabled);
}

// Null for a closed level as well as for one whose window has died but is still in the table.
CxUiMenu* CxMenu::GetLevelWindow(intptr_t key) const
{
    auto it = m_levels.find(key);
    return it != m_levels.end() && it->second.Alive() ? it->second.window : nullptr;
}

CxUiMenu* CxMenu::GetTopWindow() const { return GetLevelWindow(kMenuTopLevel); }

ui::HWND CxMenu::GetTopWindowHandle() const
{
    CxUiMenu* top = GetTopWindow();
    return top && GetHwnd() && ui::IsWindow(GetHwnd()) ? top->GetHwnd() : 0;
}

bool CxMenu::HasFocus() const
{
    // GetFocus knows only this thread's windows, so the answer is also false when another thread
    // or program has the focus.
    ui::HWND focus = ui::GetFocus();
    for (const auto& [key, level] : m_levels)
        if (level.Alive() && focus && level.hwnd == focus)
            return true;
    return false;
}

// Uses the rows' current rectangles, so the result means something only after the level has been
// laid out.
int CxMenu::GetLevelWidth(intptr_t key) const
{
    int widest = 0;
    auto [first, last] = m_items.equal_range(key);
    for (auto it = first; it != last; ++it)
        widest = std::max(widest, it->second->GetRect().Width());
    return widest + PadX() + PadY();
}

// Covers the visible rows of all levels, not just the top one; with none visible the result is 0.
int CxMenu::GetMaxItemTextWidth() const
{
    int widest = 0;
    for (const auto& [key, item] : m_items) {
        if (!item->IsVisibleInTree())
            continue;
        CxRect measured;
        UiLib::MeasureText(&measured, item->GetText(), gfx::Rect { 0, 0, kTextMeasureWidth, kTextMeasureHeight },
                           *item->GetFont(), item->GetWndContext(), gfx::DT_SINGLELINE, false);
        widest = std::max(widest, measured.Width());
    }
    return widest;
}

// The type is ignored. The id is used by level windows made later, and only while no background
// file is set.
void CxMenu::SetBkImage(int id, const std::wstring&) { m_bkImage.id = id; }

void CxMenu::SetBkImageFile(const std::wstring& path)
{
    // An empty path is ignored, so a file once set can be replaced here but not cleared.
    if (!path.empty())
        m_bkImage.path = path;
}

void CxMenu::SetListBkImage(int id, const std::wstring& type)
{
    m_listBkImage.id = id;
    m_listBkImage.type = type;
}

void CxMenu::SetPadding(int32_t packed)
{
    // Each half is read as a signed 16-bit number, scaled and packed again; the mask stops a
    // negative x from spilling into y. The stored value is already in pixels, so feeding
    // GetPadding back in would scale it twice. At double scale 0x00060005 becomes 0x000C000A.
    const int x = UiLib::ScaleByDpi(static_cast<int16_t>(packed & 0xFFFF));
    const int y = UiLib::ScaleByDpi(static_cast<int16_t>((static_cast<uint32_t>(packed) >> 16) & 0xFFFF));
    m_padding = static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16));
}

void CxMenu::SetScrollSkin(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                           const std::wstring& type2, int id3, const std::wstring& type3)
{
    if (m_scrollSkins.count(part))
        return;
    CxMenuScrollSkin skin;
    skin.part = part;
    // Each state starts fully opaque; SetScrollSkinAlphas works only after this has created the
    // part.
    skin.states[0] = { id0, 1.0f, type0 };
    skin.states[1] = { id1, 1.0f, type1 };
    skin.states[2] = { id2, 1.0f, type2 };
    skin.states[3] = { id3, 1.0f, type3 };
    m_scrollSkins.emplace(part, skin);
}

void CxMenu::SetScrollSkinAlphas(int part, float normal, float hover, float pressed, float disabled)
{
    auto it = m_scrollSkins.find(part);
    if (it == m_scrollSkins.end())
        return;
    const float alphas[4] = { normal, hover, pressed, disabled };
    for (int i = 0; i < 4; ++i)
        it->second.states[i].alpha = alphas[i];
}

bool CxMenu::FilterMouseDown(const ui::MSG* msg)
{
    // The window test keeps clicks made while the menu is closed from running Close again. The
    // host goes on to handle the press itself.
    if (msg && GetHwnd() && ui::IsWindow(GetHwnd()) && msg->message == ui::WM_LBUTTONDOWN)
        CloseIfCursorOutside();
    return false;
}

bool CxMenu::CursorInside(const Level& level) const { return level.Alive() && CursorIn(level.hwnd, Cursor()); }

// Returns true only if it closed the menu. With no level open the cursor counts as outside. An
// exception becomes false, so the caller doesn't swallow the message.
bool CxMenu::CloseIfCursorOutside()
{
    try {
        for (const auto& [key, level] : m_levels)
            if (CursorInside(level))
                return false;
        Close();
        return true;
    } catch (...) {
        return false;
    }
}

// Looks through all rows, including those of sub-menus that aren't open; the first match wins and
// 0 means no shortcut. Letter keys arrive as capitals, so a row with 'a' (97) matches key 65
// through the subtraction of 32.
bool CxMenu::Shortcut(ui::WPARAM key)
{
    const auto k = static_cast<int64_t>(key);
    for (const auto& [level, item] : m_items) {
        const int c = item->GetShortcutKey();
        if (c == 0 || (k != c && k != c - 32))
            continue;
        if (m_callback) {
            bool dummy = true;
            m_callback->OnMenuCommand(kMsgOwnerItemClicked, reinterpret_cast<ui::WPARAM>(item), 0, dummy);
        }
        return true;
    }
    return false;
}

void CxMenu::Navigate(const Level& level, ui::WPARAM key)
{
    CxListView* list = ListOf(level);
    if (!list)
        return;
    if (key == static_cast<ui::WPARAM>(ui::VK_RETURN)) {
        // Enter is handed to the list as a key press, so the list itself decides what choosing the
        // hot row means.
        ui::LRESULT result = 0;
        list->HandleMessage(ui::WM_KEYDOWN, ui::VK_RETURN, 0, &result);
    } else if (key == static_cast<ui::WPARAM>(ui::VK_UP)) {
        list->HotItemPrev();
    } else if (key == static_cast<ui::WPARAM>(ui::VK_DOWN)) {
        list->HotItemNext();
    }
}

bool CxMenu::PreTranslateMessage(ui::MSG* msg)
{
    if (!msg)
        return false;
    if (msg->message == ui::WM_KEYUP) {
        for (const auto& [key, level] : m_levels) {
            if (!level.Alive() || level.hwnd != msg->hwnd)
                continue;
            Level copy = level; // the callback may close the menu
            // The callback may run Close, which empties m_levels. The copy then has a dead handle,
            // so Navigate does nothing, and returning at once keeps the loop from using a lost
            // iterator.
            Shortcut(msg->wParam);
            Navigate(copy, msg->wParam);
            return true;
        }
        return false;
    }
    if (msg->message == ui::WM_LBUTTONDOWN && GetHwnd() && ui::IsWindow(GetHwnd()))
        return CloseIfCursorOutside();
    return false;
}

bool CxMenu::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                  ui::LRESULT& result, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    // Only rows of this menu are acted on: a posted row may have gone since.
    auto knownItem = [this](ui::WPARAM w) -> CxListItem* {
        // The pointer is only compared, never followed, since its row may be deleted. Both sides
        // are compared as CxAncestor pointers, because a base part can have a different address
        // from the whole object.
        auto* control = reinterpret_cast<CxAncestor*>(w);
        for (const auto& [key, item] : m_items)
            if (control && static_cast<CxAncestor*>(item) == control)
                return item;
        return nullptr;
    };
    bool handled = true;
    result = 0;
    switch (msg) {
    case ui::WM_CREATE:
        // The filter is on the loop exactly as long as the hidden window exists. Returning false
        // leaves the message to further handling.
        if (m_messageLoop)
            m_messageLoop->AddMessageFilter(this);
        return false;
    case ui::WM_DESTROY:
        if (m_messageLoop)
            m_messageLoop->RemoveMessageFilter(this);
        return false;
    case ui::WM_KILLFOCUS:
        // Comes from the owner watcher as well as from this window's own loss of focus.
        CloseIfCursorOutside();
        return false;
    // Answered without any action: the menu's keys work on key-up, in PreTranslateMessage.
    case ui::WM_KEYDOWN:
    case kMsgItemHovered:
        result = 1;
        return true;
    case kMsgMenuClose:
        Close();
        result = 1;
        return true;
    case kMsgMenuRestoreFocus:
        // Close resets the remembered window to 0, so this message must be handled before the menu
        // closes.
        ui::SetFocus(m_focusBefore);
        result = 1;
        return true;
    case kMsgOwnerItemClicked:
        if (!m_callback || !knownItem(wParam))
            return true;
        m_callback->OnMenuCommand(msg, wParam, static_cast<ui::LPARAM>(hwnd), handled);
        result = 1;
        return handled;
    case kMsgOwnerFocusLost: {
        if (!m_callback)
            return true;
        // Focus moving from one level to another is not reported, but the check for a cursor
        // outside runs either way.
        if (!HasFocus())
            m_callback->OnMenuCommand(msg, wParam, lParam, handled);
        CloseIfCursorOutside();
        result = 1;
        return handled;
    }
    case kMsgOwnerHotItem: {
        // Without a callback, hovering opens no sub-menu.
        if (!m_callback)
            return true;
        m_callback->OnMenuCommand(msg, wParam, lParam, handled);
        // Looked up after the callback, which may have removed the row.
        if (CxListItem* item = knownItem(wParam)) {
            if (lParam)
                OpenSubMenu(item);
            else
                CloseSubMenu(item);
        }
        result = 1;
        return handled;
    }
    case kMsgOwnerMouseLeft: {
        if (!m_callback)
            return true;
        m_callback->OnMenuCommand(msg, wParam, lParam, handled);
        result = 0;
        for (const auto& [key, level] : m_levels) {
            if (!level.Alive() || static_cast<ui::WPARAM>(level.hwnd) != wParam)
                continue;
            // The result is 1 while the cursor is still in this level or in the open sub-menu of
            // its selected row, and 0 once it has left both.
            if (CursorInside(level)) {
                result = 1;
            } else if (CxListView* list = ListOf(level); list && list->GetSelectedItem()) {
                auto sub = m_levels.find(static_cast<intptr_t>(reinterpret_cast<uintptr_t>(list->GetSelectedItem())));
                if (sub != m_levels.end() && CursorInside(sub->second))
                    result = 1;
            }
            break;
        }
        return handled;
    }
    default:
        return false;
    }
}
