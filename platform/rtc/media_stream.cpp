/*
 * Sinks and observers are registered, tracks are added and removed, and changes are passed on,
 * with one pattern throughout: change or copy the state under a mutex, release it, then call out.
 * A video track stands between its sinks and its source; it remembers what each sink asked for and
 * forwards a version adjusted for the enabled flag. An audio track just forwards its sinks. A
 * stream keeps its audio and video tracks in separate lists that share one pair of add and remove
 * templates.
 */
#include "platform/rtc/media_stream.h"

#include <algorithm>

namespace webrtc {
inline namespace corvana {

void ObserverList::Add(ObserverInterface* observer)
{
    std::lock_guard lock(m_mutex);
    // Registering an observer again has no effect, so it gets one call per change and a single
    // Remove is enough.
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void ObserverList::Remove(ObserverInterface* observer)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void ObserverList::NotifyChanged()
{
    std::vector<ObserverInterface*> observers;
    {
        // The calls below work on a copy, so an observer may add or remove observers from
        // OnChanged without locking this non-recursive mutex twice or disturbing the loop.
        std::lock_guard lock(m_mutex);
        observers = m_observers;
    }
    for (ObserverInterface* observer : observers)
        observer->OnChanged();
}

MediaSourceInterface::SourceState VideoTrackSource::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void VideoTrackSource::SetState(SourceState state)
{
    {
        std::lock_guard lock(m_mutex);
        // Setting the current state again returns early, and the observers hear nothing.
        if (m_state == state)
            return;
        m_state = state;
    }
    m_observers.NotifyChanged();
}

void VideoTrackSource::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants)
{
    m_broadcaster.AddOrUpdateSink(sink, wants);
}

void VideoTrackSource::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink) { m_broadcaster.RemoveSink(sink); }

rtc::scoped_refptr<LocalAudioSource> LocalAudioSource::Create(const cricket::AudioOptions& options)
{
    return rtc::make_ref_counted<LocalAudioSource>(options);
}

rtc::scoped_refptr<VideoTrack> VideoTrack::Create(const std::string& id, VideoTrackSourceInterface* source)
{
    return rtc::make_ref_counted<VideoTrack>(id, source);
}

VideoTrack::VideoTrack(const std::string& id, VideoTrackSourceInterface* source) : MediaTrack(id), m_source(source) {}

void VideoTrack::AddOrUpdateSink(rtc::VideoSinkInterface<VideoFrame>* sink, const rtc::VideoSinkWants& wants)
{
    // The source gets this adjusted copy while m_sinks keeps the original. A sink that did not ask
    // for black frames gets them while the track is disabled, and its own wish can be restored
    // when the track is enabled again.
    rtc::VideoSinkWants modified = wants;
    modified.black_frames = wants.black_frames || !enabled();
    {
        std::lock_guard lock(m_sinksMutex);
        auto it = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const auto& p) { return p.first == sink; });
        if (it == m_sinks.end())
            m_sinks.emplace_back(sink, wants);
        else
            it->second = wants;
    }
    if (m_source)
        m_source->AddOrUpdateSink(sink, modified);
}

void VideoTrack::RemoveSink(rtc::VideoSinkInterface<VideoFrame>* sink)
{
    {
        std::lock_guard lock(m_sinksMutex);
        m_sinks.erase(
            std::remove_if(m_sinks.begin(), m_sinks.end(), [&](const auto& p) { return p.first == sink; }), m_sinks.end());
    }
    if (m_source)
        m_source->RemoveSink(sink);
}

void VideoTrack::OnEnabledChanged()
{
    // MediaTrack calls this after storing the new flag, so enabled() below returns the new value.
    // The copy lets the source be called without m_sinksMutex held.
    std::vector<std::pair<rtc::VideoSinkInterface<VideoFrame>*, rtc::VideoSinkWants>> sinks;
    {
        std::lock_guard lock(m_sinksMutex);
        sinks = m_sinks;
    }
    bool black = !enabled();
    for (auto& [sink, wants] : sinks) {
        rtc::VideoSinkWants modified = wants;
        modified.black_frames = wants.black_frames || black;
        if (m_source)
            m_source->AddOrUpdateSink(sink, modified);
    }
}

rtc::scoped_refptr<AudioTrack> AudioTrack::Create(const std::string& id, AudioSourceInterface* source)
{
    return rtc::make_ref_counted<AudioTrack>(id, source);
}

void AudioTrack::AddSink(AudioTrackSinkInterface* sink)
{
    // Without a source the sink is dropped, as this class keeps no list of its own.
    if (m_source)
        m_source->AddSink(sink);
}

void AudioTrack::RemoveSink(AudioTrackSinkInterface* sink)
{
    if (m_source)
        m_source->RemoveSink(sink);
}

rtc::scoped_refptr<MediaStream> MediaStream::Create(const std::string& id)
{
    return rtc::make_ref_counted<MediaStream>(id);
}

AudioTrackVector MediaStream::GetAudioTracks()
{
    std::lock_guard lock(m_mutex);
    return m_audio;
}

VideoTrackVector MediaStream::GetVideoTracks()
{
    std::lock_guard lock(m_mutex);
    return m_video;
}

rtc::scoped_refptr<AudioTrackInterface> MediaStream::FindAudioTrack(const std::string& track_id)
{
    std::lock_guard lock(m_mutex);
    for (const auto& track : m_audio)
        if (track->id() == track_id)
            return track;
    return nullptr;
}

rtc::scoped_refptr<VideoTrackInterface> MediaStream::FindVideoTrack(const std::string& track_id)
{
    std::lock_guard lock(m_mutex);
    for (const auto& track : m_video)
        if (track->id() == track_id)
            return track;
    return nullptr;
}

// Ids are unique within one list only: an audio and a video track may share an id. A null track or
// a taken id returns false and notifies nobody.
template <class Vector, class Track>
bool MediaStream::Add(Vector& tracks, Track* track)
{
    if (!track)
        return false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& existing : tracks)
            if (existing->id() == track->id())
                return false;
        tracks.emplace_back(track);
    }
    m_observers.NotifyChanged();
    return true;
}

template <class Vector, class Track>
bool MediaStream::Remove(Vector& tracks, Track* track)
{
    // Declared outside the locked block so that the list's reference is released after the mutex
    // is unlocked and the observers have been told. If it was the last one, the track's destructor
    // runs without the lock.
    typename Vector::value_type removed;
    {
        std::lock_guard lock(m_mutex);
        // Matches the object, not the id, so a different track with the same id stays in the list.
        auto it = std::find_if(tracks.begin(), tracks.end(), [&](const auto& t) { return t.get() == track; });
        if (it == tracks.end())
            return false;
        removed = std::move(*it);
        tracks.erase(it);
    }
    m_observers.NotifyChanged();
    return true;
}

bool MediaStream::AddTrack(AudioTrackInterface* track) { return Add(m_audio, track); }
bool MediaStream::AddTrack(VideoTrackInterface* track) { return Add(m_video, track); }
bool MediaStream::RemoveTrack(AudioTrackInterface* track) { return Remove(m_audio, track); }
bool MediaStream::RemoveTrack(VideoTrackInterface* track) { return Remove(m_video, track); }

} // namespace corvana
} // namespace webrtc
