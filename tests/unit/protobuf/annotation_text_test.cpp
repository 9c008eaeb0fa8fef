#include "protobuf/annotation_text.h"

#include "platform/netkit/base64.h"
#include "tests/support/capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace netZelvo::annotation;

namespace {

const fs::path kFixtures = fs::path(CORVANA_SOURCE_DIR) / "tests/fixtures/annotation";
const fs::path kSchemaDir = fs::path(CORVANA_SOURCE_DIR) / "protobuf";

std::string RunShell(const std::string& command, const std::string& input = {})
{
    // The input goes through a file: popen offers one direction only.
    const fs::path in = fs::path(testing::TempDir()) / "annotation-input";
    std::ofstream(in, std::ios::binary) << input;
    const std::string full = "< '" + in.string() + "' " + command;
    std::string out;
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << full;
        return out;
    }
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << full;
    return out;
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

std::string PythonModuleDir()
{
    static const std::string dir = [] {
        const fs::path out = fs::path(testing::TempDir()) / "annotation-python";
        fs::create_directories(out);
        RunShell(std::string(CORVANA_PROTOC) + " --proto_path='" + kSchemaDir.string() + "' --python_out='" + out.string()
            + "' annotation.proto");
        return out.string();
    }();
    return dir;
}

std::string Python(const std::string& mode, const std::string& input)
{
    return RunShell("/usr/bin/python3 '" + (fs::path(CORVANA_TEST_DIR) / "annotation_reader.py").string() + "' '"
                   + PythonModuleDir() + "' " + mode,
        input);
}

Color MakeColor(int a, int r, int g, int b)
{
    Color c;
    c.set_a(a);
    c.set_r(r);
    c.set_g(g);
    c.set_b(b);
    return c;
}

Manager RemoteKey(int msgId, int virtualKey)
{
    Manager m;
    m.set_type(static_cast<PaintType>(kRemoteKeyType));
    m.mutable_start()->set_msg_id(msgId);
    m.mutable_start()->set_size(virtualKey);
    return m;
}

Manager RemoteMouse(int msgId, int x, int y, const Color* extra = nullptr)
{
    Manager m;
    m.set_type(static_cast<PaintType>(kRemoteMouseType));
    m.mutable_start()->set_msg_id(msgId);
    m.mutable_start()->set_size(PackMousePosition(x, y));
    if (extra)
        *m.mutable_start()->mutable_color() = *extra;
    return m;
}

// The messages of each fixture, one per line of its text file.
std::vector<Manager> FixtureMessages(const std::string& name)
{
    std::vector<Manager> out;
    if (name == "remote_key") {
        out = { RemoteKey(-1, 0x41), RemoteKey(-2, 0x41) };
    } else if (name == "remote_mouse") {
        const Color wheel = MakeColor(120 << 16, 0, 0, 0);
        const Color doubleClick = MakeColor(1, 0, 0, 0);
        for (int action = -16; action >= -22; --action) {
            const Color* extra = action == -21 ? &wheel : action == -22 ? &doubleClick : nullptr;
            out.push_back(RemoteMouse(action, 960, 540, extra));
            out.push_back(RemoteMouse(action, -5, 7, extra));
        }
    } else if (name == "pen_stroke") {
        Manager m;
        m.set_type(pPoint);
        m.mutable_start()->set_msg_id(7);
        m.mutable_start()->set_size(3);
        *m.mutable_start()->mutable_color() = MakeColor(255, 222, 53, 61);
        for (int i = 0; i < 1000; ++i) {
            Point* p = m.add_point();
            p->set_x(i * 37 % 1920);
            p->set_y(i * 53 % 1080);
        }
        out.push_back(m);
    } else if (name == "confirmation") {
        Manager m;
        m.set_type(pConfirm);
        m.mutable_start()->set_msg_id(7);
        out.push_back(m);
    } else if (name == "chinese_text") {
        Manager m;
        m.set_type(pText);
        m.mutable_start()->set_msg_id(8);
        m.mutable_position()->set_x1(100);
        m.mutable_position()->set_y1(200);
        m.mutable_content()->set_size(24);
        *m.mutable_content()->mutable_color() = MakeColor(255, 32, 129, 235);
        m.mutable_content()->set_text("批注：会议纪要 ✓");
        out.push_back(m);
    } else if (name == "defaults") {
        out.push_back(Manager());
    }
    return out;
}

const char* const kFixtureNames[] = { "remote_key", "remote_mouse", "pen_stroke", "confirmation", "chinese_text",
                                      "defaults" };

nlohmann::json Dump(const Color& c) { return { { "A", c.a() }, { "R", c.r() }, { "G", c.g() }, { "B", c.b() } }; }

// Every field, in the form the Python reader prints; sub-messages only when present.
nlohmann::json Dump(const Manager& m)
{
    nlohmann::json out = { { "type", static_cast<int>(m.type()) }, { "point", nlohmann::json::array() } };
    for (const Point& p : m.point())
        out["point"].push_back({ p.x(), p.y() });
    if (m.has_start()) {
        out["start"] = { { "msg_id", m.start().msg_id() }, { "size", m.start().size() } };
        if (m.start().has_color())
            out["start"]["color"] = Dump(m.start().color());
    }
    if (m.has_position()) {
        const Position& p = m.position();
        out["position"] = { { "x1", p.x1() }, { "y1", p.y1() }, { "x2", p.x2() }, { "y2", p.y2() } };
    }
    if (m.has_content()) {
        out["content"] = { { "size", m.content().size() }, { "text", m.content().text() } };
        if (m.content().has_color())
            out["content"]["color"] = Dump(m.content().color());
    }
    return out;
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    return out;
}

} // namespace

