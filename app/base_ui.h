#pragma once
// CxBaseUi: the common base of the program's large top-level windows. It adds
// to the library's window a text table, a title bar (a topic area and up to
// four title buttons: close, maximize or restore, minimize, option, chosen by
// the window kind's bits) and the hooks through which a derived window
// answers those buttons, and keeps the maximize button's images in step with
// the window. UI thread of the window only.

#include "app/ini_section.h"

#include "uilib/windows/core_ui.h"
#include "uilib/controls/tab.h"

#include <array>

// Kind bits: which title buttons the window has.
inline constexpr int kTitleClose = 1;
inline constexpr int kTitleMaximize = 2;
inline constexpr int kTitleMinimize = 4;
inline constexpr int kTitleOption = 8;

inline constexpr int kBtnCloseId = 1000;
inline constexpr int kBtnMaxId = 1001;
inline constexpr int kBtnMinId = 1002;
inline constexpr int kBtnOptionId = 1003;

class CxBaseUi : public CxCoreUi {
public:
    explicit CxBaseUi(int kind);
    ~CxBaseUi() override;

    // Once per window: a second call finds "Title" and does nothing.
    void BuildTitleBar();
    CxTab* GetTitleBar() { return &m_titleBar; }
    // Images of the maximize button for the state; whether the window is maximized now.
    bool UpdateMaxButton(bool maximized);
    // A tool window hides, any other minimizes.
    void Minimize();
    // A tool window shows again, any other restores and runs OnRestore.
    void Restore();
    bool ToggleMaximize() override;

    int Kind() const { return m_kind; }
    CxIniSection& Texts() { return m_texts; }

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    virtual void OnOption() {}
    virtual void OnClose() {}
    virtual void OnRestore() {}
    virtual void OnThemeDetailClick(CxAncestor*) {}
    virtual void OnThemeDetailEnter(CxAncestor*) {}
    virtual void OnThemeDetailLeave(CxAncestor*) {}

private:
    // Per title button: normal, hover, pressed and the disabled state's id; -1 none.
    using ImageEntry = std::array<int, 4>;
    void SetButtonImages(CxAncestor* button, const ImageEntry& entry);

    CxIniSection m_texts;
    CxTab m_titleBar;
    int m_kind { 0 };
    std::array<ImageEntry, 8> m_images {};
};
