#pragma once
// Draws a stream's frames into a window of platform/ui with the software 3-D
// device: the first frame sets the device up and is not drawn; later frames
// go to a texture of their size (rebuilt when the size changes) drawn as a
// quad over the whole window, then presented. Frames of the hardware decoder
// are copied to that decoder's back buffer instead. Called on the thread that
// delivers the track's frames; no lock of its own (the stream serialises
// attach and detach).

#include "platform/gfx/d3d9.h"
#include "platform/rtc/video_frame.h"
#include "platform/rtc/video_source.h"

#include <cstdint>

namespace owt::base {

class VideoRendererD3D9 : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit VideoRendererD3D9(uint32_t hwnd);
    ~VideoRendererD3D9() override;

    void OnFrame(const webrtc::VideoFrame& frame) override;

    bool initialized() const { return initialized_; }
    gfx::d3d::Device9* device() const { return device_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void RenderNative(const webrtc::VideoFrame& frame);
    void Setup(const webrtc::VideoFrame& frame);
    void Draw(const webrtc::VideoFrame& frame);
    bool RebuildTexture(int width, int height);
    void ResetDevice();

    uint32_t hwnd_;
    bool initialized_ { false };
    int width_ { 0 };
    int height_ { 0 };
    gfx::d3d::Direct3D9* d3d_ { nullptr };
    gfx::d3d::Device9* device_ { nullptr };
    gfx::d3d::Texture9* texture_ { nullptr };
    gfx::d3d::VertexBuffer9* vertex_buffer_ { nullptr };
};

} // namespace owt::base
