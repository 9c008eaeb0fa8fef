#pragma once
// Where the servers are. The environment files beside the program
// ("UiSet.ini", "UiSet00.ini" .. "UiSet09.ini") label the choices of the
// environment chooser, run once on the main thread at start-up; the choice
// becomes the current environment file. GetServerAddress answers the address
// of one kind of server from the collaboration SDK of the signed-in account.
//
// The chooser and the account's SDK come from later parts of the program
// through the seams below; without a chooser the default file stays, and
// without an SDK only the location service has an address (the default).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The current environment file; GetModuleDir() + "UiSet.ini" until a choice.
std::wstring& EnvironmentFile();

struct StEnvironmentChoice {
    std::wstring path;
    std::wstring label; // section "server", key "TYPE"; empty when missing
};

// "UiSet.ini" in the folder (always), then each "UiSet%02d.ini" (0 to 9) that exists.
std::vector<std::wstring> EnvironmentCandidates(const std::wstring& folderWithSlash);
std::vector<StEnvironmentChoice> EnvironmentChoices(const std::wstring& folderWithSlash);

// Shows the choices modally and returns the chosen path, empty when closed.
using EnvironmentChooser = std::function<std::wstring(const std::vector<StEnvironmentChoice>&)>;
void SetEnvironmentChooser(EnvironmentChooser chooser);

// With two or more candidates, asks the chooser (when there is one).
void SelectEnvironment();
void SelectEnvironmentIn(const std::wstring& folderWithSlash);
// A chosen path becomes the environment file when that file exists.
void OnEnvironmentChosen(const std::wstring& path);

// What GetServerAddress needs of the account's collaboration SDK.
class IServerAddressBook {
public:
    virtual ~IServerAddressBook() = default;
    virtual std::string GetLocationServer() = 0; // "location_server_key"; UTF-8
    virtual void SetLocationServer(const std::string& address) = 0;
    virtual std::string GetServiceAddress(int32_t kind) = 0; // empty when none
};
// Gives the SDK held by the login model, or null (no login model yet).
using ServerAddressBookSource = std::function<std::shared_ptr<IServerAddressBook>()>;
void SetServerAddressBookSource(ServerAddressBookSource source);

inline constexpr int32_t kServerLocation = 0;
inline constexpr int32_t kServerUpdate = 10;
// The built-in location service: the build's host, port 443.
std::wstring DefaultLocationServer();
// Kind 0: the SDK's location address, else the default (stored back to an
// SDK). Other kinds pass through to the SDK's table; empty without an SDK.
std::wstring GetServerAddress(int32_t kind);
