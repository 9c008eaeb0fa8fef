/*
 * Exercises a message bus that delivers a topic's calls to listeners on their own threads, first
 * its type names, signature matching and text conversions, then live traffic between threads. The
 * fixture owns one bus, the recorders for message boxes and printed output, and the worker threads
 * a test spawns. Tests register listeners by running a job on the thread that shall own them,
 * since the bus files a listener under the thread that registers it. They then post or call, flush
 * the workers' queues, and compare what a shared journal, the recorded boxes and the listener maps
 * hold. Events used as gates keep a worker busy where a test needs a fixed order between threads.
 */
#include "uilib/base/bus.h"
#include "uilib/base/bus_call.h"
#include "uilib/base/bus_subscriptions.h"

#include "platform/sys/thread.h"
#include "tests/support/bus_thread.h"
#include "tests/support/capture.h"
#include "tests/support/owner_checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace busnames {
// Sits in a named namespace so the type-name test has a qualified name to expect, both bare and
// inside a shared_ptr; its one int gives the expected size of 4.
struct Record {
    int a { 0 };
};
} // namespace busnames

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Start of the text the bus shows on a signature mismatch; the tests append the topic and a
// closing "]" to get the full expected text, and check the prefix alone where the topic is cut.
constexpr const char* kMismatchPrefix = "调用与监听参数不匹配请检查参数信息\r\nEvent:[";

using testsupport::BusThread;

// What listeners saw, from any thread.
class Journal {
public:
    // Stores the id of the calling thread with the text, so a listener that journals also proves
    // which thread ran it.
    void Add(const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ what, sys::CurrentThreadId() });
    }
    struct Call {
        std::string what;
        uint32_t thread;
    };
    // Returns a copy made under the lock, so a test can walk the result while listeners on other
    // threads still add to the journal.
    std::vector<Call> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Takes no lock itself because Calls() does; std::mutex is not recursive, so locking here as
    // well would be an error.
    std::vector<std::string> Whats()
    {
        std::vector<std::string> out;
        for (const Call& c : Calls())
            out.push_back(c.what);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// A listening object of the kind windows and services are.
class Probe {
public:
    // The journal is borrowed, not owned, so it must outlive the probe and any delivery still
    // running on it. The tests declare the journal first for that reason.
    Probe(Journal* journal, std::string tag)
        : m_journal(journal)
        , m_tag(std::move(tag))
    {
    }
    // Joins tag, text and number with colons: tag "UiThread" with "hello" and 1 gives
    // "UiThread:hello:1". The tag in front lets a test tell apart probes that share one journal.
    void OnText(const std::string& text, int n) { m_journal->Add(m_tag + ":" + text + ":" + std::to_string(n)); }
    void OnInt(int value) { m_journal->Add(m_tag + ":int:" + std::to_string(value)); }
    void OnNothing() { m_journal->Add(m_tag + ":nothing"); }
    // Writes nothing to the journal, so the answer the caller receives is the evidence that this
    // ran; tag "a" and key "k" give "a=k".
    std::string Answer(const std::string& key) { return m_tag + "=" + key; }

    // Registrations made through this record hold a raw pointer to the probe, so they have to be
    // gone before the probe is; tests either call UnlistenAll or rely on the record dropping its
    // listeners when it is destroyed.
    StBusSubscriptions subs;

private:
    Journal* m_journal;
    std::string m_tag;
};

// Stands in for the settings store on "NdbThread": reads answer with the stored text.
class NdbStandIn {
public:
    // Has to run on the thread that shall serve the store, because that thread becomes the owner
    // of both listeners. They keep a raw pointer to this object, so Drop must run before it goes
    // away.
    void Register(CxBus* bus)
    {
        m_subs.Listen(bus, "event/ndb/read", &NdbStandIn::Read, this);
        m_subs.Listen(bus, "event/ndb/save", &NdbStandIn::Save, this);
    }
    void Drop() { m_subs.UnlistenAll(); }

private:
    // An unknown key reads as an empty text, and operator[] also inserts it, so a read can change
    // the map too.
    std::string Read(const std::string& key) { return m_values[key]; }
    void Save(const std::string& key, const std::string& value) { m_values[key] = value; }

    // Needs no lock: Read and Save are both registered by the same thread and therefore both run
    // on it.
    std::map<std::string, std::string> m_values;
    StBusSubscriptions m_subs;
};

// Members are destroyed in reverse order: the worker threads go first, then the bus they use, then
// the recorders. Objects local to a test body are gone before any of these, so a probe destroyed
// at the end of a test still finds its worker and the bus in place.
class BusTest : public ::testing::Test {
protected:
    // The returned reference stays valid when later calls grow the vector, because the vector
    // holds pointers and the BusThread objects themselves do not move. The thread has started by
    // the time this returns.
    BusThread& Spawn(const std::string& name)
    {
        m_threads.push_back(std::make_unique<BusThread>(&bus, name));
        m_threads.back()->StartAndWait();
        return *m_threads.back();
    }
    // Every delivery queued so far has run.
    void Flush()
    {
        // RunHere returns after its job has run, and the empty job stands behind what was queued
        // before it. This covers the threads made by Spawn; one a test builds itself is not in the
        // list.
        for (auto& t : m_threads)
            t->RunHere([] {});
    }
    // The lookup runs as a job on t because FindListeners looks in the map of the calling thread.
    // A topic without a map entry gives null and so an empty result. No order of the ids is
    // promised, and callers compare values instead of trusting positions.
    std::vector<int> Ids(BusThread& t, const std::string& topic)
    {
        std::vector<int> ids;
        t.RunHere([&] {
            if (CxBusListenerMap* map = bus.FindListeners(topic))
                for (auto& [id, entry] : *map)
                    ids.push_back(id);
        });
        return ids;
    }
    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (auto& b : boxes.Boxes())
            texts.push_back(b.text);
        return texts;
    }

    // A mismatch or a time-out shows up here as a recorded box, so an empty list at the end of a
    // test means that neither was reported.
    testsupport::MessageBoxRecorder boxes;
    testsupport::OutputCapture out;
    CxSBus bus;

private:
    std::vector<std::unique_ptr<BusThread>> m_threads;
};

