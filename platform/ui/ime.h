#pragma once
// Input method contexts of the window layer. Each window gets its own
// context on its first ImmGetContext, unless it was associated with none
// (then it takes no composition: typed text comes as plain WM_CHAR). A
// context keeps what its callers set (composition font, composition and
// candidate forms) and the position they give becomes the window's IME
// spot, where a display's input method shows its composition.
//
// A composition reaches the focus window on its thread as sent messages:
// WM_IME_STARTCOMPOSITION, then WM_IME_COMPOSITION (lParam GCS_RESULTSTR,
// the text from ImmGetCompositionString) and WM_IME_ENDCOMPOSITION.
// DefWindowProc of that WM_IME_COMPOSITION posts the text as WM_CHAR in
// UTF-16 units. Cancelling (ImmNotifyIME NI_COMPOSITIONSTR CPS_CANCEL)
// ends an open composition without a result.

#include "platform/ui/messages.h"
#include "platform/ui/types.h"

#include <cstdint>
#include <string>

namespace ui {

// A context is a number from the layer's table, never a pointer to anything:
// a made-up or stale one is refused.
struct ImeContextTag;
using HIMC = ImeContextTag*;

inline constexpr uint32_t GCS_COMPSTR = 0x0008;
inline constexpr uint32_t GCS_RESULTSTR = 0x0800;

inline constexpr uint32_t CFS_DEFAULT = 0x0000;
inline constexpr uint32_t CFS_RECT = 0x0001;
inline constexpr uint32_t CFS_POINT = 0x0002;
inline constexpr uint32_t CFS_FORCE_POSITION = 0x0020;
inline constexpr uint32_t CFS_CANDIDATEPOS = 0x0040;
inline constexpr uint32_t CFS_EXCLUDE = 0x0080;

inline constexpr uint32_t NI_COMPOSITIONSTR = 0x0015;
inline constexpr uint32_t CPS_COMPLETE = 0x0001;
inline constexpr uint32_t CPS_CANCEL = 0x0004;

struct COMPOSITIONFORM {
    uint32_t dwStyle { CFS_DEFAULT };
    POINT ptCurrentPos;
    RECT rcArea;
};

struct CANDIDATEFORM {
    uint32_t dwIndex { 0 }; // 0 to 3
    uint32_t dwStyle { CFS_DEFAULT };
    POINT ptCurrentPos;
    RECT rcArea;
};

// What the composition is shown in (a font description's main fields).
struct CompositionFont {
    int32_t height { 0 };
    int32_t weight { 400 };
    bool italic { false };
    std::wstring faceName;
    bool operator==(const CompositionFont&) const = default;
};

// Null for a window associated with no context (or no window).
HIMC ImmGetContext(HWND hwnd);
bool ImmReleaseContext(HWND hwnd, HIMC himc);
// Gives the window `himc` (null: none); returns the context it had.
HIMC ImmAssociateContext(HWND hwnd, HIMC himc);
// NI_COMPOSITIONSTR with CPS_CANCEL (or CPS_COMPLETE, handled alike: nothing
// is kept of an unfinished composition) as the index.
bool ImmNotifyIME(HIMC himc, uint32_t action, uint32_t index, uint32_t value);
bool ImmSetCompositionFont(HIMC himc, const CompositionFont& font);
bool ImmGetCompositionFont(HIMC himc, CompositionFont* font);
bool ImmSetCompositionWindow(HIMC himc, const COMPOSITIONFORM* form);
bool ImmGetCompositionWindow(HIMC himc, COMPOSITIONFORM* form);
bool ImmSetCandidateWindow(HIMC himc, const CANDIDATEFORM* form);
// form->dwIndex says which one.
bool ImmGetCandidateWindow(HIMC himc, uint32_t index, CANDIDATEFORM* form);
// GCS_RESULTSTR: the text of the last composition in UTF-16 units; the size
// in bytes (without a 0), copied when `bytes` is large enough. -1 for other kinds.
int32_t ImmGetCompositionString(HIMC himc, uint32_t kind, void* buffer, uint32_t bytes);

// The window's IME spot in client coordinates; false before any was set.
bool GetImeSpot(HWND hwnd, POINT* spot);
// Whether a composition is open for the window.
bool IsComposing(HWND hwnd);

// Composition input for the focus window (display back-ends, tests); any
// thread. A result without an open composition opens and closes one.
void SendCompositionStart();
void SendCompositionResult(const std::u32string& text);

} // namespace ui
