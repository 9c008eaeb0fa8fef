/*
 * Checks the exact json text that the group member, request and notice records write, and what
 * they hold after reading a body. Expected texts are compared whole, so field order, default
 * values and the difference between null and an empty text are all part of what is fixed here.
 * Bodies go through from_json_text into a fresh record and back out through to_json_text, and the
 * table tests do this once per row. Other tests cover the setters, the key and value pairs carried
 * inside the info text, and the command number each record gives through its base type.
 */
#include "kivo/group_notice_records.h"
#include "kivo/group_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kivo;

namespace {

// A fresh R read from json, and R written back.
template <class R>
std::pair<read_result, std::string> ReadBack(const std::string& json)
{
    R record;
    // The result is kept, not asserted, because the record is written out even after a failed
    // read. Callers can then see which fields were filled before the failure and which still hold
    // their defaults.
    read_result result = from_json_text(json, record);
    return { result, to_json_text(record) };
}

} // namespace

// The name has three states: never set, set to empty, and set to a text. GetOptionalText gives an
// empty text for the first two, so only name.has_value() or the written json (null against "")
// tells them apart.
TEST(GroupMember, ANameSetEmptyIsWrittenAsTextAndANameNeverSetAsNull)
{
    group_user_t never;
    never.uid = "u1";
    never.cid = "c1";
    EXPECT_EQ(to_json_text(never), R"({"uid":"u1","cid":"c1","name":null,"type":0})");
    EXPECT_EQ(never.GetOptionalText(), "");

    group_user_t empty = group_user_t(std::move(never)); // a move keeps the name absent
    EXPECT_FALSE(empty.name.has_value());
    // Setting an empty text still counts as setting: from here on the json shows "" where it
    // showed null.
    empty.SetOptionalText("");
    EXPECT_EQ(to_json_text(empty), R"({"uid":"u1","cid":"c1","name":"","type":0})");
    EXPECT_EQ(empty.GetOptionalText(), "");

    empty.SetOptionalText("Ann 会");
    EXPECT_EQ(empty.GetOptionalText(), "Ann 会");
    // A shorter text over a longer one must replace it whole, so nothing of the earlier name may
    // be left behind "Bo".
    empty.SetOptionalText("Bo");
    EXPECT_EQ(*empty.name, "Bo");
}

// Copying is not neutral for a member without a name: the copy holds an empty name, so its json
// changes from null to "". Moving keeps the absence, as the test above shows. Swapping a copy for
// a move, or the reverse, therefore changes the json that is sent.
TEST(GroupMember, ACopyAlwaysHasAName)
{
    group_user_t source;
    source.uid = "u1";
    source.cid = "c1";
    source.type = 3;
    group_user_t copied(source);
    ASSERT_TRUE(copied.name.has_value());
    EXPECT_EQ(to_json_text(copied), R"({"uid":"u1","cid":"c1","name":"","type":3})");

    group_user_t assigned;
    // The target starts with a name so that the assignment has something to replace. The expected
    // "" shows that "old" does not survive when the source has no name.
    assigned.SetOptionalText("old");
    assigned = source;
    EXPECT_EQ(to_json_text(assigned), R"({"uid":"u1","cid":"c1","name":"","type":3})");

    source.SetOptionalText("Ann");
    assigned = source;
    EXPECT_EQ(assigned.GetOptionalText(), "Ann");
    EXPECT_EQ(source.GetOptionalText(), "Ann");
}

