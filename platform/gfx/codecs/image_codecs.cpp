/*
 * Turns encoded image bytes into premultiplied BGRA surfaces and writes surfaces back out in a few
 * formats. DecodeImage picks a decoder by the leading bytes: PNG goes to DecodePngFrame, JPEG, GIF
 * and WebP to their own libraries, and BMP, TIFF and bitmap icons to gdk-pixbuf. Outside the PNG
 * path, the declared size goes through SizeWithinLimits before a full-size pixel buffer is made
 * here, so a small file cannot ask for a huge one. Still pictures end in Single as one frame
 * without delays, while GIF builds one canvas-sized surface for each image. A failed decode
 * returns nullopt, and nothing is kept between calls.
 */
#include "platform/gfx/codecs/image_codecs.h"

#include "platform/gfx/codecs/png_frame.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <webp/decode.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace gfx::codecs {

// Takes 64-bit signed sizes so that callers can pass raw header values, negative ones included,
// without narrowing them first.
bool SizeWithinLimits(int64_t width, int64_t height)
{
    // The sides are checked before the product, so the casts below only see positive, bounded
    // numbers. The byte count assumes four bytes per pixel, whatever the file stores.
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide)
        return false;
    return uint64_t(width) * uint64_t(height) * 4 <= kMaxImageBytes;
}

// Looks only at the leading bytes, so a match says nothing about whether the rest can be decoded.
ImageFormat SniffFormat(std::span<const uint8_t> d)
{
    // The length is compared first, so short or empty data never matches and is not read past its
    // end.
    auto starts = [&d](std::initializer_list<uint8_t> bytes) {
        return d.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), d.begin());
    };
    if (starts({ 0x89, 'P', 'N', 'G' }))
        return ImageFormat::Png;
    if (starts({ 'G', 'I', 'F', '8' }))
        return ImageFormat::Gif;
    if (starts({ 0xFF, 0xD8 }))
        return ImageFormat::Jpeg;
    if (starts({ 'B', 'M' }))
        return ImageFormat::Bmp;
    // Only type 1, an icon, is recognised here. A cursor file has 2 in the third byte and comes
    // out as Unknown, though DecodeIcon accepts it when called directly.
    if (starts({ 0, 0, 1, 0 }))
        return ImageFormat::Ico;
    // RIFF is a container shared with other kinds of file, so the form name at byte 8 has to match
    // too.
    if (d.size() >= 12 && starts({ 'R', 'I', 'F', 'F' }) && std::memcmp(d.data() + 8, "WEBP", 4) == 0)
        return ImageFormat::Webp;
    // The two byte orders of TIFF: the number 42 is stored low byte first after II and high byte
    // first after MM.
    if (starts({ 'I', 'I', 42, 0 }) || starts({ 'M', 'M', 0, 42 }))
        return ImageFormat::Tiff;
    return ImageFormat::Unknown;
}

// Reads tightly packed pixels, four bytes each with alpha and three without, and always writes
// four. A caller whose rows are padded must call it once per row, as FromPixbuf does.
void RgbaToPremultipliedBgra(const uint8_t* src, uint8_t* dst, size_t pixels, bool hasAlpha)
{
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t r, g, b, a;
        if (hasAlpha) {
            r = src[0], g = src[1], b = src[2], a = src[3];
            src += 4;
            // The division rounds down: red 200 at alpha 128 gives 25600 / 255 = 100. No colour
            // can come out larger than its alpha, which premultiplied pixels require.
            r = uint8_t(r * a / 255);
            g = uint8_t(g * a / 255);
            b = uint8_t(b * a / 255);
        } else {
            r = src[0], g = src[1], b = src[2], a = 255;
            src += 3;
        }
        dst[0] = b, dst[1] = g, dst[2] = r, dst[3] = a;
        dst += 4;
    }
}

// The source rows are packed at width * 4 bytes, while the surface may have a wider stride, hence
// the copy row by row. The caller keeps its buffer, and gets null when no surface can be created.
SurfacePtr SurfaceFromBgra(const uint8_t* bgra, int width, int height)
{
    auto s = Surface::Create(width, height);
    if (!s)
        return nullptr;
    uint8_t* d = s->Data();
    for (int y = 0; y < height; ++y)
        std::memcpy(d + size_t(y) * s->Stride(), bgra + size_t(y) * width * 4, size_t(width) * 4);
    s->MarkDirty();
    return s;
}

