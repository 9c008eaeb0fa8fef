// The security-verification page of the login window: the slider puzzle the
// service may demand after a password login. The piece's position on release
// becomes the answer (a whole percentage of the picture width) and the login
// runs again with it; the service judges it and the page shows only what the
// login model reports back.
#include "login/initial_ui.h"

#include "login/login_db.h"
#include "login/login_factory.h"

#include "uilib/base/bus_call.h"
#include "uilib/controls/button.h"
#include "uilib/base/dpi.h"
#include "uilib/controls/slider.h"
#include "uilib/controls/static_text.h"
#include "uilib/controls/tab.h"

#include <array>

namespace {

// Name the page is found by again: while a control with this name exists, the page counts as open.
// ShowSecurityVerify then shows it again instead of building a second one.
constexpr const wchar_t* kPageName = L"SecurityVerify";
constexpr const char* kTopicRequestPuzzle = "event/subsidiary/request/verify/code/s";
// Sent in place of a puzzle identifier to mean that no puzzle is wanted. The cancel button posts
// it and OnSecurityVerify closes the page on it.
constexpr const char* kNoPuzzle = "-1";
constexpr int kLogoImage = 2011;
constexpr int kTrackImage = 2434;
constexpr int kHandleImage = 2435;
constexpr int kRefreshImage = 2433;
constexpr int kCancelNormal = 2430;
constexpr int kCancelHover = 2431;
constexpr int kCancelPressed = 2432;
// Serves only to centre the texts and buttons by arithmetic; the panel's real size comes from its
// own layout rectangle.
constexpr int kPanelWidth = 364;
constexpr int kPuzzleTop = 175;
constexpr int kTrackTop = 330;
constexpr int kHandleTop = -38;
constexpr int kInstructionTop = 130;
constexpr int kErrorTop = 152;
constexpr int kRefreshTop = 150;
constexpr int kCancelTop = 370;
constexpr int kTextHeight = 20;
constexpr uint32_t kPanelColour = 0xFEFFFFFF;
constexpr uint32_t kPanelDisabled = 0x00FFFFFF;
constexpr uint32_t kInstructionColour = 0xFE333333; // 254, 51, 51, 51
constexpr uint32_t kErrorColour = 0xFEDE353D;       // 254, 222, 53, 61
constexpr uint32_t kCancelText = 0xFE2081EB;        // 254, 32, 129, 235
constexpr uint32_t kCancelTextHot = 0xFEFFFFFF;

// The nineteen built-in puzzles; any other identifier takes the last row.
constexpr std::array<std::pair<const char*, StPuzzle>, 20> kPuzzles { {
    { "CAPTCHA00001", { 2420, 2425, 43 } },
    { "CAPTCHA00002", { 2421, 2426, 37 } },
    { "CAPTCHA00003", { 2422, 2427, 46 } },
    { "CAPTCHA00004", { 2423, 2428, 44 } },
    { "CAPTCHA00005", { 2424, 2429, 45 } },
    { "CAPTCHA00006", { 4006, 4106, 41 } },
    { "CAPTCHA00007", { 4007, 4107, 41 } },
    { "CAPTCHA00008", { 4008, 4108, 61 } },
    { "CAPTCHA00009", { 4009, 4109, 65 } },
    { "CAPTCHA00010", { 4010, 4110, 41 } },
    { "CAPTCHA00011", { 4011, 4111, 41 } },
    { "CAPTCHA00012", { 4012, 4112, 62 } },
    { "CAPTCHA00013", { 4013, 4113, 62 } },
    { "CAPTCHA00014", { 4014, 4114, 66 } },
    { "CAPTCHA00015", { 4015, 4115, 41 } },
    { "CAPTCHA00016", { 4016, 4116, 50 } },
    { "CAPTCHA00017", { 4017, 4117, 50 } },
    { "CAPTCHA00018", { 4018, 4118, 42 } },
    { "CAPTCHA00019", { 4019, 4119, 66 } },
    { "", { 4020, 4120, 50 } },
} };

// Null while there is no factory or no model in it, so each caller tests the result. The shared
// pointer also keeps the model alive until the calling handler returns.
std::shared_ptr<LoginDB> Model()
{
    std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
    return factory ? factory->GetLoginDB() : nullptr;
}

// Device pixels back to 96-dpi units.
int Unscaled(int pixels) { return pixels * 96 / std::max(1, UiLib::GetDpi()); }

// Used both when the page is built and when a refresh brings another puzzle, so picture, piece and
// piece height change together. The same piece image fills three thumb slots.
void SetPuzzleImages(CxSlider* puzzle, const StPuzzle& row)
{
    // The piece first: the slider then grows to no more than its picture.
    puzzle->SetThumbImages(row.piece, row.piece, row.piece, -1);
    puzzle->SetStateImages(row.picture, L"PNG", -1, L"PNG", -1, L"PNG", row.picture, L"PNG");
    CxButton* piece = puzzle->GetThumb();
    // The cut-out lies at a different height in each picture, so the piece's top has to come from
    // the same row as the images.
    piece->SetLayoutRect(CxRect(0, row.pieceTop, 0, 0), true);
    piece->SizeToImages(true);
}

} // namespace

