/*
 * Checks that GetDeviceCaps answers from the installed source when there is one and otherwise from
 * the DC's surface size at 96 dpi, and that clearing the source brings those default answers back.
 */
#include "platform/gfx/device_caps.h"

#include <gtest/gtest.h>

using namespace gfx;

TEST(DeviceCaps, AnswersFromTheSourceOrAsA96DpiDisplay)
{
    auto surface = Surface::Create(960, 480);
    HDC dc = CreateSurfaceDC(surface);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 960);
    // 960 pixels at 96 per inch are 10 inches, so 254 mm; 480 pixels give 127 mm.
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 254);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 127);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSX), 0);
    EXPECT_EQ(GetDeviceCaps(dc, 12345), 0);

    SetDeviceCapsSource([] { return DeviceCaps { 144, 120, 2560, 1440, 600, 340 }; });
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2560);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 1440);
    EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), 600);
    EXPECT_EQ(GetDeviceCaps(dc, VERTSIZE), 340);
    SetDeviceCapsSource(nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    DeleteDC(dc);
}
