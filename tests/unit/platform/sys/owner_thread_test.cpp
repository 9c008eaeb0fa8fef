#include "platform/sys/owner_thread.h"

#include "platform/sys/event.h"
#include "platform/sys/output.h"
#include "platform/sys/thread.h"
#include "tests/support/owner_checks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

using testsupport::OwnerViolationRecorder;

void OnOtherThread(const std::function<void()>& fn)
{
    std::thread other(fn);
    other.join();
}

class OwnerThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!sys::kOwnerChecks)
            GTEST_SKIP() << "owner-thread checks are built into debug and test builds only";
    }
    OwnerViolationRecorder violations;
};

void CheckedOperation(const sys::OwnerThread& owner) { owner.Check(); }

TEST_F(OwnerThreadTest, OnlyACallFromAnotherThreadIsReported)
{
    sys::OwnerThread owner;
    EXPECT_EQ(owner.Owner(), sys::CurrentThreadId());
    CheckedOperation(owner);
    EXPECT_EQ(violations.Count(), 0u);

    uint32_t otherId = 0;
    OnOtherThread([&] {
        otherId = sys::CurrentThreadId();
        CheckedOperation(owner);
    });
    auto seen = violations.All();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].where.find("CheckedOperation"), std::string::npos) << seen[0].where;
    EXPECT_EQ(seen[0].owner, sys::CurrentThreadId());
    EXPECT_EQ(seen[0].caller, otherId);
    EXPECT_FALSE(seen[0].overlap);
}

TEST_F(OwnerThreadTest, BindingHandsTheObjectOverAndUnboundAcceptsAnyThread)
{
    sys::OwnerThread loose { sys::OwnerThread::Unbound {} };
    OnOtherThread([&] { loose.Check(); });
    loose.Check();
    EXPECT_EQ(violations.Count(), 0u);

    // The first BindOrCheck takes it; later ones from elsewhere are reported.
    OnOtherThread([&] { loose.BindOrCheck(); });
    loose.BindOrCheck();
    EXPECT_EQ(violations.Count(), 1u);

    loose.Bind();
    loose.Check();
    OnOtherThread([&] { loose.Check(); });
    EXPECT_EQ(violations.Count(), 2u);
    loose.Unbind();
    OnOtherThread([&] { loose.Check(); });
    EXPECT_EQ(violations.Count(), 2u);

    // A copy belongs to the thread that made it.
    sys::OwnerThread mine;
    OnOtherThread([&] {
        sys::OwnerThread copy(mine);
        copy.Check();
    });
    EXPECT_EQ(violations.Count(), 2u);
}

TEST_F(OwnerThreadTest, OverlapCheckReportsOnlyCallsThatOverlap)
{
    sys::OverlapCheck record;
    {
        sys::OverlapCheck::Scope outer(record);
        sys::OverlapCheck::Scope nested(record); // the same thread may nest
    }
    OnOtherThread([&] { sys::OverlapCheck::Scope later(record); }); // one after the other
    EXPECT_EQ(violations.Count(), 0u);

    sys::Event inside(true, false);
    sys::Event release(true, false);
    std::thread holder([&] {
        sys::OverlapCheck::Scope scope(record);
        inside.Set();
        release.Wait(10000);
    });
    ASSERT_EQ(inside.Wait(10000), sys::kWaitObject0);
    {
        sys::OverlapCheck::Scope clash(record);
    }
    release.Set();
    holder.join();
    auto seen = violations.All();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].overlap);
    EXPECT_EQ(seen[0].caller, sys::CurrentThreadId());
    // The record is free again once the holder has left.
    {
        sys::OverlapCheck::Scope after(record);
    }
    EXPECT_EQ(violations.Count(), 1u);
}

#if defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(OwnerThreadDeathTest, ATestBuildStopsAtTheFirstWrongThreadCall)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    sys::OwnerThread owner;
    EXPECT_DEATH(OnOtherThread([&] { CheckedOperation(owner); }),
        "owner-thread check: .*CheckedOperation.* called on thread [0-9]+, owner thread [0-9]+");
}
#endif

} // namespace
