/*
 * Encodes the text with libqrencode and paints the symbol into a byte vector laid out as headers
 * followed by pixel rows. The vector starts as 0xFF, which is white, so only dark modules are
 * written. It replaces the caller's bitmap as the last step.
 */
#include "app/qr_bitmap.h"

#include "platform/sys/output.h"

#include <cstring>
#include <memory>
#include <new>

#include <qrencode.h>

namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

void PutLe16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void MakeQrBitmap(const std::string& text, std::vector<uint8_t>& bitmap)
{
    std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!code) {
        sys::WriteStdout("NULL returned\n");
        return;
    }
    const uint32_t modules = static_cast<uint32_t>(code->width);
    // A symbol of 21 modules gives a side of 168 pixels, rows of 504 bytes, 84672 pixel bytes and
    // a file of 84726 bytes.
    const uint32_t side = modules * kQrModulePixels;
    const uint32_t rowBytes = side * 3; // a multiple of 4, as 24 * modules is
    const uint32_t pixelBytes = rowBytes * side;
    std::vector<uint8_t> file;
    try {
        file.assign(kBmpHeadersSize + pixelBytes, 0xFF);
    } catch (const std::bad_alloc&) {
        sys::WriteStdout("Out of memory\n");
        return;
    }

    uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLe32(h + 2, pixelBytes + kBmpHeadersSize);
    PutLe32(h + 6, 0);
    PutLe32(h + 10, kBmpHeadersSize);
    PutLe32(h + 14, 40);
    PutLe32(h + 18, side);
    PutLe32(h + 22, static_cast<uint32_t>(-static_cast<int32_t>(side))); // negative: top-down rows
    PutLe16(h + 26, 1);
    PutLe16(h + 28, 24);
    std::memset(h + 30, 0, kBmpHeadersSize - 30);

    uint8_t* pixels = h + kBmpHeadersSize;
    for (uint32_t y = 0; y < modules; ++y) {
        for (uint32_t x = 0; x < modules; ++x) {
            // libqrencode keeps the colour in the lowest bit, 1 for dark; the higher bits describe
            // the module's role and must be masked off.
            if (!(code->data[y * modules + x] & 1))
                continue;
            for (int dy = 0; dy < kQrModulePixels; ++dy) {
                // The module at x 2, y 1 covers rows 8 to 15 and bytes 48 to 71 of each.
                uint8_t* row = pixels + (y * kQrModulePixels + dy) * rowBytes + x * kQrModulePixels * 3;
                std::memset(row, 0, kQrModulePixels * 3);
            }
        }
    }
    bitmap = std::move(file);
}
