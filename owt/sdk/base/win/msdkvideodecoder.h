#pragma once
// The hardware VP8, H.264 and H.265 decoder on a Media SDK session. Decoded
// pictures stay Direct3D surfaces of the decoder's device and go to the
// callback wrapped in a native frame buffer (the renderer draws and frees
// them). Without Direct3D 9Ex on this platform, InitDecode fails with -1 and
// the engine decodes with its own decoders.

#include "owt/sdk/base/win/msdkallocators.h"
#include "owt/sdk/base/win/msdkbitstream.h"
#include "owt/sdk/base/win/msdkvideobase.h"
#include "platform/gfx/dxva2.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/video_codec.h"

#include <memory>
#include <vector>

namespace owt::base {

class MsdkVideoDecoder : public webrtc::VideoDecoder {
public:
    explicit MsdkVideoDecoder(webrtc::VideoCodecType type);
    ~MsdkVideoDecoder() override;

    int32_t InitDecode(const webrtc::VideoCodec* settings, int32_t number_of_cores) override;
    int32_t Decode(const webrtc::EncodedImage& input, bool missing_frames,
        const webrtc::RTPFragmentationHeader* fragmentation, const webrtc::CodecSpecificInfo* codec_specific_info,
        int64_t render_time_ms) override;
    int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback* callback) override;
    int32_t Release() override;
    const char* ImplementationName() const override { return "msdk"; }

private:
    int32_t InitDecodeOnCodecThread();
    bool CreateD3DDeviceManager();
    void FreeSurfaces();

    const webrtc::VideoCodecType m_type;
    MFXVideoSession* m_session { nullptr };
    mfxPluginUID m_pluginId {};
    std::unique_ptr<MFXVideoDECODE> m_decoder;
    std::shared_ptr<D3D9FrameAllocator> m_allocator;
    mfxVideoParam m_parameters {};
    DecoderBitstream m_bitstream;
    bool m_ready { false };
    mfxFrameAllocResponse m_response {};
    bool m_haveResponse { false };
    std::vector<mfxFrameSurface1> m_surfaces;
    webrtc::VideoCodec m_settings;
    int m_width { 0 };
    int m_height { 0 };
    gfx::d3d::Direct3D9Ex* m_d3d { nullptr };
    gfx::d3d::DeviceManager9* m_manager { nullptr };
    uint32_t m_resetToken { 0 };
    webrtc::DecodedImageCallback* m_callback { nullptr };
    std::unique_ptr<rtc::Thread> m_thread;
    bool m_initialized { false };
};

} // namespace owt::base
