#include "owt/sdk/base/localscreenstream.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "platform/rtc/random.h"

namespace owt::base {

bool g_allow_magnifier = true;
bool g_allow_directx = true;
bool g_use_capture_cache = true;
int g_capture_fps = 15;

void SetAllowMagnifier(bool allow) { g_allow_magnifier = allow; }
void SetAllowDirectX(bool allow) { g_allow_directx = allow; }
void SetUseCaptureCache(bool use_cache) { g_use_capture_cache = use_cache; }
void SetCaptureFps(int fps) { g_capture_fps = fps; }

namespace {
std::string Label(const char* prefix) { return prefix + rtc::CreateRandomUuid(); }
} // namespace

std::shared_ptr<LocalStream> LocalScreenStream::Create(int source_id,
    std::shared_ptr<LocalDesktopStreamParameters> parameters, std::unique_ptr<LocalScreenStreamObserver> observer)
{
    LocalDesktopStreamParameters p = parameters ? *parameters : LocalDesktopStreamParameters(false, false);
    std::shared_ptr<LocalStream> stream(new LocalScreenStream(source_id, p, std::move(observer)));
    stream->SetSource({ AudioSourceKind::kScreenCast, VideoSourceKind::kScreenCast });
    return stream;
}

LocalScreenStream::LocalScreenStream(int source_id, const LocalDesktopStreamParameters& p,
    std::unique_ptr<LocalScreenStreamObserver> observer)
    : LocalStream(Label("MediaStream-"))
{
    if (!p.VideoEnabled() && !p.AudioEnabled())
        OWT_LOG(kWarning, "Create LocalScreenStream without video and audio.");
    rtc::scoped_refptr<PeerConnectionDependencyFactory> factory(PeerConnectionDependencyFactory::Get());
    auto media_stream = factory->CreateSharedMediaStream(Id());
    if (!media_stream)
        return;
    if (p.VideoEnabled()) {
        webrtc::DesktopCaptureOptions options = webrtc::DesktopCaptureOptions::CreateDefault();
        options.allow_directx_capturer = g_allow_directx;
        std::unique_ptr<DesktopCapturer> capturer;
        if (p.SourceType() == LocalDesktopStreamParameters::kFullScreen) {
            options.allow_use_magnification_api = g_allow_magnifier;
            capturer = std::make_unique<BasicScreenCapturer>(options, kMaxWidth, kMaxHeight);
        } else {
            capturer = std::make_unique<WindowCaptureSource>(options, std::move(observer), kMaxWidth, kMaxHeight);
        }
        capturer->SetFrameRate(p.Fps());
        capturer->UpdateSupportedFormats();
        capturer->SetUseCache(g_use_capture_cache);
        capturer->SelectSource(source_id);
        capturer->FocusSource();
        DesktopCapturer* raw = capturer.get();
        SetCapturer(raw);
        video_source_ = factory->CreateSharedVideoSource(std::move(capturer));
        if (video_source_) {
            if (auto track = factory->CreateSharedVideoTrack(Label("VideoTrack-"), video_source_.get())) {
                media_stream->AddTrack(track.get());
                video_track_label_ = track->id();
            }
        } else {
            SetCapturer(nullptr);
        }
    }
    if (p.AudioEnabled()) {
        if (auto audio = factory->CreateSharedAudioTrack(Label("AudioTrack-"))) {
            media_stream->AddTrack(audio.get());
            audio_track_label_ = audio->id();
        }
    }
    StoreMediaStream(media_stream);
}

} // namespace owt::base
