// The message boxes and the prompt on the headless display: each fixed style's
// controls, images and rectangles at 96 DPI, labels and caption, the
// outcomes by clicks, the flags between boxes, the countdown, the custom
// button row and its colours, the check box, the answering hook, and the
// prompt's replacement, life time and empty form.

#include "app/language.h"
#include "app/msg_box.h"

#include "shell_windows_support.h"

#include "uilib/windows/core_ui.h"
#include "uilib/controls/static_text.h"

#include "platform/sys/clock.h"
#include "platform/sys/thread.h"
#include "platform/ui/messages.h"
#include "platform/ui/timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

constexpr int kW = 501;
constexpr int kH = 220;

class MsgBoxTest : public ShellWindowTest {
protected:
    void SetUp() override
    {
        ShellWindowTest::SetUp();
        m_savedLanguage = GetUiLanguage();
        SetUiLanguage(kUiLangEnglish);
    }
    void TearDown() override
    {
        SetMsgBoxHook({});
        CurrentPrompt().reset();
        SetUiLanguage(m_savedLanguage);
        ShellWindowTest::TearDown();
    }
    int32_t m_savedLanguage { 0 };
};

// The named controls of a box, in list order (children of the title bar too).
std::vector<CxAncestor*> Named(MsgBox& box, const std::wstring& name)
{
    std::vector<CxAncestor*> found;
    for (CxAncestor* c : box.Host().Controls()) {
        if (c->GetName() == name)
            found.push_back(c);
    }
    if (CxAncestor* c = box.TitleBar().FindByName(name))
        found.push_back(c);
    return found;
}

// Lays out the controls and their children, as a frame does.
void LayOut(MsgBox& box)
{
    box.Host().RelayoutAll();
    box.Host().RedrawLayered();
}

// Runs the box modally; `during` runs inside the run once it is laid out.
void RunWith(MsgBox& box, std::function<void(MsgBox&)> during)
{
    CxWndCallable step;
    box.SetOnShown([&](MsgBox& b) {
        step = [&b, during] {
            LayOut(b);
            during(b);
        };
        ui::PostMessage(b.GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&step), 0);
    });
    box.DoModal();
}

