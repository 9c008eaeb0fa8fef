/*
 * Gives the Media SDK its frame memory, either in system memory or as Direct3D 9 surfaces. The SDK
 * calls through a table of C callbacks, which lead to a common base that checks each request,
 * shares or records the allocation, and leaves the making and releasing of frames to the derived
 * allocator. System frames are blocks from a second, buffer-level allocator, each with a small
 * header in front of the pixels; Direct3D frames are pairs of a surface and its shared handle.
 * Init has to come before the first allocation, and Close releases whatever is still recorded.
 */
#include "owt/sdk/base/win/msdkallocators.h"

#include "platform/sys/output.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace owt::base {

namespace {

constexpr mfxU16 kComponentBits = 0x6F00; // every FROM_* bit
constexpr mfxU16 kComponentMask = 0xF000;
constexpr mfxU16 kFrameKindMask = 0xF;
constexpr char kBufferSignature[4] = {'B', 'U', 'F', 'F'};
constexpr char kFrameSignature[4] = {'F', 'R', 'M', 'E'};

// Rounds up to a multiple of 32: 1080 + 31 = 1111, and clearing the low five bits gives 1088,
// while 1920 stays 1920.
mfxU32 Align32(mfxU32 value)
{
    return (value + 31) & ~mfxU32(31);
}

// Tells whether several components may be given the same frames. External frames qualify for
// decode, ENC or PAK, internal ones only for ENC or PAK. An internal decode request, or one that
// only names video processing, gets frames of its own.
bool IsSharedRequest(mfxU16 type)
{
    const bool external = type & MFX_MEMTYPE_EXTERNAL_FRAME;
    const bool internal = type & MFX_MEMTYPE_INTERNAL_FRAME;
    const bool decode = type & MFX_MEMTYPE_FROM_DECODE;
    const bool encOrPak = type & (MFX_MEMTYPE_FROM_ENC | MFX_MEMTYPE_FROM_PAK);
    return (external && (decode || encOrPak)) || (internal && encOrPak);
}

// Decides whether a recorded shared allocation suits a new request. When both name ENC or PAK they
// must also agree on internal or external frames; otherwise it is enough that both come from
// decode.
bool TypesMatch(mfxU16 stored, mfxU16 requested)
{
    const mfxU16 common = stored & requested;
    if (common & (MFX_MEMTYPE_FROM_ENC | MFX_MEMTYPE_FROM_PAK))
        return (common & kFrameKindMask) != 0;
    return (common & MFX_MEMTYPE_FROM_DECODE) != 0;
}

// An allocation is identified by the address of its mids array, together with its length, and not
// by the contents of the array.
bool SameArray(const mfxFrameAllocResponse& a, const mfxFrameAllocResponse& b)
{
    return a.mids == b.mids && a.NumFrameActual == b.NumFrameActual;
}

// The table's callbacks forward to the object behind pthis.
mfxStatus TableAlloc(mfxHDL pthis, mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    return pthis ? static_cast<FrameAllocatorBase*>(pthis)->AllocateFrames(request, response) : MFX_ERR_MEMORY_ALLOC;
}
mfxStatus TableLock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data)
{
    return pthis ? static_cast<FrameAllocatorBase*>(pthis)->LockFrame(mid, data) : MFX_ERR_MEMORY_ALLOC;
}
mfxStatus TableUnlock(mfxHDL pthis, mfxMemId mid, mfxFrameData* data)
{
    return pthis ? static_cast<FrameAllocatorBase*>(pthis)->UnlockFrame(mid, data) : MFX_ERR_MEMORY_ALLOC;
}
mfxStatus TableHandle(mfxHDL pthis, mfxMemId mid, mfxHDL* handle)
{
    return pthis ? static_cast<FrameAllocatorBase*>(pthis)->GetFrameHandle(mid, handle) : MFX_ERR_MEMORY_ALLOC;
}
mfxStatus TableFree(mfxHDL pthis, mfxFrameAllocResponse* response)
{
    return pthis ? static_cast<FrameAllocatorBase*>(pthis)->FreeFrames(response) : MFX_ERR_MEMORY_ALLOC;
}

// ---- buffer allocator: blocks of size + 64 zeroed bytes behind a header ----

struct BufferHeader {
    char signature[4];
    mfxU32 size;
    mfxU16 type;
};

bool HasSignature(const void* block, const char (&signature)[4])
{
    // A null block fails here too, so the buffer callbacks need no null check of their own for
    // mid.
    return block && std::memcmp(block, signature, 4) == 0;
}

