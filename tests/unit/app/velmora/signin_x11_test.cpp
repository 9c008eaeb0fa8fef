// Signing in end to end: bin/Velmora on Xvfb with openbox, inside a session
// bus of its own (dbus-run-session), in a fresh home, against the scripted
// collaboration service of tests/peers/signin_run.js (the service peer and the
// channel's broker, trusted through the test CA made at test time and named
// by the start-up's CA variable). The user is played by xdotool, the window
// is looked at through screenshots (kept in CORVANA_KEEP_DRAWN when it names a
// folder), the QR code is read by zbarimg and the login records by Python's
// configparser. Every wait has a deadline of at most 30 s; SIGTERM ends the
// program, the peers end by themselves.
//
// Points on the login window are its layout's own (96-dpi units from the
// window's top-left corner, which Xvfb's 96 dpi keeps as pixels).

#include "velmora_run.h"

#include "../app_test_support.h"
#include "tests/support/x11_screenshot.h"
#include "tests/support/xvfb.h"
#include "tests/unit/platform/netkit/peer_support.h"

#include "app/trusted_ca.h"
#include "kivosdk/exports.h"
#include "platform/netkit/json.h"
#include "platform/netkit/tls_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using apptest::VelmoraRun;
using testsupport::Screenshot;
using testsupport::XvfbDisplay;

