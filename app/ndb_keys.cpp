/*
 * Turns typed settings into text in the key store and back, and keeps groups of related keys
 * consistent. Reads and saves pass through one pair of helpers that pick the bus topic from the
 * key's scope, with number and switch conversions layered on top. Above them sit the renderer,
 * background, custom picture, beauty, sending level and display choices, each spread over one or
 * more keys. Background and beauty share one flags value, so a change to one has to preserve the
 * other's bit. Custom pictures also exist as files, whose numbers, path keys and count have to
 * move together.
 */
#include "app/ndb_keys.h"

#include "app/folders.h"
#include "app/ndb_store.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/bus_types.h"
#include "uilib/base/text.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool UsesUserTopics(NdbScope scope, bool accountSwitch)
{
    // Reads and saves both decide here, so a key is read back from the store it was saved to as
    // long as the caller passes the same accountSwitch.
    return scope == NdbScope::User || (scope == NdbScope::UserForAccount && accountSwitch);
}

std::string ReadKey(CxBus* bus, const std::string& key, NdbScope scope, bool accountSwitch)
{
    return BusCall<std::string>(bus, UsesUserTopics(scope, accountSwitch) ? kNdbTopicUserRead : kNdbTopicRead, key);
}

void SaveKey(CxBus* bus, const std::string& key, const std::string& value, NdbScope scope, bool accountSwitch)
{
    BusSend(bus, UsesUserTopics(scope, accountSwitch) ? kNdbTopicUserSave : kNdbTopicSave, key, value);
}

std::string Decimal(int32_t value)
{
    return BusValueToString<int32_t>(value);
}

int32_t Flags(CxBus* bus)
{
    return NdbReadInt(bus, kNdbPreprocessMode);
}

// Sets or clears one flag of "preprocess/mode", saving only a change.
void SetFlag(CxBus* bus, int32_t flag, bool on)
{
    // Reads the whole value first so that the other flag survives: with 1 stored, setting flag 2
    // saves 3, and clearing flag 1 from 3 saves 2.
    int32_t flags = Flags(bus);
    if (((flags & flag) != 0) == on)
        return;
    NdbSaveInt(bus, kNdbPreprocessMode, on ? flags | flag : flags & ~flag);
}

// The file name with the number after its last "_" one lower, the extension kept.
std::wstring OneNumberLower(const std::wstring& path)
{
    // For example "bk_custom_4099.bk" has the stem "bk_custom_4099", the number 4099 and the
    // result "bk_custom_4098.bk" in the same folder. A name without "_" comes back unchanged.
    fs::path file(path);
    std::wstring stem = file.stem().wstring();
    size_t underscore = stem.rfind(L'_');
    if (underscore == std::wstring::npos)
        return path;
    int32_t number = BusValueFromString<int32_t>(UiLib::WideToUtf8(stem.substr(underscore + 1)), 0);
    std::wstring renamed = stem.substr(0, underscore + 1) + std::to_wstring(number - 1) + file.extension().wstring();
    return (file.parent_path() / renamed).wstring();
}

// The order has to match LevelFields entry for entry, because levels are read and saved by index;
// a key moved in one list alone would swap two levels.
const StNdbKey* const kBeautyKeys[] = { &kNdbWhite, &kNdbSmoothFace, &kNdbSmallFace, &kNdbBigEye, &kNdbBrightEye,
    &kNdbEyeDetail, &kNdbNose };

// The pointers lead into the caller's struct and are valid only while it lives.
std::array<int32_t*, 7> LevelFields(StBeautyLevels& levels)
{
    return { &levels.white, &levels.smoothFace, &levels.smallFace, &levels.bigEye, &levels.brightEye,
        &levels.eyeDetail, &levels.nose };
}

} // namespace

std::string NdbReadText(CxBus* bus, const StNdbKey& key, bool accountSwitch)
{
    return ReadKey(bus, key.key, key.scope, accountSwitch);
}

std::string NdbRead(CxBus* bus, const StNdbKey& key, bool accountSwitch)
{
    std::string value = NdbReadText(bus, key, accountSwitch);
    // An empty stored value counts as not set, so saving "" brings the key's default back.
    return value.empty() ? std::string(key.fallback) : value;
}

int32_t NdbReadInt(CxBus* bus, const StNdbKey& key, bool accountSwitch)
{
    return BusValueFromString<int32_t>(NdbRead(bus, key, accountSwitch), 0);
}

bool NdbReadBool(CxBus* bus, const StNdbKey& key, bool accountSwitch)
{
    return BusValueFromString<bool>(NdbRead(bus, key, accountSwitch), false);
}

void NdbSave(CxBus* bus, const StNdbKey& key, const std::string& value, bool accountSwitch)
{
    SaveKey(bus, key.key, value, key.scope, accountSwitch);
}

