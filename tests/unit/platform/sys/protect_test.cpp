// Per-user sealing of texts: fresh nonces, the tag checked, and a key file
// that is refused unless it is the user's own, private and no symlink.

#include "platform/sys/protect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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
    std::string a = sys::SealText("pa$$word", "t_loglist.passwd");
    std::string b = sys::SealText("pa$$word", "t_loglist.passwd");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(sys::IsSealedText(a));
    EXPECT_EQ(a.find("pa$$word"), std::string::npos);
    std::string clear;
    EXPECT_TRUE(sys::OpenSealedText(a, "t_loglist.passwd", clear));
    EXPECT_EQ(clear, "pa$$word");
    EXPECT_TRUE(sys::OpenSealedText(b, "t_loglist.passwd", clear));
    EXPECT_EQ(clear, "pa$$word");
    EXPECT_TRUE(sys::OpenSealedText(sys::SealText("", "p"), "p", clear));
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
    std::string sealed = sys::SealText("secret", "p");
    std::string changed = sealed;
    changed[8] = changed[8] == 'A' ? 'B' : 'A';
    std::string clear = "left over";
    EXPECT_FALSE(sys::OpenSealedText(changed, "p", clear));
    EXPECT_EQ(clear, "");
    for (const char* bad : { "", "secret", "cvp1:", "cvp1:!!!!", "cvp1:AAAA", "cvp2:", "cvp2:AAAA" })
        EXPECT_FALSE(sys::OpenSealedText(bad, "p", clear)) << bad;

    // Under another key.
    sys::SetProtectionFolder(m_root + "/other");
    EXPECT_FALSE(sys::OpenSealedText(sealed, "p", clear));
}

// Python's cryptography package, not our code, seals and opens the same forms
// under the same key file.
std::string Python(const std::string& key, const std::string& script)
{
    std::string cmd = "python3 - '" + key + "' <<'EOF'\n"
        "import base64, os, sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key = open(sys.argv[1], 'rb').read()\n"
        "def seal(prefix, clear, aad):\n"
        "    nonce = os.urandom(12)\n"
        "    return prefix + base64.b64encode(nonce + AESGCM(key).encrypt(nonce, clear, aad)).decode()\n"
        "def open_(text, aad):\n"
        "    data = base64.b64decode(text[5:])\n"
        "    return AESGCM(key).decrypt(data[:12], data[12:], aad).decode()\n"
        + script + "\nEOF";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe.get())) > 0)
        out.append(buf.data(), n);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(Protect, ThePurposeIsBoundAndOlderValuesWithoutOneStillOpen)
{
    std::string sid = sys::SealText("session-42", "qr.sid");
    ASSERT_TRUE(sys::IsSealedText(sid));
    EXPECT_EQ(sid.substr(0, 5), "cvp2:");
    std::string clear = "left over";
    // Copied into another field, the value does not open there.
    EXPECT_FALSE(sys::OpenSealedText(sid, "record.psw", clear));
    EXPECT_EQ(clear, "");
    EXPECT_FALSE(sys::OpenSealedText(sid, "", clear));
    EXPECT_TRUE(sys::OpenSealedText(sid, "qr.sid", clear));
    EXPECT_EQ(clear, "session-42");

    // The purpose is the associated data of the standard cipher, as another reader sees it.
    EXPECT_EQ(Python(KeyFile(), "print(open_('" + sid + "', b'qr.sid'))"), "session-42");
    EXPECT_NE(Python(KeyFile(), "print(open_('" + sid + "', b'record.psw'))"), "session-42");

    // A value stored before purposes were bound opens under any purpose; one
    // sealed elsewhere with a purpose opens under that purpose only.
    std::string old = Python(KeyFile(), "print(seal('cvp1:', b'old-pass', None))");
    ASSERT_EQ(old.substr(0, 5), "cvp1:") << old;
    EXPECT_TRUE(sys::IsSealedText(old));
    EXPECT_TRUE(sys::OpenSealedText(old, "record.psw", clear));
    EXPECT_EQ(clear, "old-pass");
    EXPECT_TRUE(sys::OpenSealedText(old, "anything", clear));
    std::string bound = Python(KeyFile(), "print(seal('cvp2:', b'new-pass', b'record.psw'))");
    EXPECT_TRUE(sys::OpenSealedText(bound, "record.psw", clear));
    EXPECT_EQ(clear, "new-pass");
    EXPECT_FALSE(sys::OpenSealedText(bound, "qr.sid", clear));
    // An old prefix on a value sealed with a purpose does not open either.
    EXPECT_FALSE(sys::OpenSealedText("cvp1:" + bound.substr(5), "record.psw", clear));
}

TEST_F(Protect, KeyFilesThatAreNotPrivateAreRefused)
{
    std::string sealed = sys::SealText("secret", "p");
    std::string clear;
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0640), 0);
    EXPECT_FALSE(sys::OpenSealedText(sealed, "p", clear));
    EXPECT_EQ(sys::SealText("x", "p"), "") << "nothing readable is made";
    ASSERT_EQ(::chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_TRUE(sys::OpenSealedText(sealed, "p", clear));

    // The same key reached through a symlink.
    fs::create_directories(m_root + "/linked");
    fs::create_symlink(KeyFile(), m_root + "/linked/data.key");
    ::chmod((m_root + "/linked").c_str(), 0700);
    sys::SetProtectionFolder(m_root + "/linked");
    EXPECT_FALSE(sys::OpenSealedText(sealed, "p", clear));
    EXPECT_EQ(sys::SealText("x", "p"), "");
}

} // namespace
