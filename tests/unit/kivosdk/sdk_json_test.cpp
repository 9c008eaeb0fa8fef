// The JSON form of the SDK's group records: the reading rules as one table of
// cases, and what the writer gives as Python's json reads it (keys in table
// order, values as written).

#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

using namespace KivoSdk;

template <class R>
std::pair<bool, std::string> Read(const std::string& text, R& record)
{
    netkit::JsonDocument doc(text);
    EXPECT_FALSE(doc.Empty()) << text;
    return FromJson(*doc.Root(), record);
}

struct ReadCase {
    const char* name;
    std::function<std::pair<bool, std::string>()> read; // runs FromJson and checks the record
    bool ok;
    const char* text;
};

TEST(SdkJsonRecords, ReadingRules)
{
    const ReadCase cases[] = {
        { "keys match in any case", [] {
              DbGroupInfo g;
              auto r = Read(R"({"GID":"1","Cid":"2","TYPE":3})", g);
              EXPECT_EQ(g.gid + g.cid + std::to_string(g.type), "123");
              return r;
          }, true, "" },
        { "a missing required member stops the read", [] {
              DbGroupInfo g;
              auto r = Read(R"({"gid":"1","cid":"2","maxnum":9})", g);
              EXPECT_EQ(g.gid + g.cid, "12");
              EXPECT_EQ(g.maxnum, 0) << "members after the failing one keep their values";
              return r;
          }, false, "required [KivoSdk::DbGroupInfo.type] failed:{}" },
        { "a required text given as a number", [] {
              DbGroupInfo g;
              return Read(R"({"gid":1,"cid":"2","type":1})", g);
          }, false, "required [KivoSdk::DbGroupInfo.gid] failed:{get string failed}" },
        { "a required text given as null", [] {
              DbGroupUser u;
              return Read(R"({"gid":"g","cid":null,"uid":"u","ucid":"c"})", u);
          }, false, "required [KivoSdk::DbGroupUser.cid] failed:{get string failed}" },
        { "optional numbers: a string is ignored, a fraction cut, a sign kept", [] {
              DbGroupInfo a, b, c;
              a.auth = 5;
              Read(R"({"gid":"1","cid":"2","type":0,"auth":"1"})", a);
              Read(R"({"gid":"1","cid":"2","type":0,"auth":1.9})", b);
              auto r = Read(R"({"gid":"1","cid":"2","type":0,"auth":-2})", c);
              EXPECT_EQ(a.auth, 5);
              EXPECT_EQ(b.auth, 1);
              EXPECT_EQ(c.auth, -2);
              return r;
          }, true, "" },
        { "a nested record without its first required member", [] {
              DbGroupList l;
              auto r = Read(R"({"gid":"g","gcid":"c","uid":"u","cid":"c","fixedgroups":{"cid":"x","name":"n"}})", l);
              EXPECT_EQ(l.fixedgroups.cid, "") << "gid is read first and fails";
              EXPECT_EQ(l.fixedgroups.share, 1);
              return r;
          }, true, "" },
        { "the action needs only its event", [] {
              StMtGroupAction a;
              auto r = Read(R"({"event":"x","kivo_gid":"g9","mode_join":true})", a);
              EXPECT_EQ(a.kivo_gid, "g9");
              EXPECT_TRUE(a.mode_join);
              return r;
          }, true, "" },
        { "an action without event", [] {
              StMtGroupAction a;
              return Read("{}", a);
          }, false, "required [KivoSdk::StMtGroupAction.event] failed:{}" },
        { "an optional list keeps the elements that read", [] {
              StGpObject o;
              auto r = Read(R"({"gid":"g","cid":"c","lMember":[{"uid":"1","cid":"c"},{"uid":"2"}]})", o);
              EXPECT_EQ(o.lMember.size(), 1u);
              return r;
          }, true, "" },
        { "of two members with one key the first counts", [] {
              DbRole role;
              auto r = Read(R"({"iRole":3,"irole":4})", role);
              EXPECT_EQ(role.iRole, 3);
              return r;
          }, true, "" },
        { "held members: null stays absent, a value is held", [] {
              StGpAttribute a;
              a.type = 4;
              auto r = Read(R"({"gid":"g","name":"n","topic":null,"type":null,"maxnum":"7"})", a);
              EXPECT_EQ(a.name.value_or("<none>"), "n");
              EXPECT_FALSE(a.topic);
              EXPECT_FALSE(a.type);
              EXPECT_FALSE(a.maxnum);
              return r;
          }, true, "" },
        { "the answer's parties are wire records", [] {
              StAnswer a;
              auto r = Read(R"({"info":"{}","obj_owner":{"id":"o","cid":"c"},"obj_user":{"id":"u"},"bAgree":true})", a);
              EXPECT_EQ(a.obj_owner.id, "o");
              EXPECT_EQ(a.obj_user.id, "u") << "read up to its failing member";
              EXPECT_TRUE(a.bAgree);
              return r;
          }, true, "" },
        { "a key/value pair", [] {
              key_value kv;
              return Read(R"({"key":"k"})", kv);
          }, false, "required [KivoSdk::key_value.value] failed:{}" },
        { "the envelope of a discussion-group message", [] {
              StMtGroupNotify n;
              auto r = Read(R"({"from":{"uid":"a","ts":5},"to":{"cid":"c","uid":"b","name":"B"},"type":3})", n);
              EXPECT_EQ(n.from.ts, 5);
              EXPECT_EQ(n.to.name, "B");
              EXPECT_EQ(n.type, 3);
              return r;
          }, true, "" },
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ok, text] = c.read();
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(text, c.text);
    }
}

