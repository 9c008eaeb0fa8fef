#pragma once
// The two file dialogs of the windows: modal, on the UI thread that owns the
// owner window. They go through the window layer's dialog hook; without a
// desktop dialog behind it the answer is "cancelled". A chosen path that would
// not fit the dialog's path room (260 UTF-16 units to save, 300 to open)
// counts as cancelled, as the system dialog fails then.

#include "platform/ui/types.h"

#include <string>

inline constexpr size_t kSavePathRoom = 260;
inline constexpr size_t kOpenPathRoom = 300;

// `proposedName` is split at its last ".": the part before is proposed as
// the file name, the part after is the default extension. The chosen path,
// or empty when cancelled.
std::wstring ShowSaveFileDialog(const std::wstring& proposedName, ui::HWND owner);
// `filter` is the list form "Description\0*.ext;*.ext\0...\0\0" (build it
// with a std::wstring literal, L"..."s, so that the zeros stay in); the first
// filter is selected. The chosen path, or empty when cancelled.
std::wstring ShowOpenFileDialog(const std::wstring& title, ui::HWND owner, const std::wstring& filter);
