#pragma once
// Reuses I420 buffers of one size: a buffer comes back to the pool when its
// last outside reference goes, so a steady stream of one size allocates
// nothing after the first frames. A size change drops the pooled buffers. A
// pool belongs to one thread (its frame source); buffers may travel anywhere.

#include "platform/rtc/video_frame.h"

#include <cstddef>
#include <limits>
#include <thread>
#include <vector>

namespace webrtc {
inline namespace corvana {

class I420BufferPool {
public:
    explicit I420BufferPool(bool zero_initialize = false,
        size_t max_number_of_buffers = std::numeric_limits<size_t>::max());

    // A buffer that only the caller holds, or nullptr when the pool is at its maximum.
    rtc::scoped_refptr<I420Buffer> CreateBuffer(int width, int height);
    // Forgets every buffer (those in use stay valid with their holders).
    void Release();
    // Buffers the pool holds, in use or free.
    size_t size() const { return m_buffers.size(); }

private:
    void CheckOwnerThread();

    const bool m_zeroInitialize;
    const size_t m_maxBuffers;
    std::vector<rtc::scoped_refptr<rtc::RefCountedObject<I420Buffer>>> m_buffers;
    std::thread::id m_owner;
};

} // namespace corvana
} // namespace webrtc
