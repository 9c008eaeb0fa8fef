#pragma once
// CxWindowControl: a real window of another owner (a child of the host, or a
// pop-up) kept in step with the control tree: every change of the control's
// rectangle, of its visibility and of the host window's state is carried
// over to the wrapped window. It draws nothing itself.
//
// The control lives on the UI thread of its host (checked in test builds).
// In threaded mode the moves go through the control's own thread: the UI
// thread stores the latest rectangle under the pending lock and wakes it;
// the thread applies the latest one, so quick moves coalesce, and the UI
// thread never calls SetWindowPos itself. A wrapped window that is gone
// makes moves and shows do nothing and ends the thread when it wakes.
#include "uilib/paint/ancestor.h"
#include "uilib/base/lock.h"
#include "uilib/base/thread.h"

#include <atomic>

// Posted to the wrapped window instead of an invalidation while the host
// paints layered: it repaints on its own.
inline constexpr ui::UINT kMsgWinCtrlRepaint = 1501;

class CxWindowControl : public CxAncestor, public CxThread {
public:
    CxWindowControl();
    ~CxWindowControl() override;

    // Wraps the window (null lets it go): the control takes its place, in
    // host client coordinates.
    void Attach(ui::HWND window);
    using CxAncestor::Attach;
    ui::HWND GetWindow() const { return m_window.load(); }
    bool IsPopup() const { return m_popup; }
    void SetPopup(bool popup) { m_popup = popup; }
    // On starts the thread unless it runs; off stops and joins it.
    void SetThreadedMove(bool threaded);
    bool IsThreadedMove() const { return m_threaded; }

    // CxAncestor
    const char* GetTypeName() const override { return "WinCtrl"; }
    void Paint(CxGraphics* graphics, const CxRect& clip, const CxRect& dirty, int extra) override;
    void OnStateChange(int state) override;
    int OnDestroy(ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT* result) override;
    // CxCtrlPosition
    void SetRect(const CxRect& rect, bool scale) override;
    void ClearRect() override;
    void Invalidate() override;
    void SetVisible(bool visible) override;
    // CxThread
    void Run() override;

private:
    struct Move {
        CxRect rect;
        ui::HWND host { 0 };
        bool popup { false };
    };
    static void Apply(ui::HWND window, const Move& move);
    bool IsThreadStarted() { return CxThread::GetState() == CxThread::Started; }

    std::atomic<ui::HWND> m_window { 0 };
    bool m_threaded { false };
    bool m_popup { false };
    Move m_pending;
    bool m_pendingFresh { false };
    CxLock m_pendingLock;
};
