#pragma once
// The Direct3D 9 context every top-level window embeds: the device of that
// window with its sprite, line, a cache of fonts and a GDI-compatible surface.
// It re-creates what a lost or resized device needs before handing the device
// out, and tells its window (message 0x1302) to stop drawing with Direct3D
// when no device can be made. Beside it: the scene guard of the paint context,
// the locked-surface holder, the display-awake request and the desktop
// composition functions (never found here, so their fall-backs run).
// Everything runs on the window's thread; nothing is locked.

#include "uilib/base/dpi.h"

#include "platform/ui/types.h"

#include "platform/gfx/d3d9.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/geometry.h"

#include <cstdint>
#include <functional>

class CxD3DContext;
class CxD2DTarget;

namespace UiLib {

using HWND = ui::HWND; // the window layer's 32-bit handle

// The private message that switches Direct3D off for a window.
constexpr uint32_t kMsgD3DOff = 0x1302;

// How the drawing contexts reach their window: its client rectangle, its
// visibility and a send. The window layer's functions serve by default; tests
// install their own.
class IWindowPort {
public:
    virtual ~IWindowPort() = default;
    virtual bool GetClientRect(HWND window, gfx::Rect* rect) = 0;
    virtual bool IsVisible(HWND window) = 0;
    virtual intptr_t Send(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};
IWindowPort* GetWindowPort();
// Returns the port in force before; null restores the window layer's.
IWindowPort* SetWindowPort(IWindowPort* port);

// The image pool drops the textures and bitmaps it made for a context; the
// pool installs these when it is made. Returns the hooks in force before, so a
// caller that replaces them can put them back.
struct PoolDropHooks {
    std::function<void(CxD3DContext*)> dropD3D;
    std::function<void(CxD2DTarget*)> dropD2D;
};
PoolDropHooks SetPoolDropHooks(std::function<void(CxD3DContext*)> dropD3D, std::function<void(CxD2DTarget*)> dropD2D);
void DropPoolD3DTextures(CxD3DContext* context);
void DropPoolD2DBitmaps(CxD2DTarget* target);

// Keep the display awake: 0 for away mode too, 1 display and system, 2 ends
// the request; other kinds do nothing.
void SetDisplayRequest(int kind);


} // namespace UiLib

class CxD3DLock;

class CxD3DContext {
public:
    CxD3DContext() = default;
    ~CxD3DContext();
    CxD3DContext(const CxD3DContext&) = delete;
    CxD3DContext& operator=(const CxD3DContext&) = delete;

    bool Create();
    bool Destroy();
    void ReleaseAll();

    void SetWindow(UiLib::HWND window) { m_window = window; }
    UiLib::HWND GetWindow() const { return m_window; }

    void MarkLost() { m_needsReset = true; }
    void CheckDevice();
    gfx::d3d::Device9* GetDevice();
    gfx::d3d::Sprite9* GetSprite();
    gfx::d3d::Line9* GetLine();

    void BeginScene();
    void EndScene();
    void Present();

    gfx::d3d::Font9* GetFont(gfx::LogFont lf);

    void GetSurfaceDC(gfx::HDC* out);
    void ReleaseSurfaceDC(bool copyBack);
    bool LockSurface(CxD3DLock* holder, const gfx::Rect* rect);

    void SetMultisample(bool on);
    bool IsMultisample() const { return m_multisample; }
    bool IsInScene() const { return m_inScene; }
    bool IsCreated() const { return m_created; }
    bool NeedsReset() const { return m_needsReset; }

private:
    static constexpr int kFontHeights = 200;
    static constexpr int kFontWeights = 10;

    bool m_created { false };
    bool m_needsReset { false };
    UiLib::HWND m_window { 0 };
    gfx::HDC m_dc { nullptr };
    bool m_inScene { false };
    bool m_multisample { true };
    gfx::d3d::Device9* m_device { nullptr };
    gfx::d3d::Sprite9* m_sprite { nullptr };
    gfx::d3d::Line9* m_line { nullptr };
    gfx::d3d::PresentParameters m_presentParameters {};
    gfx::d3d::Surface9* m_surface { nullptr };
    gfx::d3d::Font9* m_fonts[kFontHeights][kFontWeights] {};
};

// Begins the context's scene when attached and ends it once (presenting
// unless told not to).
class CxD3DScene {
public:
    ~CxD3DScene() { End(); }
    void Attach(CxD3DContext* context);
    void SetPresent(bool present) { m_present = present; }
    void End();
    bool IsEnded() const { return m_ended; }
    CxD3DContext* Context() const { return m_context; }

private:
    bool m_ended { false };
    bool m_present { true };
    CxD3DContext* m_context { nullptr };
};

// Holds a locked GDI surface; unlocking copies the pixels to the back buffer.
class CxD3DLock {
public:
    ~CxD3DLock() { Unlock(); }
    void Lock(CxD3DContext* context, gfx::d3d::Surface9* surface, const gfx::Rect* rect);
    void Unlock();
    int Pitch() const { return m_locked.pitch; }
    void* Bits() const { return m_locked.bits; }

private:
    gfx::d3d::LockedRect m_locked {};
    CxD3DContext* m_context { nullptr };
    gfx::d3d::Surface9* m_surface { nullptr };
};

// The desktop composition functions, taken by name from their library.
class CxDwmApi {
public:
    CxDwmApi();
    ~CxDwmApi();
    CxDwmApi(const CxDwmApi&) = delete;
    CxDwmApi& operator=(const CxDwmApi&) = delete;
    void DisableComposition();
    void EnableComposition();
    bool IsShownNotCloaked(UiLib::HWND window);
    bool HasFunctions() const { return m_enableComposition && m_getWindowAttribute; }

private:
    void* m_module { nullptr };
    void* m_enableComposition { nullptr };
    void* m_getWindowAttribute { nullptr };
};
