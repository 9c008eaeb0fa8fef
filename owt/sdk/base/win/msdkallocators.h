#pragma once
// The frame allocators handed to Media SDK sessions: the SDK allocates no
// frames itself but calls the table of an `mfxFrameAllocator`. The base keeps
// the allocations and shares the frames that a decoder hands to ENC and PAK;
// the system-memory allocator keeps NV12 (and other) frames in plain blocks of
// its buffer allocator; the Direct3D allocator makes DXVA2 surfaces through the
// device manager's video services (none on this platform: it fails).

#include "platform/gfx/d3d9.h"
#include "platform/gfx/dxva2.h"

#include <mfx/mfxvideo.h>

#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace owt::base {

struct mfxAllocatorParams {
    virtual ~mfxAllocatorParams() = default;
};

// The table of a buffer allocator (`mfxBufferAllocator`'s shape).
struct BufferAllocator {
    mfxHDL pthis { nullptr };
    mfxStatus (*Alloc)(mfxHDL pthis, mfxU32 nbytes, mfxU16 type, mfxMemId* mid) { nullptr };
    mfxStatus (*Lock)(mfxHDL pthis, mfxMemId mid, mfxU8** ptr) { nullptr };
    mfxStatus (*Unlock)(mfxHDL pthis, mfxMemId mid) { nullptr };
    mfxStatus (*Free)(mfxHDL pthis, mfxMemId mid) { nullptr };
};

struct SysMemAllocatorParams : mfxAllocatorParams {
    BufferAllocator* pBufferAllocator { nullptr };
};

struct D3D9AllocatorParams : mfxAllocatorParams {
    gfx::d3d::DeviceManager9* pManager { nullptr };
    uint32_t surfaceUsage { 0 };
};

class FrameAllocatorBase {
public:
    FrameAllocatorBase();
    virtual ~FrameAllocatorBase();
    FrameAllocatorBase(const FrameAllocatorBase&) = delete;
    FrameAllocatorBase& operator=(const FrameAllocatorBase&) = delete;

    virtual mfxStatus Init(mfxAllocatorParams* params) = 0;
    virtual mfxStatus Close();
    virtual mfxStatus AllocateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response);
    virtual mfxStatus LockFrame(mfxMemId mid, mfxFrameData* data) = 0;
    virtual mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* data) = 0;
    virtual mfxStatus GetFrameHandle(mfxMemId mid, mfxHDL* handle) = 0;
    virtual mfxStatus FreeFrames(mfxFrameAllocResponse* response);

    // What a session is given; `pthis` is this object.
    mfxFrameAllocator* Table() { return &m_table; }

protected:
    virtual mfxStatus CheckRequest(mfxFrameAllocRequest* request);
    virtual mfxStatus ReleaseAllocation(mfxFrameAllocResponse* response) = 0;
    virtual mfxStatus CreateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) = 0;

private:
    struct SharedAllocation {
        mfxFrameAllocResponse response;
        mfxU16 width;
        mfxU16 height;
        int users;
        mfxU16 type;
    };

    mfxFrameAllocator m_table {};
    std::mutex m_mutex;
    std::list<mfxFrameAllocResponse> m_plain;
    std::list<SharedAllocation> m_shared;
};

class SystemMemoryBufferAllocator {
public:
    SystemMemoryBufferAllocator();
    BufferAllocator* Table() { return &m_table; }

    // The block header: "BUFF", the size asked for, the memory type.
    static constexpr size_t kHeaderBytes = 10;
    static constexpr size_t kExtraBytes = 64;

private:
    BufferAllocator m_table;
};

class SystemMemoryFrameAllocator : public FrameAllocatorBase {
public:
    ~SystemMemoryFrameAllocator() override;
    mfxStatus Init(mfxAllocatorParams* params) override;
    mfxStatus Close() override;
    mfxStatus LockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus GetFrameHandle(mfxMemId mid, mfxHDL* handle) override;

    // A frame's header, "FRME" and its info, is this long; the planes follow.
    static constexpr size_t kFrameHeaderBytes = 96;

protected:
    mfxStatus CheckRequest(mfxFrameAllocRequest* request) override;
    mfxStatus ReleaseAllocation(mfxFrameAllocResponse* response) override;
    mfxStatus CreateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;

private:
    BufferAllocator* m_buffers { nullptr };
    std::unique_ptr<SystemMemoryBufferAllocator> m_ownBuffers;
};

class D3D9FrameAllocator : public FrameAllocatorBase {
public:
    ~D3D9FrameAllocator() override;
    mfxStatus Init(mfxAllocatorParams* params) override;
    mfxStatus Close() override;
    mfxStatus LockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus UnlockFrame(mfxMemId mid, mfxFrameData* data) override;
    mfxStatus GetFrameHandle(mfxMemId mid, mfxHDL* handle) override;
    gfx::d3d::DeviceManager9* GetDeviceManager() const { return m_manager; }

    // A memory id: the surface and its shared handle.
    struct SurfacePair {
        gfx::d3d::Surface9* surface { nullptr };
        void* shared { nullptr };
    };

protected:
    mfxStatus CheckRequest(mfxFrameAllocRequest* request) override;
    mfxStatus ReleaseAllocation(mfxFrameAllocResponse* response) override;
    mfxStatus CreateFrames(mfxFrameAllocRequest* request, mfxFrameAllocResponse* response) override;

private:
    gfx::d3d::DeviceManager9* m_manager { nullptr };
    gfx::d3d::DeviceHandle m_decoderDevice { 0 };
    gfx::d3d::DeviceHandle m_processorDevice { 0 };
    gfx::d3d::VideoService* m_decoderService { nullptr };
    gfx::d3d::VideoService* m_processorService { nullptr };
    uint32_t m_usage { 0 };
    std::vector<SurfacePair**> m_arrays;
};

} // namespace owt::base
