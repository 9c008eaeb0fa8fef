/*
 * Hands out I420 buffers by scanning a list for one that no one else references, and allocates
 * only when none is free.
 */
#include "platform/rtc/i420_buffer_pool.h"

#include "platform/rtc/logging.h"

#include <algorithm>
#include <cstring>

namespace webrtc {
inline namespace corvana {

I420BufferPool::I420BufferPool(bool zero_initialize, size_t max_number_of_buffers)
    : m_zeroInitialize(zero_initialize), m_maxBuffers(max_number_of_buffers)
{
}

void I420BufferPool::CheckOwnerThread()
{
#ifndef NDEBUG
    // In debug builds the first call, not the constructor, fixes the owner, so a pool may be built
    // on one thread and used on another.
    if (m_owner == std::thread::id())
        m_owner = std::this_thread::get_id();
    RTC_CHECK(m_owner == std::this_thread::get_id()) << "I420BufferPool used from a second thread";
#endif
}

rtc::scoped_refptr<I420Buffer> I420BufferPool::CreateBuffer(int width, int height)
{
    CheckOwnerThread();
    // All pooled buffers share one size, so checking the first is enough.
    if (!m_buffers.empty() && (m_buffers.front()->width() != width || m_buffers.front()->height() != height))
        m_buffers.clear();
    for (const auto& buffer : m_buffers) {
        // Only the pool holds it: nobody else sees it change.
        if (buffer->HasOneRef())
            return buffer;
    }
    if (m_buffers.size() >= m_maxBuffers)
        return nullptr;
    // Chroma strides round up: width 5 gives 3. Zeroing happens only on allocation, so a reused
    // buffer still holds its earlier picture.
    auto buffer = rtc::make_ref_counted<I420Buffer>(width, height, width, (width + 1) / 2, (width + 1) / 2);
    if (m_zeroInitialize) {
        std::memset(buffer->MutableDataY(), 0, static_cast<size_t>(buffer->StrideY()) * height);
        std::memset(buffer->MutableDataU(), 0, static_cast<size_t>(buffer->StrideU()) * buffer->ChromaHeight());
        std::memset(buffer->MutableDataV(), 0, static_cast<size_t>(buffer->StrideV()) * buffer->ChromaHeight());
    }
    m_buffers.push_back(buffer);
    return buffer;
}

void I420BufferPool::Release()
{
    CheckOwnerThread();
    m_buffers.clear();
}

} // namespace corvana
} // namespace webrtc
