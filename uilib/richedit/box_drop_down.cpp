/*
 * Runs a combo box whose visible text comes from one of two places: the row's own CxTab text or a
 * transparent child edit lying over it. The edit also carries the state, with the last reported
 * text as its name and the chosen key as named data. A click in the list goes through
 * OnMenuCommand and SelectItem into the edit, while typing and loss of focus arrive in
 * OnCtrlNotify, and both paths report through Tell. The arrow and the edit exist only after Create
 * and are looked up by id, so the setters store their values and touch a child only if it is
 * found.
 */
#include "uilib/richedit/box_drop_down.h"

#include "uilib/base/dpi.h"
#include "uilib/richedit/rich_edit.h"
#include "uilib/windows/ui_host.h"

#include "platform/gfx/gdi.h"
#include "platform/richedit/messages.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kArrowGap = 8;
constexpr int kEditArrowGap = 5;
constexpr int kOwnTextInset = 3;
constexpr int kArrowTextFormat = 38;
constexpr int kBoxTextFormat = 36; // left, centred vertically, one line
// kBoxTextFormat (36, or 0x24) with the end-ellipsis bit 0x8000 added.
constexpr int kEntryTextFormat = 0x8024;
constexpr uint32_t kEntryTextColour = 0xFE333333;

richedit::COLORREF ColorRefOf(uint32_t argb)
{
    // COLORREF keeps red in the low byte and has no alpha, so red and blue change places:
    // 0xF050B4FF becomes 0x00FFB450.
    uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return static_cast<richedit::COLORREF>(r | (g << 8) | (b << 16));
}

// Low word x, high word y.
constexpr int32_t Packed(int x, int y) { return int32_t((uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF)); }

// Changes only the ellipsis bit and leaves the other format bits alone, so it can be applied
// repeatedly to a format already in use.
int WithEllipsis(int format, bool on)
{
    return on ? (format | int(gfx::DT_END_ELLIPSIS)) : (format & ~int(gfx::DT_END_ELLIPSIS));
}

} // namespace

CxBoxDropDown::CxBoxDropDown()
{
    m_list.SetCallBack(this);
    // The menu scales both for the DPI itself.
    m_list.SetPadding(Packed(6, 6));
    m_list.SetPopupOffset(Packed(1, 1));
}

// The menu holds this object as its callback, so the list is closed while the object is still
// whole.
CxBoxDropDown::~CxBoxDropDown() { m_list.Close(); }

// Null before Create has added the edit, and also if the child with this id is of another type.
CxRichEdit* CxBoxDropDown::GetEdit() { return dynamic_cast<CxRichEdit*>(FindById(kDropDownEditId)); }

CxButton* CxBoxDropDown::GetArrow() { return dynamic_cast<CxButton*>(FindById(kDropDownArrowId)); }

int CxBoxDropDown::Create(ui::HWND window, const CxRect& rect, int extra)
{
    CheckOwnerThread();
    int result = CxTab::Create(window, rect, extra);

    auto* arrow = new CxButton;
    arrow->CxAncestor::SetImageDrawMode(2);
    arrow->Create(window, CxRect(), 0);
    arrow->SetId(kDropDownArrowId);
    arrow->SetAnchors(kAnchorCenterV);
    arrow->SetTextFormat(kArrowTextFormat);
    // The handler captures this, so the arrow must not outlive the box.
    arrow->OnLButtonUp([this] { OpenList(); });
    // Added before the images are applied, because ApplyArrowImages finds the arrow through its id
    // among the children.
    AddChild(arrow, true);
    if (m_hasArrowImages)
        ApplyArrowImages();
    // Taken after the images have sized the button, since the offset from the right edge contains
    // its width.
    arrow->SetLayoutRect(CxRect(-(UiLib::ScaleByDpi(kArrowGap) + arrow->GetRect().Width()), 0, 0, 0, true), false);
    // Entries may have been added before the arrow existed, when AddToMenu had nothing to enable.
    arrow->SetEnabled(m_list.GetItemCount() > 0);

    auto* edit = new CxRichEdit;
    edit->Create(window, CxRect(0, 0, 10, 20), 0);
    CxRichEdit::SetDefaultFont(edit, m_fontSize, ColorRefOf(m_editColour), GetFont()->faceName);
    edit->SetAllowInsertObject(false);
    edit->SetId(kDropDownEditId);
    edit->SetNotifySink(this);
    edit->SetAuxRect(CxRect(0, m_contentMargins.top, 0, 0), true);
    edit->SetTransparent(true);
    if (m_selectOnly)
        edit->SetCaretEnabled(false);
    edit->SetEnabled(!m_editLocked);
    AddChild(edit, true);
    // In select-only mode the edit stays hidden and merely stores the choice; the box's own text
    // shows it.
    edit->SetVisible(!m_selectOnly);

    CxTab::SetTextFormat(WithEllipsis(kBoxTextFormat, m_ellipsis));
    SetTextPadding(CxRect(UiLib::ScaleByDpi(kOwnTextInset) + UiLib::ScaleByDpi(m_contentMargins.left), 0, 0, 0, true));
    CxTab::SetTextColors(m_promptColour, m_promptColour, m_promptColour, m_promptColour, true);
    // Names CxTab because the box's own SetText would store its argument as the prompt.
    CxTab::SetText(m_prompt, false);
    // Must come last: it returns without effect until both children can be found.
    ResetPosition();
    return result;
}

