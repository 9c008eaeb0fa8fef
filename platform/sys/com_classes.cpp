/*
 * Keeps a process-wide table of class objects and ProgIDs and creates instances through it.
 * CoCreateInstance asks CoGetClassObject for the factory, which looks the class up with
 * FindClassObject and then queries the object once the lock is free. Registering takes a reference
 * that CoRevokeClassObject gives back. The running-state calls at the end do not touch the table;
 * they forward to IRunnableObject where an object offers it.
 */
#include "platform/sys/com_classes.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sys {

namespace {

struct Registration {
    DWORD cookie { 0 };
    CLSID clsid;
    IUnknown* object { nullptr }; // one reference, held until revoked
    DWORD context { 0 };
};

struct ClassRegistry {
    std::mutex lock;
    std::vector<Registration> classes; // in registration order: the first of a class answers
    std::map<std::u16string, CLSID> progIds;
    DWORD nextCookie { 1 };
};

// Allocated once and never deleted, so calls made from static destructors at exit still find a
// live registry.
ClassRegistry& Registry()
{
    static ClassRegistry* registry = new ClassRegistry;
    return *registry;
}

// The class object with one reference for the caller, or null.
IUnknown* FindClassObject(REFCLSID clsid, DWORD context)
{
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    for (const auto& c : r.classes) {
        // The contexts are bit masks, and one shared bit is enough: a class registered with
        // CLSCTX_INPROC_SERVER answers a request for CLSCTX_INPROC.
        if (c.clsid == clsid && (c.context & context)) {
            // Taken under the lock, so a revoke on another thread cannot drop the registry's
            // reference before the caller has its own.
            c.object->AddRef();
            return c.object;
        }
    }
    return nullptr;
}

ComPtr<IRunnableObject> Runnable(IUnknown* object)
{
    ComPtr<IRunnableObject> runnable;
    // The result code is not looked at; the pointer alone tells, relying on the COM rule that a
    // failed QueryInterface stores null.
    if (object)
        object->QueryInterface(IID_IRunnableObject, runnable.PutVoid());
    return runnable;
}

} // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD, DWORD* cookie)
{
    if (!classObject || !cookie)
        return E_INVALIDARG;
    classObject->AddRef();
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    *cookie = r.nextCookie++;
    // A context of zero would share no bit with any request and the class could never be found, so
    // it becomes CLSCTX_INPROC_SERVER.
    r.classes.push_back(Registration { *cookie, clsid, classObject, context ? context : CLSCTX_INPROC_SERVER });
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        auto& r = Registry();
        std::lock_guard guard(r.lock);
        for (auto it = r.classes.begin(); it != r.classes.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                r.classes.erase(it);
                break;
            }
        }
    }
    if (!object)
        return E_INVALIDARG;
    // Released after the lock is gone: a last release may run code that calls the registry again,
    // and the mutex is not recursive.
    object->Release();
    return S_OK;
}

HRESULT RegisterProgID(std::u16string_view progId, REFCLSID clsid)
{
    if (progId.empty())
        return E_INVALIDARG;
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    // Registering a name again replaces its class id.
    r.progIds[std::u16string(progId)] = clsid;
    return S_OK;
}

HRESULT UnregisterProgID(std::u16string_view progId)
{
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    // S_FALSE, for a name that was not there, still passes Succeeded.
    return r.progIds.erase(std::u16string(progId)) ? S_OK : S_FALSE;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = CLSID {};
    if (!progId)
        return CO_E_CLASSSTRING;
    auto& r = Registry();
    std::lock_guard guard(r.lock);
    auto it = r.progIds.find(std::u16string(progId));
    if (it == r.progIds.end())
        return CO_E_CLASSSTRING;
    *out = it->second;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Adopt takes over the reference from the lookup and drops it on return; the caller keeps only
    // the one QueryInterface adds.
    auto object = ComPtr<IUnknown>::Adopt(FindClassObject(clsid, context));
    if (!object)
        return REGDB_E_CLASSNOTREG;
    return object->QueryInterface(iid, out);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid());
    // A registered object without IClassFactory cannot create anything, so that case is reported
    // as an unavailable class.
    if (Failed(hr))
        return hr == E_NOINTERFACE ? CLASS_E_CLASSNOTAVAILABLE : hr;
    hr = factory->CreateInstance(outer, iid, out);
    if (Failed(hr))
        *out = nullptr;
    return hr;
}

HRESULT OleRun(IUnknown* object)
{
    if (!object)
        return E_INVALIDARG;
    auto runnable = Runnable(object);
    return runnable ? runnable->Run(nullptr) : S_OK;
}

BOOL OleIsRunning(IUnknown* object)
{
    if (!object)
        return 0;
    auto runnable = Runnable(object);
    // An object without IRunnableObject counts as running, while a null one above does not.
    return runnable ? runnable->IsRunning() : 1;
}

HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses)
{
    if (!object)
        return E_INVALIDARG;
    auto runnable = Runnable(object);
    return runnable ? runnable->LockRunning(lock, lastUnlockCloses) : S_OK;
}

HRESULT OleSetContainedObject(IUnknown* object, BOOL contained)
{
    if (!object)
        return E_INVALIDARG;
    auto runnable = Runnable(object);
    return runnable ? runnable->SetContainedObject(contained) : S_OK;
}

} // namespace sys
