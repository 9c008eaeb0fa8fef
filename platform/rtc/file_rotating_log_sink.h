#pragma once
// A log sink that writes into files of one folder, named the prefix followed by
// the local time of opening ("%Y%m%d%H%M%S", with "_NNN" when a second holds
// more than one). It starts a new file when the current one is full and deletes
// the oldest files of the prefix, also those left by earlier runs, so that
// together they stay within the total size. Each line is flushed as it is
// written, so a crash loses nothing that was logged. Thread-safe.

#include "platform/rtc/logging.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace rtc {
inline namespace corvana {

class FileRotatingLogSink : public LogSink {
public:
    static constexpr int kDefaultFileCount = 10;

    FileRotatingLogSink(const std::string& folder, const std::string& prefix, uint64_t max_total_size,
        int file_count = kDefaultFileCount);
    ~FileRotatingLogSink() override;
    FileRotatingLogSink(const FileRotatingLogSink&) = delete;
    FileRotatingLogSink& operator=(const FileRotatingLogSink&) = delete;

    // Opens the first file (the folder must exist); false when it cannot, and
    // then lines are dropped until a later Init succeeds.
    bool Init();
    void OnLogMessage(const std::string& message) override;

    std::string folder() const { return m_folder; }
    // The path of the file being written, or empty.
    std::string CurrentFile() const;

private:
    bool OpenNextFile();
    void DeleteOldestUntil(uint64_t room_needed);
    void ListOlderFiles();

    struct OlderFile {
        std::string path;
        uint64_t size;
    };

    const std::string m_folder;
    const std::string m_prefix;
    const uint64_t m_maxTotal;
    const uint64_t m_maxFile;
    mutable std::mutex m_mutex;
    std::FILE* m_file { nullptr };
    std::string m_path;
    uint64_t m_fileSize { 0 };
    // Set when the folder or a file cannot be opened: lines are dropped until Init succeeds.
    bool m_broken { false };
    std::vector<OlderFile> m_older;
    uint64_t m_olderTotal { 0 };
};

} // namespace corvana
} // namespace rtc
