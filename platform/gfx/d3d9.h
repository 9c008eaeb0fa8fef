#pragma once
// A software stand-in for the Direct3D 9 device and the D3DX helpers the
// program uses: device creation with present parameters, reset, lost device,
// viewport, clear, render states for blending, pre-transformed coloured
// triangles, textures with lock, back buffer and render targets with device
// contexts and locks, stretch copies, sprites with a 2-D transform, lines and
// fonts (text through Pango), vertex buffers with textured untransformed
// vertices (x, y in -1..1 across the viewport), and the video device manager
// of the hardware decoders. Pixels are 32-bit premultiplied ARGB. Present
// shows the back buffer in the window through the window port that the
// window layer installs (none: the device only keeps what it presented).
//
// Coordinates: pre-transformed vertices are in render-target pixels and are
// clipped to the viewport; sprite, line and font coordinates are relative to
// the viewport's origin. Objects belong to the thread that paints with them.

#include "platform/gfx/com.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/surface.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx::d3d {

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = int32_t(0x8876086C);
constexpr HRESULT D3DERR_WASSTILLDRAWING = int32_t(0x8876021C);
constexpr HRESULT D3DERR_DEVICELOST = int32_t(0x88760868);
constexpr HRESULT D3DERR_NOTAVAILABLE = int32_t(0x8876086A);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = int32_t(0x8876017C);

constexpr uint32_t D3D_SDK_VERSION = 32;
constexpr int D3DFMT_A8R8G8B8 = 21, D3DFMT_X8R8G8B8 = 22;
constexpr int D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2;
constexpr int D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_COPY = 3;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
constexpr uint32_t D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr uint32_t D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4;
constexpr uint32_t D3DFVF_XYZ = 0x002, D3DFVF_XYZRHW = 0x004, D3DFVF_DIFFUSE = 0x040, D3DFVF_TEX1 = 0x100;
constexpr int D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6;
// The most primitives one draw call takes (the cap a hardware device reports);
// more is an invalid call, never a huge copy.
constexpr uint32_t kMaxPrimitiveCount = 0xFFFFF;
constexpr int D3DTEXF_NONE = 0, D3DTEXF_LINEAR = 2;
constexpr int D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1;
constexpr int D3DBACKBUFFER_TYPE_MONO = 0;
// Render states and values the program sets.
enum RenderState {
    D3DRS_ZENABLE = 7, D3DRS_ALPHATESTENABLE = 15, D3DRS_SRCBLEND = 19, D3DRS_DESTBLEND = 20, D3DRS_CULLMODE = 22,
    D3DRS_ALPHABLENDENABLE = 27, D3DRS_LIGHTING = 137, D3DRS_COLORVERTEX = 141, D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_BLENDOP = 171, D3DRS_SCISSORTESTENABLE = 174, D3DRS_SEPARATEALPHABLENDENABLE = 206, D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208, D3DRS_BLENDOPALPHA = 209
};
constexpr uint32_t D3DBLEND_ZERO = 1, D3DBLEND_ONE = 2, D3DBLEND_SRCALPHA = 5, D3DBLEND_INVSRCALPHA = 6;
constexpr uint32_t D3DBLENDOP_ADD = 1, D3DCULL_NONE = 1, D3DZB_TRUE = 1;

struct PresentParameters {
    uint32_t backBufferWidth { 0 };
    uint32_t backBufferHeight { 0 };
    int backBufferFormat { 0 };
    uint32_t backBufferCount { 0 };
    int multiSampleType { 0 };
    uint32_t multiSampleQuality { 0 };
    int swapEffect { 0 };
    uint32_t deviceWindow { 0 };
    bool windowed { false };
    bool enableAutoDepthStencil { false };
    int autoDepthStencilFormat { 0 };
    uint32_t flags { 0 };
    uint32_t fullScreenRefreshRate { 0 };
    uint32_t presentationInterval { 0 };
};

struct Viewport {
    uint32_t x { 0 };
    uint32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    float minZ { 0 };
    float maxZ { 1 };
    bool operator==(const Viewport&) const = default;
};

struct LockedRect {
    int pitch { 0 };
    void* bits { nullptr };
};

