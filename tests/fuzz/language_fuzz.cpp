// Language files and INI-like texts: UTF-16LE as the program's resources hold
// them, and the same bytes read as a UTF-8 file.
#include "app/ini_section.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CxIniSection table;
    table.Load(std::wstring(L"/nonexistent/lang.ini"), std::wstring(L"common"));
    table.LoadBuffer(data, size);
    table.Get(L"TITLE");
    for (const auto& [key, text] : table.Entries())
        (void)text.size();

    static const std::string path = "/tmp/corvana-fuzz-ini-" + std::to_string(::getpid()) + ".ini";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        CxIniSection file;
        file.Load(path, std::string("end"));
        file.Get(L"key");
        std::remove(path.c_str());
    }
    return 0;
}
