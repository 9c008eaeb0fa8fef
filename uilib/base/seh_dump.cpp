/*
 * Turns a fatal crash into a dump the user is led to. SetFolder and SetName publish their texts as
 * UTF-8 at once, because the signal handler writes the dump before OnCrash runs. OnCrash then
 * prunes old dumps, checks that the new one is there, shows the message box and opens the folder.
 * The process has one callback slot, filled by the constructor and cleared by the destructor.
 */
#include "uilib/base/seh_dump.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include "platform/sys/message_box.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

std::wstring FileNameOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool IsDumpName(const std::wstring& name, const std::wstring& namePart)
{
    const std::wstring head = L"[" + namePart + L"]";
    const std::wstring tail = L".dmp";
    // The length test keeps head and tail from overlapping and the subtraction from wrapping; for
    // the part "-", "[-]20250101-120000.dmp" passes.
    return name.size() >= head.size() + tail.size() && name.compare(0, head.size(), head) == 0
        && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

CxSehDump::CxSehDump()
{
    RegisterSehCallback(this);
    Publish();
}

CxSehDump::~CxSehDump()
{
    // Runs before m_hooks is destroyed, so a crash in between finds a null callback and the filter
    // skips it.
    RegisterSehCallback(nullptr);
}

void CxSehDump::SetFolder(const std::wstring& folder)
{
    m_folder = folder;
    for (auto& c : m_folder)
        if (c == L'\\')
            c = L'/';
    if (!m_folder.empty() && m_folder.back() != L'/')
        m_folder += L'/';
    Publish();
}

void CxSehDump::SetName(const std::wstring& namePart)
{
    m_namePart = namePart;
    Publish();
}

void CxSehDump::Publish()
{
    // The signal handler may not allocate: it gets the finished texts now.
    sys::CrashDumpSettings settings;
    settings.folder = UiLib::WideToUtf8(m_folder);
    settings.namePart = UiLib::WideToUtf8(m_namePart);
    settings.noDumpMarker = UiLib::WideToUtf8(UiLib::GetModuleDir() + kNoDumpMarker);
    sys::SetCrashDumpSettings(settings);
}

void CxSehDump::PruneDumps(const std::wstring& keep)
{
    if (m_maxDumps == 0 || m_folder.empty())
        return;
    std::vector<UiLib::StFolderEntry> entries;
    UiLib::ListFolder(m_folder, entries);
    std::vector<std::wstring> dumps;
    for (const auto& e : entries)
        if (e.isFile && e.path != keep && IsDumpName(FileNameOf(e.path), m_namePart))
            dumps.push_back(e.path);
    if (static_cast<int>(dumps.size()) < m_maxDumps)
        return;
    // Ascending order puts the oldest timestamp first. With m_maxDumps 3 and five old dumps,
    // excess is 5 - 2 = 3: three go and two stay beside the new one.
    std::sort(dumps.begin(), dumps.end(), [](const std::wstring& a, const std::wstring& b) {
        return UiLib::ToUtf16(a) < UiLib::ToUtf16(b);
    });
    // The new dump is one of the maxDumps that stay.
    size_t excess = dumps.size() - static_cast<size_t>(m_maxDumps - 1);
    for (size_t i = 0; i < excess && i < dumps.size(); ++i)
        std::remove(UiLib::WideToUtf8(dumps[i]).c_str());
}

void CxSehDump::OnCrash(const SehCrash* crash, SehDumpRequest& request)
{
    if (!crash)
        return;
    const std::wstring dumpPath = UiLib::Utf8ToWide(crash->dumpPath);
    // Comes before the suppressed test, so the limit is kept even when nothing is shown.
    PruneDumps(dumpPath);
    if (crash->suppressed)
        return;
    request.path = dumpPath;
    request.dumpType = m_dumpType;
    WriteMiniDump(request, crash);

    sys::MessageBoxRequest box;
    box.owner = m_owner;
    box.text = UiLib::WideToUtf8(kCrashText);
    box.flags = sys::kMbOk | sys::kMbIconWarning;
    sys::ShowMessageBox(box);

    if (!dumpPath.empty())
        UiLib::OpenFolderAndSelect(m_folder, { FileNameOf(dumpPath) });
}
