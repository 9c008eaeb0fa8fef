// The discussion-group and room configuration records: what each reads, what it
// writes, and Python reading every one of them.

#include "records_test_support.h"

#include <gtest/gtest.h>

using namespace mtsdk;

namespace {

// Builds the exact error text a failed read gives. Req("MtResHeader", "ts") yields "required
// [mtsdk::MtResHeader.ts] failed:{}". The braces stay empty for a missing member and hold the
// cause for a wrong type, such as "get number failed"; for a nested record they hold that record's
// own error.
std::string Req(const char* record, const char* key, const std::string& inner = {})
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{" + inner + "}";
}

// Keeps the record's state as written JSON beside the read result, so a row can also check which
// members were filled before a read failed.
struct Outcome {
    ReadResult read;
    std::string after;
};

// Hides the record type behind a std::function, which lets rows for different records share one
// table. The start value is captured by copy, and every call works on a new copy of it, so one
// read cannot influence another.
template <class R>
std::function<Outcome(std::string_view)> Reader(R start = {})
{
    return [start](std::string_view text) {
        R record = start;
        Outcome outcome;
        // The text becomes element 0 of an array and is fetched back with At(0). The document has
        // to live until FromJson is done, because node points into it.
        netkit::JsonDocument doc("[" + std::string(text) + "]");
        const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->At(0);
        // A row with malformed JSON gets an error no reader produces, so a typing mistake in the
        // table cannot pass as an expected failure.
        outcome.read = node ? FromJson(*node, record) : ReadResult { false, "<not JSON>" };
        // Written even when the read failed, since the rows with an expected text also look at
        // half-filled records.
        outcome.after = ToJson(record);
        return outcome;
    };
}

// Reading {} leaves a filled record as it was.
template <class R>
bool EmptyObjectChangesNothing(R filled)
{
    // Compared with the untouched argument. Callers should pass values that differ from the
    // defaults, or a reader that resets members would go unnoticed.
    R copy = filled;
    return records_test::Read("{}", copy).ok && copy == filled;
}

// The constants from here to kRoom are built from one another, and a file initialises them from
// top to bottom, so each has to stay below those it uses. They are compact and in the writer's
// member order because the room test compares ToJson output with kRoom as text.
const std::string kAudio = R"({"codec":"opus","sampleRate":48000,"channelNum":2})";
const std::string kVideo = R"({"codec":"h264","profile":"CB"})";
const std::string kMediaIn = R"({"audio":[)" + kAudio + R"(],"video":[)" + kVideo + "]}";
// Unlike kMediaIn, where "video" is a plain list of formats, the outgoing side wraps the list in
// an object and adds "parameters".
const std::string kMediaOut = R"({"audio":[)" + kAudio + R"(],"video":{"format":[)" + kVideo
    + R"(],"parameters":{"framerate":[15,30],"bitrate":["x0.8","x1.2"],"keyFrameInterval":[100,30],)"
      R"("resolution":["x3/4","hd720p"]}}})";
// Carries a "passwd", which is optional: the row "role without actions" leaves both out, and its
// error names only actions.
const std::string kRole = R"({"role":"presenter","passwd":"p","publish":{"video":true,"audio":true},)"
                          R"("subscribe":{"video":true,"audio":false},"actions":[{"act":"mute"}]})";
// The motion factor is spelled 0.8000 because the writer prints four decimals; a plain 0.8 would
// read equally well but would not match the text written back.
const std::string kViewVideo = R"({"format":)" + kVideo + R"(,"parameters":{"resolution":{"width":1280,"height":720},)"
                               R"("framerate":24,"bitrate":500,"keyFrameInterval":100},"maxInput":16,)"
                               R"("bgColor":{"r":0,"g":0,"b":0},"motionFactor":0.8000,"keepActiveInputPrimary":true,)"
                               R"("layout":{"fitPolicy":"letterbox","templates":{"base":"fluid","custom":[]}}})";
const std::string kView = R"({"label":"common","audio":{"format":)" + kAudio + R"(,"vad":true},"video":)" + kViewVideo
    + "}";
// The end of a room object, without its opening or closing brace, so that rows can put different
// members in front of it. "sip" must stay last with "password" as its final member: one row cuts
// the text at that point.
const std::string kRoomTail = R"("mediaIn":)" + kMediaIn + R"(,"mediaOut":)" + kMediaOut
    + R"(,"transcoding":{"audio":true,"video":{"format":true,"framerate":false,"bitrate":true,)"
      R"("keyFrameInterval":false}},"notifying":{"participantActivities":true,"streamChange":false},)"
      R"("sip":{"sipServer":"sip.example","username":"room","password":"pw"})";
