// Saves messages into a msg.db until it is killed, printing each msgid on
// standard output only after its save returned true. "plain" saves each on its
// own; "bracket" opens a transaction first and never commits it.

#include "kivosdk/db/kivodbsdk.h"
#include "kivosdk/sdkglobal/sdk_global.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const bool bracket = std::strcmp(argv[2], "bracket") == 0;
    kivo_global_init();
    KivoSdk::IDbSession* store = KivoSdk::GetDbSession();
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
