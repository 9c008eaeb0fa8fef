// "record_cfg.ini" over real files, read back by Python's configparser.
#include "login/login_db.h"
#include "login/record_file.h"

#include "app/base64.h"
#include "app/language.h"
#include "platform/sys/protect.h"
#include "tests/unit/app/app_test_support.h"
#include "uilib/base/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using apptest::TempHome;

// Both the key folder and the record file live under one temporary home. A test writes through the
// model or the free functions, then reads the file back natively, as raw bytes or through Python.
class RecordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before a test saves, because sealed passwords open only with the keys they were
        // sealed with. One test below switches this folder halfway to show that.
        sys::SetProtectionFolder((home.Root() / "keys").string());
        path = UiLib::Utf8ToWide((home.Root() / "global" / "record_cfg.ini").string());
    }
    // The key folder is set through a free function and so outlasts the fixture. It is cleared
    // here so that the next test does not inherit this home's path.
    void TearDown() override { sys::SetProtectionFolder({}); }

    std::string File() { return TempHome::ReadFile(UiLib::WideToUtf8(path)); }
    void WriteFile(const std::string& text) { TempHome::WriteFile(UiLib::WideToUtf8(path), text); }

    // Python's reading of the file: "section.key=value" lines, sorted.
    std::string PythonView()
    {
        // Interpolation is off so that a percent sign in a value is taken literally, and
        // optionxform keeps the case of keys, which configparser would otherwise lower.
        std::string script = home.Root().string() + "/view.py";
        TempHome::WriteFile(script,
            "import configparser, sys\n"
            "c = configparser.ConfigParser(interpolation=None)\n"
            "c.optionxform = str\n"
            "c.read(sys.argv[1], encoding='gbk')\n"
            "for s in c.sections():\n"
            "    for k, v in c[s].items():\n"
            "        print(s + '.' + k + '=' + v)\n");
        // The single quotes keep the path one shell argument. It reaches the script as
        // sys.argv[1].
        return apptest::RunCapture(apptest::Python() + " " + script + " '" + UiLib::WideToUtf8(path) + "'");
    }

    // The two flags keep their defaults. The round-trip test below expects them to read back as
    // true.
    static LoginRecordInfo Account(const std::wstring& mail, const std::wstring& psw = L"pw")
    {
        LoginRecordInfo record;
        record.mail = mail;
        record.psw = psw;
        record.name = L"name of " + mail;
        return record;
    }

    // The order is that of the list read from the file, so the first mail is the one in Record0.
    std::vector<std::wstring> Mails()
    {
        std::vector<std::wstring> mails;
        for (const LoginRecordInfo& r : ReadHistoryList(path))
            mails.push_back(r.mail);
        return mails;
    }

    TempHome home;
    std::wstring path;
};

// A model over the file without an adapter or a bus thread: the records only.
std::shared_ptr<LoginDB> ModelOver(const std::wstring& path)
{
    auto model = std::make_shared<LoginDB>(GetGlobalBus());
    model->SetRecordPath(path);
    return model;
}

void SaveAs(LoginDB& model, const std::wstring& mail, const std::wstring& psw = L"pw")
{
    // What a login leaves behind before the user information arrives.
    KivoSdk::StRtUser user;
    user.name = "name of " + UiLib::WideToUtf8(mail);
    // The account gives mail and password, the user information that follows gives the name. The
    // saved record needs both, so the account is set first.
    model.SetCurrentAccount(mail, psw);
    model.OnSetUserInfo(user);
}

// In the second row c, b, a leaves the order a, b, c. Saving c again moves it to the front, giving
// c, a, b, with no second entry for it.
TEST_F(RecordFileTest, SavesKeepTheTenMostRecentWithTheLatestFirst)
{
    auto model = ModelOver(path);
    struct Row {
        const char* what;
        std::vector<std::wstring> saves;
        std::vector<std::wstring> expected;
    } rows[] = {
        { "an eleventh account drops the oldest",
            { L"a0", L"a1", L"a2", L"a3", L"a4", L"a5", L"a6", L"a7", L"a8", L"a9", L"a10" },
            { L"a10", L"a9", L"a8", L"a7", L"a6", L"a5", L"a4", L"a3", L"a2", L"a1" } },
        { "the third account moves to the front", { L"c", L"b", L"a", L"c" }, { L"c", L"a", L"b" } },
    };
    for (const Row& row : rows) {
        // Both rows share one model and one path. Without the removal, the second row would start
        // with the ten accounts of the first.
        std::filesystem::remove(UiLib::WideToUtf8(path));
        for (const std::wstring& mail : row.saves)
            SaveAs(*model, mail);
        EXPECT_EQ(Mails(), row.expected) << row.what;
    }
}

