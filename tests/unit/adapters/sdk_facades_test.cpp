// The roster and group facades: without a root, over the SDK's real root
// with a roster.db written by the sqlite3 command line, and over a group part
// that records what reaches it.

#include "fake_sdk.h"

#include "../kivosdk/store_fixture.h"

#include "adapters/sdk_facades.h"
#include "kivosdk/exports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace KivoSdk;

// The source from which both facades get their root. A null root is the default and makes the
// rootless case; a set one is not owned, so the test must keep it alive.
struct RootData : WSdk::IDataImpl {
    IKivoSdk* GetSdk() override { return root; }
    IKivoSdk* root { nullptr };
};

// Each call as "Name detail".
class RecordingGroup : public ISdkGroup {
public:
    // Filled in call order. The separating space is added even when there is no detail, hence the
    // expected "NetUpdateGroupList " with a space at its end.
    std::vector<std::string> calls;

    bool NetUpdateGroupList() override { return Add("NetUpdateGroupList", ""); }
    bool NetUpdateGroupInfo(const StGroupKey& g) override { return Add("NetUpdateGroupInfo", g.gid); }
    bool NetUpdateGroupUsers(const StGroupKey& g) override { return Add("NetUpdateGroupUsers", g.gid); }
    bool CreateGroup(const kivo::group_create_t& r, const std::string& id) override { return Add("CreateGroup", r.name + " " + id); }
    bool Invite(const StGpObject& o, const std::string& id) override { return Add("Invite", o.gid + " " + id); }
    bool AnswerInvite(const StAnswer& a, const std::string& id) override { return Add("AnswerInvite", a.obj_user.id + " " + id); }
    // The name is put in quotes so that an empty one still shows in the record.
    bool Apply(const StGroupKey& g, const std::string& pass, const std::string& name, const std::string& id) override
    {
        return Add("Apply", g.gid + " " + pass + " '" + name + "' " + id);
    }
    // A separate operation from AnswerApply despite the similar name. The record holds only the
    // id, so a facade call that ended here by mistake would read differently.
    bool ApplyAnwser(const kivo::group_apply_deal_t&, const std::string& id) override { return Add("ApplyAnwser", id); }
    bool AnswerApply(const StAnswer& a, const std::string& id) override { return Add("AnswerApply", a.obj_user.id + " " + id); }
    bool KickOut(const StGpObject& o, const std::string& id) override { return Add("KickOut", o.gid + " " + id); }
    bool Quit(const StGroupKey& g, const std::string& id) override { return Add("Quit", g.gid + " " + id); }
    bool SetAttribute(const StGpAttribute& a, const std::string& id) override { return Add("SetAttribute", a.gid + " " + id); }
    bool SetAdmin(const StGpObject& o, const std::string& id) override { return Add("SetAdmin", o.gid + " " + id); }
    bool RecoverAdmin(const StGpObject& o, const std::string& id) override { return Add("RecoverAdmin", o.gid + " " + id); }
    bool SetOwner(const StGpObject& o, const std::string& id) override { return Add("SetOwner", o.gid + " " + id); }
    bool SetVcard(const StGpObject& o, const std::string& id) override { return Add("SetVcard", o.gid + " " + id); }
    bool SetRecv(const StGroupKey& g, int32_t option, const std::string& id) override
    {
        return Add("SetRecv", g.gid + " " + std::to_string(option) + " " + id);
    }
    bool Disband(const StGroupKey& g, const std::string& id) override { return Add("Disband", g.gid + " " + id); }
    bool SetGroupPower(const kivo::power_group_set_t&, const std::string& id) override { return Add("SetGroupPower", id); }
    bool SetUserPower(const kivo::power_user_set_t&, const std::string& id) override { return Add("SetUserPower", id); }
    bool SendPowerApply(kivo::power_apply_t, const std::string& id) override { return Add("SendPowerApply", id); }
    // Two rows, so the result can be told from the empty list a facade gives without a root.
    std::vector<DbGroupInfo> GetGroups(int32_t selector) override
    {
        Add("GetGroups", std::to_string(selector));
        return { DbGroupInfo {}, DbGroupInfo {} };
    }
    DbGroupInfo GetGroup(const StGroupKey& g) override
    {
        Add("GetGroup", g.gid);
        DbGroupInfo info;
        info.name = "named";
        return info;
    }
    std::vector<DbGroupUser> GetGroupUsers(const StGroupKey& g) override
    {
        Add("GetGroupUsers", g.gid);
        return { DbGroupUser {} };
    }
    // Three users here against one from GetGroupUsers: the size alone tells which of the two calls
    // a facade method used.
    DbGroupDetail GetGroupDetail(const StGroupKey& g) override
    {
        Add("GetGroupDetail", g.gid);
        DbGroupDetail detail;
        detail.users.resize(3);
        return detail;
    }
    std::vector<DbGroupInfo> SearchGroups(const std::string& text, int32_t) override
    {
        Add("SearchGroups", text);
        return {};
    }

private:
    // Always answers true, so a true result from the facade agrees with the call having reached
    // this part.
    bool Add(const std::string& name, const std::string& detail)
    {
        calls.push_back(name + " " + detail);
        return true;
    }
};