namespace {

void SetError(std::string* error, const char* text)
{
    // A library's message may be missing (giflib has none for some codes).
    if (error)
        *error = text ? text : "unreadable image data";
}

// The replacement text matters beyond the message: DecodeGif uses a null pointer to mean "no
// damage", so a null from here would let its loop run on after a failure.
const char* GifError(int code)
{
    const char* text = GifErrorString(code);
    return text ? text : "unreadable GIF data";
}

constexpr const char* kOverBudget = "image needs more than 256 MB decoded";

// Wraps one surface as a still image, with the delays left empty. A null surface becomes nullopt,
// so callers can pass on the result of SurfaceFromBgra unchecked.
std::optional<DecodedImage> Single(SurfacePtr s)
{
    if (!s)
        return std::nullopt;
    DecodedImage d;
    d.width = s->Width();
    d.height = s->Height();
    d.frames.push_back(std::move(s));
    return d;
}

std::optional<DecodedImage> DecodePng(std::span<const uint8_t> data, std::string* error)
{
    PngFrame frame;
    std::string why;
    if (!DecodePngFrame(data, {}, frame, why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    size_t n = size_t(frame.width) * size_t(frame.height);
    std::vector<uint8_t> bgra(n * 4);
    RgbaToPremultipliedBgra(frame.pixels.data(), bgra.data(), n, frame.hasAlpha);
    return Single(SurfaceFromBgra(bgra.data(), frame.width, frame.height));
}

// ---- JPEG ----

struct JpegError {
    // Must stay the first member: libjpeg hands back only a pointer to the manager, and
    // OnJpegError casts it to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this jumps back to the setjmp in DecodeJpeg.
// The text is formatted first, because the jump handler destroys the decompressor before using it.
void OnJpegError(j_common_ptr info)
{
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    longjmp(e->jump, 1);
}

// Replaces libjpeg's printing of warnings and traces. Warnings do not stop the decode, so a
// slightly damaged picture is still returned.
void OnJpegMessage(j_common_ptr, int) {}

std::optional<DecodedImage> DecodeJpeg(std::span<const uint8_t> data, std::string* error)
{
    jpeg_decompress_struct info {};
    JpegError jerr {};
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = OnJpegError;
    jerr.manager.emit_message = OnJpegMessage;
    // Declared before setjmp, so that a longjmp does not skip the destructor of a vector created
    // after it.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
    // Any fatal libjpeg error in the calls below lands here with a nonzero result. Objects with
    // destructors should not be created between this point and the last libjpeg call.
    if (setjmp(jerr.jump)) {
        jpeg_destroy_decompress(&info);
        SetError(error, jerr.message);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // The header gives the size before any row is decoded. This return does not go through the
    // jump handler, so it has to destroy the decompressor itself.
    if (!SizeWithinLimits(info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        SetError(error, "image size outside the limits");
        return std::nullopt;
    }
    // libjpeg turns YCCK into CMYK but neither of them into RGB, so those files are read as CMYK
    // and converted by hand below. Both output layouts take four bytes per pixel, so one buffer
    // size fits either.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    int w = int(info.output_width), h = int(info.output_height);
    pixels.assign(size_t(w) * size_t(h) * 4, 0);
    // jpeg_read_scanlines advances output_scanline, which both picks the next row's place and ends
    // the loop.
    while (info.output_scanline < info.output_height) {
        JSAMPROW out = pixels.data() + size_t(info.output_scanline) * w * 4;
        jpeg_read_scanlines(&info, &out, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (cmyk) {
        // Adobe writes CMYK inverted: each byte is already 255 - ink.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            // With inverted values a plain product gives the colour: cyan 200 and black 128 give
            // red 200 * 128 / 255 = 100. The four values are read before writing, since the result
            // goes into the same bytes, with blue from yellow first.
            uint32_t c = pixels[i], m = pixels[i + 1], y = pixels[i + 2], k = pixels[i + 3];
            pixels[i] = uint8_t(y * k / 255);
            pixels[i + 1] = uint8_t(m * k / 255);
            pixels[i + 2] = uint8_t(c * k / 255);
            pixels[i + 3] = 255;
        }
    }
    return Single(SurfaceFromBgra(pixels.data(), w, h));
}

// ---- GIF ----

struct GifSource {
    std::span<const uint8_t> data;
    size_t pos { 0 };
};

// giflib's read callback. It hands out at most what is left, so pos never passes the end, and a
// count below length tells giflib that the data ran out.
int OnGifRead(GifFileType* gif, GifByteType* out, int length)
{
    auto* s = static_cast<GifSource*>(gif->UserData);
    size_t n = std::min(size_t(std::max(length, 0)), s->data.size() - s->pos);
    std::memcpy(out, s->data.data() + s->pos, n);
    s->pos += n;
    return int(n);
}

// One frame's pixels as giflib reads them, in the order of the rows on screen.
bool ReadGifRaster(GifFileType* gif, std::vector<GifPixelType>& raster)
{
    // The caller has to check the frame's size first, because the raster is allocated from it
    // here.
    const GifImageDesc& desc = gif->Image;
    const size_t w = size_t(desc.Width), h = size_t(desc.Height);
    raster.assign(w * h, 0);
    if (!desc.Interlace) {
        for (size_t y = 0; y < h; ++y)
            if (DGifGetLine(gif, raster.data() + y * w, int(w)) != GIF_OK)
                return false;
        return true;
    }
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static constexpr size_t kStart[4] = { 0, 4, 2, 1 }, kStep[4] = { 8, 8, 4, 2 };
    // giflib delivers rows in file order, so each is written to its place on screen. For a height
    // of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (int pass = 0; pass < 4; ++pass)
        for (size_t y = kStart[pass]; y < h; y += kStep[pass])
            if (DGifGetLine(gif, raster.data() + y * w, int(w)) != GIF_OK)
                return false;
    return true;
}

// The frames of a GIF file as its blocks declare them, read without decoding any:
// how many there are (up to the first damage), and whether one declares a size
// outside the limits.
struct GifLayout {
    uint64_t frames { 0 };
    bool frameTooLarge { false };
};

// Walks the block structure by its length bytes alone. The positions may run past the end on
// truncated data, so each loop compares them with the size before reading.
GifLayout ScanGif(std::span<const uint8_t> d)
{
    GifLayout out;
    // Data blocks are a length byte followed by that many bytes, and a zero length ends the chain.
    auto skipBlocks = [&d](size_t& at) {
        while (at < d.size() && d[at] != 0)
            at += size_t(d[at]) + 1;
        ++at; // the empty block that ends them
    };
    if (d.size() < 13)
        return out;
    // The signature takes 6 bytes and the screen descriptor 7. The flags at byte 10 tell whether a
    // global colour table follows: a low field of 7 gives 3 << 8 = 768 bytes, which is 256 colours
    // of three bytes.
    size_t at = 13;
    if (d[10] & 0x80)
        at += size_t(3) << ((d[10] & 7) + 1);
    while (at < d.size()) {
        const uint8_t kind = d[at++];
        if (kind == 0x21) {
            ++at; // the label
            skipBlocks(at);
        } else if (kind == 0x2C) {
            // Nine bytes of image descriptor follow the marker: left, top, width and height in two
            // bytes each, then the flags. The subtraction cannot wrap, as the position is at most
            // the size here.
            if (d.size() - at < 9)
                break;
            const int w = d[at + 4] | d[at + 5] << 8, h = d[at + 6] | d[at + 7] << 8;
            const uint8_t flags = d[at + 8];
            at += 9;
            if (flags & 0x80)
                at += size_t(3) << ((flags & 7) + 1);
            ++at; // the code size
            skipBlocks(at);
            ++out.frames;
            out.frameTooLarge |= !SizeWithinLimits(w, h);
        } else {
            break; // the trailer, or damage
        }
    }
    return out;
}

// Scans the blocks first, then lets giflib read record by record, drawing each image onto a
// running canvas and storing a copy of it as a frame. Damage after at least one whole frame still
// yields those frames, and the error text is then left alone.
std::optional<DecodedImage> DecodeGif(std::span<const uint8_t> data, std::string* error)
{
    {
        // Refused before any frame is decoded, as far as the blocks tell.
        const GifLayout layout = ScanGif(data);
        if (layout.frameTooLarge) {
            SetError(error, "frame size outside the limits");
            return std::nullopt;
        }
        if (data.size() >= 10) {
            const uint64_t canvas = uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) * 4;
            // Dividing the budget avoids overflow in frames * canvas. A canvas of zero skips the
            // division and is left to the size check after the file is opened.
            if (canvas != 0 && layout.frames > kMaxImageBytes / canvas) {
                SetError(error, kOverBudget);
                return std::nullopt;
            }
        }
    }
    GifSource source { data };
    int code = 0;
    GifFileType* gif = DGifOpen(&source, OnGifRead, &code);
    if (!gif) {
        SetError(error, GifError(code));
        return std::nullopt;
    }
    // Closes the GIF on every way out of the function. The source is declared earlier and so
    // outlives it.
    struct Closer {
        GifFileType* g;
        ~Closer()
        {
            int e = 0;
            DGifCloseFile(g, &e);
        }
    } closer { gif };
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || !SizeWithinLimits(gif->SWidth, gif->SHeight)) {
        SetError(error, "image size outside the limits");
        return std::nullopt;
    }
    const int cw = gif->SWidth, ch = gif->SHeight;
    // Every frame is a canvas of its own: one budget over all of them, and each
    // frame's own size checked before giflib is asked to read it.
    const uint64_t canvasBytes = uint64_t(cw) * uint64_t(ch) * 4;
    uint64_t spent = 0;
    DecodedImage out;
    out.width = cw;
    out.height = ch;
    // Starts fully transparent. Pixels are either 0 or opaque, so they are premultiplied without
    // any multiplication.
    std::vector<uint32_t> canvas(size_t(cw) * ch, 0);
    std::vector<GifPixelType> raster;
    bool anyDelay = false;
    GraphicsControlBlock gcb {};
    bool hasGcb = false;
    const char* damage = nullptr;
    // A break inside the switch leaves only the switch, so failures are recorded in damage and the
    // loop condition ends the reading.
    for (bool done = false; !done && !damage;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            damage = GifError(gif->Error);
            break;
        }
        switch (record) {
        case EXTENSION_RECORD_TYPE: {
            int extCode = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &extCode, &ext) != GIF_OK) {
                damage = GifError(gif->Error);
                break;
            }
            if (extCode == GRAPHICS_EXT_FUNC_CODE && ext) {
                GraphicsControlBlock read {};
                // giflib returns an extension block with its length in the first byte, so the
                // control data starts one byte later.
                if (DGifExtensionToGCB(ext[0], ext + 1, &read) == GIF_OK) {
                    gcb = read;
                    hasGcb = true;
                }
            }
            // The remaining blocks of the extension must be read until giflib returns null, or the
            // next record would be looked for in the middle of this one.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) != GIF_OK) {
                    damage = GifError(gif->Error);
                    break;
                }
            }
            break;
        }
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) != GIF_OK) {
                damage = GifError(gif->Error);
                break;
            }
            const GifImageDesc desc = gif->Image;
            if (!SizeWithinLimits(desc.Width, desc.Height)) {
                SetError(error, "frame size outside the limits");
                return std::nullopt;
            }
            // Counts again what the scan estimated, this time for the frames giflib really
            // delivers.
            if (spent + canvasBytes > kMaxImageBytes) {
                SetError(error, kOverBudget);
                return std::nullopt;
            }
            spent += canvasBytes;
            if (!ReadGifRaster(gif, raster)) {
                // A damaged animation keeps the frames read whole before the damage.
                damage = GifError(gif->Error);
                break;
            }
            // The zeroed control block has transparent index 0, which would make the first palette
            // colour vanish in images that have no control block.
            if (!hasGcb)
                gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            anyDelay |= hasGcb;
            const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            std::vector<uint32_t> previous;
            // Saved before drawing, since it has to hold the canvas as it was without this image.
            // The canvas is never empty here, so an empty vector means nothing was saved.
            if (hasGcb && gcb.DisposalMode == DISPOSE_PREVIOUS)
                previous = canvas;
            // A local colour map wins over the global one. With neither, nothing is drawn, but the
            // image still counts as a frame showing the canvas as it stands.
            if (map) {
                for (int y = 0; y < desc.Height; ++y) {
                    // An image may reach beyond the canvas, so its rows and columns are clipped
                    // one by one.
                    int cy = desc.Top + y;
                    if (cy < 0 || cy >= ch)
                        continue;
                    for (int x = 0; x < desc.Width; ++x) {
                        int cx = desc.Left + x;
                        if (cx < 0 || cx >= cw)
                            continue;
                        int index = raster[size_t(y) * desc.Width + x];
                        // Transparent pixels, and indexes past the end of the map, leave what
                        // earlier frames drew there.
                        if (index == gcb.TransparentColor || index >= map->ColorCount)
                            continue;
                        const GifColorType& c = map->Colors[index];
                        canvas[size_t(cy) * cw + cx] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                    }
                }
            }
            // The canvas is copied, so drawing the next image does not change the frames already
            // stored.
            out.frames.push_back(SurfaceFromBgra(reinterpret_cast<const uint8_t*>(canvas.data()), cw, ch));
            if (!out.frames.back()) {
                SetError(error, "no memory for a frame");
                return std::nullopt;
            }
            // One entry per frame, in giflib's hundredths of a second, with 0 for an image without
            // a control block.
            out.delays.push_back(hasGcb ? gcb.DelayTime : 0);
            // Disposal comes after the frame was stored, so it only affects the next one. The
            // image's area becomes transparent rather than the file's background colour.
            if (hasGcb && gcb.DisposalMode == DISPOSE_BACKGROUND) {
                for (int y = std::max(0, desc.Top); y < std::min(ch, desc.Top + desc.Height); ++y)
                    for (int x = std::max(0, desc.Left); x < std::min(cw, desc.Left + desc.Width); ++x)
                        canvas[size_t(y) * cw + x] = 0;
            } else if (!previous.empty()) {
                canvas = std::move(previous);
            }
            // A control block applies to the one image after it.
            gcb = GraphicsControlBlock {};
            hasGcb = false;
            break;
        }
        case TERMINATE_RECORD_TYPE: done = true; break;
        default: break;
        }
    }
    if (out.frames.empty()) {
        SetError(error, damage ? damage : "no image in the GIF data");
        return std::nullopt;
    }
    // Without a control block before any image there is no timing at all, which an empty list
    // expresses. Otherwise the list stays as long as frames.
    if (!anyDelay)
        out.delays.clear();
    return out;
}

