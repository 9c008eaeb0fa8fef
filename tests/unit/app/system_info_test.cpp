/*
 * Checks the helpers that describe the machine to the program: system names, the device
 * identifier, time texts, displays, file dialogs and slash-joined keys. Most cases feed made-up
 * input to a pure function or a replaceable platform layer, and a few ask the real system and
 * compare the answer with a second source. The clock, the language, the monitor list and the
 * dialog hook are shared by the whole process. Small scope classes set them in their constructors
 * and undo them in their destructors, so a failed assertion that leaves a test early still cleans
 * up.
 */
#include "app/display_info.h"
#include "app/file_dialogs.h"
#include "app/language.h"
#include "app/slash_keys.h"
#include "app/system_info.h"
#include "app/time_helpers.h"

#include "app_test_support.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/monitor.h"
#include "tests/support/capture.h"
#include "uilib/base/text.h"
#include "uilib/base/time_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

// Wide text is compared and printed as UTF-8, so that a failed check shows Chinese names in
// readable form.
std::string U(const std::wstring& text) { return UiLib::WideToUtf8(text); }

// ---- Operating-system names -------------------------------------------------

StOsVersionQuery Ex(int32_t major, int32_t minor, int32_t build, uint8_t product = kProductWorkstation,
    int16_t servicePack = 0)
{
    // Fills only the extended record. The kernel's fields and the workstation fields keep their
    // defaults, so a query made by this alone takes the fallback path.
    StOsVersionQuery q;
    q.versionEx = true;
    q.major = major;
    q.minor = minor;
    q.build = build;
    q.platformId = 2;
    q.productType = product;
    q.servicePackMajor = servicePack;
    return q;
}

StOsVersionQuery WithRtl(StOsVersionQuery q, int32_t major, int32_t minor, int32_t build)
{
    // Adds a successful kernel answer on top of q. Product type and service pack still come from
    // q, which is how a row can get "Windows Server 2008 R2 Service Pack 1" out of the kernel's
    // 6.1.
    q.rtlVersionExists = true;
    q.rtlVersionOk = true;
    q.rtlMajor = major;
    q.rtlMinor = minor;
    q.rtlBuild = build;
    return q;
}

StOsVersionQuery WithNt(StOsVersionQuery q, int32_t major, int32_t minor, int32_t build)
{
    // These numbers feed OsVersionInfoFrom(). On an empty query they leave the product type unset,
    // which matters for versions where workstation and server have different names.
    q.ntNumbers = true;
    q.ntMajor = major;
    q.ntMinor = minor;
    q.ntBuild = build;
    return q;
}

constexpr uint8_t kServer = 3;

