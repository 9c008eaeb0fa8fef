#pragma once
// The program's in-process server of CxActiveControl: one cached class
// object, the module's lock count (live instances, LockServer, references to
// the class object) and the entry points the edit and the control container
// call directly. There is no system registry here: registration answers
// E_NOTIMPL, and RegisterActiveControlClass puts the class and its ProgIDs
// into the in-process class registry instead. Any thread for the lock count.

#include "platform/sys/com.h"

sys::HRESULT DllGetClassObject(sys::REFCLSID clsid, sys::REFIID iid, void** out);
sys::HRESULT DllCanUnloadNow();
sys::HRESULT DllRegisterServer();
sys::HRESULT DllUnregisterServer();

namespace UiLib {
// Class id and "ZARavedoza.CxActiveControl(.1)" into sys's class registry.
sys::HRESULT RegisterActiveControlClass();
void LockActiveControlModule(bool lock);
sys::HRESULT CreateActiveControl(sys::IUnknown* outer, sys::REFIID iid, void** out);
// Tests only: while not S_OK, DllGetClassObject answers this error for the
// control's class, so the insertion's error path can run. S_OK in the program.
void SetActiveControlLookupFailure(sys::HRESULT failure);
} // namespace UiLib
