// The login window's security-verification and QR pages and the tray's
// "open" on a real display (Xvfb with openbox and xcompmgr), over a fake
// adapter and the recording notification area: the puzzle looked at, its
// track handle dragged by xdotool, the QR code read back by zbarimg, and a
// hidden window brought back (xwininfo). Screenshots are kept in
// CORVANA_KEEP_DRAWN when it names a folder.
#include "tests/unit/login/x11/login_x11_fixture.h"

#include "adapters/tray.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/notify_icon.h"
#include "uilib/base/bus_call.h"
#include "uilib/controls/slider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using testsupport::XvfbDisplay;

class LoginPagesX11 : public logintest::LoginX11Fixture {
protected:
    static void SetUpTestSuite()
    {
        SetUpDisplay([] {
            s_area = std::make_shared<ui::RecordingNotifyArea>();
            s_previousArea = ui::SetNotifyArea(s_area);
        });
    }
    static void TearDownTestSuite()
    {
        TearDownDisplay([] { ui::SetNotifyArea(s_previousArea); });
    }

    // The control's rectangle on the screen (a slider's thumb through its slider).
    ui::RECT ScreenRect(CxAncestor* c)
    {
        ui::RECT out {};
        OnUi([&] {
            ui::RECT w;
            ui::GetWindowRect(hwnd, &w);
            const CxRect& r = c->GetRect();
            out = ui::RECT { w.left + r.left, w.top + r.top, w.left + r.right, w.top + r.bottom };
        });
        return out;
    }
    CxSlider* Slider(int id) { return dynamic_cast<CxSlider*>(window->FindCtrlById(id, true, false)); }
    std::string Shot(const std::string& name)
    {
        const std::string path = (home.Root() / (name + ".png")).string();
        s_display->Run("import -window root " + path);
        if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
            std::filesystem::copy_file(path, std::string(dir) + "/" + name + ".png",
                std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // Waits until the screen rectangle has stopped changing (the compositor has drawn it).
    void WaitDrawn(const ui::RECT& r)
    {
        const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+"
            + std::to_string(r.left) + "+" + std::to_string(r.top);
        std::string last;
        XvfbDisplay::WaitFor([&] {
            std::string now = s_display->Run("import -window root -crop " + crop + " -depth 8 rgb:- | md5sum");
            bool same = now == last;
            last = now;
            return same;
        }, 5000);
    }

    static inline std::shared_ptr<ui::RecordingNotifyArea> s_area;
    static inline std::shared_ptr<ui::NotifyArea> s_previousArea;
};

// How many pixels of the screen rectangle equal (within a few levels) the
// picture file at the same place, both read by ImageMagick.
int MatchingPixels(const XvfbDisplay& x, const std::string& shot, const ui::RECT& r, const std::string& picture)
{
    const std::string crop = std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "+"
        + std::to_string(r.left) + "+" + std::to_string(r.top);
    const std::string screen = x.Run("convert " + shot + " -crop " + crop + " -depth 8 rgb:-");
    const std::string file = x.Run("convert " + picture + " -background white -flatten -depth 8 rgb:-");
    int same = 0;
    for (size_t i = 0; i + 2 < std::min(screen.size(), file.size()); i += 3) {
        bool near = true;
        for (int k = 0; k < 3; ++k)
            near = near && std::abs(int(uint8_t(screen[i + k])) - int(uint8_t(file[i + k]))) <= 6;
        same += near ? 1 : 0;
    }
    return same;
}

std::string ResourceImage(int id) { return std::string(CORVANA_SOURCE_DIR) + "/resources/images/" + std::to_string(id) + ".png"; }

TEST_F(LoginPagesX11, ThePuzzleShowsItsPictureAndPieceAndADragOfTheHandleMovesThePieceAndAnswersOnRelease)
{
    OnUi([&] {
        model->EnsureSdk();
        model->LoginInfo().logname = "a@x";
        window->OnSecurityVerify("CAPTCHA00003");
    });
    CxSlider* puzzle = Slider(kVerifySliderId);
    CxSlider* track = Slider(kVerifySliderMirrorId);
    ASSERT_NE(puzzle, nullptr);
    ASSERT_NE(track, nullptr);
    // The page's controls are placed when it is first painted.
    ui::RECT picture {}, piece {};
    XvfbDisplay::WaitFor([&] {
        picture = ScreenRect(puzzle);
        piece = ScreenRect(puzzle->GetThumb());
        return piece.top - picture.top == 46;
    }, 5000);
    EXPECT_EQ(picture.right - picture.left, 294);
    EXPECT_EQ(picture.bottom - picture.top, 140);
    EXPECT_EQ(piece.top - picture.top, 46);
    EXPECT_EQ(piece.left, picture.left);
    WaitDrawn(picture);
    const std::string shot = Shot("login_puzzle");
    // Right of the piece the screen shows picture 2422 as it is drawn.
    const ui::RECT rightPart { piece.right + 2, picture.top, picture.right, picture.bottom };
    const int area = (rightPart.right - rightPart.left) * (rightPart.bottom - rightPart.top);
    std::string pictureRight = (home.Root() / "right.png").string();
    s_display->Run("convert " + ResourceImage(2422) + " -crop " + std::to_string(rightPart.right - rightPart.left) + "x140+"
        + std::to_string(rightPart.left - picture.left) + "+0 +repage " + pictureRight);
    EXPECT_GT(MatchingPixels(*s_display, shot, rightPart, pictureRight), area * 9 / 10) << "picture 2422";
    std::string pieceFile = (home.Root() / "piece.png").string();
    const ui::RECT pieceInner { piece.left + 8, piece.top + 14, piece.right - 8, piece.bottom - 6 };
    s_display->Run("convert " + ResourceImage(2427) + " -crop " + std::to_string(pieceInner.right - pieceInner.left) + "x"
        + std::to_string(pieceInner.bottom - pieceInner.top) + "+8+14 +repage " + pieceFile);
    const int pieceArea = (pieceInner.right - pieceInner.left) * (pieceInner.bottom - pieceInner.top);
    EXPECT_GT(MatchingPixels(*s_display, shot, pieceInner, pieceFile), pieceArea * 8 / 10) << "piece 2427 at 46";

    // Drag the track's handle 150 pixels to the right and let go.
    const ui::RECT handle = ScreenRect(track->GetThumb());
    const int x = (handle.left + handle.right) / 2, y = (handle.top + handle.bottom) / 2;
    log.Take();
    std::string steps;
    for (int dx = 10; dx <= 150; dx += 10)
        steps += " mousemove " + std::to_string(x + dx) + " " + std::to_string(y) + " sleep 0.05";
    s_display->Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 mousedown 1 sleep 0.2"
        + steps + " sleep 0.4 mouseup 1");
    std::vector<std::string> logins;
    XvfbDisplay::WaitFor([&] {
        for (const std::string& line : log.TakeAdapterLogins())
            logins.push_back(line);
        return !logins.empty();
    }, 5000);
    unsigned position = 0;
    int answer = 0;
    ui::RECT moved {};
    OnUi([&] {
        position = puzzle->GetPos();
        answer = model->GetLoginInfo().captcha();
        EXPECT_EQ(track->GetPos(), position);
    });
    XvfbDisplay::WaitFor([&] {
        moved = ScreenRect(puzzle->GetThumb());
        return moved.left - picture.left == static_cast<int>(position) * (294 - 64) / 294;
    }, 5000);
    // The track's 250 free pixels carry its 301 values: 150 pixels are 180.
    EXPECT_NEAR(static_cast<int>(position), 150 * 301 / 250, 3);
    EXPECT_EQ(answer, PuzzleAnswer(294, 64, static_cast<int>(position)));
    EXPECT_EQ(logins, std::vector<std::string> { "a@x|" + std::to_string(answer) + "|||" });
    EXPECT_NEAR(moved.left - picture.left, static_cast<int>(position) * (294 - 64) / 294, 1) << "the piece moved along";
    WaitDrawn(picture);
    const std::string after = Shot("login_puzzle_dragged");
    const ui::RECT movedInner { moved.left + 8, moved.top + 14, moved.right - 8, moved.bottom - 6 };
    EXPECT_GT(MatchingPixels(*s_display, after, movedInner, pieceFile), pieceArea * 8 / 10) << "the piece where it went";
}

TEST_F(LoginPagesX11, TheQrPagesCodeReadsBackWithZbarimgAsTheTextOfItsIdentifier)
{
    OnUi([&] {
        window->ShowQrPage(true);
        model->OnQrUuid("k3Xq9ZtB");
    });
    CxAncestor* code = nullptr;
    OnUi([&] { code = window->FindControl(L"QRcode"); });
    ASSERT_NE(code, nullptr);
    const ui::RECT r = ScreenRect(code);
    EXPECT_EQ(r.right - r.left, 129);
    WaitDrawn(r);
    const std::string shot = Shot("login_qr");
    // The screen shows one code: zbarimg reads the whole screenshot.
    const std::string read = s_display->Run("zbarimg --raw -q " + shot);
    EXPECT_EQ(read, "{\"D\": \"WIN\", \"K\": \"ZelvoV\", \"U\": \"k3Xq9ZtB\"}\n");
}

TEST_F(LoginPagesX11, ATrayOpenWhileTheWindowIsHiddenShowsItAgain)
{
    OnUi([&] { ui::ShowWindow(hwnd, ui::SW_HIDE); });
    ASSERT_TRUE(XvfbDisplay::WaitFor([&] { return !Viewable(); }, 5000));
    // The icon's click as the notification area delivers it.
    ui::HWND trayWnd = 0;
    for (const auto& call : s_area->Calls())
        if (call.operation == ui::NIM_ADD)
            trayWnd = call.data.hWnd;
    ASSERT_NE(trayWnd, 0u);
    OnUi([&] { ui::PostMessage(trayWnd, kMsgTrayNotify, kTrayIconUid, ui::WM_LBUTTONUP); });
    EXPECT_TRUE(XvfbDisplay::WaitFor([&] { return Viewable(); }, 5000)) << "xwininfo: the window is viewable again";
}

} // namespace
