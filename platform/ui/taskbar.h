#pragma once
// The taskbar list of the desktop: thumbnail toolbar buttons under a window's
// taskbar thumbnail. This desktop has no such list, so creating one fails and
// callers skip their buttons; a test may install a factory that makes a
// stand-in list, so that the code behind a created list runs too.

#include "platform/ui/types.h"

#include "platform/sys/com.h"

#include <cstdint>
#include <functional>

namespace ui {

// Button masks and flags of a thumbnail toolbar button.
inline constexpr uint32_t THB_BITMAP = 0x1, THB_ICON = 0x2, THB_TOOLTIP = 0x4, THB_FLAGS = 0x8;
inline constexpr uint32_t THBF_ENABLED = 0x0, THBF_DISABLED = 0x1;

struct THUMBBUTTON {
    uint32_t mask { 0 };
    uint32_t iId { 0 };
    uint32_t iBitmap { 0 };
    void* hIcon { nullptr };
    wchar_t szTip[260] {};
    uint32_t dwFlags { 0 };
};

// An image list of small icons: only its icon size is kept here.
struct ImageList {
    int iconSize { 0 };
};
using HIMAGELIST = ImageList*;
HIMAGELIST ImageList_Create(int iconSize);
bool ImageList_Destroy(HIMAGELIST list);

class ITaskbarList3 {
public:
    virtual sys::HRESULT HrInit() = 0;
    virtual sys::HRESULT ThumbBarSetImageList(HWND hwnd, HIMAGELIST images) = 0;
    virtual sys::HRESULT ThumbBarAddButtons(HWND hwnd, uint32_t count, const THUMBBUTTON* buttons) = 0;
    virtual void Release() = 0;

protected:
    virtual ~ITaskbarList3() = default;
};

// E_FAIL (and *list null) unless a factory is installed.
sys::HRESULT CreateTaskbarList(ITaskbarList3** list);
// Tests only; an empty function restores "no taskbar list". Returns the one before.
using TaskbarListFactory = std::function<ITaskbarList3*()>;
TaskbarListFactory SetTaskbarListFactory(TaskbarListFactory factory);

} // namespace ui
