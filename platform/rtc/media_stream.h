/*
 * Interfaces for sources, tracks and streams come first, followed by the counted classes that
 * implement them. Video frames enter at VideoTrackSource::OnFrame and leave through its
 * broadcaster; sinks normally attach to a VideoTrack, which passes them on to the source. Flipping
 * a track's enabled flag first runs a hook for the kind of track, then notifies the observers.
 * Observers and sinks are held as bare pointers, whereas tracks and sources are held by reference
 * count.
 */
#pragma once
// Media streams and their tracks. A track has an id, a kind ("audio" or
// "video"), an enabled flag and a state (live, then ended for good); each
// change tells the track's observers on the thread that made it. A stream
// holds tracks of both kinds by id. A disabled video track asks its source
// for black frames on behalf of its sinks. Objects are counted and
// thread-safe; observers are called outside the object's lock.

#include "platform/rtc/ref_count.h"
#include "platform/rtc/video_source.h"

#include <mutex>
#include <string>
#include <vector>

namespace cricket {
inline namespace corvana {

// The audio processing a local audio source asks for; empty: the default.
struct AudioOptions {
    std::optional<bool> echo_cancellation;
    std::optional<bool> extended_filter_aec;
    std::optional<bool> auto_gain_control;
    std::optional<bool> noise_suppression;
    // An unset option differs from one set to false, so options with echo_cancellation empty and
    // with it false compare unequal.
    bool operator==(const AudioOptions&) const = default;
};

} // namespace corvana
} // namespace cricket

