/*
 * Loads, shares, animates and exports the image behind a CxUiImage handle, and converts between
 * bitmaps, encoded bytes and DIB blocks. A keyed load that the handle cannot answer itself looks
 * in the pool under the map lock, fills a record if needed and ends in Take, which settles whether
 * the record is pooled or stays with the handle. Matrix, turn, frame position and loop count
 * belong to the handle; pixels and the selected frame belong to the record, so its holders share
 * them. Where both locks are needed, the map lock comes before the record's. A running animation
 * is registered under the handle's address, so moves and releases must keep that registration in
 * step.
 */
#include "uilib/paint/image_handle.h"

#include "uilib/base/file_helpers.h"
#include "uilib/paint/image_draw.h"
#include "uilib/paint/image_pool.h"
#include "uilib/base/text.h"

#include "platform/gfx/codecs/image_codecs.h"
#include "platform/sys/thread.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace {

std::wstring ResourceKey(sys::ModuleHandle module, int id)
{
    return std::to_wstring(module) + L":" + std::to_wstring(id);
}

// The thread id is part of the key, so handles on different threads loading one path get separate
// records.
std::wstring FileKey(const std::wstring& path)
{
    return std::to_wstring(sys::CurrentThreadId()) + L":" + path;
}

// These turns exchange width and height, so the size getters swap their results for them.
bool QuarterTurn(int rotateFlip) { return rotateFlip == 1 || rotateFlip == 3 || rotateFlip == 5 || rotateFlip == 7; }

// The drawing layer's encoder name for a MIME type, empty when it has none.
std::string EncoderFor(const std::wstring& mime)
{
    if (mime == L"image/png")
        return "png";
    if (mime == L"image/jpeg")
        return "jpeg";
    if (mime == L"image/bmp")
        return "bmp";
    if (mime == L"image/tiff")
        return "tiff";
    return {};
}

} // namespace

CxUiImage::CxUiImage() = default;

CxUiImage::CxUiImage(CxUiImage&& o) noexcept { MoveFrom(o); }

CxUiImage& CxUiImage::operator=(CxUiImage&& o) noexcept
{
    if (this != &o) {
        // Releasing first also takes this handle's own animation off the clock before the other
        // handle's state arrives.
        Release();
        MoveFrom(o);
    }
    return *this;
}

void CxUiImage::MoveFrom(CxUiImage& o) noexcept
{
    // The clock knows a handle by its address: a moving animation moves its
    // entry along.
    bool animating = UiLib::IsAnimating(&o);
    if (animating)
        UiLib::StopAnimation(&o);
    m_data = std::exchange(o.m_data, nullptr);
    m_key = std::exchange(o.m_key, std::wstring());
    m_private = std::exchange(o.m_private, false);
    m_matrix = std::move(o.m_matrix);
    m_rotateFlip = o.m_rotateFlip;
    m_frameCount = std::exchange(o.m_frameCount, 0);
    m_currentFrame = std::exchange(o.m_currentFrame, 0);
    m_delays = std::exchange(o.m_delays, {});
    m_hasDelays = std::exchange(o.m_hasDelays, false);
    m_sink = std::exchange(o.m_sink, nullptr);
    m_window = std::exchange(o.m_window, 0);
    m_windowRect = o.m_windowRect;
    m_drawn = o.m_drawn;
    m_loopsLeft = std::exchange(o.m_loopsLeft, -1);
    // Registration waits until all fields are in place, because the clock may use the handle from
    // then on. A stored window decides which of the two kinds of animation is resumed.
    if (animating) {
        if (m_window)
            UiLib::StartAnimationInWindow(this, m_window, m_windowRect);
        else
            UiLib::StartAnimation(this, m_sink);
    }
}

CxUiImage::~CxUiImage() { Release(); }

