#include "platform/netkit/json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using netkit::JsonDocument;
using netkit::JsonNode;
using netkit::JsonType;

namespace {

// Python's json module reads our text; it prints what it understood.
std::string PythonReads(const std::string& json)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("netkit_json_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path in = dir / "in.json", out = dir / "out.txt";
    std::ofstream(in, std::ios::binary) << json;
    std::string cmd = "python3 -c \"import json,sys; v=json.load(open(sys.argv[1],encoding='utf-8',newline='')); "
                      "open(sys.argv[2],'w',encoding='utf-8').write(repr(v))\" "
        + in.string() + " " + out.string() + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    std::string result;
    if (rc == 0) {
        std::ifstream f(out, std::ios::binary);
        result.assign(std::istreambuf_iterator<char>(f), {});
    } else {
        result = "<python refused>";
    }
    std::filesystem::remove_all(dir);
    return result;
}

} // namespace

TEST(JsonTree, KeepsOrderDuplicatesAndNumberText)
{
    const char* text = " junk before {\"b\":1,\"a\":12.90,\"b\":\"two\",\"big\":4294967297,\"e\":1E3,\"n\":null,"
                       "\"t\":true,\"arr\":[1,-0.5,\"x\",{}]} trailing";
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(text));
    JsonNode* root = doc.Root();
    ASSERT_TRUE(root->IsObject());
    ASSERT_EQ(root->Size(), 8u);
    EXPECT_EQ(root->Members()[0].key, "b");
    EXPECT_EQ(root->Members()[2].key, "b");
    EXPECT_EQ(root->Members()[2].value->Text(), "two");
    EXPECT_EQ(root->Find("a")->Text(), "12.90");
    EXPECT_TRUE(root->Find("a")->IsDouble());
    EXPECT_TRUE(root->Find("e")->IsDouble());
    EXPECT_TRUE(root->Find("big")->IsInteger());
    // Rendering gives the same text back, numbers as they were written.
    EXPECT_EQ(doc.ToString(),
        "{\"b\":1,\"a\":12.90,\"b\":\"two\",\"big\":4294967297,\"e\":1E3,\"n\":null,\"t\":true,\"arr\":[1,-0.5,\"x\",{}]}");
}

TEST(JsonTree, NumbersWithLeadingZerosKeepTheirValueAndRenderValid)
{
    struct Row {
        const char* in;
        const char* rendered;
        int64_t intValue;
    };
    const Row rows[] = {
        { "012", "12", 12 },
        { "-01", "-1", -1 },
        { "000", "0", 0 },
        { "-00", "-0", 0 },
        { "007.50", "7.50", 7 },
        { "-0012e2", "-12e2", -12 },
        { "0", "0", 0 },
        { "-0.5", "-0.5", 0 },
        { "10", "10", 10 },
    };
    std::string all = "[";
    for (const Row& row : rows) {
        JsonDocument doc;
        ASSERT_TRUE(doc.Parse(std::string("[") + row.in + "]")) << row.in;
        JsonNode* n = doc.Root()->At(0);
        ASSERT_TRUE(n && n->IsNumber()) << row.in;
        EXPECT_EQ(n->Text(), row.rendered) << row.in;
        EXPECT_EQ(n->IntValue(), row.intValue) << row.in;
        all += std::string(all.size() > 1 ? "," : "") + row.in;
    }
    all += "]";
    JsonDocument doc(all);
    EXPECT_EQ(PythonReads(doc.ToString()), "[12, -1, 0, 0, 7.5, -1200.0, 0, -0.5, 10]");
}

TEST(JsonTree, LookupIgnoresCaseAndTakesFirstMatch)
{
    JsonDocument doc("{\"AccessToken\":\"x\",\"accesstoken\":\"y\",\"inner\":{\"status\":500},\"STATUS\":200}");
    EXPECT_EQ(doc.Root()->Find("accessToken")->Text(), "x");
    EXPECT_EQ(doc.Root()->Find("missing"), nullptr);
    EXPECT_EQ(doc.Root()->Find("status")->Text(), "200"); // direct members only
    // Document-wide search: the nested status comes first in the text.
    EXPECT_EQ(doc.FindFirst("Status")->Text(), "500");
    JsonDocument arrays("[{\"a\":[{\"status\":\"deep\"}]},{\"status\":1}]");
    EXPECT_EQ(arrays.FindFirst("status")->Text(), "deep");
}

