#pragma once
// The handle of one publication that ConferenceClient::Publish hands out. It
// names the publication by the server's session id and holds only a weak
// reference to its client, so it may outlive the client: every operation then
// fails with "Session ended." on the client's event queue. Operations run on
// the caller's thread; stream-update notices arrive on the signalling thread
// under the client's stream-update lock: a handle must not be released there.

#include "owt/sdk/base/connectionstats.h"
#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/streamrecords.h"
#include "owt/sdk/conference/conferenceclient.h"
#include "platform/rtc/task_queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owt::conference {

class PublicationEventObserver {
public:
    virtual ~PublicationEventObserver() = default;
    virtual void OnEnded() {}
    virtual void OnMute(owt::base::TrackKind kind) {}
    virtual void OnUnmute(owt::base::TrackKind kind) {}
};

class Publication {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;
    using StatsCallback = std::function<void(std::shared_ptr<owt::base::ConnectionStats>)>;

    virtual void Mute(owt::base::TrackKind kind, std::function<void()> on_success, FailureCallback on_failure) = 0;
    virtual void Unmute(owt::base::TrackKind kind, std::function<void()> on_success, FailureCallback on_failure) = 0;
    virtual void GetStats(StatsCallback on_success, FailureCallback on_failure) = 0;
    virtual void Stop() = 0;
    virtual void AddObserver(PublicationEventObserver& observer) = 0;
    virtual void RemoveObserver(PublicationEventObserver& observer) = 0;
    virtual ~Publication() = default;
};

class ConferencePublication : public Publication, public ConferenceStreamUpdateObserver {
public:
    ConferencePublication(std::shared_ptr<ConferenceClient> client, const std::string& id,
                          const std::string& stream_id);
    ~ConferencePublication() override;

    void Mute(owt::base::TrackKind kind, std::function<void()> on_success, FailureCallback on_failure) override;
    void Unmute(owt::base::TrackKind kind, std::function<void()> on_success, FailureCallback on_failure) override;
    void GetStats(StatsCallback on_success, FailureCallback on_failure) override;
    // Ends the publication once; the observers are told, and kept.
    void Stop() override;
    // The first observer registers the publication for the server's mute notices.
    void AddObserver(PublicationEventObserver& observer) override;
    void RemoveObserver(PublicationEventObserver& observer) override;
    std::string Id() const { return m_id; }

    // The server names a published stream by the publication's id.
    void OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind, bool muted) override;
    void OnStreamRemoved(const std::string& stream_id) override {}

private:
    // The client while it exists and the publication has not ended; null otherwise.
    std::shared_ptr<ConferenceClient> LiveClient() const;
    void PostSessionEnded(const FailureCallback& on_failure) const;

    const std::string m_id;
    const std::string m_stream_id;
    std::atomic<bool> m_ended { false };
    std::mutex m_observer_mutex;
    std::vector<PublicationEventObserver*> m_observers;
    std::weak_ptr<ConferenceClient> m_client;
    std::shared_ptr<rtc::TaskQueue> m_event_queue;
};

} // namespace owt::conference
