// The seams as bin/Velmora fills them, in this process: what the login
// window's close reaches through its media seam. The peer-connection factory
// is made once per process, so the case runs in a child of its own.
#include "program_seams.h"

#include "login/meeting_seam.h"
#include "owt/sdk/base/peerconnectiondependencyfactory.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using owt::base::PeerConnectionDependencyFactory;

// A child's verdict; _exit skips the destructors of threads that still run.
[[noreturn]] void ExitWith(bool ok) { _exit(ok ? 0 : 1); }

TEST(ProgramSeamsDeathTest, TheLoginWindowsMediaReleaseLetsThePeerConnectionFactoriesGo)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* factory = PeerConnectionDependencyFactory::Get();
            // Before the program fills it, the seam reaches nothing.
            ReleaseMediaFactories();
            const bool keptWhileEmpty = factory->normal_factory() && factory->shared_factory();
            FillProgramSeams();
            ReleaseMediaFactories();
            // The custom factory stays, as the layer's release leaves it.
            ExitWith(keptWhileEmpty && !factory->normal_factory() && !factory->shared_factory() && factory->custom_factory());
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
