#pragma once
// Small SDK routines shared by the root object, its parts and the store: the
// mapping of the service's reply statuses to the SDK's error codes, composite
// keys, JSON and column readers, the server address rule, text replacement,
// a scoped lock, dated texts and the SDK's one-time start-up. Stateless; any
// thread.

#include "platform/netkit/json.h"
#include "platform/netkit/sqlite_db.h"

#include <cstdint>
#include <string>

namespace KivoSdk {

class IKivoSdk;

// The column as text; empty for NULL or an index beyond the row (which the
// binding logs). Never null.
std::string FieldOrEmpty(const netkit::SqlRow& row, size_t index);
inline std::string ColumnText(const netkit::SqlRow& row, size_t index) { return FieldOrEmpty(row, index); }

// The key of a roster item or a conversation: "id::cid::type" (users 1,
// departments 7, sessions their session type).
std::string MakeRosterKey(const std::string& id, const std::string& cid, int32_t type);
inline void MakeRosterKey(std::string& out, const std::string& id, const std::string& cid, int32_t type)
{
    out = MakeRosterKey(id, cid, type);
}
inline std::string MakeItemKey(const std::string& id, const std::string& cid, int32_t type)
{
    return MakeRosterKey(id, cid, type);
}

// Reply checks: true for "status" 200 (0 when absent); otherwise the code of
// the check's table goes to the calling thread's error record and false
// comes back. The first two pass the reply's "info" as the error text.
bool CheckServerReply(IKivoSdk* root, const netkit::JsonNode* reply);   // location replies
bool CheckLoginReply(IKivoSdk* root, const netkit::JsonNode* reply);    // login server
bool CheckUserdataReply(IKivoSdk* root, const netkit::JsonNode* reply); // user data
bool CheckServiceReply(IKivoSdk* root, const netkit::JsonNode* reply);
bool CheckChannelLoginStatus(IKivoSdk* root, int64_t status, const std::string& text);
// The same on a whole reply: "status" and "info" are the first members of
// that name at any depth (a reply that did not parse has neither).
bool CheckServerReply(IKivoSdk* root, const netkit::JsonDocument& reply);
bool CheckLoginReply(IKivoSdk* root, const netkit::JsonDocument& reply);

// The error code of each check for a status; 0 for 200.
int32_t ServerReplyCode(int64_t status);
int32_t LoginReplyCode(int64_t status);
int32_t UserdataReplyCode(int64_t status);
int32_t ChannelLoginCode(int64_t status);
int32_t ServiceReplyCode(int64_t status);

// A number node's value; 0 for null or a node of another type.
int64_t JsonInt64(const netkit::JsonNode* node);
// A node's text; empty for null.
std::string JsonText(const netkit::JsonNode* node);
const std::string* JsonTextOrNull(const netkit::JsonNode* node);

std::string Int64Text(int64_t value);

// A server address as "host:port" with its transport. The scheme at the
// start decides, in any letter case: "http://" is plain, "https://" or none
// is TLS. Without a port, 443 (TLS) or 80 (plain) is added.
void NormalizeServerAddress(std::string& address, bool& secure);

// Replaces every occurrence of from, never searching inside an inserted
// replacement. Returns -1 (no further occurrence); an empty from changes nothing.
int ReplaceAll(std::string& text, const std::string& from, const std::string& to);
int ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to);

template <class Lock>
class ScopedLock {
public:
    explicit ScopedLock(Lock& lock)
        : m_lock(lock)
    {
        m_lock.lock();
    }
    ~ScopedLock() { m_lock.unlock(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    Lock& m_lock;
};

// The local time of now (the wall clock of platform/sys) plus offset seconds,
// formatted with strftime. Always true.
bool FormatTimeFromNow(const char* format, std::string& out, int64_t offset);

// How many times the start-up has run in this process (for tests).
int GlobalSetupRuns();

} // namespace KivoSdk

// File names of libraries the SDK once loaded; kept for callers, not used.
struct st_sdk_libs {
    std::string lib1;
    std::string lib2;
    std::string lib3;
};

// Start-up of the SDK, each once per process (a flag of its own each). Must run
// before the store renders its first statement. Always true.
bool kivo_global_init();
bool SdkInit(const st_sdk_libs& libs = {});