mfxStatus BufferAlloc(mfxHDL, mfxU32 nbytes, mfxU16 type, mfxMemId* mid)
{
    if (!mid)
        return MFX_ERR_NULL_PTR;
    if (!(type & MFX_MEMTYPE_SYSTEM_MEMORY))
        return MFX_ERR_UNSUPPORTED;
    // The extra bytes leave room for the header and for moving the data up to a 32-byte boundary,
    // which BufferLock does.
    auto* block = static_cast<unsigned char*>(std::calloc(size_t(nbytes) + SystemMemoryBufferAllocator::kExtraBytes, 1));
    if (!block)
        return MFX_ERR_MEMORY_ALLOC;
    BufferHeader header {};
    std::memcpy(header.signature, kBufferSignature, 4);
    header.size = nbytes;
    header.type = type;
    // The fields go to fixed offsets 0, 4 and 8 at the start of the block; the signature has to
    // come first because HasSignature reads it there.
    std::memcpy(block, &header.signature, 4);
    std::memcpy(block + 4, &header.size, 4);
    std::memcpy(block + 8, &header.type, 2);
    *mid = block;
    return MFX_ERR_NONE;
}

mfxStatus BufferLock(mfxHDL, mfxMemId mid, mfxU8** ptr)
{
    if (!HasSignature(mid, kBufferSignature))
        return MFX_ERR_INVALID_HANDLE;
    // Adding 63 and rounding down to 32 puts the data 32 to 63 bytes past the block's start, clear
    // of the header and within the 64 extra bytes. A block at 0x1010 gives 0x104F, rounded down to
    // 0x1040, which is 48 bytes in. The result depends only on mid, so repeated locks return the
    // same address. A null ptr just validates the handle.
    if (ptr)
        *ptr = reinterpret_cast<mfxU8*>((reinterpret_cast<uintptr_t>(mid) + 63) & ~uintptr_t(31));
    return MFX_ERR_NONE;
}

mfxStatus BufferUnlock(mfxHDL, mfxMemId mid)
{
    return HasSignature(mid, kBufferSignature) ? MFX_ERR_NONE : MFX_ERR_INVALID_HANDLE;
}

mfxStatus BufferFree(mfxHDL, mfxMemId mid)
{
    if (!HasSignature(mid, kBufferSignature))
        return MFX_ERR_INVALID_HANDLE;
    std::free(mid);
    return MFX_ERR_NONE;
}

// Bytes of a system-memory frame of W x H (both rounded up to 32); 0 for an unknown FourCC.
size_t SystemFrameBytes(mfxU32 fourcc, size_t w, size_t h)
{
    switch (fourcc) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_YV12:
        return w * h * 3 / 2;
    case MFX_FOURCC_YUY2:
    case MFX_FOURCC_NV16:
    case MFX_FOURCC_UYVY:
    case MFX_FOURCC_R16:
        return 2 * w * h;
    // P010 has the 1.5 samples per pixel of NV12 at two bytes each, hence 3 bytes; P210 below has
    // two samples per pixel, hence 4.
    case MFX_FOURCC_RGB3:
    case MFX_FOURCC_P010:
        return 3 * w * h;
    case MFX_FOURCC_RGB4:
    case MFX_FOURCC_A2RGB10:
    case MFX_FOURCC_AYUV:
    case MFX_FOURCC_P210:
        return 4 * w * h;
    default:
        return 0;
    }
}

// In mfxFrameData the R, G and B pointers share storage with Y, U and V, so clearing these four
// pointers covers the RGB layouts as well.
void ClearPlanes(mfxFrameData* data)
{
    data->PitchHigh = 0;
    data->PitchLow = 0;
    data->Y = nullptr;
    data->U = nullptr;
    data->V = nullptr;
    data->A = nullptr;
}

} // namespace

// ---- base ----

FrameAllocatorBase::FrameAllocatorBase()
{
    // The table keeps a raw pointer to this object, so the object must stay at its address and
    // outlive every user of the table.
    m_table.pthis = this;
    m_table.Alloc = TableAlloc;
    m_table.Lock = TableLock;
    m_table.Unlock = TableUnlock;
    m_table.GetHDL = TableHandle;
    m_table.Free = TableFree;
}

// Releases no frames: by the time this runs the derived part, with its ReleaseAllocation, is gone.
// That is why each derived destructor calls Close itself.
FrameAllocatorBase::~FrameAllocatorBase() = default;

