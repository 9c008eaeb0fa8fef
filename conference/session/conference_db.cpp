/*
 * Holds the state of a meeting and carries its requests to the meeting service. Construction makes
 * the service adapter, gives it addresses and account, asks for the user's permissions and hooks
 * the device callbacks. RequestRoomToken then starts the conference client, and
 * RequestJoinRoomGroup joins the room; their replies go through PostToOwner, so the model changes
 * on its owner's thread. Data shared with other threads has a mutex for each group and is handed
 * out mostly as copies. Layout regions come from the server's list or, failing that, from fixed
 * templates.
 */
#include "conference/session/conference_db.h"

#include "owtroomclient/preprocess_setting.h"
#include "owtroomclient/room_settings.h"

#include "app/environment.h"
#include "app/language.h"
#include "login/login_factory.h"
#include "login/login_records.h"
#include "login/meeting_seam.h"
#include "owt/sdk/audio_device/audiodevicecore.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/bus_types.h"
#include "uilib/base/text.h"

#include "platform/rtc/video_capture.h"
#include "platform/sys/output.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr const char* kTopicEnterRoom = "event/id/conference/enterroom";
constexpr const char* kTopicInviteTimeout = "event/id/ui/invite_notify_timeout";
constexpr const char* kTopicAudioRecord = "event/id/webrtc/audio/record/s";
constexpr const char* kTopicNdbRead = "event/ndb/read";
constexpr const char* kTopicNdbUserRead = "event/ndb/user/read";
constexpr uint32_t kCaptureWindowMessage = 3073;

// Guards the maker below, which SetMeetAdapterMaker can replace while a model is being built.
std::mutex g_makerMutex;
MeetAdapterMaker g_adapterMaker;

// The capture events of the camera the meeting started last.
std::mutex g_captureMutex;
// Borrowed, not owned: set when a capture starts and cleared when the same capture reports its
// stop.
webrtc::CaptureEventsInterface* g_captureEvents = nullptr;

void Log(const std::string& line) { sys::WriteStdout(line + "\n"); }

// Null without a login factory, so callers test the result before use.
std::shared_ptr<LoginDB> CurrentLoginDB()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory ? factory->GetLoginDB() : nullptr;
}

// A maker that has been set takes precedence over the real adapter. It runs with the mutex held
// and so must not call SetMeetAdapterMaker itself. The result can be null; the model then exists
// without a service, and its methods test for that.
std::shared_ptr<WMtSdk::IWinMtAdapter> MakeAdapter()
{
    {
        std::lock_guard lock(g_makerMutex);
        if (g_adapterMaker)
            return g_adapterMaker();
    }
    WMtSdk::WinMtAdapter* made = WMtSdk::CreateWinMtAdapter();
    if (!made)
        return nullptr;
    return std::shared_ptr<WMtSdk::WinMtAdapter>(made);
}

// Writes the "N/D" text that ScaleByFraction reads.
std::string Fraction(int64_t numerator, int64_t denominator) { return std::to_string(numerator) + "/" + std::to_string(denominator); }

LayoutRegion Region(const char* left, const char* top, const char* width, const char* height)
{
    LayoutRegion region;
    region.left = left;
    region.top = top;
    region.width = width;
    region.height = height;
    return region;
}

// Row by row, each cell `size` wide and high.
void AddGrid(std::vector<LayoutRegion>& out, const std::vector<const char*>& lefts,
    const std::vector<const char*>& tops, const char* size)
{
    // The outer loop walks the rows, so the order of the regions is left to right, then down.
    // Lefts 0 and 1/2 with tops 0 and 1/2 give (0, 0), (1/2, 0), (0, 1/2), (1/2, 1/2).
    for (const char* top : tops)
        for (const char* left : lefts)
            out.push_back(Region(left, top, size, size));
}

} // namespace

