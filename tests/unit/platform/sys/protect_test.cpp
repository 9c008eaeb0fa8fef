// Per-user sealing of texts: fresh nonces, the tag checked, and a key file
// that is refused unless it is the user's own, private and no symlink.

#include "platform/sys/protect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class Protect : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "protect-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        sys::SetProtectionFolder(m_root + "/data/keys");
    }
    void TearDown() override
    {
        sys::SetProtectionFolder({});
        fs::remove_all(m_root);
    }
    std::string KeyFile() const { return m_root + "/data/keys/data.key"; }

    std::string m_root;
};

TEST_F(Protect, TwoSealsDifferAndBothOpen)
{
    std::string a = sys::SealText("pa$$word");
    std::string b = sys::SealText("pa$$word");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(sys::IsSealedText(a));
    EXPECT_EQ(a.find("pa$$word"), std::string::npos);
    std::string clear;
    EXPECT_TRUE(sys::OpenSealedText(a, clear));
    EXPECT_EQ(clear, "pa$$word");
    EXPECT_TRUE(sys::OpenSealedText(b, clear));
    EXPECT_EQ(clear, "pa$$word");
    EXPECT_TRUE(sys::OpenSealedText(sys::SealText(""), clear));
    EXPECT_EQ(clear, "");

    struct stat st {};
    ASSERT_EQ(::stat(KeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat((m_root + "/data/keys").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Protect, ChangedOrForeignTextsOpenNothing)
{
    std::string sealed = sys::SealText("secret");
    std::string changed = sealed;
    changed[8] = changed[8] == 'A' ? 'B' : 'A';
    std::string clear = "left over";
    EXPECT_FALSE(sys::OpenSealedText(changed, clear));
    EXPECT_EQ(clear, "");
    for (const char* bad : { "", "secret", "cvp1:", "cvp1:!!!!", "cvp1:AAAA" })
        EXPECT_FALSE(sys::OpenSealedText(bad, clear)) << bad;

    // Under another key.
    sys::SetProtectionFolder(m_root + "/other");
    EXPECT_FALSE(sys::OpenSealedText(sealed, clear));
}

TEST_F(Protect, KeyFilesThatAreNotPrivateAreRefused)
{
    std::string sealed = sys::SealText("secret");
    std::string clear;
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0640), 0);
    EXPECT_FALSE(sys::OpenSealedText(sealed, clear));
    EXPECT_EQ(sys::SealText("x"), "") << "nothing readable is made";
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_TRUE(sys::OpenSealedText(sealed, clear));

    // The same key reached through a symlink.
    fs::create_directories(m_root + "/linked");
    fs::create_symlink(KeyFile(), m_root + "/linked/data.key");
    ::chmod((m_root + "/linked").c_str(), 0700);
    sys::SetProtectionFolder(m_root + "/linked");
    EXPECT_FALSE(sys::OpenSealedText(sealed, clear));
    EXPECT_EQ(sys::SealText("x"), "");
}

} // namespace
