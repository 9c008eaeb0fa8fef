/*
 * Splits a department path into its ids and copies a roster record from the service into the SDK's
 * user, with an empty text or zero as the fallback value.
 */
#include "kivosdk/sdkdefine/roster_records.h"

namespace KivoSdk {

// Appends to ids and drops empty segments: "/12//7/" adds "12" and "7".
void SplitPath(const StRtDeptRef& entry, std::vector<std::string>& ids)
{
    const std::string& path = entry.path;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            ids.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

void FillUserFromServer(const RosterUserRecord& from, StRtUser& to)
{
    // Shared fallback for the text fields; uid and cid are copied directly and have none.
    const std::string none;
    to.uid = from.uid;
    to.cid = from.cid;
    to.name = ToGetValue(from.name, none);
    to.pinyin = ToGetValue(from.pinyin, none);
    to.pyhead = ToGetValue(from.pyhead, none);
    to.mobile = ToGetValue(from.mobile, none);
    to.mail = ToGetValue(from.mail, none);
    to.tel = ToGetValue(from.tel, none);
    to.fax = ToGetValue(from.fax, none);
    to.position = ToGetValue(from.position, none);
    to.signname = ToGetValue(from.signname, none);
    to.portraiturl = ToGetValue(from.portraiturl, none);
    to.type = ToGetValue(from.type, none);
    to.status = ToGetValue(from.status, none);
    to.createtime = ToGetValue(from.createtime, int64_t { 0 });
    to.updatetime = ToGetValue(from.updatetime, int64_t { 0 });
    // The user's number is filled from the record's siteid; the names differ on the two sides.
    to.number = ToGetValue(from.siteid, int32_t { 0 });
}

} // namespace KivoSdk
