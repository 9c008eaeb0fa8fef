/*
 * Carries requests to the conference client and brings the results back. Requests such as Join and
 * SendMessage copy the client pointer under client_mutex_, let the lock go and then call the
 * client, so no lock is held while the toolkit runs. Their completions lock a weak reference
 * first, and a successful join stores its information where GetConferenceInfo finds it. Beside
 * that, a worker thread runs the closures posted through PostClosure, and the audio-effect calls
 * go straight to the module loaded during construction.
 */
#include "owtroomclient/room_client.h"

#include "owtroomclient/room_settings.h"
#include "phonara/audio_effect.h"

#include "owt/sdk/base/mediasettings.h"
#include "platform/sys/output.h"

#include <cstdio>
#include <tuple>
#include <vector>

namespace {

constexpr const char* kSourceFile = "owtroomclient";

// Every module made stays reachable until the process ends: nothing releases
// one (the stream layer may still run it), and the leak checker would count a
// forgotten one as lost. Never destroyed, so it outlives every static.
struct ModuleList {
    std::mutex mutex;
    std::vector<AudioEffectModule*> modules;
};

// The static is initialised once even when two clients are constructed at the same moment; after
// that the list's own mutex guards it.
ModuleList& Modules()
{
    static ModuleList* list = new ModuleList;
    return *list;
}

void Print(const std::string& text) { sys::WriteStdout(text); }

using ClosureData = rtc::TypedMessageData<std::function<void()>>;

} // namespace

RoomClient::RoomClient()
{
    worker_ = std::make_unique<rtc::Thread>();
    worker_->SetName("RoomClient", this);
    // Loaded before the worker starts and never changed after: no lock.
    if (LoadAudioEffect() == 0 && effect_module_)
        owt::base::MediaSettings::SetAudioEffectModule(true, effect_module_);
    owt::base::MediaSettings::SetHardwareAcceleration(false);
    owt::base::MediaSettings::SetEchoCanceller3(true);
    // Started after the effect pointers are set, so the worker can read them without a lock.
    // weak_from_this() stays empty until construction is over, and OnMessage drops a message it
    // meets in that state, so nothing may be posted from this constructor.
    worker_->Start();
}

RoomClient::~RoomClient()
{
    // First, so that no message runs on a half-destroyed client. On the worker
    // itself (its message held the last reference) the loop ends after it.
    rtc::Thread::Retire(std::move(worker_));
}

// --- The conference client ---

void RoomClient::CreateConferenceClient()
{
    // Held across Create as well, so two threads calling at once cannot both make a client: the
    // second waits, then finds the first one's.
    std::lock_guard lock(client_mutex_);
    if (conference_client_)
        return;
    owt::conference::ConferenceClientConfiguration configuration;
    // Read once, here: an address set later does not reach a client that already exists.
    // "host:3478" becomes the URL "stun:host:3478".
    const std::string stun = GetStunServerAddress();
    if (!stun.empty()) {
        owt::conference::IceServer server;
        server.urls.push_back("stun:" + stun);
        configuration.ice_servers.push_back(server);
    }
    conference_client_ = owt::conference::ConferenceClient::Create(configuration);
}

void RoomClient::ResetConferenceClient()
{
    // Declared outside the inner block so that it dies after the lock guard. A request that copied
    // the pointer earlier still holds a reference, and the client then lives until that one goes
    // too.
    std::shared_ptr<owt::conference::ConferenceClient> dropped;
    {
        std::lock_guard lock(client_mutex_);
        dropped = std::move(conference_client_);
    }
    // Released outside the lock: its destructor waits for its network thread.
}

std::shared_ptr<owt::conference::ConferenceClient> RoomClient::GetConferenceClient() const
{
    std::lock_guard lock(client_mutex_);
    return conference_client_;
}

std::shared_ptr<owt::conference::ConferenceInfo> RoomClient::GetConferenceInfo() const
{
    std::lock_guard lock(client_mutex_);
    return conference_info_;
}

void RoomClient::AddObserver(owt::conference::ConferenceClientObserver& observer)
{
    // The copy lasts for the whole statement, so a reset on another thread cannot destroy the
    // client in the middle of the call.
    if (auto client = GetConferenceClient())
        client->AddObserver(observer);
}

