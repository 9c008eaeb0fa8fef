#pragma once
// CxMenu: the pop-up menu of the library (the rich edit's context menu, the
// drop-down box's list, the windows' menus). The caller makes the rows
// (CxListItem, with id, text, colours and a shortcut character), hands them to
// the menu with a callback and pops it up at a screen rectangle. The menu's
// own window is a hidden pop-up that owns one level window (CxUiMenu) per open
// level, each holding one list named "CxMenuListView"; hovering a row that has
// rows of its own opens its sub-menu beside it. The menu owns the rows; the
// level windows and lists are made at every pop-up and go at every close.
// It reports through IMenuCallBack and never closes itself on a choice: the
// callback decides. UI thread of the menu only (checked in test builds).
//
// Level keys are full-width integers: 1 is the top level, a sub-menu's key
// is its parent row's address. Both tables walk by ascending key, and within
// one key in the order of insertion.

#include "uilib/windows/core_ui.h"
#include "uilib/controls/list_item.h"
#include "uilib/controls/list_view.h"
#include "uilib/base/message_loop.h"
#include "uilib/windows/ui_menu.h"

#include "platform/ui/types.h"

#include <cstdint>
#include <map>
#include <string>

inline constexpr ui::UINT kMsgMenuClose = 3208;
inline constexpr ui::UINT kMsgMenuRestoreFocus = 1530;
inline constexpr intptr_t kMenuTopLevel = 1;
inline constexpr int kMenuMaxListHeight = 9999;
inline constexpr const wchar_t* kMenuListName = L"CxMenuListView";

// The receiver of a menu's notifications: 1425 a row was chosen (wParam the
// row; lParam the menu window, 0 for a shortcut key), 1426 a level lost the
// focus to a window outside the menu, 1427 a row became (lParam 1) or stopped
// being (0) hot, 1428 the mouse left a level (wParam the level window).
// handled is the message's handled flag, which the callback may clear.
class IMenuCallBack {
public:
    virtual ~IMenuCallBack() = default;
    virtual int OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) = 0;
};

// A resource image: id -1 is none.
struct CxMenuImageRef {
    int id { -1 };
    std::wstring type;
    std::wstring path;
};

// The images of one scroll-bar part of the level lists, by state.
struct CxMenuScrollSkin {
    struct State {
        int id { 0 };
        float alpha { 1.0f };
        std::wstring type;
    };
    int part { 0 };
    State states[4];
};

// Watches a window it does not own (subclassing it) and posts WM_KILLFOCUS
// to its target when that window loses the focus.
class CxMenuSubWindow {
public:
    ~CxMenuSubWindow() { UnsubclassWindow(); }
    void SetNotifyTarget(ui::HWND target) { m_target = target; }
    bool SubclassWindow(ui::HWND hwnd);
    void UnsubclassWindow();
    ui::HWND GetWatched() const { return m_watched; }

private:
    static ui::LRESULT WatchProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    ui::HWND m_target { 0 };
    ui::HWND m_watched { 0 };
    ui::WNDPROC m_previous { nullptr };
};

class CxMenu : public CxCoreUi, public CxMessageFilter {
public:
    using ItemTable = std::multimap<intptr_t, CxListItem*>;

    CxMenu();
    ~CxMenu() override;

    // show false closes the menu; otherwise pops it up at rect (screen
    // pixels; the size is scaled unless rect says it is).
    void Popup(bool show, CxRect rect, bool activate, bool* visibleFlag);
    // As Popup; with an owner and activate false, the owner's focus loss
    // closes the menu when the cursor is outside it.
    void PopupFor(CxRect rect, ui::HWND owner, bool activate, bool* visibleFlag);
    void Close();
    void SetCallBack(IMenuCallBack* callback) { m_callback = callback; }

    // Rows: the menu takes them over and numbers them in the order added.
    void AddItem(CxListItem* item);
    void AddItemToLevel(intptr_t key, CxListItem* item);
    void RemoveItem(CxListItem* item);
    void RemoveAllItems(bool close);
    void ClearAll();
    bool RebuildTopList();
    CxListItem* FindItemByName(const std::wstring& name) const;
    CxListItem* FindItemById(int id) const;
    void SetItemEnabled(int id, bool enabled);
    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    const ItemTable& GetItems() const { return m_items; }

