/*
 * Builds named mappings, events and mutexes on POSIX shared memory. Each object starts with
 * NamedHold::Acquire, which opens or makes the control segment, lets one process initialise it,
 * and enters the caller in its holder table. SharedMapping then maps a second segment for the
 * data, while events and mutexes live inside the control segment itself. The table, the event
 * flags and the state change to kStateGone are handled under the control lock, and the hold must
 * outlive each use of the segment.
 */
#include "platform/sys/named.h"

#include "platform/sys/output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sys {

namespace {

// Slots are per process, not per hold: one process can take many holds in one slot, but a 33rd
// live process gets none.
constexpr int kMaxHolders = 32;
// Must stay 0: ftruncate fills a new segment with zero bytes, so an untouched one reads as empty.
constexpr uint32_t kStateEmpty = 0;
constexpr uint32_t kStateInitialising = 1;
constexpr uint32_t kStateReady = 2;
constexpr uint32_t kStateGone = 3;

} // namespace

// Lies in memory mapped by several processes, each at its own address, so it can hold no pointers,
// and all of them must agree on its layout.
struct NamedControl {
    std::atomic<uint32_t> state;
    pthread_mutex_t lock;      // guards everything below
    int32_t holderPids[kMaxHolders];
    int32_t holderCounts[kMaxHolders];
    // Events
    pthread_cond_t cond;
    int32_t eventSet;
    int32_t manualReset;
    // Mutexes
    pthread_mutex_t userMutex;
};

namespace {

// Locks a robust mutex, and returns true also when the previous owner died holding it. That state
// has to be marked consistent before the unlock, or the mutex becomes unusable for everyone. The
// data it guards may then be half changed.
bool LockRobust(pthread_mutex_t* m)
{
    int rc = pthread_mutex_lock(m);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        return true;
    }
    return rc == 0;
}

// Runs once per segment, in the process that moved the state from empty to initialising; others
// must not touch the locks before the state is ready.
void InitControl(NamedControl* c)
{
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&c->lock, &ma);
    // Set after the control lock was initialised, so only userMutex is recursive; locking the
    // control lock twice in one thread would deadlock.
    pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&c->userMutex, &ma);
    pthread_mutexattr_destroy(&ma);

    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // Has to be the clock DeadlineAfter reads, since pthread_cond_timedwait compares against an
    // absolute time.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&c->cond, &ca);
    pthread_condattr_destroy(&ca);
}

// Drops holders whose process is gone; returns the number of live holds.
int PruneHolders(NamedControl* c)
{
    int total = 0;
    for (int i = 0; i < kMaxHolders; ++i) {
        if (c->holderCounts[i] == 0)
            continue;
        // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH drops the
        // entry; another error, such as EPERM, still means a live process.
        if (c->holderPids[i] != getpid() && ::kill(c->holderPids[i], 0) != 0 && errno == ESRCH) {
            c->holderCounts[i] = 0;
            c->holderPids[i] = 0;
            continue;
        }
        total += c->holderCounts[i];
    }
    return total;
}

