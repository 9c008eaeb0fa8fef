#pragma once
// ConferenceDB: the model of one running meeting. It owns the room client, the
// observer of the conference client, the statistics poller and the
// meeting-service adapter, asks for the room token, sends the join request and
// hands the windows copies of its tables.
//
// Threads: made, used and destroyed on its owner thread ("UiThread"). The
// adapter's answers are posted back there as one job each, holding the model
// weakly, so every completion and failure function runs on the owner thread.
// The tables read from other threads sit behind one mutex each and are handed
// out as copies, or as a view that holds the mutex while it lives. The member
// map is the owner thread's alone.

#include "conference/session/conference_db_observer.h"
#include "conference/session/conference_view.h"
#include "conference/session/side_hooks.h"

#include "adapters/win_mt_adapter.h"
#include "app/ini_section.h"
#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "meetsdk/mtsdk/records.h"
#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/conferenceinfo.h"
#include "owtroomclient/layout_region.h"
#include "owtroomclient/room_client.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_subscriptions.h"

#include "platform/sys/owner_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace webrtc {
inline namespace corvana {
class CaptureEventsInterface;
}
}

// Role codes of the local user.
inline constexpr int32_t kRoleHost = 769;
inline constexpr int32_t kRoleParticipant = 770;

// Request codes of the model's meeting-service calls.
inline constexpr int32_t kRequestToken = 4097;
inline constexpr int32_t kRequestJoinRoom = 4100;
inline constexpr int32_t kRequestUserPermission = 4114;

// The room-wide powers.
struct StRoomPowers {
    bool auth { false }; // joining needs the host's approval
    bool cname { false }; // members may change their names
    bool share { false };
    bool audio { false };
    bool note { false }; // marking on a shared screen
    bool speak { false };
};

using ParticipantMap = std::map<std::string, std::shared_ptr<owt::conference::Participant>>;

// The participant map with its mutex held until the view is destroyed.
class LockedMapView {
public:
    LockedMapView(std::mutex& mutex, const ParticipantMap& map)
        : m_lock(std::make_unique<std::unique_lock<std::mutex>>(mutex))
        , m_map(std::make_unique<ParticipantMap>(map))
    {
    }
    ~LockedMapView()
    {
        m_lock.reset(); // unlock first, then drop the copy
        m_map.reset();
    }
    LockedMapView(LockedMapView&&) = default;
    LockedMapView& operator=(LockedMapView&&) = delete;

    const ParticipantMap& Map() const { return *m_map; }

private:
    std::unique_ptr<std::unique_lock<std::mutex>> m_lock;
    std::unique_ptr<ParticipantMap> m_map;
};

// The meeting-service adapter the model makes; tests give their own.
using MeetAdapterMaker = std::function<std::shared_ptr<WMtSdk::IWinMtAdapter>()>;
void SetMeetAdapterMaker(MeetAdapterMaker maker);

class ConferenceDB final : public std::enable_shared_from_this<ConferenceDB> {
public:
    using Completion = std::function<void()>;
    using FailureFn = std::function<void(const std::string& code, const std::string& message)>;

    explicit ConferenceDB(CxBus* bus);
    ~ConferenceDB();
    ConferenceDB(const ConferenceDB&) = delete;
    ConferenceDB& operator=(const ConferenceDB&) = delete;

    void SetView(const std::shared_ptr<IConferenceView>& view);
    std::shared_ptr<IConferenceView> GetView() const { return m_view.lock(); }
    void SetEntryRoomId(const std::string& roomId);
    std::string GetEntryRoomId() const { return m_entryRoomId; }
    bool GetDirectEntry() const { return m_directEntry; }
    void SetDirectEntry(bool direct) { m_directEntry = direct; }
    bool IsJoinPending() const { return m_joinPending; }

    // Meeting-service operations; their answers run on the owner thread.
    void SetMeetingIdentity();
    void RequestInitialRoomData();
    void StartConferenceClient();
    void RequestRoomToken(const std::wstring& userName, const std::wstring& roomId, Completion done,
        FailureFn failed);
    void RequestJoinRoomGroup(const std::string& roomId, bool force, Completion done, FailureFn failed);