TEST(OsName, NamesFollowTheVersionTableTopToBottom)
{
    // The extended record alone would mean Windows 8; the extra minor-is-three answer turns 6.2
    // into 8.1.
    StOsVersionQuery eightPointOne = Ex(6, 2, 9200);
    eightPointOne.minorIsThree = true;
    // The kernel call exists here but its success flag is not set, so its numbers must be ignored
    // and the minor-is-three answer decides again.
    StOsVersionQuery failedRtl = Ex(6, 2, 9200);
    failedRtl.rtlVersionExists = true;
    failedRtl.minorIsThree = true;
    // The extended record says 6.0, which would be Vista; the workstation record's 6.1 has to win
    // and give Windows 7.
    StOsVersionQuery workstationOnly = Ex(6, 0, 6000);
    workstationOnly.workstationInfo = true;
    workstationOnly.workstationMajor = 6;
    workstationOnly.workstationMinor = 1;
    // Version 5.2 is shared by XP x64 and Server 2003. The x64 architecture together with the
    // workstation product type selects the XP name.
    StOsVersionQuery xp64 = Ex(5, 2, 3790);
    xp64.nativeArchitecture = kArchitectureX64;
    // Build 22000 is the first one here to be called Windows 11; 19045 is still 10. On a server,
    // 17763 gets the "Server" suffix but 26100 does not. The end of the table separates two kinds
    // of failure: 4.0 and an empty query give "unknown", while 6.4 and 11.0 give an empty name.
    const std::pair<StOsVersionQuery, const char*> rows[] = {
        // The extended record says 6.2 without a manifest; the kernel's record tells the truth.
        { WithRtl(Ex(6, 2, 9200), 10, 0, 19045), "Windows 10" },
        { WithRtl(Ex(6, 2, 9200), 10, 0, 22000), "Windows 11" },
        { WithRtl(Ex(6, 2, 9200), 10, 0, 22631), "Windows 11" },
        { WithRtl(Ex(6, 2, 9200, kServer), 10, 0, 17763), "Windows 10 Server" },
        { WithRtl(Ex(6, 2, 9200, kServer), 10, 0, 26100), "Windows 11" },
        { WithRtl(Ex(6, 1, 7601, kProductWorkstation, 1), 6, 1, 7601), "Windows 7 Service Pack 1" },
        { WithRtl(Ex(6, 1, 7601, kServer, 1), 6, 1, 7601), "Windows Server 2008 R2 Service Pack 1" },
        { WithRtl(Ex(6, 3, 9600, kServer), 6, 3, 9600), "Windows Server 2012 R2" },
        { eightPointOne, "Windows 8.1" },
        { failedRtl, "Windows 8.1" },
        { workstationOnly, "Windows 7" },
        { Ex(6, 0, 6002, kProductWorkstation, 2), "Windows Vista Service Pack 2" },
        { Ex(6, 0, 6002, kServer), "Windows Server 2008" },
        { xp64, "Windows XP x64" },
        { Ex(5, 2, 3790, kServer), "Windows Server 2003" },
        { Ex(5, 1, 2600, kProductWorkstation, 3), "Windows XP Service Pack 3" },
        { Ex(5, 0, 2195), "Windows 2000" },
        { Ex(4, 0, 1381), "unknown" },
        { Ex(6, 4, 9841), "" },
        { Ex(11, 0, 1), "" },
        { StOsVersionQuery {}, "unknown" },
    };
    for (const auto& [query, name] : rows)
        EXPECT_EQ(OsNameFrom(query), name) << query.major << "." << query.minor << "." << query.build;
}

TEST(OsName, TheWideVersionNameAndItsNumbers)
{
    // The same numbers as plain Server 2003, so only the R2 value can account for the different
    // name.
    StOsVersionQuery r2 = Ex(5, 2, 3790, kServer);
    r2.serverR2 = 1;
    // Version 4.0 is ambiguous: platform 1 makes it Windows 95, platform 2, which Ex() sets, makes
    // it NT 4.0, and platform 0 below leaves the name empty.
    StOsVersionQuery nineFive = Ex(4, 0, 950);
    nineFive.platformId = 1;
    StOsVersionQuery otherPlatform = Ex(4, 0, 950);
    otherPlatform.platformId = 0;
    struct Row {
        StOsVersionQuery query;
        const char* text;
        const wchar_t* name;
    };
    // A kernel answer without an extended record is enough to name 10.0 and 6.3, but not 6.1,
    // which ends in the "failed to get information" text because the product type is unknown. An
    // unlisted 5.3 has an empty name, while 7.0 gets the "unknown system" text. The numbers are
    // reported even when no name is found.
    const Row rows[] = {
        // Windows 10 and 11 both report 10.0 from the kernel.
        { WithNt({}, 10, 0, 19045), "10.0.19045", L"Microsoft Windows 10" },
        { WithNt({}, 10, 0, 22631), "10.0.22631", L"Microsoft Windows 10" },
        { WithNt({}, 6, 3, 9600), "6.3.9600", L"Microsoft Windows 8.1" },
        { WithNt(Ex(6, 1, 7601), 6, 1, 7601), "6.1.7601", L"Microsoft Windows 7" },
        { WithNt(Ex(6, 1, 7601, kServer), 6, 1, 7601), "6.1.7601", L"Microsoft Windows Server 2008 R2" },
        { Ex(6, 2, 9200), "6.2.9200", L"Microsoft Windows 8" },
        { Ex(5, 2, 3790, kServer), "5.2.3790", L"Microsoft Windows Server 2003" },
        { r2, "5.2.3790", L"Microsoft Windows Server 2003 R2" },
        { nineFive, "4.0.950", L"Microsoft Windows 95" },
        { Ex(4, 0, 1381), "4.0.1381", L"Microsoft Windows NT 4.0" },
        { otherPlatform, "4.0.950", L"" },
        { Ex(4, 90, 3000), "4.90.3000", L"Microsoft Windows Me" },
        { Ex(5, 3, 1), "5.3.1", L"" },
        { Ex(7, 0, 1), "7.0.1", L"未知操作系统" },
        { WithNt({}, 6, 1, 7601), "6.1.7601", L"信息获取失败" },
        { StOsVersionQuery {}, "0.0.0", L"信息获取失败" },
    };
    for (const Row& row : rows) {
        OsVersionInfo info = OsVersionInfoFrom(row.query);
        EXPECT_EQ(info.ToText(), row.text);
        EXPECT_EQ(U(info.name), U(row.name)) << row.text;
    }
}

