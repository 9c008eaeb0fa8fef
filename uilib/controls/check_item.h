#pragma once
// CxBoxSelect: a checkable row: a list item whose text follows a small check
// button, the child "BtnCheck". A click on the button flips the check state
// (kept in the button's "Status" data), shows the first image pair of the
// checked or unchecked set and tells the row's sink (0xF001, value 1 checked,
// 2 not). SetCheck changes the state without telling anyone. UI thread.

#include "uilib/paint/ctrl_notify.h"
#include "uilib/controls/list_item.h"

#include <array>
#include <string>
#include <utility>

inline constexpr const char* kKeyStatus = "Status";
inline constexpr const char* kKeyName = "NAME";
inline constexpr const wchar_t* kCheckButtonName = L"BtnCheck";
inline constexpr int kCheckTextGap = 4;

// The check state record under "Status".
struct CxMultiInfo {
    bool checked { false };
};
// The item id record under "NAME".
struct StCheckInfo {
    int id { 0 };
};

// Four (resource id, type) pairs: normal, hover, pressed, disabled.
using CxImagePairs = std::array<std::pair<int, std::wstring>, 4>;

class CxBoxSelect : public CxListItem, public IPosReset {
public:
    CxBoxSelect();
    ~CxBoxSelect() override = default;

    const char* GetTypeName() const override { return "BoxSelect"; }

    void SetCheck(bool checked);
    bool IsChecked() const;
    void SetCheckImages(bool checked, const CxImagePairs& pairs);
    CxAncestor* GetCheckButton();
    void SetTextGap(int gap);
    void SetNotify(CxCtrlNotify* sink) { m_sink = sink; }

    // IPosReset: the text after the button, the row at least as tall as it.
    void ResetPosition() override;

private:
    void OnCheckClicked(CxAncestor* button);

    int m_textGap { kCheckTextGap };
    CxImagePairs m_checkedImages {};
    CxImagePairs m_uncheckedImages {};
    CxCtrlNotify* m_sink { nullptr };
};
