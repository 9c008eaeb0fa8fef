#include "platform/gfx/faults.h"

namespace gfx {

Faults& TestFaults()
{
    static Faults faults;
    return faults;
}

} // namespace gfx
