// The observer base as the SDK facade calls it: through WSdk::ICallBack.
#include "app/kivo_callback.h"

#include "kivosdk/sdkdefine/notify_records.h"
#include "tests/support/capture.h"
#include "tests/support/vtable_slot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The shape of the login model: a KivoCallBack with state of its own.
class Observer final : public KivoCallBack {
public:
    explicit Observer(bool* destroyed)
        : m_destroyed(destroyed)
    {
    }
    // Writes through the caller's pointer, so the flag must outlive the observer. It is the sign
    // that the derived destructor ran.
    ~Observer() override { *m_destroyed = true; }
    // Counting instead of writing shows that a call through the interface lands in the derived
    // class.
    void OnMeetingGroupNotify(KivoSdk::IReBase*) override { ++meetingNotices; }

    int meetingNotices { 0 };

private:
    bool* m_destroyed;
    // The vector also owns heap memory, so skipping this class's destructor would leak as well as
    // leave the flag unset.
    std::vector<std::string> m_padding { "makes the object larger than its bases" };
};

// Answers with whatever type number it is given, so the operations can be fed any record type
// without building a real record.
class AnyRecord final : public KivoSdk::IReBase {
public:
    explicit AnyRecord(int32_t type)
        : m_type(type)
    {
    }
    int32_t GetType() const override { return m_type; }

private:
    int32_t m_type;
};

TEST(KivoCallBack, SevenOperationsWriteTheirNameAndTheOthersNothing)
{
    bool destroyed = false;
    Observer observer(&destroyed);
    // The calls go through the interface pointer and so through virtual dispatch, as the facade's
    // do.
    WSdk::ICallBack* callback = &observer;
    WSdk::LoginSt status { 1, 0, "" };
    KivoSdk::StPowerApply apply;
    using Call = std::function<void(KivoSdk::IReBase*)>;
    // Every call takes a record so that one loop can drive all rows. Operations with another
    // argument type, or none, ignore it and simply make the same call in each round.
    struct Row {
        const char* name;
        Call call;
        const char* text;
    } rows[] = {
        { "OnLogin", [&](KivoSdk::IReBase*) { callback->OnLogin(&status); }, "" },
        { "OnConnectStatus", [&](KivoSdk::IReBase*) { callback->OnConnectStatus(&status); }, "" },
        { "OnReservedStatus", [&](KivoSdk::IReBase*) { callback->OnReservedStatus(&status); }, "" },
        { "OnReadMessage", [&](KivoSdk::IReBase* r) { callback->OnReadMessage(r); }, "OnReadMessage.\n" },
        { "OnReadMessageReply", [&](KivoSdk::IReBase* r) { callback->OnReadMessageReply(r); }, "OnReadMessageReply.\n" },
        { "OnReadGpAction", [&](KivoSdk::IReBase* r) { callback->OnReadGpAction(r); }, "OnReadGpAction.\n" },
        { "OnReadPowerApply", [&](KivoSdk::IReBase*) { callback->OnReadPowerApply(&apply); }, "OnReadPowerApply.\n" },
        { "OnReadGpInfo", [&](KivoSdk::IReBase* r) { callback->OnReadGpInfo(r); }, "OnReadGpInfo.\n" },
        { "OnKickedOut", [&](KivoSdk::IReBase* r) { callback->OnKickedOut(r); }, "OnKickedOut.\n" },
        { "OnRequestHistory", [&](KivoSdk::IReBase* r) { callback->OnRequestHistory(r); }, "" },
        { "OnFixGroupToAllMessageNotify", [&](KivoSdk::IReBase* r) { callback->OnFixGroupToAllMessageNotify(r); }, "" },
        { "OnDocShareStartNotify", [&](KivoSdk::IReBase* r) { callback->OnDocShareStartNotify(r); }, "" },
        { "OnDocShareEndNotify", [&](KivoSdk::IReBase* r) { callback->OnDocShareEndNotify(r); }, "" },
        { "OnDocShareAction", [&](KivoSdk::IReBase* r) { callback->OnDocShareAction(r); }, "" },
        { "OnDocShareFileStatus", [&](KivoSdk::IReBase* r) { callback->OnDocShareFileStatus(r); }, "" },
        { "OnGroupOwnerResult", [&](KivoSdk::IReBase* r) { callback->OnGroupOwnerResult(r); }, "" },
        { "OnNetBreak", [&](KivoSdk::IReBase*) { callback->OnNetBreak(); }, "OnNetBreak.\n" },
    };
    // Whatever the record holds, or none at all, the text is the same.
    AnyRecord records[] = { AnyRecord(0), AnyRecord(5), AnyRecord(65337) };
    // One null and three records make four arguments for each row. The pointers stay valid because
    // the records sit in a fixed array.
    std::vector<KivoSdk::IReBase*> arguments { nullptr };
    for (AnyRecord& record : records)
        arguments.push_back(&record);
    for (const Row& row : rows) {
        for (KivoSdk::IReBase* argument : arguments) {
            // A fresh capture for each call keeps one operation's text out of the next comparison.
            // Comparing the whole output also catches a doubled line or a missing line break.
            testsupport::OutputCapture capture;
            row.call(argument);
            EXPECT_EQ(capture.Stdout(), row.text) << row.name;
            EXPECT_EQ(capture.Debug(), "") << row.name;
        }
    }
    // Kept out of the table because Observer overrides it, so it would say nothing about the
    // base's output. Null is fine here, as the override ignores its argument.
    callback->OnMeetingGroupNotify(nullptr);
    EXPECT_EQ(observer.meetingNotices, 1);
    EXPECT_FALSE(destroyed);
}

