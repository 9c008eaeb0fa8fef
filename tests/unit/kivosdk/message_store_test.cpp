// The message store of msg.db on real files: sessions, chat and group message
// rows, the deletion and avatar sub-stores. The sqlite3 command line reads what
// we wrote and writes rows we must read; a writer killed mid-save leaves a
// database that is whole.

#include "store_fixture.h"

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/message_body.h"
#include "kivosdk/sdkglobal/sdk_global.h"
#include "platform/netkit/log.h"

#include <chrono>
#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace KivoSdk;
using storetest::Sqlite3;
using storetest::TempFolder;

// Opens two separate files for each test: messages and sessions live in msg.db, avatar versions in
// roster.db. The handles are owned here and passed to the store on each call; store itself is not
// owned.
class MessageStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kivo_global_init();
        db = store->OpenDb(dir.File("msg.db"), "");
        ASSERT_TRUE(db);
        ASSERT_TRUE(store->InitMsgTbl(db.get()));
        roster = store->OpenDb(dir.File("roster.db"), "");
        ASSERT_TRUE(store->InitRosterTbl(roster.get()));
    }

    // Reads msg.db through another program, so a check does not depend on the store's own readers.
    std::string Cli(const std::string& sql) { return Sqlite3(dir.File("msg.db"), sql); }

    // The cid is fixed to "c", so a session is told apart by uid and type; uid "u2" with type 1 is
    // listed under the key "u2::c::1".
    static st_session_info Session(const std::string& uid, int32_t type, const std::string& last)
    {
        st_session_info s;
        s.uid = uid;
        s.cid = "c";
        s.name = "n-" + uid;
        s.type = type;
        s.unreadnum = 2;
        s.sestime = 1700000000999;
        s.msgid = "m-" + uid;
        s.last_chat = last;
        s.msgstatus = 3;
        return s;
    }

    // The type picks the conversation id, "g1" for a group and "u1" otherwise. Sender fields are
    // filled in both cases, although a chat test reads back just the peer's own fields.
    static st_chat_info Chat(const std::string& msgid, const std::string& text, int32_t type = SESSION_CHAT)
    {
        st_chat_info m;
        // This has to agree with m.type below, since the same id field is stored as uid for a chat
        // and as gid for a group.
        m.id = type == SESSION_GROUP ? "g1" : "u1";
        m.cid = "c1";
        m.name = "Ann";
        m.type = type;
        m.sender_id = "u7";
        m.sender_cid = "c7";
        m.sender_name = "Bo";
        m.resource = "pc";
        m.msgid = msgid;
        m.msgtime = 1700000000123;
        m.status = 3;
        m.direction = 1;
        m.parts.AddText(text);
        return m;
    }

    TempFolder dir;
    IDbSession* store = GetDbSession();
    std::unique_ptr<IDbObj> db;
    std::unique_ptr<IDbObj> roster;
};

// Joins what breaks carelessly built SQL: a single quote, a percent sign, double quotes, a
// semicolon, a comment mark, a line break and characters of several bytes.
const std::string kAwkward = "it's 100% \"ok\"; drop table t_chat_message; --\nline 2 中文 😀";

