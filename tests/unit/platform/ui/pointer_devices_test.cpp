// Which devices of a display are pens, touch screens or mice, from what
// XInput 2 reports of them (names and valuator labels as the usual X input
// drivers give them).

#include "platform/ui/x11_devices.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

PointerDeviceDesc::Valuator Abs(const char* label) { return { label, true }; }
PointerDeviceDesc::Valuator Rel(const char* label) { return { label, false }; }

} // namespace

TEST(PointerDevices, PensReportPressureAtAbsolutePositionsTouchScreensDirectTouchesTheRestIsAMouse)
{
    struct Row {
        const char* why;
        PointerDeviceDesc device;
        PointerDeviceKind kind;
    } rows[] = {
        { "a tablet stylus", { "Wacom Intuos S Pen stylus", false, { Abs("Abs X"), Abs("Abs Y"), Abs("Abs Pressure"), Abs("Abs Tilt X") } },
          PointerDeviceKind::Pen },
        { "an eraser named only", { "Wacom Intuos S Pen eraser", false, { Abs(""), Abs(""), Abs("") } }, PointerDeviceKind::Pen },
        { "a pen of a touch screen with pressure", { "ELAN9008:00 04F3:2C82 Stylus", false, { Abs("Abs X"), Abs("Abs Y"), Abs("Abs Pressure") } },
          PointerDeviceKind::Pen },
        { "a touch screen, with pressure too", { "ELAN9008:00 04F3:2C82", true, { Abs("Abs MT Position X"), Abs("Abs MT Position Y"), Abs("Abs Pressure") } },
          PointerDeviceKind::Touch },
        { "a touch pad reports pressure but moves relative", { "SynPS/2 Synaptics TouchPad", false, { Rel("Rel X"), Rel("Rel Y"), Abs("Abs Pressure") } },
          PointerDeviceKind::Mouse },
        { "a mouse", { "Logitech USB Optical Mouse", false, { Rel("Rel X"), Rel("Rel Y"), Rel("Rel Vert Wheel") } },
          PointerDeviceKind::Mouse },
        { "\"pen\" inside another word", { "OpenMouse Absolute", false, { Abs("Abs X"), Abs("Abs Y") } }, PointerDeviceKind::Mouse },
        { "a pen without absolute positions", { "Virtual pen", false, { Rel("Rel X"), Rel("Rel Y") } }, PointerDeviceKind::Mouse },
        { "the test extension's pointer", { "Virtual core XTEST pointer", false, { Rel("Rel X"), Rel("Rel Y") } },
          PointerDeviceKind::Mouse },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ClassifyPointerDevice(row.device), row.kind) << row.why;
}

TEST(PointerDevices, AClassifierSetForTestsReplacesTheRuleUntilItIsTakenBack)
{
    PointerDeviceDesc mouse { "Virtual core XTEST pointer", false, {} };
    SetPointerDeviceClassifier([](const PointerDeviceDesc&) { return PointerDeviceKind::Pen; });
    EXPECT_EQ(ClassifyWithCurrentRule(mouse), PointerDeviceKind::Pen);
    SetPointerDeviceClassifier(nullptr);
    EXPECT_EQ(ClassifyWithCurrentRule(mouse), PointerDeviceKind::Mouse);
}