// Inside a bus of its own: dbus-run-session runs this program again and ends
// the bus after it (the tray registers on it).
[[maybe_unused]] const bool g_inPrivateBus = [] {
    if (std::getenv("CORVANA_PRIVATE_BUS"))
        return true;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string self(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(length > 0 ? size_t(length) : 0);
    std::vector<std::string> args { "dbus-run-session", "--", self };
    std::string arg;
    bool first = true;
    while (std::getline(cmdline, arg, '\0')) {
        if (!first)
            args.push_back(arg);
        first = false;
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("CORVANA_PRIVATE_BUS", "1", 1);
    execvp("dbus-run-session", argv.data());
    std::perror("dbus-run-session");
    std::_Exit(1);
}();

constexpr int kDeadlineMs = 30000;
constexpr const char* kFirstWindow = "ui: first window shown";
constexpr const char* kAccount = "alice.run";
constexpr const char* kWrongPassword = "Wr0ng-pass7";
constexpr const char* kPassword = "R1ght-pass9";

struct Box {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};

// The login window and the places on it (window coordinates).
constexpr int kWindowWidth = 388;
constexpr int kWindowHeight = 514;
constexpr Box kErrMsg { 52, 237, 282, 257 };
constexpr Point kMail { 200, 284 };
constexpr Point kPsw { 200, 339 };
constexpr Box kLoginButton { 47, 417, 341, 457 };
constexpr Point kQrCorner { 316, 242 };
constexpr Box kIdEdit { 82, 317, 322, 362 };
constexpr Box kJoinTab { 224, 182, 294, 217 };
// The security check: the instruction line, the puzzle picture and the track
// handle at position 0 (the track 301 wide, its handle 51: 250 pixels of travel).
constexpr Box kInstruction { 47, 182, 341, 200 };
constexpr Point kTrackHandle { 68, 400 };
constexpr Box kPicture { 47, 227, 341, 367 };
constexpr int kPictureArea = 294 * 140;
constexpr int kTrackWidth = 301;
constexpr int kHandleWidth = 51;
constexpr int kPictureWidth = 294;
constexpr int kPieceWidth = 64; // "CAPTCHA00003"'s piece
// The QR page: the code view and its 129-pixel symbol.
constexpr Box kQrView { 51, 259, 336, 489 };
constexpr Point kQrCode { 129, 259 };

const char kRed[] = "222,53,61";
const char kGreen[] = "0,153,51";
const char kBlue[] = "32,129,235";
const char kTyped[] = "51,51,51";

// The answer the page sends for a drag of the track handle by `dx` pixels:
// the track's position (its range is its width) copied to the picture's
// slider, then the piece's left edge as a whole percentage of the picture.
int PuzzleAnswer(int dx)
{
    int position = dx * kTrackWidth / (kTrackWidth - kHandleWidth);
    position = std::min(position, kPictureWidth);
    return static_cast<int>((position - kPieceWidth / 2) * 1.0 / kPictureWidth * 100);
}

struct Peers {
    int https { 0 }, http { 0 }, broker { 0 };
    std::string sid, qrSid, qrCode, captchaId;
};

class SignInRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = std::make_unique<XvfbDisplay>(XvfbDisplay::Options { 1280, 800, true });
    }
    static void TearDownTestSuite() { s_display.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(s_display->Ok());
        fs::create_directories(m_home.Root() / "run");
        fs::permissions(m_home.Root() / "run", fs::perms::owner_all);
        m_home.Env().Set("XDG_RUNTIME_DIR", (m_home.Root() / "run").string());
        m_home.Env().Set("DISPLAY", s_display->Name());
        const auto& certs = nettest::TestCerts::Get();
        m_home.Env().Set(kTrustedCaVariable, certs.caCert);
        netkit::SetDefaultCaFile(certs.caCert);
        m_peer = std::make_unique<nettest::NodePeer>("signin_run.js", std::vector<std::string> { certs.serverCert, certs.serverKey, "240" });
        std::istringstream words(m_peer->FirstLine());
        words >> m_peers.https >> m_peers.http >> m_peers.broker >> m_peers.sid >> m_peers.qrSid >> m_peers.qrCode >> m_peers.captchaId;
        ASSERT_GT(m_peers.broker, 0) << m_peer->FirstLine();
        // The SDK's data root learns the location service before the first start.
        const fs::path root = m_home.Root() / "data" / "Zelvo";
        fs::create_directories(root);
        apptest::RunCapture("sqlite3 -batch '" + (root / "config.db").string() + "' "
            "\"create table if not exists key_value(key varchar(64) PRIMARY KEY,value varchar(64),remark varchar(64));"
            "insert or replace into key_value values('location_server_key','localhost:" + std::to_string(m_peers.https) + "','');\"");
        m_keep = std::getenv("CORVANA_KEEP_DRAWN") ? std::getenv("CORVANA_KEEP_DRAWN") : m_home.Root().string();
    }
    void TearDown() override
    {
        // A run that ended by itself ended well too: a crash would otherwise
        // show only as whatever the test waited for next.
        for (auto& run : m_runs) {
            std::optional<int> code = run->WaitExit(0ms);
            if (!code) {
                run->Signal(SIGTERM);
                code = run->WaitExit(std::chrono::milliseconds(kDeadlineMs));
            }
            EXPECT_EQ(code, std::optional<int>(0)) << run->Out();
        }
        // Neither the password nor a session id in the program's output or the logs.
        std::string all;
        for (auto& run : m_runs)
            all += run->Out();
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_home.Root(), ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            if (it->is_regular_file(ec) && (ext == ".log" || ext == ".txt"))
                all += apptest::TempHome::ReadFile(it->path());
        }
        for (const std::string& secret : { std::string(kPassword), std::string(kWrongPassword), m_peers.sid, m_peers.qrSid }) {
            if (!secret.empty()) {
                EXPECT_EQ(all.find(secret), std::string::npos) << "\"" << secret << "\" was written";
            }
        }
        netkit::SetDefaultCaFile("");
    }

    VelmoraRun& Start(const std::vector<std::string>& args = {})
    {
        m_runs.push_back(std::make_unique<VelmoraRun>(args));
        return *m_runs.back();
    }

    // ---- the peers ----

    std::string Control(int port, const std::string& path, const std::string& body = "{}")
    {
        std::string reply;
        EXPECT_EQ(HttpRequest("localhost:" + std::to_string(port), path, body, reply), 200) << path;
        return reply;
    }
    void ScriptQrStatus(const std::string& reply)
    {
        std::string body;
        netkit::AppendJsonString(body, reply);
        std::string ignored;
        HttpRequest("localhost:" + std::to_string(m_peers.https), "/_script",
            R"({"path":"/login/QRCode?cmd=status","status":200,"body":)" + body + "}", ignored);
    }
    struct Request {
        std::string url;
        std::string body;
        std::string Member(const char* key) const
        {
            netkit::JsonDocument doc(body);
            const netkit::JsonNode* node = doc.Empty() ? nullptr : doc.Root()->Find(key);
            return node ? (node->IsString() ? node->Text() : node->ToString()) : "<none>";
        }
    };
    // Every request the service peer took so far.
    const std::vector<Request>& Requests()
    {
        netkit::JsonDocument doc(Control(m_peers.https, "/_requests"));
        if (!doc.Empty())
            for (const auto& m : doc.Root()->Members())
                m_requests.push_back({ m.value->Find("url")->Text(), m.value->Find("body")->Text() });
        return m_requests;
    }
    std::vector<Request> RequestsTo(const std::string& prefix)
    {
        std::vector<Request> out;
        for (const Request& r : Requests())
            if (r.url.rfind(prefix, 0) == 0)
                out.push_back(r);
        return out;
    }
    bool WaitRequests(const std::string& prefix, size_t count)
    {
        return XvfbDisplay::WaitFor([&] { return RequestsTo(prefix).size() >= count; }, kDeadlineMs);
    }
    // The text messages of the broker's channel connections, in order.
    std::vector<std::string> BrokerMessages()
    {
        std::vector<std::string> out;
        netkit::JsonDocument doc(Control(m_peers.broker, "/_record?keep"));
        if (doc.Empty())
            return out;
        for (const auto& c : doc.Root()->Find("connections")->Members())
            for (const auto& m : c.value->Find("messages")->Members())
                out.push_back(m.value->Find("text")->Text());
        return out;
    }
    // A channel login with that session id, and after it a message holding `after`.
    bool WaitChannelLogin(const std::string& sid, const std::string& after)
    {
        return XvfbDisplay::WaitFor([&] {
            bool loggedIn = false;
            for (const std::string& text : BrokerMessages()) {
                netkit::JsonDocument doc(text);
                const netkit::JsonNode* cmd = doc.Empty() || !doc.Root()->IsObject() ? nullptr : doc.Root()->Find("cmd");
                if (cmd && cmd->Text() == "login" && doc.Root()->Find("sid") && doc.Root()->Find("sid")->Text() == sid)
                    loggedIn = true;
                else if (loggedIn && text.find(after) != std::string::npos)
                    return true;
            }
            return false;
        }, kDeadlineMs);
    }

    // ---- the window ----

    struct Window {
        std::string id;
        int x { 0 }, y { 0 };
    };
    // The login window once it is viewable: a top-level of its size.
    bool FindLoginWindow(Window& out)
    {
        const std::string size = " " + std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight) + "+";
        return XvfbDisplay::WaitFor([&] {
            std::istringstream tree(s_display->Run("xwininfo -root -tree"));
            for (std::string line; std::getline(tree, line);) {
                size_t at = line.find(size);
                if (at == std::string::npos)
                    continue;
                std::istringstream words(line);
                words >> out.id;
                // The last "+x+y" is the position on the root (the first is within openbox's frame).
                size_t plus = line.rfind(" +");
                if (plus == std::string::npos || std::sscanf(line.c_str() + plus, " +%d+%d", &out.x, &out.y) != 2)
                    continue;
                if (s_display->Run("xwininfo -id " + out.id).find("IsViewable") != std::string::npos)
                    return true;
            }
            return false;
        }, kDeadlineMs);
    }
    bool Viewable(const Window& w) { return s_display->Run("xwininfo -id " + w.id).find("IsViewable") != std::string::npos; }
    // The window's place on the root now: it is shown where it was made and
    // centred only after that, so a place read when it was found can be stale.
    Window Placed(const Window& w)
    {
        const std::string info = s_display->Run("xwininfo -id " + w.id);
        auto number = [&](const std::string& key, int fallback) {
            const size_t at = info.find(key);
            return at == std::string::npos ? fallback : std::atoi(info.c_str() + at + key.size());
        };
        return { w.id, number("Absolute upper-left X:", w.x), number("Absolute upper-left Y:", w.y) };
    }
    bool WaitHidden(const Window& w)
    {
        return XvfbDisplay::WaitFor([&] { return !Viewable(w); }, kDeadlineMs);
    }
    void Click(const Window& window, Point p)
    {
        const Window w = Placed(window);
        const std::string at = std::to_string(w.x + p.x) + " " + std::to_string(w.y + p.y);
        s_display->Run("xdotool mousemove " + at + " sleep 0.15 mousemove " + at + " sleep 0.15 click 1");
        std::this_thread::sleep_for(300ms);
    }
    void Type(const std::string& text) { s_display->Run("xdotool type --delay 60 '" + text + "'"); }
    Screenshot Shot(const std::string& name) { return Screenshot(*s_display, m_keep + "/" + name + ".png"); }
    std::string ShotPath(const std::string& name) const { return m_keep + "/" + name + ".png"; }
    // Pixels of the window's rectangle within `tolerance` of "r,g,b".
    static int Count(const Screenshot& shot, const Window& w, Box r, const char* rgb, int tolerance = 24)
    {
        int cr, cg, cb;
        std::sscanf(rgb, "%d,%d,%d", &cr, &cg, &cb);
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                uint32_t p = shot.At(w.x + x, w.y + y);
                if (p != ~0u && std::abs(int(p >> 16 & 0xFF) - cr) <= tolerance && std::abs(int(p >> 8 & 0xFF) - cg) <= tolerance
                    && std::abs(int(p & 0xFF) - cb) <= tolerance)
                    ++n;
            }
        return n;
    }
    // Pixels of the rectangle in colour (not white, grey or black): pictures, not text.
    static int CountColoured(const Screenshot& shot, const Window& w, Box r)
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                uint32_t p = shot.At(w.x + x, w.y + y);
                int c[3] = { int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF) };
                if (p != ~0u && *std::max_element(c, c + 3) - *std::min_element(c, c + 3) > 60)
                    ++n;
            }
        return n;
    }
    // Also brings `w` to where the window is now.
    bool WaitPixels(Window& w, Box r, const char* rgb, int atLeast, const std::string& name)
    {
        if (!XvfbDisplay::WaitFor([&] {
                w = Placed(w);
                return Count(Shot(name), w, r, rgb) >= atLeast;
            }, kDeadlineMs))
            return false;
        Shot(name); // the kept picture taken after the probe, so it shows what the probe saw
        return true;
    }

    // ---- the login records ----

    // "section key" lines answered from record_cfg.ini by Python's configparser.
    std::string Records(const std::string& keys)
    {
        const fs::path file = m_home.Root() / "Documents" / "Corvana" / "global" / "record_cfg.ini";
        const std::string script = R"(
import configparser, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8-sig')
ini = configparser.ConfigParser(interpolation=None)
ini.optionxform = str
ini.read_string(text)
for pair in sys.argv[2:]:
    section, key = pair.split(' ')
    print(ini.get(section, key, fallback='<none>'))
)";
        apptest::TempHome::WriteFile(m_home.Root() / "records.py", script);
        return apptest::RunCapture(apptest::Python() + " '" + (m_home.Root() / "records.py").string() + "' '" + file.string()
            + "' " + keys);
    }

    static inline std::unique_ptr<XvfbDisplay> s_display;
    apptest::TempHome m_home;
    std::unique_ptr<nettest::NodePeer> m_peer;
    Peers m_peers;
    std::vector<Request> m_requests;
    std::vector<std::unique_ptr<VelmoraRun>> m_runs;
    std::string m_keep;
};