// Requires at least one FROM_* bit, so that the request names the component it is for. Derived
// allocators run this check first and then add their own for the kind of memory.
mfxStatus FrameAllocatorBase::CheckRequest(mfxFrameAllocRequest* request)
{
    if (!request)
        return MFX_ERR_NULL_PTR;
    return (request->Type & kComponentBits) ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

mfxStatus FrameAllocatorBase::AllocateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    if (!request || !response || request->NumFrameSuggested == 0)
        return MFX_ERR_MEMORY_ALLOC;
    if (CheckRequest(request) != MFX_ERR_NONE)
        return MFX_ERR_UNSUPPORTED;

    // Shared requests look for an existing allocation with the same AllocId, at least the
    // requested size and a matching type, and only create frames when none fits.
    if (IsSharedRequest(request->Type)) {
        for (auto& shared : m_shared) {
            if (shared.response.AllocId != request->AllocId || shared.width < request->Info.Width
                || shared.height < request->Info.Height || !TypesMatch(shared.type, request->Type))
                continue;
            // A shared allocation cannot grow, since its array is already in use elsewhere. If 10
            // frames are held, a request for 8 receives the same 10 and raises the user count,
            // while a request for 12 fails.
            if (request->NumFrameSuggested > shared.response.NumFrameActual)
                return MFX_ERR_MEMORY_ALLOC;
            ++shared.users;
            *response = shared.response;
            return MFX_ERR_NONE;
        }
        const mfxStatus status = CreateFrames(request, response);
        if (status != MFX_ERR_NONE)
            return status;
        // The id is stored in the response before the response is copied into the list, because
        // later requests are matched against that copy.
        response->AllocId = request->AllocId;
        const bool encOrPak = request->Type & kComponentMask & (MFX_MEMTYPE_FROM_ENC | MFX_MEMTYPE_FROM_PAK);
        // The frame-kind bits in the low digit are kept only for ENC or PAK, where TypesMatch
        // compares them. An external decode request of type 0x0212 is recorded as 0x0200.
        const mfxU16 type = request->Type & (encOrPak ? 0x6F03 : 0x6F00);
        m_shared.push_back({*response, request->Info.Width, request->Info.Height, 1, type});
        return MFX_ERR_NONE;
    }

    // The list entry is made before the frames, so that growing the list cannot fail once frames
    // exist. It holds a provisional copy until CreateFrames succeeds, and is taken off again if
    // that fails.
    m_plain.push_back(*response);
    const mfxStatus status = CreateFrames(request, response);
    if (status != MFX_ERR_NONE) {
        m_plain.pop_back();
        return status;
    }
    m_plain.back() = *response;
    return MFX_ERR_NONE;
}

// Finds the allocation by its array, first among the shared ones and then among the plain ones. An
// array that is in neither list, such as one already released, gives MFX_ERR_INVALID_HANDLE.
mfxStatus FrameAllocatorBase::FreeFrames(mfxFrameAllocResponse* response)
{
    if (!response)
        return MFX_ERR_NULL_PTR;
    std::lock_guard lock(m_mutex);
    for (auto it = m_shared.begin(); it != m_shared.end(); ++it) {
        if (!SameArray(it->response, *response))
            continue;
        // Each successful shared allocation counts as one user and needs its own free. With three
        // users, the first two calls only lower the count and the third releases the frames.
        if (--it->users == 0) {
            mfxStatus status = ReleaseAllocation(&it->response);
            m_shared.erase(it);
            return status;
        }
        return MFX_ERR_NONE;
    }
    for (auto it = m_plain.begin(); it != m_plain.end(); ++it) {
        if (!SameArray(*it, *response))
            continue;
        mfxStatus status = ReleaseAllocation(&*it);
        m_plain.erase(it);
        return status;
    }
    return MFX_ERR_INVALID_HANDLE;
}

// Releases every recorded allocation whatever its user count, so no component may still be using
// frames at this point. The individual release results are dropped and the call reports success.
mfxStatus FrameAllocatorBase::Close()
{
    std::lock_guard lock(m_mutex);
    for (auto& shared : m_shared)
        ReleaseAllocation(&shared.response);
    for (auto& plain : m_plain)
        ReleaseAllocation(&plain);
    m_shared.clear();
    m_plain.clear();
    return MFX_ERR_NONE;
}

// ---- system memory ----