// Each facade method has to cope with a null root by itself and answer with an empty record, an
// empty list, false or -1.
TEST(SdkFacades, WithoutARootEveryOperationGivesItsEmptyResult)
{
    RootData data;
    WSdk::WSdkRoster roster(&data);
    WSdk::WSdkGroup groups(&data);
    CxRosterResult list;
    EXPECT_TRUE(roster.GetUser({ "u1", "c1" }).uid.empty());
    EXPECT_TRUE(roster.GetDept({ "d1", "c1" }).did.empty());
    // The count is -1 and not 0, which keeps "no answer" apart from a department that has no
    // users.
    EXPECT_EQ(roster.GetDeptUserCount({ "d1", "c1" }, "d1"), -1);
    EXPECT_FALSE(roster.UpdateDeptTotals({}));
    EXPECT_TRUE(roster.GetUsers({ "u1" }).GetMapResult().empty());
    EXPECT_TRUE(roster.QueryRoster({ "d1", "c1" }, {}).GetListResult().empty());
    EXPECT_FALSE(roster.GetSubDepts({ "d1", "c1" }, list, {}));
    EXPECT_FALSE(roster.GetDeptUsers({ "d1", "c1" }, list, {}));

    EXPECT_FALSE(groups.UpdateGroupList());
    EXPECT_FALSE(groups.Apply({ "g1", "c1", "" }, "pass", "id"));
    EXPECT_FALSE(groups.Disband({ "g1", "c1", "" }, "id"));
    EXPECT_TRUE(groups.GetGroups(0).empty());
    EXPECT_TRUE(groups.GetGroup({ "g1", "c1", "" }).gid.empty());
    EXPECT_TRUE(groups.GetGroupWithUsers({ "g1", "c1", "" }).users.empty());
}