void CxBoxDropDown::ApplyArrowImages()
{
    CxButton* arrow = GetArrow();
    if (!arrow)
        return;
    const auto& p = m_arrowImages;
    arrow->SetStateImages(p[0].first, p[0].second, p[1].first, p[1].second, p[2].first, p[2].second, p[3].first,
                          p[3].second);
    arrow->SetStateAlpha(0.5f, 0.8f, 1.0f, 0.3f);
    // This can change the arrow's width, so callers have to run ResetPosition afterwards.
    arrow->SizeToImages(true);
}

void CxBoxDropDown::SetArrowImages(const ImagePairs& pairs)
{
    CheckOwnerThread();
    // Kept so that Create can apply the images when this is called before the arrow exists.
    m_arrowImages = pairs;
    m_hasArrowImages = true;
    ApplyArrowImages();
    ResetPosition();
}

void CxBoxDropDown::SetContentMargins(const CxRect& margins)
{
    CheckOwnerThread();
    // Only the four sides are taken, not a scaled mark on the caller's rectangle; ResetPosition
    // does the scaling.
    m_contentMargins = CxRect(margins.left, margins.top, margins.right, margins.bottom);
    ResetPosition();
}

// Derives everything from the arrow's width and the edit's natural height. Without scaling, an
// arrow 12 wide gets left -20, and the edit's right becomes -25. In a box 40 high, an edit 18 high
// gives c = 11 and so spans 10 to 28, one pixel above centre.
void CxBoxDropDown::ResetPosition()
{
    CxButton* arrow = GetArrow();
    CxRichEdit* edit = GetEdit();
    if (!arrow || !edit)
        return;
    const int arrowLeft = -(UiLib::ScaleByDpi(kArrowGap) + arrow->GetRect().Width());
    CxRect arrowRect = arrow->GetLayoutRect();
    arrowRect.left = arrowLeft;
    // The offsets already went through ScaleByDpi, so the rectangle is marked as scaled.
    arrowRect.SetDpiScaled(true);
    arrow->SetLayoutRect(arrowRect, false);

    int width = 0, height = 0;
    edit->GetNaturalSize(&width, &height);
    const int c = (GetRect().Height() - height) / 2;
    const int one = UiLib::ScaleByDpi(1);
    const int right = arrowLeft - UiLib::ScaleByDpi(kEditArrowGap);
    edit->SetLayoutRect(CxRect(UiLib::ScaleByDpi(m_contentMargins.left), c - one, right, c + height - one, true), false);

    CxRect margins = GetTextMargins();
    // The box's own text ends where the edit ends, so neither runs under the arrow. Margins are
    // positive, hence the absolute value: -25 becomes 25.
    margins.right = std::abs(right);
    margins.SetDpiScaled(true);
    SetTextPadding(margins);
    MarkLayoutDirty();
}

void CxBoxDropDown::SetRect(const CxRect& rect, bool scale)
{
    if (IsLayoutDirty())
        m_list.Popup(false, CxRect(), false, nullptr);
    CxTab::SetRect(rect, scale);
}

// Builds a row in the standard look and hands it to AddToMenu. The font size is read at this
// moment, so a later SetFontSize does not reach rows already added.
void CxBoxDropDown::AddItem(int key, const std::wstring& text, bool fit)
{
    CheckOwnerThread();
    auto* row = new CxListItem;
    row->Create(GetHostWindow(), CxRect(0, 0, 0, m_entryHeight), 0);
    row->SetStateColors(0x00FFFFFF, 0xF050B4FF, 0xFE50B4FF, 0xFE50B4FF);
    row->SetTextFormat(WithEllipsis(kEntryTextFormat, true));
    const CxRect& m = m_entryMargins;
    row->SetTextPadding(CxRect(UiLib::ScaleByDpi(m.left), UiLib::ScaleByDpi(m.top), UiLib::ScaleByDpi(m.right),
                               UiLib::ScaleByDpi(m.bottom), true));
    row->CxAncestor::SetFontSize(m_fontSize);
    row->SetTextColors(kEntryTextColour, kEntryTextColour, kEntryTextColour, kEntryTextColour, true);
    row->SetText(text, fit);
    AddToMenu(key, row);
}

