// The meeting model through the landed meeting-service adapter against the
// scripted meeting service (tests/peers/meeting_peer.js, HTTPS with the test
// CA): the addresses and the permission request of the construction, the room
// token, and the join request with its failure codes. Every answer must reach
// the model's own thread.

#include "tests/unit/conference/session/conference_db_support.h"
#include "tests/unit/login/login_fakes.h"
#include "tests/unit/meetsdk/meeting_peer.h"

#include "app/environment.h"
#include "login/login_factory.h"
#include "login/login_records.h"
#include "meetsdk/mtsdk/mtsdk.h"
#include "platform/sys/thread.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>

using dbtest::Rig;
using meettest::MeetingPeer;
using Strings = std::vector<std::string>;

namespace {

// The answer to POST /1.0/auth, used both for the access token the construction needs and for the
// room token requests.
const std::string kAuthOk = R"({"tag":"","status":200,"token":"A1","info":"ok"})";

// Answers four service kinds and gives an empty address for the rest. Kind 13 leads to the
// scripted peer; the other three have distinct fixed addresses, so the construction test can see
// which kind ended up in which setting of the client.
class Book final : public IServerAddressBook {
public:
    explicit Book(std::string meet) : m_meet(std::move(meet)) { }
    std::string GetLocationServer() override { return {}; }
    void SetLocationServer(const std::string&) override { }
    std::string GetServiceAddress(int32_t kind) override
    {
        switch (kind) {
        case 13:
            return m_meet;
        case 25:
            return "https://intercut.test/";
        case 24:
            return "https://doc.test/";
        case 8:
            return "https://discussion.test/";
        default:
            return {};
        }
    }

private:
    std::string m_meet;
};

// One scripted peer serves the whole suite, while each test gets its own model. The model is
// driven through rig.OnUi, and what it reports is gathered in events on that same thread; the test
// thread scripts replies, waits, and compares.
class ModelPeer : public testing::Test {
protected:
    static void SetUpTestSuite() { s_peer = new MeetingPeer(); }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        s_peer->Reset();
        // Both replies, the address book and the clean room entry must be in place before
        // rig.Make, because the construction already sends requests by itself.
        s_peer->Reply("POST", "/1.0/auth", 200, kAuthOk);
        s_peer->Reply("GET", "/1.0/userpermission", 200,
            R"({"resolution":"720p","multiview":1,"partyLimit":9,"record":1,"status":1})");
        std::string url = s_peer->BaseUrl();
        SetServerAddressBookSource([url] { return std::make_shared<Book>(url); });
        RoomEntry().Reset();
        model = rig.Make();
        rig.OnUi([this] {
            m_subscriptions = std::make_unique<StBusSubscriptions>();
            // The entry id is read at the moment of the post, so the recorded text shows whether
            // it was set before the event went out.
            m_subscriptions->Listen(GetGlobalBus(), "event/id/conference/enterroom", [this](const int32_t& value) {
                events.push_back("enter " + std::to_string(value) + " entry=" + model->GetEntryRoomId());
            });
            m_subscriptions->Listen(GetGlobalBus(), "event/id/ui/invite_notify_timeout",
                [this] { events.push_back("invite timeout"); });
        });
        // The permission request (after the access token it needs) is sent by the construction.
        std::vector<meettest::SeenRequest> seen;
        // Asserted because the two requests are indexed below. Taking them here also keeps them
        // out of the lists the tests read later.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                // Take hands over what has arrived and empties the peer's list, so the two
                // requests are collected across polls; they may not come in the same one.
                for (auto& request : s_peer->Take())
                    seen.push_back(request);
                return seen.size() >= 2;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(20)));
        m_constructionTargets = { seen[0].method + " " + seen[0].target, seen[1].method + " " + seen[1].target };
    }
    void TearDown() override
    {
        // The subscriptions use model and events, so they are dropped first, on the model's
        // thread, and only then does the test let go of the model.
        rig.OnUi([this] {
            m_subscriptions.reset();
            LoginFactory::Reset();
        });
        model.reset();
        rig.Drop();
        SetServerAddressBookSource({});
        RoomEntry().Reset();
    }

    // The model's own thread records what reached it; the test reads the
    // record there, so nothing is read across threads.
    Strings Events(size_t count)
    {
        Strings out;
        // Waits up to 20 seconds for at least count events and returns the whole list as it
        // stands. A timeout therefore shows up as a short list in the caller's comparison, and a
        // surplus event already recorded shows up too.
        testsupport::WaitUntil(
            [&] {
                rig.OnUi([&] { out = events; });
                return out.size() >= count;
            },
            std::chrono::seconds(20), std::chrono::milliseconds(10));
        return out;
    }
    ConferenceDB::Completion Done(const char* tag)
    {
        return [this, tag] { events.push_back(std::string(tag) + " done" + OnUi()); };
    }
    ConferenceDB::FailureFn Failed(const char* tag)
    {
        return [this, tag](const std::string& code, const std::string& text) {
            events.push_back(std::string(tag) + " failed " + code + " " + text + OnUi());
        };
    }
    // Adds nothing on the right thread, so an expected text such as "token done" matches only if
    // the callback ran there. m_uiThread must have been set first, by Token or by the test itself.
    std::string OnUi() { return sys::CurrentThreadId() == m_uiThread ? "" : " (off the model's thread)"; }
    // Brings the model to the point where a join can follow: user name Ann and a granted room
    // token. It waits for both the completion and the enter event, then discards requests and
    // events so the test sees only its own.
    void Token()
    {
        s_peer->Reply("POST", "/1.0/auth", 200, kAuthOk);
        rig.OnUi([this] {
            m_uiThread = sys::CurrentThreadId();
            model->RequestRoomToken(L"Ann", L"r1", Done("token"), Failed("token"));
        });
        ASSERT_EQ(Events(2).size(), 2u);
        s_peer->Take();
        rig.OnUi([this] { events.clear(); });
    }

    static MeetingPeer* s_peer;
    Strings m_constructionTargets;
    Rig rig;
    std::shared_ptr<ConferenceDB> model;
    Strings events; // the model's thread only
    uint32_t m_uiThread { 0 };

