// Message bodies: the part classes, the plain and JSON forms that go to the
// service and into the store, and reading them back; the JSON we write is read
// by Python's json module too.

#include "kivosdk/sdkglobal/message_body.h"
#include "platform/netkit/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

using namespace KivoSdk;

// Returns eight parts, one of each kind, in a fixed order. Tests below address them by index, so a
// new or moved part shifts those indexes and changes the expected strings.
SubMsgList EveryKind()
{
    SubMsgList parts;
    // The quotes and the line break must be escaped in JSON, so this text also exercises the
    // writer's escaping.
    parts.AddText("hi \"there\"\n");
    SubMsgImage image;
    image.size = 1234;
    image.key = "k1";
    image.local = "/home/u/img.png";
    image.url = "https://files/img";
    parts.AddImage(image);
    SubMsgVoice voice;
    voice.misc = 7;
    voice.key = "k2";
    voice.local = "/home/u/v.amr";
    voice.url = "https://files/v";
    parts.AddVoice(voice);
    parts.AddFace("[smile]");
    DbGroupAction action;
    action.gid = "g1";
    parts.AddGpAction(action);
    SubMsgVideoMeet meet(2);
    meet.title = "Weekly";
    meet.body = "Join";
    meet.roomid = "88001234";
    // The marker text lets a test search a whole body for a password that must not be there.
    meet.password = "kept apart";
    meet.roomname = "Room";
    meet.start = 1700000000123;
    parts.AddVideoMeet(meet);
    SubMsgAction act;
    act.action = 3;
    act.body = "tap";
    act.event = "ev";
    parts.AddAction(act);
    SubMsgMeetNotify notify;
    notify.act = 5;
    notify.title = "T";
    notify.text = "会议开始";
    notify.roomid = "1";
    notify.roomname = "R";
    notify.creator = { "u9", "c9", "张三" };
    parts.AddMeetNotify(notify);
    return parts;
}

// BuildMsgBody sets isJson to tell the caller which form it chose. A single text part goes out as
// it is with 0; two parts, or none at all, use the JSON form with 1.
TEST(MessageBody, OneTextPartGoesAsPlainText)
{
    SubMsgList parts;
    parts.AddText("abc");
    int32_t isJson = -1;
    EXPECT_EQ(BuildMsgBody(parts, 0, isJson), "abc");
    EXPECT_EQ(isJson, 0);

    parts.AddText("def");
    EXPECT_EQ(BuildMsgBody(parts, 0, isJson),
        R"({"msg_body":[{"node_type":0,"text":"abc"},{"node_type":0,"text":"def"}]})");
    EXPECT_EQ(isJson, 1);

    SubMsgList none;
    EXPECT_EQ(BuildMsgBody(none, 0, isJson), R"({"msg_body":[]})");
    EXPECT_EQ(isJson, 1);
}

