#pragma once
// The slot a virtual member occupies in its class's table, read from the
// pointer to member as the Itanium C++ ABI lays it out (1 + byte offset).
// Interfaces whose callers were written against a fixed slot order check
// that order with it.

#include <cstdint>
#include <cstring>

template<typename Member>
int VtableSlot(Member member)
{
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t), "a pointer to member function");
    uintptr_t raw[2];
    std::memcpy(raw, &member, sizeof raw);
    if ((raw[0] & 1) == 0)
        return -1; // not virtual
    return int((raw[0] - 1) / sizeof(void*));
}