// One member field and a list read from the same member object: the list's
// element is a copy of a fresh member, so its name is there, if empty.
TEST(GroupMember, AListElementWithoutANameIsWrittenBackEmptyAndASingleMemberAsNull)
{
    // Neither name nor type is given, so the same text can serve as the single handler and as the
    // list element, and a difference in the output comes from how each is stored.
    const std::string user = R"({"uid":"u1","cid":"c1"})";
    auto [result, written] = ReadBack<group_admin_notify_t>(R"({"gid":"g1","cid":"c1","handler":)" + user
                                                            + R"(,"admin":[)" + user + "]}");
    ASSERT_TRUE(result.first) << result.second;
    EXPECT_EQ(written, R"({"gid":"g1","cid":"c1","name":null,"handler":{"uid":"u1","cid":"c1","name":null,"type":0},)"
                       R"("admin":[{"uid":"u1","cid":"c1","name":"","type":0}]})");

    // A name of the wrong type leaves even a list element without one.
    auto [typed, typedBack] = ReadBack<group_admin_notify_t>(
        R"({"gid":"g1","cid":"c1","admin":[{"uid":"u1","cid":"c1","name":5,"type":"x"}]})");
    // The wrong types of name and type do not fail the read, since neither is required: type "x"
    // leaves 0. The handler was not sent, yet it is written as an object with empty ids, not as
    // null.
    ASSERT_TRUE(typed.first);
    EXPECT_EQ(typedBack, R"({"gid":"g1","cid":"c1","name":null,"handler":{"uid":"","cid":"","name":null,"type":0},)"
                         R"("admin":[{"uid":"u1","cid":"c1","name":null,"type":0}]})");
}

TEST(GroupMember, ReadsItsRequiredIdsAndKeepsItsDefaults)
{
    // The ids are read in the order uid, cid, and the first failure ends the read: with uid sent
    // as 1, the valid cid "c1" is not taken and comes back empty. A key that is not there gives {}
    // in the error, while a value of the wrong type gives {get string failed}. Keys match whatever
    // their case, as "UID" and "Cid" show.
    struct MemberCase {
        const char* json;
        std::string error;
        std::string written;
    };
    const MemberCase cases[] = {
        { R"({"uid":"u1","cid":"c1"})", "", R"({"uid":"u1","cid":"c1","name":null,"type":0})" },
        { R"({"UID":"u1","Cid":"c1","name":"Ann","type":2})", "", R"({"uid":"u1","cid":"c1","name":"Ann","type":2})" },
        { R"({"uid":"u1","cid":"c1","name":null})", "", R"({"uid":"u1","cid":"c1","name":null,"type":0})" },
        { R"({"uid":"u1"})", "required [kivo::group_user_t.cid] failed:{}",
          R"({"uid":"u1","cid":"","name":null,"type":0})" },
        { R"({"uid":1,"cid":"c1"})", "required [kivo::group_user_t.uid] failed:{get string failed}",
          R"({"uid":"","cid":"","name":null,"type":0})" },
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.json);
        auto [result, written] = ReadBack<group_user_t>(c.json);
        // An empty error text in the row stands for success, so one column fixes both halves of
        // the result: the flag and the message.
        EXPECT_EQ(result, (read_result { c.error.empty(), c.error }));
        EXPECT_EQ(written, c.written);
    }
}

// The setters take pointers so that a caller can pass null for a value it does not want to change.
// A number below zero is ignored in the same way, while 0 is a real value.
TEST(GroupRequests, TheAttributeSettersTakeAGivenValueAndANumberOfZeroOrMore)
{
    group_set_attribute_t attributes;
    const std::string topic = "New";
    const std::string empty;
    const int32_t zero = 0;
    const int32_t negative = -1;
    const int32_t fifty = 50;
    attributes.set_topic(&topic);
    attributes.set_type(&zero);
    // This field has no value yet, so the ignored -1 leaves it null in the json, whereas the 0
    // given for type is written as 0.
    attributes.set_maxnum(&negative);
    attributes.set_auth(nullptr);
    attributes.set_rxflag(&fifty);
    attributes.set_name(&empty);
    EXPECT_EQ(to_json_text(attributes),
              R"({"gid":"","cid":"","name":"","topic":"New","type":0,"maxnum":null,"auth":null,"rxflag":50})");

    // The second round runs against fields that already have values. Null does not clear them and
    // -1 does not overwrite them, so the expected json is the same as before: topic stays "New",
    // type 0 and rxflag 50.
    attributes.set_topic(nullptr);
    attributes.set_type(&negative);
    attributes.set_rxflag(nullptr);
    attributes.set_name(nullptr);
    EXPECT_EQ(to_json_text(attributes),
              R"({"gid":"","cid":"","name":"","topic":"New","type":0,"maxnum":null,"auth":null,"rxflag":50})");
    // An empty text is a given value, unlike null, so it does replace "New".
    attributes.set_topic(&empty);
    EXPECT_EQ(attributes.topic, "");
}