// Turns a parameter pack into the run-time list that the matcher compares, so a table row can
// spell a signature as Types<std::string, int>().
template <class... T>
StBusTypeList Types()
{
    StBusTypeList list;
    BusListenerTypeNames<T...>(list);
    return list;
}

// The fixed underlying type makes it as large as int, so a comparison by size alone would wrongly
// accept it for an int listener.
enum class Mode32 : int32_t { A, B };
// Has exactly the size of std::string on any library, which leaves the type name as the one thing
// that can tell the two apart.
struct Bytes32 {
    char bytes[sizeof(std::string)];
};

// Pins the exact spelling of each name, because the spelling is what gets compared between caller
// and listener. The expected sizes of 8 for a pointer and 16 for a shared_ptr assume a 64-bit
// build. A const reference and a plain value must give the same name, or a listener taking const
// std::string& would refuse a std::string.
TEST(BusTypes, NamesComeFromOneTrait)
{
    struct Row {
        StBusArgType type;
        std::string name;
        int32_t size;
    };
    const Row rows[] = {
        { BusArgTypeOf<int32_t>(), "int", 4 },
        { BusArgTypeOf<int64_t>(), "__int64", 8 },
        { BusArgTypeOf<bool>(), "bool", 1 },
        { BusArgTypeOf<uint16_t>(), "unsigned short", 2 },
        { BusArgTypeOf<const char*>(), "char const *", 8 },
        { BusArgTypeOf<std::string>(), "std::string", static_cast<int32_t>(sizeof(std::string)) },
        { BusArgTypeOf<const std::string&>(), "std::string", static_cast<int32_t>(sizeof(std::string)) },
        { BusArgTypeOf<busnames::Record>(), "busnames::Record", 4 },
        { BusArgTypeOf<std::shared_ptr<busnames::Record>>(), "std::shared_ptr<busnames::Record>", 16 },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.type.name, row.name);
        EXPECT_EQ(row.type.size, row.size) << row.name;
    }
    // Distinct types never share a name, even with one size.
    EXPECT_NE(BusArgTypeOf<long long>().name, BusArgTypeOf<int64_t>().name);
    // Both are 4 bytes, so without the sign in the name a negative int could arrive in an unsigned
    // parameter as a huge number.
    EXPECT_NE(BusArgTypeOf<uint32_t>().name, BusArgTypeOf<int32_t>().name);
}

// Lists match when they have equal length and the same type at each position. Most rows hold pairs
// of equal size, which shows that size is not enough.
TEST(BusTypes, MatchNeedsTheSameTypesAtEveryIndex)
{
    struct Row {
        StBusTypeList expected;
        StBusTypeList caller;
        bool match;
        const char* what;
    };
    // In the last row index 0 agrees and index 1 does not, so a check that stopped after the first
    // argument would pass it by mistake.
    const Row rows[] = {
        { Types<>(), Types<>(), true, "both empty" },
        { Types<const std::string&, int>(), Types<std::string, int>(), true, "const ref and value" },
        { Types<int>(), Types<int, int>(), false, "lengths differ" },
        { Types<int>(), Types<short>(), false, "16-bit for 32-bit" },
        { Types<int>(), Types<uint32_t>(), false, "same size, unsigned" },
        { Types<int>(), Types<float>(), false, "same size, float" },
        { Types<Mode32>(), Types<int>(), false, "same size, enum" },
        { Types<Bytes32>(), Types<std::string>(), false, "same size, another class" },
        { Types<std::string, int64_t>(), Types<std::string, int32_t>(), false, "second index" },
    };
    for (const Row& row : rows)
        EXPECT_EQ(BusArgTypesMatch(row.expected, row.caller), row.match) << row.what;
}

