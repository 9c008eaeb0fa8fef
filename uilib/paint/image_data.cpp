/*
 * Holds one image and the copies of it that live on graphics devices. The loaders fill a bitmap, a
 * frame list, an SVG document or an APNG from a file, resource, DC or bitmap handle. Drawing code
 * then asks for a Direct3D texture or Direct2D bitmap, which is looked up by device or target and,
 * if absent, made from the current image and kept. Clear drops the pixels and the device copies
 * together, while the Drop methods free the copies of one context. CxImgResul carries a held lock
 * and gives it back when it ends.
 */
#include "uilib/paint/image_data.h"

#include "uilib/paint/d3d_context.h"
#include "uilib/paint/d2d_resources.h"
#include "uilib/base/file_helpers.h"
#include "uilib/paint/image_pool.h"
#include "uilib/base/text.h"

#include "platform/gfx/codecs/image_codecs.h"
#include "platform/sys/message_box.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <filesystem>

using namespace gfx;

namespace {

void DeleteRecord(CxImgData* record) { delete record; }

// The error-code form reports a missing path or a directory as false instead of throwing. An empty
// file reads successfully with no bytes, and LoadEncoded turns it down later.
bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& out)
{
    std::string utf8 = UiLib::WideToUtf8(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(utf8, ec))
        return false;
    std::ifstream in(utf8, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Copies the area both sides share, row by row, because the two strides can differ: a row of 100
// pixels holds 400 bytes, but the texture's pitch may be larger.
void CopyIntoTexture(const Surface& pixels, d3d::Texture9* texture)
{
    d3d::LockedRect locked;
    if (Failed(texture->LockRect(0, &locked, nullptr, 0)) || !locked.bits)
        return;
    d3d::SurfaceDesc desc;
    texture->GetLevelDesc(0, &desc);
    int w = std::min<int>(int(desc.width), pixels.Width()), h = std::min<int>(int(desc.height), pixels.Height());
    const uint8_t* src = pixels.Data();
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + size_t(y) * locked.pitch, src + size_t(y) * pixels.Stride(), size_t(w) * 4);
    texture->UnlockRect(0);
}

SurfacePtr Scaled(Image* image, int width, int height)
{
    Bitmap target(width, height);
    Graphics g(&target);
    g.DrawImage(image, RectF { 0, 0, float(width), float(height) }, 0, 0, float(image->GetWidth()), float(image->GetHeight()));
    return target.Pixels();
}

} // namespace

CxImgData::CxImgData() : m_deleter(DeleteRecord) { m_lock.Init(); }

CxImgData::~CxImgData()
{
    // The guard ends with this body, before the members are destroyed, so m_lock still exists when
    // it is released.
    CxAutoLock lock(&m_lock);
    Clear();
}

void CxImgData::SetBitmap(SurfacePtr pixels)
{
    m_bitmap = std::make_unique<Bitmap>(std::move(pixels));
}

// The extension selects only the SVG and APNG paths; other files go to the general decoder,
// whatever their name. The size is capped at 0x7FFFFFFF because the loaders take an int.
bool CxImgData::LoadFile(const std::wstring& path)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes))
        return false;
    std::wstring ext = UiLib::GetFileExtension(path);
    int size = int(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    if (ext == L"svg")
        return LoadSvg(bytes.data(), size);
    if (ext == L"apng")
        return LoadApng(bytes.data(), size);
    return LoadEncoded(bytes.data(), size);
}