namespace webrtc {
inline namespace corvana {

class ObserverInterface {
public:
    // Carries no detail of what changed; the observer reads the object's current state itself,
    // which it may do from this call because the object's lock is not held.
    virtual void OnChanged() = 0;

protected:
    // Protected, so an observer cannot be deleted through this interface; whoever created it keeps
    // ownership.
    virtual ~ObserverInterface() = default;
};

class NotifierInterface {
public:
    // The classes below store the bare pointer, so an observer must be unregistered before it is
    // destroyed.
    virtual void RegisterObserver(ObserverInterface* observer) = 0;
    virtual void UnregisterObserver(ObserverInterface* observer) = 0;
    virtual ~NotifierInterface() = default;
};

// Keeps the observers of one object; calls them outside its lock.
class ObserverList {
public:
    void Add(ObserverInterface* observer);
    void Remove(ObserverInterface* observer);
    void NotifyChanged();

private:
    std::mutex m_mutex;
    // Holds no duplicates, in the order of registration, which is also the order of the calls.
    std::vector<ObserverInterface*> m_observers;
};

class MediaSourceInterface : public rtc::RefCountInterface, public NotifierInterface {
public:
    // These names overlap with a track's TrackState but the values differ: kLive is 1 here and 0
    // there, so the two must not be converted into each other by number.
    enum SourceState { kInitializing, kLive, kEnded, kMuted };
    virtual SourceState state() const = 0;
    virtual bool remote() const = 0;
};

class VideoTrackSourceInterface : public MediaSourceInterface,
                                  public rtc::VideoSourceInterface<VideoFrame> {
public:
    virtual bool is_screencast() const = 0;
    // Empty when the source has no preference.
    virtual std::optional<bool> needs_denoising() const = 0;
};

class AudioTrackSinkInterface {
public:
    virtual void OnData(const void* audio_data, int bits_per_sample, int sample_rate, size_t number_of_channels,
        size_t number_of_frames)
        = 0;

protected:
    virtual ~AudioTrackSinkInterface() = default;
};

class AudioSourceInterface : public MediaSourceInterface {
public:
    // Empty defaults let a source that delivers no audio through this interface skip both methods.
    // LocalAudioSource inherits them, so a sink added to it is not kept.
    virtual void AddSink(AudioTrackSinkInterface* sink) {}
    virtual void RemoveSink(AudioTrackSinkInterface* sink) {}
};

class MediaStreamTrackInterface : public rtc::RefCountInterface, public NotifierInterface {
public:
    enum TrackState { kLive, kEnded };
    static constexpr const char* kAudioKind = "audio";
    static constexpr const char* kVideoKind = "video";

    virtual std::string kind() const = 0;
    virtual std::string id() const = 0;
    virtual bool enabled() const = 0;
    // True when the flag changed.
    virtual bool set_enabled(bool enable) = 0;
    virtual TrackState state() const = 0;
};

// Is itself a source of frames, so that sinks attached here rather than to GetSource() are subject
// to the enabled flag.
class VideoTrackInterface : public MediaStreamTrackInterface, public rtc::VideoSourceInterface<VideoFrame> {
public:
    // Returns a bare pointer without a reference for the caller, who must hold the track or take a
    // reference to keep the source in use.
    virtual VideoTrackSourceInterface* GetSource() const = 0;
};

class AudioTrackInterface : public MediaStreamTrackInterface {
public:
    virtual AudioSourceInterface* GetSource() const = 0;
    virtual void AddSink(AudioTrackSinkInterface* sink) = 0;
    virtual void RemoveSink(AudioTrackSinkInterface* sink) = 0;
    // False when the track cannot tell.
    virtual bool GetSignalLevel(int* level) { return false; }
};

using AudioTrackVector = std::vector<rtc::scoped_refptr<AudioTrackInterface>>;
using VideoTrackVector = std::vector<rtc::scoped_refptr<VideoTrackInterface>>;

class MediaStreamInterface : public rtc::RefCountInterface, public NotifierInterface {
public:
    virtual std::string id() const = 0;
    // MediaStream returns a copy of its list. Later changes to the stream do not show in it, and
    // its references keep the tracks alive.
    virtual AudioTrackVector GetAudioTracks() = 0;
    virtual VideoTrackVector GetVideoTracks() = 0;
    virtual rtc::scoped_refptr<AudioTrackInterface> FindAudioTrack(const std::string& track_id) = 0;
    virtual rtc::scoped_refptr<VideoTrackInterface> FindVideoTrack(const std::string& track_id) = 0;
    // False when a track of that id is there already (or, on removal, is not there).
    virtual bool AddTrack(AudioTrackInterface* track) = 0;
    virtual bool AddTrack(VideoTrackInterface* track) = 0;
    virtual bool RemoveTrack(AudioTrackInterface* track) = 0;
    virtual bool RemoveTrack(VideoTrackInterface* track) = 0;
};

// A local video source: frames pushed into it go to its sinks.
class VideoTrackSource : public VideoTrackSourceInterface {
public:
    explicit VideoTrackSource(bool remote) : m_remote(remote) {}

    SourceState state() const override;
    // Unlike a track's set_state, this allows a move out of kEnded; just a repeat of the current
    // state is ignored.
    void SetState(SourceState state);
    bool remote() const override { return m_remote; }
    bool is_screencast() const override { return false; }
    std::optional<bool> needs_denoising() const override { return std::nullopt; }
    void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;
    void RegisterObserver(ObserverInterface* observer) override { m_observers.Add(observer); }
    void UnregisterObserver(ObserverInterface* observer) override { m_observers.Remove(observer); }

    // The frame source side.
    void OnFrame(const VideoFrame& frame) { m_broadcaster.OnFrame(frame); }
    rtc::VideoSinkWants wants() const { return m_broadcaster.wants(); }

private:
    const bool m_remote;
    // Covers m_state alone. The broadcaster is called without it, and m_remote is const and needs
    // no lock.
    mutable std::mutex m_mutex;
    SourceState m_state { kLive };
    rtc::VideoBroadcaster m_broadcaster;
    ObserverList m_observers;
};

// Carries a fixed set of options. Neither they nor the state change after construction, so the
// class accepts observers but has nothing to notify them of.
class LocalAudioSource : public AudioSourceInterface {
public:
    static rtc::scoped_refptr<LocalAudioSource> Create(const cricket::AudioOptions& options = {});
    const cricket::AudioOptions& options() const { return m_options; }
    SourceState state() const override { return kLive; }
    bool remote() const override { return false; }
    void RegisterObserver(ObserverInterface* observer) override { m_observers.Add(observer); }
    void UnregisterObserver(ObserverInterface* observer) override { m_observers.Remove(observer); }

protected:
    // Protected, so instances come from Create, where they start out reference counted.
    explicit LocalAudioSource(const cricket::AudioOptions& options) : m_options(options) {}

private:
    const cricket::AudioOptions m_options;
    ObserverList m_observers;
};

// The state shared by both kinds of track.
template <class Interface>
class MediaTrack : public Interface {
public:
    std::string id() const override { return m_id; }
    bool enabled() const override
    {
        std::lock_guard lock(m_mutex);
        return m_enabled;
    }
    bool set_enabled(bool enable) override
    {
        {
            // The inner scope must end before the hook runs: VideoTrack's OnEnabledChanged calls
            // enabled(), which locks this same non-recursive mutex.
            std::lock_guard lock(m_mutex);
            if (m_enabled == enable)
                return false;
            m_enabled = enable;
        }
        // Runs before the observers are told, so a video source has already received the new
        // black-frame wishes when they react.
        OnEnabledChanged();
        m_observers.NotifyChanged();
        return true;
    }
    MediaStreamTrackInterface::TrackState state() const override
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    // Ended is final: a later kLive is ignored.
    bool set_state(MediaStreamTrackInterface::TrackState state)
    {
        {
            std::lock_guard lock(m_mutex);
            // From kLive, setting kEnded returns true and notifies; setting kLive again returns
            // false. From kEnded both values return false.
            if (m_state == state || m_state == MediaStreamTrackInterface::kEnded)
                return false;
            m_state = state;
        }
        m_observers.NotifyChanged();
        return true;
    }
    void RegisterObserver(ObserverInterface* observer) override { m_observers.Add(observer); }
    void UnregisterObserver(ObserverInterface* observer) override { m_observers.Remove(observer); }

protected:
    explicit MediaTrack(const std::string& id) : m_id(id) {}
    // Called with no lock held. AudioTrack leaves it empty, so disabling an audio track changes
    // the flag and notifies observers but tells the source nothing.
    virtual void OnEnabledChanged() {}

private:
    const std::string m_id;
    // Guards the flag and the state; mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    bool m_enabled { true };
    MediaStreamTrackInterface::TrackState m_state { MediaStreamTrackInterface::kLive };
    ObserverList m_observers;
};

class VideoTrack : public MediaTrack<VideoTrackInterface> {
public:
    static rtc::scoped_refptr<VideoTrack> Create(const std::string& id, VideoTrackSourceInterface* source);

    std::string kind() const override { return kVideoKind; }
    VideoTrackSourceInterface* GetSource() const override { return m_source.get(); }
    void AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants) override;
    void RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) override;

protected:
    VideoTrack(const std::string& id, VideoTrackSourceInterface* source);
    void OnEnabledChanged() override;

private:
    // May be null, in which case sinks are still recorded but nothing is forwarded. Otherwise it
    // keeps the source alive as long as the track.
    rtc::scoped_refptr<VideoTrackSourceInterface> m_source;
    // Guards m_sinks alone and is not held together with the base class's mutex: enabled() is read
    // outside the locked blocks.
    std::mutex m_sinksMutex;
    // One entry per sink, with the wants exactly as the sink gave them. Storing the adjusted ones
    // would leave black frames on after the track is enabled again.
    std::vector<std::pair<rtc::VideoSinkInterface<VideoFrame>*, rtc::VideoSinkWants>> m_sinks;
};