TEST_F(SignInRun, AWrongPasswordThenThePuzzleThenTheRightPasswordSignsInAndTheChannelLogsInWithTheIssuedSid)
{
    VelmoraRun& run = Start();
    ASSERT_TRUE(run.WaitFor(kFirstWindow, std::chrono::milliseconds(kDeadlineMs))) << run.Out();
    EXPECT_NE(run.Out().find("start: trusted CA file " + nettest::TestCerts::Get().caCert), std::string::npos) << run.Out();
    Window w;
    ASSERT_TRUE(FindLoginWindow(w)) << s_display->Run("xwininfo -root -tree");
    // Mapped comes before drawn: the first frame is waited for.
    EXPECT_TRUE(WaitPixels(w, kLoginButton, kBlue, 2000, "signin_login_window"))
        << "the blue Login button at its place\n" << s_display->Run("xwininfo -id " + w.id);
    EXPECT_EQ(Count(Shot("signin_login_window"), w, kErrMsg, kRed), 0) << "no error line yet";

    // A wrong password: the service answers 401, the error line turns red, the window stays.
    Click(w, kMail);
    Type(kAccount);
    Click(w, kPsw);
    Type(kWrongPassword);
    s_display->Run("xdotool sleep 0.2 key Return");
    ASSERT_TRUE(WaitRequests("/login/ulogin?cmd=auth", 1)) << run.Out();
    const auto first = RequestsTo("/login/ulogin?cmd=auth");
    EXPECT_EQ(first[0].Member("name"), kAccount);
    EXPECT_EQ(first[0].Member("passwd"), kWrongPassword);
    EXPECT_TRUE(WaitPixels(w, kErrMsg, kRed, 30, "signin_wrong_password")) << "\"Incorrect username or password.\" in red";
    EXPECT_TRUE(Viewable(w));
    EXPECT_GT(Count(Shot("signin_wrong_password"), w, kLoginButton, kBlue), 2000) << "the veil is gone";

    // The right one: 409, the puzzle the captcha id names; a drag of its handle answers it.
    // The click puts the caret where it lands: from the end, the old password goes.
    Click(w, kPsw);
    s_display->Run("xdotool key End key --repeat 20 --delay 20 BackSpace");
    Type(kPassword);
    s_display->Run("xdotool sleep 0.2 key Return");
    ASSERT_TRUE(WaitRequests("/login/ulogin?cmd=auth", 2)) << run.Out();
    EXPECT_EQ(RequestsTo("/login/ulogin?cmd=auth")[1].Member("passwd"), kPassword);
    ASSERT_TRUE(XvfbDisplay::WaitFor([&] { return CountColoured(Shot("signin_puzzle"), w, kPicture) > kPictureArea / 2; }, kDeadlineMs))
        << "the puzzle's picture";
    EXPECT_GT(Count(Shot("signin_puzzle"), w, kInstruction, kTyped), 20) << "its instruction";
    const int dx = 150;
    const std::string from = std::to_string(w.x + kTrackHandle.x) + " " + std::to_string(w.y + kTrackHandle.y);
    std::string drag = "xdotool mousemove " + from + " sleep 0.2 mousedown 1 sleep 0.2";
    for (int step = 10; step <= dx; step += 10)
        drag += " mousemove " + std::to_string(w.x + kTrackHandle.x + step) + " " + std::to_string(w.y + kTrackHandle.y) + " sleep 0.05";
    s_display->Run(drag + " sleep 0.6 mouseup 1");
    ASSERT_TRUE(WaitRequests("/login/ulogin?cmd=auth", 3)) << run.Out();
    Shot("signin_puzzle_answered");
    EXPECT_EQ(RequestsTo("/login/ulogin?cmd=auth")[2].Member("captcha"), std::to_string(PuzzleAnswer(dx)));

    // 200: the window hides, the channel logs in with the issued session id and asks for history.
    EXPECT_TRUE(WaitHidden(w));
    EXPECT_TRUE(WaitChannelLogin(m_peers.sid, "cmd:2401")) << ::testing::PrintToString(BrokerMessages()) << run.Out();
    const std::string records = Records("'Record0 mail' 'Record0 psw' 'AutoMode mode'");
    std::istringstream lines(records);
    std::string mail, psw, mode;
    std::getline(lines, mail);
    std::getline(lines, psw);
    std::getline(lines, mode);
    EXPECT_EQ(mail, kAccount);
    EXPECT_NE(psw, kPassword);
    EXPECT_NE(psw, apptest::RunCapture("printf %s '" + std::string(kPassword) + "' | base64 -w0"));
    EXPECT_EQ(mode, "account");
}

