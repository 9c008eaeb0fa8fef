// The button's images, text settings, cursors and mouse handling.
#include "uilib/controls/button.h"

#include "uilib/paint/ctrl_events.h"
#include "uilib/base/dpi.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/paint_context.h"
#include "uilib/paint/wnd_context.h"

#include "platform/gfx/screen_dc.h"
#include "platform/sys/clock.h"
#include "platform/ui/input.h"

#include <algorithm>
#include <cmath>

namespace {

// Backgrounds, texts and cursors share one index order: normal, hover, pressed, disabled.
constexpr int kStates = 4;
// The gap between icon and text of icon alignments 6 and 7.
constexpr int kIconTextGap = 5;

// The low word is x and the high word y. They are signed, as a captured mouse can be left of or
// above the window: 0xFFFF must read as -1, not 65535.
CxPoint PointOf(ui::LPARAM lParam)
{
    auto bits = static_cast<uintptr_t>(lParam);
    return CxPoint(static_cast<int16_t>(ui::LoWord(bits)), static_cast<int16_t>(ui::HiWord(bits)));
}

bool Loaded(const CxUiImage* image) { return image && image->IsLoaded(); }

// In image pixels, without DPI scaling; callers that need screen sizes scale the result. An absent
// or unloaded image gives the default size.
CxSize SizeOf(const CxUiImage* image)
{
    CxSize s;
    if (Loaded(image))
        image->GetSize(&s.cx, &s.cy);
    return s;
}

} // namespace

// SetCursors and ApplyCursor index this list directly, so each state needs its entry from the
// start. Null means that the state has no cursor of its own.
CxButton::CxButton()
{
    for (int i = 0; i < kStates; ++i)
        m_cursors.Add(nullptr);
}

CxButton::~CxButton() { FreeAllImages(); }

void CxButton::FreeAllImages()
{
    for (auto& slot : m_backgrounds)
        slot.reset();
    for (auto& icon : m_icons)
        icon.reset();
}

// ---- creation, attach, rectangle ----

int CxButton::Create(ui::HWND window, const CxRect& rect, int)
{
    CheckOwnerThread();
    SetRect(rect, true);
    SetLayoutRect(CxRect(rect.left, rect.top, 0, 0), true);
    CxAncestor::Attach(window, GetWndContext());
    // A zero right and bottom ask for the size of the images. The window is attached by then, but
    // only images loaded before this call can count.
    if (rect.right == 0 && rect.bottom == 0)
        SizeToImages(false);
    return 0;
}

void CxButton::Attach(ui::HWND hostWindow, CxWndContext* context)
{
    CxAncestor::Attach(hostWindow, context);
    // The new window may draw with another renderer, whose text widths differ from those the
    // button was fitted to.
    ReFitIfRendererChanged(nullptr);
}

void CxButton::Detach()
{
    CxAncestor::Detach();
    // A press begun in the old window must not end as a click in the next one.
    m_press = {};
    ResetState();
}

void CxButton::SetRect(const CxRect& rect, bool scale)
{
    // The stored rectangle is in scaled units, so the new one is scaled the same way before the
    // two are compared. This has to happen before the base call overwrites the old value.
    CxRect stored = CxCtrlPosition::Scaled(rect, scale);
    bool unchanged = stored == GetRect();
    bool dirty = IsLayoutDirty();
    CxAncestor::SetRect(rect, scale);
    // Alignments 6 and 7 centre icon and text as one group, so the text's left margin depends on
    // the width and is worked out again when the rectangle changed or the layout was dirty.
    if (!(unchanged && !dirty) && (m_iconAlign == 6 || m_iconAlign == 7))
        PlaceText();
}

// Takes the largest width and the largest height separately, perhaps from different images. With a
// 40x20 image at 150% scaling and a 100x24 button, exact gives 60x30; otherwise the button never
// shrinks and becomes 100x30.
void CxButton::SizeToImages(bool exact)
{
    CheckOwnerThread();
    int w = 0, h = 0;
    auto take = [&](const CxUiImage* image) {
        CxSize s = SizeOf(image);
        w = std::max(w, s.cx);
        h = std::max(h, s.cy);
    };
    for (int i = 0; i < kStates; ++i)
        take(GetStateImage(i));
    for (int i = 0; i < 3; ++i)
        take(m_backgrounds[i] ? m_backgrounds[i]->image.get() : nullptr);
    take(m_icons[0].get());
    take(m_icons[3].get());
    CxRect r = GetRect();
    int width = UiLib::ScaleByDpi(w), height = UiLib::ScaleByDpi(h);
    if (!exact) {
        width = std::max(width, r.Width());
        height = std::max(height, r.Height());
    }
    // The sizes are scaled already, so the base must not scale them again.
    CxAncestor::SetRect(CxRect(r.left, r.top, r.left + width, r.top + height), false);
}

