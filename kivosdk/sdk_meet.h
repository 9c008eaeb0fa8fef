#pragma once
// CxSdkMeet: the meeting notices of the signed-in user in msg.db
// (t_meet_history, t_meet_info, t_meet_participant). No state of its own;
// every operation fetches the message store anew and holds its lock, on the
// caller's thread. The room's pass code rests sealed with the user's key in
// the notice's row (t_meet_info has no column for it) and is opened when the
// details are read.

#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <list>
#include <string>

namespace netkit {
class SqlQuery;
class SqlRow;
}

namespace KivoSdk {

class IDbObj;

class CxSdkMeet : public ISdkMeet {
public:
    explicit CxSdkMeet(IKivoSdk* root)
        : m_root(root)
    {
    }

    bool AddMeetNotice(const StMeetNotice& notice) override;
    bool SetNoticeState(const StMeetNotice& notice) override;
    bool SetMeetOpType(const std::string& roomId, int32_t optype) override;
    bool GetNoticePage(StNoticePage& page, std::list<StMeetNotice>& out) override;
    bool GetNoticeDetail(const std::string& roomId, StMeetNotice& out) override;
    bool DeleteNotice(const std::string& msgid) override;
    bool ClearNotices() override;

private:
    IDbObj* Store();
    bool ExecNoticeQuery(const netkit::SqlQuery& query);
    bool ExecNoticeSql(const std::string& sql);
    bool AddMeetInfo(IDbObj* db, const StMeetInfo& info);
    bool AddMeetParticipants(IDbObj* db, const std::string& roomId, const std::vector<StMeetParticipant>& list);
    static void ReadNoticeRow(const netkit::SqlRow& row, StMeetNotice& out);
    static void ReadMeetInfoRow(const netkit::SqlRow& row, StMeetInfo& out);
    static void ReadParticipantRow(const netkit::SqlRow& row, StMeetNotice& out);
    static int64_t ReadTotal(const netkit::SqlRow& row);

    IKivoSdk* m_root; // not owned
};

} // namespace KivoSdk
