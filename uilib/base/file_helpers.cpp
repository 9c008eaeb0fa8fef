/*
 * Finds the program's own path and the user's folders, and reads, writes, lists and reveals files
 * through POSIX calls. Paths come in and go out as wide strings and are narrowed to UTF-8 for the
 * system. Folder lookups go through the XDG variables and the home folder and end in a slash, so
 * callers can append a name directly. Failures show as empty strings, zero or an unchanged output
 * rather than as exceptions of the library. The one shared state is the show hook, guarded by its
 * own mutex, which replaces the file manager call when set.
 */
#include "uilib/base/file_helpers.h"

#include "uilib/base/text.h"

#include "platform/sys/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace UiLib {

namespace {

std::string Narrow(const std::wstring& path) { return WideToUtf8(path); }

// An empty input also gets its slash and so comes out as "/".
std::wstring WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return Utf8ToWide(dir);
}

// HOME wins when set and not empty; otherwise the user database is asked. The reentrant lookup
// keeps its strings in the local buffer, so the result must be copied out before returning, as the
// std::string return does.
std::string HomeDir()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME + fallback.
std::string XdgBase(const char* variable, const char* fallback)
{
    if (const char* v = std::getenv(variable); v && v[0] == '/')
        return v;
    std::string home = HomeDir();
    return home.empty() ? std::string() : home + "/" + fallback;
}

// An XDG user folder from user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/Documents"),
// else $HOME + fallback.
std::string XdgUserDir(const char* key, const char* fallback)
{
    std::string home = HomeDir();
    std::ifstream in(XdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(in, line)) {
        // The size check rejects a line holding just the prefix, whose final quote is the opening
        // one; without it the length computed below would wrap around.
        if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // Five characters are the length of "$HOME": with home /home/u, the value $HOME/Desk
        // becomes /home/u/Desk. A value that is still not absolute is passed over and the search
        // goes on.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return home.empty() ? std::string() : home + "/" + fallback;
}

// Writes all of `size` bytes; false on any failure.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // write may accept fewer bytes than asked, so the loop moves on by what was taken. An
        // interrupted call has written nothing and is simply repeated.
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool CopyInto(int from, int to)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!WriteAll(to, buffer, static_cast<size_t>(n)))
            return false;
    }
}

// Works on the UTF-8 bytes, so one non-ASCII character becomes several escapes; a space becomes
// %20. Quotes are escaped too, which ShowInFileManager relies on when it puts the result between
// single quotes.
std::string FileUri(const std::string& path)
{
    std::string uri = "file://";
    for (unsigned char c : path) {
        bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HexDigitChar(c >> 4);
            uri += HexDigitChar(c & 0xF);
        }
    }
    return uri;
}

// Runs a program found on PATH without a shell and waits for it; its exit code, or -1.
int RunAndWait(std::vector<std::string> args)
{
    const std::string program = sys::FindProgram(args[0]);
    if (program.empty())
        return -1;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and counts as -1, like a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ShowInFileManager(const std::wstring& folder, const std::vector<std::wstring>& paths)
{
    std::string uris = "[";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i)
            uris += ", ";
        uris += "'" + FileUri(Narrow(paths[i])) + "'";
    }
    uris += "]";
    std::string dir = Narrow(folder);
    // Off the caller's thread: the file manager may take its time, and the
    // children are waited for here so none is left behind.
    std::thread([uris, dir] {
        int rc = RunAndWait({ "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
            "--object-path", "/org/freedesktop/FileManager1", "--method",
            "org.freedesktop.FileManager1.ShowItems", uris, "" });
        if (rc != 0)
            RunAndWait({ "xdg-open", dir });
    }).detach();
}

std::mutex& HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The function-local static is built on first use, so it is ready even for calls made during
// static initialisation. Hold HookMutex while touching it.
ShellShowHook& Hook()
{
    static ShellShowHook hook;
    return hook;
}

} // namespace

std::wstring GetModulePath()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts silently, so a completely filled buffer may hold a
    // truncated path and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return {};
    return Utf8ToWide(std::string_view(buffer, static_cast<size_t>(n)));
}