// ---- WebP ----

std::optional<DecodedImage> DecodeWebp(std::span<const uint8_t> data, std::string* error)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data.data(), data.size(), &config.input) != VP8_STATUS_OK) {
        SetError(error, "unreadable WebP data");
        return std::nullopt;
    }
    int w = config.input.width, h = config.input.height;
    if (!SizeWithinLimits(w, h)) {
        SetError(error, "image size outside the limits");
        return std::nullopt;
    }
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    // This mode gives BGRA already multiplied by alpha, so the pixels go to the surface unchanged.
    config.output.colorspace = MODE_bgrA;
    // libwebp writes straight into the vector and does not own it, so freeing the decode buffer
    // below leaves the pixels in place.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = pixels.size();
    bool ok = WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    if (!ok) {
        SetError(error, "WebP data could not be decoded");
        return std::nullopt;
    }
    return Single(SurfaceFromBgra(pixels.data(), w, h));
}

// ---- everything else: gdk-pixbuf ----

SurfacePtr FromPixbuf(GdkPixbuf* pb)
{
    // Returns null for anything but 8-bit RGB or RGBA. The pixbuf is only read, and its rows may
    // be padded, so each one is converted from its own stride offset.
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    if (gdk_pixbuf_get_bits_per_sample(pb) != 8 || (channels != 3 && channels != 4))
        return nullptr;
    const guchar* src = gdk_pixbuf_read_pixels(pb);
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        RgbaToPremultipliedBgra(src + size_t(y) * stride, bgra.data() + size_t(y) * w * 4, size_t(w), channels == 4);
    return SurfaceFromBgra(bgra.data(), w, h);
}

