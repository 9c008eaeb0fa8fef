/*
 * Keeps named bundles of embedded bytes and finds an entry by module handle, type and id.
 * Registration copies names and types but only views the bytes, so the data must outlive every use
 * of the registry. All three public functions lock the one registry, and bundles are never
 * removed, so a handle stays valid once given out.
 */
#include "platform/sys/resources.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sys {

namespace {

std::string UpperAscii(std::string_view text)
{
    std::string out(text);
    // toupper is undefined for negative values other than EOF, hence the cast of characters above
    // 127.
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

struct Bundle {
    std::string name;
    std::map<std::pair<std::string, int>, std::span<const unsigned char>> entries;
};

struct Registry {
    std::mutex mutex;
    std::vector<std::unique_ptr<Bundle>> bundles; // handle = index + 1
    ModuleHandle program { 0 };
};

// Built on first use, so bundles may register from static initialisers.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

ModuleHandle RegisterResourceBundle(std::string_view name, std::span<const ResourceEntry> entries, bool programBundle)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // A name already present returns its first handle; the new entries and programBundle are then
    // ignored.
    for (size_t i = 0; i < r.bundles.size(); ++i) {
        if (r.bundles[i]->name == name)
            return static_cast<ModuleHandle>(i + 1);
    }
    auto bundle = std::make_unique<Bundle>();
    bundle->name = std::string(name);
    // emplace keeps the first of two entries with the same id whose types differ at most in case.
    for (const ResourceEntry& e : entries)
        bundle->entries.emplace(std::make_pair(UpperAscii(e.type), e.id), std::span(e.data, e.size));
    r.bundles.push_back(std::move(bundle));
    // The size after the insertion is index + 1, so the first bundle gets 1 and 0 stays free for
    // none.
    auto handle = static_cast<ModuleHandle>(r.bundles.size());
    if (programBundle && r.program == 0)
        r.program = handle;
    return handle;
}

std::optional<ModuleHandle> FindResourceModule(std::string_view name)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < r.bundles.size(); ++i) {
        if (r.bundles[i]->name == name)
            return static_cast<ModuleHandle>(i + 1);
    }
    return std::nullopt;
}

std::optional<std::span<const unsigned char>> FindResource(ModuleHandle module, std::string_view type, int id)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (module == kProgramModule)
        module = r.program;
    // module is 0 here if the program's bundle was asked for but none was registered.
    if (module == 0 || module > r.bundles.size())
        return std::nullopt;
    const Bundle& bundle = *r.bundles[module - 1];
    auto it = bundle.entries.find(std::make_pair(UpperAscii(type), id));
    if (it == bundle.entries.end())
        return std::nullopt;
    return it->second;
}

} // namespace sys
