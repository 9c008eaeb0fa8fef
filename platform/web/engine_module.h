#pragma once
// The engines by file name, as the web-view control loads them: "CxWke.dll"
// opens the WebKitGTK engine, a name a test registered opens that engine (the
// fake), any other name opens nothing. An opened engine is a table of its C
// entry points by name (wke.h gives their signatures); a name the table lacks
// answers null, so the caller takes its path for a missing function. The
// registry is locked; entries are called after the lookup, outside the lock.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

inline constexpr wchar_t kWebKitEngineFile[] = L"CxWke.dll";

struct EngineModuleTag;
using HMODULE = EngineModuleTag*;

using EngineEntry = std::pair<std::string, void*>;

// Null for a name no engine answers to (any case of a registered name opens it).
HMODULE LoadEngineModule(const std::wstring& fileName);
void* GetEngineProc(HMODULE module, std::string_view name);

// Puts an engine under a file name, replacing one there; empty entries remove it.
void RegisterEngine(const std::wstring& fileName, std::vector<EngineEntry> entries);

// The entries every engine shares (script values, the view's callbacks and
// the operations the view object answers); an engine adds its own
// wkeInitializeEx and wkeCreateWebView.
std::vector<EngineEntry> SharedEntries();

} // namespace web