// Takes rows the caller has styled itself. The key is stored as the row's id, which OnMenuCommand
// reads back on a click; key 0 cannot be told from no choice in StoredKey.
void CxBoxDropDown::AddToMenu(int key, CxListItem* row)
{
    CheckOwnerThread();
    if (!row)
        return;
    row->SetId(key);
    m_list.AddItem(row);
    if (CxButton* arrow = GetArrow())
        arrow->SetEnabled(true);
}

void CxBoxDropDown::OpenList()
{
    CheckOwnerThread();
    if (m_list.GetItemCount() < 1)
        return;
    const CxRect& box = GetRect();
    // The list is at least as wide as the box and grows to fit its top level.
    const int width = std::max(box.Width(), m_list.GetLevelWidth(kMenuTopLevel));
    ui::POINT p[2] = { { box.left, box.top }, { box.left + width, box.bottom } };
    ui::MapWindowPoints(GetHostWindow(), 0, p, 2);
    // A line without height along the box's bottom edge, in screen coordinates. A box from (10,20)
    // to (210,60) with a level 260 wide, in a window whose client area starts at (100,100), gives
    // left 110, right 370 and both y values 160.
    CxRect anchor(p[0].x, p[1].y, p[1].x, p[1].y, true);
    m_list.PopupFor(anchor, GetHostWindow(), true, nullptr);
}

void CxBoxDropDown::Tell(int value, intptr_t data, int* proceed)
{
    // Without a sink proceed keeps the caller's value, so a click goes ahead.
    if (!m_sink)
        return;
    // The record lives on the stack, so a sink must not keep its address after OnNotify returns.
    StCtrlNotifyRecord record { this, kNotifyDropDownChanged, value, data };
    m_sink->OnNotify(&record);
    if (proceed)
        *proceed = record.proceed;
}

int CxBoxDropDown::OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM, bool&)
{
    // Only a click carries a row; other commands carry windows or nothing.
    CxListItem* row = nullptr;
    // The pointer is first read back as CxAncestor; the dynamic cast then turns away senders that
    // are not list rows.
    if (code == kMsgOwnerItemClicked && wParam)
        row = dynamic_cast<CxListItem*>(reinterpret_cast<CxAncestor*>(wParam));
    if (row) {
        int proceed = 1;
        Tell(kDropDownClicked, reinterpret_cast<intptr_t>(row), &proceed);
        // A refused click selects nothing and leaves the list open.
        if (!proceed)
            return 1;
        SelectItem(row->GetId(), row->GetText());
        m_list.Close();
    } else if (code == kMsgOwnerItemClicked || code == kMsgOwnerFocusLost) {
        // A click that carries no row, or a loss of focus, closes the list without a choice.
        m_list.Close();
    }
    return 1;
}

int CxBoxDropDown::StoredKey()
{
    CxRichEdit* edit = GetEdit();
    auto* key = edit ? static_cast<int*>(edit->GetNamedData(kDropDownKey)) : nullptr;
    return key ? *key : 0;
}

// Stores key and text before telling the sink, so a sink that calls GetSelectedKey meanwhile gets
// the new choice.
void CxBoxDropDown::SelectItem(int key, const std::wstring& text)
{
    CheckOwnerThread();
    CxRichEdit* edit = GetEdit();
    if (!edit)
        return;
    // The store owns the int, so a later choice frees the earlier one.
    edit->SetNamedData<int>(kDropDownKey, key);
    // A chosen text is not typing: the edit's change notice is not passed on.
    m_choosing = true;
    edit->SetText(text, false);
    m_choosing = false;
    // The name still holds the previously reported text here, so choosing the same text again is
    // not reported, even under another key. Setting it only afterwards also keeps the next loss of
    // focus from reporting this choice twice.
    if (m_sink && !text.empty() && text != edit->GetName())
        Tell(kDropDownChosen, key, nullptr);
    edit->SetName(text);
    // Has to follow the edit's SetText, because the change notice for a text that is not empty
    // blanks the box's own text.
    if (!edit->IsVisibleInTree())
        CxTab::SetText(text, false);
}

StDropDownSelection CxBoxDropDown::GetSelectedKey()
{
    CxRichEdit* edit = GetEdit();
    if (!edit)
        return {};
    // The key is that of the last SelectItem, while the text is whatever the edit holds now,
    // chosen or typed.
    return { StoredKey(), edit->GetText() };
}

