/*
 * Decodes a still or animated PNG into one canvas-size picture per frame. Parse sorts the file's
 * chunks into header data and per-frame pieces, which stay views into the input; FramePng then
 * wraps each frame's pieces as a small PNG of its own, and Compose blends the decoded pixels onto
 * a running canvas. Sizes and total memory are checked for all frames before the first is decoded.
 * A failure at any point drops the frames already made.
 */
#include "platform/gfx/codecs/apng_reader.h"

#include "platform/gfx/codecs/image_codecs.h"
#include "platform/gfx/codecs/png_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace gfx::codecs {

namespace {

constexpr uint8_t kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
// The header callback's own bound on each side, before our byte limits.
constexpr int64_t kMaxHeaderSide = 1000000;

// Packs the four letters in the order Be32 reads them, so chunk types compare as plain integers.
// The array size of 5 admits only four-letter literals.
constexpr uint32_t Tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void PutChunk(std::vector<uint8_t>& out, uint32_t type, std::span<const uint8_t> body)
{
    PutBe32(out, uint32_t(body.size()));
    // Taken after the length was written, because a PNG chunk's CRC covers type and body but not
    // the length.
    size_t start = out.size();
    PutBe32(out, type);
    out.insert(out.end(), body.begin(), body.end());
    uint32_t crc = uint32_t(crc32(0, out.data() + start, uInt(out.size() - start)));
    PutBe32(out, crc);
}

struct FrameSource {
    ApngFrameInfo info;
    // Compressed data in file order, without chunk framing. The spans point into the caller's
    // bytes, which must outlive them.
    std::vector<std::span<const uint8_t>> pieces;
};

struct Parsed {
    std::span<const uint8_t> ihdr; // the 13 bytes
    std::vector<std::span<const uint8_t>> headerChunks; // whole chunks between IHDR and the first IDAT
    std::vector<std::span<const uint8_t>> defaultPieces;
    bool animated { false };
    int declaredFrames { 1 };
    int plays { 0 };
    // Set when the first fcTL precedes IDAT: the default image is then frame 0. Otherwise IDAT
    // goes to defaultPieces and is not part of the animation.
    bool defaultIsFrame { false };
    std::vector<FrameSource> frames;
};

bool Parse(std::span<const uint8_t> data, Parsed& out, std::string& error)
{
    if (data.size() < 8 || std::memcmp(data.data(), kSignature, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    size_t pos = 8;
    bool seenIdat = false, afterIdat = false;
    // 12 bytes is the smallest chunk: length, type and CRC around an empty body. A shorter tail
    // ends the walk without an error.
    while (pos + 12 <= data.size()) {
        uint32_t length = Be32(data.data() + pos);
        uint32_t type = Be32(data.data() + pos + 4);
        // The loop condition guarantees the subtraction cannot wrap. With 100 bytes of data and a
        // chunk at 60, the body may have at most 28.
        if (length > 0x7FFFFFFFu || data.size() - pos - 12 < length) {
            error = "truncated chunk";
            return false;
        }
        std::span<const uint8_t> body = data.subspan(pos + 8, length);
        std::span<const uint8_t> whole = data.subspan(pos, size_t(length) + 12);
        pos += size_t(length) + 12;
        if (out.ihdr.empty()) {
            if (type != Tag("IHDR") || length != 13) {
                error = "no IHDR chunk";
                return false;
            }
            out.ihdr = body;
            continue;
        }
        if (type == Tag("IEND"))
            break;
        if (type == Tag("IDAT")) {
            // IDAT chunks count only as one unbroken run; any after another chunk are ignored.
            if (afterIdat)
                continue;
            seenIdat = true;
            if (out.defaultIsFrame)
                out.frames.front().pieces.push_back(body);
            else
                out.defaultPieces.push_back(body);
            continue;
        }
        if (seenIdat)
            afterIdat = true;
        if (type == Tag("acTL")) {
            // An acTL behind the image data or of the wrong length is ignored, and the file is
            // then treated as a still image.
            if (!seenIdat && length == 8) {
                out.animated = true;
                out.declaredFrames = int(std::min<uint32_t>(Be32(body.data()), 0x7FFFFFFF));
                out.plays = int(std::min<uint32_t>(Be32(body.data() + 4), 0x7FFFFFFF));
            }
            continue;
        }
        if (type == Tag("fcTL")) {
            if (!out.animated || length != 26)
                continue;
            FrameSource f;
            const uint8_t* b = body.data();
            uint32_t w = Be32(b + 4), h = Be32(b + 8), x = Be32(b + 12), y = Be32(b + 16);
            // The upper bounds make the casts to int32_t below lossless.
            if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || x > 0x7FFFFFFF || y > 0x7FFFFFFF) {
                error = "bad frame size";
                return false;
            }
            f.info.width = int32_t(w);
            f.info.height = int32_t(h);
            f.info.xOffset = int32_t(x);
            f.info.yOffset = int32_t(y);
            f.info.delayNum = Be16(b + 20);
            f.info.delayDen = Be16(b + 22);
            f.info.disposeOp = b[24];
            f.info.blendOp = b[25];
            if (!seenIdat && out.frames.empty())
                out.defaultIsFrame = true;
            out.frames.push_back(std::move(f));
            continue;
        }
        if (type == Tag("fdAT")) {
            // When IDAT supplies frame 0, an fdAT before the second fcTL has no frame to belong to
            // and is skipped.
            if (!out.animated || length < 4 || out.frames.empty() || (out.defaultIsFrame && out.frames.size() == 1))
                continue;
            // Without its leading 4-byte sequence number, fdAT data has the form of an IDAT body.
            out.frames.back().pieces.push_back(body.subspan(4));
            continue;
        }
        // Chunks such as the palette and transparency are kept whole, CRC included, since every
        // frame needs them to decode.
        if (!seenIdat)
            out.headerChunks.push_back(whole);
    }
    if (out.ihdr.empty()) {
        error = "no IHDR chunk";
        return false;
    }
    return true;
}

// A PNG file of one frame: the file's header chunks with the frame's size.
std::vector<uint8_t> FramePng(const Parsed& p, int width, int height, const std::vector<std::span<const uint8_t>>& pieces)
{
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    uint8_t ihdr[13];
    std::memcpy(ihdr, p.ihdr.data(), 13);
    // Only width and height change; bit depth, colour type and the rest come from the file. 300 is
    // written as 0, 0, 1, 44. PutChunk computes the new CRC.
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    PutChunk(out, Tag("IHDR"), ihdr);
    for (auto c : p.headerChunks)
        out.insert(out.end(), c.begin(), c.end());
    for (auto piece : pieces)
        PutChunk(out, Tag("IDAT"), piece);
    PutChunk(out, Tag("IEND"), {});
    return out;
}

void Compose(std::vector<uint8_t>& target, int cw, int ch, const std::vector<uint8_t>& frame, const ApngFrameInfo& f)
{
    int x0 = f.xOffset, y0 = f.yOffset;
    // Clips to the canvas in 64 bits; the source rows below still step by the full frame width.
    int w = int(std::min<int64_t>(f.width, int64_t(cw) - x0));
    int h = int(std::min<int64_t>(f.height, int64_t(ch) - y0));
    if (w <= 0 || h <= 0 || (f.blendOp != 0 && f.blendOp != 1))
        return;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = frame.data() + (size_t(y) * f.width) * 4;
        uint8_t* d = target.data() + (size_t(y0 + y) * cw + x0) * 4;
        // Blend 0 replaces the canvas pixels, transparent ones included; blend 1 lays the frame
        // over them.
        if (f.blendOp == 0) {
            std::memcpy(d, s, size_t(w) * 4);
            continue;
        }
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            uint32_t sa = s[3];
            if (sa == 255) {
                std::memcpy(d, s, 4);
            } else if (sa != 0) {
                // Source-over for premultiplied values, rounded: s = 100 with alpha 128 over d =
                // 200 gives 100 + 100 = 200. As s never exceeds its alpha, the sum stays within
                // 255.
                for (int c = 0; c < 4; ++c)
                    d[c] = uint8_t(s[c] + (d[c] * (255 - sa) + 127) / 255);
            }
        }
    }
}