TEST(AnnotationText, KeyDownOfVirtualKeyAIsTheseBytesAndThisText)
{
    const Manager key = RemoteKey(-1, 0x41);
    std::string expected = Bytes({ 0x08, 0x0A, 0x12, 0x0D, 0x08 });
    expected += std::string(9, '\xFF');
    expected += Bytes({ 0x01, 0x10, 0x41 });
    EXPECT_EQ(key.SerializeAsString(), expected);
    EXPECT_EQ(EncodeAnnotationText(key), "CAoSDQj///////////8BEEE=");
}

TEST(AnnotationText, EveryNegativeMsgIdTakesTenBytesAndComesBack)
{
    for (int msgId : { -1, -2, -16, -17, -18, -19, -20, -21, -22 }) {
        Start start;
        start.set_msg_id(msgId);
        EXPECT_EQ(start.ByteSizeLong(), 11u) << msgId; // the tag and ten bytes of varint

        Manager decoded;
        ASSERT_TRUE(DecodeAnnotationText(EncodeAnnotationText(RemoteKey(msgId, 0x41)), &decoded)) << msgId;
        EXPECT_EQ(decoded.start().msg_id(), msgId);
        EXPECT_EQ(static_cast<int>(decoded.type()), kRemoteKeyType);
    }
}

TEST(AnnotationFixtures, OurEncoderWritesEachGoldenTextAndReadsItBack)
{
    for (const char* name : kFixtureNames) {
        SCOPED_TRACE(name);
        const auto messages = FixtureMessages(name);
        const auto texts = Lines(ReadFile(kFixtures / (std::string(name) + ".txt")));
        ASSERT_EQ(texts.size(), messages.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(EncodeAnnotationText(messages[i]), texts[i]) << "text " << i + 1;
            Manager decoded;
            decoded.set_type(pClear); // must not survive the decode
            ASSERT_TRUE(DecodeAnnotationText(texts[i], &decoded)) << "text " << i + 1;
            EXPECT_EQ(Dump(decoded), Dump(messages[i])) << "text " << i + 1;
        }
    }
    // All defaults: no bytes, the empty text, a pLine without start.
    Manager empty;
    ASSERT_TRUE(DecodeAnnotationText("", &empty));
    EXPECT_EQ(empty.type(), pLine);
    EXPECT_FALSE(empty.has_start());
}

