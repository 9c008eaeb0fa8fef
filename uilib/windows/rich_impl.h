#pragma once
// IRichImpl: how the pieces that serve one rich edit call back into it. The
// text host forwards the services' scroll-bar, caret and notification
// requests; objects in the text ask for the view rectangle, report their
// notifications and claim the mouse capture. The edit is the only
// implementer and hands the pointer out itself; nobody deletes the edit
// through it. Every call comes on the edit's UI thread.

#include "platform/gfx/gdi.h"
#include "platform/richedit/ole_object.h"
#include "platform/ui/types.h"

#include <cstdint>

class CxAncestor;

class IRichImpl {
public:
    virtual void ShowScrollBar(int bar, bool show) = 0;
    virtual void EnableScrollBar(int flags, int arrows) = 0;
    virtual void SetScrollRange(int bar, int min, int max, bool redraw) = 0;
    virtual void SetScrollPos(int bar, int pos, bool redraw) = 0;
    virtual void CreateCaret(gfx::HBITMAP bitmap, int width, int height) = 0;
    virtual void ShowCaret(bool show) = 0;
    virtual void SetCaretPos(int x, int y) = 0;
    // The host window's client rectangle, or the control's without a host.
    virtual void GetViewRect(ui::RECT* out) = 0;
    virtual void GetObjectRect(ui::RECT* out, int position, richedit::IOleObject* object) = 0;
    // The edit's one notification entry.
    virtual void OnNotify(int code, void* data, int value) = 0;
    // Objects claim the capture with their address, so the id is pointer-wide.
    // Clearing resets the owner only when it is this id.
    virtual void SetCaptureOwner(intptr_t id, bool set) = 0;
    virtual bool IsLayeredHost() = 0;
    virtual CxAncestor* GetControl() = 0;

protected:
    ~IRichImpl() = default;
};