TEST_F(RecordFileTest, AGapIsListedAndDroppedByTheNextSave)
{
    // Record2 is absent. Reading still lists Record3, but a save carries over only the run before
    // the gap, so new, first and second become Record0 to Record2.
    WriteFile("[Record0]\r\nmail=first\r\n[Record1]\r\nmail=second\r\n[Record3]\r\nmail=after-gap\r\n");
    EXPECT_EQ(Mails(), (std::vector<std::wstring> { L"first", L"second", L"after-gap" }));
    auto model = ModelOver(path);
    SaveAs(*model, L"new");
    EXPECT_EQ(Mails(), (std::vector<std::wstring> { L"new", L"first", L"second" }));
    EXPECT_EQ(PythonView().find("Record3"), std::string::npos);

    WriteFile("[Record0]\r\nmail=first\r\n[Record2]\r\nmail=after-gap\r\n");
    // No record has this mail, yet the call still rewrites the list, and that drops the record
    // behind the missing Record1.
    model->DeleteAccountRecord(L"nobody");
    EXPECT_EQ(Mails(), (std::vector<std::wstring> { L"first" }));
}

TEST_F(RecordFileTest, DeletingAnAccountMovesTheRestUp)
{
    auto model = ModelOver(path);
    for (const wchar_t* mail : { L"c", L"b", L"a" })
        SaveAs(*model, mail);
    // The saves leave a, b, c in Record0 to Record2. Removing b moves c to Record1, and the old
    // Record2 section must go too, or c would be listed twice.
    model->DeleteAccountRecord(L"b");
    EXPECT_EQ(Mails(), (std::vector<std::wstring> { L"a", L"c" }));
    EXPECT_EQ(PythonView().find("Record2"), std::string::npos);
    EXPECT_EQ(ReadAccountRecord(path, 1).psw, L"pw");
}

TEST_F(RecordFileTest, ModeAndQrSectionsAsPythonReadsThem)
{
    struct Row {
        int32_t mode;
        const char* line; // nullptr: no "AutoMode" at all
    } rows[] = { { 1, "AutoMode.mode=account" }, { 2, "AutoMode.mode=qr" }, { 0, nullptr }, { -1, nullptr } };
    for (const Row& row : rows) {
        // Every row starts with an AutoMode section in place, so modes 0 and -1 have to remove it;
        // merely writing nothing would fail.
        WriteFile("[AutoMode]\r\nmode=account\r\n");
        WriteLoginMode(path, row.mode);
        std::string view = PythonView();
        if (row.line)
            EXPECT_NE(view.find(row.line), std::string::npos) << row.mode;
        else
            EXPECT_EQ(view.find("AutoMode"), std::string::npos) << row.mode;
        EXPECT_EQ(ReadLoginMode(path), row.line ? row.mode : kLoginModeNone);
    }

    QrRecordInfo qr { L"张三", L"session-1", L"用户", L"公司", false };
    // The name is stored as plain text, uid and cid as Base64 of their UTF-8 bytes, and the sid
    // sealed, so neither its text nor its Base64 form may show up.
    SaveQrRecord(path, qr);
    EXPECT_EQ(ReadQrRecord(path), qr);
    std::string view = PythonView();
    EXPECT_NE(view.find("QRInfo.uid=" + Base64Encode("用户")), std::string::npos) << view;
    EXPECT_NE(view.find("QRInfo.cid=" + Base64Encode("公司")), std::string::npos) << view;
    EXPECT_NE(view.find("QRInfo.name=张三"), std::string::npos) << view;
    EXPECT_NE(view.find("QRInfo.sid_encode=protect1"), std::string::npos) << view;
    EXPECT_EQ(view.find("session-1"), std::string::npos);
    EXPECT_EQ(view.find(Base64Encode("session-1")), std::string::npos);

    // Without a sid only "auto" stays.
    qr.sid.clear();
    SaveQrRecord(path, qr);
    view = PythonView();
    // The comparison covers the whole file. It holds because the last mode row, -1, has already
    // removed the AutoMode section.
    EXPECT_EQ(view, "QRInfo.auto=false\n");
    QrRecordInfo read = ReadQrRecord(path);
    EXPECT_EQ(read, (QrRecordInfo { L"", L"", L"", L"", false }));
}

