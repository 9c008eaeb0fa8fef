// Named objects live in /dev/shm, which every local user can write: a segment
// that someone else made (or that others may open) under one of our names must
// be refused, never used.
#include "platform/sys/named.h"
#include "platform/sys/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

std::wstring UniqueName(const char* what)
{
    return L"Local\\named-test-" + std::to_wstring(::getpid()) + L"-" + std::wstring(what, what + std::strlen(what));
}

// Leaves a segment under `shm` as a squatter would.
void Squat(const std::string& shm, uid_t owner, mode_t mode)
{
    int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << shm << ": " << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    ASSERT_EQ(::fchmod(fd, mode), 0);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::fchown(fd, owner, owner), 0);
    }
    ::close(fd);
}

std::string ControlName(sys::NamedKind kind, const std::wstring& name)
{
    return sys::ShmName(sys::NamedKind::Control, std::wstring(1, static_cast<wchar_t>(kind)) + name);
}

// Makes or opens one object of each kind the way the program does.
bool Make(const std::string& kind, const std::wstring& name)
{
    if (kind == "mapping")
        return sys::SharedMapping::Create(name, 64) != nullptr;
    if (kind == "mapping-open")
        return sys::SharedMapping::Open(name) != nullptr;
    if (kind == "event")
        return sys::NamedEvent::Create(name, true, false) != nullptr;
    if (kind == "event-open")
        return sys::NamedEvent::Open(name) != nullptr;
    return sys::NamedMutex::CreateOrOpen(name) != nullptr;
}

TEST(NamedObjects, ASegmentSomeoneElseCouldReachIsRefusedWithAClearError)
{
    struct Row {
        const char* what;
        const char* kind;
        bool dataSegment; // the mapping's block rather than its control segment
        bool otherOwner;
        mode_t mode;
    };
    const Row rows[] = {
        { "mapping control owned by another user", "mapping", false, true, 0600 },
        { "mapping block owned by another user", "mapping", true, true, 0600 },
        { "mapping control of ours, others may write", "mapping", false, false, 0666 },
        { "mapping block of ours, group may read", "mapping", true, false, 0640 },
        { "opening a mapping someone else made", "mapping-open", false, true, 0600 },
        { "event control owned by another user", "event", false, true, 0600 },
        { "event control of ours, others may read", "event", false, false, 0604 },
        { "opening an event someone else made", "event-open", false, true, 0644 },
        { "mutex control owned by another user", "mutex", false, true, 0600 },
        { "mutex control of ours, group may write", "mutex", false, false, 0620 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.otherOwner && ::geteuid() != 0) {
            // Only root can give a segment to someone else; the mode rows still run.
            continue;
        }
        const std::wstring name = UniqueName(row.kind);
        sys::NamedKind kind = std::string(row.kind).rfind("mapping", 0) == 0 ? sys::NamedKind::Mapping
                              : std::string(row.kind).rfind("event", 0) == 0 ? sys::NamedKind::Event
                                                                             : sys::NamedKind::Mutex;
        const std::string squatted = row.dataSegment ? sys::ShmName(sys::NamedKind::Mapping, name) : ControlName(kind, name);
        Squat(squatted, row.otherOwner ? kNobody : ::geteuid(), row.mode);

        std::string said;
        auto old = sys::SetOutputSink([&](sys::OutputChannel, std::string_view text) { said += text; });
        EXPECT_FALSE(Make(row.kind, name));
        sys::SetOutputSink(old);
        EXPECT_NE(said.find(squatted + " refused"), std::string::npos) << said;

        // Nothing of ours went into it. A block may be unlinked with its refused
        // mapping's name; a control segment is left to its owner.
        struct stat st {};
        if (::stat(("/dev/shm" + squatted).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, row.mode);
            EXPECT_EQ(st.st_size, 4096);
            ::shm_unlink(squatted.c_str());
        } else {
            EXPECT_TRUE(row.dataSegment) << "control segment removed";
        }

        // Once the name is free again the object works as before.
        if (std::string(row.kind).find("-open") == std::string::npos) {
            EXPECT_TRUE(Make(row.kind, name));
        }
    }
}

TEST(NamedObjects, OurOwnSegmentsAreMadePrivateAndSharedBetweenHolders)
{
    const std::wstring name = UniqueName("shared");
    auto first = sys::SharedMapping::Create(name, 128);
    ASSERT_TRUE(first);
    std::memcpy(first->Data(), "hello", 6);
    for (const std::string& shm : { ControlName(sys::NamedKind::Mapping, name), sys::ShmName(sys::NamedKind::Mapping, name) }) {
        struct stat st {};
        ASSERT_EQ(::stat(("/dev/shm" + shm).c_str(), &st), 0) << shm;
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 077, 0u) << shm;
    }
    auto second = sys::SharedMapping::Create(name, 128);
    auto third = sys::SharedMapping::Open(name);
    ASSERT_TRUE(second);
    ASSERT_TRUE(third);
    EXPECT_STREQ(reinterpret_cast<const char*>(second->Data()), "hello");
    EXPECT_STREQ(reinterpret_cast<const char*>(third->Data()), "hello");

    bool existed = true;
    auto mutex = sys::NamedMutex::CreateOrOpen(name, &existed);
    ASSERT_TRUE(mutex);
    EXPECT_FALSE(existed);
    auto again = sys::NamedMutex::CreateOrOpen(name, &existed);
    ASSERT_TRUE(again);
    EXPECT_TRUE(existed);

    auto event = sys::NamedEvent::Create(name, true, false);
    auto opened = sys::NamedEvent::Open(name);
    ASSERT_TRUE(event);
    ASSERT_TRUE(opened);
    event->Set();
    EXPECT_TRUE(opened->IsSet());
}

} // namespace