// Exact, case-sensitive lookup. Unknown and empty identifiers both get the last row, so the caller
// has a picture to show whatever arrives.
const StPuzzle& PuzzleFor(const std::string& id)
{
    // The binding has to stay a reference: the function returns a reference to the row, which must
    // lie in the static table and not in a loop copy.
    for (const auto& [name, row] : kPuzzles) {
        if (id == name && *name)
            return row;
    }
    return kPuzzles.back().second;
}

int32_t PuzzleAnswer(int width, int pieceWidth, int position)
{
    // Keeps the division defined for a picture without width.
    const int w = width == 0 ? 1 : width;
    const int offset = position - pieceWidth / 2;
    return static_cast<int32_t>(offset * 1.0 / w * 100);
}

// Handles a demand in one of three ways: answer it at once for a repeated login, show the puzzle,
// or, for kNoPuzzle, close the page and drop the answer. An empty identifier is not kNoPuzzle, so
// it still leads to a puzzle, the last row of the table.
void CxInitialUi::OnSecurityVerify(const std::string& id)
{
    CheckOwnerThread();
    std::shared_ptr<LoginDB> model = Model();
    if (!model)
        return;
    ResetFieldFrames();
    if (id != kNoPuzzle) {
        // A login again after a forced log-out answers the demand by itself.
        if (model->IsRelogin()) {
            // StartLogin takes no arguments and the answer travels through the model, so it has to
            // be stored before the login starts.
            model->SetVerifyAnswer(kAutoCaptchaAnswer);
            model->StartLogin();
            // The automatic answer serves one demand. With the flag cleared, a further demand
            // shows the puzzle unless the flag is set again.
            model->SetRelogin(false);
        } else {
            ShowSecurityVerify(id);
        }
        return;
    }
    if (CxAncestor* page = FindCtrlByName(kPageName, true))
        RemoveCtrl(page, true);
    // Overwrites the answer of an earlier attempt, even when no page was open.
    model->SetVerifyAnswer(-1);
}

