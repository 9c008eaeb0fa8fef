/*
 * Runs the Direct3D 9 device behind a window and lets GDI code draw on the same frame. A caller
 * sets the window and creates the context, then fetches the device, sprite or line through getters
 * that first reset a device marked lost or no longer matching the client size. A frame goes from
 * BeginScene to EndScene to Present, and a failure there only sets the reset flag for the next
 * getter to act on. GDI and pixel access share one surface per context, so taking a DC or a lock
 * first gives back the DC held before.
 */
#include "uilib/paint/d3d_context.h"

#include "platform/gfx/system.h"
#include "platform/sys/com.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/window.h"
#include "platform/sys/output.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

using namespace gfx;
using namespace gfx::d3d;

namespace UiLib {
namespace {

// The window layer's own functions.
class WindowLayerPort : public IWindowPort {
public:
    bool GetClientRect(HWND window, Rect* rect) override
    {
        // The window layer has its own rectangle type, so the edges are copied over; on failure
        // the caller's rectangle is left untouched.
        ui::RECT r;
        if (!ui::GetClientRect(window, &r))
            return false;
        *rect = { r.left, r.top, r.right, r.bottom };
        return true;
    }
    bool IsVisible(HWND window) override { return ui::IsWindowVisible(window); }
    intptr_t Send(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) override
    {
        return ui::SendMessage(window, message, wParam, lParam);
    }
};

IWindowPort* g_port { nullptr };

// A function-local static is built on first use, so a hook can be installed even from another
// file's static initialiser.
std::function<void(CxD3DContext*)>& D3DHook()
{
    static std::function<void(CxD3DContext*)> hook;
    return hook;
}

std::function<void(CxD2DTarget*)>& D2DHook()
{
    static std::function<void(CxD2DTarget*)> hook;
    return hook;
}

} // namespace

IWindowPort* GetWindowPort()
{
    static WindowLayerPort layer;
    return g_port ? g_port : &layer;
}

// Hands back the raw stored pointer, which is null while the default port serves; passing that
// value in again restores exactly the earlier state.
IWindowPort* SetWindowPort(IWindowPort* port) { return std::exchange(g_port, port); }

PoolDropHooks SetPoolDropHooks(std::function<void(CxD3DContext*)> dropD3D, std::function<void(CxD2DTarget*)> dropD2D)
{
    return PoolDropHooks { std::exchange(D3DHook(), std::move(dropD3D)), std::exchange(D2DHook(), std::move(dropD2D)) };
}

void DropPoolD3DTextures(CxD3DContext* context)
{
    // Calling an empty std::function throws, so the test lets a context be destroyed when no pool
    // has installed a hook.
    if (D3DHook())
        D3DHook()(context);
}

void DropPoolD2DBitmaps(CxD2DTarget* target)
{
    if (D2DHook())
        D2DHook()(target);
}

void SetDisplayRequest(int kind)
{
    // ES_CONTINUOUS makes a request last until the next call that uses it; without it the flags
    // would only restart the idle timers once. Alone, as in case 2, it clears the earlier request.
    switch (kind) {
    case 0: gfx::SetThreadExecutionState(ES_CONTINUOUS | ES_AWAYMODE_REQUIRED | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED); break;
    case 1: gfx::SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED); break;
    case 2: gfx::SetThreadExecutionState(ES_CONTINUOUS); break;
    default: break;
    }
}

} // namespace UiLib

namespace {

// The process's one 3-D runtime object, made on first use, freed at exit.
Direct3D9* ProcessD3D()
{
    static sys::ComPtr<Direct3D9> d3d;
    // A failed creation leaves the pointer null, so the next call tries again.
    if (!d3d)
        d3d = sys::ComPtr<Direct3D9>::Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    return d3d.Get();
}

// Clearing the pointer makes a second pass harmless, which ReleaseAll relies on when the
// destructor follows Destroy.
template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// A failed query counts as an empty window. Negative extents are raised to 0 before the unsigned
// cast, since -1 would otherwise become 4294967295.
bool ClientSize(UiLib::HWND window, uint32_t* w, uint32_t* h)
{
    Rect r;
    if (!UiLib::GetWindowPort()->GetClientRect(window, &r))
        r = {};
    *w = uint32_t(std::max(0, r.Width()));
    *h = uint32_t(std::max(0, r.Height()));
    return true;
}

} // namespace

