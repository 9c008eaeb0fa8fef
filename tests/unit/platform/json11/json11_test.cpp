#include "platform/json11/json11.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using json11::Json;

namespace {

// Python's json module reads our text and prints repr() of what it understood.
std::string PythonReads(const std::string& text)
{
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("json11_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path in = dir / "in.json";
    std::ofstream(in, std::ios::binary) << text;
    std::string command = "/usr/bin/python3 -c \"import json,sys; "
                          "v=json.load(open(sys.argv[1],encoding='utf-8',errors='strict')); "
                          "sys.stdout.write(ascii(v))\" "
        + in.string() + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        if (::pclose(pipe) != 0)
            out = "<python refused>";
    }
    std::filesystem::remove_all(dir);
    return out;
}

} // namespace

TEST(Json11, ObjectsOfArraysOfStringsAreReadBackByPythonAsBuilt)
{
    Json batch = Json::object {
        { "msg", Json::array {
                     Json::object { { "event", "say \"hi\" \\ now" }, { "info", "" } },
                     Json::object { { "event", "tab\tnew line\ncontrol\x01 end" }, { "info", "会议 é" } },
                 } },
    };
    // Members in key order, items in their order, every text escaped as JSON needs.
    EXPECT_EQ(PythonReads(batch.dump()),
        "{'msg': [{'event': 'say \"hi\" \\\\ now', 'info': ''}, "
        "{'event': 'tab\\tnew line\\ncontrol\\x01 end', 'info': '\\u4f1a\\u8bae \\xe9'}]}");
    // Non-ASCII text stays UTF-8 in the output rather than \u escapes.
    EXPECT_NE(batch.dump().find("会议"), std::string::npos);
}

TEST(Json11, BadUtf8IsReplacedSoTheTextStaysJson)
{
    Json value = Json::array { std::string("a\xff" "b"), "ok" };
    EXPECT_EQ(PythonReads(value.dump()), "['a\\ufffdb', 'ok']");
}

TEST(Json11, ScalarsAndTheirTexts)
{
    struct Row {
        Json value;
        const char* text;
    } rows[] = {
        { Json(), "null" },
        { Json(nullptr), "null" },
        { Json(true), "true" },
        { Json(false), "false" },
        { Json(3), "3" },
        { Json(-2.5), "-2.5" },
        { Json(1e300 * 1e300), "null" },
        { Json(""), "\"\"" },
        { Json(std::string("x")), "\"x\"" },
        { Json(Json::array {}), "[]" },
        { Json(Json::object {}), "{}" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.value.dump(), row.text);
    std::string out = "prefix:";
    Json(7).dump(out);
    EXPECT_EQ(out, "prefix:7");
}

TEST(Json11, AccessorsAnswerTheirFallbackForAnotherType)
{
    Json value = Json::object { { "n", 42 }, { "s", "text" }, { "a", Json::array { 1, "two" } }, { "b", true } };
    EXPECT_TRUE(value.is_object());
    EXPECT_EQ(value["n"].int_value(), 42);
    EXPECT_EQ(value["s"].string_value(), "text");
    EXPECT_EQ(value["a"][1].string_value(), "two");
    EXPECT_TRUE(value["b"].bool_value());
    // Missing members and items, and values of another type.
    EXPECT_TRUE(value["missing"].is_null());
    EXPECT_TRUE(value["a"][5].is_null());
    EXPECT_EQ(value["s"].int_value(), 0);
    EXPECT_EQ(value["n"].string_value(), "");
    EXPECT_TRUE(value["n"].array_items().empty());
    EXPECT_TRUE(value["a"].object_items().empty());
    EXPECT_EQ(Json(1e12).int_value(), 0);
    // Copies share the value and compare equal; a changed member does not.
    Json copy = value;
    EXPECT_EQ(copy, value);
    EXPECT_NE(value, (Json::object { { "n", 43 }, { "s", "text" }, { "a", Json::array { 1, "two" } }, { "b", true } }));
    EXPECT_EQ(value, (Json::object { { "b", true }, { "a", Json::array { 1, "two" } }, { "s", "text" }, { "n", 42 } }));
}
