// The meeting clients called from two threads at once: each thread reads the
// last result of its own operation, and the discussion URL changes while
// operations run. Run under ThreadSanitizer too.

#include "meeting_peer.h"

#include "meetsdk/mtsdk/mtsdk.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mtsdk;

namespace {

// The body must read into GetRoomStatusRes without an error, because the test below expects the
// session's code to stay "200" after the call.
const std::string kStatusOk = R"({"audio":"on","compere":{"uid":"u1","cid":"c1"},"roomName":"Weekly"})";

} // namespace

// Three threads use one session and end with three different results: 403 on the main thread, 200
// and 401 on the workers. The main thread's failure is set up first, so a result shared between
// threads would show up either in the workers' counts or in the last two checks.
TEST(SessionThreads, EachThreadReadsItsOwnLastResult)
{
    // Locals are destroyed in reverse order, so declaring the peer first keeps it alive until the
    // clients that talk to it are gone.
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
    // The expected values are taken by value and the counter by reference. Each thread gets a
    // counter of its own and the test reads both after the joins, so plain ints need no lock.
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
    // std::thread copies its arguments and passes the copies on as rvalues, which an int&
    // parameter refuses; std::ref makes the thread count into the test's own variable.
    std::thread a(run, "ok", 200, "200", "OK", std::ref(okMismatches));
    std::thread b(run, "no", 401, "401", "not yours", std::ref(noMismatches));
    a.join();
    b.join();
    EXPECT_EQ(okMismatches, 0);
    EXPECT_EQ(noMismatches, 0);
    // The main thread has started no operation since DeleteRoom, so it must still read its own
    // 403, although the workers have finished sixteen calls since.
    EXPECT_EQ(session.GetErrorCode(), "403");
    EXPECT_EQ(session.GetErrorDesc(), "main thread");
    // Two workers of 8 rounds plus the one DeleteRoom make 17 requests, so no call was dropped or
    // sent twice.
    EXPECT_EQ(peer.Take().size(), 2u * kRounds + 1);
}

TEST(SessionThreads, EachThreadReadsItsOwnInterCutError)
{
    meettest::MeetingPeer peer;
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    root->SetInterCutServer(peer.BaseUrl());
    InterCutSession& client = *root->GetInterCutSession();
    peer.Reply("POST", "/liveondemandinfos/r1", 200, R"({"results":"ok","seqid":-1})");
    peer.Reply("GET", "/liveondemandinfos/r1?query=recordinfo&recordurl=all", 401, R"({"error":401,"description":"who"})");
    using Outcome = std::pair<std::string, std::string>;
    // The flag picks the operation: one thread gets only successful pauses and the other only
    // refused queries, so a mixed-up result cannot match by chance.
    auto run = [&](bool pause, Outcome expected, int& mismatches) {
        for (int i = 0; i < 5; ++i) {
            if (pause) {
                InterCutPause p { "r1", { "", "u", -1 } };
                InterCutPauseRes res;
                client.Pause(p, res, 10);
            } else {
                InterCutQuery q { "r1", { "" } };
                InterCutQueryRes res;
                client.Query(q, res, 10);
            }
            std::this_thread::yield();
            // Code and description are compared as a pair, so a code from one operation with the
            // text of another counts as a mismatch too.
            if (Outcome { client.GetErrorCode(), client.GetErrorDesc() } != expected)
                ++mismatches;
        }
    };
    int pauseMismatches = 0;
    int queryMismatches = 0;
    std::thread a(run, true, Outcome { "200", "OK" }, std::ref(pauseMismatches));
    std::thread b(run, false, Outcome { "401", "who" }, std::ref(queryMismatches));
    a.join();
    b.join();
    EXPECT_EQ(pauseMismatches, 0);
    EXPECT_EQ(queryMismatches, 0);
}

TEST(SessionThreads, DiscussionUrlChangesWhileOperationsRun)
{
    meettest::MeetingPeer peer;
    std::unique_ptr<MtSdk> root = CreateMtSdk();
    IMtDiscussion& client = *root->GetDiscussion();
    peer.Reply("POST", "/corvanamg/group/start", 200, R"({"status":200,"ts":1,"info":"i","host":"h","log_key":"k"})");
    std::thread setter([&] {
        // Even rounds set the peer's address and odd rounds replace it. Round 19 is odd, so the
        // call after the loop puts the address back.
        for (int i = 0; i < 20; ++i)
            client.SetServerUrl(i % 2 ? "" : peer.BaseUrl());
        client.SetServerUrl(peer.BaseUrl());
    });
    int answered = 0;
    // The total can be anything from 0 to 6, depending on how the threads interleave; the test
    // therefore compares it with the requests seen and not with a fixed number.
    for (int i = 0; i < 6; ++i)
        answered += client.GroupStart("g1").status == 200 ? 1 : 0;
    setter.join();
    // Each operation saw one whole URL: either nothing was sent (-1) or the reply read.
    EXPECT_EQ(peer.Take().size(), static_cast<size_t>(answered));
}
