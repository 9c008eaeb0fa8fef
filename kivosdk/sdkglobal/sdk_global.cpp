#include "kivosdk/sdkglobal/sdk_global.h"

#include <mutex>

namespace KivoSdk {

std::string FieldOrEmpty(const netkit::SqlRow& row, size_t index)
{
    return row.FieldOrEmpty(index);
}

namespace {

// The kit renders bound texts in SQLite's quoting (single quotes, inner quotes
// doubled) for the whole process, and its sockets need no set-up here, so the
// start-up only has to happen once.
void GlobalInitBody() {}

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
