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
    return s;
}

} // namespace

const std::vector<Sample>& AllSamples()
{
    static const std::vector<Sample> samples = Build();
    return samples;
}

} // namespace records_test