// Per text: its keys joined by "," then "|" and its values as Python writes them.
std::vector<std::string> PythonReads(const std::vector<std::string>& texts)
{
    auto path = std::filesystem::temp_directory_path() / ("sdk_json_" + std::to_string(::getpid()) + ".txt");
    {
        std::ofstream file(path, std::ios::binary);
        for (const auto& text : texts)
            file << text << "\n";
    }
    std::string command = "python3 -c \"import json,sys\nfor l in open(sys.argv[1]):\n o=json.loads(l)\n"
                          " print(','.join(o)+'|'+json.dumps(list(o.values()),separators=(',',':')))\" '"
        + path.string() + "' 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(out.substr(start, end - start));
    return lines;
}

TEST(SdkJsonRecords, WrittenRecordsAsPythonReadsThem)
{
    StGpObject object;
    object.info = R"({"a":"1"})";
    StAnswer answer;
    answer.obj_owner.id = "o";
    DbGroupList list;
    list.fixedgroups.gid = "g";
    StMtGroupNotify notify;
    notify.from.ts = 7;
    StGpAttribute attribute;
    DbGroupUser user;
    user.user.uid = "not written";

    struct Row {
        std::string text;
        std::string expected;
    } rows[] = {
        { ToJsonText(DbGroupInfo {}),
          "gid,cid,name,topic,pyhead,pinyin,auth,share,audio,video,note,speak,cname,type,maxnum,curnum,"
          "createtime,updatetime,rxflag,delflag|[\"\",\"\",\"\",\"\",\"\",\"\",0,1,1,1,1,1,1,0,0,0,0,0,0,0]" },
        { ToJsonText(list),
          "gid,gcid,uid,cid,flag,type,fixedgroups|[\"\",\"\",\"\",\"\",0,0,{\"gid\":\"g\",\"cid\":\"\",\"name\":\"\","
          "\"topic\":\"\",\"pyhead\":\"\",\"pinyin\":\"\",\"auth\":0,\"share\":1,\"audio\":1,\"video\":1,\"note\":1,"
          "\"speak\":1,\"cname\":1,\"type\":0,\"maxnum\":0,\"curnum\":0,\"createtime\":0,\"updatetime\":0,"
          "\"rxflag\":0,\"delflag\":0}]" },
        { ToJsonText(user),
          "gid,cid,uid,ucid,uname,type,status,sort,share,audio,video,avctl,note,speak,cname,createtime,updatetime,"
          "delflag|[\"\",\"\",\"\",\"\",\"\",0,0,0,1,1,1,0,1,1,0,0,0,0]" },
        { ToJsonText(DbRole {}), "iRole|[0]" },
        { ToJsonText(attribute), "gid,cid,name,topic,type,maxnum,auth,rxflag|[\"\",\"\",null,null,null,null,null,null]" },
        { ToJsonText(key_value {}), "key,value|[\"\",\"\"]" },
        { ToJsonText(object), "info,gid,cid,passcode,cancel,lMember|[\"{\\\"a\\\":\\\"1\\\"}\",\"\",\"\",\"\",false,[]]" },
        { ToJsonText(answer), "info,obj_owner,obj_user,bAgree|[\"\",{\"id\":\"o\",\"cid\":\"\"},{\"id\":\"\",\"cid\":\"\"},false]" },
        { ToJsonText(StMtGroupAction {}),
          "event,action,mgid,reason,team_id,team_title,mode_join,mode_apply,sub_meeting_id,kivo_gid,kivo_passcode,"
          "cid,uid,name,status|[\"\",\"\",\"\",0,\"\",\"\",false,false,\"\",\"\",\"\",\"\",\"\",\"\",0]" },
        { ToJsonText(notify),
          "from,to,sess,type|[{\"cid\":\"\",\"uid\":\"\",\"name\":\"\",\"dev\":\"\",\"ts\":7},{\"cid\":\"\",\"uid\":\"\","
          "\"name\":\"\"},{\"gid\":\"\",\"cid\":\"\",\"name\":\"\"},0]" },
    };
    std::vector<std::string> texts;
    for (const Row& row : rows)
        texts.push_back(row.text);
    std::vector<std::string> read = PythonReads(texts);
    ASSERT_EQ(read.size(), std::size(rows));
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], rows[i].expected) << rows[i].text;
}

