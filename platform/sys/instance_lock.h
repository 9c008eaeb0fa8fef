#pragma once
// A lock that one process of this user holds at a time, named by a text: an
// flock on <runtime>/lock/<name>. The kernel drops it when the holder ends,
// however it ends, so a crashed copy never blocks the next start. The file is
// opened close-on-exec, so programs we start never inherit the hold. Any thread.

#include <memory>
#include <string>

namespace sys {

class InstanceLock {
public:
    enum class Result {
        Held,         // this process holds it now
        HeldElsewhere, // another process (or another hold in this one) has it
        Unavailable,  // no safe runtime folder, a bad name, or the file cannot be opened
    };

    // The hold when Result::Held, else null.
    static std::unique_ptr<InstanceLock> TryAcquire(const std::string& name, Result* result = nullptr);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd { -1 };
};

} // namespace sys
