// The QR-code page of the login window: the code the phone app scans, its
// refresh veil, the QR auto-login box, the hint, and the view that asks the
// user to confirm on the phone. The login model drives it through ILoginView;
// the page itself only builds the controls and switches between its views
// and the account page.
#include "login/initial_ui.h"

#include "login/login_db.h"
#include "login/login_factory.h"

#include "uilib/controls/button.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/base/dpi.h"
#include "uilib/controls/static_text.h"
#include "uilib/controls/tab.h"

namespace {

constexpr int kSwitchNormal = 2559;
constexpr int kSwitchHover = 2560;
constexpr int kSwitchPressed = 2561;
constexpr int kRefreshIcon = 2565;
constexpr int kCheckedImage = 2032;
constexpr int kUncheckedImage = 2031;
constexpr int kHintTop = 174;
// ShowQrRefresh passes this value to ShowQrHint, which gives it a text of its own, apart from
// other errors.
constexpr int32_t kHintInvalid = 480;
// Colours hold alpha in the top byte, then red, green and blue. The veil's alpha of 230 out of 255
// is about 90% opaque.
constexpr uint32_t kVeil = 0xE6FFFFFF;       // 230, 255, 255, 255
constexpr uint32_t kGreyText = 0xFE666666;   // 254, 102, 102, 102
constexpr uint32_t kDarkText = 0xFE333333;   // 254, 51, 51, 51
constexpr uint32_t kScanText = 0xFE009933;   // 254, 0, 153, 51
constexpr uint32_t kBackText = 0xFE999999;   // 254, 153, 153, 153
constexpr uint32_t kHintError = 0xFED13D4B;  // 254, 209, 61, 75

// Looks the model up on each call instead of keeping it. The result is null when there is no
// factory or no model, so callers must test it; the shared pointer keeps the model alive while
// they use it.
std::shared_ptr<LoginDB> Model()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory ? factory->GetLoginDB() : nullptr;
}

void SetCheckIcons(CxButton* box, bool on)
{
    // One picture fills the first three slots, so in those only `on` changes how the box looks.
    const int id = on ? kCheckedImage : kUncheckedImage;
    box->SetIconImages(0, id, L"PNG", id, L"PNG", id, L"PNG", -1, L"PNG");
}

// A centred line of text at `top` in its parent.
CxStatic* MakeLine(ui::HWND hwnd, const std::wstring& text, int fontSize, uint32_t colour, int width, int top)
{
    auto* line = new CxStatic;
    // The height follows the font: size 14 gives 22 and size 20 gives 28. The line has no parent
    // yet, so the caller must add it to one.
    line->Create(hwnd, CxRect(0, 0, width, fontSize + 8), 0);
    line->SetFontSize(fontSize);
    line->SetTextColor(colour);
    line->SetTextFormat(33);
    line->SetText(text, false);
    line->SetAnchors(kAnchorCenterH);
    line->SetLayoutRect(CxRect(0, top, 0, 0), true);
    return line;
}

} // namespace