TEST(BusTypes, ValueConversions)
{
    // The default stands in for an empty text, not for an unreadable one: "" with default 1 gives
    // 1, while "abc" with the same default gives 0 further down.
    EXPECT_EQ(BusValueFromString<int>("", 1), 1);
    // Parsing skips leading blanks, takes the digits it finds and ignores the rest, so "12abc"
    // gives 12 and "  -7" gives -7.
    EXPECT_EQ(BusValueFromString<int>("12abc", 1), 12);
    EXPECT_EQ(BusValueFromString<int>("abc", 1), 0);
    EXPECT_EQ(BusValueFromString<int>("  -7", 1), -7);
    // A number too large for the type is clamped to its maximum, 2147483647 for a 32-bit int,
    // instead of wrapping round.
    EXPECT_EQ(BusValueFromString<int>("99999999999", 1), 2147483647);
    EXPECT_EQ(BusValueFromString<int64_t>("9000000000", 1), 9000000000LL);
    // Any non-zero number counts as true, so "2" does as well as "1".
    EXPECT_TRUE(BusValueFromString<bool>("2", false));
    EXPECT_FALSE(BusValueFromString<bool>("0", true));
    EXPECT_TRUE(BusValueFromString<bool>("", true));
    EXPECT_EQ(BusValueFromString<uint32_t>("5", 3u), 3u); // not a named type: the default
    EXPECT_EQ(BusValueFromString<std::string>("5", "d"), "d");

    EXPECT_EQ(BusValueToString(true), "1");
    EXPECT_EQ(BusValueToString(-5), "-5");
    EXPECT_EQ(BusValueToString(int64_t { 9000000000 }), "9000000000");
    EXPECT_EQ(BusValueToString("text"), "text");
    // A null C string has to come out as an empty text rather than be read.
    EXPECT_EQ(BusValueToString(static_cast<const char*>(nullptr)), "");
    // Types without a conversion give an empty text, which a reader cannot tell from an empty
    // string that was sent.
    EXPECT_EQ(BusValueToString(2.5), "");
    EXPECT_EQ(BusValueToString(uint16_t { 3 }), "");
}

// One probe per worker listens to both topics, and posts come from two threads that are not bus
// threads. Each post must reach all three workers, each on its own thread and in the order it was
// posted.
TEST_F(BusTest, PublishFromAnyThreadReachesEveryBusThreadOnItsOwnThread)
{
    BusThread* threads[] = { &Spawn("UiThread"), &Spawn("NdbThread"), &Spawn("JobThread") };
    Journal journal;
    std::vector<std::unique_ptr<Probe>> probes;
    for (BusThread* t : threads) {
        probes.push_back(std::make_unique<Probe>(&journal, t->GetName()));
        Probe* p = probes.back().get();
        // Registering inside the job makes t the owner; done directly here, the listeners would
        // belong to the test thread.
        t->RunHere([&] {
            p->subs.Listen(&bus, "event/id/test/fanout", &Probe::OnText, p);
            p->subs.Listen(&bus, "event/id/test/none", &Probe::OnNothing, p);
        });
    }

    std::string text = "hello";
    BusPost(&bus, "event/id/test/fanout", text, 1); // from the test thread, not a bus thread
    EXPECT_EQ(text, "hello");                        // a named argument is copied
    std::thread other([&] {
        BusPost(&bus, "event/id/test/fanout", "again", 2);
        BusPost(&bus, "event/id/test/none");
    });
    // Joining before the flush guarantees that the other thread's posts are already queued when
    // the empty jobs go in behind them.
    other.join();
    Flush();

    auto calls = journal.Calls();
    // Three messages times three workers.
    ASSERT_EQ(calls.size(), 9u);
    for (BusThread* t : threads) {
        std::vector<std::string> seen;
        for (auto& c : calls) {
            // Finding the prefix at position 0 selects this worker's entries. The order is
            // compared per worker, since the workers run side by side and their entries may
            // interleave.
            if (c.what.rfind(t->GetName() + ":", 0) == 0) {
                EXPECT_EQ(c.thread, t->GetThreadId()) << c.what;
                seen.push_back(c.what);
            }
        }
        const std::string n = t->GetName();
        EXPECT_EQ(seen, (std::vector<std::string> { n + ":hello:1", n + ":again:2", n + ":nothing" }));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(BusTest, CallFromUiThreadIsAnsweredByTheStoreThread)
{
    BusThread& ui = Spawn("UiThread");
    BusThread& ndb = Spawn("NdbThread");
    NdbStandIn store;
    ndb.RunHere([&] { store.Register(&bus); });

    std::string answer;
    // Starts as true so that the later false can only have come from the call.
    bool saved = true;
    ui.RunHere([&] {
        // The save is sent before the read from the same thread, so the store has the value when
        // the read arrives.
        BusSend(&bus, "event/ndb/save", std::string("audio/volume"), std::string("80"));
        answer = BusCall(&bus, "event/ndb/read", "audio/volume");
        saved = BusCall<bool>(&bus, "event/ndb/save", "other", std::string("1"));
    });
    EXPECT_EQ(answer, "80");
    EXPECT_EQ(BusValueFromString(answer, 0), 80);
    EXPECT_FALSE(saved); // the save listener has no result
    // The save whose result was false did run, and this call also shows that a thread outside the
    // bus can ask and get an answer.
    EXPECT_EQ(BusCall(&bus, "event/ndb/read", "other"), "1");
    EXPECT_TRUE(boxes.Boxes().empty());
    // The store is a local object, so its listeners are dropped on their own thread before it goes
    // out of scope.
    ndb.RunHere([&] { store.Drop(); });
}

TEST_F(BusTest, UnansweredCallReturnsEmptyAfterTheTimeOut)
{
    BusThread& t = Spawn("JobThread");
    // Shortened so that a call nobody answers ends after 50 ms instead of the default wait.
    bus.SetCallTimeoutMs(50);
    auto start = Clock::now();
    EXPECT_EQ(BusCall(&bus, "event/id/test/nobody", 1), "");
    EXPECT_GE(Clock::now() - start, 50ms);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "event time out!");
    EXPECT_EQ(boxes.Boxes()[0].caption, "");
    EXPECT_EQ(boxes.Boxes()[0].flags, sys::kMbOk);

    // A call whose only listener lives on the calling thread cannot be served
    // while that thread waits; the listener runs afterwards and its answer is dropped.
    Journal journal;
    Probe probe(&journal, "self");
    // Any value but the empty one will do: it proves that the call overwrote the text with an
    // empty answer.
    std::string answer = "unset";
    t.RunHere([&] {
        probe.subs.Listen(&bus, "event/id/test/self", &Probe::Answer, &probe);
        answer = BusCall(&bus, "event/id/test/self", std::string("k"));
    });
    // The delivery that could not run during the wait is still queued; this lets it run while the
    // probe is alive.
    Flush();
    EXPECT_EQ(answer, "");
    // One box from the call without a listener and one from the call to the thread's own listener.
    EXPECT_EQ(boxes.Boxes().size(), 2u);
    t.RunHere([&] { probe.subs.UnlistenAll(); });
}

// Holds the listener at a gate until the caller has given up, then lets it finish. The answer must
// go nowhere, and it must not cause a second box.
TEST_F(BusTest, LateAnswerAfterTheTimeOutIsDropped)
{
    BusThread& t = Spawn("JobThread");
    bus.SetCallTimeoutMs(50);
    auto gate = sys::MakeEvent(true, false);
    struct Slow {
        sys::EventPtr gate;
        StBusSubscriptions subs;
        std::string Answer(const std::string&)
        {
            gate->Wait(sys::kInfinite);
            return "late";
        }
    };
    auto slow = std::make_unique<Slow>();
    slow->gate = gate;
    t.RunHere([&] { slow->subs.Listen(&bus, "event/id/test/slow", &Slow::Answer, slow.get()); });
    EXPECT_EQ(BusCall(&bus, "event/id/test/slow", "k"), "");
    gate->Set(); // the listener now writes into a package its caller has let go
    Flush();
    // Runs after the flush, so Answer has returned and the object is not deleted while a call is
    // still inside it; on the owner thread its registration can be removed directly.
    t.RunHere([&] { slow.reset(); });
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { "event time out!" });
}