// Takes effect for models built afterwards; one that exists keeps the adapter it made in its
// constructor.
void SetMeetAdapterMaker(MeetAdapterMaker maker)
{
    std::lock_guard lock(g_makerMutex);
    g_adapterMaker = std::move(maker);
}

// ---- construction ----

ConferenceDB::ConferenceDB(CxBus* bus)
    : m_bus(bus)
    , m_roomClient(std::make_shared<RoomClient>())
    , m_connectionDetail(MakeConnectionDetail())
{
    InitMeetingService();

    const int32_t language = GetUiLanguage();
    // A language other than English takes the second source.
    m_textSource = language == kUiLangEnglish ? L"#534" : L"#532";
    m_texts.Load(m_textSource, L"conference");

    RegisterListeners();

    // Asked on the client's threads: a look-up under the participant mutex only.
    m_observer.SetParticipantCheck([this](const std::string& participantId) {
        // The map is keyed by user id while the question names a participant id, so the entries
        // are walked one by one. The mutex is the one PutParticipant takes.
        std::lock_guard lock(m_participantLock);
        for (const auto& [userId, participant] : m_participants)
            if (participant && participant->Id() == participantId)
                return true;
        return false;
    });

    // Both are static members and carry no pointer to this model; they reach the bus, the window
    // and the remembered camera through globals.
    webrtc::SetAudioRecordStateCallback(&ConferenceDB::OnAudioRecordState);
    webrtc::SetVideoCaptureCallback(&ConferenceDB::OnVideoCaptureEvent);

    PreprocessSetting parsed;
    // Parsed into a local object first and then handed to the global setting with one Assign.
    parsed.Parse(BusCall<std::string>(m_bus, kTopicNdbUserRead, std::string("dummy/file")));
    GlobalPreprocessSetting().Assign(parsed);

    const std::string mirror = BusCall<std::string>(m_bus, kTopicNdbRead, std::string("preprocess/mirror"));
    SetMirrorFlag(BusValueFromString<bool>(mirror, false));
}

// The adapter goes back through the service's own release function, and the move leaves the member
// empty. The connection detail is stopped and joined after that, before the members are destroyed.
ConferenceDB::~ConferenceDB()
{
    if (m_meetAdapter)
        WMtSdk::ReleaseWinMtAdapter(std::move(m_meetAdapter));
    if (m_connectionDetail)
        m_connectionDetail->StopAndJoin();
}

// The order matters: server addresses first, then the account, and last the first request, which
// needs both. Without an adapter none of it happens.
void ConferenceDB::InitMeetingService()
{
    m_meetAdapter = MakeAdapter();
    if (!m_meetAdapter)
        return;
    if (mtsdk::MtSdk* client = m_meetAdapter->GetMeetSdk()) {
        client->SetMeetServer(UiLib::WideToUtf8(GetServerAddress(13)));
        client->SetInterCutServer(UiLib::WideToUtf8(GetServerAddress(25)));
        client->SetDocServer(UiLib::WideToUtf8(GetServerAddress(24)));
        if (mtsdk::IMtDiscussion* discussion = client->GetDiscussion())
            discussion->SetServerUrl(UiLib::WideToUtf8(GetServerAddress(8)));
    }
    SetMeetingIdentity();
    RequestInitialRoomData();
}

// Copies the current login into the client's account. It is called at construction and again by
// StartConferenceClient, so a login that changed in between is picked up before a token is asked
// for.
void ConferenceDB::SetMeetingIdentity()
{
    if (!m_meetAdapter)
        return;
    mtsdk::MtSdk* client = m_meetAdapter->GetMeetSdk();
    if (!client)
        return;
    const KivoSdk::st_loginfo login = GetCurrentLoginInfo();
    mtsdk::MtAccount account;
    account.reserved = login.uid; // the tag
    account.sid = login.authsid;
    account.cid = login.cid;
    client->SetAccount(account);
}