// Builds a LoginQR tab holding the switch button and two panels, QRcodeShow and QRcodeVerify,
// which share one place and are shown in turn. The other methods find controls again through the
// names set here, so a name changed here must change there too; where a lookup fails they return
// without doing anything.
void CxInitialUi::BuildQrPage(CxAncestor* area)
{
    CheckOwnerThread();
    const ui::HWND hwnd = GetHwnd();
    std::shared_ptr<LoginDB> model = Model();
    // Without a model the page is still built, and the auto-login box takes its state from a
    // default record.
    const QrRecordInfo record = model ? model->GetQrRecord() : QrRecordInfo {};

    auto* qr = new CxTab;
    qr->SetName(L"LoginQR");
    qr->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    qr->SetLayoutRect(CxRect(0, 0, -1, -1), true);
    qr->SetArrangeMode(1);
    qr->SetVisible(false);
    area->AddChild(qr, true);

    auto* toAccount = new CxButton;
    toAccount->SetName(L"QrAcSwitch");
    toAccount->SetStateImages(kSwitchNormal, L"PNG", kSwitchHover, L"PNG", kSwitchPressed, L"PNG", -1, L"PNG");
    toAccount->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    toAccount->SizeToImages(true);
    // GetRect gives scaled pixels, while the layout rectangle takes 96-dpi units, so the width is
    // converted back. An image 48 pixels wide at 144 dpi gives 48 * 96 / 144 = 32, and the left
    // edge becomes -37. SizeToImages must run first to set the width, and max avoids dividing by
    // zero.
    const int switchWidth = toAccount->GetRect().Width() * 96 / std::max(1, UiLib::GetDpi());
    toAccount->SetLayoutRect(CxRect(-(switchWidth + 5), 0, 0, 0), true);
    // This and the callbacks below capture a raw `this`, so the buttons must not call them after
    // the page object is gone.
    toAccount->OnLButtonDown([this] { ShowQrPage(false); });
    qr->AddChild(toAccount, true);

    auto* show = new CxTab;
    show->SetName(L"QRcodeShow");
    show->Create(hwnd, CxRect(0, 0, 285, 230), 0);
    show->SetImageDrawMode(2);
    show->SetAnchors(kAnchorCenterH);
    show->SetLayoutRect(CxRect(0, 42, 0, 0), true);
    qr->AddChild(show, true);

    auto* code = new CxButton;
    code->SetName(L"QRcode");
    code->Create(hwnd, CxRect(0, 0, 129, 129), 0);
    code->SetImageDrawMode(2);
    code->SetAnchors(kAnchorCenterH);
    code->SetLayoutRect(CxRect(0, 0, 0, 0), true);
    show->AddChild(code, true);

    auto* veil = new CxButton;
    veil->SetName(L"QRRefresh");
    // Size and position must match the QRcode button for the veil to cover the picture exactly. It
    // starts hidden; ShowQrRefresh shows it and SetQrCode hides it again.
    veil->Create(hwnd, CxRect(0, 0, 129, 129), 0);
    veil->SetAnchors(kAnchorCenterH);
    veil->SetLayoutRect(CxRect(0, 0, 0, 0), true);
    veil->OnIconUp(std::function<void()>([this] { OnQrRefresh(); }));
    veil->SetIconImages(1, kRefreshIcon, L"PNG", kRefreshIcon, L"PNG", kRefreshIcon, L"PNG", kRefreshIcon, L"PNG");
    veil->SetStateColors(kVeil, kVeil, kVeil, kVeil);
    veil->SetVisible(false);
    show->AddChild(veil, true);

    auto* autoLogin = new CxButton;
    autoLogin->SetName(L"QRAutoLogin");
    autoLogin->Create(hwnd, CxRect(0, 0, 110, 20), 0);
    autoLogin->SetTextColors(kGreyText, kGreyText, kGreyText, 0, true);
    autoLogin->SetTextFormat(33);
    // Padding is scaled by hand, unlike the layout rectangles: 25 becomes 50 at 192 dpi. It keeps
    // the text clear of the check icon.
    autoLogin->SetTextPadding(CxRect(UiLib::ScaleByDpi(25), 0, 0, 0, true));
    autoLogin->SetFontSize(14);
    autoLogin->SetText(Texts().Get(L"LOGIN_SELECT_AUTO"), false);
    SetCheckIcons(autoLogin, record.auto_login);
    // The click only tells the controller. The icon changes when SetQrAutoLogin is called, so the
    // box does not flip by itself.
    autoLogin->OnIconUp(std::function<void()>([this] {
        if (m_controller)
            m_controller->ToggleQrAutoLogin();
    }));
    autoLogin->SetAnchors(kAnchorCenterH);
    autoLogin->SetLayoutRect(CxRect(0, 145, 0, 0), true);
    show->AddChild(autoLogin, true);

    CxStatic* hint = MakeLine(hwnd, Texts().Get(L"LOGIN_QR_HINT"), 14, kDarkText, 285, kHintTop);
    hint->SetName(L"QRcodeHint");
    show->AddChild(hint, true);

    auto* verify = new CxTab;
    verify->SetName(L"QRcodeVerify");
    verify->Create(hwnd, CxRect(0, 0, 210, 195), 0);
    verify->SetImageDrawMode(2);
    verify->SetAnchors(kAnchorCenterH);
    verify->SetLayoutRect(CxRect(0, 42, 0, 0), true);
    verify->SetVisible(false);
    qr->AddChild(verify, true);
    verify->AddChild(MakeLine(hwnd, Texts().Get(L"LOGIN_QR_SCAN"), 20, kScanText, 210, 44), true);
    verify->AddChild(MakeLine(hwnd, Texts().Get(L"LOGIN_QR_VERIFY"), 14, kDarkText, 210, 82), true);
    auto* back = new CxButton;
    back->Create(hwnd, CxRect(0, 0, 210, 22), 0);
    back->SetFontSize(14);
    back->SetTextFormat(33);
    back->SetTextColors(kBackText, kBackText, kBackText, 0, true);
    back->SetText(Texts().Get(L"LOGIN_QR_BACK2QR"), false);
    back->SetAnchors(kAnchorCenterH);
    back->SetLayoutRect(CxRect(0, 174, 0, 0), true);
    // Passing true asks for a new code, since the one already scanned is given up.
    back->OnLButtonDown([this] { BackToQr(true); });
    verify->AddChild(back, true);
}

