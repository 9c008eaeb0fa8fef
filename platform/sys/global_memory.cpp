/*
 * Hands out numbers as handles for malloc'd blocks and keeps the map from number to block in one
 * process-wide table. Operations on a handle look it up under the table's mutex, so one that was
 * freed or not issued finds no entry. GlobalLock and GlobalUnlock keep a count per block; while it
 * is above 0, GlobalReAlloc refuses, since realloc could move bytes that a holder points to.
 * GlobalFree does not look at the count.
 */
#include "platform/sys/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace sys {

namespace {

struct Block {
    void* bytes { nullptr }; // malloc'd; at least one byte so a live block always has an address
    size_t size { 0 };
    uint32_t locks { 0 };
};

// One lock guards the table; no caller code runs under it.
struct BlockTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, Block> blocks;
    // Handle numbers only grow, so a freed handle never names a later block.
    // They start well above small integers a caller might make up.
    uintptr_t next { 0x10000 };
};

BlockTable& Table()
{
    static BlockTable* table = new BlockTable; // outlives static destructors that free blocks
    return *table;
}

uintptr_t Key(HGLOBAL h) { return reinterpret_cast<uintptr_t>(h); }

} // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes)
{
    // The memory comes before the table lock, so a failed allocation uses up no handle number.
    void* p = (flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    if (!p)
        return nullptr;
    auto& t = Table();
    std::lock_guard guard(t.lock);
    uintptr_t key = t.next;
    t.next += 16;
    t.blocks.emplace(key, Block { p, bytes, 0 });
    return reinterpret_cast<HGLOBAL>(key);
}

HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Key(block));
    if (it == t.blocks.end() || it->second.locks > 0)
        return nullptr;
    Block& b = it->second;
    // On failure realloc leaves the old bytes alone, and the entry still describes them.
    void* p = std::realloc(b.bytes, bytes ? bytes : 1);
    if (!p)
        return nullptr;
    // Needs the old b.size, so it runs before the update: growing from 10 to 16 bytes clears bytes
    // 10 to 15.
    if ((flags & GMEM_ZEROINIT) && bytes > b.size)
        std::memset(static_cast<char*>(p) + b.size, 0, bytes - b.size);
    b.bytes = p;
    b.size = bytes;
    return block;
}

void* GlobalLock(HGLOBAL block)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Key(block));
    // An empty block gives null without counting, so it needs no unlock.
    if (it == t.blocks.end() || it->second.size == 0)
        return nullptr;
    ++it->second.locks;
    return it->second.bytes;
}

bool GlobalUnlock(HGLOBAL block)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Key(block));
    if (it == t.blocks.end() || it->second.locks == 0)
        return false;
    return --it->second.locks > 0;
}

size_t GlobalSize(HGLOBAL block)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Key(block));
    return it == t.blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    void* bytes = nullptr;
    {
        auto& t = Table();
        std::lock_guard guard(t.lock);
        auto it = t.blocks.find(Key(block));
        if (it == t.blocks.end())
            return block;
        // The entry goes first, so that no other thread can find the block; the bytes are freed
        // after the lock is released.
        bytes = it->second.bytes;
        t.blocks.erase(it);
    }
    std::free(bytes);
    return nullptr;
}

bool IsGlobalHandle(HGLOBAL block)
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    return t.blocks.count(Key(block)) != 0;
}

size_t GlobalBlockCount()
{
    auto& t = Table();
    std::lock_guard guard(t.lock);
    return t.blocks.size();
}

HGLOBAL GlobalCopy(HGLOBAL source, uint32_t)
{
    // Held during the copy so that the source cannot be freed or resized meanwhile. Calling
    // GlobalAlloc here would deadlock on the same mutex. The copy starts unlocked.
    auto& t = Table();
    std::lock_guard guard(t.lock);
    auto it = t.blocks.find(Key(source));
    if (it == t.blocks.end())
        return nullptr;
    size_t size = it->second.size;
    void* copy = std::malloc(size ? size : 1);
    if (!copy)
        return nullptr;
    std::memcpy(copy, it->second.bytes, size);
    uintptr_t key = t.next;
    t.next += 16;
    t.blocks.emplace(key, Block { copy, size, 0 });
    return reinterpret_cast<HGLOBAL>(key);
}

} // namespace sys
