/*
 * Turns a list row into a check box by giving it a child button whose named data holds the state.
 * A click reaches OnCheckClicked through the button's callback; it passes the flipped value to
 * SetCheck and only then reports it, so the sink already finds the new state. SetCheck writes the
 * state, picks the picture and, while the button has no size yet, sizes it and has ResetPosition
 * move the text clear.
 */
#include "uilib/controls/check_item.h"

#include "uilib/base/dpi.h"

namespace {

constexpr int kCheckButtonLeft = 5;
constexpr int kCheckButtonFormat = 38; // right-aligned, centred vertically, one line

} // namespace

CxBoxSelect::CxBoxSelect()
{
    auto* button = new CxButton;
    button->CxAncestor::SetImageDrawMode(2);
    button->Create(0, CxRect(), 0);
    button->SetLayoutRect(CxRect(kCheckButtonLeft, 0, 0, 0), true);
    button->SetAnchors(2);
    button->SetName(kCheckButtonName);
    button->SetTextFormat(kCheckButtonFormat);
    button->SetFocusable(true);
    // Must exist before any check call: without this data IsChecked answers false and SetCheck
    // does nothing.
    button->SetNamedData(kKeyStatus, CxMultiInfo { false });
    button->OnLButtonUp([this](CxAncestor* clicked) { OnCheckClicked(clicked); });
    AddChild(button, true);
    SetTextPadding(CxRect(0, 0, 5, 0));
}

CxAncestor* CxBoxSelect::GetCheckButton() { return FindByName(kCheckButtonName); }

bool CxBoxSelect::IsChecked() const
{
    auto* self = const_cast<CxBoxSelect*>(this);
    CxAncestor* button = self->GetCheckButton();
    auto* status = button ? static_cast<CxMultiInfo*>(button->GetNamedData(kKeyStatus)) : nullptr;
    return status && status->checked;
}

void CxBoxSelect::SetCheck(bool checked)
{
    CheckOwnerThread();
    auto* button = dynamic_cast<CxButton*>(GetCheckButton());
    auto* status = button ? static_cast<CxMultiInfo*>(button->GetNamedData(kKeyStatus)) : nullptr;
    if (!status)
        return;
    status->checked = checked;
    // Only the first pair of a set is shown, in all four states.
    const auto& [id, type] = checked ? m_checkedImages[0] : m_uncheckedImages[0];
    button->SetStateImages(id, type, id, type, id, type, id, type);
    if (button->GetRect().IsEmpty()) {
        button->SizeFromImages(false);
        ResetPosition();
    }
}

void CxBoxSelect::SetCheckImages(bool checked, const CxImagePairs& pairs)
{
    CheckOwnerThread();
    (checked ? m_checkedImages : m_uncheckedImages) = pairs;
    // Only the set now on show needs redrawing; the other one waits for the next SetCheck.
    if (checked == IsChecked())
        SetCheck(checked);
}

void CxBoxSelect::SetTextGap(int gap)
{
    m_textGap = gap;
    CxAncestor* button = GetCheckButton();
    if (!button)
        return;
    CxRect padding = GetTextMargins();
    padding.left = button->GetLayoutRect().left + button->GetRect().Width() + UiLib::ScaleByDpi(gap);
    padding.SetDpiScaled(true);
    SetTextPadding(padding);
}

void CxBoxSelect::ResetPosition()
{
    CxAncestor* button = GetCheckButton();
    if (!button)
        return;
    CxRect padding = GetTextMargins();
    // A left padding already set is kept. With the button at 5, a width of 16 and a gap of 4 at
    // 100% scaling, a zero becomes 25.
    if (padding.left == 0) {
        padding.left = button->GetLayoutRect().left + button->GetRect().Width() + UiLib::ScaleByDpi(m_textGap);
        padding.SetDpiScaled(true);
        SetTextPadding(padding);
    }
    CxRect r = GetRect();
    // The row grows but never shrinks: a height of 12 with a button of 16 becomes 16, a height of
    // 20 stays.
    r.bottom = r.top + std::max(r.Height(), button->GetRect().Height());
    SetRect(r, false);
}

void CxBoxSelect::OnCheckClicked(CxAncestor* button)
{
    auto* status = button ? static_cast<CxMultiInfo*>(button->GetNamedData(kKeyStatus)) : nullptr;
    if (!status)
        return;
    bool now = !status->checked;
    SetCheck(now);
    if (m_sink) {
        StCtrlNotifyRecord record { this, kNotifyCheckClicked, now ? 1 : 2, 0 };
        m_sink->OnNotify(&record);
    }
}
