// A received collaboration message: header lines, then the record its command
// number names.
#include "kivo/message.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    kivo::message msg;
    msg.parse(text);
    msg.get_body();
    return 0;
}
