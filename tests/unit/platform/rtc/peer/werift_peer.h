#pragma once
// The werift media peer of tests/peers/webrtc_peer.js, a moving test picture
// and the candidate helper that the media tests share.

#include "platform/rtc/media_stream.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtc/video_frame.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testpeer {

using namespace std::chrono_literals;
using json = nlohmann::json;

// The werift process of tests/peers/webrtc_peer.js, spoken to in JSON lines.
class WeriftPeer {
public:
    explicit WeriftPeer(std::map<std::string, std::string> env = {})
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string script = std::string(CORVANA_SOURCE_DIR) + "/tests/peers/webrtc_peer.js";
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e)
            envs.emplace_back(*e);
        for (auto& [k, v] : env)
            envs.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envs)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>("node"), script.data(), nullptr};
        if (posix_spawnp(&m_pid, "node", &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
        m_reader = std::thread([this] { Read(); });
    }
    ~WeriftPeer()
    {
        Kill();
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_reader.joinable())
            m_reader.join();
        close(m_stdout);
    }
    void Kill()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    void Send(const json& message)
    {
        std::string line = message.dump() + "\n";
        ASSERT_EQ(write(m_stdin, line.data(), line.size()), ssize_t(line.size()));
    }
    // The first message holding `key`, within the deadline.
    std::optional<json> WaitFor(const std::string& key, std::chrono::milliseconds deadline = 30s)
    {
        std::unique_lock lock(m_mutex);
        std::optional<json> found;
        m_changed.wait_for(lock, deadline, [&] {
            for (auto& m : m_lines)
                if (m.contains(key)) {
                    found = m;
                    return true;
                }
            return m_ended;
        });
        return found;
    }
    // Whether werift reported its connection `state` ("connected": DTLS is
    // done and SRTP keyed) within the deadline. Its handshake runs in
    // JavaScript and takes seconds on a loaded machine.
    bool WaitForState(const std::string& state, std::chrono::milliseconds deadline = 30s)
    {
        std::unique_lock lock(m_mutex);
        auto seen = [&](const std::string& s) {
            return std::any_of(
                m_lines.begin(), m_lines.end(), [&](const json& m) { return m.contains("state") && m["state"] == s; });
        };
        m_changed.wait_for(lock, deadline, [&] { return m_ended || seen(state) || seen("failed"); });
        return seen(state);
    }
    // Waits for stats that satisfy `ok`; the last stats seen otherwise.
    json WaitForStats(const std::function<bool(const json&)>& ok, std::chrono::milliseconds deadline)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, deadline, [&] { return m_ended || (!m_stats.is_null() && ok(m_stats)); });
        return m_stats;
    }
    json LastStats()
    {
        std::lock_guard lock(m_mutex);
        return m_stats;
    }

private:
    void Read()
    {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t n = read(m_stdout, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer.append(chunk, size_t(n));
            size_t eol;
            while ((eol = buffer.find('\n')) != std::string::npos) {
                std::string line = buffer.substr(0, eol);
                buffer.erase(0, eol + 1);
                auto message = json::parse(line, nullptr, false);
                if (message.is_discarded())
                    continue;
                std::lock_guard lock(m_mutex);
                if (message.contains("stats"))
                    m_stats = message;
                else
                    m_lines.push_back(message);
                m_changed.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    pid_t m_pid { -1 };
    int m_stdin { -1 };
    int m_stdout { -1 };
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<json> m_lines;
    json m_stats;
    bool m_ended { false };
};

// Colour bars scrolling 4 px a frame at 30 frames/s: content whose rate an encoder must work for.
class BarsSource {
public:
    // Noisy: a grain that changes every frame, so that no encoder can undershoot much.
    BarsSource(int width, int height, bool noisy = false) : m_width(width), m_height(height), m_noisy(noisy)
    {
        source = rtc::make_ref_counted<webrtc::VideoTrackSource>(false);
        m_thread = std::thread([this] { Run(); });
    }
    ~BarsSource()
    {
        m_stop = true;
        m_thread.join();
    }
    rtc::scoped_refptr<webrtc::VideoTrackSource> source;
    // Frames left out because this thread was held past their time.
    int Skipped() const { return m_skipped; }

private:
    void Run()
    {
        static constexpr uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
            {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
        // One period of bars twice over; a frame is a window into it, 4 px further each time.
        const int barWidth = std::max(8, m_width / 8);
        const int period = barWidth * 8;
        std::vector<uint8_t> rowY(size_t(period * 2 + m_width)), rowU(rowY.size()), rowV(rowY.size());
        for (size_t x = 0; x < rowY.size(); ++x) {
            const auto& bar = kBars[(x / size_t(barWidth)) % 8];
            rowY[x] = uint8_t(bar[0] + (x & 7));
            rowU[x] = bar[1];
            rowV[x] = bar[2];
        }
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; !m_stop; ++n) {
            auto buffer = webrtc::I420Buffer::Create(m_width, m_height);
            const int offset = (n * 4) % period;
            for (int y = 0; y < m_height; ++y)
                std::memcpy(buffer->MutableDataY() + y * buffer->StrideY(), rowY.data() + offset + (y & 7), size_t(m_width));
            if (m_noisy) {
                uint32_t state = uint32_t(n) * 2654435761u + 1;
                for (int y = 0; y < m_height; ++y) {
                    uint8_t* row = buffer->MutableDataY() + y * buffer->StrideY();
                    for (int x = 0; x < m_width; ++x) {
                        state = state * 1664525u + 1013904223u;
                        row[x] = uint8_t(row[x] ^ (state >> 27));
                    }
                }
            }
            for (int y = 0; y < buffer->ChromaHeight(); ++y) {
                uint8_t* u = buffer->MutableDataU() + y * buffer->StrideU();
                uint8_t* v = buffer->MutableDataV() + y * buffer->StrideV();
                for (int x = 0; x < buffer->ChromaWidth(); ++x) {
                    u[x] = rowU[size_t(offset + 2 * x)];
                    v[x] = rowV[size_t(offset + 2 * x)];
                }
            }
            source->OnFrame(webrtc::VideoFrame(buffer, webrtc::kVideoRotation_0, rtc::TimeMicros()));
            next += 33333us;
            // As a camera does, frames missed while this thread was held are
            // skipped, not sent in a burst: a burst is more frames a second
            // than the encoder's rate was set for.
            const auto now = std::chrono::steady_clock::now();
            while (next < now) {
                next += 33333us;
                ++n;
                ++m_skipped;
            }
            std::this_thread::sleep_until(next);
        }
    }
    const int m_width;
    const int m_height;
    const bool m_noisy;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_skipped { 0 };
    std::thread m_thread;
};

// Puts each gathered candidate into its media section.
inline std::string WithCandidates(const std::string& sdp, const std::vector<std::pair<int, std::string>>& candidates)
{
    std::istringstream in(sdp);
    std::string line;
    std::string out;
    int section = -1;
    auto flush = [&](int s) {
        for (auto& [index, c] : candidates)
            if (index == s)
                out += "a=" + c + "\r\n";
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            if (section >= 0)
                flush(section);
            ++section;
        }
        out += line + "\r\n";
    }
    if (section >= 0)
        flush(section);
    return out;
}

} // namespace testpeer
