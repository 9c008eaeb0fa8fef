/*
 * Implements the state, rendering and notifications of a stream. Media enters through
 * SetMediaStream or StoreMediaStream; the attach methods then put a sink on its first video track,
 * and frames flow to a window renderer, to a caller's sink, or through RendererSinkAdapter to a
 * VideoFrameRenderer. Attaching and detaching are serialised by the renderer lock, which is taken
 * before the fields lock and not the other way round. The fields lock is released before tracks or
 * observers are called.
 */
#include "owt/sdk/base/stream.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/base/win/videorendererd3d9.h"
#include "platform/rtc/video_convert.h"

#include <algorithm>

namespace owt::base {

void RendererSinkAdapter::OnFrame(const webrtc::VideoFrame& frame)
{
    if (!m_renderer || frame.is_texture())
        return;
    // Asked for each frame, so a renderer may change its format between frames. Only 0 (I420) and
    // 1 (ARGB) pass.
    const int32_t type = m_renderer->Type();
    if (type > RenderFrameBuffer::kARGB || type < 0)
        return;
    const int width = frame.width();
    const int height = frame.height();
    // I420 is a full-size luma plane plus two chroma planes of half the width and height, rounded
    // up: 640x480 needs 307200 + 153600 = 460800 bytes, and 5x3 needs 15 + 2 * 6 = 27.
    size_t size = type == RenderFrameBuffer::kARGB
        ? size_t(width) * height * 4
        : size_t(width) * height + size_t((height + 1) / 2) * size_t((width + 1) & ~1);
    auto out = std::make_unique<RenderFrameBuffer>();
    out->buffer = std::make_unique<uint8_t[]>(size);
    out->width = width;
    out->height = height;
    out->type = type;
    const auto target = type == RenderFrameBuffer::kARGB ? webrtc::VideoType::kARGB : webrtc::VideoType::kI420;
    // A negative result is a failed conversion: the frame is dropped and its buffer is freed with
    // out.
    if (webrtc::ConvertFromI420(frame, target, 0, out->buffer.get()) < 0)
        return;
    m_renderer->RenderFrame(std::move(out));
}

Stream::Stream() = default;
Stream::Stream(std::string id) : m_id(std::move(id)) {}

Stream::~Stream()
{
    // The track was given plain pointers to the sinks, so they must come off before the members
    // are freed. Inside a destructor this runs Stream's own version, even if a derived class
    // overrides it.
    DetachVideoRenderer();
}

webrtc::MediaStreamInterface* Stream::MediaStream() const
{
    std::lock_guard lock(m_fields_mutex);
    // Adds no reference. The methods below put the result into a scoped_refptr at once, to hold
    // the media stream while they use it.
    return m_media_stream.get();
}

void Stream::AddObserver(StreamObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    // Adding an observer twice keeps one entry, so it is told once per event. Only its address is
    // stored: it must be removed before it is destroyed.
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void Stream::RemoveObserver(StreamObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    std::erase(m_observers, &observer);
}

std::vector<StreamObserver*> Stream::ObserversCopy() const
{
    std::lock_guard lock(m_observer_mutex);
    // Callers walk the copy without the lock, so an observer may add or remove observers from its
    // callback without a deadlock; the change counts from the next round.
    return m_observers;
}

bool Stream::Ended() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_ended;
}

std::string Stream::Id() const { return m_id; }

void Stream::SetTracksEnabled(bool audio, bool enabled)
{
    rtc::scoped_refptr<webrtc::MediaStreamInterface> stream;
    {
        // The extra reference keeps the media stream alive once the lock is released, so the
        // tracks can be switched without holding it.
        std::lock_guard lock(m_fields_mutex);
        stream = m_media_stream;
    }
    if (!stream)
        return;
    if (audio) {
        for (auto& track : stream->GetAudioTracks())
            track->set_enabled(enabled);
    } else {
        for (auto& track : stream->GetVideoTracks())
            track->set_enabled(enabled);
    }
}

// The first argument picks audio (true) or video (false); the second is the new state.
void Stream::DisableAudio() { SetTracksEnabled(true, false); }
void Stream::DisableVideo() { SetTracksEnabled(false, false); }
void Stream::EnableAudio() { SetTracksEnabled(true, true); }
void Stream::EnableVideo() { SetTracksEnabled(false, true); }

namespace {

// The first video track a renderer goes on, or null after logging why.
rtc::scoped_refptr<webrtc::VideoTrackInterface> FirstVideoTrack(webrtc::MediaStreamInterface* stream)
{
    if (!stream) {
        OWT_LOG(kError, "Cannot attach an audio only stream to a renderer.");
        return nullptr;
    }
    auto tracks = stream->GetVideoTracks();
    if (tracks.empty()) {
        OWT_LOG(kError, "Attach failed because of no video tracks.");
        return nullptr;
    }
    if (tracks.size() > 1)
        OWT_LOG(kWarning, "There are more than one video tracks, the first one will be attachecd to renderer.");
    return tracks[0];
}

} // namespace

void Stream::AttachVideoRenderer(const RenderWindowHandle& render_window)
{
    std::lock_guard lock(m_renderer_mutex);
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    auto track = FirstVideoTrack(stream.get());
    // A refused attach changes nothing: a renderer attached before stays where it is.
    if (!track)
        return;
    auto renderer = std::make_unique<VideoRendererD3D9>(render_window.hwnd);
    track->AddOrUpdateSink(renderer.get(), rtc::VideoSinkWants());
    // The renderer attached before must leave the track before it is freed.
    if (m_d3d_renderer)
        track->RemoveSink(m_d3d_renderer.get());
    m_d3d_renderer = std::move(renderer);
    OWT_LOG(kInfo, "Attached the stream to a renderer.");
}

void Stream::AttachVideoRenderer(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink)
{
    std::lock_guard lock(m_renderer_mutex);
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    if (!sink) {
        OWT_LOG(kError, "Cannot attach an audio only stream to a renderer.");
        return;
    }
    auto track = FirstVideoTrack(stream.get());
    if (!track)
        return;
    // Takes off all three forms, so a raw sink also replaces a window renderer and an adapter; the
    // other two attach methods replace only their own form. It comes after the checks, so a
    // refused call leaves the current renderers in place.
    DetachVideoRenderer();
    // Not owned: the caller must keep the sink alive until it is detached or replaced.
    m_renderer_sink = sink;
    track->AddOrUpdateSink(sink, rtc::VideoSinkWants());
    OWT_LOG(kInfo, "Attached the stream to a renderer.");
}

void Stream::AttachVideoRenderer(VideoFrameRenderer& renderer)
{
    std::lock_guard lock(m_renderer_mutex);
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    auto track = FirstVideoTrack(stream.get());
    if (!track)
        return;
    // The adapter keeps a plain pointer to the renderer, which must live until the adapter is
    // detached or replaced.
    auto adapter = std::make_unique<RendererSinkAdapter>(&renderer);
    track->AddOrUpdateSink(adapter.get(), rtc::VideoSinkWants());
    // The adapter attached before must leave the track before it is freed.
    if (m_renderer_adapter) {
        for (auto& t : stream->GetVideoTracks())
            t->RemoveSink(m_renderer_adapter.get());
    }
    m_renderer_adapter = std::move(adapter);
    OWT_LOG(kInfo, "Attached the stream to a renderer.");
}

void Stream::DetachVideoRenderer()
{
    std::lock_guard lock(m_renderer_mutex);
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    if (!stream || (!m_renderer_adapter && !m_renderer_sink && !m_d3d_renderer))
        return;
    auto tracks = stream->GetVideoTracks();
    if (m_renderer_adapter) {
        for (auto& t : tracks)
            t->RemoveSink(m_renderer_adapter.get());
    }
    // The attach methods put the raw sink and the window renderer on the first track alone, so
    // they are removed only there.
    if (!tracks.empty()) {
        if (m_renderer_sink)
            tracks[0]->RemoveSink(m_renderer_sink);
        if (m_d3d_renderer)
            tracks[0]->RemoveSink(m_d3d_renderer.get());
    }
    // Comes after RemoveSink, so that the track does not deliver a frame to a freed object. The
    // raw sink belongs to the caller and is just forgotten.
    m_renderer_adapter.reset();
    m_d3d_renderer.reset();
    m_renderer_sink = nullptr;
}

Stream::AttributeMap Stream::Attributes() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_attributes;
}

