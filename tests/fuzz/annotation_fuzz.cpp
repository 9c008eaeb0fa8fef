// Annotation messages as a peer sends them: Base64 text of the serialized
// message. A text that decodes re-encodes to a text that decodes to the same
// encoding; its coordinates go through the reference frame.
#include "protobuf/annotation_text.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace an = netZelvo::annotation;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    an::Manager message;
    if (!an::DecodeAnnotationText(text, &message))
        return 0;
    const std::string once = an::EncodeAnnotationText(message);
    an::Manager again;
    if (!an::DecodeAnnotationText(once, &again) || an::EncodeAnnotationText(again) != once)
        std::abort();
    for (const auto& p : message.point()) {
        an::FromReferenceX(an::ToReferenceX(p.x(), p.y()), p.y());
        an::FromReferenceY(an::ToReferenceY(p.y(), p.x()), p.x());
    }
    an::UnpackMousePosition(message.start().size());
    return 0;
}