int CxButton::OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxAncestor::OnDestroy(wParam, lParam, result);
    // The state and rectangle are reset after the base has handled the message, and the images go
    // with their slots, so nothing loaded outlives the window.
    StoreState(kStateNormal);
    FreeAllImages();
    ClearRect();
    return 0;
}

// ---- background images ----

template <class Load>
bool CxButton::LoadBackground(int index, bool animate, Load load)
{
    if (index < 0 || index >= kStates)
        return false;
    auto& slot = m_backgrounds[index];
    // The slot and image are made on demand, and an existing image object is loaded in place
    // rather than replaced.
    if (!slot)
        slot = std::make_unique<StImageSlot>();
    if (!slot->image)
        slot->image = std::make_unique<CxUiImage>();
    // A failed load drops the whole slot, including its margins and any earlier image, so the
    // state is left with no background.
    if (!load(*slot->image)) {
        slot.reset();
        return false;
    }
    if (animate)
        slot->image->StartAnimation(this);
    return true;
}

// Works like LoadBackground but leaves starting the animation to the caller. After a failure the
// icon pointer is null.
template <class Load>
bool CxButton::LoadIcon(int index, Load load)
{
    if (index < 0 || index >= kStates)
        return false;
    auto& icon = m_icons[index];
    if (!icon)
        icon = std::make_unique<CxUiImage>();
    if (!load(*icon)) {
        icon.reset();
        return false;
    }
    return true;
}

void CxButton::SetStateImages(int id0, const std::wstring& type0, int id1, const std::wstring& type1, int id2,
                              const std::wstring& type2, int id3, const std::wstring& type3)
{
    CheckOwnerThread();
    const int ids[] = { id0, id1, id2, id3 };
    const std::wstring* types[] = { &type0, &type1, &type2, &type3 };
    for (int i = 0; i < kStates; ++i) {
        // An id of -1 clears the state. Other ids are loaded, and a failed load clears the state
        // too.
        if (ids[i] == -1) {
            m_backgrounds[i].reset();
            continue;
        }
        LoadBackground(i, true, [&](CxUiImage& image) { return image.LoadResource(sys::kProgramModule, *types[i], ids[i]); });
    }
    if (IsVisibleInTree())
        Invalidate();
}

void CxButton::SetStateImageResource(int index, int id, const std::wstring& type)
{
    CheckOwnerThread();
    // A non-positive id leaves the present image alone, whereas SetStateImages clears the state on
    // -1.
    if (id <= 0 || index < 0 || index >= kStates)
        return;
    LoadBackground(index, true, [&](CxUiImage& image) { return image.LoadResource(sys::kProgramModule, type, id); });
}

void CxButton::SetStateImageFiles(const std::wstring& normal, const std::wstring& hover, const std::wstring& pressed,
                                  const std::wstring& disabled)
{
    CheckOwnerThread();
    const std::wstring* paths[] = { &normal, &hover, &pressed, &disabled };
    for (int i = 0; i < kStates; ++i) {
        // An empty path clears that state, so a caller who wants to keep an image must pass its
        // path again.
        if (paths[i]->empty()) {
            m_backgrounds[i].reset();
            continue;
        }
        LoadBackground(i, true, [&](CxUiImage& image) { return image.LoadFile(*paths[i]); });
    }
    Invalidate();
}

void CxButton::SetImageFile(const std::wstring& path, bool fit)
{
    CheckOwnerThread();
    if (!fit) {
        // Without fit the path becomes the normal image and the other three states are cleared.
        // With fit only the normal state is touched.
        SetStateImageFiles(path, L"", L"", L"");
        return;
    }
    if (path.empty()) {
        m_backgrounds[0].reset();
        return;
    }
    // The layout size is read once, at this call, so the rectangle should be set before the image.
    int width = GetLayoutWidth(), height = GetLayoutHeight(GetRect());
    LoadBackground(0, false, [&](CxUiImage& image) { return image.LoadFileSized(path, width, height); });
}

void CxButton::SetImageMemory(const uint8_t* data, int size, int, const std::wstring& key)
{
    CheckOwnerThread();
    LoadBackground(0, true, [&](CxUiImage& image) { return image.LoadMemory(data, size, key); });
    if (IsVisibleInTree())
        Invalidate();
}

void CxButton::SetStateImage(int index, const StImageSource& source)
{
    CheckOwnerThread();
    if (index < 0 || index >= kStates)
        return;
    LoadBackground(index, true, [&](CxUiImage& image) {
        return source.isFile ? image.LoadFile(source.path) : image.LoadResource(sys::kProgramModule, source.type, source.id);
    });
}

