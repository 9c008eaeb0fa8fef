// The records of a room's streams, views, live layout, volume, voice
// activation, gateways and recordings: what each reads from the service's
// replies, the bodies it writes, and the fraction texts of the voice layouts.

#include "records_test_support.h"

#include <gtest/gtest.h>

#include <limits>

using namespace mtsdk;
using records_test::Read;

namespace {

// Builds the error text for a member that could not be read. The inner text goes between the
// braces and is either a reason or another such text, so nested calls follow the path inwards:
// Req("Stream", "id", "get string failed") gives "required [mtsdk::Stream.id] failed:{get string
// failed}".
std::string Req(const char* record, const char* key, const std::string& inner = {})
{
    return std::string("required [mtsdk::") + record + "." + key + "] failed:{" + inner + "}";
}

// What one read gives, with the record type already gone, so that rows for different records can
// share one table.
struct Outcome {
    ReadResult read;
    // Filled after a failed read too, which lets a row show what a partial read left behind.
    std::string after; // the record as the read left it, written again
};

// Returns a function that reads a text into a new R and reports the outcome. Only the return type
// is common to the records, so std::function lets Reader<Stream>() and Reader<SipPeer>() stand in
// the same column.
template <class R>
std::function<Outcome(std::string_view)> Reader()
{
    return [](std::string_view text) {
        // The braces value-initialise the record, so members the text does not set are written out
        // as known defaults, such as 0 or an empty text.
        R record {};
        Outcome outcome;
        // Inside an array, so that a bare number or text reaches the reader as a node too.
        netkit::JsonDocument doc("[" + std::string(text) + "]");
        // The node belongs to the document, so the document has to live until the read is done. A
        // text that does not parse gives no node.
        const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->At(0);
        // No row expects "<not JSON>", so a slip in a row's own text shows up as a failure and is
        // not taken for a refused record.
        outcome.read = node ? FromJson(*node, record) : ReadResult { false, "<not JSON>" };
        outcome.after = ToJson(record);
        return outcome;
    };
}

// An area with its sides as fraction texts. The constants below are built from this one, and
// initialisation within a file runs from top to bottom, so it has to come first.
const std::string kArea = R"({"left":"0","top":"0","width":"1","height":"1"})";
// Mixes "0/1" with a plain "1" so that the rows show the setting form keeping each text as given:
// a cell read from it is written again with the same characters.
const std::string kAreaSet = R"({"left":"0/1","top":"0/1","width":"1/2","height":"1"})";
// A region node that reads. The rows put it next to a broken one to show which of the two
// survives.
const std::string kGoodNode = R"({"id":"2","shape":"rectangle","area":)" + kArea + "}";
// A SIP peer with each member its reader asks for. One row places it between a peer without
// mediaIn and a bare number, and it alone is kept.
const std::string kGoodPeer = R"({"peerURI":"sip:b@127.0.0.1","mediaIn":{"audio":true,"video":true,"alias":"B"}})";
// The getting form of a region, where a side is an object with numerator and denominator and not a
// text. The members stand in the order in which the writer puts them, because the rows compare the
// written record as exact text.
const std::string kGetRegion = R"({"id":"1","shape":"rectangle","area":{"left":{"numerator":0,"denominator":1},)"
                               R"("top":{"numerator":0,"denominator":1},"width":{"numerator":1,"denominator":2},)"
                               R"("height":{"numerator":1,"denominator":1}}})";

} // namespace

