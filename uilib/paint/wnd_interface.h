#pragma once
// CxWndInterface: what a window context forwards repaint requests to (the
// window hosts implement it), and the window layer's monitors for the DPI
// helpers. UI thread only.

#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/paint/wnd_region.h"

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

namespace UiLib {
// Lets the DPI and monitor helpers see the window layer's monitors.
void UseWindowLayerMonitors();
} // namespace UiLib
