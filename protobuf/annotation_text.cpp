/*
 * Converts a Manager to Base64 text and back, and does the integer arithmetic for coordinates and
 * mouse words. Both text directions install the protobuf log handler first, then go through a
 * string of raw serialized bytes. The four coordinate functions share one helper that scales and
 * clamps.
 */
#include "protobuf/annotation_text.h"

#include "platform/netkit/base64.h"
#include "platform/sys/output.h"

#include <google/protobuf/stubs/logging.h>

#include <limits>
#include <mutex>

namespace netZelvo::annotation {

namespace {

// The library's own complaints (a text field that is not UTF-8 names its field)
// go where the program's other debugger text goes, not to stderr.
void RouteLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        google::protobuf::SetLogHandler([](google::protobuf::LogLevel level, const char* file, int line,
                                           const std::string& text) {
            static const char* const kLevels[] = { "INFO", "WARNING", "ERROR", "FATAL" };
            // A level outside the table is printed as ERROR, so the index stays in bounds.
            const int index = level >= 0 && level <= 3 ? level : 2;
            sys::OutputDebugText(std::string("[libprotobuf ") + kLevels[index] + " " + file + ":"
                                 + std::to_string(line) + "] " + text + "\n");
        });
    });
}

int32_t Scale(int32_t value, int64_t numerator, int64_t denominator)
{
    if (denominator <= 0)
        return 0;
    // Multiplying first keeps precision: 960 in a window 1280 wide gives 960 * 1920 / 1280 = 1440,
    // while 1920 / 1280 alone would truncate to 1.
    const int64_t scaled = int64_t { value } * numerator / denominator;
    if (scaled > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (scaled < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

} // namespace

std::string EncodeAnnotationText(const Manager& message)
{
    RouteLibraryLog();
    std::string bytes;
    message.SerializeToString(&bytes);
    return netkit::Base64Encode(bytes);
}

bool DecodeAnnotationText(std::string_view text, Manager* message)
{
    RouteLibraryLog();
    message->Clear();
    auto bytes = netkit::Base64DecodeStrict(text);
    if (!bytes)
        return false;
    if (!message->ParseFromString(*bytes)) {
        // A failed parse can leave fields already filled.
        message->Clear();
        return false;
    }
    return true;
}

int32_t ToReferenceX(int32_t x, int32_t width) { return Scale(x, kReferenceWidth, width); }
int32_t ToReferenceY(int32_t y, int32_t height) { return Scale(y, kReferenceHeight, height); }
// The extent is the numerator here, so Scale's own check misses it; a negative width would flip
// the sign.
int32_t FromReferenceX(int32_t x, int32_t width) { return width <= 0 ? 0 : Scale(x, width, kReferenceWidth); }
int32_t FromReferenceY(int32_t y, int32_t height) { return height <= 0 ? 0 : Scale(y, height, kReferenceHeight); }

int32_t PackMousePosition(int32_t x, int32_t y)
{
    // The mask keeps a negative x out of y's half: x = -1, y = 2 packs to 0x0002FFFF.
    return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
}

MousePosition UnpackMousePosition(int32_t word)
{
    return { static_cast<int16_t>(word & 0xFFFF), word >> 16 };
}

} // namespace netZelvo::annotation
