/*
 * Keeps a record's unlisten closures in registration order and runs them for one topic or all at
 * once; also builds the box shown when argument types differ. Each closure leaves the list before
 * it runs, so the record runs it at most once.
 */
#include "uilib/base/bus_subscriptions.h"

#include "platform/sys/message_box.h"

#include <algorithm>
#include <cstdio>

void BusShowMismatch(std::string_view topic)
{
    char text[200] = {};
    int full = std::snprintf(text, sizeof text, "调用与监听参数不匹配请检查参数信息\r\nEvent:[%.*s]",
        static_cast<int>(topic.size()), topic.data());
    // snprintf returns the length the whole text needed, so a 300-byte topic is capped at the 199
    // bytes that fit.
    size_t length = full < 0 ? 0 : std::min<size_t>(static_cast<size_t>(full), sizeof text - 1);
    // A cut must not leave half a UTF-8 character at the end.
    if (static_cast<size_t>(full) > length) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    sys::MessageBoxRequest box;
    box.text.assign(text, length);
    box.caption = "总线消息错误";
    box.flags = sys::kMbOk;
    sys::ShowMessageBox(box);
}

void StBusSubscriptions::Add(CxJob unlisten, const std::string& topic)
{
    sys::OverlapCheck::Scope scope(m_overlap);
    m_entries.emplace_back(std::move(unlisten), topic);
}

void StBusSubscriptions::Unlisten(const std::string& topic)
{
    sys::OverlapCheck::Scope scope(m_overlap);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry with an empty closure stays listed here; UnlistenAll discards it.
        if (it->second == topic && it->first) {
            CxJob unlisten = std::move(it->first);
            it = m_entries.erase(it);
            unlisten();
        } else {
            ++it;
        }
    }
}

void StBusSubscriptions::UnlistenAll()
{
    sys::OverlapCheck::Scope scope(m_overlap);
    // Reads the front afresh each round, so no iterator is held while a closure runs.
    while (!m_entries.empty()) {
        CxJob unlisten = std::move(m_entries.front().first);
        m_entries.pop_front();
        if (unlisten)
            unlisten();
    }
}