// Each row: a record, a reply text, the outcome, and (where it matters) the
// record that the read leaves, written again.
TEST(RoomRecords, ReadOutcomes)
{
    // The rows pin down which members are required, which are optional and what happens to lists.
    // A Stream without info fails, while an info without any member reads and leaves defaults. A
    // StreamInfo drops a bad layout cell and still succeeds, whereas a Region with a bad node
    // reports failure even though it keeps the good one. Changing a member from one kind to the
    // other shows up here.
    struct Row {
        const char* what;
        // Made by Reader for the record type under test. It starts from a new record on each call,
        // so rows cannot affect one another.
        std::function<Outcome(std::string_view)> read;
        std::string json;
        // Failure to read an optional member does not count: an UpdateStreamOp whose view is the
        // number 5 reads with true and leaves view empty.
        bool ok;
        // Must match exactly, including the nesting. A required scalar of the wrong type carries a
        // reason such as "get number failed", while an object member that is absent, null or a
        // text gives empty braces.
        std::string error;
        // Left out in many rows. An empty text means that the record is not compared, so a row
        // that cares about the result has to spell it out.
        std::string after {};
    };
    // Some rows hold rules that are easy to break. Member names match in any letter case, so
    // "Status" fills status, but a different spelling such as "participant_detail_vector" does
    // not. A fractional volume loses its fraction, so -7.9 becomes -7, and a volume too large
    // keeps its low 32 bits, so 4294967295 becomes -1. Quoted numbers and quoted booleans are
    // refused, not converted, and 1 is no boolean. Reply records without members accept any JSON
    // value at all, such as null, a text or an array.
    const Row rows[] = {
        // Streams.
        { "streams reply with no stream", Reader<GetAllStreamsRes>(), R"({"streams":[]})", true, "",
          R"({"streams":[]})" },
        { "streams reply without streams", Reader<GetAllStreamsRes>(), "{}", false, Req("GetAllStreamsRes", "streams") },
        { "stream whose info has no member", Reader<Stream>(), R"({"id":"s1","type":"forward","info":{}})", true, "",
          R"({"id":"s1","type":"forward","info":{"label":"","activeInput":"","type":"","owner":"","layout":[],)"
          R"("inViews":[]}})" },
        { "stream without info", Reader<Stream>(), R"({"id":"s1","type":"forward"})", false, Req("Stream", "info") },
        { "stream whose info is a text", Reader<Stream>(), R"({"id":"s1","type":"forward","info":"x"})", false,
          Req("Stream", "info") },
        { "stream id a number", Reader<Stream>(), R"({"id":1,"type":"forward","info":{}})", false,
          Req("Stream", "id", "get string failed") },
        { "layout with one bad cell keeps the good one", Reader<StreamInfo>(),
          R"({"layout":[{"stream":"s1"},{"stream":"s2","region":)" + kGoodNode + "}]}", true, "",
          R"({"label":"","activeInput":"","type":"","owner":"","layout":[{"stream":"s2","region":)" + kGoodNode
              + R"(}],"inViews":[]})" },
        { "the stream that holds such a layout reads too", Reader<Stream>(),
          R"({"id":"m","type":"mixed","info":{"label":"common","layout":[{"stream":"s1"},)"
          R"({"stream":"s2","region":)" + kGoodNode + "}]}}",
          true, "" },
        { "cell whose area lacks its height", Reader<StreamLayout>(),
          R"({"stream":"s1","region":{"id":"1","shape":"r","area":{"left":"0","top":"0","width":"1"}}})", false,
          Req("StreamLayout", "region", Req("RegionNode", "area", Req("Area", "height"))) },
        { "template region without area, beside a good one", Reader<Region>(),
          R"({"region":[{"id":"1","shape":"rectangle"},)" + kGoodNode + "]}", false,
          Req("Region", "region", Req("RegionNode", "area")), R"({"region":[)" + kGoodNode + "]}" },
        { "stream update without op", Reader<UpdateStreamOp>(), R"({"view":"common"})", false,
          Req("UpdateStreamOp", "op") },
        { "stream update whose view is a number", Reader<UpdateStreamOp>(), R"({"op":"stopAudio","view":5})", true,
          "", R"({"op":"stopAudio","view":"","stream":"","region":""})" },
        { "stream update request with a bad op", Reader<UpdateStreamsReq>(),
          R"({"room_id":"r","stream_id":"s","stream_op":{"op":true}})", false,
          Req("UpdateStreamsReq", "stream_op", Req("UpdateStreamOp", "op", "get string failed")) },
        { "empty stream record reads a number", Reader<StreamEmpty>(), "5", true, "", "{}" },
        { "update reply reads anything", Reader<UpdateStreamsRes>(), R"(["x"])", true, "", "{}" },
        // Mixed views as reported and as set.
        { "view with a quoted interval", Reader<MixInfoForGet>(), R"({"name":"common","mixInterval":"5","manual":true})",
          false, Req("MixInfoForGet", "mixInterval", "get number failed") },
        { "view without its lists", Reader<MixInfoForGet>(), R"({"name":"common","mixInterval":5,"manual":false})",
          true, "",
          R"({"name":"common","mixInterval":5,"manual":false,"layoutid":"","curLayout":[],"settledStreams":[],)"
          R"("hidenStreams":[]})" },
        { "cell whose user is a text", Reader<LayoutForGet>(), R"({"user":"Ann","region":)" + kGetRegion + "}", true,
          "",
          R"({"ptid":"","stream":"","user":{"uid":"","cid":"","name":""},"fixed":false,"region":)" + kGetRegion
              + "}" },
        { "cell without region", Reader<LayoutForGet>(), R"({"ptid":"p1","stream":"s1"})", false,
          Req("LayoutForGet", "region") },
        { "cell whose fraction lacks a denominator", Reader<LayoutForGet>(),
          R"({"region":{"id":"1","shape":"r","area":{"left":{"numerator":1}}}})", false,
          Req("LayoutForGet", "region",
              Req("REGION_MIXINFO_FOR_GET", "area", Req("AREA_MIXINFO_FOR_GET", "left", Req("FRACTION_MIXINFO",
                                                                                             "denominator")))) },
        { "view settings without manual", Reader<MixInfo>(), R"({"name":"common","mixInterval":0})", false,
          Req("MixInfo", "manual") },
        { "view mode with no view", Reader<RoomViewMode>(), R"({"mixInfos":[]})", true, "", R"({"mixInfos":[]})" },
        { "view mode without views", Reader<RoomViewMode>(), R"({"mixInfos":null})", false,
          Req("RoomViewMode", "mixInfos") },
        { "view to set whose interval is a text", Reader<MixInfoForSet>(),
          R"({"name":"common","mixInterval":"0","manual":true})", false,
          Req("MixInfoForSet", "mixInterval", "get number failed") },
        { "cell to set without settled stream", Reader<LayoutForSet>(),
          R"({"region":{"id":"1","shape":"rectangle","area":)" + kAreaSet + "}}", true, "" },
        { "cell to set keeps what a broken settled stream gave", Reader<LayoutForSet>(),
          R"({"settledStream":{"user":{"name":"Ann"}},"region":{"id":"1","shape":"rectangle","area":)" + kAreaSet
              + "}}",
          true, "",
          R"({"settledStream":{"user":{"name":"Ann","cid":"","uid":""},"stream":""},"region":{"id":"1",)"
          R"("shape":"rectangle","area":)" + kAreaSet + "}}" },
        { "settled stream whose user lacks cid", Reader<SETTLEDSTREAM_FOR_SET>(),
          R"({"user":{"name":"Ann","uid":"u1"},"stream":"s1"})", false,
          Req("SETTLEDSTREAM_FOR_SET", "user", Req("UER_INFO_FOR_SETTLEDSTREAM", "cid")) },
        { "region to set whose width is a number", Reader<REGION_MIXINFO_FOR_SET>(),
          R"({"id":"1","shape":"rectangle","area":{"left":"0","top":"0","width":0.5,"height":"1"}})", false,
          Req("REGION_MIXINFO_FOR_SET", "area", Req("AREA_MIXINFO_FOR_SET", "width", "get string failed")) },
        { "room status reply reads anything", Reader<SetRoomStatusRes>(), R"({"error":1,"x":[null]})", true, "",
          "{}" },
        { "view mode reply reads anything", Reader<SetRoomViewModeRes>(), "null", true, "", "{}" },
        // Live layout and volume.
        { "live layout reply from an empty object", Reader<GetLive2LayoutRes>(), "{}", true, "",
          R"({"body":"","error":"","description":""})" },
        { "live layout reply whose error is a number", Reader<GetLive2LayoutRes>(),
          R"({"error":3,"description":"no layout"})", true, "", R"({"body":"","error":"","description":"no layout"})" },
        { "set live layout reply whose error is a number", Reader<SetLive2LayoutRes>(), R"({"error":3})", true, "",
          R"({"error":"","description":""})" },
        { "live layout request without body", Reader<SetLive2LayoutReq>(), R"({"room_id":"r"})", false,
          Req("SetLive2LayoutReq", "body") },
        { "volume with a fraction", Reader<StreamVolumeBody>(), R"({"size":-7.9})", true, "", R"({"size":-7})" },
        { "volume beyond 32 bits", Reader<StreamVolumeBody>(), R"({"size":4294967295})", true, "", R"({"size":-1})" },
        { "quoted volume", Reader<StreamVolumeBody>(), R"({"size":"50"})", false,
          Req("StreamVolumeBody", "size", "get number failed") },
        { "volume reply without size", Reader<GetStreamVolumeRes>(), R"({"body":{}})", false,
          Req("GetStreamVolumeRes", "body", Req("StreamVolumeBody", "size")) },
        { "volume request whose body is a number", Reader<SetStreamVolumeReq>(), R"({"room_id":"r","body":5})", false,
          Req("SetStreamVolumeReq", "body") },
        { "volume reply of set reads anything", Reader<SetStreamVolumeRes>(), R"("done")", true, "", "{}" },
        // Voice activation.
        { "voice status a number", Reader<GetVoiceActiveStatusRes>(), R"({"status":1})", false,
          Req("GetVoiceActiveStatusRes", "status", "get string failed") },
        { "voice status in another case", Reader<GetVoiceActiveStatusRes>(), R"({"Status":"on"})", true, "",
          R"({"status":"on"})" },
        { "set voice reply without status", Reader<SetVoiceActiveStatusRes>(), R"({"result":"on"})", false,
          Req("SetVoiceActiveStatusRes", "status") },
        { "voice request whose param lacks status", Reader<SetVoiceActiveStatusReq>(), R"({"room_id":"r","param":{}})",
          false, Req("SetVoiceActiveStatusReq", "param", Req("VoiceActiveParamter", "status")) },
        { "voice layouts reply with no layout", Reader<VoiceActiveLayoutForSet>(), R"({"layouts":[]})", true, "",
          R"({"layouts":[]})" },
        { "voice layout region without area", Reader<VoiceActiveLayoutForSet>(),
          R"({"layouts":[{"id":"1","primary":"1","region":[{"id":"1","shape":"rectangle"}]}]})", false,
          Req("VoiceActiveLayoutForSet", "layouts",
              Req("VoiceLayoutForSet", "region", Req("REGION_MIXINFO_FOR_SET", "area"))) },
        { "voice layout without primary", Reader<VoiceLayoutForSet>(), R"({"id":"1","region":[]})", false,
          Req("VoiceLayoutForSet", "primary") },
        { "voice layout whose region is an object of no region", Reader<VoiceLayoutForSet>(),
          R"({"id":"1","primary":"1","region":{}})", true, "", R"({"id":"1","primary":"1","region":[]})" },
        { "got voice layout whose region lacks a fraction", Reader<VoiceLayoutForGet>(),
          R"({"id":"1","primary":"1","region":[{"id":"1","shape":"r","area":{"left":{"denominator":1}}}]})", false,
          Req("VoiceLayoutForGet", "region",
              Req("REGION_MIXINFO_FOR_GET", "area", Req("AREA_MIXINFO_FOR_GET", "top"))) },
        // Gateways.
        { "sip reply without peers", Reader<SipCallsRes>(), R"({"status":"ok"})", true, "",
          R"({"status":"ok","calllist":[]})" },
        { "sip reply without status", Reader<SipCallsRes>(), R"({"calllist":[]})", false, Req("SipCallsRes", "status") },
        { "sip reply keeps its good peers", Reader<SipCallsRes>(),
          R"({"status":"ok","calllist":[{"peerURI":"sip:a@127.0.0.1"},)" + kGoodPeer + R"(,7]})", true, "",
          R"({"status":"ok","calllist":[)" + kGoodPeer + "]}" },
        { "sip peer whose media lacks alias", Reader<SipPeer>(),
          R"({"peerURI":"sip:a@127.0.0.1","mediaIn":{"audio":true,"video":true}})", false,
          Req("SipPeer", "mediaIn", Req("SipMediaIn", "alias")) },
        { "sip media with a quoted true", Reader<SipMediaIn>(), R"({"audio":"true","video":true,"alias":"A"})", false,
          Req("SipMediaIn", "audio", "get bool failed") },
        { "sip media with 1 for video", Reader<SipMediaIn>(), R"({"audio":true,"video":1,"alias":"A"})", false,
          Req("SipMediaIn", "video", "get bool failed") },
        { "sip call list with a bad peer", Reader<SipCallList>(), R"({"calllist":[{"mediaIn":{}}]})", false,
          Req("SipCallList", "calllist", Req("SipPeer", "peerURI")), R"({"calllist":[]})" },
        { "pexip role reply without role", Reader<PexipRoleRes>(), R"({"status":"ok"})", false,
          Req("PexipRoleRes", "role") },
        { "pexip short address in another case", Reader<PexipShrotURLRes>(), R"({"shortURL":"https://s/1"})", true, "",
          R"({"shorturl":"https://s/1"})" },
        { "pexip short address a number", Reader<PexipShrotURLRes>(), R"({"shorturl":1})", false,
          Req("PexipShrotURLRes", "shorturl", "get string failed") },
        { "pexip request without passcode", Reader<PexipCallCreateReq>(), R"({"room_id":"r"})", false,
          Req("PexipCallCreateReq", "passcode") },
        { "pexip stream update without stream", Reader<PexipUpdateStreamReq>(), R"({"room_id":"r","param":{}})",
          false, Req("PexipUpdateStreamReq", "param", Req("PexipUpdateStreamParam", "stream")) },
        { "pexip stream update reply reads anything", Reader<PexipUpdateStreamRes>(), R"({"error":500})", true, "",
          "{}" },
        { "pexip call reply reads anything", Reader<PexipCallDelRes>(), "[]", true, "", "{}" },
        // Recordings and pulled streams.
        { "recording id a number", Reader<StartRecordingRes>(), R"({"id":5})", false,
          Req("StartRecordingRes", "id", "get string failed") },
        { "recording reply without id", Reader<StartRecordingRes>(), "{}", false, Req("StartRecordingRes", "id") },
        { "recording request without video", Reader<StartRecordingReq>(),
          R"({"room_id":"r","record_info":{"audio":"opus"}})", false,
          Req("StartRecordingReq", "record_info", Req("RecordingInfo", "video")) },
        { "recorder with only an id", Reader<StRecorder>(), R"({"id":"rec1"})", true, "",
          R"({"id":"rec1","start":0,"stop":0})" },
        { "pulled stream whose muted is a text", Reader<StartPullInterCutStream>(),
          R"({"url":"u","audio":"a","video":"v","muted":"false"})", false,
          Req("StartPullInterCutStream", "muted", "get bool failed") },
        { "pulled stream whose audio is a bool", Reader<StartPullInterCutStream>(),
          R"({"url":"u","audio":true,"video":"v","muted":false})", false,
          Req("StartPullInterCutStream", "audio", "get string failed") },
        { "stop pulling without its stream", Reader<StopPullInterCutStreamReq>(), R"({"room_id":"r"})", false,
          Req("StopPullInterCutStreamReq", "intercut_stream") },
        { "stop pulling whose stream is a text", Reader<StopPullInterCutStreamReq>(),
          R"({"room_id":"r","intercut_stream":"s"})", false, Req("StopPullInterCutStreamReq", "intercut_stream") },
        { "stop pulling whose stream is null", Reader<StopPullInterCutStreamReq>(),
          R"({"room_id":"r","intercut_stream":null})", false, Req("StopPullInterCutStreamReq", "intercut_stream") },
        { "stop pulling with an empty stream", Reader<StopPullInterCutStreamReq>(),
          R"({"room_id":"r","intercut_stream":{}})", true, "" },
        { "stop recording reply reads anything", Reader<StopRecordingRes>(), R"("stopped")", true, "", "{}" },
        { "start pulling reply reads anything", Reader<StartPullInterCutStreamRes>(), "false", true, "", "{}" },
        { "stop pulling reply reads anything", Reader<StopPullInterCutStreamRes>(), R"({"id":[1]})", true, "", "{}" },
        // The participants query.
        { "participants reply with a bad user", Reader<GetParticipantRes>(),
          R"({"participant_deatil_vector":{"_users":[{"userName":"a"}]}})", false,
          Req("GetParticipantRes", "participant_deatil_vector", Req("Participants", "_users", Req("User", "participantId"))) },
        { "participants reply under the usual spelling", Reader<GetParticipantRes>(),
          R"({"participant_detail_vector":{"_users":[]}})", false, Req("GetParticipantRes", "participant_deatil_vector") },
    };
    for (const Row& row : rows) {
        // Adds the row's description to each failure below, since the rows share the same few
        // lines.
        SCOPED_TRACE(row.what);
        Outcome outcome = row.read(row.json);
        EXPECT_EQ(outcome.read.ok, row.ok) << row.json;
        // Compared on success too, where the rows expect no text. A reader that skips a bad
        // optional element must therefore not leave its complaint in the result.
        EXPECT_EQ(outcome.read.error, row.error) << row.json;
        if (!row.after.empty()) {
            // Compared as text. That checks the reader and the writer together: member names,
            // their order and the defaults.
            EXPECT_EQ(outcome.after, row.after) << row.json;
        }
    }
}

// Bodies as the client sends them, exactly; Python reads each.
TEST(RoomRecords, BodiesAsSent)
{
    // Only op is set. The expected body still names view, stream and region as empty texts, so
    // members that are not set are written and not left out.
    UpdateStreamOp stopVideo;
    stopVideo.op = "stopVideo";

    SipCallList calls;
    calls.calllist.push_back({ "P", { true, true, "A" } });

    // The values go by position: name, interval, manual flag, layout id and custom cells. A new
    // member in the middle of the record would shift them.
    MixInfoForSet view { "common", 0, true, "4", {} };
    // The settled stream is left at its defaults. It appears in the expected body all the same,
    // with its empty user and stream.
    LayoutForSet cell;
    cell.region = { "1", "rectangle", { "0/1", "0/1", "1/2", "1" } };
    // The cell is complete before it joins the view, and the view before it joins the mode,
    // because push_back stores the value as it is at that moment.
    view.customLayout.push_back(cell);
    RoomViewMode mode;
    mode.mixInfos.push_back(view);

    RoomViewsInterval intervals;
    // Here the interval comes first and the name second, the reverse of the view above. The
    // written body follows that order too.
    intervals.mixInfos.push_back({ 10, "common" });

    // The texts are written while the table is built, so the loop below only compares.
    struct Row {
        std::string written;
        std::string expect;
    };
    // The live layout body is itself a JSON text inside a JSON string, so it is escaped once more:
    // each quote gets a backslash, the two backslashes before c become four, and the line break
    // becomes \n. The lowest 32-bit volume is there to show that its sign and all ten digits are
    // written.
    const Row rows[] = {
        { ToJsonText(stopVideo), R"({"op":"stopVideo","view":"","stream":"","region":""})" },
        { ToJsonText(calls), R"({"calllist":[{"peerURI":"P","mediaIn":{"audio":true,"video":true,"alias":"A"}}]})" },
        { ToJsonText(intervals), R"({"mixInfos":[{"mixInterval":10,"name":"common"}]})" },
        { ToJsonText(mode),
          R"({"mixInfos":[{"name":"common","mixInterval":0,"manual":true,"layoutid":"4","customLayout":[)"
          R"({"settledStream":{"user":{"name":"","cid":"","uid":""},"stream":""},"region":{"id":"1",)"
          R"("shape":"rectangle","area":{"left":"0/1","top":"0/1","width":"1/2","height":"1"}}}]}]})" },
        { ToJsonText(StreamVolumeBody { -35 }), R"({"size":-35})" },
        { ToJsonText(StreamVolumeBody { std::numeric_limits<int32_t>::min() }), R"({"size":-2147483648})" },
        { ToJsonText(VoiceActiveParamter { "on" }), R"({"status":"on"})" },
        { ToJsonText(RecordingInfo { "opus", "h264" }), R"({"audio":"opus","video":"h264"})" },
        { ToJsonText(StartPullInterCutStream { "rtmp://127.0.0.1/a", "on", "off", false }),
          R"({"url":"rtmp://127.0.0.1/a","audio":"on","video":"off","muted":false})" },
        { ToJsonText(PexipUpdateStreamParam { "s1" }), R"({"stream":"s1"})" },
        { ToJsonText(StopPullInterCutStreamReq { "r1", {} }), R"({"room_id":"r1","intercut_stream":{}})" },
        { ToJsonText(GetParticipantRes {}), R"({"participant_deatil_vector":{"_users":[]}})" },
        { ToJsonText(SetLive2LayoutReq { "r1", "{\"a\":\"b\\\\c\"}\n" }),
          R"({"room_id":"r1","body":"{\"a\":\"b\\\\c\"}\n"})" },
        { ToJsonText(StopRecordingRes {}), "{}" },
    };
    // The written texts are gathered so that one call can hand them all to Python after the loop.
    std::vector<std::string> texts;
    for (const Row& row : rows) {
        EXPECT_EQ(row.written, row.expect);
        // What was written is collected, not what was expected, so that Python judges the writer's
        // own output even where the comparison failed.
        texts.push_back(row.written);
    }
    // A second opinion from an independent JSON parser. The comparison above would accept a
    // malformed body if the expected text had the same mistake.
    EXPECT_EQ(records_test::PythonRejects(texts), "");
}

// One function for the fraction texts of the voice layouts; the rows of both
// tables that describe it, then the values beyond 32 bits and odd texts.
TEST(RoomRecords, FractionTexts)
{
    // The text is cut at the first slash and each side is read as a whole number. Without a slash
    // the denominator is 1, so "2" gives 2 and 1. A second slash ends the denominator, so "3/4/5"
    // gives 3 and 4.
    struct Row {
        const char* text;
        // Reading skips blanks, tabs and line breaks, takes one sign and stops at the first
        // character that is no digit. "12px" gives 12 and "x" gives 0. In "- 5" the blank after
        // the sign ends the number before it begins, so the result is 0.
        int32_t numerator;
        // Zero is a possible result: "1/" and "x/y" both give it, and no error is reported.
        // Fractions are not reduced either, so "21/28" stays 21 and 28.
        int32_t denominator;
    };
    // Numbers beyond 32 bits keep their low 32 bits. 4294967297 is 2^32 + 1 and gives 1,
    // 4294967296 gives 0, and -4294967295 gives 1. 2147483648 turns into the lowest value, spelled
    // here as -2147483647 - 1. The 20-digit number is too large even for 64 bits and still gives
    // its true remainder modulo 2^32, 1661992959, so the reader must not stop at a 64-bit limit.
    const Row rows[] = {
        { "1/2", 1, 2 },
        { "21/28", 21, 28 },
        { "0/1", 0, 1 },
        { "1", 1, 1 },
        { "", 0, 1 },
        { "/3", 0, 3 },
        { "1/", 1, 0 },
        { "3/4/5", 3, 4 },
        { " 7/ 9", 7, 9 },
        { "1/3", 1, 3 },
        { "2", 2, 1 },
        { "/4", 0, 4 },
        { "\t+5/\n-6", 5, -6 },
        { "-1/-2", -1, -2 },
        { "12px/3 cells", 12, 3 },
        { "x/y", 0, 0 },
        { "- 5", 0, 1 },
        { "2147483647/2147483648", 2147483647, -2147483647 - 1 },
        { "4294967297/4294967296", 1, 0 },
        { "-4294967295", 1, 1 },
        { "99999999999999999999/1", 1661992959, 1 },
    };
    for (const Row& row : rows) {
        FRACTION_MIXINFO fraction = FractionFromText(row.text);
        // The text is printed in quotes, so that an empty one or one with blanks can be recognised
        // in the failure message.
        EXPECT_EQ(fraction.numerator, row.numerator) << '"' << row.text << '"';
        EXPECT_EQ(fraction.denominator, row.denominator) << '"' << row.text << '"';
    }
}

// The layouts reply, read and converted to the getting form after the layouts
// the caller already holds; a reply that does not read adds nothing.
TEST(RoomRecords, VoiceLayoutsArriveInTheGettingForm)
{
    // One layout is already held, so the test can tell adding at the end from replacing.
    std::vector<VoiceLayoutForGet> layouts(1);
    layouts[0].id = "kept";

    // The document is a named variable because the nodes under Root() must stay alive while the
    // reply is read. The three layouts cover one region, two regions and none, and the sides mix
    // plain numbers, fractions and an empty text.
    netkit::JsonDocument good(
        R"({"layouts":[{"id":"1","primary":"2","region":[)"
        R"({"id":"1","shape":"rectangle","area":{"left":"0","top":"0","width":"1","height":"1"}}]},)"
        R"({"id":"2","primary":"1","region":[)"
        R"({"id":"1","shape":"rectangle","area":{"left":"0/1","top":"1/4","width":"3/4","height":"3/4"}},)"
        R"({"id":"2","shape":"circle","area":{"left":"3/4","top":"","width":"1/4","height":"21/28"}}]},)"
        R"({"id":"3","primary":"","region":[]}]})");
    ReadResult result = ReadVoiceLayouts(*good.Root(), layouts);
    // Stops here on failure and prints the reader's error, since the long comparison below would
    // say nothing useful without the layouts.
    ASSERT_TRUE(result.ok) << result.error;
    // Writes one fraction the way the getting form does: f(1, 4) gives
    // {"numerator":1,"denominator":4}.
    auto f = [](int32_t n, int32_t d) {
        return R"({"numerator":)" + std::to_string(n) + R"(,"denominator":)" + std::to_string(d) + "}";
    };
    // Takes the four sides already written, in the order left, top, width and height, which is
    // also their order in the body.
    auto area = [](const std::string& l, const std::string& t, const std::string& w, const std::string& h) {
        return R"({"left":)" + l + R"(,"top":)" + t + R"(,"width":)" + w + R"(,"height":)" + h + "}";
    };
    // The held layout comes first and unchanged, then the three of the reply in their order. In
    // the circle region the empty top becomes 0 over 1, and the height "21/28" arrives as 21 over
    // 28, not as 3 over 4. The plain "0" and "1" of the first region become 0 over 1 and 1 over 1.
    EXPECT_EQ(ToJson(layouts),
              R"([{"id":"kept","primary":"","region":[]},)"
              R"({"id":"1","primary":"2","region":[{"id":"1","shape":"rectangle","area":)"
                  + area(f(0, 1), f(0, 1), f(1, 1), f(1, 1)) + R"(}]},)"
                  + R"({"id":"2","primary":"1","region":[{"id":"1","shape":"rectangle","area":)"
                  + area(f(0, 1), f(1, 4), f(3, 4), f(3, 4)) + R"(},{"id":"2","shape":"circle","area":)"
                  + area(f(3, 4), f(0, 1), f(1, 4), f(21, 28)) + R"(}]},)"
                  + R"({"id":"3","primary":"","region":[]}])");
    // The getting form reads back as it was written.
    GetVoiceActiveLayoutRes held;
    // The list is put into the reply record of the getting form, because that record has both a
    // reader and a writer and so allows a round trip.
    held.layouts = layouts;
    GetVoiceActiveLayoutRes again;
    ASSERT_TRUE(Read(ToJson(held), again).ok);
    // Compares the records and not their texts, so that a member which the writer drops is noticed
    // as well.
    EXPECT_EQ(again, held);

    // The first layout is good, the second has a region without area: nothing is added.
    netkit::JsonDocument bad(
        R"({"layouts":[{"id":"1","primary":"1","region":[]},)"
        R"({"id":"2","primary":"1","region":[{"id":"1","shape":"rectangle"}]}]})");
    // The list still holds four layouts here, and the same result variable is used again.
    result = ReadVoiceLayouts(*bad.Root(), layouts);
    // The error names the setting records although the caller holds the getting ones: the reply is
    // read in the setting form first and converted only afterwards. That order is what keeps a bad
    // reply from adding anything.
    EXPECT_EQ(result.error, Req("VoiceActiveLayoutForSet", "layouts",
                                Req("VoiceLayoutForSet", "region", Req("REGION_MIXINFO_FOR_SET", "area"))));
    // Still one held plus three from the good reply. Layout 1 of the bad reply was complete but is
    // not added without its neighbour.
    EXPECT_EQ(layouts.size(), 4u);

    netkit::JsonDocument empty(R"({"layouts":[]})");
    // An empty list is a good reply, not a failure, and it adds nothing.
    EXPECT_TRUE(ReadVoiceLayouts(*empty.Root(), layouts).ok);
    EXPECT_EQ(layouts.size(), 4u);
}

// The streams reply is an array at its top level, read element by element:
// elements that are no Stream are left out, the others kept in order.
TEST(RoomRecords, StreamsReplyKeepsTheStreamsThatRead)
{
    // Four elements: a full stream, one without info, a bare text, and one whose member names are
    // in another letter case and whose layout is a text where a list belongs.
    netkit::JsonDocument reply(R"([{"id":"m","type":"mixed","info":{"label":"common","inViews":["common"]}},)"
                               R"({"id":"x","type":"forward"},"s",)"
                               R"({"ID":"f","Type":"forward","Info":{"owner":"u1","layout":"none"}}])");
    std::vector<Stream> streams;
    ReadResult result = ReadJsonList(*reply.Root(), streams);
    // The result is false as soon as one element fails, although the good ones are delivered. A
    // caller must not read false as "no streams" here, unlike with ReadVoiceLayouts above, which
    // adds nothing on failure.
    EXPECT_FALSE(result.ok);
    // The errors of the failed elements are joined in order, with nothing between them. The second
    // element lacks info, while the text "s" fails at id, the first member looked for.
    EXPECT_EQ(result.error, Req("Stream", "info") + Req("Stream", "id"));
    // Also guards the two indexes below.
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].info.inViews, (std::vector<std::string> { "common" }));
    // The fourth element moves up to index 1, so a position in the list is not the position in the
    // reply. Its id came from a member written "ID".
    EXPECT_EQ(streams[1].id, "f");
    EXPECT_EQ(streams[1].info.owner, "u1");
    // The text "none" is no list of cells. Layout is optional, so it stays empty and the stream is
    // kept, with the owner next to it read as usual.
    EXPECT_TRUE(streams[1].info.layout.empty());
}