TEST(OsName, ThisSystemHasNoVersionServiceSoTheFallbacksRun)
{
    OsVersionInfo info = GetOsVersionInfo();
    EXPECT_EQ(info.ToText(), "0.0.0");
    EXPECT_EQ(U(info.name), "信息获取失败");
    EXPECT_EQ(GetOsName(), "unknown");
    // Three different digits are packed into 789, so one comparison shows that the failed call
    // changed none of the outputs.
    int32_t major = 7, minor = 8, build = 9;
    EXPECT_FALSE(GetOsVersionNumbers(major, minor, build));
    EXPECT_EQ(major * 100 + minor * 10 + build, 789) << "outputs untouched";
}

// ---- Device identifier ------------------------------------------------------

TEST(DeviceId, ZeroWithoutAdaptersAndTheAddressOfTheLastOne)
{
    EXPECT_EQ(MacAddressFrom({}), "0");
    sys::NetAdapter first { 2, "eth0", { 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e } };
    sys::NetAdapter second { 3, "wlan0", { 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5 } };
    // The six bytes become twelve upper-case hex digits without separators, and a leading zero
    // byte stays as "00".
    EXPECT_EQ(MacAddressFrom({ first }), "001A2B3C4D5E");
    EXPECT_EQ(MacAddressFrom({ first, second }), "A0B1C2D3E4F5");
}

// The adapters as the kernel's own folder lists them: not loopback, six bytes, not zero.
std::string ExpectedFromSysfs()
{
    // Pairs of interface index and address, so that sorting puts the adapter with the highest
    // index last.
    std::vector<std::pair<int, std::string>> found;
    // With an error code the iterator does not throw when the folder is missing: the loop body
    // never runs and the result is "0".
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/net", ec)) {
        auto read = [&](const char* name) {
            std::ifstream in(entry.path() / name);
            std::string value;
            std::getline(in, value);
            return value;
        };
        // The kernel writes the flags as hex text with a 0x prefix, which stoi accepts in base 16.
        // Bit 0x8 is the loopback flag.
        int flags = std::stoi(read("flags"), nullptr, 16);
        std::string address = read("address");
        if ((flags & 0x8) || read("addr_len") != "6" || address == "00:00:00:00:00:00")
            continue;
        // Brings "00:1a:2b:3c:4d:5e" to the form GetMacAddress() returns, "001A2B3C4D5E".
        address.erase(std::remove(address.begin(), address.end(), ':'), address.end());
        std::transform(address.begin(), address.end(), address.begin(), ::toupper);
        found.emplace_back(std::stoi(read("ifindex")), address);
    }
    // The index is compared as a number, so interface 10 comes after 9; as text it would come
    // before.
    std::sort(found.begin(), found.end());
    return found.empty() ? "0" : found.back().second;
}

TEST(DeviceId, TheMachinesIdIsTheOneTheKernelsFolderGives)
{
    testsupport::OutputCapture output;
    std::vector<sys::NetAdapter> adapters;
    ASSERT_TRUE(sys::ListNetAdapters(adapters));
    EXPECT_EQ(GetMacAddress(), ExpectedFromSysfs());
    // The whole output is compared, including the odd space after the newline, so any further
    // print during the capture would fail the test.
    EXPECT_EQ(output.Stdout(),
        "The NCBENUM return adapter number is: " + std::to_string(adapters.size()) + " \n ");
}

// ---- Time texts -------------------------------------------------------------