void RoomClient::RemoveObserver(owt::conference::ConferenceClientObserver& observer)
{
    if (auto client = GetConferenceClient())
        client->RemoveObserver(observer);
}

void RoomClient::AddExtraObserver(owt::conference::ConferenceStreamUpdateObserver& observer)
{
    if (auto client = GetConferenceClient())
        client->AddStreamUpdateObserver(observer);
}

void RoomClient::RemoveExtraObserver(owt::conference::ConferenceStreamUpdateObserver& observer)
{
    if (auto client = GetConferenceClient())
        client->RemoveStreamUpdateObserver(observer);
}

// --- The room ---

void RoomClient::Join(const std::string& token, JoinCallback on_success, FailureCallback on_failure)
{
    std::shared_ptr<owt::conference::ConferenceClient> client;
    {
        // The test and the drop share one lock. A refused join (empty token) leaves the stored
        // information of the current meeting alone.
        std::lock_guard lock(client_mutex_);
        client = conference_client_;
        if (client && !token.empty())
            conference_info_.reset();
    }
    if (!client || token.empty()) {
        Print("room has not create or token is empty.\n");
        return;
    }
    std::weak_ptr<RoomClient> weak = weak_from_this();
    client->Join(
        token,
        [weak, on_success = std::move(on_success)](std::shared_ptr<owt::conference::ConferenceInfo> info) {
            // Held to the end of the completion, so the client cannot go while on_success runs. If
            // this is the last reference, the client is destroyed here, on the event thread.
            auto self = weak.lock();
            if (!self)
                return;
            {
                // Stored before on_success, so the callback already sees it through
                // GetConferenceInfo(). The lock ends first because the mutex is not recursive: a
                // callback that calls back into the client would otherwise deadlock.
                std::lock_guard lock(self->client_mutex_);
                self->conference_info_ = info;
            }
            if (on_success)
                on_success(std::move(info));
        },
        [weak, on_failure = std::move(on_failure)](std::unique_ptr<owt::base::Exception> exception) {
            // Unlike the success path, this only tests: the temporary reference is gone once the
            // condition is evaluated, so on_failure cannot count on the client staying alive while
            // it runs.
            if (!weak.lock())
                return;
            // The message is read before the exception is moved into the callback, which leaves
            // this pointer null.
            if (exception)
                Print("owt: join fail for (" + exception->Message() + ").\n");
            if (on_failure)
                on_failure(std::move(exception));
        });
}

void RoomClient::Leave(LeaveCallback on_success, FailureCallback on_failure)
{
    LeaveConference(std::move(on_success), std::move(on_failure));
}

void RoomClient::LeaveConference(LeaveCallback on_success, FailureCallback on_failure)
{
    std::shared_ptr<owt::conference::ConferenceClient> client;
    {
        std::lock_guard lock(client_mutex_);
        client = conference_client_;
        // Dropped when the request goes out, whatever its result.
        if (client)
            conference_info_.reset();
    }
    // With no client there is nothing to leave, which counts as success. The lock is already free,
    // so the callback may call back into this object.
    if (!client) {
        if (on_success)
            on_success();
        return;
    }
    std::weak_ptr<RoomClient> weak = weak_from_this();
    client->Leave(
        [weak, on_success = std::move(on_success)] {
            if (!weak.lock())
                return;
            if (on_success)
                on_success();
            Print("owt: leave success.\n");
        },
        [weak, on_failure = std::move(on_failure)](std::unique_ptr<owt::base::Exception> exception) {
            if (!weak.lock())
                return;
            if (exception)
                Print("owt: leave fail for (" + exception->Message() + ").\n");
            if (on_failure)
                on_failure(std::move(exception));
        });
}

void RoomClient::SendMessage(const std::string& message, const std::string& receiver)
{
    auto client = GetConferenceClient();
    if (!client)
        return;
    std::weak_ptr<RoomClient> weak = weak_from_this();
    // The null argument stands in the success callback's place: a sent message is not reported.
    client->Send(message, receiver, nullptr, [weak](std::unique_ptr<owt::base::Exception> exception) {
        if (weak.lock() && exception)
            Print(exception->Message() + ".\n");
    });
}

