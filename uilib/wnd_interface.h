#pragma once
// CxWndInterface: what a window context forwards repaint requests to. Beside
// it, the least of the host windows that controls need until the full window
// hosts come: CxHostWnd (a top-level window with a control list, mouse
// routing to its controls, focus, capture and hover tracking, and painting of
// its controls; creating one registers the thread for control timers) and
// CxToolTipWnd (the pop-up a control shows as its tooltip). UI thread only.

#include "uilib/ctrl_timers.h"
#include "uilib/wnd_context.h"
#include "uilib/wnd_region.h"

#include "platform/gfx/surface.h"
#include "platform/ui/types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CxAncestor;
class CxD3DContext;
class CxD2DTarget;

class CxWndInterface {
public:
    virtual ~CxWndInterface() = default;
    virtual void InvalidateRgn(const CxInvalidRegion* region) = 0;
    virtual void InvalidateRect(const CxRect* rect) = 0;
    virtual ui::HWND GetHwnd() const = 0;
    virtual void Redraw() = 0;
    virtual int Reserved() { return 0; }
    virtual CxD2DTarget* GetD2DContext() { return nullptr; }
    virtual CxD3DContext* GetD3DContext() { return nullptr; }
};

// A window that holds controls and routes mouse input to them.
class CxHostWnd : public CxWndInterface, public CxWndSet {
public:
    CxHostWnd();
    ~CxHostWnd() override;

    // Creates the window on the calling thread, which may then arm control timers.
    bool Create(ui::HWND owner, const CxRect& rect, const std::wstring& name, uint32_t style, uint32_t exStyle);
    void Destroy();

    // Adds and attaches a control; an owned one is deleted with the window.
    void AddCtrl(CxAncestor* control, bool owned);
    void RemoveCtrl(CxAncestor* control);
    const std::vector<CxAncestor*>& Controls() const { return m_controls; }
    CxWndContext* Context() { return &m_context; }

    // The top-level control under the client point that routing would use.
    CxAncestor* ControlAt(ui::POINT point);
    // Lays out and paints every visible control into the window's surface
    // (what WM_PAINT does); the paint rectangle is cleared first.
    void PaintCtrls(const CxRect& paintRect);
    int PaintCount() const { return m_paintCount; }
    const CxRect& LastPaintRect() const { return m_lastPaint; }

    // CxWndInterface
    void InvalidateRgn(const CxInvalidRegion* region) override;
    void InvalidateRect(const CxRect* rect) override;
    ui::HWND GetHwnd() const override { return m_hwnd; }
    void Redraw() override;

    // CxWndSet
    bool IsDialog() const override { return false; }
    void Close() override;

    // Called for messages the window itself does not take.
    std::function<ui::LRESULT(ui::UINT, ui::WPARAM, ui::LPARAM)> onMessage;

protected:
    virtual ui::LRESULT WndProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

private:
    static ui::LRESULT StaticProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    ui::HWND m_hwnd { 0 };
    CxWndContext m_context;
    std::vector<CxAncestor*> m_controls;
    std::vector<CxAncestor*> m_owned;
    bool m_tracking { false };
    int m_paintCount { 0 };
    CxRect m_lastPaint;
    gfx::SurfacePtr m_surface;
};

// The pop-up a control shows as its tooltip. It deletes itself after its
// window ends and clears the pointer registered with SetSelfDelete then.
class CxToolTipWnd : public CxHostWnd {
public:
    void SetText(const std::wstring& text) { m_text = text; }
    const std::wstring& GetText() const { return m_text; }
    void SetInsets(int left, int top, int right, int bottom);
    const CxRect& GetInsets() const { return m_insets; }
    void SetBkColor(uint32_t rgb) { m_bkColor = rgb; }
    uint32_t GetBkColor() const { return m_bkColor; }
    void SetFrameColor(uint32_t rgb) { m_frameColor = rgb; }
    uint32_t GetFrameColor() const { return m_frameColor; }
    void SetKind(int kind) { m_kind = kind; }
    int GetKind() const { return m_kind; }
    void SetOptions(int first, int second)
    {
        m_option1 = first;
        m_option2 = second;
    }
    void SetMovable(bool movable) { m_movable = movable; }
    void SetSelfDelete(CxToolTipWnd** owner) { m_ownerSlot = owner; }

protected:
    ui::LRESULT WndProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam) override;

private:
    std::wstring m_text;
    CxRect m_insets;
    uint32_t m_bkColor { 0 };
    uint32_t m_frameColor { 0 };
    int m_kind { 0 };
    int m_option1 { 0 };
    int m_option2 { 0 };
    bool m_movable { true };
    CxToolTipWnd** m_ownerSlot { nullptr };
};

namespace UiLib {
// The background image of tooltips (0 = none).
void SetToolTipBkImage(int imageId);
int GetToolTipBkImage();
// Lets the DPI and monitor helpers see the window layer's monitors.
void UseWindowLayerMonitors();
} // namespace UiLib
