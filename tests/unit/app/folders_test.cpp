/*
 * Checks the folders the program derives from the home and the XDG settings, and the marker that
 * switches test mode on. Each test that depends on the home creates a TempHome first and asks for
 * the folders afterwards, because the answers follow the environment at the time of the call.
 * Expected paths are built from the root of that home; some places end in a slash and others do
 * not, and the comparisons are exact.
 */
#include "app/folders.h"

#include "app_test_support.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using apptest::TempHome;
namespace fs = std::filesystem;

std::wstring W(const fs::path& path) { return UiLib::Utf8ToWide(path.string()); }

TEST(Folders, EachPlaceIsBuiltFromTheXdgFoldersOfTheHome)
{
    // Must stand before the table: the got values are computed while the rows are being built.
    TempHome home;
    const fs::path root = home.Root();
    struct Row {
        const char* what;
        std::wstring got;
        std::wstring expected;
    };
    const Row rows[] = {
        { "application data", GetAppDataDir(), W(root / "data" / "Zelvo") },
        { "documents", GetDocumentsDir(), W(root / "Documents" / "Corvana") + L"/" },
        { "documents, empty sub-folder", GetDocumentsDir(L""), W(root / "Documents" / "Corvana") + L"/" },
        { "documents, global", GetDocumentsDir(L"global"), W(root / "Documents" / "Corvana" / "global") + L"/" },
        { "conference logs", GetConfLogDir(), W(root / "data" / "quorel_4.0_client") + L"/" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.got, row.expected) << row.what;
    // Asking creates nothing.
    EXPECT_FALSE(fs::exists(root / "data"));
    EXPECT_FALSE(fs::exists(root / "Documents"));
}

TEST(Folders, TheProgramFolderIsTheFolderOfTheRunningFileWithoutTrailingSlash)
{
    // On Linux this link names the running binary itself, which gives an answer independent of the
    // working directory and of how the test was started.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetExeDir(), W(exe.parent_path()));
    EXPECT_NE(GetExeDir().back(), L'/');
}

TEST(Folders, DocumentsFollowTheUserDirsFileAndTheDataHomeItsVariable)
{
    TempHome home;
    const fs::path root = home.Root();
    // The $HOME in the file has to be replaced by the temporary root, and the blank in the folder
    // name has to survive.
    TempHome::WriteFile(root / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n");
    home.Env().Set("XDG_DATA_HOME", (root / "elsewhere").string());
    EXPECT_EQ(GetDocumentsDir(L"global"), W(root / "Mes documents" / "Corvana" / "global") + L"/");
    EXPECT_EQ(GetAppDataDir(), W(root / "elsewhere" / "Zelvo"));
}

TEST(Folders, WithoutAnyBaseFolderTheProductFolderStandsAlone)
{
    TempHome home;
    // The data variable is removed while HOME stays set but empty, so neither offers a usable
    // base.
    home.Env().Set("XDG_DATA_HOME", std::nullopt);
    home.Env().Set("HOME", "");
    // No home and no variable: the user database's home decides, else none.
    std::wstring dir = GetAppDataDir();
    // Two results are accepted because the outcome depends on whether the account running the test
    // has a home in the user database.
    EXPECT_TRUE(dir == L"/Zelvo" || dir.ends_with(L"/.local/share/Zelvo")) << UiLib::WideToUtf8(dir);
}

TEST(Folders, TheTestMarkerCountsAsAnEmptyFileAFileWithTextOrAFolder)
{
    TempHome home;
    const fs::path marker = home.Root() / "data" / "Zelvo" / "[M]Test";
    // Not even the parent folder exists at this point, and that has to read as no marker.
    EXPECT_FALSE(HasTestMarker());
    TempHome::WriteFile(marker, "");
    EXPECT_TRUE(HasTestMarker()) << "empty file";
    TempHome::WriteFile(marker, "anything at all");
    EXPECT_TRUE(HasTestMarker()) << "file with text";
    // The file has to go first, since create_directories fails when a regular file already has
    // that name.
    fs::remove(marker);
    EXPECT_FALSE(HasTestMarker());
    fs::create_directories(marker);
    EXPECT_TRUE(HasTestMarker()) << "folder";
}

} // namespace
