// The desktop's file dialogs (GTK's file chooser) on Xvfb with openbox: a
// typed path comes back from the open dialog while the owner is disabled, a
// proposed UTF-8 name comes back from the save dialog with the default
// extension, Escape answers "cancelled", and so does a display that cannot be
// opened. xdotool plays the user from another thread.

#include "../test_window.h"

#include "platform/ui/backend.h"
#include "platform/ui/gtk_file_dialog.h"
#include "platform/ui/input.h"

#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// fontconfig and GTK keep caches for the process that LeakSanitizer counts as lost.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libpango\nleak:libcairo\nleak:libgio-2.0.so\nleak:libharfbuzz\n";
}

using namespace ui;
using testsupport::XvfbDisplay;

namespace {

class GtkFileDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // GTK keeps its settings in memory here: no session bus to reach dconf.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        XvfbDisplay::Options o;
        o.windowManager = true;
        s_display = std::make_unique<XvfbDisplay>(o);
        if (!s_display->Ok())
            return;
        std::string error;
        auto backend = MakeX11Backend(s_display->Name().c_str(), &error);
        if (!backend) {
            s_display.reset();
            return;
        }
        SetBackend(std::move(backend));
        s_folder = std::filesystem::temp_directory_path() / ("corvana-gtk-" + std::to_string(getpid()));
        std::filesystem::create_directories(s_folder);
    }
    static void TearDownTestSuite()
    {
        SetBackend(nullptr);
        s_display.reset();
        std::filesystem::remove_all(s_folder);
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_display && s_display->Ok()) << "no Xvfb display";
        owner = uitest::MakeWindow(&rec, 0, WS_VISIBLE, 100, 100, 400, 300);
        ASSERT_TRUE(owner);
    }
    void TearDown() override { DestroyWindow(owner); }

    // Waits for the chooser named title, then plays the keys; the owner's
    // state while the chooser is up goes to *ownerEnabled.
    // Each step is one xdotool command line ("type" takes the rest of its line).
    std::thread Player(const std::string& title, std::vector<std::string> steps)
    {
        return std::thread([this, title, steps] {
            std::string id;
            XvfbDisplay::WaitFor([&] {
                id = s_display->Run("xdotool search --onlyvisible --name '" + title + "'");
                return !id.empty();
            }, 15000);
            ownerEnabled = IsWindowEnabled(owner);
            id = id.substr(0, id.find('\n'));
            s_display->Run("xdotool windowactivate --sync " + id + " sleep 0.3");
            for (const std::string& step : steps)
                s_display->Run("xdotool " + step);
            if (const char* dir = std::getenv("CORVANA_KEEP_DRAWN"))
                s_display->Run("import -window root " + std::string(dir) + "/gtk_file_dialog.png");
        });
    }

    static std::unique_ptr<XvfbDisplay> s_display;
    static std::filesystem::path s_folder;
    uitest::Recorder rec;
    HWND owner { 0 };
    std::atomic<bool> ownerEnabled { true };
};

std::unique_ptr<XvfbDisplay> GtkFileDialog::s_display;
std::filesystem::path GtkFileDialog::s_folder;

TEST_F(GtkFileDialog, OpenGivesTheTypedPathWhileTheOwnerIsDisabled)
{
    std::filesystem::path file = s_folder / "notes.txt";
    std::ofstream(file) << "x";
    FileDialogRequest r;
    r.kind = FileDialogKind::Open;
    r.owner = owner;
    r.title = L"Pick a note";
    r.filters = { { L"Text", L"*.txt; *.md" }, { L"All", L"*" } };
    r.fileMustExist = true;
    auto hook = MakeGtkFileDialogHook(s_display->Name());
    std::thread player = Player("Pick a note", { "key ctrl+l", "type --delay 30 '" + file.string() + "'", "sleep 0.5", "key Return" });
    std::optional<std::wstring> path = hook(r);
    player.join();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, file.wstring());
    EXPECT_FALSE(ownerEnabled) << "modal to the owner";
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(GtkFileDialog, SaveGivesTheProposedUtf8NameWithTheDefaultExtension)
{
    FileDialogRequest r;
    r.kind = FileDialogKind::Save;
    r.owner = owner;
    r.title = L"Save the report";
    r.fileName = L"报告";
    r.defaultExtension = L"txt";
    auto hook = MakeGtkFileDialogHook(s_display->Name());
    // The chooser starts in the working folder.
    std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(s_folder);
    std::thread player = Player("Save the report", { "key Return" });
    std::optional<std::wstring> path = hook(r);
    player.join();
    std::filesystem::current_path(was);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, s_folder.wstring() + L"/报告.txt");
}

TEST_F(GtkFileDialog, EscapeAnswersCancelled)
{
    FileDialogRequest r;
    r.owner = owner;
    r.title = L"Pick nothing";
    auto hook = MakeGtkFileDialogHook(s_display->Name());
    std::thread player = Player("Pick nothing", { "key Escape" });
    EXPECT_FALSE(hook(r));
    player.join();
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST(GtkFileDialogWithoutDisplay, AnswersCancelled)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            auto hook = MakeGtkFileDialogHook(":4321");
            std::exit(hook(FileDialogRequest {}) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
