// bin/Velmora: the program's entry. Later parts of the program fill the
// shell's seams here, before the start-up runs.
#include "app/environment_chooser.h"
#include "app/ndb_store.h"
#include "app/net_log.h"
#include "app/startup.h"
#include "login/login_factory.h"

namespace {
constexpr int kShowNormal = 1;
}

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps the configuration our font aliases went into until the
// process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
#endif

int main()
{
    StShellSeams& seams = ShellSeams();
    seams.makeSettingsStore = [](CxBus* bus) -> std::unique_ptr<IShellSettingsStore> {
        return std::make_unique<CxNdbStore>(bus);
    };
    seams.startLogReport = [](const std::string& appName, const std::string& platform) {
        GetNetLog().SetAppName(appName);
        GetNetLog().SetPlatform(platform);
        GetNetLog().Start();
    };
    seams.stopLogReport = [] { GetNetLog().Stop(); };
    InstallServerAddressSource();
    InstallEnvironmentChooser();
    return VelmoraMain(kShowNormal);
}
