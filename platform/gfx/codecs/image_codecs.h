#pragma once
// Decoders of the raster formats the UI shows: PNG (the default image of a
// file, as a still), JPEG, GIF (every frame composed onto the canvas, with
// their delays), WebP, and BMP, ICO and TIFF through gdk-pixbuf (their
// declared sizes checked first). Other formats are refused.
// Every decoded frame is a canvas-size surface of 32-bit premultiplied BGRA,
// the drawing layer's one pixel convention. Stateless; any thread.

#include "platform/gfx/surface.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gfx::codecs {

// Images larger than this are refused before any pixel memory is taken; the
// byte limit holds for all frames of an animation together.
inline constexpr int kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImageBytes = 256ull << 20;
// True when width x height 32-bit pixels fit the limits (computed in 64 bits).
bool SizeWithinLimits(int64_t width, int64_t height);

enum class ImageFormat { Unknown, Bmp, Gif, Png, Jpeg, Ico, Webp, Tiff };
// By the first bytes of the data.
ImageFormat SniffFormat(std::span<const uint8_t> data);

struct DecodedImage {
    int width { 0 };
    int height { 0 };
    std::vector<SurfacePtr> frames;
    // Per frame, in hundredths of a second; empty when the file carries none.
    std::vector<int> delays;
};

// Any supported raster format, by content. Nothing for unreadable data; the
// reason goes into error when given.
std::optional<DecodedImage> DecodeImage(std::span<const uint8_t> data, std::string* error = nullptr);

// The image of an icon file that suits a display of this icon size: the entry
// of that size, else the nearest larger one, else the largest.
std::optional<DecodedImage> DecodeIcon(std::span<const uint8_t> data, int preferredSize = 32, std::string* error = nullptr);

// Encodes a premultiplied surface: "png", "jpeg", "bmp", "tiff" or "ico";
// quality (0-100) applies to JPEG. Empty on failure or for other formats.
std::vector<uint8_t> EncodeImage(const Surface& surface, const std::string& format, int quality);

// libpng's RGBA (or RGB) rows to premultiplied BGRA words: colour x alpha / 255.
void RgbaToPremultipliedBgra(const uint8_t* src, uint8_t* dst, size_t pixels, bool hasAlpha);
// A surface from tightly packed premultiplied BGRA rows.
SurfacePtr SurfaceFromBgra(const uint8_t* bgra, int width, int height);

} // namespace gfx::codecs