    CxUiMenu* GetTopWindow() const;
    ui::HWND GetTopWindowHandle() const;
    // The open level windows by key.
    CxUiMenu* GetLevelWindow(intptr_t key) const;
    bool HasFocus() const;
    int GetLevelWidth(intptr_t key) const;
    int GetMaxItemTextWidth() const;

    void SetBkImage(int id, const std::wstring& type);
    void SetBkImageFile(const std::wstring& path);
    void SetListBkImage(int id, const std::wstring& type);
    // Low word horizontal, high word vertical, each signed and scaled here.
    void SetPadding(int32_t packed);
    int32_t GetPadding() const { return m_padding; }
    // Low word: how far the top level reaches left of the requested left
    // (scaled at each pop-up).
    void SetPopupOffset(int32_t packed) { m_popupOffset = packed; }
    void SetMaxHeight(int height) { m_maxListHeight = height; }
    void SetKeepOnScreen(bool keep) { m_keepOnScreen = keep; }
    bool IsKeepOnScreen() const { return m_keepOnScreen; }
    void SetListScrollBarWidth(int width) { m_listScrollBarWidth = width; }
    void SetListStyleFlags(int flags) { m_listStyleFlags = flags; }
    // A second skin for a part is ignored; alphas change an existing part only.
    void SetScrollSkin(int part, int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                       const std::wstring& type2, int id3, const std::wstring& type3);
    void SetScrollSkinAlphas(int part, float normal, float hover, float pressed, float disabled);
    const std::map<int, CxMenuScrollSkin>& GetScrollSkins() const { return m_scrollSkins; }
    // The loop the menu joins as a message filter while its window exists.
    void SetMessageLoop(CxMessageLoop* loop) { m_messageLoop = loop; }
    void SetId(int id) override { m_menuId = id; }
    int GetId() const { return m_menuId; }
    // For hosts that forward their own messages; always false.
    bool FilterMouseDown(const ui::MSG* msg);
    bool CloseIfCursorOutside();

    // CxMessageFilter: key-ups of the levels (shortcuts, Enter, arrows) and
    // presses anywhere (outside the menu: close and swallow).
    bool PreTranslateMessage(ui::MSG* msg) override;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;

private:
    struct Level {
        CxUiMenu* window { nullptr };
        ui::HWND hwnd { 0 };
        bool Alive() const;
    };

    void DoPopup(CxRect rect, bool activate);
    CxListView* NewList(bool withImages);
    void SetupLevelList(CxListView* list, intptr_t key);
    CxUiMenu* NewLevelWindow(intptr_t key);
    void PlaceList(CxUiMenu* window, CxListView* list);
    CxUiMenu* CloseSubMenus(bool emptyTop);
    void DestroyLevelWindows();
    void OpenSubMenu(CxListItem* item);
    void CloseSubMenu(CxListItem* item);
    static CxListView* ListOf(const Level& level);
    static void EmptyList(CxListView* list);
    int16_t PadX() const { return static_cast<int16_t>(m_padding & 0xFFFF); }
    int16_t PadY() const { return static_cast<int16_t>((static_cast<uint32_t>(m_padding) >> 16) & 0xFFFF); }
    bool CursorInside(const Level& level) const;
    bool Shortcut(ui::WPARAM key);
    void Navigate(const Level& level, ui::WPARAM key);

    int m_maxListHeight { kMenuMaxListHeight };
    ui::HWND m_focusBefore { 0 };
    ui::HWND m_owner { 0 };
    bool* m_visibleFlag { nullptr };
    bool m_activate { true };
    bool m_keepOnScreen { true };
    int m_itemCounter { 0 };
    int m_listScrollBarWidth { 0 };
    int m_listStyleFlags { 0 };
    std::map<int, CxMenuScrollSkin> m_scrollSkins;
    int32_t m_padding { 0 };
    int32_t m_popupOffset { 0x50005 };
    CxMenuImageRef m_listBkImage;
    CxMenuImageRef m_bkImage;
    IMenuCallBack* m_callback { nullptr };
    std::map<intptr_t, Level> m_levels;
    ItemTable m_items;
    CxMessageLoop* m_messageLoop { nullptr };
    int m_menuId { 0 };
    CxMenuSubWindow m_ownerWatcher;
};
