/*
 * Keeps the room client's settings for the whole process: two strings behind one mutex, and the
 * mirror flag in an atomic of its own. The getters return copies, so no caller holds a reference
 * that another thread may rewrite.
 */
#include "owtroomclient/room_settings.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace {

struct Settings {
    std::mutex mutex;
    std::string stun;
    std::optional<std::string> library; // unset: beside the program
};

Settings& TheSettings()
{
    static Settings settings;
    return settings;
}

// A byte, as the renderers take it.
std::atomic<uint8_t> g_mirror { 0 };

} // namespace

void SetStunServerAddress(const std::string& address)
{
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().stun = address;
}

std::string GetStunServerAddress()
{
    std::lock_guard lock(TheSettings().mutex);
    return TheSettings().stun;
}

void SetAudioEffectLibraryPath(const std::string& path)
{
    std::lock_guard lock(TheSettings().mutex);
    TheSettings().library = path;
}

std::string GetAudioEffectLibraryPath()
{
    {
        std::lock_guard lock(TheSettings().mutex);
        // An empty path that was set counts as set and is returned as it is.
        if (TheSettings().library)
            return *TheSettings().library;
    }
    // No separator is added, so the folder must already end in one.
    return UiLib::WideToUtf8(UiLib::GetModuleDir()) + "DazaRuroza/libPhonara.so";
}

void SetMirrorFlag(bool mirror) { g_mirror.store(mirror ? 1 : 0); }

bool GetMirrorFlag() { return g_mirror.load() != 0; }
