#include "platform/sys/shared_library.h"

#include <dlfcn.h>
#include <mutex>

namespace sys {

namespace {

// dlerror's text is per thread but is also cleared by any other dl call of
// this thread; one lock keeps the call and its text together.
std::mutex& LoaderMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

SharedLibrary* OpenSharedLibrary(const std::string& path, std::string* error)
{
    if (path.empty() || path.front() != '/') {
        if (error)
            *error = "not a full path: \"" + path + "\"";
        return nullptr;
    }
    std::lock_guard lock(LoaderMutex());
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* text = dlerror();
        *error = text ? text : "cannot open " + path;
    }
    return static_cast<SharedLibrary*>(handle);
}

void* FindSharedLibrarySymbol(SharedLibrary* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    std::lock_guard lock(LoaderMutex());
    return dlsym(library, name);
}

} // namespace sys