SystemMemoryBufferAllocator::SystemMemoryBufferAllocator()
{
    // These callbacks ignore pthis, because everything they need to know about a block is in the
    // block's own header.
    m_table.pthis = this;
    m_table.Alloc = BufferAlloc;
    m_table.Lock = BufferLock;
    m_table.Unlock = BufferUnlock;
    m_table.Free = BufferFree;
}

SystemMemoryFrameAllocator::~SystemMemoryFrameAllocator()
{
    Close();
}

// Null params are accepted and select a private buffer allocator, as does a params object without
// a pBufferAllocator. Params of another type are refused. A table supplied by the caller is only
// borrowed and has to stay valid until the frames are released.
mfxStatus SystemMemoryFrameAllocator::Init(mfxAllocatorParams* params)
{
    BufferAllocator* buffers = nullptr;
    if (params) {
        auto* sys = dynamic_cast<SysMemAllocatorParams*>(params);
        if (!sys)
            return MFX_ERR_NOT_INITIALIZED;
        buffers = sys->pBufferAllocator;
    }
    if (!buffers) {
        m_ownBuffers = std::make_unique<SystemMemoryBufferAllocator>();
        buffers = m_ownBuffers->Table();
    }
    m_buffers = buffers;
    return MFX_ERR_NONE;
}

mfxStatus SystemMemoryFrameAllocator::Close()
{
    // The frames go first, because ReleaseAllocation frees each of them through m_buffers. Only
    // then may the private buffer allocator be destroyed; m_buffers pointed into it and is nulled,
    // so later calls report MFX_ERR_NOT_INITIALIZED until the next Init.
    const mfxStatus status = FrameAllocatorBase::Close();
    if (m_ownBuffers) {
        m_ownBuffers.reset();
        m_buffers = nullptr;
    }
    return status;
}

mfxStatus SystemMemoryFrameAllocator::CheckRequest(mfxFrameAllocRequest* request)
{
    const mfxStatus status = FrameAllocatorBase::CheckRequest(request);
    if (status != MFX_ERR_NONE)
        return status;
    return (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY) ? MFX_ERR_NONE : MFX_ERR_UNSUPPORTED;
}

// Makes one buffer per frame, each holding a header followed by the pixels. For NV12 at 1920 x
// 1080 the size is 1920 x 1088 x 3 / 2 = 3133440 bytes plus the header. The response is filled in
// only after every frame has been made.
mfxStatus SystemMemoryFrameAllocator::CreateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    if (!m_buffers)
        return MFX_ERR_NOT_INITIALIZED;
    const size_t w = Align32(request->Info.Width);
    const size_t h = Align32(request->Info.Height);
    const size_t bytes = SystemFrameBytes(request->Info.FourCC, w, h);
    if (bytes == 0)
        return MFX_ERR_UNSUPPORTED;
    const int count = request->NumFrameSuggested;
    auto* mids = static_cast<mfxMemId*>(std::calloc(size_t(count), sizeof(mfxMemId)));
    if (!mids)
        return MFX_ERR_MEMORY_ALLOC;
    int made = 0;
    for (; made < count; ++made) {
        mfxMemId mid = nullptr;
        if (m_buffers->Alloc(m_buffers->pthis, mfxU32(bytes + kFrameHeaderBytes), request->Type, &mid) != MFX_ERR_NONE)
            break;
        mfxU8* p = nullptr;
        if (m_buffers->Lock(m_buffers->pthis, mid, &p) != MFX_ERR_NONE) {
            m_buffers->Free(m_buffers->pthis, mid);
            break;
        }
        // The signature and the frame info travel with the frame, so LockFrame can check the
        // handle and work out the plane layout from mid alone.
        std::memcpy(p, kFrameSignature, 4);
        std::memcpy(p + 4, &request->Info, sizeof(mfxFrameInfo));
        m_buffers->Unlock(m_buffers->pthis, mid);
        mids[made] = mid;
    }
    // A partial set is not handed out: the buffers made so far and the array are freed, and the
    // request fails as a whole.
    if (made != count) {
        for (int i = 0; i < made; ++i)
            m_buffers->Free(m_buffers->pthis, mids[i]);
        std::free(mids);
        return MFX_ERR_MEMORY_ALLOC;
    }
    response->mids = mids;
    response->NumFrameActual = mfxU16(count);
    return MFX_ERR_NONE;
}

// The header area must hold the 4-byte signature and the whole mfxFrameInfo, or writing the info
// would run into the pixels.
static_assert(4 + sizeof(mfxFrameInfo) <= SystemMemoryFrameAllocator::kFrameHeaderBytes);

