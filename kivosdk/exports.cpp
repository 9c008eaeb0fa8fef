/*
 * Creates and ends the SDK's root and store objects behind their interfaces, so callers need no
 * concrete class, and sends single blocking HTTP POSTs.
 */
#include "kivosdk/exports.h"

#include "kivo/http_post_client.h"
#include "kivosdk/cx_sdk.h"
#include "kivosdk/db/kivodbsdk.h"

#include <new>

std::unique_ptr<KivoSdk::IKivoSdk> kivo_create_sdk()
{
    // Plain new would throw when memory runs out; the nothrow form yields null, which the
    // unique_ptr passes on to the caller.
    return std::unique_ptr<KivoSdk::IKivoSdk>(new (std::nothrow) KivoSdk::CxSdk());
}

std::unique_ptr<KivoSdk::IKivoSdk> kivo_init_and_create_sdk()
{
    kivo_global_init();
    return kivo_create_sdk();
}

void kivo_destry_sdk(std::unique_ptr<KivoSdk::IKivoSdk> sdk)
{
    sdk.reset();
}

std::unique_ptr<KivoSdk::IDbSession> kivo_create_dbsdk()
{
    return std::unique_ptr<KivoSdk::IDbSession>(new (std::nothrow) KivoSdk::kivodbsdk());
}

void kivo_destry_dbsdk(std::unique_ptr<KivoSdk::IDbSession> db)
{
    db.reset();
}

int32_t HttpRequest(const std::string& server, const std::string& path, const std::string& body, std::string& reply)
{
    if (server.empty())
        return -1;
    // Copied because the normalizing call may change its arguments; secure starts as TLS and then
    // selects the transport below.
    std::string address = server;
    bool secure = true;
    KivoSdk::NormalizeServerAddress(address, secure);
    http_request request;
    request.set_server(address);
    request.set_url(path);
    return request.request_post(body, reply, secure);
}
