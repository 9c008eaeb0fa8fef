#pragma once
// The meeting session: the client of the meeting service's REST interface under
// "/1.0/". Every operation blocks its caller until the reply has been read (up to
// the connect time-out plus 30 s per read or write) on a connection of its own.
//
// Results: the HTTP status; 11 when the meeting service URL is not set (nothing
// sent); 0 when no reply came. The last result (code and description) is kept per
// calling thread: a caller reads GetErrorCode / GetErrorDesc right after its own
// operation and sees that operation's outcome, whatever other threads ran. After
// 200 it is (200, "OK"), or (10001, the reader's text) when the reply did not
// read; after a refusal the reply's error record; after no reply (-1, why).
//
// Tokens: the access token is process-wide (one login per process) and goes in
// "accessToken"; the current room's session token goes in "sessionToken". Both
// and the current room sit behind the client's state lock; an operation copies
// them at its start. Ids that go into a path are percent-encoded, one segment each.

#include "meetsdk/mtsdk/last_result.h"
#include "meetsdk/mtsdk/records.h"

#include <string>
#include <vector>

namespace netkit {
class JsonNode;
}

namespace mtsdk {

class MtClientContext;

class IMtSession {
public:
    virtual ~IMtSession() = default;

    virtual std::string GetSessionToken() const = 0;
    virtual void SetSessionToken(const std::string& token) = 0;
    // Asks "/1.0/auth" for the access token; without force only while none is held.
    virtual int GetToken(int connectTimeout, bool force) = 0;
    virtual void ResetToken() = 0;
    virtual int CreateRoom(const CreateRoomReq& request, CreateRoomRes& reply, int connectTimeout) = 0;
    virtual int GetRoomInfo(const GetRoomInfoReq& request, GetRoomInfoRes& reply, int connectTimeout) = 0;
    virtual int JoinRoom(const JoinRoomReq& request, JoinRoomRes& reply, int connectTimeout) = 0;
    virtual int NoOp(int, int) = 0;
    virtual int UpdateStream(const UpdateStreamsReq& request, UpdateStreamsRes& reply, int connectTimeout) = 0;
    virtual const std::string& GetErrorCode() = 0;
    virtual const std::string& GetErrorDesc() = 0;
    virtual int DeleteRoom(const DeleteRoomReq& request, DeleteRoomRes& reply, int connectTimeout) = 0;
    virtual int KickParticipant(const KickParticipantReq& request, KickParticipantRes& reply, int connectTimeout) = 0;
    // Appends the participants that read; the list is not cleared first.
    virtual int GetParticipant(const GetParticipantReq& request, std::vector<User>& reply, int connectTimeout) = 0;
    // Appends the streams that read; the list is not cleared first.
    virtual int GetStreamInfo(const GetAllStreamsReq& request, std::vector<Stream>& reply, int connectTimeout) = 0;
    virtual int GetRoomStatus(const GetRoomStatusReq& request, GetRoomStatusRes& reply, int connectTimeout) = 0;
    virtual int ChangeRoomAudio(const ChangeRoomAudioReq& request, ChangeRoomAudioRes& reply, int connectTimeout) = 0;
    virtual int SetRoomViewMode(const SetRoomViewModeReq& request, SetRoomViewModeRes& reply, int connectTimeout) = 0;
    virtual int ChangeRoomViewInterval(const ChangeRoomViewIntervalReq& request, ChangeRoomViewIntervalRes& reply,
        int connectTimeout) = 0;
    // Sent as GET, like GetRoomStatus.
    virtual int SetRoomStatus(const SetRoomStatusReq& request, SetRoomStatusRes& reply, int connectTimeout) = 0;
    virtual int StartRecording(const StartRecordingReq& request, StartRecordingRes& reply, int connectTimeout) = 0;
    virtual int StopRecording(const StopRecordingReq& request, StopRecordingRes& reply, int connectTimeout) = 0;
    // The request is not read; the reply's top-level object is the permission record.
    virtual int UserPermission(const UserPermissionReq& request, ::mtsdk::UserPermission& reply,
        int connectTimeout) = 0;
    virtual int RefreshSessionToken(const RefreshTokenReq& request, RefreshTokenRes& reply, int connectTimeout) = 0;
    virtual int GetVoiceActive(const GetVoiceActiveStatusReq& request, GetVoiceActiveStatusRes& reply,
        int connectTimeout) = 0;
    virtual int SetVoiceActive(const SetVoiceActiveStatusReq& request, SetVoiceActiveStatusRes& reply,
        int connectTimeout) = 0;
    // Appends the layouts in their getting form, only when the whole reply reads.
    virtual int GetVoiceActiveLayout(const GetVoiceActiveLayoutReq& request, std::vector<VoiceLayoutForGet>& reply,
        int connectTimeout) = 0;
    virtual int PexipCallCreate(const PexipCallCreateReq& request, PexipCallCreateRes& reply, int connectTimeout) = 0;
    virtual int PexipCallDel(const PexipCallDelReq& request, PexipCallDelRes& reply, int connectTimeout) = 0;
    virtual int PexipShrotURL(const PexipShrotURLReq& request, PexipShrotURLRes& reply, int connectTimeout) = 0;
    virtual int PexipRole(const PexipRoleReq& request, PexipRoleRes& reply, int connectTimeout) = 0;
    virtual int PexipUpdateStream(const PexipUpdateStreamReq& request, PexipUpdateStreamRes& reply,
        int connectTimeout) = 0;
    virtual int StartPullInterCutStream(const StartPullInterCutStreamReq& request, StartPullInterCutStreamRes& reply,
        int connectTimeout) = 0;
    // DELETE on the room's streaming-ins; the request's stream record is not sent.
    virtual int StopPullInterCutStream(const StopPullInterCutStreamReq& request, StopPullInterCutStreamRes& reply,
        int connectTimeout) = 0;
    virtual int InterCutStreamDetails(const InterCutStreamDetailsReq& request, InterCutStreamDetailsRes& reply,
        int connectTimeout) = 0;
    // Sent without any token header.
    virtual int QueryParticipantRole(const QueryParticipantRoleReq& request, QueryParticipantRoleRes& reply,
        int connectTimeout) = 0;
    virtual int SipCalls(const SipCallsReq& request, SipCallsRes& reply, int connectTimeout) = 0;
    // The request's body text goes out unchanged, JSON or not.
    virtual int SetLive2Layout(const SetLive2LayoutReq& request, SetLive2LayoutRes& reply, int connectTimeout) = 0;
    // On 200 the reply, rendered again as compact JSON, replaces `reply`.
    virtual int GetLive2Layout(const GetLive2LayoutReq& request, std::string& reply, int connectTimeout) = 0;
    virtual int SetStreamVolume(const SetStreamVolumeReq& request, SetStreamVolumeRes& reply, int connectTimeout) = 0;
    // The reply's top-level object is the volume record.
    virtual int GetStreamVolume(const GetStreamVolumeReq& request, StreamVolumeBody& reply, int connectTimeout) = 0;

