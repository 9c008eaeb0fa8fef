#pragma once
// The process-wide crash hooks behind CxSehDump: while a hook set exists,
// every fatal signal (an unhandled C++ exception and a pure virtual call end
// in SIGABRT) reaches one filter, which hands the crash to the registered
// crash-dump object. The text dump itself is written inside the signal
// handler; the registered object then runs in ordinary code on the reporter
// thread while the faulting thread waits, and the process ends.

#include "platform/sys/crash.h"

#include <string>

// What the crash-dump object fills in: the dump's path and type. The dump is
// already on disk when the object is called; a set flag lets others handle it.
struct SehDumpRequest {
    bool continueSearch { false };
    std::wstring path;
    int dumpType { 0 };
};

using SehCrash = sys::CrashInfo;

class ISehCallBack {
public:
    virtual ~ISehCallBack() = default;
    virtual void OnCrash(const SehCrash* crash, SehDumpRequest& request) = 0;
};

// Installs the hooks when built and puts the previous ones back when it ends.
class SehHookSet {
public:
    SehHookSet();
    ~SehHookSet();
    SehHookSet(const SehHookSet&) = delete;
    SehHookSet& operator=(const SehHookSet&) = delete;
};

void RegisterSehCallback(ISehCallBack* callback);

// True when the dump named by the request was written for this crash.
bool WriteMiniDump(const SehDumpRequest& request, const SehCrash* crash);

// The filter the reporter runs for each crash: answers whether to let other
// handlers run (the process ends either way here).
bool SehCrashFilter(const SehCrash& crash);

namespace UiLib {
// The names the crash-dump object uses for the same things.
using CxSehHooks = SehHookSet;
inline void SetCrashCallback(ISehCallBack* callback) { RegisterSehCallback(callback); }
} // namespace UiLib
