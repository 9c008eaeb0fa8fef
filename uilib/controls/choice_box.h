#pragma once
// CxBoxSingle: a group of check items laid out by its tab base, with an
// optional title row. In single mode it is a radio group: selecting an item
// clears the one selected before. It hears its items and tells its own sink
// of every change (0xF002, value 1 in single mode, else the item's value,
// data the item id). Select and SetCheck never notify. UI thread.

#include "uilib/controls/check_item.h"
#include "uilib/controls/tab.h"

#include <string>

inline constexpr int kChoiceTitleId = 0xDD0001;

class CxBoxSingle : public CxTab, public CxCtrlNotify {
public:
    CxBoxSingle() = default;
    ~CxBoxSingle() override = default;

    const char* GetTypeName() const override { return "BoxSingle"; }

    CxBoxSelect* AddItem(int id, const std::wstring& text);
    using CxTab::AddItem;
    CxAncestor* SetTitle(const std::wstring& text);
    void SetItemImages(bool checked, const CxImagePairs& pairs);
    void Select(int id);
    int GetSelection() const { return m_selection; }
    bool IsChecked(int controlId);
    CxBoxSelect* FindItem(int id);
    void SetSingle(bool single) { m_single = single; }
    bool IsSingle() const { return m_single; }
    void SetNotify(CxCtrlNotify* sink) { m_sink = sink; }

    // CxCtrlNotify: an item was clicked.
    void OnNotify(StCtrlNotifyRecord* record) override;
    using CxTab::OnNotify;

private:
    static const StCheckInfo* ItemInfo(CxAncestor* control);

    bool m_single { true };
    int m_selection { 0 };
    CxImagePairs m_checkedImages {};
    CxImagePairs m_uncheckedImages {};
    CxCtrlNotify* m_sink { nullptr };
};
