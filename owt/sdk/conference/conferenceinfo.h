#pragma once
// The client's picture of the joined room: its id, its participants, its
// remote streams and the current user. Built from the join result on the
// signalling thread and updated there; read by other threads through the
// locks. Lock order: participant or stream lock, then a participant's
// observer lock.

#include "owt/sdk/base/stream.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace owt::conference {

class Participant;

class ParticipantObserver {
public:
    virtual ~ParticipantObserver() = default;
    virtual void OnLeft(Participant* participant) {}
    virtual void OnLeft() {}
};

class Participant {
public:
    Participant(std::string id, std::string ptid, std::string role, std::string user, std::string platform);
    virtual ~Participant() = default;

    std::string Id() const { return m_id; }
    std::string Ptid() const;
    void SetPtid(const std::string& ptid);
    std::string Role() const { return m_role; }
    std::string UserId() const { return m_user; }
    std::string Platform() const { return m_platform; }
    // The user text is Base64 of a JSON object; each is empty when it cannot be read.
    std::string GetUid() const;
    std::string GetCid() const;
    std::string GetName() const;

    // A duplicate is ignored.
    void AddObserver(ParticipantObserver& observer);
    void RemoveObserver(ParticipantObserver& observer);
    // Each observer: OnLeft() first, then OnLeft(this); under the observer lock.
    void TriggerOnLeft();

private:
    const std::string m_id;
    mutable std::mutex m_ptid_mutex;
    std::string m_ptid;
    const std::string m_role;
    const std::string m_user;
    const std::string m_platform;
    std::mutex m_observer_mutex;
    std::vector<ParticipantObserver*> m_observers;
};

// One region of the mixed stream's layout.
struct LayoutInfo {
    struct User {
        std::string stream_id;
        std::string ptid;
        std::string name;
        std::string uid;
        std::string cid;
    };
    std::string left;
    std::string top;
    std::string width;
    std::string height;
    std::string region_id;
    std::string shape;
    std::string stream_id;
    bool fixed { false };
    std::string user_name;
    std::string uid;
    std::string cid;
};

class ConferenceInfo {
public:
    virtual ~ConferenceInfo() = default;

    // Appends unless a participant of that id is listed.
    void AddParticipant(std::shared_ptr<Participant> participant);
    // Appends without the presence check (the join result's first entry).
    void AppendParticipant(std::shared_ptr<Participant> participant);
    bool ParticipantPresent(const std::string& id);
    void RemoveParticipantById(const std::string& id);
    void NotifyParticipantLeft(const std::string& id);
    std::vector<std::shared_ptr<Participant>> Participants();
    std::vector<std::string> ParticipantIds();

    // A listed stream of the same id takes the new capabilities and settings
    // and tells its observers (updated = true); otherwise the stream is appended.
    void AddOrUpdateStream(std::shared_ptr<owt::base::RemoteStream> stream, bool& updated);
    void RemoveStreamById(const std::string& id);
    void NotifyStreamRemoved(const std::string& id);
    std::vector<std::shared_ptr<owt::base::RemoteStream>> RemoteStreams();

    // Written under the client's room-information lock before the record is handed out.
    std::string id;
    std::shared_ptr<Participant> self;

private:
    void TriggerOnStreamUpdated(const std::string& id);

    std::mutex m_participant_mutex;
    std::vector<std::shared_ptr<Participant>> m_participants;
    std::mutex m_stream_mutex;
    std::vector<std::shared_ptr<owt::base::RemoteStream>> m_remote_streams;
};

} // namespace owt::conference
