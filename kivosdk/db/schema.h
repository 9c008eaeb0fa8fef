#pragma once
// The tables of the four store files, as a file format: names, declared types,
// defaults and keys are what older clients wrote, so the texts stay exactly so.
// Each table carries its create text, its index text and the columns later
// versions added (one ALTER each, run on a table that already exists).

#include <string_view>
#include <vector>

namespace KivoSdk {

// A column that later versions added, and the ALTER that adds it.
struct ColumnUpgrade {
    std::string_view column;
    std::string_view alter;
};

struct TableSchema {
    std::string_view name;
    std::string_view create;             // one statement
    std::string_view indexes;            // statements separated by ";", may be empty
    std::vector<ColumnUpgrade> upgrades; // run one by one on an existing table
    std::string_view ensure {};          // "if not exists" statements run on every open
};

// Tables of each creation operation, in creation order.
const std::vector<TableSchema>& GlobalTables(); // config.db
const std::vector<TableSchema>& UserTables();   // user.db
const std::vector<TableSchema>& RosterTables(); // roster.db, first part
const std::vector<TableSchema>& GroupTables();  // roster.db, group part
const std::vector<TableSchema>& MsgTables();    // msg.db

// True for the names of the tables above: the only names a statement may use
// as a table.
bool IsStoreTable(std::string_view name);

} // namespace KivoSdk
