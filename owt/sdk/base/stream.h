#pragma once
// A stream of the conference toolkit: one media stream of the RTC layer with an
// identity, what the server reports about its publisher, per-kind status,
// observers and one attached renderer of each form. Always held in a shared
// pointer; touched from the caller's worker, the client's event queue and the
// RTC layer's threads, so every field that changes after creation is locked.
// Local streams (camera and screen) derive from Stream elsewhere.

#include "owt/sdk/base/streamrecords.h"
#include "platform/rtc/media_stream.h"
#include "platform/rtc/ref_count.h"
#include "platform/rtc/video_frame.h"
#include "platform/rtc/video_source.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace owt::base {

class StreamObserver {
public:
    virtual ~StreamObserver() = default;
    virtual void OnEnded() {}
    virtual void OnUpdated() {}
};

// A converted frame handed to a renderer, which owns it from then on.
struct RenderFrameBuffer {
    enum Type : int32_t { kI420 = 0, kARGB = 1 };
    std::unique_ptr<uint8_t[]> buffer;
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t type { kI420 };
};

class VideoFrameRenderer {
public:
    virtual ~VideoFrameRenderer() = default;
    virtual void RenderFrame(std::unique_ptr<RenderFrameBuffer> frame) = 0;
    virtual void Reserved() {}
    virtual int32_t Type() = 0;
};

// Converts each frame for a VideoFrameRenderer; native frames and renderer
// types above ARGB get nothing.
class RendererSinkAdapter : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    explicit RendererSinkAdapter(VideoFrameRenderer* renderer) : m_renderer(renderer) {}
    void OnFrame(const webrtc::VideoFrame& frame) override;

private:
    VideoFrameRenderer* m_renderer;
};

// The window form of attach: the second field is the platform/ui window.
struct RenderWindowHandle {
    int32_t reserved { 0 };
    uint32_t hwnd { 0 };
};

class DesktopCapturer; // a screen stream's capturer, owned by its video source
class VideoRendererD3D9;

class Stream {
public:
    using AttributeMap = std::unordered_map<std::string, std::string>;

    virtual ~Stream();

    virtual webrtc::MediaStreamInterface* MediaStream() const;
    virtual void AddObserver(StreamObserver& observer);
    virtual void RemoveObserver(StreamObserver& observer);
    virtual bool Ended() const;
    virtual std::string Id() const;
    virtual void DisableAudio();
    virtual void DisableVideo();
    virtual void EnableAudio();
    virtual void EnableVideo();
    virtual void AttachVideoRenderer(const RenderWindowHandle& render_window);
    virtual void AttachVideoRenderer(rtc::VideoSinkInterface<webrtc::VideoFrame>* sink);
    virtual void AttachVideoRenderer(VideoFrameRenderer& renderer);
    virtual AttributeMap Attributes() const;
    virtual StreamSourcePair Source() const;
    virtual StreamStatusInfo Status() const;
    // Kind 1 sets the audio status, kind 2 the video status; other kinds are ignored.
    virtual void SetStatus(TrackKind kind, AudioOrVideoStatusInfo status);
    virtual std::string Cid() const;
    virtual void SetCid(const std::string& cid);
    virtual std::string Uid() const;
    virtual void SetUid(const std::string& uid);
    virtual std::string Name() const;
    virtual void SetName(const std::string& name);
    virtual std::string Platform() const;
    virtual void SetPlatform(std::string platform);
    virtual DesktopCapturer* Capturer() const;
    virtual int32_t ReservedHandle() const;
    virtual std::string Type() const;
    virtual void SetType(const std::string& type);
    virtual bool Mark() const;
    virtual void SetMark(const bool& mark);
    virtual std::string Owner() const;
    virtual void SetOwner(const std::string& owner);
    virtual std::string Url() const;
    virtual void SetUrl(const std::string& url);
    virtual void DetachVideoRenderer();

    // Ignores null; otherwise replaces the media stream (the remote media arriving).
    void SetMediaStream(webrtc::MediaStreamInterface* media_stream);
    bool IsVideoEnabled() const;
    // Detaches the renderers and takes every track out of the media stream;
    // without a media stream it does nothing.
    void Close();
    bool PlaceholderSource() const;
    void SetPlaceholderSource(bool placeholder);
    void SetSource(StreamSourcePair source);
    // Final: a stream once ended stays ended.
    void MarkEnded();
    void NotifyUpdated();

protected:
    Stream();
    explicit Stream(std::string id);
    void ReplaceAttributes(const AttributeMap& attributes);
    void SetCapturer(DesktopCapturer* capturer) { m_capturer = capturer; }
    // Takes a reference to the media stream (a local stream's construction).
    void StoreMediaStream(rtc::scoped_refptr<webrtc::MediaStreamInterface> media_stream);

private:
    void SetTracksEnabled(bool audio, bool enabled);
    std::vector<StreamObserver*> ObserversCopy() const;

    mutable std::mutex m_fields_mutex; // the fields up to the next blank line
    rtc::scoped_refptr<webrtc::MediaStreamInterface> m_media_stream;
    AttributeMap m_attributes;
    StreamSourcePair m_source;
    StreamStatusInfo m_status;
    std::string m_name;
    std::string m_cid;
    std::string m_uid;
    std::string m_platform;
    std::string m_type;
    std::string m_owner;
    std::string m_url;
    bool m_mark { false };
    bool m_placeholder_source { false };
    bool m_ended { false };

    // Recursive: the raw-sink attach detaches while holding it.
    mutable std::recursive_mutex m_renderer_mutex;
    std::unique_ptr<RendererSinkAdapter> m_renderer_adapter;
    rtc::VideoSinkInterface<webrtc::VideoFrame>* m_renderer_sink { nullptr };
    std::unique_ptr<VideoRendererD3D9> m_d3d_renderer;

    const std::string m_id;
    mutable std::mutex m_observer_mutex;
    std::vector<StreamObserver*> m_observers;
    DesktopCapturer* m_capturer { nullptr };
    const int32_t m_reserved_handle { 0 };
};

// A stream the room announced; its media arrives with a subscription.
class RemoteStream : public Stream {
public:
    RemoteStream(const std::string& id, const std::string& origin, const StreamSubscribeCapabilities& capabilities,
                 const StreamPublishSettings& settings);
    ~RemoteStream() override = default;

    virtual void SetAttributes(const AttributeMap& attributes) { ReplaceAttributes(attributes); }
    std::string Origin() const { return m_origin; }
    bool HasAudio() const;
    bool HasVideo() const;
    void SetHasAudio(bool has_audio);
    void SetHasVideo(bool has_video);
    StreamSubscribeCapabilities Capabilities() const;
    StreamPublishSettings Settings() const;
    // The room's own record takes a newer description's capabilities and settings.
    void UpdateCapabilitiesAndSettings(const StreamSubscribeCapabilities& capabilities,
                                       const StreamPublishSettings& settings);

private:
    const std::string m_origin;
    mutable std::mutex m_remote_mutex; // the fields below
    bool m_has_audio { true };
    bool m_has_video { true };
    StreamSubscribeCapabilities m_capabilities;
    StreamPublishSettings m_settings;
};

} // namespace owt::base
