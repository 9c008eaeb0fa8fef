/*
 * Answers two questions from the getifaddrs list: whether a network is up, and which adapters have
 * a hardware address. IsNetworkAlive asks the installed test probe first and scans the system only
 * without one; ListNetAdapters reads the system each time.
 */
#include "platform/sys/net_adapters.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace sys {

namespace {

std::mutex g_probeLock;
std::function<bool()> g_testProbe; // guarded by g_probeLock

bool SystemNetworkAlive()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool alive = false;
    for (ifaddrs* it = list; it && !alive; it = it->ifa_next) {
        if (!it->ifa_addr || !(it->ifa_flags & IFF_UP) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        // One interface that is up, is not loopback and has an IPv4 or IPv6 address is enough;
        // nothing is sent to test it.
        alive = it->ifa_addr->sa_family == AF_INET || it->ifa_addr->sa_family == AF_INET6;
    }
    ::freeifaddrs(list);
    return alive;
}

} // namespace

bool IsNetworkAlive()
{
    std::function<bool()> probe;
    {
        std::lock_guard lock(g_probeLock);
        probe = g_testProbe;
    }
    // Called on a copy outside the lock, so a probe may replace itself.
    return probe ? probe() : SystemNetworkAlive();
}

void SetTestNetworkAlive(std::function<bool()> probe)
{
    std::lock_guard lock(g_probeLock);
    g_testProbe = std::move(probe);
}

bool ListNetAdapters(std::vector<NetAdapter>& out)
{
    // Cleared first, so a failure leaves the list empty.
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_PACKET || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        // The copy below takes exactly six bytes, so links with other address lengths are skipped.
        if (link->sll_halen != 6)
            continue;
        NetAdapter adapter;
        adapter.index = link->sll_ifindex;
        adapter.name = it->ifa_name ? it->ifa_name : "";
        std::memcpy(adapter.address.data(), link->sll_addr, 6);
        if (std::all_of(adapter.address.begin(), adapter.address.end(), [](uint8_t b) { return b == 0; }))
            continue;
        // One entry per interface: getifaddrs lists an interface once per family.
        if (std::none_of(out.begin(), out.end(), [&](const NetAdapter& a) { return a.index == adapter.index; }))
            out.push_back(std::move(adapter));
    }
    ::freeifaddrs(list);
    // Ordering by interface index makes the result independent of the system's list order.
    std::sort(out.begin(), out.end(), [](const NetAdapter& a, const NetAdapter& b) { return a.index < b.index; });
    return true;
}

} // namespace sys
