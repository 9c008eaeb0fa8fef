/*
 * Joins the platform's crash hooks to one process-wide callback pointer: the filter passes a crash
 * to the object registered at that moment and returns the flag left in the request.
 */
#include "uilib/base/seh_hooks.h"

#include "uilib/base/text.h"

#include <atomic>

#include <sys/stat.h>

namespace {

std::atomic<ISehCallBack*> g_callback { nullptr };

} // namespace

SehHookSet::SehHookSet()
{
    sys::SetCrashCallback([](const sys::CrashInfo& crash) { SehCrashFilter(crash); });
    sys::InstallCrashHooks();
}

SehHookSet::~SehHookSet()
{
    sys::UninstallCrashHooks();
}

void RegisterSehCallback(ISehCallBack* callback)
{
    g_callback = callback;
}

// Writes nothing itself: it succeeds only if the requested path is the crash's own and that file
// has content.
bool WriteMiniDump(const SehDumpRequest& request, const SehCrash* crash)
{
    if (!crash || request.path.empty())
        return false;
    struct stat st {};
    return UiLib::WideToUtf8(request.path) == crash->dumpPath && ::stat(crash->dumpPath.c_str(), &st) == 0 && st.st_size > 0;
}

bool SehCrashFilter(const SehCrash& crash)
{
    SehDumpRequest request;
    if (ISehCallBack* callback = g_callback.load())
        callback->OnCrash(&crash, request);
    return request.continueSearch;
}