// Answers from the handle's own record, then from the pool, then from a fresh record. In the last
// two cases a failed decode returns before Take, so the handle keeps the image and key it had.
bool CxUiImage::LoadKeyed(const std::wstring& key, const Decode& decode, bool reloadHeld)
{
    if (key == m_key && m_data) {
        if (!reloadHeld)
            return true;
        // This decodes into the record in place, so other handles sharing it see the new picture
        // too. RefreshAnimation locks the record again on this thread, which relies on a
        // re-entrant lock.
        CxAutoLock hold(&m_data->Lock());
        bool ok = decode(m_data.get());
        RefreshAnimation();
        return ok;
    }
    if (key == m_key)
        return false; // an empty key into an empty handle
    PoolImage* pool = PoolImage::Instance();
    // Held from the lookup to the end of Take. Without it another thread could add the same key in
    // between, and two records would compete for it.
    CxAutoLock poolHold(&pool->MapLock());
    CxImgResul found = pool->Get(key);
    if (CxImgData* pooled = found.Record()) {
        // A pool hit is decoded again as well, under the lock that the view holds, so reloadHeld
        // matters only for the image this handle already has.
        if (!decode(pooled))
            return false;
        // The record lock is dropped before Take works with the pool; the view still keeps the
        // record alive, so Shared() remains valid.
        found.Unlock();
        Take(found.Shared(), key);
        return true;
    }
    std::shared_ptr<CxImgData> fresh = PoolImage::NewRecord();
    bool ok;
    {
        CxAutoLock hold(&fresh->Lock());
        ok = decode(fresh.get());
    }
    if (!ok)
        return false;
    Take(std::move(fresh), key);
    return true;
}

void CxUiImage::Take(std::shared_ptr<CxImgData> data, const std::wstring& key)
{
    // The old record goes only after the new one is held.
    std::shared_ptr<CxImgData> old = std::move(m_data);
    m_key = key;
    m_data = std::move(data);
    RefreshAnimation();
    PoolImage* pool = PoolImage::Instance();
    // An animated image joins the pool only if its key is there already. Otherwise it stays
    // private, so that its selected frame is not shared with other handles.
    bool pooled = pool->RefCountOf(key) > 0 && !key.empty();
    if (!pooled && (IsAnimated() || key.empty())) {
        // Animated and unkeyed images stay with this handle.
        m_private = true;
    } else {
        // Keep what Add returns, not the record passed in: the pool decides which record stands
        // for the key.
        m_data = pool->Add(key, m_data);
        m_private = false;
    }
}

void CxUiImage::ClearAnimation()
{
    m_frameCount = 0;
    m_currentFrame = 0;
    m_delays.clear();
    m_hasDelays = false;
}

void CxUiImage::RefreshAnimation()
{
    if (!m_data)
        return;
    ClearAnimation();
    StFrameInfo info;
    {
        CxAutoLock hold(&m_data->Lock());
        m_data->GetFrameInfo(info);
    }
    m_frameCount = info.frameCount;
    m_delays = std::move(info.delays);
    m_hasDelays = info.hasDelays;
}

// Takes the handle off the clock and sets the loop count back to -1, which repeats without end.
// The matrix is dropped, but the turn, sink and window fields keep their values.
void CxUiImage::Release()
{
    m_data.reset();
    m_key.clear();
    m_private = false;
    ClearAnimation();
    StopAnimation();
    m_loopsLeft = -1;
    m_matrix.reset();
}

// Unlike LoadKeyed, a pool hit is used as it stands, without decoding the resource again. Ids
// below 1 are refused.
bool CxUiImage::LoadResource(sys::ModuleHandle module, const std::wstring& type, int id)
{
    if (id < 1)
        return false;
    std::wstring key = ResourceKey(module, id);
    if (key == m_key && m_data)
        return true;
    PoolImage* pool = PoolImage::Instance();
    CxAutoLock poolHold(&pool->MapLock());
    {
        CxImgResul found = pool->Get(key);
        if (found) {
            found.Unlock();
            Take(found.Shared(), key);
            return true;
        }
    }
    std::shared_ptr<CxImgData> fresh = PoolImage::NewRecord();
    bool ok;
    {
        CxAutoLock hold(&fresh->Lock());
        ok = fresh->LoadResource(module, id, type);
    }
    if (!ok)
        return false;
    Take(std::move(fresh), key);
    return true;
}

