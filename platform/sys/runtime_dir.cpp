/*
 * Builds the path of a private per-user folder in two steps, the base and then an optional
 * subfolder, and returns it only when each step could be created or already passed the checks.
 */
#include "platform/sys/runtime_dir.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {
namespace {

// Ours, a folder, not a link, no access for others (tightened when only our own mode was loose).
bool EnsurePrivateDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // The checks and the chmod go through this descriptor, so they act on one and the same folder
    // even if the path is replaced meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // For example 0755 & 077 leaves 055, so the mode is set to 0700; 0700 leaves 0 and is kept.
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace

bool IsSafeRuntimeName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name == "." || name == "..")
        return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string RuntimeDir(const std::string& subFolder)
{
    std::string base;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls back to /tmp.
    if (xdg && xdg[0] == '/')
        base = std::string(xdg) + "/corvana";
    else
        base = "/tmp/corvana-" + std::to_string(::geteuid());
    if (!EnsurePrivateDir(base))
        return {};
    if (subFolder.empty())
        return base;
    if (!IsSafeRuntimeName(subFolder))
        return {};
    std::string sub = base + "/" + subFolder;
    return EnsurePrivateDir(sub) ? sub : std::string();
}

} // namespace sys