private:
    std::unique_ptr<StBusSubscriptions> m_subscriptions;
};
MeetingPeer* ModelPeer::s_peer = nullptr;

TEST_F(ModelPeer, ConstructionGivesTheClientItsAddressesAndAsksForThePermission)
{
    auto adapter = model->GetMtAdapter();
    ASSERT_TRUE(adapter);
    mtsdk::MtSdk* client = adapter->GetMeetSdk();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetMeetServer(), s_peer->BaseUrl());
    EXPECT_EQ(client->GetInterCutServer(), "https://intercut.test/");
    EXPECT_EQ(client->GetDocServer(), "https://doc.test/");
    // ServerUrl is reached through the concrete MtDiscussion, so the client's discussion object is
    // cast to it first.
    auto* discussion = dynamic_cast<mtsdk::MtDiscussion*>(client->GetDiscussion());
    ASSERT_NE(discussion, nullptr);
    EXPECT_EQ(discussion->ServerUrl(), "https://discussion.test/");
    // No login model: an empty identity, uid always empty.
    EXPECT_EQ(client->GetAccount(), mtsdk::MtAccount {});
    EXPECT_EQ(m_constructionTargets, (Strings { "POST /1.0/auth", "GET /1.0/userpermission" }));
    // The permission reply lands in the model.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return model->UserPermissionSnapshot().permission.partyLimit == 9; },
        std::chrono::seconds(20)));
}

TEST_F(ModelPeer, TheCredentialComesFromTheLoginRecordAndTheJoinSendsItsCid)
{
    // The three login values differ, so a mix-up would show: uid is expected in reserved, authsid
    // in sid and cid in cid.
    logintest::Sequence log;
    auto adapter = std::make_shared<logintest::FakeAdapter>(log);
    adapter->root->loginInfo.uid = "u1";
    adapter->root->loginInfo.cid = "c1";
    adapter->root->loginInfo.authsid = "s1";
    rig.OnUi([&] {
        auto login = LoginFactory::GetOrCreate(GetGlobalBus())->GetLoginDB();
        // The factory is set before EnsureSdk so that the login model gets the fake adapter. The
        // second function has nothing to release, as the test shares ownership of the adapter.
        login->SetAdapterFactory(
            { [adapter](WSdk::ICallBack*) { return adapter; }, [](std::shared_ptr<WSdk::IWinAdapter>) {} });
        login->EnsureSdk();
    });
    Token(); // the token request sets the identity again
    mtsdk::MtAccount expected;
    expected.reserved = "u1";
    expected.sid = "s1";
    expected.cid = "c1";
    EXPECT_EQ(model->GetMtAdapter()->GetMeetSdk()->GetAccount(), expected);

    // A refused join is enough here, since only the request that went out is examined.
    s_peer->Reply("POST", "/1.0/rooms/r1/token", 400, R"({"error":4000,"description":"no"})");
    rig.OnUi([this] { model->RequestJoinRoomGroup("r1", false, Done("join"), Failed("join")); });
    EXPECT_EQ(Events(2).size(), 2u);
    std::vector<meettest::SeenRequest> seen = s_peer->Take();
    ASSERT_EQ(seen.size(), 1u);
    // The join's "sid" field carries the login's cid, "c1", and not the "s1" that the account
    // holds as its sid.
    EXPECT_NE(seen[0].body.find(R"("sid":"c1")"), std::string::npos) << seen[0].body;
    EXPECT_NE(seen[0].body.find(R"("force":false)"), std::string::npos) << seen[0].body;
    rig.OnUi([] { LoginFactory::Reset(); });
}

