/*
 * Decides which encoder or decoder object serves a requested codec, for the hardware and the
 * customized paths. Each factory fixes its list of formats or types when it is built; a create
 * call first checks the request against that list and returns null when it is not covered.
 * Encoders are requested by SDP format and decoders by codec type, which the decoder factories
 * also turn into the formats they report.
 */
#include "owt/sdk/base/videocodecfactories.h"

#include "owt/sdk/base/customizedvideodecoderproxy.h"
#include "owt/sdk/base/customizedvideoencoderproxy.h"
#include "owt/sdk/base/win/msdkvideodecoder.h"
#include "owt/sdk/base/win/msdkvideoencoder.h"

#include <algorithm>
#include <cctype>

namespace owt::base {

namespace {

// Compares without regard to case, so "h264" equals "H264". The sizes are checked first because
// std::equal is given no end for the second string and would otherwise read past it.
bool NameIs(const std::string& name, const char* wanted)
{
    const std::string w = wanted;
    return name.size() == w.size()
        && std::equal(name.begin(), name.end(), w.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

webrtc::SdpVideoFormat H264(const char* profile)
{
    return {"H264", {{"profile-level-id", webrtc::H264ProfileLevelId(profile, 31)}, {"level-asymmetry-allowed", "1"},
                        {"packetization-mode", "1"}}};
}

webrtc::SdpVideoFormat H265()
{
    return {"H265", {{"profile-space", "0"}, {"profile-id", "1"}, {"tier-flag", "0"}, {"level-id", "120"}}};
}

bool Matches(const std::vector<webrtc::SdpVideoFormat>& formats, const webrtc::SdpVideoFormat& format)
{
    return !formats.empty() && webrtc::IsFormatSupported(formats, format);
}

// Gives names only, with empty parameter lists, so the reported decoder formats carry no profile
// or level.
std::vector<webrtc::SdpVideoFormat> FormatsOf(const std::vector<webrtc::VideoCodecType>& types)
{
    std::vector<webrtc::SdpVideoFormat> out;
    for (auto type : types)
        out.push_back({webrtc::CodecTypeToPayloadString(type), {}});
    return out;
}

} // namespace

HardwareVideoEncoderFactory::HardwareVideoEncoderFactory()
    : m_formats {{"H264", {}}, H264("4200"), H264("6400"), H264("640c"), H264("42e0"), H265()}
{
}

std::unique_ptr<webrtc::VideoEncoder> HardwareVideoEncoderFactory::CreateVideoEncoder(
    const webrtc::SdpVideoFormat& format) const
{
    if (!Matches(m_formats, format))
        return nullptr;
    if (!NameIs(format.name, "H264") && !NameIs(format.name, "H265"))
        return nullptr;
    // The encoder is built without the format, so H264 and H265 requests get the same kind of
    // object here.
    return std::make_unique<MsdkVideoEncoder>();
}

CustomizedVideoEncoderFactory::CustomizedVideoEncoderFactory()
    : m_formats {{"VP8", {}}, {"VP9", {}}, H265(), H264("6400"), H264("640c"), H264("42e0")}
{
}

std::unique_ptr<webrtc::VideoEncoder> CustomizedVideoEncoderFactory::CreateVideoEncoder(
    const webrtc::SdpVideoFormat& format) const
{
    if (!Matches(m_formats, format))
        return nullptr;
    // The proxy takes a codec type, not a name, so the name is translated here. Profile parameters
    // matter for the match above but are not handed on.
    webrtc::VideoCodecType type;
    if (NameIs(format.name, "H264"))
        type = webrtc::kVideoCodecH264;
    else if (NameIs(format.name, "VP8"))
        type = webrtc::kVideoCodecVP8;
    else if (NameIs(format.name, "VP9"))
        type = webrtc::kVideoCodecVP9;
    else if (NameIs(format.name, "H265"))
        type = webrtc::kVideoCodecH265;
    else
        return nullptr;
    return std::make_unique<CustomizedVideoEncoderProxy>(type);
}

HardwareVideoDecoderFactory::HardwareVideoDecoderFactory()
    : m_types {webrtc::kVideoCodecVP8, webrtc::kVideoCodecH264, webrtc::kVideoCodecH265}
{
}

std::unique_ptr<webrtc::VideoDecoder> HardwareVideoDecoderFactory::CreateVideoDecoder(webrtc::VideoCodecType type) const
{
    if (std::find(m_types.begin(), m_types.end(), type) == m_types.end())
        return nullptr;
    if (type != webrtc::kVideoCodecVP8 && type != webrtc::kVideoCodecH264 && type != webrtc::kVideoCodecH265)
        return nullptr;
    return std::make_unique<MsdkVideoDecoder>(type);
}

std::vector<webrtc::SdpVideoFormat> HardwareVideoDecoderFactory::GetSupportedFormats() const
{
    return FormatsOf(m_types);
}

CustomizedVideoDecoderFactory::CustomizedVideoDecoderFactory(ExternalVideoDecoder* external)
    : m_types {webrtc::kVideoCodecH264, webrtc::kVideoCodecVP8}, m_external(external)
{
}

CustomizedVideoDecoderFactory::~CustomizedVideoDecoderFactory()
{
    // This factory owns the external decoder it was given, so the caller must not delete it as
    // well. Deleting null is harmless.
    delete m_external;
}

std::unique_ptr<webrtc::VideoDecoder> CustomizedVideoDecoderFactory::CreateVideoDecoder(webrtc::VideoCodecType type) const
{
    if (std::find(m_types.begin(), m_types.end(), type) == m_types.end())
        return nullptr;
    // Each proxy gets its own Duplicate of the external decoder, never m_external itself, which
    // stays with the factory. Without an external decoder the proxy is still created, with a null
    // pointer. VP9 and H265 do not get this far, as m_types holds only H264 and VP8.
    return std::make_unique<CustomizedVideoDecoderProxy>(type, m_external ? m_external->Duplicate() : nullptr);
}

std::vector<webrtc::SdpVideoFormat> CustomizedVideoDecoderFactory::GetSupportedFormats() const
{
    return FormatsOf(m_types);
}

} // namespace owt::base