mfxStatus SystemMemoryFrameAllocator::LockFrame(mfxMemId mid, mfxFrameData* data)
{
    if (!m_buffers)
        return MFX_ERR_NOT_INITIALIZED;
    if (!data)
        return MFX_ERR_NULL_PTR;
    // Without a mid but with Y set, the caller has brought its own memory and pointers, so there
    // is nothing to lock. UnlockFrame makes the same exception and leaves those pointers as they
    // are.
    if (!mid && data->Y)
        return MFX_ERR_NONE;
    mfxU8* p = nullptr;
    const mfxStatus status = m_buffers->Lock(m_buffers->pthis, mid, &p);
    if (status != MFX_ERR_NONE)
        return status;
    // The buffer is valid but was not written as a frame by CreateFrames. It is unlocked again
    // before the error is returned, as are buffers with a FourCC that has no layout below.
    if (std::memcmp(p, kFrameSignature, 4) != 0) {
        m_buffers->Unlock(m_buffers->pthis, mid);
        return MFX_ERR_INVALID_HANDLE;
    }
    mfxFrameInfo info;
    std::memcpy(&info, p + 4, sizeof info);
    // The dimensions are rounded exactly as in CreateFrames; a different rounding would put the
    // planes at the wrong offsets.
    const size_t w = Align32(info.Width);
    const size_t h = Align32(info.Height);
    mfxU8* p0 = p + kFrameHeaderBytes;
    // The pitch in bytes is split over two 16-bit fields: 7680 gives high 0 and low 7680, 65536
    // gives high 1 and low 0.
    auto pitch = [&](size_t value) {
        data->PitchHigh = mfxU16(value >> 16);
        data->PitchLow = mfxU16(value & 0xFFFF);
    };
    switch (info.FourCC) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_NV16:
        data->Y = p0;
        data->U = p0 + w * h;
        // U and V are interleaved in one plane, so V starts one byte after U. In the 16-bit
        // formats below it starts two bytes after.
        data->V = data->U + 1;
        pitch(w);
        break;
    case MFX_FOURCC_P010:
    case MFX_FOURCC_P210:
        data->Y = p0;
        data->U = p0 + 2 * w * h;
        data->V = data->U + 2;
        pitch(2 * w);
        break;
    case MFX_FOURCC_YV12:
        data->Y = p0;
        // YV12 stores V before U, each a quarter of the luma size. At 1920 x 1088, V starts at
        // 2088960 and U another 960 x 544 = 522240 bytes on.
        data->V = p0 + w * h;
        data->U = data->V + (w / 2) * (h / 2);
        pitch(w);
        break;
    case MFX_FOURCC_YUY2:
        data->Y = p0;
        data->U = p0 + 1;
        data->V = p0 + 3;
        pitch(2 * w);
        break;
    case MFX_FOURCC_UYVY:
        data->U = p0;
        data->Y = p0 + 1;
        data->V = p0 + 2;
        pitch(2 * w);
        break;
    case MFX_FOURCC_RGB3:
        data->B = p0;
        data->G = p0 + 1;
        data->R = p0 + 2;
        pitch(3 * w);
        break;
    case MFX_FOURCC_RGB4:
    case MFX_FOURCC_A2RGB10:
        data->B = p0;
        data->G = p0 + 1;
        data->R = p0 + 2;
        data->A = p0 + 3;
        pitch(4 * w);
        break;
    case MFX_FOURCC_AYUV:
        data->V = p0;
        data->U = p0 + 1;
        data->Y = p0 + 2;
        data->A = p0 + 3;
        pitch(4 * w);
        break;
    case MFX_FOURCC_R16:
        data->Y16 = reinterpret_cast<mfxU16*>(p0);
        pitch(2 * w);
        break;
    default:
        m_buffers->Unlock(m_buffers->pthis, mid);
        return MFX_ERR_UNSUPPORTED;
    }
    return MFX_ERR_NONE;
}

mfxStatus SystemMemoryFrameAllocator::UnlockFrame(mfxMemId mid, mfxFrameData* data)
{
    if (!m_buffers)
        return MFX_ERR_NOT_INITIALIZED;
    if (!mid && data && data->Y)
        return MFX_ERR_NONE;
    const mfxStatus status = m_buffers->Unlock(m_buffers->pthis, mid);
    if (status != MFX_ERR_NONE)
        return status;
    if (data)
        ClearPlanes(data);
    return MFX_ERR_NONE;
}

