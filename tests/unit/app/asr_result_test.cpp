// Voice commands: one table of utterances through the real pinyin expansion,
// the handler on a bus thread of its own and listeners on another that record
// each topic with the argument types they declare. The roster comes from a
// real SDK root whose roster.db rows were written by the sqlite3 program.

#include "app_test_support.h"

#include "app/asr_result.h"

#include "uilib/base/bus_call.h"
#include "uilib/base/text.h"

#include "kivo/group_records.h"
#include "kivo/power_records.h"
#include "kivosdk/exports.h"
#include "kivosdk/sdkdefine/json_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::GlobalBusThread;
using apptest::Recorder;

std::string Users(const std::vector<kivo::group_user_t>& users)
{
    std::string text;
    for (const auto& u : users)
        text += " " + u.uid + "/" + u.cid + (u.name && !u.name->empty() ? "/" + *u.name : "");
    return text;
}

class AsrResult : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = (m_home.Root() / "user").string() + "/";
        m_sdk = kivo_create_sdk();
        ASSERT_TRUE(m_sdk->InitUser(folder, "pw"));
        // Two users match "zhangsan"; the map's first key (u0) is taken.
        apptest::RunCapture("sqlite3 -batch '" + folder + "roster.db' \""
                            "insert into t_user(uid,cid,name,pinyin,pyhead,mobile) values"
                            "('u1','c1','张三','zhangsan','zs','13900000001'),"
                            "('u0','c1','张三丰','zhangsanfeng','zsf','13900000002'),"
                            "('u2','c1','李四','lisi','ls','');"
                            "insert into t_department(did,cid,name) values('d1','c1','dept');"
                            "insert into t_department_user(did,uid,cid) values('d1','u1','c1'),('d1','u0','c1'),"
                            "('d1','u2','c1');\"");
        AsrSeams().sdk = [this] { return m_sdk.get(); };
        AsrSeams().isMeetingMember = [](const std::string& cid, const std::string& uid) {
            return cid == "c1" && uid != "u2";
        };
        AsrSeams().callParticipants = [this](const std::vector<CxInfoMember>& members) {
            for (const CxInfoMember& m : members)
                m_seen.Add("call " + UiLib::WideToUtf8(m.phoneNumber));
            return true;
        };
        m_listeners.Listen(kTopicPromptShow, [this](std::wstring t) { m_seen.Add("toast " + UiLib::WideToUtf8(t)); });
        m_listeners.Listen(kTopicAsrInput, [this](std::wstring t) { m_seen.Add("input " + UiLib::WideToUtf8(t)); });
        m_listeners.Listen(kTopicQuitConferenceUi, [this](int32_t code) { m_seen.Add("quit " + std::to_string(code)); });
        m_listeners.Listen(kTopicSetConferenceAudio, [this](bool on) { m_seen.Add(on ? "unmute" : "mute"); });
        m_listeners.Listen(kTopicGpInviteJoin, [this](std::vector<kivo::group_user_t> users, bool flag) {
            m_seen.Add("invite" + Users(users) + (flag ? " true" : " false"));
        });
        m_listeners.Listen(kTopicGpSetUserPower, [this](kivo::power_user_set_t set) {
            m_seen.Add("power " + set.set.type + "=" + std::to_string(set.set.value) + Users(set.user)
                       + (set.gid.empty() && set.cid.empty() && set.act_mode == 0 ? "" : " (defaults changed)"));
        });
        m_listeners.Listen(kTopicGpKickout, [this](KivoSdk::StGpObject action) {
            m_seen.Add("kickout" + Users(action.lMember) + (action.gid.empty() ? "" : " (gid set)"));
        });
        m_handler.RunHere([this] { m_asr = std::make_unique<CxAsrResult>(); });
    }
    void TearDown() override
    {
        m_handler.RunHere([this] { m_asr.reset(); });
        AsrSeams() = StAsrSeams();
    }

    // What one utterance published, in order, after its toast.
    std::vector<std::string> Say(const std::wstring& utterance)
    {
        const size_t before = m_seen.Now().size();
        BusPost(GlobalBus(), kTopicAsrResult, utterance);
        // A second utterance behind it: once its input arrives, the first is done.
        BusPost(GlobalBus(), kTopicAsrResult, std::wstring(L"end"));
        std::vector<std::string> all;
        for (int i = 0; i < 50; ++i) {
            all = m_seen.WaitFor(before + 1);
            if (!all.empty() && all.back() == "input end")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::string> got(all.begin() + static_cast<long>(before), all.end());
        EXPECT_GE(got.size(), 3u);
        if (got.size() < 3)
            return got;
        // A phone call is a direct call on the handler's thread, not a topic:
        // it may come before the toast's delivery.
        auto toast = std::find_if(got.begin(), got.end(), [](const std::string& e) { return e.rfind("call ", 0) != 0; });
        EXPECT_TRUE(toast != got.end() && *toast == "toast " + UiLib::WideToUtf8(utterance))
            << "the toast is the first topic";
        if (toast != got.end())
            got.erase(toast);
        // Less the end utterance's toast and input.
        return std::vector<std::string>(got.begin(), got.end() - 2);
    }

    apptest::TempHome m_home;
    std::unique_ptr<KivoSdk::IKivoSdk> m_sdk;
    Recorder<std::string> m_seen;
    GlobalBusThread m_listeners;
    GlobalBusThread m_handler;
    std::unique_ptr<CxAsrResult> m_asr;
};

TEST_F(AsrResult, UtterancesPublishTheirCommands)
{
    struct Row {
        const wchar_t* utterance;
        std::vector<std::string> published;
    };
    const Row rows[] = {
        { L"退出", { "quit 1025" } },
        { L"退出会议", { "quit 1025" } },
        // The mark is a token of its own: no exact word, no call word.
        { L"退出。", { "input 退出。" } },
        { L"静音", { "mute" } },
        { L"解除静音", { "unmute" } },
        { L"JingYin", { "mute" } },
        { L"呼叫幺三八一二三四五六七八", { "call 13812345678" } },
        { L"呼叫13812345678", { "call 13812345678" } },
        // Ten or twelve digits: the rest is a name, which nobody has.
        { L"呼叫1381234567", {} },
        { L"呼叫138123456789", {} },
        // "san" of the name adds a digit; the name is looked up and the first key wins.
        { L"呼叫张三", { "invite u0/c1/张三丰 false" } },
        { L"电话呼叫李四", {} },
        { L"电话呼叫张三", { "call 13900000002" } },
        { L"禁言张三", { "power audio=0 u0/c1" } },
        { L"解除禁言张三", { "power audio=1 u0/c1" } },
        { L"禁言李四", {} }, // not in the meeting
        { L"踢掉张三", { "kickout u0/c1" } },
        // A command word inside: its argument starts at the same token count.
        { L"请呼叫张三", {} },
        { L"你好", { "input 你好" } },
        { L"", { "input " } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(Say(row.utterance), row.published) << UiLib::WideToUtf8(row.utterance);
}

TEST_F(AsrResult, WithoutTheSeamsNobodyIsFoundAndNothingIsCalled)
{
    AsrSeams() = StAsrSeams();
    EXPECT_EQ(Say(L"呼叫张三"), std::vector<std::string> {});
    EXPECT_EQ(Say(L"呼叫13812345678"), std::vector<std::string> {});
    EXPECT_EQ(Say(L"踢掉张三"), std::vector<std::string> {});
}

TEST(AsrDigits, DigitWordsAndDigitRuns)
{
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("12a"));
    EXPECT_FALSE(IsAllDigits("１２")); // full-width digits are not ASCII
}

} // namespace