struct SurfaceDesc {
    int format { D3DFMT_A8R8G8B8 };
    uint32_t width { 0 };
    uint32_t height { 0 };
};

// Pre-transformed, coloured vertex (x, y, z, rhw, ARGB), 20 bytes.
struct ColorVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
static_assert(sizeof(ColorVertex) == 20);

class Surface9 : public RefCounted {
public:
    Surface9(SurfacePtr pixels, bool lockable) : m_pixels(std::move(pixels)), m_lockable(lockable) {}
    HRESULT GetDesc(SurfaceDesc* desc) const;
    HRESULT LockRect(LockedRect* locked, const Rect* rect, uint32_t flags);
    HRESULT UnlockRect();
    HRESULT GetDC(HDC* dc);
    HRESULT ReleaseDC(HDC dc);
    const SurfacePtr& Pixels() const { return m_pixels; }
    bool IsLockable() const { return m_lockable; }

private:
    SurfacePtr m_pixels;
    bool m_lockable;
    bool m_locked { false };
    HDC m_dc { nullptr };
};

class Texture9 : public RefCounted {
public:
    explicit Texture9(SurfacePtr pixels) : m_pixels(std::move(pixels)) {}
    HRESULT LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags);
    HRESULT UnlockRect(uint32_t level);
    HRESULT GetLevelDesc(uint32_t level, SurfaceDesc* desc) const;
    const SurfacePtr& Pixels() const { return m_pixels; }

private:
    SurfacePtr m_pixels;
    bool m_locked { false };
};

// Untransformed vertex with one texture coordinate set (x, y, z, u, v), 20 bytes.
struct TexVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(TexVertex) == 20);

class VertexBuffer9 : public RefCounted {
public:
    VertexBuffer9(uint32_t length, uint32_t fvf) : m_data(length), m_fvf(fvf) {}
    // size 0 with offset 0 locks the whole buffer.
    HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
    HRESULT Unlock();
    uint32_t Length() const { return uint32_t(m_data.size()); }
    uint32_t Fvf() const { return m_fvf; }
    const uint8_t* Data() const { return m_data.data(); }
    bool IsLocked() const { return m_locked; }

private:
    std::vector<uint8_t> m_data;
    uint32_t m_fvf;
    bool m_locked { false };
};

class Device9 : public RefCounted {
public:
    HRESULT TestCooperativeLevel() const;
    HRESULT Reset(PresentParameters* params);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Present(const Rect* source, const Rect* dest, uint32_t window, const void* dirtyRegion);
    HRESULT SetViewport(const Viewport* viewport);
    HRESULT GetViewport(Viewport* viewport) const;
    HRESULT Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z, uint32_t stencil);
    HRESULT SetRenderState(int state, uint32_t value);
    uint32_t GetRenderState(int state) const;
    HRESULT SetTextureStageState(uint32_t stage, int type, uint32_t value);
    HRESULT SetSamplerState(uint32_t sampler, int type, uint32_t value);
    HRESULT SetVertexShader(void* shader);
    HRESULT SetPixelShader(void* shader);
    HRESULT SetFVF(uint32_t fvf);
    HRESULT SetTexture(uint32_t stage, Texture9* texture);
    HRESULT DrawPrimitiveUP(int type, uint32_t count, const void* vertices, uint32_t stride);
    HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, int pool, VertexBuffer9** out, void* shared);
    // Stream 0 only; null unbinds.
    HRESULT SetStreamSource(uint32_t stream, VertexBuffer9* buffer, uint32_t offset, uint32_t stride);
    // From the bound stream: pre-transformed coloured vertices, or textured
    // untransformed ones with the stage 0 texture (nearest texel).
    HRESULT DrawPrimitive(int type, uint32_t startVertex, uint32_t count);
    HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, int format, int pool, Texture9** out, void* shared);
    HRESULT GetBackBuffer(uint32_t swapChain, uint32_t index, int type, Surface9** out);
    HRESULT CreateRenderTarget(uint32_t width, uint32_t height, int format, int multiSample, uint32_t quality, bool lockable, Surface9** out, void* shared);
    HRESULT StretchRect(Surface9* source, const Rect* sourceRect, Surface9* dest, const Rect* destRect, int filter);

    // Software side: what the window shows after the last Present, and counters.
    const SurfacePtr& Presented() const { return m_presented; }
    const PresentParameters& Parameters() const { return m_params; }
    int ResetCount() const { return m_resets; }
    int PresentCount() const { return m_presents; }
    int DeviceType() const { return m_type; }
    // The render target the viewport and clears apply to.
    Surface9* Target() const { return m_backBuffer; }