// Builds the page from the top down, or shows the one already there. The new controls are handed
// to the panel with AddChild and the panel to the window with AddCtrl; nothing is deleted here,
// and removing the panel takes its children along.
void CxInitialUi::ShowSecurityVerify(const std::string& id)
{
    CheckOwnerThread();
    if (CxAncestor* page = FindCtrlByName(kPageName, true)) {
        // A new puzzle reaches an open page only through the refresh.
        page->SetVisible(true);
        return;
    }
    const ui::HWND hwnd = GetHwnd();
    const StPuzzle& row = PuzzleFor(id);

    auto* panel = new CxTab;
    panel->SetName(kPageName);
    panel->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    panel->SetLayoutRect(CxRect(12, 52, -12, -12), true);
    panel->SetArrangeMode(1);
    panel->SetStateColors(kPanelColour, kPanelColour, kPanelColour, kPanelDisabled);
    AddCtrl(panel, true);

    auto* logo = new CxButton;
    logo->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    logo->SetStateImages(kLogoImage, L"PNG", -1, L"PNG", -1, L"PNG", -1, L"PNG");
    logo->SizeToImages(true);
    logo->SetAnchors(kAnchorCenterH);
    logo->SetLayoutRect(CxRect(0, 40, 0, 0), true);
    panel->AddChild(logo, true);

    auto* puzzle = new CxSlider;
    // The handlers keep no pointers to the sliders. They look them up by identifier each time,
    // since the page may be gone by then.
    puzzle->SetId(kVerifySliderId);
    puzzle->SetStateImages(row.picture, L"PNG", -1, L"PNG", -1, L"PNG", row.picture, L"PNG");
    puzzle->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    puzzle->SizeToImages(true);
    puzzle->SetAnchors(kAnchorCenterH);
    puzzle->SetLayoutRect(CxRect(0, kPuzzleTop, 0, 0), true);
    // Read after SizeToImages, which gives the slider its picture's size. As the range runs from 0
    // to this width, a position is a pixel offset in the picture, the unit PuzzleAnswer expects.
    const int width = puzzle->GetRect().Width();
    puzzle->SetRange(0, width);
    // A click on the picture must not move the piece; it has to be dragged.
    puzzle->SetClickToJump(false);
    puzzle->SetNotify(this);
    SetPuzzleImages(puzzle, row);
    // Letting go of the piece submits the answer at once; there is no confirm button. The callback
    // holds a plain pointer to the window, which must outlive the button.
    puzzle->GetThumb()->OnLButtonUp(std::function<void()>([this] { OnPuzzleReleased(); }));
    panel->AddChild(puzzle, true);

    // A second slider below the picture that moves the same piece. OnPosChanged copies positions
    // between the two.
    auto* track = new CxSlider;
    track->SetId(kVerifySliderMirrorId);
    track->SetStateImages(kTrackImage, L"PNG", -1, L"PNG", -1, L"PNG", kTrackImage, L"PNG");
    track->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    track->SizeToImages(true);
    track->SetAnchors(kAnchorCenterH);
    track->SetLayoutRect(CxRect(0, kTrackTop, 0, 0), true);
    track->SetRange(0, track->GetRect().Width());
    track->SetClickToJump(false);
    track->SetNotify(this);
    track->SetThumbImages(kHandleImage, kHandleImage, kHandleImage, kHandleImage);
    track->GetThumb()->SetLayoutRect(CxRect(0, kHandleTop, 0, 0), true);
    // The same handler as for the piece: it reads only the puzzle slider, which has followed this
    // one through OnPosChanged.
    track->GetThumb()->OnLButtonUp(std::function<void()>([this] { OnPuzzleReleased(); }));
    panel->AddChild(track, true);

    // The texts start at the picture's left edge in the 364-unit panel.
    const int pictureWidth = Unscaled(width);
    const int x0 = (kPanelWidth - pictureWidth) / 2;

    auto* instruction = new CxStatic;
    instruction->Create(hwnd, CxRect(0, 0, pictureWidth, kTextHeight), 0);
    instruction->SetFontSize(16);
    instruction->SetTextColor(kInstructionColour);
    instruction->SetText(Texts().Get(L"LOGIN_SV"), false);
    instruction->SetLayoutRect(CxRect(x0, kInstructionTop, 0, 0), true);
    panel->AddChild(instruction, true);

    auto* error = new CxStatic;
    error->SetId(kVerifyErrorId);
    // Thirty units narrower than the picture, because the refresh button stands at the right end
    // of the same row.
    error->Create(hwnd, CxRect(0, 0, pictureWidth - 30, kTextHeight), 0);
    error->SetFontSize(14);
    error->SetTextColor(kErrorColour);
    error->SetLayoutRect(CxRect(x0, kErrorTop, 0, 0), true);
    panel->AddChild(error, true);

    auto* refresh = new CxButton;
    refresh->SetStateImages(kRefreshImage, L"PNG", kRefreshImage, L"PNG", kRefreshImage, L"PNG", -1, L"PNG");
    refresh->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    refresh->SizeToImages(true);
    // Aligns the button's right edge with the picture's, so its size must be known first. With x0
    // 52, a picture of 260 and a button of 20 units, the left edge is 292 and the right edge 312.
    refresh->SetLayoutRect(CxRect(x0 + pictureWidth - Unscaled(refresh->GetRect().Width()), kRefreshTop, 0, 0), true);
    refresh->OnLButtonUp(std::function<void()>([this] { OnRefreshPuzzle(); }));
    panel->AddChild(refresh, true);

    auto* cancel = new CxButton;
    cancel->SetStateImages(kCancelNormal, L"PNG", kCancelHover, L"PNG", kCancelPressed, L"PNG", -1, L"PNG");
    cancel->Create(hwnd, CxRect(0, 0, 0, 0), 0);
    cancel->SizeToImages(true);
    cancel->SetText(Texts().Get(L"LOGIN_SV_CANCEL"), false);
    cancel->SetFontSize(16);
    cancel->SetTextFormat(37);
    cancel->SetTextColors(kCancelText, kCancelTextHot, kCancelTextHot, 0, true);
    cancel->SetLayoutRect(CxRect(x0 + pictureWidth - Unscaled(cancel->GetRect().Width()), kCancelTop, 0, 0), true);
    // Posted: the handler removes the page and with it this button.
    cancel->OnLButtonUp(std::function<void()>([this] { BusPost(m_bus, "event/id/ui/login/securityverify", std::string(kNoPuzzle)); }));
    panel->AddChild(cancel, true);
}

