#pragma once
// CxAncestor: the base of every control. A control is windowless: it has a
// rectangle inside a host window, the window paints it and hands it mouse,
// timer and destroy messages through HandleMessage. The base keeps the state
// (0 normal, 1 hot, 2 pressed, 3 disabled; 4 counts as active), the host
// window and its CxWndContext, focus and selection, colours, border and edge
// lines, a tooltip, a name, the owner's notify sink and the control's event
// handlers. Controls live on the UI thread of their window (the thread that
// builds them, then their window's from Attach on; checked in test builds at
// the top of what changes them); nothing is locked.

#include "uilib/paint/anim_frames.h"
#include "uilib/paint/color_stops.h"
#include "uilib/base/ctrl_data.h"
#include "uilib/paint/ctrl_position.h"
#include "uilib/paint/wnd_region.h"

#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CxAncestor;
class CxGraphics;
class CxUiImage;
class CxPoPupMenu;
class CxWndContext;
namespace UiLib {
struct StTextFit;
}

inline constexpr int kStateNormal = 0;
inline constexpr int kStateHot = 1;
inline constexpr int kStatePressed = 2;
inline constexpr int kStateDisabled = 3;
inline constexpr int kStateFocused = 4;

// The visibility notice OnNotify receives.
inline constexpr int kNotifyVisibility = 0xA001;

// What NotifyOwner hands the sink.
struct StCtrlNotifyInfo {
    int code { 0 };
    void* data { nullptr };
    int value { 0 };
};

// The receiver of a control's owner notifications.
class CxUiMsgFilter {
public:
    virtual ~CxUiMsgFilter() = default;
    virtual int OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info) = 0;
};

// One edge line drawn along a side of the control in some states.
struct StEdgeLine {
    int stateMask { 0 };  // 1 normal, 2 hot, 4 pressed, 8 disabled
    int width { 1 };
    uint32_t color { 0 }; // ARGB
    bool skipAtParentEdge { false };
    int side { 0 };       // 0 left, 1 top, 2 right, 3 bottom
    StEdgeLine* next { nullptr };
};

// One image of a control with its nine-grid margins.
struct StImageSlot {
    StImageSlot();
    ~StImageSlot();
    std::unique_ptr<CxUiImage> image;
    CxRect margins;
};

// Where an image comes from: a file, or a resource of the program.
struct StImageSource {
    bool isFile { false };
    std::wstring path;
    int id { 0 };
    std::wstring type { L"PNG" };
};

class CxAncestor : public IGifFlushImpl, public CxCtrlPosition, public ICtrlData {
public:
    CxAncestor();
    ~CxAncestor() override;
    CxAncestor(const CxAncestor&) = delete;
    CxAncestor& operator=(const CxAncestor&) = delete;

    // IGifFlushImpl
    void FlushFrame() override;

