/*
 * Keeps a record's JSON text and its key/value list together: writing pairs rewrites the text at
 * once, while pairs already held are returned without looking at the text again.
 */
#include "kivo/group_records.h"

#include "platform/netkit/json.h"

namespace kivo {

void kvmanager::SetKeyValues(std::vector<key_value> pairs)
{
    m_pairs = std::move(pairs);
    netkit::JsonDocument doc;
    netkit::JsonNode* object = doc.CreateObject();
    for (const key_value& pair : m_pairs)
        object->AddText(pair.first, pair.second);
    info = object->ToString();
}

const std::vector<kvmanager::key_value>& kvmanager::KeyValues()
{
    if (!m_pairs.empty())
        return m_pairs;
    netkit::JsonDocument doc;
    if (!doc.Parse(info) || !doc.Root()->IsObject())
        return m_pairs;
    for (const netkit::JsonNode::Member& member : doc.Root()->Members()) {
        const netkit::JsonNode& value = *member.value;
        // For example, {"a":[1],"b":"x"} gives the pairs ("a", "") and ("b", "x").
        bool hasText = !value.IsNull() && !value.IsContainer();
        m_pairs.emplace_back(member.key, hasText ? value.Text() : std::string());
    }
    return m_pairs;
}

} // namespace kivo