// Two listeners answer the same call and the one called first wins. The order is by id, and ids
// are not assumed to grow with each registration, so the expected answer is worked out from the
// ids found.
TEST_F(BusTest, FirstAnswerIsKept)
{
    BusThread& t = Spawn("JobThread");
    Journal journal;
    Probe a(&journal, "a"), b(&journal, "b");
    t.RunHere([&] { a.subs.Listen(&bus, "event/id/test/answer", &Probe::Answer, &a); });
    // Read while only a is registered, so the single id must be its own; after b joins, the other
    // id is b's.
    std::vector<int> ids = Ids(t, "event/id/test/answer");
    t.RunHere([&] { b.subs.Listen(&bus, "event/id/test/answer", &Probe::Answer, &b); });
    int idA = ids.at(0);
    std::vector<int> both = Ids(t, "event/id/test/answer");
    int idB = both.at(0) == idA ? both.at(1) : both.at(0);
    // With idA 3 and idB 5 the caller gets "a=k"; with the ids the other way round it gets "b=k".
    std::string first = idA < idB ? "a=k" : "b=k";
    EXPECT_EQ(BusCall(&bus, "event/id/test/answer", "k"), first);
    t.RunHere([&] {
        a.subs.UnlistenAll();
        b.subs.UnlistenAll();
    });
}

TEST_F(BusTest, TypeMismatchShowsTheBoxAndReleasesTheCallerAtOnce)
{
    BusThread& t = Spawn("JobThread");
    Journal journal;
    Probe probe(&journal, "p");
    t.RunHere([&] { probe.subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, &probe); });

    auto start = Clock::now();
    EXPECT_EQ(BusCall(&bus, "event/id/test/int", std::string("abc")), "");
    // Far below the full time-out, so a pass means the refusal itself released the caller.
    EXPECT_LT(Clock::now() - start, 5s); // the call time-out is the full 10 s here
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, std::string(kMismatchPrefix) + "event/id/test/int]");
    EXPECT_EQ(boxes.Boxes()[0].caption, "总线消息错误");

    // Same size is not the same type: each of these is refused with one box.
    BusPost(&bus, "event/id/test/int", 5u);
    BusPost(&bus, "event/id/test/int", 5.0f);
    BusPost(&bus, "event/id/test/int", short { 5 });
    BusPost(&bus, "event/id/test/int", Mode32::B);
    BusPost(&bus, "event/id/test/int", 5, 6);
    BusPost(&bus, "event/id/test/int", int64_t { 5 });
    BusPost(&bus, "event/id/test/int", 5); // the one that fits
    Flush();
    // One box from the refused call and six from the refused posts; the last post fits and adds
    // none.
    EXPECT_EQ(boxes.Boxes().size(), 7u);
    EXPECT_EQ(journal.Whats(), std::vector<std::string> { "p:int:5" });

    // A topic too long for the text is cut, never in the middle of a character.
    std::string topic = "event/" + std::string(60, 'x') + std::string(40, '\xE4');
    // Appends 100 three-byte characters. With the 106 bytes before them the topic is 406 bytes
    // long, well over the 199 the whole message may take.
    for (size_t i = 0; i + 2 < 300; i += 3)
        topic += "\xE6\x80\xBB";
    t.RunHere([&] { probe.subs.Listen(&bus, topic, &Probe::OnInt, &probe); });
    BusPost(&bus, topic, std::string("x"));
    Flush();
    std::string cut = boxes.Boxes().back().text;
    EXPECT_LE(cut.size(), 199u);
    EXPECT_EQ(cut.rfind(kMismatchPrefix, 0), 0u);
    t.RunHere([&] { probe.subs.UnlistenAll(); });
}

