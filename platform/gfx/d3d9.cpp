/*
 * Carries out Direct3D 9 style calls with cairo on surfaces in memory and hands finished frames to
 * a window callback. Direct3D9 makes a Device9, which holds the back buffer; the device's
 * primitives, sprites, lines and fonts all paint on that buffer, clipped to the current viewport.
 * Present copies it to a second surface and passes the copy to the port installed by
 * SetWindowPort. Cairo work on a surface runs between detail::BeginCairo and detail::EndCairo,
 * while locks and Clear write pixels directly and then mark the surface dirty. Switches in
 * TestFaults make chosen calls fail on demand.
 */
#include "platform/gfx/d3d9.h"

#include "platform/gfx/faults.h"
#include "platform/gfx/native.h"
#include "platform/gfx/text_engine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace gfx::d3d {
namespace {

// Right and bottom are exclusive, so intersecting a caller's rectangle with this one keeps pixel
// access inside the surface.
Rect FullRect(const Surface& s) { return { 0, 0, s.Width(), s.Height() }; }

// Has to run before any translation or transform is set on cr, because the viewport is given in
// pixels of the target. The clip then stays in force for everything drawn with this context.
void ClipToViewport(cairo_t* cr, const Viewport& vp)
{
    cairo_rectangle(cr, vp.x, vp.y, vp.width, vp.height);
    cairo_clip(cr);
}

// Takes one byte out of a packed colour and scales it to 0..1. For 0xFF804020 and shift 16 that is
// 0x80, so 128 / 255, about 0.502.
double Ch(uint32_t c, int shift) { return ((c >> shift) & 0xFF) / 255.0; }

// A local static is built on first use, so the mutex is ready even for a call made while other
// globals are still being set up.
std::mutex& PortMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Gives the shared port itself, so the caller has to hold PortMutex. Code that only needs to call
// the port uses CurrentPort.
WindowPort& Port()
{
    static WindowPort port;
    return port;
}

// Returns a copy so that the callbacks run after the lock is gone. A callback that itself calls
// SetWindowPort would otherwise deadlock on this mutex.
WindowPort CurrentPort()
{
    std::lock_guard lock(PortMutex());
    return Port();
}

// Vertices a draw of `count` primitives reads; 0 for a type it does not draw.
uint64_t VertexCount(int type, uint32_t count)
{
    // Widened before the arithmetic, so a large count cannot wrap: 0x60000000 * 3 would be
    // 0x20000000 in 32 bits. For zero primitives a list needs 0 vertices, but a strip or fan still
    // gives 2.
    switch (type) {
    case D3DPT_TRIANGLELIST: return uint64_t(count) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return uint64_t(count) + 2;
    default: return 0;
    }
}

// Turns a primitive type into vertex indices, three per triangle. For count 2, a list gives
// (0,1,2) (3,4,5), a strip (0,1,2) (1,2,3) and a fan (0,1,2) (0,2,3). Space is reserved for count
// entries at once, so callers limit the count first.
std::vector<std::array<size_t, 3>> Triangles(int type, uint32_t count)
{
    std::vector<std::array<size_t, 3>> tris;
    tris.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (type == D3DPT_TRIANGLESTRIP)
            tris.push_back({ i, i + 1, i + 2 });
        else if (type == D3DPT_TRIANGLEFAN)
            tris.push_back({ 0, i + 1, i + 2 });
        else
            tris.push_back({ 3 * i, 3 * i + 1, 3 * i + 2 });
    }
    return tris;
}

} // namespace

// Replaces both callbacks together under the lock, so a reader gets either the old pair or the new
// one. A Present already past its CurrentPort call still uses the old port.
void SetWindowPort(const WindowPort& port)
{
    std::lock_guard lock(PortMutex());
    Port() = port;
}

// ---- vertex buffers ----

HRESULT VertexBuffer9::Lock(uint32_t offset, uint32_t size, void** data, uint32_t)
{
    // An offset equal to the length passes. Testing the offset here keeps the subtraction below
    // from wrapping under zero.
    if (!data || m_locked || offset > m_data.size())
        return D3DERR_INVALIDCALL;
    // Size 0 asks for the rest of the buffer: in 100 bytes with offset 40 it becomes 60.
    if (size == 0)
        size = uint32_t(m_data.size()) - offset;
    // The sum is made in 64 bits, because two large 32-bit values could wrap to a small number and
    // pass.
    if (uint64_t(offset) + size > m_data.size())
        return D3DERR_INVALIDCALL;
    *data = m_data.data() + offset;
    m_locked = true;
    return D3D_OK;
}

HRESULT VertexBuffer9::Unlock()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

// ---- surfaces and textures ----

HRESULT Surface9::GetDesc(SurfaceDesc* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = { D3DFMT_A8R8G8B8, uint32_t(m_pixels->Width()), uint32_t(m_pixels->Height()) };
    return D3D_OK;
}

HRESULT Surface9::LockRect(LockedRect* locked, const Rect* rect, uint32_t)
{
    // A surface has one user of its pixels at a time: a lock excludes a second lock and a DC, and
    // GetDC applies the same rule from its side.
    if (!locked || !m_lockable || m_locked || m_dc || TestFaults().lockRect)
        return D3DERR_INVALIDCALL;
    Rect r = rect ? rect->Intersect(FullRect(*m_pixels)) : FullRect(*m_pixels);
    locked->pitch = m_pixels->Stride();
    // Points at the first pixel of the clipped rectangle, at 4 bytes a pixel. With a stride of 64,
    // left 3 and top 2 give 2 * 64 + 3 * 4 = 140. The pitch remains that of the whole surface, so
    // callers step rows by pitch and not by the rectangle's width.
    locked->bits = m_pixels->Data() + size_t(r.top) * m_pixels->Stride() + size_t(r.left) * 4;
    m_locked = true;
    return D3D_OK;
}

