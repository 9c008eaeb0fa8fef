#pragma once
// The free-surface search of the hardware coders.

#include <mfx/mfxstructures.h>

#include <vector>

namespace owt::base {

// The index of a surface the SDK does not hold; -1 when none frees up within
// `budget_ms` (looked at every 10 ms).
int FindFreeSurface(const std::vector<mfxFrameSurface1>& surfaces, int budget_ms = 1500000);

} // namespace owt::base
