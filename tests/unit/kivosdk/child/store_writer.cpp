// Saves messages into a msg.db until it is killed, printing each msgid on
// standard output only after its save returned true. "plain" saves each on its
// own; "bracket" opens a transaction first and never commits it. "roster"
// writes a first batch of users into a roster.db, prints "first", then writes
// batches of 200,000 users until it is killed, printing "batch" as each is
// handed to the store (its records are built before).

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static std::vector<KivoSdk::RosterUserRecord> Users(const char* prefix, int count)
{
    std::vector<KivoSdk::RosterUserRecord> users(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        users[static_cast<size_t>(i)].uid = prefix + std::to_string(i);
        users[static_cast<size_t>(i)].cid = "c1";
        users[static_cast<size_t>(i)].name = "User " + std::to_string(i);
    }
    return users;
}

static int WriteRoster(KivoSdk::IDbSession* store, const char* path)
{
    auto db = store->OpenDb(path, "");
    if (!db || !store->InitRosterTbl(db.get()))
        return 3;
    if (!store->WriteUsers(db.get(), Users("first", 1000), KivoSdk::RosterOp::Add))
        return 5;
    std::printf("first\n");
    std::fflush(stdout);
    for (int batch = 0;; ++batch) {
        const auto users = Users(("second" + std::to_string(batch) + "-").c_str(), 200000);
        std::printf("batch\n");
        std::fflush(stdout);
        store->WriteUsers(db.get(), users, KivoSdk::RosterOp::Add);
    }
}

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool bracket = std::strcmp(argv[2], "bracket") == 0;
    kivo_global_init();
    KivoSdk::IDbSession* store = KivoSdk::GetDbSession();
    if (std::strcmp(argv[2], "roster") == 0)
        return WriteRoster(store, argv[1]);
    auto db = store->OpenDb(argv[1], "");
    if (!db || !store->InitMsgTbl(db.get()))
        return 3;
    if (bracket && !store->BeginTransaction(db.get()))
        return 4;
    const std::string big(1 << 20, 'x');
    for (int i = 0;; ++i) {
        KivoSdk::st_chat_info m;
        m.id = "peer";
        m.cid = "c";
        m.type = KivoSdk::SESSION_CHAT;
        m.msgid = (bracket ? "b" : "p") + std::to_string(i);
        m.parts.AddText(big);
        if (!store->MxAddMessage(db.get(), m, !bracket))
            return 5;
        std::printf("%s\n", m.msgid.c_str());
        std::fflush(stdout);
    }
}