void CxButton::SetStateImageMargins(int index, const CxRect& margins)
{
    // Margins live in the image slot: set them after loading, since without a slot they are
    // dropped.
    if (index >= 0 && index < kStates && m_backgrounds[index])
        m_backgrounds[index]->margins = margins;
}

void CxButton::SetStateImageOrientations(int o0, int o1, int o2, int o3)
{
    CheckOwnerThread();
    const int values[] = { o0, o1, o2, o3 };
    // States without an image are skipped, so orientations must be set after the images are there.
    for (int i = 0; i < kStates; ++i)
        if (m_backgrounds[i] && m_backgrounds[i]->image)
            m_backgrounds[i]->image->SetOrientation(values[i]);
    if (IsVisibleInTree())
        Invalidate();
}

CxButton* CxButton::SetImageDrawMode(int mode)
{
    m_imageDrawMode = mode;
    return this;
}

void CxButton::SetImageMargins(int left, int top, int right, int bottom)
{
    // The rectangle is scaled here and marked as scaled, so that later code does not scale it a
    // second time.
    m_imageMargins = CxRect(UiLib::ScaleByDpi(left), UiLib::ScaleByDpi(top), UiLib::ScaleByDpi(right),
                            UiLib::ScaleByDpi(bottom), true);
}

CxRect CxButton::GetImageMargins() const { return m_imageMargins; }

void CxButton::SetImageBrightness(float value)
{
    CheckOwnerThread();
    // Missing slots and images are created to carry the value, so brightness may be set before
    // anything is loaded. A slot can therefore hold an image with no picture in it, which is why
    // other code asks Loaded() and not just for a pointer.
    for (auto& slot : m_backgrounds) {
        if (!slot)
            slot = std::make_unique<StImageSlot>();
        if (!slot->image)
            slot->image = std::make_unique<CxUiImage>();
        slot->image->SetBrightness(value);
    }
    Invalidate();
}

void CxButton::SetStateAlpha(float a0, float a1, float a2, float a3)
{
    CheckOwnerThread();
    const float values[] = { a0, a1, a2, a3 };
    for (int i = 0; i < kStates; ++i) {
        auto& slot = m_backgrounds[i];
        // As with brightness, an image is created for a state that has none, so the alpha has
        // somewhere to live.
        if (!slot)
            slot = std::make_unique<StImageSlot>();
        if (!slot->image)
            slot->image = std::make_unique<CxUiImage>();
        slot->image->SetAlpha(values[i]);
    }
    Invalidate();
}

void CxButton::SetStateGray(bool g0, bool g1, bool g2, bool g3)
{
    CheckOwnerThread();
    const bool values[] = { g0, g1, g2, g3 };
    // Unlike alpha, gray creates nothing: it reaches only the states that already have an image.
    for (int i = 0; i < kStates; ++i)
        if (m_backgrounds[i] && m_backgrounds[i]->image)
            m_backgrounds[i]->image->SetGray(values[i]);
    if (IsVisibleInTree())
        Invalidate();
}

// Starts the animation of one state's background, with StopStateAnimation as its counterpart. Both
// ignore a state that is out of range or has no image, so callers need not check first.
void CxButton::ApplyStateImage(int state)
{
    if (state >= 0 && state < kStates && m_backgrounds[state] && m_backgrounds[state]->image)
        m_backgrounds[state]->image->StartAnimation(this);
}

void CxButton::StopStateAnimation(int state)
{
    if (state >= 0 && state < kStates && m_backgrounds[state] && m_backgrounds[state]->image)
        m_backgrounds[state]->image->StopAnimation();
}

std::wstring CxButton::GetStateImageKey(int index) const
{
    // An image made only to carry alpha or brightness is not loaded and gives an empty key.
    if (index < 0 || index >= kStates || !m_backgrounds[index] || !Loaded(m_backgrounds[index]->image.get()))
        return {};
    return m_backgrounds[index]->image->GetKey();
}

// Reports the normal state only, in unscaled image pixels; CalcIconRect scales the same size
// before placing the icon.
CxSize CxButton::GetImageSize(bool background) const
{
    if (background)
        return SizeOf(m_backgrounds[0] ? m_backgrounds[0]->image.get() : nullptr);
    return SizeOf(m_icons[0].get());
}

// ---- icons ----

