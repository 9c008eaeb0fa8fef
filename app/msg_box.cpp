/*
 * Builds modal message boxes and a self-closing toast from drawn controls. ShowMsgBox and
 * ShowCustomMsgBox make a MsgBox, build its frame and buttons, set the texts and then offer it to
 * the hook or run it. The buttons end a box through End, which leaves the outcome in two flags
 * that the Show functions read after the run. Texts are found by control name, so they can be set
 * only once the frame exists. The toast has its own window and timer, and CurrentPrompt holds it
 * until it ends or another replaces it.
 */
#include "app/msg_box.h"

#include "app/language.h"

#include "uilib/controls/button.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/base/text.h"

#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/monitor.h"
#include "platform/ui/timer.h"
#include "platform/ui/window.h"

#include <memory>
#include <algorithm>
#include <mutex>
#include <utility>

namespace {

constexpr uint32_t kDarkText = 0xFE333333;
constexpr uint32_t kWhite = 0xFEFFFFFF;
constexpr uint32_t kGreyText = 0xFE666666;
constexpr uint32_t kLightGrey = 0xFEC8C8C8;
constexpr uint32_t kHintGrey = 0xFE999999;
constexpr uint32_t kBlue = 0xFE2081EB;
constexpr uint32_t kRed = 0xFEDE353D;
constexpr uint32_t kTransparent = 0;
// The solid kinds' normal state: the colour's alpha times 0.8, truncated.
constexpr uint32_t kBlueSoft = 0xCB2081EB;
// 0xFE is 254; times 0.8 gives 203.2, cut to 203 or 0xCB, and the colour bytes stay those of kRed.
constexpr uint32_t kRedSoft = 0xCBDE353D;

constexpr int kDialogWidth = 501;
constexpr int kDialogHeight = 220;
constexpr int kButtonHeight = 35;
constexpr int kCentredOneLine = 37;
constexpr uint32_t kBoxExStyle = ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW | ui::WS_EX_NOACTIVATE;
constexpr uint32_t kPromptBackground = 0x01FFFFFE;
constexpr int kPromptWidth = 300;
constexpr int kPromptHeight = 55;
constexpr int kPromptTextFormat = 0x8025;
constexpr int kPromptImage = 2382;

// Shared by every box, never reset when one opens; read on the UI thread
// after a box ended.
bool g_affirmed = false;
// Tells a cancel from a dismissal: g_affirmed is false after both, this one is true only after the
// cancel.
bool g_cancelled = false;

std::mutex g_hookMutex;
MsgBoxHook g_hook;

// Returns a copy, so the hook runs with the mutex free and may itself call SetMsgBoxHook without a
// deadlock.
MsgBoxHook CurrentHook()
{
    std::lock_guard guard(g_hookMutex);
    return g_hook;
}

int Scaled(int v) { return UiLib::ScaleByDpi(v); }

CxRect ScaledRect(int l, int t, int r, int b) { return CxRect(Scaled(l), Scaled(t), Scaled(r), Scaled(b)); }

// One button of a fixed style.
struct StyleButton {
    const wchar_t* name;
    int width;
    // Negative left and top values count back from the right and bottom edges.
    CxRect layout;
    int images[3];
    uint32_t textColor;
    // Key of the text in the "msgbox" section of the language resource; the caller's own text may
    // replace it later.
    const wchar_t* key;
    bool affirms;   // Affirm on press, else Dismiss
    bool onPress;   // the handler is the press, not the click
    bool fitted;    // a fixed size, padding 7 and the text fitted
};

// Describes the buttons of a style as data, which SetStyle turns into controls in the order of the
// list.
std::vector<StyleButton> ButtonsOf(int style)
{
    const StyleButton affirm { L"affirm", 115, CxRect(-246, -65, 0, 0), { 2120, 2122, 2121 }, kWhite, L"MB_YES", true, true, false };
    switch (style) {
    case kMsgBoxConfirm:
        // From the right edge, affirm spans 246 to 131 and cancel 111 to 31, which leaves a gap of
        // 20 between them.
        return { affirm,
                 { L"cancel", 80, CxRect(-111, -65, 0, 0), { 2123, 2125, 2124 }, kDarkText, L"MB_NO", false, false, false } };
    case kMsgBoxHostLeave:
        // Both buttons carry the name "affirm", so SetAffirm changes just the one found first.
        // MB_EXIT ends in Affirm, MB_LEAVE in Dismiss and the close button in Cancel, so the two
        // result flags together tell the three apart.
        return { { L"affirm", 115, CxRect(-282, -65, 0, 0), { 2126, 2128, 2127 }, kWhite, L"MB_EXIT", true, true, false },
                 { L"affirm", 115, CxRect(-149, -65, 0, 0), { 2120, 2122, 2121 }, kWhite, L"MB_LEAVE", false, true, true } };
    case kMsgBoxNotice:
    case kMsgBoxCountdown: {
        // The confirm style's affirm button, moved to stand alone: it spans 147 to 32 from the
        // right edge.
        StyleButton one = affirm;
        one.layout = CxRect(-147, -65, 0, 0);
        return { one };
    }
    default:
        return {};
    }
}

// Each switch says whether its colours are applied at all. A false one leaves the control's own
// setting, which is not the same as applying colour 0.
struct KindColours {
    bool border;
    uint32_t borderColor;
    bool backgrounds;
    uint32_t bk[4];
    bool texts;
    uint32_t text[4];
};

// Index 0 is the normal state. Kind 2, for example, shows red text on a transparent ground there
// and white text on red at indexes 1 and 2. An unknown kind gets no colours of its own.
KindColours ColoursOf(int kind)
{
    switch (kind) {
    case 0: return { true, kLightGrey, false, {}, true, { kGreyText, kGreyText, kGreyText, kGreyText } };
    case 1: return { true, kBlue, false, {}, true, { kDarkText, kDarkText, kDarkText, kDarkText } };
    case 2: return { true, kRed, true, { kTransparent, kRed, kRed, kTransparent }, true, { kRed, kWhite, kWhite, kRed } };
    case 3: return { true, kBlue, true, { kTransparent, kBlue, kBlue, kTransparent }, true, { kBlue, kWhite, kWhite, kBlue } };
    case 4: return { false, 0, true, { kBlueSoft, kBlue, kBlue, kBlue }, true, { kWhite, kWhite, kWhite, kWhite } };
    case 5: return { false, 0, true, { kRedSoft, kRed, kRed, kRed }, true, { kWhite, kWhite, kWhite, kWhite } };
    case kMsgBoxCheckKind: return { false, 0, false, {}, true, { kHintGrey, kHintGrey, kHintGrey, kHintGrey } };
    default: return { false, 0, false, {}, false, {} };
    }
}

// The same picture goes to all four states, so the mark changes with the check state alone and not
// with the pointer.
void SetCheckIcon(CxButton* button, bool checked)
{
    const int icon = checked ? 4609 : 4608;
    button->SetIconImages(5, icon, L"PNG", icon, L"PNG", icon, L"PNG", icon, L"PNG");
}

// Prompts whose timer ended them: released by a thread timer once their
// window has handled WM_CLOSE, never inside their own timer handler.
thread_local std::vector<std::shared_ptr<PromptMsgBox>> t_retiredPrompts;

// Every call of SetTimer without a window makes a new timer that would repeat, so it is ended by
// the id it came with. When two are pending, the first call releases all that is listed and the
// second finds the list empty.
void ReleaseRetiredPrompts(ui::HWND, ui::UINT, uintptr_t id, uint32_t)
{
    ui::KillTimer(0, id);
    std::vector<std::shared_ptr<PromptMsgBox>> retired;
    // Emptied before the prompts are destroyed, so a message handled during their destruction can
    // add to the list without disturbing the one being cleared.
    retired.swap(t_retiredPrompts);
}

} // namespace

