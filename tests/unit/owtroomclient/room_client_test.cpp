// The room client without a room: its worker and its messages, the
// conference client it makes, the stream layer's options and the audio-effect
// library it opens.
#include "owtroomclient/room_client.h"
#include "owtroomclient/room_settings.h"
#include "phonara/audio_effect.h"

#include "owt/sdk/base/mediasettings.h"
#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include "tests/support/capture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <link.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

// Opens the worker's posting and the library loading to the tests.
class RoomClientTestAccess {
public:
    // The function name and line travel with the closure to the worker, so a test can post under
    // its own call site or borrow the name of a real caller.
    static void PostClosure(RoomClient& client, const char* function, int line, std::function<void()> closure)
    {
        client.PostClosure(function, line, std::move(closure));
    }
    // The cast lets a test send any 32-bit value as a message id, including ones that the client
    // has no handler for. Ownership of the data moves to the client, which has to free it even
    // when it drops the message.
    static void PostToWorker(RoomClient& client, uint32_t id, std::unique_ptr<rtc::MessageData> data)
    {
        client.PostToWorker(__func__, __LINE__, static_cast<RoomClient::MessageId>(id), std::move(data));
    }
    // The client's constructor loads the library too but cannot return a result, so tests call
    // this again to see it: -1 when the library did not open, 0 when it opened but gave no module.
    static int LoadAudioEffect(RoomClient& client) { return client.LoadAudioEffect(); }
};

namespace {

using namespace std::chrono_literals;
using Access = RoomClientTestAccess;

// The built library, and the stand-ins beside this program in the build.
std::string PhonaraLibrary() { return std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/libPhonara.so"; }
// Takes the bare target name and adds the "lib" prefix and the ".so" ending, so
// "owtroomclient_effect_null" gives
// ".../tests/unit/owtroomclient/libowtroomclient_effect_null.so".
std::string StandIn(const char* name)
{
    return std::string(CORVANA_BINARY_DIR) + "/tests/unit/owtroomclient/lib" + name + ".so";
}

// Frees its flag when the message's data goes.
struct Token {
    // Each token holds one more reference to the caller's pointer, so the caller's use_count()
    // tells how many messages are still alive.
    explicit Token(std::shared_ptr<int> held) : held(std::move(held)) {}
    std::shared_ptr<int> held;
};

// Runs on the worker after everything posted before it.
void Drain(RoomClient& client)
{
    // Relies on the worker running closures in the order they were posted: once this one sets the
    // promise, the earlier ones have finished and their results can be read. The 30 second limit
    // turns a stalled worker into a failure instead of a hang.
    std::promise<void> done;
    Access::PostClosure(client, __func__, __LINE__, [&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
}

TEST(RoomClientWorker, ClosuresFromFourThreadsRunOneAtATimeInEachPostersOrder)
{
    auto client = std::make_shared<RoomClient>();
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::atomic<int> running { 0 };
    std::atomic<bool> overlapped { false };
    std::mutex mutex;
    // Sized before the threads start and never resized after, so each closure can append to its
    // poster's row while the outer vector stays put.
    std::vector<std::vector<int>> seen(kThreads);
    std::thread::id worker;
    bool oneThread = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Access::PostClosure(*client, "RoomClient::EnableVideo", __LINE__, [&, t, i] {
                    // fetch_add returns the value from before the addition, so anything but 0
                    // means another closure is still between its fetch_add and its fetch_sub.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    {
                        std::lock_guard lock(mutex);
                        seen[t].push_back(i);
                        // A default-constructed id names no thread. The first closure to run
                        // therefore records its own thread, and each later one is compared with
                        // it.
                        if (worker == std::thread::id())
                            worker = std::this_thread::get_id();
                        oneThread = oneThread && worker == std::this_thread::get_id();
                    }
                    running.fetch_sub(1);
                });
        });
    }
    // The posters must be done before the drain, or its closure could land ahead of some of the 4
    // x 500 = 2000 and the checks below would read too early.
    for (auto& p : posters)
        p.join();
    Drain(*client);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(oneThread);
    EXPECT_NE(worker, std::this_thread::get_id());
    for (int t = 0; t < kThreads; ++t) {
        // The size shows that no closure was lost, and the sort that none overtook an earlier one
        // from the same poster. The order between different posters is left open.
        ASSERT_EQ(seen[t].size(), size_t(kEach)) << "poster " << t;
        EXPECT_TRUE(std::is_sorted(seen[t].begin(), seen[t].end())) << "poster " << t;
    }
}

