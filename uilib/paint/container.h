#pragma once
// CxContainer: the flat list of a window's top-level controls, in z-order
// (the front is painted first and lies at the bottom, the back is painted
// last and wins hit tests). It attaches them to the window, finds them by
// name, id, point or focus, paints them in order and hands mouse messages to
// the control under the pointer or to the hover control. Controls that hold
// others route to their children themselves; the container sees only its own.
// Everything runs on the window's UI thread (checked in test builds); no lock.

#include "uilib/base/geometry.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/gdi.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CxAncestor;
class CxGraphics;
class CxMemDcPair;

// The window's host state record is the window context the controls share.
using CxHostState = CxWndContext;

// What a container knows of its window.
class IWnd {
public:
    virtual ~IWnd() = default;
    virtual ui::HWND GetHwnd() const = 0;
    virtual CxHostState* GetHostState() = 0;
};

struct CxCtrlEntry {
    CxAncestor* control { nullptr };
    bool owned { false };
};

// Positions of AddCtrl besides a control already in the list.
inline constexpr int64_t kCtrlAppend = 0;
inline constexpr int64_t kCtrlBottom = -1;

class CxContainer {
public:
    virtual ~CxContainer();

    // The state notices the window sends: 1 moved, 2 shown, 3 hidden,
    // 4 restored, 5 minimized, 6 maximized.
    virtual void NotifyState(int state);
    virtual void OnPrePaint(CxGraphics*) {}
    virtual void OnPaintDc(gfx::HDC) {}
    virtual void OnBeginLayerPaint(CxMemDcPair*) {}
    virtual void OnEndLayerPaint(CxMemDcPair*) {}
    virtual void OnPostPaint(CxGraphics*) {}

    void SetWnd(IWnd* wnd) { m_wnd = wnd; }
    ui::HWND GetHwnd() const;

    // position: kCtrlAppend (topmost), kCtrlBottom, or the address of a
    // control in the list to insert before (unknown ones append). A control
    // added again is attached again and keeps its entry and owned flag.
    void AddCtrl(CxAncestor* control, bool owned, int64_t position = kCtrlAppend);
    // An owned control is deleted; one not in the list is told, never deleted.
    void RemoveCtrl(CxAncestor* control, bool notify);
    // Takes the control out without deleting it and attaches it to nothing.
    void DetachCtrl(CxAncestor* control);
    // Owned controls go to deferred deletion.
    void RemoveAllCtrls();
    void AttachAll();
    void RelayoutAll();

    CxAncestor* FindCtrlByName(const std::wstring& name, bool recursive) const;
    CxAncestor* FindCtrlById(int id, bool recursive, bool visibleOnly) const;
    CxAncestor* FindCtrlAt(ui::POINT point, bool recursive, bool visibleOnly) const;
    CxAncestor* FindFocusCtrlAt(const ui::POINT* point) const;
    // A control other than a static text at the point; double clicks on the
    // window toggle maximize only where there is none.
    bool HasActiveCtrlAt(int x, int y) const;

    void PaintCtrls(CxGraphics* graphics);
    // Paints every control into a throw-away bitmap (their caches fill).
    void PaintOffscreen();
    // True when no control consumed the message.
    bool RouteMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    void SetDragRect(const CxRect& rect) { m_dragRect = rect; }
    const CxRect* GetDragRect() const { return &m_dragRect; }
    void SetDragArmed(bool armed) { m_dragArmed = armed; }
    bool IsDragArmed() const { return m_dragArmed; }
    bool IsLayoutDirty() const { return m_layoutDirty; }
    void SetLayoutDirty(bool dirty) { m_layoutDirty = dirty; }

    // The controls in z-order, bottom first.
    std::vector<CxAncestor*> Controls() const;
    bool IsOwned(const CxAncestor* control) const;

private:
    std::list<CxCtrlEntry>::iterator Find(const CxAncestor* control);
    CxHostState* HostState() const { return m_wnd ? m_wnd->GetHostState() : nullptr; }
    ui::RECT ClientRect() const;

    IWnd* m_wnd { nullptr };
    std::list<CxCtrlEntry> m_controls;
    CxRect m_dragRect;
    bool m_dragArmed { false };
    bool m_layoutDirty { false };
};