bool CxUiImage::LoadFile(const std::wstring& path, bool reload)
{
    // The lambda may hold the path by reference because LoadKeyed runs it before returning.
    return LoadKeyed(FileKey(path), [&path](CxImgData* d) { return d->LoadFile(path); }, reload);
}

bool CxUiImage::LoadMemory(const uint8_t* bytes, int size, const std::wstring& key)
{
    // Reload is always on, since the same key may come with different bytes; the other in-memory
    // sources below do the same.
    return LoadKeyed(key, [bytes, size](CxImgData* d) { return d->LoadEncoded(bytes, size); }, true);
}

bool CxUiImage::LoadBitmapHandle(gfx::HBITMAP bitmap, const std::wstring& key, int)
{
    return LoadKeyed(key, [bitmap](CxImgData* d) { return d->FromBitmapHandle(bitmap); }, true);
}

bool CxUiImage::LoadFromDC(gfx::HDC dc, const CxRect& rect, const std::wstring& key)
{
    return LoadKeyed(key, [dc, &rect](CxImgData* d) { return d->FromDC(dc, rect, 1); }, true);
}

bool CxUiImage::CreateBlank(int width, int height, int pixelFormat, const std::wstring& key)
{
    return LoadKeyed(key, [=](CxImgData* d) { return d->MakeBlank(width, height, pixelFormat); }, true);
}

bool CxUiImage::LoadFileScaled(const std::wstring& path, int width, int height)
{
    // Releasing comes first, so a failed load leaves the handle empty, whereas the keyed loads
    // leave it as it was.
    Release();
    std::shared_ptr<CxImgData> fresh = PoolImage::NewRecord();
    bool ok;
    {
        CxAutoLock hold(&fresh->Lock());
        ok = fresh->LoadFile(path);
        if (ok)
            fresh->MakeThumbnail(width, height);
    }
    if (!ok)
        return false;
    // The empty key makes Take keep the record private, so the thumbnail does not change the size
    // that other handles see for the same file.
    Take(std::move(fresh), std::wstring());
    return true;
}