void ConferenceDB::RequestInitialRoomData()
{
    if (!m_meetAdapter)
        return;
    // No shared owner exists yet while the constructor runs: the answer writes
    // into the box it shares with the model.
    std::shared_ptr<PermissionBox> box = m_permission;
    m_meetAdapter->UserPermission(kRequestUserPermission, std::make_shared<mtsdk::UserPermissionReq>(),
        [box](mtsdk::UserPermissionRes& reply) {
            // The same lock as in UserPermissionSnapshot, so a reader sees either the old answer
            // or the whole new one. The captured box stays alive even if the model goes before the
            // answer comes.
            std::lock_guard lock(box->lock);
            box->value = reply;
        },
        [](std::string&, std::string& message) { Log("get user permission fail : " + message); });
}

void ConferenceDB::RegisterListeners()
{
    // The 66 topics and their handlers come with the meeting's handlers.
}

void ConferenceDB::StartConferenceClient()
{
    // Runs for each token request. The client has to be created before the observer is added to
    // it, and the one observer object serves both registrations.
    SetMeetingIdentity();
    if (!m_roomClient)
        m_roomClient = std::make_shared<RoomClient>();
    m_roomClient->CreateConferenceClient();
    m_roomClient->AddObserver(m_observer);
    m_roomClient->AddExtraObserver(m_observer);
}

// Runs a job on the owner's thread. The job holds a weak pointer, so it is dropped when the model
// has gone before its turn; while it runs, the locked pointer keeps the model alive. It cannot be
// used from the constructor, where no shared owner exists and the weak pointer would be empty.
void ConferenceDB::PostToOwner(std::function<void(ConferenceDB&)> job)
{
    std::weak_ptr<ConferenceDB> weak = weak_from_this();
    auto run = [weak, job = std::move(job)] {
        if (std::shared_ptr<ConferenceDB> self = weak.lock())
            job(*self);
    };
    // The model's own bus is used when it can post to threads, otherwise the global one.
    auto* threads = dynamic_cast<CxSBus*>(m_bus);
    (threads ? threads : GetGlobalBus())->PostToThread(m_owner.Owner(), std::move(run));
}

// False when nobody has a login model yet.
bool ConferenceDB::HeadFlag() const
{
    std::shared_ptr<LoginDB> login = CurrentLoginDB();
    return login && login->IsAccountPage();
}

void ConferenceDB::SetView(const std::shared_ptr<IConferenceView>& view) { m_view = view; }

void ConferenceDB::SetEntryRoomId(const std::string& roomId) { m_entryRoomId = roomId; }

// ---- the room token and the join request ----

void ConferenceDB::RequestRoomToken(const std::wstring& userName, const std::wstring& roomId, Completion done,
    FailureFn failed)
{
    // The first step of entering a room. The client is started before the adapter is tested, so it
    // exists even if the token request cannot be made.
    m_owner.Check();
    StartConferenceClient();
    m_userName = UiLib::WideToUtf8(userName);
    // This failure is reported at once, inside the call; those from the service arrive later
    // through the owner's thread. Callers have to cope with both.
    if (!m_meetAdapter) {
        if (failed)
            failed("-1", "no meeting service");
        return;
    }
    // Force is set when the room entry names no room to enter.
    const bool force = RoomEntry().room_to_enter.empty();
    // The callbacks hold the model weakly. If it is gone when the reply comes, neither done nor
    // failed is called.
    std::weak_ptr<ConferenceDB> weak = weak_from_this();
    const std::string room = UiLib::WideToUtf8(roomId);
    m_meetAdapter->GetToken(kRequestToken,
        [weak, room, done] {
            if (auto self = weak.lock())
                self->PostToOwner([room, done](ConferenceDB& model) {
                    // The id first: the enter handler the post reaches reads it.
                    model.SetEntryRoomId(room);
                    BusPost(GetGlobalBus(), kTopicEnterRoom, int32_t(1));
                    if (done)
                        done();
                });
        },
        [weak, failed](std::string& code, std::string& message) {
            // Code and message arrive as references, and the job runs later, so it captures copies
            // of them.
            if (auto self = weak.lock())
                self->PostToOwner([failed, code, message](ConferenceDB&) {
                    if (failed)
                        failed(code, message);
                });
        },
        30, force);
}