    // The forms the meeting service facade calls.
    int UserPermission(const UserPermissionReq& request, UserPermissionRes& reply, int connectTimeout)
    {
        return UserPermission(request, reply.permission, connectTimeout);
    }
    int GetLive2Layout(const GetLive2LayoutReq& request, GetLive2LayoutRes& reply, int connectTimeout)
    {
        return GetLive2Layout(request, reply.body, connectTimeout);
    }
    int GetStreamVolume(const GetStreamVolumeReq& request, GetStreamVolumeRes& reply, int connectTimeout)
    {
        return GetStreamVolume(request, reply.body, connectTimeout);
    }
    const std::string& GetErrorMessage() { return GetErrorDesc(); }
};

class MtSession final : public IMtSession {
public:
    explicit MtSession(MtClientContext* root);
    ~MtSession() override;
    MtSession(const MtSession&) = delete;
    MtSession& operator=(const MtSession&) = delete;

    std::string GetSessionToken() const override;
    void SetSessionToken(const std::string& token) override;
    int GetToken(int connectTimeout, bool force) override;
    void ResetToken() override;
    int CreateRoom(const CreateRoomReq& request, CreateRoomRes& reply, int connectTimeout) override;
    int GetRoomInfo(const GetRoomInfoReq& request, GetRoomInfoRes& reply, int connectTimeout) override;
    int JoinRoom(const JoinRoomReq& request, JoinRoomRes& reply, int connectTimeout) override;
    int NoOp(int, int) override { return 0; }
    int UpdateStream(const UpdateStreamsReq& request, UpdateStreamsRes& reply, int connectTimeout) override;
    const std::string& GetErrorCode() override;
    const std::string& GetErrorDesc() override;
    int DeleteRoom(const DeleteRoomReq& request, DeleteRoomRes& reply, int connectTimeout) override;
    int KickParticipant(const KickParticipantReq& request, KickParticipantRes& reply, int connectTimeout) override;
    int GetParticipant(const GetParticipantReq& request, std::vector<User>& reply, int connectTimeout) override;
    int GetStreamInfo(const GetAllStreamsReq& request, std::vector<Stream>& reply, int connectTimeout) override;
    int GetRoomStatus(const GetRoomStatusReq& request, GetRoomStatusRes& reply, int connectTimeout) override;
    int ChangeRoomAudio(const ChangeRoomAudioReq& request, ChangeRoomAudioRes& reply, int connectTimeout) override;
    int SetRoomViewMode(const SetRoomViewModeReq& request, SetRoomViewModeRes& reply, int connectTimeout) override;
    int ChangeRoomViewInterval(const ChangeRoomViewIntervalReq& request, ChangeRoomViewIntervalRes& reply,
        int connectTimeout) override;
    int SetRoomStatus(const SetRoomStatusReq& request, SetRoomStatusRes& reply, int connectTimeout) override;
    int StartRecording(const StartRecordingReq& request, StartRecordingRes& reply, int connectTimeout) override;
    int StopRecording(const StopRecordingReq& request, StopRecordingRes& reply, int connectTimeout) override;
    int UserPermission(const UserPermissionReq& request, ::mtsdk::UserPermission& reply,
        int connectTimeout) override;
    using IMtSession::UserPermission;
    int RefreshSessionToken(const RefreshTokenReq& request, RefreshTokenRes& reply, int connectTimeout) override;
    int GetVoiceActive(const GetVoiceActiveStatusReq& request, GetVoiceActiveStatusRes& reply,
        int connectTimeout) override;
    int SetVoiceActive(const SetVoiceActiveStatusReq& request, SetVoiceActiveStatusRes& reply,
        int connectTimeout) override;
    int GetVoiceActiveLayout(const GetVoiceActiveLayoutReq& request, std::vector<VoiceLayoutForGet>& reply,
        int connectTimeout) override;
    int PexipCallCreate(const PexipCallCreateReq& request, PexipCallCreateRes& reply, int connectTimeout) override;
    int PexipCallDel(const PexipCallDelReq& request, PexipCallDelRes& reply, int connectTimeout) override;
    int PexipShrotURL(const PexipShrotURLReq& request, PexipShrotURLRes& reply, int connectTimeout) override;
    int PexipRole(const PexipRoleReq& request, PexipRoleRes& reply, int connectTimeout) override;
    int PexipUpdateStream(const PexipUpdateStreamReq& request, PexipUpdateStreamRes& reply,
        int connectTimeout) override;
    int StartPullInterCutStream(const StartPullInterCutStreamReq& request, StartPullInterCutStreamRes& reply,
        int connectTimeout) override;
    int StopPullInterCutStream(const StopPullInterCutStreamReq& request, StopPullInterCutStreamRes& reply,
        int connectTimeout) override;
    int InterCutStreamDetails(const InterCutStreamDetailsReq& request, InterCutStreamDetailsRes& reply,
        int connectTimeout) override;
    int QueryParticipantRole(const QueryParticipantRoleReq& request, QueryParticipantRoleRes& reply,
        int connectTimeout) override;
    int SipCalls(const SipCallsReq& request, SipCallsRes& reply, int connectTimeout) override;
    int SetLive2Layout(const SetLive2LayoutReq& request, SetLive2LayoutRes& reply, int connectTimeout) override;
    int GetLive2Layout(const GetLive2LayoutReq& request, std::string& reply, int connectTimeout) override;
    using IMtSession::GetLive2Layout;
    int SetStreamVolume(const SetStreamVolumeReq& request, SetStreamVolumeRes& reply, int connectTimeout) override;
    int GetStreamVolume(const GetStreamVolumeReq& request, StreamVolumeBody& reply, int connectTimeout) override;
    using IMtSession::GetStreamVolume;

    // 0 when the meeting service URL is set, else a warning and 11.
    int Check() const;
    // The pool address of the meeting service URL into addr and its TLS flag;
    // false and an empty addr when no URL is set.
    bool GetServerAddr(std::string& addr) const;
    // The calling thread's last result.
    ErrorRes LastResult();

private:
    enum class Token { None, Access, Session };
    struct Call;

    int Run(const Call& call, int connectTimeout);
    // Reads reply (the caller's record) from root and sets the last result.
    template <class R>
    void ReadReply(const char* function, const netkit::JsonNode& root, R& reply);
    template <class E>
    void ReadList(const char* function, const netkit::JsonNode& root, std::vector<E>& list);
    void SetReadOutcome(const char* function, const ReadResult& read);
    // A reply read by a record without members, after its text as an info line.
    void LogAndAccept(const char* function, const netkit::JsonNode& root);

    MtClientContext* m_root;
    JoinRoomRes m_room; // guarded by the client's state lock
    ::mtsdk::LastResult m_last;
};

} // namespace mtsdk