void NdbSaveInt(CxBus* bus, const StNdbKey& key, int32_t value, bool accountSwitch)
{
    NdbSave(bus, key, Decimal(value), accountSwitch);
}

void NdbSaveBool(CxBus* bus, const StNdbKey& key, bool value, bool accountSwitch)
{
    NdbSave(bus, key, BusValueToString<bool>(value), accountSwitch);
}

std::string PreprocessToText(const StPreprocessEntry& setting)
{
    return Decimal(setting.mode) + "/" + UiLib::WideToUtf8(setting.path);
}

StPreprocessEntry PreprocessFromText(const std::string& text)
{
    StPreprocessEntry setting;
    if (text.empty())
        return setting;
    // "2/a/b.png" gives mode 2 and the path "a/b.png". Without a slash, find returns npos and
    // substr takes the whole text as the mode.
    size_t slash = text.find('/');
    setting.mode = BusValueFromString<int32_t>(text.substr(0, slash), -1);
    if (slash != std::string::npos)
        setting.path = UiLib::Utf8ToWide(text.substr(slash + 1));
    return setting;
}

void SaveRendererChoice(CxBus* bus, UiRenderer renderer)
{
    // Both switches are saved for every choice. The Direct3D key defaults to on, so Gdi has to be
    // stored as two explicit zeros; with nothing stored, ReadRendererChoice answers Direct3D,
    // which it also prefers when both are on.
    NdbSaveBool(bus, kNdbUiD3DMode, renderer == UiRenderer::Direct3D);
    NdbSaveBool(bus, kNdbUiD2DMode, renderer == UiRenderer::Direct2D);
}

UiRenderer ReadRendererChoice(CxBus* bus)
{
    if (NdbReadBool(bus, kNdbUiD3DMode))
        return UiRenderer::Direct3D;
    if (NdbReadBool(bus, kNdbUiD2DMode))
        return UiRenderer::Direct2D;
    return UiRenderer::Gdi;
}

void SaveBackgroundChoice(CxBus* bus, int32_t choice, const std::wstring& customPath)
{
    if (choice < 0) {
        SetFlag(bus, kPreprocessBackgroundFlag, false);
        NdbSave(bus, kNdbPreprocessPath, "");
        return;
    }
    SetFlag(bus, kPreprocessBackgroundFlag, true);
    if (choice == kBackgroundBlur) {
        NdbSave(bus, kNdbPreprocessPath, kBackgroundBlurText);
    } else if (choice <= kLastBuiltInBackground) {
        NdbSave(bus, kNdbPreprocessPath, Decimal(choice));
    } else {
        const std::string path = UiLib::WideToUtf8(customPath);
        // The path key holds only the marker "Custom"; ReadPreprocessSetup follows it to the
        // "current" key for the real file. Choice 4098 also saves that path under
        // "preprocess/custom/bk/path/4098".
        NdbSave(bus, kNdbPreprocessPath, kBackgroundCustomText);
        SaveKey(bus, CustomPicturePathKey(choice), path, NdbScope::Global, true);
        NdbSave(bus, kNdbCustomBkCurrent, path);
    }
}

std::wstring BuiltInBackgroundFile(const std::wstring& programFolder, const std::string& number)
{
    return programFolder + L"/DazaRuroza/preprocess_bk_file/bk_" + UiLib::Utf8ToWide(number) + L".png";
}

std::string CustomPicturePathKey(int32_t number)
{
    return kNdbCustomBkPathPrefix + Decimal(number);
}

std::wstring CustomPictureFile(int32_t number)
{
    return GetDocumentsDir() + L"bk_custom_" + std::to_wstring(number) + L".bk";
}

int32_t AddCustomPicture(CxBus* bus, const std::wstring& source)
{
    int32_t count = NdbReadInt(bus, kNdbCustomBkCount);
    // Numbers run without gaps from 4097: with a count of 2, the new picture is the third and gets
    // 4099.
    int32_t number = CustomPictureNumber(count + 1);
    const std::wstring target = CustomPictureFile(number);
    std::error_code ec;
    // The error is not looked at here, because a missing folder makes the copy below fail, and
    // that returns 0 before any key is saved.
    fs::create_directories(fs::path(target).parent_path(), ec);
    if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) || ec)
        return 0;
    SaveKey(bus, CustomPicturePathKey(number), UiLib::WideToUtf8(target), NdbScope::Global, true);
    NdbSaveInt(bus, kNdbCustomBkCount, count + 1);
    return number;
}

