#pragma once
// The hardware H.264 and H.265 encoder on a Media SDK session: I420 frames are
// copied into NV12 input surfaces of the system-memory allocator and come out
// as an Annex B bitstream, handed on with one fragment per NAL unit. An IDR is
// forced every 30 delivered frames. Initialisation runs on the encoder's own
// thread; Encode on the caller's.

#include "owt/sdk/base/win/msdkallocators.h"
#include "owt/sdk/base/win/msdkvideobase.h"
#include "platform/rtc/thread.h"
#include "platform/rtc/video_codec.h"

#include <memory>
#include <vector>

namespace owt::base {

class MsdkVideoEncoder : public webrtc::VideoEncoder {
public:
    MsdkVideoEncoder();
    ~MsdkVideoEncoder() override;

    int32_t InitEncode(const webrtc::VideoCodec& settings, int32_t number_of_cores, size_t max_payload_size) override;
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback* callback) override;
    // Forgets the callback only.
    int32_t Release() override;
    int32_t Encode(const webrtc::VideoFrame& frame, const std::vector<webrtc::FrameType>* frame_types) override;
    // Rate changes after initialisation are not applied.
    int32_t SetRates(uint32_t bitrate_kbps, uint32_t framerate) override { return 0; }
    int32_t SetChannelParameters(uint32_t packet_loss, int64_t rtt) { return 0; }
    const char* ImplementationName() const override { return "msdk"; }

    // The parameters InitEncode gives the SDK, for the settings (no session needed).
    struct Parameters {
        mfxVideoParam video {};
        mfxExtCodingOption option {};
        mfxExtCodingOption2 option2 {};
        mfxExtCodingOption3 option3 {};
        mfxExtHEVCParam hevc {};
        std::vector<mfxExtBuffer*> extended;
    };
    static void FillParameters(const webrtc::VideoCodec& settings, Parameters& out);

private:
    int32_t InitEncodeOnEncoderThread(const webrtc::VideoCodec& settings);
    void FreeSurfaces();

    webrtc::EncodedImageCallback* m_callback { nullptr };
    webrtc::VideoCodecType m_codecType { webrtc::kVideoCodecH264 };
    MFXVideoSession* m_session { nullptr };
    mfxPluginUID m_pluginId {};
    std::unique_ptr<MFXVideoENCODE> m_encoder;
    std::shared_ptr<SystemMemoryFrameAllocator> m_allocator;
    Parameters m_parameters;
    mfxFrameAllocResponse m_response {};
    bool m_haveResponse { false };
    std::vector<mfxFrameSurface1> m_surfaces;
    uint32_t m_frameCount { 0 };
    std::unique_ptr<rtc::Thread> m_thread;
    bool m_initialized { false };
};

} // namespace owt::base