// Each notice read from one body and written back: a field that was not sent
// shows its default, a value held apart that was not read shows null.
TEST(GroupNotices, ReadTheTableOfBodies)
{
    struct NoticeCase {
        const char* name;
        // Holding the read as a function hides the record type, which lets one table cover
        // different notices. The lambdas capture nothing and run only in the loop below, inside
        // the trace of their row.
        std::function<std::pair<read_result, std::string>()> read;
        std::string error;
        std::string written;
    };
    // A failing required field stops the read at that point. Without gid, the cid "c1" and the
    // quitter that were sent are not taken; without cid, gid keeps "g1" but the name "T" is lost.
    // Optional fields that are absent or of the wrong type leave the result a success. In the
    // attribute row, type sent as 0 is written as 0 while maxnum, not sent, is written as null.
    const std::vector<NoticeCase> cases = {
        { "a notice without gid",
          [] { return ReadBack<group_quit_notify_t>(R"({"cid":"c1","quitter":{"uid":"u1","cid":"c1"}})"); },
          "required [kivo::group_quit_notify_t.gid] failed:{}",
          R"({"gid":"","cid":"","name":null,"quitter":{"uid":"","cid":"","name":null,"type":0}})" },
        { "a notice without cid", [] { return ReadBack<group_disbanded_notify_t>(R"({"gid":"g1","name":"T"})"); },
          "required [kivo::group_disbanded_notify_t.cid] failed:{}", R"({"gid":"g1","cid":"","name":null})" },
        { "a notice without name reads it as absent",
          [] { return ReadBack<group_recv_notify_t>(R"({"gid":"g1","cid":"c1","rxflag":"1"})"); }, "",
          R"({"gid":"g1","cid":"c1","name":null,"rxflag":"1"})" },
        { "a creation notice needs its largest member count",
          [] {
              return ReadBack<group_create_notify_t>(
                  R"({"gid":"g1","cid":"c1","name":"T","topic":"t","type":1,"auth":0})");
          },
          "required [kivo::group_create_notify_t.maxnum] failed:{}",
          R"({"gid":"g1","cid":"c1","name":"T","topic":"t","type":1,"maxnum":0,"auth":0})" },
        { "a creation notice whose topic is null",
          [] {
              // A null topic fails as a value of the wrong type, not as an absent key. The name
              // comes before topic and is kept, but type 1 and maxnum 9 come after it and so are
              // written as 0.
              return ReadBack<group_create_notify_t>(
                  R"({"gid":"g1","cid":"c1","name":"T","topic":null,"type":1,"maxnum":9,"auth":0})");
          },
          "required [kivo::group_create_notify_t.topic] failed:{get string failed}",
          R"({"gid":"g1","cid":"c1","name":"T","topic":"","type":0,"maxnum":0,"auth":0})" },
        { "an accepted application whose power is {} takes the defaults",
          [] { return ReadBack<group_apply_deal_notify_t>(R"({"gid":"g1","cid":"c1","response":"yes","power":{}})"); },
          "",
          R"({"gid":"g1","cid":"c1","name":null,"info":"","auditor":{"uid":"","cid":"","name":null,"type":0},)"
          R"("proposer":{"uid":"","cid":"","name":null,"type":0},"response":"yes",)"
          R"("power":{"audio":1,"share":1,"note":1,"speak":1,"cname":1,"sort":0,"avctl":0,"video":1}})" },
        { "a power given as a text stays absent",
          [] { return ReadBack<group_apply_deal_notify_t>(R"({"gid":"g1","cid":"c1","power":"audio"})"); }, "",
          R"({"gid":"g1","cid":"c1","name":null,"info":"","auditor":{"uid":"","cid":"","name":null,"type":0},)"
          R"("proposer":{"uid":"","cid":"","name":null,"type":0},"response":"","power":null})" },
        { "a power with some rights",
          [] {
              // Rights are defaulted one by one inside a power that is an object: audio sent as 0
              // stays 0 although its default is 1, video "x" falls back to 1, and sort takes 3. An
              // empty object still yields a power full of defaults, whereas a text yields none and
              // is written as null.
              return ReadBack<group_invited_deal_notify_t>(
                  R"({"gid":"g1","cid":"c1","power":{"audio":0,"sort":3,"video":"x"}})");
          },
          "",
          R"({"gid":"g1","cid":"c1","name":null,"info":"","inviter":{"uid":"","cid":"","name":null,"type":0},)"
          R"("invitee":{"uid":"","cid":"","name":null,"type":0},"response":"",)"
          R"("power":{"audio":0,"share":1,"note":1,"speak":1,"cname":1,"sort":3,"avctl":0,"video":1}})" },
        { "an invitation whose invitee and inviter are null",
          [] {
              // Both people are sent as null but are stored differently: the inviter is always
              // there and shows empty defaults, while the invitee is held apart and stays null.
              return ReadBack<group_invited_notify_t>(
                  R"({"gid":"g1","cid":"c1","info":"x","cancel":true,"inviter":null,"invitee":null})");
          },
          "",
          R"({"gid":"g1","cid":"c1","name":null,"info":"x","cancel":true,)"
          R"("inviter":{"uid":"","cid":"","name":null,"type":0},"invitee":null})" },
        { "an invitee without its customer is dropped",
          [] {
              // Both people lack cid, and neither failure reaches the result of the notice. The
              // invitee is given up as a whole, but the inviter keeps the uid "u1" that was read
              // before its cid failed.
              return ReadBack<group_invited_notify_t>(
                  R"({"gid":"g1","cid":"c1","invitee":{"uid":"u2"},"inviter":{"uid":"u1"}})");
          },
          "",
          R"({"gid":"g1","cid":"c1","name":null,"info":"","cancel":false,)"
          R"("inviter":{"uid":"u1","cid":"","name":null,"type":0},"invitee":null})" },
        { "an owner notice without reason reads reason 0",
          [] {
              return ReadBack<group_set_owner_notify_t>(
                  R"({"gid":"g1","cid":"c1","name":"T","owner":{"uid":"u2","cid":"c1","name":"Bo"}})");
          },
          "",
          R"({"gid":"g1","cid":"c1","name":"T","handler":{"uid":"","cid":"","name":null,"type":0},)"
          R"("owner":{"uid":"u2","cid":"c1","name":"Bo","type":0},"reason":0})" },
        { "the owner answer from {}", [] { return ReadBack<group_getowner_result>("{}"); }, "",
          R"({"cid":"","gid":"","opt":"","reason":0,"errcode":0,"auth":0})" },
        { "an attribute sent as 0 against one not sent",
          [] { return ReadBack<group_attribute_notify_t>(R"({"gid":"g1","cid":"c1","type":0,"topic":""})"); }, "",
          R"({"gid":"g1","cid":"c1","name":null,"topic":"","type":0,"maxnum":null,"auth":null,)"
          R"("handler":{"uid":"","cid":"","name":null,"type":0}})" },
        { "removed members keep only the good ones",
          [] {
              // The first element has no cid, so it is left out of the list without failing the
              // notice, and the list holds one member instead of two.
              return ReadBack<group_kickout_notify_t>(
                  R"({"gid":"g1","cid":"c1","out":[{"uid":"u1"},{"uid":"u2","cid":"c1","name":"Bo"}]})");
          },
          "",
          R"({"gid":"g1","cid":"c1","name":null,"kicker":{"uid":"","cid":"","name":null,"type":0},)"
          R"("out":[{"uid":"u2","cid":"c1","name":"Bo","type":0}]})" },
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [result, written] = c.read();
        EXPECT_EQ(result, (read_result { c.error.empty(), c.error }));
        EXPECT_EQ(written, c.written);
    }
}

