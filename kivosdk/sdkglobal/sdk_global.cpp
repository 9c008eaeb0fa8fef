#include "kivosdk/sdkglobal/sdk_global.h"

#include "platform/netkit/http_client.h"

#include <mutex>

namespace KivoSdk {

std::string FieldOrEmpty(const netkit::SqlRow& row, size_t index)
{
    return row.FieldOrEmpty(index);
}

std::string MakeRosterKey(const std::string& id, const std::string& cid, int32_t type)
{
    return id + "::" + cid + "::" + std::to_string(type);
}

namespace {

// The kit's network layer is set up once; its query object always renders
// bound texts in SQLite's quoting (single quotes, inner quotes doubled), so
// there is no quoting to switch.
void GlobalInitBody()
{
    netkit::NetInit();
}

} // namespace

} // namespace KivoSdk

bool kivo_global_init()
{
    static std::once_flag once;
    std::call_once(once, KivoSdk::GlobalInitBody);
    return true;
}

bool SdkInit()
{
    static std::once_flag once;
    std::call_once(once, KivoSdk::GlobalInitBody);
    return true;
}
