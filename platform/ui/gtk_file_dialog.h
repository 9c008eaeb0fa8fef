#pragma once
// The desktop's open and save dialogs behind the file-dialog hook: GTK's file
// chooser on the X display, transient for and modal to the owner window
// (which is disabled meanwhile), with the request's filters ("*.png;*.jpg"
// patterns under their descriptions). The run pumps the caller's queue as
// well as GTK's, so the program's windows keep painting. GTK belongs to the
// first thread that opens a dialog: a call from another thread, a display
// that cannot be opened or a cancelled dialog answer "cancelled". Paths come
// back from GTK's UTF-8.

#include "platform/ui/file_dialog.h"

#include <string>

namespace ui {

// display: an X display name; empty takes $DISPLAY.
FileDialogHook MakeGtkFileDialogHook(const std::string& display);

} // namespace ui
