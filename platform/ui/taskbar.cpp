#include "platform/ui/taskbar.h"

#include <mutex>
#include <utility>

namespace ui {
namespace {

std::mutex g_factoryLock;
TaskbarListFactory g_factory;

} // namespace

HIMAGELIST ImageList_Create(int iconSize) { return new ImageList { iconSize }; }

bool ImageList_Destroy(HIMAGELIST list)
{
    if (!list)
        return false;
    delete list;
    return true;
}

sys::HRESULT CreateTaskbarList(ITaskbarList3** list)
{
    if (!list)
        return sys::E_INVALIDARG;
    TaskbarListFactory factory;
    {
        std::lock_guard lock(g_factoryLock);
        factory = g_factory;
    }
    *list = factory ? factory() : nullptr;
    return *list ? sys::S_OK : sys::E_FAIL;
}

TaskbarListFactory SetTaskbarListFactory(TaskbarListFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    return std::exchange(g_factory, std::move(factory));
}

} // namespace ui
