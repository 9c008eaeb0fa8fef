/*
 * Stores a meeting notice as rows in three tables of the message store and puts it together again
 * on reading. The notice itself goes to t_meet_history, while the room's data and its participants
 * go to t_meet_info and t_meet_participant, tied to it by room_id. An operation fetches the store,
 * gives up if there is none, then takes the guard and checks under it that the database is open
 * before running its statement. Values are bound to named placeholders, and result columns are
 * matched by name. Listing by page reads the history table alone, so participants and the opened
 * pass code come only with the details of one room.
 */
#include "kivosdk/sdk_meet.h"

#include "kivosdk/db/sdk_sqlite.h"
#include "platform/netkit/sql_query.h"
#include "platform/netkit/sqlite_db.h"
#include "platform/sys/protect.h"

#include <cmath>

namespace KivoSdk {

namespace {

constexpr const char* kHistory = "t_meet_history";
constexpr const char* kInfo = "t_meet_info";
constexpr const char* kParticipant = "t_meet_participant";

// Given both when sealing and when opening a pass code, so the two calls have to keep using the
// same text.
constexpr const char* kPassCodePurpose = "t_meet_info.pwd";

// An empty code is stored as empty text, not as a sealed value.
std::string SealPassCode(const std::string& clear)
{
    return clear.empty() ? clear : sys::SealText(clear, kPassCodePurpose);
}

// A row written in clear reads as it stands; one that does not open as none.
std::string OpenPassCode(const std::string& stored)
{
    if (!sys::IsSealedText(stored))
        return stored;
    std::string clear;
    sys::OpenSealedText(stored, kPassCodePurpose, clear);
    return clear;
}

std::string Text(const netkit::SqlRow& row, size_t i) { return row.FieldOrEmpty(i); }

} // namespace

// The result can be null, so callers test it before they build a guard on it.
IDbObj* CxSdkMeet::Store()
{
    return m_root->GetSdkSqlite()->GetDb(DB_MSG);
}

bool CxSdkMeet::ExecNoticeQuery(const netkit::SqlQuery& query)
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    return db->is_opened() && db->get_handle().ExecUpdate(query);
}

bool CxSdkMeet::ExecNoticeSql(const std::string& sql)
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    return db->is_opened() && db->get_handle().ExecUpdate(sql);
}

// The guard is held across all three inserts, and ExecNoticeQuery takes it again on the same
// thread, so the lock has to allow nesting. The inserts share no transaction: when one fails, the
// rows of the others stay and the result is false.
bool CxSdkMeet::AddMeetNotice(const StMeetNotice& notice)
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return false;
    netkit::SqlQuery insert("insert into :tbl(msgid,room_id,room_pwd,from_uid,from_cid,from_name,title,body,msgstate,"
                            "msgtime) values(:mid,:rid,:pwd,:uid,:cid,:nm,:tt,:bd,:st,:md);");
    insert.SetTable("tbl", kHistory).SetText("mid", notice.msgid).SetText("rid", notice.info.room_id);
    insert.SetText("pwd", SealPassCode(notice.info.room_pwd));
    insert.SetText("uid", notice.from_uid).SetText("cid", notice.from_cid).SetText("nm", notice.from_name);
    insert.SetText("tt", notice.title).SetText("bd", notice.body).SetInt("st", notice.msgstate);
    insert.SetInt64("md", notice.msgtime);
    // Each step runs whatever the one before gave.
    bool ok = ExecNoticeQuery(insert);
    // The call stands to the left of && so that it runs even when ok is already false; swapped, an
    // earlier failure would skip it.
    ok = AddMeetInfo(db, notice.info) && ok;
    ok = AddMeetParticipants(db, notice.info.room_id, notice.participants) && ok;
    return ok;
}

// Takes no guard and does not check that the database is open; the caller must have done both.
bool CxSdkMeet::AddMeetInfo(IDbObj* db, const StMeetInfo& info)
{
    netkit::SqlQuery insert("insert into :tbl(room_id,room_name,mttype,optype,mttime) values(:rid,:rnm,:mtp,:otp,:mtm);");
    insert.SetTable("tbl", kInfo).SetText("rid", info.room_id).SetText("rnm", info.room_name);
    insert.SetInt("mtp", info.mttype).SetInt("otp", info.optype).SetInt64("mtm", info.mttime);
    return db->get_handle().ExecUpdate(insert);
}

