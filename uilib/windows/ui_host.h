#pragma once
// CxUiHost: the base of most application windows. A CxCoreUi that reports
// to an owner window (its parent unless set) what happens in it: list rows
// clicked (1425) and hot items changed (1427), focus lost (1426), the mouse
// leaving (1428) and entering (1429); it may close itself on focus loss or
// after a time. Notifications are posted, never sent, and dropped without an
// owner. UI thread of the window.

#include "uilib/windows/core_ui.h"
#include <string>

class CxGraphics;

inline constexpr ui::UINT kMsgRowClicked = 1234;
inline constexpr ui::UINT kMsgHotItemChanged = 1232;
inline constexpr ui::UINT kMsgOwnerItemClicked = 1425;
inline constexpr ui::UINT kMsgOwnerFocusLost = 1426;
inline constexpr ui::UINT kMsgOwnerHotItem = 1427;
inline constexpr ui::UINT kMsgOwnerMouseLeft = 1428;
inline constexpr ui::UINT kMsgOwnerMouseEntered = 1429;
inline constexpr uintptr_t kAutoCloseTimerId = 275;

class CxUiHost : public CxCoreUi {
public:
    CxUiHost() = default;
    explicit CxUiHost(bool layered);

    // The owner when set, else the window's parent.
    ui::HWND GetOwnerWnd() const;
    void SetOwnerWnd(ui::HWND owner, bool reparent);
    void SetCloseOnKillFocus(bool close) { m_closeOnKillFocus = close; }
    void Close();
    // Replaces a running auto-close timer; returns the timer's id (0 when it failed).
    uintptr_t SetAutoClose(uint32_t ms);
    void SetUserValue(int value) { m_userValue = value; }
    int GetUserValue() const { return m_userValue; }
    // The window's background image from a "PNG" resource of the program,
    // or from a file (an animated one refreshes the window's frames).
    bool SetBkImage(int id);
    void SetBkImageFile(const std::wstring& path);

protected:
    bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result,
                              uint32_t mapId) override;
    // The paint hooks of the GDI path, in the order PrePaintDc, PrePaint,
    // controls, PostPaintDc, PostPaint.
    virtual void PrePaint(CxGraphics*) {}
    virtual void PrePaintDc(gfx::HDC) {}
    virtual void PostPaint(CxGraphics*) {}
    virtual void PostPaintDc(gfx::HDC) {}

private:
    void PostOwner(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    // WM_PAINT: layered, Direct3D, Direct2D or GDI; target is the DC of a
    // WM_PAINT sent with one (the window's snapshot), else the window.
    void OnPaint(gfx::HDC target);

    bool m_closeOnKillFocus { false };
    ui::HWND m_owner { 0 };
    int m_userValue { 0 };
    bool m_mouseInside { false };
    uintptr_t m_autoCloseTimer { 0 };
    // The memory surface a GDI or Direct2D paint draws into, kept while the
    // client area keeps its size: a fresh one each paint costs more than the
    // background it holds.
    gfx::SurfacePtr m_paintMemory;
};

// A small owned tool window (the login window's settings menu): nothing of its own.
class CxToolWnd : public CxUiHost {
public:
    using CxUiHost::CxUiHost;
};
