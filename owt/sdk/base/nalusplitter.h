#pragma once
// Start codes of an H.264 or H.265 Annex B frame and the fragments they
// delimit: what the packetizer is told about a coded frame of the hardware
// encoder and of an application's own encoder.

#include "platform/rtc/video_codec.h"

#include <cstddef>
#include <cstdint>

namespace owt::base {

struct StartCode {
    int position { -1 }; // -1: none
    int length { 0 };    // 3 or 4
};

// The first start code (00 00 01 or 00 00 00 01) in the data; the last four
// bytes are never searched, so data shorter than five bytes has none.
StartCode FindStartCode(const uint8_t* data, size_t length);

// At most 32 fragments, one per NAL unit after its start code; a 33rd and
// later unit stay in the 32nd. False when the data has no start code.
bool SplitNalUnits(const uint8_t* data, size_t length, webrtc::RTPFragmentationHeader& out);

} // namespace owt::base