mfxStatus SystemMemoryFrameAllocator::GetFrameHandle(mfxMemId, mfxHDL*)
{
    // System memory frames have no device handle to give out.
    return MFX_ERR_UNSUPPORTED;
}

mfxStatus SystemMemoryFrameAllocator::ReleaseAllocation(mfxFrameAllocResponse* response)
{
    if (!response)
        return MFX_ERR_NULL_PTR;
    if (m_buffers && response->mids)
        for (int i = 0; i < response->NumFrameActual; ++i)
            if (response->mids[i])
                m_buffers->Free(m_buffers->pthis, response->mids[i]);
    std::free(response->mids);
    // This clears the recorded copy only. The caller's own response still holds the old address
    // and must not be used after the free.
    response->mids = nullptr;
    return MFX_ERR_NONE;
}

// ---- Direct3D ----

namespace {

// The Direct3D planar format the SDK's headers no longer name.
constexpr mfxU32 kFourccImc3 = MFX_MAKEFOURCC('I', 'M', 'C', '3');
// These are D3DFORMAT numbers. Direct3D names the formats below by such small values, while for
// most YUV formats its number is the FourCC itself, which D3dFormatOf passes through.
constexpr int kD3dR8G8B8 = 20, kD3dA8R8G8B8 = 21, kD3dA2R10G10B10 = 35, kD3dA16B16G16R16 = 36, kD3dP8 = 41;

// The Direct3D format of a FourCC; 0 for none.
int D3dFormatOf(mfxU32 fourcc)
{
    switch (fourcc) {
    case kD3dP8:
    case MFX_FOURCC_P010:
    case MFX_FOURCC_P210:
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_YV12:
    case MFX_FOURCC_YUY2:
    case kFourccImc3:
    case MFX_FOURCC_NV16:
    case MFX_FOURCC_AYUV:
        return int(fourcc);
    case MFX_FOURCC_A2RGB10:
        return kD3dA2R10G10B10;
    case MFX_FOURCC_RGB3:
        return kD3dR8G8B8;
    case MFX_FOURCC_RGB4:
        return kD3dA8R8G8B8;
    case MFX_FOURCC_ARGB16:
    case MFX_FOURCC_ABGR16:
        return kD3dA16B16G16R16;
    default:
        return 0;
    }
}

} // namespace

D3D9FrameAllocator::~D3D9FrameAllocator()
{
    Close();
    // CreateFrames stores the first pair's address in array[0], and that is the start of the whole
    // block of pairs; it has to be deleted before the array that holds its address.
    for (SurfacePair** array : m_arrays) {
        delete[] array[0];
        delete[] array;
    }
    if (m_decoderService)
        m_decoderService->Release();
    if (m_processorService)
        m_processorService->Release();
    if (m_manager)
        m_manager->Release();
}

mfxStatus D3D9FrameAllocator::Init(mfxAllocatorParams* params)
{
    auto* d3d = dynamic_cast<D3D9AllocatorParams*>(params);
    if (!d3d)
        return MFX_ERR_NOT_INITIALIZED;
    // The new manager is referenced before the old one is released, so calling Init again with the
    // same manager cannot drop its last reference in between.
    if (d3d->pManager)
        d3d->pManager->AddRef();
    if (m_manager)
        m_manager->Release();
    m_manager = d3d->pManager;
    m_usage = d3d->surfaceUsage;
    return MFX_ERR_NONE;
}

mfxStatus D3D9FrameAllocator::Close()
{
    // The device handles belong to the manager and can only be closed through it, so this comes
    // before the manager's reference is given up.
    if (m_manager && m_decoderDevice) {
        m_manager->CloseDeviceHandle(m_decoderDevice);
        m_decoderDevice = 0;
    }
    if (m_manager && m_processorDevice) {
        m_manager->CloseDeviceHandle(m_processorDevice);
        m_processorDevice = 0;
    }
    const mfxStatus status = FrameAllocatorBase::Close();
    if (m_manager) {
        m_manager->Release();
        m_manager = nullptr;
    }
    return status;
}

mfxStatus D3D9FrameAllocator::CheckRequest(mfxFrameAllocRequest* request)
{
    const mfxStatus status = FrameAllocatorBase::CheckRequest(request);
    if (status != MFX_ERR_NONE)
        return status;
    // Only requests for video memory, as a decoder or processor target, are taken here.
    return (request->Type & (MFX_MEMTYPE_DXVA2_DECODER_TARGET | MFX_MEMTYPE_DXVA2_PROCESSOR_TARGET)) ? MFX_ERR_NONE
                                                                                                      : MFX_ERR_UNSUPPORTED;
}