// Inserts the list in one transaction and stops at the first failure. With three participants of
// whom the second fails, the first is kept, the third is never tried and the result is false. The
// caller must hold the guard on an open database.
bool CxSdkMeet::AddMeetParticipants(IDbObj* db, const std::string& roomId, const std::vector<StMeetParticipant>& list)
{
    netkit::SqliteDb& handle = db->get_handle();
    handle.Begin();
    bool ok = true;
    for (const StMeetParticipant& p : list) {
        netkit::SqlQuery insert("insert into :tbl(room_id,uid,cid,name) values(:rid,:uid,:cid,:nm);");
        insert.SetTable("tbl", kParticipant).SetText("rid", roomId).SetText("uid", p.uid).SetText("cid", p.cid);
        insert.SetText("nm", p.name);
        if (!handle.ExecUpdate(insert)) {
            ok = false;
            break;
        }
    }
    handle.Commit(); // keeps the rows inserted before a failure
    return ok;
}

// Reads just msgid and msgstate from the notice; its other fields may be left unset.
bool CxSdkMeet::SetNoticeState(const StMeetNotice& notice)
{
    netkit::SqlQuery update("update :tbl set msgstate=:mt where msgid=:mid;");
    update.SetTable("tbl", kHistory).SetInt("mt", notice.msgstate).SetText("mid", notice.msgid);
    return ExecNoticeQuery(update);
}

bool CxSdkMeet::SetMeetOpType(const std::string& roomId, int32_t optype)
{
    netkit::SqlQuery update("update :tbl set optype=:otp where room_id=:mid;");
    update.SetTable("tbl", kInfo).SetInt("otp", optype).SetText("mid", roomId);
    return ExecNoticeQuery(update);
}

// Appends one page of notices to out, oldest first, without clearing what out already holds. A
// page number beyond the last one gives true with no rows and leaves page.pages at 0, because the
// total travels on the rows themselves.
bool CxSdkMeet::GetNoticePage(StNoticePage& page, std::list<StMeetNotice>& out)
{
    // The size is the row limit and later the divisor for the page count, so values below 1 are
    // refused before anything is changed.
    if (page.size < 1)
        return false;
    page.pages = 0;
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return false;
    // Pages count from 1, and 0 or a negative number reads as the first. Page 3 of size 20 skips
    // 40 rows. The cast comes before the multiplication so that the product is formed in 64 bits.
    int64_t skip = page.page > 1 ? static_cast<int64_t>(page.page - 1) * page.size : 0;
    netkit::SqlQuery select("select *,(select COUNT(*) from :tbl) as total  from :tbl t order by msgtime limit :skip,:sel;");
    select.SetTable("tbl", kHistory).SetInt64("skip", skip).SetInt("sel", page.size);
    netkit::SqliteDb& handle = db->get_handle();
    if (!handle.ExecSelect(select))
        return false;
    bool first = true;
    for (const netkit::SqlRow& row : handle.Rows()) {
        StMeetNotice notice;
        ReadNoticeRow(row, notice);
        out.push_back(notice);
        // The subquery repeats the same total on every row, so the first row is enough.
        if (first) {
            // Dividing as double and rounding up counts a partly filled last page: 41 notices at
            // 20 a page give 2.05, hence 3 pages, where integer division would give 2.
            page.pages = static_cast<int32_t>(std::ceil(static_cast<double>(ReadTotal(row)) / page.size));
            first = false;
        }
    }
    handle.FreeResult();
    return true;
}

