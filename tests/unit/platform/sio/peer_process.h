#pragma once
// Runs tests/peers/socketio_peer.js (the npm socket.io server as a scripted
// room portal) and reads its JSON lines. Commands are acknowledged by the peer
// before Command returns, so a test never races its own script; a command the
// peer did not run throws (a test failure under GoogleTest).

#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testpeer {

inline Json::Value Parse(const std::string& text)
{
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    Json::Value v;
    std::string err;
    if (!r->parse(text.data(), text.data() + text.size(), &v, &err))
        return Json::Value();
    return v;
}

inline std::string Compact(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

class SocketIoPeer {
public:
    using Match = std::function<bool(const Json::Value&)>;

    explicit SocketIoPeer(std::vector<std::string> args = {})
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string script = std::string(CORVANA_SOURCE_DIR) + "/tests/peers/socketio_peer.js";
        std::vector<std::string> argv_s = {"node", script};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, "node", &fa, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start node");
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        m_reader = std::thread([this] { Read(); });
        // Node with werift takes seconds to start on a loaded machine.
        auto first = WaitFor([](const Json::Value& v) { return v.isMember("port"); }, 30000);
        if (!first) {
            // No destructor runs after a throw here: the reader and the child go first.
            Stop();
            throw std::runtime_error("peer printed no port");
        }
        m_port = (*first)["port"].asInt();
    }

    ~SocketIoPeer() { Stop(); }

    int Port() const { return m_port; }

    void Command(Json::Value command)
    {
        int seq = ++m_seq;
        command["seq"] = seq;
        std::string line = Compact(command) + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("cannot write to the peer");
        auto done = WaitFor(
            [seq](const Json::Value& v) { return v["type"] == "done" && v["seq"].asInt() == seq; }, 5000, false);
        if (!done)
            throw std::runtime_error("peer did not run " + line);
    }
    void Command(const char* json) { Command(Parse(json)); }

    // The next line after the previous match that satisfies the predicate.
    // advance false: search every line and leave the cursor (command receipts).
    std::optional<Json::Value> WaitFor(const Match& match, int timeout_ms = 5000, bool advance = true)
    {
        std::unique_lock lock(m_mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            for (size_t i = advance ? m_cursor : 0; i < m_lines.size(); ++i) {
                if (match(m_lines[i])) {
                    if (advance)
                        m_cursor = i + 1;
                    return m_lines[i];
                }
            }
            if (m_eof || std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            m_cv.wait_until(lock, deadline);
        }
    }

    // The next event the server received with this name.
    std::optional<Json::Value> WaitEvent(const std::string& name, int timeout_ms = 5000)
    {
        return WaitFor([&](const Json::Value& v) { return v["type"] == "event" && v["name"] == name; }, timeout_ms);
    }
    std::optional<Json::Value> WaitType(const std::string& type, int timeout_ms = 5000)
    {
        return WaitFor([&](const Json::Value& v) { return v["type"] == type; }, timeout_ms);
    }

    // The lines that match; with at_least, waits (bounded) until that many came: the peer's
    // log line of a message may come after its answer reached the client.
    size_t Count(const Match& match, size_t at_least = 0, int timeout_ms = 5000)
    {
        std::unique_lock lock(m_mutex);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t n = 0;
            for (const auto& v : m_lines)
                n += match(v) ? 1 : 0;
            if (n >= at_least || m_eof || std::chrono::steady_clock::now() >= deadline)
                return n;
            m_cv.wait_until(lock, deadline);
        }
    }

private:
    void Stop()
    {
        if (m_in >= 0)
            close(m_in); // the peer ends when its stdin closes
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
        m_reader.join();
        close(m_out);
    }

    void Read()
    {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, static_cast<size_t>(n));
            size_t nl;
            while ((nl = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                std::lock_guard lock(m_mutex);
                m_lines.push_back(Parse(line));
                m_cv.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        m_eof = true;
        m_cv.notify_all();
    }

    pid_t m_pid = 0;
    int m_in = -1, m_out = -1;
    int m_port = 0;
    int m_seq = 0;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Json::Value> m_lines;
    size_t m_cursor = 0;
    bool m_eof = false;
};

} // namespace testpeer
