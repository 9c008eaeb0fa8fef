/*
 * Turns codec names into the SDK's enum values by lookup in two constant maps, one for audio and
 * one for video, and answers a miss with kUnknown instead of an error.
 */
#include "owt/sdk/conference/codecnames.h"

#include <map>

namespace owt::conference {

using owt::base::AudioCodec;
using owt::base::VideoCodec;

namespace {

const std::map<std::string, AudioCodec> kAudioCodecNames = {
    { "pcmu", AudioCodec::kPcmu }, { "pcma", AudioCodec::kPcma }, { "opus", AudioCodec::kOpus },
    { "g722", AudioCodec::kG722 }, { "isac", AudioCodec::kIsac }, { "ilbc", AudioCodec::kIlbc },
    { "aac", AudioCodec::kAac },   { "ac3", AudioCodec::kAc3 },   { "asao", AudioCodec::kAsao },
    { "unknown", AudioCodec::kUnknown },
};

// Unlike the audio table this one has no "unknown" entry; that name still gives kUnknown, through
// the miss in VideoCodecFromName.
const std::map<std::string, VideoCodec> kVideoCodecNames = {
    { "vp8", VideoCodec::kVp8 },
    { "vp9", VideoCodec::kVp9 },
    { "h264", VideoCodec::kH264 },
    { "h265", VideoCodec::kH265 },
};

} // namespace

AudioCodec AudioCodecFromName(const std::string& name)
{
    auto it = kAudioCodecNames.find(name);
    return it == kAudioCodecNames.end() ? AudioCodec::kUnknown : it->second;
}

VideoCodec VideoCodecFromName(const std::string& name)
{
    auto it = kVideoCodecNames.find(name);
    return it == kVideoCodecNames.end() ? VideoCodec::kUnknown : it->second;
}

} // namespace owt::conference
