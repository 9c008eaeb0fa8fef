#pragma once
// The face-beauty kit and the portrait kit as the AI-video helper calls them.
// The outside kits do not exist here: every call goes to the kit installed
// with facekit::InstallKit (kit.h), by default a stand-in on OpenCV that finds
// the person as an ellipse around the largest face. Single-threaded, as the
// helper uses them.

#include <cstdint>

// The picture handed to aw_fb_native_process: RGBA, rows without padding.
struct StFbImage {
    int32_t width;
    int32_t height;
    int32_t size; // width * height * 4
    int32_t format; // 8: RGBA
    uint8_t* pixels;
    int32_t reserved1; // -1
    int32_t reserved2; // 1
};

// A handle above 0, or 0 when the models cannot be loaded.
int32_t aw_fb_native_init(const char* modelFolder, int32_t mode, int32_t device, int32_t threads);
int32_t aw_fb_native_setBeautyLevel(int32_t handle, int32_t type, float level);
// Changes the picture in place.
int32_t aw_fb_native_process(int32_t handle, StFbImage* image);
int32_t aw_fb_native_uninit(int32_t handle);

namespace AWPortraitCOM {

enum aw_pixel_format : int32_t {
    AW_PIXEL_FORMAT_I420 = 0,
};

using aw_log_sink = void (*)(const char* message, int32_t level);

void aw_effect_log(aw_log_sink sink, int32_t level);
// Bits: 0 replacement, 1 second replacement, 2 blur, 3 keying.
int32_t aw_effect_is_supported();
int32_t aw_effect_set_params(int32_t mode, bool useGpu, bool flip, int32_t rotation, bool smooth, float threshold,
    bool debug);
// 0 when the background models were loaded.
int32_t aw_effect_bg_init(const char* modelFolder, int32_t device, int32_t inputSize, const char* config);
void aw_effect_bg_release();
// The background as a picture file, or as 3-byte pixels (BGR) of columns x rows.
int32_t aw_effect_bg_pic(const char* path, bool flip);
int32_t aw_effect_bg_mem(const uint8_t* pixels, int32_t columns, int32_t rows, bool flip);
// Effects in place on an I420 frame of width x height.
int32_t aw_effect_bg_replace(uint8_t* frame, aw_pixel_format format, int32_t width, int32_t height);
int32_t aw_effect_bg_bokeh(uint8_t* frame, aw_pixel_format format, int32_t width, int32_t height, int32_t level);
int32_t aw_effect_bg_greenscreen(uint8_t* frame, aw_pixel_format format, int32_t width, int32_t height,
    int32_t similarity, uint32_t keyColor);
// Writes the portrait mask into mask, an I420 buffer of the frame's size.
int32_t aw_effect_bg_mask(const uint8_t* frame, aw_pixel_format format, int32_t width, int32_t height, uint8_t* mask,
    void* reserved);

} // namespace AWPortraitCOM