// Milliseconds of a wall-clock time in UTC+8.
int64_t Cst(int year, int month, int day, int hour, int minute, int second = 0)
{
    // Zeroed first, so that the fields not set below hold no stray values.
    std::tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm() reads the fields as UTC, whatever the machine's time zone. UTC+8 reaches the same
    // clock reading eight hours earlier, hence the 28,800,000 ms taken off: 1970-01-01 08:00 gives
    // exactly 0.
    return int64_t { ::timegm(&tm) } * 1000 - 28'800'000;
}

// Pins the library's calendar clock to one moment. The destructor removes the test clock rather
// than restoring an earlier one, so two of these must not be nested.
class CalendarClock {
public:
    explicit CalendarClock(int64_t now) { UiLib::SetTestCalendarClock([now] { return now; }); }
    ~CalendarClock() { UiLib::SetTestCalendarClock({}); }
};

class UiLanguageScope {
public:
    explicit UiLanguageScope(int32_t code) { SetUiLanguage(code); }
    ~UiLanguageScope() { SetUiLanguage(m_before); }

private:
    // Member initialisers run before the constructor's body, so this reads the old language before
    // SetUiLanguage() replaces it.
    int32_t m_before { GetUiLanguage() };
};

// One call of FormatTime() with the clock and language it runs under; `what` only labels a
// failure.
struct TimeRow {
    const char* what;
    int64_t now;
    int64_t time;
    int style;
    int32_t language;
    const char* text; // "keep" leaves the output as it was
};

