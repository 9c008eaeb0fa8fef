#include "owt/sdk/base/localstream.h"

#include "owt/sdk/base/deviceutils.h"
#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "owt/sdk/base/videotracksources.h"
#include "platform/rtc/random.h"

namespace owt::base {
namespace {

constexpr int kNoMedia = 1104;
constexpr int kNoDevice = 1105;

// The audio processing every camera stream asks for, in this order.
constexpr const char* kAudioConstraints[] = {
    "echoCancellation", "googEchoCancellation", "googEchoCancellation2", "googDAEchoCancellation",
    "googAutoGainControl", "googAutoGainControl2", "googNoiseSuppression", "googNoiseSuppression2",
    "intelligibilityEnhancer", "googHighpassFilter", "googAudioNetworkAdaptorConfig", "googNoiseReduction",
};

std::string Label(const char* prefix) { return prefix + rtc::CreateRandomUuid(); }

} // namespace

void CaptureConstraints::AddOptional(const std::string& key, int value)
{
    m_optional.push_back({ key, std::to_string(value) });
}

void CaptureConstraints::AddMandatory(const std::string& key, bool value)
{
    m_mandatory.push_back({ key, value ? "true" : "false" });
}

void FrameSizeLimiter::Process(webrtc::VideoFrame& frame)
{
    const int w = frame.width(), h = frame.height();
    if (w <= 1 || h <= 1) {
        OWT_LOG(kError, "Invalid camera data");
        return;
    }
    int max_w, max_h;
    {
        std::lock_guard lock(limit_mutex_);
        max_w = max_width_;
        max_h = max_height_;
    }
    if (h <= max_h && w <= max_w)
        return;
    auto source = frame.video_frame_buffer();
    auto i420 = source ? source->ToI420() : nullptr;
    if (!i420)
        return;
    // Both sides are replaced: the aspect ratio is not kept.
    auto scaled = webrtc::I420Buffer::Create(max_w & ~1, max_h & ~1);
    scaled->ScaleFrom(*i420);
    frame.set_video_frame_buffer(scaled);
}

LocalCameraStreamParameters::LocalCameraStreamParameters(bool audio_enabled, bool video_enabled)
    : stream_name_("OWT-Stream-" + std::to_string(rtc::CreateRandomId()))
    , video_enabled_(video_enabled)
    , audio_enabled_(audio_enabled)
{
}

LocalStream::~LocalStream()
{
    OWT_LOG(kInfo, "Destroy LocalCameraStream.");
    // Before the tracks go: a track that lives on in a peer connection must
    // not keep a renderer that is freed with this stream.
    DetachVideoRenderer();
    if (auto* stream = MediaStream()) {
        for (auto& track : stream->GetAudioTracks())
            stream->RemoveTrack(track.get());
        for (auto& track : stream->GetVideoTracks())
            stream->RemoveTrack(track.get());
    }
    constraints_.reset();
}

void LocalStream::SwapVideoTrack(LocalStream& other)
{
    if (&other == this)
        return;
    rtc::scoped_refptr<webrtc::MediaStreamInterface> mine(MediaStream());
    rtc::scoped_refptr<webrtc::MediaStreamInterface> theirs(other.MediaStream());
    if (!mine || !theirs)
        return;
    auto my_tracks = mine->GetVideoTracks();
    auto their_tracks = theirs->GetVideoTracks();
    if (my_tracks.empty() || their_tracks.empty())
        return;
    SetPlaceholderSource(other.PlaceholderSource());
    mine->RemoveTrack(my_tracks[0].get());
    theirs->RemoveTrack(their_tracks[0].get());
    theirs->AddTrack(my_tracks[0].get());
    mine->AddTrack(their_tracks[0].get());
}

bool LocalStream::SetSourceFormat(const uint16_t* width, const uint16_t* height, const uint16_t* fps)
{
    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream(MediaStream());
    if (!stream)
        return false;
    const bool sized = width && height && *width && *height;
    const bool placeholder = PlaceholderSource();
    for (auto& track : stream->GetVideoTracks()) {
        rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> source(track->GetSource());
        if (!source)
            continue;
        auto* camera = dynamic_cast<CameraTrackSource*>(source.get());
        auto* dummy = dynamic_cast<PlaceholderTrackSource*>(source.get());
        if (sized) {
            if (camera)
                camera->SetCaptureResolution(width, height);
            else if (dummy)
                dummy->SetCaptureResolution(width, height);
        }
        if (placeholder && dummy && fps)
            dummy->SetCaptureFrameRate(fps);
    }
    return true;
}

std::shared_ptr<LocalStream> LocalCameraStream::Create(const LocalCameraStreamParameters& parameters, int& error_code)
{
    error_code = 0;
    return std::shared_ptr<LocalStream>(new LocalCameraStream(parameters, error_code));
}

LocalCameraStream::LocalCameraStream(const LocalCameraStreamParameters& p, int& error_code)
    : LocalStream(p.AudioEnabled() || p.VideoEnabled() ? Label("MediaStream-") : std::string())
{
    if (!p.AudioEnabled() && !p.VideoEnabled()) {
        OWT_LOG(kError, "Cannot create a LocalCameraStream without audio and video.");
        error_code = kNoMedia;
        return;
    }
    rtc::scoped_refptr<PeerConnectionDependencyFactory> factory(PeerConnectionDependencyFactory::Get());
    auto media_stream = factory->CreateLocalMediaStream(Id());
    if (!media_stream)
        return;
    if (p.AudioEnabled()) {
        if (auto audio = factory->CreateLocalAudioTrack(Label("AudioTrack-")))
            media_stream->AddTrack(audio.get());
    }
    if (p.VideoEnabled()) {
        constraints_->AddOptional(webrtc::MediaConstraintsInterface::kMaxWidth, p.ResolutionWidth());
        constraints_->AddOptional(webrtc::MediaConstraintsInterface::kMaxHeight, p.ResolutionHeight());
        constraints_->AddOptional(webrtc::MediaConstraintsInterface::kMinWidth, p.ResolutionWidth());
        rtc::scoped_refptr<webrtc::VideoTrackSourceInterface> source;
        auto placeholder = [&] {
            SetPlaceholderSource(true);
            source = CreatePlaceholderSource(p.ResolutionWidth(), p.ResolutionHeight(), p.Fps());
        };
        if (p.Placeholder()) {
            placeholder();
        } else {
            int index = DeviceUtils::GetVideoCaptureDeviceIndex(p.CameraId());
            source = CreateCameraSource(p.ResolutionWidth(), p.ResolutionHeight(), p.Fps(), index, constraints_.get());
            if (!source) {
                OWT_LOG(kError, "Failed to create video source. Please check device availability.");
                error_code = kNoDevice;
                placeholder();
            }
        }
        if (!source) {
            OWT_LOG(kError, "Failed to create video source. Please check device availability.");
            error_code = kNoDevice;
            return;
        }
        auto track = factory->CreateLocalVideoTrack(Label("VideoTrack-"), source.get());
        if (!track) {
            OWT_LOG(kError, "Failed to create video track. Please check device availability.");
            error_code = kNoDevice;
            return;
        }
        media_stream->AddTrack(track.get());
    }
    for (const char* key : kAudioConstraints)
        constraints_->AddMandatory(key, true);
    SetSource({ AudioSourceKind::kMic, VideoSourceKind::kCamera });
    StoreMediaStream(media_stream);
}

} // namespace owt::base
