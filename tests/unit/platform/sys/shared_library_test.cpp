// Our own libraries are opened by full path only; the loader's reason is kept.
#include "platform/sys/shared_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(SharedLibrary, OnlyAFullPathOpensAndAFailureSaysWhy)
{
    struct Row {
        const char* what;
        std::string path;
        const char* error; // a part of the reason
    } rows[] = {
        { "no path", "", "not a full path" },
        { "a bare name is not searched for", "libc.so.6", "not a full path: \"libc.so.6\"" },
        { "a relative path", "DazaRuroza/libPhonara.so", "not a full path" },
        { "a missing file", "/nonexistent/DazaRuroza/libPhonara.so", "/nonexistent/DazaRuroza/libPhonara.so" },
        { "not a library", "/etc/hostname", "/etc/hostname" },
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_EQ(sys::OpenSharedLibrary(row.path, &error), nullptr) << row.what;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.what << ": " << error;
    }
}

TEST(SharedLibrary, OnePathGivesOneHandleAndItsSymbols)
{
    // The C library, found by the loader's own record of where it came from.
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::dladdr), &info), 0);
    const std::string path = info.dli_fname;
    ASSERT_EQ(path.front(), '/') << path;
    std::string error;
    sys::SharedLibrary* first = sys::OpenSharedLibrary(path, &error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(sys::OpenSharedLibrary(path), first);
    EXPECT_EQ(sys::FindSharedLibrarySymbol(first, "dladdr"), dlsym(RTLD_DEFAULT, "dladdr"));
    EXPECT_EQ(sys::FindSharedLibrarySymbol(first, "no_such_symbol_here"), nullptr);
    EXPECT_EQ(sys::FindSharedLibrarySymbol(nullptr, "dladdr"), nullptr);
}

} // namespace
