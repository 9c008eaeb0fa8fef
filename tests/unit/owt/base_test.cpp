/*
 * Checks that an exception hands back the type and text it was built with, and that the system
 * info carries fixed strings.
 */
#include "owt/sdk/base/exception.h"
#include "owt/sdk/base/sysinfo.h"

#include <gtest/gtest.h>

using owt::base::Exception;
using owt::base::ExceptionType;

TEST(OwtException, KeepsTypeAndTextAsGiven)
{
    Exception empty(ExceptionType::kConferenceInvalidToken, "");
    EXPECT_EQ(empty.Type(), ExceptionType::kConferenceInvalidToken);
    EXPECT_EQ(empty.Message(), "");
    // 424242 is cast straight into the enum, so the type has to come back unchanged without being
    // matched against known values.
    Exception odd(static_cast<ExceptionType>(424242), "text");
    EXPECT_EQ(static_cast<int32_t>(odd.Type()), 424242);
    EXPECT_EQ(odd.Message(), "text");
}

TEST(OwtSystemInfo, DescribesTheBuildWithFixedTexts)
{
    auto info = owt::base::GetSystemInfo();
    EXPECT_EQ(info.sdk.type, "C++");
    EXPECT_EQ(info.sdk.version, "4.1");
    EXPECT_EQ(info.os.name, "Windows NT");
    EXPECT_EQ(info.os.version, "Unknown");
    EXPECT_EQ(info.runtime.name, "WebRTC");
    EXPECT_EQ(info.runtime.version, "67");
}
