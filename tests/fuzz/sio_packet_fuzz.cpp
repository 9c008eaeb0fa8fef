// A socket.io packet as the server sends it: the text frame, then as many
// binary frames as it announces (here the rest of the input, split at NULs).
#include "platform/sio/detail/packet.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    std::string_view text = all.substr(0, nul);
    auto packet = sio::detail::Decode(text);
    if (!packet)
        return 0;
    // What the client's dispatch takes from every event it is given.
    if ((packet->type == sio::detail::kEvent || packet->type == sio::detail::kBinaryEvent)
        && (!packet->data || packet->data->GetVector().empty()))
        std::abort();
    sio::detail::Attachments attachments;
    std::string_view rest = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
    while (attachments.size() < packet->attachment_count && !rest.empty()) {
        const size_t end = rest.find('\0');
        attachments.push_back(std::make_shared<const std::string>(rest.substr(0, end)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (packet->attachment_count && attachments.size() == packet->attachment_count)
        sio::detail::ResolvePlaceholders(packet->data, attachments);
    return 0;
}
