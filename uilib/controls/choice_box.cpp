/*
 * Keeps a group of check rows in step and passes their clicks on as its own. Each row made by
 * AddItem gets the group as its sink and an id record, and that record is how later calls tell
 * rows from the title. A click first flips the row itself, then reaches OnNotify, which in single
 * mode runs Select to settle the whole group before the outer sink hears of it.
 */
#include "uilib/controls/choice_box.h"

namespace {

constexpr int kTitleHeight = 20;
constexpr int kTitleFormat = 36; // one line, centred vertically

} // namespace

const StCheckInfo* CxBoxSingle::ItemInfo(CxAncestor* control)
{
    return control ? static_cast<const StCheckInfo*>(control->GetNamedData(kKeyName)) : nullptr;
}

CxBoxSelect* CxBoxSingle::AddItem(int id, const std::wstring& text)
{
    CheckOwnerThread();
    auto* item = new CxBoxSelect;
    CxListItem::AddItem(item, true);
    const auto& checked = m_checkedImages[0];
    const auto& unchecked = m_uncheckedImages[0];
    item->SetCheckImages(true, { checked, checked, checked, checked });
    // A new row is unchecked, so this set is shown at once and gives the button its size.
    item->SetCheckImages(false, { unchecked, unchecked, unchecked, unchecked });
    item->SetCheck(false);
    item->SetText(text, false);
    item->SetNotify(this);
    item->SetNamedData(kKeyName, StCheckInfo { id });
    return item;
}

CxAncestor* CxBoxSingle::SetTitle(const std::wstring& text)
{
    CheckOwnerThread();
    CxAncestor* title = nullptr;
    for (int i = 0; i < GetChildCount() && !title; ++i)
        if (GetChild(i)->GetId() == kChoiceTitleId)
            title = GetChild(i);
    if (!title) {
        auto* button = new CxButton;
        button->Create(GetHostWindow(), CxRect(0, 0, 0, kTitleHeight), 0);
        button->SetId(kChoiceTitleId);
        button->SetTextPadding(CxRect(5, 0, 5, 0));
        button->SetTextFormat(kTitleFormat);
        // Being disabled, the title is passed over by ChildFromPoint and never becomes the hot
        // child.
        button->SetEnabled(false);
        CxListItem::AddItem(button, true);
        title = button;
    }
    title->SetText(text, false);
    title->Invalidate();
    return title;
}

void CxBoxSingle::SetItemImages(bool checked, const CxImagePairs& pairs)
{
    CheckOwnerThread();
    (checked ? m_checkedImages : m_uncheckedImages) = pairs;
    for (int i = 0; i < GetChildCount(); ++i)
        if (ItemInfo(GetChild(i)))
            if (auto* item = dynamic_cast<CxBoxSelect*>(GetChild(i)))
                item->SetCheckImages(checked, pairs);
}

CxBoxSelect* CxBoxSingle::FindItem(int id)
{
    for (int i = 0; i < GetChildCount(); ++i) {
        const StCheckInfo* info = ItemInfo(GetChild(i));
        if (info && info->id == id)
            return dynamic_cast<CxBoxSelect*>(GetChild(i));
    }
    return nullptr;
}

void CxBoxSingle::Select(int id)
{
    CheckOwnerThread();
    CxBoxSelect* item = FindItem(id);
    if (!item)
        return;
    // The old row is cleared before the new one is set, so selecting the same id again ends
    // checked. A click on checked item 3 flips it off, and this order turns it back on.
    if (m_single)
        if (CxBoxSelect* previous = FindItem(m_selection))
            previous->SetCheck(false);
    item->SetCheck(true);
    m_selection = id;
}

bool CxBoxSingle::IsChecked(int controlId)
{
    // Goes by the control's own id, not by the item id that FindItem compares.
    CxAncestor* found = FindById(controlId);
    auto* item = ItemInfo(found) ? dynamic_cast<CxBoxSelect*>(found) : nullptr;
    return item && item->IsChecked();
}

void CxBoxSingle::OnNotify(StCtrlNotifyRecord* record)
{
    const StCheckInfo* info = record ? ItemInfo(record->sender) : nullptr;
    if (!info)
        return;
    const int id = info->id;
    const int value = record->value;
    if (m_single)
        Select(id);
    if (m_sink) {
        StCtrlNotifyRecord out { this, kNotifyChoiceChanged, m_single ? 1 : value, id };
        m_sink->OnNotify(&out);
    }
}
