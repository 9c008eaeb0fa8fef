#pragma once
// CxToolTipWnd: the pop-up a control shows as its tooltip, a CxCoreUi that
// deletes itself after its window ends and clears the pointer registered with
// SetSelfDelete then. UI thread of the control only.

#include "uilib/core_ui.h"

#include <string>

class CxToolTipWnd : public CxCoreUi {
public:
    void SetText(const std::wstring& text) { m_text = text; }
    const std::wstring& GetText() const { return m_text; }
    void SetInsets(int left, int top, int right, int bottom);
    const CxRect& GetInsets() const { return m_insets; }
    void SetBkColor(uint32_t rgb) { m_bkColor = rgb; }
    uint32_t GetBkColor() const { return m_bkColor; }
    void SetFrameColor(uint32_t rgb) { m_frameColor = rgb; }
    uint32_t GetFrameColor() const { return m_frameColor; }
    void SetKind(int kind) { m_kind = kind; }
    int GetKind() const { return m_kind; }
    void SetOptions(int first, int second)
    {
        m_option1 = first;
        m_option2 = second;
    }
    // The slot is cleared on the final message, and the object deleted later.
    void SetSelfDelete(CxToolTipWnd** owner)
    {
        m_ownerSlot = owner;
        CxCoreUi::SetSelfDelete(nullptr, true);
    }

protected:
    void OnFinalMessage(ui::HWND hwnd) override;

private:
    std::wstring m_text;
    CxRect m_insets;
    uint32_t m_bkColor { 0 };
    uint32_t m_frameColor { 0 };
    int m_kind { 0 };
    int m_option1 { 0 };
    int m_option2 { 0 };
    CxToolTipWnd** m_ownerSlot { nullptr };
};

namespace UiLib {
// The background image of tooltips (0 = none).
void SetToolTipBkImage(int imageId);
int GetToolTipBkImage();
} // namespace UiLib
