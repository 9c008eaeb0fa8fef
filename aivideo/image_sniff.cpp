/*
 * Compares a file's first bytes with a short table of picture signatures; whatever matches none, a
 * missing or unreadable file included, comes out as kImageUnknown.
 */
#include "aivideo/image_sniff.h"

#include <cstring>
#include <fstream>

namespace aivideo {

int SniffImageType(const uint8_t* bytes, size_t size)
{
    struct Signature {
        const char* bytes;
        size_t size;
        int type;
    };
    static const Signature kSignatures[] = {
        { "BM", 2, kImageBitmap },
        { "GIF8", 4, kImageGif },
        { "\x89PNG", 4, kImagePng },
        { "\xFF\xD8", 2, kImageJpeg },
        { "\x00\x00\x01\x00", 4, kImageIcon },
    };
    if (!bytes)
        return kImageUnknown;
    for (const Signature& s : kSignatures) {
        if (size >= s.size && std::memcmp(bytes, s.bytes, s.size) == 0)
            return s.type;
    }
    return kImageUnknown;
}

int SniffImageFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return kImageUnknown;
    uint8_t head[8] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount gives the bytes really read, so the zero padding is not compared: a three-byte file
    // 00 00 01 would otherwise match the icon signature.
    return SniffImageType(head, static_cast<size_t>(file.gcount()));
}

} // namespace aivideo
