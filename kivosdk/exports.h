#pragma once
// Functions the SDK exports to the rest of the program.

#include "kivosdk/db/db_session.h"

#include <memory>

// A new store object on each call, independent of GetDbSession's (they share
// only the SQLite library path).
std::unique_ptr<KivoSdk::IDbSession> kivo_create_dbsdk();
