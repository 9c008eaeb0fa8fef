#pragma once
// What kind of pointer an input device of the display is, from what XInput 2
// says of it; private to the x11 back-end (and its tests). A touch screen
// reports direct touches; a pen or tablet stylus reports its pressure beside
// absolute positions; everything else moves the mouse.

#include <functional>
#include <string>
#include <vector>

namespace ui {

enum class PointerDeviceKind { Mouse, Touch, Pen };

struct PointerDeviceDesc {
    std::string name;
    bool directTouch { false };
    struct Valuator {
        std::string label; // the name of its label atom ("Abs X", "Abs Pressure", ...)
        bool absolute { false };
    };
    std::vector<Valuator> valuators;
};

PointerDeviceKind ClassifyPointerDevice(const PointerDeviceDesc& device);

// Replaces the classification for back-ends made from now on (null puts
// ClassifyPointerDevice back). For tests: a display without a pen can play
// one with a device it has.
void SetPointerDeviceClassifier(std::function<PointerDeviceKind(const PointerDeviceDesc&)> classify);
PointerDeviceKind ClassifyWithCurrentRule(const PointerDeviceDesc& device);

} // namespace ui