TEST(AnnotationFixtures, ProtocDecodesEachTextToItsExpectedForm)
{
    for (const char* name : kFixtureNames) {
        SCOPED_TRACE(name);
        std::string forms;
        int n = 0;
        for (const std::string& text : Lines(ReadFile(kFixtures / (std::string(name) + ".txt")))) {
            forms += "# text " + std::to_string(++n) + "\n";
            forms += RunShell("base64 -d | " + std::string(CORVANA_PROTOC) + " --proto_path='" + kSchemaDir.string()
                             + "' --decode=netZelvo.annotation.Manager annotation.proto",
                text);
        }
        EXPECT_EQ(forms, ReadFile(kFixtures / (std::string(name) + ".pbtxt")));
    }
}

TEST(AnnotationFixtures, PythonReadsEveryFieldOfEachGoldenText)
{
    for (const char* name : kFixtureNames) {
        SCOPED_TRACE(name);
        const auto messages = FixtureMessages(name);
        const auto dumps = Lines(Python("read", ReadFile(kFixtures / (std::string(name) + ".txt"))));
        ASSERT_EQ(dumps.size(), messages.size());
        for (size_t i = 0; i < dumps.size(); ++i)
            EXPECT_EQ(nlohmann::json::parse(dumps[i]), Dump(messages[i])) << "text " << i + 1;
    }
}

TEST(AnnotationFixtures, TextsThatPythonBuildsDecodeToTheSameFields)
{
    for (const char* name : kFixtureNames) {
        SCOPED_TRACE(name);
        const auto messages = FixtureMessages(name);
        std::string dumps;
        for (const Manager& m : messages)
            dumps += Dump(m).dump() + "\n";
        const auto texts = Lines(Python("build", dumps));
        ASSERT_EQ(texts.size(), messages.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            Manager decoded;
            ASSERT_TRUE(DecodeAnnotationText(texts[i], &decoded)) << texts[i];
            EXPECT_EQ(Dump(decoded), Dump(messages[i])) << "text " << i + 1;
        }
    }
}

TEST(AnnotationText, BrokenTextGivesFalseAndAnEmptyMessage)
{
    const std::string keyDown = RemoteKey(-1, 0x41).SerializeAsString();
    struct Row {
        const char* what;
        std::string text;
    } rows[] = {
        { "a character outside the alphabet", "CAoS*Qj///////////8BEEE=" },
        { "the URL alphabet", "CAoSDQj__________8BEEE=" },
        { "a line break", "CAoSDQj/////\n//////8BEEE=" },
        { "a lone =", "=" },
        { "padding in the middle", "CA==CAoS" },
        { "a length that is not a multiple of four", "CAoSDQj///////////8BEEE" },
        { "a truncated varint", netkit::Base64Encode(Bytes({ 0x08, 0xFF })) },
        { "a length past the end", netkit::Base64Encode(Bytes({ 0x12, 0x05, 0x08, 0x01 })) },
        { "a wire type that does not exist", netkit::Base64Encode(Bytes({ 0x0F, 0x00 })) },
        { "a group that never ends", netkit::Base64Encode(Bytes({ 0x0B, 0x08, 0x01 })) },
        { "invalid UTF-8 in Text.text", netkit::Base64Encode(Bytes({ 0x2A, 0x04, 0x1A, 0x02, 0xC3, 0x28 })) },
        // A whole key press read before the fault must not come out of it.
        { "good fields before a fault", netkit::Base64Encode(keyDown + Bytes({ 0x1A, 0x05, 0x08 })) },
    };
    for (const Row& r : rows) {
        testsupport::OutputCapture output;
        Manager decoded = RemoteKey(-1, 0x41);
        EXPECT_FALSE(DecodeAnnotationText(r.text, &decoded)) << r.what;
        EXPECT_EQ(decoded.ByteSizeLong(), 0u) << r.what;
        EXPECT_FALSE(decoded.has_start()) << r.what;
        if (std::string(r.what).find("UTF-8") != std::string::npos) {
            EXPECT_NE(output.Debug().find("netZelvo.annotation.Text.text"), std::string::npos) << output.Debug();
        }
    }
}