struct LoaderState {
    bool tooLarge { false };
};

// Runs while the loader is being fed, once it knows the size. Asking for a 1 by 1 result does not
// stop the loader, so the flag makes DecodeWithPixbuf drop whatever it produces.
void OnSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data)
{
    if (!SizeWithinLimits(width, height)) {
        static_cast<LoaderState*>(data)->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 1, 1);
    }
}

// The type is gdk-pixbuf's own loader name, such as "bmp" or "ico". The whole file is written in
// one call, and the picture is taken only after a successful close.
std::optional<DecodedImage> DecodeWithPixbuf(std::span<const uint8_t> data, const char* type, std::string* error)
{
    // One named loader: gdk-pixbuf would otherwise pick any format it knows by content.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) {
        SetError(error, "no decoder for the image format");
        return std::nullopt;
    }
    LoaderState state;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(OnSizePrepared), &state);
    GError* err = nullptr;
    bool ok = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &err);
    if (err) {
        SetError(error, err->message);
        g_clear_error(&err);
    }
    // The loader has to be closed even after a failed write, so the call comes before "&& ok". In
    // that case no error is collected from it, which keeps the message of the first failure.
    ok = gdk_pixbuf_loader_close(loader, ok ? &err : nullptr) && ok;
    if (err) {
        SetError(error, err->message);
        g_clear_error(&err);
    }
    SurfacePtr surface;
    if (ok && !state.tooLarge) {
        // The pixbuf belongs to the loader, so it is converted before the loader is released.
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader))
            surface = FromPixbuf(pb);
    }
    g_object_unref(loader);
    if (state.tooLarge)
        SetError(error, "image size outside the limits");
    if (!surface)
        return std::nullopt;
    return Single(std::move(surface));
}