// The second argument of BuildMsgBody decides whether the local paths are written: 0 leaves them
// out, 1 includes them.
TEST(MessageBody, EveryKindWithAndWithoutLocalPaths)
{
    const SubMsgList parts = EveryKind();
    int32_t isJson = 0;
    const std::string sent = BuildMsgBody(parts, 0, isJson);
    const std::string stored = BuildMsgBody(parts, 1, isJson);
    EXPECT_EQ(sent.find("\"local\""), std::string::npos);
    EXPECT_NE(stored.find(R"("key":"k1","size":1234,"local":"/home/u/img.png")"), std::string::npos) << stored;
    EXPECT_EQ(sent.find("kept apart"), std::string::npos);

    // Read back: the group action is never written, everything else returns.
    SubMsgList back = ParseMsgBody(stored, 1);
    // Eight parts went in and the group action is dropped, so seven return and the parts after it
    // move up by one: the meeting stays at 4, the action is at 5 and the notification at 6. The
    // size is asserted because the indexes below depend on it.
    ASSERT_EQ(back.size(), 7u);
    const int32_t types[] = { NODE_TEXT, NODE_IMAGE, NODE_VOICE, NODE_FACE, NODE_VIDEO_MEET, NODE_ACTION, NODE_MEET_NOTIFY };
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i]->GetType(), types[i]);
    auto* image = static_cast<const SubMsgImage*>(back[1]);
    EXPECT_EQ(image->local, "/home/u/img.png");
    EXPECT_EQ(image->size, 1234);
    auto* voice = static_cast<const SubMsgVoice*>(back[2]);
    EXPECT_EQ(voice->misc, 7);
    EXPECT_EQ(voice->local, "/home/u/v.amr");
    auto* meet = static_cast<const SubMsgVideoMeet*>(back[4]);
    EXPECT_EQ(meet->type, 2);
    // This value does not fit in 32 bits, so it also checks that the number survives JSON at full
    // width.
    EXPECT_EQ(meet->start, 1700000000123);
    // The password is missing from the stored form as well, so reading back leaves it empty.
    EXPECT_EQ(meet->password, "");
    auto* notify = static_cast<const SubMsgMeetNotify*>(back[6]);
    EXPECT_EQ(notify->creator.name, "张三");
    EXPECT_EQ(notify->text, "会议开始");
    EXPECT_EQ(static_cast<const SubMsgText*>(back[0])->text, "hi \"there\"\n");

    SubMsgList sentBack = ParseMsgBody(sent, 1);
    // A key absent from the JSON leaves the field empty instead of dropping the part.
    EXPECT_EQ(static_cast<const SubMsgImage*>(sentBack[1])->local, "");

    // Joined from the original eight parts, so the group action shows up as [null]. The meeting
    // gives title|roomid, the action its body "tap" and the notification its text.
    EXPECT_EQ(JoinPartTexts(parts), "hi \"there\"\n[图片][语音][smile][null]Weekly|88001234tap会议开始");
}

// isJson alone decides how a body is read: text that looks like JSON stays one text part when the
// flag is 0, and text that is not JSON gives no parts when it is 1.
TEST(MessageBody, ReadingOddBodies)
{
    struct Case {
        const char* what;
        std::string body;
        int32_t isJson;
        std::vector<int32_t> types;
        // Compared just when the first part is text; the other rows leave it empty.
        std::string firstText;
    };
    const Case cases[] = {
        { "plain text keeps everything", "{\"not\":\"parsed\"}", 0, { NODE_TEXT }, "{\"not\":\"parsed\"}" },
        { "plain empty text is one part", "", 0, { NODE_TEXT }, "" },
        { "not JSON gives no part", "no json at all", 1, {}, "" },
        { "cut JSON gives no part", "{\"msg_body\":[{\"node_type\":0", 1, {}, "" },
        { "no msg_body: the root's JSON text", "{\"a\":1,\"b\":\"x\"}", 1, { NODE_TEXT }, "{\"a\":1,\"b\":\"x\"}" },
        { "node type 4 is a video meeting", R"({"msg_body":[{"node_type":4,"type":3,"roomid":"9"}]})", 1, { NODE_VIDEO_MEET }, "" },
        { "unknown kinds are skipped", R"({"msg_body":[{"node_type":42},{"node_type":3,"facecode":"f"}]})", 1, { NODE_FACE }, "" },
        { "no node_type reads as text", R"({"msg_body":[{"text":"t"}]})", 1, { NODE_TEXT }, "t" },
    };
    for (const Case& c : cases) {
        SubMsgList parts = ParseMsgBody(c.body, c.isJson);
        std::vector<int32_t> types;
        for (const auto& part : parts)
            types.push_back(part->GetType());
        EXPECT_EQ(types, c.types) << c.what;
        if (!parts.empty() && parts[0]->GetType() == NODE_TEXT) {
            EXPECT_EQ(static_cast<const SubMsgText*>(parts[0])->text, c.firstText) << c.what;
        }
    }
    // Parsed again to look at the object's own "type" field, which is separate from node_type: 4
    // selects the class and 3 is stored inside it.
    SubMsgList video = ParseMsgBody(R"({"msg_body":[{"node_type":4,"type":3,"roomid":"9"}]})", 1);
    EXPECT_EQ(static_cast<const SubMsgVideoMeet*>(video[0])->type, 3);
}