void ConferenceDB::RequestJoinRoomGroup(const std::string& roomId, bool force, Completion done, FailureFn failed)
{
    m_owner.Check();
    if (!m_meetAdapter)
        return;
    auto request = std::make_shared<mtsdk::JoinRoomReq>();
    request->room_id = roomId;
    request->user_info.force = force;
    if (mtsdk::MtSdk* client = m_meetAdapter->GetMeetSdk())
        request->user_info.sid = client->GetAccount().cid;
    // The name was stored by RequestRoomToken, so that call has to come first for the request to
    // carry it.
    request->user_info.userName = m_userName;
    BusPost(m_bus, kTopicInviteTimeout);

    std::weak_ptr<ConferenceDB> weak = weak_from_this();
    m_meetAdapter->JoinRoom(kRequestJoinRoom, request,
        [weak, roomId, done](mtsdk::JoinRoomRes& reply) {
            auto self = weak.lock();
            if (!self)
                return;
            // The reply is copied into the job for the same reason as in RequestRoomToken: the
            // reference may not outlive the callback. Room id, group, token and topic are all
            // written on the owner's thread, and done runs after them.
            self->PostToOwner([roomId, reply, done](ConferenceDB& model) {
                model.m_roomId = roomId;
                Log("room id = " + roomId);
                model.m_meetingGroup.text1 = reply.groupid;
                model.m_meetingGroup.text2 = reply.cid;
                model.m_meetingGroup.type = 2;
                model.ApplyJoinGroup();
                model.m_roomToken = reply.roomToken;
                model.m_roomTopic = reply.topic;
                if (done)
                    done();
            });
        },
        [weak, roomId, failed](std::string& code, std::string& message) {
            auto self = weak.lock();
            if (!self)
                return;
            self->PostToOwner([roomId, failed, code, message](ConferenceDB& model) {
                // What the caller is told depends on the code. For 1409 the text becomes the room
                // id, for 1305 the message is read as JSON and still fills in the meeting, and for
                // other codes the message passes unchanged and the stored room id is cleared.
                std::string text = message;
                if (code == "1409") {
                    text = roomId;
                } else if (code == "1305") {
                    model.m_roomId = roomId;
                    netkit::JsonDocument doc;
                    // Stays null when the message does not parse. The caller then gets the
                    // original code and message, with the room id above already stored.
                    netkit::JsonNode* root = doc.Parse(message) ? doc.Root() : nullptr;
                    if (!root || !root->IsObject()) {
                        if (failed)
                            failed(code, message);
                        return;
                    }
                    // A key that is absent reads as an empty text, so a partial answer still fills
                    // the other fields.
                    auto field = [root](const char* key) {
                        netkit::JsonNode* node = root->Find(key);
                        return node ? node->Text() : std::string();
                    };
                    model.m_meetingGroup.text1 = field("groupid");
                    model.m_meetingGroup.text2 = field("cid");
                    model.m_roomTopic = field("topic");
                    model.m_joinPending = false;
                    if (std::shared_ptr<LoginDB> login = CurrentLoginDB()) {
                        PendingRoomInfo& pending = login->PendingRoom();
                        // A pending room counts as this one when both the room id and the kind of
                        // login page agree; it is then done with and cleared. With "123" pending
                        // and "456" being joined, it stays and the caller gets "hostshortlink" as
                        // its text.
                        if (pending.roomid == roomId && pending.account_page == login->IsAccountPage())
                            login->ClearPendingRoom();
                        else if (!pending.roomid.empty() || !pending.code.empty())
                            text = "hostshortlink";
                    }
                    // With prepared options the join goes on in spite of the error code, so the
                    // failure callback is left out.
                    if (RoomEntry().HasPreparedOptions()) {
                        model.ApplyJoinGroup();
                        return;
                    }
                } else {
                    model.m_roomId.clear();
                }
                if (failed)
                    failed(code, text);
            });
        });
}