std::wstring GetModuleDir()
{
    std::wstring path = GetModulePath();
    size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

std::wstring GetShellFolder(int csidl)
{
    std::string dir;
    // Only the low byte selects the folder; flag bits above it are ignored.
    switch (csidl & 0xFF) {
    case kCsidlLocalAppData:
        dir = XdgBase("XDG_DATA_HOME", ".local/share");
        break;
    case kCsidlAppData:
        dir = XdgBase("XDG_CONFIG_HOME", ".config");
        break;
    case kCsidlPersonal:
        dir = XdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
        break;
    case kCsidlDesktop:
    case kCsidlDesktopDirectory:
        dir = XdgUserDir("XDG_DESKTOP_DIR", "Desktop");
        break;
    case kCsidlMyPictures:
        dir = XdgUserDir("XDG_PICTURES_DIR", "Pictures");
        break;
    case kCsidlMyVideo:
        dir = XdgUserDir("XDG_VIDEOS_DIR", "Videos");
        break;
    case kCsidlMyMusic:
        dir = XdgUserDir("XDG_MUSIC_DIR", "Music");
        break;
    case kCsidlProfile:
        dir = HomeDir();
        break;
    default:
        break;
    }
    return WithSlash(dir);
}

std::wstring GetTempDir()
{
    const char* tmp = std::getenv("TMPDIR");
    return WithSlash(tmp && *tmp ? tmp : "/tmp");
}

void AppendTextToFile(const std::wstring& path, const std::wstring& text)
{
    if (path.empty())
        return;
    // O_APPEND makes each write land at the current end of the file, even when others append to it
    // too.
    int fd = ::open(Narrow(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    std::string bytes = WideToUtf8(text);
    WriteAll(fd, bytes.data(), bytes.size());
    ::close(fd);
}

// An existing source path takes precedence and data is ignored; otherwise size bytes of data are
// written, and zero bytes give an empty file. The returned file is left for the caller to delete.
std::wstring WriteTempFile(const std::wstring& sourcePath, const void* data, int size)
{
    std::string guid = NewGuidString();
    if (guid.empty())
        return {};
    std::wstring path = GetTempDir() + Utf8ToWide(guid) + L".tmp";
    const std::string target = Narrow(path);

    struct stat st;
    const std::string source = Narrow(sourcePath);
    const bool copy = !source.empty() && ::stat(source.c_str(), &st) == 0;
    if (!copy && (size < 0 || (size > 0 && !data)))
        return {};
    int in = -1;
    if (copy) {
        in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        // The check is repeated on the open descriptor, because the path may have changed since
        // the first stat. A folder or device is refused, with no fallback to data.
        if (in < 0 || ::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (in >= 0)
                ::close(in);
            return {};
        }
    }
    // A fresh name in a shared folder: never follow or reuse what is there.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    if (ok)
        ok = copy ? CopyInto(in, out) : WriteAll(out, static_cast<const char*>(data), static_cast<size_t>(size));
    // close can report a write error that came late, so its failure also makes the file invalid.
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (in >= 0)
        ::close(in);
    if (!ok) {
        // Only a file created by this call is removed; if the exclusive open failed, the name
        // belongs to someone else.
        if (out >= 0)
            ::unlink(target.c_str());
        return {};
    }
    return path;
}

void OpenFolderAndSelect(const std::wstring& folder, const std::vector<std::wstring>& names)
{
    if (folder.empty())
        return;
    std::vector<std::wstring> paths;
    // Plain concatenation: folder must already end in a slash.
    for (const auto& name : names)
        paths.push_back(folder + name);
    ShellShowHook hook;
    {
        // The hook is copied under the lock but called outside it, so a hook may itself call
        // SetShellShowHook without deadlock.
        std::lock_guard lock(HookMutex());
        hook = Hook();
    }
    if (hook)
        hook(folder, paths);
    else
        ShowInFileManager(folder, paths);
}

// Returns the previous hook, so a caller can put it back later. An empty hook restores the file
// manager.
ShellShowHook SetShellShowHook(ShellShowHook hook)
{
    std::lock_guard lock(HookMutex());
    std::swap(Hook(), hook);
    return hook;
}

// Appends to out without clearing it, and leaves it untouched if the folder can't be opened. The
// entries "." and ".." are included. Each path is folder plus name as given, so folder needs its
// trailing slash.
void ListFolder(const std::wstring& folder, std::vector<StFolderEntry>& out)
{
    const std::string dir = Narrow(folder);
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent* e = ::readdir(d)) {
        bool isDir = e->d_type == DT_DIR;
        // Some file systems report no type, and a link only says that it is a link; stat follows
        // it to the target. A dangling link is therefore listed as a file.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            std::string full = dir;
            if (!full.empty() && full.back() != '/')
                full += '/';
            full += e->d_name;
            isDir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        out.push_back(StFolderEntry { !isDir, folder + Utf8ToWide(e->d_name) });
    }
    ::closedir(d);
}

// Appends to out; a missing or empty resource leaves it as it was.
void LoadResourceData(sys::ModuleHandle module, int id, const std::wstring& type, std::string& out)
{
    auto data = sys::FindResource(module, WideToUtf8(type), id);
    if (data && !data->empty())
        out.append(reinterpret_cast<const char*>(data->data()), data->size());
}

std::wstring GetFileExtension(const std::wstring& path)
{
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : ToLowerWide(path.substr(dot + 1));
}

// Gives the low 32 bits of the size, so a 5 GiB file reports 1 GiB. Zero stands for an empty file
// as well as for a failure.
uint32_t GetFileSize32(const std::wstring& path)
{
    int fd = ::open(Narrow(ToLongPath(path)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st;
    uint32_t size = ::fstat(fd, &st) == 0 ? static_cast<uint32_t>(st.st_size & 0xFFFFFFFF) : 0;
    ::close(fd);
    return size;
}

std::wstring GetFileTimeText(const std::wstring& path)
{
    struct stat st;
    if (path.empty() || ::stat(Narrow(path).c_str(), &st) != 0)
        return {};
    std::tm tm {};
    std::time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec);
    return Utf8ToWide(text);
}

// Compares modification time, to the second, and 32-bit size, not path or content. Two different
// files that agree in both count as the same, while an unreadable time on either side gives false.
bool IsSameFile(const std::wstring& a, const std::wstring& b)
{
    std::wstring timeA = GetFileTimeText(a);
    std::wstring timeB = GetFileTimeText(b);
    if (timeA.empty() || timeB.empty())
        return false;
    return timeA == timeB && GetFileSize32(a) == GetFileSize32(b);
}

std::wstring ToLongPath(const std::wstring& path) { return path; }

} // namespace UiLib
