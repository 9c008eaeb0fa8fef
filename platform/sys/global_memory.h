#pragma once
// Global memory blocks: the handles that clipboard and transfer data travel
// in. A handle is a number from a process table, never a pointer, and numbers
// are not reused, so a freed or made-up handle is refused by every operation
// (null, 0 or false) without being read. Lock gives the block's bytes and
// counts; the bytes stay where they are until the block is resized or freed.
// The table is locked, so handles may be passed between threads; the bytes
// themselves are the holder's to guard.

#include "platform/sys/com.h"

namespace sys {

struct GlobalBlockTag;
using HGLOBAL = GlobalBlockTag*;

inline constexpr uint32_t GMEM_FIXED = 0x0000;
inline constexpr uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint32_t GMEM_MODIFY = 0x0080;
inline constexpr uint32_t GMEM_DDESHARE = 0x2000;
inline constexpr uint32_t GMEM_SHARE = 0x2000;
inline constexpr uint32_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
inline constexpr uint32_t GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// Null when the memory cannot be had. Without GMEM_ZEROINIT the bytes are
// unspecified. A block of 0 bytes is a live handle whose lock gives null.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// Resizes an unlocked block (new bytes zeroed with GMEM_ZEROINIT); the same
// handle, or null when the handle is not live, the block is locked or the
// memory cannot be had (the block is then unchanged).
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, uint32_t flags);
void* GlobalLock(HGLOBAL block);
// True while the block stays locked after this unlock.
bool GlobalUnlock(HGLOBAL block);
size_t GlobalSize(HGLOBAL block);
// Null when freed, the handle back when it was not live.
HGLOBAL GlobalFree(HGLOBAL block);
bool IsGlobalHandle(HGLOBAL block);
size_t GlobalBlockCount(); // live blocks, for leak checks in tests

// A new block with a copy of the bytes of another; null when it is not live.
HGLOBAL GlobalCopy(HGLOBAL source, uint32_t flags);

} // namespace sys
