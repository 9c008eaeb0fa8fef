/*
 * Presents video frames in a window through Direct3D 9, by one of two paths that OnFrame picks for
 * each frame. A native frame is stretched onto the back buffer of the device it was decoded on and
 * needs none of this object's own device state. Other frames are converted to ARGB in a texture
 * and drawn as a quad. Setup builds the state for that second path in a fixed order, and
 * initialized_ turns true only after its last step; ResetDevice undoes it.
 */
#include "owt/sdk/base/win/videorendererd3d9.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/win/nativehandlebuffer.h"
#include "platform/rtc/video_convert.h"
#include "platform/ui/d3d_window_port.h"

#include <cstring>

namespace owt::base {
namespace {

using namespace gfx::d3d;

constexpr uint32_t kVertexFormat = D3DFVF_XYZ | D3DFVF_TEX1;

// The whole window as a strip of two triangles, texture upright.
constexpr TexVertex kQuad[4] = {
    { -1.0f, -1.0f, 0.0f, 0.0f, 1.0f },
    { -1.0f, 1.0f, 0.0f, 0.0f, 0.0f },
    { 1.0f, -1.0f, 0.0f, 1.0f, 1.0f },
    { 1.0f, 1.0f, 0.0f, 1.0f, 0.0f },
};
// 80 / 4 leaves 20 bytes a vertex, exactly five 32-bit floats: three of position, then two of
// texture coordinates. Padding in TexVertex would break the match with kVertexFormat and with the
// stride given to SetStreamSource.
static_assert(sizeof(kQuad) == 80);

template <class T>
void ReleaseAndClear(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

VideoRendererD3D9::VideoRendererD3D9(uint32_t hwnd) : hwnd_(hwnd) { ui::InstallDirect3DWindowPort(); }

VideoRendererD3D9::~VideoRendererD3D9() { ResetDevice(); }

void VideoRendererD3D9::ResetDevice()
{
    // The reverse of the order of creation: resources go before their device, and the device
    // before the object that made it.
    ReleaseAndClear(texture_);
    ReleaseAndClear(vertex_buffer_);
    ReleaseAndClear(device_);
    ReleaseAndClear(d3d_);
    initialized_ = false;
}

void VideoRendererD3D9::OnFrame(const webrtc::VideoFrame& frame)
{
    if (frame.is_texture()) {
        RenderNative(frame);
        return;
    }
    if (initialized_)
        Draw(frame);
    else
        Setup(frame);
}

void VideoRendererD3D9::RenderNative(const webrtc::VideoFrame& frame)
{
    auto buffer = frame.video_frame_buffer();
    // A texture frame of another buffer class gives null here and is dropped. TakeHandle yields
    // the record once, so a second delivery of the same buffer draws nothing.
    auto* native = dynamic_cast<NativeHandleBuffer*>(buffer.get());
    std::unique_ptr<NativeD3DSurfaceHandle> handle = native ? native->TakeHandle() : nullptr;
    if (!handle || !handle->dev_manager)
        return;
    DeviceManager9* manager = handle->dev_manager;
    DeviceHandle device_handle = 0;
    Device9* device = nullptr;
    Surface9* back_buffer = nullptr;
    bool opened = false, locked = false;
    if (gfx::Failed(manager->OpenDeviceHandle(&device_handle))) {
        OWT_LOG(kError, "Failed to open the d3d device handle");
    } else {
        opened = true;
        if (gfx::Failed(manager->LockDevice(device_handle, &device, false)) || !device) {
            OWT_LOG(kError, "Failed to lock device");
        } else {
            locked = true;
            // A record without a surface skips the stretch and still presents the back buffer as
            // it stands.
            if (gfx::Failed(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_buffer)) || !back_buffer) {
                OWT_LOG(kError, "Failed to get back buffer");
            } else if (handle->surface
                && gfx::Failed(device->StretchRect(handle->surface, nullptr, back_buffer, nullptr, D3DTEXF_NONE))) {
                OWT_LOG(kError, "Failed to stretch the rectangle");
            } else if (device->Present(nullptr, nullptr, hwnd_, nullptr) == D3DERR_DEVICELOST) {
                OWT_LOG(kWarning, "Device lost for present.");
            }
        }
    }
    // Nothing stays locked or open, whatever failed.
    if (locked)
        manager->UnlockDevice(device_handle, false);
    if (opened)
        manager->CloseDeviceHandle(device_handle);
    // The manager used above is kept alive by the reference in handle, which is dropped only when
    // the function returns.
    ReleaseAndClear(back_buffer);
    ReleaseAndClear(device);
}

void VideoRendererD3D9::Setup(const webrtc::VideoFrame& frame)
{
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d_)
        return;
    PresentParameters params {};
    params.windowed = true;
    params.swapEffect = D3DSWAPEFFECT_COPY;
    if (gfx::Failed(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_))
        || !device_) {
        ResetDevice();
        return;
    }
    if (gfx::Failed(device_->CreateVertexBuffer(sizeof kQuad, 0, kVertexFormat, D3DPOOL_MANAGED, &vertex_buffer_, nullptr))) {
        ResetDevice();
        return;
    }
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The vertices carry no normals, so lighting would darken the picture.
    device_->SetRenderState(D3DRS_LIGHTING, 0);
    if (!RebuildTexture(frame.width(), frame.height()))
        return;
    initialized_ = true;
}

bool VideoRendererD3D9::RebuildTexture(int width, int height)
{
    width_ = width;
    height_ = height;
    // This leaves texture_ null, which is how Draw knows to come back here after a failed
    // CreateTexture, when the stored size already matches the frame.
    ReleaseAndClear(texture_);
    if (gfx::Failed(device_->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
            &texture_, nullptr)))
        return false;
    void* vertices = nullptr;
    if (gfx::Failed(vertex_buffer_->Lock(0, 0, &vertices, 0)))
        return false;
    std::memcpy(vertices, kQuad, sizeof kQuad);
    vertex_buffer_->Unlock();
    return true;
}

void VideoRendererD3D9::Draw(const webrtc::VideoFrame& frame)
{
    if ((frame.width() != width_ || frame.height() != height_ || !texture_)
        && !RebuildTexture(frame.width(), frame.height()))
        return;
    LockedRect rect;
    if (gfx::Failed(texture_->LockRect(0, &rect, nullptr, 0)))
        return;
    // Rows are written rect.pitch bytes apart, since the driver may pad them beyond width * 4. The
    // unlock comes before the result is tested, so a failed conversion does not leave the texture
    // locked.
    int converted = webrtc::ConvertFromI420(frame, webrtc::VideoType::kARGB, rect.pitch, static_cast<uint8_t*>(rect.bits));
    texture_->UnlockRect(0);
    if (converted != 0)
        return;
    device_->BeginScene();
    device_->SetFVF(kVertexFormat);
    device_->SetStreamSource(0, vertex_buffer_, 0, sizeof(TexVertex));
    device_->SetTexture(0, texture_);
    device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    device_->EndScene();
    device_->Present(nullptr, nullptr, hwnd_, nullptr);
}

} // namespace owt::base