TEST_F(ModelPeer, RoomTokenSetsTheEntryIdBeforeTheEnterPostOnTheModelsThread)
{
    RoomEntry().room_to_enter = "";
    s_peer->Reply("POST", "/1.0/auth", 200, kAuthOk);
    rig.OnUi([this] {
        m_uiThread = sys::CurrentThreadId();
        model->RequestRoomToken(L"Ann", L"r1", Done("token"), Failed("token"));
    });
    // The order matters: the completion runs first, then the enter event, and by then the entry id
    // is already r1.
    EXPECT_EQ(Events(2), (Strings { "token done", "enter 1 entry=r1" }));
    std::vector<meettest::SeenRequest> seen = s_peer->Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/1.0/auth");
    EXPECT_NE(seen[0].body.find(R"("uid":"")"), std::string::npos) << seen[0].body;
    EXPECT_EQ(model->GetUserName(), "Ann");

    rig.OnUi([this] { events.clear(); });
    // A refused token must leave the entry id alone: after asking for r2 it still reads r1 from
    // the request before.
    s_peer->Reply("POST", "/1.0/auth", 500, R"({"error":1500,"description":"down"})");
    rig.OnUi([this] { model->RequestRoomToken(L"Ann", L"r2", Done("token"), Failed("token")); });
    EXPECT_EQ(Events(1), (Strings { "token failed 1500 down" }));
    rig.OnUi([this] { EXPECT_EQ(model->GetEntryRoomId(), "r1"); });
}

TEST_F(ModelPeer, JoinSuccessFillsTheRoomAndTheGroup)
{
    Token();
    s_peer->Reply("POST", "/1.0/rooms/r1/token", 200,
        R"({"roomToken":"rt","sessionToken":"st","cid":"gc1","groupid":"g1","topic":"Weekly"})");
    rig.OnUi([this] { model->RequestJoinRoomGroup("r1", true, Done("join"), Failed("join")); });
    // The invite timeout event goes out before the completion is called.
    EXPECT_EQ(Events(2), (Strings { "invite timeout", "join done" }));
    std::vector<meettest::SeenRequest> seen = s_peer->Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_NE(seen[0].body.find(R"("force":true)"), std::string::npos) << seen[0].body;
    EXPECT_NE(seen[0].body.find(R"("userName":"Ann")"), std::string::npos) << seen[0].body;
    rig.OnUi([this] {
        EXPECT_EQ(model->GetRoomId(), "r1");
        // In the self info, text1 takes the reply's groupid and text2 its cid.
        EXPECT_EQ(model->GetSelfInfo()->text1, "g1");
        EXPECT_EQ(model->GetSelfInfo()->text2, "gc1");
        EXPECT_EQ(model->GetSelfInfo()->type, 2);
        EXPECT_EQ(model->GetRoomToken(), "rt");
        EXPECT_EQ(model->GetRoomTopic(), "Weekly");
    });
}