void CxButton::SetIconImages(int align, int id0, std::wstring type0, int id1, std::wstring type1, int id2,
                             std::wstring type2, int id3, std::wstring type3)
{
    CheckOwnerThread();
    m_iconAlign = align;
    const int ids[] = { id0, id1, id2, id3 };
    const std::wstring* types[] = { &type0, &type1, &type2, &type3 };
    for (int i = 0; i < kStates; ++i) {
        if (ids[i] == -1) {
            m_icons[i].reset();
            continue;
        }
        // The animation is started only after a successful load, because a failure has already
        // reset the pointer.
        if (LoadIcon(i, [&](CxUiImage& image) { return image.LoadResource(sys::kProgramModule, *types[i], ids[i]); }))
            m_icons[i]->StartAnimation(this);
    }
    Invalidate();
}

void CxButton::SetIconImageResource(int index, int id, const std::wstring& type)
{
    CheckOwnerThread();
    if (index < 0 || index >= kStates)
        return;
    LoadIcon(index, [&](CxUiImage& image) { return image.LoadResource(sys::kProgramModule, type, id); });
    if (m_icons[0])
        m_icons[0]->StartAnimation(this);
}

void CxButton::SetIconImage(int index, const StImageSource& source)
{
    CheckOwnerThread();
    if (index < 0 || index >= kStates)
        return;
    LoadIcon(index, [&](CxUiImage& image) {
        return source.isFile ? image.LoadFile(source.path) : image.LoadResource(sys::kProgramModule, source.type, source.id);
    });
    if (m_icons[0])
        m_icons[0]->StartAnimation(this);
}

void CxButton::SetIconAlpha(float a0, float a1, float a2, float a3)
{
    CheckOwnerThread();
    const float values[] = { a0, a1, a2, a3 };
    for (int i = 0; i < kStates; ++i) {
        // Empty icons are created to hold the alpha. They have no picture, so CalcIconRect still
        // returns an empty rectangle for them.
        if (!m_icons[i])
            m_icons[i] = std::make_unique<CxUiImage>();
        m_icons[i]->SetAlpha(values[i]);
    }
    Invalidate();
}

void CxButton::SetIconOffset(int x, int y)
{
    // Zero for right and bottom means the icon's own size under alignment 5; the other alignments
    // read only left and top.
    m_iconRect = CxRect(UiLib::ScaleByDpi(x), UiLib::ScaleByDpi(y), 0, 0, true);
}

void CxButton::ScaleIconRect(const CxRect& rect)
{
    m_iconRect = CxRect(UiLib::ScaleByDpi(rect.left), UiLib::ScaleByDpi(rect.top), UiLib::ScaleByDpi(rect.right),
                        UiLib::ScaleByDpi(rect.bottom), true);
}

// Places an icon inside the button for one of the alignments 0 to 7. The stored icon rectangle
// serves as an offset for 0 to 4 and as edges for 5, while 6 and 7 ignore it and depend on the
// text width last measured.
CxRect CxButton::CalcIconRect(int align, CxUiImage* icon, bool fullHeight) const
{
    if (!Loaded(icon))
        return {};
    CxSize size = SizeOf(icon);
    int w = UiLib::ScaleByDpi(size.cx), h = UiLib::ScaleByDpi(size.cy);
    const CxRect& R = GetRect();
    int H = GetLayoutHeight(R);
    // Adding the remainder rounds the half pixel away from zero: height 30 and icon 17 leave 13,
    // giving 6 + 1 = 7 pixels above the icon.
    int cy = R.top + (H - h) / 2 + (H - h) % 2;
    int x = m_iconRect.left, y = m_iconRect.top, r = m_iconRect.right, b = m_iconRect.bottom;
    int g = UiLib::ScaleByDpi(kIconTextGap);
    int left = 0, top = 0;
    switch (align) {
    case 0: left = R.left + x; top = cy + y; break;
    case 1: left = (R.left + R.right - w) / 2 + x; top = cy + y; break;
    // From the right edge a positive x moves the icon inwards, to the left. The y offset is not
    // used for alignments 2 to 4.
    case 2: left = R.right - w - x; top = cy; break;
    case 3: left = R.right - w - x; top = R.top; break;
    case 4: left = R.right - w - x; top = R.bottom - h; break;
    case 5:
        // A negative value counts from the far edge: in a button from 10 to 210, x = 20 puts the
        // icon at 30 and x = -30 puts it at 180.
        left = x >= 0 ? R.left + x : R.right + x;
        top = y >= 0 ? R.top + y : R.bottom + y;
        break;
    // Icon, gap and text are centred together. For a button from 0 to 200 with text 80, icon 16
    // and gap 5, the spare 99 halves to 49: alignment 6 puts the icon at 49, and alignment 7 puts
    // it after the text at 49 + 5 + 80 = 134.
    case 6: left = (R.left + R.right - m_text.textWidth - w - g) / 2; top = cy; break;
    case 7: left = (R.left + R.right - m_text.textWidth - w - g) / 2 + g + m_text.textWidth; top = cy; break;
    default: {
        CxRect none;
        // An unknown alignment gives a rectangle without width, even when it spans the button's
        // height.
        if (fullHeight) {
            none.top = R.top;
            none.bottom = R.bottom;
        }
        return none;
    }
    }
    CxRect out(left, top, left + w, top + h);
    if (align == 5) {
        // Right and bottom follow the sign too, and zero keeps the icon's size: in a button from
        // 10 to 210, r = 50 ends at 60, r = -5 ends at 205, and r = 0 ends at left + w.
        out.right = r > 0 ? R.left + r : r < 0 ? R.right + r : left + w;
        out.bottom = b > 0 ? R.top + b : b < 0 ? R.bottom + b : top + h;
    }
    // For hit testing the icon's column counts over the whole height of the button, not just where
    // the picture is drawn.
    if (fullHeight) {
        out.top = R.top;
        out.bottom = R.bottom;
    }
    return out;
}

