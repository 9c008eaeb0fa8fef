// Linked into every test program: a temporary folder of the program's own
// under $TMPDIR (GoogleTest's TempDir() reads TEST_TMPDIR), removed when the
// program ends. Tests write files of fixed names there; two programs, or two
// copies of one from two builds or two clones, running at once would otherwise
// overwrite and delete each other's files.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class ProcessTempDir {
public:
    ProcessTempDir()
    {
        // A folder chosen by whoever started the program is kept.
        if (const char* given = std::getenv("TEST_TMPDIR"); given && *given)
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvana-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return; // TempDir() stays the shared folder
        m_path = pattern;
        m_owner = ::getpid();
        ::setenv("TEST_TMPDIR", (m_path + "/").c_str(), 1);
    }
    ~ProcessTempDir()
    {
        // A forked child that exits must not take its parent's folder with it.
        if (m_path.empty() || ::getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ProcessTempDir(const ProcessTempDir&) = delete;
    ProcessTempDir& operator=(const ProcessTempDir&) = delete;

private:
    std::string m_path;
    pid_t m_owner { 0 };
};

const ProcessTempDir g_processTempDir;

} // namespace
