// The inter-cut records: what each reads, what a failed read leaves, the widths
// of seqid and of the times as written, and Python reading what we write.

#include "records_test_support.h"

#include <gtest/gtest.h>

using namespace mtsdk;

namespace {

// Builds the error text for a required member that could not be read. With no inner text the
// braces stay empty, which means the member was missing. Errors nest: a query whose req lacks
// recordurl gives "required [mtsdk::InterCutQuery.req] failed:{required
// [mtsdk::InterCutQueryReq.recordurl] failed:{}}".
std::string Req(const char* record, const char* key, const std::string& inner = {})
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{" + inner + "}";
}

// Pairs the verdict with the state of the record, since a failed read can still have changed some
// members.
struct Outcome {
    ReadResult read;
    std::string after; // the record as the read left it, written again
};

// Reads into a record that starts as `start`, so an untouched member shows.
template <class R>
std::function<Outcome(std::string_view)> Reader(R start = {})
{
    // The start record is captured by value and copied on every call, so one read cannot leak into
    // another.
    return [start](std::string_view text) {
        R record = start;
        Outcome outcome;
        // Wrapped in an array so that a row may hold any JSON value: the bare text "x" is parsed
        // as ["x"] and then taken out as element 0. If the row does not parse, the error becomes
        // "<not JSON>", which keeps a typing slip in a row apart from a real read failure.
        netkit::JsonDocument doc("[" + std::string(text) + "]");
        const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->At(0);
        outcome.read = node ? FromJson(*node, record) : ReadResult { false, "<not JSON>" };
        // Written after failed reads as well, to show how far the read got.
        outcome.after = ToJson(record);
        return outcome;
    };
}

} // namespace

