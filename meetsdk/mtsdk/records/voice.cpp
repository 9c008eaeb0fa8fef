/*
 * Converts the voice layouts of a service reply, whose region areas are fraction texts, into the
 * form with integer fractions. ReadVoiceLayouts decodes the reply into a local record and passes
 * it to AppendVoiceLayouts, which rebuilds each region and sends its four area texts through
 * FractionFromText. Nothing is kept between calls.
 */
#include "meetsdk/mtsdk/records/voice.h"

namespace mtsdk {

namespace {

bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Unsigned arithmetic wraps modulo 2^32, so the low 32 bits come out right
// however many digits there are, and no overflow is undefined.
int32_t DecimalValue(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && IsCSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    uint32_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10u + static_cast<uint32_t>(text[at] - '0');
    // The negation stays unsigned too: "-3" gives 3, then 4294967293, which the cast turns into
    // -3.
    if (negative)
        value = 0u - value;
    return static_cast<int32_t>(value);
}

REGION_MIXINFO_FOR_GET RegionForGet(const REGION_MIXINFO_FOR_SET& set)
{
    REGION_MIXINFO_FOR_GET get;
    get.id = set.id;
    get.shape = set.shape;
    get.area.left = FractionFromText(set.area.left);
    get.area.top = FractionFromText(set.area.top);
    get.area.width = FractionFromText(set.area.width);
    get.area.height = FractionFromText(set.area.height);
    return get;
}

} // namespace

FRACTION_MIXINFO FractionFromText(std::string_view text)
{
    FRACTION_MIXINFO fraction;
    // The whole text can be passed: parsing stops at the slash, so "3/4" gives 3 here.
    fraction.numerator = DecimalValue(text);
    size_t slash = text.find('/');
    // "0.5" has no slash and reads as 0 over 1; "1/" leaves an empty second part and so a
    // denominator of 0.
    fraction.denominator = slash == std::string_view::npos ? 1 : DecimalValue(text.substr(slash + 1));
    return fraction;
}

void AppendVoiceLayouts(const VoiceActiveLayoutForSet& reply, std::vector<VoiceLayoutForGet>& out)
{
    for (const VoiceLayoutForSet& set : reply.layouts) {
        VoiceLayoutForGet get;
        get.id = set.id;
        get.primary = set.primary;
        get.region.reserve(set.region.size());
        for (const REGION_MIXINFO_FOR_SET& region : set.region)
            get.region.push_back(RegionForGet(region));
        out.push_back(std::move(get));
    }
}

ReadResult ReadVoiceLayouts(const netkit::JsonNode& reply, std::vector<VoiceLayoutForGet>& out)
{
    VoiceActiveLayoutForSet read;
    ReadResult result = FromJson(reply, read);
    if (result.ok)
        AppendVoiceLayouts(read, out);
    return result;
}

} // namespace mtsdk
