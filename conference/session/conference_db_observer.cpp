/*
 * Turns the callbacks of the conference client into posts on the global bus, one topic per event,
 * except that trace messages go to standard output. Room messages take a longer path: the text is
 * decoded, and remote key and mouse messages become input on the local desktop instead of a post
 * of the message itself. That input needs this side to be the sharer and the sender to hold the
 * grant; another participant's attempt is posted as an ask. Asks appear only once a participant
 * check has been set, and two process-wide stamps limit how often asks and control notices are
 * posted.
 */
#include "conference/session/conference_db_observer.h"

#include "conference/session/annotate_input_target.h"
#include "conference/session/observer_topics.h"
#include "platform/sys/clock.h"
#include "platform/sys/output.h"
#include "platform/ui/desktop_input.h"
#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/dpi.h"

#include <algorithm>
#include <atomic>

using netZelvo::annotation::Manager;

namespace {

// At most one "recv/control/s" (and one ask) per this many milliseconds.
constexpr uint32_t kAnnounceGapMs = 500;
// The viewer's reference frame lies over the shared window shrunk by this much
// (scaled) on every side.
constexpr int kInsetPixels = 5;

// One for the whole process. Our tick count starts near zero with the process
// (not with the machine), so "never" is its own state: the first post of a
// process is never held back.
struct Stamp {
    std::atomic<bool> taken { false };
    std::atomic<uint32_t> at { 0 };
};
// Two separate stamps, so a recent ask never holds back a control notice, nor the reverse. Each is
// shared by all senders: a second asker within the gap posts nothing.
Stamp g_lastControlPost;
Stamp g_lastAskPost;

template <class... A>
void Post(const char* topic, A&&... args)
{
    BusPost(GetGlobalBus(), topic, std::forward<A>(args)...);
}

// True (and the stamp renewed) when more than the gap has passed since it.
bool TakeTurn(Stamp& stamp)
{
    // The unsigned difference stays right when the tick count wraps: from 4294967200 to 200 it
    // gives 296, still within the gap. A difference of exactly 500 is held back too.
    if (stamp.taken.load() && static_cast<uint32_t>(sys::TickCount() - stamp.at.load()) <= kAnnounceGapMs)
        return false;
    // The time is stored before the flag, so whoever sees the flag set also finds a time that was
    // written.
    stamp.at.store(sys::TickCount());
    stamp.taken.store(true);
    return true;
}

// Virtual keys are 1..254; anything else a peer sends is no key.
bool IsVirtualKey(int32_t vk) { return vk >= 1 && vk <= 254; }

// Mouse codes as they arrive in msg_id. They run downwards without a gap, and the range test in
// InjectMouse relies on kMove being the largest and kDoubleClick the smallest.
enum MouseAction : int32_t {
    kMove = -16,
    kLeftDown = -17,
    kLeftUp = -18,
    kRightDown = -19,
    kRightUp = -20,
    kWheel = -21,
    kDoubleClick = -22,
};

// The shared window shrunk by the inset; empty when nothing of it is left.
ui::RECT InnerRect(const ui::RECT& followed)
{
    // With an inset of 5, a window from 0 to 800 becomes 5 to 795. One 8 wide would become -2
    // wide, which HandleRemoteInput turns away.
    const int inset = UiLib::ScaleByDpi(kInsetPixels);
    return ui::RECT { followed.left + inset, followed.top + inset, followed.right - inset, followed.bottom - inset };
}

// Needs an inner rectangle at least one pixel wide and high, since std::clamp is undefined when
// its upper bound lies below its lower one.
void InjectMouse(const Manager& message, const ui::RECT& inner)
{
    // For mouse messages the size field carries both coordinates packed together; for key messages
    // the same field is the virtual key.
    const auto wire = netZelvo::annotation::UnpackMousePosition(message.start().size());
    // A position outside the reference frame is held inside the shared window.
    const int32_t x = std::clamp(netZelvo::annotation::FromReferenceX(wire.x, inner.Width()), 0, inner.Width() - 1);
    const int32_t y = std::clamp(netZelvo::annotation::FromReferenceY(wire.y, inner.Height()), 0, inner.Height() - 1);
    const ui::POINT at = ui::NormaliseToVirtualScreen(ui::POINT { inner.left + x, inner.top + y });

    const int32_t action = message.start().msg_id();
    // An unknown code returns before the pointer is moved, so it has no effect on the desktop. The
    // codes are negative, hence the direction of the comparisons.
    if (action > kMove || action < kDoubleClick)
        return;
    // Every action happens where the viewer's pointer was.
    ui::InjectDesktopMove(at.x, at.y);
    switch (action) {
    case kLeftDown:
    case kLeftUp:
        ui::InjectDesktopButton(ui::MouseButton::Left, action == kLeftDown);
        break;
    case kRightDown:
    case kRightUp:
        ui::InjectDesktopButton(ui::MouseButton::Right, action == kRightDown);
        break;
    case kWheel:
        // The wheel delta is the upper half of the alpha value. The shift is done unsigned and the
        // sign comes back with the 16-bit cast: -7864320 is 0xFF880000, whose upper half 0xFF88
        // reads as -120.
        ui::InjectDesktopWheel(static_cast<int16_t>(static_cast<uint32_t>(message.start().color().a()) >> 16));
        break;
    case kDoubleClick:
        for (int i = 0; i < 2; ++i) {
            ui::InjectDesktopButton(ui::MouseButton::Left, true);
            ui::InjectDesktopButton(ui::MouseButton::Left, false);
        }
        break;
    // kMove ends here, as the move above was all it asked for.
    default:
        break;
    }
}

} // namespace

