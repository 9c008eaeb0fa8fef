// The meeting model without a meeting service: construction and its settings
// reads, the accessors and the participant view, the volume switch, the layout
// regions, the device callbacks and the global meeting options.

#include "tests/unit/conference/session/conference_db_support.h"

#include "conference/session/annotate_input_target.h"
#include "conference/session/observer_topics.h"
#include "login/login_factory.h"
#include "login/login_records.h"
#include "login/meeting_seam.h"
#include "owtroomclient/preprocess_setting.h"
#include "owtroomclient/room_settings.h"
#include "platform/rtc/video_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using dbtest::Rig;
using observertest::Listeners;

namespace {

// Runs the model with an adapter maker that counts its calls and returns null. The maker, the
// preprocess setting and the mirror flag are process-wide, so TearDown puts them back for the
// tests that follow; the language is set afresh by SetUp.
class NoAdapter : public testing::Test {
protected:
    void SetUp() override
    {
        SetMeetAdapterMaker([this] {
            ++m_adapters;
            return std::shared_ptr<WMtSdk::IWinMtAdapter>();
        });
        SetUiLanguage(kUiLangChinese);
    }
    void TearDown() override
    {
        SetMeetAdapterMaker({});
        PreprocessSetting fresh;
        GlobalPreprocessSetting().Assign(fresh);
        SetMirrorFlag(false);
    }
    // The models are built on the rig's ui thread while the test thread reads the count, hence the
    // atomic.
    std::atomic<int> m_adapters { 0 };
};

TEST_F(NoAdapter, ConstructionReadsTheSourceAndTheMirrorAndPicksTheTextsByLanguage)
{
    struct Row {
        int32_t language;
        std::string dummy, mirror;
        int mode;
        std::wstring path;
        bool mirrored;
        const wchar_t* texts;
    };
    // The source text splits at its first slash: "2//home/u/cam.png" gives mode 2 and the path
    // "/home/u/cam.png", "1/" gives mode 1 with an empty path, and an empty text gives mode -1.
    // The mirror is on for "1" and off for "0" and for an empty answer. An unset language picks
    // the same texts as Chinese.
    const Row rows[] = {
        { kUiLangEnglish, "2//home/u/cam.png", "1", 2, L"/home/u/cam.png", true, L"#534" },
        { kUiLangChinese, "", "", -1, L"", false, L"#532" },
        { kUiLangUnset, "1/", "0", 1, L"", false, L"#532" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dummy);
        Rig rig;
        rig.settings.Set("user dummy/file", row.dummy);
        rig.settings.Set("global preprocess/mirror", row.mirror);
        // Starts from the opposite of the expected flag, so the check below passes only if
        // construction wrote it, also when the answer is empty.
        SetMirrorFlag(!row.mirrored);
        SetUiLanguage(row.language);
        auto model = rig.Make();
        EXPECT_EQ(GlobalPreprocessSetting().GetMode(), row.mode);
        EXPECT_EQ(GlobalPreprocessSetting().GetPath(), row.path);
        EXPECT_EQ(GetMirrorFlag(), row.mirrored);
        EXPECT_EQ(model->TextSource(), row.texts);
        // The user topic for the source, the global one for the mirror, in that order.
        EXPECT_EQ(rig.settings.Asked(), (std::vector<std::string> { "user dummy/file", "global preprocess/mirror" }));
        EXPECT_FALSE(model->GetMtAdapter());
        EXPECT_EQ(model->GetRole(), kRoleParticipant);
        EXPECT_TRUE(model->IsJoinPending());
        // Drops the test's copy; the rig still holds one, so the model is destroyed on the ui
        // thread when the rig goes out of scope.
        model.reset();
    }
    // One call of the maker for each of the three models: a null result is not asked for again.
    EXPECT_EQ(m_adapters.load(), 3);
}

TEST_F(NoAdapter, WithoutAnAdapterNoRequestIsMadeAndTheJoinRequestReturns)
{
    Rig rig;
    auto model = rig.Make();
    Listeners listeners;
    listeners.On("event/id/ui/invite_notify_timeout", [&] { listeners.arrivals.Add("timeout"); });
    std::vector<std::string> seen;
    rig.OnUi([&] {
        model->RequestJoinRoomGroup("r1", true, [&] { seen.push_back("done"); },
            [&](const std::string& code, const std::string&) { seen.push_back("failed " + code); });
    });
    // Drain waits for a sentinel posted after the request, so an empty result means that no
    // timeout notice was posted before it. Neither callback has run by then either: the request
    // returns without reporting success or failure.
    EXPECT_TRUE(listeners.arrivals.Drain().empty());
    EXPECT_TRUE(seen.empty());
    model.reset();
}

TEST_F(NoAdapter, RoleMembersAndTheHostQuestion)
{
    Rig rig;
    auto model = rig.Make();
    // The number behind kRoleParticipant, which a new model starts with.
    EXPECT_EQ(model->GetRole(), 770);
    // No factory at all.
    EXPECT_FALSE(IsMeetingHost());
    EXPECT_EQ(GetConferenceRoomId(), "");

    rig.OnUi([&] {
        // The four ids differ so that the lookups below show which ones form the key: ucid and
        // uid, joined as "c1/u1". The cid "gc1" finds nothing, and neither do the two right ids in
        // the wrong order.
        KivoSdk::DbGroupUser member;
        member.gid = "g1";
        member.cid = "gc1";
        member.uid = "u1";
        member.ucid = "c1";
        member.uname = "Ann";
        member.type = 3;
        model->PutMember(member);
        KivoSdk::DbGroupUser* found = model->FindMember("c1", "u1");
        // A failed ASSERT leaves only this lambda, which is enough to keep the null pointer from
        // being used below.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->uname, "Ann");
        EXPECT_EQ(model->FindMemberByKey("c1/u1"), found);
        found->status = 6; // writable in place
        EXPECT_EQ(model->FindMember("c1", "u1")->status, 6);
        EXPECT_EQ(model->FindMember("u1", "c1"), nullptr);
        EXPECT_EQ(model->FindMember("c1", "u2"), nullptr);
        EXPECT_EQ(model->FindMember("gc1", "u1"), nullptr);
        EXPECT_EQ(model->GetSelfMemberKey(), "");
    });
    model.reset();
}

TEST_F(NoAdapter, AParticipantViewHoldsTheParticipantLockUntilDestroyed)
{
    Rig rig;
    auto model = rig.Make();
    auto participant = std::make_shared<owt::conference::Participant>("p1", "t1", "presenter", "", "Web_control");
    model->PutParticipant("u1", participant);
    std::atomic<bool> written { false };
    // Declared outside the block because the join has to come after the view is destroyed: joined
    // inside, the writer would wait for the lock and the test for the writer.
    std::thread writer;
    {
        LockedMapView view = model->GetParticipantMap();
        ASSERT_EQ(view.Map().size(), 1u);
        EXPECT_EQ(view.Map().at("u1"), participant);
        writer = std::thread([&] {
            model->PutParticipant("u2", participant);
            written = true;
        });
        // Gives the writer time to reach the lock. A slow start of the thread cannot fail the
        // check, since the flag is then still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(written.load());
        EXPECT_EQ(view.Map().size(), 1u); // a copy: the waiting write is not in it
    }
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_TRUE(model->HasParticipant("u2"));
    model.reset();
}

TEST_F(NoAdapter, TheObserverAsksOnlyForSendersInTheParticipantMap)
{
    Rig rig;
    auto model = rig.Make();
    // The map key is the user id "u1" while the participant's own id is "p1"; the test relies on
    // the two being different.
    model->PutParticipant("u1", std::make_shared<owt::conference::Participant>("p1", "t1", "presenter", "", "Web"));
    AnnotateInputTarget::Reset();
    AnnotateInputTarget::SetSharerSide(true);
    AnnotateInputTarget::SetFollowed(7, ui::RECT { 100, 50, 1110, 660 });
    AnnotateInputTarget::SetOverlayWindow(8); // nobody holds the grant
    Listeners listeners;
    listeners.On(conferencetopic::kRecvControlAsk, [&](const std::string& from) { listeners.arrivals.Add("ask " + from); });
    netZelvo::annotation::Manager key;
    // A remote key message, sent while this side shares window 7 and no grant holder is set, leads
    // to a request for control instead of an input.
    key.set_type(static_cast<netZelvo::annotation::PaintType>(netZelvo::annotation::kRemoteKeyType));
    key.mutable_start()->set_msg_id(-1);
    key.mutable_start()->set_size('A');
    std::string text = netZelvo::annotation::EncodeAnnotationText(key);
    std::string to = "p-local";
    ConferenceDBObserver& observer = ConferenceDBTestAccess::Observer(*model);
    // "u1" is a map key but no participant's id and "p9" is unknown, so of the three senders just
    // "p1" gets a request posted.
    for (std::string from : { "u1", "p9", "p1" }) // a user id is not a participant id
        observer.OnMessageReceived(text, from, to);
    EXPECT_EQ(listeners.arrivals.Drain(), (std::vector<std::string> { "ask p1" }));
    // The target is static state that outlives the test, so it is cleared here as well as at the
    // start.
    AnnotateInputTarget::Reset();
    model.reset();
}

TEST_F(NoAdapter, VolumeSwitchFollowsTheSettingOfTheHeadFlagsStore)
{
    Rig rig;
    auto model = rig.Make();
    // No login model: nothing is read and the switch stays.
    rig.OnUi([&] { model->LoadVolumeSwitch(); });
    EXPECT_TRUE(model->GetVolumeSwitch(1));
    // The two reads are those of the construction, so the load without a login model added none.
    EXPECT_TRUE(rig.settings.Asked().size() == 2);

    rig.OnUi([] { LoginFactory::GetOrCreate(GetGlobalBus()); });
    struct Row {
        const char* stored;
        bool on;
    };
    // The order makes each row change something or prove a rule: "0" turns the initial true off,
    // the missing value turns it on again rather than keeping the last state, and the final "0"
    // shows that the switch can go back.
    for (Row row : { Row { "0", false }, Row { nullptr, true }, Row { "1", true }, Row { "0", false } }) {
        if (row.stored)
            rig.settings.Set("user user_volume_on_off", row.stored);
        else
            rig.settings.Erase("user user_volume_on_off");
        rig.OnUi([&] { model->LoadVolumeSwitch(); });
        EXPECT_EQ(model->GetVolumeSwitch(1), row.on) << (row.stored ? row.stored : "missing");
        EXPECT_FALSE(model->GetVolumeSwitch(2));
    }
    EXPECT_EQ(rig.settings.Asked().back(), "user user_volume_on_off"); // an account: the user's store
    // A visitor reads the global store.
    rig.settings.Set("global user_volume_on_off", "0");
    // The two stores now hold opposite values, so a switch that ends up off can only have come
    // from the global one.
    rig.settings.Set("user user_volume_on_off", "1");
    rig.OnUi([&] {
        LoginFactory::Instance()->GetLoginDB()->SwitchPage(false);
        model->LoadVolumeSwitch();
    });
    EXPECT_FALSE(model->GetVolumeSwitch(1));
    EXPECT_EQ(rig.settings.Asked().back(), "global user_volume_on_off");
    // The factory is global; leaving it in place would give later tests a login model, and this
    // one starts by relying on there being none.
    rig.OnUi([] { LoginFactory::Reset(); });
    model.reset();
}

// Writes a region as "left top width height", so a whole layout compares as a list of short texts.
// The fractions are compared as written: "21/28" and "3/4" would differ.
std::vector<std::string> Texts(const std::vector<LayoutRegion>& regions)
{
    std::vector<std::string> out;
    for (const LayoutRegion& r : regions)
        out.push_back(r.left + " " + r.top + " " + r.width + " " + r.height);
    return out;
}

TEST(LayoutTemplates, ElevenTemplatesAndNoOther)
{
    // Indexed by template id. Ids 0 and 12 lie just outside the valid range of 1 to 11 and give an
    // empty list, as does -1 below.
    const size_t counts[] = { 0, 1, 2, 3, 4, 6, 8, 9, 13, 16, 10, 16, 0 };
    for (int id = 0; id <= 12; ++id)
        EXPECT_EQ(BuildLayoutTemplate(id).size(), counts[id]) << id;
    EXPECT_TRUE(BuildLayoutTemplate(-1).empty());

    using S = std::vector<std::string>;
    EXPECT_EQ(Texts(BuildLayoutTemplate(1)), (S { "0/1 0/1 1/1 1/1" }));
    // One half-size region centred on top, since 1/4 + 1/2 + 1/4 fills the width, and two side by
    // side under it.
    EXPECT_EQ(Texts(BuildLayoutTemplate(3)), (S { "1/4 0/1 1/2 1/2", "0/1 1/2 1/2 1/2", "1/2 1/2 1/2 1/2" }));
    // A large region with a column to its right and a row along the bottom. The areas fill the
    // frame: 4/9 for the large one and five times 1/9.
    EXPECT_EQ(Texts(BuildLayoutTemplate(5)),
        (S { "0/1 0/1 2/3 2/3", "2/3 0/1 1/3 1/3", "2/3 1/3 1/3 1/3", "0/1 2/3 1/3 1/3", "1/3 2/3 1/3 1/3",
            "2/3 2/3 1/3 1/3" }));
    EXPECT_EQ(Texts(BuildLayoutTemplate(6)),
        (S { "0/1 0/1 3/4 3/4", "3/4 0/1 1/4 1/4", "3/4 1/4 1/4 1/4", "3/4 1/2 1/4 1/4", "0/1 3/4 1/4 1/4",
            "1/4 3/4 1/4 1/4", "1/2 3/4 1/4 1/4", "3/4 3/4 1/4 1/4" }));
    // The large region comes first although it sits in the middle; the twelve small ones follow
    // around it, row by row from the top left. 1/4 of the area plus twelve times 1/16 makes the
    // whole.
    EXPECT_EQ(Texts(BuildLayoutTemplate(8)),
        (S { "1/4 1/4 1/2 1/2", "0/1 0/1 1/4 1/4", "1/4 0/1 1/4 1/4", "1/2 0/1 1/4 1/4", "3/4 0/1 1/4 1/4",
            "0/1 1/4 1/4 1/4", "3/4 1/4 1/4 1/4", "0/1 1/2 1/4 1/4", "3/4 1/2 1/4 1/4", "0/1 3/4 1/4 1/4",
            "1/4 3/4 1/4 1/4", "1/2 3/4 1/4 1/4", "3/4 3/4 1/4 1/4" }));
    // Two halves above two rows of seven, 2 + 7 + 7 = 16. The halves start at 3/28 and end at
    // 17/28, the first small row ends at 21/28 and the second at 25/28, which leaves the same 3/28
    // margin at the bottom as at the top.
    const S eleven = Texts(BuildLayoutTemplate(11));
    EXPECT_EQ(eleven[0], "0/1 3/28 1/2 1/2");
    EXPECT_EQ(eleven[1], "1/2 3/28 1/2 1/2");
    EXPECT_EQ(eleven[2], "0/1 17/28 1/7 1/7");
    EXPECT_EQ(eleven[8], "6/7 17/28 1/7 1/7");
    EXPECT_EQ(eleven[9], "0/1 21/28 1/7 1/7");
    EXPECT_EQ(eleven[15], "6/7 21/28 1/7 1/7");
    const S ten = Texts(BuildLayoutTemplate(10));
    EXPECT_EQ(ten[2], "0/1 1/2 1/4 1/4");
    EXPECT_EQ(ten[9], "3/4 3/4 1/4 1/4");
    // Row by row in a 4 by 4 grid, index 5 is the second column of the second row; in the 3 by 3
    // grid below, index 4 is the centre.
    const S nine = Texts(BuildLayoutTemplate(9));
    EXPECT_EQ(nine[5], "1/4 1/4 1/4 1/4");
    EXPECT_EQ(Texts(BuildLayoutTemplate(7))[4], "1/3 1/3 1/3 1/3");
    for (const LayoutRegion& r : BuildLayoutTemplate(4)) {
        EXPECT_TRUE(r.regionNumber.empty() && r.shape.empty() && r.streamId.empty());
        EXPECT_FALSE(r.flag || r.portrait);
    }
}

// Takes the numerator and denominator of left, top, width and height in that order, and passes
// them on unreduced, so a test can hand in a zero denominator.
mtsdk::REGION_MIXINFO_FOR_GET ServerRegion(const char* id, int ln, int ld, int tn, int td, int wn, int wd, int hn,
    int hd)
{
    mtsdk::REGION_MIXINFO_FOR_GET region;
    region.id = id;
    region.shape = "rectangle";
    region.area.left = { ln, ld };
    region.area.top = { tn, td };
    region.area.width = { wn, wd };
    region.area.height = { hn, hd };
    return region;
}

TEST_F(NoAdapter, ServerLayoutsReplaceTheirTemplateInIdOrder)
{
    Rig rig;
    auto model = rig.Make();
    mtsdk::VoiceLayoutForGet three;
    three.id = "3";
    // Ids sort as numbers, so "2" comes before "10", and the non-numeric "x" lands ahead of "1". A
    // zero denominator turns into 1, so 3/0 reads "3/1" and 4/0 reads "4/1", and a zero numerator
    // reads "0/1", as for 0/5 and 0/0; -1/3 passes through unchanged.
    three.region = {
        ServerRegion("10", 0, 5, 1, 2, 3, 0, 1, 2),
        ServerRegion("2", -1, 3, 0, 0, 17, 28, 4, 0),
        ServerRegion("1", 1, 2, 0, 1, 1, 2, 1, 2),
        ServerRegion("x", 0, 1, 0, 1, 1, 1, 1, 1),
    };
    mtsdk::VoiceLayoutForGet other;
    other.id = "03"; // not the decimal text of 3
    // The layout with id "03" has no regions and must not take the place of template 3.
    model->SetServerLayouts({ other, three });
    using S = std::vector<std::string>;
    EXPECT_EQ(Texts(model->GetLayoutRegions(3)),
        (S { "0/1 0/1 1/1 1/1", "1/2 0/1 1/2 1/2", "-1/3 0/1 17/28 4/1", "0/1 1/2 3/1 1/2" }));
    // Template 1 has no server layout and stays as built in; ids outside the templates still give
    // nothing.
    EXPECT_EQ(Texts(model->GetLayoutRegions(1)), (S { "0/1 0/1 1/1 1/1" }));
    EXPECT_TRUE(model->GetLayoutRegions(0).empty());
    EXPECT_TRUE(model->GetLayoutRegions(12).empty());
    EXPECT_TRUE(model->GetLayoutRegions(-1).empty());
    model.reset();
}

TEST_F(NoAdapter, ServerLayoutsFromTheServicesReplyThroughTheVoiceLayoutReader)
{
    std::ifstream file(std::string(CORVANA_SOURCE_DIR) + "/tests/fixtures/conference/voice_layouts.json");
    std::stringstream text;
    text << file.rdbuf();
    netkit::JsonDocument doc;
    ASSERT_TRUE(doc.Parse(text.str()));
    std::vector<mtsdk::VoiceLayoutForGet> layouts;
    ASSERT_TRUE(mtsdk::ReadVoiceLayouts(*doc.Root(), layouts).ok);
    ASSERT_EQ(layouts.size(), 2u);

    Rig rig;
    auto model = rig.Make();
    model->SetServerLayouts(layouts);
    using S = std::vector<std::string>;
    // The server's region count wins over the template's: layout 2 now has three regions instead
    // of two, and layout 11 has one instead of sixteen.
    EXPECT_EQ(Texts(model->GetLayoutRegions(2)), (S { "0/1 0/1 2/3 1/1", "2/3 1/3 1/3 1/3", "2/3 0/1 1/3 1/3" }));
    EXPECT_EQ(Texts(model->GetLayoutRegions(11)), (S { "0/1 3/28 1/2 1/2" }));
    EXPECT_EQ(model->GetLayoutRegions(4).size(), 4u); // no server layout: the template
    model.reset();
}

// Keeps each SetNotifyWindow call as "window message instance", so a test can tell which object
// was given which window.
class RecordingEvents final : public webrtc::CaptureEventsInterface {
public:
    int32_t SetNotifyWindow(uint32_t window, uint32_t message, intptr_t instance) override
    {
        calls.push_back(std::to_string(window) + " " + std::to_string(message) + " " + std::to_string(instance));
        return 0;
    }
    int32_t GetEvent(int32_t*, intptr_t*, intptr_t*, int32_t) override { return -1; }
    int32_t FreeEventParams(int32_t, intptr_t, intptr_t) override { return 0; }
    std::vector<std::string> calls;
};

// A factory whose window a test can change; 0 stands for a window that does not exist yet.
class FakeFactory final : public IConferenceFactory {
public:
    std::shared_ptr<IConferenceDB> GetConferenceDB() override { return nullptr; }
    ui::HWND GetConferenceWnd() override { return window; }
    void RefreshAfterReconnect() override { }
    ui::HWND window { 0 };
};

TEST_F(NoAdapter, DeviceCallbacks)
{
    Rig rig;
    auto model = rig.Make();
    Listeners listeners;
    listeners.On("event/id/webrtc/audio/record/s",
        [&](const bool& started, const bool& value) {
            listeners.arrivals.Add(std::string(started ? "started " : "other ") + (value ? "true" : "false"));
        });
    // Code 4096 arrives as true in the first argument and 4097 as false, while the second argument
    // is the value handed on.
    ConferenceDB::OnAudioRecordState(4096, true);
    ConferenceDB::OnAudioRecordState(4097, false);
    EXPECT_EQ(listeners.arrivals.Drain(), (std::vector<std::string> { "started true", "other false" }));

    // The model remembers the bare address of such an object, so both live until the end of the
    // test, where nothing is remembered any more.
    RecordingEvents first, second;
    // No factory: nothing remembered.
    ConferenceDB::OnVideoCaptureEvent(8192, &first);
    EXPECT_EQ(ConferenceDB::RememberedCaptureEvents(), nullptr);

    auto factory = std::make_shared<FakeFactory>();
    StConferenceSeam seam;
    seam.instance = [factory] { return std::static_pointer_cast<IConferenceFactory>(factory); };
    SetConferenceSeam(seam);
    // Code 8192 remembers the object even though there is no window to give it, so SetNotifyWindow
    // is not called.
    ConferenceDB::OnVideoCaptureEvent(8192, &first); // no window yet
    EXPECT_EQ(ConferenceDB::RememberedCaptureEvents(), &first);
    EXPECT_TRUE(first.calls.empty());
    factory->window = 77;
    // With a window in place the new object replaces the remembered one and is given window 77
    // with message 3073.
    ConferenceDB::OnVideoCaptureEvent(8192, &second);
    EXPECT_EQ(second.calls, (std::vector<std::string> { "77 3073 0" }));
    // Code 8193 forgets the object only if it is the remembered one, so the late end of an earlier
    // capture cannot clear its successor. A code such as 9000 changes nothing.
    ConferenceDB::OnVideoCaptureEvent(8193, &first); // not the remembered one
    EXPECT_EQ(ConferenceDB::RememberedCaptureEvents(), &second);
    ConferenceDB::OnVideoCaptureEvent(9000, &first);
    EXPECT_EQ(ConferenceDB::RememberedCaptureEvents(), &second);
    ConferenceDB::OnVideoCaptureEvent(8193, &second);
    EXPECT_EQ(ConferenceDB::RememberedCaptureEvents(), nullptr);
    // Clears the process-wide seam, which holds the factory through its lambda.
    SetConferenceSeam({});
    model.reset();
}

TEST(GlobalMeetingOptions, TheFourOperations)
{
    struct Row {
        const char* what;
        RoomEntryState before;
        std::function<void(RoomEntryState&)> op;
        std::string main, topic, prepared;
    };
    // A room is known when it has an entry in extra. A known room does not replace the current
    // one, but it is taken when there is none, as unknownEmpty shows; an empty id is ignored.
    RoomEntryState known;
    known.main_room = "r0";
    known.extra["r1"] = "";
    RoomEntryState unknownEmpty;
    unknownEmpty.extra["r1"] = "";
    RoomEntryState current;
    current.main_room = "r1";
    current.text3 = "old";
    const Row rows[] = {
        { "take an unknown room", known, [](RoomEntryState& s) { s.TakeCurrentRoom("r2"); }, "r2", "", "" },
        { "a known room keeps the current", known, [](RoomEntryState& s) { s.TakeCurrentRoom("r1"); }, "r0", "", "" },
        { "a known room when none is current", unknownEmpty, [](RoomEntryState& s) { s.TakeCurrentRoom("r1"); },
            "r1", "", "" },
        { "an empty id", known, [](RoomEntryState& s) { s.TakeCurrentRoom(""); }, "r0", "", "" },
        { "the topic of the current room", current, [](RoomEntryState& s) { s.TakeTopic("r1", "Weekly"); }, "r1",
            "Weekly", "" },
        { "another room's topic", current, [](RoomEntryState& s) { s.TakeTopic("r2", "Other"); }, "r1", "old", "" },
        { "mark ended", current, [](RoomEntryState& s) { s.MarkEnded(s.main_room, true, "", 0x100000002LL); }, "r1",
            "old", "r1" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Works on a copy, because several rows start from the same state.
        RoomEntryState state = row.before;
        row.op(state);
        EXPECT_EQ(state.main_room, row.main);
        EXPECT_EQ(state.text3, row.topic);
        EXPECT_EQ(state.room_to_enter, row.prepared);
        // The prepared options count as present exactly when a room to enter is set.
        EXPECT_EQ(state.HasPreparedOptions(), !row.prepared.empty());
    }
    RoomEntryState ended = current;
    ended.text4 = "x";
    // The 64-bit value is split into halves: 0x100000002 puts its low 32 bits, 2, into value1 and
    // its high 32 bits, 1, into value2. The empty third argument replaces the old text4.
    ended.MarkEnded("r1", true, "", 0x100000002LL);
    EXPECT_TRUE(ended.discussion_ended);
    EXPECT_EQ(ended.text4, "");
    EXPECT_EQ(ended.value1, 2);
    EXPECT_EQ(ended.value2, 1);
    // Withdrawing the end clears just the flag; the room to enter survives it.
    ended.SetEnded(false);
    EXPECT_FALSE(ended.discussion_ended);
    EXPECT_EQ(ended.room_to_enter, "r1");
}

} // namespace
