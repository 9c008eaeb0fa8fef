#pragma once
// Tells a background picture from a video by the file's first bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace aivideo {

inline constexpr int kImageBitmap = 0;
inline constexpr int kImageGif = 1;
inline constexpr int kImagePng = 2;
inline constexpr int kImageJpeg = 3;
inline constexpr int kImageIcon = 4;
inline constexpr int kImageUnknown = 255;

int SniffImageType(const uint8_t* bytes, size_t size);
// kImageUnknown when the file is missing or cannot be read; a video is a file
// that is not a picture.
int SniffImageFile(const std::string& path);

} // namespace aivideo
