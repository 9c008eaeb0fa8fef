#pragma once
// A format enumerator over a list taken at creation: the one that data
// objects without a list of their own hand out. Formats are copied as they
// are (a target device pointer is handed on, not copied), so it suits lists
// without devices. Reference counted, deleted at 0; one thread at a time.

#include "platform/sys/ole_transfer.h"

#include <vector>

namespace sys {

// Null only when memory runs out.
IEnumFORMATETC* MakeFormatList(std::vector<FORMATETC> formats);

} // namespace sys