void CxUiImage::GetSize(int* width, int* height) const
{
    int w = m_data ? m_data->GetWidth() : 0, h = m_data ? m_data->GetHeight() : 0;
    if (QuarterTurn(m_rotateFlip))
        std::swap(w, h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

void CxUiImage::GetSize2(int* width, int* height) const
{
    int w = m_data ? m_data->GetTextureWidth() : 0, h = m_data ? m_data->GetTextureHeight() : 0;
    if (QuarterTurn(m_rotateFlip))
        std::swap(w, h);
    if (width)
        *width = w;
    if (height)
        *height = h;
}

gfx::Bitmap* CxUiImage::GetImage() const { return m_data ? m_data->CurrentImage() : nullptr; }

gfx::ColorMatrix& CxUiImage::Matrix()
{
    // The matrix is created on first use; until then the draw calls receive null and apply no
    // colour change.
    if (!m_matrix)
        m_matrix = std::make_unique<gfx::ColorMatrix>(gfx::ColorMatrix::Identity());
    return *m_matrix;
}

void CxUiImage::SetGray(bool gray)
{
    auto& m = Matrix();
    // Rows are input channels and columns are outputs, so each output becomes 0.3 R + 0.59 G +
    // 0.11 B: pure red turns into 0.3 in all three. Switching grey off restores identity in these
    // nine entries only and leaves alpha and brightness alone.
    static const float grey[3] = { 0.3f, 0.59f, 0.11f };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] = gray ? grey[r] : (r == c ? 1.0f : 0.0f);
}

void CxUiImage::SetAlpha(float alpha) { Matrix().m[3][3] = alpha; }

void CxUiImage::SetBrightness(float value)
{
    auto& m = Matrix();
    // Row 4 holds the amounts added to red, green and blue, as fractions of the full range.
    m.m[4][0] = m.m[4][1] = m.m[4][2] = value;
}

float CxUiImage::GetAlpha() const { return m_matrix ? m_matrix->m[3][3] : 1.0f; }

void CxUiImage::Draw(CxGraphics* graphics, int x, int y, int width, int height)
{
    // A fully transparent image is not marked as drawn, so NextFrame holds its animation still
    // unless forced.
    if (GetAlpha() == 0.0f)
        return;
    m_drawn = true;
    UiDrawImage(graphics, m_data.get(), CxRect(x, y, x + width, y + height), m_rotateFlip, m_matrix.get());
}

void CxUiImage::Draw(CxGraphics* graphics, const CxRect& rect) { Draw(graphics, rect.left, rect.top, rect.Width(), rect.Height()); }

void CxUiImage::DrawPart(CxGraphics* graphics, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
{
    if (GetAlpha() == 0.0f)
        return;
    m_drawn = true;
    UiDrawImagePart(graphics, m_data.get(), CxRect(dx, dy, dx + dw, dy + dh), CxRect(sx, sy, sx + sw, sy + sh), m_rotateFlip, m_matrix.get());
}

void CxUiImage::DrawPart(CxGraphics* graphics, const CxRect& d, const CxRect& s)
{
    DrawPart(graphics, d.left, d.top, d.Width(), d.Height(), s.left, s.top, s.Width(), s.Height());
}

// The thumbnail goes into the shared record and becomes its current image, so other holders get
// the new size too. The result is true even when there is no image.
bool CxUiImage::Resize(int width, int height)
{
    if (m_data) {
        CxAutoLock hold(&m_data->Lock());
        m_data->MakeThumbnail(width, height);
    }
    return true;
}

void CxUiImage::GetPixel(int x, int y, gfx::Argb* out) const
{
    if (!m_data || !out)
        return;
    CxAutoLock hold(&m_data->Lock());
    if (gfx::Bitmap* image = m_data->CurrentImage())
        *out = image->GetPixel(x, y);
}

// Hands the callback a packed copy without row padding: 3 bytes a pixel in blue, green, red order
// with flag 0, or 4 bytes with flag 1. The buffer lives only for the callback, which runs while
// the record is locked.
void CxUiImage::GetPixels(int mode, const std::function<void(void*, int)>& callback) const
{
    if (!callback || !m_data)
        return;
    CxAutoLock hold(&m_data->Lock());
    gfx::Bitmap* image = m_data->CurrentImage();
    if (!image || !image->Pixels())
        return;
    const gfx::Surface& s = *image->Pixels();
    int w = s.Width(), h = s.Height();
    if (m_data->GetPixelFormat() == PixelFormat24bppRGB && mode != 1) {
        std::vector<uint8_t> rows(size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t p = s.Pixel(x, y);
                uint8_t* d = rows.data() + (size_t(y) * w + x) * 3;
                d[0] = uint8_t(p), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p >> 16);
            }
        callback(rows.data(), 0);
        return;
    }
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        std::memcpy(rows.data() + size_t(y) * w * 4, s.Data() + size_t(y) * s.Stride(), size_t(w) * 4);
    callback(rows.data(), 1);
}

StInfoTexture<gfx::d3d::Texture9> CxUiImage::GetTexture(gfx::d3d::Device9* device)
{
    if (!m_data)
        return {};
    CxAutoLock hold(&m_data->Lock());
    return m_data->GetD3DTexture(device);
}

bool CxUiImage::SaveToFile(const std::wstring& path) const
{
    if (!m_data)
        return false;
    CxAutoLock hold(&m_data->Lock());
    gfx::Bitmap* image = m_data->CurrentImage();
    std::string encoder = EncoderFor(UiLib::MimeTypeFromPath(path));
    if (!image || !image->Pixels() || encoder.empty())
        return false;
    // Encoding comes before the file is opened, so a failed encode does not truncate an existing
    // file. An extension without an encoder, such as gif, has already returned false.
    auto bytes = gfx::codecs::EncodeImage(*image->Pixels(), encoder, 90);
    if (bytes.empty())
        return false;
    std::ofstream out(UiLib::WideToUtf8(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

uint8_t* CxUiImage::EncodeToMemory(uint8_t** out, int* size, int format, unsigned quality) const
{
    if (!m_data)
        return nullptr;
    CxAutoLock hold(&m_data->Lock());
    return UiLib::EncodeImage(m_data->CurrentImage(), out, size, format, quality);
}

unsigned CxUiImage::GetFrameDelay() const
{
    if (!IsAnimated() || !m_data)
        return 0;
    CxAutoLock hold(&m_data->Lock());
    // The record's own delay wins when it is not zero and is already in milliseconds; the handle's
    // list is in hundredths of a second and still needs converting.
    if (int own = m_data->GetFrameDelay(m_currentFrame); own != 0)
        return unsigned(own);
    // A frame without a delay of its own (no delay block, or past its end)
    // shows for the usual 100 ms.
    if (!m_hasDelays || m_currentFrame < 0 || m_currentFrame >= int(m_delays.size()))
        return 100;
    return UiLib::GifFrameDelayMs(m_delays[size_t(m_currentFrame)]);
}

void CxUiImage::StartAnimation(IGifFlushImpl* sink)
{
    if (!IsAnimated())
        return;
    // Sink and window exclude each other: each start call clears the other field, so that MoveFrom
    // can tell which kind to resume.
    m_sink = sink;
    m_window = 0;
    UiLib::StartAnimation(this, sink);
}

void CxUiImage::StartAnimationOnWindow(ui::HWND window, const CxRect& rect)
{
    if (!IsAnimated())
        return;
    m_sink = nullptr;
    m_window = window;
    m_windowRect = rect;
    UiLib::StartAnimationInWindow(this, window, rect);
}

void CxUiImage::StopAnimation()
{
    if (UiLib::IsAnimating(this))
        UiLib::StopAnimation(this);
}

// Shows the current frame, then moves the position on. After a step the next one waits until the
// image has been drawn, unless forced, so frames are not skipped while nothing is painted.
bool CxUiImage::NextFrame(bool force)
{
    if (!IsAnimated() || !m_data)
        return false;
    if (!m_drawn && !force)
        return false;
    int loops = m_loopsLeft;
    {
        CxAutoLock hold(&m_data->Lock());
        m_data->SelectFrame(m_currentFrame);
        if (unsigned(m_currentFrame + 1) == m_frameCount) {
            // With 3 frames and 2 loops left, the first pass ends with 1 left and returns to frame
            // 0; the second ends with 0 and stays on frame 2. Starting from -1, the count moves
            // away from zero and the animation repeats.
            if (m_loopsLeft != 0)
                --m_loopsLeft;
            if (m_loopsLeft != 0)
                m_currentFrame = 0;
        } else {
            ++m_currentFrame;
        }
    }
    m_drawn = false;
    // This is the count from before the step, so the step that ends the last loop still returns
    // true and gets flushed; the calls after it return false.
    return loops != 0;
}

void CxUiImage::AdvanceFrame(bool force)
{
    if (NextFrame(force) && m_sink)
        m_sink->FlushFrame();
}

namespace UiLib {

std::wstring MimeTypeFromPath(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos)
        return L"image/png";
    std::wstring ext = ToLowerWide(path.substr(dot + 1));
    if (ext == L"bmp")
        return L"image/bmp";
    if (ext == L"png")
        return L"image/png";
    if (ext == L"jpg" || ext == L"jpeg")
        return L"image/jpeg";
    if (ext == L"gif")
        return L"image/gif";
    return {};
}

std::wstring ImageFormatName(int code)
{
    switch (code) {
    case 0: return L"BMP";
    case 1: return L"GIF";
    case 2: return L"PNG";
    case 3: return L"JPG";
    case 4: return L"ICO";
    default: return {};
    }
}

// The results are the codes that ImageFormatName takes, with 255 for no match. Input shorter than
// a signature simply fails that test.
int SniffImageBytes(const uint8_t* b, size_t size)
{
    if (!b)
        return 255;
    auto is = [b, size](std::initializer_list<uint8_t> sig) {
        return size >= sig.size() && std::equal(sig.begin(), sig.end(), b);
    };
    if (is({ 0x42, 0x4D }))
        return 0;
    if (is({ 0x47, 0x49, 0x46, 0x38 }))
        return 1;
    if (is({ 0x89, 0x50, 0x4E, 0x47 }))
        return 2;
    if (is({ 0xFF, 0xD8 }))
        return 3;
    if (is({ 0x00, 0x00, 0x01, 0x00 }))
        return 4;
    return 255;
}

int SniffImageFile(const std::wstring& path)
{
    std::ifstream in(WideToUtf8(path), std::ios::binary);
    if (!in)
        return 255;
    uint8_t head[8] {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount gives the number of bytes really read, so a file shorter than the buffer is judged on
    // those alone.
    return SniffImageBytes(head, size_t(in.gcount()));
}

// Treats the bytes as one unbroken run of pixels, so padded 3-byte rows have to be passed one at a
// time. An incomplete pixel at the end is left alone.
void SwapRedBlue(uint8_t* bytes, int byteCount, bool hasAlpha, bool premultiply)
{
    if (!bytes || byteCount <= 0)
        return;
    int step = hasAlpha ? 4 : 3;
    for (int i = 0; i + step <= byteCount; i += step) {
        uint8_t* p = bytes + i;
        std::swap(p[0], p[2]);
        if (hasAlpha && premultiply) {
            // A channel of 200 with alpha 128 becomes 100, the fraction being dropped.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] * p[3] / 255);
        }
    }
}

void ConvertToBgra(uint8_t* bytes, int byteCount, bool hasAlpha, bool premultiply)
{
    // Exchanging red and blue is its own inverse, so one routine serves both directions.
    SwapRedBlue(bytes, byteCount, hasAlpha, premultiply);
}

uint8_t* EncodeImage(gfx::Image* image, uint8_t** out, int* size, int format, unsigned quality)
{
    // These positions are the format codes of this function and differ from those of
    // ImageFormatName: 0 is jpeg here and BMP there.
    static const char* const kFormats[] = { "jpeg", "bmp", "gif", "png", "tiff" };
    if (!image || !image->Pixels() || format < 0 || format > 4)
        return nullptr;
    auto bytes = gfx::codecs::EncodeImage(*image->Pixels(), kFormats[format], int(std::min(quality, 100u)));
    if (bytes.empty())
        return nullptr;
    // The buffer comes from malloc and belongs to the caller, who must release it with free. It is
    // both returned and stored in out, so it must be freed only once.
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, bytes.data(), bytes.size());
    if (out)
        *out = buffer;
    if (size)
        *size = int(bytes.size());
    return buffer;
}

} // namespace UiLib

namespace {

constexpr size_t kDibHeader = 40;
constexpr size_t kMaxDibColours = 256;

// Building the value byte by byte gives little-endian order on any host and puts no alignment
// demand on the block.
uint32_t Read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Write32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void Write16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// One channel of a bit-field pixel scaled to 8 bits; 0 for an empty mask.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    uint32_t width = 0;
    while (shift + int(width) < 32 && ((mask >> (shift + int(width))) & 1))
        ++width;
    uint32_t value = (pixel & mask) >> shift;
    // The largest value the mask can hold becomes 255. For mask 0x07E0 the shift is 5 and the
    // width 6, so 32 of 63 gives 129. A full 32-bit mask needs its own case because shifting by 32
    // is undefined.
    uint32_t top = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return uint8_t(uint64_t(value) * 255 / top);
}

} // namespace

namespace UiLib {

// Every size in the header is checked against the block before a pixel is read. The result is a
// new 32-bit opaque bitmap for the caller, or null when a check fails.
gfx::HBITMAP DibToBitmap(const void* dib, size_t size)
{
    if (!dib || size < kDibHeader)
        return nullptr;
    const auto* p = static_cast<const uint8_t*>(dib);
    const uint32_t headerSize = Read32(p);
    const auto width = int32_t(Read32(p + 4));
    const auto height = int32_t(Read32(p + 8));
    const uint16_t planes = Read16(p + 12);
    const uint16_t bits = Read16(p + 14);
    const uint32_t compression = Read32(p + 16);
    const uint32_t imageSize = Read32(p + 20);
    const uint32_t used = Read32(p + 32);
    // INT32_MIN is refused because the negation below could not represent its positive value.
    if (headerSize < kDibHeader || headerSize > size || planes != 1 || width <= 0 || height == 0 || height == INT32_MIN)
        return nullptr;
    const bool topDown = height < 0;
    const int32_t rows = topDown ? -height : height;
    if (!gfx::codecs::SizeWithinLimits(width, rows))
        return nullptr;
    const bool indexed = bits == 1 || bits == 4 || bits == 8;
    if (!indexed && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    if (compression != kBiRgb && !(compression == kBiBitfields && (bits == 16 || bits == 32)))
        return nullptr;
    // The colour count: a table of an indexed picture has at most 2^bits
    // entries; a longer one (or one past the block) is a forged header.
    size_t colours = indexed ? (used ? used : (1u << bits)) : used;
    if (colours > kMaxDibColours || (indexed && colours > (1u << bits)))
        return nullptr;
    // A plain 40-byte header is followed by three 4-byte masks, which push the table and pixels
    // back by 12 bytes. Longer headers hold the masks inside themselves and so need at least 52
    // bytes.
    size_t masks = compression == kBiBitfields && headerSize == kDibHeader ? 12 : 0;
    if (compression == kBiBitfields && headerSize < kDibHeader + 12 && masks == 0)
        return nullptr; // a header too short to hold its own masks
    const size_t offset = size_t(headerSize) + masks + colours * 4;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, which round up to 16 bytes.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    const uint64_t pixelBytes = uint64_t(stride) * uint64_t(rows);
    // The offset is tested first, so the subtraction cannot wrap around.
    if (offset > size || pixelBytes > size - offset)
        return nullptr;
    // Zero means that the header states no size; any other value must cover the pixels and fit in
    // the block.
    if (imageSize != 0 && (imageSize < pixelBytes || imageSize > size - offset))
        return nullptr;

    // Without masks in the block, 16-bit pixels have 5 bits a channel and 32-bit pixels have 8.
    uint32_t redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    if (bits == 32) {
        redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF;
    }
    if (compression == kBiBitfields) {
        const uint8_t* m = p + kDibHeader; // after the header, or its own fields in a longer one
        redMask = Read32(m), greenMask = Read32(m + 4), blueMask = Read32(m + 8);
    }
    const uint8_t* table = p + headerSize + masks;
    void* out = nullptr;
    gfx::HBITMAP bitmap = gfx::CreateDIBSection(width, rows, &out);
    if (!bitmap)
        return nullptr;
    gfx::BitmapInfo info;
    gfx::GetBitmapInfo(bitmap, &info);
    for (int32_t y = 0; y < rows; ++y) {
        // A positive height means that the bottom row is stored first, so with 4 rows the top
        // output row reads stored row 3.
        const uint8_t* row = p + offset + stride * size_t(topDown ? y : rows - 1 - y);
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(info.bits) + size_t(y) * size_t(info.stride));
        for (int32_t x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            if (indexed) {
                size_t bit = size_t(x) * bits;
                // Pixels are packed from the high bits down. At 4 bits, x = 0 shifts by 4 and
                // takes the high half of the byte, while x = 1 shifts by 0 and takes the low half.
                uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index past a shortened table leaves the pixel black instead of reading beyond
                // the table.
                if (index < colours) {
                    const uint8_t* c = table + size_t(index) * 4;
                    b = c[0], g = c[1], r = c[2];
                }
            } else if (bits == 24) {
                const uint8_t* px = row + size_t(x) * 3;
                b = px[0], g = px[1], r = px[2];
            } else {
                uint32_t pixel = bits == 16 ? Read16(row + size_t(x) * 2) : Read32(row + size_t(x) * 4);
                r = Channel(pixel, redMask), g = Channel(pixel, greenMask), b = Channel(pixel, blueMask);
            }
            // Alpha is always set to full, so the fourth byte of a 32-bit source is not used as
            // transparency.
            dst[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
    bitmap->Surface()->MarkDirty();
    return bitmap;
}

// Returns a movable global block holding a 40-byte header and 32-bit rows, or null. The caller
// owns the block. The only compression accepted is kBiRgb.
sys::HGLOBAL BitmapToDib(gfx::HBITMAP bitmap, int compression, const void*)
{
    gfx::BitmapInfo info;
    if (compression != int(kBiRgb) || !gfx::GetBitmapInfo(bitmap, &info) || info.width <= 0 || info.height <= 0)
        return nullptr;
    const size_t stride = size_t(info.width) * 4;
    const size_t pixels = stride * size_t(info.height);
    // The header's size field has 32 bits, so a picture that would not fit in it is refused.
    if (pixels > UINT32_MAX - kDibHeader)
        return nullptr;
    sys::HGLOBAL block = sys::GlobalAlloc(sys::GMEM_DDESHARE | sys::GMEM_MOVEABLE, kDibHeader + pixels);
    if (!block)
        return nullptr;
    auto* d = static_cast<uint8_t*>(sys::GlobalLock(block));
    if (!d) {
        sys::GlobalFree(block);
        return nullptr;
    }
    // The allocation is not asked for zeroed memory, so this clears the fields that are not
    // written below, among them the colour count.
    std::memset(d, 0, kDibHeader);
    Write32(d, uint32_t(kDibHeader));
    Write32(d + 4, uint32_t(info.width));
    Write32(d + 8, uint32_t(info.height)); // bottom-up
    Write16(d + 12, 1);
    Write16(d + 14, 32);
    Write32(d + 16, kBiRgb);
    Write32(d + 20, uint32_t(pixels));
    for (int y = 0; y < info.height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(info.bits) + size_t(y) * size_t(info.stride));
        // The positive height in the header promises the bottom row first, so the rows are written
        // in reverse.
        uint8_t* row = d + kDibHeader + size_t(info.height - 1 - y) * stride;
        for (int x = 0; x < info.width; ++x, row += 4) {
            uint32_t v = src[x], a = v >> 24;
            // Undoes the premultiplication with rounding: 64 at alpha 128 becomes 128. The limit
            // catches a channel larger than its alpha, and alpha 0 gives 0 rather than a division
            // by zero.
            auto straight = [a](uint32_t c) { return a ? uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : uint8_t(0); };
            row[0] = straight(v & 0xFF), row[1] = straight((v >> 8) & 0xFF), row[2] = straight((v >> 16) & 0xFF), row[3] = uint8_t(a);
        }
    }
    sys::GlobalUnlock(block);
    return block;
}

} // namespace UiLib