// Creates the surfaces through the decoder or the processor service, according to the request's
// type. Each service is opened on first use and kept for later requests.
mfxStatus D3D9FrameAllocator::CreateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response)
{
    const int count = request->NumFrameSuggested;
    if (count == 0)
        return MFX_ERR_UNKNOWN;
    const int format = D3dFormatOf(request->Info.FourCC);
    if (format == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "D3D Allocator: invalid fourcc is provided (%#X), exitting\n",
            unsigned(request->Info.FourCC));
        sys::WriteStdout(text);
        return MFX_ERR_UNSUPPORTED;
    }
    const bool decoder = request->Type & MFX_MEMTYPE_DXVA2_DECODER_TARGET;
    auto& device = decoder ? m_decoderDevice : m_processorDevice;
    auto& service = decoder ? m_decoderService : m_processorService;
    const auto target = decoder ? gfx::d3d::VideoTargetKind::Decoder : gfx::d3d::VideoTargetKind::Processor;
    if (!service) {
        if (!m_manager)
            return MFX_ERR_MEMORY_ALLOC;
        if (!device && gfx::Failed(m_manager->OpenDeviceHandle(&device)))
            return MFX_ERR_MEMORY_ALLOC;
        const auto kind = decoder ? gfx::d3d::VideoService::Kind::Decoder : gfx::d3d::VideoService::Kind::Processor;
        if (gfx::Failed(gfx::d3d::GetVideoService(m_manager, device, kind, &service)) || !service)
            return MFX_ERR_MEMORY_ALLOC;
    }

    auto** mids = new (std::nothrow) SurfacePair*[size_t(count)];
    auto* pairs = new (std::nothrow) SurfacePair[size_t(count)];
    if (!mids || !pairs) {
        delete[] mids;
        delete[] pairs;
        return MFX_ERR_MEMORY_ALLOC;
    }
    // Starting with null entries lets the failure path below release exactly the surfaces that
    // were created.
    std::vector<gfx::d3d::Surface9*> surfaces(size_t(count), nullptr);
    bool made = true;
    // External frames are created one at a time, because each needs its own shared handle in its
    // pair.
    if (request->Type & MFX_MEMTYPE_EXTERNAL_FRAME) {
        for (int i = 0; i < count && made; ++i)
            made = gfx::Succeeded(service->CreateSurface(request->Info.Width, request->Info.Height, 0, format,
                gfx::d3d::D3DPOOL_DEFAULT, m_usage, target, &surfaces[size_t(i)], &pairs[i].shared));
    } else {
        // The count passed is of surfaces beyond the first, so 5 frames pass 4 and fill all 5
        // entries. A count of zero would wrap round to 4294967295, and is turned away at the top.
        made = gfx::Succeeded(service->CreateSurface(request->Info.Width, request->Info.Height, uint32_t(count - 1),
            format, gfx::d3d::D3DPOOL_DEFAULT, m_usage, target, surfaces.data(), nullptr));
    }
    if (!made) {
        for (auto* s : surfaces)
            if (s)
                s->Release();
        delete[] mids;
        delete[] pairs;
        return MFX_ERR_MEMORY_ALLOC;
    }
    for (int i = 0; i < count; ++i) {
        pairs[i].surface = surfaces[size_t(i)];
        mids[i] = &pairs[i];
    }
    response->mids = reinterpret_cast<mfxMemId*>(mids);
    response->NumFrameActual = mfxU16(count);
    // The arrays are remembered until the destructor. A released mid therefore still points to a
    // readable pair with a null surface, which LockFrame and UnlockFrame answer with
    // MFX_ERR_INVALID_HANDLE.
    m_arrays.push_back(mids);
    return MFX_ERR_NONE;
}

