#pragma once
// RoomClient: the meeting model's one handle on the conference client and the
// stream layer. One per meeting model, always made with std::make_shared (its
// completions hold a weak reference to it, which a client on the stack lacks).
// Final: the worker calls OnMessage through the handler's table, which a
// derived class's destructor would change under it.
//
// Threads:
// - Callers (the UI thread and the meeting model's bus threads) call every
//   public operation; none blocks on the network.
// - Local-stream work is posted to the client's own worker thread as numbered
//   messages (MessageId) and runs there in OnMessage, one at a time, in posting
//   order across all posting threads. The work runs with the client held, so
//   it may use every member; the message's data is freed after it on every
//   path. A message still pending when the client goes is dropped unrun, its
//   data freed.
// - Conference results come back on the conference client's event thread
//   ("ConferenceClientEventQueue"); never on the caller's.
// Every completion holds the weak reference and does nothing at all (no
// callback, no line) once the client is gone. Empty callbacks are skipped;
// an exception is handed over (moved) to the failure callback.
//
// It publishes no bus topic: results go back through the callbacks only.
// Diagnostics are short lines on standard output (sys::WriteStdout).
//
// Construction loads the audio-effect library by its full path
// (GetAudioEffectLibraryPath, room_settings.h) and installs its module as the
// processor of captured audio; neither is ever released.

#include "owt/sdk/base/connectionstats.h"
#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/localscreenstream.h"
#include "owt/sdk/base/localstream.h"
#include "owt/sdk/base/stream.h"
#include "owt/sdk/conference/conferenceclient.h"
#include "owt/sdk/conference/conferenceinfo.h"
#include "owt/sdk/conference/conferencepublication.h"
#include "owt/sdk/conference/conferencesubscription.h"
#include "platform/rtc/thread.h"
#include "platform/sys/shared_library.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class IRender; // the renderers' interface, declared with the renderers
class AudioEffect;
class AudioEffectModule;

// What a publication carries.
enum class StreamType : int32_t {
    Camera = 4096,
    Desktop = 4097,
};

class RoomClient final : public rtc::MessageHandler, public std::enable_shared_from_this<RoomClient> {
public:
    using FailureCallback = std::function<void(std::unique_ptr<owt::base::Exception>)>;
    using JoinCallback = std::function<void(std::shared_ptr<owt::conference::ConferenceInfo>)>;
    using LeaveCallback = std::function<void()>;
    using StatsCallback = std::function<void(std::shared_ptr<owt::base::ConnectionStats>)>;

    // The worker's messages; the posting operation's name names the message.
    // 1 is never posted. Ids above kEnableVideo are dropped unrun.
    enum MessageId : uint32_t {
        kCreateLocalCameraStream = 0,
        kCreateLocalDummyStream = 2,
        kCreateLocalStream = 3,
        kReleaseLocalStream = 4,
        kChangePubLocalSource = 5,
        kPublish = 6,
        kEnableVideo = 7, // a closure run on the worker
    };

    // Loads the audio-effect library, sets the stream layer's process-wide
    // options (hardware video coding off, echo canceller 3 on), starts the worker.
    RoomClient();
    // Stops the worker first (a running message finishes, pending ones are
    // dropped), then releases the rest. May run on any thread, the worker's and
    // the event thread's included.
    ~RoomClient() override;
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // --- The conference client ---
    // Makes it once, with the STUN address of room_settings.h as its only ICE
    // server (none when the address is empty); a second call keeps the first.
    void CreateConferenceClient();
    void ResetConferenceClient();
    std::shared_ptr<owt::conference::ConferenceClient> GetConferenceClient() const;
    // The information of the latest successful join; null before it and after Leave.
    std::shared_ptr<owt::conference::ConferenceInfo> GetConferenceInfo() const;

    // Each does nothing without a conference client. Adding an observer twice
    // keeps one entry. The observer must outlive its registration.
    void AddObserver(owt::conference::ConferenceClientObserver& observer);
    void RemoveObserver(owt::conference::ConferenceClientObserver& observer);
    void AddExtraObserver(owt::conference::ConferenceStreamUpdateObserver& observer);
    void RemoveExtraObserver(owt::conference::ConferenceStreamUpdateObserver& observer);

