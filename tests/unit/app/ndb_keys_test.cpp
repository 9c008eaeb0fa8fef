// The settings keys and their helpers against a real store on "NdbThread".
#include "ndb_store_fixture.h"

#include "app/ndb_keys.h"

#include <filesystem>

namespace {

using apptest::NdbStoreTest;
namespace fs = std::filesystem;

// Gives the tests in this class a running store: set-up finishes the base fixture first and then
// starts the store, so a test body can save and read through Bus() from its first line.
class NdbKeysTest : public NdbStoreTest {
protected:
    void SetUp() override
    {
        NdbStoreTest::SetUp();
        StartStore();
    }
    static CxBus* Bus() { return GlobalBus(); }
};

TEST_F(NdbKeysTest, AnEmptyStoreGivesAFirstMeetingItsDefaults)
{
    for (bool accountSwitch : { true, false }) {
        // Nothing has been saved yet, so what is read here are the fallbacks of the helpers, and
        // they must be the same for both positions of the account switch.
        StMeetingStartStates states = ReadMeetingStartStates(Bus(), accountSwitch);
        EXPECT_TRUE(states.microphone && states.camera && states.chatTips && states.inTips && states.outTips
            && states.volume)
            << accountSwitch;
        // The 4 is the highest level allowed, not a default: with no level stored the answer is 1.
        EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", accountSwitch, 4), 1);
    }
    StPreprocessSetup setup = ReadPreprocessSetup(Bus(), L"/opt/corvana");
    EXPECT_EQ(setup.flags, 0);
    EXPECT_FALSE(setup.beauty);
    EXPECT_EQ(setup.background.kind, StBackground::None);
    EXPECT_EQ(setup.levels, StBeautyLevels {});
    EXPECT_FALSE(setup.mirror);
    // Absent switches are not the same as switches stored as 0: with no rows the choice is
    // Direct3D, while two stored zeros read back as Gdi.
    EXPECT_EQ(ReadRendererChoice(Bus()), UiRenderer::Direct3D);
}

TEST_F(NdbKeysTest, TheAccountSwitchChoosesBetweenTheBareAndThePrefixedKey)
{
    InitUser("alice");
    // Switch off: the global topics, the bare key.
    NdbSaveBool(Bus(), kNdbUserCamStat, false, false);
    EXPECT_FALSE(ReadMeetingStartStates(Bus(), false).camera);
    // Switch on: the same user starts with the defaults of the per-user rows.
    EXPECT_TRUE(ReadMeetingStartStates(Bus(), true).camera);
    // The third argument is the value and the fourth the account switch, so this writes 0 under
    // the key with the [alice] prefix, while the camera's 0 above went to the bare key.
    NdbSaveBool(Bus(), kNdbUserMicStat, false, true);
    // The prefixed row comes first because '[' sorts before 'u'.
    EXPECT_EQ(Sqlite("select key || '=' || value from key_value where key like '%_stat' order by key;"),
        "[alice]user_mic_stat=0\nuser_cam_stat=0\n");
    // Keys of the user scope always take the prefix; global ones never do.
    NdbSaveInt(Bus(), kNdbResolutionCommon, 2, false);
    // The switch is passed the opposite way round to the resulting key in both saves: false still
    // gives the [alice] prefix for the resolution, and true still leaves the capture id bare.
    NdbSave(Bus(), kNdbCaptureId, "cam0", true);
    EXPECT_EQ(Sqlite("select key from key_value where key in ('[alice]pub/localresolution/common', "
                     "'device/video/capture_id') order by key;"),
        "[alice]pub/localresolution/common\ndevice/video/capture_id\n");
}

TEST_F(NdbKeysTest, TheModeAndPathFormKeepsLinuxPaths)
{
    // The first slash alone separates mode from path, so "0//home/alice" gives mode 0 and a path
    // that keeps its own leading slash. Text without a slash is only a mode. An empty mode reads
    // as -1, but one that is not a number, as in "x/y", reads as 0.
    struct Row {
        const char* text;
        int32_t mode;
        const wchar_t* path;
    } rows[] = {
        { "", -1, L"" },
        { "5000", 5000, L"" },
        { "0//home/alice/Videos/a b/会议.mp4", 0, L"/home/alice/Videos/a b/会议.mp4" },
        { "-1/relative/x", -1, L"relative/x" },
        { "x/y", 0, L"y" },
        { "/z", -1, L"z" },
    };
    for (const Row& row : rows) {
        StPreprocessEntry setting = PreprocessFromText(row.text);
        EXPECT_EQ(setting.mode, row.mode) << row.text;
        EXPECT_EQ(setting.path, row.path) << row.text;
    }
    StPreprocessEntry file { 0, L"/home/alice/Videos/a b/会议.mp4" };
    NdbSave(Bus(), kNdbDummyFile, PreprocessToText(file));
    EXPECT_EQ(Sqlite("select value from key_value where key = 'dummy/file';"), "0//home/alice/Videos/a b/会议.mp4\n");
    StPreprocessEntry back = PreprocessFromText(NdbReadText(Bus(), kNdbDummyFile));
    EXPECT_EQ(back.mode, 0);
    EXPECT_EQ(back.path, file.path);
}

TEST_F(NdbKeysTest, TheRendererChoiceIsTwoSwitches)
{
    struct Row {
        UiRenderer renderer;
        const char* stored;
    } rows[] = {
        { UiRenderer::Direct2D, "UiD2DMode=1\nUiD3DMode=0\n" },
        { UiRenderer::Gdi, "UiD2DMode=0\nUiD3DMode=0\n" },
        { UiRenderer::Direct3D, "UiD2DMode=0\nUiD3DMode=1\n" },
    };
    // The rows share one store, so their order matters: Gdi after Direct2D passes only if saving
    // writes both switches and turns the earlier one back to 0.
    for (const Row& row : rows) {
        SaveRendererChoice(Bus(), row.renderer);
        EXPECT_EQ(ReadRendererChoice(Bus()), row.renderer);
        EXPECT_EQ(Sqlite("select key || '=' || value from key_value where key like 'Ui%Mode' order by key;"), row.stored);
    }
}

TEST_F(NdbKeysTest, BackgroundChoicesAndWhatTheMeetingReadsBack)
{
    // The beauty flag is set beforehand to show that a background choice changes only its own bit:
    // the mode goes from 1 to 3 with a background and back to 1 without one.
    NdbSaveInt(Bus(), kNdbPreprocessMode, kPreprocessBeautyFlag);
    const std::wstring program = L"/opt/corvana";
    const std::wstring custom = L"/home/alice/Documents/Corvana/bk_custom_4097.bk";
    // The stored path is a word or number, not a file: "7" becomes a picture under the program
    // folder, "Bokeh" means blur, and "Custom" takes the picture from the custom path saved with
    // the choice.
    struct Row {
        int32_t choice;
        const char* mode;
        const char* path;
        StBackground::Kind kind;
        std::wstring picture;
    } rows[] = {
        { 7, "3", "7", StBackground::Picture, program + L"/DazaRuroza/preprocess_bk_file/bk_7.png" },
        { kBackgroundBlur, "3", "Bokeh", StBackground::Blur, L"" },
        { 4097, "3", "Custom", StBackground::Picture, custom },
        { kBackgroundNone, "1", "", StBackground::None, L"" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.choice);
        SaveBackgroundChoice(Bus(), row.choice, custom);
        EXPECT_EQ(NdbReadText(Bus(), kNdbPreprocessMode), row.mode);
        EXPECT_EQ(NdbReadText(Bus(), kNdbPreprocessPath), row.path);
        StPreprocessSetup setup = ReadPreprocessSetup(Bus(), program);
        EXPECT_TRUE(setup.beauty);
        EXPECT_EQ(setup.background.kind, row.kind);
        EXPECT_EQ(setup.background.picture, row.picture);
    }
    // This runs after the background was set to none, so the custom picture's rows outlast that
    // choice. Only 4097 has a path row, although the custom path was passed with every choice.
    EXPECT_EQ(Sqlite("select key || '=' || value from key_value where key like 'preprocess/custom/%' order by key;"),
        "preprocess/custom/bk/current=/home/alice/Documents/Corvana/bk_custom_4097.bk\n"
        "preprocess/custom/bk/path/4097=/home/alice/Documents/Corvana/bk_custom_4097.bk\n");
}

TEST_F(NdbKeysTest, DeletingTheFirstOfThreeCustomPicturesMovesTheOthersDown)
{
    const fs::path sources = m_home.Root() / "sources";
    for (const char* name : { "one", "two", "three" }) {
        apptest::TempHome::WriteFile(sources / name, name);
        // A number other than 0 means the picture was added; a source that does not exist gives 0
        // and leaves the count at 3.
        EXPECT_EQ(AddCustomPicture(Bus(), (sources / name).wstring()) != 0, true) << name;
    }
    EXPECT_EQ(AddCustomPicture(Bus(), (sources / "missing").wstring()), 0);
    EXPECT_EQ(NdbReadInt(Bus(), kNdbCustomBkCount), 3);
    auto file = [](int32_t number) { return fs::path(CustomPictureFile(number)); };
    const std::string third = file(4099).string();
    // The third picture is made current so that the deletion has to move this setting too: its
    // file becomes 4098, and the stored path must follow.
    NdbSave(Bus(), kNdbCustomBkCurrent, third);

    // Positions count from 1 and file numbers from 4097, so this deletes 4097. The result is false
    // because the deleted picture was not the one in use.
    EXPECT_FALSE(DeleteCustomPicture(Bus(), CustomPictureNumber(1)));
    // File names are reused after the move, so the contents written above tell which picture is
    // now where.
    EXPECT_EQ(apptest::TempHome::ReadFile(file(4097)), "two");
    EXPECT_EQ(apptest::TempHome::ReadFile(file(4098)), "three");
    EXPECT_FALSE(fs::exists(file(4099)));
    EXPECT_EQ(NdbReadInt(Bus(), kNdbCustomBkCount), 2);
    EXPECT_EQ(NdbReadText(Bus(), kNdbCustomBkCurrent), file(4098).string());
    // The freed last number keeps its row with an empty value; the row is not removed.
    EXPECT_EQ(Sqlite("select key || '=' || value from key_value where key like 'preprocess/custom/bk/path/%' order by key;"),
        "preprocess/custom/bk/path/4097=" + file(4097).string() + "\npreprocess/custom/bk/path/4098="
            + file(4098).string() + "\npreprocess/custom/bk/path/4099=\n");

    // Deleting the picture in use, the last one: its file goes and the background is cleared.
    SaveBackgroundChoice(Bus(), 4098, file(4098).wstring());
    // True tells the caller that the picture in use went, which also empties the current path and
    // the background path.
    EXPECT_TRUE(DeleteCustomPicture(Bus(), 4098));
    EXPECT_FALSE(fs::exists(file(4098)));
    EXPECT_EQ(apptest::TempHome::ReadFile(file(4097)), "two");
    EXPECT_EQ(NdbReadInt(Bus(), kNdbCustomBkCount), 1);
    EXPECT_EQ(NdbReadText(Bus(), kNdbCustomBkCurrent), "");
    EXPECT_EQ(NdbReadText(Bus(), kNdbPreprocessPath), "");
    // Number 4098 is now past the one picture left, so the call returns false and the count stays
    // 1.
    EXPECT_FALSE(DeleteCustomPicture(Bus(), 4098));
    EXPECT_EQ(NdbReadInt(Bus(), kNdbCustomBkCount), 1);
}

TEST_F(NdbKeysTest, BeautyPresetsSaveTheirLevelsAndTheBeautyFlag)
{
    // The order of the rows matters: custom brings no levels of its own and keeps those already
    // stored, so it expects the numbers of the high preset chosen just before it.
    struct Row {
        int32_t preset;
        StBeautyLevels levels;
        int32_t flags;
    } rows[] = {
        { kBeautyLow, { 45, 30, 0, 0, 40, 0, 0 }, 1 },
        { kBeautyMedium, { 60, 60, 35, 40, 70, 40, 20 }, 1 },
        { kBeautyHigh, { 100, 60, 75, 70, 100, 90, 60 }, 1 },
        { kBeautyCustom, { 100, 60, 75, 70, 100, 90, 60 }, 1 }, // the sliders save from here on
        { kBeautyNone, {}, 0 },
    };
    // With the background flag already stored, the checks below show that a preset sets or clears
    // the beauty bit without touching the other.
    NdbSaveInt(Bus(), kNdbPreprocessMode, kPreprocessBackgroundFlag);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preset);
        ChooseBeautyPreset(Bus(), row.preset);
        EXPECT_EQ(NdbReadInt(Bus(), kNdbBeautyPreset), row.preset);
        EXPECT_EQ(ReadBeautyLevels(Bus()), row.levels);
        EXPECT_EQ(NdbReadInt(Bus(), kNdbPreprocessMode), row.flags | kPreprocessBackgroundFlag);
    }
    EXPECT_EQ(Sqlite("select value from key_value where key = 'preprocess/white';"), "0\n");
    StBeautyLevels high;
    ASSERT_TRUE(BeautyPresetLevels(kBeautyHigh, high));
    // The parameters come in another order than the levels: 75 and 70, third and fourth among the
    // levels, lead here, and 90, the sixth, is last.
    EXPECT_EQ(BeautyParameters(high), (std::array<int32_t, 7> { 75, 70, 100, 60, 60, 100, 90 }));
}