TEST(SdkJsonRecords, ToJsonGivesAnUnattachedNodeOfTheDocument)
{
    netkit::JsonDocument doc;
    netkit::JsonNode* root = doc.CreateObject();
    DbGroupInfo info;
    info.gid = "g1";
    root->AddChild("group", &ToJson(doc, &info));
    doc.SetRoot(root);
    netkit::JsonDocument back(doc.ToString());
    DbGroupInfo read;
    read.share = 0;
    auto [ok, text] = FromJson(*back.Root()->Find("group"), &read);
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(read.gid, "g1");
    EXPECT_EQ(read.share, 1);
}

TEST(SdkJsonRecords, PairsOfTheInfoText)
{
    StGpObject object;
    object.SetKeyValues({ { "a", "1" }, { "b", "x\"y" } });
    EXPECT_EQ(object.info, R"({"a":"1","b":"x\"y"})");
    StGpObject read;
    read.info = R"({"k":"v","n":5})";
    ASSERT_EQ(read.KeyValues().size(), 2u);
    EXPECT_EQ(read.KeyValues()[0], (std::pair<std::string, std::string>("k", "v")));
    EXPECT_EQ(read.KeyValues()[1].first, "n");
}

TEST(SdkJsonRecords, LoginRosterAndAddressRecordsNeverFail)
{
    st_user user;
    auto r = Read(R"({"uid":"u","cid":"c","mail":null,"sort":"3","siteid":12,"name":"N"})", user);
    EXPECT_TRUE(r.first) << r.second;
    EXPECT_EQ(user.uid + user.cid, "uc");
    EXPECT_FALSE(user.mail);
    EXPECT_FALSE(user.sort);
    EXPECT_EQ(user.siteid.value_or(0), 12);
    EXPECT_EQ(user.name.value_or(""), "N");
    st_user empty;
    EXPECT_TRUE(Read("{}", empty).first);
    EXPECT_EQ(empty.uid, "");
    EXPECT_FALSE(empty.name);

    st_auth_result auth;
    EXPECT_TRUE(Read(R"({"status":"200","sid":"s"})", auth).first);
    EXPECT_EQ(auth.status, 0);
    EXPECT_EQ(auth.sid, "s");

    st_addr_list list;
    EXPECT_TRUE(Read(R"({"serverAddress":[{"type":1,"addr":"a:1"},{"addr":"b:2"}]})", list).first);
    ASSERT_EQ(list.serverAddress.size(), 2u);
    EXPECT_EQ(list.serverAddress[1].type, 0);
    EXPECT_EQ(list.serverAddress[1].addr, "b:2");

    st_dept dept;
    dept.did = "d";
    dept.cid = "c";
    st_send_message send;
    send.type = 4294967295u;
    st_dept_user link;
    link.sort = 2;
    st_local_info identity;
    identity.logname = "ann";
    std::vector<std::string> read = PythonReads({ ToJsonText(dept), ToJsonText(send), ToJsonText(link),
        ToJsonText(identity), ToJsonText(ST_SESSION_KEY {}), ToJsonText(st_reply_id2 {}) });
    ASSERT_EQ(read.size(), 6u);
    EXPECT_EQ(read[0], "did,cid,name,pinyin,pyhead,pdid,level,sort,path,usernum,createtime,updatetime|"
                       "[\"d\",\"c\",null,null,null,null,null,null,null,null,null,null]");
    EXPECT_EQ(read[1], "to,tocid,toname,type,body|[\"\",\"\",\"\",4294967295,\"\"]");
    EXPECT_EQ(read[2], "did,uid,cid,sort,createtime,updatetime|[\"\",\"\",\"\",2,null,null]");
    EXPECT_EQ(read[3], "tag,name,cmd,version,dev,devt,os,appname,app_id|[\"\",\"ann\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"]");
    EXPECT_EQ(read[4], "status,info,ts,uid,cid,sessionKey|[0,\"\",0,\"\",\"\",\"\"]");
    EXPECT_EQ(read[5], "status,info,ts,id|[0,\"\",0,\"\"]");
}

} // namespace