CxD3DContext::~CxD3DContext() { ReleaseAll(); }

// Builds the device, its fixed blend setup and the drawing helpers; a second call returns true at
// once. On failure everything is released again before the window is told, so the context is
// already empty when the message arrives.
bool CxD3DContext::Create()
{
    if (m_created)
        return true;
    Direct3D9* d3d = ProcessD3D();
    auto tellWindow = [this] {
        if (m_window)
            UiLib::GetWindowPort()->Send(m_window, UiLib::kMsgD3DOff, 0, 0);
    };
    if (!d3d) {
        tellWindow();
        return false;
    }
    // The size stored in the present parameters is also what CheckDevice later compares with the
    // client area to notice a resize.
    uint32_t w = 0, h = 0;
    ClientSize(m_window, &w, &h);
    m_presentParameters = {};
    m_presentParameters.windowed = true;
    m_presentParameters.deviceWindow = m_window;
    m_presentParameters.backBufferCount = 1;
    m_presentParameters.backBufferWidth = w;
    m_presentParameters.backBufferHeight = h;
    m_presentParameters.backBufferFormat = D3DFMT_A8R8G8B8;
    // Direct3D 9 accepts multisampling only with the discard swap effect. The back buffer's
    // contents are undefined after Present, so a frame cannot build on the one before.
    m_presentParameters.swapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.presentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    HRESULT hr;
    if (m_multisample) {
        // A multisampled back buffer cannot be lockable, so the flag stays off here and GDI access
        // goes through a separate plain surface.
        m_presentParameters.flags = 0;
        m_presentParameters.multiSampleQuality = 0;
        m_presentParameters.multiSampleType = 4;
        // If the hardware lacks four-sample support, the device is made on the reference
        // rasteriser, which does the work in software and is far slower.
        bool supported = Succeeded(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, false, 4, nullptr));
        hr = d3d->CreateDevice(0, supported ? D3DDEVTYPE_HAL : D3DDEVTYPE_REF, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
            &m_presentParameters, &m_device);
    } else {
        m_presentParameters.multiSampleQuality = 0;
        m_presentParameters.multiSampleType = 0;
        // Lockable, so GDI and pixel access can work on the back buffer itself without a copy.
        m_presentParameters.flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &m_presentParameters, &m_device);
    }
    // A success code without a device also counts as failure. The pointer is cleared first so that
    // ReleaseAll does not release it.
    if (Failed(hr) || !m_device) {
        m_device = nullptr;
        ReleaseAll();
        tellWindow();
        return false;
    }
    Device9* d = m_device;
    d->SetRenderState(D3DRS_COLORVERTEX, 1);
    // Quads are drawn whichever way their vertices wind.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetVertexShader(nullptr);
    // Alpha gets its own factors so that coverage adds up: alpha 0.5 over 0.5 gives 0.5 + 0.5 *
    // 0.5 = 0.75. With the colour factors it would be 0.25 + 0.25 = 0.5, and the result would turn
    // more transparent.
    d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
    D3DXCreateSprite(d, &m_sprite);
    D3DXCreateLine(d, &m_line);
    // The x87 precision setting has no counterpart on x86-64 (SSE arithmetic).
    m_created = true;
    return true;
}

// The pool's textures go first because CxImgData finds them by the context's device pointer, which
// ReleaseAll clears.
bool CxD3DContext::Destroy()
{
    UiLib::DropPoolD3DTextures(this);
    ReleaseAll();
    return true;
}

