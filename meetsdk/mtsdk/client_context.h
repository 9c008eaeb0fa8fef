#pragma once
// MtClientContext: what the service clients of one root read from it: the
// signed-in user and the services' base URLs. The root owns it and sets it; a
// client copies a value at the start of each operation, so a change takes
// effect with the next one. The values sit behind the client state lock
// (client_state.h): the plain readers and setters take it, the ...Locked
// readers are for a caller that holds it already to read a value together with
// its own state.

#include <string>

namespace mtsdk {

// The signed-in user of the meeting service.
struct MtAccount {
    std::string uid; // user id in the collaboration service
    std::string cid; // company id
    std::string sid; // session id of the collaboration service's login
    std::string reserved; // set empty by callers; nothing reads it

    bool operator==(const MtAccount&) const = default;
};

class MtClientContext {
public:
    void SetAccount(const MtAccount& account);
    MtAccount GetAccount() const;
    void SetMeetServer(const std::string& url);
    std::string GetMeetServer() const;
    void SetInterCutServer(const std::string& url);
    std::string GetInterCutServer() const;
    void SetDocServer(const std::string& url);
    std::string GetDocServer() const;
    void SetApiServer(const std::string& url);
    std::string GetApiServer() const;

    // With ClientStateMutex() held by the caller.
    const MtAccount& AccountLocked() const { return m_account; }
    const std::string& MeetServerLocked() const { return m_meetServer; }

private:
    MtAccount m_account;
    std::string m_meetServer;
    std::string m_interCutServer;
    std::string m_docServer;
    std::string m_apiServer;
};

} // namespace mtsdk
