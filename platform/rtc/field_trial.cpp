/*
 * Keeps one process-wide table of trial names and their groups, parsed from a string of
 * alternating names and groups. Initialising replaces the whole table, and the lookups read it
 * under the same mutex.
 */
#include "platform/rtc/field_trial.h"

#include "platform/rtc/logging.h"

#include <map>
#include <mutex>
#include <optional>

namespace webrtc {
inline namespace corvana {
namespace field_trial {
namespace {

struct Trials {
    // Unset means no valid string was given; an empty string is valid and sets it.
    std::optional<std::string> text;
    std::map<std::string, std::string> groups;
};

std::mutex g_mutex;
Trials g_trials;

// "A/On/B/Off" gives A=On and B=Off, with or without a final slash. A repeated name keeps its last
// group; an empty or missing part rejects the whole text.
std::optional<std::map<std::string, std::string>> Parse(const std::string& text)
{
    std::map<std::string, std::string> groups;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nameEnd = text.find('/', pos);
        if (nameEnd == std::string::npos)
            return std::nullopt;
        size_t groupEnd = text.find('/', nameEnd + 1);
        if (groupEnd == std::string::npos)
            groupEnd = text.size();
        std::string name = text.substr(pos, nameEnd - pos);
        std::string group = text.substr(nameEnd + 1, groupEnd - nameEnd - 1);
        if (name.empty() || group.empty())
            return std::nullopt;
        groups[name] = group;
        pos = groupEnd + 1;
    }
    return groups;
}

} // namespace

void InitFieldTrialsFromString(const char* trials_string)
{
    Trials trials;
    if (trials_string) {
        auto parsed = Parse(trials_string);
        if (!parsed) {
            RTC_LOG(LS_ERROR) << "Invalid field trials string: " << trials_string;
        } else {
            trials.text = trials_string;
            trials.groups = std::move(*parsed);
        }
    }
    // An invalid or null string also clears the earlier trials.
    std::lock_guard lock(g_mutex);
    g_trials = std::move(trials);
}

const char* GetFieldTrialString()
{
    std::lock_guard lock(g_mutex);
    // The pointer holds only until the next initialisation.
    return g_trials.text ? g_trials.text->c_str() : nullptr;
}

std::string FindFullName(const std::string& name)
{
    std::lock_guard lock(g_mutex);
    auto it = g_trials.groups.find(name);
    return it == g_trials.groups.end() ? std::string() : it->second;
}

// Only the start is compared, so "Enabled-2" counts too.
bool IsEnabled(const char* name) { return FindFullName(name).rfind("Enabled", 0) == 0; }
bool IsDisabled(const char* name) { return FindFullName(name).rfind("Disabled", 0) == 0; }

} // namespace field_trial
} // namespace corvana
} // namespace webrtc