// Each byte is widened to unsigned before shifting, because a top byte of 0x80 or more would not
// fit a signed int after a shift by 24.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The size a bitmap header (as in a BMP file after its 14-byte file header, or
// an icon's image) declares; false when there is no header. Height is the
// header's, without its sign.
bool BitmapHeaderSize(std::span<const uint8_t> header, int64_t& width, int64_t& height)
{
    if (header.size() < 12)
        return false;
    // The header's own size is the other kind of bomb: gdk-pixbuf takes a buffer of
    // it before reading. Only the sizes of the known headers, and all of it present.
    const uint32_t size = Le32(header.data());
    static constexpr uint32_t kKnownSizes[] = { 12, 16, 40, 52, 56, 64, 108, 124 };
    if (std::find(std::begin(kKnownSizes), std::end(kKnownSizes), size) == std::end(kKnownSizes)
        || header.size() < size)
        return false;
    // The 12-byte header stores both sides as 16-bit numbers; the longer ones have 32-bit signed
    // fields at 4 and 8.
    if (size == 12) {
        width = Le16(header.data() + 4);
        height = Le16(header.data() + 6);
        return true;
    }
    width = int32_t(Le32(header.data() + 4));
    height = int32_t(Le32(header.data() + 8));
    // A negative height marks rows stored top down. In 64 bits even the smallest 32-bit value can
    // be negated. A negative width is passed on, and SizeWithinLimits refuses it.
    if (height < 0)
        height = -height;
    return true;
}

