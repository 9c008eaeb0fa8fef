#pragma once
// CxUiImage: the image handle every control, window background and rich-text
// image holds. It points at one shared CxImgData: still images are shared in
// the pool under their key (resource: module ":" id; file: thread id ":"
// path), animated and unkeyed images are kept privately per handle. The
// handle adds what is per use: its key, a rotate-flip value, a colour matrix
// (grey, alpha, brightness) and the state of an animated image.
//
// UI thread only, like the controls that hold handles; the shared data has
// its own lock. An animated handle is driven by the process's animation clock
// (uilib/paint/anim_frames.h). Beside the handle: the small free image routines.

#include "uilib/paint/anim_frames.h"
#include "uilib/base/geometry.h"
#include "uilib/paint/image_data.h"

#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "platform/sys/global_memory.h"
#include "platform/sys/resources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CxGraphics;

// GDI+ RotateFlipType values: 1, 3, 5 and 7 turn by a quarter.
enum RotateFlipType {
    RotateNoneFlipNone = 0, Rotate90FlipNone = 1, Rotate180FlipNone = 2, Rotate270FlipNone = 3,
    RotateNoneFlipX = 4, Rotate90FlipX = 5, Rotate180FlipX = 6, Rotate270FlipX = 7
};

class CxUiImage : public IAnimatedFrames {
public:
    CxUiImage();
    CxUiImage(CxUiImage&& other) noexcept;
    CxUiImage& operator=(CxUiImage&& other) noexcept;
    CxUiImage(const CxUiImage&) = delete;
    CxUiImage& operator=(const CxUiImage&) = delete;
    ~CxUiImage() override;

    // Loads: true when this load gave the handle its image. A failed load of a
    // new key returns false and keeps the image held before.
    bool LoadResource(sys::ModuleHandle module, const std::wstring& type, int id);
    bool LoadFile(const std::wstring& path, bool reload = false);
    bool LoadMemory(const uint8_t* bytes, int size, const std::wstring& key);
    bool LoadBitmapHandle(gfx::HBITMAP bitmap, const std::wstring& key, int ignored = 0);
    bool LoadFromDC(gfx::HDC dc, const CxRect& rect, const std::wstring& key);
    bool CreateBlank(int width, int height, int pixelFormat, const std::wstring& key);
    // A private image scaled to width x height; never pooled.
    bool LoadFileScaled(const std::wstring& path, int width, int height);
    bool LoadFileSized(const std::wstring& path, int width, int height) { return LoadFileScaled(path, width, height); }
    void Release();

    bool IsLoaded() const { return m_data != nullptr; }
    bool IsAnimated() const { return m_frameCount > 1; }
    // (width, height) of the image, (height, width) for the quarter turns.
    void GetSize(int* width, int* height) const;
    void GetSize2(int* width, int* height) const;
    gfx::Bitmap* GetImage() const;
    std::wstring GetKey() const { return m_key; }
    CxImgData* Data() const { return m_data.get(); }
    const std::shared_ptr<CxImgData>& SharedData() const { return m_data; }

    void SetRotateFlip(int value) { m_rotateFlip = value; }
    void SetOrientation(int value) { SetRotateFlip(value); }
    int GetRotateFlip() const { return m_rotateFlip; }
    void SetGray(bool gray);
    void SetAlpha(float alpha);
    void SetBrightness(float value);
    float GetAlpha() const;
    const gfx::ColorMatrix* GetColorMatrix() const { return m_matrix.get(); }