// The order of calls is the order of the row: with align 0 the first button added stands furthest
// right, otherwise furthest left.
void MsgBoxButtons::AddButton(const std::wstring& text, int kind, int padding, std::function<void()> action, int state)
{
    MsgBoxButton button;
    button.kind = kind;
    button.state = state;
    button.padding = padding;
    button.text = text;
    button.action = std::move(action);
    buttons.push_back(std::move(button));
}

bool MsgBoxHost::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                      ui::LRESULT& result, uint32_t mapId)
{
    // Other timer ids belong to the dialog host and go on to it. The test of onTimer matters
    // because calling an empty std::function throws.
    if (mapId == 0 && msg == ui::WM_TIMER && wParam == kMsgBoxCountdownTimer && onTimer) {
        onTimer(static_cast<uintptr_t>(wParam));
        result = 0;
        return true;
    }
    return CxDlgHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

MsgBox::MsgBox(ui::HWND parent)
    : m_parent(parent)
{
    // Loaded before any control exists, because BuildFrame and SetStyle take their texts from it.
    m_texts.Load(UiLib::Utf8ToWide(LanguageResourceFor(GetUiLanguage())), L"msgbox");
    m_host.SetOwnerWnd(parent);
    m_host.SetDrawBorder(true);
    m_host.SetMovable(true);
    m_host.SetRoundCorner(true);
    // The handlers hold a plain pointer to the box; that works because the box owns the host and
    // destroys its window first.
    m_host.onTimer = [this](uintptr_t id) { OnTimer(id); };
    m_host.SetInitHook([this](CxCoreDlg*) { OnInit(); });
}

MsgBox::~MsgBox()
{
    // The host goes first with the controls it owns; the title bar is only listed there.
    m_host.Destroy();
    m_host.DetachCtrl(&m_titleBar);
    // A box the hook answered never had a window to take its controls along.
    m_host.RemoveAllCtrls();
}

// Controls are added from back to front, a later one lying above an earlier one: shadow, body,
// title bar, warning text, and then the buttons of the caller. It runs once for a box, from
// SetStyle or SetButtons, so a box takes one of the two.
void MsgBox::BuildFrame()
{
    m_host.SetSize(ui::SIZE { kDialogWidth, kDialogHeight }, true);

    auto* shadow = new CxTab;
    shadow->SetStateImages(2515, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    shadow->SetImageDrawMode(6);
    shadow->SetAnchors(kAnchorStretchRight | kAnchorStretchBottom);
    m_host.AddCtrl(shadow, true);

    auto* body = new CxTab;
    body->SetStateImages(2129, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    body->SetImageDrawMode(4);
    body->SetLayoutRect(CxRect(6, 6, -6, -6), true);
    m_host.AddCtrl(body, true);

    m_titleBar.SetStateImages(2130, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    m_titleBar.Create(0, CxRect(0, 0, 0, 0), 0);
    m_titleBar.SetOptionFlag(true);
    m_titleBar.SetLayoutRect(CxRect(7, 5, -6, 0), true);
    // False leaves the ownership with MsgBox: the title bar is a member, and a host that deleted
    // it would free memory that was never allocated by itself.
    m_host.AddCtrl(&m_titleBar, false);

    auto close = std::make_unique<CxButton>();
    close->SetName(L"close");
    close->OnLButtonUp([this] { Cancel(); });
    close->SetStateImages(2005, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    close->Create(0, CxRect(0, 0, 0, 0), 0);
    close->SetLayoutRect(CxRect(-25, 10, 0, 0), true);
    m_titleBar.Add(std::move(close));

    auto caption = std::make_unique<CxStatic>();
    caption->SetName(L"caption");
    caption->Create(0, CxRect(0, 0, 0, 0), 0);
    caption->SetFontSize(16);
    caption->SetTextColor(kDarkText);
    caption->SetText(m_texts.Get(L"MB_HINT"), true);
    caption->SetLayoutRect(CxRect(17, 0, 0, 0), true);
    caption->SetAnchors(kAnchorCenterV);
    m_titleBar.Add(std::move(caption));

    auto* warning = new CxStatic;
    warning->SetName(L"warning");
    warning->Create(0, CxRect(0, 0, 410, 75), 0);
    // The text covers 30 to 440 across and 78 to 153 down, just above the fixed buttons, whose top
    // is at 220 - 65 = 155.
    warning->SetLayoutRect(CxRect(30, 78, 0, 0), true);
    warning->SetTextColor(kDarkText);
    warning->SetTextFormat(0x05050000);
    warning->SetOptionFlag(true);
    warning->SetFontSize(14);
    m_host.AddCtrl(warning, true);
}

// Last step of both builders, after the buttons are in; it takes back the border that the
// constructor switched on.
void MsgBox::FinishFrame()
{
    m_host.SetLayered(true);
    m_host.SetDrawBorder(false);
}

void MsgBox::SetStyle(int style)
{
    m_style = style;
    BuildFrame();
    for (const StyleButton& b : ButtonsOf(style)) {
        auto* button = new CxButton;
        button->SetName(b.name);
        button->SetStateImages(b.images[0], L"PNG", b.images[1], L"PNG", b.images[2], L"PNG", -1, L"PNG");
        button->Create(0, CxRect(0, 0, b.width, kButtonHeight), 0);
        button->SetImageDrawMode(4);
        button->SetTextFormat(kCentredOneLine);
        button->SetFontSize(16);
        button->SetTextColors(b.textColor, 0, 0, 0, true);
        if (b.fitted) {
            // Size and padding are handed over in device pixels: at 200 per cent, 115 by 35
            // becomes 230 by 70.
            button->SetFixedSize(CxPoint(Scaled(b.width), Scaled(kButtonHeight)));
            button->SetTextPadding(ScaledRect(7, 0, 7, 0));
        }
        button->SetText(m_texts.Get(b.key), b.fitted);
        button->SetLayoutRect(b.layout, true);
        std::function<void()> handler = b.affirms ? std::function<void()>([this] { Affirm(); })
                                                  : std::function<void()>([this] { Dismiss(); });
        if (b.onPress)
            button->OnLButtonDown(std::move(handler));
        else
            button->OnLButtonUp(std::move(handler));
        m_host.AddCtrl(button, true);
    }
    FinishFrame();
}

// Makes one button of a custom row. pos is the running distance from the row's edge in device
// pixels and passes from call to call; a check box leaves it as it is.
void MsgBox::AddCustomButton(const MsgBoxButton& element, const MsgBoxButtons& row, int& pos)
{
    auto* button = new CxButton;
    button->SetTextPadding(ScaledRect(element.padding, 0, element.padding, 0));
    button->Create(0, CxRect(0, 0, 0, row.height), 0);
    button->SetTextFormat(kCentredOneLine);
    button->SetBorderStyle(2, 5, false);
    button->SetFontSize(14);
    button->SetText(element.text, true);
    std::function<void()> action = element.action;
    // The action runs while the box is still open, and Cancel then writes the flags last. A button
    // of the row therefore leaves IsAffirmed false, and the action itself has to carry the user's
    // choice to the caller.
    if (action)
        button->OnLButtonUp([this, action] {
            action();
            Cancel();
        });
    else
        button->OnLButtonUp([this] { Cancel(); });

    const KindColours colours = ColoursOf(element.kind);
    if (colours.border)
        button->SetBorder(colours.borderColor, false);
    if (colours.backgrounds)
        button->SetStateColors(colours.bk[0], colours.bk[1], colours.bk[2], colours.bk[3]);
    if (colours.texts)
        button->SetTextColors(colours.text[0], colours.text[1], colours.text[2], colours.text[3], true);

    if (element.kind == kMsgBoxCheckKind) {
        button->SetFontSize(12);
        button->SetTextFormat(0);
        SetCheckIcon(button, element.state != 0);
        button->ScaleIconRect(CxRect(0, 3, 0, 0));
        button->SetLayoutRect(CxRect(45, 154, -30, 214), false);
        // The control id serves as the check state: 0 is unchecked, anything else checked.
        button->SetId(element.state);
        button->SetTextPadding(ScaledRect(20, 0, 1, 0));
        // The action runs before the flip and is not told the state, so it has to keep its own.
        // From 0, a click runs the action, then sets the id to 1 and shows icon 4609; the next one
        // goes back to 0 and 4608.
        if (action)
            button->OnLButtonUp([action, button] {
                action();
                const bool checked = button->GetId() == 0;
                button->SetId(checked ? 1 : 0);
                SetCheckIcon(button, checked);
                button->Invalidate();
            });
        m_host.AddCtrl(button, true);
        return;
    }

    // Measured only now, because the width depends on the text, font and padding set above.
    const int w = button->GetLayoutWidth();
    const int h = button->GetLayoutHeight(button->GetRect());
    const int b = Scaled(row.bottom);
    const int g = Scaled(row.gap);
    // With start 20, gap 10 and widths 80 and 100 at normal scale, align 0 puts the left edges at
    // -100 and -210: the second button ends at -110, 10 short of the first. From the left, the
    // same two start at 20 and 110.
    if (row.align == 0) {
        pos += w;
        button->SetLayoutRect(CxRect(-pos, -(b + h), 0, 0), false);
        pos += g;
    } else {
        button->SetLayoutRect(CxRect(pos, -(b + h), 0, 0), false);
        pos += g + w;
    }
    m_host.AddCtrl(button, true);
}

void MsgBox::SetButtons(const MsgBoxButtons& buttons)
{
    BuildFrame();
    int pos = Scaled(buttons.start);
    // A check box's rectangle reaches under the button row: added first, so
    // the row's buttons lie above it and the pointer over one reaches it.
    for (bool checks : { true, false })
        for (const MsgBoxButton& element : buttons.buttons)
            if ((element.kind == kMsgBoxCheckKind) == checks)
                AddCustomButton(element, buttons, pos);
    FinishFrame();
}

void MsgBox::SetNamedText(const wchar_t* name, const std::wstring& text, bool fit)
{
    CxAncestor* control = m_host.FindCtrlByName(name, true);
    if (!control)
        return;
    // Only the caption asks for a fit, so its control follows the text; the other controls keep
    // their size. The refresh applies the new layout at once.
    control->SetText(text, fit);
    control->MarkLayoutDirtyAndRefresh();
}

void MsgBox::SetCaption(const std::wstring& text) { SetNamedText(L"caption", text, true); }
void MsgBox::SetWarning(const std::wstring& text) { SetNamedText(L"warning", text, false); }
void MsgBox::SetAffirm(const std::wstring& text) { SetNamedText(L"affirm", text, false); }
void MsgBox::SetCancel(const std::wstring& text) { SetNamedText(L"cancel", text, false); }

void MsgBox::SetCountdown(const std::wstring& label)
{
    // Only noted here, since the window and its timer do not exist before the run; OnInit starts
    // the timer. The countdown therefore has to be set before the box is shown.
    m_countdownOn = true;
    m_countdownLabel = label;
    m_countdown = kMsgBoxCountdownSeconds;
    // The first count shows from the opening; the timer of the window takes the rest.
    OnTimer(kMsgBoxCountdownTimer);
}

void MsgBox::OnInit()
{
    if (m_countdownOn)
        ui::SetTimer(GetHwnd(), kMsgBoxCountdownTimer, 1000);
    if (m_onShown)
        m_onShown(*this);
}

void MsgBox::OnTimer(uintptr_t id)
{
    if (id != kMsgBoxCountdownTimer)
        return;
    // From 5, the call in SetCountdown shows (5) and leaves 4, four ticks show (4) to (1) and
    // leave 0, and the fifth tick cancels. The count also falls when the label is empty, so the
    // box still closes in time.
    if (m_countdown > 0) {
        if (!m_countdownLabel.empty())
            SetAffirm(m_countdownLabel + L"(" + std::to_wstring(m_countdown) + L")");
        --m_countdown;
        return;
    }
    ui::KillTimer(GetHwnd(), kMsgBoxCountdownTimer);
    Cancel();
}

void MsgBox::DoModal()
{
    // Set before the window is created by the run. ShowModeless does not set it, so a modeless box
    // opens without these styles.
    m_host.SetExStyle(kBoxExStyle);
    m_host.RunModal(m_parent);
}

// Returns while the box is still up, so the caller has to keep the MsgBox alive: its destructor
// takes the window away.
void MsgBox::ShowModeless()
{
    ui::HWND hwnd = m_host.Create(m_parent);
    if (!hwnd)
        return;
    CenterWindowOver(hwnd, m_parent);
    ui::ShowWindow(hwnd, ui::SW_SHOW);
}

void MsgBox::End(bool affirmed, bool cancelled, bool ok)
{
    // The flags come before the window test, so a hook can answer a box that never had a window
    // and the result still counts.
    g_affirmed = affirmed;
    g_cancelled = cancelled;
    if (!GetHwnd() || !ui::IsWindow(GetHwnd()))
        return;
    if (ok)
        m_host.EndOk();
    else
        m_host.EndCancel();
}

void MsgBox::Affirm() { End(true, false, true); }
void MsgBox::Cancel() { End(false, true, false); }
void MsgBox::Dismiss() { End(false, false, false); }
bool MsgBox::IsAffirmed() { return g_affirmed; }
bool MsgBox::IsCancelled() { return g_cancelled; }

MsgBoxHook SetMsgBoxHook(MsgBoxHook hook)
{
    std::lock_guard guard(g_hookMutex);
    // The swap leaves the earlier hook in the parameter, so it is returned and not destroyed under
    // the lock.
    std::swap(g_hook, hook);
    return hook;
}

namespace {

// A hook that returns true should have called Affirm, Cancel or Dismiss first: the flags are not
// reset for a new box and would still hold the last one's result. One that returns false has only
// looked, and the box runs as usual.
void Run(MsgBox& box)
{
    MsgBoxHook hook = CurrentHook();
    if (hook && hook(box))
        return;
    box.DoModal();
}

} // namespace

bool ShowMsgBox(int style, ui::HWND parent, std::wstring caption, std::wstring warning, std::wstring affirm,
                std::wstring cancel)
{
    auto box = std::make_shared<MsgBox>(parent);
    box->SetStyle(style);
    // Set even when empty, because the frame gives the warning no text; the caption and the
    // buttons have one from the resource, which an empty argument keeps.
    box->SetWarning(warning);
    if (!caption.empty())
        box->SetCaption(caption);
    if (!affirm.empty())
        box->SetAffirm(affirm);
    if (!cancel.empty())
        box->SetCancel(cancel);
    if (style == kMsgBoxCountdown) {
        // The affirm text becomes the countdown label: "OK" shows as "OK(5)" at first.
        box->SetCountdown(affirm);
        Run(*box);
        // The notice reports no choice, also when its button ended it early.
        g_affirmed = false;
        g_cancelled = true;
    } else {
        Run(*box);
    }
    return MsgBox::IsAffirmed();
}

bool ShowCustomMsgBox(ui::HWND parent, const MsgBoxTexts& texts, const MsgBoxButtons& buttons)
{
    auto box = std::make_shared<MsgBox>(parent);
    box->SetButtons(buttons);
    // Unlike in ShowMsgBox, an empty caption here replaces the one from the resource.
    box->SetCaption(texts.caption);
    box->SetWarning(texts.warning);
    Run(*box);
    return MsgBox::IsAffirmed();
}

// ---- The prompt ----

void CenterWindowOver(ui::HWND window, ui::HWND over)
{
    std::vector<ui::MonitorDesc> monitors = ui::GetMonitors();
    // Without a window to centre over, the monitor is that of the window itself; an index outside
    // the list falls back to the primary work area.
    int index = ui::MonitorIndexOfWindow(over ? over : window);
    ui::RECT area = index >= 0 && index < static_cast<int>(monitors.size()) ? monitors[index].workArea
                                                                            : ui::PrimaryWorkArea();
    ui::RECT target = area;
    if (over && ui::IsWindowVisible(over) && !ui::IsIconic(over))
        ui::GetWindowRect(over, &target);
    ui::RECT w {};
    ui::GetWindowRect(window, &w);
    int x = (target.left + target.right) / 2 - w.Width() / 2;
    int y = (target.top + target.bottom) / 2 - w.Height() / 2;
    // The minimum pulls the window back from the right edge and the maximum then has the last
    // word, so one wider than the area starts at its left edge. In an area from 0 to 1920, a
    // window of 501 centred on 1900 would start at 1650 and is moved to 1419.
    x = std::max(area.left, std::min(x, area.right - w.Width()));
    y = std::max(area.top, std::min(y, area.bottom - w.Height()));
    ui::SetWindowPos(window, 0, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// Returns a reference to the one stored pointer, so callers replace or clear the prompt through
// it.
std::shared_ptr<PromptMsgBox>& CurrentPrompt()
{
    static std::shared_ptr<PromptMsgBox> prompt;
    return prompt;
}

// Done here and not left to the base: once this destructor ends, messages of the closing window
// would no longer reach this class's overrides.
PromptMsgBox::~PromptMsgBox() { Destroy(); }

bool PromptMsgBox::Create()
{
    ui::HWND hwnd = CxCoreUi::Create(m_owner, CxRect(0, 0, kPromptWidth, kPromptHeight), L"", ui::WS_POPUP | ui::WS_VISIBLE,
                                     ui::WS_EX_TOPMOST | ui::WS_EX_TOOLWINDOW);
    // On failure no text control exists, so a later SetText returns 0.
    if (!hwnd)
        return false;
    SetLayered(true);
    // The background image as a nine-grid of thirds.
    SetBkDrawMode(7);
    ui::RECT c {};
    ui::GetClientRect(hwnd, &c);
    auto* text = new CxStatic;
    text->Create(0, CxRect(c.left, c.top, c.right, c.bottom, true), 0);
    text->SetAnchors(kAnchorCenterH | kAnchorCenterV);
    text->SetTextFormat(kPromptTextFormat);
    text->SetTextColor(kWhite);
    text->SetFontSize(16);
    AddCtrl(text, true);
    // Borrowed: the host owns the control, and this pointer is good only as long as the host keeps
    // it.
    m_text = text;
    CenterOverOwner();
    // The lifetime counts from the creation, not from a later SetText.
    ui::SetTimer(hwnd, kPromptTimer, kPromptLifetimeMs);
    return true;
}

int PromptMsgBox::SetText(const std::wstring& text)
{
    if (!m_text)
        return 0;
    m_text->SetText(text, true);
    m_text->MarkLayoutDirtyAndRefresh();
    // Read after the refresh, because ShowPromptMsgBox sizes the window by it.
    return m_text->GetRect().Width();
}

void PromptMsgBox::CenterOverOwner()
{
    if (GetHwnd())
        CenterWindowOver(GetHwnd(), m_owner);
}

bool PromptMsgBox::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                        ui::LRESULT& result, uint32_t mapId)
{
    if (mapId == 0) {
        if (msg == ui::WM_CREATE)
            SetBkImage(kPromptImage);
        if (msg == ui::WM_TIMER && wParam == kPromptTimer) {
            ui::KillTimer(hwnd, kPromptTimer);
            // Posted, so the window closes after this handler has returned.
            ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
            std::shared_ptr<PromptMsgBox>& current = CurrentPrompt();
            // A prompt that is no longer the current one has no reference here to give up.
            if (current.get() == this) {
                // The move keeps this object alive: clearing the pointer alone could destroy it
                // while its own handler still runs.
                t_retiredPrompts.push_back(std::move(current));
                current.reset();
                // A timer message comes only once nothing else waits: after the WM_CLOSE.
                ui::SetTimer(0, 0, 1, &ReleaseRetiredPrompts);
            }
            result = 0;
            return true;
        }
    }
    return CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void PromptMsgBox::OnPrePaint(CxGraphics* graphics)
{
    if (!graphics)
        return;
    ui::RECT c {};
    ui::GetClientRect(GetHwnd(), &c);
    // Alpha 1 of 255 is all but invisible; the background image is left to the base class, which
    // paints after this fill.
    UiFillRect(graphics, gfx::Rect { 0, 0, c.Width(), c.Height() }, CxArgb(kPromptBackground));
    CxUiHost::OnPrePaint(graphics);
}

void ShowPromptMsgBox(ui::HWND parent, const std::wstring& text)
{
    std::shared_ptr<PromptMsgBox>& current = CurrentPrompt();
    // Letting go of the earlier prompt normally destroys it and its window, which keeps to one
    // prompt at a time.
    current = std::make_shared<PromptMsgBox>(parent);
    // A second reference keeps this prompt alive to the end of the function, even if a message
    // handled meanwhile replaces the current one.
    std::shared_ptr<PromptMsgBox> prompt = current;
    prompt->Create();
    // Without text the prompt keeps its first size and the place that Create gave it.
    if (text.empty())
        return;
    // A text 200 pixels wide gives a window of 210 by 55 at normal scale. Create centred the
    // window at its first width, so it is centred again after the change.
    const int w = prompt->SetText(text);
    ui::SetWindowPos(prompt->GetHwnd(), 0, 0, 0, w + Scaled(10), Scaled(kPromptHeight),
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    prompt->CenterOverOwner();
}
