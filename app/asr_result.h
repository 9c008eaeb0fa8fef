#pragma once
// CxAsrResult: the voice commands. Each recognised utterance (on
// "event/id/ui/asr/result/s") is shown as a toast, spelled out in pinyin and
// matched against fixed command words; a match publishes the topic that does
// the command, anything else goes on to "event/id/ui/asr/input/s". Lives on
// the UI thread, which makes it in its start hook and deletes it at the end.
//
// The login model, the running meeting and the phone panel come later in the
// program than the shell: they reach this class through StAsrSeams, which
// they fill. An empty seam means "not there": no roster user is found, nobody
// is a meeting member, and a call does nothing.

#include "app/info_member.h"

#include "uilib/base/bus_subscriptions.h"

#include "kivosdk/sdkdefine/roster_records.h"
#include "kivosdk/sdkglobal/pinyin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KivoSdk {
class IKivoSdk;
}

struct StAsrSeams {
    // The collaboration SDK of the signed-in account, or null.
    std::function<KivoSdk::IKivoSdk*()> sdk;
    // Whether cid and uid (UTF-8) are a member of the running meeting.
    std::function<bool(const std::string& cid, const std::string& uid)> isMeetingMember;
    // Hands the list to the phone panel; false when it cannot call.
    std::function<bool(const std::vector<CxInfoMember>&)> callParticipants;
};
StAsrSeams& AsrSeams();

inline constexpr const char* kTopicAsrResult = "event/id/ui/asr/result/s";
inline constexpr const char* kTopicAsrInput = "event/id/ui/asr/input/s";
inline constexpr const char* kTopicPromptShow = "event/id/promptshow";
inline constexpr const char* kTopicQuitConferenceUi = "event/id/ui/conference/quitconference";
inline constexpr const char* kTopicSetConferenceAudio = "event/id/conference/setconferenceaudio";
inline constexpr const char* kTopicGpInviteJoin = "event/id/gp/invitejoin";
inline constexpr const char* kTopicGpSetUserPower = "event/id/gp/setuserpower";
inline constexpr const char* kTopicGpKickout = "event/id/gp/kickout";

// The leave code the meeting window expects from a voice command.
inline constexpr int32_t kQuitByVoice = 1025;

struct StAsrCommand {
    std::string word;
    int32_t code { 0 };
    int32_t skip { 0 }; // tokens the command word takes; its argument follows
};

// True when every character is an ASCII digit (also for an empty text).
bool IsAllDigits(const std::string& text);

class CxAsrResult {
public:
    CxAsrResult();
    ~CxAsrResult() = default;
    CxAsrResult(const CxAsrResult&) = delete;
    CxAsrResult& operator=(const CxAsrResult&) = delete;

    void OnResult(std::wstring utterance);

    void RunCommand(const StAsrCommand& command, const PinyinSpellings& spelling, int32_t skip);
    void ReadNumberAndName(const PinyinSpellings& spelling, size_t start, std::string& number,
                           std::string& name) const;
    std::string ReadName(const PinyinSpellings& spelling, size_t start) const;
    std::string DigitOf(const std::string& reading) const;
    bool FindRosterUser(const std::string& name, KivoSdk::StRtUser& user) const;
    bool IsMeetingMember(const std::string& uid, const std::string& cid) const;
    void InviteUser(const KivoSdk::StRtUser& user);

private:
    void PhoneCall(const std::string& number);

    StBusSubscriptions m_subscriptions;
};

// The program's one handler, made and deleted on the UI thread.
void MakeAsrResult();
void DeleteAsrResult();