void Stream::ReplaceAttributes(const AttributeMap& attributes)
{
    std::lock_guard lock(m_fields_mutex);
    m_attributes = attributes;
}

StreamSourcePair Stream::Source() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_source;
}

void Stream::SetSource(StreamSourcePair source)
{
    std::lock_guard lock(m_fields_mutex);
    m_source = source;
}

StreamStatusInfo Stream::Status() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_status;
}

void Stream::SetStatus(TrackKind kind, AudioOrVideoStatusInfo status)
{
    std::lock_guard lock(m_fields_mutex);
    if (kind == TrackKind::kAudio)
        m_status.audio = status;
    else if (kind == TrackKind::kVideo)
        m_status.video = status;
}

// Writes a locked getter that returns a copy, and a setter that does nothing when handed the field
// itself.
#define OWT_STREAM_TEXT(Getter, Setter, field)                                                                         \
    std::string Stream::Getter() const                                                                                 \
    {                                                                                                                  \
        std::lock_guard lock(m_fields_mutex);                                                                          \
        return field;                                                                                                  \
    }                                                                                                                  \
    void Stream::Setter(const std::string& value)                                                                      \
    {                                                                                                                  \
        std::lock_guard lock(m_fields_mutex);                                                                          \
        if (&value != &field)                                                                                          \
            field = value;                                                                                             \
    }
