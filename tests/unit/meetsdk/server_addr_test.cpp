/*
 * Checks how a server URL becomes the "host:port" address and TLS flag that connections use, and
 * what a request reports when no pool exists for that address. MakeServerAddr rewrites both of its
 * arguments in place and does not reject bad input: an empty URL becomes ":443". The refusal shows
 * only later, when a NetWorker built on the connection's manager tries to send.
 */
#include "meetsdk/mtsdk/networker.h"

#include <gtest/gtest.h>

TEST(MakeServerAddr, TurnsUrlsIntoPoolAddresses)
{
    struct Row {
        const char* url;
        const char* addr;
        bool tls;
    } rows[] = {
        { "https://meet.example.com", "meet.example.com:443", true },
        { "http://meet.example.com/api/v1", "meet.example.com:80", false },
        { "https://meet.example.com:8443/api", "meet.example.com:8443", true },
        { "meet.example.com", "meet.example.com:443", true },
        { "meet.example.com:9000/x", "meet.example.com:9000", true },
        { "http://10.0.0.5:8080", "10.0.0.5:8080", false },
        // The scheme is matched in any letter case.
        { "HTTPS://Meet.Example.com/x", "Meet.Example.com:443", true },
        { "Http://meet.example.com", "meet.example.com:80", false },
        // Only the scheme at the start decides: "http://" later never turns TLS off.
        { "https://meet.example.com/redirect?to=http://other", "meet.example.com:443", true },
        { "meet.example.com/http://x", "meet.example.com:443", true },
        // Query or fragment right after the host.
        { "https://meet.example.com?x=1", "meet.example.com:443", true },
        { "https://meet.example.com#top", "meet.example.com:443", true },
        // Nothing usable stays unusable (the manager then refuses it).
        { "", ":443", true },
        { "https://", ":443", true },
    };
    for (const Row& r : rows) {
        std::string url = r.url;
        // Starts as the opposite of the expected value, so a call that leaves the flag untouched
        // fails the row.
        bool tls = !r.tls;
        mtsdk::MakeServerAddr(url, tls);
        EXPECT_EQ(url, r.addr) << r.url;
        EXPECT_EQ(tls, r.tls) << r.url;
    }
}

TEST(NetWorker, NoPoolForAnInvalidAddressSendsNothing)
{
    // No host, port 0, a port above 65535 and an empty URL all end the same way: the result is 0
    // and the error code is -1.
    for (const char* base : { "https://", "https://host:0", "https://host:70000/x", "" }) {
        mtsdk::ServiceConnection connection(base, 1);
        mtsdk::NetWorker worker(connection.Manager());
        worker.set_url("/1.0/auth");
        std::string reply;
        EXPECT_EQ(worker.post("{}", reply), 0) << base;
        EXPECT_EQ(worker.error_code(), -1);
        EXPECT_EQ(worker.error_text(), "status=-1 info=no connections pool available!") << base;
    }
    // A null manager is allowed and gives the same error text as a manager without a pool.
    mtsdk::NetWorker noManager(nullptr);
    std::string reply;
    EXPECT_EQ(noManager.get("", reply), 0);
    EXPECT_EQ(noManager.error_text(), "status=-1 info=no connections pool available!");
}
