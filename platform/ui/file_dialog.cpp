#include "platform/ui/file_dialog.h"

#include <mutex>

namespace ui {
namespace {

struct HookSlot {
    std::mutex mutex;
    FileDialogHook hook;
};

HookSlot& Slot()
{
    static HookSlot* slot = new HookSlot;
    return *slot;
}

} // namespace

std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request)
{
    FileDialogHook hook;
    {
        std::lock_guard lock(Slot().mutex);
        hook = Slot().hook;
    }
    // The dialog runs outside the lock: it is modal and may take minutes.
    if (!hook)
        return std::nullopt;
    return hook(request);
}

FileDialogHook SetFileDialogHook(FileDialogHook hook)
{
    std::lock_guard lock(Slot().mutex);
    FileDialogHook previous = std::move(Slot().hook);
    Slot().hook = std::move(hook);
    return previous;
}

} // namespace ui