// All rows run on one model after a single token request, so each row first puts back the state
// that the one before it may have changed: events, the join link, the room entry and the room id.
TEST_F(ModelPeer, JoinFailures)
{
    Token();
    // The rows reach the login model through LoginFactory::Instance, so it has to be created
    // before the loop.
    rig.OnUi([] { LoginFactory::GetOrCreate(GetGlobalBus()); });
    // The quotes are escaped because this object travels as a string inside the reply's
    // "description". Once the reply is parsed, the model sees {"cid":"gc9",...}, the text the
    // failure rows expect.
    const std::string group = R"({\"cid\":\"gc9\",\"groupid\":\"g9\",\"topic\":\"T\"})";
    struct Row {
        const char* what;
        int status;
        std::string body;
        std::string pending; // the join-link record's room
        // Puts r1, the room being joined, into room_to_enter before the request.
        bool prepared;
        std::string failure; // empty: no failure function
        std::string roomId;
        // What IsJoinPending must say afterwards. False also means the group was applied, so the
        // group id, its cid and the topic are checked as well.
        bool pendingAfter;
    };
    // With code 1305 the outcome hangs on the join link. For r7, which is not the joined r1, the
    // failure text becomes "hostshortlink" instead of the group, yet the group is still applied. A
    // description that is no object leaves the join pending but keeps r1 as the room id, unlike
    // code 4000, which empties it. The last row has status 200 but lacks the other fields, and
    // fails with 10001.
    const Row rows[] = {
        { "1409 hands on the room id", 400, R"({"error":1409,"description":"full"})", "", false,
            "join failed 1409 r1", "old", true },
        { "1305 sets the group", 400, R"({"error":1305,"description":")" + group + R"("})", "", false,
            "join failed 1305 {\"cid\":\"gc9\",\"groupid\":\"g9\",\"topic\":\"T\"}", "r1", false },
        { "1305 with an equal join link clears it", 400, R"({"error":1305,"description":")" + group + R"("})", "r1",
            false, "join failed 1305 {\"cid\":\"gc9\",\"groupid\":\"g9\",\"topic\":\"T\"}", "r1", false },
        { "1305 with another join link", 400, R"({"error":1305,"description":")" + group + R"("})", "r7", false,
            "join failed 1305 hostshortlink", "r1", false },
        { "1305 with prepared options applies", 400, R"({"error":1305,"description":")" + group + R"("})", "", true,
            "", "r1", false },
        { "1305 with a text that is no object", 400, R"({"error":1305,"description":"closed"})", "", false,
            "join failed 1305 closed", "r1", true },
        { "another code clears the room id", 400, R"({"error":4000,"description":"no"})", "", false,
            "join failed 4000 no", "", true },
        { "an unreadable reply", 200, R"({"roomToken":"rt"})", "", false, "join failed 10001", "", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        rig.OnUi([&] {
            events.clear();
            auto login = LoginFactory::Instance()->GetLoginDB();
            login->ClearPendingRoom();
            if (!row.pending.empty())
                login->SetPendingRoom("", row.pending);
        });
        RoomEntry().room_to_enter = row.prepared ? "r1" : "";
        // The model is given a room of its own first, so a cleared id shows.
        rig.OnUi([this] { ConferenceDBTestAccess::Prepare(*model, "old"); });
        s_peer->Reply("POST", "/1.0/rooms/r1/token", row.status, row.body);
        rig.OnUi([this] { model->RequestJoinRoomGroup("r1", false, Done("join"), Failed("join")); });
        // In the prepared row neither callback is expected, so there is no second event to wait
        // for; the end of the join is seen from the pending flag, read on the model's thread.
        if (row.failure.empty()) {
            testsupport::WaitUntil(
                [&] {
                    bool pending = true;
                    rig.OnUi([&] { pending = model->IsJoinPending(); });
                    return !pending;
                },
                std::chrono::seconds(20), std::chrono::milliseconds(10));
            EXPECT_EQ(Events(1), (Strings { "invite timeout" }));
        } else {
            Strings got = Events(2);
            ASSERT_EQ(got.size(), 2u);
            // Compared as a prefix, so a row may fix just the start of the text, as "join failed
            // 10001" does. A prefix would also accept a trailing thread note, which is why the
            // next check looks for that separately.
            EXPECT_EQ(got[1].substr(0, row.failure.size()), row.failure);
            EXPECT_EQ(got[1].find("off the model"), std::string::npos);
        }
        rig.OnUi([&] {
            EXPECT_EQ(model->GetRoomId(), row.roomId);
            EXPECT_EQ(model->IsJoinPending(), row.pendingAfter);
            if (!row.pendingAfter) {
                EXPECT_EQ(model->GetSelfInfo()->text1, "g9");
                EXPECT_EQ(model->GetSelfInfo()->text2, "gc9");
                EXPECT_EQ(model->GetRoomTopic(), "T");
            }
            // A join link naming the same room is used up by the join, so the login record must no
            // longer hold it.
            if (row.pending == "r1")
                EXPECT_TRUE(LoginFactory::Instance()->GetLoginDB()->PendingRoom().roomid.empty());
        });
        // Clears this row's requests from the peer's list before the next row.
        s_peer->Take();
    }
}

} // namespace