const std::string kRoom = R"({"_id":"r1","name":"Room","participantLimit":300,"inputLimit":16,"roles":[)" + kRole
    + R"(],"views":[)" + kView + "]," + kRoomTail + "}";

} // namespace

TEST(DiscussionRecords, ReadOutcomes)
{
    struct Row {
        const char* what;
        // Takes only the text; the record type and its start value are already bound inside by
        // Reader.
        std::function<Outcome(std::string_view)> read;
        std::string json;
        bool ok;
        // The whole message is compared. It is empty where ok is true.
        std::string error;
        // An empty text means that the state after the read is not compared, which most rows use
        // to stay short.
        std::string after {};
    };
    // A required member that is missing or has the wrong type ends the read, and what was read
    // before it stays: "bitrate":["a",1] fails but leaves ["a"]. An optional member of the wrong
    // type counts as absent: "tid":5 leaves an empty tid and the read succeeds. In the discussion
    // list a bad element is dropped without an error, so of the two groups only "h" remains. For
    // the sip row, the tail is cut before "password", and "}}" then closes sip and the room.
    const Row rows[] = {
        { "modify without mode_apply", Reader<StMtGroupModify>(),
          R"({"sid":"s","mgid":"g","title":"t","mode_join":true,"mode_divide":1})", false,
          Req("StMtGroupModify", "mode_apply"),
          R"({"sid":"s","mgid":"g","title":"t","mode_join":true,"mode_divide":1,"mode_apply":false})" },
        { "header with a 64-bit ts", Reader<MtResDiscusson>(),
          R"({"status":200,"ts":5000000000,"info":"i","host":"h","log_key":"k"})", true, "",
          R"({"status":200,"ts":5000000000,"info":"i","host":"h","log_key":"k"})" },
        { "header with a quoted status", Reader<MtResDiscusson>(), R"({"status":"0"})", false,
          Req("MtResDiscusson", "status", "get number failed") },
        { "other header's texts name it", Reader<MtResHeader>(), R"({"status":1})", false, Req("MtResHeader", "ts") },
        { "team without mgid", Reader<StMtGroupItem>(),
          R"({"tid":"t","team_title":"x","ctime":1,"mtime":1,"creator":{},"real_creator":{},"sub_meeting_id":"s",)"
          R"("kivo_gid":"k","kivo_passcode":"p","users":[]})",
          false, Req("StMtGroupItem", "mgid") },
        { "team whose tid is a number", Reader<StMtGroupItem>(), R"({"mgid":"g","tid":5,"kivo_passcode":"p"})", true, "",
          R"({"mgid":"g","tid":"","team_title":"","ctime":0,"mtime":0,"creator":{"uid":"","cid":"","name":""},)"
          R"("real_creator":{"uid":"","cid":"","name":""},"sub_meeting_id":"","kivo_gid":"","kivo_passcode":"p",)"
          R"("users":[]})" },
        { "sent message without ts", Reader<StResSendMessage>(), R"({"sid":"s","mgid":"g","data":{"mid":"m"}})", false,
          Req("StResSendMessage", "data", Req("StSendResult", "ts")) },
        { "list with a bad group", Reader<MtResDiscussionList>(),
          R"({"status":200,"ts":1,"info":"i","host":"h","log_key":"k","data":[{"mgid":"g"},{"mgid":"h","status":1}]})",
          true, "",
          R"({"status":200,"ts":1,"info":"i","host":"h","log_key":"k","permission":0,"data":[{"mgid":"h","status":1}],)"
          R"("pre_data":""})" },
        { "room without roles", Reader<Room>(), R"({"_id":"r","name":"n","participantLimit":5,"inputLimit":2})", false,
          Req("Room", "roles"),
          R"({"_id":"r","name":"n","participantLimit":5,"inputLimit":2,"roles":[],"views":[],"mediaIn":{"audio":[],)"
          R"("video":[]},"mediaOut":{"audio":[],"video":{"format":[],"parameters":{"framerate":[],"bitrate":[],)"
          R"("keyFrameInterval":[],"resolution":[]}}},"transcoding":{"audio":false,"video":{"format":false,)"
          R"("framerate":false,"bitrate":false,"keyFrameInterval":false}},"notifying":{"participantActivities":false,)"
          R"("streamChange":false},"sip":{"sipServer":"","username":"","password":""}})" },
        { "room without views", Reader<Room>(), R"({"roles":[],)" + kRoomTail + "}", true, "" },
        { "room whose sip lacks password", Reader<Room>(),
          R"({"roles":[],)" + kRoomTail.substr(0, kRoomTail.rfind(R"(,"password")")) + "}}", false,
          Req("Room", "sip", Req("Sip", "password")) },
        { "motion factor 0.8", Reader<ViewVideo>(), kViewVideo, true, "", kViewVideo },
        { "motion factor 1", Reader<ViewVideo>(),
          std::string(kViewVideo).replace(kViewVideo.find("0.8000"), 6, "1"), false,
          Req("ViewVideo", "motionFactor", "get double failed") },
        { "framerate holding a text", Reader<MediaOutVideoParameters>(),
          R"({"framerate":[15,"x"],"bitrate":[],"keyFrameInterval":[],"resolution":[]})", false,
          Req("MediaOutVideoParameters", "framerate", "get number failed") },
        { "bitrate holding a number", Reader<MediaOutVideoParameters>(),
          R"({"framerate":[15],"bitrate":["a",1],"keyFrameInterval":[],"resolution":[]})", false,
          Req("MediaOutVideoParameters", "bitrate", "get string failed"),
          R"({"framerate":[15],"bitrate":["a"],"keyFrameInterval":[],"resolution":[]})" },
        { "transcoding format an object", Reader<TranscodingVideo>(), R"({"format":{}})", false,
          Req("TranscodingVideo", "format", "get bool failed") },
        { "room configuration with a name only", Reader<RoomConfig>(), R"({"name":"n"})", true, "" },
        { "meeting with three days", Reader<MeetingInfo>(),
          R"({"roomid":"r","time":"t","duration":"60","cycletype":1,"nday":[1,3,5],"topic":"x","limit":5,"more":1})",
          true, "",
          R"({"roomid":"r","time":"t","duration":"60","cycletype":1,"nday":[1,3,5],"topic":"x","limit":5,"more":1})" },
        { "meeting with no day", Reader<MeetingInfo>(),
          R"({"roomid":"r","time":"t","duration":"60","cycletype":0,"nday":[],"topic":"x","limit":5,"more":1})", true,
          "" },
        { "role without actions", Reader<Role>(),
          R"({"role":"r","publish":{"video":true,"audio":true},"subscribe":{"video":true,"audio":true}})", false,
          Req("Role", "actions") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Read once per row; the checks below look at different parts of the same outcome.
        Outcome outcome = row.read(row.json);
        EXPECT_EQ(outcome.read.ok, row.ok) << row.json;
        EXPECT_EQ(outcome.read.error, row.error) << row.json;
        // Skips rows that gave no expected state, since a written record is at least "{}" and
        // would not match an empty text.
        if (!row.after.empty()) {
            EXPECT_EQ(outcome.after, row.after) << row.json;
        }
    }

    // The all-optional records read {} and change nothing.
    StMtGroupSimple simple;
    // Values other than the defaults, so that a reader which cleared absent members would be
    // caught.
    simple.title = "t";
    simple.ctime = 5;
    StMtGroupDetails details;
    // The list matters most here: reading {} must not empty a vector that already holds a team.
    details.teams.push_back({ "g" });
    EXPECT_TRUE(EmptyObjectChangesNothing(simple));
    EXPECT_TRUE(EmptyObjectChangesNothing(details));
    EXPECT_TRUE(EmptyObjectChangesNothing(StMtGroupPreset { "p", "t", true, true, { {} } }));
    EXPECT_TRUE(EmptyObjectChangesNothing(StItemCreate { "t", { { "u", "c", 1 } } }));
    EXPECT_TRUE(EmptyObjectChangesNothing(StTeamUser { "u", "c", 1 }));
    // Three texts, six different numbers and a wide text. The last does not appear in the written
    // form of a user, as the team text in the next test shows, yet it has to survive the read as
    // well.
    EXPECT_TRUE(EmptyObjectChangesNothing(StMtGroupUser { "u", "c", "n", 1, 2, 3, 4, 5, 6, L"key" }));
    EXPECT_TRUE(EmptyObjectChangesNothing(MtUser { "u", "c", "n" }));

    // The whole room tree reads and writes back as it came.
    Room room;
    // Has to succeed before views[0] is used below.
    ASSERT_TRUE(records_test::Read(kRoom, room).ok);
    EXPECT_EQ(ToJson(room), kRoom);
    // The text comparison sees only four decimals, so the value is checked on its own. 0.8 has no
    // exact binary form, hence the comparison with a small tolerance.
    EXPECT_DOUBLE_EQ(room.views[0].video.motionFactor, 0.8);
}

TEST(DiscussionRecords, WrittenAsSentAndReadByPython)
{
    // Only sid and meeting_id are set. The expected text shows that unset members are still
    // written, as empty texts, zeros, false and an empty list, rather than left out.
    StMtGroupCreate bare;
    bare.sid = "s";
    bare.meeting_id = "m";
    // Positional initialisation, so the values depend on the order in which StMtGroupItem declares
    // its members. The empty braces after { "u" } are real_creator, which is written as an object
    // with three empty texts.
    StMtGroupItem team { "g", "t", "x", 1, 2, { "u" }, {}, "sub", "kg", "kp", { { "u2" } } };
    // Filled so that the expected text below, which has no "members", proves that the writer
    // leaves it out.
    team.members[L"c/u2"] = team.users[0]; // not on the wire
    struct Row {
        std::string written;
        std::string expect;
    };
    const Row rows[] = {
        { ToJson(bare), R"({"sid":"s","meeting_id":"m","title":"","team_title":"","team_num":0,"mode_join":false,)"
                        R"("mode_apply":false,"mode_divide":0,"teams":[]})" },
        { ToJson(StMtGroupModify { "s", "g", "t", true, 1, false }),
          R"({"sid":"s","mgid":"g","title":"t","mode_join":true,"mode_divide":1,"mode_apply":false})" },
        { ToJson(team), R"({"mgid":"g","tid":"t","team_title":"x","ctime":1,"mtime":2,"creator":{"uid":"u","cid":"",)"
                        R"("name":""},"real_creator":{"uid":"","cid":"","name":""},"sub_meeting_id":"sub",)"
                        R"("kivo_gid":"kg","kivo_passcode":"kp","users":[{"uid":"u2","cid":"","name":"",)"
                        R"("pre_thost":0,"invite_status":0,"pre_divide":0,"allow_divide":0,"status":0,"thost":0}]})" },
        { ToJson(StItemInfo { "s", "g", "t" }), R"({"sid":"s","mgid":"g","tid":"t"})" },
        { ToJson(MtResDiscusson { 200, 5000000000, "i", "h", "k" }),
          R"({"status":200,"ts":5000000000,"info":"i","host":"h","log_key":"k"})" },
    };
    // Gathers all written texts so that one call to Python at the end covers them together.
    std::vector<std::string> texts;
    for (const Row& row : rows) {
        EXPECT_EQ(row.written, row.expect);
        texts.push_back(row.written);
    }
    // Every record of both families, full and new, through Python.
    Room room;
    ASSERT_TRUE(records_test::Read(kRoom, room).ok);
    StMtGroupDetails details;
    // Puts the filled team, members map included, into the record that makes the round trip at the
    // end.
    details.teams.push_back(team);
    // Written once with the whole room tree inside and, on the next line, with nothing set, so
    // both extremes of the record reach Python.
    texts.push_back(ToJson(RoomConfig { "n", "p", "c", room }));
    texts.push_back(ToJson(RoomConfig {}));
    texts.push_back(ToJson(details));
    // The last value contains quotes of its own. The writer has to escape them, or the text would
    // end after the first brace and Python would refuse it.
    texts.push_back(ToJson(MtResDiscussionList { 1, 2, "i", "h", "k", 1, { { "g", 1 } }, R"({"title":"p"})" }));
    texts.push_back(ToJson(StMtGroupPreset { "p", "t", true, false, { { "t1", { { "u", "c", 1 } } } } }));
    // New records show that defaults alone already give complete JSON, with no bare or missing
    // values.
    texts.push_back(ToJson(StMoveMember {}));
    texts.push_back(ToJson(StHelperAnswer {}));
    texts.push_back(ToJson(StLeader {}));
    texts.push_back(ToJson(StMtGroupItemRename {}));
    texts.push_back(ToJson(StMtCreateGroupItems {}));
    texts.push_back(ToJson(StGroupItems { 2, { "a", "b" } }));
    texts.push_back(ToJson(StSendMessage {}));
    texts.push_back(ToJson(StResSendMessage {}));
    texts.push_back(ToJson(MtInfo {}));
    texts.push_back(ToJson(MtGroupInfo {}));
    texts.push_back(ToJson(MtResHeader {}));
    texts.push_back(ToJson(MeetingInfo { "r", "t", "d", 1, { 1, 3 }, "x", 5, 1 }));
    // An empty answer means that Python accepted every text in the list.
    EXPECT_EQ(records_test::PythonRejects(texts), "");

    // Round trips of the larger ones, the fields off the wire aside.
    StMtGroupDetails back;
    ASSERT_TRUE(records_test::Read(ToJson(details), back).ok);
    // The map was never written, so the record read back has none. It is copied over to let the
    // comparison below judge all the other members.
    back.teams[0].members = details.teams[0].members;
    EXPECT_EQ(back, details);
    RoomConfig config { "n", "p", "c", room };
    RoomConfig configBack;
    // Starts from the written text, so writer and reader must agree on every member of the nested
    // room, not only on those the rows above happen to name.
    ASSERT_TRUE(records_test::Read(ToJson(config), configBack).ok);
    EXPECT_EQ(configBack, config);
}
