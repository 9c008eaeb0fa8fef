/*
 * Finds and stores statistics in two shapes: legacy reports keyed by numeric value id, and a
 * standard report keyed by object id. Lookups return raw pointers into the maps they search, so a
 * result lives no longer than the report or object that owns it. Nothing here takes a lock.
 */
#include "platform/rtc/stats.h"

namespace webrtc {
inline namespace corvana {

const char* StatsReport::TypeToString() const
{
    switch (m_type) {
    case kStatsReportTypeSession: return "googLibjingleSession";
    case kStatsReportTypeTransport: return "googTransport";
    case kStatsReportTypeComponent: return "googComponent";
    case kStatsReportTypeCandidatePair: return "googCandidatePair";
    case kStatsReportTypeBwe: return "VideoBwe";
    case kStatsReportTypeSsrc: return "ssrc";
    case kStatsReportTypeRemoteSsrc: return "remoteSsrc";
    case kStatsReportTypeTrack: return "googTrack";
    case kStatsReportTypeIceLocalCandidate: return "localcandidate";
    case kStatsReportTypeIceRemoteCandidate: return "remotecandidate";
    case kStatsReportTypeCertificate: return "googCertificate";
    case kStatsReportTypeDataChannel: return "datachannel";
    }
    return "";
}

const StatsReport::Value* StatsReport::FindValue(StatsValueName name) const
{
    auto it = m_values.find(name);
    // The pointer stays good while other values are added, since map nodes do not move; adding the
    // same name again changes what it points to.
    return it == m_values.end() ? nullptr : &it->second;
}

const RTCStats::Member* RTCStats::GetMember(const std::string& name) const
{
    auto it = m_members.find(name);
    return it == m_members.end() ? nullptr : &it->second;
}

rtc::scoped_refptr<RTCStatsReport> RTCStatsReport::Create(int64_t timestamp_us)
{
    return rtc::make_ref_counted<RTCStatsReport>(timestamp_us);
}

bool RTCStatsReport::AddStats(std::unique_ptr<RTCStats> stats)
{
    if (!stats)
        return false;
    // The key is a copy of the object's own id, so the two agree. With a duplicate id emplace
    // keeps the earlier object and the new one is freed.
    std::string id = stats->id();
    return m_stats.emplace(std::move(id), std::move(stats)).second;
}

const RTCStats* RTCStatsReport::Get(const std::string& id) const
{
    auto it = m_stats.find(id);
    return it == m_stats.end() ? nullptr : it->second.get();
}

std::vector<const RTCStats*> RTCStatsReport::GetStatsOfType(const std::string& type) const
{
    std::vector<const RTCStats*> found;
    // Each call walks the whole report and compares type strings exactly; the report keeps
    // ownership of what it returns.
    for (const auto& [id, stats] : m_stats)
        if (stats->type() == type)
            found.push_back(stats.get());
    return found;
}

} // namespace corvana
} // namespace webrtc
