#pragma once
// CxRichEdit: every text field of the program, single-line inputs and the
// chat's input and history. It has no window of its own: it runs the text
// services under its own text host (CTxtWinHost), takes its window's
// messages through a message filter and reports to its owner through
// NotifyOwner. Without text services (creation failed, or destroyed) every
// operation answers its neutral value: 0, -1 for a selection, an empty text.
// UI thread of the hosting window only.

#include "uilib/paint/ancestor.h"
#include "uilib/windows/menu.h"
#include "uilib/windows/active_control.h"
#include "uilib/richedit/chat_bubbles.h"
#include "uilib/richedit/rich_edit_surface.h"
#include "uilib/windows/rich_impl.h"
#include "uilib/richedit/text_host.h"
#include "uilib/controls/scroll_bar.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/font.h"
#include "platform/richedit/formats.h"
#include "platform/richedit/rich_edit_ole.h"
#include "platform/ui/ime.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Codes the edit sends its owner beside the text services' own.
inline constexpr int kRichNotifyHScrollRange = 0x40000000;
inline constexpr int kRichNotifyVScrollBar = 0x40000001;
inline constexpr int kRichNotifyBubble = 0x40000002;
inline constexpr int kRichNotifyObjectDown = 0x40000003;
inline constexpr int kRichNotifyObjectDblClk = 0x40000004;
inline constexpr int kRichNotifyObjectPress = 0x40000007;
inline constexpr int kRichNotifyContextMenu = 0x40000008;
inline constexpr int kRichNotifyObjectHover = 0x40000009;
inline constexpr int kRichNotifyObjectUp = 0x4000000a;
inline constexpr int kRichNotifyMenuItem = 0x4000000b;
inline constexpr int kRichNotifyPasted = 0x4000000c;
inline constexpr int kRichNotifyFileList = 0x4000000d;
inline constexpr int kRichNotifyShortcut = 0x4000000e;
inline constexpr int kRichNotifyCharRejected = 0x4000000f;
inline constexpr int kRichNotifyWheelAtTop = 0x50000000;
inline constexpr int kRichNotifyWheelAtBottom = 0x50000001;
inline constexpr int kRichNotifyTextCut = 0x501;

// What the shortcut notice carries: Enter's data and value, Alt+S's.
inline constexpr int kRichEnterPlain = 0;
inline constexpr int kRichEnterShift = 16;
inline constexpr int kRichEnterCtrl = 17;
inline constexpr int kRichEnterValue = 13;
inline constexpr int kRichAltS = 0x53;
inline constexpr int kRichAltSValue = 18;

// Create's style bit that also turns number-only input on.
inline constexpr int kRichStyleNumberOnly = 0x800000;

// Ids of the context menu's own rows.
inline constexpr int kRichMenuUndo = 1;
inline constexpr int kRichMenuCut = 2;
inline constexpr int kRichMenuCopy = 3;
inline constexpr int kRichMenuPaste = 4;
inline constexpr int kRichMenuDelete = 5;
inline constexpr int kRichMenuSelectAll = 6;
inline constexpr int kRichMenuClear = 7;

// CHOOSEFONT flags of the format functions.
inline constexpr uint32_t CF_EFFECTS = 0x100;
inline constexpr uint32_t CF_NOFACESEL = 0x80000;
inline constexpr uint32_t CF_NOSTYLESEL = 0x100000;
inline constexpr uint32_t CF_NOSIZESEL = 0x200000;
inline constexpr uint32_t CF_NOSCRIPTSEL = 0x800000;

struct RichEditCharRange {
    int mode { 0 }; // 0 excluded, 1 allowed
    uint32_t first { 0 };
    uint32_t last { 0 };
};

struct RichEditKeyMessage {
    ui::UINT msg { 0 };
    ui::WPARAM wParam { 0 };
    ui::LPARAM lParam { 0 };
};

class CxRichEdit;
class CxHtmlFormat;
struct CxHtmlItem;
class CxRichOleCallBack;

// What a copy hands the clipboard besides "HTML Format": no block (the
// services copy by themselves), UTF-16 text, or a packed DIB of a picture.
struct StCopyData {
    enum Kind { kNone = 0, kText = 1, kDib = 2 };
    sys::HGLOBAL block { nullptr };
    int kind { kNone };
};

