#pragma once
// The memory of bus deliveries. A publisher allocates each delivery and a
// bus thread usually frees it, so with the general allocator every publish
// pays a slow allocation on one side and a slow free on the other. These
// blocks go back in batches instead: a thread keeps the blocks it frees and
// hands them on 32 at a time; a thread that allocates takes a whole batch.
// Sizes above the largest class go to the general allocator. The pool keeps
// at most a few megabytes of free blocks; anything beyond that is freed.

#include <cstddef>
#include <new>

namespace busdetail {

void* AllocateBlock(size_t size);
void FreeBlock(void* block, size_t size) noexcept;

// The allocator of a delivery and its reference count (std::allocate_shared).
template <class T>
struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        return static_cast<T*>(AllocateBlock(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BlockAllocator<U>&) const noexcept
    {
        return true;
    }
};

} // namespace busdetail
