// Whether the machine has a network, against what the system's own tool lists.
#include "platform/sys/net_adapters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Shell(const char* command)
{
    std::string out;
    if (FILE* pipe = ::popen(command, "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

TEST(NetworkAlive, AgreesWithTheAddressesOfTheInterfacesThatAreUp)
{
    // `ip` lists each address of an up interface on a line of its own.
    if (Shell("command -v ip").empty())
        GTEST_SKIP() << "no ip command";
    const std::string lines = Shell("ip -o addr show up | awk '$2 != \"lo\" && ($3 == \"inet\" || $3 == \"inet6\")'");
    EXPECT_EQ(sys::IsNetworkAlive(), !lines.empty()) << lines;
}

TEST(NetworkAlive, ATestAnswerStandsInUntilItIsTakenBack)
{
    const bool system = sys::IsNetworkAlive();
    sys::SetTestNetworkAlive([] { return false; });
    EXPECT_FALSE(sys::IsNetworkAlive());
    sys::SetTestNetworkAlive([] { return true; });
    EXPECT_TRUE(sys::IsNetworkAlive());
    sys::SetTestNetworkAlive({});
    EXPECT_EQ(sys::IsNetworkAlive(), system);
}

} // namespace
