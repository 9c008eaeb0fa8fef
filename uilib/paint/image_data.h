#pragma once
// CxImgData: one decoded image shared by every image handle of its key (the
// pool counts the holders), with its own lock, the decoders for each source
// kind, the frames of animated images, and the device copies the drawing code
// asks for (3-D textures per device, 2-D bitmaps per render target). Pixels
// are premultiplied BGRA from decoder to screen: one alpha convention.
//
// Records are reached from any thread that loads or paints: loaders that
// replace the image, the pool's locked view and drawing all hold Lock().
// CxImgResul is that locked view of a pooled record.

#include "uilib/paint/apng_decoder.h"
#include "uilib/base/geometry.h"
#include "uilib/base/lock.h"

#include "platform/gfx/codecs/svg_document.h"
#include "platform/gfx/d2d.h"
#include "platform/gfx/d3d9.h"
#include "platform/gfx/gdi.h"
#include "platform/gfx/graphics.h"
#include "platform/sys/resources.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CxD3DContext;
class CxD2DTarget;

// GDI+ pixel formats the records are made with (all held premultiplied here).
inline constexpr int PixelFormat24bppRGB = 0x21808;
inline constexpr int PixelFormat32bppARGB = 0x26200A;
inline constexpr int PixelFormat32bppPARGB = 0xE200B;

// A device copy: a plain value (copying neither adds nor drops a reference);
// the record's lists own the objects.
template <class T>
class StInfoTexture {
public:
    virtual ~StInfoTexture() = default;
    int width { 0 };
    int height { 0 };
    T* object { nullptr };
    explicit operator bool() const { return object != nullptr; }
};

// What a record tells the handle about its frames: the count, and the delays
// in hundredths of a second of a multi-frame raster image (none for others).
struct StFrameInfo {
    unsigned frameCount { 0 };
    std::vector<int> delays;
    bool hasDelays { false };
};

class CxImgData {
public:
    using Deleter = void (*)(CxImgData*);

    CxImgData();
    ~CxImgData();
    CxImgData(const CxImgData&) = delete;
    CxImgData& operator=(const CxImgData&) = delete;

    // Loaders: true when the record now holds an image. Paths are UTF-8.
    bool LoadFile(const std::wstring& path);
    bool LoadResource(sys::ModuleHandle module, int id, const std::wstring& type);
    bool LoadEncoded(const uint8_t* bytes, int size);
    bool LoadSvg(const uint8_t* bytes, int size);
    bool LoadApng(const uint8_t* bytes, int size);
    bool LoadIconResource(sys::ModuleHandle module, int id);
    bool MakeBlank(int width, int height, int pixelFormat);
    bool MakeBlankArgb(int width, int height);
    bool FromDC(gfx::HDC dc, const CxRect& rect, int flip);
    bool FromBitmapHandle(gfx::HBITMAP bitmap);
    void MakeThumbnail(int width, int height);
    void Clear();

    // The thumbnail, else the bitmap, else the decoder's current frame.
    gfx::Bitmap* CurrentImage() const;
    void UpdateSize();
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetTextureWidth() const { return m_textureWidth; }
    int GetTextureHeight() const { return m_textureHeight; }
    int GetPixelFormat() const { return m_pixelFormat; }
    bool IsAnimated() const { return m_animated; }
    const std::shared_ptr<gfx::codecs::SvgDocument>& GetSvg() const { return m_svg; }
    Deleter GetDeleter() const { return m_deleter; }
    CxApngDecoder& Apng() { return m_apng; }

    void GetFrameInfo(StFrameInfo& info);
    void SelectFrame(int index);
    int GetFrameDelay(int index) const;

    StInfoTexture<gfx::d3d::Texture9> GetD3DTexture(gfx::d3d::Device9* device);
    StInfoTexture<gfx::d3d::Texture9> GetD3DTextureSized(gfx::d3d::Device9* device, const CxRect& rect);
    // owner is the window's 2-D object the target belongs to, so that its
    // copies go when it releases the target.
    StInfoTexture<gfx::d2d::Bitmap> GetD2DBitmap(gfx::d2d::RenderTarget* target, gfx::d2d::ImagingFactory* factory,
        CxD2DTarget* owner = nullptr);
    void DropD3DTextures(CxD3DContext* context);
    void DropD2DBitmaps(CxD2DTarget* context);
    size_t D3DTextureCount() const;
    size_t D2DBitmapCount() const;

    CxLock& Lock() { return m_lock; }

private:
    StInfoTexture<gfx::d3d::Texture9> CreateD3DTexture(gfx::d3d::Device9* device, int width, int height);
    StInfoTexture<gfx::d2d::Bitmap> CreateD2DBitmap(gfx::d2d::RenderTarget* target, gfx::d2d::ImagingFactory* factory,
        CxD2DTarget* owner);
    void SetBitmap(gfx::SurfacePtr pixels);
    void EraseD3D();
    void EraseD2D();

    struct D2DList {
        CxD2DTarget* owner { nullptr };
        std::vector<StInfoTexture<gfx::d2d::Bitmap>> bitmaps;
    };

    int m_width { 0 };
    int m_height { 0 };
    int m_textureWidth { 0 };
    int m_textureHeight { 0 };
    std::vector<uint8_t> m_encoded;
    std::unique_ptr<gfx::Bitmap> m_bitmap;
    std::unique_ptr<gfx::Bitmap> m_thumbnail;
    int m_pixelFormat { PixelFormat32bppARGB };
    // Every frame of a multi-frame raster image; the bitmap shows the selected one.
    std::vector<gfx::SurfacePtr> m_frames;
    std::vector<int> m_frameDelays;
    CxLock m_lock;
    std::shared_ptr<gfx::codecs::SvgDocument> m_svg;
    Deleter m_deleter;
    bool m_animated { false };
    std::map<gfx::d3d::Device9*, std::vector<StInfoTexture<gfx::d3d::Texture9>>> m_d3dTextures;
    std::map<gfx::d2d::RenderTarget*, D2DList> m_d2dBitmaps;
    CxApngDecoder m_apng;
};

// The locked view of a pooled record: the record stays locked, and alive,
// while the view lives. Move-only; the release function drops the lock.
class CxImgResul {
public:
    using ReleaseFn = void (*)(CxAutoLock*);
    CxImgResul() = default;
    CxImgResul(std::shared_ptr<CxImgData> record, CxAutoLock* lock, ReleaseFn release)
        : m_keep(std::move(record)), m_record(m_keep.get()), m_lock(lock), m_release(release) {}
    CxImgResul(CxImgResul&& other) noexcept;
    CxImgResul& operator=(CxImgResul&& other) noexcept;
    CxImgResul(const CxImgResul&) = delete;
    CxImgResul& operator=(const CxImgResul&) = delete;
    ~CxImgResul();

    CxImgData* Record() const { return m_record; }
    const std::shared_ptr<CxImgData>& Shared() const { return m_keep; }
    explicit operator bool() const { return m_record != nullptr; }
    // Unlocks now; the view keeps the record pointer.
    void Unlock();

private:
    std::shared_ptr<CxImgData> m_keep; // first: it outlives the lock
    CxImgData* m_record { nullptr };
    CxAutoLock* m_lock { nullptr };
    ReleaseFn m_release { nullptr };
};