TEST(FormatTime, EveryStyleAsATableWithAFixedNow)
{
    const int64_t now = Cst(2026, 12, 17, 10, 0);
    const int64_t today = Cst(2026, 12, 17, 9, 30, 5);
    const int64_t thisYear = Cst(2026, 12, 1, 9, 30);
    // Only 351 days before `now`, yet in another calendar year. The year must be shown because the
    // years differ, not because a year has passed.
    const int64_t lastYear = Cst(2025, 12, 31, 23, 59);
    // Styles 0 and 10 drop what the reader can infer: the date for today, the year for this year.
    // Style 10 also follows the language. Both compare dates in UTC+8: 05:00 on 1 January 2027 is
    // still 21:00 on 31 December in UTC, but 04:00 that morning must show as today and 23:00 the
    // evening before must show its year.
    const TimeRow rows[] = {
        { "time 0, style 3", now, 0, 3, kUiLangChinese, "1970-01-01 08:00:00" },
        { "style 1", now, today, 1, kUiLangChinese, "09:30:05" },
        { "style 2", now, today, 2, kUiLangChinese, "2026年12月17日 09:30:05" },
        { "style 4", now, today, 4, kUiLangChinese, "20261217-093005" },
        { "style 5", now, today, 5, kUiLangChinese, "keep" },
        { "style -1", now, today, -1, kUiLangChinese, "keep" },
        { "before 1970", now, -100'000'000'000, 3, kUiLangChinese, "keep" },
        { "style 0, today", now, today, 0, kUiLangChinese, "09:30" },
        { "style 0, this year", now, thisYear, 0, kUiLangChinese, "12-01 09:30" },
        { "style 0, last year", now, lastYear, 0, kUiLangChinese, "2025-12-31 23:59" },
        { "style 0 does not depend on the language", now, thisYear, 0, kUiLangEnglish, "12-01 09:30" },
        { "style 10, today", now, today, 10, kUiLangChinese, "09:30" },
        { "style 10, this year, Chinese", now, thisYear, 10, kUiLangChinese, "12月01日 09:30" },
        { "style 10, last year, Chinese", now, lastYear, 10, kUiLangChinese, "2025年12月31日 23:59" },
        { "style 10, unset language takes Chinese", now, thisYear, 10, kUiLangUnset, "12月01日 09:30" },
        { "style 10, today, English", now, today, 10, kUiLangEnglish, "09:30" },
        { "style 10, this year, English", now, thisYear, 10, kUiLangEnglish, "12-01 09:30" },
        { "style 10, last year, English", now, lastYear, 10, kUiLangEnglish, "2025-12-31 23:59" },
        // Between 00:00 and 08:00 UTC+8 the UTC date is the day before: today is still today.
        { "early morning, today", Cst(2026, 12, 17, 7, 0), Cst(2026, 12, 17, 6, 30), 0, kUiLangChinese, "06:30" },
        { "early morning, yesterday late", Cst(2026, 12, 17, 7, 0), Cst(2026, 12, 16, 23, 30), 0, kUiLangChinese,
            "12-16 23:30" },
        { "early morning, style 10", Cst(2026, 12, 17, 7, 0), Cst(2026, 12, 17, 0, 5), 10, kUiLangChinese, "00:05" },
        { "new year's morning", Cst(2027, 1, 1, 5, 0), Cst(2027, 1, 1, 4, 0), 10, kUiLangEnglish, "04:00" },
        { "new year's morning, last year", Cst(2027, 1, 1, 5, 0), Cst(2026, 12, 31, 23, 0), 0, kUiLangChinese,
            "2026-12-31 23:00" },
    };
    for (const TimeRow& row : rows) {
        // Clock and language are set anew for each row and undone at the end of the pass, so no
        // row depends on the one before.
        CalendarClock clock(row.now);
        UiLanguageScope language(row.language);
        // A known starting value tells "left alone" from "cleared": unknown styles and times
        // before 1970 must leave it in place.
        std::string out = "keep";
        FormatTime(row.time, out, row.style);
        EXPECT_EQ(out, row.text) << row.what;
    }
}

TEST(FormatTime, NowIsTheSystemClockInMilliseconds)
{
    // Bounded by the same clock: time() reads the kernel's coarse clock,
    // which can still show the last second a few milliseconds into the next.
    auto wallMs = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    // The reading is held between two others, so the check needs no tolerance for a slow machine.
    const int64_t before = wallMs();
    const int64_t now = GetNowMs();
    const int64_t after = wallMs();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    // Installed only after the real readings, since from here on GetNowMs() returns the pinned
    // value.
    CalendarClock clock(1234);
    EXPECT_EQ(GetNowMs(), 1234);
}

// ---- Displays ---------------------------------------------------------------

class MonitorsScope {
public:
    // Replaces the process-wide monitor list. The destructor sets an empty list, which brings back
    // the single default monitor.
    explicit MonitorsScope(std::vector<ui::MonitorDesc> monitors) { ui::SetMonitors(std::move(monitors)); }
    ~MonitorsScope() { ui::SetMonitors({}); }
};

ui::MonitorDesc Monitor(ui::RECT rect, bool primary)
{
    // The device name and key stay empty, so the enumeration has to make them up from the
    // monitor's position in the list.
    ui::MonitorDesc m;
    m.rect = rect;
    m.workArea = rect;
    m.primary = primary;
    return m;
}

TEST(Displays, TwoHeadlessMonitorsAndTheVirtualScreenAroundThem)
{
    // Rectangles are left, top, right, bottom. The first monitor lies left of the primary one, at
    // negative x, and hangs lower.
    MonitorsScope monitors({ Monitor({ -1280, 100, 0, 1124 }, false), Monitor({ 0, 0, 1920, 1080 }, true) });
    EXPECT_EQ(GetDisplayCount(), 2);
    // An entry put in beforehand shows that the call appends to the list and does not clear it.
    std::vector<DisplayEntry> entries { DisplayEntry { 99, L"kept", L"kept", false } };
    EXPECT_TRUE(EnumAttachedDisplays(entries));
    ASSERT_EQ(entries.size(), 3u) << "entries are appended";
    // The entry's index counts from 0 but the generated name counts from 1, so index 0 is
    // DISPLAY1.
    EXPECT_EQ(entries[1], (DisplayEntry { 0, L"\\\\.\\DISPLAY1", L"headless\\DISPLAY1", false }));
    EXPECT_EQ(entries[2], (DisplayEntry { 1, L"\\\\.\\DISPLAY2", L"headless\\DISPLAY2", true }));

    StDisplayMode mode;
    ASSERT_TRUE(GetDisplaySettings(0, mode));
    EXPECT_EQ(mode.x, -1280);
    EXPECT_EQ(mode.y, 100);
    // Sizes are differences of the edges: 0 - (-1280) = 1280 wide and 1124 - 100 = 1024 high.
    EXPECT_EQ(mode.width, 1280u);
    EXPECT_EQ(mode.height, 1024u);
    StDisplayMode untouched;
    untouched.width = 7;
    // With two monitors, 2 is the first index out of range. Both failing calls must leave the
    // caller's structure as it was, which the 7 shows.
    EXPECT_FALSE(GetDisplaySettings(2, untouched));
    EXPECT_FALSE(GetDisplaySettings(-1, untouched));
    EXPECT_EQ(untouched.width, 7u);

    // The smallest rectangle around both monitors: left and bottom come from the first one, top
    // and right from the primary, so neither monitor gives all four edges.
    CxRect screen = GetVirtualScreenRect();
    EXPECT_EQ(screen.left, -1280);
    EXPECT_EQ(screen.top, 0);
    EXPECT_EQ(screen.right, 1920);
    EXPECT_EQ(screen.bottom, 1124);
    EXPECT_FALSE(screen.dpiScaled);
}

TEST(Displays, TheDefaultMonitorIsDisplayOneAndGivenNamesAreKept)
{
    // An empty list does not mean no display: one primary default monitor takes its place.
    ui::SetMonitors({});
    std::vector<DisplayEntry> entries;
    EnumAttachedDisplays(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::get<1>(entries[0]), L"\\\\.\\DISPLAY1");
    EXPECT_TRUE(std::get<3>(entries[0]));

    ui::MonitorDesc named = Monitor({ 0, 0, 800, 600 }, true);
    named.deviceName = L"\\\\.\\DISPLAY7";
    named.deviceKey = L"key-7";
    MonitorsScope monitors({ named });
    // The enumeration appends, so without this the default monitor's entry would still be at index
    // 0.
    entries.clear();
    EnumAttachedDisplays(entries);
    EXPECT_EQ(entries.at(0), (DisplayEntry { 0, L"\\\\.\\DISPLAY7", L"key-7", true }));
}

// ---- File dialogs -----------------------------------------------------------

class DialogAnswers {
public:
    // Answers each dialog with the same path, or with a cancel for nullopt, and records the
    // request. The hook holds `this`, so the object must stay where it is while it is installed.
    explicit DialogAnswers(std::optional<std::wstring> answer)
    {
        m_previous = ui::SetFileDialogHook([this, answer](const ui::FileDialogRequest& request) {
            m_requests.push_back(request);
            return answer;
        });
    }
    // Puts back the hook that was there before, so these scopes can be nested.
    ~DialogAnswers() { ui::SetFileDialogHook(m_previous); }
    const std::vector<ui::FileDialogRequest>& Requests() const { return m_requests; }

private:
    std::vector<ui::FileDialogRequest> m_requests;
    ui::FileDialogHook m_previous;
};

TEST(FileDialogs, TheSaveDialogProposesTheNameBeforeTheLastDot)
{
    DialogAnswers answers(L"/home/u/a.b.png");
    EXPECT_EQ(ShowSaveFileDialog(L"a.b.png", 5), L"/home/u/a.b.png");
    // A name without a dot is proposed whole, with an empty extension.
    EXPECT_EQ(ShowSaveFileDialog(L"log", 6), L"/home/u/a.b.png");
    ASSERT_EQ(answers.Requests().size(), 2u);
    const ui::FileDialogRequest& first = answers.Requests()[0];
    EXPECT_EQ(first.kind, ui::FileDialogKind::Save);
    EXPECT_EQ(first.owner, 5u);
    EXPECT_EQ(first.fileName, L"a.b");
    EXPECT_EQ(first.defaultExtension, L"png");
    EXPECT_TRUE(first.pathMustExist);
    EXPECT_TRUE(first.filters.empty());
    EXPECT_EQ(answers.Requests()[1].fileName, L"log");
    EXPECT_EQ(answers.Requests()[1].defaultExtension, L"");
}

TEST(FileDialogs, CancelledWithoutADialogOrWhenThePathDoesNotFitItsRoom)
{
    // No hook is installed at this point, so there is no dialog to answer and the result is the
    // same empty path as a cancel.
    EXPECT_EQ(ShowSaveFileDialog(L"x.txt", 1), L"");
    // The s suffix makes a string that keeps its embedded zeros; a plain literal would end at the
    // first one.
    EXPECT_EQ(ShowOpenFileDialog(L"Open", 1, L"All\0*.*\0\0"s), L"");
    {
        DialogAnswers cancelled(std::nullopt);
        EXPECT_EQ(ShowSaveFileDialog(L"x.txt", 1), L"");
    }
    // One slash and 258 letters are 259 units. With the closing zero that fills the save dialog's
    // room of 260 exactly.
    const std::wstring fits = L"/" + std::wstring(258, L'a');      // 259 units and the zero
    const std::wstring tooLong = L"/" + std::wstring(259, L'a');   // 260 units
    // Length counts in UTF-16 units, where each of these characters takes two: 1 + 130 * 2 = 261.
    // Counted as characters, the path would wrongly seem to fit.
    const std::wstring wide = L"/" + std::wstring(130, L'\U0001F600'); // 131 characters, 261 units
    {
        DialogAnswers answers(fits);
        EXPECT_EQ(ShowSaveFileDialog(L"x.txt", 1), fits);
    }
    {
        DialogAnswers answers(tooLong);
        EXPECT_EQ(ShowSaveFileDialog(L"x.txt", 1), L"");
        EXPECT_EQ(ShowOpenFileDialog(L"Open", 1, L""), tooLong) << "the open dialog has 300 units";
    }
    {
        DialogAnswers answers(wide);
        EXPECT_EQ(ShowSaveFileDialog(L"x.txt", 1), L"");
    }
    {
        DialogAnswers answers(L"/p");
        // The extension is split off before the name is cut: 300 letters shrink to 259, and "txt"
        // still arrives whole.
        ShowSaveFileDialog(std::wstring(300, L'n') + L".txt", 1);
        EXPECT_EQ(answers.Requests().at(0).fileName.size(), 259u) << "a long proposal is cut to the room";
        EXPECT_EQ(answers.Requests().at(0).defaultExtension, L"txt");
    }
}

TEST(FileDialogs, TheOpenDialogReadsTheFilterListAndSelectsTheFirstFilter)
{
    DialogAnswers answers(L"/home/u/picture.png");
    // The filter list is description and pattern in turn, each ended by a zero, with an empty
    // string closing the list. Four strings make two filters.
    EXPECT_EQ(ShowOpenFileDialog(L"Choose a picture", 9, L"Images\0*.png;*.jpg\0All files\0*.*\0\0"s),
        L"/home/u/picture.png");
    ASSERT_EQ(answers.Requests().size(), 1u);
    const ui::FileDialogRequest& r = answers.Requests()[0];
    EXPECT_EQ(r.kind, ui::FileDialogKind::Open);
    EXPECT_EQ(r.owner, 9u);
    EXPECT_EQ(r.title, L"Choose a picture");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].description, L"Images");
    EXPECT_EQ(r.filters[0].pattern, L"*.png;*.jpg");
    EXPECT_EQ(r.filters[1].pattern, L"*.*");
    // The index counts from 1, so this is the entry at filters[0].
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_TRUE(r.pathMustExist);
    EXPECT_TRUE(r.fileMustExist);
}