    // --- The room ---
    // Without a conference client or with an empty token: prints "room has not
    // create or token is empty." and calls nothing. Otherwise drops the stored
    // information and joins; success stores the new information, then calls
    // on_success; failure prints "owt: join fail for (<message>)." and calls on_failure.
    void Join(const std::string& token, JoinCallback on_success, FailureCallback on_failure);
    // Leaves the conference and drops the stored information at once, whatever
    // the result. Success calls on_success, then prints "owt: leave success.";
    // failure prints "owt: leave fail for (<message>)." and calls on_failure.
    // Without a conference client on_success runs at once, on this thread.
    void Leave(LeaveCallback on_success, FailureCallback on_failure);
    // A room text to one receiver ("" for everybody). A failure prints
    // "<message>."; nothing else is reported. Nothing without a conference client.
    void SendMessage(const std::string& message, const std::string& receiver);
    // Nothing (and no callback) without a conference client.
    void GetConnectionStats(const std::string& session_id, StatsCallback on_success, FailureCallback on_failure);

    // --- The audio-effect module (each does nothing without a module) ---
    void SetAudioEffectEnabled(const std::string& name, bool enabled);
    // The module owns the effect while it stands in the chosen list (capture
    // true: the captured frames); a name already in that list leaves it the caller's.
    void AddAudioEffect(const std::string& name, AudioEffect* effect, bool capture);
    // Hands the effect back to the caller.
    void RemoveAudioEffect(const std::string& name, bool capture);

    // Runs on the worker only.
    void OnMessage(rtc::Message* message) override;

private:
    friend class RoomClientTestAccess;

    // Posts to the worker; `function` names the posting operation
    // ("RoomClient::Publish") in the message's location.
    void PostToWorker(const char* function, int line, MessageId id, std::unique_ptr<rtc::MessageData> data);
    // Message kEnableVideo: the closure runs on the worker while the client exists.
    void PostClosure(const char* function, int line, std::function<void()> closure);

    // -1 when the library cannot be opened, 0 when it lacks the factory,
    // otherwise the low byte of the factory's result. Every module it makes
    // stays reachable for the rest of the process.
    int LoadAudioEffect();

    void LeaveConference(LeaveCallback on_success, FailureCallback on_failure);

    // Degradation preferences (the media library's numbering), set by callers.
    std::atomic<int> local_degradation_ { 3 };   // balanced
    std::atomic<int> desktop_degradation_ { 2 }; // maintain resolution

    // One per render kind 16384 .. 16388, in that order.
    mutable std::mutex render_mutex_;
    std::array<std::shared_ptr<IRender>, 5> renderers_;

    mutable std::mutex client_mutex_; // the two below
    std::shared_ptr<owt::conference::ConferenceClient> conference_client_;
    std::shared_ptr<owt::conference::ConferenceInfo> conference_info_;

    // The local streams: created, switched and released on the worker, read by callers.
    mutable std::mutex stream_mutex_;
    std::shared_ptr<owt::base::LocalStream> camera_stream_; // the published one
    std::string camera_id_;
    std::shared_ptr<owt::base::LocalStream> preview_stream_; // may be camera_stream_ itself
    std::string preview_id_;
    bool camera_attached_ { false }; // camera_stream_ is bound to the camera renderer
    int desktop_source_id_ { -1 };
    std::shared_ptr<owt::base::LocalScreenStream> screen_stream_;
    int capture_width_ { 1280 };
    int capture_height_ { 720 };

    // The remote streams and subscriptions, written on the event thread.
    mutable std::mutex subscription_mutex_;
    std::shared_ptr<owt::base::RemoteStream> mix_stream_;
    std::shared_ptr<owt::base::RemoteStream> forward_stream_;
    std::shared_ptr<owt::conference::ConferenceSubscription> mix_subscription_;
    std::shared_ptr<owt::conference::ConferenceSubscription> desktop_subscription_;
    std::shared_ptr<owt::conference::ConferenceSubscription> forward_subscription_;
    mutable std::mutex desktop_mutex_;
    std::shared_ptr<owt::base::RemoteStream> desktop_stream_;

    mutable std::mutex publication_mutex_;
    std::shared_ptr<owt::conference::ConferencePublication> local_publication_;
    std::shared_ptr<owt::conference::ConferencePublication> desktop_publication_;

    // Set in the constructor before the worker starts, never changed after.
    sys::SharedLibrary* effect_library_ { nullptr };
    AudioEffectModule* effect_module_ { nullptr };

    std::atomic<int> last_error_ { 0 }; // of the latest local stream creation
    std::atomic<bool> close_camera_render_ { false };

    // Last: made and started in the constructor, stopped first in the destructor.
    std::unique_ptr<rtc::Thread> worker_;
};
