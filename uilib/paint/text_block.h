#pragma once
// The text record of buttons and static texts, which the text engines take as
// their style (line gap and run gap), and the link areas the markup engine
// records. Plain values, owned by the control that draws them.

#include "uilib/paint/argb.h"
#include "uilib/base/geometry.h"

#include <array>
#include <string>

// One link's area on one text line (client coordinates of the window).
struct StLinkArea {
    int line { 0 };
    int spare { 0 };
    int data { 0 };
    CxRect rect;
    int spare2 { 0 };
    std::wstring text;
};
inline constexpr int kLinkAreaCapacity = 10;

struct CxTextBlock {
    int textWidth { 0 };
    bool fitToText { false };
    bool measuredWithD3D { false };
    CxRect textMargins;
    std::wstring texts[4];
    int lineSpacing { 0 }; // extra pixels between two lines
    int runGap { 0 };      // pixels after each run of a line; above 0 the line is drawn run by run
    int rotateFlip { 0 };
    int rotateParam { 3 };
    std::array<CxArgb, 4> colors { CxArgb(254, 51, 51, 51), CxArgb(254, 51, 51, 51), CxArgb(254, 51, 51, 51), CxArgb(254, 51, 51, 51) };
};
