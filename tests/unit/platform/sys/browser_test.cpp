// Web addresses handed to the desktop's browser: only http and https go on,
// and they go as one argument, unchanged.
#include "platform/sys/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Browser, OnlyHttpAndHttpsAddressesAreOpenedAndEachReachesTheOpenerWhole)
{
    std::vector<std::string> opened;
    sys::SetBrowserHook([&](const std::string& address) { opened.push_back(address); });
    const struct {
        const char* address;
        bool opens;
    } rows[] = {
        { "https://corvana.example/a?b=1&c=2", true },
        { "HTTP://corvana.example", true },
        { "http://", false },
        { "", false },
        { "file:///etc/passwd", false },
        { "--help", false },
        { "javascript:alert(1)", false },
        { "https://x.example/\nline", false },
        { "/usr/bin/xterm", false },
    };
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        EXPECT_EQ(sys::OpenInBrowser(row.address), row.opens) << row.address;
        if (row.opens)
            expected.push_back(row.address);
    }
    EXPECT_EQ(opened, expected);
    sys::SetBrowserHook({});
}

} // namespace
