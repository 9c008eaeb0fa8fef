#pragma once
// Open and save file dialogs go through one hook, as message boxes do. Tests
// install an answering hook so that no dialog blocks; the desktop's own
// dialog is installed behind the hook by the program. With no hook a dialog
// is answered "cancelled". The dialog is modal: the hook runs on the caller's
// thread, the UI thread of the owner window.

#include "platform/ui/types.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class FileDialogKind { Open, Save };

struct FileDialogFilter {
    std::wstring description; // "Images"
    std::wstring pattern;     // "*.png;*.jpg"
};

struct FileDialogRequest {
    FileDialogKind kind { FileDialogKind::Open };
    HWND owner { 0 };
    std::wstring title;            // empty: the dialog's own title
    std::wstring fileName;         // the proposed name, without folder
    std::wstring defaultExtension; // without "."; added when the user types none
    std::vector<FileDialogFilter> filters;
    int filterIndex { 1 };         // 1 is the first filter
    bool pathMustExist { false };
    bool fileMustExist { false };
};

// The chosen path, or nothing when the user cancelled.
using FileDialogHook = std::function<std::optional<std::wstring>(const FileDialogRequest&)>;

std::optional<std::wstring> ShowFileDialog(const FileDialogRequest& request);

// Returns the hook installed before; an empty hook restores the default.
FileDialogHook SetFileDialogHook(FileDialogHook hook);

} // namespace ui