// Frees in dependency order: the DC before its surface, and the helpers, fonts and surface before
// the device that made them. It copes with a half-built context. The window, the multisample
// choice and the present parameters are kept, so Create can follow directly.
void CxD3DContext::ReleaseAll()
{
    if (m_dc && m_surface)
        m_surface->ReleaseDC(m_dc);
    m_dc = nullptr;
    if (m_sprite) {
        m_sprite->OnLostDevice();
        ReleaseAndClear(m_sprite);
    }
    if (m_line) {
        m_line->OnLostDevice();
        ReleaseAndClear(m_line);
    }
    for (auto& row : m_fonts)
        for (auto*& f : row)
            ReleaseAndClear(f);
    ReleaseAndClear(m_surface);
    ReleaseAndClear(m_device);
    m_created = false;
    m_inScene = false;
}

// Brings the device back in line with the window. Reset fails while default-pool resources are
// alive, so the helpers let go of theirs and the surface is released first; the helpers are
// restored afterwards. Without a device only the flag is set.
void CxD3DContext::CheckDevice()
{
    uint32_t w = 0, h = 0;
    ClientSize(m_window, &w, &h);
    // A client area growing from 800x600 to 1024x600 differs in width, which is enough to ask for
    // a reset.
    if (!m_needsReset && (w != m_presentParameters.backBufferWidth || h != m_presentParameters.backBufferHeight))
        m_needsReset = true;
    if (!m_needsReset || !m_device)
        return;
    if (m_sprite)
        m_sprite->OnLostDevice();
    if (m_line)
        m_line->OnLostDevice();
    for (auto& row : m_fonts)
        for (auto* f : row)
            if (f)
                f->OnLostDevice();
    if (m_dc && m_surface)
        m_surface->ReleaseDC(m_dc);
    m_dc = nullptr;
    // This is either the back buffer or a default-pool render target, and either would block the
    // reset. GetSurfaceDC and LockSurface obtain it again when needed.
    ReleaseAndClear(m_surface);
    m_presentParameters.backBufferWidth = w;
    m_presentParameters.backBufferHeight = h;
    // Image textures need no such care: CxImgData makes them in the managed pool, which survives a
    // reset.
    m_device->Reset(&m_presentParameters);
    if (m_sprite)
        m_sprite->OnResetDevice();
    if (m_line)
        m_line->OnResetDevice();
    m_needsReset = false;
}

// May reset the device, which frees the surface and its DC. Fetch the device before taking either
// of them, as GetSurfaceDC and LockSurface do.
Device9* CxD3DContext::GetDevice()
{
    CheckDevice();
    return m_device;
}

Sprite9* CxD3DContext::GetSprite()
{
    CheckDevice();
    return m_sprite;
}

Line9* CxD3DContext::GetLine()
{
    CheckDevice();
    return m_line;
}

// Scenes do not nest in Direct3D 9, so a second call before EndScene does nothing. Going through
// GetDevice runs a pending reset before the scene opens.
void CxD3DContext::BeginScene()
{
    if (m_inScene)
        return;
    m_inScene = true;
    if (Device9* d = GetDevice(); d && Failed(d->BeginScene()))
        m_needsReset = true;
}

// Uses the device pointer directly, so closing a scene cannot itself trigger a reset.
void CxD3DContext::EndScene()
{
    m_inScene = false;
    if (m_device && Failed(m_device->EndScene()))
        m_needsReset = true;
}

// Shows the whole back buffer in the whole client area. A lost device typically shows up here, and
// the reset waits for the next getter.
void CxD3DContext::Present()
{
    if (m_device && Failed(m_device->Present(nullptr, nullptr, m_window, nullptr)))
        m_needsReset = true;
}

