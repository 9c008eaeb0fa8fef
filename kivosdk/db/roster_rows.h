#pragma once
// Readers that split one row of a joined roster or group select ("A.*,
// C.did as SEP, C.*") into its records by column name, and the small list
// routines the roster statements are built with.
//
// Marker rule: walking the columns in order, a reader starts at the first
// column when the start marker is empty, else at the column of that name (read
// like any other); once started, a column named like a non-empty stop marker
// ends the walk. Unknown names are skipped; a later column of a name
// overwrites an earlier one. A null row touches nothing.

#include "kivosdk/sdkdefine/group_records.h"
#include "kivosdk/sdkdefine/roster_records.h"
#include "platform/netkit/sqlite_db.h"

#include <string>
#include <vector>

namespace KivoSdk {

struct ColumnMarkers {
    std::string start;
    std::string stop;
};

// The marker column of the joined selects.
inline const char* const kRowSeparator = "SEP";

void ReadUserColumns(const netkit::SqlRow* row, StRtUser& user, const ColumnMarkers& markers);
void ReadGroupUserColumns(const netkit::SqlRow* row, DbGroupUser& member, const ColumnMarkers& markers);
void ReadDeptColumns(const netkit::SqlRow* row, StRtDept& dept, const ColumnMarkers& markers);

// list := item, or list + "," + item; nothing is quoted.
void AppendListItem(std::string& list, const std::string& item);

// The items' ids as SQL literals: 'u1','u2' (inner quotes doubled).
std::string QuoteIdList(const std::vector<const IRosterItem*>& items);
std::string JoinWithComma(const std::vector<std::string>& texts);
// The item when its type is the number, else null.
const IRosterItem* CastRosterItem(const IRosterItem* item, int32_t type);
// Up to the first zero unit; a lone surrogate is written as its own code.
std::string Utf16ToUtf8(const char16_t* text);

} // namespace KivoSdk
