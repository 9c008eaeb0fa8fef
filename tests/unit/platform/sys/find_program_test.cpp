// Programs started by name (xdg-open, gdbus) are found in absolute PATH entries
// only: a planted file in the current folder or a relative entry is never run.
#include "platform/sys/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Script(const fs::path& file, bool executable)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

class FindProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_root = fs::temp_directory_path() / ("corvana_find_program_" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        Script(m_root / "cwd" / "probe", true);           // planted in the current folder
        Script(m_root / "cwd" / "rel" / "probe", true);   // reached by a relative entry
        Script(m_root / "plain" / "probe", false);        // not executable
        fs::create_directories(m_root / "folder" / "probe"); // a folder of that name
        Script(m_root / "bin" / "probe", true);
        m_cwd = fs::current_path();
        fs::current_path(m_root / "cwd");
        if (const char* path = std::getenv("PATH"))
            m_path = path;
    }
    void TearDown() override
    {
        fs::current_path(m_cwd);
        if (m_path)
            ::setenv("PATH", m_path->c_str(), 1);
        else
            ::unsetenv("PATH");
        fs::remove_all(m_root);
    }

    fs::path m_root;
    fs::path m_cwd;
    std::optional<std::string> m_path;
};

TEST_F(FindProgram, TakesAbsoluteEntriesOnlyAndSkipsWhatCannotRun)
{
    const std::string bin = (m_root / "bin").string();
    const std::string found = bin + "/probe";
    struct Case {
        const char* what;
        std::string path;
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        { "an empty entry first", ":" + bin, "probe", found },
        { "an empty entry last", bin + ":", "probe", found },
        { "only an empty entry", ":", "probe", "" },
        { "an empty PATH", "", "probe", "" },
        { "a dot entry", ".:" + bin, "probe", found },
        { "a relative entry", "rel:" + bin, "probe", found },
        { "only relative entries", ".:rel:./rel", "probe", "" },
        { "a file that is not executable, then one that is", (m_root / "plain").string() + ":" + bin, "probe", found },
        { "a folder of that name", (m_root / "folder").string() + ":" + bin, "probe", found },
        { "a name with a slash", bin, "rel/probe", "" },
        { "a name going up", bin, "../bin/probe", "" },
        { "no name", bin, "", "" },
    };
    for (const Case& c : cases) {
        ::setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(sys::FindProgram(c.name), c.expected) << c.what;
    }
    // Without PATH the usual folders are searched.
    ::unsetenv("PATH");
    EXPECT_EQ(sys::FindProgram("sh"), fs::exists("/usr/bin/sh") ? "/usr/bin/sh" : "/bin/sh");
}

} // namespace
