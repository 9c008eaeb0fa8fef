/*
 * Pages through and deletes stored messages by turning a peer and a filter into SQL.
 * BuildMessageCondition writes the where clause and binds its values on the same statement, the
 * order and page parts are appended, and the rows are read by the reader that fits the peer's
 * type. Query and delete share that condition, so a filter selects the same messages in both.
 */
#include "kivosdk/db/db_message.h"

#include "kivosdk/db/group_store.h"

namespace KivoSdk {

std::string BuildMessageCondition(const st_chat_peer& key, const st_msg_query& query, netkit::SqlQuery& values)
{
    std::string condition;
    // Joins the parts: the first gets "where", later ones "and". A group peer with a search text
    // gives "where (gid=:id and gcid=:cid) and message like :txt".
    auto add = [&](const char* part) {
        condition += condition.empty() ? "where " : " and ";
        condition += part;
    };
    // Types 3 and 9 have no conversation column: type 9 pages every group's actions.
    if (!key.id.empty() && key.type != SESSION_NONE && key.type != SESSION_GROUP_ACTION) {
        add(key.type == SESSION_GROUP ? "(gid=:id and gcid=:cid)" : "(uid=:id and cid=:cid)");
        values.SetText("id", key.id).SetText("cid", key.cid);
    }
    // A start of 0 or less switches off the whole time range, lend included.
    if (query.lstart > 0) {
        add("(msgtime>=:lstart and msgtime<=:lend)");
        values.SetInt64("lstart", query.lstart).SetInt64("lend", query.lend);
    }
    if (query.status >= 0) {
        add("status =:ls");
        values.SetInt("ls", query.status);
    }
    if (!query.text.empty()) {
        // Bound as one value; "%" and "_" in the text stay LIKE wildcards.
        add("message like :txt");
        values.SetText("txt", "%" + query.text + "%");
    }
    return condition;
}

std::string BuildMessageOrder()
{
    return " order by msgtime desc";
}

std::string BuildMessagePage(const st_msg_query& query, netkit::SqlQuery& values)
{
    // Page 0 means no paging. Pages count from 1: page 3 with 20 per page skips 40 rows.
    if (query.page == 0)
        return {};
    values.SetInt("skip", (query.page - 1) * query.count).SetInt("count", query.count);
    return " limit :skip,:count ";
}

int32_t PageCount(int32_t rows, int32_t perPage)
{
    // Rounds up: 41 rows at 20 per page give (41 + 19) / 20 = 3 pages.
    return perPage == 0 ? 0 : (rows + perPage - 1) / perPage;
}

void ReadGroupActionMessageRow(const netkit::SqlRow& row, st_chat_info& message)
{
    DbGroupAction action;
    ReadGroupActionRow(row, action);
    message.parts.AddGpAction(action);
}

st_msg_query DbMessage::MxQueryMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& query)
{
    st_msg_query result(query);
    WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        // The table name comes from MessageTableOf alone; every value is bound.
        const char* table = MessageTableOf(key.type);
        netkit::SqlQuery statement;
        std::string condition = BuildMessageCondition(key, result, statement);
        // Counts only while the page total is unknown; a caller who passes the earlier result back
        // saves this select.
        if (result.pages < 1) {
            statement.Format("select count(1) from %s %s;", table, condition.c_str());
            if (h.ExecSelect(statement) && h.Length() > 0)
                result.pages = PageCount(h.Row(0)->IntField(0), result.count);
        }
        // Asking beyond the last page ends here with no messages, which also covers page 1 of an
        // empty conversation.
        if (result.pages < result.page)
            return true;
        std::string page = BuildMessagePage(result, statement);
        statement.Format("select * from %s %s %s %s;", table, condition.c_str(), BuildMessageOrder().c_str(), page.c_str());
        if (!h.ExecSelect(statement))
            return true;
        for (const netkit::SqlRow& row : h.Rows()) {
            st_chat_info& message = result.result.emplace_back();
            switch (key.type) {
            case SESSION_GROUP: ReadGroupMessageRow(row, message); break;
            case SESSION_NONE: break;
            case SESSION_GROUP_ACTION: ReadGroupActionMessageRow(row, message); break;
            default: ReadChatMessageRow(row, message); break;
            }
        }
        return true;
    });
    return result;
}

// With no part of the filter set the condition is empty, and the whole table is emptied.
bool DbMessage::MxDeleteMessages(IDbObj* db, const st_chat_peer& key, const st_msg_query& filter)
{
    return WithDb(db, true, false, [&](netkit::SqliteDb& h) {
        netkit::SqlQuery statement;
        std::string condition = BuildMessageCondition(key, filter, statement);
        statement.Format("delete from %s %s;", MessageTableOf(key.type), condition.c_str());
        return h.ExecUpdate(statement);
    });
}

} // namespace KivoSdk
