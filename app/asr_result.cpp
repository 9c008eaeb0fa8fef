/*
 * Turns a recognised utterance into a meeting command. OnResult lower-cases the text, expands it
 * into pinyin spellings and tries the words that must match a whole spelling, then the call
 * commands found inside one; an utterance that matches neither is posted on as input. RunCommand
 * reads the remaining syllables as a number or a name, looks the name up in the roster and posts
 * the action on the bus, or hands a phone call to AsrSeams. The functions in AsrSeams may be
 * unset, and the step that needs one is then left out.
 */
#include "app/asr_result.h"

#include "app/global_bus.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include "kivo/group_records.h"
#include "kivo/power_records.h"
#include "kivosdk/sdkdefine/json_records.h"
#include "kivosdk/sdkdefine/sdk_interfaces.h"

#include <map>
#include <memory>

namespace {

// Filled once by the first handler; read-only afterwards.
std::map<std::string, int32_t>& CommandWords()
{
    static std::map<std::string, int32_t> words;
    return words;
}
// An entry holds the word, its code and how many leading readings to skip: "dianhuahujiao" is four
// syllables, hence 4.
std::vector<StAsrCommand>& CallCommands()
{
    static std::vector<StAsrCommand> commands;
    return commands;
}
std::map<std::string, std::string>& DigitWords()
{
    static std::map<std::string, std::string> digits;
    return digits;
}

void FillTables()
{
    if (!CommandWords().empty())
        return;
    // These must equal a whole spelling. 1 quits the conference; 2 and 3 become the false and true
    // posted for the conference audio.
    CommandWords() = {
        { "tuichuhuiyi", 1 }, { "tuichu", 1 }, { "jingyin", 2 }, { "huiyishijingyin", 2 },
        { "jingyinhuiyishi", 2 }, { "jiechujingyin", 3 }, { "jiechuhuiyishijingyin", 3 },
        { "huiyishijiechujingyin", 3 },
    };
    // A word that holds another command word comes first, so the longer one wins.
    CallCommands() = {
        { "dianhuahujiao", 101, 4 }, { "tulvohujiao", 102, 4 }, { "hujiao", 100, 2 },
        { "jiechujinyan", 104, 4 }, { "jinyan", 103, 2 }, { "tidiao", 105, 2 },
    };
    DigitWords() = {
        { "ling", "0" }, { "dong", "0" }, { "yi", "1" }, { "yao", "1" }, { "er", "2" }, { "san", "3" },
        { "si", "4" }, { "wu", "5" }, { "liu", "6" }, { "qi", "7" }, { "ba", "8" }, { "jiu", "9" },
    };
}

constexpr size_t kPhoneDigits = 11;

const std::string& FirstReading(const std::vector<std::string>& token)
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::string none;
    return token.empty() ? none : token.front();
}

// The group member a command names: its uid and cid only.
kivo::group_user_t MemberOf(const KivoSdk::StRtUser& user)
{
    kivo::group_user_t member;
    member.uid = user.uid;
    member.cid = user.cid;
    return member;
}

std::unique_ptr<CxAsrResult> g_asrResult;

} // namespace

StAsrSeams& AsrSeams()
{
    static StAsrSeams seams;
    return seams;
}

