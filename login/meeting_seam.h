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
#include "uilib/base/bus.h"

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
// The role in a member record of the meeting's host.
inline constexpr int32_t kMemberRoleHost = 3;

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
    // Shows the meeting window with the show command; nothing without one.
    virtual void ShowWindow(int /*showCommand*/) { }
};

// The one home-schedule factory of the process.
class IScheduleFactory {
public:
    virtual ~IScheduleFactory() = default;
    virtual std::shared_ptr<ScheduleDB> GetScheduleDB() = 0;
    // Null while there is no home window.
    virtual ui::HWND GetScheduleWnd() = 0;
    // Connects the home window's model, controller and window, makes the
    // window when there is none, centres it and shows it with the command.
    virtual void Start(int /*showCommand*/) {}
};

struct StConferenceSeam {
    // The factory, made with its model, window and controller on the first call.
    std::function<std::shared_ptr<IConferenceFactory>(CxBus*)> getOrCreate;
    // The factory, empty when no meeting was ever opened.
    std::function<std::shared_ptr<IConferenceFactory>()> instance;
    // Forgets the process's factory.
    std::function<void()> release;
};

struct StScheduleSeam {
    std::function<std::shared_ptr<IScheduleFactory>()> instance;
    // The factory, made on the first call.
    std::function<std::shared_ptr<IScheduleFactory>(CxBus*)> getOrCreate;
    std::function<void()> release;
};

// The quit confirmation window, with its quit-the-program flag fixed when made.
class ILogOutWindow {
public:
    virtual ~ILogOutWindow() = default;
    // Mode 1 (from a meeting), 2 (quit the program) or 3 (log out), owned by the owner window.
    virtual void Show(int32_t mode, ui::HWND owner) = 0;
    // Destroys the window when it still exists.
    virtual void Destroy() = 0;
};
struct StLogOutSeam {
    std::function<std::unique_ptr<ILogOutWindow>(bool quitProgram)> create;
};
void SetLogOutSeam(StLogOutSeam seam);
// Null while the seam is empty.
std::unique_ptr<ILogOutWindow> CreateLogOutWindow(bool quitProgram);

// The media layer: the process-wide peer-connection factories, released
// under the layer's own lock and only when they were ever made.
struct StMediaSeam {
    std::function<void()> releaseFactories;
};
void SetMediaSeam(StMediaSeam seam);
void ReleaseMediaFactories();

// The settings window: the one window, made or given the owner, showing the
// page (514 general, 515 about); its handle, null while there is none.
struct StOptionsSeam {
    std::function<ui::HWND(ui::HWND owner, int32_t page)> open;
    // The settings window and its open dialog; null when there is none.
    std::function<ui::HWND()> window;
    std::function<ui::HWND()> dialog;
};
void SetOptionsSeam(StOptionsSeam seam);
ui::HWND OpenOptionsWindow(ui::HWND owner, int32_t page);
ui::HWND OptionsWindow();
ui::HWND OptionsDialog();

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
std::shared_ptr<IScheduleFactory> GetOrCreateScheduleFactory(CxBus* bus);
void ReleaseConferenceFactory();
void ReleaseScheduleFactory();
// The windows of the two factories; null without a factory or a window.
ui::HWND ConferenceWindow();
ui::HWND ScheduleWindow();