    void Draw(CxGraphics* graphics, int x, int y, int width, int height);
    void Draw(CxGraphics* graphics, const CxRect& rect);
    void DrawPart(CxGraphics* graphics, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
    void DrawPart(CxGraphics* graphics, const CxRect& dest, const CxRect& source);
    bool Resize(int width, int height);

    void GetPixel(int x, int y, gfx::Argb* out) const;
    // kind 0: 24-bit RGB rows, 1: 32-bit ARGB rows (premultiplied here), 2: other (null bits).
    void GetPixels(int mode, const std::function<void(void* bits, int kind)>& callback) const;
    StInfoTexture<gfx::d3d::Texture9> GetTexture(gfx::d3d::Device9* device);
    bool SaveToFile(const std::wstring& path) const;
    // Format 0 JPEG, 1 BMP, 2 GIF, 3 PNG, 4 TIFF; a malloc'ed buffer the caller frees.
    uint8_t* EncodeToMemory(uint8_t** out, int* size, int format, unsigned quality) const;

    // Animation: entered in the clock only when the image has several frames.
    void StartAnimation(IGifFlushImpl* sink);
    void StartAnimationOnWindow(ui::HWND window, const CxRect& rect);
    void StartAnimationInWindow(ui::HWND window, const CxRect& rect) { StartAnimationOnWindow(window, rect); }
    void StopAnimation();
    // One step; tells the sink when the step asks for a repaint.
    void AdvanceFrame(bool force);
    // The clock's step: true when the owner must repaint.
    bool NextFrame(bool force) override;
    unsigned GetFrameDelay() const override;
    unsigned FrameCount() const override { return m_frameCount; }
    int CurrentFrame() const { return m_currentFrame; }
    bool WasDrawn() const { return m_drawn; }
    void MarkDrawn() { m_drawn = true; }
    int LoopsLeft() const { return m_loopsLeft; }
    void SetLoopsLeft(int loops) { m_loopsLeft = loops; }

private:
    using Decode = std::function<bool(CxImgData*)>;
    void MoveFrom(CxUiImage& other) noexcept;
    bool LoadKeyed(const std::wstring& key, const Decode& decode, bool reloadHeld);
    void Take(std::shared_ptr<CxImgData> data, const std::wstring& key);
    void RefreshAnimation();
    void ClearAnimation();
    gfx::ColorMatrix& Matrix();

    std::shared_ptr<CxImgData> m_data;
    std::wstring m_key;
    bool m_private { false }; // no other handle finds the data through the pool
    std::unique_ptr<gfx::ColorMatrix> m_matrix;
    int m_rotateFlip { 0 };
    unsigned m_frameCount { 0 };
    int m_currentFrame { 0 };
    std::vector<int> m_delays;
    bool m_hasDelays { false };
    IGifFlushImpl* m_sink { nullptr };
    ui::HWND m_window { 0 };
    CxRect m_windowRect;
    bool m_drawn { false };
    int m_loopsLeft { -1 };
};

namespace UiLib {

std::wstring MimeTypeFromPath(const std::wstring& path);
std::wstring ImageFormatName(int code);
// 0 BMP, 1 GIF, 2 PNG, 3 JPG, 4 ICO, 255 anything else (or fewer than 8 bytes).
int SniffImageBytes(const uint8_t* bytes, size_t size);
// The path is UTF-8 (no narrow code page).
int SniffImageFile(const std::wstring& path);
void SwapRedBlue(uint8_t* bytes, int byteCount, bool hasAlpha, bool premultiply);
void ConvertToBgra(uint8_t* bytes, int byteCount, bool hasAlpha, bool premultiply);
uint8_t* EncodeImage(gfx::Image* image, uint8_t** out, int* size, int format, unsigned quality);

// Packed DIBs (a BITMAPINFOHEADER, masks, colour table, pixels) as clipboards
// carry them. A pasted block is another program's: every header field that
// places or sizes something is checked against the block's size, and a block
// that does not hold up gives null. BI_RGB at 1, 4, 8, 16, 24 and 32 bits and
// BI_BITFIELDS at 16 and 32 are read; the bitmap is opaque, as a device bitmap is.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiBitfields = 3;
gfx::HBITMAP DibToBitmap(const void* dib, size_t size);
// A bottom-up 32-bit BI_RGB DIB of the bitmap (straight alpha in the fourth
// byte) in a GMEM_DDESHARE | GMEM_MOVEABLE block; null for any other
// compression (there are no palettes here, so the palette is not used).
sys::HGLOBAL BitmapToDib(gfx::HBITMAP bitmap, int compression, const void* palette);

} // namespace UiLib
