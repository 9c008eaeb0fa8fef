/*
 * Implements the client of a conference room: it logs in over a signalling channel, mirrors the
 * room's participants and streams, and runs one peer connection channel for each publication or
 * subscription. Server events come in on the handlers, change the mirrored state and then go out
 * to the observers. Publish, Subscribe, Leave and Send are refused until a join reply has set
 * m_connected. The channel lists, the added streams, the room and the observers each have their
 * own mutex, and channels are stopped only after the list locks are released. Failures found here
 * are posted to m_event_queue.
 */
#include "owt/sdk/conference/conferenceclient.h"

#include "owt/sdk/base/logging.h"
#include "owt/sdk/conference/codecnames.h"
#include "owt/sdk/conference/conferencepublication.h"
#include "owt/sdk/conference/conferencesubscription.h"
#include "owt/sdk/conference/csrchub.h"
#include "platform/netkit/base64.h"
#include "platform/sys/output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace owt::conference {

using owt::base::AudioCodecSpec;
using owt::base::AudioOrVideoStatusInfo;
using owt::base::AudioSourceKind;
using owt::base::Exception;
using owt::base::ExceptionType;
using owt::base::VideoCodecSpec;
using owt::base::VideoSourceKind;
using Flag = sio::message::flag;

namespace {

const char* const kEventQueueName = "ConferenceClientEventQueue";

bool IsObject(const sio::message::ptr& m) { return m && m->Is(Flag::object); }
bool IsArray(const sio::message::ptr& m) { return m && m->Is(Flag::array); }
bool IsString(const sio::message::ptr& m) { return m && m->Is(Flag::string); }

// A parent that is null or not an object gives null, so lookups can be chained and only the last
// result tested: Member(Member(element, "region"), "area") needs no check in between.
sio::message::ptr Member(const sio::message::ptr& m, const char* key)
{
    return IsObject(m) ? m->Find(key) : nullptr;
}

// A missing member and one that is not a string both read as empty text. Code that must tell
// absent from empty tests IsString on the member itself, as OnSignalingMessage does for "peerId".
std::string TextOf(const sio::message::ptr& m, const char* key)
{
    auto v = Member(m, key);
    return IsString(v) ? v->GetString() : std::string();
}

// Integers only: a number with a fraction, a text or a flag reads 0.
int64_t IntegerOf(const sio::message::ptr& m, const char* key)
{
    auto v = Member(m, key);
    return v && v->Is(Flag::integer) ? v->GetInt() : 0;
}

// Built on first use and shared afterwards. Both file names map to kFile, so the difference
// between raw and encoded input is lost from here on. A name not listed is given kNotReported by
// the caller, through the fallback of Lookup.
const std::map<std::string, AudioSourceKind>& AudioSourceTable()
{
    static const std::map<std::string, AudioSourceKind> table = {
        { "mic", AudioSourceKind::kMic },   { "screen-cast", AudioSourceKind::kScreenCast },
        { "raw-file", AudioSourceKind::kFile }, { "encoded-file", AudioSourceKind::kFile },
        { "mcu", AudioSourceKind::kMixed },
    };
    return table;
}

const std::map<std::string, VideoSourceKind>& VideoSourceTable()
{
    static const std::map<std::string, VideoSourceKind> table = {
        { "camera", VideoSourceKind::kCamera }, { "screen-cast", VideoSourceKind::kScreenCast },
        { "raw-file", VideoSourceKind::kFile }, { "encoded-file", VideoSourceKind::kFile },
        { "mcu", VideoSourceKind::kMixed },
    };
    return table;
}

// Empty text takes the miss path too, so media without a "status" member ends as kNotReported
// rather than as inactive.
AudioOrVideoStatusInfo StatusOf(const std::string& text)
{
    static const std::map<std::string, AudioOrVideoStatusInfo> table = {
        { "active", AudioOrVideoStatusInfo::kActive },
        { "inactive", AudioOrVideoStatusInfo::kInactive },
    };
    auto it = table.find(text);
    return it == table.end() ? AudioOrVideoStatusInfo::kNotReported : it->second;
}

template <class Table>
auto Lookup(const Table& table, const std::string& text, typename Table::mapped_type fallback)
{
    auto it = table.find(text);
    return it == table.end() ? fallback : it->second;
}

// A multiplier text is one letter and a decimal number ("x0.8"); anything else is skipped.
std::optional<double> ReadMultiplier(const std::string& text)
{
    if (text.size() < 2)
        return std::nullopt;
    // The first character is dropped whatever it is, and the number starts right after it: "x0.8"
    // gives 0.8.
    const char* begin = text.c_str() + 1;
    // strtod skips leading white space, so without this test "x 0.8" would be accepted.
    if (*begin == ' ' || *begin == '\t')
        return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // make a good number look bad.
    errno = 0;
    const double value = std::strtod(begin, &end);
    // In turn this refuses text with no number ("xy"), trailing text ("x0.8k"), values out of
    // range for a double ("x1e999"), and the words "inf" and "nan", which strtod reads as numbers.
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Serves video as well as audio. The texts are copied before the format is checked and present is
// set last, so present means that the whole section was read. A stream without the section leaves
// all three at their defaults.
struct ParsedAudio {
    bool present { false };
    std::string source;
    std::string status;
};

// False when the description is to be rejected.
bool ParseAudio(const sio::message::ptr& media, const std::string& id, owt::base::StreamPublishSettings& settings,
                owt::base::StreamSubscribeCapabilities& capabilities, ParsedAudio& out)
{
    auto audio = Member(media, "audio");
    // A missing section is no error: true with out.present still false lets a video-only stream
    // through.
    if (!IsObject(audio)) {
        OWT_LOG(kInfo, "No audio in stream " + id);
        return true;
    }
    out.source = TextOf(audio, "source");
    out.status = TextOf(audio, "status");
    auto format = Member(audio, "format");
    if (!IsObject(format)) {
        OWT_LOG(kError, "Invalid audio format info in media info");
        return false;
    }
    // Reads one format entry. The codec name is required, while a missing channelNum or sampleRate
    // reads 0. It returns false only for a name that is missing or not a string; an unlisted name
    // is accepted as kUnknown.
    auto read_codec = [](const sio::message::ptr& f, bool optional, AudioCodecSpec& codec) {
        auto name = Member(f, "codec");
        if (!IsString(name)) {
            OWT_LOG(kError, "codec name in optional audio info invalid.");
            return false;
        }
        std::string text = name->GetString();
        // The alias holds for optional formats alone. A main format of that name is looked up as
        // it stands, is not in the table and becomes kUnknown.
        if (optional && text == "nellymoser")
            text = "asao";
        codec = AudioCodecSpec(AudioCodecFromName(text), uint32_t(IntegerOf(f, "channelNum")),
                               uint32_t(IntegerOf(f, "sampleRate")));
        return true;
    };
    AudioCodecSpec main_codec;
    if (!read_codec(format, false, main_codec))
        return false;
    // The main codec is recorded twice, as the setting the stream is published with and as the
    // first codec it can be subscribed with. With two optional formats the capability list
    // therefore has three entries, the main one in front.
    settings.audio.codec = main_codec;
    capabilities.audio.codecs.push_back(main_codec);
    auto optional = Member(audio, "optional");
    if (!IsObject(optional)) {
        OWT_LOG(kInfo, "No optional audio info available");
    } else if (auto formats = Member(optional, "format"); !IsArray(formats)) {
        OWT_LOG(kInfo, "Invalid optional audio info");
    } else {
        for (auto& entry : formats->GetVector()) {
            AudioCodecSpec codec;
            // One unreadable entry rejects the whole stream, although a missing optional section
            // or format list is merely logged. ParseVideo is milder and skips entries that are not
            // objects.
            if (!read_codec(entry, true, codec))
                return false;
            capabilities.audio.codecs.push_back(codec);
        }
    }
    out.present = true;
    return true;
}

bool ParseVideo(const sio::message::ptr& media, const std::string& id, owt::base::StreamPublishSettings& settings,
                owt::base::StreamSubscribeCapabilities& capabilities, ParsedAudio& out)
{
    auto video = Member(media, "video");
    if (!IsObject(video)) {
        OWT_LOG(kInfo, "No video in stream " + id);
        return true;
    }
    out.source = TextOf(video, "source");
    out.status = TextOf(video, "status");
    auto format = Member(video, "format");
    if (!IsObject(format)) {
        OWT_LOG(kError, "Invalid video format info.");
        return false;
    }
    // TextOf turns a missing codec name into empty text, which becomes kUnknown. The stream is
    // kept, where ParseAudio would reject it.
    VideoCodecSpec main_codec(VideoCodecFromName(TextOf(format, "codec")), TextOf(format, "profile"));
    settings.video.codec = main_codec;
    capabilities.video.codecs.push_back(main_codec);

    auto& caps = capabilities.video;
    if (auto parameters = Member(video, "parameters"); IsObject(parameters)) {
        if (auto resolution = Member(parameters, "resolution"); IsObject(resolution)) {
            owt::base::Resolution r { uint32_t(IntegerOf(resolution, "width")),
                                      uint32_t(IntegerOf(resolution, "height")) };
            settings.video.resolution = r;
            caps.resolutions.push_back(r);
        }
        // The test asks only whether the member exists. A value of 30 is stored as 30.0, but one
        // with a fraction, such as 29.97, is not an integer message and is stored as 0 in both
        // places.
        if (Member(parameters, "framerate")) {
            settings.video.frame_rate = double(IntegerOf(parameters, "framerate"));
            caps.frame_rates.push_back(settings.video.frame_rate);
        }
        // Only a publish setting: the capabilities describe bitrates as multipliers, read from the
        // optional section below, so nothing is added to caps here.
        if (Member(parameters, "bitrate"))
            settings.video.bitrate = uint32_t(IntegerOf(parameters, "bitrate"));
        if (Member(parameters, "keyFrameInterval")) {
            settings.video.keyframe_interval = uint32_t(IntegerOf(parameters, "keyFrameInterval"));
            caps.keyframe_intervals.push_back(settings.video.keyframe_interval);
        }
    }
    // Optional values are appended behind the main ones, so the first entry of each capability
    // list is the stream's own value whenever the main section gave one. A missing or mistyped
    // list is passed over without rejecting the stream.
    if (auto optional = Member(video, "optional"); IsObject(optional)) {
        if (auto formats = Member(optional, "format"); IsArray(formats)) {
            for (auto& entry : formats->GetVector()) {
                if (IsObject(entry))
                    caps.codecs.emplace_back(VideoCodecFromName(TextOf(entry, "codec")), TextOf(entry, "profile"));
            }
        }
        if (auto parameters = Member(optional, "parameters"); IsObject(parameters)) {
            if (auto list = Member(parameters, "resolution"); IsArray(list)) {
                for (auto& r : list->GetVector()) {
                    if (IsObject(r))
                        caps.resolutions.push_back({ uint32_t(IntegerOf(r, "width")), uint32_t(IntegerOf(r, "height")) });
                }
            }
            if (auto list = Member(parameters, "framerate"); IsArray(list)) {
                for (auto& f : list->GetVector())
                    caps.frame_rates.push_back(f->Is(Flag::integer) ? double(f->GetInt()) : 0.0);
            }
            if (auto list = Member(parameters, "bitrate"); IsArray(list)) {
                // Here the entries are multiplier texts such as "x0.8", not numbers. Entries of
                // another type are skipped silently and unreadable texts with a warning, so the
                // list can end up shorter than the one the server sent.
                for (auto& b : list->GetVector()) {
                    if (!IsString(b))
                        continue;
                    if (auto value = ReadMultiplier(b->GetString()))
                        caps.bitrate_multipliers.push_back(*value);
                    else
                        OWT_LOG(kWarning, "Skipped an unreadable bitrate multiplier \"" + b->GetString() + "\"");
                }
            }
            if (auto list = Member(parameters, "keyFrameInterval"); IsArray(list)) {
                for (auto& k : list->GetVector())
                    caps.keyframe_intervals.push_back(k->Is(Flag::integer) ? uint32_t(k->GetInt()) : 0u);
            }
        }
    }
    out.present = true;
    return true;
}

} // namespace

std::shared_ptr<ConferenceClient> ConferenceClient::Create(const ConferenceClientSettings& configuration)
{
    return Create(configuration, std::make_shared<ConferenceSocketSignalingChannel>());
}

std::shared_ptr<ConferenceClient> ConferenceClient::Create(const ConferenceClientSettings& configuration,
                                                           std::shared_ptr<ConferenceSocketSignalingChannel> channel)
{
    // The client has to be owned by a shared_ptr: its callbacks capture weak_from_this, and with
    // no owner every lock of that pointer would fail and the results would be dropped without a
    // sign.
    return std::shared_ptr<ConferenceClient>(new ConferenceClient(configuration, std::move(channel)));
}

ConferenceClient::ConferenceClient(const ConferenceClientSettings& configuration,
                                   std::shared_ptr<ConferenceSocketSignalingChannel> channel)
    : m_configuration(configuration),
      m_event_queue(std::make_shared<rtc::TaskQueue>(kEventQueueName, rtc::TaskQueue::Priority::NORMAL)),
      m_signaling_channel(std::move(channel))
{
}

ConferenceClient::~ConferenceClient()
{
    if (m_signaling_channel) {
        // The network thread is gone once this returns; only then is the observer list safe to touch.
        m_signaling_channel->CloseSocketSync();
        m_signaling_channel->RemoveObserver(*this);
    }
    // The queue's tasks hold no client; what is still queued is dropped with it.
    m_event_queue.reset();
}

// The list holds plain pointers, and so do the tasks that OnUserJoined and AddRemoteStream post.
// An observer must therefore outlive its registration and also the tasks already queued for it
// when it is removed.
void ConferenceClient::AddObserver(ConferenceClientObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    if (std::find(m_observers.begin(), m_observers.end(), &observer) != m_observers.end()) {
        OWT_LOG(kInfo, "Adding duplicate observer.");
        return;
    }
    m_observers.push_back(&observer);
}

void ConferenceClient::RemoveObserver(ConferenceClientObserver& observer)
{
    std::lock_guard lock(m_observer_mutex);
    std::erase(m_observers, &observer);
}

void ConferenceClient::AddStreamUpdateObserver(ConferenceStreamUpdateObserver& observer)
{
    std::lock_guard lock(m_stream_update_mutex);
    if (std::find(m_stream_update_observers.begin(), m_stream_update_observers.end(), &observer)
        != m_stream_update_observers.end()) {
        OWT_LOG(kInfo, "Adding duplicate observer.");
        return;
    }
    m_stream_update_observers.push_back(&observer);
}

void ConferenceClient::RemoveStreamUpdateObserver(ConferenceStreamUpdateObserver& observer)
{
    std::lock_guard lock(m_stream_update_mutex);
    std::erase(m_stream_update_observers, &observer);
}

// The callback may be null and is then ignored, which lets internal calls such as the UnPublish
// inside Publish pass no callbacks. Because it runs as a queued task and not inside this call, the
// caller is not re-entered halfway through its work.
void ConferenceClient::PostFailure(const FailureCallback& on_failure, ExceptionType type, const std::string& text)
{
    if (!on_failure)
        return;
    m_event_queue->PostTask([on_failure, type, text] { on_failure(std::make_unique<Exception>(type, text)); });
}

// On null this has already posted the failure, so the caller only returns; posting again would
// give the user two outcomes for one request. CheckSignalingConnected follows the same rule.
bool ConferenceClient::CheckNotNull(const void* pointer, const FailureCallback& on_failure)
{
    if (pointer)
        return true;
    PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Null pointer is not allowed.");
    return false;
}

bool ConferenceClient::CheckSignalingConnected(const FailureCallback& on_failure)
{
    // Set by ParseJoinResult and cleared by OnServerDisconnected and OnDrop. Leave does not clear
    // it, so requests pass this test until the disconnect notice arrives.
    if (m_connected)
        return true;
    PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Conference server is not connected.");
    return false;
}

// Wraps a callback so that it runs on the event queue and not on the thread that completes the
// request. A null callback stays null, so the receiver can still see that none was given. The
// wrapper holds the client weakly: a pending request does not keep the client alive, and once the
// client is gone the callback is dropped.
std::function<void()> ConferenceClient::RunInEventQueue(std::function<void()> callback)
{
    if (!callback)
        return nullptr;
    std::weak_ptr<ConferenceClient> weak = weak_from_this();
    return [weak, callback = std::move(callback)] {
        if (auto self = weak.lock())
            self->m_event_queue->PostTask(callback);
    };
}

// Looks through the subscriptions first and then the publications, taking the two locks one after
// the other and never together. The shared_ptr it returns keeps the channel usable after the lock
// is gone, even if RetireChannel takes it off the list meanwhile. Callers must not hold either
// list lock.
std::shared_ptr<ConferencePeerConnectionChannel> ConferenceClient::FindChannelBySession(const std::string& session_id)
{
    {
        std::lock_guard lock(m_subscribe_mutex);
        for (auto& c : m_subscribe_channels) {
            if (c->GetSessionId() == session_id)
                return c;
        }
    }
    {
        std::lock_guard lock(m_publish_mutex);
        for (auto& c : m_publish_channels) {
            if (c->GetSessionId() == session_id)
                return c;
        }
    }
    OWT_LOG(kError, "Cannot find PeerConnectionChannel for specific session");
    return nullptr;
}

// Null until a join reply with valid user data has been read. The copy keeps the object alive for
// the caller, but the lock covers only the fetching of the pointer, not what is done with the
// object afterwards.
std::shared_ptr<ConferenceInfo> ConferenceClient::RoomInformation()
{
    std::lock_guard lock(m_room_mutex);
    return m_room_info;
}

std::shared_ptr<owt::base::RemoteStream> ConferenceClient::AddedStream(const std::string& id)
{
    std::lock_guard lock(m_added_streams_mutex);
    auto it = m_added_streams.find(id);
    return it == m_added_streams.end() ? nullptr : it->second;
}

// The kinds are given out by AddRemoteStream: 1 for a forwarded stream, 2 for screen sharing or a
// stream of type "streaming", 3 for a mixed stream. 0 means that the id is not known, and
// Subscribe and HandleStreamUpdate refuse such a stream.
int32_t ConferenceClient::AddedStreamKind(const std::string& id)
{
    std::lock_guard lock(m_added_streams_mutex);
    auto it = m_added_stream_kinds.find(id);
    return it == m_added_stream_kinds.end() ? 0 : it->second;
}

void ConferenceClient::Join(const std::string& token, JoinCallback on_success, FailureCallback on_failure)
{
    if (m_connected) {
        PostFailure(on_failure, ExceptionType::kConferenceAlreadyConnected, "Already connected to conference server.");
        return;
    }
    std::string sent_token = token;
    // A token that is not Base64 text is encoded before it is sent, so both forms are accepted;
    // one that already is Base64 goes out unchanged and is not encoded twice.
    if (!ConferenceSocketSignalingChannel::IsBase64Text(token)) {
        OWT_LOG(kWarning, "Passing token with Base64 decoded is deprecated, please pass it without modification.");
        sent_token = netkit::Base64Encode(token);
    }
    // A duplicate is ignored by the channel, so a second Join adds nothing.
    m_signaling_channel->AddObserver(*this);
    std::weak_ptr<ConferenceClient> weak = weak_from_this();
    // Connect only starts the login. The reply is handled by ParseJoinResult if the client still
    // exists then; if it does not, neither callback is called from here.
    m_signaling_channel->Connect(
        sent_token,
        [weak, on_success, on_failure](sio::message::ptr result) {
            if (auto self = weak.lock())
                self->ParseJoinResult(std::move(result), on_success, on_failure);
        },
        on_failure);
    // Started at once, without waiting for the login reply. Leave is the counterpart that clears
    // and stops the hub.
    CsrcHub::Get().Start();
}

// Reads the login reply in a fixed order: own identity, room id, participants, streams. Without a
// valid identity or room id the join is reported as failed. Missing participant or stream lists
// are only logged, and the join still succeeds with what was read. on_success is posted last, so
// its receiver finds the room already filled.
void ConferenceClient::ParseJoinResult(sio::message::ptr result, JoinCallback on_success, FailureCallback on_failure)
{
    // The login did succeed: Leave must still be able to end it, whatever the reply holds.
    m_connected = true;
    auto id = Member(result, "id");
    auto user = Member(result, "user");
    auto role = Member(result, "role");
    if (!IsString(id) || !IsString(user) || !IsString(role)) {
        OWT_LOG(kError, "Room info doesn't contain participant's ID/uerID/role.");
        PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Received invalid user info from MCU.");
        return;
    }
    const std::string self_id = id->GetString();
    std::shared_ptr<ConferenceInfo> info;
    {
        std::lock_guard lock(m_room_mutex);
        if (!m_room_info) {
            m_room_info = std::make_shared<ConferenceInfo>();
            // The own ptid is not part of the identity fields, so it starts empty and is filled
            // below from the entry in the participant list that carries the same id.
            m_room_info->self = std::make_shared<Participant>(self_id, "", role->GetString(), user->GetString(),
                                                              "UnKnow");
        }
        info = m_room_info;
    }
    auto room = Member(result, "room");
    auto room_id = Member(room, "id");
    if (!IsString(room_id)) {
        // Left open by the server's reply; the caller hears one outcome.
        PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Received invalid room info from MCU.");
        return;
    }
    {
        std::lock_guard lock(m_room_mutex);
        info->id = room_id->GetString();
    }
    auto participants = Member(room, "participants");
    if (IsArray(participants)) {
        const auto& entries = participants->GetVector();
        for (auto& entry : entries) {
            std::unique_ptr<Participant> p;
            if (ParseUser(entry, p) && p->Id() == self_id && info->self) {
                info->self->SetPtid(p->Ptid());
                break;
            }
        }
        if (!entries.empty()) {
            std::unique_ptr<Participant> first;
            if (ParseUser(entries.front(), first))
                info->AppendParticipant(std::move(first));
            else
                // One outcome per Join: the room is joined, so the success below stands alone.
                OWT_LOG(kError, "Failed to parse current user's info");
        }
        // With joining true the participants enter the room without an OnParticipantJoined notice:
        // people already present are found in the ConferenceInfo given to on_success. The same
        // flag silences AddRemoteStream for the existing streams.
        for (auto& entry : entries)
            OnUserJoined(entry, true);
    } else {
        OWT_LOG(kWarning, "Room info doesn't contain valid users.");
    }
    auto streams = Member(room, "streams");
    if (IsArray(streams)) {
        for (auto& entry : streams->GetVector()) {
            OWT_LOG(kInfo, "Find streams in the conference.");
            AddRemoteStream(entry, true);
        }
    } else {
        OWT_LOG(kWarning, "Room info doesn't contain valid streams.");
    }
    if (on_success)
        m_event_queue->PostTask([on_success, info] { on_success(info); });
}

// The four listed keys must be strings, though they may be empty; "platform" may be missing and
// then reads empty. On false the output is left as it was, so callers must test the result before
// using it.
bool ConferenceClient::ParseUser(const sio::message::ptr& description, std::unique_ptr<Participant>& participant)
{
    if (!IsObject(description))
        return false;
    for (const char* key : { "id", "user", "role", "ptid" }) {
        if (!IsString(description->Find(key)))
            return false;
    }
    participant = std::make_unique<Participant>(TextOf(description, "id"), TextOf(description, "ptid"),
                                                TextOf(description, "role"), TextOf(description, "user"),
                                                TextOf(description, "platform"));
    return true;
}

// Handles both the initial list of a join and later arrivals. A description that ParseUser refuses
// is dropped without a log line.
void ConferenceClient::OnUserJoined(sio::message::ptr user, bool joining)
{
    std::unique_ptr<Participant> parsed;
    if (!ParseUser(user, parsed))
        return;
    std::shared_ptr<Participant> participant(std::move(parsed));
    if (auto info = RoomInformation())
        info->AddParticipant(participant);
    if (joining)
        return;
    // The lock protects the list while the tasks are posted, not while the observers run. Each
    // task carries its own shared reference, so the participant lives until the last observer has
    // been told, even if the user leaves in between.
    std::lock_guard lock(m_observer_mutex);
    for (auto* o : m_observers)
        m_event_queue->PostTask([o, participant] { o->OnParticipantJoined(participant); });
}

void ConferenceClient::OnUserLeft(sio::message::ptr user)
{
    if (!IsString(user))
        return;
    auto info = RoomInformation();
    if (!info)
        return;
    // The notice goes out first, while the room still lists the participant; after the removal the
    // id would find nothing.
    info->NotifyParticipantLeft(user->GetString());
    info->RemoveParticipantById(user->GetString());
}

// Compares the server's full list with the room by id. With a and b in the room and b and c
// listed, a leaves, b is not touched and c joins; changed fields of b are not taken over. Without
// room information the known set is empty, so each listed participant counts as new.
void ConferenceClient::OnParticipantsUpdated(const ParticipantFields& participants)
{
    std::set<std::string> current;
    if (auto info = RoomInformation()) {
        for (auto& id : info->ParticipantIds())
            current.insert(id);
    }
    std::set<std::string> listed;
    for (auto& [id, fields] : participants)
        listed.insert(id);
    for (auto& id : current) {
        if (!listed.count(id))
            OnUserLeft(sio::message::MakeString(id));
    }
    for (auto& id : listed) {
        if (current.count(id))
            continue;
        const auto& fields = participants.at(id);
        auto description = sio::message::MakeObject();
        // A field the server did not send is set to empty text instead of being left out, because
        // ParseUser refuses a description in which id, user, role or ptid is missing.
        for (const char* key : { "id", "user", "role", "platform", "ptid" }) {
            auto it = fields.find(key);
            description->Set(key, it == fields.end() ? std::string() : it->second);
        }
        OnUserJoined(description, false);
    }
}

// Attributes are extra data: if they are missing or malformed the result is an empty map and the
// stream is still accepted. Members that are not strings are skipped one by one.
owt::base::Stream::AttributeMap ConferenceClient::ParseStreamAttributes(const sio::message::ptr& info)
{
    owt::base::Stream::AttributeMap attributes;
    auto value = IsObject(info) ? info->Find("attributes") : nullptr;
    if (!value) {
        OWT_LOG(kWarning, "Cannot find attributes info.");
        return attributes;
    }
    if (!value->Is(Flag::object)) {
        OWT_LOG(kWarning, "Incorrect attribute format.");
        return attributes;
    }
    for (auto& [key, member] : value->GetMap()) {
        if (IsString(member))
            attributes[key] = member->GetString();
    }
    return attributes;
}

// Turns a server description into a stream object, stores it under its id and announces it. All
// checks come before the first change to stored state, so a refused description leaves an earlier
// entry of that id as it was. It serves the join reply, new streams and the full replacement that
// HandleStreamUpdate makes for the field ".".
void ConferenceClient::AddRemoteStream(sio::message::ptr description, bool joining)
{
    const std::string id = TextOf(description, "id");
    auto media = Member(description, "media");
    if (!IsObject(media)) {
        OWT_LOG(kError, "Invalid media info from stream " + id + ", this stream will be ignored.");
        return;
    }
    const std::string type = TextOf(description, "type");
    if (type != "mixed" && type != "forward") {
        OWT_LOG(kError, "Invalid stream type.");
        return;
    }
    auto info = Member(description, "info");
    std::string viewport;
    std::string owner;
    owt::base::Stream::AttributeMap attributes;
    // A mixed stream needs only its label, and a missing info object merely leaves that empty. A
    // forwarded stream must have the info object, since its owner and attributes come from there.
    if (type == "mixed") {
        viewport = TextOf(info, "label");
    } else {
        if (!IsObject(info)) {
            OWT_LOG(kError, "Invalid publication info from stream " + id + ", this stream will be ignored");
            return;
        }
        owner = TextOf(info, "owner");
        attributes = ParseStreamAttributes(info);
    }
    owt::base::StreamPublishSettings settings;
    owt::base::StreamSubscribeCapabilities capabilities;
    ParsedAudio audio;
    ParsedAudio video;
    if (!ParseAudio(media, id, settings, capabilities, audio))
        return;
    if (!ParseVideo(media, id, settings, capabilities, video))
        return;

    std::shared_ptr<owt::base::RemoteStream> stream;
    std::shared_ptr<RemoteMixedStream> mixed;
    int32_t kind = 0;
    if (type == "forward") {
        const auto audio_kind = Lookup(AudioSourceTable(), audio.source, AudioSourceKind::kNotReported);
        const auto video_kind = Lookup(VideoSourceTable(), video.source, VideoSourceKind::kNotReported);
        stream = std::make_shared<owt::base::RemoteStream>(id, owner, capabilities, settings);
        stream->SetAttributes(attributes);
        stream->SetSource({ audio_kind, video_kind });
        // Copies only the texts that are present, so a missing one does not overwrite what the
        // stream already has. The "type" read here belongs to the info object and is not the
        // "mixed" or "forward" tested above.
        auto set_info_texts = [&] {
            if (!IsObject(info))
                return;
            if (auto v = info->Find("type"); IsString(v))
                stream->SetType(v->GetString());
            if (auto v = info->Find("owner"); IsString(v))
                stream->SetOwner(v->GetString());
            if (auto v = info->Find("url"); IsString(v))
                stream->SetUrl(v->GetString());
        };
        if (video.source == "screen-cast") {
            OWT_LOG(kInfo, "OnStreamAdded: screen stream.");
            stream->SetHasAudio(audio.present);
            // The source text is filled only from a video section, and a section that fails to
            // parse has already ended the function, so video is known to be there.
            stream->SetHasVideo(true);
            if (auto share = Member(description, "shareInfo"); IsObject(share)) {
                if (auto user = share->Find("user"); IsObject(user)) {
                    if (auto v = user->Find("cid"); IsString(v))
                        stream->SetCid(v->GetString());
                    if (auto v = user->Find("uid"); IsString(v))
                        stream->SetUid(v->GetString());
                    if (auto v = user->Find("name"); IsString(v))
                        stream->SetName(v->GetString());
                }
                if (auto v = share->Find("platform"); IsString(v))
                    stream->SetPlatform(v->GetString());
            }
            set_info_texts();
            kind = 2;
        } else {
            stream->SetHasAudio(audio.present);
            stream->SetHasVideo(video.present);
            stream->SetStatus(owt::base::TrackKind::kAudio, StatusOf(audio.status));
            stream->SetStatus(owt::base::TrackKind::kVideo, StatusOf(video.status));
            set_info_texts();
            kind = 1;
            // Has to follow set_info_texts, which sets the type tested here. Such a stream then
            // counts as screen sharing, and the sources found in the tables are overwritten.
            if (stream->Type() == "streaming") {
                stream->SetSource({ AudioSourceKind::kScreenCast, VideoSourceKind::kScreenCast });
                kind = 2;
            }
        }
    } else {
        OWT_LOG(kInfo, "OnStreamAdded: mixed stream.");
        mixed = std::make_shared<RemoteMixedStream>(id, "mcu", viewport, capabilities, settings);
        mixed->SetHasAudio(audio.present);
        mixed->SetHasVideo(video.present);
        // The mixed video source is what later makes Subscribe connect the channel to the CSRC
        // hub.
        mixed->SetSource({ AudioSourceKind::kMixed, VideoSourceKind::kMixed });
        stream = mixed;
        kind = 3;
    }
    {
        // Both maps change under one lock so that an id has a stream and a kind together;
        // OnStreamRemoved erases the two in the same way.
        std::lock_guard lock(m_added_streams_mutex);
        m_added_streams[id] = stream;
        m_added_stream_kinds[id] = kind;
    }

    // Held to the end of the function and taken before m_observer_mutex. Code that needs both
    // locks must keep this order, or two threads could each wait for the other.
    std::lock_guard update_lock(m_stream_update_mutex);
    bool updated = false;
    if (auto room = RoomInformation())
        room->AddOrUpdateStream(stream, updated);
    if (joining)
        return;
    // A mixed stream is announced each time it gets here, even when it replaces an earlier one. A
    // forwarded stream is announced only if AddOrUpdateStream did not report an update, so a
    // replacement through the field "." gives no second OnStreamAdded for it.
    if (mixed) {
        std::lock_guard lock(m_observer_mutex);
        for (auto* o : m_observers)
            m_event_queue->PostTask([o, mixed] { o->OnStreamAdded(mixed); });
    } else if (!updated) {
        std::lock_guard lock(m_observer_mutex);
        for (auto* o : m_observers)
            m_event_queue->PostTask([o, stream] { o->OnStreamAdded(stream); });
    }
}

// The channels leave the lists under their locks and are stopped and released
// after them: a channel calls the client (a route change takes the subscribe
// lock) while it holds its own observer lock.
void ConferenceClient::ReleaseChannels(bool stop_subscriptions)
{
    std::vector<std::shared_ptr<ConferencePeerConnectionChannel>> publications;
    std::vector<std::shared_ptr<ConferencePeerConnectionChannel>> subscriptions;
    {
        std::lock_guard lock(m_publish_mutex);
        m_publication_labels.clear();
        publications.swap(m_publish_channels);
    }
    {
        std::lock_guard lock(m_subscribe_mutex);
        subscriptions.swap(m_subscribe_channels);
    }
    for (auto& c : publications) {
        // The client stops observing before the channel is stopped, so notices set off by the stop
        // do not come back here.
        c->RemoveObserver(*this);
        c->StopPeerConnection(true);
    }
    for (auto& c : subscriptions) {
        c->RemoveObserver(*this);
        // OnDrop passes false: its subscription channels are released without an explicit stop,
        // while publications are stopped in either case.
        if (stop_subscriptions)
            c->StopPeerConnection(true);
    }
}

// The local channels are torn down before the server is told. From that point FindChannelBySession
// finds none of the old sessions, even if the disconnect request fails later.
void ConferenceClient::Leave(std::function<void()> on_success, FailureCallback on_failure)
{
    if (!CheckSignalingConnected(on_failure))
        return;
    // The subscription streams stay until the disconnect notice.
    ReleaseChannels(true);
    CsrcHub::Get().Clear();
    CsrcHub::Get().Stop();
    m_signaling_channel->Disconnect(RunInEventQueue(std::move(on_success)), on_failure);
}

void ConferenceClient::Send(const std::string& message, const std::string& receiver,
                            std::function<void()> on_success, FailureCallback on_failure)
{
    if (!CheckSignalingConnected(on_failure))
        return;
    m_signaling_channel->SendCustomMessage(message, receiver, RunInEventQueue(std::move(on_success)), on_failure);
}

void ConferenceClient::OnServerDisconnected()
{
    // Cleared before the teardown, so that a request arriving meanwhile is refused and does not
    // add a channel to a list that is just being emptied.
    m_connected = false;
    ReleaseChannels(true);
    {
        std::lock_guard lock(m_subscribe_mutex);
        m_subscription_streams.clear();
    }
    ForEachObserver([](ConferenceClientObserver& o) { o.OnServerDisconnected(); });
}

void ConferenceClient::OnDrop(const std::string& participant, const std::string& origin)
{
    m_connected = false;
    ReleaseChannels(false);
    {
        std::lock_guard lock(m_subscribe_mutex);
        m_subscription_streams.clear();
    }
    // Each observer gets fresh copies, so whatever it does to its arguments does not reach the
    // next one. The room status, recording, message and trace notices below follow the same
    // pattern.
    ForEachObserver([&](ConferenceClientObserver& o) {
        std::string p = participant;
        std::string r = origin;
        o.OnServerChanged(p, r);
    });
}

void ConferenceClient::OnServerConnected(std::unordered_map<std::string, bool>& flags)
{
    // Here the observers all receive the caller's own map and no copy, so a change made by one is
    // seen by the next and by the caller.
    ForEachObserver([&](ConferenceClientObserver& o) { o.OnServerConnected(flags); });
}

void ConferenceClient::OnServerReconnecting()
{
    ForEachObserver([](ConferenceClientObserver& o) { o.OnServerReconnecting(); });
}

void ConferenceClient::OnRoomStatus(const std::string& data, const std::string& status, const std::string& operates,
                                    const int32_t& delete_reason)
{
    ForEachObserver([&](ConferenceClientObserver& o) {
        std::string d = data, s = status, op = operates;
        int32_t reason = delete_reason;
        o.OnRoomStatusChange(d, s, op, reason);
    });
}

void ConferenceClient::OnRecording(const std::string& id, const std::string& status)
{
    ForEachObserver([&](ConferenceClientObserver& o) {
        std::string i = id, s = status;
        o.OnRecordingNotify(i, s);
    });
}

void ConferenceClient::OnPexipStreamUpdate(const std::string& stream, const std::string& status)
{
    ForEachObserver([&](ConferenceClientObserver& o) {
        std::string a = stream, b = status;
        o.OnPexipStreamUpdate(a, b);
    });
}

void ConferenceClient::OnCustomMessage(const std::string& from, const std::string& message, const std::string& to)
{
    OWT_LOG(kInfo, "ConferenceClient OnCustomMessage");
    ForEachObserver([&](ConferenceClientObserver& o) {
        // The argument order differs between the two interfaces: this handler takes sender,
        // message, receiver, while the observers take message, sender, receiver. All are strings,
        // so the compiler would not notice a swap.
        std::string m = message, f = from, t = to;
        o.OnMessageReceived(m, f, t);
    });
}

// --- publishing and subscribing ---

owt::base::PeerConnectionChannelSettings ConferenceClient::ChannelSettings() const
{
    using PC = webrtc::PeerConnectionInterface;
    owt::base::PeerConnectionChannelSettings settings;
    for (const auto& server : m_configuration.ice_servers) {
        PC::IceServer ice;
        ice.urls = server.urls;
        ice.username = server.username;
        ice.password = server.password;
        settings.rtc_configuration.servers.push_back(std::move(ice));
    }
    // Only the value 2 selects the low-cost policy; any other number, also one out of range, means
    // all networks.
    settings.rtc_configuration.candidate_network_policy = m_configuration.candidate_network_policy == 2
        ? PC::kCandidateNetworkPolicyLowCost
        : PC::kCandidateNetworkPolicyAll;
    // Candidates are gathered for as long as the connection lasts, so that it can move to a
    // network that appears after the start.
    settings.rtc_configuration.continual_gathering_policy = PC::GATHER_CONTINUALLY;
    return settings;
}

namespace {

// Created or truncated, read and write, for this process only; -1 when it cannot be made.
int OpenDumpFile(const std::string& path)
{
    return ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
}

} // namespace

// Applies the options that publishing and subscribing have in common, before the channel is listed
// and starts to negotiate. The suffix keeps the event logs of the two directions apart: the name
// "call" becomes "call_send" when publishing and "call_recv" when subscribing.
template <class Options>
void ConferenceClient::PrepareChannel(ConferencePeerConnectionChannel& channel, const Options& options,
                                      const char* log_suffix)
{
    webrtc::BitrateSettings bitrate;
    bitrate.min_bitrate_bps = options.min_bitrate_bps;
    bitrate.start_bitrate_bps = options.start_bitrate_bps;
    bitrate.max_bitrate_bps = options.max_bitrate_bps;
    channel.SetBitrate(bitrate);
    // A file the layer does not take is closed here; it keeps the files it takes.
    if (options.audio_dump) {
        // A failed open is passed on as -1 and left to the channel to refuse; the test for file >=
        // 0 then keeps close from being called on it.
        const int file = OpenDumpFile(options.audio_dump_file);
        if (!channel.StartAecDump(file, options.audio_dump_max_size) && file >= 0)
            ::close(file);
    }
    if (options.event_log) {
        const int file = OpenDumpFile(options.event_log_name + log_suffix);
        if (!channel.StartRtcEventLog(file, -1) && file >= 0)
            ::close(file);
    }
}

// Checks the request, ends a running publication of the same stream, then creates a channel, lists
// it and lets it negotiate. Each failed check posts one failure and leaves everything unchanged.
// on_success is called when the channel reports its session id, and it receives a publication
// object tied to that id.
void ConferenceClient::Publish(std::shared_ptr<owt::base::LocalStream> stream,
                               const owt::base::PublishOptions& options, PublishCallback on_success,
                               FailureCallback on_failure)
{
    if (!CheckNotNull(stream.get(), on_failure)) {
        OWT_LOG(kError, "Local stream cannot be nullptr.");
        return;
    }
    auto* media = stream->MediaStream();
    if (!CheckNotNull(media, on_failure)) {
        OWT_LOG(kError, "Cannot publish a local stream without media stream.");
        return;
    }
    // One track of either sort is enough; only a stream with neither is refused.
    if (media->GetAudioTracks().empty() && media->GetVideoTracks().empty()) {
        OWT_LOG(kError, "Cannot publish a local stream without audio & video");
        PostFailure(on_failure, ExceptionType::kConferenceUnknown,
                    "Publishing local stream with neither audio nor video.");
        return;
    }
    if (!CheckSignalingConnected(on_failure)) {
        OWT_LOG(kError, "Signaling channel disconnected.");
        return;
    }
    const std::string stream_id = stream->Id();
    // The session id is copied out under the lock and used after it, because UnPublish looks the
    // channel up again and takes the same mutex. UnPublish only starts the ending of the old
    // session: the new channel is created without waiting for it.
    std::string running;
    {
        std::lock_guard lock(m_publish_mutex);
        for (auto& c : m_publish_channels) {
            if (c->GetPublishedStreamId() == stream_id) {
                running = c->GetSessionId();
                break;
            }
        }
    }
    // A stream is never published twice at once.
    if (!running.empty())
        UnPublish(running, nullptr, nullptr);

    auto settings = ChannelSettings();
    settings.audio.insert(settings.audio.end(), options.audio.begin(), options.audio.end());
    settings.video.insert(settings.video.end(), options.video.begin(), options.video.end());
    // A local streaming source needs the custom factory, so it overrides whatever options.factory
    // asks for.
    const int factory_kind = stream->Source().audio == AudioSourceKind::kLocalStreaming
        ? int(owt::base::FactoryKind::kCustom)
        : int(options.factory);
    auto channel = ConferencePeerConnectionChannel::Create(settings, m_signaling_channel, m_event_queue,
                                                           factory_kind, false);
    PrepareChannel(*channel, options, "_send");
    channel->AddObserver(*this);
    {
        // Listed before the negotiation starts, so that OnSignalingMessage can find the channel
        // when the server's answer comes in.
        std::lock_guard lock(m_publish_mutex);
        m_publish_channels.push_back(channel);
    }
    // The callback holds the client weakly, so a pending publication does not keep it alive. If
    // the client is gone when the session id arrives, on_success is not called.
    std::weak_ptr<ConferenceClient> weak = weak_from_this();
    channel->Publish(stream, options,
                     [weak, on_success, stream_id](std::string session_id) {
                         auto self = weak.lock();
                         if (!self || !on_success)
                             return;
                         on_success(std::make_shared<ConferencePublication>(self, session_id, stream_id));
                     },
                     on_failure);
}

void ConferenceClient::Subscribe(std::shared_ptr<owt::base::RemoteStream> stream, SubscribeCallback on_success,
                                 FailureCallback on_failure)
{
    Subscribe(std::move(stream), SubscribeOptions(), std::move(on_success), std::move(on_failure));
}

// Runs the same steps as Publish for a remote stream: check, end a running subscription of that
// stream, create, list, negotiate. The stream must still be in the room, and the codecs offered
// are the ones named in the options.
void ConferenceClient::Subscribe(std::shared_ptr<owt::base::RemoteStream> stream, const SubscribeOptions& options,
                                 SubscribeCallback on_success, FailureCallback on_failure)
{
    if (!CheckNotNull(stream.get(), on_failure)) {
        OWT_LOG(kError, "Local stream cannot be nullptr.");
        return;
    }
    if (!CheckSignalingConnected(on_failure))
        return;
    const std::string stream_id = stream->Id();
    OWT_LOG(kInfo, "Stream ID: " + stream_id);
    // The object alone proves nothing: a caller may still hold a RemoteStream that OnStreamRemoved
    // has already taken out of the maps, and its kind then reads 0.
    if (AddedStreamKind(stream_id) == 0) {
        PostFailure(on_failure, ExceptionType::kConferenceUnknown,
                    "Subscribing an invalid stream. Please check whether this stream is removed.");
        return;
    }
    if (options.audio.disabled && options.video.disabled) {
        PostFailure(on_failure, ExceptionType::kConferenceUnknown,
                    "Subscribing with both audio and video disabled is not allowed.");
        return;
    }
    std::string running;
    {
        std::lock_guard lock(m_subscribe_mutex);
        for (auto& c : m_subscribe_channels) {
            if (c->GetSubscribedStreamId() == stream_id) {
                running = c->GetSessionId();
                break;
            }
        }
    }
    // No callbacks are passed, so the caller hears nothing about the old subscription and gets the
    // outcome of the new one only.
    if (!running.empty())
        UnSubscribe(running, nullptr, nullptr);

    auto settings = ChannelSettings();
    for (const auto& codec : options.audio.codecs)
        settings.audio.emplace_back(codec, 0);
    for (const auto& codec : options.video.codecs)
        settings.video.emplace_back(codec, 0, false);
    const auto source = stream->Source();
    // The first match decides: a shared factory, if asked for, wins over the custom one for local
    // streaming sources, and the normal one is left for the rest.
    int factory_kind = int(owt::base::FactoryKind::kNormal);
    if (options.shared_factory)
        factory_kind = int(owt::base::FactoryKind::kShared);
    else if (source.audio == AudioSourceKind::kLocalStreaming)
        factory_kind = int(owt::base::FactoryKind::kCustom);
    // Only the video source is looked at. It is kMixed for streams that AddRemoteStream built as
    // mixed, and for forwarded ones whose source text is "mcu".
    const bool join_csrc_hub = source.video == VideoSourceKind::kMixed;
    auto channel = ConferencePeerConnectionChannel::Create(settings, m_signaling_channel, m_event_queue,
                                                           factory_kind, join_csrc_hub);
    PrepareChannel(*channel, options, "_recv");
    channel->AddObserver(*this);
    {
        std::lock_guard lock(m_subscribe_mutex);
        m_subscribe_channels.push_back(channel);
    }
    std::weak_ptr<ConferenceClient> weak = weak_from_this();
    channel->Subscribe(stream, options,
                       [weak, on_success, stream_id](std::string session_id) {
                           auto self = weak.lock();
                           if (!self || !on_success)
                               return;
                           on_success(std::make_shared<ConferenceSubscription>(self, session_id, stream_id));
                       },
                       on_failure);
}

// Takes one finished session off its list and shuts its channel down. The flag picks the mutex and
// the list together, so the two must stay paired. An unknown id is harmless: the channel pointer
// stays null and nothing is stopped.
void ConferenceClient::RetireChannel(const std::string& session_id, bool publication)
{
    auto& mutex = publication ? m_publish_mutex : m_subscribe_mutex;
    auto& channels = publication ? m_publish_channels : m_subscribe_channels;
    std::shared_ptr<ConferencePeerConnectionChannel> channel;
    {
        std::lock_guard lock(mutex);
        auto it = std::find_if(channels.begin(), channels.end(),
                               [&](const auto& c) { return c->GetSessionId() == session_id; });
        if (it != channels.end()) {
            // The reference is moved out before the entry is erased. If it is the last one, the
            // channel is destroyed at the end of the function, when the list lock is no longer
            // held.
            channel = std::move(*it);
            channels.erase(it);
        }
        if (!publication)
            m_subscription_streams.erase(session_id);
    }
    // After the lock, as in ReleaseChannels.
    if (channel) {
        channel->RemoveObserver(*this);
        channel->StopPeerConnection(publication);
    }
}

// Shared by UnPublish and UnSubscribe. The channel is asked to end the session and stays on its
// list until it reports success; only then does RetireChannel remove and stop it. If the request
// fails, the channel remains listed and the call can be repeated.
void ConferenceClient::EndSession(const std::string& session_id, bool publication, std::function<void()> on_success,
                                  FailureCallback on_failure)
{
    if (!CheckSignalingConnected(on_failure))
        return;
    auto channel = FindChannelBySession(session_id);
    if (!channel) {
        PostFailure(on_failure, ExceptionType::kConferenceUnknown,
                    publication ? "Invalid publication id." : "Invalid subsciption id.");
        return;
    }
    // The audio dump ends right away, whether or not the request below succeeds.
    channel->StopAecDump();
    std::weak_ptr<ConferenceClient> weak = weak_from_this();
    // Runs when the channel reports success. The user's callback is only queued here, so it may
    // run before or after the channel has left the list. Without a living client there is no queue
    // and no list, and nothing is done.
    auto done = [weak, session_id, publication, on_success] {
        auto self = weak.lock();
        if (!self)
            return;
        if (on_success)
            self->m_event_queue->PostTask(on_success);
        self->RetireChannel(session_id, publication);
    };
    if (publication)
        channel->Unpublish(session_id, std::move(done), std::move(on_failure));
    else
        channel->Unsubscribe(session_id, std::move(done), std::move(on_failure));
}

void ConferenceClient::UnPublish(const std::string& session_id, std::function<void()> on_success,
                                 FailureCallback on_failure)
{
    EndSession(session_id, true, std::move(on_success), std::move(on_failure));
}

void ConferenceClient::UnSubscribe(const std::string& session_id, std::function<void()> on_success,
                                   FailureCallback on_failure)
{
    EndSession(session_id, false, std::move(on_success), std::move(on_failure));
}

// Mutes by pausing and unmutes by playing the tracks of one session. The member function is picked
// from two tables with the same order, so an entry added to one needs its partner at the same
// place in the other.
void ConferenceClient::ControlTracks(const std::string& session_id, owt::base::TrackKind kind, bool mute,
                                     std::function<void()> on_success, FailureCallback on_failure)
{
    using Control = void (ConferencePeerConnectionChannel::*)(ConferencePeerConnectionChannel::DoneCallback,
                                                              ConferencePeerConnectionChannel::FailureCallback);
    // By track kind 1 (audio), 2 (video) and 3 (both).
    static const Control kPause[] = { &ConferencePeerConnectionChannel::PauseAudio,
                                      &ConferencePeerConnectionChannel::PauseVideo,
                                      &ConferencePeerConnectionChannel::PauseAudioVideo };
    static const Control kPlay[] = { &ConferencePeerConnectionChannel::PlayAudio,
                                     &ConferencePeerConnectionChannel::PlayVideo,
                                     &ConferencePeerConnectionChannel::PlayAudioVideo };
    if (!CheckSignalingConnected(on_failure))
        return;
    auto channel = FindChannelBySession(session_id);
    // The range is checked because the value becomes an array index: kind 2 with mute set calls
    // kPause[1], which is PauseVideo, while 0 or 4 would point outside the table.
    const int k = int(kind);
    if (!channel || k < 1 || k > 3) {
        PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Invalid session id or track kind.");
        return;
    }
    ((*channel).*(mute ? kPause : kPlay)[k - 1])(std::move(on_success), std::move(on_failure));
}

void ConferenceClient::Mute(const std::string& session_id, owt::base::TrackKind kind,
                            std::function<void()> on_success, FailureCallback on_failure)
{
    ControlTracks(session_id, kind, true, std::move(on_success), std::move(on_failure));
}

void ConferenceClient::Unmute(const std::string& session_id, owt::base::TrackKind kind,
                              std::function<void()> on_success, FailureCallback on_failure)
{
    ControlTracks(session_id, kind, false, std::move(on_success), std::move(on_failure));
}

// There is no test of m_connected here; finding the channel is enough, since Leave,
// OnServerDisconnected and OnDrop all empty the lists. An unknown session posts a failure.
void ConferenceClient::GetConnectionStats(const std::string& session_id, StatsCallback on_success,
                                          FailureCallback on_failure)
{
    if (auto channel = FindChannelBySession(session_id)) {
        channel->GetConnectionStats(std::move(on_success), std::move(on_failure));
        return;
    }
    PostFailure(on_failure, ExceptionType::kConferenceUnknown, "Stream is not published or subscribed.");
    OWT_LOG(kWarning, "Tried to get connection statistowt from unknown stream.");
}

namespace {

// A channel counts as sending when it has a local stream: a publication.
bool Sends(ConferencePeerConnectionChannel& channel) { return !channel.GetPublishedStreamId().empty(); }

} // namespace

// Sends tells the channel which side is meant: the sending side for a publication, the receiving
// side for a subscription. The two RTP parameter calls below choose in the same way. An unknown
// session is ignored without a sign to the caller.
void ConferenceClient::SetVideoDegradationPreference(const std::string& session_id, int32_t preference)
{
    if (auto channel = FindChannelBySession(session_id))
        channel->SetVideoDegradationPreference(preference, Sends(*channel));
}

// For an unknown session the parameters keep the values the caller passed in.
void ConferenceClient::GetVideoRtpParameters(const std::string& session_id, webrtc::RtpParameters& parameters)
{
    if (auto channel = FindChannelBySession(session_id))
        channel->GetVideoRtpParameters(parameters, Sends(*channel));
}

void ConferenceClient::SetVideoRtpParameters(const std::string& session_id, const webrtc::RtpParameters& parameters)
{
    if (auto channel = FindChannelBySession(session_id))
        channel->SetVideoRtpParameters(parameters, Sends(*channel));
}

bool ConferenceClient::ReplaceVideoTrack(const std::string& session_id, webrtc::VideoTrackInterface* track)
{
    // A null track would leave the senders without one.
    if (!track)
        return false;
    auto channel = FindChannelBySession(session_id);
    return channel && channel->ReplaceVideoTrack(track);
}

// Here the caller names the side and it is not derived from the session, so either side of a
// channel can be asked about. An unknown session gives kNoSsrc.
uint32_t ConferenceClient::GetAudioSsrc(std::string session_id, bool sender)
{
    if (auto channel = FindChannelBySession(session_id))
        return channel->GetAudioSsrc(sender);
    OWT_LOG(kWarning, "Tried to get connection statist owt from unknown stream.");
    return kNoSsrc;
}

uint32_t ConferenceClient::GetVideoSsrc(std::string session_id, bool sender)
{
    if (auto channel = FindChannelBySession(session_id))
        return channel->GetVideoSsrc(sender);
    OWT_LOG(kWarning, "Tried to get connection statist owt from unknown stream.");
    return kNoSsrc;
}

// The callback is handed on as a plain pointer that this client neither stores nor frees, so the
// caller has to manage its lifetime.
void ConferenceClient::RegisterPreEncodeCallback(webrtc::VideoPreEncodeCallback* callback,
                                                 const std::string& session_id)
{
    if (auto channel = FindChannelBySession(session_id))
        channel->RegisterVideoPreEncodeCallback(callback);
    else
        OWT_LOG(kWarning, "Tried to get connection statist owt from unknown stream.");
}

void ConferenceClient::UnRegisterPreEncodeCallback(const std::string& session_id)
{
    if (auto channel = FindChannelBySession(session_id))
        channel->UnregisterVideoPreEncodeCallback();
    else
        OWT_LOG(kWarning, "Tried to get connection statist owt from unknown stream.");
}

// --- the room's stream events and negotiation messages (signalling thread) ---

void ConferenceClient::OnStreamAdded(sio::message::ptr stream) { AddRemoteStream(std::move(stream), false); }

// The test and the erasing happen under one lock, so if the same id is reported twice only the
// first report reaches the room and the observers.
void ConferenceClient::OnStreamRemoved(sio::message::ptr stream)
{
    const std::string id = TextOf(stream, "id");
    bool known;
    {
        std::lock_guard lock(m_added_streams_mutex);
        known = m_added_streams.count(id) && m_added_stream_kinds.count(id);
        if (known) {
            m_added_streams.erase(id);
            m_added_stream_kinds.erase(id);
        }
    }
    if (!known) {
        OWT_LOG(kWarning, "Invalid stream or type.");
        return;
    }
    if (auto info = RoomInformation()) {
        // As with participants, the notice precedes the removal, while the room can still find the
        // stream by its id.
        info->NotifyStreamRemoved(id);
        info->RemoveStreamById(id);
    }
    ForEachStreamUpdateObserver([&](ConferenceStreamUpdateObserver& o) { o.OnStreamRemoved(id); });
}

void ConferenceClient::OnStreamUpdated(sio::message::ptr stream)
{
    // These checks are what HandleStreamUpdate relies on: it calls Find on the update and on its
    // event without testing them. A null message also ends here, so OnStreamAddedOrUpdated can
    // pass on parts the server left out.
    if (!IsObject(stream) || !IsString(stream->Find("id")) || !IsObject(stream->Find("event")))
        return;
    HandleStreamUpdate(stream);
}

// Applies one change, named by the event's "field", to a stream that is already known. A field
// other than the four handled here is ignored without a log line.
void ConferenceClient::HandleStreamUpdate(const sio::message::ptr& update)
{
    const std::string id = TextOf(update, "id");
    if (!AddedStream(id) || AddedStreamKind(id) == 0) {
        OWT_LOG(kWarning, "Invalid stream or type.");
        return;
    }
    auto event = update->Find("event");
    auto field = event->Find("field");
    if (!IsString(field)) {
        OWT_LOG(kWarning, "Invalid stream update event");
        return;
    }
    auto value = event->Find("value");
    const std::string& name = field->GetString();
    if (name == "video.layout") {
        // Only mixed streams, kind 3, have a layout; for other kinds the event is dropped
        // silently.
        if (AddedStreamKind(id) == 3)
            ApplyLayout(id, value);
    } else if (name == "audio.status") {
        ApplyStatus(id, owt::base::TrackKind::kAudio, value);
    } else if (name == "video.status") {
        ApplyStatus(id, owt::base::TrackKind::kVideo, value);
    } else if (name == ".") {
        // The field "." carries a complete description, which replaces the stored stream.
        // AddRemoteStream takes the id from that description and not from the update around it.
        if (!IsObject(value)) {
            OWT_LOG(kWarning, "Invalid VideoInfo update value");
            return;
        }
        AddRemoteStream(value, false);
    }
}

// Reads the layout leniently: an element with missing parts is logged and still added, with
// defaults in the gaps. The list therefore has one region for each element sent, in the same
// order.
void ConferenceClient::ApplyLayout(const std::string& id, const sio::message::ptr& value)
{
    if (!IsArray(value)) {
        OWT_LOG(kWarning, "event doesn't contain valid value.");
        return;
    }
    // On failure the target keeps its value, so a field that could not be read stays at the
    // default of LayoutInfo.
    auto take = [](const sio::message::ptr& m, const char* key, std::string& out) {
        auto v = Member(m, key);
        if (!IsString(v))
            return false;
        out = v->GetString();
        return true;
    };
    std::vector<LayoutInfo> regions;
    for (auto& element : value->GetVector()) {
        LayoutInfo info;
        auto region = Member(element, "region");
        auto area = Member(region, "area");
        if (!IsObject(region) || !IsObject(area)) {
            OWT_LOG(kWarning, "Invalid region type");
        } else {
            // The four area values are expected as texts. One sent as a number is not taken and,
            // unlike the id and shape below, gives no warning.
            take(area, "left", info.left);
            take(area, "top", info.top);
            take(area, "width", info.width);
            take(area, "height", info.height);
        }
        if (!take(region, "id", info.region_id))
            OWT_LOG(kWarning, "Invalid Id");
        if (!take(region, "shape", info.shape))
            OWT_LOG(kWarning, "Invalid shape");
        if (!take(element, "stream", info.stream_id))
            OWT_LOG(kWarning, "Invalid stream id ");
        auto fixed = Member(element, "fixed");
        if (fixed && fixed->Is(Flag::boolean))
            info.fixed = fixed->GetBool();
        else
            OWT_LOG(kWarning, "Invalid fixed");
        auto user = Member(element, "user");
        if (!IsObject(user)) {
            OWT_LOG(kWarning, "Invalid user");
        } else {
            if (!take(user, "uid", info.uid))
                OWT_LOG(kWarning, "Invalid uid");
            if (!take(user, "cid", info.cid))
                OWT_LOG(kWarning, "Invalid cid");
            if (!take(user, "name", info.user_name))
                OWT_LOG(kWarning, "Invalid name");
        }
        regions.push_back(std::move(info));
    }
    // The stream is looked up again because no lock was held since the first check. If it was
    // removed meanwhile, or replaced by one that is not mixed, the layout is dropped.
    auto mixed = std::dynamic_pointer_cast<RemoteMixedStream>(AddedStream(id));
    if (!mixed)
        return;
    mixed->OnActiveInputChanged();
    mixed->OnVideoLayoutChanged(regions);
}

// Takes a status only if it is exactly "active" or "inactive"; other text changes nothing and
// notifies nobody.
void ConferenceClient::ApplyStatus(const std::string& id, owt::base::TrackKind kind, const sio::message::ptr& value)
{
    if (!IsString(value)) {
        OWT_LOG(kWarning, "Invalid stream update data value");
        return;
    }
    const std::string& text = value->GetString();
    if (text != "active" && text != "inactive") {
        OWT_LOG(kWarning, "Invalid stream update status");
        return;
    }
    const bool muted = text == "inactive";
    const auto status = muted ? AudioOrVideoStatusInfo::kInactive : AudioOrVideoStatusInfo::kActive;
    bool changed = false;
    if (auto stream = AddedStream(id)) {
        const auto now = stream->Status();
        const auto current = kind == owt::base::TrackKind::kAudio ? now.audio : now.video;
        // Only the stored status depends on this comparison. If an inactive track is reported
        // inactive again, SetStatus is skipped and a line is printed, but the observers still get
        // OnStreamMuteOrUnmute with muted true. A stream that is no longer known also counts as
        // unchanged.
        changed = current != status;
        if (changed)
            stream->SetStatus(kind, status);
    }
    if (!changed)
        sys::WriteStdout("Stream " + id + " " + text + ": no change\n");
    ForEachStreamUpdateObserver([&](ConferenceStreamUpdateObserver& o) { o.OnStreamMuteOrUnmute(id, kind, muted); });
}

// The first argument is a full description and is used only while the id is new. For a known
// stream it is ignored, and the other two are applied as separate updates, each dropped by
// OnStreamUpdated if it is malformed.
void ConferenceClient::OnStreamAddedOrUpdated(sio::message::ptr info, sio::message::ptr media, sio::message::ptr data)
{
    if (!AddedStream(TextOf(info, "id"))) {
        OnStreamAdded(info);
        return;
    }
    OnStreamUpdated(media);
    OnStreamUpdated(data);
}

// Routes a negotiation message to the channel of its session. The session id is taken from
// "peerId" if that is a string and from "id" otherwise.
void ConferenceClient::OnSignalingMessage(sio::message::ptr message)
{
    std::string session_id = TextOf(message, "peerId");
    if (!IsString(Member(message, "peerId")))
        session_id = TextOf(message, "id");
    auto status = Member(message, "status");
    const std::string text = IsString(status) ? status->GetString() : std::string();
    if (text != "soac" && text != "ready" && text != "error") {
        OWT_LOG(kWarning, "Ignore signaling status except soac/ready/error.");
        return;
    }
    auto channel = FindChannelBySession(session_id);
    if (!channel) {
        OWT_LOG(kWarning, "Received signaling message from unknown sender.");
        return;
    }
    // The channel gets plain texts for the two final states, "success" for ready and "failure" for
    // error. Only "soac" carries a data object, which is passed on unread; without one the message
    // is dropped with a warning.
    if (text == "ready") {
        channel->OnSignalingMessage(sio::message::MakeString("success"));
    } else if (text == "error") {
        channel->OnSignalingMessage(sio::message::MakeString("failure"));
    } else if (auto data = Member(message, "data"); IsObject(data)) {
        channel->OnSignalingMessage(data);
    } else {
        OWT_LOG(kWarning, "Received signaling message without offer, answer or candidate.");
    }
}

// The "streamId" is looked up as a session id, so the report matters only if this client publishes
// or subscribes under it. The channel is left to deal with the failure; the lists are not changed
// here.
void ConferenceClient::OnStreamError(sio::message::ptr stream)
{
    auto id = Member(stream, "streamId");
    if (!IsString(id))
        return;
    OWT_LOG(kError, "MCU reports connection failed for stream " + id->GetString());
    if (auto channel = FindChannelBySession(id->GetString()))
        channel->OnStreamError("MCU reported an error was occurred for certain stream.");
}

// The signalling channel never sends these; an id nobody holds is only recorded.
void ConferenceClient::OnPublicationIdAssigned(const std::string& id, const std::string& label)
{
    std::lock_guard lock(m_publish_mutex);
    m_publication_labels[id] = label;
}

// Entries go away with their session in RetireChannel, or all at once when the server disconnects
// or drops the client.
void ConferenceClient::OnSubscriptionIdAssigned(const std::string& subscription_id, const std::string& stream_id)
{
    std::lock_guard lock(m_subscribe_mutex);
    m_subscription_streams[subscription_id] = stream_id;
}

// --- the channels' notices (the channels' threads) ---

void ConferenceClient::OnStreamError(std::shared_ptr<owt::base::Stream>, std::shared_ptr<const owt::base::Exception>)
{
}

void ConferenceClient::OnIceConnectionChanged(IceConnectionState state, const std::string& session_id)
{
    ForEachObserver([&](ConferenceClientObserver& o) { o.OnIceChanged(state, session_id); });
}

void ConferenceClient::OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report,
                                        const std::string& session_id)
{
    OWT_LOG(kInfo, "ConferenceClient OnStatsDelivered");
    ForEachObserver([&](ConferenceClientObserver& o) { o.OnStatsDelivered(report, session_id); });
}

