#pragma once
// What stands behind the kit functions of facekit.h. Tests install a kit of
// their own (a recorder of calls); the program keeps the stand-in.

#include "platform/facekit/facekit.h"

#include <memory>

namespace facekit {

class Kit {
public:
    virtual ~Kit() = default;

    virtual int32_t FbInit(const char* modelFolder, int32_t mode, int32_t device, int32_t threads) = 0;
    virtual int32_t FbSetBeautyLevel(int32_t handle, int32_t type, float level) = 0;
    virtual int32_t FbProcess(int32_t handle, StFbImage* image) = 0;
    virtual int32_t FbUninit(int32_t handle) = 0;

    virtual void EffectLog(AWPortraitCOM::aw_log_sink sink, int32_t level) = 0;
    virtual int32_t EffectIsSupported() = 0;
    virtual int32_t EffectSetParams(int32_t mode, bool useGpu, bool flip, int32_t rotation, bool smooth,
        float threshold, bool debug) = 0;
    virtual int32_t BgInit(const char* modelFolder, int32_t device, int32_t inputSize, const char* config) = 0;
    virtual void BgRelease() = 0;
    virtual int32_t BgPic(const char* path, bool flip) = 0;
    virtual int32_t BgMem(const uint8_t* pixels, int32_t columns, int32_t rows, bool flip) = 0;
    virtual int32_t BgReplace(uint8_t* frame, int32_t width, int32_t height) = 0;
    virtual int32_t BgBokeh(uint8_t* frame, int32_t width, int32_t height, int32_t level) = 0;
    virtual int32_t BgGreenscreen(uint8_t* frame, int32_t width, int32_t height, int32_t similarity,
        uint32_t keyColor) = 0;
    virtual int32_t BgMask(const uint8_t* frame, int32_t width, int32_t height, uint8_t* mask) = 0;
};

// The stand-in on OpenCV.
std::unique_ptr<Kit> MakeStandInKit();
// Replaces the kit behind the functions; returns the one that was there.
std::unique_ptr<Kit> InstallKit(std::unique_ptr<Kit> kit);

} // namespace facekit
