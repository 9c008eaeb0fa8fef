#pragma once
// Failures on demand, so that every fall-back of the drawing code runs in
// tests: the 3-D device cannot be made, is lost, refuses multisampling; the 2-D
// factory cannot be made; a layered window update fails; text cannot be
// measured. Process-wide, set
// by tests before they draw; all false in the program.

namespace gfx {

struct Faults {
    bool direct3DCreate { false }; // no 3-D runtime object
    bool createDevice { false };   // every device creation fails
    bool halDevice { false };      // the hardware device fails, the reference device works
    bool multisample { false };    // 4-sample multisampling is refused
    bool deviceLost { false };     // scene begin/end and present report a lost device
    bool fontCreate { false };     // 3-D font objects cannot be made
    bool lockRect { false };       // surface locks fail (invalid call)
    bool d2dFactory { false };     // the 2-D factory cannot be made
    bool layeredUpdate { false };  // updating a layered window from a DC fails
    bool measureText { false };    // GDI+ MeasureString and GDI's measuring DrawText fail
    bool lockDevice { false };     // the video device manager cannot lock its device
    bool wicBitmapToD2D { false }; // CreateBitmapFromWicBitmap fails
};

Faults& TestFaults();
inline void ResetTestFaults() { TestFaults() = Faults {}; }

} // namespace gfx
