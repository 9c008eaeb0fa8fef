#pragma once
// The inter-cut client: plays recorded media into a room through the inter-cut
// service, one blocking REST call per operation on "/liveondemandinfos/<room>"
// with the signed-in user's session id in the header "sid" and no other token.
// Each operation builds its own connection from the root's inter-cut URL, read
// at its start.
//
// Results: the HTTP status; -1 when no inter-cut URL is set (nothing sent, the
// last error unchanged); 0 when no reply came. The last error is kept per
// calling thread, as the meeting session's: (200, "OK"), (10001, the reader's
// text) for a 200 reply that does not read, the reply's error record after a
// refusal, (-1, why) without a reply.
//
// Before sending, the client writes the action word into the caller's body
// record: "play", "pause" and "resume" always, "stop", "seek" and "changehost"
// only where the caller left it empty; a query with an empty record URL asks
// for (and leaves in the caller's record) "all".

#include "meetsdk/mtsdk/last_result.h"
#include "meetsdk/mtsdk/records.h"

#include <string>

namespace mtsdk {

class MtClientContext;

class InterCutSession {
public:
    virtual ~InterCutSession() = default;

    virtual int Play(InterCutPlay& request, InterCutPlayRes& reply, int connectTimeout) = 0;
    virtual int Pause(InterCutPause& request, InterCutPauseRes& reply, int connectTimeout) = 0;
    virtual int Resume(InterCutResume& request, InterCutResumeRes& reply, int connectTimeout) = 0;
    virtual int Stop(InterCutStop& request, InterCutStopRes& reply, int connectTimeout) = 0;
    virtual int Query(InterCutQuery& request, InterCutQueryRes& reply, int connectTimeout) = 0;
    virtual int Seek(InterCutSeek& request, InterCutSeekRes& reply, int connectTimeout) = 0;
    virtual int ChangeOwner(InterCutChangeOwnerReq& request, InterCutChangeOwnerRes& reply, int connectTimeout) = 0;
    virtual const std::string& GetErrorCode() = 0;
    virtual const std::string& GetErrorDesc() = 0;

    // The name the meeting service facade uses.
    const std::string& GetErrorMessage() { return GetErrorDesc(); }
};

class InterCutSessionImpl final : public InterCutSession {
public:
    explicit InterCutSessionImpl(MtClientContext* root);
    InterCutSessionImpl(const InterCutSessionImpl&) = delete;
    InterCutSessionImpl& operator=(const InterCutSessionImpl&) = delete;

    int Play(InterCutPlay& request, InterCutPlayRes& reply, int connectTimeout) override;
    int Pause(InterCutPause& request, InterCutPauseRes& reply, int connectTimeout) override;
    int Resume(InterCutResume& request, InterCutResumeRes& reply, int connectTimeout) override;
    int Stop(InterCutStop& request, InterCutStopRes& reply, int connectTimeout) override;
    int Query(InterCutQuery& request, InterCutQueryRes& reply, int connectTimeout) override;
    int Seek(InterCutSeek& request, InterCutSeekRes& reply, int connectTimeout) override;
    int ChangeOwner(InterCutChangeOwnerReq& request, InterCutChangeOwnerRes& reply, int connectTimeout) override;
    const std::string& GetErrorCode() override;
    const std::string& GetErrorDesc() override;

    // The pool address of the inter-cut URL into addr and its TLS flag; false
    // and an empty addr when no URL is set.
    bool GetServerAddr(std::string& addr) const;
    // The calling thread's last error.
    ErrorRes LastError() { return m_last.Get(); }

private:
    template <class Reply>
    int Send(const char* function, const std::string& url, const char* method, const std::string& path,
        const std::string& body, Reply& reply, int connectTimeout);

    MtClientContext* m_root;
    LastResult m_last;
};

} // namespace mtsdk