ui::RECT CxButton::GetIconArea() const
{
    CxRect r = CalcIconRect(m_iconAlign, m_icons[0].get(), true);
    return ui::RECT { r.left, r.top, r.right, r.bottom };
}

bool CxButton::InIconArea(CxPoint p) const
{
    // The area is measured from icon 2. When that icon is not loaded the rectangle is empty, and
    // the mouse handlers treat the press as one on the plain button.
    return CalcIconRect(m_iconAlign, m_icons[2].get(), true).ContainsPoint(p.x, p.y);
}

// ---- text ----

void CxButton::SetText(const std::wstring& text, bool fit)
{
    CheckOwnerThread();
    // The same text still goes on when fit is asked for, since the size may have to change
    // although the text does not.
    if (text == m_text.texts[0] && !fit)
        return;
    CxRect before = GetRect();
    m_text.texts[0] = text;
    m_text.fitToText = fit;
    // The text is placed before fitting, because FitToText adds the left margin set here to the
    // width.
    if (m_iconAlign == 6 || m_iconAlign == 7)
        PlaceText();
    if (fit)
        FitToText(nullptr);
    Invalidate();
    // The repaint covers the old and the new rectangle; if the button shrank, the strip it gave up
    // would otherwise keep its old pixels.
    CxRect both = before;
    both.Union(GetRect());
    RepaintRect(both);
}

void CxButton::SetStateTexts(const std::wstring& normal, const std::wstring& hover, const std::wstring& pressed,
                             const std::wstring& disabled)
{
    CheckOwnerThread();
    m_text.texts[0] = normal;
    m_text.texts[1] = hover;
    m_text.texts[2] = pressed;
    m_text.texts[3] = disabled;
    // Setting texts per state ends fitting, so ReFitIfRendererChanged leaves the size alone from
    // here on.
    m_text.fitToText = false;
    m_text.measuredWithD3D = false;
    if (m_iconAlign == 6 || m_iconAlign == 7)
        PlaceText();
    Invalidate();
}

void CxButton::SetTextPadding(const CxRect& margins)
{
    // Margins already marked as scaled are taken as they are, others are scaled once. The mark set
    // below keeps the result from being scaled again.
    m_text.textMargins = margins.IsDpiScaled() ? margins : CxCtrlPosition::Scaled(margins, true);
    m_text.textMargins.SetDpiScaled(true);
}

void CxButton::SetTextOffset(int left, int top)
{
    // Right and bottom margins stay as they were. With icon alignment 6 or 7 the next PlaceText
    // overwrites the left one.
    m_text.textMargins.left = UiLib::ScaleByDpi(left);
    m_text.textMargins.top = UiLib::ScaleByDpi(top);
}

void CxButton::SetTextColors(uint32_t normal, uint32_t hover, uint32_t pressed, uint32_t disabled, bool perState)
{
    CheckOwnerThread();
    m_text.colors[0] = CxArgb(normal);
    if (perState) {
        const uint32_t others[] = { hover, pressed, disabled };
        // A colour with a zero alpha byte counts as not given and falls back to the normal one:
        // 0x00FF0000 is replaced, 0xFFFF0000 is kept. Without perState the other three colours
        // stay unchanged.
        for (int i = 0; i < 3; ++i)
            m_text.colors[i + 1] = CxArgb((others[i] >> 24) != 0 ? others[i] : normal);
    }
    Invalidate();
}

