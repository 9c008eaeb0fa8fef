#pragma once
// The displays attached to the desktop, as the window layer knows them, and
// the virtual screen that holds them all. No state; any thread.

#include "uilib/base/geometry.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

// (enumeration index, device name, device key, primary). The index counts
// every display device, so the indices of attached ones need not be consecutive.
using DisplayEntry = std::tuple<int32_t, std::wstring, std::wstring, bool>;

// The current mode of one display: its place on the virtual screen and its size.
struct StDisplayMode {
    int32_t x { 0 };
    int32_t y { 0 };
    uint32_t width { 0 };
    uint32_t height { 0 };
    uint32_t bitsPerPixel { 32 };
    uint32_t frequency { 60 };
};

int32_t GetDisplayCount();
// Appends one entry per attached display; always true.
bool EnumAttachedDisplays(std::vector<DisplayEntry>& out);
// False when no attached display has that index (`mode` is left alone then).
bool GetDisplaySettings(int32_t index, StDisplayMode& mode);
// The bounding rectangle of every display, its DPI-scaled flag cleared.
CxRect GetVirtualScreenRect();
