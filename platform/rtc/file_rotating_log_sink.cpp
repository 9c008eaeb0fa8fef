#include "platform/rtc/file_rotating_log_sink.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace rtc {
inline namespace corvana {
namespace {

namespace fs = std::filesystem;

} // namespace

FileRotatingLogSink::FileRotatingLogSink(
    const std::string& folder, const std::string& prefix, uint64_t max_total_size, int file_count)
    : m_folder(folder)
    , m_prefix(prefix)
    , m_maxTotal(max_total_size)
    , m_maxFile(std::max<uint64_t>(1, max_total_size / static_cast<uint64_t>(std::max(1, file_count))))
{
}

FileRotatingLogSink::~FileRotatingLogSink()
{
    if (m_file)
        std::fclose(m_file);
}

bool FileRotatingLogSink::Init()
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        return true;
    std::error_code ec;
    m_broken = !fs::is_directory(m_folder, ec) || !OpenNextFile();
    return !m_broken;
}

std::string FileRotatingLogSink::CurrentFile() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

void FileRotatingLogSink::OnLogMessage(const std::string& message)
{
    std::lock_guard lock(m_mutex);
    if (m_broken)
        return;
    if (m_file && m_fileSize > 0 && m_fileSize + message.size() > m_maxFile) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_file && !OpenNextFile())
        return;
    DeleteOldestUntil(message.size());
    if (std::fwrite(message.data(), 1, message.size(), m_file) == message.size())
        m_fileSize += message.size();
    std::fflush(m_file);
}

bool FileRotatingLogSink::OpenNextFile()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    std::string base = (fs::path(m_folder) / (m_prefix + stamp)).string();
    std::string path = base;
    std::error_code ec;
    for (int n = 1; fs::exists(path, ec); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%03d", n);
        path = base + suffix;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        // Not retried for every line; a later Init tries again.
        m_broken = true;
        return false;
    }
    m_file = file;
    m_path = path;
    m_fileSize = 0;
    ListOlderFiles();
    return true;
}

// Deletes the oldest files of the prefix (never the open one) until the new
// bytes fit within the total. The list of older files is read when a file is
// opened; between openings only this sink writes them.
void FileRotatingLogSink::DeleteOldestUntil(uint64_t room_needed)
{
    std::error_code ec;
    while (!m_older.empty() && m_olderTotal + m_fileSize + room_needed > m_maxTotal) {
        fs::remove(m_older.front().path, ec);
        m_olderTotal -= m_older.front().size;
        m_older.erase(m_older.begin());
    }
}

void FileRotatingLogSink::ListOlderFiles()
{
    m_older.clear();
    m_olderTotal = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.compare(0, m_prefix.size(), m_prefix) != 0 || entry.path().string() == m_path
            || !entry.is_regular_file(ec))
            continue;
        uint64_t size = entry.file_size(ec);
        m_older.push_back({entry.path().string(), size});
        m_olderTotal += size;
    }
    // The time stamps in the names sort the files from the oldest.
    std::sort(m_older.begin(), m_older.end(), [](const OlderFile& a, const OlderFile& b) { return a.path < b.path; });
}

} // namespace corvana
} // namespace rtc