// Measures the normal text only, so icon placement does not move when another state shows a longer
// or shorter text. The huge layout box keeps the text from wrapping or being trimmed.
void CxButton::MeasureTextWidth()
{
    const std::wstring& text = m_text.texts[0];
    if (text.empty()) {
        m_text.textWidth = 0;
        return;
    }
    gfx::HDC dc = gfx::GetDC(0);
    {
        // The inner block ends the graphics and font objects before the device context they use is
        // released.
        CxGraphics g(dc, CxRect(0, 0, 100000, 100000));
        gfx::Font font(dc, GetFont());
        gfx::StringFormat format(gfx::StringFormatFlagsMeasureTrailingSpaces);
        format.SetLineAlignment(gfx::StringAlignmentCenter);
        format.SetTrimming(gfx::StringTrimmingEllipsisWord);
        gfx::RectF box;
        g.MeasureString(text, &font, { 0, 0, 100000.0f, 100000.0f }, &format, &box);
        m_text.textWidth = static_cast<int>(box.width);
    }
    gfx::ReleaseDC(0, dc);
}

// Sets the left text margin so that icon, gap and text sit centred as a group. At 100% scaling,
// width 200, text 80, icon 16 and gap 5 give a start of 49: the text begins at 49 + 16 + 5 = 70
// for alignment 6, and at 49 for alignment 7, where the icon follows it.
void CxButton::PlaceText()
{
    MeasureTextWidth();
    const CxRect& R = GetRect();
    int g = UiLib::ScaleByDpi(kIconTextGap);
    int w = SizeOf(m_icons[0].get()).cx;
    int start = (R.Width() - m_text.textWidth - w - g) / 2;
    m_text.textMargins.left = m_iconAlign == 6 ? start + w + g : start;
}

// Fits again only when the last measurement was made on the other side of the Direct3D switch. A
// button not fitted to its text, or without a window context, keeps its size.
void CxButton::ReFitIfRendererChanged(CxGraphics* graphics)
{
    CxWndContext* context = GetWndContext();
    if (!m_text.fitToText || !context)
        return;
    if (context->IsUseD3D() != m_text.measuredWithD3D)
        FitToText(graphics);
}

// Measures the text with the renderer that will draw it, then sets the size from text, margins and
// limits. The graphics argument may be null; it is used only in the Direct3D case, which otherwise
// makes a temporary one.
void CxButton::FitToText(CxGraphics* graphics)
{
    CheckOwnerThread();
    CxWndContext* context = GetWndContext();
    CxSize size;
    CxD3DContext* d3d = context && context->IsUseD3D() ? context->GetD3DContext() : nullptr;
    if (d3d && d3d->GetDevice()) {
        if (graphics) {
            size = LayoutStateText(graphics, nullptr);
        } else {
            CxGraphics g(static_cast<gfx::Image*>(nullptr), CxRect(0, 0, 100000, 100000));
            g.AttachD3D(d3d);
            // This graphics only measures, so it must not present anything to the window.
            g.SetPresent(false);
            size = LayoutStateText(&g, nullptr);
        }
        m_text.measuredWithD3D = true;
    } else {
        gfx::HDC dc = gfx::GetDC(0);
        {
            CxGraphics g(dc, CxRect(0, 0, 100000, 100000));
            if (context && context->IsUseD2D() && context->GetD2DContext())
                g.AttachD2D(context->GetD2DContext());
            size = LayoutStateText(&g, nullptr);
        }
        gfx::ReleaseDC(0, dc);
        // Also reached when Direct3D is on but has no device yet. The flag then differs from the
        // context, so the next ReFitIfRendererChanged measures again.
        m_text.measuredWithD3D = false;
    }
    const CxRect& R = GetRect();
    const CxRect& m = m_text.textMargins;
    int width = m.left + size.cx + m.right;
    // The maximum is applied last and wins over a larger minimum. A maximum of 0 means no limit.
    width = std::max(width, GetMinSize().x);
    if (GetMaxSize().x > 0)
        width = std::min(width, GetMaxSize().x);
    int needed = m.top + size.cy + m.bottom;
    // Height only grows: a button 40 high that needs 24 stays at 40, and one 20 high becomes 24.
    // Width follows the text in both directions.
    int height = R.Height() < needed || R.Height() == 0 ? needed : R.Height();
    // This calls the base directly with scaled values, so the button's own SetRect does not place
    // the text again.
    CxAncestor::SetRect(CxRect(R.left, R.top, R.left + width, R.top + height), false);
    MarkParentDirty(false);
}

// Returns the button's rectangle with the right edge moved to fit the text, and does not store it.
// With left 10, margins 4 and 6 and text 80 wide, right becomes 100.
CxRect CxButton::CopyRect() const
{
    // The cast is needed because the layout call is not const.
    auto* self = const_cast<CxButton*>(this);
    ui::HWND window = GetHostWindow();
    gfx::HDC dc = gfx::GetDC(window);
    CxSize size;
    {
        CxGraphics g(dc, CxRect(0, 0, 100000, 100000));
        size = self->LayoutStateText(&g, nullptr);
    }
    gfx::ReleaseDC(window, dc);
    CxRect r = GetRect();
    r.right = r.left + m_text.textMargins.left + size.cx + m_text.textMargins.right;
    return r;
}

