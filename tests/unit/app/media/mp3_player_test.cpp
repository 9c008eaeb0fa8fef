// The sound player against GStreamer's fakesink with an MP3 that lame made
// from a tone of sox: open, play, the end message at the notify window and
// the owner's repeat, a missing file, stop and close.

#include "../app_test_support.h"

#include "app/mp3_player.h"

#include "platform/media/file_player.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/window.h"

#include "uilib/base/text.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// GStreamer loads a player's plugins on its first preroll, which under a
// sanitizer on a loaded machine can take longer than the player allows an
// open; one preroll of each kind of file, given a minute, loads them first.
class LoadedPlugins : public ::testing::Environment {
public:
    void SetUp() override
    {
        apptest::TempHome home;
        const std::string wav = (home.Root() / "warm.wav").string();
        const std::string mp3 = (home.Root() / "warm.mp3").string();
        apptest::RunCapture("sox -n -r 8000 -c 1 '" + wav + "' synth 0.1 sine 440 2>&1");
        apptest::RunCapture("lame --quiet '" + wav + "' '" + mp3 + "' 2>&1");
        gst_init(nullptr, nullptr);
        for (const std::string& path : {wav, mp3}) {
            GstElement* playbin = gst_element_factory_make("playbin", nullptr);
            ASSERT_NE(playbin, nullptr);
            gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
            g_object_set(playbin, "uri", uri, "audio-sink", gst_element_factory_make("fakesink", nullptr), "video-sink",
                gst_element_factory_make("fakesink", nullptr), nullptr);
            g_free(uri);
            gst_element_set_state(playbin, GST_STATE_PAUSED);
            EXPECT_EQ(gst_element_get_state(playbin, nullptr, nullptr, 60 * GST_SECOND), GST_STATE_CHANGE_SUCCESS)
                << path;
            gst_element_set_state(playbin, GST_STATE_NULL);
            gst_object_unref(playbin);
        }
    }
};

const auto* const s_loadedPlugins = ::testing::AddGlobalTestEnvironment(new LoadedPlugins);

class Mp3Player : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        media::SetAudioSink("fakesink sync=true");
        s_home = new apptest::TempHome;
        s_file = (s_home->Root() / "tone.mp3").string();
        const std::string wav = (s_home->Root() / "tone.wav").string();
        apptest::RunCapture("sox -n -r 44100 -c 1 '" + wav + "' synth 0.3 sine 440 2>&1");
        apptest::RunCapture("lame --quiet '" + wav + "' '" + s_file + "' 2>&1");
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }

    // Counts the end messages that reach the window: until `want` have come
    // and then a quiet while (so that one too many shows), or until the time
    // is up; with `want` 0 the whole time.
    static int EndMessages(ui::HWND hwnd, int want, std::chrono::milliseconds within, CxMp3Player* repeat = nullptr,
                           int stopAfter = 0)
    {
        int count = 0;
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            ui::MSG msg;
            while (ui::PeekMessage(&msg, hwnd, 0, 0, ui::PM_REMOVE)) {
                if (msg.message != kMsgMp3Done)
                    continue;
                EXPECT_EQ(msg.wParam, 0u);
                EXPECT_EQ(msg.lParam, 0);
                ++count;
                if (repeat && count < stopAfter) {
                    // As the ringing windows do: back to the start, play again.
                    EXPECT_TRUE(repeat->SetPositions(0, repeat->GetDuration(), true));
                    EXPECT_TRUE(repeat->Play());
                }
                if (want > 0 && count >= want)
                    end = std::min(end, std::chrono::steady_clock::now() + 500ms);
            }
            std::this_thread::sleep_for(5ms);
        }
        return count;
    }

    static apptest::TempHome* s_home;
    static std::string s_file;
};

apptest::TempHome* Mp3Player::s_home = nullptr;
std::string Mp3Player::s_file;

// A plain window that receives the end messages.
ui::HWND MakeWindow()
{
    static const bool registered = ui::RegisterWindowClass({ L"Mp3NotifyTest", &ui::DefWindowProc, 0 });
    (void)registered;
    ui::WindowDesc d;
    d.className = L"Mp3NotifyTest";
    d.cx = 10;
    d.cy = 10;
    return ui::CreateWindow(d);
}

