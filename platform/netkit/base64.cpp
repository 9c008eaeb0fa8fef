/*
 * Turns bytes into Base64 text and back by moving groups of three bytes through a 24-bit number
 * cut into four six-bit values. Encoding reads the alphabet by value, and both decoders use a
 * reverse table built from that same alphabet at compile time. The lenient decoder stops at the
 * first foreign character and keeps what it has; the strict one gives up the whole result.
 */
#include "platform/netkit/base64.h"

#include <array>
#include <cstdint>

namespace netkit {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks every byte as foreign with -1, then enters the 64 characters: 'A' gives 0, 'a' 26 and '/'
// 63.
constexpr std::array<int8_t, 256> MakeValues()
{
    std::array<int8_t, 256> values {};
    for (auto& v : values)
        v = -1;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}

constexpr std::array<int8_t, 256> kValues = MakeValues();

// The cast matters where char is signed: a byte of 128 or above would otherwise index before the
// table.
int ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

} // namespace

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
        uint32_t group = (uint32_t { bytes[i] } << 16) | (uint32_t { bytes[i + 1] } << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    // One or two bytes are left and the missing ones count as zero bits: "M" gives 19 and 16, so
    // "TQ==", and "Ma" gives "TWE=".
    if (size_t rest = length - i; rest > 0) {
        uint32_t group = uint32_t { bytes[i] } << 16;
        if (rest == 2)
            group |= uint32_t { bytes[i + 1] } << 8;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    std::string out;
    uint32_t group = 0;
    int filled = 0;
    for (char c : text) {
        int v = ValueOf(c);
        if (v < 0)
            break;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++filled == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            out += static_cast<char>((group >> 8) & 0xFF);
            out += static_cast<char>(group & 0xFF);
            group = 0;
            filled = 0;
        }
    }
    // Two characters hold 12 bits, of which the low 4 are filler: "TQ" is 1232, and 1232 >> 4 is
    // 77, 'M'. Three hold 18 bits with 2 of filler.
    if (filled == 2) {
        out += static_cast<char>((group >> 4) & 0xFF);
    } else if (filled == 3) {
        out += static_cast<char>((group >> 10) & 0xFF);
        out += static_cast<char>((group >> 2) & 0xFF);
    }
    return out;
}

std::optional<std::string> Base64DecodeStrict(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        uint32_t group = 0;
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v = 0;
            if (c == '=') {
                if (!last || k < 2)
                    return std::nullopt;
                ++pad;
            } else {
                if (pad)
                    return std::nullopt; // a character after the padding
                v = ValueOf(c);
                if (v < 0)
                    return std::nullopt;
            }
            // Padding shifts in as zero, so the group is always 24 bits wide and the bytes sit at
            // fixed places; pad then tells how many of them to leave out.
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        out += static_cast<char>((group >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(group & 0xFF);
    }
    return out;
}

} // namespace netkit
