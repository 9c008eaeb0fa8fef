#pragma once
// The records that cross the text-services interfaces. Face names are UTF-16,
// so the formats keep the sizes callers check in cbSize: 92 (CHARFORMATW),
// 116 (CHARFORMAT2W), 156 (PARAFORMAT) and 188 (PARAFORMAT2). The others hold
// pointers or window records and are as large as they come out here.

#include "platform/sys/com.h"
#include "platform/ui/types.h"

#include <cstddef>
#include <cstdint>

namespace richedit {

using sys::BYTE;
using sys::DWORD;
using sys::LONG;
using sys::WORD;
using COLORREF = uint32_t;

inline constexpr int kFaceNameUnits = 32;
inline constexpr int kMaxTabStops = 32;

struct CHARFORMATW {
    uint32_t cbSize { sizeof(CHARFORMATW) };
    DWORD dwMask { 0 };
    DWORD dwEffects { 0 };
    LONG yHeight { 0 };  // twips
    LONG yOffset { 0 };
    COLORREF crTextColor { 0 };
    BYTE bCharSet { 0 };
    BYTE bPitchAndFamily { 0 };
    char16_t szFaceName[kFaceNameUnits] {};
};
static_assert(sizeof(CHARFORMATW) == 92);

// Begins with the fields of CHARFORMATW, so one pointer is read as either
// once cbSize says which.
struct CHARFORMAT2W {
    uint32_t cbSize { sizeof(CHARFORMAT2W) };
    DWORD dwMask { 0 };
    DWORD dwEffects { 0 };
    LONG yHeight { 0 };
    LONG yOffset { 0 };
    COLORREF crTextColor { 0 };
    BYTE bCharSet { 0 };
    BYTE bPitchAndFamily { 0 };
    char16_t szFaceName[kFaceNameUnits] {};
    WORD wWeight { 0 };
    int16_t sSpacing { 0 };
    COLORREF crBackColor { 0 };
    uint32_t lcid { 0 };
    DWORD dwCookie { 0 };
    int16_t sStyle { 0 };
    WORD wKerning { 0 };
    BYTE bUnderlineType { 0 };
    BYTE bAnimation { 0 };
    BYTE bRevAuthor { 0 };
    BYTE bUnderlineColor { 0 };
};
static_assert(sizeof(CHARFORMAT2W) == 116);
static_assert(offsetof(CHARFORMAT2W, szFaceName) == offsetof(CHARFORMATW, szFaceName));
static_assert(offsetof(CHARFORMAT2W, wWeight) == 90 && offsetof(CHARFORMAT2W, crBackColor) == 96);

struct PARAFORMAT {
    uint32_t cbSize { sizeof(PARAFORMAT) };
    DWORD dwMask { 0 };
    WORD wNumbering { 0 };
    WORD wEffects { 0 };
    LONG dxStartIndent { 0 };
    LONG dxRightIndent { 0 };
    LONG dxOffset { 0 };
    WORD wAlignment { 0 };
    int16_t cTabCount { 0 };
    LONG rgxTabs[kMaxTabStops] {};
};
static_assert(sizeof(PARAFORMAT) == 156);

// Begins with the fields of PARAFORMAT, as CHARFORMAT2W does with its
// shorter form.
struct PARAFORMAT2 {
    uint32_t cbSize { sizeof(PARAFORMAT2) };
    DWORD dwMask { 0 };
    WORD wNumbering { 0 };
    WORD wEffects { 0 };
    LONG dxStartIndent { 0 };
    LONG dxRightIndent { 0 };
    LONG dxOffset { 0 };
    WORD wAlignment { 0 };
    int16_t cTabCount { 0 };
    LONG rgxTabs[kMaxTabStops] {};
    LONG dySpaceBefore { 0 };
    LONG dySpaceAfter { 0 };
    LONG dyLineSpacing { 0 };
    int16_t sStyle { 0 };
    BYTE bLineSpacingRule { 0 };
    BYTE bOutlineLevel { 0 };
    WORD wShadingWeight { 0 };
    WORD wShadingStyle { 0 };
    WORD wNumberingStart { 0 };
    WORD wNumberingStyle { 0 };
    WORD wNumberingTab { 0 };
    WORD wBorderSpace { 0 };
    WORD wBorderWidth { 0 };
    WORD wBorders { 0 };
};
static_assert(sizeof(PARAFORMAT2) == 188);
static_assert(offsetof(PARAFORMAT2, dySpaceBefore) == 156 && offsetof(PARAFORMAT2, bLineSpacingRule) == 170);

// Positions count UTF-16 units; cpMax -1 means the end.
struct CHARRANGE {
    LONG cpMin { 0 };
    LONG cpMax { 0 };
};

struct GETTEXTEX {
    DWORD cb { 0 };       // bytes the buffer holds
    DWORD flags { 0 };    // GT_*
    uint32_t codepage { 1200 };
    const char* lpDefaultChar { nullptr };
    int32_t* lpUsedDefChar { nullptr };
};

struct GETTEXTLENGTHEX {
    DWORD flags { 0 };    // GTL_*
    uint32_t codepage { 1200 };
};

struct FINDTEXTEXW {
    CHARRANGE chrg;
    const char16_t* lpstrText { nullptr };
    CHARRANGE chrgText;   // the match, filled by the search
};

// Notifications carry the window record first.
struct NMHDR {
    ui::HWND hwndFrom { 0 };
    uintptr_t idFrom { 0 };
    uint32_t code { 0 };
};

struct REQRESIZE {
    NMHDR nmhdr;
    ui::RECT rc;
};

struct ENLINK {
    NMHDR nmhdr;
    uint32_t msg { 0 };
    ui::WPARAM wParam { 0 };
    ui::LPARAM lParam { 0 };
    CHARRANGE chrg;
};

struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp { 0 };    // SEL_*
};

} // namespace richedit
