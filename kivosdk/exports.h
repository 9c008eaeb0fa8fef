#pragma once
// Functions the SDK exports to the rest of the program: the one-time start-up
// (SdkInit, kivo_global_init, sdk_global.h), the root object, bare store
// objects, and one HTTP POST for callers outside the SDK (the log upload).

#include "kivosdk/db/db_session.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <cstdint>
#include <memory>
#include <string>

// A new root object; null when it cannot be allocated.
std::unique_ptr<KivoSdk::IKivoSdk> kivo_create_sdk();
// kivo_global_init, then kivo_create_sdk.
std::unique_ptr<KivoSdk::IKivoSdk> kivo_init_and_create_sdk();
// Ends the root object (its stores closed first); null is ignored.
void kivo_destry_sdk(std::unique_ptr<KivoSdk::IKivoSdk> sdk);

// A new store object on each call, independent of GetDbSession's (they share
// only the SQLite library path).
std::unique_ptr<KivoSdk::IDbSession> kivo_create_dbsdk();
void kivo_destry_dbsdk(std::unique_ptr<KivoSdk::IDbSession> db);

// POSTs body to path on server ("host[:port]", "http://..." for plain HTTP,
// TLS otherwise, port 443 or 80 when none is given). The reply's body goes to
// reply whatever its status. The HTTP status, or -1 for an empty server or
// when no reply came.
int32_t HttpRequest(const std::string& server, const std::string& path, const std::string& body, std::string& reply);
