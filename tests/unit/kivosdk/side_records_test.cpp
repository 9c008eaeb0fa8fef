// The JSON records of devices, QR login and live broadcast: what the readers
// accept and the texts they fail with, as one table, and the bodies the
// writers give, key by key in the service's order.

#include "kivosdk/sdkdefine/device_qr_live_records.h"
#include "kivosdk/sdkdefine/json_records.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KivoSdk;

// Parses the text and hands back FromJson's own result pair, a success flag and a failure text.
// The record comes from the caller, so a case can preset fields and inspect them afterwards, also
// when reading failed. The parse check is an EXPECT because gtest's ASSERT macros cannot be used
// in a function that returns a value.
template <class R>
std::pair<bool, std::string> Read(const std::string& text, R& record)
{
    netkit::JsonDocument doc(text);
    EXPECT_FALSE(doc.Empty()) << text;
    return FromJson(*doc.Root(), record);
}

// The record types differ from case to case, so each row hides its own type behind a closure and
// the loop below compares only the flag and the text.
struct ReadCase {
    const char* name;
    std::function<std::pair<bool, std::string>()> read; // runs FromJson and checks the record
    bool ok;
    const char* text;
};

TEST(SideRecords, Reading)
{
    const ReadCase cases[] = {
        { "an empty device list", [] {
              ST_DEV_LIST list;
              auto r = Read(R"({"devlist":[]})", list);
              EXPECT_TRUE(list.devlist.empty());
              return r;
          }, true, "" },
        { "a null device list", [] {
              ST_DEV_LIST list;
              return Read(R"({"devlist":null})", list);
          }, false, "required [KivoSdk::ST_DEV_LIST.devlist] failed:{}" },
        { "a device without its type is dropped and fails the list", [] {
              // The second device lacks devType. Reading goes on past it, so "a" and "c" stay in
              // the list while the result is still a failure. The failure text nests: the list's
              // key outside, the device's key in the braces, and empty braces where the key was
              // simply absent.
              ST_DEV_LIST list;
              auto r = Read(R"({"devlist":[{"devId":"a","devType":"pc","timestamp":5},{"devId":"b"},)"
                            R"({"devId":"c","devType":"phone"}]})",
                  list);
              // The size is checked twice because this lambda returns a value and cannot ASSERT;
              // the if keeps the indexing below within the list.
              EXPECT_EQ(list.devlist.size(), 2u);
              if (list.devlist.size() == 2) {
                  EXPECT_EQ(list.devlist[0].devId + list.devlist[1].devId, "ac");
                  EXPECT_EQ(list.devlist[0].timestamp, 5);
                  EXPECT_EQ(list.devlist[1].timestamp, 0) << "no timestamp reads as 0";
              }
              return r;
          }, false, "required [KivoSdk::ST_DEV_LIST.devlist] failed:{required [KivoSdk::ST_DEV_INFO.devType] failed:{}}" },
        { "a QR status must be a string", [] {
              // The key is present but holds the number 0. It is not converted to text, and the
              // braces carry the reason instead of staying empty.
              StQRQuery q;
              return Read(R"({"QRCode":"c","status":0})", q);
          }, false, "required [KivoSdk::StQRQuery.status] failed:{get string failed}" },
        { "QR keys in any letter case", [] {
              // The JSON has no cid. The missing field adds nothing to the joined "c1us" and does
              // not fail the record, unlike a missing QRCode in the next case.
              StQRAuthInfo a;
              auto r = Read(R"({"qrcode":"c","STATUS":"1","Uid":"u","SID":"s"})", a);
              EXPECT_EQ(a.QRCode + a.status + a.uid + a.sid + a.cid, "c1us");
              return r;
          }, true, "" },
        { "the other status poll without its code", [] {
              StQRInfo i;
              return Read(R"({"status":"2","devId":"d"})", i);
          }, false, "required [KivoSdk::StQRInfo.QRCode] failed:{}" },
        { "a live reply without data", [] {
              ST_LIVEINTO live;
              live.data = "";
              auto r = Read("{}", live);
              EXPECT_EQ(live.data, "");
              return r;
          }, true, "" },
        { "a live reply's data as it came", [] {
              ST_LIVEINTO live;
              auto r = Read(R"({"DATA":"https://x/y?a=1"})", live);
              EXPECT_EQ(live.data, "https://x/y?a=1");
              return r;
          }, true, "" },
    };
    // A failed EXPECT does not stop the loop, so the remaining rows still run; the trace tells
    // which row failed.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, text] = c.read();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(text, c.text);
    }
}

// Whole texts are compared, so a renamed key, a changed order or a left-out empty field each shows
// up as a failure.
TEST(SideRecords, Writing)
{
    ST_USER_SID user { "u", "c", "" };
    ST_DEV_KICKOUT kick { "c", "u", "s", "d" };
    ST_DEV_LIST list;
    list.devlist = { { "a", "pc", 7 } };
    ST_QRC_CREARE create;
    create.bAuthed = true;
    create.sDevType = "pc";
    // Left at its defaults on purpose: false and empty strings are written out rather than
    // skipped.
    ST_QRC_QUERY query;
    ST_LIVEINTO_REQ live { "r", "s", "u", "c", "ZelvoLive" };
    // The flag here is the text "false" and is written in quotes, while bAuthed of ST_QRC_CREARE
    // is a JSON boolean.
    StQRCreate wire { "false", "", "pc", "d", "", "" };
    const std::pair<std::string, const char*> cases[] = {
        { ToJsonText(user), R"({"uid":"u","cid":"c","sid":""})" },
        { ToJsonText(kick), R"({"cid":"c","uid":"u","sid":"s","devId":"d"})" },
        { ToJsonText(list), R"({"devlist":[{"devId":"a","devType":"pc","timestamp":7}]})" },
        { ToJsonText(create),
            R"({"bAuthed":true,"sLogName":"","sDevType":"pc","sDevId":"","sVersion":"","sInfo":""})" },
        { ToJsonText(query), R"({"bAuthed":false,"sQRCode":"","sDevType":"","sDevId":""})" },
        { ToJsonText(live), R"({"roomId":"r","sid":"s","uid":"u","cid":"c","name":"ZelvoLive"})" },
        { ToJsonText(wire), R"({"invite":"false","logname":"","devType":"pc","devId":"d","ver":"","info":""})" },
        { ToJsonText(ST_URL_ASS { "a", "w", "t", "" }),
            R"({"assistant_url":"a","webcast_id":"w","title":"t","player_url":""})" },
    };
    for (const auto& [written, expected] : cases)
        EXPECT_EQ(written, expected);
}

} // namespace
