/*
 * Chooses the environment file at start-up and answers server addresses later. SelectEnvironment
 * gathers the candidate files, labels them and hands them to the installed chooser; the choice
 * lands in the path held by EnvironmentFile. GetServerAddress is independent of that path and asks
 * the address book its source supplies. Chooser and source must be installed before the calls that
 * use them.
 */
#include "app/environment.h"

#include "app/ini_section.h"

#include "uilib/base/file_helpers.h"
#include "uilib/base/text.h"

#include "platform/sys/output.h"

#include <cwchar>
#include <mutex>

#include <sys/stat.h>

#ifndef CORVANA_LOCATION_HOST
// Used only when the build does not define the host.
#define CORVANA_LOCATION_HOST "localhost"
#endif

namespace {

constexpr int kNumberedFiles = 10;

bool FileExists(const std::wstring& path)
{
    struct stat st {};
    // A folder bearing the file's name does not count.
    return ::stat(UiLib::WideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Guards the two callbacks below, not the path in EnvironmentFile.
std::mutex g_seamMutex;
EnvironmentChooser g_chooser;
ServerAddressBookSource g_addressSource;

std::shared_ptr<IServerAddressBook> AddressBook()
{
    ServerAddressBookSource source;
    {
        std::lock_guard guard(g_seamMutex);
        // Copied under the lock and called after it is released, so a source may take its time or
        // install another one without a deadlock. No source and a source that gives null look the
        // same to the caller.
        source = g_addressSource;
    }
    return source ? source() : nullptr;
}

} // namespace

std::wstring& EnvironmentFile()
{
    static std::wstring file = UiLib::GetModuleDir() + L"UiSet.ini";
    return file;
}

std::vector<std::wstring> EnvironmentCandidates(const std::wstring& folder)
{
    // Listed without a check that it exists, so the result is never empty.
    std::vector<std::wstring> candidates { folder + L"UiSet.ini" };
    for (int i = 0; i < kNumberedFiles; ++i) {
        wchar_t name[255];
        std::swprintf(name, 255, L"UiSet%02d.ini", i);
        std::wstring path = folder + name;
        if (FileExists(path))
            candidates.push_back(path);
    }
    return candidates;
}

std::vector<StEnvironmentChoice> EnvironmentChoices(const std::wstring& folder)
{
    std::vector<StEnvironmentChoice> choices;
    for (const std::wstring& path : EnvironmentCandidates(folder)) {
        CxIniSection section;
        section.Load(path, L"server");
        choices.push_back({ path, section.Get(L"TYPE") });
    }
    return choices;
}

void SetEnvironmentChooser(EnvironmentChooser chooser)
{
    std::lock_guard guard(g_seamMutex);
    g_chooser = std::move(chooser);
}

void SelectEnvironment()
{
    SelectEnvironmentIn(UiLib::GetModuleDir());
}

void SelectEnvironmentIn(const std::wstring& folder)
{
    std::vector<std::wstring> candidates = EnvironmentCandidates(folder);
    // The default always counts as one, so a single numbered file, say "UiSet03.ini", makes two
    // and brings up the chooser.
    if (candidates.size() < 2) {
        sys::WriteStdout("start: environment: one environment file, no choice to make\n");
        return;
    }
    EnvironmentChooser chooser;
    {
        std::lock_guard guard(g_seamMutex);
        // Copied so that the modal chooser does not run with the lock held.
        chooser = g_chooser;
    }
    if (!chooser) {
        sys::WriteStdout("start: environment: " + std::to_string(candidates.size())
            + " environment files; the chooser is absent, the default stays\n");
        return;
    }
    sys::WriteStdout("start: environment: " + std::to_string(candidates.size()) + " environment files, choosing\n");
    std::wstring chosen = chooser(EnvironmentChoices(folder));
    // An empty path changes nothing here. A chooser may also apply the choice itself through
    // OnEnvironmentChosen and return empty.
    if (!chosen.empty())
        OnEnvironmentChosen(chosen);
    sys::WriteStdout("start: environment: chooser closed\n");
}

void OnEnvironmentChosen(const std::wstring& path)
{
    // A file that has vanished since the list was made leaves the current one in place.
    if (FileExists(path))
        EnvironmentFile() = path;
}

void SetServerAddressBookSource(ServerAddressBookSource source)
{
    std::lock_guard guard(g_seamMutex);
    g_addressSource = std::move(source);
}

std::wstring DefaultLocationServer()
{
    return UiLib::Utf8ToWide(CORVANA_LOCATION_HOST) + L":443";
}

std::wstring GetServerAddress(int32_t kind)
{
    std::shared_ptr<IServerAddressBook> book = AddressBook();
    if (kind == kServerLocation) {
        std::wstring address = book ? UiLib::Utf8ToWide(book->GetLocationServer()) : std::wstring();
        if (address.empty()) {
            address = DefaultLocationServer();
            // Stored back so that the account's SDK holds the same default; without an SDK it is
            // worked out anew on each call.
            if (book)
                book->SetLocationServer(UiLib::WideToUtf8(address));
        }
        return address;
    }
    return book ? UiLib::Utf8ToWide(book->GetServiceAddress(kind)) : std::wstring();
}
