/*
 * Keeps one result record per calling thread and turns the outcome of a request into it.
 * SetReadOutcome and SetFailure write the record at the end of a request, and the getters read it
 * back later on the same thread. All of them reach it through Mine, the one place that touches the
 * shared map.
 */
#include "meetsdk/mtsdk/last_result.h"

#include "meetsdk/mtsdk/networker.h"
#include "platform/netkit/log.h"

namespace mtsdk {

// The lock covers only the lookup, which creates the entry on a thread's first use. The reference
// outlives the lock because std::map does not move its nodes on insertion and nothing here erases
// them.
LastResult::Entry& LastResult::Mine()
{
    std::lock_guard lock(m_mutex);
    return m_entries[std::this_thread::get_id()];
}

ErrorRes LastResult::Get() { return Mine().result; }

void LastResult::Set(int32_t code, std::string description)
{
    Entry& mine = Mine();
    mine.result.error = code;
    mine.result.description = std::move(description);
}

// The text lives in the entry because a reference is returned. A later call on the same thread
// rewrites it, so "200" held from before may then read "10001".
const std::string& LastResult::CodeText()
{
    Entry& mine = Mine();
    mine.codeText = std::to_string(mine.result.error);
    return mine.codeText;
}

const std::string& LastResult::Description() { return Mine().result.description; }

void LastResult::SetReadOutcome(const LogSite& site, const ReadResult& read)
{
    if (read.ok) {
        Set(200, "OK");
        return;
    }
    netkit::LogWrite(netkit::LogLevel::Warning, site.file, site.line, site.function, "parse Json error：ec:%s, em:%s",
        "10001", read.error.c_str());
    Set(10001, read.error);
}

void LastResult::SetFailure(const LogSite& site, int status, const netkit::JsonNode& reply, const NetWorker& worker)
{
    Entry& mine = Mine();
    if (status > 0) {
        // Cleared first so that an earlier failure's text cannot survive a reply that lacks those
        // fields. The HTTP status itself is not stored.
        mine.result = ErrorRes { 0, {} };
        (void)FromJson(reply, mine.result); // what reads stays, whatever the outcome
    } else {
        mine.result = ErrorRes { worker.error_code(), worker.error_text() };
    }
    netkit::LogWrite(netkit::LogLevel::Warning, site.file, site.line, site.function, "request failed：ec:%d, em:%s",
        mine.result.error, mine.result.description.c_str());
}

} // namespace mtsdk
