// Channel rules that need no server: token text, ticket timing, acknowledgement shapes.

#include "owt/sdk/conference/conferencesocketsignalingchannel.h"
#include "tests/support/capture.h"
#include "tests/unit/platform/sio/wait_signal.h"

#include <gtest/gtest.h>

using owt::conference::ConferenceSocketSignalingChannel;
using sio::message;

namespace {

// Packs three bytes into a 24-bit number and reads it back as four 6-bit table indexes; the tests
// below use the text as tickets and tokens. "abc" is 0x616263, which splits into 24, 22, 9 and 35
// and gives "YWJj". Empty input gives empty text.
std::string Base64(const std::string& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // char may be signed, so without the uint8_t casts a byte of 0x80 or more would be
        // sign-extended and n >> 18 could index far outside the table.
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += a[n >> 18];
        out += a[(n >> 12) & 63];
        out += a[(n >> 6) & 63];
        out += a[n & 63];
    }
    // i stops at the first byte not yet encoded, so one or two bytes may remain. "a" leaves
    // 0x610000, hence 24 and 16, and becomes "YQ=="; "ab" becomes "YWI=".
    if (i + 1 == bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        out += a[n >> 18];
        out += a[(n >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += a[n >> 18];
        out += a[(n >> 12) & 63];
        out += a[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

TEST(SignalingChannelRules, Base64TextIsTheAlphabetAndPadding)
{
    EXPECT_TRUE(ConferenceSocketSignalingChannel::IsBase64Text(""));
    // Ten characters, not a multiple of four, so this rule looks at the characters and not at the
    // length.
    EXPECT_TRUE(ConferenceSocketSignalingChannel::IsBase64Text("AZaz09+/=="));
    for (const char* bad : {"a b", "abc-", "abc_", "é", "ab\n"})
        EXPECT_FALSE(ConferenceSocketSignalingChannel::IsBase64Text(bad)) << bad;
}

TEST(SignalingChannelRules, TicketRefreshDelay)
{
    // The delays fit a third of the validity period in whole numbers: 600000 / 3 = 200000, 12 / 3
    // = 4, 4 / 3 = 1. A period of 3 already gets the default of 180000, as does a negative one.
    // has_validity says that both members are there, not that they can be read: "soon" and "later"
    // still count.
    struct Case {
        std::string json;
        bool has_validity;
        int32_t delay;
    } cases[] = {
        {R"({"notBefore":0,"notAfter":600000})", true, 200000},
        {R"({"notBefore":"1000","notAfter":"1012"})", true, 4},
        {R"({"notBefore":0,"notAfter":4})", true, 1},
        {R"({"notBefore":0,"notAfter":3})", true, 180000},
        {R"({"notBefore":600000,"notAfter":0})", true, 180000},
        {R"({"notAfter":600000})", false, 180000},
        {R"({})", false, 180000},
        {R"([1,2])", false, 180000},
        // Not decimal: the default schedule instead of a failed conversion.
        {R"({"notBefore":"soon","notAfter":"later"})", true, 180000},
        // Beyond the 32-bit delay: the longest delay that fits.
        {R"({"notBefore":0,"notAfter":9000000000000})", true, INT32_MAX},
    };
    for (const auto& c : cases) {
        auto timing = ConferenceSocketSignalingChannel::ReadTicketTiming(Base64(c.json));
        ASSERT_TRUE(timing) << c.json;
        EXPECT_EQ(timing->has_validity, c.has_validity) << c.json;
        EXPECT_EQ(timing->refresh_delay_ms, c.delay) << c.json;
    }
    // "abc" keeps to the alphabet but is not a whole group of four. Unlike {} or [1,2], which are
    // JSON and get the default timing, these give no timing at all.
    for (const std::string& bad : {std::string("not base64!"), Base64("not json"), std::string("abc")})
        EXPECT_FALSE(ConferenceSocketSignalingChannel::ReadTicketTiming(bad)) << bad;
}

TEST(SignalingChannelRules, InvalidTokensFailAtOnce)
{
    auto channel = std::make_shared<ConferenceSocketSignalingChannel>();
    testsupport::OutputCapture capture;
    // The last token has balanced brackets nested 2000 deep; like the shorter ones it has to end
    // in the failure call-back, not in an exception or an exhausted stack.
    for (const std::string& token : {std::string("not base64!"), std::string("abc"), std::string("ab=c"),
                                    Base64("{\"host\":"), Base64("plain text"),
                                    Base64(std::string(2000, '[') + std::string(2000, ']'))}) {
        // Read right after Connect returns, with no wait, so the failure has to arrive exactly
        // once and within the call.
        int failures = 0;
        channel->Connect(
            token, [](sio::message::ptr) { FAIL() << "no success expected"; },
            [&](std::unique_ptr<owt::base::Exception> e) {
                ++failures;
                EXPECT_EQ(static_cast<int>(e->Type()), 3006);
                EXPECT_EQ(e->Message(), "Invalid token.");
            });
        EXPECT_EQ(failures, 1) << token;
    }
    EXPECT_NE(capture.Debug().find("Parsing token failed."), std::string::npos);
}

TEST(SignalingChannelRules, EmitAckShapes)
{
    auto channel = std::make_shared<ConferenceSocketSignalingChannel>();
    struct Case {
        message::list ack;
        int type; // 0: success
        const char* text;
    } cases[] = {
        {message::list("ok"), 0, ""},
        {message::list("success"), 0, ""},
        {message::list{message::MakeString("error"), message::MakeString("no such stream")}, 3004,
         "Negative acknowledgment from server."},
        {message::list("timeout"), 3004, "Negative acknowledgment from server."},
        {message::list(message::MakeInt(1)), 3004, "Received unknown message from server."},
        // An empty list has no first element to read.
        {message::list(), 3004, "Received unknown message from server."},
    };
    for (const auto& c : cases) {
        testpeer::Signal success;
        int failure_type = 0;
        std::string failure_text;
        channel->HandleEmitAck(
            c.ack, [&] { success.Notify(); },
            [&](std::unique_ptr<owt::base::Exception> e) {
                failure_type = static_cast<int>(e->Type());
                failure_text = e->Message();
            });
        if (c.type == 0) {
            EXPECT_TRUE(success.WaitCount(1)); // on its own thread
        } else {
            // No wait here: a refused acknowledgement has to be reported before HandleEmitAck
            // returns, unlike a success.
            EXPECT_EQ(failure_type, c.type);
            EXPECT_EQ(failure_text, c.text);
        }
    }
    // Either call-back may be empty.
    channel->HandleEmitAck(message::list("ok"), nullptr, nullptr);
    channel->HandleEmitAck(message::list(), nullptr, nullptr);
}

TEST(SignalingChannelRules, DisconnectWhileNeverConnectedReportsNotConnected)
{
    auto channel = std::make_shared<ConferenceSocketSignalingChannel>();
    int type = 0;
    std::string text;
    channel->Disconnect(nullptr, [&](std::unique_ptr<owt::base::Exception> e) {
        type = static_cast<int>(e->Type());
        text = e->Message();
    });
    EXPECT_EQ(type, 3007);
    EXPECT_EQ(text, "Socket.IO is not connected.");
    // Checked only by returning: closing must not hang on a channel that never connected.
    channel->CloseSocketSync();
}

TEST(SignalingChannelRules, SendsWithNoConnectionFailAtOnce)
{
    auto channel = std::make_shared<ConferenceSocketSignalingChannel>();
    std::vector<std::string> failures;
    auto on_failure = [&](std::unique_ptr<owt::base::Exception> e) {
        failures.push_back(std::to_string(static_cast<int>(e->Type())) + " " + e->Message());
    };
    channel->SendCustomMessage("hello", "", [] { ADD_FAILURE() << "no success expected"; }, on_failure);
    channel->SendInitializationMessage(message::MakeObject(), "camera", "", nullptr, on_failure);
    channel->SendSdp(message::MakeObject(), nullptr, nullptr); // no call-back to call
    // Three sends but two entries, since SendSdp had no call-back to report to. The list is read
    // at once, so the failures must come within the calls.
    EXPECT_EQ(failures, (std::vector<std::string>{"3007 Failed to delivery message.",
                                                  "3007 Failed to delivery message."}));
    channel->CloseSocketSync();
}
