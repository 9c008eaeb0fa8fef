/*
 * Stands in for the real kit in tests: each override turns its arguments into a KitCall and
 * appends it to one vector, so the order of entries is the order of calls. Pixel buffers are
 * neither read nor written, and the results are fixed except for the handle that FbInit gives out.
 * The vector belongs to the test and must outlive the kit, which keeps only a pointer to it.
 */
#pragma once
// A kit that records every call the wrappers make and changes no pixel.

#include "platform/facekit/kit.h"

#include <string>
#include <vector>

struct KitCall {
    std::string name;
    // Arguments in parameter order, with bools as 0 or 1. Floats are widened, so an expected 0.3f
    // must be written double(0.3f), not 0.3.
    std::vector<double> numbers;
    // Empty both for calls that carry no text and for a null string.
    std::string text;
};

class RecordingKit final : public facekit::Kit {
public:
    explicit RecordingKit(std::vector<KitCall>* calls, int32_t fbHandle = 5)
        : m_calls(calls)
        , m_fbHandle(fbHandle)
    {
    }

    int32_t FbInit(const char* folder, int32_t a, int32_t b, int32_t c) override
    {
        // The handle returned here is the first number of later level, process and uninit entries
        // if the wrapper passes it on: with the default, FbUninit(5) records {5}.
        Add("fb_init", { double(a), double(b), double(c) }, folder);
        return m_fbHandle;
    }
    int32_t FbSetBeautyLevel(int32_t handle, int32_t type, float level) override
    {
        Add("fb_level", { double(handle), double(type), double(level) });
        return 0;
    }
    int32_t FbProcess(int32_t handle, StFbImage* image) override
    {
        // The fields are copied now, so later changes to the image leave the entry alone; image
        // must not be null.
        Add("fb_process", { double(handle), double(image->width), double(image->height), double(image->size),
                              double(image->format), double(image->reserved1), double(image->reserved2) });
        return 0;
    }
    int32_t FbUninit(int32_t handle) override
    {
        Add("fb_uninit", { double(handle) });
        return 0;
    }
    void EffectLog(AWPortraitCOM::aw_log_sink, int32_t level) override { Add("log", { double(level) }); }
    int32_t EffectIsSupported() override
    {
        Add("is_supported", {});
        return 1; // replacement only: the wrapper turns the rest on itself
    }
    int32_t EffectSetParams(int32_t mode, bool gpu, bool flip, int32_t rotation, bool smooth, float threshold,
        bool debug) override
    {
        Add("set_params", { double(mode), double(gpu), double(flip), double(rotation), double(smooth),
                              double(threshold), double(debug) });
        return 0;
    }
    int32_t BgInit(const char* folder, int32_t device, int32_t size, const char* config) override
    {
        // Only the presence of config is kept, as 1 or 0, not its text.
        Add("bg_init", { double(device), double(size), double(config != nullptr) }, folder);
        return -1; // not looked at
    }
    void BgRelease() override { Add("bg_release", {}); }
    int32_t BgPic(const char* path, bool flip) override
    {
        Add("bg_pic", { double(flip) }, path);
        return 0;
    }
    int32_t BgMem(const uint8_t*, int32_t columns, int32_t rows, bool flip) override
    {
        Add("bg_mem", { double(columns), double(rows), double(flip) });
        return 0;
    }
    int32_t BgReplace(uint8_t*, int32_t w, int32_t h) override
    {
        Add("bg_replace", { double(w), double(h) });
        return 0;
    }
    int32_t BgBokeh(uint8_t*, int32_t w, int32_t h, int32_t level) override
    {
        Add("bg_bokeh", { double(w), double(h), double(level) });
        return 0;
    }
    int32_t BgGreenscreen(uint8_t*, int32_t w, int32_t h, int32_t similarity, uint32_t key) override
    {
        // A double holds every uint32_t exactly, so key survives the conversion unrounded.
        Add("bg_greenscreen", { double(w), double(h), double(similarity), double(key) });
        return 0;
    }
    int32_t BgMask(const uint8_t*, int32_t w, int32_t h, uint8_t*) override
    {
        Add("bg_mask", { double(w), double(h) });
        return 0;
    }

private:
    void Add(std::string name, std::vector<double> numbers, const char* text = nullptr)
    {
        // Constructing a std::string from a null pointer is undefined, hence the fallback. No lock
        // is taken, so calls must not overlap.
        m_calls->push_back({ std::move(name), std::move(numbers), text ? text : "" });
    }
    std::vector<KitCall>* m_calls;
    int32_t m_fbHandle;
};
