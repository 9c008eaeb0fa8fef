// The record codec: failure texts, value readers, lists, and every record's
// round trip. Python's json module reads what we write, as a reader that is
// not ours.

#include "records_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

using namespace mtsdk;
using records_test::Read;

namespace {

// A record per value kind that no real record covers alone.
template <class T>
struct One {
    T value {};
    MTSDK_RECORD(One, MTSDK_REQ(value))
};

struct Probe {
    std::string text;
    int32_t i32 { 0 };
    uint32_t u32 { 0 };
    int64_t i64 { 0 };
    double real { 0 };
    bool flag { false };
    KickParticipantRes empty;
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
    MTSDK_RECORD(Probe, MTSDK_OPT(text), MTSDK_REQ(i32), MTSDK_REQ(u32), MTSDK_REQ(i64), MTSDK_REQ(real),
                 MTSDK_REQ(flag), MTSDK_REQ(empty), MTSDK_REQ(ints), MTSDK_REQ(texts))
};

template <class R>
std::function<ReadResult(std::string_view)> Reader()
{
    return [](std::string_view text) {
        R record {};
        return Read(text, record);
    };
}

std::string Req(const char* record, const char* key, const std::string& inner = {})
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{" + inner + "}";
}

} // namespace

// Each row: a record, a reply text, and the outcome of reading it.
TEST(RecordCodec, FailureTexts)
{
    const std::string probeHead = R"({"i32":1,"u32":1,"i64":1,"real":1.5,"flag":true,)";
    struct Row {
        const char* what;
        std::function<ReadResult(std::string_view)> read;
        std::string json;
        bool ok;
        std::string error;
    };
    const Row rows[] = {
        { "missing required string", Reader<AuthRes>(), "{}", false, Req("AuthRes", "accessToken") },
        { "number for a string", Reader<AuthRes>(), R"({"accessToken":5})", false,
          Req("AuthRes", "accessToken", "get string failed") },
        { "key in other case", Reader<AuthRes>(), R"({"ACCESSTOKEN":"x"})", true, "" },
        { "null for a string", Reader<RefreshTokenRes>(), R"({"sessionToken":null})", false,
          Req("RefreshTokenRes", "sessionToken", "get string failed") },
        { "last required missing", Reader<JoinRoomRes>(),
          R"({"roomToken":"a","sessionToken":"b","cid":"c","groupid":"d"})", false, Req("JoinRoomRes", "topic") },
        { "number for cid", Reader<JoinRoomRes>(), R"({"roomToken":"a","sessionToken":"b","cid":7})", false,
          Req("JoinRoomRes", "cid", "get string failed") },
        { "quoted status", Reader<access_token_reply_t>(), R"({"status":"200","token":"t","info":"i"})", false,
          Req("access_token_reply_t", "status", "get number failed") },
        { "no tag is fine", Reader<access_token_reply_t>(), R"({"status":200,"token":"t","info":"i"})", true, "" },
        { "quoted role", Reader<QueryParticipantRoleRes>(), R"({"role":"1"})", false,
          Req("QueryParticipantRoleRes", "role", "get number failed") },
        { "quoted bool", Reader<SidLoginData>(), R"({"token":"t","phoneNumber":"p","binding":"true"})", false,
          Req("SidLoginData", "binding", "get bool failed") },
        { "1 for a bool", Reader<MixInfoForGet>(), R"({"name":"n","mixInterval":1,"manual":1})", false,
          Req("MixInfoForGet", "manual", "get bool failed") },
        { "quoted interval", Reader<MixInfoForGet>(), R"({"name":"n","mixInterval":"5","manual":true})", false,
          Req("MixInfoForGet", "mixInterval", "get number failed") },
        { "nested record missing member", Reader<SidLoginRes>(), R"({"data":{"phoneNumber":"p"}})", false,
          Req("SidLoginRes", "data", Req("SidLoginData", "token")) },
        { "nested timestamp missing nanos", Reader<SidLoginRes>(),
          R"({"data":{"token":"t","phoneNumber":"p","binding":false,"userName":"u"},"logKey":"l","message":"m",)"
          R"("status":0,"timestamp":{"date":1,"day":1,"hours":1,"minutes":1,"month":1}})",
          false, Req("SidLoginRes", "timestamp", Req("Timestamp", "nanos")) },
        { "nested empty object", Reader<ChangeRoomAudioReq>(), R"({"room_id":"r","audio":{}})", false,
          Req("ChangeRoomAudioReq", "audio", Req("AudioStatus", "audio")) },
        { "nested uid a number", Reader<meet_user_t>(), R"({"uid":42,"cid":"c"})", false,
          Req("meet_user_t", "uid", "get string failed") },
        { "compere without uid", Reader<GetRoomStatusRes>(), R"({"audio":"a","compere":{"cid":"c"}})", false,
          Req("GetRoomStatusRes", "compere", Req("meet_user_t", "uid")) },
        { "null for a nested record", Reader<GetRoomStatusRes>(), R"({"audio":"a","compere":null})", false,
          Req("GetRoomStatusRes", "compere") },
        { "string for a nested record", Reader<AREA_MIXINFO_FOR_GET>(), R"({"left":"1/2"})", false,
          Req("AREA_MIXINFO_FOR_GET", "left") },
        { "array for a nested record", Reader<CreateRoomByTemplateReq>(),
          R"({"name":"a","compere":"b","templt":1,"password":[]})", false,
          Req("CreateRoomByTemplateReq", "password", Req("PasswdPair", "host")) },
        { "fraction without numerator", Reader<FRACTION_MIXINFO>(), R"({"denominator":2})", true, "" },
        { "fraction without denominator", Reader<FRACTION_MIXINFO>(), R"({"numerator":1})", false,
          Req("FRACTION_MIXINFO", "denominator") },
        { "quoted sample rate", Reader<AudioFormat>(), R"({"codec":"opus","sampleRate":"48000"})", false,
          Req("AudioFormat", "sampleRate", "get number failed") },
        { "user without participantId", Reader<User>(), R"({"userName":"a"})", false, Req("User", "participantId") },
        { "two bad users", Reader<Participants>(), R"({"_users":[{"participantId":"1"},{"participantId":"2"}]})",
          false, Req("Participants", "_users", Req("User", "userName") + Req("User", "userName")) },
        { "string for a required list", Reader<RoomViewsInterval>(), R"({"mixInfos":"x"})", false,
          Req("RoomViewsInterval", "mixInfos") },
        { "null for a required list", Reader<RoomViewsInterval>(), R"({"mixInfos":null})", false,
          Req("RoomViewsInterval", "mixInfos") },
        { "empty required list", Reader<RoomViewsInterval>(), R"({"mixInfos":[]})", true, "" },
        { "number in nday", Reader<GetRoomInfoRes>(),
          R"({"roomId":"r","topic":"t","initiator":"i","cid":"c","compere":"c","createdTime":1,"scheduledTime":1,)"
          R"("duration":1,"cycleType":1,"nday":["1",2]})",
          false, Req("GetRoomInfoRes", "nday", "get string failed") },
        { "region without area", Reader<LayoutForGet>(), R"({"region":{"id":"1","shape":"r"}})", false,
          Req("LayoutForGet", "region", Req("REGION_MIXINFO_FOR_GET", "area")) },
        { "layout without region", Reader<LayoutForGet>(), R"({"user":"x"})", false, Req("LayoutForGet", "region") },
        { "wrong optional before a missing required", Reader<LoginInfo>(), R"({"force":"yes"})", false,
          Req("LoginInfo", "userName") },
        { "permission resolution a number", Reader<UserPermission>(), R"({"resolution":1})", false,
          Req("UserPermission", "resolution", "get string failed") },
        { "permission without status", Reader<UserPermission>(),
          R"({"resolution":"r","multiview":1,"partyLimit":1,"record":1})", false, Req("UserPermission", "status") },
        { "whole number for a double", Reader<Probe>(), R"({"i32":1,"u32":1,"i64":1,"real":2})", false,
          Req("Probe", "real", "get double failed") },
        { "empty record given a string", Reader<Probe>(), probeHead + R"("empty":"x"})", false,
          Req("Probe", "empty") },
        { "empty record given an array", Reader<Probe>(), probeHead + R"("empty":[],"ints":[],"texts":[]})", true,
          "" },
        { "string in a list of integers", Reader<Probe>(), probeHead + R"("empty":{},"ints":[1,"2",3.5]})", false,
          Req("Probe", "ints", "get number failed") },
        { "members without fields read anything", Reader<KickParticipantRes>(), R"([1,2])", true, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReadResult result = row.read(row.json);
        EXPECT_EQ(result.ok, row.ok) << row.json;
        EXPECT_EQ(result.error, row.error) << row.json;
    }
}

// How each value kind is read from each kind of JSON value; a refused value
// leaves the member as it was.
TEST(RecordCodec, ValueReaders)
{
    struct Row {
        const char* type;
        const char* json;
        std::string expect; // the stored value, or "!" and the value reader's text
    };
    auto run = [](const Row& row) -> std::string {
        std::string text = std::string(R"({"value":)") + row.json + "}";
        auto check = [&](auto sentinel, auto show) -> std::string {
            One<decltype(sentinel)> record;
            record.value = sentinel;
            ReadResult result = Read(text, record);
            if (result.ok)
                return show(record.value);
            std::string prefix = "required [mtsdk::One.value] failed:{";
            std::string inner = result.error.substr(prefix.size(), result.error.size() - prefix.size() - 1);
            return "!" + inner + (record.value == sentinel ? "" : " (member changed)");
        };
        auto num = [](auto v) { return std::to_string(v); };
        std::string type = row.type;
        if (type == "int32")
            return check(int32_t { 77 }, num);
        if (type == "uint32")
            return check(uint32_t { 77 }, num);
        if (type == "int64")
            return check(int64_t { 77 }, num);
        if (type == "double")
            return check(77.0, [](double v) { char b[64]; std::snprintf(b, sizeof b, "%g", v); return std::string(b); });
        if (type == "bool")
            return check(false, [](bool v) { return std::string(v ? "true" : "false"); });
        return check(std::string("old"), [](const std::string& v) { return v; });
    };
    const Row rows[] = {
        { "int32", "12.9", "12" },
        { "int32", "12.7", "12" },
        { "int32", "-3.9", "-3" },
        { "int32", "7", "7" },
        { "int32", "\"12\"", "!get number failed" },
        { "int32", "null", "!get number failed" },
        { "int32", "true", "!get number failed" },
        { "int32", "4294967296", "0" },
        { "int32", "4294967297", "1" },
        { "int32", "4294967295", "-1" },
        { "int32", "1600000000000", "-2022801408" },
        { "int32", "-2147483649", "2147483647" },
        { "uint32", "4294967295", "4294967295" },
        { "uint32", "-1", "4294967295" },
        { "uint32", "3.75", "3" },
        { "int64", "1600000000000", "1600000000000" },
        { "int64", "-9223372036854775808", "-9223372036854775808" },
        { "int64", "12.9", "12" },
        { "int64", "\"5\"", "!get number failed" },
        { "double", "2", "!get double failed" },
        { "double", "2.0", "2" },
        { "double", "-0.25", "-0.25" },
        { "double", "1e3", "1000" },
        { "double", "\"2.5\"", "!get double failed" },
        { "bool", "true", "true" },
        { "bool", "false", "false" },
        { "bool", "1", "!get bool failed" },
        { "bool", "0", "!get bool failed" },
        { "bool", "\"true\"", "!get bool failed" },
        { "bool", "null", "!get bool failed" },
        { "string", "\"a\\\"b\"", "a\"b" },
        { "string", "\"\"", "" },
        { "string", "5", "!get string failed" },
        { "string", "null", "!get string failed" },
        { "string", "{}", "!get string failed" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(run(row), row.expect) << row.type << " from " << row.json;
}

TEST(RecordCodec, LookupTakesTheFirstMatchInAnyCase)
{
    AuthRes auth;
    ASSERT_TRUE(Read(R"({"accessToken":"x","accessToken":"y"})", auth).ok);
    EXPECT_EQ(auth.accessToken, "x");
    JoinRoomRes room;
    ASSERT_TRUE(Read(R"({"RoomToken":"r","SESSIONTOKEN":"s","cid":"c1","CID":"c2","groupid":"g","topic":"t",)"
                     R"("unknown":{"deep":[1,2]}})",
                     room)
                    .ok);
    EXPECT_EQ(room.roomToken, "r");
    EXPECT_EQ(room.sessionToken, "s");
    EXPECT_EQ(room.cid, "c1");
}

// What a failed read leaves behind: members before the failure are stored, the
// failing scalar and everything after it are untouched.
TEST(RecordCodec, FailedReadKeepsEarlierMembersAndTouchesNoLaterOne)
{
    JoinRoomRes room;
    room.topic = "kept";
    EXPECT_FALSE(Read(R"({"roomToken":"a","sessionToken":"b","cid":"c","groupid":"d"})", room).ok);
    EXPECT_EQ(room.roomToken, "a");
    EXPECT_EQ(room.groupid, "d");
    EXPECT_EQ(room.topic, "kept");

    GetRoomInfoRes info;
    info.pexipNumber = "old";
    info.nday = { "0" };
    // initiatorName missing: the optional members after it are present and not read.
    ReadResult result = Read(R"({"roomId":"r","topic":"t","initiator":"i","cid":"c","compere":"c","createdTime":1,)"
                             R"("scheduledTime":1,"duration":1,"cycleType":1,"nday":["1"],"resolution":"x",)"
                             R"("multiview":1,"partyLimit":1,"partyMore":1,"groupId":"g","lock":1,"recorded":1,)"
                             R"("shortlink":"s","pexipNumber":"new"})",
                             info);
    EXPECT_EQ(result.error, Req("GetRoomInfoRes", "initiatorName"));
    EXPECT_EQ(info.pexipNumber, "old");
    EXPECT_EQ(info.nday, (std::vector<std::string> { "0", "1" })); // lists append

    SidLoginRes login;
    EXPECT_FALSE(Read(R"({"data":{"token":"t","phoneNumber":"p","binding":true,"userName":"u"},"logKey":"l",)"
                      R"("message":"m","status":3,"timestamp":{"date":9}})",
                      login)
                     .ok);
    EXPECT_EQ(login.status, 3);
    EXPECT_TRUE(login.data.binding);
    EXPECT_EQ(login.timestamp.date, 9); // the failed nested record keeps what it read
    EXPECT_EQ(login.token, "");
}

TEST(RecordCodec, OptionalMembersOfTheWrongKindAreLeftAlone)
{
    GetRoomInfoRes info;
    info.pexipNumber = "old";
    info.voiceActivatedStatus = 5;
    info.recordDetails = { StRecorder { "r0", 1, 0 } };
    ReadResult result = Read(R"({"roomId":"r","topic":"t","initiator":"i","cid":"c","compere":"c","createdTime":1,)"
                             R"("scheduledTime":1,"duration":1,"cycleType":1,"nday":[],"resolution":"x",)"
                             R"("multiview":1,"partyLimit":1,"partyMore":1,"groupId":"g","lock":1,"recorded":1,)"
                             R"("shortlink":"s","initiatorName":"n","pexipNumber":9,"voiceActivatedStatus":"1",)"
                             R"("recordDetails":[{"id":"r1","start":5},{"start":6},{"id":"r2"}]})",
                             info);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(info.nday.empty());
    EXPECT_EQ(info.pexipNumber, "old");
    EXPECT_EQ(info.voiceActivatedStatus, 5);
    // The bad recorder is dropped; the good ones follow those already held.
    ASSERT_EQ(info.recordDetails.size(), 3u);
    EXPECT_EQ(info.recordDetails[1], (StRecorder { "r1", 5, 0 }));
    EXPECT_EQ(info.recordDetails[2].id, "r2");

    LayoutForGet cell;
    cell.user.uid = "u0";
    ASSERT_TRUE(Read(R"({"user":"text","region":{"id":"1","shape":"s","area":{"left":{"denominator":1},)"
                     R"("top":{"denominator":1},"width":{"denominator":1},"height":{"denominator":1}}}})",
                     cell)
                    .ok);
    EXPECT_EQ(cell.user.uid, "u0");
}

TEST(RecordCodec, ListsDropBadElementsAndKeepTheRest)
{
    RoomViewsInterval intervals;
    ReadResult result = Read(R"({"mixInfos":[{"mixInterval":1,"name":"a"},{"mixInterval":"2","name":"b"},)"
                             R"({"mixInterval":3,"name":"c"}]})",
                             intervals);
    EXPECT_EQ(result.error,
              Req("RoomViewsInterval", "mixInfos", Req("RoomViewInterval", "mixInterval", "get number failed")));
    ASSERT_EQ(intervals.mixInfos.size(), 2u);
    EXPECT_EQ(intervals.mixInfos[0].name, "a");
    EXPECT_EQ(intervals.mixInfos[1].name, "c");

    // The participants reply is a top-level array; the list reader serves it too.
    netkit::JsonDocument doc(R"([{"userName":"a","participantId":"1"},{"userName":"b"},7,)"
                             R"({"userName":"c","participantId":"3"}])");
    std::vector<User> users;
    result = ReadJsonList(*doc.Root(), users);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, Req("User", "participantId") + Req("User", "userName"));
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].userName, "c");

    // An object where a list belongs has its member values read as elements.
    MixInfoForGet view;
    ASSERT_TRUE(Read(R"({"name":"n","mixInterval":1,"manual":false,"hidenStreams":{"a":"s1","b":"s2"}})", view).ok);
    EXPECT_EQ(view.hidenStreams, (std::vector<std::string> { "s1", "s2" }));
}

