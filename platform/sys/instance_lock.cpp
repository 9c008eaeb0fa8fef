/*
 * Takes a non-blocking flock on a file and keeps its descriptor in the returned object, whose
 * destructor closes it and so releases the lock.
 */
#include "platform/sys/instance_lock.h"

#include "platform/sys/runtime_dir.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sys {

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name, Result* result)
{
    Result dummy;
    Result& r = result ? *result : dummy;
    // Set first, so the early returns below need not report it.
    r = Result::Unavailable;
    if (!IsSafeRuntimeName(name))
        return nullptr;
    std::string dir = RuntimeDir("lock");
    if (dir.empty())
        return nullptr;
    std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is read before close, which may change it.
        r = errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
        ::close(fd);
        return nullptr;
    }
    r = Result::Held;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock()
{
    // The file stays: removing it could let two processes lock different files under one name.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace sys
