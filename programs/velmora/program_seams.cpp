// The program's seams, apart from main so that a test can fill them the
// way the program does.
#include "program_seams.h"

#include "adapters/subsidiary_thread.h"
#include "app/asr_result.h"
#include "app/environment_chooser.h"
#include "app/instance.h"
#include "app/ndb_store.h"
#include "app/net_log.h"
#include "app/startup.h"
#include "login/login_db.h"
#include "login/login_factory.h"
#include "login/meeting_seam.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"

#include <unistd.h>

void FillProgramSeams()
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
    seams.makeVoiceCommands = MakeAsrResult;
    seams.showFirstWindow = [](CxBus* bus, CxUiThead*, int showCommand) {
        LoginFactory::GetOrCreate(bus)->Start(showCommand);
    };
    seams.deleteUiSingletons = [] {
        // The login window and its model end on "UiThread", where they were made.
        LoginFactory::Reset();
        DeleteAsrResult();
    };
    // The voice commands reach the roster through the signed-in account's SDK.
    AsrSeams().sdk = []() -> KivoSdk::IKivoSdk* {
        std::shared_ptr<LoginFactory> factory = LoginFactory::Instance();
        std::shared_ptr<LoginDB> login = factory ? factory->GetLoginDB() : nullptr;
        std::shared_ptr<WSdk::IWinAdapter> adapter = login ? login->GetWinAdapter() : nullptr;
        return adapter ? adapter->GetSdk() : nullptr;
    };
    seams.makeJobThread = [](CxBus* bus) -> std::unique_ptr<CxWkThead> {
        auto thread = std::make_unique<SubsidiaryThread>(bus);
        thread->SetProcessPipeName(MakeInstancePipeName(static_cast<int32_t>(::getpid())));
        return thread;
    };
    // The login window's close lets the peer-connection factories go (when a
    // meeting ever made them).
    SetMediaSeam({ [] { owt::base::ReleaseFactories(); } });
    InstallServerAddressSource();
    InstallJobAdapterSource();
    InstallEnvironmentChooser();
}
