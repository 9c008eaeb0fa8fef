#include "platform/ui/clipboard_formats.h"

#include "platform/gfx/codecs/image_codecs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ui::formats {
namespace {

constexpr size_t kDropFilesHeader = 20;
constexpr size_t kInfoHeader = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(ClipboardBlock& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put16(ClipboardBlock& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void PutUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Well-formed UTF-8 to code points; anything else becomes U+FFFD.
std::u32string FromUtf8(std::string_view s)
{
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = uint8_t(s[i]);
        int len = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        bool ok = len != 0 && i + size_t(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            auto n = uint8_t(s[i + size_t(k)]);
            ok = (n & 0xC0) == 0x80;
            c = (c << 6) | (n & 0x3F);
        }
        if (ok && ((len == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))))
            ok = false;
        if (!ok) {
            out += U'\uFFFD';
            ++i;
        } else {
            out += c;
            i += size_t(len);
        }
    }
    return out;
}

std::string Utf16LeToUtf8(const uint8_t* p, size_t units)
{
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = Get16(p + 2 * i);
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t lo = Get16(p + 2 * (i + 1));
            if (lo >= 0xDC00 && lo < 0xE000) {
                PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        PutUtf8(out, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
    }
    return out;
}

// The number after "Name:" in the header, or -1.
long HeaderNumber(std::string_view header, std::string_view name)
{
    size_t at = header.find(name);
    if (at == std::string_view::npos)
        return -1;
    at += name.size();
    long v = 0;
    bool any = false;
    while (at < header.size() && header[at] >= '0' && header[at] <= '9' && v < 1'000'000'000) {
        v = v * 10 + (header[at++] - '0');
        any = true;
    }
    return any ? v : -1;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<ClipboardBlock> HtmlFragmentOf(const ClipboardBlock& cfHtml)
{
    size_t size = std::find(cfHtml.begin(), cfHtml.end(), uint8_t(0)) - cfHtml.begin();
    std::string_view text(reinterpret_cast<const char*>(cfHtml.data()), size);
    // The header is short; its numbers are looked for before the page starts.
    std::string_view header = text.substr(0, std::min<size_t>(text.size(), 512));
    if (HeaderNumber(header, "Version:") < 0)
        return ClipboardBlock(text.begin(), text.end()); // no header at all: the page as it is
    long start = HeaderNumber(header, "StartFragment:");
    long end = HeaderNumber(header, "EndFragment:");
    if (start < 0 || end < 0) {
        start = HeaderNumber(header, "StartHTML:");
        end = HeaderNumber(header, "EndHTML:");
    }
    if (start < 0 || end < start || size_t(end) > text.size())
        return std::nullopt;
    std::string_view fragment = text.substr(size_t(start), size_t(end - start));
    return ClipboardBlock(fragment.begin(), fragment.end());
}

ClipboardBlock CfHtmlOf(const ClipboardBlock& html)
{
    std::string body;
    if (html.size() >= 2 && html[0] == 0xFF && html[1] == 0xFE)
        body = Utf16LeToUtf8(html.data() + 2, (html.size() - 2) / 2);
    else
        body.assign(html.begin(), std::find(html.begin(), html.end(), uint8_t(0)));
    constexpr std::string_view kBefore = "<html><body>\r\n<!--StartFragment-->";
    constexpr std::string_view kAfter = "<!--EndFragment-->\r\n</body>\r\n</html>";
    constexpr const char* kHeader = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
    char header[160];
    size_t headerSize = size_t(std::snprintf(header, sizeof header, kHeader, size_t(0), size_t(0), size_t(0), size_t(0)));
    size_t startHtml = headerSize;
    size_t startFragment = startHtml + kBefore.size();
    size_t endFragment = startFragment + body.size();
    size_t endHtml = endFragment + kAfter.size();
    std::snprintf(header, sizeof header, kHeader, startHtml, endHtml, startFragment, endFragment);
    std::string all = std::string(header) + std::string(kBefore) + body + std::string(kAfter);
    ClipboardBlock out(all.begin(), all.end());
    out.push_back(0);
    return out;
}

std::optional<ClipboardBlock> PngOfDib(const ClipboardBlock& dib)
{
    if (dib.size() < kInfoHeader)
        return std::nullopt;
    const uint8_t* p = dib.data();
    uint32_t headerSize = Get32(p);
    auto width = int32_t(Get32(p + 4));
    auto height = int32_t(Get32(p + 8));
    uint16_t bits = Get16(p + 14);
    uint32_t compression = Get32(p + 16);
    uint32_t colours = Get32(p + 32);
    if (headerSize < kInfoHeader || headerSize > dib.size() || width <= 0 || height == 0 || height == INT32_MIN)
        return std::nullopt;
    bool topDown = height < 0;
    int32_t rows = topDown ? -height : height;
    if (!gfx::codecs::SizeWithinLimits(width, rows))
        return std::nullopt;
    if ((bits == 24 || bits == 32) && (compression == kBiRgb || (compression == kBiBitfields && bits == 32))) {
        size_t masks = compression == kBiBitfields && headerSize == kInfoHeader ? 12 : 0;
        size_t offset = size_t(headerSize) + masks + size_t(std::min<uint32_t>(colours, 256)) * 4;
        size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
        if (offset > dib.size() || stride * size_t(rows) > dib.size() - offset)
            return std::nullopt;
        std::vector<uint8_t> bgra(size_t(width) * size_t(rows) * 4);
        bool anyAlpha = false;
        for (int32_t y = 0; y < rows; ++y) {
            const uint8_t* row = p + offset + stride * size_t(topDown ? y : rows - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* px = row + size_t(x) * (bits / 8);
                uint8_t* d = &bgra[(size_t(y) * size_t(width) + size_t(x)) * 4];
                d[0] = px[0], d[1] = px[1], d[2] = px[2], d[3] = bits == 32 ? px[3] : 255;
                anyAlpha = anyAlpha || d[3] != 0;
            }
        }
        // A 32-bit DIB whose alpha bytes are all 0 carries no alpha.
        if (bits == 32 && !anyAlpha) {
            for (size_t i = 3; i < bgra.size(); i += 4)
                bgra[i] = 255;
        }
        std::vector<uint8_t> premultiplied(bgra.size());
        for (size_t i = 0; i < bgra.size(); i += 4) {
            uint32_t a = bgra[i + 3];
            for (int c = 0; c < 3; ++c)
                premultiplied[i + size_t(c)] = uint8_t((bgra[i + size_t(c)] * a + 127) / 255);
            premultiplied[i + 3] = uint8_t(a);
        }
        gfx::SurfacePtr surface = gfx::codecs::SurfaceFromBgra(premultiplied.data(), width, rows);
        if (!surface)
            return std::nullopt;
        std::vector<uint8_t> png = gfx::codecs::EncodeImage(*surface, "png", 0);
        if (png.empty())
            return std::nullopt;
        return ClipboardBlock(png.begin(), png.end());
    }
    // Other depths: as a bitmap file, through the image decoders.
    ClipboardBlock file(14, 0);
    file[0] = 'B', file[1] = 'M';
    Put32(file, 2, uint32_t(std::min<size_t>(dib.size() + 14, UINT32_MAX)));
    size_t palette = bits <= 8 ? size_t(colours ? std::min<uint32_t>(colours, 256) : (1u << bits)) * 4 : size_t(colours) * 4;
    size_t masks = compression == kBiBitfields && headerSize == kInfoHeader ? 12 : 0;
    if (size_t(headerSize) + masks + palette > dib.size())
        return std::nullopt;
    Put32(file, 10, uint32_t(14 + headerSize + masks + palette));
    file.insert(file.end(), dib.begin(), dib.end());
    auto image = gfx::codecs::DecodeImage(file);
    if (!image || image->frames.empty())
        return std::nullopt;
    std::vector<uint8_t> png = gfx::codecs::EncodeImage(*image->frames.front(), "png", 0);
    if (png.empty())
        return std::nullopt;
    return ClipboardBlock(png.begin(), png.end());
}

std::optional<ClipboardBlock> DibOfPng(const ClipboardBlock& png)
{
    auto image = gfx::codecs::DecodeImage(png);
    if (!image || image->frames.empty() || !image->frames.front())
        return std::nullopt;
    const gfx::Surface& s = *image->frames.front();
    int w = s.Width(), h = s.Height();
    ClipboardBlock out(kInfoHeader + size_t(w) * size_t(h) * 4, 0);
    Put32(out, 0, uint32_t(kInfoHeader));
    Put32(out, 4, uint32_t(w));
    Put32(out, 8, uint32_t(h)); // bottom-up
    Put16(out, 12, 1);
    Put16(out, 14, 32);
    Put32(out, 16, kBiRgb);
    Put32(out, 20, uint32_t(size_t(w) * size_t(h) * 4));
    Put32(out, 24, 2835); // 72 dpi
    Put32(out, 28, 2835);
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = s.Data() + size_t(y) * size_t(s.Stride());
        uint8_t* d = out.data() + kInfoHeader + size_t(h - 1 - y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, row += 4, d += 4) {
            uint32_t a = row[3];
            auto straight = [a](uint32_t c) { return a ? uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : uint8_t(0); };
            d[0] = straight(row[0]), d[1] = straight(row[1]), d[2] = straight(row[2]), d[3] = uint8_t(a);
        }
    }
    return out;
}

ClipboardBlock DropOfPaths(const std::vector<std::u32string>& paths)
{
    ClipboardBlock out(kDropFilesHeader, 0);
    Put32(out, 0, uint32_t(kDropFilesHeader));
    Put32(out, 16, 1);
    auto unit = [&](uint32_t u) {
        out.push_back(uint8_t(u & 0xFF));
        out.push_back(uint8_t(u >> 8));
    };
    for (const std::u32string& path : paths) {
        for (char32_t c : path) {
            if (c >= 0x10000) {
                unit(0xD800 + ((c - 0x10000) >> 10));
                unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                unit(c);
            }
        }
        unit(0);
    }
    unit(0);
    return out;
}

std::optional<std::vector<std::u32string>> PathsOfDrop(const ClipboardBlock& drop)
{
    if (drop.size() < kDropFilesHeader)
        return std::nullopt;
    uint32_t start = Get32(drop.data());
    bool wide = Get32(drop.data() + 16) != 0;
    if (start < kDropFilesHeader || start > drop.size())
        return std::nullopt;
    std::vector<std::u32string> paths;
    std::u32string current;
    size_t step = wide ? 2 : 1;
    for (size_t at = start; at + step <= drop.size(); at += step) {
        uint32_t u = wide ? Get16(drop.data() + at) : drop[at];
        if (wide && u >= 0xD800 && u < 0xDC00 && at + 4 <= drop.size()) {
            uint32_t lo = Get16(drop.data() + at + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                current += char32_t(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                at += 2;
                continue;
            }
        }
        if (u == 0) {
            if (current.empty())
                return paths; // the second terminator
            paths.push_back(std::move(current));
            current.clear();
            continue;
        }
        current += char32_t(u);
    }
    return std::nullopt; // no end inside the block
}

std::optional<ClipboardBlock> UriListOfDrop(const ClipboardBlock& drop)
{
    auto paths = PathsOfDrop(drop);
    if (!paths || paths->empty())
        return std::nullopt;
    std::string out;
    for (const std::u32string& path : *paths) {
        std::string utf8;
        for (char32_t c : path)
            PutUtf8(utf8, c);
        out += "file://";
        for (unsigned char c : utf8) {
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
                || c == '_' || c == '.' || c == '~';
            if (plain) {
                out += char(c);
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        out += "\r\n";
    }
    return ClipboardBlock(out.begin(), out.end());
}

std::optional<ClipboardBlock> DropOfUriList(const ClipboardBlock& uris)
{
    std::string_view text(reinterpret_cast<const char*>(uris.data()), uris.size());
    std::vector<std::u32string> paths;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0' || line.back() == ' '))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        std::string_view rest;
        if (line.starts_with("file:///"))
            rest = line.substr(7);
        else if (line.starts_with("file://localhost/"))
            rest = line.substr(16);
        else
            continue; // another host's files or not a file
        std::string decoded;
        bool ok = true;
        for (size_t i = 0; i < rest.size() && ok; ++i) {
            if (rest[i] != '%') {
                decoded += rest[i];
                continue;
            }
            int hi = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
            int lo = i + 2 < rest.size() ? HexValue(rest[i + 2]) : -1;
            ok = hi >= 0 && lo >= 0 && (hi | lo) != 0;
            decoded += char(hi * 16 + lo);
            i += 2;
        }
        if (ok && !decoded.empty())
            paths.push_back(FromUtf8(decoded));
    }
    if (paths.empty())
        return std::nullopt;
    return DropOfPaths(paths);
}

} // namespace ui::formats
