/*
 * Decides which video formats count as the same codec, lists the built-in ones and makes their
 * encoders and decoders. An SDP name is first mapped to a codec type, which then picks the library
 * behind it; an encoder is made only for a format that matches the built-in list, while a decoder
 * depends on the type alone. Received data is also sorted into key and delta frames here, by
 * reading the bitstream and without decoding it.
 */
#include "platform/rtc/video_codec.h"

#include "platform/rtc/field_trial.h"
#include "platform/rtc/detail/builtin_codecs.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace webrtc {
inline namespace corvana {

namespace {

// Used when a format names no profile-level-id: profile 42e0 with level byte 1f, which is 31.
constexpr const char* kH264DefaultProfileLevelId = "42e01f";
constexpr const char* kSpsPpsIdrTrial = "WebRTC-SpsPpsIdrIsH264Keyframe";

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The fallback serves only an absent key; a value that is present but empty is returned as it is.
std::string Parameter(const SdpVideoFormat& format, const char* key, const char* otherwise)
{
    auto it = format.parameters.find(key);
    return it == format.parameters.end() ? otherwise : it->second;
}

// The profile part of a profile-level-id (first four hex digits), lower case;
// empty when the text is not six hex digits.
std::string H264Profile(const SdpVideoFormat& format)
{
    std::string id = Parameter(format, "profile-level-id", kH264DefaultProfileLevelId);
    if (id.size() != 6 || !std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return {};
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The level is dropped, so 42E01F and 42e034 both give 42e0 and match each other.
    return id.substr(0, 4);
}

SdpVideoFormat H264Format(const char* profile)
{
    return {"H264", {{"profile-level-id", H264ProfileLevelId(profile, 31)}, {"level-asymmetry-allowed", "1"},
                        {"packetization-mode", "1"}}};
}

} // namespace

VideoCodecType PayloadStringToCodecType(const std::string& name)
{
    for (VideoCodecType type : {kVideoCodecVP8, kVideoCodecVP9, kVideoCodecH264, kVideoCodecH265})
        if (EqualsIgnoringCase(name, CodecTypeToPayloadString(type)))
            return type;
    // Unknown names are no error; they share the generic type, for which no built-in encoder or
    // decoder exists.
    return kVideoCodecGeneric;
}

const char* CodecTypeToPayloadString(VideoCodecType type)
{
    switch (type) {
    case kVideoCodecVP8:
        return "VP8";
    case kVideoCodecVP9:
        return "VP9";
    case kVideoCodecH264:
        return "H264";
    case kVideoCodecH265:
        return "H265";
    default:
        return "Generic";
    }
}

// Beyond the name, only the H264 profile or the VP9 profile-id counts; levels and other parameters
// may differ.
bool IsSameCodec(const SdpVideoFormat& a, const SdpVideoFormat& b)
{
    if (!EqualsIgnoringCase(a.name, b.name))
        return false;
    switch (PayloadStringToCodecType(a.name)) {
    case kVideoCodecH264: {
        const std::string pa = H264Profile(a);
        // An unreadable id gives an empty profile and matches nothing, not even an equal text.
        return !pa.empty() && pa == H264Profile(b);
    }
    case kVideoCodecVP9:
        return Parameter(a, "profile-id", "0") == Parameter(b, "profile-id", "0");
    default:
        return true;
    }
}

bool IsFormatSupported(const std::vector<SdpVideoFormat>& formats, const SdpVideoFormat& format)
{
    return std::any_of(formats.begin(), formats.end(), [&](const SdpVideoFormat& f) { return IsSameCodec(f, format); });
}

std::string H264ProfileLevelId(const char* profile, int level)
{
    char text[16];
    // The level becomes two hex digits: "42e0" with 31 gives "42e01f". The mask keeps it at two
    // digits, so a four-digit profile always makes six.
    std::snprintf(text, sizeof text, "%s%02x", profile, level & 0xff);
    return text;
}

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<SdpVideoFormat>& BuiltinVideoCodecs()
{
    static const std::vector<SdpVideoFormat> formats {
        {"VP8", {}},
        {"VP9", {}},
        H264Format("4200"),
        H264Format("42e0"),
    };
    return formats;
}

std::unique_ptr<VideoEncoder> CreateBuiltinVideoEncoder(const SdpVideoFormat& format)
{
    // Turns down more than unknown names: VP9 with profile-id 2 or H264 with profile 6400 gets
    // null too.
    if (!IsFormatSupported(BuiltinVideoCodecs(), format))
        return nullptr;
    switch (PayloadStringToCodecType(format.name)) {
    case kVideoCodecVP8:
    case kVideoCodecVP9:
        return detail::CreateVpxEncoder(PayloadStringToCodecType(format.name));
    case kVideoCodecH264:
        return detail::CreateOpenH264Encoder();
    default:
        return nullptr;
    }
}

std::unique_ptr<VideoDecoder> VideoDecoderFactory::CreateVideoDecoder(const SdpVideoFormat& format) const
{
    // Only the name is passed on; the format's parameters have no say in the decoder.
    return CreateVideoDecoder(PayloadStringToCodecType(format.name));
}

std::unique_ptr<VideoDecoder> CreateBuiltinVideoDecoder(VideoCodecType type)
{
    switch (type) {
    case kVideoCodecVP8:
    case kVideoCodecVP9:
        return detail::CreateVpxDecoder(type);
    case kVideoCodecH264:
        return detail::CreateAvcodecH264Decoder();
    default:
        return nullptr;
    }
}

// H264 is scanned for NAL units, VP8 and VP9 are left to libvpx's header check, and other types
// always count as delta frames.
FrameType ReceivedFrameType(VideoCodecType type, const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return kEmptyFrame;
    if (type == kVideoCodecH264) {
        bool idr = false, sps = false, pps = false;
        // Start codes of three or four bytes; the NAL type follows each.
        for (size_t i = 0; i + 3 < size; ++i) {
            // A four-byte code 0 0 0 1 is found at its second zero, so one test serves both
            // lengths. The loop bound keeps the byte after the code readable.
            if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
                continue;
            // The low five bits hold the type: 0x65 gives 5, an IDR slice; 0x67 gives 7, an SPS;
            // 0x68 gives 8, a PPS.
            switch (data[i + 3] & 0x1f) {
            case 5:
                idr = true;
                break;
            case 7:
                sps = true;
                break;
            case 8:
                pps = true;
                break;
            }
            // With the loop's own step this moves past the start code to the NAL header.
            i += 2;
        }
        // With the trial on, an IDR slice counts only if the same data also carries both parameter
        // sets; otherwise the slice is enough.
        const bool key = field_trial::IsEnabled(kSpsPpsIdrTrial) ? idr && sps && pps : idr;
        return key ? kVideoFrameKey : kVideoFrameDelta;
    }
    if (type == kVideoCodecVP8 || type == kVideoCodecVP9) {
        vpx_codec_stream_info_t info {};
        // libvpx checks this size and refuses the call without it, which would make each frame a
        // delta frame.
        info.sz = sizeof info;
        vpx_codec_iface_t* iface = type == kVideoCodecVP8 ? vpx_codec_vp8_dx() : vpx_codec_vp9_dx();
        // The length is capped because libvpx takes an unsigned int. Data whose header cannot be
        // read counts as a delta frame.
        if (vpx_codec_peek_stream_info(iface, data, unsigned(std::min<size_t>(size, UINT32_MAX)), &info) != VPX_CODEC_OK)
            return kVideoFrameDelta;
        return info.is_kf ? kVideoFrameKey : kVideoFrameDelta;
    }
    return kVideoFrameDelta;
}

} // namespace corvana
} // namespace webrtc
