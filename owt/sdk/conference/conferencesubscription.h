#pragma once
// The handle of one subscription that ConferenceClient::Subscribe hands out.
// It names the subscription by the server's session id, follows the server's
// mute and removal notices for its stream from its construction on, and holds
// only a weak reference to its client: without the client, Mute fails with
// 3004 "Invalid " and Stop does nothing. Operations run on the caller's
// thread; notices on the signalling thread, a Mute's OnMute where the channel
// reports its success. The notices come under the client's stream-update
// lock: a handle must not be released from inside them.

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

class SubscriptionEventObserver {
public:
    virtual ~SubscriptionEventObserver() = default;
    virtual void OnEnded() {}
    virtual void OnMute(owt::base::TrackKind kind) {}
    virtual void OnUnmute(owt::base::TrackKind kind) {}
};

class ConferenceSubscription : public ConferenceStreamUpdateObserver,
                               public std::enable_shared_from_this<ConferenceSubscription> {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;

    ConferenceSubscription(std::shared_ptr<ConferenceClient> client, const std::string& id,
                           const std::string& stream_id);
    ~ConferenceSubscription() override;

    // On success the observers hear OnMute before the caller's call-back.
    void Mute(owt::base::TrackKind kind, std::function<void()> on_success, FailureCallback on_failure);
    // Ends the subscription once: the observers hear OnEnded and are let go.
    void Stop();
    void AddObserver(SubscriptionEventObserver& observer);
    void RemoveObserver(SubscriptionEventObserver& observer);
    std::string Id() const { return m_id; }

    void OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind, bool muted) override;
    void OnStreamRemoved(const std::string& stream_id) override;

private:
    std::vector<SubscriptionEventObserver*> ObserversCopy();

    const std::string m_id;
    const std::string m_stream_id;
    std::atomic<bool> m_ended { false };
    std::mutex m_observer_mutex;
    std::vector<SubscriptionEventObserver*> m_observers;
    std::weak_ptr<ConferenceClient> m_client;
    std::shared_ptr<rtc::TaskQueue> m_event_queue;
};

} // namespace owt::conference
