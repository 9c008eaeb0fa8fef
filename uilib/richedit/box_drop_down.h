#pragma once
// CxBoxDropDown: the combo box of the settings, login and invitation windows.
// A row that shows a prompt or the current choice, an arrow at its right end
// that opens a list of entries below it (an embedded CxMenu) and an optional
// single-line edit for typing. Choices, typed changes and finished edits go
// to a CxCtrlNotify sink (0xF003): value 3 with the clicked row (the sink may
// refuse it), 1 with the chosen key, 768 with the typed text. The chosen key
// is kept on the edit under "KEY". UI thread of its window only.

#include "uilib/paint/ctrl_notify.h"
#include "uilib/windows/menu.h"
#include "uilib/controls/tab.h"

#include <array>
#include <string>
#include <utility>

class CxRichEdit;

inline constexpr int kDropDownEditId = 0xAA0001;
inline constexpr int kDropDownArrowId = 0xAA0002;
inline constexpr const char* kDropDownKey = "KEY";
inline constexpr int kDropDownChosen = 1;
inline constexpr int kDropDownClicked = 3;
inline constexpr int kDropDownTyped = 768;

// The selected key (0 when none) and the edit's text.
struct StDropDownSelection {
    int key { 0 };
    std::wstring text;
};

class CxBoxDropDown : public CxTab, public IMenuCallBack, public CxUiMsgFilter, public IPosReset {
public:
    // Four (resource id, type) pairs: normal, hover, pressed, disabled.
    using ImagePairs = std::array<std::pair<int, std::wstring>, 4>;

    CxBoxDropDown();
    ~CxBoxDropDown() override;

    const char* GetTypeName() const override { return "BoxDropDown"; }
    int Create(ui::HWND window, const CxRect& rect, int extra) override;
    using CxTab::Create;
    int OnLButtonDown(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    using CxTab::OnLButtonDown;
    void SetRect(const CxRect& rect, bool scale) override;

    // Entries: the row's id becomes its key.
    void AddItem(int key, const std::wstring& text, bool fit);
    void AddToMenu(int key, CxListItem* row);
    void SelectItem(int key, const std::wstring& text);
    StDropDownSelection GetSelectedKey();
    void OpenList();

    void SetNotify(CxCtrlNotify* sink) { m_sink = sink; }
    // The prompt; shown at once while nothing is chosen.
    void SetText(const std::wstring& prompt);
    using CxTab::SetText;
    void SetTextColor(uint32_t argb);
    void SetSelectOnly(bool selectOnly);
    void SetEditLocked(bool locked);
    void SetEllipsis(bool on);
    void LimitText(int limit);
    void SetFontSize(int size) override;
    void SetArrowImages(const ImagePairs& pairs);
    // Unscaled; the left is the inset of the edit and of the box's own text.
    void SetContentMargins(const CxRect& margins);

    CxMenu& GetMenu() { return m_list; }
    CxRichEdit* GetEdit();
    CxButton* GetArrow();
    const std::wstring& GetPrompt() const { return m_prompt; }

    // IMenuCallBack: the list's commands.
    int OnMenuCommand(ui::UINT code, ui::WPARAM wParam, ui::LPARAM lParam, bool& handled) override;
    // CxUiMsgFilter: the edit's notices.
    int OnCtrlNotify(CxAncestor* sender, StCtrlNotifyInfo& info) override;
    // IPosReset: arrow, edit and the box's right text margin.
    void ResetPosition() override;

private:
    void Tell(int value, intptr_t data, int* proceed);
    void ShowOwnText(const std::wstring& text, uint32_t colour);
    int StoredKey();
    void ApplyArrowImages();

    int m_fontSize { 13 };
    int m_entryHeight { 40 };
    bool m_selectOnly { true };
    bool m_editLocked { true };
    bool m_ellipsis { false };
    CxMenu m_list;
    uint32_t m_editColour { 0xFE333333 };
    uint32_t m_promptColour { 0xFEB1B1B2 };
    std::wstring m_prompt;
    CxRect m_contentMargins { 10, 0, 0, 0 };
    CxRect m_entryMargins { 10, 0, 10, 0 };
    CxCtrlNotify* m_sink { nullptr };
    ImagePairs m_arrowImages {};
    bool m_hasArrowImages { false };
    bool m_choosing { false };
};
