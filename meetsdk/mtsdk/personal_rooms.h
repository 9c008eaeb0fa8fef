#pragma once
// The product-API client of the user's personal fixed room: set it up, query
// it, lock it. One blocking REST call per operation under "/meet/personalFixed"
// on the root's product-API URL, read at its start; the caller's token goes in
// the header "token" and nowhere else.
//
// Results: the HTTP status; -1 when no product-API URL is set (nothing sent,
// the last error unchanged); 0 when no reply came. The client judges by the
// HTTP status alone: a reply's own status member is the caller's to read. The
// last error is kept per calling thread, as the meeting session's.

#include "meetsdk/mtsdk/last_result.h"
#include "meetsdk/mtsdk/records.h"

#include <string>

namespace mtsdk {

class MtClientContext;

class Corvanaapi {
public:
    virtual ~Corvanaapi() = default;

    virtual std::string Reserved1() { return {}; }
    virtual int PersonalFixed(const PersonalFixedReq& request, PersonalFixedRes& reply, int connectTimeout) = 0;
    // GET without a body: the request's data is not sent.
    virtual int QueryPersonalFixed(const QueryPersonalFixedReq& request, QueryPersonalFixedRes& reply,
        int connectTimeout) = 0;
    virtual int LockPersonalFixed(const LockPersonalFixedReq& request, LockPersonalFixedRes& reply,
        int connectTimeout) = 0;
    virtual void Reserved5() { }
    virtual const std::string& GetErrorCode() = 0;
    virtual const std::string& GetErrorDesc() = 0;

    // The name the meeting service facade uses.
    const std::string& GetErrorMessage() { return GetErrorDesc(); }
};

class CorvanaapiImpl final : public Corvanaapi {
public:
    explicit CorvanaapiImpl(MtClientContext* root);
    CorvanaapiImpl(const CorvanaapiImpl&) = delete;
    CorvanaapiImpl& operator=(const CorvanaapiImpl&) = delete;

    int PersonalFixed(const PersonalFixedReq& request, PersonalFixedRes& reply, int connectTimeout) override;
    int QueryPersonalFixed(const QueryPersonalFixedReq& request, QueryPersonalFixedRes& reply,
        int connectTimeout) override;
    int LockPersonalFixed(const LockPersonalFixedReq& request, LockPersonalFixedRes& reply,
        int connectTimeout) override;
    const std::string& GetErrorCode() override;
    const std::string& GetErrorDesc() override;
    virtual int Reserved8(int32_t, int32_t, int32_t) { return 0; }

    // The pool address of the product-API URL into addr and its TLS flag; false
    // and an empty addr when no URL is set.
    bool GetServerAddr(std::string& addr) const;
    ErrorRes LastError() { return m_last.Get(); }

private:
    template <class Reply>
    int Send(const char* function, const std::string& url, const char* method, const char* path, std::string body,
        const std::string& token, Reply& reply, int connectTimeout);

    MtClientContext* m_root;
    LastResult m_last;
};

} // namespace mtsdk
