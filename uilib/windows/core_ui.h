#pragma once
// CxCoreUi: the top-level window of the library. One real window holds a tree
// of windowless controls; the window turns mouse, keyboard, focus, size and
// show messages into calls on the right control, keeps the frame behaviour of
// its corner (drag to move, grips, round corners), runs code sent to it on its
// own thread (0xA06, 0x1301) and, when asked to, deletes itself after its
// final message through deferred deletion. Its own procedure sits in front
// of the message map (ProcessWindowMessage, which subclasses extend) and
// DefWindowProc. All of it belongs to the thread that created the window
// (checked in test builds); other threads only send or post to it.

#include "uilib/windows/activex_container.h"
#include "uilib/paint/anim_frames.h"
#include "uilib/paint/animate_params.h"
#include "uilib/paint/container.h"
#include "uilib/paint/corner.h"
#include "uilib/base/ctrl_data.h"
#include "uilib/paint/ctrl_timers.h"
#include "uilib/paint/d2d_resources.h"
#include "uilib/paint/d3d_context.h"
#include "uilib/paint/image_handle.h"
#include "uilib/paint/mem_dc_pair.h"
#include "uilib/paint/preview_bitmap.h"
#include "uilib/paint/wnd_context.h"
#include "uilib/paint/wnd_interface.h"

#include "platform/gfx/surface.h"
#include "platform/sys/owner_thread.h"
#include "platform/ui/taskbar.h"
#include "platform/ui/types.h"

#include <functional>
#include <string>
#include <vector>

// Private messages of the window.
inline constexpr ui::UINT kMsgLayeredRepaint = 1501;
inline constexpr ui::UINT kMsgRepaintTimer = 1502;
inline constexpr ui::UINT kMsgSetWindowPos = 0x1301;
inline constexpr ui::UINT kMsgD3DOff = 0x1302;
inline constexpr ui::UINT kMsgApplyLayered = 0x1303;
inline constexpr ui::UINT kMsgRunOnThread = 0xA06;
inline constexpr uintptr_t kRepaintTimerId = 3354;
inline constexpr uint32_t kRepaintTimerMs = 10;
inline constexpr uint32_t kHoverTrackMs = 200;
inline constexpr uint32_t kChildWheelTimeoutMs = 100;
// The global timer that asks the taskbar for new pictures of a window.
inline constexpr int kPreviewRefreshTimerId = 0xFFAAAA;
// The constant alpha of layered frames unless told otherwise.
inline constexpr uint8_t kLayeredAlpha = 254;

// What 0x1301 carries in wParam.
struct StSetWindowPos {
    ui::HWND insertAfter { 0 };
    int x { 0 };
    int y { 0 };
    int cx { 0 };
    int cy { 0 };
    ui::UINT flags { 0 };
};

// What 0xA06 carries in wParam: it runs on the window's thread.
using CxWndCallable = std::function<void()>;

// What a layered frame hands CxCoreUi::CustomLayeredDraw: shows a DC's
// pixels as the window's frame; false when the update failed.
using CxLayeredDrawFn = std::function<bool(gfx::HDC source)>;

class CxIDropTargetImpl;

// What a drop target hands the window.
class IDropDataToDeal {
public:
    virtual ~IDropDataToDeal() = default;
    virtual bool DealDefault(uint32_t, void*) { return false; }
    virtual bool OnDropData(uint32_t format, void* data) = 0;
};

