#include "owt/sdk/base/nalusplitter.h"

#include <vector>

namespace owt::base {

namespace {

constexpr size_t kMaxFragments = 32;

} // namespace

StartCode FindStartCode(const uint8_t* data, size_t length)
{
    if (!data || length < 4)
        return {};
    size_t p = 0;
    while (p < length - 4) {
        if (data[p] != 0)
            p += 1;
        else if (data[p + 1] != 0)
            p += 2;
        else if (data[p + 2] > 1)
            p += 3;
        else if (data[p + 2] == 1)
            return {int(p), 3};
        else if (data[p + 3] == 1)
            return {int(p), 4};
        else
            p += 1;
    }
    return {};
}

bool SplitNalUnits(const uint8_t* data, size_t length, webrtc::RTPFragmentationHeader& out)
{
    std::vector<size_t> starts; // where each unit's start code begins
    std::vector<size_t> payloads; // where each unit's bytes begin
    size_t from = 0;
    while (starts.size() < kMaxFragments && from < length) {
        const StartCode code = FindStartCode(data + from, length - from);
        if (code.position < 0)
            break;
        starts.push_back(from + size_t(code.position));
        payloads.push_back(from + size_t(code.position + code.length));
        from = payloads.back();
    }
    if (starts.empty())
        return false;
    out.VerifyAndAllocateFragmentationHeader(starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : length;
        out.fragmentationOffset[i] = payloads[i];
        out.fragmentationLength[i] = end - payloads[i];
    }
    return true;
}

} // namespace owt::base
