/*
 * Exercises the JSON text layer and the packet codec built on it, without a socket. Message trees
 * go through ToJson and FromJson and must come back equal, while text that is not JSON must give
 * an empty result. Encode is compared with exact wire strings, and Decode gets hand-written ones.
 * For binary packets the decoded data then goes to ResolvePlaceholders together with the
 * attachments.
 */
#include "platform/sio/detail/packet.h"

#include <gtest/gtest.h>

using sio::message;
using namespace sio::detail;

namespace {

message::ptr EveryKind()
{
    auto inner = message::MakeArray();
    // The lowest 64-bit integer is written as a subtraction because 9223372036854775808 alone does
    // not fit a signed long long.
    inner->Append(message::MakeInt(-9223372036854775807LL - 1)).Append(message::MakeDouble(0.5)).Append(message::MakeNull());
    auto o = message::MakeObject();
    o->Set("text", "quote \" backslash \\ newline \n tab \t ctrl \x01 utf8 \xe4\xbc\x9a");
    o->Set("int", message::MakeInt(9223372036854775807LL));
    o->Set("yes", message::MakeBool(true));
    o->Set("no", message::MakeBool(false));
    o->Set("list", inner);
    o->Set("empty", message::MakeObject());
    return o;
}

} // namespace

TEST(SioJson, EveryKindSurvivesTextAndBack)
{
    auto original = EveryKind();
    std::string text = ToJson(original, nullptr);
    auto back = FromJson(text);
    ASSERT_TRUE(back) << text;
    EXPECT_TRUE(sio::Equal(original, back)) << text;
    // An integer stays an integer and a double a double.
    EXPECT_TRUE(back->Find("int")->Is(message::flag::integer));
    EXPECT_TRUE(back->Find("list")->GetVector()[1]->Is(message::flag::double_));
    // JSON forbids raw control characters inside strings, so the byte 1 has to appear as an
    // escape.
    EXPECT_NE(text.find("\\u0001"), std::string::npos);
}

TEST(SioJson, RejectsWhatIsNotJson)
{
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul", "'a'"})
        EXPECT_FALSE(FromJson(bad)) << bad;
    // A server's text nested past the reader's limit is refused, not thrown through the client.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    EXPECT_FALSE(FromJson(deep));
    EXPECT_FALSE(Decode("2[\"e\"," + deep + "]"));
    // Depth 500 must still parse, so the limit cannot be tightened below that to refuse the 2000
    // above.
    const std::string fine = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(FromJson(fine));
}

TEST(SioPacket, EncodesEventsAcksAndBinaryAttachments)
{
    auto args = message::MakeArray();
    args->Append(message::MakeString("ev")).Append(message::MakeInt(1));
    EXPECT_EQ(Encode(kEvent, "/", -1, args).text, "42[\"ev\",1]");
    // Reads as 4 (message), 2 (event), id 12; the id -1 above writes no digits.
    EXPECT_EQ(Encode(kEvent, "/", 12, args).text, "4212[\"ev\",1]");
    EXPECT_EQ(Encode(kAck, "/", 3, message::MakeArray()).text, "433[]");
    EXPECT_EQ(Encode(kConnect, "/", -1, nullptr).text, "40");

    auto bin = message::MakeArray();
    // The explicit length keeps the leading zero byte, which would otherwise end the C string at
    // once.
    bin->Append(message::MakeString("up")).Append(message::MakeBinary(std::string("\0\1\2", 3)));
    auto obj = message::MakeObject();
    obj->Set("b", message::MakeBinary(std::string("xyz")));
    bin->Append(obj);
    auto encoded = Encode(kEvent, "/", 7, bin);
    // Binary data turns event type 2 into 5, and ack type 3 into 6 below. "452-7" is message,
    // binary event, two attachments, id 7; num counts up in the order the values are met.
    EXPECT_EQ(encoded.text, "452-7[\"up\",{\"_placeholder\":true,\"num\":0},{\"b\":{\"_placeholder\":true,\"num\":1}}]");
    ASSERT_EQ(encoded.attachments.size(), 2u);
    EXPECT_EQ(*encoded.attachments[0], std::string("\0\1\2", 3));
    EXPECT_EQ(Encode(kAck, "/", 7, bin).text.substr(0, 5), "462-7");
}

TEST(SioPacket, DecodesHeadersAndResolvesAttachments)
{
    // Decode takes the packet without the leading 4 that Encode writes.
    auto p = Decode("2[\"stream\",{\"id\":\"s\"}]");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, kEvent);
    EXPECT_EQ(p->id, -1);
    EXPECT_EQ(p->nsp, "/");

    p = Decode("3125[\"ok\"]");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, kAck);
    EXPECT_EQ(p->id, 125);

    p = Decode("0{\"sid\":\"abc\"}");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->type, kConnect);

    // The namespace ends at the comma; the digits after it are the id.
    p = Decode("2/admin,4[\"x\"]");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->nsp, "/admin");
    EXPECT_EQ(p->id, 4);

    p = Decode("51-9[\"bin\",{\"_placeholder\":true,\"num\":0}]");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->attachment_count, 1u);
    EXPECT_EQ(p->id, 9);
    Attachments one{std::make_shared<const std::string>("raw")};
    ASSERT_TRUE(ResolvePlaceholders(p->data, one));
    auto payload = p->data->GetVector()[1];
    ASSERT_TRUE(payload->Is(message::flag::binary));
    EXPECT_EQ(*payload->GetBinary(), "raw");

    // Decode accepts the index 3, since it has no attachments to check it against; resolving with
    // a list of one fails.
    auto missing = Decode("51-[\"bin\",{\"_placeholder\":true,\"num\":3}]");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(ResolvePlaceholders(missing->data, one));
}

TEST(SioPacket, RefusesMalformedPackets)
{
    // An event needs a non-empty array that starts with a string, an ack needs an id, a binary
    // packet needs its count before the dash, and an id must fit its integer.
    for (const char* bad : {"", "9[]", "2", "2{}", "2[]", "2[1]", "3[\"ok\"]", "3x", "5[\"a\"]", "5-1[\"a\"]",
                            "2[\"a\"", "399999999999999999999[]",
                            // a namespace with nothing after it: an event or ack with no data
                            "2/", "2/chat", "51-/", "51-/chat", "3/", "61-/"})
        EXPECT_FALSE(Decode(bad)) << bad;
    // Packets that need no data may still end at their namespace.
    for (const char* good : {"0/admin", "1/admin", "0/"}) {
        auto p = Decode(good);
        ASSERT_TRUE(p) << good;
        // Skipping the type digit leaves the expected namespace, so "0/" gives "/".
        EXPECT_EQ(p->nsp, std::string(good + 1)) << good;
        EXPECT_FALSE(p->data) << good;
    }
}