bool IsAllDigits(const std::string& text)
{
    // Empty text passes as all digits; DigitOf then returns it as it is, which adds nothing to a
    // number.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

CxAsrResult::CxAsrResult()
{
    m_subscriptions.Listen(GlobalBus(), kTopicAsrResult, &CxAsrResult::OnResult, this);
    FillTables();
}

void CxAsrResult::OnResult(std::wstring utterance)
{
    BusPost(GlobalBus(), kTopicPromptShow, utterance);
    std::string text = UiLib::WideToUtf8(utterance);
    // Bytes of multi-byte UTF-8 characters lie above the ASCII range, so this loop leaves them
    // untouched.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    PinyinSpellings spelling;
    ExpandPinyin(text.c_str(), spelling);

    for (const std::string& full : spelling.fulls) {
        auto found = CommandWords().find(full);
        if (found == CommandWords().end())
            continue;
        if (found->second == 1)
            BusPost(GlobalBus(), kTopicQuitConferenceUi, kQuitByVoice);
        else
            BusPost(GlobalBus(), kTopicSetConferenceAudio, found->second == 3);
        return;
    }
    // The commands form the outer loop, so the table's order decides across all spellings:
    // "jiechujinyan" in a later spelling still beats "jinyan" in an earlier one.
    for (const StAsrCommand& command : CallCommands()) {
        for (const std::string& full : spelling.fulls) {
            if (full.find(command.word) != std::string::npos) {
                RunCommand(command, spelling, command.skip);
                return;
            }
        }
    }
    BusPost(GlobalBus(), kTopicAsrInput, utterance);
}

void CxAsrResult::RunCommand(const StAsrCommand& command, const PinyinSpellings& spelling, int32_t skip)
{
    const size_t start = skip > 0 ? static_cast<size_t>(skip) : 0;
    KivoSdk::StRtUser user;
    switch (command.code) {
    case 100:
    case 101: {
        std::string number, name;
        ReadNumberAndName(spelling, start, number, name);
        // Number and name are read from the same syllables, and the length decides between them.
        // The readings "zhang", "san" give the number "3" and the name "zhangsan"; one digit is
        // not eleven, so the name is looked up.
        if (number.size() == kPhoneDigits) {
            PhoneCall(number);
        } else if (FindRosterUser(name, user)) {
            // For a name, 100 invites the user into the meeting while 101 dials the stored mobile
            // number; without one, 101 does nothing.
            if (command.code == 100)
                InviteUser(user);
            else if (!user.mobile.empty())
                PhoneCall(user.mobile);
        }
        break;
    }
    case 102:
        if (FindRosterUser(ReadName(spelling, start), user))
            InviteUser(user);
        break;
    case 103:
    case 104:
        // The roster comes first because it supplies the uid and cid that the member test needs.
        // Someone in the roster but not in the meeting is left alone.
        if (FindRosterUser(ReadName(spelling, start), user) && IsMeetingMember(user.uid, user.cid)) {
            kivo::power_user_set_t set;
            set.set.type = "audio";
            // 103 sets the member's audio power to 0 and 104 sets it back to 1.
            set.set.value = command.code == 104 ? 1 : 0;
            set.user.push_back(MemberOf(user));
            BusPost(GlobalBus(), kTopicGpSetUserPower, set);
        }
        break;
    case 105:
        if (FindRosterUser(ReadName(spelling, start), user) && IsMeetingMember(user.uid, user.cid)) {
            KivoSdk::StGpObject action;
            action.lMember.push_back(MemberOf(user));
            BusPost(GlobalBus(), kTopicGpKickout, action);
        }
        break;
    default:
        break;
    }
}

void CxAsrResult::ReadNumberAndName(const PinyinSpellings& spelling, size_t start, std::string& number,
                                    std::string& name) const
{
    for (size_t i = start; i < spelling.readings.size(); ++i) {
        const std::string& reading = FirstReading(spelling.readings[i]);
        // A reading that is no digit adds nothing here but still goes into the name, so other
        // words between the digits do not spoil a number.
        number += DigitOf(reading);
        name += reading;
    }
}

std::string CxAsrResult::ReadName(const PinyinSpellings& spelling, size_t start) const
{
    std::string name;
    for (size_t i = start; i < spelling.readings.size(); ++i)
        name += FirstReading(spelling.readings[i]);
    return name;
}

std::string CxAsrResult::DigitOf(const std::string& reading) const
{
    // A reading may already be digits, even several: "138" is taken over whole.
    if (IsAllDigits(reading))
        return reading;
    auto found = DigitWords().find(reading);
    return found == DigitWords().end() ? std::string() : found->second;
}

bool CxAsrResult::FindRosterUser(const std::string& name, KivoSdk::StRtUser& user) const
{
    KivoSdk::IKivoSdk* sdk = AsrSeams().sdk ? AsrSeams().sdk() : nullptr;
    if (!sdk)
        return false;
    KivoSdk::kivo_get_option option;
    option.key = name;
    option.limit = 5;
    KivoSdk::CxRosterResult result = sdk->SearchUsers(option);
    for (auto& [key, item] : result.GetMapResult()) {
        // The map is ordered by its keys; the first user is taken.
        if (auto* found = dynamic_cast<const KivoSdk::StRtUser*>(item.get())) {
            user = *found;
            return true;
        }
    }
    return false;
}

bool CxAsrResult::IsMeetingMember(const std::string& uid, const std::string& cid) const
{
    // The function takes the cid first, the reverse of this method's order. When it is unset
    // nobody counts as a member, so muting and removing do nothing.
    return AsrSeams().isMeetingMember && AsrSeams().isMeetingMember(cid, uid);
}

void CxAsrResult::InviteUser(const KivoSdk::StRtUser& user)
{
    kivo::group_user_t member = MemberOf(user);
    // MemberOf leaves the name out, so the invitation adds it here.
    member.name = user.name;
    BusPost(GlobalBus(), kTopicGpInviteJoin, std::vector<kivo::group_user_t> { member }, false);
}

void CxAsrResult::PhoneCall(const std::string& number)
{
    CxInfoMember member;
    member.phoneNumber = UiLib::Utf8ToWide(number);
    if (AsrSeams().callParticipants)
        AsrSeams().callParticipants({ member });
}

void MakeAsrResult()
{
    // On a second call the new object already listens before the old one is destroyed, so
    // DeleteAsrResult belongs between two calls.
    g_asrResult = std::make_unique<CxAsrResult>();
}

void DeleteAsrResult()
{
    g_asrResult.reset();
}