TEST(JsonTree, ScalarReadersFollowTheirRules)
{
    JsonDocument doc("[12.9,-3.5,4294967297,\"TRUE\",true,0,\"  42x\",-0]");
    JsonNode* a = doc.Root();
    struct Row {
        size_t index;
        int64_t integer;
    } rows[] = { { 0, 12 }, { 1, -3 }, { 2, 4294967297LL }, { 5, 0 }, { 6, 42 }, { 7, 0 } };
    for (const Row& r : rows)
        EXPECT_EQ(a->At(r.index)->IntValue(), r.integer) << r.index;
    EXPECT_EQ(static_cast<int32_t>(a->At(2)->IntValue()), 1); // low 32 bits
    EXPECT_DOUBLE_EQ(a->At(1)->DoubleValue(), -3.5);
    EXPECT_TRUE(a->At(3)->BoolValue());
    EXPECT_TRUE(a->At(3)->IsString());
    EXPECT_TRUE(a->At(4)->BoolValue());
    EXPECT_FALSE(a->At(5)->BoolValue());
}

TEST(JsonTree, RefusesBrokenText)
{
    const char* bad[] = { "", "no brackets", "{\"a\":}", "{\"a\":1", "[1,2", "{\"a\" 1}", "{\"a\":\"\\q\"}", "[01.]",
        "{\"a\":tru}", "[\"unterminated]" };
    for (const char* text : bad) {
        JsonDocument doc;
        EXPECT_FALSE(doc.Parse(text)) << text;
        EXPECT_TRUE(doc.Empty()) << text;
        EXPECT_EQ(doc.ToString(), "");
    }
    // Nesting deeper than the parser allows is refused, not a stack overflow.
    std::string deep(100000, '[');
    JsonDocument doc;
    EXPECT_FALSE(doc.Parse(deep));
}

TEST(JsonTree, BuildsCompactTextWithEscapes)
{
    JsonDocument doc;
    JsonNode* root = doc.CreateObject();
    doc.SetRoot(root);
    JsonNode* list = doc.CreateArray();
    list->PushText("a").PushInt(-7).PushChild(doc.CreateObject());
    std::string control = "tab\tnl\nq\"bs\\ bell\x07 esc\x1b del\x7f ";
    control += '\0';
    control += "end 中文";
    root->AddText("name", "a")
        .AddInt("templt", 3)
        .AddInt("u32", 4294967295LL)
        .AddDouble("ratio", 1.5)
        .AddBool("on", true)
        .AddNull("none")
        .AddChild("list", list)
        .AddText("text", control)
        .AddText("name", "dup");
    std::string text = doc.ToString();
    EXPECT_EQ(text,
        "{\"name\":\"a\",\"templt\":3,\"u32\":4294967295,\"ratio\":1.5000,\"on\":true,\"none\":null,"
        "\"list\":[\"a\",-7,{}],\"text\":\"tab\\tnl\\nq\\\"bs\\\\ bell\\u0007 esc\\u001b del\x7f \\u0000end 中文\","
        "\"name\":\"dup\"}");
    // An independent reader accepts it and sees the same values (the last "name" wins there).
    EXPECT_EQ(PythonReads(text),
        "{'name': 'dup', 'templt': 3, 'u32': 4294967295, 'ratio': 1.5, 'on': True, 'none': None, "
        "'list': ['a', -7, {}], 'text': 'tab\\tnl\\nq\"bs\\\\ bell\\x07 esc\\x1b del\\x7f \\x00end 中文'}");

    // What we render parses back to the same tree.
    JsonDocument again(text);
    EXPECT_EQ(again.ToString(), text);
    EXPECT_EQ(again.Root()->Find("text")->Text(), control);
}

TEST(JsonTree, DecodesUnicodeEscapes)
{
    JsonDocument doc("[\"\\u4e2d\\u6587\",\"\\ud83d\\ude00\",\"\\/\",\"\\ud800x\"]");
    ASSERT_FALSE(doc.Empty());
    EXPECT_EQ(doc.Root()->At(0)->Text(), "中文");
    EXPECT_EQ(doc.Root()->At(1)->Text(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(doc.Root()->At(2)->Text(), "/");
    EXPECT_EQ(doc.Root()->At(3)->Text(), "\xEF\xBF\xBDx");
}

TEST(JsonTreeDeath, ChildFromAnotherDocumentIsAContractBreach)
{
    JsonDocument a, b;
    JsonNode* root = a.CreateObject();
    JsonNode* foreign = b.CreateObject();
    EXPECT_DEATH(root->AddChild("x", foreign), "another document");
}