void ConferenceClient::OnRouteChanged(const std::string& session_id)
{
    // Publications' routes are not reported.
    std::lock_guard lock(m_subscribe_mutex);
    // The lock stays held while the observers are notified, so m_subscribe_mutex comes before
    // anything ForEachObserver takes. ReleaseChannels lets go of it before touching a channel for
    // this reason.
    auto subscribed = std::any_of(m_subscribe_channels.begin(), m_subscribe_channels.end(),
                                  [&](const auto& c) { return c->GetSessionId() == session_id; });
    if (subscribed)
        ForEachObserver([&](ConferenceClientObserver& o) { o.OnRouteChanged(session_id); });
}

// Serves two notices with one record. For video, the first word and the entries are passed on. For
// audio, the record is checked and unpacked into a map of status changes.
void ConferenceClient::OnCsrcChanged(const uint32_t* csrc, uint8_t count, uint8_t audio, const std::string&,
                                     const std::vector<CsrcEntry>* entries)
{
    if (audio == CsrcHub::kVideo) {
        ForEachObserver([&](ConferenceClientObserver& o) { o.OnCsrcChanged(csrc[0], entries); });
        return;
    }
    // The record holds kCsrcWords words: word 15 counts the pairs from word 16 on,
    // and every pair read must lie within both the record and the count.
    const size_t n = count;
    // Word 15 is read only if the count covers it. With a count of 20, and kCsrcWords no smaller,
    // three pairs pass since 3 + 16 = 19, while five are refused since 21 exceeds 20. A count of
    // 16 with no pairs is valid and gives the observers an empty map.
    const size_t pairs = n > 15 ? csrc[15] : 0;
    if (n < 16 || n > kCsrcWords || pairs + 16 > n) {
        OWT_LOG(kInfo, "mCsrcs size is not long enough to parse audio change");
        return;
    }
    std::unordered_map<uint16_t, uint16_t> changes;
    // Each word packs two 16-bit numbers, the key in the low half and the value in the high half:
    // 0x00010007 becomes key 7 with value 1.
    for (size_t i = 16; i < 16 + pairs; ++i)
        changes.emplace(uint16_t(csrc[i] & 0xffff), uint16_t(csrc[i] >> 16)); // the first key wins
    ForEachObserver([&](ConferenceClientObserver& o) { o.OnAudioStatusChange(changes); });
}

void ConferenceClient::OnTraceMessage(uint8_t code, const std::string& a, const std::string& b)
{
    ForEachObserver([&](ConferenceClientObserver& o) {
        std::string x = a, y = b;
        o.OnTraceMessage(code, x, y);
    });
}

} // namespace owt::conference
