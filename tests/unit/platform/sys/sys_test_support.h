#pragma once
// A private runtime folder and configuration folder for one test: the
// variables are put back afterwards and the folders removed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace systest {

class ScopedFolders {
public:
    ScopedFolders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvana-sys-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_root = name.data();
        Set("XDG_RUNTIME_DIR", (m_root / "run").string());
        Set("XDG_CONFIG_HOME", (m_root / "config").string());
        std::filesystem::create_directories(m_root / "run");
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all);
    }
    ~ScopedFolders()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    const std::filesystem::path& Root() const { return m_root; }

private:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        m_saved.push_back({ name, old ? std::optional<std::string>(old) : std::nullopt });
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace systest
