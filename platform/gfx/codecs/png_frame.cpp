/*
 * Decodes one PNG held in memory into packed 8-bit RGB or RGBA rows with libpng. A ReadState local
 * to the decode call carries the input, the read position and the error text, and libpng hands it
 * back to the callbacks. A failed read or size check raises a libpng error, which jumps back into
 * one cleanup block that frees the reader and sets the message. Transforms are requested between
 * the header read and the update call that fixes the row layout.
 */
#include "platform/gfx/codecs/png_frame.h"

#include "platform/gfx/codecs/image_codecs.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace gfx::codecs {

namespace {

constexpr double kDefaultFileGamma = 0.45455;
constexpr double kScreenGamma = 2.2;

struct ReadState {
    std::span<const uint8_t> data;
    size_t pos { 0 };
    char message[200] {};
};

void OnError(png_structp png, png_const_charp message)
{
    auto* s = static_cast<ReadState*>(png_get_error_ptr(png));
    std::snprintf(s->message, sizeof s->message, "%s", message ? message : "libpng error");
    // libpng does not allow an error handler to return, so control jumps to the setjmp in
    // DecodePngFrame.
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // pos stays at or below the size, so this subtraction cannot wrap, whereas pos + length could.
    if (length > s->data.size() - s->pos)
        png_error(png, "read past the end of the data");
    std::memcpy(out, s->data.data() + s->pos, length);
    s->pos += length;
}

} // namespace

bool DecodePngFrame(std::span<const uint8_t> file, const PngFrameOptions& options, PngFrame& out, std::string& error)
{
    ReadState state;
    state.data = file;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png) {
        error = "libpng reader could not be made";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    // setjmp gives 0 on the first pass and non-zero when OnError jumps back. The fallback text
    // covers an info struct that failed without a message.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = state.message[0] ? state.message : "libpng error";
        out.pixels.clear();
        return false;
    }
    png_set_read_fn(png, &state, OnRead);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (width > 1000000 || height > 1000000)
        png_error(png, "image size above 1000000");
    if (!SizeWithinLimits(width, height))
        png_error(png, "image size outside the limits");

    if (colour == PNG_COLOR_TYPE_PALETTE || (colour == PNG_COLOR_TYPE_GRAY && depth < 8))
        png_set_expand(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_expand(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (!options.ignoreGamma) {
        double fileGamma = kDefaultFileGamma;
        double gamma = 0;
        if (!options.assumeDefaultGamma && png_get_gAMA(png, info, &gamma)) {
            if (gamma <= 0 || gamma > 21474.83) {
                gamma = kDefaultFileGamma;
                png_set_gAMA(png, info, gamma);
            }
            fileGamma = gamma;
        }
        // For a file at the default gamma the product is 2.2 x 0.45455 = 1.00001, so its samples
        // stay practically as they are.
        png_set_gamma(png, kScreenGamma, fileGamma);
    }
    if (interlace == PNG_INTERLACE_ADAM7)
        png_set_interlace_handling(png);
    // Channel count and row size reflect the requested transforms after this call, not before.
    png_read_update_info(png, info);

    int channels = png_get_channels(png, info);
    if (channels != 3 && channels != 4)
        png_error(png, "unexpected channel count");
    size_t rowBytes = size_t(width) * size_t(channels);
    // The row pointers below step by rowBytes, so a longer row would run into the next one.
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected row size");
    out.width = int(width);
    out.height = int(height);
    out.hasAlpha = channels == 4;
    out.pixels.assign(rowBytes * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = out.pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace gfx::codecs