std::string Hex(const std::string& bytes)
{
    std::string out;
    char two[3];
    // The unsigned type keeps bytes from 0x80 up from being sign-extended, which would print more
    // than two digits. The buffer holds two digits and the terminator.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

TEST_F(RecordFileTest, AccountLayoutAsPythonReadsItWithoutThePassword)
{
    // A section that has nothing to do with accounts must survive the rewrite of the records.
    WriteFile("[Language]\r\ntype=en\r\n");
    auto model = ModelOver(path);
    SaveAs(*model, L"alice@example.com", L"Secret-Pw9");
    std::string view = PythonView();
    for (const char* line : { "Language.type=en", "Record0.mail=alice@example.com", "Record0.is_encode=protect1",
             "Record0.name=name of alice@example.com", "Record0.auto=true", "Record0.keep=true" })
        EXPECT_NE(view.find(line), std::string::npos) << line << "\n" << view;
    std::string file = File();
    // The password must not be found in the file as text, as Base64 or as hex digits.
    for (const std::string& form : { std::string("Secret-Pw9"), Base64Encode("Secret-Pw9"), Hex("Secret-Pw9") })
        EXPECT_EQ(file.find(form), std::string::npos) << form;
    EXPECT_EQ(ReadUiLanguage(false), kUiLangUnset) << "the language lives in the home's own file";
    EXPECT_EQ(ReadAccountRecord(path, 0).psw, L"Secret-Pw9");
}

TEST_F(RecordFileTest, OlderFormsWrittenByPythonStillRead)
{
    std::string script = home.Root().string() + "/write.py";
    TempHome::WriteFile(script,
        "import base64, configparser, sys\n"
        "c = configparser.ConfigParser(interpolation=None)\n"
        "c.optionxform = str\n"
        "c['Record0'] = {'mail': 'm0', 'is_encode': 'encode1', 'psw': base64.b64encode('密码-1'.encode()).decode(),\n"
        "                'name': 'n0', 'auto': 'true', 'keep': 'true'}\n"
        "c['Record1'] = {'mail': 'm1', 'psw': 'plain-pw', 'name': 'n1', 'auto': 'false', 'keep': 'yes'}\n"
        "c['QRInfo'] = {'sid': base64.b64encode(b'sid-9').decode(), 'uid': base64.b64encode(b'u').decode()}\n"
        "with open(sys.argv[1], 'w', encoding='gbk') as f:\n"
        "    c.write(f)\n");
    // Python's open creates the file but not its folder, and nothing has been saved at this path
    // yet.
    std::filesystem::create_directories(std::filesystem::path(UiLib::WideToUtf8(path)).parent_path());
    apptest::RunCapture(apptest::Python() + " " + script + " '" + UiLib::WideToUtf8(path) + "'");

    std::vector<LoginRecordInfo> list = ReadHistoryList(path);
    ASSERT_EQ(list.size(), 2u);
    // With is_encode=encode1 the password is Base64 of UTF-8. Record1 has no such key, so its
    // password is taken as it stands, and its keep=yes reads as false.
    EXPECT_EQ(list[0], (LoginRecordInfo { L"n0", L"m0", L"密码-1", true, true }));
    EXPECT_EQ(list[1], (LoginRecordInfo { L"n1", L"m1", L"plain-pw", false, false }));
    QrRecordInfo qr = ReadQrRecord(path);
    EXPECT_EQ(qr.sid, L"sid-9");
    EXPECT_EQ(qr.uid, L"u");
    // The section written above has no auto key, and a missing one reads as true.
    EXPECT_TRUE(qr.auto_login);

    // The next save writes both protected.
    WriteAccountList(path, list);
    EXPECT_EQ(File().find("plain-pw"), std::string::npos);
    EXPECT_EQ(ReadHistoryList(path), list);
}

TEST_F(RecordFileTest, ProtectedPasswordsRoundTripAndABrokenOneReadsEmpty)
{
    std::wstring cjk = L"密码是中文的口令";
    std::wstring longest(128, L'x');
    // The characters run from '!' to 'z' and start over after 90, so index 89 gives 'z', index 90
    // gives '!' and the last, 127, gives 'F'.
    for (size_t i = 0; i < longest.size(); ++i)
        longest[i] = static_cast<wchar_t>(L'!' + i % 90);
    WriteAccountList(path, { Account(L"cjk", cjk), Account(L"long", longest), Account(L"third", L"p3") });
    EXPECT_EQ(ReadAccountRecord(path, 0).psw, cjk);
    EXPECT_EQ(ReadAccountRecord(path, 1).psw, longest);

    // One byte of the first sealed value changed.
    std::string file = File();
    size_t at = file.find("psw=cvp2:");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 9 characters long, so this offset lies 11 characters into the sealed
    // data of Record0. Swapping between 'A' and 'B' guarantees a real change.
    size_t byte = at + 20;
    file[byte] = file[byte] == 'A' ? 'B' : 'A';
    WriteFile(file);
    LoginRecordInfo broken = ReadAccountRecord(path, 0);
    // Only the password is lost; mail, name and flags still read, and the next record is not
    // affected.
    EXPECT_EQ(broken, (LoginRecordInfo { L"name of cjk", L"cjk", L"", true, true }));
    EXPECT_EQ(ReadAccountRecord(path, 1).psw, longest);

    // Values sealed under another user's key.
    sys::SetProtectionFolder((home.Root() / "other-user-keys").string());
    std::vector<LoginRecordInfo> other = ReadHistoryList(path);
    ASSERT_EQ(other.size(), 3u);
    for (const LoginRecordInfo& record : other) {
        EXPECT_EQ(record.psw, L"") << UiLib::WideToUtf8(record.mail);
        EXPECT_FALSE(record.name.empty());
    }
}

} // namespace