void ConferenceDB::ApplyJoinGroup()
{
    // The application to the meeting group comes with the group handlers.
}

// ---- accessors ----

KivoSdk::DbGroupUser* ConferenceDB::FindMember(const std::string& cid, const std::string& uid)
{
    // The key is cid, a slash, uid: "7" and "42" give "7/42". PutMember and GetSelfMemberKey build
    // it the same way, and all three have to stay in step.
    return FindMemberByKey(cid + "/" + uid);
}

// Returns a pointer into the model's own map, null when the key is unknown. The map has no mutex,
// so the lookup belongs to the owner's thread.
KivoSdk::DbGroupUser* ConferenceDB::FindMemberByKey(const std::string& key)
{
    m_owner.Check();
    auto it = m_members.find(key);
    return it == m_members.end() ? nullptr : &it->second;
}

void ConferenceDB::PutMember(const KivoSdk::DbGroupUser& member)
{
    m_owner.Check();
    // A member with the same key is replaced.
    m_members[member.ucid + "/" + member.uid] = member;
}

// Empty until there is a client whose conference information names the local participant.
std::string ConferenceDB::GetSelfMemberKey()
{
    if (!m_roomClient)
        return {};
    std::shared_ptr<owt::conference::ConferenceInfo> info = m_roomClient->GetConferenceInfo();
    if (!info || !info->self)
        return {};
    return info->self->GetCid() + "/" + info->self->GetUid();
}

LockedMapView ConferenceDB::GetParticipantMap()
{
    return LockedMapView(m_participantLock, m_participants);
}

void ConferenceDB::PutParticipant(const std::string& userId,
    std::shared_ptr<owt::conference::Participant> participant)
{
    std::lock_guard lock(m_participantLock);
    m_participants[userId] = std::move(participant);
}

bool ConferenceDB::HasParticipant(const std::string& userId)
{
    std::lock_guard lock(m_participantLock);
    return m_participants.count(userId) != 0;
}

std::unordered_map<std::string, std::shared_ptr<owt::base::RemoteStream>> ConferenceDB::GetParticipants()
{
    // The map is copied under the lock, so the caller can walk it freely. The streams in it are
    // shared pointers and remain the same objects.
    std::lock_guard lock(m_streamLock);
    return m_forwardStreams;
}

std::vector<LayoutRegion> ConferenceDB::GetLayoutInfos()
{
    std::lock_guard lock(m_layoutInfoLock);
    return m_layoutInfos;
}

mtsdk::GetRoomInfoRes ConferenceDB::RoomInfoSnapshot()
{
    std::lock_guard lock(m_roomInfoLock);
    return m_roomInfo;
}

mtsdk::GetRoomStatusRes ConferenceDB::RoomStatusSnapshot()
{
    std::lock_guard lock(m_roomStatusLock);
    return m_roomStatus;
}

mtsdk::UserPermissionRes ConferenceDB::UserPermissionSnapshot()
{
    std::lock_guard lock(m_permission->lock);
    return m_permission->value;
}

void ConferenceDB::LoadVolumeSwitch()
{
    std::shared_ptr<LoginDB> login = CurrentLoginDB();
    if (!login)
        return;
    // The login page decides which of the two stores holds the switch. The tips default to on, the
    // fallback passed below.
    const char* topic = login->IsAccountPage() ? kTopicNdbUserRead : kTopicNdbRead;
    const std::string value = BusCall<std::string>(m_bus, topic, std::string("user_volume_on_off"));
    m_tipsOn = BusValueFromString<bool>(value, true);
}

// ---- layouts ----

void ConferenceDB::SetServerLayouts(std::vector<mtsdk::VoiceLayoutForGet> layouts)
{
    std::lock_guard lock(m_layoutLock);
    m_serverLayouts = std::move(layouts);
}