bool CxSdkMeet::GetNoticeDetail(const std::string& roomId, StMeetNotice& out)
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    if (!db->is_opened())
        return false;
    // An inner join yields a row only if the room is present in all three tables. One notice with
    // three participants gives three rows that differ only in the participant columns. Without a
    // match the call still returns true and out stays as it was passed in.
    netkit::SqlQuery select("select * from :tbl1 t,:tbl2 t2,:tbl3 t3  where t.room_id=:rid and "
                            "t3.room_id=t.room_id and t.room_id=t2.room_id;");
    select.SetTable("tbl1", kParticipant).SetTable("tbl2", kInfo).SetTable("tbl3", kHistory).SetText("rid", roomId);
    netkit::SqliteDb& handle = db->get_handle();
    if (!handle.ExecSelect(select))
        return false;
    const auto& rows = handle.Rows();
    if (!rows.empty()) {
        // Notice and room columns repeat on each joined row, so the first supplies them;
        // participants are gathered from all rows below.
        ReadMeetInfoRow(rows.front(), out.info);
        ReadNoticeRow(rows.front(), out);
    }
    for (const netkit::SqlRow& row : rows)
        ReadParticipantRow(row, out);
    handle.FreeResult();
    return true;
}

// The statement touches the history table alone, not the room's rows in t_meet_info and
// t_meet_participant.
bool CxSdkMeet::DeleteNotice(const std::string& msgid)
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    netkit::SqlQuery remove("delete from :tbl where msgid=:mid;");
    remove.SetTable("tbl", kHistory).SetText("mid", msgid);
    return db->is_opened() && db->get_handle().ExecSelect(remove);
}

bool CxSdkMeet::ClearNotices()
{
    IDbObj* db = Store();
    if (!db)
        return false;
    db_obj_guard guard(db, true);
    netkit::SqlQuery remove("delete from :tbl;");
    remove.SetTable("tbl", kHistory);
    return db->is_opened() && db->get_handle().ExecSelect(remove);
}

// Columns are found by name, so their order in "select *" does not matter; unknown ones are passed
// over and a missing one leaves its field unchanged. The pass code is not read here, so a page
// listing does not carry it.
void CxSdkMeet::ReadNoticeRow(const netkit::SqlRow& row, StMeetNotice& out)
{
    const auto& names = row.Names();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n == "msgid")
            out.msgid = Text(row, i);
        else if (n == "msgstate")
            out.msgstate = row.IntField(i);
        else if (n == "room_id")
            out.room_id = Text(row, i);
        else if (n == "title")
            out.title = Text(row, i);
        else if (n == "body")
            out.body = Text(row, i);
        else if (n == "from_uid")
            out.from_uid = Text(row, i);
        else if (n == "from_cid")
            out.from_cid = Text(row, i);
        else if (n == "from_name")
            out.from_name = Text(row, i);
        else if (n == "msgtime")
            out.msgtime = row.Int64Field(i);
    }
}

// Expects the joined row of GetNoticeDetail, since room_pwd comes from the history table and the
// other fields from t_meet_info. The repeated room_id columns are equal by the join, so it does
// not matter which is read last.
void CxSdkMeet::ReadMeetInfoRow(const netkit::SqlRow& row, StMeetInfo& out)
{
    const auto& names = row.Names();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& n = names[i];
        if (n == "room_id")
            out.room_id = Text(row, i);
        else if (n == "room_pwd")
            out.room_pwd = OpenPassCode(Text(row, i));
        else if (n == "room_name")
            out.room_name = Text(row, i);
        else if (n == "mttype")
            out.mttype = row.IntField(i);
        else if (n == "optype")
            out.optype = row.IntField(i);
        else if (n == "mttime")
            out.mttime = row.Int64Field(i);
    }
}

void CxSdkMeet::ReadParticipantRow(const netkit::SqlRow& row, StMeetNotice& out)
{
    StMeetParticipant p;
    const auto& names = row.Names();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "uid")
            p.uid = Text(row, i);
        else if (names[i] == "cid")
            p.cid = Text(row, i);
        else if (names[i] == "name")
            p.name = Text(row, i);
    }
    // A row without a uid adds no participant.
    if (!p.uid.empty())
        out.participants.push_back(p);
}

// Gives 0 when the row has no "total" column.
int64_t CxSdkMeet::ReadTotal(const netkit::SqlRow& row)
{
    const auto& names = row.Names();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == "total")
            return row.Int64Field(i);
    return 0;
}

} // namespace KivoSdk