void ClearRegion(std::vector<uint8_t>& target, int cw, int ch, const ApngFrameInfo& f)
{
    int w = int(std::min<int64_t>(f.width, int64_t(cw) - f.xOffset));
    int h = int(std::min<int64_t>(f.height, int64_t(ch) - f.yOffset));
    for (int y = 0; y < h && w > 0; ++y)
        std::memset(target.data() + (size_t(f.yOffset + y) * cw + f.xOffset) * 4, 0, size_t(w) * 4);
}

} // namespace

ApngResult DecodeApng(std::span<const uint8_t> data, const ApngOptions& options)
{
    ApngResult r;
    Parsed p;
    // Clears the pictures but leaves the canvas size and headerSeen, so a caller can still tell
    // how far decoding got.
    auto fail = [&r](std::string why) {
        r.aborted = true;
        r.error = std::move(why);
        r.frames.clear();
        r.composed.clear();
        return r;
    };
    std::string error;
    if (!Parse(data, p, error))
        return fail(error);

    int64_t cw = Be32(p.ihdr.data()), ch = Be32(p.ihdr.data() + 4);
    if (cw > kMaxHeaderSide || ch > kMaxHeaderSide)
        return fail("image size above 1000000");
    if (cw == 0 || ch == 0 || !SizeWithinLimits(cw, ch))
        return fail("image size outside the limits");
    r.canvasWidth = int(cw);
    r.canvasHeight = int(ch);
    r.headerSeen = true;
    r.plays = p.plays;

    // An acTL without a single usable fcTL also ends up here.
    if (!p.animated || p.frames.empty()) {
        // A still image: its one frame is the default image.
        p.frames.clear();
        FrameSource still;
        still.info.width = int32_t(cw);
        still.info.height = int32_t(ch);
        still.info.blendOp = 0;
        still.pieces = p.defaultPieces;
        p.frames.push_back(std::move(still));
        r.declaredFrames = 1;
    } else {
        r.declaredFrames = p.declaredFrames;
        // Never more frames than the file holds, whatever acTL claims.
        if (int64_t(p.frames.size()) > p.declaredFrames)
            p.frames.resize(size_t(std::max(p.declaredFrames, 0)));
    }
    // Every frame is checked before any is decoded: it lies inside the canvas,
    // and all of them (one canvas-size picture each) fit one budget for the image.
    const uint64_t canvasBytes = uint64_t(cw) * uint64_t(ch) * 4;
    uint64_t needed = 0;
    for (const auto& f : p.frames) {
        if (!SizeWithinLimits(f.info.width, f.info.height))
            return fail("frame size outside the limits");
        if (int64_t(f.info.xOffset) + f.info.width > cw || int64_t(f.info.yOffset) + f.info.height > ch)
            return fail("frame outside the canvas");
        // Each frame costs a whole canvas however small it is: 4,000,000 bytes at 1000x1000.
        // Testing after every addition stops the sum long before it could overflow.
        needed += canvasBytes;
        if (needed > kMaxImageBytes)
            return fail("image needs more than 256 MB decoded");
    }

    // Returns without pictures, but only after the frame checks above have passed.
    if (options.stopAfterHeader)
        return r;
    // Happens when acTL declares 0 frames, which cut the list to nothing above.
    if (p.frames.empty())
        return fail("no frames");

    PngFrameOptions frameOptions;
    frameOptions.ignoreGamma = options.ignoreGamma;
    frameOptions.assumeDefaultGamma = options.assumeDefaultGamma;
    std::vector<uint8_t> canvas(size_t(cw) * size_t(ch) * 4, 0);
    for (const auto& f : p.frames) {
        PngFrame rows;
        if (!DecodePngFrame(FramePng(p, f.info.width, f.info.height, f.pieces), frameOptions, rows, error))
            return fail(error);
        if (rows.width != f.info.width || rows.height != f.info.height)
            return fail("frame size mismatch");
        r.hasAlpha = rows.hasAlpha;
        std::vector<uint8_t> premultiplied(size_t(rows.width) * size_t(rows.height) * 4);
        // Compose adds colours as premultiplied values, so the conversion has to come first.
        RgbaToPremultipliedBgra(rows.pixels.data(), premultiplied.data(), size_t(rows.width) * size_t(rows.height), rows.hasAlpha);

        // A copy, so that canvas still holds the state from before this frame for the disposal
        // step below.
        std::vector<uint8_t> composed = canvas;
        Compose(composed, int(cw), int(ch), premultiplied, f.info);
        r.composed.push_back(SurfaceFromBgra(composed.data(), int(cw), int(ch)));
        if (!r.composed.back())
            return fail("no memory for a frame");
        r.frames.push_back(f.info);
        // Disposal prepares the canvas for the next frame: 0 keeps this frame, 1 keeps it but
        // clears its rectangle. With 2 neither branch runs, and the canvas stays as it was before
        // the frame.
        if (f.info.disposeOp == 0) {
            canvas = std::move(composed);
        } else if (f.info.disposeOp == 1) {
            canvas = std::move(composed);
            ClearRegion(canvas, int(cw), int(ch), f.info);
        }
    }
    return r;
}

} // namespace gfx::codecs