// Width and length of a TIFF file's first image; false when they cannot be read.
bool TiffSize(std::span<const uint8_t> d, int64_t& width, int64_t& height)
{
    if (d.size() < 8)
        return false;
    // The caller has already matched II or MM, so the first letter is enough to choose the byte
    // order.
    const bool little = d[0] == 'I';
    auto u16 = [&](size_t at) { return little ? uint32_t(d[at] | d[at + 1] << 8) : uint32_t(d[at] << 8 | d[at + 1]); };
    auto u32 = [&](size_t at) {
        return little ? Le32(d.data() + at) : uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
    };
    const size_t ifd = u32(4);
    // The directory offset comes from the file, so it is compared with the size before being
    // subtracted, and two bytes must remain for the entry count.
    if (ifd > d.size() || d.size() - ifd < 2)
        return false;
    const size_t count = u16(ifd);
    // All entries, 12 bytes each, must lie inside the data, so the loop can read them without
    // further checks.
    if ((d.size() - ifd - 2) / 12 < count)
        return false;
    // A missing width or length tag leaves -1 in place, which makes the function return false.
    width = height = -1;
    for (size_t i = 0; i < count; ++i) {
        // An entry holds its tag at 0, type at 2, count at 4 and value at 8. Tag 256 is the width
        // and 257 the length.
        const size_t e = ifd + 2 + i * 12;
        const uint32_t tag = u16(e), type = u16(e + 2);
        if (tag != 256 && tag != 257)
            continue;
        const int64_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : -1;
        (tag == 256 ? width : height) = value;
    }
    return width >= 0 && height >= 0;
}

} // namespace