    // Accessors.
    std::string GetRoomId() const { return m_roomId; }
    int32_t GetRole() const { return m_role; }
    KivoSdk::st_iteminfo* GetSelfInfo() { return &m_meetingGroup; }
    std::string GetRoomToken() const { return m_roomToken; }
    std::string GetRoomTopic() const { return m_roomTopic; }
    std::string GetUserName() const { return m_userName; }
    StRoomPowers GetRoomPowers() const { return m_roomPowers; }
    // Owner thread only: pointers into the member map.
    KivoSdk::DbGroupUser* FindMember(const std::string& cid, const std::string& uid);
    KivoSdk::DbGroupUser* FindMemberByKey(const std::string& key);
    // Owner thread only: adds or replaces the member under ucid + "/" + uid.
    void PutMember(const KivoSdk::DbGroupUser& member);
    std::string GetSelfMemberKey();
    LockedMapView GetParticipantMap();
    // Owner thread only, under the participant mutex.
    void PutParticipant(const std::string& userId, std::shared_ptr<owt::conference::Participant> participant);
    bool HasParticipant(const std::string& userId);
    std::unordered_map<std::string, std::shared_ptr<owt::base::RemoteStream>> GetParticipants();
    std::vector<LayoutRegion> GetLayoutInfos();
    std::vector<LayoutRegion> GetLayoutRegions(const int& layoutId);
    void SetServerLayouts(std::vector<mtsdk::VoiceLayoutForGet> layouts);
    mtsdk::GetRoomInfoRes RoomInfoSnapshot();
    mtsdk::GetRoomStatusRes RoomStatusSnapshot();
    mtsdk::UserPermissionRes UserPermissionSnapshot();
    void LoadVolumeSwitch();
    bool GetVolumeSwitch(int kind) const { return kind == 1 && m_tipsOn; }

    std::shared_ptr<RoomClient> GetRoomClient() const { return m_roomClient; }
    std::shared_ptr<WMtSdk::IWinMtAdapter> GetMtAdapter() const { return m_meetAdapter; }
    IConnectionDetail& ConnectionDetail() { return *m_connectionDetail; }
    const CxIniSection& Texts() const { return m_texts; }
    const std::wstring& TextSource() const { return m_textSource; }

    // The device callbacks the constructor installs.
    static void OnAudioRecordState(int32_t code, bool value);
    static void OnVideoCaptureEvent(int32_t code, webrtc::CaptureEventsInterface* events);
    // The capture events remembered by the last start; null after its stop.
    static webrtc::CaptureEventsInterface* RememberedCaptureEvents();

private:
    friend class ConferenceDBTestAccess;
    void InitMeetingService();
    void RegisterListeners();
    void ApplyJoinGroup();
    // Runs the job on the owner thread while the model lives.
    void PostToOwner(std::function<void(ConferenceDB&)> job);
    bool HeadFlag() const;

    CxIniSection m_texts;
    std::wstring m_textSource;
    CxBus* m_bus;
    StBusSubscriptions m_subscriptions;
    std::weak_ptr<IConferenceView> m_view;
    std::shared_ptr<WMtSdk::IWinMtAdapter> m_meetAdapter;
    bool m_micOn { true };
    bool m_cameraOn { true };
    bool m_directEntry { false };
    std::string m_entryRoomId;
    bool m_localPublished { false };
    bool m_mediaPrepared { false };
    bool m_shareAudioOn { false };
    std::shared_ptr<RoomClient> m_roomClient;
    ConferenceDBObserver m_observer;
    std::unique_ptr<IConnectionDetail> m_connectionDetail;
    std::string m_roomId;
    std::string m_userName;
    std::string m_selfParticipantId;
    bool m_joinPending { true };
    StRoomPowers m_roomPowers;
    int32_t m_role { kRoleParticipant };
    std::string m_roomToken;
    std::string m_roomTopic;
    KivoSdk::st_iteminfo m_meetingGroup;
    std::map<std::string, KivoSdk::DbGroupUser> m_members;
    std::unordered_map<std::string, bool> m_shareApplies;
    std::unordered_map<std::string, bool> m_audioApplies;
    std::atomic<bool> m_audioApplyPending { false };
    std::atomic<bool> m_shareApplyPending { false };
    std::string m_linkParticipantId;
    std::mutex m_roomStatusLock;
    mtsdk::GetRoomStatusRes m_roomStatus;
    std::mutex m_roomInfoLock;
    mtsdk::GetRoomInfoRes m_roomInfo;
    struct PermissionBox {
        std::mutex lock;
        mtsdk::UserPermissionRes value;
    };
    std::shared_ptr<PermissionBox> m_permission { std::make_shared<PermissionBox>() };
    std::mutex m_layoutInfoLock;
    std::vector<LayoutRegion> m_layoutInfos;
    std::mutex m_layoutLock;
    std::vector<mtsdk::VoiceLayoutForGet> m_serverLayouts;
    std::unordered_map<std::string, std::pair<std::string, StPtidUser>> m_ptidMap;
    int32_t m_settledIndex { -1 };
    std::mutex m_participantLock;
    ParticipantMap m_participants;
    std::shared_ptr<owt::conference::Participant> m_participantsExtra;
    std::mutex m_streamLock;
    std::unordered_map<std::string, std::shared_ptr<owt::base::RemoteStream>> m_forwardStreams;
    bool m_inConference { false };
    uint32_t m_exchangeMask { 0 };
    std::string m_mixViewLabel { "common" };
    bool m_tipsOn { true };
    sys::OwnerThread m_owner;
};

// The built-in regions of layouts 1 to 11; empty for any other id.
std::vector<LayoutRegion> BuildLayoutTemplate(const int& layoutId);

// The running meeting through the factory: its room id (empty without one)
// and whether the local user hosts it.
std::string GetConferenceRoomId();
bool IsMeetingHost();