TEST(RoomClientWorker, IdsAboveTheClosureAreDroppedWithTheirData)
{
    auto client = std::make_shared<RoomClient>();
    // Used as a counter of live messages. Four ids with two messages each can raise the count from
    // 1 to 9, and it falls back to 1 only when all eight have been destroyed.
    auto held = std::make_shared<int>(0);
    std::atomic<int> ran { 0 };
    for (uint32_t id : { 8u, 9u, 4096u, 0xFFFFFFFFu }) {
        // A closure's data under another id: it must not run as one.
        Access::PostToWorker(*client, id,
            std::make_unique<rtc::TypedMessageData<std::function<void()>>>([&ran, held] { ++ran; }));
        // Data of a type that is no closure at all: dropping it must still run the destructor of
        // the real type behind the base pointer.
        Access::PostToWorker(*client, id, std::make_unique<rtc::TypedMessageData<Token>>(Token(held)));
    }
    Drain(*client);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(held.use_count(), 1) << "the dropped messages' data was not freed";
}

TEST(RoomClientWorker, NoMessageRunsOnceTheClientIsGoing)
{
    // The last reference goes inside a running closure: the client ends on its
    // own worker, and what was queued behind that closure never runs.
    {
        auto client = std::make_shared<RoomClient>();
        std::weak_ptr<RoomClient> weak = client;
        // The two promises fix the order of events: the closure reports that it has started, then
        // blocks until the test has let go of the client. Without this the client could be gone
        // before the closure ever ran.
        std::promise<void> release;
        std::promise<void> started;
        auto held = std::make_shared<int>(0);
        std::atomic<bool> laterRan { false };
        Access::PostClosure(*client, __func__, __LINE__, [&] {
            started.set_value();
            release.get_future().wait();
        });
        // Holds the counter by value, so use_count() stays at 2 for as long as this closure sits
        // in the queue.
        Access::PostClosure(*client, __func__, __LINE__, [&laterRan, held] { laterRan = true; });
        started.get_future().wait();
        // The test's own reference goes while the worker is blocked inside the first closure. The
        // weak pointer can then only stay alive through a reference held on the worker's side.
        client.reset();
        EXPECT_FALSE(weak.expired()) << "the running closure holds the client";
        release.set_value();
        // The client ends on another thread, so the test polls. It waits for the queued closure to
        // be destroyed as well as for the client, and after that laterRan can no longer change.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return weak.expired() && held.use_count() == 1; }, 30s));
        EXPECT_FALSE(laterRan.load());
    }
    // Dropped on the test's thread with messages queued: the one running then
    // (if any) finishes, none starts after, and all data is freed.
    {
        auto client = std::make_shared<RoomClient>();
        auto held = std::make_shared<int>(0);
        // Raised only after reset() has returned, so a closure that starts later finds it set and
        // counts itself.
        std::atomic<bool> going { false };
        std::atomic<int> startedAfter { 0 };
        for (int i = 0; i < 2000; ++i)
            Access::PostClosure(*client, __func__, __LINE__, [&going, &startedAfter, held] {
                if (going.load())
                    ++startedAfter;
            });
        client.reset();
        going = true;
        // Each queued closure holds one reference, up to 2001 with the test's own. A count of 1
        // means that each of them has either run or been thrown away.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return held.use_count() == 1; }, 30s));
        EXPECT_EQ(startedAfter.load(), 0);
    }
}

TEST(RoomClientConference, OneClientPerRoomClientWithTheStunAddressAsItsOnlyIceServer)
{
    struct Row {
        const char* what;
        const char* stun;
        // The expected URL list. An empty one means that no server entry may exist at all, not an
        // entry without URLs.
        std::vector<std::string> urls;
    } rows[] = {
        { "no address: no ICE server", "", {} },
        { "an address: one stun: record", "stun.example.org:3478", { "stun:stun.example.org:3478" } },
    };
    for (const Row& row : rows) {
        // The address is a setting of the whole process, not of one client, so it is set before
        // the client that should use it is made.
        SetStunServerAddress(row.stun);
        auto client = std::make_shared<RoomClient>();
        EXPECT_FALSE(client->GetConferenceClient()) << row.what;
        client->CreateConferenceClient();
        // This reference keeps the object alive through the reset below, so the pointer comparison
        // is made against a live client and the later null shows that the room client dropped its
        // own.
        auto first = client->GetConferenceClient();
        ASSERT_TRUE(first) << row.what;
        const auto& servers = first->Configuration().ice_servers;
        if (row.urls.empty()) {
            EXPECT_TRUE(servers.empty()) << row.what;
        } else {
            ASSERT_EQ(servers.size(), 1u) << row.what;
            EXPECT_EQ(servers[0].urls, row.urls) << row.what;
            EXPECT_EQ(servers[0].username, "") << row.what;
            EXPECT_EQ(servers[0].password, "") << row.what;
        }
        EXPECT_EQ(first->Configuration().candidate_network_policy, 1) << row.what;
        // Creating again must not replace a conference client that is in use. Only
        // ResetConferenceClient clears it.
        client->CreateConferenceClient();
        EXPECT_EQ(client->GetConferenceClient(), first) << row.what << ": a second call keeps the first";
        client->ResetConferenceClient();
        EXPECT_FALSE(client->GetConferenceClient()) << row.what;
    }
    // Puts the shared setting back to empty, as the last row would otherwise leave its address to
    // tests that run later.
    SetStunServerAddress("");
}

