#pragma once
// The resource bundles compiled into a program: (type, id) -> bytes. The build
// turns a manifest of files into a bundle (cmake/Resources.cmake); the bundle
// registers itself when the program starts. A module handle names one bundle,
// so the main program and the updater each read their own; handle 0 stands
// for the program's own bundle (the one built with PROGRAM).
//
// Registration happens at start-up; lookups may come from any thread. The
// bytes are static data of the program and live as long as it does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sys {

using ModuleHandle = uint32_t;
inline constexpr ModuleHandle kProgramModule = 0;

struct ResourceEntry {
    const char* type; // "PNG", "GIF", "TEXT", ...; compared without regard to ASCII case
    int id;
    const unsigned char* data;
    size_t size;
};

// Registers a bundle under its name, or returns the handle it already has
// (a second registration of one name adds nothing). A program bundle also
// answers to handle 0; the first one registered keeps that place.
ModuleHandle RegisterResourceBundle(std::string_view name, std::span<const ResourceEntry> entries,
    bool programBundle);

std::optional<ModuleHandle> FindResourceModule(std::string_view name);

// The bytes of one resource; nothing when the bundle or the entry is unknown.
std::optional<std::span<const unsigned char>> FindResource(ModuleHandle module, std::string_view type, int id);

} // namespace sys