TEST_F(Mp3Player, PlaysToTheEndAndTheOwnersRepeatPlaysItAgain)
{
    ui::HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, 0u);
    CxMp3Player player;
    ASSERT_TRUE(player.Open(UiLib::Utf8ToWide(s_file)));
    // 0.3 s of tone, give or take the encoder's padding.
    EXPECT_GT(player.GetDuration(), 2'500'000);
    EXPECT_LT(player.GetDuration(), 4'000'000);
    player.SetNotifyWindow(hwnd);
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(EndMessages(hwnd, 3, 30s, &player, 3), 3) << "the first end and two repeats";
    EXPECT_TRUE(player.Stop());
    player.Close();
    ui::DestroyWindow(hwnd);
}

TEST_F(Mp3Player, WithoutANotifyWindowItPlaysOnceAndPostsNothing)
{
    ui::HWND hwnd = MakeWindow();
    CxMp3Player player;
    ASSERT_TRUE(player.Open(UiLib::Utf8ToWide(s_file)));
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(EndMessages(hwnd, 0, 800ms), 0);
    player.Close();
    ui::DestroyWindow(hwnd);
}

TEST_F(Mp3Player, AMissingFileAndAClosedPlayerRefuseEverything)
{
    CxMp3Player player;
    EXPECT_FALSE(player.Open(UiLib::Utf8ToWide((s_home->Root() / "missing.mp3").string())));
    EXPECT_FALSE(player.Play());
    EXPECT_FALSE(player.Stop());
    EXPECT_FALSE(player.SetPositions(0, 0, true));
    int32_t code = 7;
    EXPECT_FALSE(player.WaitDone(10, code));
    EXPECT_EQ(code, 0);
    // Not media at all.
    apptest::TempHome::WriteFile(s_home->Root() / "text.mp3", "not a sound");
    EXPECT_FALSE(player.Open(UiLib::Utf8ToWide((s_home->Root() / "text.mp3").string())));
    player.Close();
    player.Close();
    EXPECT_FALSE(player.IsOpen());
}

TEST_F(Mp3Player, StopEndsTheListenerWithinAPollAndCloseWaitsForIt)
{
    ui::HWND hwnd = MakeWindow();
    CxMp3Player player;
    ASSERT_TRUE(player.Open(UiLib::Utf8ToWide(s_file)));
    player.SetNotifyWindow(hwnd);
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.Stop());
    auto started = std::chrono::steady_clock::now();
    player.Close();
    const auto closing = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // A listener that missed the stop would hold the close for good; the
    // bound leaves the pipeline's own teardown room on a loaded machine.
    EXPECT_LT(closing, 2s) << closing.count() << " ms";
    EXPECT_EQ(EndMessages(hwnd, 0, 600ms), 0) << "a stopped sound does not end";
    // Play again after a stop: the listener starts anew and the end is reported.
    ASSERT_TRUE(player.Open(UiLib::Utf8ToWide(s_file)));
    player.SetNotifyWindow(hwnd);
    ASSERT_TRUE(player.Play());
    ASSERT_TRUE(player.Stop());
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(EndMessages(hwnd, 1, 30s), 1);
    ui::DestroyWindow(hwnd);
}

TEST(FilePlayer, RelativeSeeksAndTheDoneWaitTimeOut)
{
    media::SetAudioSink("fakesink sync=true");
    apptest::TempHome home;
    const std::string wav = (home.Root() / "tone.wav").string();
    apptest::RunCapture("sox -n -r 8000 -c 1 '" + wav + "' synth 20 sine 440 2>&1");
    media::FilePlayer file;
    std::string error;
    ASSERT_TRUE(file.Open(wav, &error)) << error;
    EXPECT_NEAR(static_cast<double>(file.Duration()), 200'000'000.0, 200'000.0);
    int32_t code = -1;
    EXPECT_FALSE(file.WaitDone(50, &code)) << "paused, nothing ends";
    EXPECT_EQ(code, 0);
    // To 19.9 s and play the rest: the end comes in about 0.1 s, against 20 s
    // from the start (a slow machine's start-up stays well inside the gap).
    ASSERT_TRUE(file.SetPositions(199'000'000, 0, true));
    ASSERT_TRUE(file.SetPositions(0, 0, false));
    ASSERT_TRUE(file.Play());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(file.WaitDone(30'000, &code));
    EXPECT_EQ(code, media::kEventComplete);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(file.Open((home.Root() / "none.wav").string(), &error));
    EXPECT_FALSE(error.empty());
}

} // namespace
