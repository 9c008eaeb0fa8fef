#pragma once
// CxCoreDlg: the dialog counterpart of CxCoreUi, made from the library's one
// empty dialog template. It hosts windowless controls, routes the mouse to
// them, paints them (GDI only: no Direct3D or Direct2D context), can be a
// layered window and runs modal (a nested loop on the caller's thread) or
// modeless. Its messages pass its subclass procedure (filters, focus, the
// wheel over child windows), then the message map (ProcessWindowMessage,
// which CxDlgHost extends), then the default dialog handling.
// Everything belongs to the thread that runs the dialog (checked in test
// builds); other threads reach it by messages (0xA06 runs a callable).

#include "uilib/paint/animate_params.h"
#include "uilib/paint/container.h"
#include "uilib/windows/core_ui.h"
#include "uilib/paint/corner.h"
#include "uilib/base/ctrl_data.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/mem_dc_pair.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/gfx/gdi.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/dialog.h"
#include "platform/ui/types.h"

#include <functional>
#include <source_location>
#include <string>

inline constexpr int kDialogTemplateId = 531;

class CxCoreDlg;
using CxDlgInitHook = std::function<void(CxCoreDlg*)>;

class CxCoreDlg : public ActiveXContainerImpl,
                  public CxWndInterface,
                  public CxCorner,
                  public IWnd,
                  public CxContainer,
                  public CxWndSet,
                  public ICtrlData {
public:
    CxCoreDlg();
    ~CxCoreDlg() override;
    CxCoreDlg(const CxCoreDlg&) = delete;
    CxCoreDlg& operator=(const CxCoreDlg&) = delete;
    // The control list's routing; the ActiveX sites' is ActiveXContainerImpl::RouteMouse.
    using CxContainer::RouteMouse;

    // Template 531: WS_POPUP | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS, 481 x 200
    // dialog units, "微软雅黑" 9 pt, weight 400, GB2312, no controls.
    static const ui::DialogTemplate& Template();

    // A modeless dialog (not shown: the caller shows it); 0 on failure.
    ui::HWND Create(ui::HWND parent);
    // Destroys a dialog that still exists (modeless; a modal one ends its run).
    void Destroy();

    // Turning it on also turns the border off.
    void SetLayered(bool layered);
    bool IsLayered() const { return m_hostState.IsLayeredPaint(); }
    // owner (when given) is cleared after the final message; with selfDelete
    // the object goes to deferred deletion then.
    void SetSelfDelete(CxCoreDlg** owner, bool selfDelete);
    void SetInitHook(CxDlgInitHook hook) { m_initHook = std::move(hook); }
    void SetBkImageRes(int id, const std::wstring& type);
    CxUiImage* GetBkImage() { return &m_bkImage; }
    // Layered only (0 otherwise): the frame now.
    int RedrawLayered();
    void AnimateLayered(const CxAnimateParams& params);
    void SetBufferMode(int mode) { m_buffers.SetMode(mode); }
    CxMemDcPair* GetBuffers() { return &m_buffers; }
    void ReleaseBuffers();
    void CloseWithOk();
    void CloseWithCancel();
    bool IsModal() const { return m_modal; }
    // Posts the restore or maximize command; true when it asks to maximize.
    virtual bool ToggleMaximize();
    // Any number of requests before the frame is drawn cost one 1501.
    void RequestLayeredPaint();
    int LayeredFrameCount() const { return m_layeredFrames; }
    bool SelfScalesDpi() const { return m_selfScalesDpi; }
    const CxRect& GetUpdateRect() const { return m_updateRect; }

    // IWnd, CxWndInterface, CxCorner
    ui::HWND GetHwnd() const override { return m_hwnd; }
    CxHostState* GetHostState() override { return &m_hostState; }
    void InvalidateRgn(const CxInvalidRegion* region) override;
    void InvalidateRect(const CxRect* rect) override;
    void Redraw() override;
    // CxWndSet
    bool IsDialog() const override { return true; }
    ui::LRESULT CloseWindow() override;

protected:
    // The message map; result is the answer of a handled message.
    virtual bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                      ui::LRESULT& result, uint32_t mapId);
    virtual void OnFinalMessage(ui::HWND hwnd);
    // Called once the background of a layered frame is drawn.
    virtual void OnPaintLayerBackground(CxMemDcPair*) {}

    // The modal run (ATL's DoModal): the value given to EndDialog, -1 when
    // the dialog cannot be made.
    intptr_t DoModal(ui::HWND parent);
    void SetModalFlag(bool modal) { m_modal = modal; }
    void SetParentWindow(ui::HWND parent) { m_parent = parent; }
    void SetRequestedSize(int cx, int cy)
    {
        m_requestedCx = cx;
        m_requestedCy = cy;
    }
    int RequestedCx() const { return m_requestedCx; }
    int RequestedCy() const { return m_requestedCy; }
    const std::wstring& Title() const { return m_title; }
    void StoreTitle(const std::wstring& title) { m_title = title; }
    // Runs the message through the host state's filters (and the size-move rule).
    ui::LRESULT PreDispatch(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);

    void CheckOwnerThread(std::source_location where = std::source_location::current()) const
    {
        m_ownerThread.Check(where);
    }

private:
    static intptr_t StartDialogProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    static ui::LRESULT SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    ui::LRESULT Subclassed(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    void OnInitDialog();
    void OnSize(ui::LPARAM lParam);
    void OnDpiChanged(ui::WPARAM wParam, ui::LPARAM lParam);
    void OnDestroyWindow();
    bool OnMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result);
    void ApplyLayeredStyle();
    void OnLayeredFrame();
    void PaintLayerBackground(const CxRect& client);
    void CenterOverParent();

    ui::HWND m_hwnd { 0 };
    CxHostState m_hostState;
    bool m_selfScalesDpi { false };
    ui::HWND m_parent { 0 };
    int m_requestedCx { 0 };
    int m_requestedCy { 0 };
    CxMemDcPair m_buffers { 2 };
    bool m_modal { false };
    int m_result { static_cast<int>(ui::IDCANCEL) };
    CxCoreDlg** m_ownerRef { nullptr };
    CxDlgInitHook m_initHook;
    gfx::BlendFunction m_blend { gfx::AC_SRC_OVER, 0, 255, gfx::AC_SRC_ALPHA };
    std::wstring m_title;
    CxUiImage m_bkImage;
    ui::WNDPROC m_prevProc { nullptr };
    CxRect m_updateRect;
    int m_layeredFrames { 0 };
    sys::OwnerThread m_ownerThread;
};
