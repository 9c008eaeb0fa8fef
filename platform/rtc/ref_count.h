#pragma once
// Shared, reference-counted objects of the media layer: an interface with an
// atomic count, the object that implements it around any class, and the
// pointer that holds one reference. Every name lives in our inline namespace,
// so it never interposes on same-named symbols of Debian's WebRTC pieces.

#include <atomic>
#include <cstddef>
#include <utility>

namespace rtc {
inline namespace corvana {

enum class RefCountReleaseStatus { kDroppedLastRef, kOtherRefsRemained };

class RefCountInterface {
public:
    virtual void AddRef() const = 0;
    virtual RefCountReleaseStatus Release() const = 0;

protected:
    virtual ~RefCountInterface() = default;
};

// Gives T (a RefCountInterface) its count; the object deletes itself with the last reference.
template <class T>
class RefCountedObject : public T {
public:
    template <class... Args>
    explicit RefCountedObject(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }

    void AddRef() const override { m_count.fetch_add(1, std::memory_order_relaxed); }

    RefCountReleaseStatus Release() const override
    {
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
            return RefCountReleaseStatus::kDroppedLastRef;
        }
        return RefCountReleaseStatus::kOtherRefsRemained;
    }

    // True while exactly one reference is held (the holder may then change the object alone).
    virtual bool HasOneRef() const { return m_count.load(std::memory_order_acquire) == 1; }

protected:
    ~RefCountedObject() override = default;

private:
    mutable std::atomic<int> m_count { 0 };
};

template <class T>
class scoped_refptr {
public:
    using element_type = T;

    scoped_refptr() = default;
    scoped_refptr(std::nullptr_t) {}
    scoped_refptr(T* p) : m_ptr(p)
    {
        if (m_ptr)
            m_ptr->AddRef();
    }
    scoped_refptr(const scoped_refptr& other) : scoped_refptr(other.m_ptr) {}
    template <class U>
    scoped_refptr(const scoped_refptr<U>& other) : scoped_refptr(other.get())
    {
    }
    scoped_refptr(scoped_refptr&& other) noexcept : m_ptr(other.release()) {}
    template <class U>
    scoped_refptr(scoped_refptr<U>&& other) noexcept : m_ptr(other.release())
    {
    }
    ~scoped_refptr()
    {
        if (m_ptr)
            m_ptr->Release();
    }

    scoped_refptr& operator=(scoped_refptr other) noexcept
    {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    T& operator*() const { return *m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    // Hands the reference to the caller, who must release it.
    T* release()
    {
        T* p = m_ptr;
        m_ptr = nullptr;
        return p;
    }
    void swap(scoped_refptr& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    friend bool operator==(const scoped_refptr& a, const scoped_refptr& b) { return a.m_ptr == b.m_ptr; }
    friend bool operator==(const scoped_refptr& a, std::nullptr_t) { return a.m_ptr == nullptr; }

private:
    T* m_ptr { nullptr };
};

// The one way to make a counted object: the first reference is the returned pointer.
template <class T, class... Args>
scoped_refptr<RefCountedObject<T>> make_ref_counted(Args&&... args)
{
    return scoped_refptr<RefCountedObject<T>>(new RefCountedObject<T>(std::forward<Args>(args)...));
}

} // namespace corvana
} // namespace rtc
