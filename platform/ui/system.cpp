#include "platform/ui/system.h"

#include "platform/gfx/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

constexpr uint32_t Bgr(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

struct ThreadCaret {
    bool exists { false };
    CaretState state;
};

ThreadCaret& Caret()
{
    thread_local ThreadCaret caret;
    return caret;
}

bool OwnsCaret(HWND hwnd)
{
    const ThreadCaret& c = Caret();
    return c.exists && (hwnd == 0 || hwnd == c.state.owner);
}

} // namespace

uint32_t GetSysColor(int index)
{
    switch (index) {
    case COLOR_WINDOW: return Bgr(255, 255, 255);
    case COLOR_WINDOWFRAME: return Bgr(100, 100, 100);
    case COLOR_WINDOWTEXT: return Bgr(0, 0, 0);
    case COLOR_HIGHLIGHT: return Bgr(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT: return Bgr(255, 255, 255);
    case COLOR_BTNFACE: return Bgr(240, 240, 240);
    case COLOR_BTNSHADOW: return Bgr(160, 160, 160);
    case COLOR_BTNHIGHLIGHT: return Bgr(255, 255, 255);
    default: return 0;
    }
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 17;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    default: return 0;
    }
}

uint32_t GetDoubleClickTime()
{
    return kDoubleClickMs;
}

int GetProfileInt(std::wstring_view section, std::wstring_view key, int fallback)
{
    if (section == L"windows" && key == L"ScrollInset")
        return 11;
    return fallback;
}

bool CreateCaret(HWND hwnd, gfx::HBITMAP, int width, int height)
{
    if (!IsWindow(hwnd))
        return false;
    ThreadCaret& c = Caret();
    POINT keep = c.state.position;
    c.exists = true;
    c.state = CaretState {};
    c.state.owner = hwnd;
    c.state.size = SIZE { width, height };
    c.state.position = keep;
    return true;
}

bool DestroyCaret()
{
    ThreadCaret& c = Caret();
    if (!c.exists)
        return false;
    c.exists = false;
    c.state = CaretState {};
    return true;
}

bool HideCaret(HWND hwnd)
{
    if (!OwnsCaret(hwnd))
        return false;
    ++Caret().state.hideCount;
    return true;
}

bool ShowCaret(HWND hwnd)
{
    if (!OwnsCaret(hwnd) || Caret().state.hideCount == 0)
        return false;
    --Caret().state.hideCount;
    return true;
}

bool SetCaretPos(int x, int y)
{
    if (!Caret().exists)
        return false;
    Caret().state.position = POINT { x, y };
    return true;
}

bool GetCaretPos(POINT* point)
{
    if (!point || !Caret().exists)
        return false;
    *point = Caret().state.position;
    return true;
}

bool GetCaretState(CaretState* out)
{
    if (!out || !Caret().exists)
        return false;
    *out = Caret().state;
    return true;
}

HWND GetDlgItem(HWND hwnd, int id)
{
    if (!IsWindow(hwnd))
        return 0;
    for (HWND child : GetZOrder(hwnd))
        if (GetWindowId(child) == id)
            return child;
    return 0;
}

int FillRect(gfx::HDC dc, const RECT* rect, intptr_t brush)
{
    if (!dc || !rect || brush == 0)
        return 0;
    gfx::Rect r { rect->left, rect->top, rect->right, rect->bottom };
    if (brush > 0 && brush <= kSysColorBrushLast) {
        gfx::HBRUSH solid = gfx::CreateSolidBrush(GetSysColor(static_cast<int>(brush - 1)));
        int done = gfx::FillRect(dc, &r, solid);
        gfx::DeleteObject(solid);
        return done;
    }
    return gfx::FillRect(dc, &r, reinterpret_cast<gfx::HBRUSH>(brush));
}

gfx::HDC GetDC(HWND hwnd)
{
    if (hwnd != 0)
        return internal::GetDcOfWindow(hwnd);
    return gfx::CreateSurfaceDC(gfx::Surface::Create(1, 1));
}

int ReleaseDC(HWND hwnd, gfx::HDC dc)
{
    if (hwnd != 0 && ReleaseWindowDC(hwnd, dc))
        return 1;
    return dc && gfx::DeleteDC(dc) ? 1 : 0;
}

} // namespace ui
