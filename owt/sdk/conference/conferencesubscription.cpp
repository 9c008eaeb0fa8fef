/*
 * Ties one subscription to its client in both directions. The constructor registers the handle for
 * the client's stream notices, which are filtered by stream id and passed on to the observers,
 * while Mute and Stop go back to the client with the subscription id. m_ended only ever turns from
 * false to true, and from then on notices and late mute results are dropped.
 */
#include "owt/sdk/conference/conferencesubscription.h"

#include "owt/sdk/base/logging.h"

#include <algorithm>

namespace owt::conference {

using owt::base::Exception;
using owt::base::ExceptionType;

ConferenceSubscription::ConferenceSubscription(std::shared_ptr<ConferenceClient> client, const std::string& id,
                                               const std::string& stream_id)
    : m_id(id), m_stream_id(stream_id), m_client(client)
{
    if (!client)
        return;
    // Kept as a member of its own, because Mute has to report a failure when the client is already
    // gone.
    m_event_queue = client->m_event_queue;
    client->AddStreamUpdateObserver(*this);
}

ConferenceSubscription::~ConferenceSubscription()
{
    // When the weak reference is empty the client no longer exists, so there is nothing to
    // unregister from.
    if (auto client = m_client.lock())
        client->RemoveStreamUpdateObserver(*this);
}

std::vector<SubscriptionEventObserver*> ConferenceSubscription::ObserversCopy()
{
    std::lock_guard lock(m_observer_mutex);
    return m_observers;
}

void ConferenceSubscription::Mute(owt::base::TrackKind kind, std::function<void()> on_success,
                                  FailureCallback on_failure)
{
    auto client = m_client.lock();
    if (!client || m_ended) {
        if (on_failure && m_event_queue) {
            m_event_queue->PostTask([on_failure] {
                on_failure(std::make_unique<Exception>(ExceptionType::kConferenceInvalidResponse, "Invalid "));
            });
        }
        return;
    }
    // The weak reference keeps a pending request from prolonging the handle's life. A success that
    // arrives after the handle was released or stopped reaches neither the observers nor
    // on_success.
    std::weak_ptr<ConferenceSubscription> weak = weak_from_this();
    client->Mute(m_id, kind,
                 [weak, kind, on_success] {
                     auto self = weak.lock();
                     if (!self || self->m_ended)
                         return;
                     for (auto* o : self->ObserversCopy())
                         o->OnMute(kind);
                     if (on_success)
                         on_success();
                 },
                 std::move(on_failure));
}

void ConferenceSubscription::Stop()
{
    auto client = m_client.lock();
    // The exchange lets one of several concurrent calls through, so OnEnded and the unsubscribe
    // happen once. The client is tested first, so without one m_ended stays unchanged.
    if (!client || m_ended.exchange(true))
        return;
    {
        // OnEnded runs with the observer mutex held, and that mutex is not recursive: an observer
        // must not add or remove observers from inside it.
        std::lock_guard lock(m_observer_mutex);
        for (auto* o : m_observers)
            o->OnEnded();
        m_observers.clear();
    }
    client->UnSubscribe(m_id, nullptr, nullptr);
}

void ConferenceSubscription::AddObserver(SubscriptionEventObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    if (std::find(m_observers.begin(), m_observers.end(), &observer) != m_observers.end()) {
        OWT_LOG(kInfo, "Adding duplicate observer.");
        return;
    }
    m_observers.push_back(&observer);
}

void ConferenceSubscription::RemoveObserver(SubscriptionEventObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    std::erase(m_observers, &observer);
}

void ConferenceSubscription::OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind,
                                                  bool muted)
{
    if (m_ended || stream_id != m_stream_id)
        return;
    // Copied: AddObserver and Stop change the list on other threads.
    for (auto* o : ObserversCopy()) {
        if (muted)
            o->OnMute(kind);
        else
            o->OnUnmute(kind);
    }
}

void ConferenceSubscription::OnStreamRemoved(const std::string& stream_id)
{
    // Goes through the same path as a local Stop, so the observers hear OnEnded and the client is
    // still asked to unsubscribe.
    if (!m_ended && stream_id == m_stream_id)
        Stop();
}

} // namespace owt::conference