void RoomClient::GetConnectionStats(const std::string& session_id, StatsCallback on_success,
                                    FailureCallback on_failure)
{
    auto client = GetConferenceClient();
    if (!client)
        return;
    std::weak_ptr<RoomClient> weak = weak_from_this();
    client->GetConnectionStats(
        session_id,
        [weak, on_success = std::move(on_success)](std::shared_ptr<owt::base::ConnectionStats> stats) {
            if (weak.lock() && on_success)
                on_success(std::move(stats));
        },
        [weak, on_failure = std::move(on_failure)](std::unique_ptr<owt::base::Exception> exception) {
            if (weak.lock() && on_failure)
                on_failure(std::move(exception));
        });
}

// --- The worker ---

void RoomClient::PostToWorker(const char* function, int line, MessageId id, std::unique_ptr<rtc::MessageData> data)
{
    // worker_ is set in the constructor and moved out only in the destructor, so posting reads it
    // without a lock.
    worker_->Post(rtc::Location(function, kSourceFile, line), this, id, std::move(data));
}

void RoomClient::PostClosure(const char* function, int line, std::function<void()> closure)
{
    // The id and the data type belong together: OnMessage casts the data of kEnableVideo to
    // ClosureData without a check, so this id must not be posted with any other type.
    PostToWorker(function, line, kEnableVideo, std::make_unique<ClosureData>(std::move(closure)));
}

void RoomClient::OnMessage(rtc::Message* message)
{
    // Ids are unsigned and kEnableVideo is the highest, so one comparison covers the whole range.
    if (!message || message->message_id > kEnableVideo)
        return;
    // The reference keeps the client whole while the work runs; when it is the
    // last one the client ends here, on its worker, after the work. A client
    // already being destroyed runs nothing more.
    auto self = weak_from_this().lock();
    if (!self)
        return;
    switch (message->message_id) {
    case kEnableVideo: {
        auto* data = static_cast<ClosureData*>(message->pdata.get());
        // Null data and an empty closure are both skipped; calling an empty std::function would
        // throw.
        if (data && data->data())
            data->data()();
        return;
    }
    default:
        // The local-stream messages: their data is freed with the message.
        return;
    }
}

// --- The audio-effect module ---

int RoomClient::LoadAudioEffect()
{
    if (!effect_library_) {
        const std::string path = GetAudioEffectLibraryPath();
        std::string error;
        effect_library_ = sys::OpenSharedLibrary(path, &error);
        if (!effect_library_) {
            // Meetings run without audio effects; only the debugger hears why.
            sys::OutputDebugText("owt: no audio effects: " + error + "\n");
            return -1;
        }
    }
    auto create = reinterpret_cast<CreateAudioEffectModuleFn>(
        sys::FindSharedLibrarySymbol(effect_library_, kCreateAudioEffectModule));
    // A library without the factory also gives 0, which is why the constructor tests the module
    // pointer besides the result.
    if (!create)
        return 0;
    AudioEffectModule* module = nullptr;
    const int32_t result = create(IID_AudioEffectModule, &module);
    if (module) {
        // Listed whatever the result says, so a module that came with a nonzero code stays
        // reachable too.
        ModuleList& list = Modules();
        std::lock_guard lock(list.mutex);
        list.modules.push_back(module);
    }
    effect_module_ = module;
    // The mask keeps the result within 0 to 255: a factory result of -1 comes back as 255,
    // distinct from the -1 for a library that did not open.
    return result & 0xFF;
}

void RoomClient::SetAudioEffectEnabled(const std::string& name, bool enabled)
{
    // Null when the library did not open, lacked the factory or made no module. The pointer is
    // fixed after construction, so no lock is needed.
    if (effect_module_)
        effect_module_->EnableEffect(name, enabled);
}

void RoomClient::AddAudioEffect(const std::string& name, AudioEffect* effect, bool capture)
{
    if (effect_module_)
        effect_module_->AddEffect(name, effect, capture);
}

void RoomClient::RemoveAudioEffect(const std::string& name, bool capture)
{
    if (effect_module_)
        effect_module_->RemoveEffect(name, capture);
}