void ConferenceDBObserver::SetParticipantCheck(ParticipantCheck check)
{
    std::lock_guard lock(m_checkMutex);
    m_isParticipant = std::move(check);
}

bool ConferenceDBObserver::IsParticipant(const std::string& id) const
{
    ParticipantCheck check;
    {
        // Only the copy is made under the mutex. The check runs unlocked, so it may take its own
        // locks or even call SetParticipantCheck without a deadlock.
        std::lock_guard lock(m_checkMutex);
        check = m_isParticipant;
    }
    // Without a check, or with an empty id, nobody counts as a participant.
    return check && !id.empty() && check(id);
}

void ConferenceDBObserver::OnStreamMuteOrUnmute(const std::string& stream_id, owt::base::TrackKind kind, bool muted)
{
    Post(conferencetopic::kStreamMuteOrUnmute, stream_id, kind, muted);
}

void ConferenceDBObserver::OnStreamRemoved(const std::string& stream_id)
{
    Post(conferencetopic::kStreamRemoved, stream_id);
}

void ConferenceDBObserver::OnStreamAdded(std::shared_ptr<owt::base::RemoteStream> stream)
{
    Post(conferencetopic::kStreamAdded, std::move(stream));
}

void ConferenceDBObserver::OnMessageReceived(std::string& message, std::string& from, std::string& to)
{
    Manager parsed;
    if (!netZelvo::annotation::DecodeAnnotationText(message, &parsed)) {
        // Never the text itself: it is a peer's and may be anything.
        sys::OutputDebugText("conference: dropped a room message of " + std::to_string(message.size())
                             + " characters from " + from + " that is not an annotation message\n");
        return;
    }
    const int type = static_cast<int>(parsed.type());
    if (type != netZelvo::annotation::kRemoteKeyType && type != netZelvo::annotation::kRemoteMouseType) {
        Post(conferencetopic::kMessageReceived, std::move(parsed), from, to);
        return;
    }
    HandleRemoteInput(parsed, from);
}