TEST_F(MsgBoxTest, FixedStylesHaveTheirButtonsImagesAndRectanglesAt96Dpi)
{
    struct Ctrl {
        const wchar_t* name;
        CxRect rect;
        int images[3];
        const wchar_t* label;
    };
    struct Row {
        int style;
        std::vector<Ctrl> buttons;
    } rows[] = {
        { kMsgBoxConfirm,
          { { L"affirm", CxRect(kW - 246, kH - 65, kW - 246 + 115, kH - 30), { 2120, 2122, 2121 }, L"OK" },
            { L"cancel", CxRect(kW - 111, kH - 65, kW - 111 + 80, kH - 30), { 2123, 2125, 2124 }, L"Cancel" } } },
        { kMsgBoxHostLeave,
          { { L"affirm", CxRect(kW - 282, kH - 65, kW - 282 + 115, kH - 30), { 2126, 2128, 2127 }, L"End for All" },
            { L"affirm", CxRect(kW - 149, kH - 65, kW - 149 + 115, kH - 30), { 2120, 2122, 2121 }, L"Leave" } } },
        { kMsgBoxNotice, { { L"affirm", CxRect(kW - 147, kH - 65, kW - 147 + 115, kH - 30), { 2120, 2122, 2121 }, L"OK" } } },
        { kMsgBoxCountdown, { { L"affirm", CxRect(kW - 147, kH - 65, kW - 147 + 115, kH - 30), { 2120, 2122, 2121 }, L"OK" } } },
        { 0x6001, {} },
        { 0x6006, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        MsgBox box(0);
        box.SetStyle(row.style);
        RunWith(box, [&](MsgBox& b) {
            ui::RECT client {};
            ui::GetClientRect(b.GetHwnd(), &client);
            EXPECT_EQ(client.Width(), kW);
            EXPECT_EQ(client.Height(), kH);
            std::vector<CxAncestor*> buttons;
            for (const wchar_t* name : { L"affirm", L"cancel" })
                for (CxAncestor* c : Named(b, name))
                    buttons.push_back(c);
            ASSERT_EQ(buttons.size(), row.buttons.size());
            for (size_t i = 0; i < buttons.size(); ++i) {
                auto* button = dynamic_cast<CxButton*>(buttons[i]);
                ASSERT_TRUE(button);
                EXPECT_EQ(button->GetName(), row.buttons[i].name);
                EXPECT_EQ(button->GetRect(), row.buttons[i].rect) << i;
                for (int s = 0; s < 3; ++s)
                    EXPECT_EQ(ImageId(button, s), row.buttons[i].images[s]) << i << " state " << s;
                EXPECT_EQ(button->GetText(), row.buttons[i].label);
            }
            // The frame: the caption in the title bar, the warning, the close button.
            auto* caption = dynamic_cast<CxStatic*>(b.Host().FindCtrlByName(L"caption", true));
            ASSERT_TRUE(caption);
            EXPECT_EQ(caption->GetText(), L"Note");
            EXPECT_EQ(caption->GetRect().left, 7 + 17);
            EXPECT_NEAR((caption->GetRect().top + caption->GetRect().bottom) / 2, (5 + 45) / 2, 1) << "centred in the title bar";
            auto* warning = b.Host().FindCtrlByName(L"warning", true);
            ASSERT_TRUE(warning);
            EXPECT_EQ(warning->GetRect(), CxRect(30, 78, 440, 153));
            auto* close = dynamic_cast<CxButton*>(b.Host().FindCtrlByName(L"close", true));
            ASSERT_TRUE(close);
            EXPECT_EQ(ImageId(close, 0), 2005);
            EXPECT_EQ(close->GetRect(), CxRect(kW - 6 - 25, 15, kW - 6 - 25 + 13, 28));
            EXPECT_EQ(ImageId(&b.TitleBar(), 0), 2130);
            EXPECT_EQ(b.TitleBar().GetRect(), CxRect(7, 5, kW - 6, 45));
            b.Cancel();
        });
    }
}

TEST_F(MsgBoxTest, GivenLabelsAndCaptionReplaceTheDefaultsAndTheHostLeaveChoiceChangesOnlyItsFirstAffirm)
{
    std::map<std::wstring, std::wstring> seen;
    SetMsgBoxHook([&](MsgBox& box) {
        seen.clear();
        for (const wchar_t* name : { L"caption", L"warning", L"cancel" })
            if (CxAncestor* c = box.Host().FindCtrlByName(name, true))
                seen[name] = c->GetText();
        std::vector<CxAncestor*> affirms = Named(box, L"affirm");
        for (size_t i = 0; i < affirms.size(); ++i)
            seen[L"affirm" + std::to_wstring(i)] = affirms[i]->GetText();
        box.Dismiss();
        return true;
    });
    ShowMsgBox(kMsgBoxConfirm, 0, L"", L"Sure?", L"", L"");
    EXPECT_EQ(seen, (std::map<std::wstring, std::wstring> { { L"caption", L"Note" }, { L"warning", L"Sure?" },
                                                            { L"affirm0", L"OK" }, { L"cancel", L"Cancel" } }));
    ShowMsgBox(kMsgBoxConfirm, 0, L"Leave", L"Sure?", L"Yes", L"No");
    EXPECT_EQ(seen, (std::map<std::wstring, std::wstring> { { L"caption", L"Leave" }, { L"warning", L"Sure?" },
                                                            { L"affirm0", L"Yes" }, { L"cancel", L"No" } }));
    ShowMsgBox(kMsgBoxHostLeave, 0, L"", L"", L"End it", L"");
    EXPECT_EQ(seen[L"affirm0"], L"End it");
    EXPECT_EQ(seen[L"affirm1"], L"Leave");
    SetUiLanguage(kUiLangChinese);
    ShowMsgBox(kMsgBoxNotice, 0, L"", L"", L"", L"");
    EXPECT_EQ(seen[L"caption"], L"提示");
    EXPECT_EQ(seen[L"affirm0"], L"确 定");
}

TEST_F(MsgBoxTest, ClicksGiveTheOutcomesAndTheFlagsPersistBetweenBoxes)
{
    struct Row {
        const char* name;
        int style;
        const wchar_t* control;
        int index; // among the controls of that name
        bool result;
        bool affirmed;
        bool cancelled;
    } rows[] = {
        { "confirm: affirm", kMsgBoxConfirm, L"affirm", 0, true, true, false },
        { "confirm: cancel", kMsgBoxConfirm, L"cancel", 0, false, false, false },
        { "confirm: close", kMsgBoxConfirm, L"close", 0, false, false, true },
        { "host leave: end", kMsgBoxHostLeave, L"affirm", 0, true, true, false },
        { "host leave: leave", kMsgBoxHostLeave, L"affirm", 1, false, false, false },
        { "host leave: close", kMsgBoxHostLeave, L"close", 0, false, false, true },
        { "notice: affirm", kMsgBoxNotice, L"affirm", 0, true, true, false },
        { "no such style: close", 0x7000, L"close", 0, false, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetMsgBoxHook([&](MsgBox& box) {
            CxWndCallable click;
            box.SetOnShown([&](MsgBox& b) {
                click = [&b, &row] {
                    LayOut(b);
                    std::vector<CxAncestor*> controls = Named(b, row.control);
                    ASSERT_GT(controls.size(), static_cast<size_t>(row.index));
                    ClickAt(b.GetHwnd(), controls[row.index]->GetRect());
                };
                ui::PostMessage(b.GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&click), 0);
            });
            box.DoModal();
            EXPECT_EQ(box.GetHwnd(), 0u) << "the click ended the run";
            return true;
        });
        EXPECT_EQ(ShowMsgBox(row.style, 0, L"", L"text", L"", L""), row.result);
        EXPECT_EQ(MsgBox::IsAffirmed(), row.affirmed);
        EXPECT_EQ(MsgBox::IsCancelled(), row.cancelled);
    }
    // Nothing resets the flags when a box opens: a box answered by the hook without a choice keeps them.
    SetMsgBoxHook([](MsgBox&) { return true; });
    EXPECT_FALSE(ShowMsgBox(kMsgBoxConfirm, 0, L"", L"", L"", L""));
    EXPECT_TRUE(MsgBox::IsCancelled());
}

// What a 20 ms timer on the UI thread saw of a box's affirm button, each look
// in seconds after the box was shown (its countdown starts then). A loaded
// machine can hold the thread back: a look that did not happen is no evidence,
// so a count is checked against the looks on either side of its change.
struct AffirmLooks {
    static constexpr double kHeldSeconds = 0.1;
    struct Look {
        std::wstring text;
        double at;
        uint32_t thread;
    };
    // The looks at which the text changed (the first look included).
    std::vector<size_t> Changes() const
    {
        std::vector<size_t> changes;
        for (size_t i = 0; i < looks.size(); ++i)
            if (i == 0 || looks[i].text != looks[i - 1].text)
                changes.push_back(i);
        return changes;
    }
    // When the text seen at look `i` was set: after the last prompt look before
    // it, by look i. The first look after the thread was held (no look for
    // 0.1 s) runs before the overdue count, whose timer was due later than the
    // look's: it says nothing about the count.
    double ChangedAfter(size_t i) const
    {
        for (size_t k = i; k-- > 0;) {
            double before = k ? looks[k - 1].at : 0;
            if (looks[k].at - before <= kHeldSeconds)
                return looks[k].at;
        }
        return 0;
    }
    double ChangedBy(size_t i) const { return looks[i].at; }
    // Whether the thread was held for most of a second before look `i`: a
    // timer that missed a period while its thread was held gives one tick,
    // not two, so every later count comes a second late.
    bool HeldForATickBy(size_t i) const
    {
        for (size_t k = 0; k <= i && k < looks.size(); ++k) {
            if (looks[k].at - (k ? looks[k - 1].at : 0) >= 0.9)
                return true;
        }
        return false;
    }

    std::vector<Look> looks;
    double pressedAt { -1 };
    size_t looksAtPress { 0 };
};

// Watches the box's affirm button from its showing; `pressAfter` >= 0 clicks it
// at the first look past that many seconds.
void WatchAffirm(MsgBox& box, AffirmLooks& out, double pressAfter, uintptr_t& timer)
{
    static MsgBox* watched;
    static AffirmLooks* looks;
    static std::chrono::steady_clock::time_point shown;
    static double pressAt;
    watched = &box;
    looks = &out;
    shown = std::chrono::steady_clock::now();
    pressAt = pressAfter;
    timer = ui::SetTimer(0, 0, 20, [](ui::HWND, ui::UINT, uintptr_t, uint32_t) {
        CxAncestor* affirm = watched->Host().FindCtrlByName(L"affirm", true);
        if (!affirm)
            return;
        double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        looks->looks.push_back({ affirm->GetText(), at, sys::CurrentThreadId() });
        if (pressAt >= 0 && at > pressAt) {
            pressAt = -1;
            looks->pressedAt = at;
            looks->looksAtPress = looks->looks.size();
            LayOut(*watched);
            ClickAt(watched->GetHwnd(), affirm->GetRect());
        }
    });
}

TEST_F(MsgBoxTest, CountdownShowsFiveToOneOnTheUiThreadAndClosesItselfReportingNoChoice)
{
    // A count is due every second from the showing; one seen early is a fault,
    // and so is one not yet there at a look 0.4 s past its time.
    constexpr double kEarly = 0.05, kLate = 0.4;
    for (bool press : { false, true }) {
        SCOPED_TRACE(press ? "button pressed at 2.5 s" : "left alone");
        AffirmLooks seen;
        uintptr_t pollTimer = 0;
        double closedAt = 0;
        SetMsgBoxHook([&](MsgBox& box) {
            std::chrono::steady_clock::time_point shown;
            box.SetOnShown([&](MsgBox& b) {
                shown = std::chrono::steady_clock::now();
                WatchAffirm(b, seen, press ? 2.5 : -1, pollTimer);
            });
            box.DoModal();
            ui::KillTimer(0, pollTimer);
            closedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
            return true;
        });
        EXPECT_FALSE(ShowMsgBox(kMsgBoxCountdown, 0, L"", L"Sharing stops", L"Stop", L""));
        EXPECT_TRUE(MsgBox::IsCancelled());
        EXPECT_FALSE(MsgBox::IsAffirmed());
        ASSERT_FALSE(seen.looks.empty());
        const std::vector<size_t> changes = seen.Changes();
        for (size_t i = 0; i < changes.size(); ++i) {
            EXPECT_EQ(seen.looks[changes[i]].text, L"Stop(" + std::to_wstring(5 - i) + L")") << i;
            EXPECT_GE(seen.ChangedBy(changes[i]), i - kEarly) << i;
            if (!seen.HeldForATickBy(changes[i]))
                EXPECT_LE(seen.ChangedAfter(changes[i]), i + kLate) << i;
        }
        for (const auto& look : seen.looks)
            EXPECT_EQ(look.thread, sys::CurrentThreadId());
        if (press) {
            // The click is handled before the next count is due; only a thread held
            // up past that moment may see one more.
            ASSERT_GT(seen.pressedAt, 0);
            const auto later = std::count_if(changes.begin(), changes.end(), [&](size_t c) { return c >= seen.looksAtPress; });
            EXPECT_LE(later, 1) << "the press ends the box";
            EXPECT_LE(seen.looks.size(), seen.looksAtPress + 25) << "the box was open half a second after the press";
            continue;
        }
        ASSERT_EQ(changes.size(), 5u);
        EXPECT_GE(closedAt, 5.0 - kEarly);
        if (!seen.HeldForATickBy(seen.looks.size() - 1))
            EXPECT_LE(seen.looks.back().at, 5.0 + kLate) << "the box was still open";
    }
    // Without a label the button keeps its text and the box still goes after 5 s.
    AffirmLooks seen;
    uintptr_t pollTimer = 0;
    double closedAt = 0;
    SetMsgBoxHook([&](MsgBox& box) {
        std::chrono::steady_clock::time_point shown;
        box.SetOnShown([&](MsgBox& b) {
            shown = std::chrono::steady_clock::now();
            WatchAffirm(b, seen, -1, pollTimer);
        });
        box.DoModal();
        ui::KillTimer(0, pollTimer);
        closedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        return true;
    });
    EXPECT_FALSE(ShowMsgBox(kMsgBoxCountdown, 0, L"", L"", L"", L""));
    ASSERT_FALSE(seen.looks.empty());
    EXPECT_EQ(seen.Changes().size(), 1u);
    EXPECT_EQ(seen.looks.front().text, L"OK");
    EXPECT_GE(closedAt, 5.0 - 0.05);
    if (!seen.HeldForATickBy(seen.looks.size() - 1))
        EXPECT_LE(seen.looks.back().at, 5.0 + 0.4) << "the box was still open";
}

TEST_F(MsgBoxTest, CustomRowPlacesButtonsFromTheRightEdgeOrTheLeftEdge)
{
    for (int align : { 0, 1 }) {
        SCOPED_TRACE(align);
        MsgBoxButtons row;
        row.align = align;
        row.start = 30;
        row.bottom = 40;
        row.gap = 10;
        // Empty labels: the widths are the paddings, 80 and 100.
        row.AddButton(L"", 0, 40, {});
        row.AddButton(L"", 1, 50, {});
        MsgBox box(0);
        box.SetButtons(row);
        RunWith(box, [&](MsgBox& b) {
            std::vector<CxAncestor*> buttons;
            for (CxAncestor* c : b.Host().Controls())
                if (c->GetName().empty() && dynamic_cast<CxButton*>(c) && !dynamic_cast<CxTab*>(c))
                    buttons.push_back(c);
            ASSERT_EQ(buttons.size(), 2u);
            EXPECT_EQ(buttons[0]->GetRect().Width(), 80);
            EXPECT_EQ(buttons[1]->GetRect().Width(), 100);
            for (CxAncestor* c : buttons) {
                EXPECT_EQ(c->GetRect().bottom, kH - 40);
                EXPECT_EQ(c->GetRect().Height(), 35);
            }
            if (align == 0) {
                EXPECT_EQ(kW - buttons[0]->GetRect().right, 30);
                EXPECT_EQ(kW - buttons[1]->GetRect().right, 120);
            } else {
                EXPECT_EQ(buttons[0]->GetRect().left, 30);
                EXPECT_EQ(buttons[1]->GetRect().left, 120);
            }
            b.Cancel();
        });
    }
}

TEST_F(MsgBoxTest, CustomKindsColourTheirStates)
{
    constexpr uint32_t W = 0xFEFFFFFF, B = 0xFE2081EB, R = 0xFEDE353D, T = 0;
    struct Row {
        int kind;
        uint32_t bk[4];
        uint32_t text[4];
    } rows[] = {
        { 0, { T, T, T, T }, { 0xFE666666, 0xFE666666, 0xFE666666, 0xFE666666 } },
        { 1, { T, T, T, T }, { 0xFE333333, 0xFE333333, 0xFE333333, 0xFE333333 } },
        { 2, { T, R, R, T }, { R, W, W, R } },
        { 3, { T, B, B, T }, { B, W, W, B } },
        { 4, { 0xCB2081EB, B, B, B }, { W, W, W, W } },
        { 5, { 0xCBDE353D, R, R, R }, { W, W, W, W } },
    };
    MsgBoxButtons buttons;
    for (const Row& row : rows)
        buttons.AddButton(L"K" + std::to_wstring(row.kind), row.kind, 10, {});
    MsgBox box(0);
    box.SetButtons(buttons);
    std::vector<CxButton*> made;
    for (CxAncestor* c : box.Host().Controls())
        if (auto* b = dynamic_cast<CxButton*>(c); b && b->GetText().rfind(L"K", 0) == 0)
            made.push_back(b);
    ASSERT_EQ(made.size(), std::size(rows));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(rows[i].kind);
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(made[i]->GetStateColor(s), rows[i].bk[s]) << "state " << s;
            EXPECT_EQ(made[i]->GetTextColor(s).value, rows[i].text[s]) << "state " << s;
        }
    }
}