// Goes straight to CxTab, so the stored prompt and its colour survive and can be shown again.
void CxBoxDropDown::ShowOwnText(const std::wstring& text, uint32_t colour)
{
    CxTab::SetText(text, false);
    CxTab::SetTextColors(colour, colour, colour, colour, true);
    Invalidate();
}

int CxBoxDropDown::OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info)
{
    if (!sender)
        return 0;
    CxRichEdit* edit = GetEdit();
    if (!edit)
        return 1;
    if (info.code == int(richedit::EN_KILLFOCUS)) {
        const std::wstring t = edit->GetText();
        // Typing is reported as finished once per new text: with the name "Red", leaving the edit
        // with "Rex" reports, and leaving it again unchanged does not. The data is the key of the
        // last choice, or 0.
        if (m_sink && !t.empty() && t != edit->GetName())
            Tell(kDropDownChosen, StoredKey(), nullptr);
        edit->SetName(t);
        if (!t.empty()) {
            if (m_ellipsis) {
                // The box draws the text in place of the edit so that a long one can end in an
                // ellipsis; OnLButtonDown brings the edit back.
                edit->SetVisible(false);
                ShowOwnText(t, m_editColour);
            }
        } else {
            ShowOwnText(m_prompt, m_promptColour);
            if (m_ellipsis)
                edit->SetVisible(false);
        }
    } else if (info.code == int(richedit::EN_CHANGE)) {
        // The prompt shows through the empty, transparent edit.
        ShowOwnText(edit->GetTextLength() > 0 ? std::wstring() : m_prompt, m_promptColour);
        if (m_sink && !m_choosing) {
            std::wstring text = edit->GetText();
            // Points to a local string, so the sink has to copy the text during the call.
            Tell(kDropDownTyped, reinterpret_cast<intptr_t>(&text), nullptr);
        }
    }
    return 1;
}

int CxBoxDropDown::OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result)
{
    CxRichEdit* edit = GetEdit();
    if (m_ellipsis && !m_selectOnly && edit && !edit->IsVisible()) {
        // The cast to 16 bits keeps the sign: a low word of 0xFFFB is -5, not 65531.
        const int x = static_cast<int16_t>(lParam & 0xFFFF);
        const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        CxButton* arrow = GetArrow();
        // A click on the arrow is left to the base class, or it would start editing.
        if (!arrow || !arrow->GetRect().ContainsPoint(x, y)) {
            // The edit is transparent, so the box's own text would show through behind it.
            CxTab::SetText(std::wstring(), false);
            edit->SetVisible(true);
            edit->SetFocus();
            Invalidate();
            return 1;
        }
    }
    return CxTab::OnLButtonDown(wParam, lParam, result);
}

void CxBoxDropDown::SetText(const std::wstring& prompt)
{
    CheckOwnerThread();
    m_prompt = prompt;
    CxRichEdit* edit = GetEdit();
    if (edit && edit->GetData() == 0)
        CxTab::SetText(prompt, false);
}

void CxBoxDropDown::SetTextColor(uint32_t argb)
{
    CheckOwnerThread();
    m_promptColour = argb;
    CxTab::SetTextColors(argb, argb, argb, argb, true);
}

void CxBoxDropDown::SetSelectOnly(bool selectOnly)
{
    CheckOwnerThread();
    m_selectOnly = selectOnly;
    if (CxRichEdit* edit = GetEdit()) {
        edit->SetReadOnly(selectOnly);
        edit->SetCaretEnabled(!selectOnly);
        edit->SetVisible(false);
    }
}

void CxBoxDropDown::SetEditLocked(bool locked)
{
    CheckOwnerThread();
    m_editLocked = locked;
    if (CxRichEdit* edit = GetEdit())
        edit->SetEnabled(!locked);
}

// Besides the text formats this decides whether the edit is hidden when it loses the focus.
void CxBoxDropDown::SetEllipsis(bool on)
{
    CheckOwnerThread();
    m_ellipsis = on;
    CxTab::SetTextFormat(WithEllipsis(GetTextFormat(), on));
    for (const auto& [level, row] : m_list.GetItems())
        if (row)
            row->SetTextFormat(WithEllipsis(row->GetTextFormat(), on));
}

// The limit is not stored, so it takes effect only after Create.
void CxBoxDropDown::LimitText(int limit)
{
    if (CxRichEdit* edit = GetEdit())
        edit->LimitText(limit);
}

void CxBoxDropDown::SetFontSize(int size)
{
    CheckOwnerThread();
    m_fontSize = size;
    CxTab::SetFontSize(size);
}
