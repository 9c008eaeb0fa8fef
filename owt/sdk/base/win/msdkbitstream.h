#pragma once
// The hardware decoder's input: received frames are appended after the bytes
// the decoder has not consumed yet. Until the stream's header has parsed
// nothing is consumed, so what comes before it is held to 8 MiB: a frame that
// carries a parameter set replaces what was held, and frames that would pass
// the bound without one are dropped.

#include "platform/rtc/video_codec.h"

#include <mfx/mfxstructures.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace owt::base {

// True for a frame with an H.264 SPS, an H.265 VPS or SPS, or a VP8 key frame.
bool CarriesParameterSet(webrtc::VideoCodecType type, const uint8_t* data, size_t size);

class DecoderBitstream {
public:
    static constexpr size_t kInitialBytes = 1048576;
    static constexpr size_t kHeaderlessLimit = 8 * 1024 * 1024;

    DecoderBitstream();
    // False when the frame was dropped (header not parsed yet and the bound reached).
    bool Append(const uint8_t* data, size_t size, bool header_parsed, bool carries_parameter_set);
    mfxBitstream& Get() { return m_stream; }
    size_t Buffered() const { return m_stream.DataLength; }
    size_t Capacity() const { return m_stream.MaxLength; }
    void Free();

private:
    std::unique_ptr<mfxU8[]> m_buffer;
    mfxBitstream m_stream {};
};

} // namespace owt::base
