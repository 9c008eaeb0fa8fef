/*
 * Hands a web address to xdg-open, or to an installed hook in its place. The address check comes
 * before both, so a hook gets only addresses that passed it.
 */
#include "platform/sys/browser.h"

#include "platform/sys/process.h"

#include <cstdlib>
#include <mutex>
#include <sstream>

#include <unistd.h>

namespace sys {

namespace {

std::mutex g_hookLock;
std::function<void(const std::string&)> g_hook; // guarded by g_hookLock

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return text.size() > i;
}

} // namespace

bool IsWebAddress(const std::string& address)
{
    if (address.find_first_of("\r\n") != std::string::npos)
        return false;
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

bool OpenInBrowser(const std::string& address)
{
    if (!IsWebAddress(address))
        return false;
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(g_hookLock);
        // Copied so that the hook runs without the lock and may itself call SetBrowserHook.
        hook = g_hook;
    }
    if (hook) {
        hook(address);
        return true;
    }
    const std::string opener = FindProgram("xdg-open");
    if (opener.empty())
        return false;
    // The handle is dropped at once: the process layer reaps the child when it ends.
    return Process::Start(opener, { address }) != nullptr;
}

void SetBrowserHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(g_hookLock);
    g_hook = std::move(hook);
}

} // namespace sys