class CxCoreUi : public ActiveXContainerImpl,
                 public IDropDataToDeal,
                 public CxWndInterface,
                 public CxCorner,
                 public IGifFlushImpl,
                 public IWnd,
                 public CxContainer,
                 public CxWndSet,
                 public ICtrlData {
public:
    CxCoreUi();
    ~CxCoreUi() override;
    CxCoreUi(const CxCoreUi&) = delete;
    CxCoreUi& operator=(const CxCoreUi&) = delete;
    // The control list's routing; the ActiveX sites' is ActiveXContainerImpl::RouteMouse.
    using CxContainer::RouteMouse;

    // Style 0 takes WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
    ui::HWND Create(ui::HWND parent, const CxRect& rect, const std::wstring& name, uint32_t style, uint32_t exStyle,
                    int32_t id = 0, void* param = nullptr);
    // Destroys the window when it still exists.
    void Destroy();

    // deleteOnFinal: the object goes to deferred deletion after its final
    // message; owner (when given) is cleared then either way.
    void SetSelfDelete(CxCoreUi** owner, bool deleteOnFinal);
    // Moves the window on its own thread (hidden meanwhile).
    bool SendSetWindowPos(ui::HWND insertAfter, int x, int y, int cx, int cy, ui::UINT flags);
    void EnableDropTarget(bool enable);
    void SetDropTargetOption(int option);
    // Added to the client rectangle; presses inside the result do not move the window.
    void SetCaptionInsets(const CxRect& insets) { m_captionInsets = insets; }
    void ShowModal(ui::HWND owner);
    void PostClose();
    void SetUpdateRect(const CxRect& rect) { m_updateRect = rect; }
    const CxRect& GetUpdateRect() const { return m_updateRect; }
    // With the window made, on re-creates the device (0x1302 comes back at
    // once when none can be made), off releases it.
    void EnableD3D(bool enable);
    bool IsD3DEnabled() const { return m_hostState.IsUseD3D(); }
    void EnableD2D(bool enable) { m_hostState.SetUseD2D(enable); }
    bool IsD2DEnabled() const { return m_hostState.IsUseD2D(); }
    CxD3DContext* GetD3DRender() { return &m_d3d; }
    CxD2DTarget* GetD2DRender() { return &m_d2d; }
    // The context's multisampling; the device is made again for it.
    void SetD3DOption(bool multisample);
    bool GetD3DOption() const { return m_d3d.IsMultisample(); }
    // 0 keeps both layer buffers between frames, 1 the background cache
    // only, 2 (at first) neither.
    void SetLayerBufferMode(int mode) { m_buffers.SetMode(mode); }
    CxMemDcPair* GetLayerBuffers() { return &m_buffers; }
    // The background image, drawn by the window's draw mode.
    CxUiImage* GetBkImage() { return &m_bkImage; }
    void DrawBackground(CxGraphics* graphics, const CxRect& rect);
    // Adds or removes WS_EX_LAYERED with the window's painted pixels at the
    // constant alpha (255 when off).
    static void SetLayeredAttributes(ui::HWND hwnd, bool on, uint8_t alpha);
    // Shows or hides the window in steps (blocks meanwhile); one window of
    // the process at a time.
    void AnimateWindow(const CxAnimateParams& params);
    // Taskbar pictures drawn by the window and refreshed every refreshMs
    // while on; returns 1 when on, else what freeing the library gave.
    int EnableIconicPreview(bool on, int refreshMs);
    // Thumbnail toolbar buttons when the taskbar button is made.
    void EnableThumbButtons(bool on);
    ui::UINT GetTaskbarButtonMessage() const { return m_buttonMessage; }
    CxPreviewBitmap* GetThumbnail() { return &m_thumbnail; }
    CxPreviewBitmap* GetLivePreview() { return &m_livePreview; }
    // Layered windows are drawn by message 1501 only, one frame per burst of
    // requests; turning layered on also turns the border off.
    void SetLayered(bool layered);
    bool IsLayered() const { return m_hostState.IsLayeredPaint(); }
    // The constant alpha of layered frames (254 at first).
    void SetAlpha(uint8_t alpha);
    uint8_t GetAlpha() const { return m_blend.sourceConstantAlpha; }
    void RequestLayeredPaint();
    // Runs a layered frame now; 0 when the window is not layered.
    int RedrawLayered();
    int LayeredFrameCount() const { return m_layeredFrames; }
    // Posts the restore or maximize command; true when it asks to maximize.
    virtual bool ToggleMaximize();

    // Paints the controls into the window surface over a clear rectangle:
    // WM_PAINT of a window whose map has no paint handler of its own.
    void PaintWindow(const CxRect& paintRect);
    int PaintCount() const { return m_paintCount; }
    const CxRect& LastPaintRect() const { return m_lastPaint; }

    // IWnd, CxWndInterface, CxCorner
    ui::HWND GetHwnd() const override { return m_hwnd; }
    CxHostState* GetHostState() override { return &m_hostState; }
    void InvalidateRgn(const CxInvalidRegion* region) override;
    void InvalidateRect(const CxRect* rect) override;
    void Redraw() override;
    CxD3DContext* GetD3DContext() override { return &m_d3d; }

    // IGifFlushImpl: the cached background goes, the next frame shows the
    // image's current frame.
    void FlushFrame() override;
    // IDropDataToDeal
    bool OnDropData(uint32_t format, void* data) override;
    // CxWndSet
    bool IsDialog() const override { return false; }
    ui::LRESULT CloseWindow() override;

    // The memory surface of a paint shown on the window when the paint ends
    // (or copied into target when one is given).
    static void ShowPaintSurface(ui::HWND hwnd, const gfx::SurfacePtr& surface, gfx::HDC target);

    // The flag that the last button press came from touch or pen.
    static bool IsTouchPress();
    // The touch keyboard's delayed close, run at once when a window goes
    // while it is still pending (set by the rich edit).
    static void SetTouchKeyboardCloser(std::function<void(bool)> closer);
    // What a window does at WM_DESTROY: a still pending delayed close of the
    // touch keyboard (global timer 0xFFFF) runs at once. Dialogs use it too.
    static void CloseTouchKeyboardIfPending();

protected:
    // The message map; *handled starts true for an entry, an entry that clears
    // it lets the message go on. Subclasses chain to it.
    virtual bool ProcessWindowMessage(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam,
                                      ui::LRESULT& result, uint32_t mapId);
    virtual void OnFinalMessage(ui::HWND hwnd);
    virtual ui::LRESULT DispatchCtrlMessage(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);
    // A window that shows its frames itself draws them and calls draw with
    // the result; true when it did (the frame is then done).
    virtual bool CustomLayeredDraw(const CxLayeredDrawFn& draw)
    {
        (void)draw;
        return false;
    }
    // WM_PRINTCLIENT and 1501: a white memory DC of the client size.
    virtual void OnPrintClient(gfx::HDC dc, const CxRect& client)
    {
        (void)dc;
        (void)client;
    }
    // Over the background in the layer's cache (or frame in mode 2).
    virtual void OnPaintLayerBackground(CxMemDcPair*) {}
    // Taskbar pictures and buttons; empty here.
    virtual void RenderThumbnail(CxPreviewBitmap*) {}
    virtual void RenderLivePreview(CxPreviewBitmap*) {}
    // images and buttons come back empty unless the window offers some; an
    // image list given back is destroyed after use.
    virtual void GetThumbButtons(ui::HIMAGELIST* images, std::vector<ui::THUMBBUTTON>* buttons, int iconSize)
    {
        (void)images;
        (void)buttons;
        (void)iconSize;
    }

    // One frame of the Direct2D and Direct3D paths: background, hooks,
    // controls and border over the graphics' clip rectangle.
    void ComposeScene(CxGraphics* graphics);

    void CheckOwnerThread(std::source_location where = std::source_location::current()) const
    {
        m_ownerThread.Check(where);
    }

private:
    static ui::LRESULT StartProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    static ui::LRESULT SubclassProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    ui::LRESULT WindowProc(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    ui::LRESULT CallSaved(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
    // Dispatch, then the keyboard when no filter took the message.
    ui::LRESULT RunFilters(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);
    ui::LRESULT RouteKey(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, int* handled);
    void MoveFocus(ui::LPARAM lParam);
    void PointerUpdate(ui::LPARAM lParam);
    void OnCreate();
    void OnDestroyWindow();
    void OnSize();
    bool OnMouse(ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam, ui::LRESULT& result);
    void StartMove(ui::LPARAM lParam, bool send);
    void ApplyLayeredStyle();
    void OnLayeredPaint();
    void PrintClient(ui::UINT msg, ui::WPARAM wParam);
    bool LayeredFrameD3D(const CxLayeredDrawFn& update);
    void PrepareLayerBuffers();
    void PaintBackgroundLayer(gfx::HDC dc, const CxRect& rect);
    void PaintLayeredGdi(gfx::HDC dc, const CxRect& rect);
    bool CaptureSnapshot();
    void RefreshPreviews(W_L_PARAM&);
    bool OnThumbnailRequest(ui::LPARAM lParam, ui::LRESULT& result);
    bool OnLivePreviewRequest(ui::LRESULT& result);
    void AddThumbButtons();
    void* DwmFunction(const char* name);
    void ReleaseDwm();
    void RegisterDropTarget();
    void RevokeDropTarget();

    ui::HWND m_hwnd { 0 };
    CxHostState m_hostState;
    CxCoreUi** m_ownerRef { nullptr };
    bool m_dropEnabled { false };
    CxRect m_captionInsets;
    CxIDropTargetImpl* m_dropTarget { nullptr }; // owned
    bool m_trackArmed { true };
    bool m_wheelEmulated { false };
    bool m_pointerDown { false };
    ui::WNDPROC m_savedProc { nullptr };
    bool m_modalOwnerDisabled { false };
    ui::HWND m_modalOwner { 0 };
    CxD3DContext m_d3d;
    CxRect m_updateRect;
    int m_paintCount { 0 };
    gfx::BlendFunction m_blend { gfx::AC_SRC_OVER, 0, kLayeredAlpha, gfx::AC_SRC_ALPHA };
    CxUiImage m_bkImage;
    CxMemDcPair m_buffers { 2 };
    CxD2DTarget m_d2d;
    ui::UINT m_buttonMessage { 0 };
    CxPreviewBitmap m_thumbnail;
    CxPreviewBitmap m_livePreview;
    void* m_dwm { nullptr };
    int m_layeredFrames { 0 };
    CxRect m_lastPaint;
    gfx::SurfacePtr m_surface;
    sys::OwnerThread m_ownerThread;
};

namespace UiLib {
// Step i of a window animation over the window rectangle (w, h the moving
// width and height): the rectangle of the step and its fraction s.
float AnimationStep(const CxAnimateParams& params, const ui::RECT& window, int w, int h, int i, ui::RECT* out);
} // namespace UiLib
