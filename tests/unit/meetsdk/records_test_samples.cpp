// Every record with all members set, in the order of its table, and without its
// optional members. The texts are written by hand from the record tables, so
// they check the writer's member order and the keys as well as the reader.

#include "records_test_support.h"

namespace records_test {

namespace {

const std::string kFraction = R"({"numerator":1,"denominator":2})";
const std::string kAreaGet = R"({"left":{"numerator":0,"denominator":1},"top":{"numerator":1,"denominator":2},)"
                             R"("width":{"numerator":1,"denominator":2},"height":{"numerator":21,"denominator":28}})";
const std::string kAreaGetNoNumerators = R"({"left":{"denominator":1},"top":{"denominator":2},)"
                                         R"("width":{"denominator":2},"height":{"denominator":28}})";
const std::string kMeetUser = R"({"uid":"u1","cid":"c1","name":"Ann"})";
const std::string kRegionGet = R"({"id":"1","shape":"rectangle","area":)" + kAreaGet + "}";
const std::string kLayoutGet = R"({"ptid":"p1","stream":"s1","user":)" + kMeetUser + R"(,"fixed":true,"region":)"
                               + kRegionGet + "}";
const std::string kMixInfoGet = R"({"name":"common","mixInterval":5,"manual":true,"layoutid":"4","curLayout":[)"
                                + kLayoutGet + R"(],"settledStreams":[{"id":"1","stream":"s1"}],)"
                                R"("hidenStreams":["s2","s3"]})";
const std::string kLoginInfo = R"({"force":true,"sid":"s1","passCode":"123456","userName":"Ann","label":"pc"})";
const std::string kPermission = R"({"resolution":"1080p","multiview":4,"partyLimit":300,"record":1,"status":2})";
const std::string kSidData = R"({"token":"t1","phoneNumber":"555","binding":true,"userName":"Ann"})";
const std::string kTimestamp = R"({"date":16,"day":2,"hours":15,"minutes":37,"month":11,"nanos":5,"seconds":9,)"
                               R"("time":-2022801408,"timezoneOffset":-480,"year":125})";
const std::string kRecorder = R"({"id":"rec1","start":1700000000000,"stop":1700000000500})";
const std::string kPasswd = R"({"host":"h1","participant":"p1","visitor":"v1"})";
const std::string kUsers = R"([{"userName":"Ann","userId":"u1","participantId":"p1"},)"
                           R"({"userName":"Bo","userId":"u2","participantId":"p2"}])";
const std::string kIntervals = R"({"mixInfos":[{"mixInterval":10,"name":"common"},{"mixInterval":0,"name":"x"}]})";

const std::string kRoomInfoRequired =
    R"({"roomId":"r1","topic":"Weekly","initiator":"u1","cid":"c1","compere":"u2","createdTime":1700000000,)"
    R"("scheduledTime":1700003600,"duration":60,"cycleType":1,"nday":["1","3"],"resolution":"720p",)"
    R"("multiview":4,"partyLimit":300,"partyMore":1,"groupId":"g1","lock":1,"recorded":1,)"
    R"("shortlink":"https://s.example/1","initiatorName":"Ann")";
const std::string kRoomInfoOptional =
    R"(,"pexipNumber":"900","voiceActivatedStatus":1,"recordPermission":1,"recordStatus":2,)"
    R"("recordDetails":[)" + kRecorder + R"(],"sipHostURL":"sip:h","sipPassCode":"11","sipHostPassCode":"22",)"
    R"("guestPasscode":"33","adminPasscode":"44","appName":"app","unattendedDialout":"no",)"
    R"("sipAccessNumber":"5000","pexip":1,"pexipPasscode":"55","pexipRole":"host","pexipStatus":3,)"
    R"("pexipCallTimeout":30,"pexipStream":"ps","hostshortlink":"https://s.example/2","mobileScreenSharing":1)";

// Streams, view setting, voice activation, gateways and recordings.
const std::string kRegionNode = R"({"id":"1","shape":"rectangle","area":{"left":"0","top":"0","width":"1/2","height":"1"}})";
const std::string kRegionNode2 = R"({"id":"2","shape":"rectangle","area":{"left":"1/2","top":"0","width":"1/2","height":"1"}})";
const std::string kStreamLayout = R"({"stream":"s1","region":)" + kRegionNode + "}";
const std::string kStreamInfo = R"({"label":"common","activeInput":"s1","type":"mixed","owner":"u1","layout":[)"
                                + kStreamLayout + R"(],"inViews":["common","v2"]})";
const std::string kStream = R"({"id":"s1","type":"mixed","info":)" + kStreamInfo + "}";
const std::string kUpdateOp = R"({"op":"startAudio","view":"common","stream":"s2","region":"3"})";
const std::string kRegionSet = R"({"id":"1","shape":"rectangle","area":{"left":"0/1","top":"1/2","width":"1/2",)"
                               R"("height":"21/28"}})";
const std::string kSettledUser = R"({"name":"Ann","cid":"c1","uid":"u1"})";
const std::string kSettled = R"({"user":)" + kSettledUser + R"(,"stream":"s1"})";
const std::string kLayoutSet = R"({"settledStream":)" + kSettled + R"(,"region":)" + kRegionSet + "}";
const std::string kMixInfoSet = R"({"name":"common","mixInterval":3,"manual":true,"layoutid":"4","customLayout":[)"
                                + kLayoutSet + "]}";
const std::string kViewMode = R"({"mixInfos":[)" + kMixInfoSet + "]}";
const std::string kVoiceLayoutSet = R"({"id":"2","primary":"1","region":[)" + kRegionSet + "]}";
const std::string kVoiceLayoutGet = R"({"id":"2","primary":"1","region":[)" + kRegionGet + "]}";
const std::string kPexipIds = R"({"room_id":"r1","passcode":"123456"})";
const std::string kSipMedia = R"({"audio":true,"video":true,"alias":"Room A"})";
const std::string kSipPeer = R"({"peerURI":"sip:a@127.0.0.1","mediaIn":)" + kSipMedia + "}";
const std::string kSipPeer2 = R"({"peerURI":"sip:b@127.0.0.1","mediaIn":{"audio":true,"video":false,"alias":"B"}})";
const std::string kSipCallList = R"({"calllist":[)" + kSipPeer + "," + kSipPeer2 + "]}";
const std::string kRecordingInfo = R"({"audio":"opus","video":"h264"})";
const std::string kPullStream = R"({"url":"rtmp://127.0.0.1/live/a","audio":"yes","video":"yes","muted":true})";

std::vector<Sample> Build()
{
    using namespace mtsdk;
    std::vector<Sample> s;
    // Layout geometry and media formats.
    s.push_back(MakeSample<FRACTION_MIXINFO>("FRACTION_MIXINFO", kFraction, R"({"denominator":2})"));
    s.push_back(MakeSample<AREA_MIXINFO_FOR_GET>("AREA_MIXINFO_FOR_GET", kAreaGet));
    s.push_back(MakeSample<AREA_MIXINFO_FOR_SET>("AREA_MIXINFO_FOR_SET",
                                                 R"({"left":"0/1","top":"1/2","width":"1/2","height":"21/28"})"));
    s.push_back(MakeSample<Area>("Area", R"({"left":"0","top":"0","width":"1","height":"1/2"})"));
    s.push_back(MakeSample<Action>("Action", R"({"act":"publish"})"));
    s.push_back(MakeSample<AudioFormat>("AudioFormat", R"({"codec":"opus","sampleRate":48000,"channelNum":2})"));
    s.push_back(MakeSample<BGColor>("BGColor", R"({"r":255,"g":-1,"b":7})"));
    // Participants and permissions.
    s.push_back(MakeSample<User>("User", R"({"userName":"Ann","userId":"u1","participantId":"p1"})",
                                 R"({"userName":"Ann","participantId":"p1"})"));
    s.push_back(MakeSample<UserInfo>("UserInfo", R"({"userId":"u1","authToken":"t1"})", R"({"authToken":"t1"})"));
    s.push_back(MakeSample<meet_user_t>("meet_user_t", kMeetUser, R"({"uid":"u1","cid":"c1"})"));
    s.push_back(MakeSample<KickParticipantReq>("KickParticipantReq", R"({"room_id":"r1","participant_id":"p1"})"));
    s.push_back(MakeSample<KickParticipantRes>("KickParticipantRes", "{}"));
    s.push_back(MakeSample<QueryParticipantRoleReq>("QueryParticipantRoleReq",
                                                    R"({"room_id":"r1","cid":"c1","uid":"u1"})"));
    s.push_back(MakeSample<QueryParticipantRoleRes>("QueryParticipantRoleRes", R"({"role":1})"));
    s.push_back(MakeSample<UserPermission>("UserPermission", kPermission));
    s.push_back(MakeSample<UserPermissionReq>("UserPermissionReq", "{}"));
    s.push_back(MakeSample<UserPermissionRes>("UserPermissionRes", R"({"permission":)" + kPermission + "}"));
    // Tokens and room entry.
    s.push_back(MakeSample<access_token_ask_t>("access_token_ask_t", R"({"tag":"t","sid":"s1","cid":"c1","uid":"u1"})",
                                               R"({"sid":"s1","cid":"c1","uid":"u1"})"));
    s.push_back(MakeSample<access_token_reply_t>("access_token_reply_t",
                                                 R"({"tag":"t","status":201,"token":"tok","info":"ok"})",
                                                 R"({"status":201,"token":"tok","info":"ok"})"));
    s.push_back(MakeSample<access_token_info_t>(
        "access_token_info_t", R"({"sid":"s1","cid":"c1","uid":"u1","signature":"sig","expiredTime":3600})"));
    s.push_back(MakeSample<session_token_info_t>(
        "session_token_info_t", R"({"cid":"c1","uid":"u1","role":"host","roomid":"r1","permission":7})"));
    s.push_back(MakeSample<LoginInfo>("LoginInfo", kLoginInfo, R"({"userName":"Ann"})"));
    s.push_back(MakeSample<JoinRoomReq>("JoinRoomReq", R"({"room_id":"r1","user_info":)" + kLoginInfo + "}"));
    s.push_back(MakeSample<JoinRoomRes>(
        "JoinRoomRes", R"({"roomToken":"rt","sessionToken":"st","cid":"c1","groupid":"g1","topic":"Weekly"})"));
    s.push_back(MakeSample<RefreshTokenReq>("RefreshTokenReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<RefreshTokenRes>("RefreshTokenRes", R"({"sessionToken":"st2"})"));
    // Login by sid.
    s.push_back(MakeSample<SidLoginReq>("SidLoginReq", R"({"cid":"c1","sid":"s1","tag":"t","uid":"u1","dev":"pc"})"));
    s.push_back(MakeSample<SidLoginData>("SidLoginData", kSidData));
    s.push_back(MakeSample<Timestamp>("Timestamp", kTimestamp));
    s.push_back(MakeSample<SidLoginRes>("SidLoginRes", R"({"data":)" + kSidData
                                                           + R"(,"logKey":"lk","message":"ok","status":200,"timestamp":)"
                                                           + kTimestamp + R"(,"token":"tk"})"));
    // Records that the room records nest.
    s.push_back(MakeSample<StRecorder>("StRecorder", kRecorder, R"({"id":"rec1"})"));
    s.push_back(MakeSample<PasswdPair>("PasswdPair", kPasswd));
    s.push_back(MakeSample<Participants>("Participants", R"({"_users":)" + kUsers + "}"));
    s.push_back(MakeSample<REGION_MIXINFO_FOR_GET>("REGION_MIXINFO_FOR_GET", kRegionGet,
                                                   R"({"id":"1","shape":"rectangle","area":)" + kAreaGetNoNumerators
                                                       + "}"));
    s.push_back(MakeSample<LayoutForGet>("LayoutForGet", kLayoutGet, R"({"region":)" + kRegionGet + "}"));
    s.push_back(MakeSample<MixInfoSettleStream>("MixInfoSettleStream", R"({"id":"1","stream":"s1"})"));
    s.push_back(MakeSample<MixInfoForGet>("MixInfoForGet", kMixInfoGet,
                                          R"({"name":"common","mixInterval":5,"manual":true})"));
    s.push_back(MakeSample<RoomViewInterval>("RoomViewInterval", R"({"mixInterval":10,"name":"common"})"));
    s.push_back(MakeSample<RoomViewsInterval>("RoomViewsInterval", kIntervals));
    // Errors and rooms.
    s.push_back(MakeSample<ErrorRes>("ErrorRes", R"({"error":1002,"description":"room not found"})"));
    s.push_back(MakeSample<AuthRes>("AuthRes", R"({"accessToken":"x"})"));
    s.push_back(MakeSample<CreateRoomReq>("CreateRoomReq", R"({"name":"a","compere":"b","templt":3})"));
    s.push_back(MakeSample<CreateRoomRes>("CreateRoomRes", R"({"roomid":"r1","cid":"c1","groupid":"g1"})"));
    s.push_back(MakeSample<CreateRoomByTemplateReq>("CreateRoomByTemplateReq",
                                                    R"({"name":"a","compere":"b","templt":3,"password":)" + kPasswd
                                                        + "}"));
    s.push_back(MakeSample<DeleteRoomReq>("DeleteRoomReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<DeleteRoomRes>("DeleteRoomRes", "{}"));
    s.push_back(MakeSample<GetRoomInfoReq>("GetRoomInfoReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetRoomInfoRes>("GetRoomInfoRes", kRoomInfoRequired + kRoomInfoOptional + "}",
                                           kRoomInfoRequired + "}"));
    s.push_back(MakeSample<GetRoomStatusReq>("GetRoomStatusReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetRoomStatusRes>(
        "GetRoomStatusRes",
        R"({"audio":"on","compere":)" + kMeetUser + R"(,"roomName":"Weekly","hostshortlink":"https://s.example/2",)"
            R"("shortlink":"https://s.example/1","mixInfos":[)" + kMixInfoGet + "]}",
        R"({"audio":"on","compere":)" + kMeetUser + R"(,"roomName":"Weekly"})"));
    s.push_back(MakeSample<AudioStatus>("AudioStatus", R"({"audio":"x"})"));
    s.push_back(MakeSample<ChangeRoomAudioReq>("ChangeRoomAudioReq", R"({"room_id":"r1","audio":{"audio":"x"}})"));
    s.push_back(MakeSample<ChangeRoomAudioRes>("ChangeRoomAudioRes", "{}"));
    s.push_back(MakeSample<ChangeRoomViewIntervalReq>("ChangeRoomViewIntervalReq",
                                                      R"({"room_id":"r1","Intervals":)" + kIntervals + "}"));
    s.push_back(MakeSample<ChangeRoomViewIntervalRes>("ChangeRoomViewIntervalRes", "{}"));
    // Streams.
    s.push_back(MakeSample<RegionNode>("RegionNode", kRegionNode));
    s.push_back(MakeSample<Region>("Region", R"({"region":[)" + kRegionNode + "," + kRegionNode2 + "]}"));
    s.push_back(MakeSample<StreamLayout>("StreamLayout", kStreamLayout));
    s.push_back(MakeSample<StreamInfo>("StreamInfo", kStreamInfo, "{}"));
    s.push_back(MakeSample<Stream>("Stream", kStream, R"({"id":"s1","type":"mixed","info":{}})"));
    s.push_back(MakeSample<StreamEmpty>("StreamEmpty", "{}"));
    s.push_back(MakeSample<GetAllStreamsReq>("GetAllStreamsReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetAllStreamsRes>("GetAllStreamsRes", R"({"streams":[)" + kStream + "]}"));
    s.push_back(MakeSample<UpdateStreamOp>("UpdateStreamOp", kUpdateOp, R"({"op":"startAudio"})"));
    s.push_back(MakeSample<UpdateStreamsReq>("UpdateStreamsReq",
                                             R"({"room_id":"r1","stream_id":"s1","stream_op":)" + kUpdateOp + "}"));
    s.push_back(MakeSample<UpdateStreamsRes>("UpdateStreamsRes", "{}"));
    // Setting the mixed views.
    s.push_back(MakeSample<REGION_MIXINFO_FOR_SET>("REGION_MIXINFO_FOR_SET", kRegionSet));
    s.push_back(MakeSample<MixInfo>("MixInfo", R"({"name":"common","mixInterval":5,"manual":true,"layoutid":"4"})",
                                    R"({"name":"common","mixInterval":5,"manual":true})"));
    s.push_back(MakeSample<SetRoomStatusReq>("SetRoomStatusReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<SetRoomStatusRes>("SetRoomStatusRes", "{}"));
    s.push_back(MakeSample<UER_INFO_FOR_SETTLEDSTREAM>("UER_INFO_FOR_SETTLEDSTREAM", kSettledUser));
    s.push_back(MakeSample<SETTLEDSTREAM_FOR_SET>("SETTLEDSTREAM_FOR_SET", kSettled));
    s.push_back(MakeSample<LayoutForSet>("LayoutForSet", kLayoutSet, R"({"region":)" + kRegionSet + "}"));
    s.push_back(MakeSample<MixInfoForSet>("MixInfoForSet", kMixInfoSet,
                                          R"({"name":"common","mixInterval":3,"manual":true})"));
    s.push_back(MakeSample<RoomViewMode>("RoomViewMode", kViewMode));
    s.push_back(MakeSample<SetRoomViewModeReq>("SetRoomViewModeReq",
                                               R"({"room_id":"r1","view_modes":)" + kViewMode + "}"));
    s.push_back(MakeSample<SetRoomViewModeRes>("SetRoomViewModeRes", "{}"));
    // Live layout and the volume of pulled streams.
    s.push_back(MakeSample<SetLive2LayoutReq>("SetLive2LayoutReq", R"({"room_id":"r1","body":"{\"layout\":[1,2]}"})"));
    s.push_back(MakeSample<SetLive2LayoutRes>("SetLive2LayoutRes", R"({"error":"e1","description":"bad layout"})",
                                              "{}"));
    s.push_back(MakeSample<GetLive2LayoutReq>("GetLive2LayoutReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetLive2LayoutRes>("GetLive2LayoutRes",
                                              R"({"body":"{\"a\":1}","error":"0","description":"ok"})", "{}"));
    s.push_back(MakeSample<StreamVolumeBody>("StreamVolumeBody", R"({"size":-20})"));
    s.push_back(MakeSample<SetStreamVolumeReq>("SetStreamVolumeReq", R"({"room_id":"r1","body":{"size":80}})"));
    s.push_back(MakeSample<SetStreamVolumeRes>("SetStreamVolumeRes", "{}"));
    s.push_back(MakeSample<GetStreamVolumeReq>("GetStreamVolumeReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetStreamVolumeRes>("GetStreamVolumeRes", R"({"body":{"size":80}})"));
    // Voice activation.
    s.push_back(MakeSample<VoiceActiveParamter>("VoiceActiveParamter", R"({"status":"on"})"));
    s.push_back(MakeSample<SetVoiceActiveStatusReq>("SetVoiceActiveStatusReq",
                                                    R"({"room_id":"r1","param":{"status":"off"}})"));
    s.push_back(MakeSample<SetVoiceActiveStatusRes>("SetVoiceActiveStatusRes", R"({"status":"on"})"));
    s.push_back(MakeSample<GetVoiceActiveStatusReq>("GetVoiceActiveStatusReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetVoiceActiveStatusRes>("GetVoiceActiveStatusRes", R"({"status":"on"})"));
    s.push_back(MakeSample<GetVoiceActiveLayoutReq>("GetVoiceActiveLayoutReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<VoiceLayoutForSet>("VoiceLayoutForSet", kVoiceLayoutSet));
    s.push_back(MakeSample<VoiceActiveLayoutForSet>("VoiceActiveLayoutForSet", R"({"layouts":[)" + kVoiceLayoutSet + "]}"));
    s.push_back(MakeSample<VoiceLayoutForGet>("VoiceLayoutForGet", kVoiceLayoutGet));
    s.push_back(MakeSample<GetVoiceActiveLayoutRes>("GetVoiceActiveLayoutRes", R"({"layouts":[)" + kVoiceLayoutGet + "]}"));
    // Gateways.
    s.push_back(MakeSample<PexipCallCreateReq>("PexipCallCreateReq", kPexipIds));
    s.push_back(MakeSample<PexipCallCreateRes>("PexipCallCreateRes", "{}"));
    s.push_back(MakeSample<PexipCallDelReq>("PexipCallDelReq", kPexipIds));
    s.push_back(MakeSample<PexipCallDelRes>("PexipCallDelRes", "{}"));
    s.push_back(MakeSample<PexipShrotURLReq>("PexipShrotURLReq", kPexipIds));
    s.push_back(MakeSample<PexipShrotURLRes>("PexipShrotURLRes", R"({"shorturl":"https://s.example/p"})"));
    s.push_back(MakeSample<PexipRoleReq>("PexipRoleReq", kPexipIds));
    s.push_back(MakeSample<PexipRoleRes>("PexipRoleRes", R"({"role":"host"})"));
    s.push_back(MakeSample<PexipUpdateStreamParam>("PexipUpdateStreamParam", R"({"stream":"s1"})"));
    s.push_back(MakeSample<PexipUpdateStreamReq>("PexipUpdateStreamReq", R"({"room_id":"r1","param":{"stream":"s1"}})"));
    s.push_back(MakeSample<PexipUpdateStreamRes>("PexipUpdateStreamRes", "{}"));
    s.push_back(MakeSample<SipMediaIn>("SipMediaIn", kSipMedia));
    s.push_back(MakeSample<SipPeer>("SipPeer", kSipPeer));
    s.push_back(MakeSample<SipCallList>("SipCallList", kSipCallList));
    s.push_back(MakeSample<SipCallsReq>("SipCallsReq", R"({"room_id":"r1","calllist":)" + kSipCallList + "}"));
    s.push_back(MakeSample<SipCallsRes>("SipCallsRes", R"({"status":"ok","calllist":[)" + kSipPeer + "]}",
                                        R"({"status":"ok"})"));
    // Recordings and pulled streams.
    s.push_back(MakeSample<RecordingInfo>("RecordingInfo", kRecordingInfo));
    s.push_back(MakeSample<StartRecordingReq>("StartRecordingReq",
                                              R"({"room_id":"r1","record_info":)" + kRecordingInfo + "}"));
    s.push_back(MakeSample<StartRecordingRes>("StartRecordingRes", R"({"id":"rec1"})"));
    s.push_back(MakeSample<StopRecordingReq>("StopRecordingReq", R"({"room_id":"r1","record_id":"rec1"})"));
    s.push_back(MakeSample<StopRecordingRes>("StopRecordingRes", "{}"));
    s.push_back(MakeSample<StartPullInterCutStream>("StartPullInterCutStream", kPullStream));
    s.push_back(MakeSample<StartPullInterCutStreamReq>("StartPullInterCutStreamReq",
                                                       R"({"room_id":"r1","intercut_stream":)" + kPullStream + "}"));
    s.push_back(MakeSample<StartPullInterCutStreamRes>("StartPullInterCutStreamRes", "{}"));
    s.push_back(MakeSample<StopPullInterCutStream>("StopPullInterCutStream", "{}"));
    s.push_back(MakeSample<StopPullInterCutStreamReq>("StopPullInterCutStreamReq",
                                                      R"({"room_id":"r1","intercut_stream":{}})"));
    s.push_back(MakeSample<StopPullInterCutStreamRes>("StopPullInterCutStreamRes", "{}"));
    // The participants query.
    s.push_back(MakeSample<GetParticipantReq>("GetParticipantReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<GetParticipantRes>("GetParticipantRes",
                                              R"({"participant_deatil_vector":{"_users":)" + kUsers + "}}"));
    // Inter-cut playback.
    const std::string playRecord = R"({"url":"https://m/1.mp4","name":"one","fileId":"f1"})";
    const std::string playReq = R"({"action":"play","records":[)" + playRecord + R"(,{"url":"u","name":"n","fileId":"f"}],)"
                                R"("nowplayseq":1,"looporder":[2,1],"totalloopnum":-2,"seqid":4294967295,"mute":true})";
    const std::string pauseReq = R"({"action":"pause","recordurl":"https://m/1.mp4","seqid":-1})";
    const std::string ownerReq = R"({"action":"changehost","uid":"u2","cid":"c2","flag":-1,"seqid":3000000000})";
    const std::string queryInfo = R"({"url":"https://m/1.mp4","name":"one","fileId":"f1"})";
    const std::string resumeReq = R"({"action":"resume","recordurl":"https://m/1.mp4","seqid":4294967295})";
    const std::string seekReq = R"({"action":"seek","recordurl":"https://m/1.mp4","seektime":9223372036854775807,)"
                                R"("seqid":1})";
    const std::string stopReq = R"({"action":"stoplive","recordurl":"https://m/1.mp4","seqid":2})";
    s.push_back(MakeSample<InterCutPlayRecord>("InterCutPlayRecord", playRecord));
    s.push_back(MakeSample<InterCutPlayReq>("InterCutPlayReq", playReq));
    s.push_back(MakeSample<InterCutPlay>("InterCutPlay", R"({"room_id":"r1","req":)" + playReq + "}"));
    s.push_back(MakeSample<InterCutPlayRes>("InterCutPlayRes", R"({"results":"ok","seqid":4294967295,"url":"rtmp://x"})",
                                            R"({"results":"ok","seqid":1})"));
    s.push_back(MakeSample<InterCutPauseReq>("InterCutPauseReq", pauseReq, R"({"recordurl":"u","seqid":-1})"));
    s.push_back(MakeSample<InterCutPause>("InterCutPause", R"({"room_id":"r1","req":)" + pauseReq + "}"));
    s.push_back(MakeSample<InterCutPauseRes>("InterCutPauseRes", R"({"results":"ok","seqid":-2147483648})"));
    s.push_back(MakeSample<InterCutChangeOwner>("InterCutChangeOwner", ownerReq,
                                                R"({"uid":"u2","cid":"c2","flag":1,"seqid":3})"));
    s.push_back(MakeSample<InterCutChangeOwnerReq>("InterCutChangeOwnerReq",
                                                   R"({"room_id":"r1","params":)" + ownerReq + "}"));
    s.push_back(MakeSample<InterCutChangeOwnerRes>("InterCutChangeOwnerRes", R"({"results":"ok","seqid":4294967295})",
                                                   R"({"results":"ok"})"));
    s.push_back(MakeSample<InterCutQueryReq>("InterCutQueryReq", R"({"recordurl":"all"})"));
    s.push_back(MakeSample<InterCutQuery>("InterCutQuery", R"({"room_id":"r1","req":{"recordurl":"all"}})"));
    s.push_back(MakeSample<InterCutQueryInfo>("InterCutQueryInfo", queryInfo, R"({"name":"one"})"));
    s.push_back(MakeSample<InterCutQueryRes>("InterCutQueryRes",
        R"({"records":[)" + queryInfo + R"(],"nowplayseq":0,"status":3,"duration":5000000000,)"
        R"("timestamp":9223372036854775807,"havevedio":true,"owneruid":"u1","ownercid":"c1","looporder":[0,1],)"
        R"("totalloopnum":-1,"results":"ok"})", "{}"));
    s.push_back(MakeSample<InterCutResumeReq>("InterCutResumeReq", resumeReq, R"({"recordurl":"u","seqid":0})"));
    s.push_back(MakeSample<InterCutResume>("InterCutResume", R"({"room_id":"r1","req":)" + resumeReq + "}"));
    s.push_back(MakeSample<InterCutResumeRes>("InterCutResumeRes", R"({"results":"ok","seqid":7})"));
    s.push_back(MakeSample<InterCutSeekReq>("InterCutSeekReq", seekReq,
                                            R"({"recordurl":"u","seektime":5000000000,"seqid":1})"));
    s.push_back(MakeSample<InterCutSeek>("InterCutSeek", R"({"room_id":"r1","req":)" + seekReq + "}"));
    s.push_back(MakeSample<InterCutSeekRes>("InterCutSeekRes", R"({"results":"ok","seqid":1,"realseektime":4294967296})",
                                            R"({"results":"ok","seqid":1})"));
    s.push_back(MakeSample<InterCutStopReq>("InterCutStopReq", stopReq, R"({"recordurl":"u","seqid":2})"));
    s.push_back(MakeSample<InterCutStop>("InterCutStop", R"({"room_id":"r1","req":)" + stopReq + "}"));
    s.push_back(MakeSample<InterCutStopRes>("InterCutStopRes", R"({"results":"ok","seqid":2})"));
    s.push_back(MakeSample<InterCutStreamDetailsReq>("InterCutStreamDetailsReq", R"({"room_id":"r1"})"));
    s.push_back(MakeSample<InterCutStreamDetailsRes>("InterCutStreamDetailsRes", "{}"));
    // Document sharing, the shared-file library and the personal fixed room.
    const std::string history = R"({"cid":"c","cmd":1,"content":"x","fileId":"f","fileTitle":"t","host":"h","id":"1",)"
                                R"("page":"2","roomId":"r","shareId":"s","uid":"u"})";
    const std::string frame = R"("host":"h","logKey":"k","message":"m","responseTime":5000000000,"status":1})";
    const std::string annotation = R"({"cid":"c","cmd":2,"content":"x","fileId":"f","id":"a","page":"1","roomId":"r",)"
                                   R"("shareId":"s","ts":5000000000,"uid":"u"})";
    const std::string shareInfo = R"({"annotation":"1","annotations":[)" + annotation + R"(],"cid":"c","fileId":"f",)"
                                  R"("fileTitle":"t","host":"h","page":"3","pageTurning":"next","roomId":"r",)"
                                  R"("shareId":"s","status":1,"ts":"5","uid":"u","userName":"Ann","viewUrl":"v",)"
                                  R"("zoomSize":"150"})";
    const std::string file = R"({"appName":"a","cid":"c","ct":"t1","del":1,"downLoadUrl":"d","duration":5000000000,)"
                             R"("fileId":"f","fileSuffix":"pdf","filename":"n","id":7,"refId":"r","roomId":"room",)"
                             R"("size":9,"source":1,"srcFileId":"s","status":2,"transFileId":"t","type":3,"uid":"u",)"
                             R"("uploaderName":"up","ut":"t2"})";
    const std::string listQuery = R"({"appName":"a","createEndTime":"e","createStartTime":"s","fileName":"n",)"
                                  R"("limit":50,"liveId":"l","offset":5,"orderSource":"o","orderStatus":"ASC",)"
                                  R"("roomId":"r","status":[1,2],"type":2,"uploaderName":"u","expired":60,)"
                                  R"("withDownloadUrl":false})";
    const std::string fixedData = R"({"roomId":"900","personalFixedStatus":1,"meetLock":1,"sipHostPasscode":"1",)"
                                  R"("sipGuestPasscode":"2","accessNumber":"5000"})";
    const std::string room = R"({"reservationId":5,"roomId":"900","title":"Mine","reservationStartTime":"s",)"
                             R"("compereName":"Ann","compereId":"u1","meetStatus":1,"duration":60,"meetLock":1,)"
                             R"("owner":true,"shortlink":"l","cid":"c1","available":true,"sipHostPasscode":"1",)"
                             R"("sipGuestPasscode":"2","ext2":"e","hostShortLink":"hl","hostPasscode":"3",)"
                             R"("phoneHostPassCode":"4","sec":true,"personalFixedStatus":1,"accessNumber":"5000"})";
    s.push_back(MakeSample<DocShareCallReqContent>("DocShareCallReqContent", "{}"));
    s.push_back(MakeSample<DocShareCallReq>("DocShareCallReq",
        R"({"annotation":true,"cmd":2,"content":{},"fileId":"f","fileTitle":"t","id":"i","msgId":"m","page":4,)"
        R"("pageTurning":"next","roomId":"r","shareId":"s","userName":"Ann","zoomSize":150})"));
    s.push_back(MakeSample<DocShareCallResData>("DocShareCallResData", "{}"));
    s.push_back(MakeSample<DocShareCallRes>("DocShareCallRes", R"({"data":{},)" + frame));
    s.push_back(MakeSample<DocShareHistoryReq>("DocShareHistoryReq", R"({"room_id":"r","cmd":3,"page":"2"})"));
    s.push_back(MakeSample<DocShareHistoryData>("DocShareHistoryData", history));
    s.push_back(MakeSample<DocShareHistoryRes>("DocShareHistoryRes", R"({"data":[)" + history + "]," + frame));
    s.push_back(MakeSample<DocShareInfoReq>("DocShareInfoReq", R"({"roomId":"r","annotation":"1"})"));
    s.push_back(MakeSample<DocShareAnnotation>("DocShareAnnotation", annotation, "{}"));
    s.push_back(MakeSample<DocShareInfoData>("DocShareInfoData", shareInfo, "{}"));
    s.push_back(MakeSample<DocShareInfoRes>("DocShareInfoRes", R"({"data":)" + shareInfo + "," + frame, "{}"));
    s.push_back(MakeSample<MeetSharingFileListReq>("MeetSharingFileListReq", listQuery,
        R"({"appName":"a","createEndTime":"e","createStartTime":"s","fileName":"n","limit":10000,"liveId":"l",)"
        R"("offset":0,"orderSource":"o","orderStatus":"DESC","roomId":"r","type":1,"uploaderName":"u",)"
        R"("expired":86400,"withDownloadUrl":true})"));
    s.push_back(MakeSample<MeetSharingFile>("MeetSharingFile", file, "{}"));
    s.push_back(MakeSample<MeetSharingFileListRes>("MeetSharingFileListRes",
        R"({"data":[)" + file + R"(],"host":"h","logKey":"k","message":"m","responseTime":12,"status":0})",
        R"({"host":"h","logKey":"k","message":"m","responseTime":12,"status":0})"));
    s.push_back(MakeSample<MeetSharingMediaDownloadUrlReq>("MeetSharingMediaDownloadUrlReq",
        R"({"expired":600,"fileId":"f"})"));
    s.push_back(MakeSample<MeetSharingMediaDownloadUrlRes>("MeetSharingMediaDownloadUrlRes",
        R"({"data":"https://d/1",)" + frame));
    s.push_back(MakeSample<PersonalFixed>("PersonalFixed", R"({"cid":"c1","roomId":"900","action":2})"));
    s.push_back(MakeSample<PersonalFixedReq>("PersonalFixedReq",
        R"({"data":{"cid":"c1","roomId":"900","action":2},"token":"t"})"));
    s.push_back(MakeSample<PersonalFixedData>("PersonalFixedData", fixedData));
    s.push_back(MakeSample<PersonalFixedRes>("PersonalFixedRes",
        R"({"timestamp":"t","status":1,"message":"m","data":)" + fixedData + R"(,"token":"x"})"));
    s.push_back(MakeSample<QueryPersonalFixed>("QueryPersonalFixed", "{}"));
    s.push_back(MakeSample<QueryPersonalFixedReq>("QueryPersonalFixedReq", R"({"data":{},"token":"t"})"));
    s.push_back(MakeSample<QueryPersonalFixedResData>("QueryPersonalFixedResData", room));
    s.push_back(MakeSample<QueryPersonalFixedRes>("QueryPersonalFixedRes",
        R"({"timestamp":"t","status":1,"message":"m","data":)" + room + R"(,"token":"x"})"));
    s.push_back(MakeSample<LockPersonalFixed>("LockPersonalFixed", R"({"roomId":"900","meetLock":1})"));
    s.push_back(MakeSample<LockPersonalFixedReq>("LockPersonalFixedReq",
        R"({"data":{"roomId":"900","meetLock":1},"token":"t"})"));
    s.push_back(MakeSample<LockPersonalFixedRes>("LockPersonalFixedRes",
        R"({"timestamp":"t","status":1,"message":"m","data":"locked","token":"x"})"));
    return s;
}

} // namespace

const std::vector<Sample>& AllSamples()
{
    static const std::vector<Sample> samples = Build();
    return samples;
}

} // namespace records_test
