#include "platform/sys/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {
namespace {

// Tightens what is ours and has group or other bits.
bool Tighten(int fd, mode_t mode)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
}

} // namespace

bool MakePrivateFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string part = path.substr(0, at);
        const bool made = ::mkdir(part.c_str(), 0700) == 0;
        if (!made && errno != EEXIST)
            return false;
        // A folder just made has 0700 less the umask; the umask could also leave
        // more bits elsewhere, so each one made and the last one are set whole.
        if (made || at == path.size()) {
            int fd = ::open(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                Tighten(fd, 0700);
                ::close(fd);
            }
        }
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFilePrivate(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool ok = Tighten(fd, 0600);
    ::close(fd);
    return ok;
}

bool WritePrivateFile(const std::string& path, std::string_view data)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = Tighten(fd, 0600);
    size_t put = 0;
    while (ok && put < data.size()) {
        ssize_t n = ::write(fd, data.data() + put, data.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            put += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

} // namespace sys
