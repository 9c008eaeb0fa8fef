#pragma once
// CxSehDump: the crash policy of the process. While it exists, a crash writes
// a dump named "[" name "]YYYYMMDD-HHMMSS.dmp" (UTC+8) into the dump folder,
// the folder keeps at most maxDumps dumps, the user is told, and the folder is
// shown with the new dump selected; then the process ends. A file "NoSehSelf"
// beside the program silences all of it but the pruning. One per process,
// made by the shell at start-up on the main thread.

#include "uilib/base/seh_hooks.h"

#include <cstdint>
#include <string>

class CxSehDump : public ISehCallBack {
public:
    static constexpr const wchar_t* kCrashText =
        L"程序已经异常退出！已生成日志文件，确定后打开日志所在目录！\r\n请联系开发人员！！！！";
    static constexpr const wchar_t* kNoDumpMarker = L"NoSehSelf";

    CxSehDump();
    ~CxSehDump() override;

    void SetMaxDumps(int maxDumps) { m_maxDumps = maxDumps; }
    // The dump folder, ending with "/"; created with its parents on a crash.
    void SetFolder(const std::wstring& folder);
    void SetName(const std::wstring& namePart);
    void SetOwner(uint32_t owner) { m_owner = owner; }
    void SetDumpType(int dumpType) { m_dumpType = dumpType; }

    void OnCrash(const SehCrash* crash, SehDumpRequest& request) override;

    // Deletes the oldest dumps (by name) until fewer than maxDumps remain,
    // leaving `keep` alone. Only files named "[" name "]....dmp" count.
    void PruneDumps(const std::wstring& keep);

private:
    void Publish();

    uint32_t m_owner { 0 };
    SehHookSet m_hooks;
    int m_maxDumps { 0 };
    std::wstring m_namePart { L"-" };
    std::wstring m_folder;
    int m_dumpType { 0 };
};
