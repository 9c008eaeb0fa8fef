#pragma once
// A frame buffer that is a surface of the hardware decoder's device, with the
// device manager it was decoded through. The renderer takes the record and
// frees it; the hardware decoders stay off on this platform, so no such frame
// is made outside tests.

#include "platform/gfx/d3d9.h"
#include "platform/rtc/video_frame.h"

#include <memory>
#include <mutex>

namespace owt::base {

// Holds one reference to each object it names (either may be null).
struct NativeD3DSurfaceHandle {
    NativeD3DSurfaceHandle(gfx::d3d::Surface9* s, gfx::d3d::DeviceManager9* m) : surface(s), dev_manager(m)
    {
        if (surface)
            surface->AddRef();
        if (dev_manager)
            dev_manager->AddRef();
    }
    ~NativeD3DSurfaceHandle()
    {
        if (surface)
            surface->Release();
        if (dev_manager)
            dev_manager->Release();
    }
    NativeD3DSurfaceHandle(const NativeD3DSurfaceHandle&) = delete;
    NativeD3DSurfaceHandle& operator=(const NativeD3DSurfaceHandle&) = delete;

    gfx::d3d::Surface9* surface;
    gfx::d3d::DeviceManager9* dev_manager;
};

class NativeHandleBuffer : public webrtc::VideoFrameBuffer {
public:
    NativeHandleBuffer(std::unique_ptr<NativeD3DSurfaceHandle> handle, int width, int height)
        : m_handle(std::move(handle)), m_width(width), m_height(height) {}

    Type type() const override { return Type::kNative; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }
    rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override { return nullptr; }

    // The record, once; null afterwards.
    std::unique_ptr<NativeD3DSurfaceHandle> TakeHandle()
    {
        std::lock_guard lock(m_mutex);
        return std::move(m_handle);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<NativeD3DSurfaceHandle> m_handle;
    const int m_width;
    const int m_height;
};

} // namespace owt::base
