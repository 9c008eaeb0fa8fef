#pragma once
// Font descriptions and the font set-up of the process. Face names of the
// original platform ("微软雅黑", "NSimSun", ...) resolve through our fontconfig
// alias file to the CJK fonts installed with the system.

#include <cstdint>
#include <string>

namespace gfx {

// The font record GDI code fills: a negative height is the character height in
// pixels, a positive one the cell height; weight 400 regular, 700 bold.
struct LogFont {
    int32_t height { 0 };
    int32_t width { 0 };
    int32_t escapement { 0 };
    int32_t orientation { 0 };
    int32_t weight { 0 };
    uint8_t italic { 0 };
    uint8_t underline { 0 };
    uint8_t strikeOut { 0 };
    uint8_t charSet { 0 };
    uint8_t outPrecision { 0 };
    uint8_t clipPrecision { 0 };
    uint8_t quality { 0 };
    uint8_t pitchAndFamily { 0 };
    std::wstring faceName;
};

struct TextMetrics {
    int32_t height { 0 };
    int32_t ascent { 0 };
    int32_t descent { 0 };
    int32_t internalLeading { 0 };
    int32_t externalLeading { 0 };
    int32_t aveCharWidth { 0 };
    int32_t maxCharWidth { 0 };
    int32_t weight { 0 };
};

// Adds our alias file to the process's font configuration. Call before the first
// text is drawn; false when the file could not be read.
bool LoadFontAliases(const std::string& path);

// The family fontconfig picks for a face name (for diagnostics and tests).
std::string ResolveFontFamily(const std::wstring& face);

// The font the desktop uses for icon titles (the program's "system font").
LogFont SystemIconTitleFont();

// Pixel size a font record asks for (cell heights converted to em sizes).
double FontPixelSize(const LogFont& font);

} // namespace gfx
