// The audio-effect module in the real send path: a room client made with the
// built libPhonara.so, the conference client publishing a camera stream with
// audio to the scripted media server (tests/peers/socketio_peer.js --media),
// captured from a sound server of the test's own (a pipe source fed in real
// time). An effect added through the room client sees the captured frames.
#include "owtroomclient/room_client.h"
#include "owtroomclient/room_settings.h"
#include "phonara/audio_effect.h"

#include "owt/sdk/base/localstream.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"
#include "owt/sdk/conference/conferencepublication.h"
#include "platform/netkit/base64.h"
#include "platform/rtc/audio_device.h"
#include "platform/rtc/peer_connection.h"

#include "tests/support/pulse_daemon.h"
#include "tests/support/wait.h"
#include "tests/unit/owt/tls_portal.h"
#include "tests/unit/platform/sio/peer_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testpeer::SocketIoPeer;
using testsupport::PulseDaemon;

std::string Base64(const std::string& bytes) { return netkit::Base64Encode(bytes); }

// 10 ms of silence at a time into the pipe source, at real time (a pipe
// source delivers nothing without a writer).
class PipeFeeder {
public:
    explicit PipeFeeder(const std::string& fifo)
    {
        m_thread = std::thread([this, fifo] {
            int fd = -1;
            testsupport::WaitUntil([&] { return (fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || m_stop; },
                30s, 20ms);
            if (fd < 0)
                return;
            std::vector<int16_t> block(480, 0);
            auto due = std::chrono::steady_clock::now();
            while (!m_stop) {
                (void)!write(fd, block.data(), block.size() * sizeof(int16_t));
                due += 10ms;
                std::this_thread::sleep_until(due);
            }
            close(fd);
        });
    }
    ~PipeFeeder()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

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
    void ProcessOther(webrtc::AudioFrame*) override {}
    std::atomic<int> captured { 0 };

private:
    std::atomic<int>* m_freed;
};

TEST(AudioEffectMedia, AnEffectAddedThroughTheRoomClientSeesCapturedFramesUntilDisabledOrRemoved)
{
    signal(SIGPIPE, SIG_IGN);
    PulseDaemon daemon;
    PipeFeeder feeder(daemon.dir() + "/mic.fifo");
    webrtc::SetLocalAddresses({ "127.0.0.1" });
    clienttest::TrustTestCa trust; // the portal is on TLS
    SocketIoPeer peer(clienttest::TlsPortalArgs({ "--media" }));

    Json::Value login;
    login["cmd"] = "reply";
    login["event"] = "login";
    login["args"].append("ok");
    login["args"].append(testpeer::Parse(R"({"id":"p1","user":"dXNlcjE=","role":"presenter",
        "room":{"id":"room-8","participants":[{"id":"p1","user":"dXNlcjE=","role":"presenter","ptid":"t1"}],
        "streams":[]}})"));
    peer.Command(login);

    SetAudioEffectLibraryPath(std::string(CORVANA_BINARY_DIR) + "/bin/DazaRuroza/libPhonara.so");
    auto room = std::make_shared<RoomClient>();
    room->CreateConferenceClient();
    std::promise<std::string> joined;
    room->Join(Base64(R"({"host":"localhost:)" + std::to_string(peer.Port()) + "\"}"),
        [&](std::shared_ptr<owt::conference::ConferenceInfo>) { joined.set_value(""); },
        [&](std::unique_ptr<owt::base::Exception> e) { joined.set_value(e->Message()); });
    auto join = joined.get_future();
    ASSERT_EQ(join.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(join.get(), "");

    std::atomic<int> freed { 0 };
    auto* counted = new CountingEffect(&freed);
    auto* clock = new CountingEffect;
    room->AddAudioEffect("CxAudioInfo", counted, true);
    room->AddAudioEffect("clock", clock, true);

    {
        owt::base::LocalCameraStreamParameters parameters(true, true);
        parameters.SetPlaceholder();
        int error = 0;
        auto stream = owt::base::LocalCameraStream::Create(parameters, error);
        ASSERT_TRUE(stream) << error;
        std::promise<std::shared_ptr<owt::conference::ConferencePublication>> published;
        room->GetConferenceClient()->Publish(
            stream, {}, [&](std::shared_ptr<owt::conference::ConferencePublication> p) { published.set_value(p); },
            [&](std::unique_ptr<owt::base::Exception> e) {
                ADD_FAILURE() << e->Message();
                published.set_value(nullptr);
            });
        auto future = published.get_future();
        ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
        auto publication = future.get();
        ASSERT_TRUE(publication);

        // The meeting picks the microphone on the normal factory's module, as
        // the settings name it: here the test's pipe source.
        webrtc::AudioDeviceModule* module = owt::base::PeerConnectionDependencyFactory::Get()->GetAudioDeviceModule(false);
        ASSERT_TRUE(module);
        int microphone = -1;
        for (int i = 0; i < module->RecordingDevices(); ++i) {
            char name[128] = {}, guid[128] = {};
            module->RecordingDeviceName(uint16_t(i), name, guid);
            if (std::string(guid) == PulseDaemon::kMicrophone || std::string(name).find("Pipe_Mic") != std::string::npos)
                microphone = i;
        }
        ASSERT_GE(microphone, 0);
        if (module->Recording())
            module->StopRecording();
        ASSERT_EQ(module->SetRecordingDevice(uint16_t(microphone)), 0);
        ASSERT_EQ(module->InitRecording(), 0);
        ASSERT_EQ(module->StartRecording(), 0);

        EXPECT_TRUE(testsupport::WaitUntil([&] { return counted->captured.load() >= 50; }, 30s))
            << "captured frames seen: " << counted->captured.load();

        // Disabled: the module's lock orders the change against its runs, so
        // once the clock has moved on, the disabled effect has seen nothing more.
        room->SetAudioEffectEnabled("CxAudioInfo", false);
        const int atDisable = counted->captured.load();
        int clockAt = clock->captured.load();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return clock->captured.load() >= clockAt + 30; }, 30s));
        EXPECT_EQ(counted->captured.load(), atDisable);

        // Removed: handed back, never freed by the module, and it sees nothing.
        room->SetAudioEffectEnabled("CxAudioInfo", true);
        room->RemoveAudioEffect("CxAudioInfo", true);
        const int atRemove = counted->captured.load();
        clockAt = clock->captured.load();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return clock->captured.load() >= clockAt + 30; }, 30s));
        EXPECT_EQ(counted->captured.load(), atRemove);
        EXPECT_EQ(freed.load(), 0);

        publication->Stop();
        stream->Close();
        module->StopRecording();
    }
    std::promise<void> left;
    room->Leave([&] { left.set_value(); }, nullptr);
    EXPECT_EQ(left.get_future().wait_for(30s), std::future_status::ready);
    // The clock stays in the module, which outlives the client.
    room.reset();
    delete counted;
    owt::base::ReleaseFactories();
}

} // namespace
