/*
 * Looks through the surfaces in index order for a zero Locked count, sleeping between passes. The
 * first pass precedes the budget check, so a zero budget still gets one look.
 */
#include "owt/sdk/base/win/msdksurfaces.h"

#include <chrono>
#include <thread>

namespace owt::base {

int FindFreeSurface(const std::vector<mfxFrameSurface1>& surfaces, int budget_ms)
{
    for (int waited = 0;; waited += 10) {
        for (size_t i = 0; i < surfaces.size(); ++i)
            if (surfaces[i].Data.Locked == 0)
                return int(i);
        if (waited >= budget_ms)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace owt::base
