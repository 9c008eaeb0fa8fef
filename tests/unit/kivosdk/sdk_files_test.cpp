// Local files of the SDK: avatar names made of ids from the service, image
// data saved by its content, the file copy that refuses one file under two
// names, and the socket wait with its cancel socket.

#include "store_fixture.h"

#include "kivosdk/sdkglobal/local_files.h"
#include "platform/netkit/sqlite_db.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace KivoSdk;
using storetest::TempFolder;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SdkFiles, AvatarPathsStayInsideTheirFolder)
{
    TempFolder dir;
    const std::string f = dir.Folder();
    struct Row {
        st_iteminfo item;
        std::string path; // below the folder; empty: none
    } rows[] = {
        { { "100", "7", "", 1 }, "head/user/100_7.png" },
        { { "g1", "7", "", 2 }, "head/group/g1_7.png" },
        { { "d1", "7", "", 3 }, "head/discussion/d1_7.png" },
        { { "a.b-c_d", "7", "", 4 }, "head/app/a.b-c_d_7.png" },
        { { "d", "7", "", 7 }, "" }, // departments have none
        { { "../x", "7", "", 1 }, "head/user/..%2Fx_7.png" },
        { { "a/b", "c\\d", "", 1 }, "head/user/a%2Fb_c%5Cd.png" },
        { { "..", "7", "", 1 }, "" },
        { { "u", ".", "", 1 }, "" },
        { { "张", "7", "", 1 }, "head/user/%E5%BC%A0_7.png" },
    };
    for (const Row& row : rows) {
        std::string path = MakeAvatarPath(f, row.item);
        EXPECT_EQ(path, row.path.empty() ? "" : f + row.path) << row.item.text1;
        if (!path.empty()) {
            EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
        }
    }
    EXPECT_FALSE(fs::exists(f + "x_7.png"));
}

TEST(SdkFiles, ImagesAreSavedByTheirContent)
{
    TempFolder dir;
    struct Row {
        std::string data;
        const char* ext;
    } rows[] = {
        { "BMxx", "bmp" },
        { "GIF89a", "gif" },
        { std::string("\x89PNG\r\n", 6), "png" },
        { std::string("\xFF\xD8\xFF", 3), "jpg" },
        { std::string("\x00\x00\x01\x00", 4), "ico" },
        { "abc", "other" },
        { "", "other" },
    };
    for (const Row& row : rows) {
        std::string path;
        ASSERT_TRUE(SaveImageData(path, dir.Folder() + "img/", "k1", row.data));
        EXPECT_EQ(path, dir.Folder() + "img/k1." + row.ext);
        EXPECT_EQ(ReadFile(path), row.data);
    }
    EXPECT_EQ(ImageFormatExt(9), "");
    EXPECT_FALSE(FileReadable(nullptr));
    EXPECT_FALSE(FileReadable(dir.Folder().c_str())) << "a folder";
    EXPECT_TRUE(FileReadable((dir.Folder() + "img/k1.gif").c_str()));
}

// Another local user reads none of what the SDK stores, whatever the umask:
// folders 0700, files 0600, and a store made 0644 before is tightened.
TEST(SdkFiles, StoresAvatarsAndDownloadsArePrivate)
{
    TempFolder dir;
    const std::string f = dir.Folder();
    const mode_t previous = ::umask(022);
    auto mode = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };

    const std::string avatar = MakeAvatarPath(f + "u/", st_iteminfo { "100", "7", "", 1 });
    ASSERT_FALSE(avatar.empty());
    const std::string source = f + "picked.png";
    std::ofstream(source, std::ios::binary) << "\x89PNG";
    fs::permissions(source, fs::perms(0644));
    ASSERT_TRUE(CopyFile(source, avatar));
    std::string image;
    ASSERT_TRUE(SaveImageData(image, f + "u/img/", "k1", "\x89PNG data"));
    netkit::SqliteDb made(f + "s/t/config.db");
    ASSERT_TRUE(made.Open());
    ASSERT_TRUE(made.ExecUpdate("create table key_value (key text, value text)"));
    const std::string old = f + "old.db";
    std::ofstream(old, std::ios::binary).flush();
    fs::permissions(old, fs::perms(0644));
    netkit::SqliteDb existing(old);
    ASSERT_TRUE(existing.Open());
    ::umask(previous);

    struct Row {
        std::string path;
        int mode;
    } rows[] = {
        { f + "u", 0700 }, { f + "u/head", 0700 }, { f + "u/head/user", 0700 }, { avatar, 0600 },
        { f + "u/img", 0700 }, { image, 0600 },
        { f + "s", 0700 }, { f + "s/t", 0700 }, { f + "s/t/config.db", 0600 },
        { old, 0600 },
        { source, 0644 }, // the user's own file is left as it was
    };
    for (const Row& row : rows)
        EXPECT_EQ(mode(row.path), row.mode) << row.path;
}

TEST(SdkFiles, CopyRefusesOneFileUnderTwoNames)
{
    TempFolder dir;
    const std::string src = dir.Folder() + "Pic.png";
    const std::string content(25000, 'p'); // more than two blocks
    std::ofstream(src, std::ios::binary) << content;
    fs::create_symlink(src, dir.Folder() + "link.png");
    for (const std::string& to : { src, dir.Folder() + "pic.PNG", dir.Folder() + "link.png", dir.Folder() + "./Pic.png" }) {
        EXPECT_FALSE(CopyFile(src, to)) << to;
        EXPECT_EQ(ReadFile(src), content) << to;
    }
    EXPECT_TRUE(CopyFile(src, dir.Folder() + "copy.png"));
    EXPECT_EQ(ReadFile(dir.Folder() + "copy.png"), content);
    EXPECT_FALSE(CopyFile(dir.Folder() + "none.png", dir.Folder() + "x.png"));
    EXPECT_FALSE(fs::exists(dir.Folder() + "x.png"));
}

struct SocketPair {
    int fds[2] { -1, -1 };
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void Fill() // until the send buffer is full
    {
        char block[4096] {};
        while (::write(fds[0], block, sizeof block) > 0) {
        }
    }
};

TEST(SdkFiles, WriteWaitTimesOutIsCancelledAndTakesHighDescriptors)
{
    SocketPair s, c;
    EXPECT_EQ(acl_write_wait(s.fds[0], c.fds[0], 0), 0) << "writable at once";
    s.Fill();
    errno = 0;
    EXPECT_EQ(acl_write_wait(s.fds[0], c.fds[0], 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    ASSERT_EQ(::write(c.fds[1], "x", 1), 1);
    EXPECT_EQ(acl_write_wait(s.fds[0], c.fds[0], -1), -1) << "cancelled";

    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1600 && limit.rlim_max >= 1600) {
        limit.rlim_cur = 1600;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    int high = ::fcntl(s.fds[1], F_DUPFD_CLOEXEC, 1500);
    if (high < 0)
        GTEST_SKIP() << "no descriptor above 1023 here";
    SocketPair quiet;
    EXPECT_EQ(acl_write_wait(high, quiet.fds[0], 1), 0);
    ::close(high);
}

} // namespace