TEST(SdkFacades, TheRosterFacadeAnswersFromTheRootsRosterDb)
{
    // Declared ahead of sdk and so removed after it, once the root no longer uses the files
    // inside.
    storetest::TempFolder dir;
    std::unique_ptr<IKivoSdk> sdk = kivo_create_sdk();
    ASSERT_TRUE(sdk->InitGlobal(dir.Folder(), "pw"));
    sdk->Login("alice", "SID", "me", "c1", "");
    // Has to come before the inserts: they create no tables and rely on those of the user's
    // roster.db being there.
    ASSERT_TRUE(sdk->InitUser(dir.Folder() + "u/", "pw"));
    // The tree is d0 with d1 below it. Ann (u1) belongs to d1 and Bo (u2) directly to d0, so a
    // direct lookup and one over the whole subtree give different answers.
    storetest::Sqlite3(dir.File("u/roster.db"),
        "insert into t_customer(cid,name) values('c1','One');"
        "insert into t_department(did,cid,name,pdid,level,sort,path) values('d0','c1','Top','',1,0,'d0'),"
        "('d1','c1','Sales','d0',2,1,'d0/d1');"
        "insert into t_user(uid,cid,name) values('u1','c1','Ann'),('u2','c1','Bo');"
        "insert into t_department_user(did,uid,cid,sort) values('d1','u1','c1',0),('d0','u2','c1',1);");
    RootData data;
    data.root = sdk.get();
    WSdk::WSdkRoster roster(&data);

    EXPECT_EQ(roster.GetUser({ "u1", "c1" }).name, "Ann");
    EXPECT_EQ(roster.GetDept({ "d1", "c1" }).name, "Sales");
    // Counts the whole subtree: Bo in d0 itself plus Ann in d1 makes 2, although d0 has one direct
    // member.
    EXPECT_EQ(roster.GetDeptUserCount({ "d0", "c1" }, "d0"), 2);
    {
        // The caller's result owns the items: freed once when it goes.
        CxRosterResult users = roster.GetUsers({ "u1", "u2" });
        EXPECT_EQ(users.GetMapResult().size(), 2u);
        // After the move the source must be empty. If both results still held the two items, each
        // destructor would free them.
        CxRosterResult moved = std::move(users);
        EXPECT_TRUE(users.GetMapResult().empty());
        EXPECT_EQ(moved.GetMapResult().size(), 2u);
    }
    EXPECT_EQ(roster.GetDepts({ "d0", "d1" }).GetMapResult().size(), 2u);
    EXPECT_EQ(roster.GetUserDepts({ "u1", "c1" }).depts.size(), 1u);
    // The stored name is "Bo", so this hit and the two below also show that searching ignores
    // case.
    EXPECT_EQ(roster.Search({ "bo" }).GetMapResult().size(), 1u);
    EXPECT_EQ(roster.SearchUsers({ "ann" }).GetMapResult().size(), 1u);
    EXPECT_EQ(roster.SearchDepts({ "sales" }).GetMapResult().size(), 1u);
    EXPECT_EQ(roster.GetCustomers().GetListResult().size(), 1u);
    // Only Sales is at level 2; Top is at level 1 and must stay out.
    EXPECT_EQ(roster.GetDeptsByLevel("c1", 2).GetListResult().size(), 1u);
    // Lists direct children only, which is why u1, a member of d1, is not counted.
    EXPECT_EQ(roster.QueryRoster({ "d0", "c1" }, {}).GetListResult().size(), 2u); // d1, u2
    // Unlike the listing above, the search goes below d0: Ann is found although she belongs to d1.
    // The map key is built from the ids, so the entry is looked up by its full text.
    EXPECT_EQ(roster.SearchInDept({ "d0", "c1", "", 7 }, { "ann" }).GetMapResult().count("u1::c1::1"), 1u);
    // Both calls add to the same result instead of replacing it: d1 lands at index 0 and u1 at
    // index 1. The size is asserted first because the next check indexes into the list.
    CxRosterResult appended;
    EXPECT_TRUE(roster.GetSubDepts({ "d0", "c1" }, appended, {}));
    EXPECT_TRUE(roster.GetDeptUsers({ "d1", "c1" }, appended, {}));
    ASSERT_EQ(appended.GetListResult().size(), 2u);
    EXPECT_EQ(appended.GetListResult()[1]->GetId(), "u1");
    // The batch writes 2 for d0 and 1 for d1, then the single update replaces the 1 with 5.
    // Reading back through the command line shows that the totals reached the database file, not
    // just the root's memory.
    EXPECT_TRUE(roster.UpdateDeptTotals({ { "d0", "c1", 0, 2 }, { "d1", "c1", 0, 1 } }));
    EXPECT_TRUE(roster.UpdateDeptTotal({ "d1", "c1", 0, 0 }, 5));
    EXPECT_EQ(storetest::Sqlite3(dir.File("u/roster.db"), "select did,total from t_department order by did;"),
        "d0|2\nd1|5\n");
}

