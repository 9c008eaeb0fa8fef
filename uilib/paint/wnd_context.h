#pragma once
// CxWndContext: what the controls of one top-level window share: may it
// repaint now, must every control lay out again, the rectangle being painted,
// the invalidations collected during a batch, the drawing switches, the
// control under the mouse and the controls that see window messages first.
// Capture and focus controls are process-wide and live beside it. Everything
// here runs on the UI thread of the window (the thread that builds the
// context; checked in test builds) and is not locked.

#include "uilib/base/geometry.h"
#include "uilib/paint/tool_tip.h"
#include "uilib/paint/wnd_region.h"

#include "platform/sys/owner_thread.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <map>
#include <memory>

class CxAncestor;
class CxWndInterface;
class CxD3DContext;
class CxD2DTarget;

// A control that wants window messages before the window handles them.
class CxIMessageFilter {
public:
    virtual ~CxIMessageFilter() = default;
    virtual ui::LRESULT OnWndMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled) = 0;
};

class CxWndContext {
public:
    CxWndContext() = default;
    CxWndContext(const CxWndContext&) = delete;
    CxWndContext& operator=(const CxWndContext&) = delete;

    void SetWnd(CxWndInterface* wnd) { m_wnd = wnd; }
    CxWndInterface* GetWnd() const { return m_wnd; }

    void SetRedraw(bool enabled) { m_redrawEnabled = enabled; }
    bool IsRedrawEnabled() const { return m_redrawEnabled; }
    void SetRelayoutAll(bool all) { m_relayoutAll = all; }
    bool IsRelayoutAll() const { return m_relayoutAll; }
    void BeginSizeMove() { m_inSizeMove = true; }
    bool EndSizeMove();
    bool IsSizeMove() const { return m_inSizeMove; }

    void InvalidateRect(const CxRect* rect);
    void InvalidateRgn(const CxInvalidRegion* region);
    void Redraw();
    // Returns true when deferring was off before the call.
    bool SetDeferInvalidate(bool defer, const CxRect* rect);
    bool IsDeferringInvalidate() const { return m_deferInvalidate; }
    // What a batch has collected so far (null when nothing).
    const CxInvalidRegion* PendingRegion() const { return m_pending.get(); }

    void SetPaintRect(const CxRect& rect) { m_paintRect = rect; }
    const CxRect& GetPaintRect() const { return m_paintRect; }
    CxRect IntersectPaintRect(const CxRect& rect) const;
    void SetLayeredPaint(bool layered) { m_layeredPaint = layered; }
    bool IsLayeredPaint() const { return m_layeredPaint; }
    void SetUseD3D(bool use) { m_useD3D = use; }
    bool IsUseD3D() const { return m_useD3D; }
    void SetUseD2D(bool use) { m_useD2D = use; }
    bool IsUseD2D() const { return m_useD2D; }
    CxD3DContext* GetD3DContext() const;
    CxD2DTarget* GetD2DContext() const;
    void SetSyncEvents(bool sync) { m_syncEvents = sync; }
    bool IsSyncEvents() const { return m_syncEvents; }

    CxAncestor* GetHoverControl() const { return m_hover; }
    void SetHoverControl(CxAncestor* control);
    // Without leave notices; for the window's own bookkeeping.
    void ClearHoverControl() { m_hover = nullptr; }
    CxPoint GetCursorPoint() const;

    void SetFocusControl(CxAncestor* control);
    void KillFocusControl();
    void ClearFocusIf(CxAncestor* control);
    void ForgetSubtree(CxAncestor* control);

    // The window's one tool tip, made on first use by the maker its window
    // gave (none: no tool tip); Find does not make it.
    void SetToolTipMaker(CxToolTipMaker maker) { m_toolTipMaker = maker; }
    CxToolTip* GetToolTip();
    CxToolTip* FindToolTip() const { return m_toolTip.get(); }

    void AddMsgFilter(CxAncestor* control, CxIMessageFilter* filter);
    void RemoveMsgFilter(CxAncestor* control)
    {
        CheckOwnerThread();
        m_msgFilters.erase(control);
    }
    ui::LRESULT DispatchMsgFilters(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);

    void CheckOwnerThread(std::source_location where = std::source_location::current()) const
    {
        m_ownerThread.Check(where);
    }

private:
    void AddPending(const CxRect& rect);

    bool m_redrawEnabled { true };
    bool m_relayoutAll { true };
    bool m_inSizeMove { false };
    std::map<CxAncestor*, CxIMessageFilter*> m_msgFilters;
    CxRect m_paintRect;
    std::unique_ptr<CxInvalidRegion> m_pending;
    CxWndInterface* m_wnd { nullptr };
    bool m_deferInvalidate { false };
    bool m_layeredPaint { false };
    bool m_useD3D { false };
    bool m_useD2D { false };
    bool m_syncEvents { false };
    CxAncestor* m_hover { nullptr };
    sys::OwnerThread m_ownerThread;
    CxToolTipMaker m_toolTipMaker { nullptr };
    // Last, so its card goes before the rest of the context.
    std::unique_ptr<CxToolTip> m_toolTip;
};

// Turns redrawing off for a scope and puts the old value back.
class CxRedrawLock {
public:
    explicit CxRedrawLock(CxWndContext* context);
    ~CxRedrawLock();
    CxRedrawLock(const CxRedrawLock&) = delete;
    CxRedrawLock& operator=(const CxRedrawLock&) = delete;

private:
    bool m_saved { true };
    CxWndContext* m_context;
};

// Collects the invalidations of a scope into one region; only the outermost
// of nested guards hands it to the window.
class CxRedrawGuard {
public:
    explicit CxRedrawGuard(CxWndContext* context);
    ~CxRedrawGuard();
    CxRedrawGuard(const CxRedrawGuard&) = delete;
    CxRedrawGuard& operator=(const CxRedrawGuard&) = delete;

private:
    CxRect m_rect;
    bool m_started { false };
    CxWndContext* m_context;
};

namespace UiLib {

void HostSetFlag(CxWndContext* context, bool relayoutAll);
bool PaintClipRect(const CxWndContext* context, const CxRect* in, CxRect* out, bool noClip);
bool PaintIsFlagSet(const CxWndContext* context);

void SetCaptureControl(CxAncestor* control);
void ReleaseCaptureControl(CxAncestor* control);
bool IsCaptureControl(const CxAncestor* control);
bool HasCaptureControl();
CxAncestor* GetCaptureControl();
bool SendToCaptureControl(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);

CxAncestor* GetFocusControl();
void SetFocusControl(CxAncestor* control);
void OnWindowFocusLost(ui::HWND window);

void ForgetControl(CxWndContext* context, CxAncestor* control);
bool IsSelfOrAncestor(const void* candidate, const CxAncestor* control);
bool IsLayeredAlphaWindow(ui::HWND window);

void SetMouseExtraInfo(uint8_t info);
uint8_t GetMouseExtraInfo();

} // namespace UiLib
