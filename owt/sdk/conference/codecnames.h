#pragma once
// Codec names of stream descriptions and requests, exact and case-sensitive;
// an unlisted name is the "unknown" codec (audio 10, video 5).

#include "owt/sdk/base/commontypes.h"

#include <string>

namespace owt::conference {

owt::base::AudioCodec AudioCodecFromName(const std::string& name);
owt::base::VideoCodec VideoCodecFromName(const std::string& name);

} // namespace owt::conference
