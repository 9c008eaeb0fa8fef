#include "platform/gfx/dxva2.h"

namespace gfx::d3d {

HRESULT GetVideoService(DeviceManager9* manager, DeviceHandle device, VideoService::Kind, VideoService** out)
{
    if (out)
        *out = nullptr;
    if (!manager || !device || !out)
        return sys::E_POINTER;
    return DXVA2_E_NOT_AVAILABLE;
}

HRESULT Direct3DCreate9Ex(uint32_t, Direct3D9Ex** out)
{
    if (out)
        *out = nullptr;
    return D3DERR_NOTAVAILABLE;
}

} // namespace gfx::d3d
