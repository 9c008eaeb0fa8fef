#pragma once
// An application's own video encoder and decoder. With encoded-frame input the
// published track's frames carry an `EncodedFrameSource` as their native handle
// and the application's encoder makes the bitstream; with a customized decoder
// the subscribed bitstream goes to the application's decoder, which shows the
// pictures by its own means.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace owt::base {

class ExternalVideoEncoder {
public:
    struct Resolution {
        int32_t width { 0 };
        int32_t height { 0 };
    };
    virtual ~ExternalVideoEncoder() = default;
    // `codec` is the codec type, 1 VP8, 2 VP9, 3 H.264, 4 H.265.
    virtual bool InitContext(Resolution& resolution, uint32_t fps, uint32_t bitrate_kbps, int codec) = 0;
    // One coded frame into `buffer`.
    virtual bool EncodeFrame(std::vector<uint8_t>& buffer, bool key_frame_requested) = 0;
    virtual bool Release() = 0;
    // A new, independent encoder; the caller owns it.
    virtual ExternalVideoEncoder* Duplicate() = 0;
};

// The native handle of a frame in encoded-frame mode.
struct EncodedFrameSource {
    uintptr_t reserved { 0 };
    ExternalVideoEncoder* encoder { nullptr };
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t fps { 0 };
    int32_t bitrate_kbps { 0 };
};

// One received frame; `buffer` is valid only during the call.
struct EncodedFrameRecord {
    const uint8_t* buffer { nullptr };
    size_t length { 0 };
    uint32_t timestamp { 0 };
    bool is_key_frame { false };
};

class ExternalVideoDecoder {
public:
    virtual ~ExternalVideoDecoder() = default;
    virtual bool InitContext(int codec) = 0;
    virtual bool Release() = 0;
    // Takes the record over.
    virtual bool OnEncodedFrame(EncodedFrameRecord* frame) = 0;
    virtual ExternalVideoDecoder* Duplicate() = 0;
};

} // namespace owt::base