TEST(KeyValues, PairsWrittenToInfoAreReadBackInOrder)
{
    // The key "reason" appears twice on purpose: both pairs must survive in their order, so
    // storage that keeps one value per key would break this test. The quotes, the backslash and
    // the Chinese text check escaping.
    const std::vector<kvmanager::key_value> pairs = {
        { "reason", "say \"hi\" \\ now" },
        { "名字", "会议室 A" },
        { "empty", "" },
        { "reason", "second" },
    };
    group_invite_t invite;
    invite.SetKeyValues(pairs);
    EXPECT_EQ(invite.info, R"({"reason":"say \"hi\" \\ now","名字":"会议室 A","empty":"","reason":"second"})");
    EXPECT_EQ(invite.KeyValues(), pairs);

    // The fresh notice gets only the info text from the json, so its pairs must come from parsing
    // that text. The info is itself json inside a json string, so its quotes are escaped a second
    // time on the way out and must come back unchanged.
    group_invited_notify_t notice;
    ASSERT_TRUE(from_json_text(to_json_text(invite), notice).first);
    EXPECT_EQ(notice.info, invite.info);
    EXPECT_EQ(notice.KeyValues(), pairs);

    // An empty list replaces the earlier text with an empty object, not with an empty text, and
    // the pairs set before are gone.
    invite.SetKeyValues({});
    EXPECT_EQ(invite.info, "{}");
    EXPECT_TRUE(invite.KeyValues().empty());
}

