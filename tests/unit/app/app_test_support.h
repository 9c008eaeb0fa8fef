#pragma once
// Helpers of the shell tests: a temporary home with its own XDG folders and
// locale variables (all put back afterwards), and a bus thread of the global
// bus that records what arrives on it.

#include "app/global_bus.h"
#include "uilib/base/bus_subscriptions.h"
#include "uilib/base/wk_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace apptest {

// Debian's interpreter (scripts/setup installs it): it starts in a tenth of the
// time of a version manager's shim that may come first on the PATH.
inline std::string Python()
{
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Standard output of a shell command; the test fails when the command fails.
inline std::string RunCapture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// Sets variables for the test's lifetime; the old values (or their absence) come back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv()
    {
        for (auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A fresh home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME under a new temporary
// folder (documents fall back to $HOME/Documents), and no locale variables.
class TempHome {
public:
    TempHome()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvana-app-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_root = name.data();
        m_env.Set("HOME", m_root.string());
        m_env.Set("XDG_DATA_HOME", (m_root / "data").string());
        m_env.Set("XDG_CONFIG_HOME", (m_root / "config").string());
        for (const char* locale : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" })
            m_env.Set(locale, std::nullopt);
    }
    ~TempHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::filesystem::path& Root() const { return m_root; }
    ScopedEnv& Env() { return m_env; }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path m_root;
    ScopedEnv m_env;
};

// One worker thread registered with the global bus. Listeners are set up and
// dropped on it through RunHere.
class GlobalBusThread {
public:
    GlobalBusThread()
    {
        auto ready = sys::MakeEvent(true, false);
        m_thread.SetInitHook([this, ready] {
            GlobalBus()->AddThread(&m_thread);
            ready->Set();
        });
        m_thread.Start();
        EXPECT_EQ(ready->Wait(5000), sys::kWaitObject0);
    }
    ~GlobalBusThread()
    {
        RunHere([this] { m_subscriptions.reset(); });
        m_thread.StopAndJoin();
    }

    // Runs fn on the bus thread after every job queued before it.
    void RunHere(const std::function<void()>& fn)
    {
        auto done = sys::MakeEvent(true, false);
        m_thread.PostJob([&fn, done] {
            fn();
            done->Set();
        });
        EXPECT_EQ(done->Wait(5000), sys::kWaitObject0);
    }

    // Registers a listener on the bus thread.
    template <class F>
    void Listen(const std::string& topic, F function)
    {
        RunHere([&] {
            if (!m_subscriptions)
                m_subscriptions = std::make_unique<StBusSubscriptions>();
            m_subscriptions->Listen(GlobalBus(), topic, std::move(function));
        });
    }

private:
    CxWkThead m_thread;
    std::unique_ptr<StBusSubscriptions> m_subscriptions;
};

// What listeners saw, in arrival order, with a bounded wait.
template <class T>
class Recorder {
public:
    void Add(T value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(std::move(value));
        m_cond.notify_all();
    }
    // Waits until `count` values arrived (at most 30 s: a loaded machine is slow) and returns them all.
    std::vector<T> WaitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(30), [&] { return m_values.size() >= count; });
        return m_values;
    }
    std::vector<T> Now()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<T> m_values;
};

} // namespace apptest
