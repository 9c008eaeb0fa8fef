// The kit functions: each forwards to the installed kit.
#include "platform/facekit/kit.h"

namespace facekit {
namespace {

std::unique_ptr<Kit>& Installed()
{
    static std::unique_ptr<Kit> kit = MakeStandInKit();
    return kit;
}

} // namespace

std::unique_ptr<Kit> InstallKit(std::unique_ptr<Kit> kit)
{
    std::unique_ptr<Kit> previous = std::move(Installed());
    Installed() = kit ? std::move(kit) : MakeStandInKit();
    return previous;
}

} // namespace facekit


// A handle means something only to the kit that gave it out. After InstallKit the new kit receives
// old handles unchanged and has to decide whether it accepts them.
int32_t aw_fb_native_init(const char* modelFolder, int32_t mode, int32_t device, int32_t threads)
{
    return facekit::Installed()->FbInit(modelFolder, mode, device, threads);
}
int32_t aw_fb_native_setBeautyLevel(int32_t handle, int32_t type, float level)
{
    return facekit::Installed()->FbSetBeautyLevel(handle, type, level);
}
int32_t aw_fb_native_process(int32_t handle, StFbImage* image) { return facekit::Installed()->FbProcess(handle, image); }
int32_t aw_fb_native_uninit(int32_t handle) { return facekit::Installed()->FbUninit(handle); }

namespace AWPortraitCOM {

void aw_effect_log(aw_log_sink sink, int32_t level) { facekit::Installed()->EffectLog(sink, level); }
int32_t aw_effect_is_supported() { return facekit::Installed()->EffectIsSupported(); }
int32_t aw_effect_set_params(int32_t mode, bool useGpu, bool flip, int32_t rotation, bool smooth, float threshold,
    bool debug)
{
    return facekit::Installed()->EffectSetParams(mode, useGpu, flip, rotation, smooth, threshold, debug);
}
int32_t aw_effect_bg_init(const char* modelFolder, int32_t device, int32_t inputSize, const char* config)
{
    return facekit::Installed()->BgInit(modelFolder, device, inputSize, config);
}
void aw_effect_bg_release() { facekit::Installed()->BgRelease(); }
int32_t aw_effect_bg_pic(const char* path, bool flip) { return facekit::Installed()->BgPic(path, flip); }
int32_t aw_effect_bg_mem(const uint8_t* pixels, int32_t columns, int32_t rows, bool flip)
{
    return facekit::Installed()->BgMem(pixels, columns, rows, flip);
}
// The format argument is dropped here and in the three calls below, so a kit has to take each
// frame as I420.
int32_t aw_effect_bg_replace(uint8_t* frame, aw_pixel_format, int32_t width, int32_t height)
{
    return facekit::Installed()->BgReplace(frame, width, height);
}
int32_t aw_effect_bg_bokeh(uint8_t* frame, aw_pixel_format, int32_t width, int32_t height, int32_t level)
{
    return facekit::Installed()->BgBokeh(frame, width, height, level);
}
int32_t aw_effect_bg_greenscreen(uint8_t* frame, aw_pixel_format, int32_t width, int32_t height, int32_t similarity,
    uint32_t keyColor)
{
    return facekit::Installed()->BgGreenscreen(frame, width, height, similarity, keyColor);
}
int32_t aw_effect_bg_mask(const uint8_t* frame, aw_pixel_format, int32_t width, int32_t height, uint8_t* mask, void*)
{
    return facekit::Installed()->BgMask(frame, width, height, mask);
}

} // namespace AWPortraitCOM
