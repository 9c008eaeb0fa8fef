#pragma once
// Our reader of animated PNG files over plain libpng: it walks the chunks
// (acTL, fcTL, fdAT beside the usual ones), hands every frame to libpng as a
// PNG of its own (the file's header chunks with the frame's size and data),
// and composes the frames onto the canvas with their dispose and blend
// operations, so that each frame is ready to show. A file without animation
// chunks is one frame. Stateless; any thread.
//
// Pixels of the composed frames are premultiplied BGRA, and composing is done
// in that form, so a semi-transparent pixel is multiplied by its alpha once.

#include "platform/gfx/surface.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gfx::codecs {

struct ApngFrameInfo {
    int32_t xOffset { 0 };
    int32_t yOffset { 0 };
    int32_t width { 0 };
    int32_t height { 0 };
    int32_t delayNum { 0 };
    int32_t delayDen { 0 };
    int32_t disposeOp { 0 };
    int32_t blendOp { 1 };
};

struct ApngOptions {
    bool ignoreGamma { false };
    bool assumeDefaultGamma { false }; // ignore the file's gAMA chunk
    bool stopAfterHeader { false };
};

struct ApngResult {
    bool headerSeen { false };
    bool aborted { false }; // the data could not be decoded; no frames
    std::string error;
    int canvasWidth { 0 };
    int canvasHeight { 0 };
    int declaredFrames { 0 }; // from acTL, 1 without animation
    int plays { 0 };
    bool hasAlpha { false };  // the frames' rows carried alpha
    std::vector<ApngFrameInfo> frames;
    std::vector<SurfacePtr> composed; // canvas size, one per frame
};

ApngResult DecodeApng(std::span<const uint8_t> data, const ApngOptions& options);

} // namespace gfx::codecs