TEST(KeyValues, AFilledListIsNotReadFromInfoAgain)
{
    group_apply_notify_t notice;
    notice.info = R"({"a":"1"})";
    // This first call parses info and fills the list that later calls return.
    ASSERT_EQ(notice.KeyValues(), (std::vector<kvmanager::key_value> { { "a", "1" } }));
    // Assigning info directly does not touch the filled list, so text and pairs now disagree. Code
    // that changes info on a record whose pairs were already asked for will keep getting the old
    // pairs.
    notice.info = R"({"b":"2"})";
    EXPECT_EQ(notice.KeyValues(), (std::vector<kvmanager::key_value> { { "a", "1" } }));

    // A copy takes the pairs with the text.
    group_apply_notify_t copied = notice;
    // The copied info says "b" while the pairs still say "a", which shows that the list itself was
    // copied and not parsed again from the text.
    EXPECT_EQ(copied.KeyValues(), (std::vector<kvmanager::key_value> { { "a", "1" } }));
}

TEST(KeyValues, InfoGivesOnePairPerMemberOfItsObject)
{
    // Text that is not a json object gives no pairs and no error. In an object, each member gives
    // a pair even when its value has no plain text: null, an object and a list become an empty
    // value. A number keeps its spelling, so 12.50 does not turn into 12.5.
    struct InfoCase {
        const char* info;
        std::vector<kvmanager::key_value> pairs;
    };
    const InfoCase cases[] = {
        { "", {} },
        { "not json", {} },
        { "[\"a\",\"b\"]", {} },
        { "\"text\"", {} },
        { "{", {} },
        { "{}", {} },
        { R"({"n":12.50,"t":true,"z":null,"o":{"x":"1"},"l":[1],"s":"x"})",
          { { "n", "12.50" }, { "t", "true" }, { "z", "" }, { "o", "" }, { "l", "" }, { "s", "x" } } },
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.info);
        // A new notice for each row is needed, because a list filled by one row would be returned
        // again for the next.
        group_invited_deal_notify_t notice;
        notice.info = c.info;
        EXPECT_EQ(notice.KeyValues(), c.pairs);
    }

    // Info that gives no pairs is read again once it does.
    group_invited_deal_notify_t later;
    later.info = "none yet";
    EXPECT_TRUE(later.KeyValues().empty());
    // Only a list with pairs in it stops info from being read. The call above found none, so this
    // new text is parsed.
    later.info = R"({"k":"v"})";
    EXPECT_EQ(later.KeyValues(), (std::vector<kvmanager::key_value> { { "k", "v" } }));
}