// Forwards sinks straight to the source and keeps no record of them, so a sink can be removed
// through either one.
class AudioTrack : public MediaTrack<AudioTrackInterface> {
public:
    static rtc::scoped_refptr<AudioTrack> Create(const std::string& id, AudioSourceInterface* source);

    std::string kind() const override { return kAudioKind; }
    AudioSourceInterface* GetSource() const override { return m_source.get(); }
    void AddSink(AudioTrackSinkInterface* sink) override;
    void RemoveSink(AudioTrackSinkInterface* sink) override;

protected:
    AudioTrack(const std::string& id, AudioSourceInterface* source) : MediaTrack(id), m_source(source) {}

private:
    rtc::scoped_refptr<AudioSourceInterface> m_source;
};

class MediaStream : public MediaStreamInterface {
public:
    static rtc::scoped_refptr<MediaStream> Create(const std::string& id);

    std::string id() const override { return m_id; }
    AudioTrackVector GetAudioTracks() override;
    VideoTrackVector GetVideoTracks() override;
    rtc::scoped_refptr<AudioTrackInterface> FindAudioTrack(const std::string& track_id) override;
    rtc::scoped_refptr<VideoTrackInterface> FindVideoTrack(const std::string& track_id) override;
    bool AddTrack(AudioTrackInterface* track) override;
    bool AddTrack(VideoTrackInterface* track) override;
    bool RemoveTrack(AudioTrackInterface* track) override;
    bool RemoveTrack(VideoTrackInterface* track) override;
    void RegisterObserver(ObserverInterface* observer) override { m_observers.Add(observer); }
    void UnregisterObserver(ObserverInterface* observer) override { m_observers.Remove(observer); }

protected:
    explicit MediaStream(const std::string& id) : m_id(id) {}

private:
    // Defined in the .cpp file and instantiated there by the AddTrack and RemoveTrack overloads,
    // which pass the list that fits the track's type.
    template <class Vector, class Track>
    bool Add(Vector& tracks, Track* track);
    template <class Vector, class Track>
    bool Remove(Vector& tracks, Track* track);

    const std::string m_id;
    // Guards both lists. It is not recursive, so Add and Remove release it before notifying
    // observers, who may then query the stream.
    std::mutex m_mutex;
    AudioTrackVector m_audio;
    VideoTrackVector m_video;
    ObserverList m_observers;
};

} // namespace corvana
} // namespace webrtc