// A callable gets the same signature check as a member function, but when it runs it does not wake
// a caller who waits. A post therefore works normally, while a send delivers its message and still
// ends in the time-out.
TEST_F(BusTest, PlainCallableListenerIsCheckedButDoesNotReleaseACaller)
{
    BusThread& t = Spawn("UiThread");
    // The send below waits out the whole time, so it is kept short.
    bus.SetCallTimeoutMs(50);
    Journal journal;
    StBusSubscriptions subs;
    t.RunHere([&] {
        subs.Listen(&bus, "event/id/test/callable",
            [&journal](const std::string& s, bool b) { journal.Add(s + (b ? ":1" : ":0")); });
    });
    BusPost(&bus, "event/id/test/callable", std::string("down"), true);
    // One int against a listener for a string and a bool: refused with a box, and the journal
    // keeps its single entry.
    BusPost(&bus, "event/id/test/callable", 1);
    Flush();
    EXPECT_EQ(journal.Whats(), std::vector<std::string> { "down:1" });
    EXPECT_EQ(BoxTexts(), std::vector<std::string> { std::string(kMismatchPrefix) + "event/id/test/callable]" });
    BusSend(&bus, "event/id/test/callable", std::string("sent"), false);
    Flush();
    // The handler did run; the time-out box that follows concerns the waiting sender, not the
    // delivery.
    EXPECT_EQ(journal.Whats().back(), "sent:0");
    EXPECT_EQ(BoxTexts().back(), "event time out!");
    t.RunHere([&] { subs.UnlistenAll(); });
}

// The remover has to block until the owner has taken the listeners out, because after UnlistenAll
// returns the caller may destroy the object they point to.
TEST_F(BusTest, RemovalFromAnotherThreadIsPostedToTheOwnerAndWaitedFor)
{
    testsupport::OwnerViolationRecorder violations; // any thread may drop a record's listeners
    BusThread& t = Spawn("UiThread");
    Journal journal;
    Probe probe(&journal, "p");
    t.RunHere([&] { probe.subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, &probe); });

    auto gate = sys::MakeEvent(true, false);
    // The job keeps its own copy of the event pointer, so the event lives as long as the job needs
    // it.
    t.PostJob([gate] { gate->Wait(sys::kInfinite); }); // the owner is busy
    auto returned = sys::MakeEvent(true, false);
    std::thread remover([&] {
        probe.subs.UnlistenAll();
        returned->Set();
    });
    EXPECT_EQ(returned->Wait(100), sys::kWaitTimeout); // it waits for the owner
    gate->Set();
    // Once the gate opens the owner reaches the removal job, and the remover comes back well
    // within the limit.
    EXPECT_EQ(returned->Wait(5000), sys::kWaitObject0);
    remover.join();
    EXPECT_TRUE(Ids(t, "event/id/test/int").empty());
    EXPECT_EQ(probe.subs.Size(), 0u);
    // Nothing printed means the removal did not hit its own time-out.
    EXPECT_EQ(out.Stdout(), "");
    EXPECT_EQ(violations.Count(), 0u);
}

// Calls on one record must not overlap, whatever threads make them.
TEST_F(BusTest, OverlappingCallsOnOneSubscriptionRecordAreCaught)
{
    // Without the checks no violation would be recorded and the count below could not be met.
    if (!sys::kOwnerChecks)
        GTEST_SKIP() << "owner-thread checks are built into debug and test builds only";
    testsupport::OwnerViolationRecorder violations;
    BusThread& t = Spawn("UiThread");
    Journal journal;
    Probe probe(&journal, "p");
    t.RunHere([&] { probe.subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, &probe); });

    auto gate = sys::MakeEvent(true, false);
    auto busy = sys::MakeEvent(true, false);
    t.PostJob([gate, busy] {
        busy->Set();
        // A limited wait, so the worker comes free again even if the test stops early and does not
        // open the gate.
        gate->Wait(10000);
    }); // the owner is busy: the removal waits
    // The blocking job must have left the queue first; otherwise it could be the one pending job
    // counted below, and the intruder might start before the removal does.
    ASSERT_EQ(busy->Wait(10000), sys::kWaitObject0);
    std::thread remover([&] { probe.subs.UnlistenAll(); });
    // The removal job is queued once UnlistenAll is inside its wait.
    for (int i = 0; i < 10000 && t.PendingJobs() < 1; ++i)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(t.PendingJobs(), 1u);
    // The topic was not registered on purpose: what gets recorded is that two calls are inside one
    // record at once, whatever they would remove. The join before the gate opens shows that the
    // second call does not wait for the first.
    std::thread intruder([&] { probe.subs.Unlisten("event/id/other"); });
    intruder.join();
    gate->Set();
    remover.join();
    auto seen = violations.All();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].overlap);
    EXPECT_NE(seen[0].where.find("StBusSubscriptions::Unlisten"), std::string::npos) << seen[0].where;
    EXPECT_TRUE(Ids(t, "event/id/test/int").empty());
}