// The format comes from the data alone, so a wrong file name or declared type has no influence.
std::optional<DecodedImage> DecodeImage(std::span<const uint8_t> data, std::string* error)
{
    switch (SniffFormat(data)) {
    case ImageFormat::Png:
        return DecodePng(data, error);
    case ImageFormat::Jpeg:
        return DecodeJpeg(data, error);
    case ImageFormat::Gif:
        return DecodeGif(data, error);
    case ImageFormat::Webp:
        return DecodeWebp(data, error);
    case ImageFormat::Ico:
        // No size was asked for, so the icon image closest to 32 pixels is taken.
        return DecodeIcon(data, 32, error);
    case ImageFormat::Bmp:
    case ImageFormat::Tiff: {
        // gdk-pixbuf takes the whole picture before it looks at the data: the
        // declared size is checked here first.
        const bool bmp = SniffFormat(data) == ImageFormat::Bmp;
        int64_t w = 0, h = 0;
        // A BMP's header follows its 14-byte file header. Shorter data gives an empty span, which
        // BitmapHeaderSize refuses.
        if (!(bmp ? BitmapHeaderSize(data.subspan(std::min<size_t>(14, data.size())), w, h) : TiffSize(data, w, h))) {
            SetError(error, bmp ? "no bitmap header" : "no TIFF image size");
            return std::nullopt;
        }
        if (!SizeWithinLimits(w, h)) {
            SetError(error, "image size outside the limits");
            return std::nullopt;
        }
        return DecodeWithPixbuf(data, bmp ? "bmp" : "tiff", error);
    }
    default:
        SetError(error, data.empty() ? "no data" : "not an image format this program reads");
        return std::nullopt;
    }
}

// Chooses one directory entry, then decodes it as PNG or wraps it into a one-image icon file for
// gdk-pixbuf. This way the loader never sees the other entries, and the picked size does not
// depend on its own choice.
std::optional<DecodedImage> DecodeIcon(std::span<const uint8_t> data, int preferredSize, std::string* error)
{
    if (data.size() < 6 || data[0] != 0 || data[1] != 0 || (data[2] != 1 && data[2] != 2) || data[3] != 0) {
        SetError(error, "not an icon file");
        return std::nullopt;
    }
    size_t count = size_t(data[4]) | size_t(data[5]) << 8;
    // The directory is 6 bytes plus 16 per entry and must be present in full, since the loop below
    // reads every entry.
    if (count == 0 || data.size() < 6 + count * 16) {
        SetError(error, "truncated icon directory");
        return std::nullopt;
    }
    int best = -1, bestSide = 0, bestBits = 0;
    auto better = [preferredSize](int side, int bits, int bestSide, int bestBits) {
        // An exact size comes first, then larger ones, then smaller ones. Among larger sizes the
        // smallest wins, among smaller ones the largest, and depth breaks ties. For 32 wanted and
        // 16, 48 and 64 present, 48 is chosen.
        auto rank = [preferredSize](int s) { return s == preferredSize ? 0 : s > preferredSize ? 1 : 2; };
        if (rank(side) != rank(bestSide))
            return rank(side) < rank(bestSide);
        if (side != bestSide)
            return rank(side) == 1 ? side < bestSide : side > bestSide;
        return bits > bestBits;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = data.data() + 6 + i * 16;
        // The side is a single byte, so 256 is stored as 0. Only the width is looked at.
        int side = e[0] ? e[0] : 256;
        int bits = e[6] | e[7] << 8;
        uint32_t size = Le32(e + 8), offset = Le32(e + 12);
        // Entries that are empty or point outside the file are passed over, so one bad entry does
        // not spoil the rest. The offset is compared first, so the subtraction cannot wrap.
        if (offset > data.size() || size > data.size() - offset || size == 0)
            continue;
        if (best < 0 || better(side, bits, bestSide, bestBits))
            best = int(i), bestSide = side, bestBits = bits;
    }
    if (best < 0) {
        SetError(error, "no readable icon image");
        return std::nullopt;
    }
    const uint8_t* e = data.data() + 6 + size_t(best) * 16;
    auto image = data.subspan(Le32(e + 12), Le32(e + 8));
    // Icon files may hold a complete PNG in place of a bitmap, and that needs no wrapping.
    if (SniffFormat(image) == ImageFormat::Png)
        return DecodePng(image, error);
    // The image's own header holds the colour rows and the mask rows: half of its height each.
    int64_t w = 0, h = 0;
    if (!BitmapHeaderSize(image, w, h)) {
        SetError(error, "no bitmap header in the icon image");
        return std::nullopt;
    }
    // A 32-pixel icon declares 32 by 64 in its header and is checked as 32 by 32.
    if (!SizeWithinLimits(w, std::max<int64_t>(1, h / 2))) {
        SetError(error, "image size outside the limits");
        return std::nullopt;
    }
    // A one-image icon file around the chosen entry.
    std::vector<uint8_t> one(data.begin(), data.begin() + 6);
    one[4] = 1, one[5] = 0;
    // The first 12 bytes of the entry, up to and including the data size, stay as they were; only
    // the offset changes.
    one.insert(one.end(), e, e + 12);
    // With one entry the image starts at 6 + 16 = 22, written as four bytes, low byte first.
    for (uint32_t v = 22, i = 0; i < 4; ++i)
        one.push_back(uint8_t(v >> (8 * i)));
    one.insert(one.end(), image.begin(), image.end());
    return DecodeWithPixbuf(one, "ico", error);
}

