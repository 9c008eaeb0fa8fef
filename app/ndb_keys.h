#pragma once
// The keys of the settings store, each with its scope and the default a
// reader applies when the store answers "" (not set, saved empty, store not
// open or the call timed out), and the helpers that read and write the keys
// that belong together. Values are UTF-8; numbers are decimal, switches "1"
// or "0". Every read is a BusCall and every save a BusSend, so none of this
// may run on "NdbThread" itself. The windows that use the keys come later.
//
// Scopes: Global keys use "event/ndb/read" and "event/ndb/save"; User keys
// the per-user topics (the bare key before the first sign-in); UserForAccount
// keys the per-user topics while the login model's account switch is on and
// the global ones while it is off.

#include "app/display_info.h"

#include "uilib/base/bus.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class NdbScope { Global, User, UserForAccount };

struct StNdbKey {
    const char* key;
    NdbScope scope;
    const char* fallback;
};

// Devices.
inline constexpr StNdbKey kNdbMicrophoneId { "device/audio/microphone_id", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbSpeakerId { "device/video/speaker_id", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbCaptureId { "device/video/capture_id", NdbScope::Global, "" };
// The virtual camera ("Dummy" as the capture id) and the files added for it,
// in the mode-and-path form (StPreprocessEntry); "head/infos" holds items
// each followed by "*".
inline constexpr const char* kDummyCaptureId = "Dummy";
inline constexpr StNdbKey kNdbDummyFile { "dummy/file", NdbScope::User, "" };
inline constexpr StNdbKey kNdbHeadInfos { "head/infos", NdbScope::Global, "" };
// Face beauty and background.
inline constexpr StNdbKey kNdbPreprocessMode { "preprocess/mode", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbPreprocessPath { "preprocess/path", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbCustomBkCount { "preprocess/custom/bk/count", NdbScope::Global, "0" };
inline constexpr const char* kNdbCustomBkPathPrefix = "preprocess/custom/bk/path/";
inline constexpr StNdbKey kNdbCustomBkCurrent { "preprocess/custom/bk/current", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbBeautyPreset { "preprocess/dazaruroza/mode", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbWhite { "preprocess/white", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbSmoothFace { "preprocess/smooth_face", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbSmallFace { "preprocess/small_face", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbBigEye { "preprocess/big_eye", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbBrightEye { "preprocess/bright_eye", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbEyeDetail { "preprocess/eye_detail", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbNose { "preprocess/nose", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbMirror { "preprocess/mirror", NdbScope::Global, "0" };
// Sending resolution: the common level, and "<room id>:<level>" for one meeting.
inline constexpr StNdbKey kNdbResolutionCommon { "pub/localresolution/common", NdbScope::User, "1" };
inline constexpr StNdbKey kNdbResolutionUser { "pub/localresolution/user", NdbScope::User, "" };
inline constexpr StNdbKey kNdbResolutionVisitor { "pub/localresolution/visitor", NdbScope::Global, "" };
// Meeting start states and tips.
inline constexpr StNdbKey kNdbUserMicStat { "user_mic_stat", NdbScope::UserForAccount, "1" };
inline constexpr StNdbKey kNdbUserCamStat { "user_cam_stat", NdbScope::UserForAccount, "1" };
inline constexpr StNdbKey kNdbUserChatTips { "user_chat_tips", NdbScope::UserForAccount, "1" };
inline constexpr StNdbKey kNdbUserInTips { "user_in_tips", NdbScope::UserForAccount, "1" };
inline constexpr StNdbKey kNdbUserOutTips { "user_out_tips", NdbScope::UserForAccount, "1" };
inline constexpr StNdbKey kNdbUserVolumeOnOff { "user_volume_on_off", NdbScope::UserForAccount, "1" };
// The display of the extended meeting screen: "<device name>(<device key>)".
inline constexpr StNdbKey kNdbExpendScreen { "expend/screen", NdbScope::Global, "" };
// Remembered meetings.
inline constexpr StNdbKey kNdbLoginConferId { "user/login/conferid", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbLoginConferName { "user/login/confername", NdbScope::Global, "" };
inline constexpr StNdbKey kNdbScheduleConferId { "user/schedule/conferid", NdbScope::User, "" };
// Developer options.
inline constexpr StNdbKey kNdbUiD3DMode { "UiD3DMode", NdbScope::Global, "1" };
inline constexpr StNdbKey kNdbUiD2DMode { "UiD2DMode", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbShareControl { "ShareControl", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbAdditional { "Additional", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbTts { "TTS", NdbScope::Global, "0" };
inline constexpr StNdbKey kNdbAsr { "ASR", NdbScope::Global, "0" };

// Reads and saves by scope. `accountSwitch` matters only for UserForAccount keys.
std::string NdbReadText(CxBus* bus, const StNdbKey& key, bool accountSwitch = true); // "" when not set
std::string NdbRead(CxBus* bus, const StNdbKey& key, bool accountSwitch = true);     // the default when not set
int32_t NdbReadInt(CxBus* bus, const StNdbKey& key, bool accountSwitch = true);
bool NdbReadBool(CxBus* bus, const StNdbKey& key, bool accountSwitch = true);
void NdbSave(CxBus* bus, const StNdbKey& key, const std::string& value, bool accountSwitch = true);
void NdbSaveInt(CxBus* bus, const StNdbKey& key, int32_t value, bool accountSwitch = true);
void NdbSaveBool(CxBus* bus, const StNdbKey& key, bool value, bool accountSwitch = true);

// One source of the virtual camera or one added file: "<mode>/<UTF-8 path>".
struct StPreprocessEntry {
    int32_t mode { -1 };
    std::wstring path;
};
std::string PreprocessToText(const StPreprocessEntry& setting);
// Split at the first "/" only, so a path keeps its own slashes. "" gives
// mode -1 and no path; a text without "/" only the mode.
StPreprocessEntry PreprocessFromText(const std::string& text);

// The drawing method of the windows (developer options).
enum class UiRenderer { Direct3D, Direct2D, Gdi };
void SaveRendererChoice(CxBus* bus, UiRenderer renderer);
UiRenderer ReadRendererChoice(CxBus* bus);

// Flags of "preprocess/mode".
inline constexpr int32_t kPreprocessBeautyFlag = 1;
inline constexpr int32_t kPreprocessBackgroundFlag = 2;

// Background choices: below 0 none, 0 blur, 1 to 4095 a built-in picture,
// from 4097 on the custom pictures (the k-th is 4096 + k).
inline constexpr int32_t kBackgroundNone = -1;
inline constexpr int32_t kBackgroundBlur = 0;
inline constexpr int32_t kLastBuiltInBackground = 4095;
inline constexpr int32_t kCustomPictureBase = 4096;
inline constexpr const char* kBackgroundBlurText = "Bokeh";
inline constexpr const char* kBackgroundCustomText = "Custom";

// Saves a choice as the settings window does; `customPath` is the chosen
// custom picture's path (choices above 4095 only).
void SaveBackgroundChoice(CxBus* bus, int32_t choice, const std::wstring& customPath = {});

struct StBackground {
    enum Kind { None, Blur, Picture };
    Kind kind { None };
    std::wstring picture; // for Picture
};
// The built-in picture n: "<program folder>/DazaRuroza/preprocess_bk_file/bk_<n>.png".
std::wstring BuiltInBackgroundFile(const std::wstring& programFolder, const std::string& number);

// Custom background pictures: numbers, keys and files.
inline int32_t CustomPictureNumber(int32_t k) { return kCustomPictureBase + k; }
std::string CustomPicturePathKey(int32_t number);
// "bk_custom_<number>.bk" in the product folder of the documents.
std::wstring CustomPictureFile(int32_t number);
// Copies `source` to the next number's file (over an older one), saves its
// path under the number and the count one higher. The number, or 0 when the
// copy fails (then nothing is saved).
int32_t AddCustomPicture(CxBus* bus, const std::wstring& source);
// Deletes picture `number`: every later one moves down by one (file renamed,
// path saved under the lower number, "current" following it), the last key
// is saved empty and the count one lower. True when the deleted picture was
// the one in use: "current" and "preprocess/path" are then saved empty, and
// the caller switches a running picture background off.
bool DeleteCustomPicture(CxBus* bus, int32_t number);

// Beauty presets and levels.
inline constexpr int32_t kBeautyNone = 36865;
inline constexpr int32_t kBeautyLow = 36866;
inline constexpr int32_t kBeautyMedium = 36867;
inline constexpr int32_t kBeautyHigh = 36868;
inline constexpr int32_t kBeautyCustom = 36869;

struct StBeautyLevels {
    int32_t white { 0 };
    int32_t smoothFace { 0 };
    int32_t smallFace { 0 };
    int32_t bigEye { 0 };
    int32_t brightEye { 0 };
    int32_t eyeDetail { 0 };
    int32_t nose { 0 };
    bool operator==(const StBeautyLevels&) const = default;
};
// The levels of a preset (none: all 0); false for custom or an unknown number.
bool BeautyPresetLevels(int32_t preset, StBeautyLevels& levels);
// Saves the preset, then (except custom) its seven levels, and sets or
// clears the beauty flag of "preprocess/mode", saving it only when it changes.
void ChooseBeautyPreset(CxBus* bus, int32_t preset);
StBeautyLevels ReadBeautyLevels(CxBus* bus);
void SaveBeautyLevels(CxBus* bus, const StBeautyLevels& levels);
// The levels as the AI video helper numbers its parameters: small face 0,
// big eye 1, bright eye 2, nose 3, smooth face 4, white 5, eye detail 6.
std::array<int32_t, 7> BeautyParameters(const StBeautyLevels& levels);

// What the meeting's face-beauty set-up reads when a meeting starts.
struct StPreprocessSetup {
    int32_t flags { 0 };
    bool beauty { false };
    StBackground background; // None unless the background flag is set
    StBeautyLevels levels;
    bool mirror { false };
};
StPreprocessSetup ReadPreprocessSetup(CxBus* bus, const std::wstring& programFolder);

// How a meeting starts and what it reminds of.
struct StMeetingStartStates {
    bool microphone { true };
    bool camera { true };
    bool chatTips { true };
    bool inTips { true };
    bool outTips { true };
    bool volume { true };
};
StMeetingStartStates ReadMeetingStartStates(CxBus* bus, bool accountSwitch);

// Sending level of a meeting as it starts publishing: the level saved for
// this room ("<room id>:<level>" at the start of the key), else the common
// level (1 when above `highestLevel` or while the account switch is off);
// a key that names another room is saved as "1".
int32_t ResolveSendingLevel(CxBus* bus, const std::string& roomId, bool accountSwitch, int32_t highestLevel);
// Inside a meeting: the level for that meeting.
void SaveMeetingLevel(CxBus* bus, const std::string& roomId, int32_t level, bool accountSwitch);
// Outside a meeting: the common level; false (nothing saved) when above `highestLevel`.
bool SaveCommonLevel(CxBus* bus, int32_t level, int32_t highestLevel);

// "<device name>(<device key>)" in UTF-8.
std::string DisplayNameAndKey(const DisplayEntry& display);
// The display for the extended meeting screen among the attached ones: none
// ("") when nothing is stored or fewer than two are attached; the stored one
// when attached; else the first that is not primary, which is saved.
std::string ResolveExtendedDisplay(CxBus* bus, const std::vector<DisplayEntry>& attached);
