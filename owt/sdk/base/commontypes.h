#pragma once
// The codec enumerations shared by stream records, publication options and the
// SDP rewrite.

#include <cstdint>

namespace owt::base {

enum class AudioCodec : int32_t {
    kPcmu = 1,
    kPcma = 2,
    kOpus = 3,
    kG722 = 4,
    kIsac = 5,
    kIlbc = 6,
    kAac = 7,
    kAc3 = 8,
    kAsao = 9,
    kUnknown = 10,
};

enum class VideoCodec : int32_t {
    kVp8 = 1,
    kVp9 = 2,
    kH264 = 3,
    kH265 = 4,
    kUnknown = 5,
};

} // namespace owt::base