// When the owner is too busy, the removal gives up waiting, but the listener must count as dead
// from then on. Otherwise the delivery already queued would call into a deleted probe.
TEST_F(BusTest, RemovalThatTimedOutStillStopsEveryCall)
{
    BusThread& t = Spawn("UiThread");
    bus.SetRemoveTimeoutMs(50);
    Journal journal;
    auto probe = std::make_unique<Probe>(&journal, "p");
    Probe* p = probe.get();
    t.RunHere([&] { p->subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, p); });

    auto gate = sys::MakeEvent(true, false);
    t.PostJob([gate] { gate->Wait(sys::kInfinite); });
    BusPost(&bus, "event/id/test/int", 1); // queued before the removal
    probe->subs.UnlistenAll();             // gives up after 50 ms
    // The exact text tells that the wait was given up, so the rest of the test really covers the
    // timed-out path.
    EXPECT_EQ(out.Stdout(), " ThrSelfRemove wait too long,we stop\r\n");
    probe.reset(); // the object is gone before its owner reaches the queued delivery
    gate->Set();
    Flush();
    EXPECT_TRUE(journal.Calls().empty());
    // The entry also leaves the map once the owner is free again, although nobody waits for that
    // any more.
    EXPECT_TRUE(Ids(t, "event/id/test/int").empty());
}

