#pragma once
// The signalling client's own log: lines appended to "<folder><name>.<n>.txt"
// (n from 1), going on to the next file once one reaches the roll size. Every
// line is written, none dropped when the client is busy. Until InitLog runs,
// lines are dropped. Any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace sio {

// `folder` ends with "/" and exists. False when the first file cannot be opened.
bool InitLog(const std::string& folder, const std::string& name, uint32_t rollMegabytes);
void Log(std::string_view line);
// The file lines go to now; empty before InitLog.
std::string LogFilePath();

} // namespace sio
