/*
 * Keeps one record for the process behind one mutex. Setters change their own part, Read copies
 * the whole, and Reset puts back the default record in a single step.
 */
#include "conference/session/annotate_input_target.h"

#include <mutex>

namespace {

struct Shared {
    std::mutex mutex;
    StAnnotateInputTarget record;
};

Shared& S()
{
    // Built on first use, which the language makes once even when several threads arrive together.
    static Shared s;
    return s;
}

} // namespace

StAnnotateInputTarget AnnotateInputTarget::Read()
{
    std::lock_guard lock(S().mutex);
    return S().record;
}

void AnnotateInputTarget::SetSharerSide(bool sharerSide)
{
    std::lock_guard lock(S().mutex);
    S().record.sharerSide = sharerSide;
}

void AnnotateInputTarget::SetFollowed(ui::HWND window, const ui::RECT& screenRect)
{
    // Window and rectangle change under one lock, so a reader does not get the new window with the
    // old rectangle.
    std::lock_guard lock(S().mutex);
    S().record.followedWindow = window;
    S().record.followedRect = screenRect;
}

void AnnotateInputTarget::SetOverlayWindow(ui::HWND overlay)
{
    std::lock_guard lock(S().mutex);
    S().record.overlayWindow = overlay;
}

void AnnotateInputTarget::SetGrantHolder(const std::string& participantId)
{
    std::lock_guard lock(S().mutex);
    S().record.grantHolder = participantId;
}

void AnnotateInputTarget::Reset()
{
    std::lock_guard lock(S().mutex);
    S().record = StAnnotateInputTarget {};
}
