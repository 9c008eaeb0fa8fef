#pragma once
// The engine's video codec interfaces and its built-in software codecs: VP8
// and VP9 on libvpx, H.264 encode on OpenH264 (Annex B, one slice per frame,
// packetization mode 1) and H.264 decode on libavcodec. An encoder or decoder
// belongs to the thread that calls it (the peer connection's media thread);
// callbacks run on that thread, inside Encode or Decode. Nothing here touches
// the network: the peer connection carries the frames in RTP.
// H.265 is not built in: it is coded only in hardware, so offers never name it.

#include "platform/rtc/video_codec_factory.h"
#include "platform/rtc/video_frame.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace webrtc {
inline namespace corvana {

// Return codes of the codec operations.
constexpr int32_t WEBRTC_VIDEO_CODEC_OK = 0;
// Encode or Decode ran and made no frame (dropped by rate control, or held by the decoder).
constexpr int32_t WEBRTC_VIDEO_CODEC_NO_OUTPUT = 1;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERROR = -1;
constexpr int32_t WEBRTC_VIDEO_CODEC_ERR_PARAMETER = -4;
constexpr int32_t WEBRTC_VIDEO_CODEC_UNINITIALIZED = -7;

enum FrameType {
    kEmptyFrame = 0,
    kVideoFrameKey = 3,
    kVideoFrameDelta = 4,
};

// "VP8", "VP9", "H264", "H265" (any case) to the type; anything else is generic.
VideoCodecType PayloadStringToCodecType(const std::string& name);
const char* CodecTypeToPayloadString(VideoCodecType type);

// The codec matching of the factories: the same name ignoring case; for H.264
// also the same profile (the profile-level-id's profile_idc and constraint
// byte, levels ignored, a missing id read as Constrained Baseline "42e01f"),
// for VP9 the same profile-id (missing is 0).
bool IsSameCodec(const SdpVideoFormat& a, const SdpVideoFormat& b);
// True when the list holds a format that matches.
bool IsFormatSupported(const std::vector<SdpVideoFormat>& formats, const SdpVideoFormat& format);

// "profile-level-id" text from the profile's two leading bytes and the level
// ("42e0" and 31 give "42e01f").
std::string H264ProfileLevelId(const char* profile, int level);

// The built-in codecs in the order offers list them: VP8, VP9 (profile 0), then
// H.264 Baseline "42001f" and Constrained Baseline "42e01f", both with
// level-asymmetry-allowed 1 and packetization-mode 1.
const std::vector<SdpVideoFormat>& BuiltinVideoCodecs();

// What the encoder is set up with. Bitrates in kbit/s.
struct VideoCodec {
    VideoCodecType codecType { kVideoCodecGeneric };
    int width { 0 };
    int height { 0 };
    unsigned startBitrate { 0 };
    unsigned maxBitrate { 0 };
    unsigned maxFramerate { 30 };
    // Rate control may skip frames to hold the bitrate.
    bool frameDroppingOn { true };
    // 0 leaves key frames to the encoder (and to requests).
    int keyFrameInterval { 0 };
};

// One coded frame: for H.264 an Annex B access unit, for VP8 and VP9 one frame.
struct EncodedImage {
    std::vector<uint8_t> data;
    FrameType frameType { kVideoFrameDelta };
    uint32_t timestamp { 0 };
    int64_t captureTimeMs { 0 };
    int encodedWidth { 0 };
    int encodedHeight { 0 };
    // The whole frame is here (not a part of one).
    bool completeFrame { false };
};

// Where the packetizer may cut a coded frame: one fragment per NAL unit of
// H.264 and H.265 (after its start code), one for a VP8 or VP9 frame.
struct RTPFragmentationHeader {
    std::vector<size_t> fragmentationOffset;
    std::vector<size_t> fragmentationLength;
    std::vector<uint8_t> fragmentationPlType;
    std::vector<int64_t> fragmentationTimeDiff;
    size_t fragmentationVectorSize { 0 };
    void VerifyAndAllocateFragmentationHeader(size_t size)
    {
        fragmentationVectorSize = size;
        fragmentationOffset.assign(size, 0);
        fragmentationLength.assign(size, 0);
        fragmentationPlType.assign(size, 0);
        fragmentationTimeDiff.assign(size, 0);
    }
};

constexpr uint8_t kNoTemporalIdx = 0xFF;
constexpr uint8_t kNoSpatialIdx = 0xFF;
constexpr uint8_t kNoGofIdx = 0xFF;
constexpr int kNoKeyIdx = -1;

struct CodecSpecificInfoVP8 {
    bool nonReference { false };
    uint8_t temporalIdx { kNoTemporalIdx };
    bool layerSync { false };
    int keyIdx { kNoKeyIdx };
};

struct CodecSpecificInfoVP9 {
    bool firstFrameInPicture { false };
    bool interPicPredicted { false };
    bool flexibleMode { false };
    bool ssDataAvailable { false };
    uint8_t temporalIdx { kNoTemporalIdx };
    uint8_t spatialIdx { kNoSpatialIdx };
    bool temporalUpSwitch { false };
    bool interLayerPredicted { false };
    uint8_t gofIdx { kNoGofIdx };
    size_t numSpatialLayers { 1 };
    bool spatialLayerResolutionPresent { false };
    uint16_t width[1] { 0 };
    uint16_t height[1] { 0 };
};

struct CodecSpecificInfo {
    VideoCodecType codecType { kVideoCodecGeneric };
    CodecSpecificInfoVP8 VP8;
    CodecSpecificInfoVP9 VP9;
};

class EncodedImageCallback {
public:
    struct Result {
        enum Error { OK, ERROR_SEND_FAILED };
        Error error { OK };
    };
    virtual ~EncodedImageCallback() = default;
    // Codec information and fragments may be null (the built-in codecs give none).
    virtual Result OnEncodedImage(const EncodedImage& image, const CodecSpecificInfo* codec_specific_info,
        const RTPFragmentationHeader* fragmentation) = 0;
};

class VideoEncoder {
public:
    virtual ~VideoEncoder() = default;
    // Opens the codec for the size and rates; again with other settings reopens it.
    virtual int32_t InitEncode(const VideoCodec& settings, int32_t number_of_cores, size_t max_payload_size) = 0;
    virtual int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) = 0;
    virtual int32_t Release() = 0;
    // Codes one frame; kVideoFrameKey in frame_types asks for a key frame. A
    // frame of another size reopens the codec at that size (a key frame follows).
    virtual int32_t Encode(const VideoFrame& frame, const std::vector<FrameType>* frame_types) = 0;
    // The target in kbit/s and the frame rate; applied to the next frame.
    virtual int32_t SetRates(uint32_t bitrate_kbps, uint32_t framerate) = 0;
    virtual const char* ImplementationName() const = 0;
    // True for an encoder that takes frames of native buffers as they are.
    virtual bool SupportsNativeHandle() const { return false; }
};