OWT_STREAM_TEXT(Cid, SetCid, m_cid)
OWT_STREAM_TEXT(Uid, SetUid, m_uid)
OWT_STREAM_TEXT(Name, SetName, m_name)
OWT_STREAM_TEXT(Type, SetType, m_type)
OWT_STREAM_TEXT(Owner, SetOwner, m_owner)
OWT_STREAM_TEXT(Url, SetUrl, m_url)
#undef OWT_STREAM_TEXT

std::string Stream::Platform() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_platform;
}

void Stream::SetPlatform(std::string platform)
{
    std::lock_guard lock(m_fields_mutex);
    m_platform = std::move(platform);
}

// Read without a lock and not owned, so a derived class has to set it before other threads can see
// the stream.
DesktopCapturer* Stream::Capturer() const { return m_capturer; }
int32_t Stream::ReservedHandle() const { return m_reserved_handle; }

bool Stream::Mark() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_mark;
}

void Stream::SetMark(const bool& mark)
{
    std::lock_guard lock(m_fields_mutex);
    m_mark = mark;
}

void Stream::SetMediaStream(webrtc::MediaStreamInterface* media_stream)
{
    // Null keeps the current media here, whereas StoreMediaStream stores whatever it is given.
    if (!media_stream)
        return;
    std::lock_guard lock(m_fields_mutex);
    m_media_stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(media_stream);
}

void Stream::StoreMediaStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream)
{
    std::lock_guard lock(m_fields_mutex);
    m_media_stream = std::move(media_stream);
}

bool Stream::IsVideoEnabled() const
{
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    if (!stream)
        return false;
    for (auto& track : stream->GetVideoTracks()) {
        // One enabled video track is enough; with no video tracks the answer is false.
        if (track->enabled())
            return true;
    }
    return false;
}

void Stream::Close()
{
    auto stream = rtc::scoped_refptr<webrtc::MediaStreamInterface>(MediaStream());
    if (!stream)
        return;
    // Must come before the tracks are removed, as DetachVideoRenderer finds them through the media
    // stream. The emptied media stream is kept, and observers are not told.
    DetachVideoRenderer();
    for (auto& track : stream->GetAudioTracks())
        stream->RemoveTrack(track.get());
    for (auto& track : stream->GetVideoTracks())
        stream->RemoveTrack(track.get());
}

bool Stream::PlaceholderSource() const
{
    std::lock_guard lock(m_fields_mutex);
    return m_placeholder_source;
}

void Stream::SetPlaceholderSource(bool placeholder)
{
    std::lock_guard lock(m_fields_mutex);
    m_placeholder_source = placeholder;
}

void Stream::MarkEnded()
{
    {
        // The lock ends before the observers run, since one may call Ended(), which takes the same
        // non-recursive mutex and then returns true. Each call notifies, even on a stream that has
        // already ended.
        std::lock_guard lock(m_fields_mutex);
        m_ended = true;
    }
    for (auto* o : ObserversCopy())
        o->OnEnded();
}

void Stream::NotifyUpdated()
{
    for (auto* o : ObserversCopy())
        o->OnUpdated();
}

// Starts without a media stream, so attach calls are refused until SetMediaStream has run. Audio
// and video count as present until the setters say otherwise.
RemoteStream::RemoteStream(const std::string& id, const std::string& origin,
                           const StreamSubscribeCapabilities& capabilities, const StreamPublishSettings& settings)
    : Stream(id), m_origin(origin), m_capabilities(capabilities), m_settings(settings)
{
}

bool RemoteStream::HasAudio() const
{
    std::lock_guard lock(m_remote_mutex);
    return m_has_audio;
}

bool RemoteStream::HasVideo() const
{
    std::lock_guard lock(m_remote_mutex);
    return m_has_video;
}

void RemoteStream::SetHasAudio(bool has_audio)
{
    std::lock_guard lock(m_remote_mutex);
    m_has_audio = has_audio;
}

void RemoteStream::SetHasVideo(bool has_video)
{
    std::lock_guard lock(m_remote_mutex);
    m_has_video = has_video;
}

StreamSubscribeCapabilities RemoteStream::Capabilities() const
{
    std::lock_guard lock(m_remote_mutex);
    return m_capabilities;
}

StreamPublishSettings RemoteStream::Settings() const
{
    std::lock_guard lock(m_remote_mutex);
    return m_settings;
}

void RemoteStream::UpdateCapabilitiesAndSettings(const StreamSubscribeCapabilities& capabilities,
                                                 const StreamPublishSettings& settings)
{
    // Both change under one lock, but a reader that calls Capabilities and then Settings locks
    // twice and can see an update in between.
    std::lock_guard lock(m_remote_mutex);
    m_capabilities = capabilities;
    m_settings = settings;
}

} // namespace owt::base