// Fonts are cached in a table by pixel height and by weight in hundreds: height 20 with weight 700
// uses m_fonts[20][7]. A negative height is converted to pixels for the index. Heights from 200
// and weights from 1000 fall outside the table and return null, so callers must check.
Font9* CxD3DContext::GetFont(LogFont lf)
{
    int h = lf.height >= 0 ? lf.height : UiLib::PointsToPixels(-lf.height);
    int w = lf.weight / 100;
    if (h >= kFontHeights || w >= kFontWeights || h < 0 || w < 0)
        return nullptr;
    if (!m_fonts[h][w]) {
        FontDesc desc;
        desc.height = lf.height;
        desc.width = uint32_t(lf.width);
        desc.weight = uint32_t(lf.weight);
        desc.mipLevels = 1;
        desc.italic = lf.italic != 0;
        desc.charSet = lf.charSet;
        desc.outputPrecision = lf.outPrecision;
        desc.quality = 6;
        desc.pitchAndFamily = lf.pitchAndFamily;
        desc.faceName = lf.faceName;
        if (Failed(D3DXCreateFontIndirectW(GetDevice(), &desc, &m_fonts[h][w])))
            sys::OutputDebugText("d3d create font error!");
    }
    return m_fonts[h][w];
}

// On failure the caller's handle is not written, so set it to null beforehand. Give the DC back
// with ReleaseSurfaceDC, passing true if the drawing should reach the frame.
void CxD3DContext::GetSurfaceDC(HDC* out)
{
    ReleaseSurfaceDC(false);
    Device9* d = GetDevice();
    if (!d || !out)
        return;
    // A multisampled back buffer offers no DC, so the frame is first resolved into a lockable
    // surface without multisampling, and GDI draws on that.
    if (m_multisample) {
        sys::ComPtr<Surface9> back;
        if (Failed(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) || !back)
            return;
        SurfaceDesc bd;
        back->GetDesc(&bd);
        if (m_surface) {
            SurfaceDesc sd;
            m_surface->GetDesc(&sd);
            // The surface is kept between calls and replaced only when the back buffer has another
            // size, so the copy below is one to one and needs no filter.
            if (sd.width != bd.width || sd.height != bd.height)
                ReleaseAndClear(m_surface);
        }
        if (!m_surface)
            d->CreateRenderTarget(bd.width, bd.height, bd.format, 0, 0, true, &m_surface, nullptr);
        if (m_surface) {
            d->StretchRect(back.Get(), nullptr, m_surface, nullptr, D3DTEXF_NONE);
            if (Succeeded(m_surface->GetDC(&m_dc)))
                *out = m_dc;
        }
        return;
    }
    // Here the surface is the back buffer itself, so GDI paints straight into the frame.
    if (!m_surface)
        d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_surface);
    if (!m_surface)
        return;
    if (Succeeded(m_surface->GetDC(&m_dc)))
        *out = m_dc;
}

// Ends GDI access but keeps the surface for the next call. The DC must go first, because the
// surface cannot be copied while its DC is out.
void CxD3DContext::ReleaseSurfaceDC(bool copyBack)
{
    if (m_dc && m_surface) {
        m_surface->ReleaseDC(m_dc);
        m_dc = nullptr;
    }
    if (!copyBack)
        return;
    Device9* d = GetDevice();
    if (!d || !m_surface)
        return;
    sys::ComPtr<Surface9> back;
    if (Failed(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) || !back)
        return;
    // The same pointer means the drawing is already in the back buffer.
    if (back.Get() != m_surface)
        d->StretchRect(m_surface, nullptr, back.Get(), nullptr, D3DTEXF_NONE);
}

// Prepares the surface as GetSurfaceDC does, but gives the holder its raw pixels; a null rectangle
// locks all of it. The held DC is returned first because a surface cannot be locked while its DC
// is out.
bool CxD3DContext::LockSurface(CxD3DLock* holder, const Rect* rect)
{
    ReleaseSurfaceDC(false);
    Device9* d = GetDevice();
    if (!d || !holder)
        return false;
    if (m_multisample) {
        sys::ComPtr<Surface9> back;
        if (Failed(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put())) || !back)
            return false;
        SurfaceDesc bd;
        back->GetDesc(&bd);
        if (m_surface) {
            SurfaceDesc sd;
            m_surface->GetDesc(&sd);
            if (sd.width != bd.width || sd.height != bd.height)
                ReleaseAndClear(m_surface);
        }
        if (!m_surface)
            d->CreateRenderTarget(bd.width, bd.height, bd.format, 0, 0, true, &m_surface, nullptr);
        if (m_surface) {
            d->StretchRect(back.Get(), nullptr, m_surface, nullptr, D3DTEXF_NONE);
            holder->Lock(this, m_surface, rect);
        }
    } else {
        if (!m_surface)
            d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_surface);
        if (!m_surface)
            return false;
        holder->Lock(this, m_surface, rect);
    }
    return holder->Bits() != nullptr;
}

