// The meeting session called from two threads at once, each against replies of
// its own: each thread reads the last result of its own operation. Run under
// ThreadSanitizer too.

#include "meeting_peer.h"

#include "meetsdk/mtsdk/mtsdk.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mtsdk;

namespace {

const std::string kStatusOk = R"({"audio":"on","compere":{"uid":"u1","cid":"c1"},"roomName":"Weekly"})";

} // namespace

TEST(SessionThreads, EachThreadReadsItsOwnLastResult)
{
    meettest::MeetingPeer peer;
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    root->SetMeetServer(peer.BaseUrl());
    IMtSession& session = *root->GetSession();
    session.SetSessionToken("S1");
    peer.Reply("GET", "/1.0/rooms/ok/status", 200, kStatusOk);
    peer.Reply("GET", "/1.0/rooms/no/status", 401, R"({"error":401,"description":"not yours"})");
    DeleteRoomRes deleted;
    peer.Reply("DELETE", "/1.0/rooms/mine", 403, R"({"error":403,"description":"main thread"})");
    ASSERT_EQ(session.DeleteRoom({ "mine" }, deleted, 10), 403);

    constexpr int kRounds = 8;
    auto run = [&](std::string room, int expected, std::string code, std::string desc, int& mismatches) {
        for (int i = 0; i < kRounds; ++i) {
            GetRoomStatusRes status;
            int result = session.GetRoomStatus({ room }, status, 10);
            // Another thread's operation may end between the call and these reads.
            std::this_thread::yield();
            if (result != expected || session.GetErrorCode() != code || session.GetErrorDesc() != desc)
                ++mismatches;
        }
    };
    int okMismatches = 0;
    int noMismatches = 0;
    std::thread a(run, "ok", 200, "200", "OK", std::ref(okMismatches));
    std::thread b(run, "no", 401, "401", "not yours", std::ref(noMismatches));
    a.join();
    b.join();
    EXPECT_EQ(okMismatches, 0);
    EXPECT_EQ(noMismatches, 0);
    EXPECT_EQ(session.GetErrorCode(), "403");
    EXPECT_EQ(session.GetErrorDesc(), "main thread");
    EXPECT_EQ(peer.Take().size(), 2u * kRounds + 1);
}