TEST(RoomClientConference, WithoutAConferenceClientEachOperationSaysOrDoesNothing)
{
    testsupport::OutputCapture output;
    auto client = std::make_shared<RoomClient>();
    // Shared by the success and failure callbacks, so a call to either one shows up in the final
    // check.
    int called = 0;
    auto failure = [&](std::unique_ptr<owt::base::Exception>) { ++called; };
    client->Join("token", [&](std::shared_ptr<owt::conference::ConferenceInfo>) { ++called; }, failure);
    EXPECT_EQ(output.Stdout(), "room has not create or token is empty.\n");
    // The first Join had a token but no conference client. Now there is a client but the token is
    // empty, and the same line must be printed, so both halves of the condition are covered.
    client->CreateConferenceClient();
    output.Clear();
    client->Join("", [&](std::shared_ptr<owt::conference::ConferenceInfo>) { ++called; }, failure);
    EXPECT_EQ(output.Stdout(), "room has not create or token is empty.\n");
    client->ResetConferenceClient();
    // Emptied so that the last output check covers only the operations below, which must print
    // nothing.
    output.Clear();

    client->SendMessage("hello", "p2");
    client->GetConnectionStats("pub-1", [&](std::shared_ptr<owt::base::ConnectionStats>) { ++called; }, failure);
    // A leave without a conference client succeeds at once, on this thread, silently.
    std::thread::id leftOn;
    // The thread id is read right after the call, so the check passes only if the callback ran
    // before Leave returned.
    client->Leave([&] { leftOn = std::this_thread::get_id(); }, failure);
    EXPECT_EQ(leftOn, std::this_thread::get_id());
    // Both callbacks may be empty, so the success path must test its callback before calling it.
    client->Leave(nullptr, nullptr);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(output.Stdout(), "");
    EXPECT_FALSE(client->GetConferenceInfo());
}

// --- The audio-effect library ---

// The loader's own list: how many objects of that file name are loaded.
int LoadedCopies(const std::string& fileName)
{
    struct Search {
        std::string name;
        int count { 0 };
    } search { fileName };
    // The callback is a plain function pointer and its lambda can capture nothing, so the name and
    // the counter travel through the void pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            const std::string path = info->dlpi_name ? info->dlpi_name : "";
            // Compares the end of the path only. The size test comes first because the subtraction
            // would wrap for a path shorter than the name. A leading slash in the name, as in
            // "/libPhonara.so", keeps a file such as "otherlibPhonara.so" from matching.
            if (path.size() >= s->name.size() && path.compare(path.size() - s->name.size(), s->name.size(), s->name) == 0)
                ++s->count;
            // Zero continues the walk; any other value would end it at the first object.
            return 0;
        },
        &search);
    return search.count;
}

// Counts what it sees; tells the test when it is freed.
class CountingEffect : public AudioEffect {
public:
    explicit CountingEffect(std::atomic<int>* freed = nullptr) : m_freed(freed) {}
    ~CountingEffect() override
    {
        if (m_freed)
            ++*m_freed;
    }
    int Kind() override { return 7; }
    void Process(webrtc::AudioFrame*) override { ++captured; }
    void ProcessOther(webrtc::AudioFrame*) override { ++played; }
    std::atomic<int> captured { 0 };
    std::atomic<int> played { 0 };

private:
    // May be null, for tests that don't care. Otherwise the counter must outlive the effect, since
    // the destructor writes to it.
    std::atomic<int>* m_freed;
};

std::unique_ptr<webrtc::AudioFrame> Frame()
{
    auto frame = std::make_unique<webrtc::AudioFrame>();
    // 480 samples at 48000 Hz make 10 ms of mono. With a null data pointer the frame is marked as
    // muted and needs no sample buffer.
    frame->UpdateFrame(0, nullptr, 480, 48000, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
    return frame;
}

class AudioEffectLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = owt::base::g_audio_frame_processor;
        // Stands in as the installed processor, so a test can tell by the pointer alone whether
        // making a client replaced it.
        owt::base::g_audio_frame_processor = &sentinel;
        // Both flags start at the opposite of what the tests expect, so the checks pass only if
        // making a client really sets them.
        owt::base::g_hardware_acceleration = true;
        owt::base::g_aec3 = false;
    }
    void TearDown() override
    {
        // The sentinel is a member of this fixture and is about to go, so the global must stop
        // pointing at it first.
        owt::base::g_audio_frame_processor = saved;
        SetAudioEffectLibraryPath(PhonaraLibrary());
    }
    struct Sentinel : webrtc::AudioFrameProcessor {
        void Process(std::unique_ptr<webrtc::AudioFrame>) override {}
        void ProcessOther(webrtc::AudioFrame*) override {}
        void SetSink(OnAudioFrameCallback) override {}
    } sentinel;
    webrtc::AudioFrameProcessor* saved { nullptr };
};

