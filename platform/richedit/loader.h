#pragma once
// The stand-in for the rich-edit library the host loads by name: a process
// table of its entries by name ("CreateTextServices", "IID_ITextServices").
// The engine's entries are in it from the start; tests empty it to see the
// host take the path it takes when the library or its entry is missing, and
// fill it again with RegisterTextServicesEntries (engine.h). The table is
// locked; callers get the entry out and call it after.

#include <string_view>

namespace richedit {

inline constexpr char16_t kTextServicesModule[] = u"riched20.dll";
inline constexpr char kCreateTextServicesEntry[] = "CreateTextServices";
inline constexpr char kTextServicesIidEntry[] = "IID_ITextServices";

struct TextServicesModuleTag;
using HMODULE = TextServicesModuleTag*;

// A module handle for the library's name (any case), null for another name.
HMODULE LoadTextServicesModule(std::u16string_view name);
// The entry by name, null when the table lacks it or the handle is not ours.
void* GetTextServicesEntry(HMODULE module, std::string_view name);
void FreeTextServicesModule(HMODULE module);

// Filling and emptying the table, for tests.
void SetTextServicesEntry(std::string_view name, void* entry);
void ClearTextServicesEntries();

} // namespace richedit
