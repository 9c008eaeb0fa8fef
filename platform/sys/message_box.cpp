/*
 * Passes each message box request to the installed hook, or logs it and answers at once when there
 * is none.
 */
#include "platform/sys/message_box.h"

#include "platform/sys/output.h"

#include <memory>
#include <mutex>

namespace sys {
namespace {

std::mutex g_hookMutex;
std::shared_ptr<MessageBoxHook> g_hook;

} // namespace

int ShowMessageBox(const MessageBoxRequest& request)
{
    std::shared_ptr<MessageBoxHook> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_hook;
    }
    // Called on the local copy with the mutex released, so a hook may itself show a box or replace
    // the hook.
    if (hook)
        return (*hook)(request);
    OutputDebugText("[message box] " + request.caption + ": " + request.text + "\r\n");
    // The low four bits hold the button set: 0x34 (yes/no with a warning icon) gives 4, hence
    // kIdYes.
    return (request.flags & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    std::lock_guard lock(g_hookMutex);
    MessageBoxHook previous = g_hook ? *g_hook : MessageBoxHook {};
    g_hook = hook ? std::make_shared<MessageBoxHook>(std::move(hook)) : nullptr;
    return previous;
}

} // namespace sys
