#pragma once
// The tool tip of the host windows: a text-only pop-up card (CxPoPupMenu)
// that slides in beside the cursor, kept on screen. A closed card plays its
// hide animation; its object is freed once its window has ended, at the next
// use of the tool tip or with the host window. UI thread of the host window.

#include "uilib/paint/tool_tip.h"

namespace UiLib {
// The maker that CxCoreUi and CxCoreDlg give their window context.
std::unique_ptr<CxToolTip> MakeToolTipCard();
} // namespace UiLib
