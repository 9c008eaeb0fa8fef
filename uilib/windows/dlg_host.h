#pragma once
// CxDlgHost: the dialog that programs make (the start-up environment
// chooser, the message box). A CxCoreDlg that reports to an owner window what
// happens in it (1425 row clicked, 1427 hot item, 1426 focus lost, 1428 and
// 1429 the mouse leaving and entering; posted, and dropped without an owner),
// paints itself by WM_PAINT with four hooks around the controls unless it is
// layered, and may be made layered, with extra extended styles, at
// WM_INITDIALOG. UI thread of the dialog.

#include "uilib/windows/core_dlg.h"

#include "platform/gfx/gdi.h"

#include <string>

class CxGraphics;

class CxDlgHost : public CxCoreDlg {
public:
    CxDlgHost() = default;
    explicit CxDlgHost(bool layered) : m_layeredAtCreation(layered) {}
    ~CxDlgHost() override = default;

    // The size applied at WM_INITDIALOG (0 keeps the template's); scale: each
    // part through UiLib::ScaleByDpi. A negative part takes the background
    // image's size.
    void SetSize(const ui::SIZE& size, bool scale);
    void SetTitle(const std::wstring& title);
    // A "PNG" resource of the program.
    void SetBkImage(int id);
    // Or-ed into the extended style at WM_INITDIALOG only with the
    // layered-at-creation flag; its WS_EX_TOPMOST bit places the dialog in
    // any case.
    void SetExStyle(uint32_t exStyle) { m_extraExStyle = exStyle; }
    void SetOwnerWnd(ui::HWND owner) { m_owner = owner; }
    ui::HWND GetOwnerWnd() const { return m_owner; }
    void SetLayeredAtCreation(bool layered) { m_layeredAtCreation = layered; }
    void SetUserValue(int value) { m_userValue = value; }
    int GetUserValue() const { return m_userValue; }

    // Runs the dialog modal over parent (0: none); EndDialog's value, or -1
    // when the dialog cannot be made. Control events are delivered at once
    // during the run.
    intptr_t RunModal(ui::HWND parent);
    // Modal: EndDialog with IDOK / IDCANCEL; modeless: a posted WM_CLOSE.
    void EndOk();
    void EndCancel();

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    // Hooks of the WM_PAINT path, called in the order PrePaintDc, PrePaint,
    // (controls), PostPaintDc, PostPaint.
    virtual void PrePaint(CxGraphics*) {}
    virtual void PrePaintDc(gfx::HDC) {}
    virtual void PostPaint(CxGraphics*) {}
    virtual void PostPaintDc(gfx::HDC) {}

private:
    void ApplyCreationStyles();
    void Paint();
    void PostOwner(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    ui::HWND m_owner { 0 };
    int m_userValue { 0 };
    bool m_layeredAtCreation { false };
    bool m_mouseInside { false };
    uint32_t m_extraExStyle { 0 };
};