    virtual bool HasContent() { return true; }
    virtual void OnHide();
    virtual const char* GetTypeName() const { return "Ancestor"; }
    virtual int HandleMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    virtual void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra);
    virtual void OnStateChange(int) {}
    virtual CxRect PrePaint(const CxRect& rect);
    virtual int Create(ui::HWND parent, const CxRect& rect, int extra);
    virtual int Create(ui::HWND parent, int left, int top, int right, int bottom, bool scaled, int extra);
    virtual void Hook() {}
    virtual void Hook(int, int) {}
    virtual int OnLButtonDown(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnLButtonDblClk(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnLButtonUp(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnRButtonDown(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnRButtonUp(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnMouseMove(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    virtual int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    virtual int OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result);
    virtual int OnTimer(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 1; }
    virtual int OnMouseWheel(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual int OnSetCursor(ui::WPARAM, ui::LPARAM, ui::LRESULT*) { return 0; }
    virtual CxRect CopyRect() const { return GetRect(); }
    virtual void ModifyStyle(int bits, int mode);
    virtual int GetStyle() const { return m_styleBits; }
    virtual void AddChild(CxAncestor*, bool) {}
    virtual void Attach(ui::HWND hostWindow, CxWndContext* context);
    virtual ui::HWND GetHostWindow() const { return m_hostWindow; }
    virtual void Detach();
    virtual void SetChildrenParent(CxAncestor*) {}
    virtual std::wstring GetText() const { return {}; }
    virtual void SetTextFormat(int) {}
    virtual void SetText(const std::wstring&, bool) {}
    virtual void SetTextPadding(const CxRect&) {}
    virtual void SetTextOffset(int, int) {}
    virtual void SetTextColors(uint32_t, uint32_t, uint32_t, uint32_t, bool) {}
    virtual void OnChildFocus(CxAncestor*) {}
    virtual void OnChildKillFocus(CxAncestor*) {}
    // The control to use at the point: this one when the point lies in its
    // rectangle and it is visible in the tree, else null.
    virtual CxAncestor* HitTest(const ui::POINT* point, int enabledOnly);
    virtual CxAncestor* FindByName(const std::wstring& name, int flags);
    virtual CxAncestor* FindById(int id);
    virtual CxAncestor* HitTest(const ui::POINT* point) { return HitTest(point, 0); }
    virtual CxAncestor* FindByName(const std::wstring& name) { return FindByName(name, 0); }
    virtual bool DealDropDrag(void*, void*, void*, void*) { return false; }
    virtual int GetPreferredHeight(const CxRect&) { return GetRect().Height(); }
    virtual bool IsFocusable() const { return m_focusable; }
    virtual void SetFocusable(bool focusable) { m_focusable = focusable; }
    virtual void SetFocus();
    virtual void SetFocusState(bool focused);
    virtual bool KillFocus();
    virtual bool HasFocus() const { return m_focused; }
    virtual void ResetState();
    virtual bool IsSelected() const { return m_selected; }
    virtual bool SetSelected(bool selected);
    virtual bool IsDirectInvalidate() const;
    virtual void RepaintRgn(const CxInvalidRegion* region);
    virtual void RepaintRect(const CxRect& rect);
    virtual void OnNotify(int code, bool value);
    virtual void Listen(const std::string& event, std::function<void(CxAncestor*)> handler);
    virtual void Listen(const std::string& event, std::function<void()> handler);
    virtual void Unlisten(const std::string& event);
    virtual void SetBorder(uint32_t color, bool smooth);
    virtual void SetFont(const gfx::LogFont& font) { m_font = font; }
    virtual void SetFontName(const std::wstring& face) { m_font.faceName = face; }
    virtual void SetFontSize(int points);
    virtual void SetFontWeight(int weight) { m_font.weight = weight; }
    virtual void SetFontUnderline(bool on) { m_font.underline = on ? 1 : 0; }
    virtual void SetFontItalic(bool on) { m_font.italic = on ? 1 : 0; }
    virtual void SetFontStrikeOut(bool on) { m_font.strikeOut = on ? 1 : 0; }
    virtual void SetFontUnderlineEx(bool on, int, int, int) { SetFontUnderline(on); }
    virtual bool SetState(const int* state);
    virtual void SetExtraFlag(bool flag) { m_extraFlag = flag; }
    virtual bool GetExtraFlag() const { return m_extraFlag; }
    virtual void MarkLayoutDirty();
    virtual void MarkLayoutDirtyAndRefresh();
    virtual void SetNotifySink(CxUiMsgFilter* sink) { m_notifySink = sink; }
    virtual void DeleteAllChildren(bool) {}

    // CxCtrlPosition
    void Invalidate() override;
    void RefreshParent() override;
    void SetVisible(bool visible) override;
    CxWndContext* GetWndContext() const override { return m_wndContext; }

    int GetState() const { return m_state; }
    void SetEnabled(bool enabled);
    bool IsEnabledInTree() const;
    bool IsHot() const { return m_state == kStateHot; }
    bool IsAttached() const;
    void SetStateColors(uint32_t normal, uint32_t hot, uint32_t pressed, uint32_t disabled);
    void SetStateColor(int index, uint32_t color);
    uint32_t GetStateColor(int index) const { return index >= 0 && index < 5 ? m_stateColors[index] : 0; }
    void SetBorderStyle(int shape, int radius, bool smooth);
    void SetBorderEllipse(float a, float b);
    void SetGradient(const CxColorStops& stops) { m_gradient = stops; }
    void SetImagePlacement(const CxRect& placement);
    const CxRect& GetImagePlacement() const { return m_imagePlacement; }
    void SetImageDrawMode(int mode) { m_imageDrawMode = mode; }
    // The edge section of the automatic nine-grid (only the top edge, 1, has one).
    void SetImageDrawParams(int edge, float from, float to);
    // Where the state image and the background go inside the control.
    CxRect GetImageRect() const;
    // Resource ids with their types for slots 0-3; -1 clears a slot.
    void SetStateImages(int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                        const std::wstring& type2, int id3, const std::wstring& type3);
    bool SetStateImageResource(int index, int id, const std::wstring& type, bool animate);
    bool SetStateImageFile(int index, const std::wstring& path, bool animate);
    bool SetImageFile(const std::wstring& path, bool fit);
    bool SetImageMemory(const uint8_t* data, int size, const std::wstring& key, int spare);
    void SetStateImageMargins(int index, const CxRect& margins);
    // Opacity (1 opaque) and grey drawing of state images 0-3.
    void SetStateImageAlpha(float a0, float a1, float a2, float a3);
    void SetStateImagesGray(bool g0, bool g1, bool g2, bool g3);
    CxUiImage* GetStateImage(int index) const;
    void AddOverlay(int mask, int side, uint32_t color, bool skip, int width);
    void ClearOverlays();
    const StEdgeLine* FirstOverlay() const { return m_overlays; }
    // The edge lines the state would draw, after the skip rule.
    bool IsOverlayDrawn(const StEdgeLine& line, int stateIndex) const;
    gfx::LogFont* GetFont() { return &m_font; }
    void SetName(const std::wstring& name) { m_name = name; }
    const std::wstring& GetName() const { return m_name; }
    void SetToolTip(const std::wstring& text);
    const std::wstring& GetToolTipText() const { return m_toolTipText; }
    // What a hover shows: the tooltip, or without one the whole text that the
    // last paint had to cut.
    const std::wstring& GetShownToolTip() const { return m_toolTipText.empty() ? m_fittedText : m_toolTipText; }
    bool ShowToolTip(bool show);
    // The card of the host window's tool tip while it shows this control's text.
    CxPoPupMenu* GetToolTipWnd() const;
    void SetOptionFlag(bool flag) { m_textOption = flag; }
    bool GetOptionFlag() const { return m_textOption; }
    void SetShadowFlag(bool flag) { m_optionByte = flag; }
    bool GetShadowFlag() const { return m_optionByte; }
    void SetSimpleTextFlag(bool flag) { m_spareOption = flag; }
    bool GetSimpleTextFlag() const { return m_spareOption; }
    void SetContentPlacement(uint32_t packed);
    uint32_t GetContentPlacement() const { return m_contentPlacement; }
    bool HasNotifySink() const { return m_notifySink != nullptr; }
    int NotifyOwner(int code, void* data, int value);
    void MouseEnterLeave(bool enter);
    // The state whose colours and images a paint uses: 4 while focused or
    // selected with a focus colour, else the state.
    int PaintStateIndex(int stateIndex) const;
    void DrawBackground(CxGraphics* graphics, int spare, int stateIndex);
    void DrawBorder(CxGraphics* graphics, const CxRect& rect);
    void DrawOverlays(CxGraphics* graphics, int stateIndex, const StEdgeLine* first);
    void DrawStateImage(CxGraphics* graphics, int stateIndex);
    std::shared_ptr<void>& SharedData() { return m_data; }

    // Other names of these operations used by callers of the window code.
    bool IsShownInTree() const { return IsEnabledInTree(); }

protected:
    void StoreState(int state) { m_state = state; }
    // Fits the text into its box for the paint (text_fit.h), puts the font
    // to draw with into the graphics, remembers a cut text for the tooltip
    // and reports the fit when the report is on. simple: the simple drawer
    // draws it, else the plain engine.
    UiLib::StTextFit FitControlText(CxGraphics* graphics, const gfx::Rect& box, const std::wstring& text, uint32_t format, bool simple);
    void CheckOwnerThread(std::source_location where = std::source_location::current()) const
    {
        m_ownerThread.Check(where);
    }

private:
    bool IsActiveState() const { return m_state == kStateHot || m_state == kStatePressed || m_state == kStateFocused; }
    void CloseToolTip();
    void FreeImages();
    // Loads into the slot with the loader; a failed load frees the slot.
    template <class Load>
    bool LoadSlot(int index, bool animate, Load load);

    ui::HWND m_hostWindow { 0 };
    bool m_optionByte { false };
    bool m_textOption { false };
    bool m_spareOption { true };
    int m_state { kStateNormal };
    bool m_extraFlag { false };
    CxWndContext* m_wndContext { nullptr };
    uint32_t m_contentPlacement { 0 };
    bool m_focused { false };
    bool m_focusable { false };
    bool m_selected { false };
    int m_styleBits { 1 };
    std::wstring m_toolTipText;
    std::wstring m_fittedText;
    std::wstring m_name;
    float m_ellipseA { 0 };
    float m_ellipseB { 0 };
    bool m_borderSmooth { false };
    int m_borderShape { 0 };
    int m_borderRadius { 0 };
    uint32_t m_stateColors[5] {};
    uint32_t m_borderColor { 0 };
    int m_imageDrawMode { 4 };
    int m_imageEdge { 0 };
    float m_imageFrom { 0 };
    float m_imageTo { 0 };
    CxRect m_imagePlacement;
    gfx::LogFont m_font;
    CxColorStops m_gradient;
    std::shared_ptr<void> m_data;
    StEdgeLine* m_overlays { nullptr };
    std::unique_ptr<StImageSlot> m_images[5];
    CxUiMsgFilter* m_notifySink { nullptr };
    sys::OwnerThread m_ownerThread;
};