HRESULT Surface9::UnlockRect()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    // The caller wrote through a raw pointer, which the surface cannot notice, so the change is
    // announced once the writing is over.
    m_pixels->MarkDirty();
    return D3D_OK;
}

HRESULT Surface9::GetDC(HDC* dc)
{
    if (!dc || !m_lockable || m_locked || m_dc)
        return D3DERR_INVALIDCALL;
    // The surface keeps this DC until ReleaseDC deletes it; the caller must give it back there and
    // not delete it.
    m_dc = CreateSurfaceDC(m_pixels);
    *dc = m_dc;
    return D3D_OK;
}

HRESULT Surface9::ReleaseDC(HDC dc)
{
    // The null test is needed in its own right: with no DC handed out m_dc is null too, and a null
    // argument would match it.
    if (!dc || dc != m_dc)
        return D3DERR_INVALIDCALL;
    DeleteDC(m_dc);
    m_dc = nullptr;
    return D3D_OK;
}

HRESULT Texture9::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t)
{
    // A texture here has a single level, so any other level is refused. Unlike Surface9 it has no
    // lockable flag and no DC to exclude.
    if (level != 0 || !locked || m_locked || TestFaults().lockRect)
        return D3DERR_INVALIDCALL;
    Rect r = rect ? rect->Intersect(FullRect(*m_pixels)) : FullRect(*m_pixels);
    locked->pitch = m_pixels->Stride();
    locked->bits = m_pixels->Data() + size_t(r.top) * m_pixels->Stride() + size_t(r.left) * 4;
    m_locked = true;
    return D3D_OK;
}

HRESULT Texture9::UnlockRect(uint32_t level)
{
    if (level != 0 || !m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    m_pixels->MarkDirty();
    return D3D_OK;
}

HRESULT Texture9::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const
{
    if (level != 0 || !desc)
        return D3DERR_INVALIDCALL;
    *desc = { D3DFMT_A8R8G8B8, uint32_t(m_pixels->Width()), uint32_t(m_pixels->Height()) };
    return D3D_OK;
}

// ---- device ----

Device9::Device9(const PresentParameters& params, int type, uint32_t focusWindow)
    : m_params(params), m_type(type), m_focusWindow(focusWindow)
{
    // A constructor cannot return an error. If this fails the device has no back buffer, which
    // CreateDevice detects through Target().
    MakeBackBuffer();
}

Device9::~Device9()
{
    // Each of these pointers holds one reference of the device's own, and each may be null.
    if (m_backBuffer)
        m_backBuffer->Release();
    if (m_texture)
        m_texture->Release();
    if (m_stream)
        m_stream->Release();
}

// Builds a new back buffer and its presented copy from m_params. Nothing is replaced until both
// surfaces exist, so on failure the device keeps its former buffer; Reset depends on that.
bool Device9::MakeBackBuffer()
{
    // A windowed device without a size takes the client area of its window.
    if (m_params.windowed && (m_params.backBufferWidth == 0 || m_params.backBufferHeight == 0)) {
        WindowPort port = CurrentPort();
        uint32_t window = m_params.deviceWindow ? m_params.deviceWindow : m_focusWindow;
        uint32_t cw = 0, ch = 0;
        if (port.clientSize && window && port.clientSize(window, &cw, &ch)) {
            // Only a missing dimension is filled in: a request of 800 x 0 with a client area of
            // 1024 x 768 becomes 800 x 768. The result goes into m_params, from where CreateDevice
            // reports it to the caller.
            if (m_params.backBufferWidth == 0)
                m_params.backBufferWidth = cw;
            if (m_params.backBufferHeight == 0)
                m_params.backBufferHeight = ch;
        }
    }
    // A dimension still at 0, as when no client size could be had, becomes 1 so that there is a
    // surface to draw on.
    uint32_t w = std::max<uint32_t>(m_params.backBufferWidth, 1), h = std::max<uint32_t>(m_params.backBufferHeight, 1);
    if (w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX))
        return false;
    SurfacePtr back = Surface::Create(int(w), int(h)), presented = Surface::Create(int(w), int(h));
    if (!back || !presented)
        return false;
    // Drops the device's own reference alone; a caller that got the surface from GetBackBuffer can
    // go on holding it.
    if (m_backBuffer)
        m_backBuffer->Release();
    // Multisampled back buffers cannot be locked or give a DC; the lockable
    // flag works only without multisampling.
    bool lockable = (m_params.flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) && m_params.multiSampleType == 0;
    m_backBuffer = new Surface9(std::move(back), lockable);
    m_presented = std::move(presented);
    // The viewport goes back to the whole target, since the former one might reach outside a
    // smaller buffer.
    m_viewport = { 0, 0, w, h, 0, 1 };
    return true;
}

HRESULT Device9::TestCooperativeLevel() const { return TestFaults().deviceLost ? D3DERR_DEVICELOST : D3D_OK; }

