/*
 * Drives a small pop-up card from creation to its final message. Setters called before creation
 * mostly store values or prepare the member controls; WM_CREATE then runs LayOut, which places the
 * controls and puts CardProc in front of the host's window procedure. From there CardProc paints
 * the card, and ProcessWindowMessage handles closing, clicks and mouse leave before passing most
 * messages on to CxUiHost. A chosen button goes through OnChoice to the onChoice callback and then
 * to a posted close. The window-to-card map ties the static CardProc to its object, from LayOut
 * until OnFinalMessage.
 */
#include "uilib/windows/popup_menu.h"

#include "uilib/base/dpi.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/state_image.h"
#include "uilib/paint/window_animation.h"

#include "platform/gfx/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/message_queue.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

// Read each time a tip is built, so a change reaches the next tip and not one already showing.
int g_toolTipBkImage = 0;

// The cards by window, so the shared subclass procedure finds its card.
// Touched on UI threads at creation and at the final message only.
std::map<ui::HWND, CxPoPupMenu*>& Cards()
{
    static std::map<ui::HWND, CxPoPupMenu*> cards;
    return cards;
}

constexpr uint32_t kButtonTextColour = 0xFE444444; // (254, 68, 68, 68)
constexpr uint32_t kCardTextColour = 0xFE181818;       // (254, 24, 24, 24)
// DT_VCENTER works only together with DT_SINGLELINE, so the two flags belong together.
constexpr int kCardButtonTextFormat = gfx::DT_VCENTER | gfx::DT_SINGLELINE;
constexpr int kCardTextFormat = gfx::DT_END_ELLIPSIS | gfx::DT_VCENTER | gfx::DT_SINGLELINE;
constexpr gfx::ColorRef kWhite = 0xFFFFFF;

gfx::Rect ToGfx(const ui::RECT& r) { return gfx::Rect { r.left, r.top, r.right, r.bottom }; }

} // namespace

// No window exists yet, so the controls attach with window 0 and the host state alone. LayOut
// attaches the text again once there is a real window.
CxPoPupMenu::CxPoPupMenu()
{
    for (CxButton& b : m_buttons) {
        b.OnLButtonUp([this](CxAncestor* clicked) { OnChoice(clicked); });
        b.SetImageDrawMode(4);
        b.SetTextFormat(kCardButtonTextFormat);
        b.SetTextColors(kButtonTextColour, 0, 0, 0, true);
        b.SetTextPadding(CxRect(15, 0, 15, 0));
        b.Attach(0, GetHostState());
    }
    m_text.SetTextColor(kCardTextColour);
    m_text.SetTextFormat(kCardTextFormat);
    m_text.Attach(0, GetHostState());
    m_text.SetOptionFlag(true);
}

CxPoPupMenu::~CxPoPupMenu()
{
    // The members go before the window base: take them out of its list first.
    Destroy();
    // Every member control is taken out, including those that LayOut left aside because of the
    // button mask or parts.
    for (CxAncestor* c : { static_cast<CxAncestor*>(&m_text), static_cast<CxAncestor*>(&m_close) })
        DetachCtrl(c);
    for (CxButton& b : m_buttons)
        DetachCtrl(&b);
}

