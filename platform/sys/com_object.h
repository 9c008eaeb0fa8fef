#pragma once
// Reference counting for this layer's own COM objects: the first reference
// is the creator's and the last release deletes. Counts are atomic, as a
// drag's data may be let go on another thread than the one that made it.

#include <atomic>

#include "platform/sys/com.h"

namespace sys {

template<typename Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> m_refs { 1 };
};

// An object with one interface besides IUnknown.
template<typename Interface, const IID& Iid>
class ComObject : public RefCounted<Interface> {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != Iid)
            return E_NOINTERFACE;
        *out = this;
        this->AddRef();
        return S_OK;
    }
};

} // namespace sys