TEST_F(NdbKeysTest, ALevelSavedForARoomAppliesOnlyInThatRoom)
{
    const int32_t highest = 4;
    SaveMeetingLevel(Bus(), "905817", 3, true);
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", true, highest), 3);
    // Asked twice on purpose: reading the level in its own room must not use it up.
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", true, highest), 3);
    // Another room, also one whose id ends the same way, gets the common level and clears the key.
    EXPECT_EQ(ResolveSendingLevel(Bus(), "5817", true, highest), 1);
    // The visit to the other room overwrote the entry with a plain "1" that names no room, so
    // going back to 905817 no longer finds the 3.
    EXPECT_EQ(NdbReadText(Bus(), kNdbResolutionUser), "1");
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", true, highest), 1);

    EXPECT_TRUE(SaveCommonLevel(Bus(), 2, highest));
    // A level above the highest is refused and nothing is written, so the 2 saved before it
    // remains.
    EXPECT_FALSE(SaveCommonLevel(Bus(), 5, highest));
    EXPECT_EQ(NdbReadInt(Bus(), kNdbResolutionCommon), 2);
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", true, highest), 2);
    // The highest level also caps the answer: the stored 2 is cut to 1 here.
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", true, 1), 1);
    // Without an account: level 1 unless the visitor key names the room.
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", false, highest), 1);
    SaveMeetingLevel(Bus(), "905817", 3, false);
    EXPECT_EQ(ResolveSendingLevel(Bus(), "905817", false, highest), 3);
    // The visitor entry joins room and level with a colon, and its key has no user prefix.
    EXPECT_EQ(Sqlite("select value from key_value where key = 'pub/localresolution/visitor';"), "905817:3\n");
}