TEST_F(SignInRun, TheQrPageShowsTheServicesCodeAndItsMergeAndAuthSignIn)
{
    VelmoraRun& run = Start();
    ASSERT_TRUE(run.WaitFor(kFirstWindow, std::chrono::milliseconds(kDeadlineMs))) << run.Out();
    Window w;
    ASSERT_TRUE(FindLoginWindow(w)) << s_display->Run("xwininfo -root -tree");
    // A click before the first frame is drawn would find nothing to press.
    ASSERT_TRUE(WaitPixels(w, kLoginButton, kBlue, 2000, "signin_qr_login_window"));
    Click(w, kQrCorner);
    const std::string expected = R"({"D": "WIN", "K": "ZelvoV", "U": ")" + m_peers.qrCode + R"("})";
    std::string read;
    const std::string crop = (m_home.Root() / "qr.png").string();
    EXPECT_TRUE(XvfbDisplay::WaitFor([&] {
        Shot("signin_qr_page");
        // The symbol with 20 pixels of the page's white round it.
        s_display->Run("convert '" + ShotPath("signin_qr_page") + "' -crop 169x169+" + std::to_string(w.x + kQrCode.x - 20) + "+"
            + std::to_string(w.y + kQrCode.y - 20) + " +repage '" + crop + "'");
        read = s_display->Run("zbarimg --quiet --raw '" + crop + "'");
        return read == expected + "\n";
    }, kDeadlineMs)) << "zbarimg read: " << read;

    ScriptQrStatus(R"({"QRCode":")" + m_peers.qrCode + R"(","status":"merge"})");
    EXPECT_TRUE(WaitPixels(w, kQrView, kGreen, 30, "signin_qr_confirm")) << "\"Scan successfully.\" in green";
    ScriptQrStatus(R"({"QRCode":")" + m_peers.qrCode + R"(","status":"auth","uid":"u1","cid":"c1","sid":")" + m_peers.qrSid
        + R"(","logname":")" + kAccount + R"("})");
    EXPECT_TRUE(WaitHidden(w));
    EXPECT_TRUE(WaitChannelLogin(m_peers.qrSid, "cmd:2401")) << ::testing::PrintToString(BrokerMessages());
    std::istringstream lines(Records("'QRInfo sid' 'AutoMode mode'"));
    std::string sid, mode;
    std::getline(lines, sid);
    std::getline(lines, mode);
    EXPECT_FALSE(sid.empty() || sid == "<none>");
    EXPECT_EQ(sid.find(m_peers.qrSid), std::string::npos) << "kept protected";
    EXPECT_EQ(mode, "qr");
}