TEST(InterCutRecords, ReadOutcomes)
{
    // Values other than the defaults, so that a read of "{}" that reset members instead of leaving
    // them alone would show up.
    InterCutQueryRes playing;
    playing.nowplayseq = 4;
    playing.duration = 9;
    playing.owneruid = "u9";
    const std::string playingText = ToJson(playing);
    InterCutSeekRes sought;
    sought.realseektime = 77;

    struct Row {
        const char* what;
        std::function<Outcome(std::string_view)> read;
        std::string json;
        bool ok;
        std::string error;
        // Left empty, the state of the record is not compared for that row.
        std::string after {};
    };
    // In the loop order row the text element is skipped and the numbers around it are kept, so
    // [2,"x",1] leaves [2,1], yet the member counts as failed. Reading stops there: totalloopnum
    // is 5 in the JSON but stays 0 in the record, and so does seqid. The query reply is lenient
    // instead: a quoted status is passed over, results is still read, and the outcome is ok. A
    // resume seqid is unsigned, so -1 comes back as 4294967295, while the pause seqid is signed
    // and keeps -1.
    const Row rows[] = {
        { "play reply without url", Reader<InterCutPlayRes>(), R"({"results":"ok","seqid":1})", true, "" },
        { "play reply without seqid", Reader<InterCutPlayRes>(), R"({"results":"ok","url":"u"})", false,
          Req("InterCutPlayRes", "seqid") },
        { "change of owner reply with only results", Reader<InterCutChangeOwnerRes>(), R"({"results":"ok"})", true, "" },
        { "play request whose mute is 0", Reader<InterCutPlayReq>(),
          R"({"action":"play","records":[],"nowplayseq":0,"looporder":[],"totalloopnum":0,"seqid":1,"mute":0})", false,
          Req("InterCutPlayReq", "mute", "get bool failed") },
        { "play request whose loop order holds a text", Reader<InterCutPlayReq>(),
          R"({"action":"play","records":[],"nowplayseq":0,"looporder":[2,"x",1],"totalloopnum":5,"seqid":1,)"
          R"("mute":true})",
          false, Req("InterCutPlayReq", "looporder", "get number failed"),
          R"({"action":"play","records":[],"nowplayseq":0,"looporder":[2,1],"totalloopnum":0,"seqid":0,)"
          R"("mute":false})" },
        { "play record without fileId", Reader<InterCutPlayRecord>(), R"({"url":"u","name":"n"})", false,
          Req("InterCutPlayRecord", "fileId") },
        { "pause reply with seqid -1", Reader<InterCutPauseRes>(), R"({"results":"ok","seqid":-1})", true, "",
          R"({"results":"ok","seqid":-1})" },
        { "query reply from an empty object", Reader<InterCutQueryRes>(playing), "{}", true, "", playingText },
        { "query reply whose record lacks a name", Reader<InterCutQueryRes>(),
          R"({"records":[{"url":"a"},{"name":"two"}],"status":0})", true, "",
          R"({"records":[{"url":"","name":"two","fileId":""}],"nowplayseq":0,"status":0,"duration":0,)"
          R"("timestamp":0,"havevedio":false,"owneruid":"","ownercid":"","looporder":[],"totalloopnum":0,)"
          R"("results":""})" },
        { "query reply with a quoted status", Reader<InterCutQueryRes>(), R"({"status":"3","results":"r"})", true, "",
          R"({"records":[],"nowplayseq":0,"status":0,"duration":0,"timestamp":0,"havevedio":false,"owneruid":"",)"
          R"("ownercid":"","looporder":[],"totalloopnum":0,"results":"r"})" },
        { "seek reply without the real time", Reader<InterCutSeekRes>(sought), R"({"results":"ok","seqid":1})", true,
          "", R"({"results":"ok","seqid":1,"realseektime":77})" },
        { "seek reply with a real time above 32 bits", Reader<InterCutSeekRes>(),
          R"({"results":"ok","seqid":1,"realseektime":8589934593})", true, "",
          R"({"results":"ok","seqid":1,"realseektime":8589934593})" },
        { "stop request without action", Reader<InterCutStopReq>(), R"({"recordurl":"u","seqid":1})", true, "" },
        { "stop request without seqid", Reader<InterCutStopReq>(), R"({"action":"stop","recordurl":"u"})", false,
          Req("InterCutStopReq", "seqid") },
        { "stop reply without seqid", Reader<InterCutStopRes>(), R"({"results":"ok"})", false,
          Req("InterCutStopRes", "seqid") },
        { "query whose req lacks the record URL", Reader<InterCutQuery>(), R"({"room_id":"r","req":{}})", false,
          Req("InterCutQuery", "req", Req("InterCutQueryReq", "recordurl")) },
        { "query whose req is a text", Reader<InterCutQuery>(), R"({"room_id":"r","req":"all"})", false,
          Req("InterCutQuery", "req") },
        { "resume reply with a negative seqid", Reader<InterCutResumeRes>(), R"({"results":"ok","seqid":-1})", true,
          "", R"({"results":"ok","seqid":4294967295})" },
        { "stream details reply reads an array", Reader<InterCutStreamDetailsRes>(), "[1,2]", true, "", "{}" },
        { "stream details reply reads a text", Reader<InterCutStreamDetailsRes>(), R"("x")", true, "", "{}" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Outcome outcome = row.read(row.json);
        EXPECT_EQ(outcome.read.ok, row.ok) << row.json;
        EXPECT_EQ(outcome.read.error, row.error) << row.json;
        if (!row.after.empty()) {
            EXPECT_EQ(outcome.after, row.after) << row.json;
        }
    }
}

// Pins the exact text of the bodies, member order included, then has Python parse the same texts
// and reads one of them back.
TEST(InterCutRecords, BodiesAsSent)
{
    InterCutPlayReq play { "play", { { "u1", "n1", "f1" }, { "u2", "n2", "f2" } }, 0, { 2, 1 }, -2, 4294967295u, false };
    struct Row {
        std::string written;
        std::string expect;
    };
    // The order of the rows matters: the read-back at the end picks the UINT64_MAX seek by its
    // index, 4. The seek before it uses 4294967297, which would shrink to 1 if it were cut to 32
    // bits.
    const Row rows[] = {
        { ToJson(play), R"({"action":"play","records":[{"url":"u1","name":"n1","fileId":"f1"},)"
                        R"({"url":"u2","name":"n2","fileId":"f2"}],"nowplayseq":0,"looporder":[2,1],)"
                        R"("totalloopnum":-2,"seqid":4294967295,"mute":false})" },
        { ToJson(InterCutPauseReq { "pause", "u", -1 }), R"({"action":"pause","recordurl":"u","seqid":-1})" },
        { ToJson(InterCutStopReq { "", "u", 4294967295u }), R"({"action":"","recordurl":"u","seqid":4294967295})" },
        { ToJson(InterCutSeekReq { "seek", "u", 4294967297u, 1 }),
          R"({"action":"seek","recordurl":"u","seektime":4294967297,"seqid":1})" },
        // The 64-bit rule is the signed one: the top bit reads back as the same bits.
        { ToJson(InterCutSeekReq { "seek", "u", UINT64_MAX, 1 }),
          R"({"action":"seek","recordurl":"u","seektime":-1,"seqid":1})" },
        { ToJson(InterCutChangeOwner { "changehost", "u", "c", 0, 2147483648u }),
          R"({"action":"changehost","uid":"u","cid":"c","flag":0,"seqid":2147483648})" },
        { ToJson(InterCutStreamDetailsRes {}), "{}" },
    };
    std::vector<std::string> texts;
    for (const Row& row : rows) {
        EXPECT_EQ(row.written, row.expect);
        texts.push_back(row.written);
    }
    // All texts go over in one call; an empty answer means that none was rejected.
    EXPECT_EQ(records_test::PythonRejects(texts), "");

    InterCutSeekReq back;
    ASSERT_TRUE(records_test::Read(rows[4].written, back).ok);
    // The -1 in the text has all 64 bits set, which as an unsigned value is UINT64_MAX again, so
    // nothing is lost on the way out and back.
    EXPECT_EQ(back.seektime, UINT64_MAX);
}