// ---- cursors and links ----

void CxButton::SetCursors(int hover, int pressed, int disabled)
{
    *m_cursors.At(1) = reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(hover));
    *m_cursors.At(2) = reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(pressed));
    *m_cursors.At(3) = reinterpret_cast<wchar_t*>(static_cast<uintptr_t>(disabled));
}

// Does nothing unless the hand cursor is switched on. A state without its own cursor shows the
// system hand, except the disabled state, which leaves the cursor as it is.
void CxButton::ApplyCursor(int stateIndex)
{
    if (!m_handCursor || stateIndex < 0 || stateIndex >= kStates)
        return;
    wchar_t* id = *m_cursors.At(stateIndex);
    if (!id) {
        if (stateIndex != kStateDisabled)
            ui::SetCursor(ui::LoadCursor(ui::IDC_HAND));
        return;
    }
    // The list entry is a resource number stored as a pointer by SetCursors. It must never be read
    // through; only its low 16 bits are used.
    ui::SetCursor(ui::LoadCursor(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id) & 0xFFFF)));
}

int CxButton::LinkAt(CxPoint p) const
{
    // The count is capped at the array's capacity. Where link areas overlap, the one with the
    // lower index wins.
    for (int i = 0; i < std::min(m_linkCount, kLinkAreaCapacity); ++i)
        if (m_links[i].rect.ContainsPoint(p.x, p.y))
            return i;
    return -1;
}

// ---- events ----

bool CxButton::Fires(const char* event) { return CxCtrlEventBus::Instance().Fire(this, event); }

bool CxButton::FiresWithButton(const char* event)
{
    // Listeners take the control base, so the package carries that exact type.
    return CxCtrlEventBus::Instance().Fire(this, event, static_cast<CxAncestor*>(this));
}

void CxButton::OnLButtonDown(std::function<void()> handler) { Listen(kEventLButtonDown, std::move(handler)); }
void CxButton::OnLButtonUp(std::function<void()> handler) { Listen(kEventLButtonUp, std::move(handler)); }
void CxButton::OnLButtonUp(std::function<void(CxAncestor*)> handler) { Listen(kEventLButtonUp, std::move(handler)); }
void CxButton::OnIconUp(std::function<void()> handler) { Listen(kEventIconUp, std::move(handler)); }
void CxButton::OnIconUp(std::function<void(CxAncestor*)> handler) { Listen(kEventIconUp, std::move(handler)); }
void CxButton::OnRButtonUp(std::function<void(CxAncestor*)> handler) { Listen(kEventRButtonUp, std::move(handler)); }
void CxButton::OnMouseEnter(std::function<void()> handler) { Listen(kEventMouseEnter, std::move(handler)); }
void CxButton::OnMouseLeave(std::function<void()> handler) { Listen(kEventMouseLeave, std::move(handler)); }
void CxButton::OnMouseHover(std::function<void()> handler) { Listen(kEventMouseHover, std::move(handler)); }

void CxButton::OnDragCtrl(std::function<void(CxAncestor*, const CxPoint&)> handler)
{
    CheckOwnerThread();
    // The handler's parameters must match what OnMouseMove fires: the control as its base type,
    // then the current mouse point.
    CxCtrlEventBus::Instance().Listen(this, kEventDragCtrl, std::move(handler));
}

// ---- mouse ----

int CxButton::OnLButtonDown(ui::WPARAM, ui::LPARAM lParam, ui::LRESULT*)
{
    CheckOwnerThread();
    CxPoint p = PointOf(lParam);
    // Time and place are kept for the drag test in OnMouseMove, and the pressed flag for the click
    // test in OnLButtonUp.
    m_press = { true, sys::TickCount64(), p };
    if (GetState() == kStateDisabled) {
        ApplyCursor(kStateDisabled);
        return 0;
    }
    StoreState(kStatePressed);
    bool inIcon = InIconArea(p);
    int handled = 0;
    // The icon goes first: if its event is taken, the plain button-down event is not fired for the
    // same press.
    bool iconTaken = inIcon && FiresWithButton(kEventIconDown);
    if (!iconTaken)
        handled = Fires(kEventLButtonDown) ? 1 : 0;
    CxCtrlEventBus& events = CxCtrlEventBus::Instance();
    // A press is also claimed when someone listens only for the release or a drag, as those depend
    // on this button having taken the press.
    if (events.HasAnyListener(this, { kEventLButtonUp, kEventLButtonDown, kEventDragCtrl }))
        handled = 1;
    else if (inIcon && events.HasListener(this, kEventIconUp))
        handled = 1;
    if (!handled && LinkAt(p) >= 0)
        handled = 1;
    ApplyCursor(kStatePressed);
    Invalidate();
    return handled;
}