bool DeleteCustomPicture(CxBus* bus, int32_t number)
{
    const int32_t count = NdbReadInt(bus, kNdbCustomBkCount);
    // With a count of 3 the last number is 4099, so 4097 to 4099 are accepted.
    const int32_t last = CustomPictureNumber(count);
    if (count <= 0 || number <= kCustomPictureBase || number > last)
        return false;
    // Falls back to the standard file name when no path is stored under the number.
    auto pathOf = [bus](int32_t n) {
        std::string stored = ReadKey(bus, CustomPicturePathKey(n), NdbScope::Global, true);
        return stored.empty() ? CustomPictureFile(n) : UiLib::Utf8ToWide(stored);
    };
    // Read once before any renaming, so the comparisons below are against the path in use when the
    // call began, not one saved by the loop.
    const std::string current = NdbReadText(bus, kNdbCustomBkCurrent);
    const std::wstring deleted = pathOf(number);
    const bool inUse = !current.empty() && current == UiLib::WideToUtf8(deleted);
    std::error_code ec;
    // Only the last picture needs an explicit removal; for an earlier one, the first rename below
    // replaces its file.
    if (number == last)
        fs::remove(deleted, ec);
    // Goes upwards so that each file moves into a place already given up, and each key is read
    // before the next round overwrites it. Deleting 4097 of three renames 4098 to 4097, then 4099
    // to 4098; key 4099 is emptied afterwards and the count becomes 2.
    for (int32_t n = number + 1; n <= last; ++n) {
        const std::wstring from = pathOf(n);
        const std::wstring to = OneNumberLower(from);
        fs::rename(from, to, ec);
        const std::string toText = UiLib::WideToUtf8(to);
        SaveKey(bus, CustomPicturePathKey(n - 1), toText, NdbScope::Global, true);
        if (!current.empty() && current == UiLib::WideToUtf8(from))
            NdbSave(bus, kNdbCustomBkCurrent, toText);
    }
    SaveKey(bus, CustomPicturePathKey(last), "", NdbScope::Global, true);
    NdbSaveInt(bus, kNdbCustomBkCount, count - 1);
    if (inUse) {
        NdbSave(bus, kNdbCustomBkCurrent, "");
        // The background flag may stay set, but ReadPreprocessSetup gives no background while this
        // path is empty.
        NdbSave(bus, kNdbPreprocessPath, "");
    }
    return inUse;
}

bool BeautyPresetLevels(int32_t preset, StBeautyLevels& levels)
{
    switch (preset) {
    case kBeautyNone:
        levels = {};
        return true;
    case kBeautyLow:
        // Values follow the field order of StBeautyLevels: white 45, smooth face 30, bright eye 40
        // and the rest 0.
        levels = { 45, 30, 0, 0, 40, 0, 0 };
        return true;
    case kBeautyMedium:
        levels = { 60, 60, 35, 40, 70, 40, 20 };
        return true;
    case kBeautyHigh:
        levels = { 100, 60, 75, 70, 100, 90, 60 };
        return true;
    default:
        // The caller's levels are left untouched.
        return false;
    }
}

void ChooseBeautyPreset(CxBus* bus, int32_t preset)
{
    StBeautyLevels levels;
    bool known = BeautyPresetLevels(preset, levels);
    // An unknown number saves nothing, while custom saves just the preset number and leaves the
    // stored levels and the beauty flag as they are.
    if (!known && preset != kBeautyCustom)
        return;
    NdbSaveInt(bus, kNdbBeautyPreset, preset);
    if (!known)
        return;
    SaveBeautyLevels(bus, levels);
    SetFlag(bus, kPreprocessBeautyFlag, preset != kBeautyNone);
}

StBeautyLevels ReadBeautyLevels(CxBus* bus)
{
    StBeautyLevels levels;
    std::array<int32_t*, 7> fields = LevelFields(levels);
    for (size_t i = 0; i < fields.size(); ++i)
        *fields[i] = NdbReadInt(bus, *kBeautyKeys[i]);
    return levels;
}

void SaveBeautyLevels(CxBus* bus, const StBeautyLevels& levels)
{
    // LevelFields hands out writable pointers, so it needs a copy of the const levels.
    StBeautyLevels copy = levels;
    std::array<int32_t*, 7> fields = LevelFields(copy);
    for (size_t i = 0; i < fields.size(); ++i)
        NdbSaveInt(bus, *kBeautyKeys[i], *fields[i]);
}

std::array<int32_t, 7> BeautyParameters(const StBeautyLevels& levels)
{
    // The order differs from the struct's, so the fields are named one by one. The high preset,
    // 100, 60, 75, 70, 100, 90, 60 in struct order, becomes 75, 70, 100, 60, 60, 100, 90.
    return { levels.smallFace, levels.bigEye, levels.brightEye, levels.nose, levels.smoothFace, levels.white,
        levels.eyeDetail };
}

