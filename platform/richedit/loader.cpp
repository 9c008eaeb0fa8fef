/*
 * Plays the part of a loaded library: a name yields a handle, and the handle with an entry name
 * yields a raw pointer for the caller to cast back to its real type. All lookups and changes share
 * one process-wide map behind one mutex, held while the map is read or changed and released before
 * an entry is used.
 */
#include "platform/richedit/loader.h"

#include "platform/richedit/engine.h"

#include <map>
#include <mutex>
#include <string>

namespace richedit {

namespace {

struct EntryTable {
    std::mutex lock;
    std::map<std::string, void*, std::less<>> entries;
};

// The engine is linked into this library, so its entries are there from the
// start, as the library's exports are once it is loaded.
EntryTable& Table()
{
    // Allocated once, on first use, and never deleted, so a lookup made while static objects are
    // destroyed at exit still finds a live mutex and map.
    static EntryTable* table = [] {
        auto* t = new EntryTable;
        t->entries[kCreateTextServicesEntry] = reinterpret_cast<void*>(&CreateTextServices);
        t->entries[kTextServicesIidEntry] = const_cast<sys::IID*>(&IID_ITextServices);
        return t;
    }();
    return *table;
}

// One handle value stands for the one library.
TextServicesModuleTag* ModuleHandle()
{
    static char tag;
    return reinterpret_cast<TextServicesModuleTag*>(&tag);
}

// Folds ASCII A to Z only, so "RICHED20.DLL" matches; other characters must be equal.
bool SameNameAnyCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

HMODULE LoadTextServicesModule(std::u16string_view name)
{
    return SameNameAnyCase(name, kTextServicesModule) ? ModuleHandle() : nullptr;
}

void* GetTextServicesEntry(HMODULE module, std::string_view name)
{
    if (module != ModuleHandle())
        return nullptr;
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(name);
    return it == t.entries.end() ? nullptr : it->second;
}

void FreeTextServicesModule(HMODULE) {}

void SetTextServicesEntry(std::string_view name, void* entry)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    // A null entry removes the name, so null from a lookup means missing.
    if (entry)
        t.entries[std::string(name)] = entry;
    else
        t.entries.erase(std::string(name));
}

void RegisterTextServicesEntries()
{
    // Both calls lock the table themselves, and std::mutex is not recursive, so hold no lock here.
    SetTextServicesEntry(kCreateTextServicesEntry, reinterpret_cast<void*>(&CreateTextServices));
    SetTextServicesEntry(kTextServicesIidEntry, const_cast<sys::IID*>(&IID_ITextServices));
}

void ClearTextServicesEntries()
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    t.entries.clear();
}

} // namespace richedit