// Follows a session through saving, listing, changing, deleting and clearing. A repeated uid, cid
// and type replaces the row; another type makes a second session with the same peer.
TEST_F(MessageStoreTest, SessionsAreKeyedByUidCidAndType)
{
    ASSERT_TRUE(store->MxAddSession(db.get(), Session("u2", 1, "first")));
    ASSERT_TRUE(store->MxAddSession(db.get(), Session("u2", 1, kAwkward))); // replaces
    ASSERT_TRUE(store->MxAddSession(db.get(), Session("u2", 2, "group")));
    ASSERT_TRUE(store->MxAddSession(db.get(), Session("u10", 1, "ten")));
    // Four saves leave three rows, because the second one replaced the first.
    EXPECT_EQ(Cli("select count(*) from t_session_list;"), "3\n");
    EXPECT_EQ(Cli("select last_chat from t_session_list where uid='u2' and type=1;"), kAwkward + "\n");

    SessionMap all = store->MxGetSessions(db.get());
    std::vector<std::string> keys;
    for (const auto& [key, s] : all)
        keys.push_back(key);
    // The keys are ordered as text, so "u10" comes before "u2".
    EXPECT_EQ(keys, (std::vector<std::string> { "u10::c::1", "u2::c::1", "u2::c::2" }));
    const st_session_info& s = all.at("u2::c::1");
    EXPECT_EQ(s.last_chat, kAwkward);
    EXPECT_EQ(s.sestime, 1700000000999);
    EXPECT_EQ(s.unreadnum, 2);
    EXPECT_EQ(s.msgstatus, 3);
    EXPECT_EQ(s.name, "n-u2");

    st_chat_peer key { "u2", "c", "", 1 };
    EXPECT_TRUE(store->MxSetSessionUnread(db.get(), key, 9));
    EXPECT_EQ(store->MxGetSession(db.get(), key).unreadnum, 9);
    EXPECT_EQ(store->MxGetSession(db.get(), key).uid, "u2");
    st_chat_peer missing { "nobody", "c", "", 1 };
    // A change that matches no row still succeeds, and it does not create the session. True
    // therefore means that the statement ran, not that a session exists.
    EXPECT_TRUE(store->MxSetSessionUnread(db.get(), missing, 4));
    EXPECT_EQ(Cli("select count(*) from t_session_list;"), "3\n");
    st_session_info none = store->MxGetSession(db.get(), missing);
    EXPECT_EQ(none.uid, "");
    // A session that is not found comes back empty except for the type, which is taken from the
    // key. Callers can tell by the empty uid.
    EXPECT_EQ(none.type, 1);

    EXPECT_TRUE(store->MxDeleteSession(db.get(), key));
    // The type is part of the key for deleting too: the session of u2 with type 2 stays.
    EXPECT_EQ(Cli("select uid, type from t_session_list order by uid, type;"), "u10|1\nu2|2\n");
    EXPECT_TRUE(store->MxClearSessions(db.get()));
    EXPECT_TRUE(store->MxGetSessions(db.get()).empty());

    // Reopening msg.db keeps the table and its rows.
    ASSERT_TRUE(store->MxAddSession(db.get(), Session("u3", 1, "kept")));
    EXPECT_TRUE(store->InitMsgTbl(db.get()));
    EXPECT_EQ(Cli("select last_chat from t_session_list;"), "kept\n");
}