void SetRichEditFont(CxRichEdit* edit, int size, richedit::COLORREF colour, const std::wstring& face);

// An outside observer of the edit's key messages.
class RichEditKeyHook {
public:
    virtual int Before(CxRichEdit* edit, const RichEditKeyMessage& message) = 0; // non-zero swallows
    virtual void After(CxRichEdit* edit, const RichEditKeyMessage& message) = 0;

protected:
    ~RichEditKeyHook() = default;
};

struct RichEditCaret {
    gfx::HBITMAP bitmap { nullptr };
    ui::POINT position;
    ui::SIZE size;
    bool shown { false };
    bool enabled { true };
    int blinkTimer { 0 };
    uint32_t color { 0xFE333333 };
};

class CxRichEdit : public CxAncestor, public CxIMessageFilter, public IScrollImpl, public IRichImpl, public IMenuCallBack {
public:
    // Holds the update lock for a scope: owners wrap a burst of insertions
    // in it, and the bars follow the text once at its end.
    class UpdateGuard {
    public:
        explicit UpdateGuard(CxRichEdit& edit)
            : m_edit(edit)
        {
            m_edit.BeginUpdate();
        }
        ~UpdateGuard() { m_edit.EndUpdate(); }
        UpdateGuard(const UpdateGuard&) = delete;
        UpdateGuard& operator=(const UpdateGuard&) = delete;

    private:
        CxRichEdit& m_edit;
    };

    CxRichEdit();
    ~CxRichEdit() override;

    const char* GetTypeName() const override { return "RichEdit"; }
    int Create(ui::HWND parent, const CxRect& rect, int style) override;
    using CxAncestor::Create;
    void Attach(ui::HWND hostWindow, CxWndContext* context) override;
    void Detach() override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;