// The check box test's steps: each runs, then the next waits a whole period
// from its end, so two clicks never come closer than the period.
constexpr uint32_t kCheckStepMs = 600;
std::function<void()> g_checkStep;
void CheckStepThenWait(ui::HWND, ui::UINT, uintptr_t id, uint32_t)
{
    g_checkStep();
    ui::SetTimer(0, id, kCheckStepMs, &CheckStepThenWait);
}

TEST_F(MsgBoxTest, CheckBoxWithAnActionTogglesItsIconAndTheBoxStaysOpen)
{
    int actions = 0;
    MsgBoxButtons row;
    row.AddButton(L"Do not ask again", kMsgBoxCheckKind, 0, [&] { ++actions; }, 0);
    std::vector<int> icons;
    bool openAfterClicks = false;
    bool result = true;
    // A step looks at the icon, then clicks; the next comes 600 ms after it ended
    // (past the double-click time), however late this one ran.
    int steps = 0;
    uintptr_t timer = 0;
    SetMsgBoxHook([&](MsgBox& box) {
        box.SetOnShown([&](MsgBox& b) {
            g_checkStep = [&] {
                LayOut(b);
                CxButton* check = nullptr;
                for (CxAncestor* c : b.Host().Controls())
                    if (c->GetText() == L"Do not ask again")
                        check = dynamic_cast<CxButton*>(c);
                ASSERT_TRUE(check);
                EXPECT_EQ(check->GetRect(), CxRect(45, 154, kW - 30, 214));
                icons.push_back(IconId(check, 0));
                if (++steps <= 3) {
                    ClickAt(b.GetHwnd(), check->GetRect());
                    return;
                }
                openAfterClicks = ui::IsWindow(b.GetHwnd());
                ClickAt(b.GetHwnd(), b.Host().FindCtrlByName(L"close", true)->GetRect());
            };
            timer = ui::SetTimer(0, 0, kCheckStepMs, &CheckStepThenWait);
        });
        box.DoModal();
        ui::KillTimer(0, timer);
        return true;
    });
    result = ShowCustomMsgBox(0, MsgBoxTexts { L"Title", L"Body" }, row);
    EXPECT_EQ(actions, 3);
    EXPECT_EQ(icons, (std::vector<int> { 4608, 4609, 4608, 4609 }));
    EXPECT_TRUE(openAfterClicks);
    EXPECT_FALSE(result);
    EXPECT_TRUE(MsgBox::IsCancelled());

    // A check box that starts checked shows 4609; without an action a click closes the box.
    MsgBoxButtons checked;
    checked.AddButton(L"Checked", kMsgBoxCheckKind, 0, {}, 1);
    SetMsgBoxHook([&](MsgBox& box) {
        CxWndCallable click;
        box.SetOnShown([&](MsgBox& b) {
            click = [&] {
                LayOut(b);
                for (CxAncestor* c : b.Host().Controls())
                    if (c->GetText() == L"Checked") {
                        icons = { IconId(dynamic_cast<CxButton*>(c), 0) };
                        ClickAt(b.GetHwnd(), c->GetRect());
                    }
            };
            ui::PostMessage(b.GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&click), 0);
        });
        box.DoModal();
        EXPECT_EQ(box.GetHwnd(), 0u);
        return true;
    });
    EXPECT_FALSE(ShowCustomMsgBox(0, MsgBoxTexts {}, checked));
    EXPECT_EQ(icons, (std::vector<int> { 4609 }));
    EXPECT_TRUE(MsgBox::IsCancelled());
}

