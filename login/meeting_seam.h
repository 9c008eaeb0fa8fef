#pragma once
// What the login model, the schedule model and the login windows ask of the
// meeting core and of the home schedule, both built later in the tree. Each
// fills its half of the seam when it lands (SetConferenceSeam,
// SetScheduleSeam); until then every accessor answers "none" (an empty
// pointer, a null handle) and the callers take their no-meeting branches.
//
// The factories, models and windows behind the seam belong to "UiThread" and
// are called there only. The hooks themselves are set at start-up and may be
// read from any thread, so they are guarded; a hook is called after the
// guard is released.

#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "uilib/bus.h"

#include "platform/ui/types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace WMtSdk {
class IWinMtAdapter;
}
class ScheduleDB;

// Why the meeting is left; the argument of "event/id/ui/conference/quitconference".
enum class QuitHint : int32_t {
    KickedOut = 1033,
};

// The meeting role of the host.
inline constexpr int32_t kMeetingRoleHost = 769;

// The model of the running meeting.
class IConferenceDB {
public:
    using EnterDone = std::function<void()>;
    // The service's code as a decimal text, then its message.
    using EnterFailed = std::function<void(const std::string& code, const std::string& message)>;

    virtual ~IConferenceDB() = default;

    // Empty while no meeting runs.
    virtual std::string GetRoomId() = 0;
    // The local participant: text1 the user id, text2 the company id.
    virtual KivoSdk::st_iteminfo GetSelfInfo() = 0;
    virtual int32_t GetRole() = 0;
    // Null when the user is no member; the member's state may be written through it.
    virtual KivoSdk::DbGroupUser* FindMember(const std::string& cid, const std::string& uid) = 0;
    // Marks an invited member as not having answered.
    virtual void MarkNoAnswer(const KivoSdk::DbGroupUser& member) = 0;
    // The display name of a participant by "<company id>/<user id>"; empty when none.
    virtual std::string GetParticipantName(const std::string& key) = 0;
    // Joins a meeting; exactly one of the two callables runs, later, on "UiThread".
    virtual void EnterRoom(const std::wstring& user, const std::wstring& meetingId, bool option, EnterDone done,
        EnterFailed failed)
        = 0;
    virtual void SetCreatedRoom(const bool& created) = 0;
    virtual void SetRoomId(const std::string& roomId) = 0;
    // Empty before the model has set up its meeting-service adapter.
    virtual std::shared_ptr<WMtSdk::IWinMtAdapter> GetMtAdapter() = 0;
};

// The one meeting factory of the process: the meeting model, window and controller.
class IConferenceFactory {
public:
    virtual ~IConferenceFactory() = default;
    // Empty while no meeting model exists.
    virtual std::shared_ptr<IConferenceDB> GetConferenceDB() = 0;
    // Null while there is no meeting window.
    virtual ui::HWND GetConferenceWnd() = 0;
    // Has the meeting controller refresh its session after a reconnect; nothing without one.
    virtual void RefreshAfterReconnect() = 0;
};

// The one home-schedule factory of the process.
class IScheduleFactory {
public:
    virtual ~IScheduleFactory() = default;
    virtual std::shared_ptr<ScheduleDB> GetScheduleDB() = 0;
    // Null while there is no home window.
    virtual ui::HWND GetScheduleWnd() = 0;
};

struct StConferenceSeam {
    // The factory, made with its model, window and controller on the first call.
    std::function<std::shared_ptr<IConferenceFactory>(CxBus*)> getOrCreate;
    // The factory, empty when no meeting was ever opened.
    std::function<std::shared_ptr<IConferenceFactory>()> instance;
};

struct StScheduleSeam {
    std::function<std::shared_ptr<IScheduleFactory>()> instance;
};

// The settings window: the one window, made or given the owner, showing the
// page (514 general, 515 about); its handle, null while there is none.
struct StOptionsSeam {
    std::function<ui::HWND(ui::HWND owner, int32_t page)> open;
};
void SetOptionsSeam(StOptionsSeam seam);
ui::HWND OpenOptionsWindow(ui::HWND owner, int32_t page);

// The settings window's four notification switches ("user_chat_tips",
// "user_in_tips", "user_out_tips", "user_volume_on_off"); 1 on, the start value.
struct StNotificationPreferences {
    std::atomic<int32_t> chatTips { 1 };
    std::atomic<int32_t> inTips { 1 };
    std::atomic<int32_t> outTips { 1 };
    std::atomic<int32_t> volumeOnOff { 1 };
};
StNotificationPreferences& NotificationPreferences();

// An empty member answers "none"; a default record takes the seam back to its start.
void SetConferenceSeam(StConferenceSeam seam);
void SetScheduleSeam(StScheduleSeam seam);

std::shared_ptr<IConferenceFactory> GetOrCreateConferenceFactory(CxBus* bus);
std::shared_ptr<IConferenceFactory> ConferenceFactoryInstance();
// The meeting model through the factory; empty without either.
std::shared_ptr<IConferenceDB> CurrentConferenceDB();
std::shared_ptr<IScheduleFactory> ScheduleFactoryInstance();