    // Text and selection.
    int GetTextLength();
    std::wstring GetText() const override;
    void SetText(const std::wstring& text, bool update) override;
    void SetText(const std::wstring& text) { SetText(text, false); }
    int SetSel(int start, int end);
    int SetSelRange(richedit::CHARRANGE range);
    bool GetSel(int* start, int* end);
    bool ReplaceSel(const std::wstring& text, bool canUndo);
    int InsertText(int cp, const std::wstring& text, bool canUndo, bool asBubble);
    bool InsertTextLimited(const std::wstring& text, bool canUndo, bool atSelection, bool asBubble);
    void InsertParagraphBreak(int lineSpacing, bool atEnd);
    std::wstring GetSelText();
    void GetRemainingLength(int* out);
    int GetLineCount();
    int GetFirstVisibleLine();
    int LineIndex(int line);
    int LineLength(int cp);
    int LineFromChar(int cp);
    ui::POINT PosFromChar(int cp);
    int CharFromPos(int x, int y);
    void ScrollCaret();
    bool HideSelection(bool hide);
    // Clipboard, undo and drag and drop (rich_edit_transfer.cpp). A copy puts
    // the selection on the clipboard as text, or the first picture in it as
    // a CF_DIB, then as "HTML Format"; a paste takes "HTML Format" with
    // pictures, then text, then pictures and file lists; password text never
    // leaves the edit.
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void DeleteSel();
    // The text services' own copy and paste.
    void CopyPlain();
    void PastePlain();
    // The copy's block: each object stands as its drag text or key; the first
    // picture (a 36-character key) with withImages makes the copy a DIB. The
    // caller owns the block.
    StCopyData GetDataToCopy(const std::wstring& text, int cp, bool withImages);
    // The selection as CF_UNICODETEXT without object characters, or as "HTML
    // Format"; the handle stays null when there is nothing (or a password).
    void GetDragAndDropData(uint32_t format, sys::STGMEDIUM* medium, const richedit::CHARRANGE* range);
    // A drop on the edit: format by value, an STGMEDIUM*, the point in the
    // host window's coordinates.
    bool DealDropDrag(void* format, void* medium, void* x, void* y) override;
    // Text index i stands at character position cp + i (in UTF-16 units).
    std::wstring StripObjectChars(const std::wstring& text, int cp);
    std::wstring ExpandObjectKeys(const std::wstring& text, int cp);
    void SetObjectTextForDrag(const std::wstring& key, const std::wstring& text);
    void* GetObjectDataByKey(const std::wstring& key);
    // Pasting (algorithms of the shortcut keys' paste).
    bool PasteText();
    bool PasteClipboardObjects();
    // Pictures by source: a "res://module/#id" path names a "PNG" of one of
    // the program's resource bundles (never a library to load), else a file.
    bool InsertImage(const std::wstring& path, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertResUrlImage(const std::wstring& url, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertResourceImage(int id, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertMemoryImage(const uint8_t* data, int size, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertExtObject(CxExOleInfo* info, const CxRect& size, const std::wstring& key, void* user, const std::wstring& tip);
    CxRichOleCallBack* GetOleCallback() const { return m_oleCallback.Get(); }
    ui::LRESULT SendMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) const;
    richedit::IRichEditOle* GetOleInterface();
    CTxtWinHost* GetTextHost() const { return m_host; }
    int FindText(uint32_t flags, richedit::FINDTEXTEXW* find);
    int GetCurTargetX();
    void GetNaturalSize(int* width, int* height);
    int GetLineHeight(const richedit::CHARFORMATW* format);

    // Formats.
    void GetDefaultCharFormat(richedit::CHARFORMATW* out);
    void GetDefaultCharFormat2(richedit::CHARFORMAT2W* out);
    void SetDefaultCharFormat(const richedit::CHARFORMATW& format);
    void SetSelCharFormat(const richedit::CHARFORMATW& format);
    void SetSelCharFormat2(const richedit::CHARFORMAT2W& format);
    void SetParaFormat2(richedit::PARAFORMAT2 format);
    void SetParaFormat(richedit::PARAFORMAT format);
    void GetParaFormat2(richedit::PARAFORMAT2* out);
    void GetParaFormat(richedit::PARAFORMAT* out);
    virtual void SetTextColor(uint32_t argb);
    void OnFontChanged();

    // Properties.
    void SetReadOnly(bool on);
    bool IsReadOnly() const;
    void SetPassword(bool on);
    bool IsPassword() const;
    void SetRichText(bool on);
    bool IsRichText() const;
    // Reads its two numbers as (remove, add).
    void ModifyStyle(int remove, int add) override;
    void RemoveScrollStyle(int bar, int flags);
    void LimitText(int limit);
    void SetAllowInsertObject(bool allow);
    void SetNumberOnly(bool on);
    void AddInputFilter(int key, int mode, uint32_t first, uint32_t last);
    void RemoveInputFilter(int key);
    bool IsCharAllowed(wchar_t c) const;
    std::wstring FilterText(const wchar_t* text) const;
    void SetImeDisabled(bool disabled) { m_imeAllowed = !disabled; }
    bool IsImeAllowed() const { return m_imeAllowed; }
    void SetKeyHook(RichEditKeyHook* hook) { m_keyHook = hook; }
    void SetInset(const CxRect& insets, bool scale) override;
    void SetRect(const CxRect& rect, bool scale) override;
    CxRect GetTextRect() const;
    ui::RECT GetHostClientRect() const;
    void SetScrollBarSize(int cx, int cy);
    void SetCaretColor(uint32_t argb) { m_caret.color = argb; }
    void EnableCaret(bool on) { m_caret.enabled = on; }
    void SetCaretEnabled(bool on) { EnableCaret(on); }
    RichEditCaret* GetCaret() { return &m_caret; }
    void SetObjectMargins(ui::SIZE margins);
    ui::SIZE GetObjectMargins() const { return m_objectMargins; }
    void BeginUpdate() { m_updating = true; }
    void EndUpdate();
    bool IsUpdating() const { return m_updating; }
    void SetFrozen(bool frozen) { m_frozen = frozen; }
    bool IsFrozen() const { return m_frozen; }
    void SetOffscreenDraw(bool on) { m_offscreen = on; }
    const RichEditSurface& GetSurface() const { return m_surface; }
    void SetTransparentBackground(bool on);
    // The names the drop-down box uses.
    void SetTransparent(bool on) { SetTransparentBackground(on); }
    static void SetDefaultFont(CxRichEdit* edit, int size, richedit::COLORREF colour, const std::wstring& face)
    {
        SetRichEditFont(edit, size, colour, face);
    }
    CxScroll& GetVScroll() { return m_vScroll; }
    CxScroll& GetHScroll() { return m_hScroll; }

    // Chat bubbles.
    void SetBubbleMode(bool on) { m_bubbleMode = on; }
    bool IsBubbleMode() const { return m_bubbleMode; }
    CxRichEx* GetRichEx() { return &m_richEx; }
    void NotifyBubble(CxBubbleItem* item) { NotifyOwner(kRichNotifyBubble, item, 0); }

    // Scrolling.
    bool GetScrollInfo(StScrollInfo* out, int barKind);
    bool HasScrollRange(int barKind);
    void ScrollBarSetPos(int barKind, int pos);
    bool IsScrolledToBottom();
    void ScrollToBottomLater();
    void KeepAtBottom();
    bool IsScrollToBottomPending() const { return m_scrollToBottom; }
    void ClearScrollToBottom() { m_scrollToBottom = false; }

    // Mouse capture and input.
    bool HasCapture() const;
    void CaptureMouse();
    void ReleaseMouse();
    // Non-zero when the key or message was taken (undo, clipboard, Enter, Alt+S).
    int HandleShortcutKeys(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    // Offers a mouse message to the object under the point. Mode bits: 1 a
    // click (the owner hears of it), 2 a hit test, 4 hide the tool tip off objects.
    int RouteMouseToObject(int mode, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int code);

    // Objects in the text (rich_edit_objects.cpp). False only for a caught
    // COM error (shown in a box) or a null bitmap; a missing storage, OLE
    // interface or client site inserts nothing and answers true.
    bool InsertBitmapObject(gfx::HBITMAP bitmap, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertFileObject(const std::wstring& path, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertResourceObject(uintptr_t module, int id, const std::wstring& key, const std::wstring& type, bool fit, void* user,
                              const std::wstring& tip);
    bool InsertMemoryObject(const uint8_t* data, int size, const std::wstring& key, bool fit, void* user, const std::wstring& tip);
    bool InsertExtendedObject(CxExOleInfo* info, const CxRect& size, const std::wstring& key, void* user, const std::wstring& tip);
    void ResizeObjects();
    void AdjustObjects(bool flag);
    void GetObjectRectAt(ui::RECT* out, int cp, int length, richedit::IOleObject* object);

    // "HTML Format" (rich_edit_html.cpp). The range's plain text with each
    // object as one character, from position start; nothing for a password edit.
    void RangeToHtml(CxHtmlFormat& format, const std::wstring& text, int start);
    // True when the items were taken; a paste without a picture takes none.
    bool InsertHtmlItems(const std::vector<CxHtmlItem>& items, bool fromPaste);
    bool PasteHtml();
    // False when a touch tap only places the caret.
    bool CheckTouchSelection(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void SuspendIme(bool suspend);
    bool IsTouchKeyboardShown() const { return m_touchKeyboardShown; }

    // The context menu.
    void SetMenuBkImage(int id, const std::wstring& type) { m_menu.SetBkImage(id, type); }
    void AddMenuItem(CxListItem* item) { m_menu.AddItem(item); }
    void ClearMenu() { m_menu.RemoveAllItems(true); }
    CxMenu& GetMenu() { return m_menu; }

    // The input filter and the key hook's first call for a key message:
    // non-zero when the message must not reach the text services.
    int PreKeyMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    // Layout.
    int GetLayoutHeight(const CxRect& available) const override;
    void SetLayoutDirty(bool dirty, bool quiet) override;
    void SetVisible(bool visible) override;

    // Focus.
    void SetFocus() override;
    void SetFocusState(bool focused) override;
    bool KillFocus() override;

    // Mouse and timer handlers of the control base.
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonDblClk(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnLButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnRButtonUp(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseMove(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnTimer(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnMouseWheel(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    int OnSetCursor(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;

    // CxIMessageFilter
    ui::LRESULT OnWndMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled) override;
    // IScrollImpl
    void OnScroll(int orientation, int value) override;
    // IRichImpl
    void ShowScrollBar(int bar, bool show) override;
    void EnableScrollBar(int flags, int arrows) override;
    void SetScrollRange(int bar, int min, int max, bool redraw) override;
    void SetScrollPos(int bar, int pos, bool redraw) override;
    void CreateCaret(gfx::HBITMAP bitmap, int width, int height) override;
    void ShowCaret(bool show) override;
    void SetCaretPos(int x, int y) override;
    void GetViewRect(ui::RECT* out) override;
    void GetObjectRect(ui::RECT* out, int position, richedit::IOleObject* object) override;
    void OnNotify(int code, void* data, int value) override;
    using CxAncestor::OnNotify;
    void SetCaptureOwner(intptr_t id, bool set) override;
    bool IsLayeredHost() override;
    CxAncestor* GetControl() override { return this; }
    intptr_t GetCaptureOwner() const { return m_captureOwner; }
    // IMenuCallBack
    int OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;

private:
    bool HasServices() const
    {
        CheckOwnerThread();
        return m_host && m_host->GetTextServices();
    }
    bool CreateTextHost(ui::HWND hostWindow, int style);
    void ReleaseTextHost();
    template <class Format>
    void SendCharFormat(const Format& format, uint32_t scope);
    void ReadjustAfterChange();
    void PopupContextMenu();
    void LayoutScrollBars();
    void ApplyTextRect();
    bool IsMenuOpen() const;
    void PlaceCandidateWindow();
    void PlaceCompositionWindow();
    struct ObjectLoad {
        enum class Kind { Bitmap, File, Resource, Memory, Extended } kind;
        std::wstring key;
        bool fit { false };
        void* userValue { nullptr };
        std::wstring toolTip;
        std::function<sys::HRESULT(IActiveControl*)> loader;
        CxExOleInfo* extended { nullptr };
        CxRect size;
    };
    bool InsertActiveObject(const ObjectLoad& load);
    // The text with each object's character replaced (text index i at cp + i).
    std::wstring ReplaceObjectChars(const std::wstring& text, int cp,
                                    const std::function<std::wstring(IActiveControl*)>& replace);
    // Every object of the text from the last to the first, as the control it is.
    void ForEachObject(const std::function<void(IActiveControl*)>& visit);
    // Painting (rich_edit_paint.cpp).
    void ApplyPendingScroll();
    void DrawText(CxGraphics* graphics, const CxRect& dirty);
    void DrawCaret(CxGraphics* graphics);
    void ResetObjectUpdateRects();
    void DrawObjects(CxGraphics* graphics);

    intptr_t m_captureOwner { 0 };
    bool m_imeAllowed { true };
    ui::HIMC m_savedIme { nullptr };
    bool m_mouseInside { false };
    ui::SIZE m_scrollBarSize { 15, 15 };
    CTxtWinHost* m_host { nullptr };
    sys::ComPtr<CxRichOleCallBack> m_oleCallback;
    bool m_scrollToBottom { false };
    CxScroll m_vScroll { kScrollVertical };
    CxScroll m_hScroll { kScrollHorizontal };
    RichEditKeyHook* m_keyHook { nullptr };
    RichEditCaret m_caret;
    ui::SIZE m_objectMargins;
    CxMenu m_menu;
    bool m_menuPopping { false };
    std::map<int, RichEditCharRange> m_inputFilter;
    bool m_bubbleMode { false };
    CxRichEx m_richEx { *this };
    bool m_updating { false };
    bool m_frozen { false };
    bool m_touchKeyboardShown { false };
    ui::RECT m_insets;
    bool m_offscreen { false };
    RichEditSurface m_surface;
};

// At most units UTF-16 units of the text, never ending inside a pair.
std::wstring CutToUtf16Units(const std::wstring& text, size_t units);

// The size a pasted metafile is drawn at: its frame (0.01 mm) in screen
// pixels, brought to 600 pixels wide, with its ratio, when it is larger than
// 1023 x 767. A zero or degenerate measure gives 0 in place of a division by it.
ui::SIZE MetafilePasteSize(const ui::RECT& frame, int horzRes, int vertRes, int horzSize, int vertSize);

// Format functions of the library (SetRichEditFont above).
uint32_t LogFontFromCharFormat(const richedit::CHARFORMAT2W& cf, gfx::LogFont* lf);
uint32_t CharFormatFromLogFont(richedit::CHARFORMAT2W* cf, const gfx::LogFont& lf, uint32_t flags);
int TwipsToPoints(int twips);
int PointsToTwips(int points);