class DecodedImageCallback {
public:
    virtual ~DecodedImageCallback() = default;
    virtual int32_t Decoded(VideoFrame& decoded_image) = 0;
};

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;
    virtual int32_t InitDecode(const VideoCodec* settings, int32_t number_of_cores) = 0;
    // Decodes one frame; the picture (if one is due) goes to the callback with
    // the image's timestamp. A broken frame is an error and the next key frame
    // recovers.
    virtual int32_t Decode(const EncodedImage& input, bool missing_frames, const RTPFragmentationHeader* fragmentation,
        const CodecSpecificInfo* codec_specific_info, int64_t render_time_ms) = 0;
    virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
    // Hands out the pictures the decoder still holds (reordered H.264), then closes.
    virtual int32_t Release() = 0;
    virtual const char* ImplementationName() const = 0;
};

// nullptr for a format the engine does not code (H.265, other H.264 profiles).
std::unique_ptr<VideoEncoder> CreateBuiltinVideoEncoder(const SdpVideoFormat& format);
// Every H.264 profile libavcodec reads; nullptr for H.265 and generic.
std::unique_ptr<VideoDecoder> CreateBuiltinVideoDecoder(VideoCodecType type);

// How the receive side classes a coded frame. H.264: a frame with an IDR is a
// key frame; with the "WebRTC-SpsPpsIdrIsH264Keyframe" trial enabled it needs
// SPS and PPS beside the IDR. VP8 and VP9: the frame header's key flag.
FrameType ReceivedFrameType(VideoCodecType type, const uint8_t* data, size_t size);

} // namespace corvana
} // namespace webrtc
