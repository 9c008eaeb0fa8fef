#pragma once
// The facade's service operations in slot order, one row each: name, the
// client object's accessor, the client operation, request and result records,
// whether a failure may refresh the session token, whether the client reads a
// reply record (so that its read error 10001 means failure), and the task body.
// GetToken comes first and has plain arguments (declared apart).

#include "meetsdk/mtsdk/mtsdk.h"

#include <vector>

// X(Name, Client, ClientOp, Req, Res, Refresh, Reads, Body)
#define WMTSDK_OPERATIONS(X)                                                                                        \
    X(CreateRoom, GetMtSession, CreateRoom, CreateRoomReq, CreateRoomRes, false, true, Plain)                      \
    X(DeleteRoom, GetMtSession, DeleteRoom, DeleteRoomReq, DeleteRoomRes, true, false, Plain)                      \
    X(JoinRoom, GetMtSession, JoinRoom, JoinRoomReq, JoinRoomRes, false, true, Plain)                              \
    X(GetRoomInfo, GetMtSession, GetRoomInfo, GetRoomInfoReq, GetRoomInfoRes, true, true, Plain)                   \
    X(GetRoomStatus, GetMtSession, GetRoomStatus, GetRoomStatusReq, GetRoomStatusRes, true, true, Plain)           \
    X(SetRoomViewMode, GetMtSession, SetRoomViewMode, SetRoomViewModeReq, SetRoomViewModeRes, true, false, Plain)  \
    X(ChangeRoomAudio, GetMtSession, ChangeRoomAudio, ChangeRoomAudioReq, ChangeRoomAudioRes, true, false, Plain)  \
    X(ChangeRoomViewInterval, GetMtSession, ChangeRoomViewInterval, ChangeRoomViewIntervalReq,                     \
        ChangeRoomViewIntervalRes, true, false, Plain)                                                              \
    X(KickParticipant, GetMtSession, KickParticipant, KickParticipantReq, KickParticipantRes, true, false, Plain)  \
    X(UpdateStream, GetMtSession, UpdateStream, UpdateStreamsReq, UpdateStreamsRes, true, false, UpdateStream)     \
    X(StartRecording, GetMtSession, StartRecording, StartRecordingReq, StartRecordingRes, true, true, Plain)       \
    X(StopRecording, GetMtSession, StopRecording, StopRecordingReq, StopRecordingRes, true, false, Plain)          \
    X(UserPermission, GetMtSession, UserPermission, UserPermissionReq, UserPermissionRes, false, true,             \
        UserPermission)                                                                                             \
    X(QueryParticipantRole, GetMtSession, QueryParticipantRole, QueryParticipantRoleReq, QueryParticipantRoleRes,  \
        false, true, Plain)                                                                                         \
    X(RefreshSessionToken, GetMtSession, RefreshSessionToken, RefreshTokenReq, RefreshTokenRes, false, true, Plain) \
    X(GetVoiceActive, GetMtSession, GetVoiceActive, GetVoiceActiveStatusReq, GetVoiceActiveStatusRes, true, true,  \
        Plain)                                                                                                      \
    X(SetVoiceActive, GetMtSession, SetVoiceActive, SetVoiceActiveStatusReq, SetVoiceActiveStatusRes, true, true,  \
        Plain)                                                                                                      \
    X(GetVoiceActiveLayout, GetMtSession, GetVoiceActiveLayout, GetVoiceActiveLayoutReq, VoiceLayoutList, true,    \
        true, Plain)                                                                                                \
    X(PexipCallCreate, GetMtSession, PexipCallCreate, PexipCallCreateReq, PexipCallCreateRes, true, false, Plain)  \
    X(PexipCallDel, GetMtSession, PexipCallDel, PexipCallDelReq, PexipCallDelRes, true, false, Plain)              \
    X(PexipShrotURL, GetMtSession, PexipShrotURL, PexipShrotURLReq, PexipShrotURLRes, true, true, Plain)           \
    X(PexipRole, GetMtSession, PexipRole, PexipRoleReq, PexipRoleRes, true, true, Plain)                           \
    X(PexipUpdateStream, GetMtSession, PexipUpdateStream, PexipUpdateStreamReq, PexipUpdateStreamRes, true, false, \
        Plain)                                                                                                      \
    X(PlayInterCut, GetInterCutSession, Play, InterCutPlay, InterCutPlayRes, false, true, Plain)                   \
    X(PauseInterCut, GetInterCutSession, Pause, InterCutPause, InterCutPauseRes, false, true, Plain)               \
    X(ResumeInterCut, GetInterCutSession, Resume, InterCutResume, InterCutResumeRes, false, true, Plain)           \
    X(StopInterCut, GetInterCutSession, Stop, InterCutStop, InterCutStopRes, false, true, Plain)                   \
    X(QueryInterCut, GetInterCutSession, Query, InterCutQuery, InterCutQueryRes, false, true, Plain)               \
    X(SeekInterCut, GetInterCutSession, Seek, InterCutSeek, InterCutSeekRes, false, true, Plain)                   \
    X(StartPullInterCutStream, GetMtSession, StartPullInterCutStream, StartPullInterCutStreamReq,                  \
        StartPullInterCutStreamRes, false, false, Plain)                                                            \
    X(StopPullInterCutStream, GetMtSession, StopPullInterCutStream, StopPullInterCutStreamReq,                     \
        StopPullInterCutStreamRes, false, false, Plain)                                                             \
    X(DocShareInfo, GetCORVANADS, DocShareInfo, DocShareInfoReq, DocShareInfoRes, false, true, Plain)              \
    X(MeetSharingFileList, GetCORVANADS, MeetSharingFileList, MeetSharingFileListReq, MeetSharingFileListRes,      \
        false, true, Plain)                                                                                         \
    X(MeetSharingMediaDownloadUrl, GetCORVANADS, MeetSharingMediaDownloadUrl, MeetSharingMediaDownloadUrlReq,      \
        MeetSharingMediaDownloadUrlRes, false, true, Plain)                                                         \
    X(SipCalls, GetMtSession, SipCalls, SipCallsReq, SipCallsRes, false, true, Plain)                              \
    X(SetLive2Layout, GetMtSession, SetLive2Layout, SetLive2LayoutReq, SetLive2LayoutRes, false, false, Plain)     \
    X(GetLive2Layout, GetMtSession, GetLive2Layout, GetLive2LayoutReq, GetLive2LayoutRes, false, false, Plain)     \
    X(SetStreamVolume, GetMtSession, SetStreamVolume, SetStreamVolumeReq, SetStreamVolumeRes, false, false, Plain) \
    X(GetStreamVolume, GetMtSession, GetStreamVolume, GetStreamVolumeReq, StreamVolumeBody, false, true, Plain)    \
    X(PersonalFixed, GetCorvanaapi, PersonalFixed, PersonalFixedReq, PersonalFixedRes, false, true, Plain)         \
    X(QueryPersonalFixed, GetCorvanaapi, QueryPersonalFixed, QueryPersonalFixedReq, QueryPersonalFixedRes, false,  \
        true, Plain)                                                                                                \
    X(LockPersonalFixed, GetCorvanaapi, LockPersonalFixed, LockPersonalFixedReq, LockPersonalFixedRes, false,      \
        true, Plain)

// The records the rows name, reachable as WMtSdk::records::Name.
namespace WMtSdk::records {
using namespace ::mtsdk;
using VoiceLayoutList = std::vector<::mtsdk::VoiceLayoutForGet>;
}
