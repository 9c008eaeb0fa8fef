// The JSON tree: any text parses or is refused, and what parsed renders to a
// text that parses to the same rendering again.
#include "platform/netkit/json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    netkit::JsonDocument doc(text);
    if (doc.Empty())
        return 0;
    doc.FindFirst("id");
    const std::string once = doc.ToString();
    netkit::JsonDocument again(once);
    if (again.Empty() || again.ToString() != once)
        std::abort();
    return 0;
}
