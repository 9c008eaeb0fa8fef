#include "kivosdk/exports.h"

#include "kivosdk/db/kivodbsdk.h"

std::unique_ptr<KivoSdk::IDbSession> kivo_create_dbsdk()
{
    return std::make_unique<KivoSdk::kivodbsdk>();
}
