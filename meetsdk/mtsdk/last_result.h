#pragma once
// The last result of a meeting-side client, kept per calling thread: a caller
// reads the code and description right after its own operation and sees that
// operation's outcome, whatever other threads ran meanwhile. The references
// the getters return stay valid while the client lives; each belongs to the
// calling thread. Also the steps of a request's outcome that every client
// shares: reading a 200 reply, and a refusal or no reply.

#include "meetsdk/mtsdk/records/room.h"

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace netkit {
class JsonNode;
}

namespace mtsdk {

class NetWorker;

// Where a client's warning comes from: its lines name the client's source file,
// line and operation, not this helper's.
struct LogSite {
    const char* file;
    int line;
    const char* function;
};
#define MTSDK_HERE(function) ::mtsdk::LogSite { __FILE__, __LINE__, function }

class LastResult {
public:
    ErrorRes Get();
    void Set(int32_t code, std::string description);
    // The code as decimal text, refreshed now.
    const std::string& CodeText();
    const std::string& Description();

    // (200, "OK") after a read that succeeded; otherwise the warning
    // "parse Json error：..." and (10001, the reader's text).
    void SetReadOutcome(const LogSite& site, const ReadResult& read);
    // A refusal (status above 0): the reply's error record as far as it reads,
    // from (0, "") on. No reply (0 or less): the worker's code and text. Then
    // the warning "request failed：...".
    void SetFailure(const LogSite& site, int status, const netkit::JsonNode& reply, const NetWorker& worker);

private:
    struct Entry {
        ErrorRes result;
        std::string codeText;
    };
    Entry& Mine();

    // The map, not its entries: each entry belongs to its thread. A thread id that
    // the system hands out again starts from what the ended thread left.
    std::mutex m_mutex;
    std::map<std::thread::id, Entry> m_entries;
};

} // namespace mtsdk
