// Every image codec: the format by content, animated PNG frames, icons and
// SVG documents.
#include "platform/gfx/codecs/apng_reader.h"
#include "platform/gfx/codecs/image_codecs.h"
#include "platform/gfx/codecs/svg_document.h"

#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace gfx::codecs;
    std::span<const uint8_t> bytes(data, size);
    std::string error;
    DecodeImage(bytes, &error);
    if (SniffFormat(bytes) == ImageFormat::Png)
        DecodeApng(bytes, {});
    if (SniffFormat(bytes) == ImageFormat::Ico)
        DecodeIcon(bytes, 16, &error);
    if (size && data[0] == '<')
        SvgDocument::Parse(bytes);
    return 0;
}