// A layout from the server wins over the template with the same number. Ids are compared as text,
// so a server id "07" does not match 7.
std::vector<LayoutRegion> ConferenceDB::GetLayoutRegions(const int& layoutId)
{
    std::lock_guard lock(m_layoutLock);
    const std::string id = std::to_string(layoutId);
    auto found = std::find_if(m_serverLayouts.begin(), m_serverLayouts.end(),
        [&](const mtsdk::VoiceLayoutForGet& layout) { return layout.id == id; });
    if (found == m_serverLayouts.end())
        return BuildLayoutTemplate(layoutId);
    // A copy, so that sorting leaves the stored layout in the server's order.
    std::vector<mtsdk::REGION_MIXINFO_FOR_GET> regions = found->region;
    // Sorted by number, so "10" comes after "9". The stable sort keeps regions with equal numbers
    // in the server's order.
    std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) {
        return std::atol(a.id.c_str()) < std::atol(b.id.c_str());
    });
    std::vector<LayoutRegion> out;
    out.reserve(regions.size());
    for (const auto& region : regions) {
        const auto& area = region.area;
        LayoutRegion r;
        // An offset is tested on its numerator, a size on its denominator.
        r.left = area.left.numerator != 0 ? Fraction(area.left.numerator, area.left.denominator) : "0/1";
        r.top = area.top.numerator != 0 ? Fraction(area.top.numerator, area.top.denominator) : "0/1";
        // A size without a denominator is written over 1: numerator 1 and denominator 0 give
        // "1/1", the full extent. An offset with numerator 0 becomes "0/1" whatever its
        // denominator.
        r.width = area.width.denominator != 0 ? Fraction(area.width.numerator, area.width.denominator)
                                              : Fraction(area.width.numerator, 1);
        r.height = area.height.denominator != 0 ? Fraction(area.height.numerator, area.height.denominator)
                                                : Fraction(area.height.numerator, 1);
        out.push_back(std::move(r));
    }
    return out;
}

// Regions are fractions of the whole picture, and the order in which they are added is the order
// the caller receives. A number outside 1 to 11 gives an empty list.
std::vector<LayoutRegion> BuildLayoutTemplate(const int& layoutId)
{
    std::vector<LayoutRegion> out;
    switch (layoutId) {
    case 1:
        out.push_back(Region("0/1", "0/1", "1/1", "1/1"));
        break;
    case 2:
        // Two half-size pictures side by side; the top of 1/4 leaves a quarter free above and
        // below.
        out.push_back(Region("0/1", "1/4", "1/2", "1/2"));
        out.push_back(Region("1/2", "1/4", "1/2", "1/2"));
        break;
    case 3:
        out.push_back(Region("1/4", "0/1", "1/2", "1/2"));
        out.push_back(Region("0/1", "1/2", "1/2", "1/2"));
        out.push_back(Region("1/2", "1/2", "1/2", "1/2"));
        break;
    case 4:
        AddGrid(out, { "0/1", "1/2" }, { "0/1", "1/2" }, "1/2");
        break;
    case 5:
        // One large picture with five small ones around its right and lower sides: 1 + 2 + 3 = 6
        // regions that fill the area.
        out.push_back(Region("0/1", "0/1", "2/3", "2/3"));
        out.push_back(Region("2/3", "0/1", "1/3", "1/3"));
        out.push_back(Region("2/3", "1/3", "1/3", "1/3"));
        AddGrid(out, { "0/1", "1/3", "2/3" }, { "2/3" }, "1/3");
        break;
    case 6:
        // The same idea in quarters: 1 + 3 + 4 = 8 regions.
        out.push_back(Region("0/1", "0/1", "3/4", "3/4"));
        AddGrid(out, { "3/4" }, { "0/1", "1/4", "1/2" }, "1/4");
        AddGrid(out, { "0/1", "1/4", "1/2", "3/4" }, { "3/4" }, "1/4");
        break;
    case 7:
        AddGrid(out, { "0/1", "1/3", "2/3" }, { "0/1", "1/3", "2/3" }, "1/3");
        break;
    case 8:
        // The large picture sits in the middle and comes first; the ring around it has 4 + 2 + 2 +
        // 4 = 12, so 13 in all.
        out.push_back(Region("1/4", "1/4", "1/2", "1/2"));
        AddGrid(out, { "0/1", "1/4", "1/2", "3/4" }, { "0/1" }, "1/4");
        AddGrid(out, { "0/1", "3/4" }, { "1/4" }, "1/4");
        AddGrid(out, { "0/1", "3/4" }, { "1/2" }, "1/4");
        AddGrid(out, { "0/1", "1/4", "1/2", "3/4" }, { "3/4" }, "1/4");
        break;
    case 9:
        AddGrid(out, { "0/1", "1/4", "1/2", "3/4" }, { "0/1", "1/4", "1/2", "3/4" }, "1/4");
        break;
    case 10:
        // Two halves on top and two rows of four below: 10 regions.
        out.push_back(Region("0/1", "0/1", "1/2", "1/2"));
        out.push_back(Region("1/2", "0/1", "1/2", "1/2"));
        AddGrid(out, { "0/1", "1/4", "1/2", "3/4" }, { "1/2", "3/4" }, "1/4");
        break;
    case 11:
        // In 28ths of the height, the halves run from 3 to 17 and the rows of sevenths, 4 each,
        // from 17 to 21 and 21 to 25. That leaves 3 at the bottom, as at the top. There are 2 + 14
        // = 16 regions.
        out.push_back(Region("0/1", "3/28", "1/2", "1/2"));
        out.push_back(Region("1/2", "3/28", "1/2", "1/2"));
        AddGrid(out, { "0/1", "1/7", "2/7", "3/7", "4/7", "5/7", "6/7" }, { "17/28", "21/28" }, "1/7");
        break;
    default:
        break;
    }
    return out;
}