// Every facade call is made once, and the record of the part is compared as a whole at the end.
TEST(SdkFacades, TheGroupFacadeForwardsOntoTheGroupPart)
{
    fakesdk::FakeSdk root;
    RecordingGroup part;
    root.group = &part;
    RootData data;
    data.root = &root;
    WSdk::WSdkGroup groups(&data);
    // The ids g1, g2, u3 and g4 differ from record to record, and each operation gets its own
    // i-number, so a swapped argument shows in the recorded text.
    const StGroupKey g { "g1", "c1", "x" };
    StGpObject object;
    object.gid = "g2";
    StAnswer answer;
    answer.obj_user.id = "u3";
    StGpAttribute attribute;
    attribute.gid = "g4";
    kivo::group_create_t create;
    create.name = "New";

    EXPECT_TRUE(groups.UpdateGroupList());
    EXPECT_TRUE(groups.UpdateGroupInfo(g));
    EXPECT_TRUE(groups.UpdateGroupUsers(g));
    // The facade has its own name for this: given a group_create_t, GroupOperation reaches
    // CreateGroup on the part.
    EXPECT_TRUE(groups.GroupOperation(create, "i1"));
    EXPECT_TRUE(groups.Invite(object, "i2"));
    EXPECT_TRUE(groups.AnswerInvite(answer, "i3"));
    // The facade call takes no name, so the part receives an empty one, recorded as ''.
    EXPECT_TRUE(groups.Apply(g, "pass", "i4"));
    EXPECT_TRUE(groups.AnswerApply(answer, "i5"));
    EXPECT_TRUE(groups.Kick(object, "i6"));
    EXPECT_TRUE(groups.Quit(g, "i7"));
    EXPECT_TRUE(groups.SetAttribute(attribute, "i8"));
    EXPECT_TRUE(groups.SetAdmin(object, "i9"));
    EXPECT_TRUE(groups.RecoverAdmin(object, "i10"));
    EXPECT_TRUE(groups.SetOwner(object, "i11"));
    EXPECT_TRUE(groups.SetVcard(object, "i12"));
    // A negative option has to arrive unchanged, and is recorded as -6.
    EXPECT_TRUE(groups.SetRecv(g, -6, "i13"));
    EXPECT_TRUE(groups.Disband(g, "i14"));
    // The selector is recorded in decimal: 0xF000 appears below as 61440.
    EXPECT_EQ(groups.GetGroups(0xF000).size(), 2u);
    EXPECT_EQ(groups.GetGroup(g).name, "named");
    EXPECT_EQ(groups.GetGroupUsers(g).size(), 1u);
    // Three users prove that this goes through GetGroupDetail and not GetGroupUsers, which would
    // give one.
    EXPECT_EQ(groups.GetGroupWithUsers(g).users.size(), 3u);
    // Comparing the whole vector also checks the order and that no facade method made an extra
    // call: 21 calls above, 21 entries here.
    EXPECT_EQ(part.calls,
        (std::vector<std::string> { "NetUpdateGroupList ", "NetUpdateGroupInfo g1", "NetUpdateGroupUsers g1",
            "CreateGroup New i1", "Invite g2 i2", "AnswerInvite u3 i3", "Apply g1 pass '' i4", "AnswerApply u3 i5",
            "KickOut g2 i6", "Quit g1 i7", "SetAttribute g4 i8", "SetAdmin g2 i9", "RecoverAdmin g2 i10",
            "SetOwner g2 i11", "SetVcard g2 i12", "SetRecv g1 -6 i13", "Disband g1 i14", "GetGroups 61440",
            "GetGroup g1", "GetGroupUsers g1", "GetGroupDetail g1" }));
}

} // namespace
