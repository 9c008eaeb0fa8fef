#pragma once
// Rewrites a session description so that its media sections carry the codecs
// the application prefers, most preferred first: the m-line's payload list is
// rebuilt (preferred codecs, then RED, ULPFEC and retransmission payloads), the
// lines of payload types that are no longer listed are removed, and every
// Opus payload type gets a NACK feedback line. Each media section of the kind
// is edited on its own, so a payload number in one section never touches
// another. Works on the text alone; never throws; problems are logged and the
// text is returned as far as it was edited. Reentrant.

#include "owt/sdk/base/commontypes.h"

#include <string>
#include <vector>

namespace owt::base {

class SdpUtils {
public:
    static std::string ApplyAudioCodecPreference(const std::string& sdp, const std::vector<AudioCodec>& codecs);
    static std::string ApplyVideoCodecPreference(const std::string& sdp, const std::vector<VideoCodec>& codecs);
    // `names` run from the least to the most preferred codec.
    static std::string RewriteCodecOrder(const std::string& sdp, const std::vector<std::string>& names, bool is_audio);
    // The payload types whose "a=rtpmap" line names the codec (any case), in text order.
    static std::vector<std::string> FindPayloadTypes(const std::string& sdp, const std::string& name);
};

} // namespace owt::base