TEST(AnnotationText, UnknownFieldsAreSkippedAndTypesOutsidePaintTypeKept)
{
    const std::string mouse = RemoteMouse(-17, 960, 540).SerializeAsString();
    struct Row {
        const char* what;
        std::string bytes;
        int type;
        int msgId;
    } rows[] = {
        { "an unknown varint field first", Bytes({ 0x48, 0x01 }) + mouse, kRemoteMouseType, -17 },
        { "an unknown length-delimited field last", mouse + Bytes({ 0x7A, 0x02, 'h', 'i' }), kRemoteMouseType, -17 },
        { "an unknown field inside start", Bytes({ 0x08, 0x0A, 0x12, 0x04, 0x08, 0x05, 0x30, 0x07 }), kRemoteKeyType, 5 },
        // A known number under another valid wire type is an unknown field too.
        { "type written as fixed32", Bytes({ 0x0D, 0x0A, 0x00, 0x00, 0x00 }) + mouse.substr(2), pLine, -17 },
        { "a type above every PaintType", Bytes({ 0x08, 0x63 }), 99, 0 },
    };
    for (const Row& r : rows) {
        Manager decoded;
        ASSERT_TRUE(DecodeAnnotationText(netkit::Base64Encode(r.bytes), &decoded)) << r.what;
        EXPECT_EQ(static_cast<int>(decoded.type()), r.type) << r.what;
        EXPECT_EQ(decoded.start().msg_id(), r.msgId) << r.what;
    }
}

TEST(ReferenceFrame, MapsBothWaysTruncatingTowardZeroWithoutOverflow)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Row {
        const char* what;
        int32_t value;
        int32_t extent;
        int32_t toReference;   // value as a window coordinate, sent
        int32_t fromReference; // value as a received coordinate, placed
    } xRows[] = {
        { "the right edge of 1280", 1279, 1280, 1918, 852 },
        { "zero", 0, 1280, 0, 0 },
        { "a negative value truncates toward zero", -1, 1280, -1, 0 },
        { "a received 2^31-1", kMax, 1280, kMax, static_cast<int32_t>(int64_t { kMax } * 1280 / 1920) },
        { "a result past 32 bits is held", kMax, 3840, static_cast<int32_t>(int64_t { kMax } * 1920 / 3840), kMax },
        { "a window without width", 50, 0, 0, 0 },
    };
    for (const Row& r : xRows) {
        EXPECT_EQ(ToReferenceX(r.value, r.extent), r.toReference) << r.what;
        EXPECT_EQ(FromReferenceX(r.value, r.extent), r.fromReference) << r.what;
    }
    // The edge goes out and back inside the window.
    EXPECT_EQ(FromReferenceX(ToReferenceX(1279, 1280), 1280), 1278);
    EXPECT_EQ(FromReferenceY(ToReferenceY(719, 720), 720), 718);
    EXPECT_EQ(ToReferenceY(719, 720), 1078);
    EXPECT_EQ(FromReferenceY(-kMax - 1, 2160), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ToReferenceY(-7, 1080), -7);
    EXPECT_EQ(FromReferenceY(-7, 540), -3);
}

TEST(MousePosition, PacksYAboveXAndReadsXAsSigned16Bits)
{
    struct Row {
        int32_t x;
        int32_t y;
        int32_t word;
    } rows[] = {
        { 960, 540, 540 << 16 | 960 },
        { -5, 7, 7 << 16 | 0xFFFB },
        { 0, 0, 0 },
        { -32768, 1079, 1079 << 16 | 0x8000 },
        { 1919, -3, static_cast<int32_t>(0xFFFD077F) },
    };
    for (const Row& r : rows) {
        EXPECT_EQ(PackMousePosition(r.x, r.y), r.word) << r.x << "," << r.y;
        EXPECT_EQ(UnpackMousePosition(r.word), (MousePosition { r.x, r.y })) << r.x << "," << r.y;
    }
}
