// A discussion's details as the discussion client reads them: a group-info
// reply of 50 teams of 20 members, parsed, its header read from the top level
// and the group from "data", beside parsing the same text alone.

#include "meetsdk/mtsdk/mt_discussion.h"
#include "meetsdk/mtsdk/records.h"

#include <benchmark/benchmark.h>

namespace {

// Builds the reply once, on first use, and hands the same string to both benchmarks, so their
// times are for identical bytes. Both call it before their loop, which keeps the building out of
// the measurement.
const std::string& GroupInfoReply()
{
    static const std::string text = [] {
        mtsdk::StMtGroupDetails group;
        group.meeting_id = "88001234";
        group.mgid = "mg-5b1c2d3e";
        group.title = "Workshop groups";
        group.ctime = group.mtime = 1765944000000;
        group.team_num = 50;
        group.creator = group.real_creator = group.compere = { "user-1", "10001", "Host" };
        for (int t = 0; t < 50; ++t) {
            mtsdk::StMtGroupItem team;
            team.mgid = group.mgid;
            team.tid = "team-" + std::to_string(t);
            team.team_title = "Group " + std::to_string(t + 1);
            // Times and ids differ from team to team: team 49 gets 1765944000049 and sub-meeting
            // "88005049".
            team.ctime = team.mtime = 1765944000000 + t;
            team.creator = team.real_creator = { "user-1", "10001", "Host" };
            team.sub_meeting_id = "8800" + std::to_string(5000 + t);
            team.kivo_gid = "kg-" + std::to_string(t);
            team.kivo_passcode = "123456";
            for (int u = 0; u < 20; ++u) {
                // Users are numbered across all teams, so no two share an id: user 19 of team 49
                // is 49 * 20 + 19 = 999. The first user of each team differs from the others in
                // the last field, 1 instead of 0.
                std::string n = std::to_string(t * 20 + u);
                team.users.push_back({ "user-" + n, "10001", "Participant " + n, 0, 0, 1, 1, 2, u == 0 ? 1 : 0 });
            }
            group.teams.push_back(std::move(team));
        }
        // The outer object is written by hand around the serialised group, and the final brace
        // closes it. The header fields therefore sit beside "data", not inside it.
        return R"({"status":200,"ts":1765944000000,"info":"success","host":"mg-1","log_key":"k-7781","data":)"
            + mtsdk::ToJson(group) + "}";
    }();
    return text;
}

void BM_ReadGroupInfoReply(benchmark::State& state)
{
    const std::string& text = GroupInfoReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        mtsdk::MtResDiscusson header;
        // Header and group are both read from one parsed tree, so the text is parsed once per
        // iteration.
        mtsdk::FromJson(*doc.Root(), header);
        mtsdk::StMtGroupDetails group;
        const netkit::JsonNode* data = mtsdk::FindDataMember(*doc.Root());
        // The order of the tests keeps them valid: the pointer is checked before it is followed,
        // and the team count before teams[49] is indexed. A reply read only in part is reported as
        // an error instead of as a fast time.
        if (!data || !mtsdk::FromJson(*data, group).ok || group.teams.size() != 50 || group.teams[49].users.size() != 20)
            state.SkipWithError("the reply did not read");
        benchmark::DoNotOptimize(group);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["reply_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadGroupInfoReply)->Unit(benchmark::kMillisecond)->UseRealTime();

// Taking this time from the one above leaves roughly the cost of filling the records from the
// tree.
void BM_ParseGroupInfoTextAlone(benchmark::State& state)
{
    const std::string& text = GroupInfoReply();
    for (auto _ : state) {
        netkit::JsonDocument doc(text);
        benchmark::DoNotOptimize(doc.Root());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseGroupInfoTextAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