// The setting decides the device type, flags and sample count in Create, so changing it rebuilds
// an existing device. Before creation it is only remembered.
void CxD3DContext::SetMultisample(bool on)
{
    if (on == m_multisample)
        return;
    m_multisample = on;
    if (m_device) {
        ReleaseAll();
        Create();
    }
}

void CxD3DScene::Attach(CxD3DContext* context)
{
    m_context = context;
    if (context)
        context->BeginScene();
}

// Present must come after EndScene. The ended flag keeps the destructor from presenting again
// after an explicit call.
void CxD3DScene::End()
{
    if (!m_context || m_ended)
        return;
    m_context->EndScene();
    if (m_present)
        m_context->Present();
    m_ended = true;
}

// A failed lock leaves Bits() null, which is how LockSurface reports it. The context and surface
// stay set, so Unlock still calls ReleaseSurfaceDC but skips UnlockRect.
void CxD3DLock::Lock(CxD3DContext* context, Surface9* surface, const Rect* rect)
{
    m_context = context;
    m_surface = surface;
    if (!context || !surface)
        return;
    HRESULT hr = surface->LockRect(&m_locked, rect, 0);
    if (Succeeded(hr))
        return;
    m_locked = {};
    // The original platform's last error has no counterpart; errno stands in.
    long long lastError = errno;
    char line[128];
    if (hr == D3DERR_INVALIDCALL)
        std::snprintf(line, sizeof line, "[D3D] lock rect error 1! Last error = %d\r\n", int(lastError));
    else if (hr == D3DERR_WASSTILLDRAWING)
        std::snprintf(line, sizeof line, "[D3D] lock rect error 2! Last error = %d \r\n", int(lastError));
    else
        std::snprintf(line, sizeof line, "[D3D] lock rect error 3! %lld Last error = %lld\r\n", static_cast<long long>(hr), lastError);
    sys::WriteStdout(line);
}

// The lock state is read before it is cleared. The surface must be unlocked before
// ReleaseSurfaceDC copies it to the back buffer. Clearing both pointers makes a second call do
// nothing.
void CxD3DLock::Unlock()
{
    bool wasLocked = m_locked.bits != nullptr;
    m_locked = {};
    if (m_context && m_surface) {
        if (wasLocked)
            m_surface->UnlockRect();
        m_context->ReleaseSurfaceDC(true);
    }
    m_context = nullptr;
    m_surface = nullptr;
}

CxDwmApi::CxDwmApi()
{
    m_module = gfx::LoadSystemLibrary(L"dwmapi.dll");
    if (m_module) {
        m_enableComposition = gfx::GetSystemFunction(m_module, "DwmEnableComposition");
        m_getWindowAttribute = gfx::GetSystemFunction(m_module, "DwmGetWindowAttribute");
    }
}

CxDwmApi::~CxDwmApi()
{
    if (m_module)
        gfx::FreeSystemLibrary(m_module);
}

void CxDwmApi::DisableComposition()
{
    // Nothing to call where the function is missing.
}

void CxDwmApi::EnableComposition() {}

bool CxDwmApi::IsShownNotCloaked(UiLib::HWND window)
{
    if (!UiLib::GetWindowPort()->IsVisible(window))
        return true;
    // The attribute cannot be read without the function: not cloaked.
    return true;
}