mfxStatus D3D9FrameAllocator::LockFrame(mfxMemId mid, mfxFrameData* data)
{
    if (!mid || !data)
        return MFX_ERR_NULL_PTR;
    auto* pair = static_cast<SurfacePair*>(mid);
    if (!pair->surface)
        return MFX_ERR_INVALID_HANDLE;
    gfx::d3d::SurfaceDesc desc;
    if (gfx::Failed(pair->surface->GetDesc(&desc)))
        return MFX_ERR_LOCK_MEMORY;
    // The format is checked before locking, so a format without a layout below is refused without
    // leaving the surface locked.
    switch (mfxU32(desc.format)) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_P010:
    case MFX_FOURCC_YV12:
    case MFX_FOURCC_YUY2:
    case kFourccImc3:
    case MFX_FOURCC_AYUV:
    case kD3dR8G8B8:
    case kD3dA8R8G8B8:
    case kD3dA2R10G10B10:
    case kD3dA16B16G16R16:
    case kD3dP8:
        break;
    default:
        return MFX_ERR_LOCK_MEMORY;
    }
    gfx::d3d::LockedRect locked;
    if (gfx::Failed(pair->surface->LockRect(&locked, nullptr, gfx::d3d::D3DLOCK_NOSYSLOCK)))
        return MFX_ERR_LOCK_MEMORY;
    auto* b = static_cast<mfxU8*>(locked.bits);
    const size_t p = size_t(locked.pitch);
    const size_t h = desc.height;
    data->PitchHigh = 0;
    data->PitchLow = mfxU16(p);
    switch (mfxU32(desc.format)) {
    case MFX_FOURCC_NV12:
    case MFX_FOURCC_P010:
        data->Y = b;
        // The chroma plane follows pitch x height bytes of luma. The pitch is the one the driver
        // reported and may exceed the width, so offsets must not be computed from the width.
        data->U = b + p * h;
        data->V = data->U + (desc.format == int(MFX_FOURCC_NV12) ? 1 : 2);
        break;
    case MFX_FOURCC_YV12:
        data->Y = b;
        data->V = b + p * h;
        data->U = data->V + p * h / 4;
        break;
    case MFX_FOURCC_YUY2:
        data->Y = b;
        data->U = b + 1;
        data->V = b + 3;
        break;
    case kFourccImc3:
        data->Y = b;
        data->V = b + p * h;
        data->U = b + 2 * p * h;
        break;
    case kD3dR8G8B8:
        data->B = b;
        data->G = b + 1;
        data->R = b + 2;
        break;
    case kD3dA8R8G8B8:
    case kD3dA2R10G10B10:
    // AYUV can share the RGB case because B, G and R are the same storage as V, U and Y: V lands
    // at byte 0, U at 1, Y at 2 and alpha at 3.
    case MFX_FOURCC_AYUV:
        data->B = b;
        data->G = b + 1;
        data->R = b + 2;
        data->A = b + 3;
        break;
    case kD3dA16B16G16R16:
        data->B = b;
        data->G = b + 2;
        data->R = b + 4;
        data->A = b + 6;
        // At 8 bytes a pixel a row of 8192 pixels already takes 65536 bytes, more than PitchLow
        // alone can hold.
        data->PitchHigh = mfxU16(p >> 16);
        data->PitchLow = mfxU16(p & 0xFFFF);
        break;
    case kD3dP8:
        data->Y = b;
        data->U = nullptr;
        data->V = nullptr;
        break;
    }
    return MFX_ERR_NONE;
}

mfxStatus D3D9FrameAllocator::UnlockFrame(mfxMemId mid, mfxFrameData* data)
{
    if (!mid)
        return MFX_ERR_NULL_PTR;
    auto* pair = static_cast<SurfacePair*>(mid);
    if (!pair->surface)
        return MFX_ERR_INVALID_HANDLE;
    pair->surface->UnlockRect();
    if (data)
        ClearPlanes(data);
    return MFX_ERR_NONE;
}

// Hands out the surface pointer without adding a reference, so it is good only until the
// allocation is released.
mfxStatus D3D9FrameAllocator::GetFrameHandle(mfxMemId mid, mfxHDL* handle)
{
    if (!mid || !handle)
        return MFX_ERR_NULL_PTR;
    *handle = static_cast<SurfacePair*>(mid)->surface;
    return MFX_ERR_NONE;
}

mfxStatus D3D9FrameAllocator::ReleaseAllocation(mfxFrameAllocResponse* response)
{
    if (!response || !response->mids)
        return MFX_ERR_NULL_PTR;
    auto** mids = reinterpret_cast<SurfacePair**>(response->mids);
    for (int i = 0; i < response->NumFrameActual; ++i) {
        if (mids[i] && mids[i]->surface) {
            mids[i]->surface->Release();
            // Nulling the surface marks the pair as released. The pair and the array stay
            // allocated, as m_arrays owns them.
            mids[i]->surface = nullptr;
        }
    }
    return MFX_ERR_NONE;
}

} // namespace owt::base