TEST(GroupRecords, EachAnswersItsCommandNumberAndNoRawBody)
{
    // The make functions return the base type, so the calls below go through IInterface and reach
    // each record's own answers. In this table a request and its notice differ by 2700, for
    // example 1403 for group_invite_t and 4103 for group_invited_notify_t; 4117 and 4137 stand
    // without a request beside them.
    struct CmdCase {
        const char* name;
        std::function<std::unique_ptr<IInterface>()> make;
        int32_t cmd;
    };
    const std::vector<CmdCase> cases = {
        { "group_invite_t", [] { return std::make_unique<group_invite_t>(); }, 1403 },
        { "group_invited_deal_t", [] { return std::make_unique<group_invited_deal_t>(); }, 1405 },
        { "group_apply_t", [] { return std::make_unique<group_apply_t>(); }, 1407 },
        { "group_apply_deal_t", [] { return std::make_unique<group_apply_deal_t>(); }, 1409 },
        { "group_kickout_t", [] { return std::make_unique<group_kickout_t>(); }, 1411 },
        { "group_quit_t", [] { return std::make_unique<group_quit_t>(); }, 1413 },
        { "group_set_attribute_t", [] { return std::make_unique<group_set_attribute_t>(); }, 1415 },
        { "group_admin_notify_t", [] { return std::make_unique<group_admin_notify_t>(); }, 4117 },
        { "group_recover_admin_t", [] { return std::make_unique<group_recover_admin_t>(); }, 1419 },
        { "group_set_owner_t", [] { return std::make_unique<group_set_owner_t>(); }, 1421 },
        { "group_set_vcard_t", [] { return std::make_unique<group_set_vcard_t>(); }, 1423 },
        { "group_set_recv_t", [] { return std::make_unique<group_set_recv_t>(); }, 1425 },
        { "group_disbanded_t", [] { return std::make_unique<group_disbanded_t>(); }, 1427 },
        { "group_create_t", [] { return std::make_unique<group_create_t>(); }, 1401 },
        { "group_create_notify_t", [] { return std::make_unique<group_create_notify_t>(); }, 4101 },
        { "group_invited_notify_t", [] { return std::make_unique<group_invited_notify_t>(); }, 4103 },
        { "group_invited_deal_notify_t", [] { return std::make_unique<group_invited_deal_notify_t>(); }, 4105 },
        { "group_apply_notify_t", [] { return std::make_unique<group_apply_notify_t>(); }, 4107 },
        { "group_apply_deal_notify_t", [] { return std::make_unique<group_apply_deal_notify_t>(); }, 4109 },
        { "group_kickout_notify_t", [] { return std::make_unique<group_kickout_notify_t>(); }, 4111 },
        { "group_quit_notify_t", [] { return std::make_unique<group_quit_notify_t>(); }, 4113 },
        { "group_attribute_notify_t", [] { return std::make_unique<group_attribute_notify_t>(); }, 4115 },
        { "group_recover_admin_notify_t", [] { return std::make_unique<group_recover_admin_notify_t>(); }, 4119 },
        { "group_set_owner_notify_t", [] { return std::make_unique<group_set_owner_notify_t>(); }, 4121 },
        { "group_vcard_notify_t", [] { return std::make_unique<group_vcard_notify_t>(); }, 4123 },
        { "group_recv_notify_t", [] { return std::make_unique<group_recv_notify_t>(); }, 4125 },
        { "group_disbanded_notify_t", [] { return std::make_unique<group_disbanded_notify_t>(); }, 4127 },
        { "group_getowner_result", [] { return std::make_unique<group_getowner_result>(); }, 4137 },
    };
    for (const CmdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting a record through this pointer is only defined if IInterface has a virtual
        // destructor, so that must stay in place for every type in the table.
        std::unique_ptr<IInterface> record = c.make(); // freed through the base
        EXPECT_EQ(record->Cmd(), c.cmd);
        EXPECT_FALSE(record->IsRawBody());
        EXPECT_EQ(record->RawBody(), "");
    }
}