void CxPoPupMenu::SetText(const std::wstring& text)
{
    CheckOwnerThread();
    // DT_SINGLELINE would ignore the line feed, so all format flags are cleared, which also drops
    // the ellipsis and the vertical centring. Call SetTextFormat to get a single-line format back.
    if (text.find(L'\n') != std::wstring::npos)
        m_text.SetTextFormat(0);
    m_text.SetText(text, true);
    // Without a window only the text is stored. With one, a text 100 wide and a scaled left of 12
    // give a window width of 100 + 2 * 12 = 124. The zero position is ignored because of
    // SWP_NOMOVE, and SWP_NOACTIVATE leaves the focus where it is.
    if (ui::HWND hwnd = GetHwnd(); hwnd && ui::IsWindow(hwnd))
        ui::SetWindowPos(hwnd, 0, 0, 0, m_text.GetLayoutWidth() + 2 * m_textRect.left,
                         m_text.GetLayoutHeight(m_text.GetRect()),
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CxPoPupMenu::SetTextOnly(const std::wstring& text)
{
    CheckOwnerThread();
    m_text.SetText(text, true);
}

void CxPoPupMenu::SetTextFormat(int flags) { m_text.SetTextFormat(flags); }

// Pass unscaled values: at 150 % a bottom of 30 is stored as 45. LayOut also uses the bottom as
// the top of the button row, and works out the right edge of the text itself from the client
// width.
void CxPoPupMenu::SetTextRect(int left, int top, int right, int bottom)
{
    m_textRect = CxRect(UiLib::ScaleByDpi(left), UiLib::ScaleByDpi(top), UiLib::ScaleByDpi(right),
                        UiLib::ScaleByDpi(bottom), true);
}

void CxPoPupMenu::SetButtonText(const std::wstring& text, int index)
{
    // Other indexes are ignored here, whereas Button() wraps them: Button(5) is the first button.
    if (index >= 1 && index <= kCardButtons)
        m_buttons[index - 1].SetText(text, true);
}

void CxPoPupMenu::SetButtonImages(int mask, int id0, int id1, int id2, int id3)
{
    // Bit i selects m_buttons[i], so a mask of 5 (1 + 4) changes the first and third buttons and
    // leaves the others as they are.
    for (int i = 0; i < kCardButtons; ++i)
        if (mask & (1 << i))
            m_buttons[i].CxAncestor::SetStateImages(id0, L"PNG", id1, L"PNG", id2, L"PNG", id3, L"PNG");
}

void CxPoPupMenu::SetButtonBkImages(int mask, int id0, int id1, int id2, int id3)
{
    for (int i = 0; i < kCardButtons; ++i)
        if (mask & (1 << i))
            m_buttons[i].SetStateImages(id0, L"PNG", id1, L"PNG", id2, L"PNG", id3, L"PNG");
}

void CxPoPupMenu::SetButtonImageAlphas(int mask, float a0, float a1, float a2, float a3)
{
    for (int i = 0; i < kCardButtons; ++i)
        if (mask & (1 << i))
            m_buttons[i].SetStateImageAlpha(a0, a1, a2, a3);
}

void CxPoPupMenu::SetButtonBkImageAlphas(int mask, float a0, float a1, float a2, float a3)
{
    for (int i = 0; i < kCardButtons; ++i)
        if (mask & (1 << i))
            m_buttons[i].SetBkImageAlphas(a0, a1, a2, a3);
}

void CxPoPupMenu::SetCloseImages(int id0, int id1, int id2, int id3)
{
    m_close.SetStateImages(id0, L"PNG", id1, L"PNG", id2, L"PNG", id3, L"PNG");
}

// Measured inwards from the top right corner of the client area and not scaled for the DPI. LayOut
// reads it during WM_CREATE, so set it before the window is created.
void CxPoPupMenu::SetCloseOffset(int x, int y) { m_closeOffset = CxPoint(x, y); }

// x is where the first shown button starts; y is the space left below the row, counted up from the
// client bottom, not a top position.
void CxPoPupMenu::SetButtonOrigin(int x, int y) { m_buttonOrigin = CxPoint(x, y); }

int CxPoPupMenu::GetButtonsWidth() const
{
    int width = 0;
    for (const CxButton& b : m_buttons)
        width += b.GetLayoutWidth();
    return width;
}

// Default handling turns SC_CLOSE into WM_CLOSE. Posting lets the control whose handler called
// this finish before the window starts to go.
void CxPoPupMenu::PostClose() { ui::PostMessage(GetHwnd(), ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0); }

void CxPoPupMenu::OnChoice(CxAncestor* button)
{
    // The callback runs before the close is posted, so it still finds the window and the button in
    // place. A null button only closes the card.
    if (button && onChoice)
        onChoice(button->GetText());
    PostClose();
}

// Runs once, from WM_CREATE after the host's own creation, and takes the client size, mask, parts
// and offsets as they are then.
void CxPoPupMenu::LayOut()
{
    CheckOwnerThread();
    ui::HWND hwnd = GetHwnd();
    ui::RECT c;
    ui::GetClientRect(hwnd, &c);
    const int rowTop = m_textRect.bottom;
    const int rowBottom = c.bottom - m_buttonOrigin.y;
    int x = m_buttonOrigin.x;
    for (int i = 0; i < kCardButtons; ++i) {
        // A hidden button takes no space. With x starting at 10 and only the first and third
        // buttons shown, 60 and 80 wide, they span 10 to 70 and 70 to 150.
        if (!(m_buttonMask & (1 << i)))
            continue;
        CxButton& b = m_buttons[i];
        const int w = b.GetLayoutWidth();
        b.SetRect(CxRect(x, rowTop, x + w, rowBottom), false);
        b.SetLayoutRect(CxRect(x, rowTop, 0, 0), false);
        x += w;
        AddCtrl(&b, false);
    }
    const bool closeShown = (parts & kCardCloseButton) != 0;
    CxSize closeSize;
    if (closeShown)
        closeSize = m_close.GetImageSize(true);
    // The text ends where the close button begins. In a client 200 wide, with an offset of 5 and
    // an image 16 wide, the text stops at 179 and the button spans 179 to 195.
    int textRight = c.Width();
    if (closeShown)
        textRight -= m_closeOffset.x + closeSize.cx;
    if (parts & kCardText) {
        m_text.Attach(hwnd, GetHostState());
        m_text.SetRect(CxRect(m_textRect.left, m_textRect.top, textRight, m_textRect.bottom), false);
        m_text.SetLayoutRect(CxRect(m_textRect.left, m_textRect.top, 0, 0), false);
        AddCtrl(&m_text, false);
    }
    if (closeShown) {
        // The close button acts on the press, while the choice buttons act on the release.
        m_close.OnLButtonDown([this] { PostClose(); });
        const int left = c.right - m_closeOffset.x - closeSize.cx;
        const int top = c.top + m_closeOffset.y;
        m_close.Create(hwnd, CxRect(left, top, c.right - m_closeOffset.x, top + closeSize.cy), 0);
        m_close.SetLayoutRect(CxRect(left, top, 0, 0), false);
        AddCtrl(&m_close, false);
    }
    if (parts & kCardLayered)
        SetLayered(true);
    ui::SetWindowStyle(hwnd, ui::GetWindowStyle(hwnd) & ~ui::WS_BORDER);
    // The old procedure is kept because CardProc passes on to it whatever it does not handle. The
    // map entry must follow at once, since CardProc answers 0 for a window it cannot find.
    m_previousProc = ui::SetWindowProc(hwnd, &CxPoPupMenu::CardProc);
    Cards()[hwnd] = this;
}

// Shared by WM_PAINT and WM_PRINTCLIENT, so the animation shows the same picture as the screen. A
// layered card redraws itself instead and leaves dc untouched.
void CxPoPupMenu::PaintContent(gfx::HDC dc, const ui::RECT& rect)
{
    if (GetHostState()->IsLayeredPaint()) {
        RedrawLayered();
        return;
    }
    CxRect area(rect.left, rect.top, rect.right, rect.bottom);
    // The controls clip their paint to the host's paint rectangle.
    GetHostState()->SetPaintRect(area);
    CxGraphics graphics(dc, area);
    for (CxAncestor* ctrl : Controls())
        if (ctrl->IsAttached())
            ctrl->UpdateRect(area);
    // A loaded background image replaces both the white fill and the border.
    if (CxUiImage* image = GetBkImage(); image && image->IsLoaded()) {
        UiLib::DrawImageNineGridThirds(&graphics, area, image);
        PaintCtrls(&graphics);
    } else {
        UiFillRectAlpha(dc, ToGfx(rect), ToGfx(rect), kWhite, 254);
        PaintCtrls(&graphics);
        DrawBorder(&graphics, area);
    }
}

void CxPoPupMenu::PaintFramed(gfx::HDC dc, const ui::RECT& rect)
{
    CheckOwnerThread();
    gfx::HBRUSH brush = gfx::CreateSolidBrush(m_bkColor);
    gfx::HPEN pen = gfx::CreatePen(gfx::PS_SOLID, 1, m_borderColor);
    gfx::HGDIOBJ oldBrush = gfx::SelectObject(dc, brush);
    gfx::HGDIOBJ oldPen = gfx::SelectObject(dc, pen);
    gfx::Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    // The old pen and brush go back first, because a GDI object must not be deleted while it is
    // selected into a DC.
    gfx::SelectObject(dc, oldPen);
    gfx::SelectObject(dc, oldBrush);
    gfx::DeleteObject(pen);
    gfx::DeleteObject(brush);
    CxGraphics graphics(dc, CxRect(rect.left, rect.top, rect.right, rect.bottom));
    PaintCtrls(&graphics);
}

// The window host paints WM_PAINT in its own procedure, ahead of the message
// map, so the card paints in its subclass procedure, which lies in front.
void CxPoPupMenu::OnPaint()
{
    ui::HWND hwnd = GetHwnd();
    ui::PAINTSTRUCT ps;
    // Called on every path, also for a layered or empty window: it validates the update region,
    // without which WM_PAINT would keep coming.
    ui::BeginPaint(hwnd, &ps);
    ui::RECT c;
    ui::GetClientRect(hwnd, &c);
    if (c.Width() > 0 && c.Height() > 0 && !GetHostState()->IsLayeredPaint()) {
        // The card is drawn off screen and copied in one go, so half-drawn states do not show. If
        // the surface or its DC cannot be made, nothing is copied.
        gfx::SurfacePtr memory = gfx::Surface::Create(c.Width(), c.Height());
        gfx::HDC dc = memory ? gfx::CreateSurfaceDC(memory) : nullptr;
        if (dc) {
            // An opaque white base, because PaintContent may blend over what is already there, as
            // its fill with alpha 254 does.
            UiFillSolidRect(dc, ToGfx(c), kWhite);
            PaintContent(dc, c);
            gfx::DeleteDC(dc);
            if (auto target = ui::GetWindowSurface(hwnd)) {
                std::lock_guard lock(target->mutex);
                const uint8_t* data = std::as_const(*memory).Data();
                // The two surfaces can differ in size, so only the common part is copied: 200
                // against 180 pixels wide gives 180 * 4 = 720 bytes a row. Target rows are indexed
                // in pixels, source rows by a stride in bytes.
                const int width = std::min(target->width, memory->Width());
                for (int y = 0; y < std::min(target->height, memory->Height()); ++y)
                    std::memcpy(&target->pixels[static_cast<size_t>(y) * target->width],
                                data + static_cast<size_t>(y) * memory->Stride(), static_cast<size_t>(width) * 4);
            }
        }
    } else if (GetHostState()->IsLayeredPaint()) {
        RedrawLayered();
    }
    ui::EndPaint(hwnd, &ps);
}

ui::LRESULT CxPoPupMenu::CardProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam)
{
    auto it = Cards().find(hwnd);
    if (it == Cards().end())
        return 0;
    CxPoPupMenu* card = it->second;
    if (msg == ui::WM_PRINTCLIENT) {
        ui::RECT c;
        ui::GetClientRect(hwnd, &c);
        // WM_PRINTCLIENT carries the DC to draw into in wParam.
        auto dc = reinterpret_cast<gfx::HDC>(wParam);
        UiFillSolidRect(dc, ToGfx(c), kWhite);
        card->PaintContent(dc, c);
        return 1;
    }
    if (msg == ui::WM_PAINT) {
        card->OnPaint();
        return 1;
    }
    // Keep this as the last use of card: with the self-delete flag set, the object may be gone
    // when the call returns.
    return ui::CallWindowProc(card->m_previousProc, hwnd, msg, wParam, lParam);
}

bool CxPoPupMenu::ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                       ui::LRESULT& result, uint32_t mapId)
{
    if (mapId != 0)
        return CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    switch (msg) {
    case ui::WM_CREATE: {
        ui::SetWindowStyle(hwnd, ui::GetWindowStyle(hwnd) & ~ui::WS_BORDER);
        // The host's creation first: it puts its own procedure in, which the
        // card's then lies in front of.
        bool handled = CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
        LayOut();
        return handled;
    }
    case ui::WM_CLOSE:
        // The animation needs the window to exist still, so it comes before the host's handling,
        // which the break leads to.
        UiLib::AnimateWindow(hwnd, kCardHideMs, UiLib::AW_HIDE | UiLib::AW_CENTER);
        break;
    case ui::WM_DESTROY:
        if (onDestroy)
            onDestroy();
        break;
    case ui::WM_LBUTTONUP: {
        // The host's own handling, then the card's: a release that no
        // control took is a click on the card.
        int captured = 0;
        // RouteMouse is asked only when no capturing control took the release, and its false
        // result means the message was consumed.
        bool consumed = UiLib::SendToCaptureControl(msg, wParam, lParam, &captured) || !RouteMouse(msg, wParam, lParam);
        if (!consumed && onChoice)
            onChoice(std::wstring());
        // Returning true keeps the message from the host, which would otherwise route the same
        // release a second time.
        result = 0;
        return true;
    }
    case ui::WM_MOUSELEAVE:
        if (m_closeOnLeave)
            PostClose();
        break;
    case ui::WM_MOUSEMOVE: {
        // A leave request is used up by one WM_MOUSELEAVE, so each move asks again; closing on
        // leave depends on it.
        ui::TRACKMOUSEEVENT t { ui::TME_LEAVE, hwnd, 0 };
        ui::TrackMouseEvent(&t);
        break;
    }
    default:
        break;
    }
    return CxUiHost::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void CxPoPupMenu::OnFinalMessage(ui::HWND hwnd)
{
    // Erased before the base call, since that call may delete the card when its self-delete flag
    // is set.
    Cards().erase(hwnd);
    CxUiHost::OnFinalMessage(hwnd);
}

namespace UiLib {
void SetToolTipBkImage(int imageId) { g_toolTipBkImage = imageId; }
int GetToolTipBkImage() { return g_toolTipBkImage; }
} // namespace UiLib
