#pragma once
// Helpers of the store tests: a fresh folder per test, and the sqlite3 command
// line as the independent reader and writer of the files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace storetest {

class TempFolder {
public:
    TempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kivostore-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        m_path = tmpl;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // With a trailing separator, as the store expects its folders.
    std::string Folder() const { return m_path + "/"; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs the SQL with the sqlite3 command line and returns what it printed
// (rows as "a|b|c" lines); a failing command fails the test.
inline std::string Sqlite3(const std::string& db, const std::string& sql)
{
    std::string script = db + ".cli.sql";
    {
        std::ofstream out(script);
        out << sql << "\n";
    }
    std::string cmd = "sqlite3 -batch -bail '" + db + "' < '" + script + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    std::string output;
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << cmd;
        return output;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        output.append(buf, n);
    int status = pclose(pipe);
    std::remove(script.c_str());
    EXPECT_EQ(status, 0) << "sqlite3 failed on: " << sql << "\n" << output;
    return output;
}

} // namespace storetest