StPreprocessSetup ReadPreprocessSetup(CxBus* bus, const std::wstring& programFolder)
{
    StPreprocessSetup setup;
    setup.flags = Flags(bus);
    setup.beauty = (setup.flags & kPreprocessBeautyFlag) != 0;
    const std::string path = NdbReadText(bus, kNdbPreprocessPath);
    // Both the flag and a path are needed; otherwise the kind stays None.
    if ((setup.flags & kPreprocessBackgroundFlag) != 0 && !path.empty()) {
        if (path == kBackgroundBlurText) {
            setup.background.kind = StBackground::Blur;
        } else if (path == kBackgroundCustomText) {
            setup.background.kind = StBackground::Picture;
            setup.background.picture = UiLib::Utf8ToWide(NdbReadText(bus, kNdbCustomBkCurrent));
        } else {
            // Any other text is taken as a built-in picture's number, so "7" leads to "bk_7.png".
            setup.background.kind = StBackground::Picture;
            setup.background.picture = BuiltInBackgroundFile(programFolder, path);
        }
    }
    // Levels are read even when the beauty flag is clear, so the caller has to look at
    // setup.beauty as well.
    setup.levels = ReadBeautyLevels(bus);
    setup.mirror = NdbReadBool(bus, kNdbMirror);
    return setup;
}

StMeetingStartStates ReadMeetingStartStates(CxBus* bus, bool accountSwitch)
{
    StMeetingStartStates states;
    // All six keys default to "1", so a user who has saved nothing starts with everything on.
    states.microphone = NdbReadBool(bus, kNdbUserMicStat, accountSwitch);
    states.camera = NdbReadBool(bus, kNdbUserCamStat, accountSwitch);
    states.chatTips = NdbReadBool(bus, kNdbUserChatTips, accountSwitch);
    states.inTips = NdbReadBool(bus, kNdbUserInTips, accountSwitch);
    states.outTips = NdbReadBool(bus, kNdbUserOutTips, accountSwitch);
    states.volume = NdbReadBool(bus, kNdbUserVolumeOnOff, accountSwitch);
    return states;
}

int32_t ResolveSendingLevel(CxBus* bus, const std::string& roomId, bool accountSwitch, int32_t highestLevel)
{
    int32_t level = NdbReadInt(bus, kNdbResolutionCommon);
    if (level > highestLevel)
        level = 1;
    // This affects only the common level; a level saved for this room under the visitor key still
    // wins below.
    if (!accountSwitch)
        level = 1;
    const StNdbKey& key = accountSwitch ? kNdbResolutionUser : kNdbResolutionVisitor;
    const std::string stored = NdbReadText(bus, key);
    const std::string prefix = roomId + ":";
    // At the start only: "5817:" must not match the level saved for room 905817.
    if (!roomId.empty() && stored.compare(0, prefix.size(), prefix) == 0)
        return BusValueFromString<int32_t>(stored.substr(prefix.size()), 0);
    // Reached when the key is empty or names another room. The plain "1" has no colon and so
    // matches no room later: with "905817:3" stored, room 5817 gets the common level and the old
    // entry is gone.
    NdbSave(bus, key, "1");
    return level;
}

void SaveMeetingLevel(CxBus* bus, const std::string& roomId, int32_t level, bool accountSwitch)
{
    // One key holds one room, so saving a level here replaces the one remembered for the previous
    // meeting.
    NdbSave(bus, accountSwitch ? kNdbResolutionUser : kNdbResolutionVisitor, roomId + ":" + Decimal(level));
}

bool SaveCommonLevel(CxBus* bus, int32_t level, int32_t highestLevel)
{
    if (level > highestLevel)
        return false;
    NdbSaveInt(bus, kNdbResolutionCommon, level);
    return true;
}

std::string DisplayNameAndKey(const DisplayEntry& display)
{
    return UiLib::WideToUtf8(std::get<1>(display) + L"(" + std::get<2>(display) + L")");
}

std::string ResolveExtendedDisplay(CxBus* bus, const std::vector<DisplayEntry>& attached)
{
    const std::string stored = NdbReadText(bus, kNdbExpendScreen);
    if (stored.empty() || attached.size() < 2)
        return {};
    // A separate pass, so that the stored display wins even when another non-primary one comes
    // earlier in the list. The match is on the exact text, name and key together.
    for (const DisplayEntry& display : attached) {
        if (DisplayNameAndKey(display) == stored)
            return stored;
    }
    for (const DisplayEntry& display : attached) {
        if (!std::get<3>(display)) {
            std::string substitute = DisplayNameAndKey(display);
            NdbSave(bus, kNdbExpendScreen, substitute);
            return substitute;
        }
    }
    // Every attached display is marked primary; the stored choice is kept.
    return {};
}
