/*
 * Decodes the fields packed into a participant's user text and keeps the room's two lists,
 * participants and remote streams, each behind its own mutex. Searches are linear and act on the
 * first entry with the id; an unknown id is silently ignored. Announcing a departure and dropping
 * the entry are separate calls that both search the list, so the announcement has to come before
 * the removal. The list getters return copies, so a caller can iterate without a lock while its
 * shared pointers keep the entries alive.
 */
#include "owt/sdk/conference/conferenceinfo.h"

#include "platform/netkit/base64.h"

#include <json/json.h>

#include <algorithm>
#include <optional>

namespace owt::conference {

namespace {

// Decodes and parses the whole text again on each call; nothing is cached. A user text holding
// {"uid":"42"} yields "42" for key uid, while {"uid":42} yields an empty string because only JSON
// strings are accepted.
std::string UserField(const std::string& user, const char* key)
{
    auto decoded = netkit::Base64DecodeStrict(user);
    if (!decoded || decoded->empty())
        return {};
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    try {
        // The object test must precede the keyed lookup below, which sits outside the try block
        // and would throw on an array or a plain value.
        if (!reader->parse(decoded->data(), decoded->data() + decoded->size(), &root, &errors) || !root.isObject())
            return {};
    } catch (const Json::Exception&) {
        // Nesting past the reader's stack limit is thrown, not returned.
        return {};
    }
    // A missing key gives a null value here, which then fails the string test and ends as an empty
    // result.
    const Json::Value& v = root[key];
    return v.isString() ? v.asString() : std::string();
}

} // namespace

Participant::Participant(std::string id, std::string ptid, std::string role, std::string user, std::string platform)
    : m_id(std::move(id)), m_ptid(std::move(ptid)), m_role(std::move(role)), m_user(std::move(user)),
      m_platform(std::move(platform))
{
}

std::string Participant::Ptid() const
{
    // The ptid is the one identity field that can change after construction, so it alone needs a
    // lock and is returned as a copy.
    std::lock_guard lock(m_ptid_mutex);
    return m_ptid;
}

void Participant::SetPtid(const std::string& ptid)
{
    std::lock_guard lock(m_ptid_mutex);
    m_ptid = ptid;
}

std::string Participant::GetUid() const { return UserField(m_user, "uid"); }
std::string Participant::GetCid() const { return UserField(m_user, "cid"); }
std::string Participant::GetName() const { return UserField(m_user, "name"); }

void Participant::AddObserver(ParticipantObserver& observer)
{
    // Only the address is stored, so an observer must be removed before it is destroyed.
    std::lock_guard lock(m_observer_mutex);
    if (std::find(m_observers.begin(), m_observers.end(), &observer) == m_observers.end())
        m_observers.push_back(&observer);
}

void Participant::RemoveObserver(ParticipantObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    std::erase(m_observers, &observer);
}

void Participant::TriggerOnLeft()
{
    // The mutex is not recursive and stays held during the call-backs, so an observer must not add
    // or remove observers of this participant from OnLeft.
    std::lock_guard lock(m_observer_mutex);
    for (auto* o : m_observers) {
        o->OnLeft();
        o->OnLeft(this);
    }
}

void ConferenceInfo::AddParticipant(std::shared_ptr<Participant> participant)
{
    if (!participant)
        return;
    std::lock_guard lock(m_participant_mutex);
    // The entry already listed wins; a newcomer with the same id is dropped, even if its other
    // fields differ.
    for (auto& p : m_participants) {
        if (p->Id() == participant->Id())
            return;
    }
    m_participants.push_back(std::move(participant));
}

void ConferenceInfo::AppendParticipant(std::shared_ptr<Participant> participant)
{
    std::lock_guard lock(m_participant_mutex);
    // The pointer must not be null, since the searches dereference each entry unchecked.
    m_participants.push_back(std::move(participant));
}

bool ConferenceInfo::ParticipantPresent(const std::string& id)
{
    std::lock_guard lock(m_participant_mutex);
    return std::any_of(m_participants.begin(), m_participants.end(), [&](auto& p) { return p->Id() == id; });
}

void ConferenceInfo::RemoveParticipantById(const std::string& id)
{
    std::lock_guard lock(m_participant_mutex);
    auto it = std::find_if(m_participants.begin(), m_participants.end(), [&](auto& p) { return p->Id() == id; });
    if (it != m_participants.end())
        m_participants.erase(it);
}

void ConferenceInfo::NotifyParticipantLeft(const std::string& id)
{
    std::lock_guard lock(m_participant_mutex);
    auto it = std::find_if(m_participants.begin(), m_participants.end(), [&](auto& p) { return p->Id() == id; });
    // Runs the observers with the participant lock held, so they must not call this object's
    // participant methods.
    if (it != m_participants.end())
        (*it)->TriggerOnLeft();
}

std::vector<std::shared_ptr<Participant>> ConferenceInfo::Participants()
{
    std::lock_guard lock(m_participant_mutex);
    return m_participants;
}

std::vector<std::string> ConferenceInfo::ParticipantIds()
{
    std::lock_guard lock(m_participant_mutex);
    std::vector<std::string> ids;
    for (auto& p : m_participants)
        ids.push_back(p->Id());
    return ids;
}

void ConferenceInfo::AddOrUpdateStream(std::shared_ptr<owt::base::RemoteStream> stream, bool& updated)
{
    updated = false;
    std::lock_guard lock(m_stream_mutex);
    for (auto& listed : m_remote_streams) {
        if (listed->Id() == stream->Id()) {
            updated = true;
            // The listed object stays in place and the passed one is discarded, so holders of the
            // old pointer see the new values.
            listed->UpdateCapabilitiesAndSettings(stream->Capabilities(), stream->Settings());
            TriggerOnStreamUpdated(stream->Id());
            return;
        }
    }
    m_remote_streams.push_back(std::move(stream));
}

// Takes no lock itself: the caller must already hold the stream lock, and locking again here would
// deadlock.
void ConferenceInfo::TriggerOnStreamUpdated(const std::string& id)
{
    for (auto& listed : m_remote_streams) {
        if (listed->Id() == id) {
            listed->NotifyUpdated();
            return;
        }
    }
}

void ConferenceInfo::RemoveStreamById(const std::string& id)
{
    std::lock_guard lock(m_stream_mutex);
    auto it = std::find_if(m_remote_streams.begin(), m_remote_streams.end(), [&](auto& s) { return s->Id() == id; });
    if (it != m_remote_streams.end())
        m_remote_streams.erase(it);
}

void ConferenceInfo::NotifyStreamRemoved(const std::string& id)
{
    std::shared_ptr<owt::base::RemoteStream> stream;
    {
        std::lock_guard lock(m_stream_mutex);
        auto it = std::find_if(m_remote_streams.begin(), m_remote_streams.end(),
                               [&](auto& s) { return s->Id() == id; });
        if (it != m_remote_streams.end())
            stream = *it;
    }
    // Called after the stream lock is released, so whatever it triggers can use the stream list;
    // the local pointer keeps the stream alive if it is removed meanwhile.
    if (stream)
        stream->MarkEnded();
}

std::vector<std::shared_ptr<owt::base::RemoteStream>> ConferenceInfo::RemoteStreams()
{
    std::lock_guard lock(m_stream_mutex);
    return m_remote_streams;
}

} // namespace owt::conference
