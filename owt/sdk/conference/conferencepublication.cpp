/*
 * Passes the operations of one publication on to the conference client under the id in m_id, and
 * hands the mute notices that come back for that id to its own observers. Mute, Unmute and
 * GetStats each ask LiveClient first and turn to PostSessionEnded when it gives null, so the
 * caller hears of an ended session in the same way as of other failures. Stop sets m_ended, and
 * from then on LiveClient gives null and mute notices are dropped.
 */
#include "owt/sdk/conference/conferencepublication.h"

#include "owt/sdk/base/logging.h"

#include <algorithm>

namespace owt::conference {

using owt::base::Exception;
using owt::base::ExceptionType;

ConferencePublication::ConferencePublication(std::shared_ptr<ConferenceClient> client, const std::string& id,
                                             const std::string& stream_id)
    : m_id(id), m_stream_id(stream_id), m_client(client)
{
    // The queue is kept here because the client is held only weakly: PostSessionEnded still has to
    // post after the client has gone.
    if (client)
        m_event_queue = client->m_event_queue;
}

ConferencePublication::~ConferencePublication()
{
    // The client was given this object by reference in AddObserver, so a client that still lives
    // must let go of it first.
    if (auto client = m_client.lock())
        client->RemoveStreamUpdateObserver(*this);
}

std::shared_ptr<ConferenceClient> ConferencePublication::LiveClient() const
{
    auto client = m_client.lock();
    return client && !m_ended ? client : nullptr;
}

void ConferencePublication::PostSessionEnded(const FailureCallback& on_failure) const
{
    // Without a callback there is nobody to tell; without a queue, as after construction with a
    // null client, the failure is dropped.
    if (!on_failure || !m_event_queue)
        return;
    m_event_queue->PostTask([on_failure] {
        on_failure(std::make_unique<Exception>(ExceptionType::kConferenceUnknown, "Session ended."));
    });
}

void ConferencePublication::Mute(owt::base::TrackKind kind, std::function<void()> on_success,
                                 FailureCallback on_failure)
{
    if (auto client = LiveClient())
        client->Mute(m_id, kind, std::move(on_success), std::move(on_failure));
    else
        PostSessionEnded(on_failure);
}

void ConferencePublication::Unmute(owt::base::TrackKind kind, std::function<void()> on_success,
                                   FailureCallback on_failure)
{
    if (auto client = LiveClient())
        client->Unmute(m_id, kind, std::move(on_success), std::move(on_failure));
    else
        PostSessionEnded(on_failure);
}

void ConferencePublication::GetStats(StatsCallback on_success, FailureCallback on_failure)
{
    if (auto client = LiveClient())
        client->GetConnectionStats(m_id, std::move(on_success), std::move(on_failure));
    else
        PostSessionEnded(on_failure);
}

void ConferencePublication::Stop()
{
    auto client = m_client.lock();
    // The exchange lets one of several concurrent Stop calls through; the others see true and
    // return. The client is tested first, so a Stop without a client leaves m_ended false.
    if (!client || m_ended.exchange(true))
        return;
    // No callbacks are passed, so OnEnded tells that Stop was called, not that the server agreed.
    client->UnPublish(m_id, nullptr, nullptr);
    std::lock_guard lock(m_observer_mutex);
    for (auto* o : m_observers)
        o->OnEnded();
}

void ConferencePublication::AddObserver(PublicationEventObserver& observer)
{
    {
        std::lock_guard lock(m_observer_mutex);
        if (std::find(m_observers.begin(), m_observers.end(), &observer) != m_observers.end()) {
            OWT_LOG(kInfo, "Adding duplicate observer.");
            return;
        }
        m_observers.push_back(&observer);
    }
    // Outside the observer lock: the client calls the notices under its own lock,
    // and they take this one. The client refuses a second registration.
    if (auto client = LiveClient())
        client->AddStreamUpdateObserver(*this);
}

void ConferencePublication::RemoveObserver(PublicationEventObserver& observer)
{
    // An observer that was never added changes nothing. The registration with the client stays,
    // even with an empty list, until the destructor.
    std::lock_guard lock(m_observer_mutex);
    std::erase(m_observers, &observer);
}

void ConferencePublication::OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind,
                                                 bool muted)
{
    if (m_ended || stream_id != m_id)
        return;
    std::vector<PublicationEventObserver*> observers;
    {
        // Copied: AddObserver and RemoveObserver change the list on other threads.
        std::lock_guard lock(m_observer_mutex);
        observers = m_observers;
    }
    for (auto* o : observers) {
        if (muted)
            o->OnMute(kind);
        else
            o->OnUnmute(kind);
    }
}

} // namespace owt::conference
