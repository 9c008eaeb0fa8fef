// The records of the document service, the shared-file library and the personal
// fixed room: what each reads, the defaults they write, and Python reading them.

#include "records_test_support.h"

#include <gtest/gtest.h>

using namespace mtsdk;

namespace {

// Errors of nested records are nested as well: Req("DocShareHistoryRes", "data",
// Req("DocShareHistoryData", "uid")) gives "required [mtsdk::DocShareHistoryRes.data]
// failed:{required [mtsdk::DocShareHistoryData.uid] failed:{}}". The text must match to the
// character.
std::string Req(const char* record, const char* key, const std::string& inner = {})
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{" + inner + "}";
}

// The unnamed namespace keeps this type local to the file, so a type of the same name in another
// test file does not clash with it at link time.
struct Outcome {
    ReadResult read;
    std::string after;
};

// The start value matters in this file: the row for the info reply passes a filled record, to show
// what reading {} leaves in place.
template <class R>
std::function<Outcome(std::string_view)> Reader(R start = {})
{
    return [start](std::string_view text) {
        R record = start;
        Outcome outcome;
        // Wrapping the text in brackets makes it the first element of an array, so a row may hold
        // any JSON value.
        netkit::JsonDocument doc("[" + std::string(text) + "]");
        const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->At(0);
        // Unreadable text gives a null node and an error of its own, which keeps it apart from a
        // record that refused its input.
        outcome.read = node ? FromJson(*node, record) : ReadResult { false, "<not JSON>" };
        outcome.after = ToJson(record);
        return outcome;
    };
}

// "uid" stands last, so the rows remove it together with the comma before it and the rest remains
// valid JSON.
const std::string kHistory = R"({"cid":"c","cmd":1,"content":"x","fileId":"f","fileTitle":"t","host":"h","id":"1",)"
                             R"("page":"2","roomId":"r","shareId":"s","uid":"u"})";
// Holds every member in the order the writer uses, since the last check in this file compares it
// with ToJson as text.
const std::string kRoom = R"({"reservationId":5,"roomId":"900","title":"Mine","reservationStartTime":"s",)"
                          R"("compereName":"Ann","compereId":"u1","meetStatus":0,"duration":60,"meetLock":1,)"
                          R"("owner":true,"shortlink":"l","cid":"c1","available":true,"sipHostPasscode":"1",)"
                          R"("sipGuestPasscode":"2","ext2":"e","hostShortLink":"hl","hostPasscode":"3",)"
                          R"("phoneHostPassCode":"4","sec":false,"personalFixedStatus":1,"accessNumber":"5000"})";

// Removes the first occurrence of a member. The caller has to include exactly one neighbouring
// comma, as in "\"sec\":false,", or the remaining text is no longer valid JSON.
std::string Without(std::string text, const std::string& member)
{
    size_t at = text.find(member);
    // A member that is not found leaves the text as it was, without any sign. A misspelt member
    // therefore makes a row read the complete record, and an expected failure then shows up as a
    // success.
    return at == std::string::npos ? text : text.erase(at, member.size());
}

} // namespace

