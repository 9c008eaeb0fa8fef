/*
 * Serves class objects for CLSID_CxActiveControl and counts what keeps the module in use.
 * DllGetClassObject makes one factory on first demand and keeps it in g_factory, while
 * RegisterActiveControlClass hands the class registry a separate small entry. Both build controls
 * through CreateActiveControl. Outside references to the factory and LockServer calls on either
 * object meet in g_locks, which DllCanUnloadNow reads.
 */
#include "uilib/windows/active_control_module.h"

#include "uilib/windows/active_control.h"

#include "platform/sys/com_classes.h"

#include <atomic>
#include <mutex>

using namespace sys;

namespace {

std::atomic<int32_t> g_locks { 0 };
// Read by DllGetClassObject alone: a control created through RegistryEntry is not affected by it.
std::atomic<HRESULT> g_lookupFailure { S_OK };

// Cached for the process: the cache's own reference does not lock the
// module, every further one does.
class ActiveControlFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override
    {
        ULONG refs = ++m_refs;
        // The count starts at 1 for the cache. The first outside reference makes it 2 and takes
        // one module lock, a second makes it 3 and takes none, and the Release that comes back to
        // 1 returns the lock.
        if (refs == 2)
            UiLib::LockActiveControlModule(true);
        return refs;
    }
    ULONG Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 1)
            UiLib::LockActiveControlModule(false);
        return refs; // never freed: the cache keeps it to process exit
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override { return UiLib::CreateActiveControl(outer, iid, out); }
    HRESULT LockServer(BOOL lock) override
    {
        UiLib::LockActiveControlModule(lock != 0);
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs { 1 };
};

// What the class registry holds: forwards to the cached object, so the
// registry's reference keeps no lock on the module.
class RegistryEntry final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG refs = --m_refs;
        if (refs == 0)
            delete this;
        return refs;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override { return UiLib::CreateActiveControl(outer, iid, out); }
    HRESULT LockServer(BOOL lock) override
    {
        UiLib::LockActiveControlModule(lock != 0);
        return S_OK;
    }

private:
    // Starts at 0, unlike the factory: a new entry has no owner until its first AddRef, and the
    // Release that returns to 0 deletes it.
    std::atomic<ULONG> m_refs { 0 };
};

std::mutex g_factoryLock;
ActiveControlFactory* g_factory = nullptr;

} // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_CxActiveControl)
        return CLASS_E_CLASSNOTAVAILABLE;
    if (HRESULT failure = g_lookupFailure.load(); failure != S_OK)
        return failure;
    ActiveControlFactory* factory = nullptr;
    {
        // Makes threads that ask first at the same moment agree on one factory. g_factory is never
        // reset, so the copied pointer can be used after the lock is gone.
        std::lock_guard hold(g_factoryLock);
        if (!g_factory)
            g_factory = new ActiveControlFactory();
        factory = g_factory;
    }
    return factory->QueryInterface(iid, out);
}

HRESULT DllCanUnloadNow() { return g_locks.load() == 0 ? S_OK : S_FALSE; }
HRESULT DllRegisterServer() { return E_NOTIMPL; }
HRESULT DllUnregisterServer() { return E_NOTIMPL; }

namespace UiLib {

void SetActiveControlLookupFailure(HRESULT failure) { g_lookupFailure = failure; }

// Each true needs exactly one false, because DllCanUnloadNow compares the total with 0.
void LockActiveControlModule(bool lock)
{
    if (lock)
        ++g_locks;
    else
        --g_locks;
}

HRESULT RegisterActiveControlClass()
{
    static DWORD cookie = 0;
    if (cookie)
        return S_OK;
    sys::ComPtr<RegistryEntry> entry(new RegistryEntry());
    HRESULT hr = CoRegisterClassObject(CLSID_CxActiveControl, entry.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    entry.Reset();
    if (hr < 0) {
        // Keeps 0 meaning "not registered", so a later call tries again.
        cookie = 0;
        return hr;
    }
    RegisterProgID(u"ZARavedoza.CxActiveControl.1", CLSID_CxActiveControl);
    RegisterProgID(u"ZARavedoza.CxActiveControl", CLSID_CxActiveControl);
    return S_OK;
}

} // namespace UiLib