// A list owns its parts. A copy gets new part objects with equal content, while a move or an
// Append from a temporary hands the parts over and leaves the source empty.
TEST(MessageBody, ListsCopyTheirPartsAndMoveThemOver)
{
    SubMsgList parts = EveryKind();
    SubMsgList copy = parts;
    ASSERT_EQ(copy.size(), parts.size());
    EXPECT_NE(copy[0], parts[0]);
    EXPECT_EQ(copy[0]->GetText(), parts[0]->GetText());
    SubMsgList moved = std::move(parts);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(moved.size(), 8u);
    SubMsgList target;
    // The path goes into both url and local, so the part has a local path as well as an address.
    target.AddImageUrl("/tmp/a.png");
    target.AddVoiceUrl("/tmp/b.amr", 12);
    auto* image = static_cast<const SubMsgImage*>(target[0]);
    EXPECT_EQ(image->url, "/tmp/a.png");
    EXPECT_EQ(image->local, "/tmp/a.png");
    EXPECT_EQ(static_cast<const SubMsgVoice*>(target[1])->misc, 12);
    target.Append(std::move(moved));
    // Two parts of its own plus the eight moved in.
    EXPECT_EQ(target.size(), 10u);
    EXPECT_TRUE(moved.empty());
}

// Checks the writer against an independent JSON reader. The script prints one line per body with
// the key names of its parts, so the order of the keys is checked too.
TEST(MessageBody, PythonReadsEveryBodyWeWrite)
{
    const SubMsgList parts = EveryKind();
    SubMsgList twoTexts;
    // A backslash, a tab and a control character all need escapes in JSON; the emoji below takes
    // four bytes in UTF-8.
    twoTexts.AddText("a\\b\t\x01");
    twoTexts.AddText("😀 \"q\"");
    int32_t isJson = 0;
    const std::string bodies[] = { BuildMsgBody(parts, 0, isJson), BuildMsgBody(parts, 1, isJson), BuildMsgBody(twoTexts, 1, isJson) };
    char path[] = "/tmp/kivobody-XXXXXX";
    // mkstemp creates the file and picks a free name. The descriptor is closed at once because the
    // stream below opens the file by name.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        // The block ends the stream's life, which flushes the file before Python opens it.
        std::ofstream out(path, std::ios::binary);
        // One body per line works because a line break inside a text is written as an escape.
        for (const std::string& body : bodies)
            out << body << '\n';
    }
    // Error output joins the normal output, so a Python traceback appears in the failure message
    // below.
    std::string command = std::string("python3 ") + CORVANA_TEST_DIR + "/body_check.py " + path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[1024];
    // Read to the end before pclose, so the script can finish writing. Lines longer than the
    // buffer arrive in pieces and are joined again.
    while (fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // pclose waits for the script; 0 means that it ran and exited without an error.
    EXPECT_EQ(pclose(pipe), 0) << output;
    unlink(path);
    // The second line differs from the first only by "local", which follows size in an image but
    // precedes misc in a voice part. The group action has no entry in either.
    EXPECT_EQ(output,
        "node_type,text|node_type,url,key,size|node_type,url,key,misc|node_type,facecode|"
        "node_type,type,roomid,roomname,title,body,start|node_type,event,body,action|"
        "node_type,act,title,text,roomid,roomname,creator\n"
        "node_type,text|node_type,url,key,size,local|node_type,url,key,local,misc|node_type,facecode|"
        "node_type,type,roomid,roomname,title,body,start|node_type,event,body,action|"
        "node_type,act,title,text,roomid,roomname,creator\n"
        "node_type,text|node_type,text\n");
}

} // namespace
