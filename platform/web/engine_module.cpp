#include "platform/web/engine_module.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>

namespace web {

// In webkit_engine.cpp.
std::vector<EngineEntry> WebKitEntries();

struct EngineModuleTag {
    std::map<std::string, void*, std::less<>> entries;
};

namespace {

struct Registry {
    std::mutex lock;
    // Modules stay alive for the process: a handle given out never dangles.
    std::map<std::wstring, std::shared_ptr<EngineModuleTag>> engines;
    std::vector<std::shared_ptr<EngineModuleTag>> retired;
};

Registry& TheRegistry()
{
    static Registry* r = new Registry;
    return *r;
}

std::wstring Fold(std::wstring name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return name;
}

std::shared_ptr<EngineModuleTag> Make(std::vector<EngineEntry> entries)
{
    auto m = std::make_shared<EngineModuleTag>();
    for (auto& [name, proc] : entries)
        m->entries[name] = proc;
    return m;
}

} // namespace

void RegisterEngine(const std::wstring& fileName, std::vector<EngineEntry> entries)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::wstring key = Fold(fileName);
    if (auto it = r.engines.find(key); it != r.engines.end()) {
        r.retired.push_back(it->second);
        r.engines.erase(it);
    }
    if (!entries.empty())
        r.engines[key] = Make(std::move(entries));
}

HMODULE LoadEngineModule(const std::wstring& fileName)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::wstring key = Fold(fileName);
    auto it = r.engines.find(key);
    if (it == r.engines.end() && key == Fold(kWebKitEngineFile))
        it = r.engines.emplace(key, Make(WebKitEntries())).first;
    return it == r.engines.end() ? nullptr : it->second.get();
}

void* GetEngineProc(HMODULE module, std::string_view name)
{
    if (!module)
        return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = module->entries.find(name);
    return it == module->entries.end() ? nullptr : it->second;
}

} // namespace web