TEST_F(BusTest, SubscriptionsDropAllTheirListenersWhenTheyEnd)
{
    BusThread& t = Spawn("UiThread");
    const char* topics[] = { "event/id/a", "event/id/b", "event/id/c" };
    // Destroying on the owner thread removes the listeners directly; destroying on the test thread
    // has to go through the owner. Both must leave nothing behind.
    for (bool onOwnerThread : { true, false }) {
        Journal journal;
        auto probe = std::make_unique<Probe>(&journal, "p");
        t.RunHere([&] {
            for (const char* topic : topics)
                probe->subs.Listen(&bus, topic, &Probe::OnInt, probe.get());
        });
        EXPECT_EQ(probe->subs.Size(), 3u);
        if (onOwnerThread)
            t.RunHere([&] { probe.reset(); });
        else
            probe.reset();
        for (const char* topic : topics) {
            EXPECT_TRUE(Ids(t, topic).empty()) << topic << " " << onOwnerThread;
            // An int fits OnInt, so a listener left behind would write to the journal instead of
            // being refused.
            BusPost(&bus, topic, 1);
        }
        Flush();
        EXPECT_TRUE(journal.Calls().empty());
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Follows one record through double registration, removal by topic and the replacing mode. The
// trailing tab makes a different topic, which shows that names are compared as they stand, without
// trimming.
TEST_F(BusTest, SubscriptionRecordKeepsTopicsApartAndOnePerTopic)
{
    BusThread& t = Spawn("UiThread");
    Journal journal;
    Probe probe(&journal, "p");
    Probe second(&journal, "q");
    EXPECT_FALSE(probe.subs.IsOnePerTopic());
    EXPECT_EQ(probe.subs.Size(), 0u);
    t.RunHere([&] {
        probe.subs.Listen(&bus, "event/id/gp/regainhost", &Probe::OnInt, &probe);
        probe.subs.Listen(&bus, "event/id/gp/regainhost", &Probe::OnInt, &probe);
        probe.subs.Listen(&bus, "event/id/gp/regainhost\t", &Probe::OnInt, &probe);
    });
    BusPost(&bus, "event/id/gp/regainhost", 1);
    Flush();
    EXPECT_EQ(journal.Whats().size(), 2u); // listening twice runs the handler twice

    // Removes both registrations of the topic at once, so the size falls from 3 to 1 and the tab
    // topic stays.
    t.RunHere([&] { probe.subs.Unlisten("event/id/gp/regainhost"); });
    EXPECT_EQ(probe.subs.Size(), 1u);
    BusPost(&bus, "event/id/gp/regainhost", 2);
    BusPost(&bus, "event/id/gp/regainhost\t", 3);
    Flush();
    EXPECT_EQ(journal.Whats().back(), "p:int:3");
    // Two entries from the first post plus one from the tab topic; the post of 2 found no
    // listener.
    EXPECT_EQ(journal.Whats().size(), 3u);

    // One per topic: the second handler replaces the first.
    second.subs.SetOnePerTopic(true);
    t.RunHere([&] {
        second.subs.Listen(&bus, "event/id/test/once", &Probe::OnInt, &second);
        // The two handlers take different arguments on purpose: had OnInt stayed, the post of a
        // string and an int would raise a mismatch box, and the check for no boxes would fail.
        second.subs.Listen(&bus, "event/id/test/once", &Probe::OnText, &second);
    });
    EXPECT_EQ(second.subs.Size(), 1u);
    BusPost(&bus, "event/id/test/once", std::string("t"), 4);
    Flush();
    EXPECT_EQ(journal.Whats().back(), "q:t:4");
    EXPECT_EQ(journal.Whats().size(), 4u);
    EXPECT_TRUE(boxes.Boxes().empty());
    t.RunHere([&] {
        probe.subs.UnlistenAll();
        second.subs.UnlistenAll();
    });
}

// Listeners of one topic on one thread run in ascending id order; one added
// during a delivery waits for the next.
TEST_F(BusTest, DeliveryOrderIsByIdAndSkipsListenersAddedMeanwhile)
{
    BusThread& t = Spawn("UiThread");
    Journal journal;
    StBusSubscriptions subs;
    const std::string topic = "event/id/test/order";
    t.RunHere([&] { subs.Listen(&bus, topic, [&] { journal.Add("a"); }); });
    // Read before the second listener exists, so this id is certainly that of "a".
    int idA = Ids(t, topic).at(0);
    bool added = false;
    t.RunHere([&] {
        subs.Listen(&bus, topic, [&] {
            journal.Add("b");
            // Without the flag each delivery would add another "c" and the count after the second
            // post would be wrong.
            if (!added) {
                added = true;
                subs.Listen(&bus, topic, [&] { journal.Add("c"); });
            }
        });
    });
    std::vector<int> ids = Ids(t, topic);
    int idB = ids[0] == idA ? ids[1] : ids[0];
    BusPost(&bus, topic);
    Flush();
    using Names = std::vector<std::string>;
    Names expected = idA < idB ? Names { "a", "b" } : Names { "b", "a" };
    EXPECT_EQ(journal.Whats(), expected);
    BusPost(&bus, topic);
    Flush();
    // Two calls in the first delivery and three in the second, when "c" takes part.
    EXPECT_EQ(journal.Whats().size(), 5u);
    t.RunHere([&] { subs.UnlistenAll(); });
}

// The first listener called removes the other (and, in the second row, adds
// a new one, so the topic's count does not change): neither is called.
TEST_F(BusTest, ListenerRemovedDuringDeliveryIsNotCalled)
{
    BusThread& t = Spawn("UiThread");
    for (bool alsoAdd : { false, true }) {
        Journal journal;
        const std::string topic = alsoAdd ? "event/id/test/swap" : "event/id/test/remove";
        CxJob unlisten[2];
        CxJob added;
        t.RunHere([&] {
            for (int i = 0; i < 2; ++i) {
                // The index is captured by value because the loop variable is gone when the
                // listener runs; the closures and the journal are captured by reference and
                // outlive it.
                unlisten[i] = bus.Listen(topic, [&, i](ClsParamBase*, CxBusResultSlot*, const StBusParam&) {
                    journal.Add(std::to_string(i));
                    // Index 0 removes 1 and index 1 removes 0. Both closures are already set,
                    // since the post comes after the job that registers them.
                    unlisten[1 - i]();
                    if (alsoAdd && !added)
                        added = bus.Listen(topic, [&](ClsParamBase*, CxBusResultSlot*, const StBusParam&) { journal.Add("new"); });
                });
            }
        });
        BusPost(&bus, topic);
        Flush();
        EXPECT_EQ(journal.Whats().size(), 1u) << alsoAdd;
        t.RunHere([&] {
            // One of these was already run during the delivery; running it again finds nothing to
            // remove.
            unlisten[0]();
            unlisten[1]();
            if (added)
                added();
        });
    }
}

TEST_F(BusTest, ListenerThatRemovesItselfFinishesItsCall)
{
    BusThread& t = Spawn("UiThread");
    Journal journal;
    StBusSubscriptions subs;
    t.RunHere([&] {
        subs.Listen(&bus, "event/id/test/self", [&](int n) {
            // The listener removes the registration that holds it and then still uses its captures
            // and its argument, so the bus has to keep the callable alive until the call returns.
            // The second post then finds no listener.
            subs.UnlistenAll();
            journal.Add("called:" + std::to_string(n));
        });
    });
    BusPost(&bus, "event/id/test/self", 1);
    BusPost(&bus, "event/id/test/self", 2);
    Flush();
    EXPECT_EQ(journal.Whats(), std::vector<std::string> { "called:1" });
}

TEST_F(BusTest, UnlistenClosureRemovesExactlyItsRegistration)
{
    BusThread& t = Spawn("UiThread");
    Journal journal;
    const std::string topic = "event/id/test/closure";
    // The same callable is registered twice, so the closures must tell the registrations apart by
    // something other than the callable.
    auto listener = [&](ClsParamBase*, CxBusResultSlot*, const StBusParam&) { journal.Add("x"); };
    CxJob first, second;
    t.RunHere([&] {
        first = bus.Listen(topic, listener);
        second = bus.Listen(topic, listener);
        first();
        first(); // a second run finds nothing and leaves the other listener alone
        CxBusListenerMap* map = bus.FindListeners(topic);
        ASSERT_EQ(map->size(), 1u);
        // A closure of an old registration under the same id but another check
        // value removes nothing.
        auto& [id, entry] = *map->begin();
        // An id alone is not enough to remove an entry; the check value stored with it must agree
        // too.
        bus.RemoveListenerHere(topic, id, entry.check + 1);
        EXPECT_EQ(map->size(), 1u);
    });
    first(); // from another thread: the owner finds nothing either
    BusPost(&bus, topic);
    Flush();
    EXPECT_EQ(journal.Whats().size(), 1u);
    t.RunHere([&] { second(); });
    EXPECT_TRUE(Ids(t, topic).empty());
    EXPECT_EQ(out.Stdout(), "");
}

TEST_F(BusTest, PostToThreadNeedsARegisteredBusThread)
{
    BusThread& t = Spawn("UiThread");
    bool ran = false;
    EXPECT_FALSE(bus.PostToThread(0x7FFFFFF0u, [&] { ran = true; }));
    // The test thread exists but is not registered with the bus, so it is refused just like an
    // unknown id.
    EXPECT_FALSE(bus.PostToThread(sys::CurrentThreadId(), [&] { ran = true; }));
    Flush();
    // A refused job must be neither run nor handed to another thread.
    EXPECT_FALSE(ran);
    auto done = sys::MakeEvent(true, false);
    EXPECT_TRUE(bus.PostToThread(t.GetThreadId(), [done] { done->Set(); }));
    EXPECT_EQ(done->Wait(5000), sys::kWaitObject0);
}

TEST_F(BusTest, EndedBusThreadLeavesTheBusWithItsListeners)
{
    // Built here rather than with Spawn because the test ends the thread itself and goes on
    // looking at the object afterwards.
    auto t = std::make_unique<BusThread>(&bus, "JobThread");
    t->StartAndWait();
    Journal journal;
    Probe probe(&journal, "p");
    t->RunHere([&] { probe.subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, &probe); });
    uint32_t id = t->GetThreadId();
    t->StopAndJoin();
    EXPECT_FALSE(bus.PostToThread(id, [] {}));
    BusPost(&bus, "event/id/test/int", 1);
    auto start = Clock::now();
    probe.subs.UnlistenAll(); // returns at once: nothing left to remove
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(out.Stdout(), "");
    // Neither the post nor the removal left a job in the queue of a thread that will not run it.
    EXPECT_EQ(t->PendingJobs(), 0u);
    EXPECT_TRUE(journal.Calls().empty());
}

// RemoveThread frees the calling thread's listener map: from any thread but
// the one it removes, that would be somebody else's map.
TEST_F(BusTest, RemoveThreadFromAnotherThreadLeavesTheCallersListenersAlone)
{
    testsupport::OwnerViolationRecorder violations;
    BusThread& t = Spawn("JobThread");
    Journal journal;
    Probe probe(&journal, "p");
    t.RunHere([&] { probe.subs.Listen(&bus, "event/id/test/int", &Probe::OnInt, &probe); });
    StBusSubscriptions mine; // this thread's own map
    // Registered directly on the test thread, which gives that thread a map of its own for
    // RemoveThread to spare.
    mine.Listen(&bus, "event/id/test/mine", [] {});

    bus.RemoveThread(&t);
    ASSERT_NE(bus.FindListeners("event/id/test/mine"), nullptr);
    EXPECT_EQ(bus.FindListeners("event/id/test/mine")->size(), 1u);
    EXPECT_FALSE(bus.PostToThread(t.GetThreadId(), [] {})); // it has left the list
    EXPECT_EQ(Ids(t, "event/id/test/int").size(), 1u);      // its map goes when it ends
    if (sys::kOwnerChecks) {
        auto seen = violations.All();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].where.find("CxSBus::RemoveThread"), std::string::npos) << seen[0].where;
        // The recorded owner is the thread being removed, not the one that made the call.
        EXPECT_EQ(seen[0].owner, t.GetThreadId());
    }
    mine.UnlistenAll();
    // The worker is off the bus but still runs jobs, so its listener can be dropped on the thread
    // that owns it before the probe goes away.
    t.RunHere([&] { probe.subs.UnlistenAll(); });
}

