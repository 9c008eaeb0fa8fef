#include "login/meeting_seam.h"

#include <mutex>

namespace {

std::mutex g_seamLock;
StConferenceSeam g_conference; // guarded by g_seamLock
StScheduleSeam g_schedule;     // guarded by g_seamLock
StOptionsSeam g_options;       // guarded by g_seamLock
StLogOutSeam g_logOut;         // guarded by g_seamLock
StMediaSeam g_media;           // guarded by g_seamLock

// The hook is copied under the lock (its argument is only an address) and called after it.
template <class T>
T Copy(const T* hook)
{
    std::lock_guard lock(g_seamLock);
    return *hook;
}

} // namespace

void SetConferenceSeam(StConferenceSeam seam)
{
    std::lock_guard lock(g_seamLock);
    g_conference = std::move(seam);
}

void SetScheduleSeam(StScheduleSeam seam)
{
    std::lock_guard lock(g_seamLock);
    g_schedule = std::move(seam);
}

std::shared_ptr<IConferenceFactory> GetOrCreateConferenceFactory(CxBus* bus)
{
    auto hook = Copy(&g_conference.getOrCreate);
    return hook ? hook(bus) : nullptr;
}

std::shared_ptr<IConferenceFactory> ConferenceFactoryInstance()
{
    auto hook = Copy(&g_conference.instance);
    return hook ? hook() : nullptr;
}

std::shared_ptr<IConferenceDB> CurrentConferenceDB()
{
    std::shared_ptr<IConferenceFactory> factory = ConferenceFactoryInstance();
    return factory ? factory->GetConferenceDB() : nullptr;
}

std::shared_ptr<IScheduleFactory> ScheduleFactoryInstance()
{
    auto hook = Copy(&g_schedule.instance);
    return hook ? hook() : nullptr;
}

std::shared_ptr<IScheduleFactory> GetOrCreateScheduleFactory(CxBus* bus)
{
    auto hook = Copy(&g_schedule.getOrCreate);
    return hook ? hook(bus) : nullptr;
}

void ReleaseConferenceFactory()
{
    if (auto hook = Copy(&g_conference.release))
        hook();
}

void ReleaseScheduleFactory()
{
    if (auto hook = Copy(&g_schedule.release))
        hook();
}

ui::HWND ConferenceWindow()
{
    std::shared_ptr<IConferenceFactory> factory = ConferenceFactoryInstance();
    return factory ? factory->GetConferenceWnd() : 0;
}

ui::HWND ScheduleWindow()
{
    std::shared_ptr<IScheduleFactory> factory = ScheduleFactoryInstance();
    return factory ? factory->GetScheduleWnd() : 0;
}

void SetLogOutSeam(StLogOutSeam seam)
{
    std::lock_guard lock(g_seamLock);
    g_logOut = std::move(seam);
}

std::unique_ptr<ILogOutWindow> CreateLogOutWindow(bool quitProgram)
{
    auto hook = Copy(&g_logOut.create);
    return hook ? hook(quitProgram) : nullptr;
}

void SetMediaSeam(StMediaSeam seam)
{
    std::lock_guard lock(g_seamLock);
    g_media = std::move(seam);
}

void ReleaseMediaFactories()
{
    if (auto hook = Copy(&g_media.releaseFactories))
        hook();
}

void SetOptionsSeam(StOptionsSeam seam)
{
    std::lock_guard lock(g_seamLock);
    g_options = std::move(seam);
}

ui::HWND OpenOptionsWindow(ui::HWND owner, int32_t page)
{
    auto hook = Copy(&g_options.open);
    return hook ? hook(owner, page) : 0;
}

ui::HWND OptionsWindow()
{
    auto hook = Copy(&g_options.window);
    return hook ? hook() : 0;
}

ui::HWND OptionsDialog()
{
    auto hook = Copy(&g_options.dialog);
    return hook ? hook() : 0;
}

StNotificationPreferences& NotificationPreferences()
{
    static StNotificationPreferences preferences;
    return preferences;
}