TEST_F(SignInRun, ASecondStartWithAMeetingLinkEndsAtOnceAndTheFirstShowsTheJoinPageWithItsId)
{
    VelmoraRun& first = Start();
    ASSERT_TRUE(first.WaitFor(kFirstWindow, std::chrono::milliseconds(kDeadlineMs))) << first.Out();
    Window w;
    ASSERT_TRUE(FindLoginWindow(w)) << s_display->Run("xwininfo -root -tree");
    VelmoraRun& second = Start({ "corvana://roomid=123456/" });
    ASSERT_EQ(second.WaitExit(std::chrono::milliseconds(kDeadlineMs)), std::optional<int>(0)) << second.Out();
    EXPECT_LT(second.RanFor(), 15s) << "it hands the link over and ends";
    EXPECT_TRUE(first.WaitFor("login window: a task from another process; keys set: roomid", std::chrono::milliseconds(kDeadlineMs)))
        << first.Out();
    EXPECT_TRUE(WaitPixels(w, kIdEdit, kTyped, 20, "signin_link_join")) << "the ID typed into the join page";
    EXPECT_GT(Count(Shot("signin_link_join"), w, Box { kJoinTab.left, kJoinTab.bottom - 6, kJoinTab.right, kJoinTab.bottom }, kBlue, 12), 30)
        << "the join tab selected";
    EXPECT_TRUE(Viewable(w));
}

} // namespace
