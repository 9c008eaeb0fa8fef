#pragma once
// MakeQrBitmap: a QR code of a text as a complete 24-bit BMP file in memory,
// each module 8 x 8 pixels, black on white, rows top-down. Level H, 8-bit
// mode, the smallest version that holds the text. Any thread.

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kQrModulePixels = 8;
inline constexpr uint32_t kBmpHeadersSize = 54;

// On success `bitmap` holds the file (its size is the file length); on
// failure it is left as it was and the reason goes to standard output.
void MakeQrBitmap(const std::string& text, std::vector<uint8_t>& bitmap);
