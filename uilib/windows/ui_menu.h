#pragma once
// CxUiMenu: the window of one level of a pop-up menu, or a small pop-up whose
// owner handles its rows. A CxUiHost that passes what happens in it to its
// owner as 1425-1428; the mouse leave and the double click are sent, so the
// owner's answer decides whether the host's own handling runs too (a 0 lets
// it). UI thread of the window.

#include "uilib/windows/ui_host.h"

class CxUiMenu : public CxUiHost {
public:
    CxUiMenu() = default;
    explicit CxUiMenu(bool layered);
    ~CxUiMenu() override = default;

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
};
