#pragma once
// Classes: IClassFactory and the in-process class registry that stands for
// the system's. A module registers its class objects (and the ProgIDs that
// name them) at start-up; CoGetClassObject and CoCreateInstance find them
// there and nowhere else, so a class nobody registered (the system's own
// helpers among them) answers REGDB_E_CLASSNOTREG and the caller's fall-back
// runs. The registry holds one reference to each class object until it is
// revoked; it is locked, and no class object is called while it is.
// Also the running-state calls, which reach IRunnableObject when the object
// has one and succeed without it.

#include "platform/sys/com.h"

namespace sys {

inline constexpr IID IID_IClassFactory = MakeGuid("00000001-0000-0000-C000-000000000046");

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = 0x17;
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// Registers classObject (one reference taken) for clsid; *cookie names the
// registration for CoRevokeClassObject. A class registered twice answers with
// its first object until that one is revoked.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie); // E_INVALIDARG for an unknown cookie

// ProgIDs (what a module's registration writes): "Name.Class.1" -> class id.
HRESULT RegisterProgID(std::u16string_view progId, REFCLSID clsid);
HRESULT UnregisterProgID(std::u16string_view progId);
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out); // CO_E_CLASSSTRING when unknown

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** out);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

struct IBindCtx;

inline constexpr IID IID_IRunnableObject = MakeGuid("00000126-0000-0000-C000-000000000046");

struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* context) = 0;
    virtual BOOL IsRunning() = 0;
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

HRESULT OleRun(IUnknown* object);
BOOL OleIsRunning(IUnknown* object);
HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses);
HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);

} // namespace sys
