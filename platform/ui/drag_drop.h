#pragma once
// Drag and drop between windows. A window registers one drop target; a drag
// is a loop on the calling thread (DoDragDrop) that holds the mouse and takes
// that thread's input until the drop or the cancel: each move or key asks the
// source QueryContinueDrag, finds the target of the window under the cursor
// (the window, else its nearest parent that has one), tells it DragEnter,
// DragOver and DragLeave, and reports the effect to GiveFeedback. Input meant
// for other windows of the thread is eaten meanwhile; other messages are
// dispatched. Where no window of ours is under the cursor the back-end's drag
// seam may offer another program's target (none headless), and it brings
// drags of other programs to our targets through DropTargetAt.

#include "platform/ui/types.h"

#include "platform/sys/ole_transfer.h"

namespace ui {

inline constexpr sys::HRESULT DRAGDROP_E_ALREADYREGISTERED = int32_t(0x80040101);
inline constexpr sys::HRESULT DRAGDROP_E_INVALIDHWND = int32_t(0x80040102);

// The target gets a reference, dropped by RevokeDragDrop (or once the window is gone).
sys::HRESULT RegisterDragDrop(HWND hwnd, sys::IDropTarget* target);
sys::HRESULT RevokeDragDrop(HWND hwnd);
// DRAGDROP_S_DROP (the target's effect in *effect) or DRAGDROP_S_CANCEL (no
// effect); E_INVALIDARG for a null argument, E_UNEXPECTED when a drag runs on
// this thread already.
sys::HRESULT DoDragDrop(sys::IDataObject* data, sys::IDropSource* source, sys::DWORD allowed, sys::DWORD* effect);

// The target for a screen point: the window there or its nearest parent with
// one; null when none. *window (when given) is the window registered.
sys::ComPtr<sys::IDropTarget> DropTargetAt(POINT screen, HWND* window = nullptr);

// What a back-end gives for drags that leave or enter our windows.
class DragSeam {
public:
    virtual ~DragSeam() = default;
    // Another program's window under a point where none of ours is, as a
    // target that speaks for it; null when there is none or it takes no drops.
    virtual sys::ComPtr<sys::IDropTarget> OutsideTargetAt(POINT screen) = 0;
    // The drag of this thread began and ended (the seam may own the
    // display's drag selection meanwhile).
    virtual void DragStarted(sys::IDataObject*) {}
    virtual void DragEnded() {}
};

// The shell's drag-image helper. No class is registered for it here, so
// creating it fails and callers draw their own image (or none).
inline constexpr sys::CLSID CLSID_DragDropHelper = sys::MakeGuid("4657278A-411B-11D2-839A-00C04FD918D0");
inline constexpr sys::IID IID_IDropTargetHelper = sys::MakeGuid("4657278B-411B-11D2-839A-00C04FD918D0");
inline constexpr sys::IID IID_IDragSourceHelper2 = sys::MakeGuid("83E07D0D-0C5F-4163-BF1A-60B274051E40");

struct SHDRAGIMAGE {
    SIZE sizeDragImage;
    POINT ptOffset;
    void* hbmpDragImage { nullptr }; // a GDI bitmap
    uint32_t crColorKey { 0xFFFFFFFF };
};

struct IDropTargetHelper : sys::IUnknown {
    virtual sys::HRESULT DragEnter(HWND target, sys::IDataObject* data, POINT* point, sys::DWORD effect) = 0;
    virtual sys::HRESULT DragLeave() = 0;
    virtual sys::HRESULT DragOver(POINT* point, sys::DWORD effect) = 0;
    virtual sys::HRESULT Drop(sys::IDataObject* data, POINT* point, sys::DWORD effect) = 0;
    virtual sys::HRESULT Show(sys::BOOL show) = 0;
};

struct IDragSourceHelper2 : sys::IUnknown {
    virtual sys::HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, sys::IDataObject* data) = 0;
    virtual sys::HRESULT InitializeFromWindow(HWND window, POINT* point, sys::IDataObject* data) = 0;
    virtual sys::HRESULT SetFlags(sys::DWORD flags) = 0;
};

} // namespace ui