// Takes one hold for this process, in its existing slot if it has one. The caller holds the
// control lock and has pruned first, so that slots of dead processes can be reused. False means
// the table is full.
bool AddHolder(NamedControl* c)
{
    int freeSlot = -1;
    for (int i = 0; i < kMaxHolders; ++i) {
        if (c->holderCounts[i] > 0 && c->holderPids[i] == getpid()) {
            ++c->holderCounts[i];
            return true;
        }
        if (c->holderCounts[i] == 0 && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0)
        return false;
    c->holderPids[freeSlot] = getpid();
    c->holderCounts[freeSlot] = 1;
    return true;
}

// Gives back one hold of this process and returns the live holds that remain; 0 tells the
// destructor to retire the object. Needs the control lock.
int RemoveHolder(NamedControl* c)
{
    for (int i = 0; i < kMaxHolders; ++i) {
        if (c->holderCounts[i] > 0 && c->holderPids[i] == getpid()) {
            --c->holderCounts[i];
            break;
        }
    }
    return PruneHolders(c);
}

// The control name is built from the kind letter plus the object name, exactly as in Acquire:
// event "abc" uses the control name for "eabc". A mapping has a data segment to remove as well.
void Unlink(NamedKind kind, const std::wstring& name)
{
    ::shm_unlink(ShmName(NamedKind::Control, std::wstring(1, static_cast<wchar_t>(kind)) + name).c_str());
    if (kind == NamedKind::Mapping)
        ::shm_unlink(ShmName(NamedKind::Mapping, name).c_str());
}

// Opens a segment of ours. /dev/shm is writable by every user, so a name of ours may
// already be taken by someone else: a new segment is made with O_EXCL, and an existing
// one is used only when it is this user's and nobody else may open it. A refusal sets
// errno to EACCES and says which object and why. *made tells whether we made it.
int OpenOwnSegment(const std::string& shm, bool create, bool* made)
{
    *made = false;
    // Another process may create or unlink the name between the two opens, so the pair is
    // repeated, but at most 100 times before EAGAIN.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (create) {
            int fd = ::shm_open(shm.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                *made = true;
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        int fd = ::shm_open(shm.c_str(), O_RDWR, 0);
        if (fd < 0) {
            // Unlinked by its last holder between the two opens: make it again.
            if (create && errno == ENOENT)
                continue;
            return -1;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            // Kept aside because close may overwrite the errno the caller is to see.
            int e = errno;
            ::close(fd);
            errno = e;
            return -1;
        }
        // Any group or other permission bit is enough to refuse: mode 0640 leaves 040 after the
        // mask.
        if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            ::close(fd);
            char line[400];
            std::snprintf(line, sizeof line,
                          "shared object %s refused: it belongs to user %u with mode %03o, not to user %u with mode 600\r\n",
                          shm.c_str(), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777),
                          static_cast<unsigned>(::geteuid()));
            OutputDebugText(line);
            errno = EACCES;
            return -1;
        }
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

// Absolute monotonic time `ms` from now. For 1500 ms at 10 s and 700000000 ns, the sum is 11 s and
// 1200000000 ns, which the carry turns into 12 s and 200000000 ns; tv_nsec must stay below one
// second.
timespec DeadlineAfter(uint32_t ms)
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

} // namespace

std::string ShmName(NamedKind kind, const std::wstring& name)
{
    std::string escaped;
    for (wchar_t ch : name) {
        auto u = static_cast<uint32_t>(ch);
        // An underscore is escaped too, so it appears only around a hex code: "a\b" becomes
        // "a_5c_b" and "a_b" becomes "a_5f_b". Distinct names thus stay distinct, and no slash
        // gets into the shm name.
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.') {
            escaped += static_cast<char>(u);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "_%x_", u);
            escaped += buf;
        }
    }
    std::string prefix = "/corvana." + std::to_string(::getuid()) + "." + static_cast<char>(kind) + ".";
    constexpr size_t kLimit = 250;
    // A long name is cut and ends in "~" and 16 hex digits of a hash over the whole escaped text,
    // so names with the same beginning still get different ends. With a 20-character prefix, 213
    // characters are kept: 20 + 213 + 17 = 250. Processes must compute this identically to meet at
    // the same object.
    if (prefix.size() + escaped.size() > kLimit) {
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char ch : escaped)
            hash = (hash ^ ch) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        escaped = escaped.substr(0, kLimit - prefix.size() - std::strlen(tail)) + tail;
    }
    return prefix + escaped;
}