TEST_F(MsgBoxTest, CustomButtonRunsItsActionThenCancels)
{
    std::vector<std::string> order;
    MsgBoxButtons row;
    row.AddButton(L"Leave", 4, 20, [&] { order.push_back(std::string("action, affirmed ") + (MsgBox::IsAffirmed() ? "1" : "0")); });
    SetMsgBoxHook([&](MsgBox& box) {
        CxWndCallable click;
        box.SetOnShown([&](MsgBox& b) {
            click = [&] {
                LayOut(b);
                for (CxAncestor* c : b.Host().Controls())
                    if (c->GetText() == L"Leave")
                        ClickAt(b.GetHwnd(), c->GetRect());
            };
            ui::PostMessage(b.GetHwnd(), kMsgRunOnThread, reinterpret_cast<ui::WPARAM>(&click), 0);
        });
        box.DoModal();
        order.push_back("ended");
        return true;
    });
    EXPECT_FALSE(ShowCustomMsgBox(0, MsgBoxTexts {}, row));
    EXPECT_TRUE(MsgBox::IsCancelled());
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[1], "ended");
}

// ---- The prompt ----

class HeldClock {
public:
    HeldClock() { sys::SetTestClock([this] { return m_now; }); }
    ~HeldClock() { sys::SetTestClock({}); }
    void Advance(uint64_t ms) { m_now += ms; }
    void Run(uint64_t ms)
    {
        for (uint64_t i = 0; i < ms; i += 10) {
            m_now += 10;
            Pump();
        }
    }

private:
    uint64_t m_now { 50'000'000 };
};