TEST(RecordCodec, WritesEveryMemberNeverNull)
{
    Probe probe;
    probe.text = std::string("a\0b", 3);
    probe.i32 = -1;
    probe.u32 = std::numeric_limits<uint32_t>::max();
    probe.i64 = std::numeric_limits<int64_t>::min();
    probe.real = 1.5;
    probe.ints = { -2, 0, 3 };
    probe.texts = { "x", "" };
    EXPECT_EQ(ToJson(probe), R"({"text":"a","i32":-1,"u32":4294967295,"i64":-9223372036854775808,"real":1.5000,)"
                             R"("flag":false,"empty":{},"ints":[-2,0,3],"texts":["x",""]})");
    Probe back;
    ASSERT_TRUE(Read(ToJson(probe), back).ok);
    Probe odd;
    odd.real = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(ToJson(odd).find(R"("real":0.0000,)"), std::string::npos);
    odd.real = -std::numeric_limits<double>::infinity();
    EXPECT_NE(ToJson(odd).find(R"("real":0.0000,)"), std::string::npos);
    EXPECT_EQ(back.u32, probe.u32);
    EXPECT_EQ(back.i64, probe.i64);
    EXPECT_EQ(back.real, 1.5);
    EXPECT_EQ(back.ints, probe.ints);

    struct Row {
        std::string written;
        std::string expect;
    };
    LoginInfo onlyName;
    onlyName.userName = "Ann";
    const Row rows[] = {
        { ToJson(CreateRoomReq {}), R"({"name":"","compere":"","templt":0})" },
        { ToJson(CreateRoomReq { "a", "b", 3 }), R"({"name":"a","compere":"b","templt":3})" },
        { ToJson(onlyName), R"({"force":false,"sid":"","passCode":"","userName":"Ann","label":""})" },
        { ToJson(access_token_ask_t { "", "s", "c", "u" }), R"({"tag":"","sid":"s","cid":"c","uid":"u"})" },
        { ToJson(access_token_reply_t {}), R"({"tag":"","status":200,"token":"","info":""})" },
        { ToJson(AREA_MIXINFO_FOR_GET {}),
          R"({"left":{"numerator":0,"denominator":0},"top":{"numerator":0,"denominator":0},)"
          R"("width":{"numerator":0,"denominator":0},"height":{"numerator":0,"denominator":0}})" },
        { ToJson(SidLoginRes {}),
          R"({"data":{"token":"","phoneNumber":"","binding":false,"userName":""},"logKey":"","message":"",)"
          R"("status":0,"timestamp":{"date":0,"day":0,"hours":0,"minutes":0,"month":0,"nanos":0,"seconds":0,)"
          R"("time":0,"timezoneOffset":0,"year":0},"token":""})" },
        { ToJson(GetRoomStatusRes {}),
          R"({"audio":"","compere":{"uid":"","cid":"","name":""},"roomName":"","hostshortlink":"","shortlink":"",)"
          R"("mixInfos":[]})" },
        { ToJson(ChangeRoomViewIntervalReq {}), R"({"room_id":"","Intervals":{"mixInfos":[]}})" },
        { ToJson(DeleteRoomRes {}), "{}" },
        { ToJson(static_cast<const JoinRoomRes*>(nullptr)), "{}" },
        { ToJsonText(QueryParticipantRoleReq { "r1", "c1", "u1" }), R"({"room_id":"r1","cid":"c1","uid":"u1"})" },
        { ToJson(std::vector<std::string> { "a", "b" }), R"(["a","b"])" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.written, row.expect);
}

// The pointer forms and the other names reach the same codec.
TEST(RecordCodec, PointerFormsAndAliases)
{
    netkit::JsonDocument doc;
    JoinRoomRes room { "rt", "st", "c", "g", "t" };
    netkit::JsonNode& node = WriteJson(doc, &room);
    JoinRoomRes back;
    ReadResult result = ReadJson(node, &back);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(back, room);
    EXPECT_FALSE(FromJson(node, static_cast<JoinRoomRes*>(nullptr)).ok);
    EXPECT_EQ(ToJsonNode(doc, room).ToString(), ToJsonText(room));

    std::vector<User> users { { "a", "", "1" } };
    std::vector<User> again;
    EXPECT_TRUE(ReadJsonList(WriteJsonList(doc, users), again).ok);
    EXPECT_EQ(again, users);
}

// Write, read, compare for every record, with all members set and with the
// optional ones absent.
TEST(RecordCodec, EveryRecordRoundTrips)
{
    for (const records_test::Sample& sample : records_test::AllSamples()) {
        SCOPED_TRACE(sample.name);
        records_test::Outcome full = sample.run(sample.full);
        EXPECT_TRUE(full.read.ok) << full.read.error;
        EXPECT_EQ(full.written, sample.full);
        EXPECT_TRUE(full.rereadEqual);
        if (!sample.minimal.empty()) {
            records_test::Outcome minimal = sample.run(sample.minimal);
            EXPECT_TRUE(minimal.read.ok) << minimal.read.error;
            EXPECT_TRUE(minimal.optionalsDefault);
            EXPECT_TRUE(minimal.rereadEqual);
        }
        // A new record writes every key too, and reads back as itself.
        records_test::Outcome defaults = sample.run(full.defaults);
        EXPECT_TRUE(defaults.read.ok) << defaults.read.error;
        EXPECT_EQ(defaults.written, full.defaults);
        EXPECT_EQ(full.defaults.find("null"), std::string::npos);
    }
}

// Python's json module reads every text we write, keeps its member order, and
// renders it back compactly to the same text.
TEST(RecordCodec, PythonReadsWhatWeWrite)
{
    std::vector<std::string> texts;
    for (const records_test::Sample& sample : records_test::AllSamples()) {
        records_test::Outcome full = sample.run(sample.full);
        texts.push_back(full.written);
        texts.push_back(full.defaults);
    }
    JoinRoomRes awkward { "quote\" back\\ slash/", "nl\n cr\r tab\t bs\b ff\f", "ctl\x01\x1f end", "会议室 ü",
                          "" };
    texts.push_back(ToJson(awkward));

    EXPECT_EQ(records_test::PythonRejects(texts), "");
}
