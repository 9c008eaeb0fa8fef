#pragma once
// CxToolTip: the tool tip of one host window, which all its controls share:
// one card, showing the text of one control at a time. The window context
// holds it and makes it on first use with the maker its window gave it; the
// windows layer supplies the card, since the control base builds no window.
// A control is only a key here: the tool tip never calls it. UI thread of the
// host window.

#include "platform/ui/types.h"

#include <memory>
#include <string>

class CxPoPupMenu;

class CxToolTip {
public:
    virtual ~CxToolTip() = default;
    // Shows text for the control beside the cursor, closing another control's
    // card first; false when the card's window could not be made.
    virtual bool Show(const void* control, ui::HWND host, const std::wstring& text) = 0;
    // A new text for the card while it shows the control's.
    virtual void SetText(const void* control, const std::wstring& text) = 0;
    // Closes the card when it shows the control's text; nothing otherwise.
    virtual void Hide(const void* control) = 0;
    // The card while it shows the control's text, else null.
    virtual CxPoPupMenu* CardOf(const void* control) const = 0;
};

using CxToolTipMaker = std::unique_ptr<CxToolTip> (*)();
