#pragma once
// Dialog windows made from a template, run modal or modeless. The template's
// size is in dialog units: a horizontal unit is a quarter of the average
// width of the 52 Latin letters in the template font, a vertical one an
// eighth of that font's text height (the font at the primary monitor's DPI).
//
// A dialog's messages go to its dialog procedure first; one that answers
// non-zero has handled the message and its result is what SetDialogResult
// stored (for WM_INITDIALOG the answer itself). Unhandled messages get the
// default handling, where WM_CLOSE ends a modal dialog with IDCANCEL.
//
// A modal run belongs to the calling thread: the dialog is created there,
// gets WM_INITDIALOG, is shown, and the owner is disabled until the run ends.
// The run pumps that thread's messages and ends after the message during
// which EndDialog was called; then the owner is enabled again, the dialog
// destroyed and EndDialog's value returned. A WM_QUIT taken during the run
// ends it too (with the value 0 unless EndDialog gave one) and is posted again
// for the loop outside.

#include "platform/ui/system.h" // DLGC_* answers
#include "platform/ui/types.h"

#include <cstdint>
#include <string>

namespace ui {

inline constexpr intptr_t IDOK = 1;
inline constexpr intptr_t IDCANCEL = 2;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_FIXEDSYS = 0x8;

struct DialogTemplate {
    uint32_t style { 0 };
    uint32_t exStyle { 0 };
    int16_t x { 0 };  // dialog units
    int16_t y { 0 };
    int16_t cx { 0 };
    int16_t cy { 0 };
    std::wstring title;
    std::wstring fontFace;
    int pointSize { 9 };
    int weight { 400 };
    uint8_t charSet { 1 };
};

struct DialogBaseUnits {
    int x { 0 }; // average character width, pixels
    int y { 0 }; // text height, pixels
};

using DLGPROC = intptr_t (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

DialogBaseUnits GetDialogBaseUnits(const DialogTemplate& tpl);
// Dialog units of the template to pixels.
RECT DialogRectToPixels(const DialogTemplate& tpl, int x, int y, int cx, int cy);

// -1 when the window cannot be made (or the procedure refuses it).
intptr_t DialogBoxParam(const DialogTemplate& tpl, HWND parent, DLGPROC proc, LPARAM initParam);
// A modeless dialog: shown when the template has WS_VISIBLE; 0 on failure.
HWND CreateDialogParam(const DialogTemplate& tpl, HWND parent, DLGPROC proc, LPARAM initParam);
// Only for a modal dialog whose run has not ended; false otherwise.
bool EndDialog(HWND hwnd, intptr_t result);
// The result of a message the dialog procedure handled.
void SetDialogResult(HWND hwnd, LRESULT result);
// True while the window is a modal dialog in its run.
bool IsModalDialog(HWND hwnd);

} // namespace ui
