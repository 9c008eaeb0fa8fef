// Ownership of the records that travel through the collaboration facade's
// queues: bodies and parts move, and each reaches its last owner once.
#include "adapters/sdk_tasks.h"

#include "tests/unit/adapters/fake_sdk.h"

#include "kivosdk/sdkdefine/login_records.h"
#include "kivosdk/sdkdefine/roster_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using fakesdk::CountedBody;
using fakesdk::g_liveBodies;
using fakesdk::g_liveParts;

namespace {

TEST(SdkRecords, AMovedMessageLeavesItsSourceWithoutABodyAndFreesItOnce)
{
    // The counter is a global, so it is reset before any body is made; otherwise the counts would
    // depend on earlier tests.
    g_liveBodies = 0;
    {
        KivoSdk::st_msg_base source;
        source.cmd = 9004;
        source.id = "id-1";
        source.SetResult(std::make_unique<CountedBody>(9));
        // The raw address is kept to show that the same body arrives in the task, not a copy of
        // it.
        KivoSdk::IReBase* body = source.record.get();
        WSdk::WcbTask<KivoSdk::st_msg_base> task(WSdk::kEventMessage, std::move(source));
        // The source is read after the move on purpose: its pointer must be null, or the body
        // would have two owners.
        EXPECT_EQ(source.record, nullptr);
        EXPECT_EQ(task.payload.record.get(), body);
        EXPECT_EQ(task.payload.cmd, 9004);
        EXPECT_EQ(task.payload.id, "id-1");
        KivoSdk::st_msg_base next = std::move(task.payload);
        EXPECT_EQ(task.payload.record, nullptr);
        // Two moves later there is still a single body, now held by next.
        EXPECT_EQ(g_liveBodies.load(), 1);
    }
    EXPECT_EQ(g_liveBodies.load(), 0);
}

TEST(SdkRecords, AQueuedSendOwnsThePartsOfItsMessage)
{
    g_liveParts = 0;
    {
        KivoSdk::SendSruct message = fakesdk::MessageWithParts("m", 3);
        message.peer_uid = "u";
        // Held through the base type, so the reset below has to reach the parts without knowing
        // the payload type.
        std::unique_ptr<WSdk::SdBase> task
            = std::make_unique<WSdk::SdTask<KivoSdk::SendSruct>>(WSdk::kTaskSend, std::move(message));
        EXPECT_TRUE(message.parts.empty());
        auto& queued = static_cast<WSdk::SdTask<KivoSdk::SendSruct>&>(*task).payload;
        EXPECT_EQ(queued.parts.size(), 3u);
        EXPECT_EQ(queued.peer_uid, "u");
        EXPECT_EQ(g_liveParts.load(), 3);

        KivoSdk::MultiSendSruct multi;
        multi.parts.Append(std::make_unique<fakesdk::CountedPart>());
        multi.AddRecipient("a", "c", "n", 1);
        WSdk::SdTask<KivoSdk::MultiSendSruct> multiTask(WSdk::kTaskMultiSend, std::move(multi));
        EXPECT_TRUE(multi.parts.empty());
        EXPECT_EQ(multiTask.payload.Recipients().size(), 1u);
        // The three parts of the first message plus the one of the multi-send.
        EXPECT_EQ(g_liveParts.load(), 4);
        task.reset(); // through the base's virtual destructor
        // Dropping the first task frees its three parts at once and leaves the multi-send's part
        // alone: 4 - 3 = 1.
        EXPECT_EQ(g_liveParts.load(), 1);
    }
    EXPECT_EQ(g_liveParts.load(), 0);
}

TEST(SdkRecords, ALoginRecordGivesTheReaderItsFiveBaseFields)
{
    KivoSdk::st_log fresh;
    EXPECT_EQ(fresh.charset, "utf-8");
    EXPECT_EQ(fresh.reserved, -1);
    EXPECT_EQ(fresh.appid, "corvana_conf");

    KivoSdk::st_loginfo info;
    info.logname = "alice";
    info.passwd = "pw";
    // These values differ from the defaults checked above, so a field that the assignment skipped
    // would show.
    info.charset = "gbk";
    info.reserved = 4;
    info.appid = "app";
    info.uid = "u1";
    info.authsid = "sid";
    KivoSdk::st_log log;
    log = info;
    EXPECT_EQ(log.logname, "alice");
    EXPECT_EQ(log.passwd, "pw");
    EXPECT_EQ(log.charset, "gbk");
    EXPECT_EQ(log.reserved, 4);
    EXPECT_EQ(log.appid, "app");

    WSdk::LoginSt status;
    EXPECT_EQ(status.result, 0);
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(status.text.empty());
}

TEST(SdkRecords, CopiesOfARosterItemAreDeepAndGoInAnyOrder)
{
    auto original = std::make_unique<KivoSdk::StRtUser>();
    original->uid = "u1";
    original->AddDept({ "d1", "c1", "Sales", 1, "/d1/", { { "d1", "c1", "Sales" } } });
    auto copy = std::make_unique<KivoSdk::StRtUser>(*original);
    KivoSdk::StRtUser assigned;
    assigned = *copy;
    // Each source is destroyed before its copy is read: original before copy, then copy before
    // assigned. A shallow copy would leave the later reads on freed departments.
    original.reset();
    ASSERT_EQ(copy->depts.size(), 1u);
    EXPECT_EQ(copy->depts[0].pathitems[0].name, "Sales");
    copy.reset();
    EXPECT_EQ(assigned.uid, "u1");
    EXPECT_EQ(assigned.depts[0].name, "Sales");

    KivoSdk::StRtDept dept;
    dept.did = "d1";
    dept.AddDept({ "d0", "c1", "Root", 0, "/d0/", {} });
    KivoSdk::StRtDept deptCopy = dept;
    // Overwriting the source with an empty department must not reach the copy, which keeps its one
    // entry.
    dept = KivoSdk::StRtDept {};
    EXPECT_EQ(deptCopy.depts.size(), 1u);
    EXPECT_EQ(deptCopy.GetType(), 6);
}

} // namespace
