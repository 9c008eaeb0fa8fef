#pragma once
// A settings store on a real "NdbThread" with config.db in the documents
// folder of a temporary home, and the sqlite3 command line to look at it.

#include "app_test_support.h"

#include "app/folders.h"
#include "app/global_bus.h"
#include "app/ndb_store.h"
#include "tests/support/capture.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace apptest {

class NdbStoreTest : public ::testing::Test {
protected:
    void SetUp() override { m_folder = UiLib::WideToUtf8(GetDocumentsDir(L"global")); }
    void TearDown() override
    {
        StopStore();
        EXPECT_TRUE(m_boxes.Boxes().empty()) << "a bus call timed out or had the wrong types";
    }

    // Opens the store in `folder` (the settings folder by default) on the
    // main thread, then starts "NdbThread".
    void StartStore(bool init = true, const std::string& folder = {})
    {
        m_store = std::make_unique<CxNdbStore>(GlobalBus());
        if (init)
            m_store->OnInit(folder.empty() ? m_folder : folder);
        m_store->SetName("NdbThread");
        m_store->Start();
    }
    void StopStore()
    {
        if (!m_store)
            return;
        m_store->CloseOnThread();
        m_store->Stop(true);
        m_store->Join();
        m_store.reset();
    }

    static std::string Read(const std::string& key) { return BusCall<std::string>(GlobalBus(), kNdbTopicRead, key); }
    static void Save(const std::string& key, const std::string& value) { BusSend(GlobalBus(), kNdbTopicSave, key, value); }
    static std::string UserRead(const std::string& key)
    {
        return BusCall<std::string>(GlobalBus(), kNdbTopicUserRead, key);
    }
    static void UserSave(const std::string& key, const std::string& value)
    {
        BusSend(GlobalBus(), kNdbTopicUserSave, key, value);
    }
    static void InitUser(const std::string& user) { BusSend(GlobalBus(), kNdbTopicInitUser, user); }

    std::string DbFile() const { return m_folder + "config.db"; }
    // What the sqlite3 command line prints for a query on config.db.
    std::string Sqlite(const std::string& sql) const
    {
        return RunCapture("sqlite3 -batch '" + DbFile() + "' \"" + sql + "\"");
    }

    std::string m_folder;
    std::unique_ptr<CxNdbStore> m_store;
    testsupport::MessageBoxRecorder m_boxes;
    TempHome m_home;
};

} // namespace apptest