private:
    friend class Direct3D9;
    Device9(const PresentParameters& params, int type, uint32_t focusWindow);
    ~Device9() override;
    HRESULT DrawColoured(int type, uint32_t count, const ColorVertex* vertices);
    HRESULT DrawTextured(int type, uint32_t count, const TexVertex* vertices);
    // False (the old buffers stay) when the pixels cannot be had.
    bool MakeBackBuffer();

    PresentParameters m_params;
    int m_type;
    Surface9* m_backBuffer { nullptr };
    SurfacePtr m_presented;
    Viewport m_viewport;
    uint32_t m_states[256] {};
    uint32_t m_fvf { 0 };
    Texture9* m_texture { nullptr };
    VertexBuffer9* m_stream { nullptr };
    uint32_t m_streamOffset { 0 };
    uint32_t m_streamStride { 0 };
    uint32_t m_focusWindow { 0 };
    bool m_inScene { false };
    int m_resets { 0 };
    int m_presents { 0 };
};

class Direct3D9 : public RefCounted {
public:
    HRESULT CheckDeviceMultiSampleType(uint32_t adapter, int deviceType, int format, bool windowed, int multiSampleType, uint32_t* quality) const;
    HRESULT CreateDevice(uint32_t adapter, int deviceType, uint32_t window, uint32_t flags, PresentParameters* params, Device9** out);
};

// Null when the runtime is missing (or the test fault asks for it).
Direct3D9* Direct3DCreate9(uint32_t sdkVersion);

// How devices reach windows. The window layer installs it; window 0 is none.
struct WindowPort {
    // The client size of the window; false for no window.
    bool (*clientSize)(uint32_t window, uint32_t* width, uint32_t* height) { nullptr };
    // Shows the pixels in the window's client area, stretched to it.
    void (*show)(uint32_t window, const Surface& pixels) { nullptr };
};
void SetWindowPort(const WindowPort& port);

// The video device manager of the hardware decoders: devices are shared
// through handles, and locked by one user at a time.
using DeviceHandle = uintptr_t;
class DeviceManager9 : public RefCounted {
public:
    HRESULT ResetDevice(Device9* device, uint32_t token);
    HRESULT OpenDeviceHandle(DeviceHandle* handle);
    HRESULT CloseDeviceHandle(DeviceHandle handle);
    // Without `block` a device locked by another handle gives D3DERR_WASSTILLDRAWING.
    HRESULT LockDevice(DeviceHandle handle, Device9** device, bool block);
    HRESULT UnlockDevice(DeviceHandle handle, bool saveState);
    int OpenHandles() const { return int(m_handles.size()); }
    bool IsLocked() const { return m_lockedBy != 0; }

private:
    friend HRESULT DXVA2CreateDirect3DDeviceManager9(uint32_t* token, DeviceManager9** out);
    DeviceManager9() = default;
    ~DeviceManager9() override;
    Device9* m_device { nullptr };
    uint32_t m_token { 0 };
    std::vector<DeviceHandle> m_handles;
    DeviceHandle m_next { 1 };
    DeviceHandle m_lockedBy { 0 };
};
HRESULT DXVA2CreateDirect3DDeviceManager9(uint32_t* token, DeviceManager9** out);

// ---- D3DX ----

// 2-D transform in the 4x4 layout: x' = x*m11 + y*m21 + m41, y' = x*m12 + y*m22 + m42.
struct Matrix {
    float m11 { 1 }, m12 { 0 }, m21 { 0 }, m22 { 1 }, m41 { 0 }, m42 { 0 };
};

struct Vector2 {
    float x { 0 };
    float y { 0 };
};

struct Vector3 {
    float x { 0 };
    float y { 0 };
    float z { 0 };
};