std::unique_ptr<NamedHold> NamedHold::Acquire(NamedKind kind, const std::wstring& name, bool create, bool* created)
{
    // The control segment's name carries the kind, so each kind has its own namespace.
    const std::string shm = ShmName(NamedKind::Control, std::wstring(1, static_cast<wchar_t>(kind)) + name);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool made = false;
        int fd = OpenOwnSegment(shm, create, &made);
        if (fd < 0)
            return nullptr;
        struct stat st {};
        ::fstat(fd, &st);
        if (st.st_size < static_cast<off_t>(sizeof(NamedControl))) {
            if (!create) {
                // Being made right now, or left half-made by a creator that died.
                ::close(fd);
                std::this_thread::yield();
                continue;
            }
            // Two creators may both get here; setting the same size again leaves the contents
            // alone.
            if (::ftruncate(fd, sizeof(NamedControl)) != 0) {
                ::close(fd);
                return nullptr;
            }
        }
        void* p = ::mmap(nullptr, sizeof(NamedControl), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (p == MAP_FAILED)
            return nullptr;
        auto* c = static_cast<NamedControl*>(p);
        uint32_t expected = kStateEmpty;
        // The exchange succeeds in one process only; the others wait below until the locks exist.
        if (c->state.compare_exchange_strong(expected, kStateInitialising)) {
            InitControl(c);
            c->state.store(kStateReady);
        }
        while (c->state.load() == kStateInitialising)
            std::this_thread::yield();
        bool usable = false;
        bool first = false;
        if (c->state.load() == kStateReady && LockRobust(&c->lock)) {
            // Tested again because the last holder may have set kStateGone while this thread
            // waited for the lock.
            if (c->state.load() == kStateReady) {
                // Counted before AddHolder, which would make it nonzero. A segment left by dead
                // holders also prunes to 0, so its next opener is reported as the creator.
                first = PruneHolders(c) == 0;
                usable = AddHolder(c);
            }
            pthread_mutex_unlock(&c->lock);
        }
        if (!usable) {
            // Unlinked by its last holder while we opened it: start again.
            ::munmap(p, sizeof(NamedControl));
            if (!create)
                return nullptr;
            continue;
        }
        if (created)
            *created = first;
        auto hold = std::unique_ptr<NamedHold>(new NamedHold);
        hold->m_kind = kind;
        hold->m_name = name;
        hold->m_control = c;
        return hold;
    }
    return nullptr;
}

NamedHold::~NamedHold()
{
    if (!m_control)
        return;
    // State and name change while the lock is held. A process that already mapped this segment
    // then finds kStateGone once it gets the lock, and a creating one starts again with a new
    // segment.
    if (LockRobust(&m_control->lock)) {
        if (RemoveHolder(m_control) == 0) {
            m_control->state.store(kStateGone);
            Unlink(m_kind, m_name);
        }
        pthread_mutex_unlock(&m_control->lock);
    }
    ::munmap(m_control, sizeof(NamedControl));
}

// Owns `hold` from the call on: each failure return releases it, which may unlink the object if it
// was the last.
std::unique_ptr<SharedMapping> SharedMapping::Map(std::unique_ptr<NamedHold> hold, const std::wstring& name, size_t createSize, bool fresh)
{
    const bool create = createSize != 0;
    bool made = false;
    int fd = OpenOwnSegment(ShmName(NamedKind::Mapping, name), create, &made);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    ::fstat(fd, &st);
    // Left over from holders that all died: start with a fresh block.
    bool sized = st.st_size != 0 && !(create && fresh);
    // Shrinking to 0 first discards old contents, so that the block reads as zeros after growing
    // again.
    if (!sized && (!create || ::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(createSize)) != 0)) {
        ::close(fd);
        return nullptr;
    }
    ::fstat(fd, &st);
    // The segment's own size counts, not the one asked for: creating 8192 bytes under a live name
    // of 4096 maps 4096.
    size_t mapped = static_cast<size_t>(st.st_size);
    void* p = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    auto m = std::unique_ptr<SharedMapping>(new SharedMapping);
    m->m_hold = std::move(hold);
    m->m_data = static_cast<uint8_t*>(p);
    m->m_size = mapped;
    return m;
}

std::unique_ptr<SharedMapping> SharedMapping::Create(const std::wstring& name, size_t size)
{
    bool first = false;
    auto hold = NamedHold::Acquire(NamedKind::Mapping, name, true, &first);
    // Size 0 is refused here because Map takes it to mean opening only.
    if (!hold || size == 0)
        return nullptr;
    return Map(std::move(hold), name, size, first);
}

std::unique_ptr<SharedMapping> SharedMapping::Open(const std::wstring& name)
{
    auto hold = NamedHold::Acquire(NamedKind::Mapping, name, false);
    if (!hold)
        return nullptr;
    return Map(std::move(hold), name, 0, false);
}