TEST(KivoCallBack, DeletingThroughTheInterfaceRunsEveryDestructor)
{
    bool destroyed = false;
    // Created with plain new because deleting through the base pointer is what is being tested. It
    // works only while the interface's destructor is virtual.
    WSdk::ICallBack* callback = new Observer(&destroyed);
    EXPECT_FALSE(callback->m_autoDelete);
    // Under the address sanitizer a delete that misses the derived part is reported.
    delete callback;
    EXPECT_TRUE(destroyed);
}

TEST(KivoCallBack, AddsNoSlotAndKeepsTheInterfacesOrder)
{
    // Two slots for the destructor, then the operations in the interface's order.
    struct Row {
        const char* name;
        int slot;
    } rows[] = {
        { "OnLogin", VtableSlot(&KivoCallBack::OnLogin) },
        { "OnReserved", VtableSlot(&KivoCallBack::OnReserved) },
        { "OnReadMessage", VtableSlot(&KivoCallBack::OnReadMessage) },
        { "OnReadPowerApply", VtableSlot(&KivoCallBack::OnReadPowerApply) },
        { "OnMeetingGroupNotify", VtableSlot(&KivoCallBack::OnMeetingGroupNotify) },
        { "OnNetBreak", VtableSlot(&KivoCallBack::OnNetBreak) },
    };
    // Matched to the rows by index, so both lists must change together. The destructor's pair
    // takes slots 0 and 1, which puts OnLogin at 2. Code built against the interface calls by slot
    // number: one operation inserted before OnNetBreak would push it from 19 to 20 and fail here.
    const int expected[] = { 2, 4, 5, 8, 18, 19 };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i].slot, expected[i]) << rows[i].name;
    // An override shares the slot of the function it overrides. Should a signature drift apart
    // from the interface's, the method would get a new slot behind the inherited ones and the two
    // numbers would differ.
    EXPECT_EQ(VtableSlot(&KivoCallBack::OnReadMessage), VtableSlot(&WSdk::ICallBack::OnReadMessage));
    EXPECT_EQ(VtableSlot(&KivoCallBack::OnNetBreak), VtableSlot(&WSdk::ICallBack::OnNetBreak));
}

} // namespace