int CxButton::OnLButtonUp(ui::WPARAM, ui::LPARAM lParam, ui::LRESULT*)
{
    CheckOwnerThread();
    CxPoint p = PointOf(lParam);
    if (GetState() == kStateDisabled) {
        m_press = {};
        ApplyCursor(kStateDisabled);
        return 0;
    }
    int handled = 0;
    bool inside = GetRect().ContainsPoint(p.x, p.y);
    // The icon event needs no recorded press, only a release inside the icon area. If nobody takes
    // it, the release is tried as an ordinary click.
    if (InIconArea(p) && FiresWithButton(kEventIconUp)) {
        StoreState(kStateHot);
        handled = 1;
    } else if (((GetWndContext() && UiLib::IsCaptureControl(this)) || inside) && m_press.pressed) {
        // The state is stored before the event fires, so a handler that disables the button is not
        // overruled afterwards.
        StoreState(kStateHot);
        handled = FiresWithButton(kEventLButtonUp) ? 1 : 0;
        // Links are tried only when no listener took the click. A hit counts as handled even
        // without a callback.
        if (!handled) {
            int link = LinkAt(p);
            if (link >= 0) {
                handled = 1;
                if (m_linkCallback)
                    m_linkCallback(m_links[link]);
            }
        }
    } else {
        StoreState(inside ? kStateHot : kStateNormal);
    }
    m_press = {};
    Invalidate();
    ApplyCursor(kStatePressed);
    return handled;
}

int CxButton::OnMouseMove(ui::WPARAM, ui::LPARAM lParam, ui::LRESULT*)
{
    CheckOwnerThread();
    CxPoint p = PointOf(lParam);
    MouseEnterLeave(true);
    bool disabled = GetState() == kStateDisabled;
    if (disabled)
        ApplyCursor(kStateDisabled);
    else if (LinkAt(p) >= 0 || m_handCursor)
        ApplyCursor(kStateHot);
    if (GetState() == kStatePressed && m_press.pressed && CxCtrlEventBus::Instance().HasListener(this, kEventDragCtrl)) {
        const CxPoint& a = m_press.point;
        // A drag needs both distance and time. From a press at (50, 50), a shift of about one
        // pixel is tolerated as a shaky hand, while a move to (53, 50) counts once kDragDelayMs
        // has passed.
        bool moved = !CxRect(a.x - 1, a.y - 1, a.x + 1, a.y + 1).ContainsPoint(p.x, p.y);
        if (moved && sys::TickCount64() - m_press.time > kDragDelayMs) {
            // Cleared before firing, so one press starts at most one drag and its release no
            // longer counts as a click on the button.
            m_press.pressed = false;
            CxCtrlEventBus::Instance().Fire(this, kEventDragCtrl, static_cast<CxAncestor*>(this), p);
        }
    }
    return disabled ? 0 : 1;
}

int CxButton::OnRButtonDown(ui::WPARAM, ui::LPARAM, ui::LRESULT*)
{
    CheckOwnerThread();
    if (GetState() == kStateDisabled) {
        ApplyCursor(kStateDisabled);
        return 0;
    }
    // The right press is neither recorded nor fired as an event; the button only repaints and sets
    // its cursor, and returns 0 so the message stays unhandled.
    Invalidate();
    ApplyCursor(kStatePressed);
    return 0;
}

int CxButton::OnRButtonUp(ui::WPARAM, ui::LPARAM, ui::LRESULT*)
{
    CheckOwnerThread();
    if (GetState() == kStateDisabled) {
        ApplyCursor(kStateDisabled);
        return 0;
    }
    // Returns to normal rather than hover. The event fires last, so whatever state its listener
    // sets remains.
    StoreState(kStateNormal);
    Invalidate();
    ApplyCursor(kStatePressed);
    return FiresWithButton(kEventRButtonUp) ? 1 : 0;
}

int CxButton::OnMouseHover(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    // The base sees the hover only when the button is disabled or no listener took the event.
    if (GetState() != kStateDisabled && Fires(kEventMouseHover))
        return 1;
    return CxAncestor::OnMouseHover(wParam, lParam, result);
}

int CxButton::OnMouseLeave(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CheckOwnerThread();
    CxAncestor::OnMouseLeave(wParam, lParam, result);
    // Leaving cancels the press, so coming back and releasing is not a click and cannot start a
    // drag. The base runs first, while the press is still known.
    m_press = {};
    ResetState();
    return 1;
}