// Goes through a straight-alpha pixbuf, because gdk-pixbuf does not use premultiplied colours. An
// unlisted format or any failure gives an empty vector, without a reason. The quality matters for
// JPEG only.
std::vector<uint8_t> EncodeImage(const Surface& surface, const std::string& format, int quality)
{
    if (format != "png" && format != "jpeg" && format != "bmp" && format != "tiff" && format != "ico")
        return {};
    int w = surface.Width(), h = surface.Height();
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    if (!pb)
        return {};
    guchar* dst = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    const uint8_t* src = surface.Data();
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + size_t(y) * surface.Stride();
        guchar* d = dst + size_t(y) * stride;
        for (int x = 0; x < w; ++x, s += 4, d += 4) {
            uint32_t a = s[3];
            // Undoes the premultiplying with rounding: 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. Alpha 0 has no colour to recover and gives 0, and the cap handles a colour
            // larger than its alpha.
            auto straight = [a](uint32_t c) { return a ? uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : uint8_t(0); };
            d[0] = straight(s[2]), d[1] = straight(s[1]), d[2] = straight(s[0]), d[3] = uint8_t(a);
        }
    }
    GdkPixbuf* target = pb;
    // These two are saved without alpha, so the picture is first laid over black: both check
    // colours passed are 0. Dropping the alpha channel instead would show semi-transparent pixels
    // at full strength.
    if (format == "jpeg" || format == "bmp") {
        target = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
        if (target)
            gdk_pixbuf_composite_color(pb, target, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255, 0, 0, 16, 0, 0);
    }
    std::vector<uint8_t> out;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    bool ok = false;
    if (target) {
        if (format == "jpeg") {
            // gdk-pixbuf takes save options as strings, and its JPEG quality runs from 0 to 100,
            // hence the clamp.
            std::string q = std::to_string(std::clamp(quality, 0, 100));
            ok = gdk_pixbuf_save_to_buffer(target, &buffer, &size, "jpeg", &err, "quality", q.c_str(), nullptr);
        } else {
            ok = gdk_pixbuf_save_to_buffer(target, &buffer, &size, format.c_str(), &err, nullptr);
        }
    }
    if (ok && buffer)
        out.assign(buffer, buffer + size);
    g_free(buffer);
    g_clear_error(&err);
    // For the formats that keep alpha, target is pb itself and must be released only once.
    if (target && target != pb)
        g_object_unref(target);
    g_object_unref(pb);
    return out;
}

} // namespace gfx::codecs