// The transform that scales about scalingCentre (the scaling axes turned by
// scalingRotation), then turns by rotation about rotationCentre, then moves by
// translation; a null argument leaves that step out. Returns out.
Matrix* D3DXMatrixTransformation2D(Matrix* out, const Vector2* scalingCentre, float scalingRotation, const Vector2* scaling,
    const Vector2* rotationCentre, float rotation, const Vector2* translation);

constexpr uint32_t D3DXSPRITE_ALPHABLEND = 0x10;

class Sprite9 : public RefCounted {
public:
    explicit Sprite9(Device9* device) : m_device(device) { m_device->AddRef(); }
    ~Sprite9() override { m_device->Release(); }
    HRESULT Begin(uint32_t flags);
    HRESULT End();
    HRESULT SetTransform(const Matrix* transform);
    HRESULT GetTransform(Matrix* transform) const;
    // Draws (part of) the texture: its centre point lands on the position,
    // through the transform; the colour's alpha scales the texture's.
    HRESULT Draw(Texture9* texture, const Rect* source, const Vector3* centre, const Vector3* position, uint32_t colour);
    HRESULT Flush() { return D3D_OK; }
    HRESULT OnLostDevice() { ++m_lost; return D3D_OK; }
    HRESULT OnResetDevice() { ++m_reset; return D3D_OK; }
    int LostCount() const { return m_lost; }
    int ResetCount() const { return m_reset; }

private:
    Device9* m_device;
    Matrix m_transform;
    bool m_begun { false };
    int m_lost { 0 };
    int m_reset { 0 };
};

class Line9 : public RefCounted {
public:
    explicit Line9(Device9* device) : m_device(device) { m_device->AddRef(); }
    ~Line9() override { m_device->Release(); }
    HRESULT SetWidth(float width) { m_width = width; return D3D_OK; }
    float GetWidth() const { return m_width; }
    HRESULT SetAntialias(bool on) { m_antialias = on; return D3D_OK; }
    bool GetAntialias() const { return m_antialias; }
    HRESULT SetGLLines(bool on) { m_glLines = on; return D3D_OK; }
    HRESULT Begin();
    // A polyline through the points.
    HRESULT Draw(const Vector2* points, uint32_t count, uint32_t colour);
    HRESULT End();
    HRESULT OnLostDevice() { ++m_lost; return D3D_OK; }
    HRESULT OnResetDevice() { ++m_reset; return D3D_OK; }
    int LostCount() const { return m_lost; }
    int ResetCount() const { return m_reset; }
    int DrawCount() const { return m_draws; }

private:
    Device9* m_device;
    float m_width { 1 };
    bool m_antialias { false };
    bool m_glLines { false };
    bool m_begun { false };
    int m_lost { 0 };
    int m_reset { 0 };
    int m_draws { 0 };
};

struct FontDesc {
    int32_t height { 0 };
    uint32_t width { 0 };
    uint32_t weight { 0 };
    uint32_t mipLevels { 1 };
    bool italic { false };
    uint8_t charSet { 0 };
    uint8_t outputPrecision { 0 };
    uint8_t quality { 0 };
    uint8_t pitchAndFamily { 0 };
    std::wstring faceName;
};

class Font9 : public RefCounted {
public:
    Font9(Device9* device, FontDesc desc) : m_device(device), m_desc(std::move(desc)) { m_device->AddRef(); }
    ~Font9() override { m_device->Release(); }
    // DrawText flags of the GDI layer (DT_*); returns the text height. With
    // DT_CALCRECT only measures into rect.
    int DrawTextW(Sprite9* sprite, const std::wstring& text, int count, Rect* rect, uint32_t format, uint32_t colour);
    const FontDesc& Desc() const { return m_desc; }
    HRESULT OnLostDevice() { ++m_lost; return D3D_OK; }
    HRESULT OnResetDevice() { return D3D_OK; }
    int LostCount() const { return m_lost; }

private:
    Device9* m_device;
    FontDesc m_desc;
    int m_lost { 0 };
};

HRESULT D3DXCreateSprite(Device9* device, Sprite9** out);
HRESULT D3DXCreateLine(Device9* device, Line9** out);
HRESULT D3DXCreateFontIndirectW(Device9* device, const FontDesc* desc, Font9** out);

} // namespace gfx::d3d