bool CxImgData::LoadResource(sys::ModuleHandle module, int id, const std::wstring& type)
{
    // A resource module set on the pool takes precedence over the one the caller passes.
    if (auto named = PoolImage::Instance()->GetResourceModule())
        module = *named;
    if (type == L"ICON")
        return LoadIconResource(module, id);
    std::string bytes;
    UiLib::LoadResourceData(module, id, type, bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int size = int(std::min<size_t>(bytes.size(), 0x7FFFFFFF));
    if (type == L"SVG")
        return LoadSvg(data, size);
    if (type == L"APNG")
        return LoadApng(data, size);
    return LoadEncoded(data, size);
}

// Decoding comes before the lock and Clear, so bytes that cannot be decoded leave the present
// image as it was. The input must not point into m_encoded, which Clear empties before the bytes
// are copied.
bool CxImgData::LoadEncoded(const uint8_t* bytes, int size)
{
    if (!bytes || size <= 0)
        return false;
    auto decoded = codecs::DecodeImage({ bytes, size_t(size) });
    if (!decoded || decoded->frames.empty())
        return false;
    CxAutoLock lock(&m_lock);
    Clear();
    m_encoded.assign(bytes, bytes + size);
    m_pixelFormat = PixelFormat32bppARGB;
    // The frame list is filled only for two or more frames, so an empty list with a bitmap means a
    // still image, which GetFrameInfo reports as one frame.
    if (decoded->frames.size() > 1) {
        m_frames = decoded->frames;
        m_frameDelays = decoded->delays;
    }
    SetBitmap(decoded->frames.front());
    UpdateSize();
    return true;
}

bool CxImgData::LoadSvg(const uint8_t* bytes, int size)
{
    m_svg = size > 0 ? codecs::SvgDocument::Parse({ bytes, size_t(size) }) : nullptr;
    // A document that cannot be parsed still counts as loaded: it draws nothing.
    return true;
}

bool CxImgData::LoadApng(const uint8_t* bytes, int size)
{
    m_apng.SetData(bytes, size);
    m_apng.Decode(false);
    // The size is that of the whole canvas, since a single APNG frame may cover only part of it.
    m_width = m_apng.CanvasWidth();
    m_height = m_apng.CanvasHeight();
    return true;
}

bool CxImgData::LoadIconResource(sys::ModuleHandle module, int id)
{
    std::string bytes;
    UiLib::LoadResourceData(module, id, L"ICON", bytes);
    // Both checks come before Clear, so a missing or undecodable icon leaves the current image in
    // place.
    if (bytes.empty())
        return false;
    auto decoded = codecs::DecodeIcon({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() }, 32);
    if (!decoded)
        return false;
    CxAutoLock lock(&m_lock);
    Clear();
    m_pixelFormat = PixelFormat32bppARGB;
    SetBitmap(decoded->frames.front());
    UpdateSize();
    return true;
}

// The size is checked before anything changes, so a refused request keeps the old image. The pixel
// format is only recorded; the bitmap is created from the size alone.
bool CxImgData::MakeBlank(int width, int height, int pixelFormat)
{
    if (!codecs::SizeWithinLimits(width, height))
        return false;
    CxAutoLock lock(&m_lock);
    m_bitmap = std::make_unique<Bitmap>(width, height);
    m_frames.clear();
    m_frameDelays.clear();
    m_pixelFormat = pixelFormat;
    m_width = width;
    m_height = height;
    return true;
}

bool CxImgData::MakeBlankArgb(int width, int height)
{
    if (!codecs::SizeWithinLimits(width, height))
        return false;
    Clear();
    m_bitmap = std::make_unique<Bitmap>(width, height);
    m_pixelFormat = PixelFormat32bppARGB;
    m_width = width;
    m_height = height;
    return true;
}

bool CxImgData::FromDC(HDC dc, const CxRect& rect, int flip)
{
    int w = rect.Width(), h = rect.Height();
    SurfacePtr source = dc ? DcSurface(dc) : nullptr;
    if (!source || !codecs::SizeWithinLimits(w, h))
        return false;
    // The pixels are gathered in a separate surface and stored only after the copy succeeds, so a
    // failed BitBlt leaves the record unchanged.
    auto pixels = Surface::Create(w, h);
    HDC target = CreateSurfaceDC(pixels);
    bool copied = BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    DeleteDC(target);
    if (!copied)
        return false;
    if (flip == 1) {
        std::vector<uint8_t> row(size_t(w) * 4);
        uint8_t* d = pixels->Data();
        // Swaps rows from the outside in. With h = 5 the loop runs twice, exchanging rows 0 and 4,
        // then 1 and 3; row 2 stays where it is.
        for (int y = 0; y < h / 2; ++y) {
            uint8_t* a = d + size_t(y) * pixels->Stride();
            uint8_t* b = d + size_t(h - 1 - y) * pixels->Stride();
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
        pixels->MarkDirty();
    }
    Clear();
    m_pixelFormat = PixelFormat32bppPARGB;
    SetBitmap(std::move(pixels));
    UpdateSize();
    return true;
}

// Takes its own copy of the pixels, so the record does not depend on the handle afterwards. Each
// row is read as width * 4 bytes, so the bitmap must have 32-bit pixels.
bool CxImgData::FromBitmapHandle(HBITMAP bitmap)
{
    BitmapInfo info;
    if (!bitmap || !GetBitmapInfo(bitmap, &info) || !info.bits || !codecs::SizeWithinLimits(info.width, info.height))
        return false;
    auto pixels = Surface::Create(info.width, info.height);
    uint8_t* d = pixels->Data();
    for (int y = 0; y < info.height; ++y)
        std::memcpy(d + size_t(y) * pixels->Stride(), static_cast<const uint8_t*>(info.bits) + size_t(y) * info.stride, size_t(info.width) * 4);
    pixels->MarkDirty();
    Clear();
    m_pixelFormat = PixelFormat32bppPARGB;
    SetBitmap(std::move(pixels));
    UpdateSize();
    return true;
}

// Scales from the full bitmap rather than an earlier thumbnail, so repeated calls do not add up
// losses. CurrentImage prefers the thumbnail from then on, and the device copies are erased
// because they still show the old picture.
void CxImgData::MakeThumbnail(int width, int height)
{
    if (!m_bitmap || width <= 0 || height <= 0 || !codecs::SizeWithinLimits(width, height))
        return;
    m_thumbnail = std::make_unique<Bitmap>(Scaled(m_bitmap.get(), width, height));
    EraseD3D();
    EraseD2D();
    m_width = width;
    m_height = height;
}

// Releases the device copies as well, so a texture or bitmap obtained earlier must not be used
// after this unless the user holds a reference of its own.
void CxImgData::Clear()
{
    EraseD3D();
    EraseD2D();
    m_encoded.clear();
    m_thumbnail.reset();
    m_bitmap.reset();
    m_frames.clear();
    m_frameDelays.clear();
    m_width = m_height = 0;
    m_animated = false;
}

// The order matters: a thumbnail hides the bitmap, and a bitmap hides the APNG frame.
Bitmap* CxImgData::CurrentImage() const
{
    if (m_thumbnail)
        return m_thumbnail.get();
    if (m_bitmap)
        return m_bitmap.get();
    return m_apng.CurrentFrameImage();
}

// Without a current image the old size stays.
void CxImgData::UpdateSize()
{
    if (Bitmap* image = CurrentImage()) {
        m_width = image->GetWidth();
        m_height = image->GetHeight();
    }
}

// An APNG is asked first, then the bitmap, then the SVG: a bitmap with 12 stored frames reports
// 12, and one without a list reports 1. The APNG branch fills in no delays; GetFrameDelay supplies
// those one at a time. The call also updates m_animated, which is true from two frames up.
void CxImgData::GetFrameInfo(StFrameInfo& info)
{
    info = {};
    if (m_apng.FrameCount() > 0) {
        info.frameCount = unsigned(m_apng.FrameCount());
    } else if (CurrentImage()) {
        info.frameCount = m_frames.empty() ? 1u : unsigned(m_frames.size());
        if (!m_frameDelays.empty()) {
            info.delays = m_frameDelays;
            info.hasDelays = true;
        }
    } else if (m_svg) {
        info.frameCount = 1;
    }
    m_animated = info.frameCount > 1;
}

// An index outside the frame list leaves the bitmap alone. The textures are erased because they
// hold the previous frame; the next request uploads the new one.
void CxImgData::SelectFrame(int index)
{
    if (CurrentImage() && index >= 0 && index < int(m_frames.size()))
        SetBitmap(m_frames[size_t(index)]);
    m_apng.SetCurrentFrame(index);
    EraseD3D();
}

int CxImgData::GetFrameDelay(int index) const
{
    return m_apng.FrameDelay(index);
}

// ---- device copies ----

StInfoTexture<d3d::Texture9> CxImgData::GetD3DTexture(d3d::Device9* device)
{
    if (!device)
        return {};
    auto it = m_d3dTextures.find(device);
    if (it != m_d3dTextures.end() && !it->second.empty())
        return it->second.front();
    // Zero for both sides asks for the image's own size.
    return CreateD3DTexture(device, 0, 0);
}

// Reuses a texture only if both sides match exactly. Asking for 100x50 and then 200x100 therefore
// keeps two textures for the device until they are erased or dropped.
StInfoTexture<d3d::Texture9> CxImgData::GetD3DTextureSized(d3d::Device9* device, const CxRect& rect)
{
    if (!device)
        return {};
    auto it = m_d3dTextures.find(device);
    if (it != m_d3dTextures.end()) {
        for (const auto& t : it->second)
            if (t.width == rect.Width() && t.height == rect.Height())
                return t;
    }
    return CreateD3DTexture(device, rect.Width(), rect.Height());
}

// Makes a texture and adds it to the device's list, which keeps the reference that the Erase and
// Drop methods later release. Callers check the device for null first. An empty result means
// failure, and nothing is cached then.
StInfoTexture<d3d::Texture9> CxImgData::CreateD3DTexture(d3d::Device9* device, int width, int height)
{
    if (width == 0)
        width = m_width;
    if (height == 0)
        height = m_height;
    if (width <= 0 || height <= 0 || !codecs::SizeWithinLimits(width, height))
        return {};
    bool sameSize = width == m_width && height == m_height;
    d3d::Texture9* texture = nullptr;
    if (Bitmap* image = CurrentImage()) {
        // In the managed pool the runtime keeps a system-memory copy, so cached textures outlive a
        // device reset in CxD3DContext::CheckDevice.
        if (Failed(device->CreateTexture(uint32_t(width), uint32_t(height), 1, 0, d3d::D3DFMT_A8R8G8B8, d3d::D3DPOOL_MANAGED, &texture, nullptr)) || !texture)
            return {};
        // A 64x64 image asked for at 64x64 is copied as it is; asked for at 32x32 it is first
        // redrawn at that size.
        if (sameSize && image->Pixels())
            CopyIntoTexture(*image->Pixels(), texture);
        else
            CopyIntoTexture(*Scaled(image, width, height), texture);
    } else if (!m_encoded.empty()) {
        // Straight from the kept encoded bytes, at their own size.
        auto decoded = codecs::DecodeImage(m_encoded);
        if (!decoded)
            return {};
        const auto& pixels = decoded->frames.front();
        if (Failed(device->CreateTexture(uint32_t(pixels->Width()), uint32_t(pixels->Height()), 1, 0, d3d::D3DFMT_A8R8G8B8,
                d3d::D3DPOOL_MANAGED, &texture, nullptr)) || !texture)
            return {};
        CopyIntoTexture(*pixels, texture);
    } else {
        return {};
    }
    d3d::SurfaceDesc desc;
    if (Failed(texture->GetLevelDesc(0, &desc))) {
        // The texture is not in the list yet, so it would leak without this release.
        texture->Release();
        return {};
    }
    m_textureWidth = int(desc.width);
    m_textureHeight = int(desc.height);
    StInfoTexture<d3d::Texture9> info;
    // The recorded size comes from the texture itself, because the encoded-bytes path ignores the
    // requested width and height.
    info.width = int(desc.width);
    info.height = int(desc.height);
    info.object = texture;
    m_d3dTextures[device].push_back(info);
    return info;
}

StInfoTexture<d2d::Bitmap> CxImgData::GetD2DBitmap(d2d::RenderTarget* target, d2d::ImagingFactory* factory, CxD2DTarget* owner)
{
    if (!target)
        return {};
    auto it = m_d2dBitmaps.find(target);
    if (it != m_d2dBitmaps.end() && !it->second.bitmaps.empty())
        return it->second.bitmaps.front();
    return CreateD2DBitmap(target, factory, owner);
}

// Uploads the current image at its full pixel size and files it under the target. A record without
// a bitmap, such as one holding only an SVG, gives an empty result.
StInfoTexture<d2d::Bitmap> CxImgData::CreateD2DBitmap(d2d::RenderTarget* target, d2d::ImagingFactory* factory, CxD2DTarget* owner)
{
    Bitmap* image = CurrentImage();
    if (!image || !image->Pixels() || !target || !factory)
        return {};
    const Surface& pixels = *image->Pixels();
    d2d::Bitmap* bitmap = nullptr;
    d2d::SizeU size { uint32_t(pixels.Width()), uint32_t(pixels.Height()) };
    if (Failed(target->CreateBitmap(size, pixels.Data(), uint32_t(pixels.Stride()), &bitmap)) || !bitmap)
        return {};
    StInfoTexture<d2d::Bitmap> info;
    info.width = m_width;
    info.height = m_height;
    info.object = bitmap;
    auto& list = m_d2dBitmaps[target];
    // The owner lets DropD2DBitmaps find this list even after the owner has moved on to another
    // target. A null owner does not overwrite one stored earlier.
    if (owner)
        list.owner = owner;
    list.bitmaps.push_back(info);
    return info;
}

// Must run while the context still has its device, because that pointer is the key. GetDevice may
// reset the device here, but the pointer stays the same.
void CxImgData::DropD3DTextures(CxD3DContext* context)
{
    if (!context)
        return;
    auto it = m_d3dTextures.find(context->GetDevice());
    if (it == m_d3dTextures.end())
        return;
    for (auto& t : it->second)
        if (t.object)
            t.object->Release();
    m_d3dTextures.erase(it);
}

void CxImgData::DropD2DBitmaps(CxD2DTarget* context)
{
    if (!context)
        return;
    // erase returns the next valid position, so the iterator is advanced by hand only when nothing
    // was removed.
    for (auto it = m_d2dBitmaps.begin(); it != m_d2dBitmaps.end();) {
        if (it->second.owner == context || it->first == context->GetTarget()) {
            for (auto& b : it->second.bitmaps)
                if (b.object)
                    b.object->Release();
            it = m_d2dBitmaps.erase(it);
        } else {
            ++it;
        }
    }
}

// Counts textures over all devices, so one device with two sizes counts as two.
size_t CxImgData::D3DTextureCount() const
{
    size_t n = 0;
    for (const auto& [device, list] : m_d3dTextures)
        n += list.size();
    return n;
}

size_t CxImgData::D2DBitmapCount() const
{
    size_t n = 0;
    for (const auto& [target, list] : m_d2dBitmaps)
        n += list.bitmaps.size();
    return n;
}

// Only the device copies go; the image stays, and the next request makes a new texture from it.
void CxImgData::EraseD3D()
{
    for (auto& [device, list] : m_d3dTextures)
        for (auto& t : list)
            if (t.object)
                t.object->Release();
    m_d3dTextures.clear();
}

void CxImgData::EraseD2D()
{
    for (auto& [target, list] : m_d2dBitmaps)
        for (auto& b : list.bitmaps)
            if (b.object)
                b.object->Release();
    m_d2dBitmaps.clear();
}

// ---- CxImgResul ----

CxImgResul::CxImgResul(CxImgResul&& other) noexcept
    : m_keep(std::move(other.m_keep))
    , m_record(other.m_record)
    , m_lock(std::exchange(other.m_lock, nullptr))
    , m_release(other.m_release)
{
}

// The lock held so far is released first, or overwriting its pointer would leave it locked for
// good. The source loses its lock pointer, so the lock is released only once, but keeps m_release,
// because the destructor reports an object without one.
CxImgResul& CxImgResul::operator=(CxImgResul&& other) noexcept
{
    if (this != &other) {
        Unlock();
        m_keep = std::move(other.m_keep);
        m_record = other.m_record;
        m_lock = std::exchange(other.m_lock, nullptr);
        m_release = other.m_release;
    }
    return *this;
}

// Clearing the pointer lets this be called again, or be followed by the destructor, without a
// second release.
void CxImgResul::Unlock()
{
    if (m_lock && m_release)
        m_release(m_lock);
    m_lock = nullptr;
}

// An object with a release function ends quietly even when its lock has been moved away or
// released already. The message box appears only when no release function was ever set.
CxImgResul::~CxImgResul()
{
    if (m_release) {
        if (m_lock)
            m_release(m_lock);
        return;
    }
    sys::MessageBoxRequest box;
    box.text = "~CxImgResul()--can not skip!";
    sys::ShowMessageBox(box);
}