TEST_F(NdbKeysTest, AStoredExtendedDisplayThatIsGoneIsReplacedByTheFirstNonPrimaryOne)
{
    // A display is stored as its name followed by its device path in brackets; the last field
    // marks the primary one.
    const std::vector<DisplayEntry> two { { 0, L"DISPLAY1", L"PCI\\MONITOR\\0", true },
        { 2, L"DISPLAY3", L"PCI\\MONITOR\\2", false } };
    // With no choice stored the answer is empty, although a second display is there: only a stored
    // choice gets replaced.
    EXPECT_EQ(ResolveExtendedDisplay(Bus(), two), "");
    NdbSave(Bus(), kNdbExpendScreen, "DISPLAY2(PCI\\MONITOR\\1)");
    // Only the primary display is left, so there is no replacement. The answer is empty, but the
    // stored choice stays as it was.
    EXPECT_EQ(ResolveExtendedDisplay(Bus(), { two[0] }), "");
    EXPECT_EQ(NdbReadText(Bus(), kNdbExpendScreen), "DISPLAY2(PCI\\MONITOR\\1)");
    // Now a non-primary display exists: it replaces the missing one and is also written back to
    // the store.
    EXPECT_EQ(ResolveExtendedDisplay(Bus(), two), "DISPLAY3(PCI\\MONITOR\\2)");
    EXPECT_EQ(NdbReadText(Bus(), kNdbExpendScreen), "DISPLAY3(PCI\\MONITOR\\2)");
    NdbSave(Bus(), kNdbExpendScreen, "DISPLAY1(PCI\\MONITOR\\0)");
    // A stored display that is still present is kept, even when it is the primary one.
    EXPECT_EQ(ResolveExtendedDisplay(Bus(), two), "DISPLAY1(PCI\\MONITOR\\0)");
}

} // namespace