// ---- Composite keys ---------------------------------------------------------

TEST(SlashKeys, JoinAndSplit)
{
    EXPECT_EQ(JoinWithSlash("cid", "uid"), "cid/uid");
    // Takes UTF-8 and returns wide text, so the Chinese half must be decoded and not widened byte
    // by byte.
    EXPECT_EQ(JoinWithSlashW("部门", "uid"), L"部门/uid");
    // The slash stays even when one half is empty, so the halves can still be told apart.
    EXPECT_EQ(JoinWideWithSlash(L"a", L""), L"a/");
    CxInfoMember member;
    EXPECT_EQ(MemberKey(member), L"/");
    member.uid = L"u1";
    member.cid = L"c9";
    // The key puts cid before uid, whichever was set first.
    EXPECT_EQ(MemberKey(member), L"c9/u1");

    // The split is at the first slash, so "a/b/c" leaves "b/c" as the second half. Without a slash
    // neither output is written and the old values remain, while a slash at either end gives an
    // empty half.
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> rows[] = {
        { L"abc", L"old1", L"old2" },
        { L"a/b/c", L"a", L"b/c" },
        { L"/x", L"", L"x" },
        { L"x/", L"x", L"" },
    };
    for (auto [text, first, second] : rows) {
        std::wstring a = L"old1", b = L"old2";
        SplitAtSlash(text, a, b);
        EXPECT_EQ(a, first) << U(text);
        EXPECT_EQ(b, second) << U(text);
    }
}

} // namespace