// A thread's own shut-down may leave the bus in the middle of a delivery:
// the rest of that delivery calls none of its listeners.
TEST_F(BusTest, ThreadLeavingTheBusDuringADeliveryCallsNoFurtherListener)
{
    BusThread& t = Spawn("JobThread");
    Journal journal;
    StBusSubscriptions subs;
    const std::string topic = "event/id/test/leave";
    t.RunHere([&] {
        for (int i = 0; i < 2; ++i) {
            subs.Listen(&bus, topic, [&] {
                journal.Add("called");
                // Frees this thread's listener map while the delivery is still going through it.
                // Both listeners do the same, so a single entry is right whichever runs first.
                bus.RemoveThread(&t);
            });
        }
    });
    BusPost(&bus, topic);
    t.RunHere([] {});
    EXPECT_EQ(journal.Whats(), std::vector<std::string> { "called" });
    EXPECT_TRUE(Ids(t, topic).empty());
    subs.UnlistenAll(); // the thread is alive but no bus thread: nothing left to remove
}

TEST_F(BusTest, ListenerOnAThreadThatIsNotABusThreadIsNeverCalled)
{
    BusThread& t = Spawn("UiThread");
    Journal journal;
    std::thread plain([&] {
        StBusSubscriptions subs;
        subs.Listen(&bus, "event/id/test/plain", [&] { journal.Add("plain"); });
        BusPost(&bus, "event/id/test/plain");
        // Only the bus thread runs the delivery; this thread's map is not its own.
        t.RunHere([] {});
    });
    plain.join();
    EXPECT_TRUE(journal.Calls().empty());
}

// Two calls must give the same object, or listeners and callers using the global bus could end up
// on different ones.
TEST(GlobalBus, IsOneObject)
{
    EXPECT_NE(GetGlobalBus(), nullptr);
    EXPECT_EQ(GetGlobalBus(), GetGlobalBus());
}

} // namespace