HRESULT Device9::Reset(PresentParameters* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    PresentParameters old = m_params;
    // MakeBackBuffer reads m_params, so the new values go in before the call, and the saved ones
    // return if it fails.
    m_params = *params;
    if (!MakeBackBuffer()) {
        m_params = old;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // A scene that was open ends with the reset, so the next BeginScene is accepted.
    m_inScene = false;
    ++m_resets;
    return D3D_OK;
}

HRESULT Device9::BeginScene()
{
    // Scenes do not nest. A lost device is reported ahead of a nesting mistake, so callers see the
    // condition they have to recover from.
    if (TestFaults().deviceLost || m_inScene)
        return TestFaults().deviceLost ? D3DERR_DEVICELOST : D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT Device9::EndScene()
{
    // The scene is closed even when the device is lost; otherwise BeginScene would be refused
    // after recovery.
    bool was = m_inScene;
    m_inScene = false;
    if (TestFaults().deviceLost)
        return D3DERR_DEVICELOST;
    return was ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT Device9::Present(const Rect*, const Rect*, uint32_t window, const void*)
{
    if (TestFaults().deviceLost)
        return D3DERR_DEVICELOST;
    // The window gets a copy, so drawing the next frame does not alter what was presented. The
    // back buffer keeps its contents.
    m_presented->CopyFrom(*m_backBuffer->Pixels());
    ++m_presents;
    // An explicit window wins, then the device window, then the focus window. With none of them,
    // or without a callback, the frame is still copied and counted.
    if (!window)
        window = m_params.deviceWindow ? m_params.deviceWindow : m_focusWindow;
    WindowPort port = CurrentPort();
    if (port.show && window)
        port.show(window, *m_presented);
    return D3D_OK;
}

HRESULT Device9::SetViewport(const Viewport* vp)
{
    if (!vp)
        return D3DERR_INVALIDCALL;
    const Surface& s = *m_backBuffer->Pixels();
    if (vp->x + vp->width > uint32_t(s.Width()) || vp->y + vp->height > uint32_t(s.Height()))
        return D3DERR_INVALIDCALL;
    m_viewport = *vp;
    return D3D_OK;
}

HRESULT Device9::GetViewport(Viewport* vp) const
{
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = m_viewport;
    return D3D_OK;
}

HRESULT Device9::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float, uint32_t)
{
    // Without the target flag there is nothing to do: depth and stencil clears succeed and change
    // nothing.
    if (!(flags & D3DCLEAR_TARGET))
        return D3D_OK;
    Surface& s = *m_backBuffer->Pixels();
    Rect vp { int32_t(m_viewport.x), int32_t(m_viewport.y), int32_t(m_viewport.x + m_viewport.width), int32_t(m_viewport.y + m_viewport.height) };
    std::vector<Rect> areas;
    // No rectangles means the whole viewport. Rectangles that are given are cut to the viewport,
    // so a clear never reaches beyond it.
    if (count == 0 || !rects)
        areas.push_back(vp);
    else
        for (uint32_t i = 0; i < count; ++i)
            areas.push_back(rects[i].Intersect(vp));
    // Converted once for all areas. The value then overwrites the pixels, so a translucent clear
    // colour replaces what was there and is not blended, whatever the blend state says.
    uint32_t value = detail::Premultiply(Argb(colour));
    uint8_t* d = s.Data();
    for (const Rect& r : areas) {
        // Cut once more to the surface, because the loop below writes through raw pointers.
        Rect c = r.Intersect(FullRect(s));
        for (int y = c.top; y < c.bottom; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(d + size_t(y) * s.Stride());
            std::fill(row + c.left, row + c.right, value);
        }
    }
    s.MarkDirty();
    return D3D_OK;
}

HRESULT Device9::SetRenderState(int state, uint32_t value)
{
    // m_states has 256 entries. States are stored without further checks, and the drawing code
    // here reads back just the alpha blend switch.
    if (state < 0 || state >= 256)
        return D3DERR_INVALIDCALL;
    m_states[state] = value;
    return D3D_OK;
}

uint32_t Device9::GetRenderState(int state) const { return state >= 0 && state < 256 ? m_states[state] : 0; }
// Stage and sampler settings are accepted and dropped: DrawTextured uses the nearest texel and
// repeats the edge texels whatever is set here.
HRESULT Device9::SetTextureStageState(uint32_t, int, uint32_t) { return D3D_OK; }
HRESULT Device9::SetSamplerState(uint32_t, int, uint32_t) { return D3D_OK; }
// Null selects the fixed pipeline, the one kind of drawing offered, so a real shader is refused.
// SetPixelShader does likewise.
HRESULT Device9::SetVertexShader(void* shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }
HRESULT Device9::SetPixelShader(void* shader) { return shader ? D3DERR_INVALIDCALL : D3D_OK; }

HRESULT Device9::SetFVF(uint32_t fvf)
{
    m_fvf = fvf;
    return D3D_OK;
}

HRESULT Device9::SetTexture(uint32_t stage, Texture9* texture)
{
    if (stage != 0)
        return D3DERR_INVALIDCALL;
    // The new reference is taken before the old one is dropped. If the same texture is set again
    // and the device holds its last reference, releasing first would destroy it. Null simply
    // unbinds.
    if (texture)
        texture->AddRef();
    if (m_texture)
        m_texture->Release();
    m_texture = texture;
    return D3D_OK;
}

HRESULT Device9::DrawPrimitiveUP(int type, uint32_t count, const void* data, uint32_t stride)
{
    // Only the vertex form the program uses: pre-transformed and coloured.
    if (!data || m_fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE) || stride != sizeof(ColorVertex) || m_texture)
        return D3DERR_INVALIDCALL;
    // The type and the count are checked before a vertex is read: the caller's
    // buffer holds exactly the vertices these two announce.
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL;
    // Bounds the vertex copy and the triangle list made below, whose sizes follow from this count.
    if (count > kMaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    // Copied because the caller's pointer is untyped and need not be aligned for ColorVertex.
    std::vector<ColorVertex> v(static_cast<size_t>(VertexCount(type, count)));
    std::memcpy(v.data(), data, v.size() * sizeof(ColorVertex));
    return DrawColoured(type, count, v.data());
}

HRESULT Device9::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t fvf, int, VertexBuffer9** out, void*)
{
    // 64 << 20 is 67,108,864 bytes.
    constexpr uint32_t kMaxLength = 64u << 20;
    if (!out || length == 0 || length > kMaxLength)
        return D3DERR_INVALIDCALL;
    *out = new VertexBuffer9(length, fvf);
    return D3D_OK;
}

HRESULT Device9::SetStreamSource(uint32_t stream, VertexBuffer9* buffer, uint32_t offset, uint32_t stride)
{
    if (stream != 0)
        return D3DERR_INVALIDCALL;
    if (buffer)
        buffer->AddRef();
    if (m_stream)
        m_stream->Release();
    m_stream = buffer;
    // Offset and stride are kept unchecked; DrawPrimitive tests them against the vertex form and
    // the buffer's length, since all three can change between the calls.
    m_streamOffset = offset;
    m_streamStride = stride;
    return D3D_OK;
}

HRESULT Device9::DrawPrimitive(int type, uint32_t startVertex, uint32_t count)
{
    // A locked buffer is refused because its holder may still be writing vertices.
    if (!m_stream || m_stream->IsLocked() || count > kMaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    uint64_t vertices = VertexCount(type, count);
    // Zero vertices means either an empty list, which succeeds, or a type that is not drawn, which
    // fails unless the count is 0 as well.
    if (vertices == 0)
        return count == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    // The vertex format, the stride and the presence of a texture have to agree. The stride must
    // equal the struct's size, because the vertices are copied as one block below.
    bool coloured = m_fvf == (D3DFVF_XYZRHW | D3DFVF_DIFFUSE) && m_streamStride == sizeof(ColorVertex) && !m_texture;
    bool textured = m_fvf == (D3DFVF_XYZ | D3DFVF_TEX1) && m_streamStride == sizeof(TexVertex) && m_texture;
    if (!coloured && !textured)
        return D3DERR_INVALIDCALL;
    // Every vertex the draw reads lies inside the buffer.
    uint64_t first = uint64_t(m_streamOffset) + uint64_t(startVertex) * m_streamStride;
    // All terms are 64 bits wide, so large arguments cannot wrap into range. With 20-byte vertices
    // and a 120-byte buffer, one list triangle from vertex 3 ends at 60 + 60 = 120 and passes;
    // from vertex 4 it would end at 140 and fails.
    if (first + vertices * m_streamStride > m_stream->Length())
        return D3DERR_INVALIDCALL;
    const uint8_t* at = m_stream->Data() + first;
    if (coloured) {
        std::vector<ColorVertex> v(static_cast<size_t>(vertices));
        std::memcpy(v.data(), at, v.size() * sizeof(ColorVertex));
        return DrawColoured(type, count, v.data());
    }
    std::vector<TexVertex> v(static_cast<size_t>(vertices));
    std::memcpy(v.data(), at, v.size() * sizeof(TexVertex));
    return DrawTextured(type, count, v.data());
}

// Draws each triangle as a cairo path filled with the texture, through a matrix worked out from
// its three corners. The depth of the vertices plays no part; later triangles paint over earlier
// ones.
HRESULT Device9::DrawTextured(int type, uint32_t count, const TexVertex* v)
{
    Surface& s = *m_backBuffer->Pixels();
    Surface& t = *m_texture->Pixels();
    const double vx = m_viewport.x, vy = m_viewport.y, vw = m_viewport.width, vh = m_viewport.height;
    // Positions run from -1 to 1 across the viewport. In a viewport 640 wide at 0, x = 0 lands on
    // 320. The vertical axis is flipped below: y = 1 is the top edge, as screen rows count
    // downwards.
    auto screenX = [&](const TexVertex& p) { return vx + (p.x + 1.0) / 2.0 * vw; };
    auto screenY = [&](const TexVertex& p) { return vy + (1.0 - p.y) / 2.0 * vh; };
    cairo_t* cr = detail::BeginCairo(s);
    ClipToViewport(cr, m_viewport);
    // Smoothed edges would let the background show along the side that two triangles share.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // With blending off the pixels are replaced, alpha included, instead of being laid over the
    // target.
    cairo_set_operator(cr, m_states[D3DRS_ALPHABLENDENABLE] ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
    for (const auto& tri : Triangles(type, count)) {
        const TexVertex& a = v[tri[0]];
        const TexVertex& b = v[tri[1]];
        const TexVertex& c = v[tri[2]];
        // The affine map from screen to texel coordinates through the three corners.
        double s0x = screenX(a), s0y = screenY(a);
        // Two edges from the first corner. det is twice the signed area they span, so either
        // winding works.
        double d1x = screenX(b) - s0x, d1y = screenY(b) - s0y, d2x = screenX(c) - s0x, d2y = screenY(c) - s0y;
        double det = d1x * d2y - d2x * d1y;
        // A triangle without area has no inverse map, and dividing by det would give infinities.
        if (std::fabs(det) < 1e-9)
            continue;
        // Texture coordinates become texels, with 1 meaning the full width or height.
        double t0x = a.u * t.Width(), t0y = a.v * t.Height();
        double e1x = b.u * t.Width() - t0x, e1y = b.v * t.Height() - t0y;
        double e2x = c.u * t.Width() - t0x, e2y = c.v * t.Height() - t0y;
        // Solves for the matrix that takes screen edge d1 to texel edge e1, and d2 to e2. With d1
        // = (100, 0), d2 = (0, 50), e1 = (200, 0) and e2 = (0, 100), det is 5000, xx = 200 * 50 /
        // 5000 = 2 and yy = 100 * 100 / 5000 = 2: two texels for each screen pixel.
        double xx = (e1x * d2y - e2x * d1y) / det, xy = (e2x * d1x - e1x * d2x) / det;
        double yx = (e1y * d2y - e2y * d1y) / det, yy = (e2y * d1x - e1y * d2x) / det;
        cairo_matrix_t m;
        // Cairo takes the terms in the order xx, yx, xy, yy, x0, y0. The last two are chosen so
        // that the first corner maps exactly to its own texel position.
        cairo_matrix_init(&m, xx, yx, xy, yy, t0x - (xx * s0x + xy * s0y), t0y - (yx * s0x + yy * s0y));
        cairo_save(cr);
        cairo_move_to(cr, s0x, s0y);
        cairo_line_to(cr, screenX(b), screenY(b));
        cairo_line_to(cr, screenX(c), screenY(c));
        cairo_close_path(cr);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(detail::CairoOf(t));
        // A pattern matrix leads from the drawing to the pattern, which is why the map was built
        // from screen to texel and not the other way.
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pattern);
        cairo_fill(cr);
        // cairo_set_source took its own reference, so the one from creation is dropped here.
        cairo_pattern_destroy(pattern);
        cairo_restore(cr);
    }
    detail::EndCairo(s, cr);
    return D3D_OK;
}

// Uses a plain fill when all vertices share a colour and a cairo mesh when they differ. Positions
// are target pixels already, so the viewport clips them but does not shift them.
HRESULT Device9::DrawColoured(int type, uint32_t count, const ColorVertex* data)
{
    std::vector<ColorVertex> v(data, data + VertexCount(type, count));
    std::vector<std::array<size_t, 3>> tris = Triangles(type, count);
    Surface& s = *m_backBuffer->Pixels();
    cairo_t* cr = detail::BeginCairo(s);
    ClipToViewport(cr, m_viewport);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_operator(cr, m_states[D3DRS_ALPHABLENDENABLE] ? CAIRO_OPERATOR_OVER : CAIRO_OPERATOR_SOURCE);
    // v[0] exists: both callers return before this for an empty list, and a strip or fan has at
    // least two vertices.
    bool oneColour = std::all_of(v.begin(), v.end(), [&](const ColorVertex& x) { return x.colour == v[0].colour; });
    if (oneColour) {
        // All triangles go into one path that is filled once, so a translucent colour is not
        // blended twice along shared edges.
        for (const auto& t : tris) {
            cairo_move_to(cr, v[t[0]].x, v[t[0]].y);
            cairo_line_to(cr, v[t[1]].x, v[t[1]].y);
            cairo_line_to(cr, v[t[2]].x, v[t[2]].y);
            cairo_close_path(cr);
        }
        detail::SetSource(cr, Argb(v[0].colour));
        // Areas covered twice in the same direction stay filled; the even-odd rule would leave
        // them as holes.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    } else {
        cairo_pattern_t* mesh = cairo_pattern_create_mesh();
        for (const auto& t : tris) {
            // Three corners are enough, as cairo closes the patch itself. Corner k is the k-th
            // point given, so the colours below are set in the same order.
            cairo_mesh_pattern_begin_patch(mesh);
            cairo_mesh_pattern_move_to(mesh, v[t[0]].x, v[t[0]].y);
            cairo_mesh_pattern_line_to(mesh, v[t[1]].x, v[t[1]].y);
            cairo_mesh_pattern_line_to(mesh, v[t[2]].x, v[t[2]].y);
            for (int k = 0; k < 3; ++k) {
                uint32_t c = v[t[k]].colour;
                // The packed order is alpha, red, green, blue from the top byte down. Cairo
                // expects colours that are not premultiplied here, so the channels are passed as
                // they are.
                cairo_mesh_pattern_set_corner_color_rgba(mesh, k, Ch(c, 16), Ch(c, 8), Ch(c, 0), Ch(c, 24));
            }
            cairo_mesh_pattern_end_patch(mesh);
        }
        // Triangles of one call do not overlap: clip to their union, paint once.
        for (const auto& t : tris) {
            cairo_move_to(cr, v[t[0]].x, v[t[0]].y);
            cairo_line_to(cr, v[t[1]].x, v[t[1]].y);
            cairo_line_to(cr, v[t[2]].x, v[t[2]].y);
            cairo_close_path(cr);
        }
        cairo_set_source(cr, mesh);
        cairo_fill(cr);
        cairo_pattern_destroy(mesh);
    }
    detail::EndCairo(s, cr);
    return D3D_OK;
}

// Level count, usage, format and pool are ignored: each texture is one 32-bit surface of the given
// size.
HRESULT Device9::CreateTexture(uint32_t width, uint32_t height, uint32_t, uint32_t, int, int, Texture9** out, void*)
{
    if (!out || width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    SurfacePtr pixels = Surface::Create(int(width), int(height));
    if (!pixels)
        return D3DERR_OUTOFVIDEOMEMORY;
    *out = new Texture9(std::move(pixels));
    return D3D_OK;
}

HRESULT Device9::GetBackBuffer(uint32_t swapChain, uint32_t index, int, Surface9** out)
{
    if (!out || swapChain != 0 || index != 0)
        return D3DERR_INVALIDCALL;
    // The reference is the caller's to release. After a successful Reset the device draws on a new
    // buffer, so a surface fetched earlier is no longer its target.
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

// The multisample type has no effect on the pixels; it merely prevents the surface from being
// lockable, the same rule as for the back buffer.
HRESULT Device9::CreateRenderTarget(uint32_t width, uint32_t height, int, int multiSample, uint32_t, bool lockable, Surface9** out, void*)
{
    if (!out || width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    SurfacePtr pixels = Surface::Create(int(width), int(height));
    if (!pixels)
        return D3DERR_OUTOFVIDEOMEMORY;
    *out = new Surface9(std::move(pixels), lockable && multiSample == 0);
    return D3D_OK;
}

HRESULT Device9::StretchRect(Surface9* source, const Rect* sourceRect, Surface9* dest, const Rect* destRect, int filter)
{
    if (!source || !dest)
        return D3DERR_INVALIDCALL;
    Surface& s = *source->Pixels();
    Surface& d = *dest->Pixels();
    Rect sr = sourceRect ? *sourceRect : FullRect(s);
    Rect dr = destRect ? *destRect : FullRect(d);
    // Empty rectangles are refused ahead of the scale below, which divides by the source's width
    // and height.
    if (sr.IsEmpty() || dr.IsEmpty())
        return D3DERR_INVALIDCALL;
    cairo_t* cr = detail::BeginCairo(d);
    cairo_rectangle(cr, dr.left, dr.top, dr.Width(), dr.Height());
    cairo_clip(cr);
    // Cairo applies these in reverse: a source pixel is shifted by the source corner, scaled, then
    // moved to the destination. From (10, 10)-(60, 60) to (100, 0)-(200, 100) the scale is 2, so
    // source pixel (20, 10) lands on (120, 0).
    cairo_translate(cr, dr.left, dr.top);
    cairo_scale(cr, double(dr.Width()) / sr.Width(), double(dr.Height()) / sr.Height());
    cairo_set_source_surface(cr, detail::CairoOf(s), -sr.left, -sr.top);
    // The filter belongs to the pattern that set_source_surface has just made, so it has to be set
    // after that call.
    cairo_pattern_set_filter(cairo_get_source(cr), filter == D3DTEXF_NONE ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // A copy, not a blend: the source's alpha replaces the destination's. The clip above keeps the
    // paint within the destination rectangle.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    detail::EndCairo(d, cr);
    return D3D_OK;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(uint32_t adapter, int deviceType, int, bool, int type, uint32_t* quality) const
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // Type 0, no multisampling, is available on every device type; the others need a hardware
    // device.
    if (type != 0 && (TestFaults().multisample || deviceType != D3DDEVTYPE_HAL))
        return D3DERR_NOTAVAILABLE;
    if (quality)
        *quality = 1;
    return D3D_OK;
}

HRESULT Direct3D9::CreateDevice(uint32_t adapter, int type, uint32_t focusWindow, uint32_t, PresentParameters* params, Device9** out)
{
    if (!params || !out || adapter != 0)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // halDevice fails hardware devices alone, so a caller's fallback to another device type can
    // still succeed.
    if (TestFaults().createDevice || (type == D3DDEVTYPE_HAL && TestFaults().halDevice))
        return D3DERR_NOTAVAILABLE;
    // The device works on its own copy of the parameters and may fill in missing sizes, which are
    // handed back through params on success.
    auto* device = new Device9(*params, type, focusWindow);
    if (!device->Target()) {
        device->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *params = device->Parameters();
    *out = device;
    return D3D_OK;
}

// Failure is a null pointer here, not an HRESULT, so callers have to test the result.
Direct3D9* Direct3DCreate9(uint32_t sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION || TestFaults().direct3DCreate)
        return nullptr;
    return new Direct3D9;
}

// ---- video device manager ----

namespace {
// An unknown handle gives kInvalidHandle from LockDevice only; closing or unlocking with one gives
// E_INVALIDARG.
constexpr HRESULT kNotInitialized = int32_t(0x80041000);
constexpr HRESULT kInvalidHandle = int32_t(0x80041002);
constexpr HRESULT kDeviceLocked = int32_t(0x80041003);
} // namespace

DeviceManager9::~DeviceManager9()
{
    if (m_device)
        m_device->Release();
}

HRESULT DeviceManager9::ResetDevice(Device9* device, uint32_t token)
{
    if (!device || token != m_token)
        return E_INVALIDARG;
    // Referenced before the old device is released, so passing the current device again cannot
    // destroy it.
    device->AddRef();
    if (m_device)
        m_device->Release();
    m_device = device;
    return S_OK;
}

HRESULT DeviceManager9::OpenDeviceHandle(DeviceHandle* handle)
{
    if (!handle)
        return E_INVALIDARG;
    // No handle exists before a device is set, which LockDevice relies on.
    if (!m_device)
        return kNotInitialized;
    *handle = m_next++;
    m_handles.push_back(*handle);
    return S_OK;
}

HRESULT DeviceManager9::CloseDeviceHandle(DeviceHandle handle)
{
    auto it = std::find(m_handles.begin(), m_handles.end(), handle);
    if (it == m_handles.end())
        return E_INVALIDARG;
    m_handles.erase(it);
    // Closing the handle that holds the lock also gives up the lock. Otherwise other handles would
    // be refused on account of one that is no longer open.
    if (m_lockedBy == handle)
        m_lockedBy = 0;
    return S_OK;
}

HRESULT DeviceManager9::LockDevice(DeviceHandle handle, Device9** device, bool block)
{
    if (!device || std::find(m_handles.begin(), m_handles.end(), handle) == m_handles.end())
        return kInvalidHandle;
    *device = nullptr;
    // One thread draws with these objects: a lock that waits could never end.
    if (TestFaults().lockDevice || (m_lockedBy && m_lockedBy != handle) || (m_lockedBy && block))
        return kDeviceLocked;
    // Locking again with the same handle and block false succeeds but is not counted, so a single
    // UnlockDevice frees the device.
    m_lockedBy = handle;
    // m_device is set whenever a handle is open. The caller gets a reference of its own, to be
    // released separately from unlocking.
    m_device->AddRef();
    *device = m_device;
    return S_OK;
}

HRESULT DeviceManager9::UnlockDevice(DeviceHandle handle, bool)
{
    // 0 in m_lockedBy means unlocked, so without the first test a handle of 0 would match a
    // manager nobody has locked.
    if (m_lockedBy == 0 || m_lockedBy != handle)
        return E_INVALIDARG;
    m_lockedBy = 0;
    return S_OK;
}

HRESULT DXVA2CreateDirect3DDeviceManager9(uint32_t* token, DeviceManager9** out)
{
    if (!token || !out)
        return E_INVALIDARG;
    // Shared by all managers, so each gets its own token and ResetDevice refuses the token of
    // another.
    static uint32_t next = 1;
    auto* manager = new DeviceManager9;
    manager->m_token = next++;
    *token = manager->m_token;
    *out = manager;
    return S_OK;
}

// ---- D3DX ----

namespace {

// m then n (row vectors: p * m * n).
Matrix Then(const Matrix& m, const Matrix& n)
{
    // Only the flat part is combined: four linear terms and the shift. Order matters: moving by 5
    // and then doubling gives a shift of 5 * 2 + 0 = 10, while doubling first leaves it at 5.
    Matrix r;
    r.m11 = m.m11 * n.m11 + m.m12 * n.m21;
    r.m12 = m.m11 * n.m12 + m.m12 * n.m22;
    r.m21 = m.m21 * n.m11 + m.m22 * n.m21;
    r.m22 = m.m21 * n.m12 + m.m22 * n.m22;
    r.m41 = m.m41 * n.m11 + m.m42 * n.m21 + n.m41;
    r.m42 = m.m41 * n.m12 + m.m42 * n.m22 + n.m42;
    return r;
}

Matrix Move(float x, float y)
{
    // Sets the shift alone, so this relies on a default Matrix being the identity.
    Matrix m;
    m.m41 = x, m.m42 = y;
    return m;
}

// The angle is in radians. For a quarter turn c = 0 and s = 1, so the row vector (1, 0) becomes
// (0, 1), which is clockwise on a screen whose y runs downwards.
Matrix Turn(float angle)
{
    Matrix m;
    float c = std::cos(angle), s = std::sin(angle);
    m.m11 = c, m.m12 = s, m.m21 = -s, m.m22 = c;
    return m;
}

} // namespace

// Scales, then rotates, then translates. Each part is skipped when its pointer is null or its
// angle is 0, and a missing centre means the origin.
Matrix* D3DXMatrixTransformation2D(Matrix* out, const Vector2* scalingCentre, float scalingRotation, const Vector2* scaling,
    const Vector2* rotationCentre, float rotation, const Vector2* translation)
{
    if (!out)
        return nullptr;
    Matrix m;
    if (scaling) {
        Vector2 c = scalingCentre ? *scalingCentre : Vector2 {};
        Matrix s;
        s.m11 = scaling->x, s.m22 = scaling->y;
        // Read from the inside out: the centre moves to the origin, the axes are turned, the scale
        // is applied, and both steps are undone. With centre 10, factor 2 and no turn, x = 12 goes
        // to 2, 4 and then 14, while 10 stays where it is.
        m = Then(Then(Then(Then(Move(-c.x, -c.y), Turn(-scalingRotation)), s), Turn(scalingRotation)), Move(c.x, c.y));
    }
    if (rotation != 0) {
        Vector2 c = rotationCentre ? *rotationCentre : Vector2 {};
        m = Then(m, Then(Then(Move(-c.x, -c.y), Turn(rotation)), Move(c.x, c.y)));
    }
    if (translation)
        m = Then(m, Move(translation->x, translation->y));
    *out = m;
    return out;
}

// Begin and End only guard Draw; pixels are written by each Draw at once, not gathered until End.
// The transform survives both calls.
HRESULT Sprite9::Begin(uint32_t)
{
    if (m_begun)
        return D3DERR_INVALIDCALL;
    m_begun = true;
    return D3D_OK;
}

HRESULT Sprite9::End()
{
    if (!m_begun)
        return D3DERR_INVALIDCALL;
    m_begun = false;
    return D3D_OK;
}

HRESULT Sprite9::SetTransform(const Matrix* t)
{
    if (!t)
        return D3DERR_INVALIDCALL;
    m_transform = *t;
    return D3D_OK;
}

HRESULT Sprite9::GetTransform(Matrix* t) const
{
    if (!t)
        return D3DERR_INVALIDCALL;
    *t = m_transform;
    return D3D_OK;
}

HRESULT Sprite9::Draw(Texture9* texture, const Rect* source, const Vector3* centre, const Vector3* position, uint32_t colour)
{
    if (!texture || !m_begun)
        return D3DERR_INVALIDCALL;
    Surface9* target = m_device->Target();
    Surface& d = *target->Pixels();
    Surface& t = *texture->Pixels();
    // The source is cut to the texture. If nothing is left, the call succeeds without drawing.
    Rect src = source ? source->Intersect(FullRect(t)) : FullRect(t);
    if (src.IsEmpty())
        return D3D_OK;
    Viewport vp;
    m_device->GetViewport(&vp);
    cairo_t* cr = detail::BeginCairo(d);
    ClipToViewport(cr, vp);
    // The steps from here take effect in reverse order: the position less the centre, then the
    // sprite's matrix, then the viewport's corner. With position (100, 50) and centre (16, 16) the
    // image's corner is at (84, 34) before the matrix applies.
    cairo_translate(cr, vp.x, vp.y);
    cairo_matrix_t m;
    cairo_matrix_init(&m, m_transform.m11, m_transform.m12, m_transform.m21, m_transform.m22, m_transform.m41, m_transform.m42);
    cairo_transform(cr, &m);
    double px = position ? position->x : 0, py = position ? position->y : 0;
    double cx = centre ? centre->x : 0, cy = centre ? centre->y : 0;
    cairo_translate(cr, px - cx, py - cy);
    // The paint below covers the whole clip, and the padded pattern has no end, so without this
    // clip the edge pixels would be smeared across the viewport.
    cairo_rectangle(cr, 0, 0, src.Width(), src.Height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, detail::CairoOf(t), -src.left, -src.top);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Just the alpha byte of the colour counts: 0x80 draws at 128 / 255, about half strength.
    cairo_paint_with_alpha(cr, ((colour >> 24) & 0xFF) / 255.0);
    detail::EndCairo(d, cr);
    return D3D_OK;
}

HRESULT Line9::Begin()
{
    if (m_begun)
        return D3DERR_INVALIDCALL;
    m_begun = true;
    return D3D_OK;
}

HRESULT Line9::End()
{
    if (!m_begun)
        return D3DERR_INVALIDCALL;
    m_begun = false;
    return D3D_OK;
}

// Strokes the points as one open polyline relative to the viewport's corner. It does not require
// Begin to have been called.
HRESULT Line9::Draw(const Vector2* points, uint32_t count, uint32_t colour)
{
    if (!points || count < 2)
        return D3DERR_INVALIDCALL;
    // Counts accepted calls only, as bad arguments have returned already.
    ++m_draws;
    Surface& d = *m_device->Target()->Pixels();
    Viewport vp;
    m_device->GetViewport(&vp);
    cairo_t* cr = detail::BeginCairo(d);
    ClipToViewport(cr, vp);
    cairo_translate(cr, vp.x, vp.y);
    cairo_set_antialias(cr, m_antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // 1/256 is the smallest step of cairo's fixed-point coordinates. It moves edges that lie
    // exactly on a pixel's sampling point to one side, so whole and half coordinates do not depend
    // on a tie.
    if (!m_antialias)
        cairo_translate(cr, 1.0 / 256, 1.0 / 256);
    // Without smoothing, a line thinner than one pixel could pass between sampling points and
    // leave gaps; with smoothing the width just has to stay above zero.
    cairo_set_line_width(cr, std::max(m_width, m_antialias ? 0.01f : 1.0f));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (uint32_t i = 1; i < count; ++i)
        cairo_line_to(cr, points[i].x, points[i].y);
    detail::SetSource(cr, Argb(colour));
    // Stroked as one path, so a translucent line is not darker where its segments meet.
    cairo_stroke(cr);
    detail::EndCairo(d, cr);
    return D3D_OK;
}

// Either measures the text into rect or draws it, as the format flags decide. The sprite is
// unused: text goes straight to the target and a sprite's transform does not move it.
int Font9::DrawTextW(Sprite9*, const std::wstring& text, int count, Rect* rect, uint32_t format, uint32_t colour)
{
    if (!rect)
        return 0;
    // A negative count means the whole text, and one beyond the end is treated alike.
    std::wstring shown = count < 0 || size_t(count) >= text.size() ? text : text.substr(0, size_t(count));
    LogFont lf;
    lf.height = m_desc.height;
    lf.weight = int32_t(m_desc.weight);
    lf.italic = m_desc.italic;
    lf.faceName = m_desc.faceName;
    detail::FontSpec face = detail::SpecOf(lf);
    detail::DrawTextFormat decoded = detail::DecodeDrawTextFlags(format, detail::TextDialect::D3dx, *rect);
    const detail::TextBox& box = decoded.box;
    if (decoded.measureOnly) {
        // Measuring works on a copy of the box without its height, and without its width unless
        // lines are to wrap at it.
        detail::TextBox m = box;
        if (!m.wrap)
            m.width = 0;
        m.height = 0;
        detail::TextExtent e = detail::MeasureText(shown, face, m);
        // Left and top stay, and the other edges are rounded up so that the text fits: a width of
        // 41.2 gives right = left + 42. Nothing is drawn on this path.
        rect->right = rect->left + int(std::ceil(e.width));
        rect->bottom = rect->top + int(std::ceil(e.height));
        return rect->Height();
    }
    Surface& d = *m_device->Target()->Pixels();
    Viewport vp;
    m_device->GetViewport(&vp);
    cairo_t* cr = detail::BeginCairo(d);
    ClipToViewport(cr, vp);
    // Makes the rectangle relative to the viewport, as for sprites and lines.
    cairo_translate(cr, vp.x, vp.y);
    detail::DrawTextCairo(cr, shown, face, box, Argb(colour));
    detail::EndCairo(d, cr);
    // Returns the height of the text itself, rounded up, and not that of the rectangle; the
    // rectangle is left as it was.
    return int(std::ceil(detail::MeasureText(shown, face, box).height));
}

HRESULT D3DXCreateSprite(Device9* device, Sprite9** out)
{
    if (!device || !out)
        return D3DERR_INVALIDCALL;
    *out = new Sprite9(device);
    return D3D_OK;
}

HRESULT D3DXCreateLine(Device9* device, Line9** out)
{
    if (!device || !out)
        return D3DERR_INVALIDCALL;
    *out = new Line9(device);
    return D3D_OK;
}

// Bad arguments leave *out untouched, while a font that cannot be made leaves it null.
HRESULT D3DXCreateFontIndirectW(Device9* device, const FontDesc* desc, Font9** out)
{
    if (!device || !desc || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (TestFaults().fontCreate)
        return E_FAIL;
    *out = new Font9(device, *desc);
    return D3D_OK;
}

} // namespace gfx::d3d