// The log line shows the statement, but a text value appears as its length; "secret chat text"
// becomes 16 bytes.
TEST_F(MessageStoreTest, SessionLogLineShowsTextsByLengthOnly)
{
    std::string logged;
    // Records from other functions are ignored, so the checks below concern the session save
    // alone. The former hook is kept to be put back.
    netkit::LogHook previous = netkit::SetLogHook([&](const netkit::LogRecord& record) {
        if (record.function == "KivoSdk::DbMessage::MxAddSession")
            logged += record.text;
    });
    store->MxAddSession(db.get(), Session("u1", 1, "secret chat text"));
    // Restored before the test ends, because the hook refers to the local string logged.
    netkit::SetLogHook(previous);
    EXPECT_NE(logged.find("DbMessage::MxAddSession---------sql::insert or replace into"), std::string::npos) << logged;
    EXPECT_NE(logged.find("'<16 bytes>'"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
}

TEST_F(MessageStoreTest, ChatAndGroupRowsAndTheirReaders)
{
    st_chat_info one = Chat("m1", "abc");
    // Set to a value the save must overwrite. MxAddMessage works out the body form itself and
    // writes it back into the caller's object.
    one.msgtype = 5;
    ASSERT_TRUE(store->MxAddMessage(db.get(), one, true));
    EXPECT_EQ(one.msgtype, 0);
    // The type column holds the body form, 0 for plain and 1 for JSON, not the kind of
    // conversation. With a single text, json_details and message hold the same words.
    EXPECT_EQ(Cli("select type, json_details, message, uid, cid, uname, resource, direction, status, msgtime "
                  "from t_chat_message;"),
        "0|abc|abc|u1|c1|Ann|pc|1|3|1700000000123\n");

    st_chat_info two = Chat("m2", "x");
    two.parts.AddText("y");
    two.parts.AddImageUrl("/p.png");
    ASSERT_TRUE(store->MxAddMessage(db.get(), two, true));
    // Three parts need the JSON form. The message column then holds the joined display text, with
    // a placeholder for the image, while json_details keeps the parts.
    EXPECT_EQ(two.msgtype, 1);
    EXPECT_EQ(Cli("select message from t_chat_message where msgid='m2';"), "xy[图片]\n");
    EXPECT_EQ(Cli("select json_details from t_chat_message where msgid='m2';"),
        R"({"msg_body":[{"node_type":0,"text":"x"},{"node_type":0,"text":"y"},{"node_type":1,"url":"/p.png","key":"","size":0,"local":"/p.png"}]})"
        "\n");

    st_chat_info back = store->MxGetMessage(db.get(), SESSION_CHAT, "m2");
    // The kind of conversation follows from the table asked for, since the row's own type column
    // says something else.
    EXPECT_EQ(back.type, SESSION_CHAT);
    EXPECT_EQ(back.id, "u1");
    EXPECT_EQ(back.name, "Ann");
    EXPECT_EQ(back.msgtime, 1700000000123);
    ASSERT_EQ(back.parts.size(), 3u);
    // The stored form includes local paths, so the path is there again after reading.
    EXPECT_EQ(static_cast<const SubMsgImage*>(back.parts[2])->local, "/p.png");

    st_chat_info group = Chat("g-m1", kAwkward, SESSION_GROUP);
    ASSERT_TRUE(store->MxAddMessage(db.get(), group, true));
    // A group row has the conversation in gid and gcid and the sender in uid, ucid and uname. A
    // chat row puts the peer in uid, cid and uname instead.
    EXPECT_EQ(Cli("select gid, gcid, uid, ucid, uname, message from t_group_message;"),
        "g1|c1|u7|c7|Bo|" + kAwkward + "\n");
    st_chat_info gback = store->MxGetMessage(db.get(), SESSION_GROUP, "g-m1");
    EXPECT_EQ(gback.type, SESSION_GROUP);
    EXPECT_EQ(gback.id, "g1");
    EXPECT_EQ(gback.sender_id, "u7");
    EXPECT_EQ(gback.sender_name, "Bo");
    ASSERT_EQ(gback.parts.size(), 1u);
    EXPECT_EQ(gback.parts[0]->GetText(), kAwkward);

    // The type chooses the table: a group message is not found as a chat.
    st_chat_info wrong = store->MxGetMessage(db.get(), SESSION_CHAT, "g-m1");
    // A message that is not found comes back as an object with an empty msgid, status 4 and no
    // parts; there is no separate error result.
    EXPECT_EQ(wrong.msgid, "");
    EXPECT_EQ(wrong.status, 4);
    EXPECT_TRUE(wrong.parts.empty());
    EXPECT_EQ(store->MxGetMessage(db.get(), SESSION_NONE, "m1").msgid, "");

    // A second save of one msgid keeps one row with the second values.
    st_chat_info again = Chat("m1", "second");
    // The last argument is false here and true in the earlier save of m1; the row is replaced all
    // the same.
    ASSERT_TRUE(store->MxAddMessage(db.get(), again, false));
    EXPECT_EQ(Cli("select count(*), message from t_chat_message where msgid='m1';"), "1|second\n");
}

// Rows may lack columns or hold bodies we would not write ourselves. Missing values read as empty
// or 0, and a bad body costs the parts but not the message.
TEST_F(MessageStoreTest, RowsWrittenByAnotherWriterReadBack)
{
    // The inserts name different sets of columns; whatever a row leaves out keeps the table's
    // default.
    Cli("insert into t_chat_message(msgid) values('bare');"
        "insert into t_chat_message(resource, json_details, type, msgid, uid) values('r', 'plain', 0, 'reordered', 'u5');"
        "insert into t_chat_message(msgid, type, message) values('old', 1, 'no details');"
        "insert into t_group_message(msgid, type, json_details, gid) values('gj', 1, "
        "'{\"msg_body\":[{\"node_type\":3,\"facecode\":\"f\"}]}', 'g');"
        "insert into t_chat_message(msgid, type, json_details) values('broken', 1, 'not json');");
    st_chat_info bare = store->MxGetMessage(db.get(), SESSION_CHAT, "bare");
    EXPECT_EQ(bare.msgid, "bare");
    EXPECT_EQ(bare.id, "");
    EXPECT_EQ(bare.status, 0);
    ASSERT_EQ(bare.parts.size(), 1u); // type 0: one text part, also an empty one
    EXPECT_EQ(bare.parts[0]->GetText(), "");
    st_chat_info reordered = store->MxGetMessage(db.get(), SESSION_CHAT, "reordered");
    EXPECT_EQ(reordered.id, "u5");
    EXPECT_EQ(reordered.resource, "r");
    EXPECT_EQ(reordered.parts[0]->GetText(), "plain");
    // The row says JSON but has no details. The words in the message column are not used in their
    // place, so the list stays empty.
    EXPECT_TRUE(store->MxGetMessage(db.get(), SESSION_CHAT, "old").parts.empty());
    EXPECT_TRUE(store->MxGetMessage(db.get(), SESSION_CHAT, "broken").parts.empty());
    st_chat_info gj = store->MxGetMessage(db.get(), SESSION_GROUP, "gj");
    ASSERT_EQ(gj.parts.size(), 1u);
    EXPECT_EQ(gj.parts[0]->GetType(), NODE_FACE);
}

// In an update, msgtime 0, status -1 and empty details each mean "leave as it is". With none of
// them given there is nothing to set, and the call returns false.
TEST_F(MessageStoreTest, UpdatesSetOnlyWhatIsGiven)
{
    st_chat_info m = Chat("m1", "abc");
    ASSERT_TRUE(store->MxAddMessage(db.get(), m, true));
    st_msg_update nothing;
    nothing.msgid = "m1";
    EXPECT_FALSE(store->MxUpdateMessage(db.get(), nothing));

    // The cases build on one another, so row is the state after all cases up to that one. From
    // 1700000000123|3|abc the first sets status 4, the second time 42 and the third the details;
    // the rest leave the row alone.
    struct Case {
        int32_t type;
        int64_t msgtime;
        int32_t status;
        std::string details;
        bool result;
        std::string row;
    };
    const Case cases[] = {
        { 1, 0, 4, "", true, "1700000000123|4|abc\n" },
        { 1, 42, -1, "", true, "42|4|abc\n" },
        { 1, 0, -1, "it's \"new\"; --", true, "42|4|it's \"new\"; --\n" },
        { 2, 7, 1, "", true, "42|4|it's \"new\"; --\n" }, // the group table has no such row
        { 3, 7, 1, "", false, "42|4|it's \"new\"; --\n" },
        { 9, 7, 1, "", false, "42|4|it's \"new\"; --\n" },
    };
    for (const Case& c : cases) {
        st_msg_update u;
        u.type = c.type;
        u.msgid = "m1";
        u.msgtime = c.msgtime;
        u.status = c.status;
        u.json_details = c.details;
        // Type 1 updates the chat table and type 2 the group table; 3 and 9 are refused.
        EXPECT_EQ(store->MxUpdateMessage(db.get(), u), c.result) << c.type;
        EXPECT_EQ(Cli("select msgtime, status, json_details from t_chat_message;"), c.row);
    }
    st_msg_update missing;
    missing.msgid = "nope";
    missing.status = 1;
    // As with sessions, an update that finds no row still counts as success.
    EXPECT_TRUE(store->MxUpdateMessage(db.get(), missing));
}

// Both tables hold a message with the same msgid, so the row that is left shows which table a type
// selects. The group row belongs to "g1" but is deleted under the id "u1": the type and the msgid
// decide.
TEST_F(MessageStoreTest, DeletionsChooseTheirTables)
{
    st_chat_info chat = Chat("same", "c");
    st_chat_info group = Chat("same", "g", SESSION_GROUP);
    // Restores one row in each table before a case, so the cases do not depend on their order.
    auto reset = [&] {
        Cli("delete from t_chat_message; delete from t_group_message;");
        ASSERT_TRUE(store->MxAddMessage(db.get(), chat, true));
        ASSERT_TRUE(store->MxAddMessage(db.get(), group, true));
    };
    // Gives chat rows before the slash and group rows after it: "0/1" means that the chat message
    // was deleted.
    auto counts = [&] {
        return Cli("select (select count(*) from t_chat_message) || '/' || (select count(*) from t_group_message);");
    };
    // MxDeleteMessage refuses type 3 and sends type 0 to the chat table. DelMessage refuses type 0
    // and sends type 3 to the group table. Keep the two mappings apart when changing either.
    struct Case {
        const char* store;
        int32_t type;
        bool result;
        const char* left;
    };
    // The message store's delete and the deletion sub-store differ on type 3.
    const Case cases[] = {
        { "Mx", 1, true, "0/1\n" }, { "Mx", 2, true, "1/0\n" }, { "Mx", 3, false, "1/1\n" }, { "Mx", 0, true, "0/1\n" },
        { "Del", 1, true, "0/1\n" }, { "Del", 2, true, "1/0\n" }, { "Del", 3, true, "1/0\n" }, { "Del", 0, false, "1/1\n" },
    };
    for (const Case& c : cases) {
        reset();
        st_chat_peer key { "u1", "c1", "", c.type };
        bool ok = std::string(c.store) == "Mx" ? store->MxDeleteMessage(db.get(), key, "same")
                                                : store->GetDbMessage()->DelMessage(db.get(), key, "same");
        EXPECT_EQ(ok, c.result) << c.store << " " << c.type;
        EXPECT_EQ(counts(), c.left) << c.store << " " << c.type;
    }
}

// A version belongs to id, cid and type together, so a user and a group with the same id have
// separate rows. Setting again replaces the value, and an unknown key reads as an empty string.
TEST_F(MessageStoreTest, AvatarVersions)
{
    IDbRoster* avatars = store->GetDbRoster();
    st_chat_peer user { "u1", "c1", "", 1 };
    st_chat_peer group { "u1", "c1", "", 2 };
    EXPECT_EQ(avatars->GetAvatarVersion(roster.get(), user), "");
    EXPECT_TRUE(avatars->SetAvatarVersion(roster.get(), user, "v1"));
    EXPECT_TRUE(avatars->SetAvatarVersion(roster.get(), user, "v2"));
    EXPECT_TRUE(avatars->SetAvatarVersion(roster.get(), group, "g'1"));
    EXPECT_EQ(avatars->GetAvatarVersion(roster.get(), user), "v2");
    EXPECT_EQ(avatars->GetAvatarVersion(roster.get(), group), "g'1");
    EXPECT_EQ(Sqlite3(dir.File("roster.db"), "select id, type, version from t_avatar_version order by type;"),
        "u1|1|v2\nu1|2|g'1\n");
}

TEST_F(MessageStoreTest, HostileIdsStayDataAndBigValuesRoundTrip)
{
    // This row is the witness: a hostile id that ran as SQL would delete it along with the
    // intended row.
    st_chat_info other = Chat("keep", "other");
    ASSERT_TRUE(store->MxAddMessage(db.get(), other, true));
    for (const std::string id : { "x' or '1'='1", "1; delete from t_chat_message" }) {
        st_chat_info m = Chat(id, "hostile");
        ASSERT_TRUE(store->MxAddMessage(db.get(), m, true));
        // Read back under the full id, so the quote and the semicolon are stored unchanged.
        EXPECT_EQ(store->MxGetMessage(db.get(), SESSION_CHAT, id).msgid, id);
        st_chat_peer key { "u1", "c1", "", 1 };
        EXPECT_TRUE(store->MxDeleteMessage(db.get(), key, id));
        EXPECT_EQ(Cli("select msgid from t_chat_message;"), "keep\n");
    }

    // 1 << 20 is 1048576 bytes of text. The second part forces the JSON form, whose wrapping makes
    // json_details longer than the text itself, hence the comparison with greater-than below.
    st_chat_info big = Chat("big", std::string(1 << 20, 'z'));
    big.parts.AddText("tail");
    // 64 << 10 is 65536 bytes, well beyond an ordinary name.
    big.name = std::string(64 << 10, 'n');
    ASSERT_TRUE(store->MxAddMessage(db.get(), big, true));
    st_chat_info back = store->MxGetMessage(db.get(), SESSION_CHAT, "big");
    EXPECT_EQ(back.name.size(), size_t(64 << 10));
    ASSERT_EQ(back.parts.size(), 2u);
    EXPECT_EQ(back.parts[0]->GetText().size(), size_t(1 << 20));
    EXPECT_EQ(Cli("select length(json_details) > 1048576, length(uname) from t_chat_message where msgid='big';"), "1|65536\n");
}

// Every call has to answer with its own kind of failure: false, an empty list, or an object that
// counts as not found.
TEST_F(MessageStoreTest, ClosedOrMissingDatabaseAnswersItsFailure)
{
    st_chat_info m = Chat("m", "t");
    st_chat_peer key { "u1", "c1", "", 1 };
    // Runs once with no handle and once with a closed one. The cast gives both list elements the
    // same type, which the loop needs to deduce the list.
    for (IDbObj* handle : { static_cast<IDbObj*>(nullptr), db.get() }) {
        if (handle) {
            // Closing is itself expected to succeed; the object stays alive in db, so the pointer
            // remains valid for the calls below.
            ASSERT_TRUE(handle->close());
        }
        EXPECT_FALSE(store->MxAddMessage(handle, m, true));
        EXPECT_FALSE(store->MxAddSession(handle, Session("u", 1, "x")));
        EXPECT_FALSE(store->MxSetSessionUnread(handle, key, 1));
        EXPECT_FALSE(store->MxDeleteSession(handle, key));
        EXPECT_FALSE(store->MxClearSessions(handle));
        EXPECT_TRUE(store->MxGetSessions(handle).empty());
        // The type comes from the key, as for a session that is missing from an open database.
        EXPECT_EQ(store->MxGetSession(handle, key).type, 1);
        EXPECT_EQ(store->MxGetMessage(handle, 1, "m").status, 4);
        EXPECT_FALSE(store->MxDeleteMessage(handle, key, "m"));
        EXPECT_FALSE(store->GetDbMessage()->DelMessage(handle, key, "m"));
        EXPECT_FALSE(store->GetDbRoster()->SetAvatarVersion(handle, key, "v"));
        EXPECT_FALSE(store->InitMsgTbl(handle));
    }
}

// Runs the writer child until it has reported a few saves, kills it at a
// random moment, and returns the msgids it reported.
std::set<std::string> RunAndKill(const std::string& path, const char* mode, unsigned seed)
{
    // out[0] is the end to read from and out[1] the end to write to; the child reports its
    // finished saves through it.
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_t child = fork();
    if (child == 0) {
        // Makes the pipe the child's standard output. Both original descriptors are then closed,
        // so the copy is the child's only link to the pipe.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        const std::string writer = std::string(CORVANA_BINARY_DIR) + "/tests/unit/kivosdk/kivosdk_store_writer";
        execl(writer.c_str(), writer.c_str(), path.c_str(), mode, static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit leaves without running the test
        // program's exit handlers in the copied process.
        _exit(127);
    }
    // The parent has to give up its writing end, or the reading loop after the kill would never
    // see the end of the pipe.
    close(out[1]);
    std::mt19937 rng(seed);
    std::set<std::string> reported;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Between 3 and 7 reported saves, fixed by the seed.
    const size_t want = 3 + rng() % 5;
    char c;
    // Reads one byte at a time, so an id counts as reported only once its line break has arrived.
    while (reported.size() < want && std::chrono::steady_clock::now() < deadline && read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            reported.insert(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Most kills land mid-write: a 1 MB save takes milliseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 8000));
    // SIGKILL cannot be caught, so the writer has no chance to finish or tidy up its work.
    kill(child, SIGKILL);
    // Ids written before the kill may still lie in the pipe, and they count as reported too. line
    // carries over from the first loop, so an id split between the loops is put together; one
    // without its line break is dropped.
    while (read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            reported.insert(line);
            line.clear();
        } else {
            line += c;
        }
    }
    close(out[0]);
    int status = 0;
    // Collects the child so that no zombie process remains, and shows whether the kill ended it or
    // it had stopped earlier, as it would with exit code 127.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status;
    EXPECT_GE(reported.size(), want);
    return reported;
}

// In plain mode each id the writer reported must be found again after the kill. In bracket mode
// the table must be empty, although saves were reported there as well.
TEST(MessageStoreKill, KilledWriterLeavesAWholeDatabase)
{
    kivo_global_init();
    IDbSession* store = GetDbSession();
    // Fixed seeds repeat the same wanted counts and delays; where exactly the kill lands still
    // depends on the machine.
    const unsigned seeds[] = { 11, 23, 37 };
    for (unsigned seed : seeds) {
        for (const char* mode : { "plain", "bracket" }) {
            SCOPED_TRACE(std::string(mode) + " seed " + std::to_string(seed));
            // A new folder for each run, so rows of an earlier writer cannot satisfy the checks.
            TempFolder dir;
            const std::string path = dir.File("msg.db");
            std::set<std::string> reported = RunAndKill(path, mode, seed);
            {
                // The block releases our handle before the sqlite3 program examines the file.
                auto db = store->OpenDb(path, ""); // rolls an interrupted write back
                ASSERT_TRUE(db);
                ASSERT_TRUE(store->InitMsgTbl(db.get()));
            }
            EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check;"), "ok\n");
            std::string stored = Sqlite3(path, "select msgid from t_chat_message;");
            if (std::string(mode) == "plain") {
                // More rows than reported ones are fine, since a save may finish just before its
                // report. The line break in the search keeps an id such as m1 from being found at
                // the start of m10.
                for (const std::string& id : reported)
                    EXPECT_NE(stored.find(id + "\n"), std::string::npos) << id;
            } else {
                EXPECT_EQ(stored, "");
            }
        }
    }
}

} // namespace