// ---- device callbacks ----

void ConferenceDB::OnAudioRecordState(int32_t code, bool value)
{
    // Listeners get two flags: whether the code was 4096, and the value as it came.
    BusPost(GetGlobalBus(), kTopicAudioRecord, code == 4096, value);
}

void ConferenceDB::OnVideoCaptureEvent(int32_t code, webrtc::CaptureEventsInterface* events)
{
    // A start without a conference factory is ignored, so that camera is not remembered.
    if (code == webrtc::kVideoCaptureStarted) {
        if (!ConferenceFactoryInstance())
            return;
        std::lock_guard lock(g_captureMutex);
        g_captureEvents = events;
        // The events are remembered even when there is no meeting window yet; just the
        // notification is left out then.
        if (ui::HWND window = ConferenceWindow(); window && events)
            events->SetNotifyWindow(static_cast<uint32_t>(window), kCaptureWindowMessage, 0);
    } else if (code == webrtc::kVideoCaptureStopped) {
        std::lock_guard lock(g_captureMutex);
        // When cameras are switched, the old one can report its stop after the new one has
        // started. The comparison keeps that late stop from clearing the new camera.
        if (g_captureEvents == events)
            g_captureEvents = nullptr;
    }
}

// The lock covers reading the pointer, not its later use; the caller does not own the object.
webrtc::CaptureEventsInterface* ConferenceDB::RememberedCaptureEvents()
{
    std::lock_guard lock(g_captureMutex);
    return g_captureEvents;
}

// ---- the running meeting through the factory ----

std::string GetConferenceRoomId()
{
    // The shared pointer keeps the model alive for the length of the call. Without a running
    // meeting the id is empty.
    std::shared_ptr<IConferenceDB> model = CurrentConferenceDB();
    return model ? model->GetRoomId() : std::string();
}

bool IsMeetingHost()
{
    // Without a running meeting the answer is false.
    std::shared_ptr<IConferenceDB> model = CurrentConferenceDB();
    return model && model->GetRole() == kMeetingRoleHost;
}