void ConferenceDBObserver::HandleRemoteInput(const Manager& message, const std::string& sender)
{
    // One copy serves the whole message, so the grant and the rectangle come from the same read.
    const StAnnotateInputTarget target = AnnotateInputTarget::Read();
    if (!target.sharerSide)
        return;
    // The sender is the client's, never a field of the message.
    if (target.grantHolder.empty() || sender != target.grantHolder) {
        // The participant test comes first, so a stranger's message cannot use up the turn of a
        // real asker.
        if (IsParticipant(sender) && TakeTurn(g_lastAskPost))
            Post(conferencetopic::kRecvControlAsk, sender);
        return;
    }
    const ui::RECT inner = InnerRect(target.followedRect);
    if (inner.Width() <= 0 || inner.Height() <= 0)
        return; // no shared window to reach
    if (static_cast<int>(message.type()) == netZelvo::annotation::kRemoteKeyType) {
        const int32_t vk = message.start().size();
        // A msg_id of -1 passes true, any other value false.
        if (IsVirtualKey(vk))
            ui::InjectDesktopKey(vk, message.start().msg_id() == -1);
    } else {
        InjectMouse(message, inner);
    }
    if (TakeTurn(g_lastControlPost))
        Post(conferencetopic::kRecvControl, sender);
}

void ConferenceDBObserver::OnStatsDelivered(rtc::scoped_refptr<const webrtc::RTCStatsReport> report,
                                            std::string session_id)
{
    // The session id goes first here, the reverse of the callback's parameters; subscribers must
    // take the arguments in this order.
    Post(conferencetopic::kStatsDelivered, std::move(session_id), std::move(report));
}

void ConferenceDBObserver::OnParticipantJoined(std::shared_ptr<owt::conference::Participant> participant)
{
    Post(conferencetopic::kParticipantJoined, std::move(participant));
}

void ConferenceDBObserver::OnServerChanged(std::string& participant_id, std::string& origin)
{
    Post(conferencetopic::kServerChanged, participant_id, origin);
}

void ConferenceDBObserver::OnServerDisconnected() { Post(conferencetopic::kServerDisconnected); }

void ConferenceDBObserver::OnRoomStatusChange(std::string& data, std::string& status, std::string& operates,
                                              int32_t& delete_reason)
{
    Post(conferencetopic::kRoomStatusChange, data, status, operates, delete_reason);
}

void ConferenceDBObserver::OnRecordingNotify(std::string& id, std::string& status)
{
    Post(conferencetopic::kRecordingNotify, id, status);
}

void ConferenceDBObserver::OnPexipStreamUpdate(std::string& stream, std::string& status)
{
    Post(conferencetopic::kPexipStreamUpdate, stream, status);
}

void ConferenceDBObserver::OnIceChanged(IceConnectionState state, std::string session_id)
{
    Post(conferencetopic::kIceChanged, state, std::move(session_id));
}

void ConferenceDBObserver::OnRouteChanged(std::string session_id)
{
    Post(conferencetopic::kRouteChanged, std::move(session_id));
}

void ConferenceDBObserver::OnTraceMessage(uint8_t code, std::string& a, std::string& b)
{
    sys::WriteStdout(std::to_string(code) + " : " + b + " : " + a + "\n");
}

void ConferenceDBObserver::OnAudioStatusChange(std::unordered_map<uint16_t, uint16_t> status)
{
    Post(conferencetopic::kAudioStatusChange, std::move(status));
}

void ConferenceDBObserver::OnServerConnected(std::unordered_map<std::string, bool>& flags)
{
    // Without this flag nothing is posted; when present, its value is posted whether true or
    // false.
    auto it = flags.find("isHaveScreenCast");
    if (it != flags.end())
        Post(conferencetopic::kServerConnected, it->second);
}

void ConferenceDBObserver::OnLeft(owt::conference::Participant* participant)
{
    if (!participant)
        return;
    // The callback gives only a raw pointer, so the post carries a new shared object built from
    // these five values, which does not depend on how long the client keeps its own.
    auto copy = std::make_shared<owt::conference::Participant>(participant->Id(), participant->Ptid(),
        participant->Role(), participant->UserId(), participant->Platform());
    Post(conferencetopic::kParticipantLeft, std::move(copy));
}