SharedMapping::~SharedMapping()
{
    // Unmapped first; m_hold is released after this body, and may then unlink both segments.
    if (m_data)
        ::munmap(m_data, m_size);
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::wstring& name, bool manualReset, bool initiallySet)
{
    bool first = false;
    auto hold = NamedHold::Acquire(NamedKind::Event, name, true, &first);
    if (!hold)
        return nullptr;
    // An event left by dead holders also counts as new, so its old state is overwritten.
    if (first) {
        NamedControl* c = hold->Control();
        if (LockRobust(&c->lock)) {
            c->manualReset = manualReset ? 1 : 0;
            c->eventSet = initiallySet ? 1 : 0;
            pthread_mutex_unlock(&c->lock);
        }
    }
    auto e = std::unique_ptr<NamedEvent>(new NamedEvent);
    e->m_hold = std::move(hold);
    return e;
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::wstring& name)
{
    auto hold = NamedHold::Acquire(NamedKind::Event, name, false);
    if (!hold)
        return nullptr;
    auto e = std::unique_ptr<NamedEvent>(new NamedEvent);
    e->m_hold = std::move(hold);
    return e;
}

NamedEvent::~NamedEvent() = default;

void NamedEvent::Set()
{
    NamedControl* c = m_hold->Control();
    if (!LockRobust(&c->lock))
        return;
    c->eventSet = 1;
    // Wakes all waiters even for an auto-reset event: the first to regain the lock clears the
    // flag, and the rest find it clear and wait on.
    pthread_cond_broadcast(&c->cond);
    pthread_mutex_unlock(&c->lock);
}

void NamedEvent::Reset()
{
    NamedControl* c = m_hold->Control();
    if (!LockRobust(&c->lock))
        return;
    c->eventSet = 0;
    pthread_mutex_unlock(&c->lock);
}

bool NamedEvent::IsSet() const
{
    NamedControl* c = m_hold->Control();
    if (!LockRobust(&c->lock))
        return false;
    bool set = c->eventSet != 0;
    pthread_mutex_unlock(&c->lock);
    return set;
}

// The cancel condition must be true before this call. Taking the lock keeps the broadcast from
// falling between a waiter's test and its sleep, where it would be lost.
void NamedEvent::Wake()
{
    NamedControl* c = m_hold->Control();
    if (!LockRobust(&c->lock))
        return;
    pthread_cond_broadcast(&c->cond);
    pthread_mutex_unlock(&c->lock);
}

// `cancelled` runs with the control lock held, so it must not call methods of this event. A set
// event wins over a cancel, as the flag is looked at first. With ms 0 the deadline has already
// passed, which makes the call a poll.
uint32_t NamedEvent::Wait(uint32_t ms, bool (*cancelled)(void*), void* context)
{
    NamedControl* c = m_hold->Control();
    if (!LockRobust(&c->lock))
        return kWaitFailed;
    const timespec deadline = DeadlineAfter(ms == kInfinite ? 0 : ms);
    uint32_t result = kWaitObject0;
    while (!c->eventSet) {
        if (cancelled && cancelled(context)) {
            result = kWaitCancelled;
            break;
        }
        int rc = ms == kInfinite ? pthread_cond_wait(&c->cond, &c->lock)
                                 : pthread_cond_timedwait(&c->cond, &c->lock, &deadline);
        // The wait returned with the lock held, after its owner died; once repaired, the loop
        // looks at the flag again.
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(&c->lock);
        } else if (rc == ETIMEDOUT) {
            // Set may have run between the timeout and regaining the lock.
            result = c->eventSet ? kWaitObject0 : kWaitTimeout;
            break;
        } else if (rc != 0) {
            result = kWaitFailed;
            break;
        }
    }
    // Cleared under the same lock that saw it set, so one Set lets a single waiter through.
    if (result == kWaitObject0 && !c->manualReset)
        c->eventSet = 0;
    pthread_mutex_unlock(&c->lock);
    return result;
}

std::unique_ptr<NamedMutex> NamedMutex::CreateOrOpen(const std::wstring& name, bool* alreadyExisted)
{
    bool created = false;
    auto hold = NamedHold::Acquire(NamedKind::Mutex, name, true, &created);
    if (!hold)
        return nullptr;
    if (alreadyExisted)
        *alreadyExisted = !created;
    auto m = std::unique_ptr<NamedMutex>(new NamedMutex);
    m->m_hold = std::move(hold);
    return m;
}

NamedMutex::~NamedMutex() = default;

// Also true when the previous owner died inside, so what the mutex protects may be half updated.
// Each successful Lock needs its own Unlock from the same thread.
bool NamedMutex::Lock()
{
    return LockRobust(&m_hold->Control()->userMutex);
}

void NamedMutex::Unlock()
{
    pthread_mutex_unlock(&m_hold->Control()->userMutex);
}

} // namespace sys