TEST(DocRecords, ReadOutcomes)
{
    // Differs from a new record in an outer and in a nested member, so the row that reads {} would
    // notice a reset at either level.
    DocShareInfoRes earlier;
    earlier.host = "before";
    earlier.data.page = "9";
    // The end of a reply, including the closing brace. Rows put the opening brace and "data" with
    // its comma in front of it.
    const std::string frame = R"("host":"h","logKey":"k","message":"m","responseTime":1,"status":0})";
    // The reply still reads without ext2, while the row that removes sec fails: one is optional,
    // the other required.
    const std::string room6 = Without(kRoom, R"("ext2":"e",)");
    struct Row {
        const char* what;
        std::function<Outcome(std::string_view)> read;
        std::string json;
        bool ok;
        std::string error;
        // Empty where the row is not interested in the record's state afterwards.
        std::string after {};
    };
    // Where "data" must be an object, a text is refused, while any object will do, even {"a":[1]}.
    // Optional members tolerate a wrong type: "cmd":"3" leaves 0 and "size":"12" leaves the
    // default, with ok still true. A history element without uid fails the whole reply, and the
    // error names both levels. In the owner row, 12 is the length of "owner":true with its quotes,
    // so exactly that member is replaced; 1 is not taken as a bool.
    const Row rows[] = {
        { "call reply whose data is a text", Reader<DocShareCallRes>(), R"({"data":"x",)" + frame, false,
          Req("DocShareCallRes", "data") },
        { "call reply whose data is any object", Reader<DocShareCallRes>(), R"({"data":{"a":[1]},)" + frame, true, "" },
        { "call reply with a 64-bit time", Reader<DocShareCallRes>(),
          R"({"data":{},"host":"h","logKey":"k","message":"m","responseTime":5000000000,"status":0})", true, "",
          R"({"data":{},"host":"h","logKey":"k","message":"m","responseTime":5000000000,"status":0})" },
        { "call request without content", Reader<DocShareCallReq>(), R"({"annotation":true,"cmd":1})", false,
          Req("DocShareCallReq", "content") },
        { "history element without uid", Reader<DocShareHistoryRes>(),
          R"({"data":[)" + kHistory + "," + Without(kHistory, R"(,"uid":"u")") + "," + kHistory + "]," + frame, false,
          Req("DocShareHistoryRes", "data", Req("DocShareHistoryData", "uid")) },
        { "info reply from an empty object", Reader<DocShareInfoRes>(earlier), "{}", true, "", ToJson(earlier) },
        { "annotation whose cmd is a text", Reader<DocShareInfoData>(),
          R"({"annotations":[{"cmd":"3","id":"a1"}]})", true, "",
          R"({"annotation":"","annotations":[{"cid":"","cmd":0,"content":"","fileId":"","id":"a1","page":"",)"
          R"("roomId":"","shareId":"","ts":0,"uid":""}],"cid":"","fileId":"","fileTitle":"","host":"",)"
          R"("page":"","pageTurning":"","roomId":"","shareId":"","status":0,"ts":"","uid":"","userName":"",)"
          R"("viewUrl":"","zoomSize":""})" },
        { "file whose size is quoted", Reader<MeetSharingFile>(), R"({"fileId":"f","size":"12"})", true, "",
          ToJson(MeetSharingFile { .fileId = "f" }) },
        { "list reply without host", Reader<MeetSharingFileListRes>(), R"({"data":[]})", false,
          Req("MeetSharingFileListRes", "host") },
        { "list reply whose files are fine but lacks logKey", Reader<MeetSharingFileListRes>(),
          R"({"data":[{"fileId":"f"}],"host":"h"})", false, Req("MeetSharingFileListRes", "logKey") },
        { "download reply with a 64-bit time", Reader<MeetSharingMediaDownloadUrlRes>(),
          R"({"data":"u","host":"h","logKey":"k","message":"m","responseTime":5000000000,"status":0})", true, "",
          R"({"data":"u","host":"h","logKey":"k","message":"m","responseTime":5000000000,"status":0})" },
        { "download reply whose data is an object", Reader<MeetSharingMediaDownloadUrlRes>(), R"({"data":{}})", false,
          Req("MeetSharingMediaDownloadUrlRes", "data", "get string failed") },
        { "query reply without ext2", Reader<QueryPersonalFixedRes>(),
          R"({"timestamp":"t","status":0,"message":"m","data":)" + room6 + R"(,"token":"x"})", true, "" },
        { "setting reply whose timestamp is a number", Reader<PersonalFixedRes>(), R"({"timestamp":1})", false,
          Req("PersonalFixedRes", "timestamp", "get string failed") },
        { "query reply whose owner is 1", Reader<QueryPersonalFixedRes>(),
          R"({"timestamp":"t","status":0,"message":"m","data":)"
              + std::string(kRoom).replace(kRoom.find(R"("owner":true)"), 12, R"("owner":1)") + R"(,"token":"x"})",
          false, Req("QueryPersonalFixedRes", "data", Req("QueryPersonalFixedResData", "owner", "get bool failed")) },
        { "query reply without sec", Reader<QueryPersonalFixedRes>(),
          R"({"timestamp":"t","status":0,"message":"m","data":)" + Without(kRoom, R"("sec":false,)") + R"(,"token":"x"})",
          false, Req("QueryPersonalFixedRes", "data", Req("QueryPersonalFixedResData", "sec")) },
        { "lock reply whose data is an object", Reader<LockPersonalFixedRes>(),
          R"({"timestamp":"t","status":0,"message":"m","data":{}})", false,
          Req("LockPersonalFixedRes", "data", "get string failed") },
        { "setting reply whose data is a text", Reader<PersonalFixedRes>(),
          R"({"timestamp":"t","status":0,"message":"m","data":"x"})", false, Req("PersonalFixedRes", "data") },
        { "query request whose data is a text", Reader<QueryPersonalFixedReq>(), R"({"data":"x","token":"t"})", false,
          Req("QueryPersonalFixedReq", "data") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The record is created inside the call, so rows do not depend on their order.
        Outcome outcome = row.read(row.json);
        EXPECT_EQ(outcome.read.ok, row.ok) << row.json;
        EXPECT_EQ(outcome.read.error, row.error) << row.json;
        // Only rows with an expected text compare the state after the read.
        if (!row.after.empty()) {
            EXPECT_EQ(outcome.after, row.after) << row.json;
        }
    }

    // The history list keeps the good elements on both sides of the bad one.
    DocShareHistoryRes history;
    // The result is left unchecked on purpose: this read reports a failure because of the element
    // without uid, and what counts is the list it leaves behind.
    records_test::Read(R"({"data":[)" + kHistory + "," + Without(kHistory, R"(,"uid":"u")") + "," + kHistory + "]}",
        history);
    // Three elements went in and the middle one lacks uid. Two remain, so reading goes on past the
    // bad element instead of stopping there.
    EXPECT_EQ(history.data.size(), 2u);
}

TEST(DocRecords, WrittenDefaultsAndBodies)
{
    // Only roomId is set. The other values in the expected text are the record's own defaults, and
    // several are not zero: limit 10000, type 1, expired 86400, "DESC" and withDownloadUrl true.
    // Changing one changes what a caller sends without setting it.
    MeetSharingFileListReq query;
    query.roomId = "r1";
    struct Row {
        std::string written;
        std::string expect;
    };
    // Members that hold free JSON, such as content and data, are written as {} when nothing was
    // set, not as null or an empty text.
    const Row rows[] = {
        { ToJson(DocShareCallReq {}), R"({"annotation":false,"cmd":0,"content":{},"fileId":"","fileTitle":"","id":"",)"
                                      R"("msgId":"","page":0,"pageTurning":"","roomId":"","shareId":"","userName":"",)"
                                      R"("zoomSize":0})" },
        { ToJson(query), R"({"appName":"","createEndTime":"","createStartTime":"","fileName":"","limit":10000,)"
                         R"("liveId":"","offset":0,"orderSource":"","orderStatus":"DESC","roomId":"r1","status":[],)"
                         R"("type":1,"uploaderName":"","expired":86400,"withDownloadUrl":true})" },
        { ToJson(QueryPersonalFixedReq { {}, "t" }), R"({"data":{},"token":"t"})" },
        { ToJson(LockPersonalFixed { "900", 1 }), R"({"roomId":"900","meetLock":1})" },
        { ToJson(PersonalFixed { "c1", "900", 2 }), R"({"cid":"c1","roomId":"900","action":2})" },
        { ToJson(MeetSharingMediaDownloadUrlReq { 600, "f1" }), R"({"expired":600,"fileId":"f1"})" },
        { ToJson(DocShareInfoReq { "r1", "1" }), R"({"roomId":"r1","annotation":"1"})" },
    };
    // The order of this list matters: the round trips below find their texts by counting back from
    // its end.
    std::vector<std::string> texts;
    for (const Row& row : rows) {
        EXPECT_EQ(row.written, row.expect);
        // Adds seven texts, at positions 0 to 6.
        texts.push_back(row.written);
    }
    // Every record of these services, with all members set and as new, read by Python.
    MeetSharingFileListRes files { { MeetSharingFile { "a", "c", "ct", 1, "u", 5000000000, "f", "pdf", "n", 7, "r",
                                       "room", 9, 1, "s", 2, "t", 3, "uid", "up", "ut" } },
        "h", "k", "m", 12, 0 };
    DocShareInfoRes info;
    // The ts needs more than 32 bits, so the round trip below fails if the annotation's time is
    // narrowed on the way out or back.
    info.data.annotations.push_back({ "c", 1, "x", "f", "a", "1", "r", "s", 5000000000, "u" });
    // First of eight texts added after the rows, which puts it at position 7 of 15.
    texts.push_back(ToJson(files));
    texts.push_back(ToJson(info));
    texts.push_back(ToJson(DocShareHistoryRes { { DocShareHistoryData {} }, "h", "k", "m", 5000000000, 1 }));
    texts.push_back(ToJson(DocShareCallRes {}));
    texts.push_back(ToJson(PersonalFixedRes {}));
    texts.push_back(ToJson(QueryPersonalFixedRes {}));
    texts.push_back(ToJson(LockPersonalFixedRes {}));
    texts.push_back(ToJson(MeetSharingMediaDownloadUrlRes { "u", "h", "k", "m", 5000000000, 0 }));
    // Goes through all 15 texts at once, the filled ones and those with defaults alike.
    EXPECT_EQ(records_test::PythonRejects(texts), "");

    // Round trips.
    MeetSharingFileListRes filesBack;
    // 15 - 8 = 7 is the file list. Another push_back above shifts this, so the two offsets have to
    // be adjusted along with the list.
    ASSERT_TRUE(records_test::Read(texts[texts.size() - 8], filesBack).ok);
    EXPECT_EQ(filesBack, files);
    DocShareInfoRes infoBack;
    // 15 - 7 = 8, the info reply that was added right after the file list.
    ASSERT_TRUE(records_test::Read(texts[texts.size() - 7], infoBack).ok);
    EXPECT_EQ(infoBack, info);
    QueryPersonalFixedRes room;
    // Comes from the text a service would send rather than from a filled record, so the reader is
    // tested on all members of the room before anything is written.
    ASSERT_TRUE(records_test::Read(R"({"timestamp":"t","status":0,"message":"m","data":)" + kRoom + R"(,"token":"x"})",
        room).ok);
    QueryPersonalFixedRes roomBack;
    ASSERT_TRUE(records_test::Read(ToJson(room), roomBack).ok);
    EXPECT_EQ(roomBack, room);
    // Stricter than the comparison of records: a member written under another name, in another
    // place or left out would show here, even if reader and writer agreed with each other.
    EXPECT_EQ(ToJson(room.data), kRoom);
}
