#pragma once
// The machine's network adapters that have a hardware address: every
// interface with a six-byte link-layer address that is not all zeros, the
// loopback left out, in interface-index order. Any thread; asks the system
// anew on every call.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sys {

struct NetAdapter {
    int index { 0 };      // the interface index
    std::string name;     // "eth0", "wlp2s0", ...
    std::array<uint8_t, 6> address {};
};

// False when the interfaces cannot be listed at all (`out` is left empty then).
bool ListNetAdapters(std::vector<NetAdapter>& out);

// Whether the machine has a network: some interface other than the loopback
// is up and has an IPv4 or IPv6 address. Asks the system on every call.
bool IsNetworkAlive();
// Tests answer IsNetworkAlive themselves; an empty function restores the system's answer.
void SetTestNetworkAlive(std::function<bool()> probe);

} // namespace sys
