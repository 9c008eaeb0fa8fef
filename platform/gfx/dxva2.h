#pragma once
// What the hardware decoders ask of Direct3D 9Ex and of DXVA2's video
// services. Neither has a counterpart on this platform: `Direct3DCreate9Ex`
// gives D3DERR_NOTAVAILABLE and a device manager has no video service, so the
// decoders' device set-up and the surface allocator fail cleanly. The service
// interface stays abstract for what provides one.

#include "platform/gfx/d3d9.h"

#include <cstdint>

namespace gfx::d3d {

constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
constexpr HRESULT DXVA2_E_NOT_AVAILABLE = int32_t(0x80041003);

// Render target kinds of the video services.
enum class VideoTargetKind { Decoder = 0, Processor = 1 };

class VideoService : public RefCounted {
public:
    enum class Kind { Decoder, Processor };
    // `count` surfaces: count - 1 back buffers; `shared` may be null.
    virtual HRESULT CreateSurface(uint32_t width, uint32_t height, uint32_t backBuffers, int format, int pool,
        uint32_t usage, VideoTargetKind target, Surface9** surfaces, void** shared) = 0;
};

// The decoder or processor service of the device behind `device`; a reference for the caller.
HRESULT GetVideoService(DeviceManager9* manager, DeviceHandle device, VideoService::Kind kind, VideoService** out);

class Direct3D9Ex;
// Always fails here (D3DERR_NOTAVAILABLE, *out null): no Direct3D 9Ex runtime.
HRESULT Direct3DCreate9Ex(uint32_t sdkVersion, Direct3D9Ex** out);

} // namespace gfx::d3d
