#include "uilib/base/bus_blocks.h"

#include <array>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block that waits in the pool is poisoned, so a use after free still shows.
#define CORVANA_POISON_BLOCK(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CORVANA_UNPOISON_BLOCK(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define CORVANA_POISON_BLOCK(block, size) ((void)(block), (void)(size))
#define CORVANA_UNPOISON_BLOCK(block, size) ((void)(block), (void)(size))
#endif

namespace busdetail {
namespace {

constexpr size_t kClassSizes[] = { 128, 256, 512 };
constexpr size_t kClassCount = std::size(kClassSizes);
constexpr size_t kBatch = 32;
constexpr size_t kCacheLine = 64;
// Free blocks kept per class, beyond the threads' own caches.
constexpr size_t kMaxSpareBatches = 64;

int ClassOf(size_t size)
{
    for (size_t i = 0; i < kClassCount; ++i) {
        if (size <= kClassSizes[i])
            return static_cast<int>(i);
    }
    return -1;
}

using Batch = std::vector<void*>;

// The batches that threads have handed on, per class. Never destroyed: a
// thread may hand its blocks on while the process ends.
struct Spare {
    std::mutex mutex;
    std::array<std::vector<Batch>, kClassCount> batches;
};

Spare& Spares()
{
    static auto* spare = new Spare;
    return *spare;
}

void HandOn(int cls, Batch& batch)
{
    if (batch.empty())
        return;
    {
        std::lock_guard lock(Spares().mutex);
        auto& spare = Spares().batches[cls];
        if (spare.size() < kMaxSpareBatches) {
            spare.push_back(std::move(batch));
            batch = Batch();
            return;
        }
    }
    for (void* block : batch) {
        CORVANA_UNPOISON_BLOCK(block, kClassSizes[cls]);
        ::operator delete(block);
    }
    batch.clear();
}

bool TakeBatch(int cls, Batch& into)
{
    std::lock_guard lock(Spares().mutex);
    auto& spare = Spares().batches[cls];
    if (spare.empty())
        return false;
    into = std::move(spare.back());
    spare.pop_back();
    return true;
}

// One thread's blocks: those it may allocate from, and those it has freed.
struct ThreadBlocks {
    std::array<Batch, kClassCount> ready;
    std::array<Batch, kClassCount> freed;
    ThreadBlocks() { alive = true; }
    ~ThreadBlocks()
    {
        alive = false;
        for (size_t cls = 0; cls < kClassCount; ++cls) {
            HandOn(static_cast<int>(cls), freed[cls]);
            HandOn(static_cast<int>(cls), ready[cls]);
        }
    }
    // False once the thread's storage is going: later frees take the plain way.
    static thread_local bool alive;
};

thread_local bool ThreadBlocks::alive = false;
thread_local ThreadBlocks t_blocks;

thread_local bool t_started = false;

// Set up on the thread's first block; after its storage went, null.
ThreadBlocks* Blocks()
{
    if (!t_started) {
        t_started = true;
        ThreadBlocks& blocks = t_blocks;
        return ThreadBlocks::alive ? &blocks : nullptr;
    }
    return ThreadBlocks::alive ? &t_blocks : nullptr;
}

} // namespace

void* AllocateBlock(size_t size)
{
    int cls = ClassOf(size);
    ThreadBlocks* blocks = cls < 0 ? nullptr : Blocks();
    if (!blocks)
        return ::operator new(cls < 0 ? size : kClassSizes[cls]);
    Batch& ready = blocks->ready[cls];
    if (ready.empty()) {
        // Our own freed blocks first, then a batch somebody handed on.
        ready.swap(blocks->freed[cls]);
        if (ready.empty() && !TakeBatch(cls, ready))
            return ::operator new(kClassSizes[cls]);
    }
    void* block = ready.back();
    ready.pop_back();
    CORVANA_UNPOISON_BLOCK(block, kClassSizes[cls]);
    // The next block was most likely freed by another thread and is still in
    // its cache: start taking it over now, while this one is being filled.
    if (!ready.empty()) {
        char* next = static_cast<char*>(ready.back());
        for (size_t line = 0; line < kClassSizes[cls]; line += kCacheLine)
            __builtin_prefetch(next + line, 1);
    }
    return block;
}

void FreeBlock(void* block, size_t size) noexcept
{
    int cls = ClassOf(size);
    ThreadBlocks* blocks = cls < 0 ? nullptr : Blocks();
    if (!blocks) {
        ::operator delete(block);
        return;
    }
    Batch& freed = blocks->freed[cls];
    try {
        if (freed.capacity() == 0)
            freed.reserve(kBatch);
        freed.push_back(block);
    } catch (...) {
        ::operator delete(block);
        return;
    }
    CORVANA_POISON_BLOCK(block, kClassSizes[cls]);
    if (freed.size() >= kBatch)
        HandOn(cls, freed);
}

} // namespace busdetail
