/*
 * Keeps two process-wide hooks, a factory for the statistics poller and a switch for the speech
 * component, behind one mutex. Setting a hook replaces the earlier one; using it copies it under
 * the lock and calls the copy after the lock is released. With no factory set, or one that returns
 * null, the caller gets a poller that does nothing, never a null pointer.
 */
#include "conference/session/side_hooks.h"

#include <mutex>

namespace {

// Answers empty records until the statistics window's track gives a poller.
class NoConnectionDetail final : public IConnectionDetail {
public:
    void SetName(const std::string&) override { }
    void Restart(std::shared_ptr<owt::conference::ConferenceClient>) override { }
    void StopAndJoin() override { }
    void Clear() override { }
    StStreamDetail LocalPublication() override { return {}; }
    StStreamDetail MixSubscription() override { return {}; }
    StStreamDetail DesktopPublication() override { return {}; }
    StStreamDetail DesktopSubscription() override { return {}; }
};

std::mutex g_hookMutex;
ConnectionDetailMaker g_detailMaker;
SpeechMeetingSwitch g_speechSwitch;

} // namespace

void SetConnectionDetailMaker(ConnectionDetailMaker maker)
{
    std::lock_guard lock(g_hookMutex);
    g_detailMaker = std::move(maker);
}

std::unique_ptr<IConnectionDetail> MakeConnectionDetail()
{
    ConnectionDetailMaker maker;
    {
        std::lock_guard lock(g_hookMutex);
        maker = g_detailMaker;
    }
    // Called outside the lock, since std::mutex is not recursive and a maker that sets a hook
    // would deadlock.
    std::unique_ptr<IConnectionDetail> made = maker ? maker() : nullptr;
    if (!made)
        made = std::make_unique<NoConnectionDetail>();
    made->SetName("GetReportFromOWT");
    return made;
}

void SetSpeechMeetingSwitch(SpeechMeetingSwitch hook)
{
    std::lock_guard lock(g_hookMutex);
    g_speechSwitch = std::move(hook);
}

void TellSpeechMeetingSwitch(bool inMeeting)
{
    SpeechMeetingSwitch hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_speechSwitch;
    }
    if (hook)
        hook(inMeeting);
}
