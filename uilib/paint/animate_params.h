#pragma once
// The settings of a window's animated show or hide: which edges of the window
// rectangle move (bits 1 right, 2 left, 4 top, 8 bottom), in how many steps,
// whether the alpha fades and to what, where to stop and how long each step
// waits.

struct CxAnimateParams {
    explicit CxAnimateParams(bool showIn)
        : show(showIn), endAlpha(showIn ? 254 : 0), startAlpha(showIn ? 0 : 254)
    {
    }

    int edges { 0 };
    int steps { 15 };
    bool show { true };
    int fade { 0 };
    int endAlpha { 254 };
    int startAlpha { 0 };
    float stopFraction { 1.0f };
    int stepDelayMs { 15 };
};