ui::RECT WindowRect(ui::HWND hwnd)
{
    ui::RECT r {};
    ui::GetWindowRect(hwnd, &r);
    return r;
}

TEST_F(MsgBoxTest, PromptReplacesTheLastOneAndGoesThreeSecondsAfterItWasMade)
{
    HeldClock clock;
    CxCoreUi parent;
    ASSERT_TRUE(parent.Create(0, CxRect(200, 100, 1000, 700), L"parent", ui::WS_POPUP | ui::WS_VISIBLE, 0));

    ShowPromptMsgBox(parent.GetHwnd(), L"");
    std::weak_ptr<PromptMsgBox> first = CurrentPrompt();
    ui::HWND firstWnd = CurrentPrompt()->GetHwnd();
    // Empty: 300 x 55, centred over the parent.
    EXPECT_EQ(WindowRect(firstWnd), (ui::RECT { 600 - 150, 400 - 27, 600 + 150, 400 + 28 }));
    EXPECT_TRUE(ui::IsWindowVisible(firstWnd));
    EXPECT_EQ(CurrentPrompt()->TextControl()->GetText(), L"");

    clock.Run(1000);
    ShowPromptMsgBox(parent.GetHwnd(), L"Invitation sent");
    EXPECT_TRUE(first.expired()) << "a new prompt ends the last one at once";
    EXPECT_FALSE(ui::IsWindow(firstWnd));
    std::weak_ptr<PromptMsgBox> second = CurrentPrompt();
    ui::HWND secondWnd = CurrentPrompt()->GetHwnd();
    const int textWidth = CurrentPrompt()->TextControl()->GetRect().Width();
    EXPECT_GT(textWidth, 0);
    ui::RECT r = WindowRect(secondWnd);
    EXPECT_EQ(r.Width(), textWidth + 10);
    EXPECT_EQ(r.Height(), 55);
    EXPECT_EQ((r.left + r.right) / 2, 600);

    clock.Run(2900);
    EXPECT_TRUE(ui::IsWindow(secondWnd));
    clock.Run(200);
    EXPECT_FALSE(ui::IsWindow(secondWnd)) << "3 s after it was made";
    EXPECT_FALSE(CurrentPrompt());
    clock.Run(100);
    EXPECT_TRUE(second.expired()) << "released once its window went";
    parent.Destroy();
}

TEST_F(MsgBoxTest, PromptOutlivesItsTimerHandler)
{
    HeldClock clock;
    ShowPromptMsgBox(0, L"x");
    std::weak_ptr<PromptMsgBox> prompt = CurrentPrompt();
    ui::HWND hwnd = CurrentPrompt()->GetHwnd();
    bool aliveAtClose = false;
    // The first WM_CLOSE that reaches the window after the timer: the object must still be there.
    ui::MSG m;
    for (int i = 0; i < 400 && ui::IsWindow(hwnd); ++i) {
        clock.Advance(10);
        while (ui::PeekMessage(&m, 0, 0, 0, ui::PM_REMOVE)) {
            if (m.message == ui::WM_CLOSE && m.hwnd == hwnd)
                aliveAtClose = !prompt.expired();
            ui::DispatchMessage(&m);
        }
    }
    EXPECT_TRUE(aliveAtClose);
    EXPECT_FALSE(ui::IsWindow(hwnd));
    clock.Run(100);
    EXPECT_TRUE(prompt.expired());
}

} // namespace
