// The exported HttpRequest against the collaboration-service peer: TLS on the
// port given, plain HTTP behind "http://", the reply's body whatever its
// status, and nothing sent for an empty server.

#include "collab_fixture.h"

#include "kivosdk/exports.h"

namespace {

using sdktest::CollabPeer;

TEST_F(CollabPeer, HttpRequestPostsOverTlsOnTheGivenPort)
{
    std::string reply = "old";
    EXPECT_EQ(HttpRequest(SecureAddr(), "/log/upload?x=1", "{\"a\":1}", reply), 200);
    auto all = Requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].listener, "https");
    EXPECT_EQ(all[0].method, "POST");
    EXPECT_EQ(all[0].url, "/log/upload?x=1");
    EXPECT_EQ(all[0].body, "{\"a\":1}");
    EXPECT_EQ(reply, R"({"method":"POST","url":"/log/upload?x=1"})");

    EXPECT_EQ(HttpRequest("HTTPS://" + SecureAddr(), "/p", "", reply), 200);
    EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(CollabPeer, HttpRequestGoesPlainBehindHttp)
{
    Script(500, "broken");
    std::string reply;
    EXPECT_EQ(HttpRequest("http://" + PlainAddr(), "/up", "body", reply), 500);
    EXPECT_EQ(reply, "broken");
    auto all = Requests();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].listener, "http");
    EXPECT_EQ(all[0].body, "body");
}

TEST_F(CollabPeer, HttpRequestRefusesWhatItCannotReach)
{
    std::string reply;
    EXPECT_EQ(HttpRequest("", "/p", "b", reply), -1);
    // TLS to the plain listener gets no reply.
    EXPECT_EQ(HttpRequest(PlainAddr(), "/p", "b", reply), -1);
    EXPECT_EQ(HttpRequest("127.0.0.1:" + std::to_string(nettest::ClosedPort()), "/p", "b", reply), -1);
    // A certificate for another host name.
    EXPECT_EQ(HttpRequest(SecureAddr("127.0.0.1"), "/p", "b", reply), -1);
    EXPECT_TRUE(Requests().empty());
}

} // namespace