// Has to stay the first test of this fixture, because TearDown sets the path after each one. The
// module directory is joined without a separator, so it must already end in one.
TEST_F(AudioEffectLibrary, TheDefaultPathIsBesideTheProgram)
{
    // Before any test set it (this program's first use of the setting).
    EXPECT_EQ(GetAudioEffectLibraryPath(), UiLib::WideToUtf8(UiLib::GetModuleDir()) + "DazaRuroza/libPhonara.so");
}

TEST_F(AudioEffectLibrary, ALibraryThatGivesNoModuleInstallsNothingAndThePassThroughsDoNothing)
{
    struct Row {
        const char* what;
        std::string path;
        int result;
    } rows[] = {
        { "no library", "/nonexistent/DazaRuroza/libPhonara.so", -1 },
        { "a bare name is not searched for", "libPhonara.so", -1 },
        { "no factory", StandIn("owtroomclient_effect_no_factory"), 0 },
        { "a factory that makes nothing", StandIn("owtroomclient_effect_null"), 0 },
    };
    for (const Row& row : rows) {
        // Set before the client is made, because the constructor is what loads the library and
        // installs the module.
        SetAudioEffectLibraryPath(row.path);
        auto client = std::make_shared<RoomClient>();
        EXPECT_EQ(owt::base::g_audio_frame_processor, &sentinel) << row.what;
        EXPECT_FALSE(owt::base::g_hardware_acceleration) << row.what;
        EXPECT_TRUE(owt::base::g_aec3) << row.what;
        EXPECT_EQ(Access::LoadAudioEffect(*client), row.result) << row.what;
        std::atomic<int> freed { 0 };
        // With no module there is nothing to hand the effect to, so the calls below must neither
        // keep nor free it. It stays the test's to delete.
        auto* effect = new CountingEffect(&freed);
        client->AddAudioEffect("count", effect, true);
        client->SetAudioEffectEnabled("count", false);
        client->RemoveAudioEffect("count", true);
        EXPECT_EQ(freed.load(), 0) << row.what;
        delete effect;
    }
}

TEST_F(AudioEffectLibrary, TheBuiltLibrarysModuleProcessesCapturedAudioAndEachClientMakesOne)
{
    SetAudioEffectLibraryPath(PhonaraLibrary());
    auto first = std::make_shared<RoomClient>();
    // The global has only the base type, and the cast gives access to the effect table. The
    // pointer is kept because the second client below replaces the global.
    auto* module = static_cast<AudioEffectModule*>(owt::base::g_audio_frame_processor);
    ASSERT_NE(owt::base::g_audio_frame_processor, &sentinel);
    ASSERT_TRUE(module);
    EXPECT_FALSE(owt::base::g_hardware_acceleration);
    EXPECT_TRUE(owt::base::g_aec3);

    std::atomic<int> freed { 0 };
    auto* effect = new CountingEffect(&freed);
    first->AddAudioEffect("CxAudioInfo", effect, true);
    module->Process(Frame());
    module->Process(Frame());
    EXPECT_EQ(effect->captured.load(), 2);
    first->SetAudioEffectEnabled("CxAudioInfo", false);
    EXPECT_FALSE(module->IsEffectEnabled("CxAudioInfo"));
    module->Process(Frame());
    EXPECT_EQ(effect->captured.load(), 2) << "a disabled effect saw a frame";
    // Enabled again before the removal, so that the unchanged count after it can only come from
    // the effect having left the table.
    first->SetAudioEffectEnabled("CxAudioInfo", true);
    first->RemoveAudioEffect("CxAudioInfo", true);
    module->Process(Frame());
    EXPECT_EQ(effect->captured.load(), 2) << "a removed effect saw a frame";
    EXPECT_EQ(freed.load(), 0) << "the removed effect was not handed back";
    delete effect;

    // A second client: a second module from the one loaded library.
    auto second = std::make_shared<RoomClient>();
    EXPECT_NE(owt::base::g_audio_frame_processor, module);
    // Opening the same file twice gives the same loaded object, so two clients and two modules
    // still mean one copy.
    EXPECT_EQ(LoadedCopies("/libPhonara.so"), 1);
    // The kept module pointer owns nothing. The call after these resets works only because a
    // client leaves both its module and the library's code in place.
    first.reset();
    second.reset();
    // Neither module went with its client.
    module->Process(Frame());
}

} // namespace
