#pragma once
// Helpers that several windows share for their controls: the context menu of
// a rich-edit field and the hint panel shown in place of an empty list. The
// font of a rich-edit field is the library's SetRichEditFont. UI thread of
// the window that holds the controls.

#include "uilib/base/geometry.h"

#include "platform/ui/types.h"

#include <cstdint>
#include <string>

class CxIniSection;
class CxRichEdit;
class CxTab;

// The edit's own menu: item 0 gives every row (Cut, Copy, Paste, Select All,
// Empty), any other value the row of that command id only.
void BuildRichEditMenu(CxRichEdit* edit, CxIniSection& texts, int item);

struct StEmptyHint {
    int32_t picture { 0 };   // "PNG" resource
    int32_t textTop { 150 }; // pixels at 96 DPI from the panel's top
    int32_t panelId { 0 };
    ui::HWND host { 0 };
    std::wstring text;
    CxRect rect { 0, 0, 0, 0, false };
    uint32_t textColor { 0x40000000 };
};

// A centred panel with the picture and the text below it, both disabled (no
// hover look, no click). The caller adds it to a container, which owns it.
CxTab* BuildEmptyListHint(const StEmptyHint& hint);