void CxInitialUi::OnSecurityVerifyError(const int& code) { ShowSecurityVerifyError(code); }

// Does nothing when the page is not open. Code 0 clears the line, and an unknown code leaves the
// text that is there.
void CxInitialUi::ShowSecurityVerifyError(const int& code)
{
    CheckOwnerThread();
    CxAncestor* page = FindCtrlByName(kPageName, true);
    CxAncestor* error = page ? page->FindById(kVerifyErrorId) : nullptr;
    if (!error)
        return;
    const wchar_t* key = nullptr;
    switch (code) {
    case 0:
        error->SetText(std::wstring(), false);
        return;
    case kVerifyAnswerWrong:
        key = L"LOGIN_SV_FAIL";
        break;
    case kVerifyRefreshFailed:
        key = L"LOGIN_SV_REFRESHFAIL";
        break;
    case kVerifyNetworkError:
        key = L"LOGIN_SV_NETERROR";
        break;
    default:
        return;
    }
    error->SetText(Texts().Get(key), false);
}

// Only sends the request, with the login name as its content. The present puzzle stays in place
// until OnPuzzleRefreshed gets a new identifier.
void CxInitialUi::OnRefreshPuzzle()
{
    CheckOwnerThread();
    std::shared_ptr<LoginDB> model = Model();
    if (!model)
        return;
    BusPost(m_bus, kTopicRequestPuzzle, model->GetLoginInfo().logname);
}

void CxInitialUi::OnPuzzleRefreshed(const std::string& id)
{
    CheckOwnerThread();
    auto* puzzle = dynamic_cast<CxSlider*>(FindCtrlById(kVerifySliderId, true, false));
    auto* track = dynamic_cast<CxSlider*>(FindCtrlById(kVerifySliderMirrorId, true, false));
    // The user may have cancelled while the request was under way; the sliders are then gone and
    // the result is dropped.
    if (!puzzle || !track || !Model())
        return;
    // An empty identifier means the refresh failed. The old puzzle and both positions are kept, so
    // it can still be solved.
    if (id.empty()) {
        ShowSecurityVerifyError(kVerifyRefreshFailed);
        return;
    }
    ShowSecurityVerifyError(0);
    SetPuzzleImages(puzzle, PuzzleFor(id));
    // Both sliders are reset by hand, because a position set from code does not reach
    // OnPosChanged.
    puzzle->SetPos(0);
    track->SetPos(0);
}

// Ends a drag on either slider: turns the puzzle's position into a percentage, stores it in the
// model and starts the login again. The verdict comes back later through the login model.
void CxInitialUi::OnPuzzleReleased()
{
    CheckOwnerThread();
    auto* puzzle = dynamic_cast<CxSlider*>(FindCtrlById(kVerifySliderId, true, false));
    std::shared_ptr<LoginDB> model = Model();
    if (!puzzle || !model)
        return;
    const int answer = PuzzleAnswer(puzzle->GetRect().Width(), puzzle->GetThumb()->GetRect().Width(),
        static_cast<int>(puzzle->GetPos()));
    model->SetVerifyAnswer(answer);
    model->StartLogin();
}

// Keeps piece and handle together while either is dragged. Positions are passed on unscaled, as
// pixels, and a slider with any other identifier is ignored.
void CxInitialUi::OnPosChanged(CxSlider* slider, unsigned position)
{
    if (!slider)
        return;
    const int other = slider->GetId() == kVerifySliderId ? kVerifySliderMirrorId
                      : slider->GetId() == kVerifySliderMirrorId ? kVerifySliderId
                                                                  : 0;
    // The other slider clamps the value to its own range; a slider set from
    // code tells nobody, so the two do not feed each other.
    if (auto* mirror = other ? dynamic_cast<CxSlider*>(FindCtrlById(other, true, false)) : nullptr)
        mirror->SetPos(position);
}