// Swaps the QR and account pages, or changes nothing if either is not built. It neither requests a
// code nor touches the timers, so polling goes on while the account page is showing.
void CxInitialUi::ShowQrPage(const bool& show)
{
    CheckOwnerThread();
    CxAncestor* qr = FindControl(L"LoginQR");
    CxAncestor* account = FindControl(L"LoginAC");
    if (!qr || !account)
        return;
    qr->SetVisible(show);
    account->SetVisible(!show);
    ResetPasswordVisibility();
    ClearInputWarnings();
}

// Only asks the model for a new code. The veil stays up until the new picture reaches SetQrCode.
void CxInitialUi::OnQrRefresh()
{
    CheckOwnerThread();
    if (std::shared_ptr<LoginDB> model = Model())
        model->RequestQrUuid();
}

void CxInitialUi::BackToQr(bool renew)
{
    CheckOwnerThread();
    // Polling stops first, so a late reply about the scanned code is dropped by OnQrResult and
    // cannot bring the confirm view back. OnQrUuid starts the timer again once a new code arrives;
    // with `renew` false nothing here restarts it.
    if (!UiLib::IsGlobalTimerIdle(kQrPollTimer, 0))
        UiLib::KillGlobalTimer(kQrPollTimer, 0);
    ShowQrVerify(false);
    if (renew)
        OnQrRefresh();
}

void CxInitialUi::SetQrAutoLogin(bool checked)
{
    CheckOwnerThread();
    if (auto* box = dynamic_cast<CxButton*>(FindControl(L"QRAutoLogin")))
        SetCheckIcons(box, checked);
}

void CxInitialUi::SetQrCode(const unsigned char* bitmap, int32_t length)
{
    CheckOwnerThread();
    auto* code = dynamic_cast<CxButton*>(FindControl(L"QRcode"));
    CxAncestor* veil = FindControl(L"QRRefresh");
    // A null bitmap leaves both the old picture and the veil as they were.
    if (!code || !veil || !bitmap)
        return;
    code->SetImageMemory(bitmap, length, 0, L"QR");
    veil->SetVisible(false);
}

void CxInitialUi::ShowQrRefresh(bool show)
{
    CheckOwnerThread();
    CxAncestor* veil = FindControl(L"QRRefresh");
    if (!veil)
        return;
    veil->SetVisible(show);
    // Showing the veil also replaces the hint, so a caller with a more specific hint must set it
    // afterwards. Hiding the veil leaves the hint alone.
    if (show)
        ShowQrHint(kHintInvalid);
}

void CxInitialUi::ShowQrVerify(bool show)
{
    CheckOwnerThread();
    CxAncestor* toAccount = FindControl(L"QrAcSwitch");
    CxAncestor* code = FindControl(L"QRcodeShow");
    CxAncestor* verify = FindControl(L"QRcodeVerify");
    // All three controls are checked before any is changed, so the page cannot end up half
    // switched.
    if (!toAccount || !code || !verify)
        return;
    // The account switch is hidden during confirmation, which leaves the back button as this
    // page's way out of that view.
    toAccount->SetVisible(!show);
    code->SetVisible(!show);
    verify->SetVisible(show);
}

void CxInitialUi::ShowQrHint(int32_t code)
{
    CheckOwnerThread();
    auto* hint = dynamic_cast<CxStatic*>(FindControl(L"QRcodeHint"));
    if (!hint)
        return;
    hint->SetLayoutRect(CxRect(0, kHintTop, 0, 0), true);
    // Code 0 gives the normal hint in dark text and 480 the disabled text; any other value, such
    // as 500, gives the lost text. Both error texts use the error colour.
    const wchar_t* key = code == 0 ? L"LOGIN_QR_HINT" : code == kHintInvalid ? L"LOGIN_QR_ERR_DISABLE" : L"LOGIN_QR_ERR_LOST";
    hint->SetTextColor(code == 0 ? kDarkText : kHintError);
    hint->SetText(Texts().Get(key), false);
}
