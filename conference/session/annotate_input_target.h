#pragma once
// The process-wide record of the shared screen that remote input may reach:
// whether the local user shares with the overlay on the sharer side, the window
// (or display) followed and its rectangle on the screen, the overlay window, and
// the participant the local user granted control to. The overlay and its
// follower write the view part, the share manager the grant; the conference
// observer reads it on the client's threads. One mutex; read as a copy. Empty
// (flag clear, no windows, no grant) while no overlay exists.

#include "platform/ui/types.h"

#include <string>

struct StAnnotateInputTarget {
    bool sharerSide { false };
    ui::HWND followedWindow { 0 };
    // Screen coordinates of the followed window (or display); the overlay lies
    // over it.
    ui::RECT followedRect;
    ui::HWND overlayWindow { 0 };
    // Empty: nobody may control the screen.
    std::string grantHolder;
};

class AnnotateInputTarget {
public:
    static StAnnotateInputTarget Read();

    static void SetSharerSide(bool sharerSide);
    static void SetFollowed(ui::HWND window, const ui::RECT& screenRect);
    static void SetOverlayWindow(ui::HWND overlay);
    static void SetGrantHolder(const std::string& participantId);
    // The overlay is gone: the whole record is empty again.
    static void Reset();
};
