#include "uilib/paint/text_fit.h"

#include "uilib/paint/text_draw.h"
#include "uilib/paint/text_line.h"

#include "platform/gfx/d2d.h"
#include "platform/gfx/graphics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace UiLib {
namespace {

using namespace gfx;

// Every paint of a control asks whether its text fits, so the sizes of one
// thread are remembered (not every technology remembers its own measures). Two
// generations as the layer's own measure memo: a hit in the older one moves
// to the newer, and the newer is dropped into the older when full.
struct MeasureKey {
    std::wstring text;
    std::wstring face;
    int32_t height { 0 };
    int32_t weight { 0 };
    int style { 0 };
    int tech { 0 };
    int width { 0 }; // 0 for one line
    bool operator==(const MeasureKey&) const = default;
};

struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const
    {
        size_t h = std::hash<std::wstring> {}(k.text);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(std::hash<std::wstring> {}(k.face));
        mix(size_t(uint32_t(k.height)) << 32 | size_t(uint32_t(k.weight)));
        mix(size_t(k.style) << 40 | size_t(k.tech) << 32 | size_t(uint32_t(k.width)));
        return h;
    }
};

class MeasureMemo {
public:
    const std::optional<Size>* Find(const MeasureKey& key)
    {
        if (auto it = m_newer.find(key); it != m_newer.end())
            return &it->second;
        auto it = m_older.find(key);
        if (it == m_older.end())
            return nullptr;
        std::optional<Size> size = it->second;
        return &Insert(key, size);
    }
    const std::optional<Size>& Insert(const MeasureKey& key, std::optional<Size> size)
    {
        if (m_newer.size() >= kGeneration) {
            m_older = std::move(m_newer);
            m_newer.clear();
        }
        return m_newer.insert_or_assign(key, size).first->second;
    }

private:
    static constexpr size_t kGeneration = 512;
    std::unordered_map<MeasureKey, std::optional<Size>, MeasureKeyHash> m_newer;
    std::unordered_map<MeasureKey, std::optional<Size>, MeasureKeyHash> m_older;
};

MeasureMemo& Memo()
{
    static thread_local MeasureMemo memo;
    return memo;
}

// Measures texts in one candidate font with the technology the paint draws
// with; the graphics holds that font while the measure lives, as the GDI
// fall-back of the measure reads it from there. The fonts of the technology
// are made at the first measure that is not remembered.
class FitMeasure {
public:
    FitMeasure(CxGraphics* g, const LogFont& font, bool singleLine, int width)
        : m_g(g), m_saved(g->DefaultFont()), m_font(font), m_single(singleLine), m_width(width)
    {
        g->DefaultFont() = font;
    }
    ~FitMeasure()
    {
        m_cache.ReleaseGdiFont();
        m_g->DefaultFont() = m_saved;
    }
    FitMeasure(const FitMeasure&) = delete;
    FitMeasure& operator=(const FitMeasure&) = delete;

    std::optional<Size> Of(const std::wstring& s)
    {
        if (s.empty())
            return Size {};
        MeasureKey key { s, m_font.faceName, m_font.height, m_font.weight,
            (m_font.italic ? 1 : 0) | (m_font.underline ? 2 : 0) | (m_font.strikeOut ? 4 : 0) | int(m_font.quality) << 3,
            m_g->IsD3D() ? 2 : m_g->IsD2D() ? 1 : 0, m_single ? 0 : std::max(1, m_width) };
        if (const std::optional<Size>* known = Memo().Find(key))
            return *known;
        return Memo().Insert(key, Measure(s));
    }

private:
    std::optional<Size> Measure(const std::wstring& s)
    {
        if (!m_made) {
            m_cache.Create(m_g);
            m_made = true;
        }
        // The shared 2-D format keeps the wrapping of its last drawing.
        if (!m_single && m_cache.GetD2DTextFormat())
            m_cache.GetD2DTextFormat()->SetWordWrapping(d2d::DWRITE_WORD_WRAPPING_WRAP);
        StringFormat format(m_single ? StringFormatFlagsNoWrap : 0);
        RectF box { 0, 0, m_single ? 100000.0f : float(std::max(1, m_width)), 100000.0f };
        RectF out;
        if (!MeasureString(m_g, s.c_str(), int(s.size()), &m_cache, box, &format, &out, m_single ? DT_SINGLELINE : 0))
            return std::nullopt;
        return Size { int32_t(std::ceil(out.width)), int32_t(std::ceil(out.height)) };
    }

    CxGraphics* m_g;
    LogFont m_saved;
    LogFont m_font;
    CxDrawCache m_cache;
    bool m_made { false };
    bool m_single;
    int m_width;
};

bool IsJoining(wchar_t c)
{
    uint32_t u = uint32_t(c);
    return (u >= 0x0300 && u <= 0x036F) || (u >= 0x1AB0 && u <= 0x1AFF) || (u >= 0x1DC0 && u <= 0x1DFF)
        || (u >= 0x20D0 && u <= 0x20FF) || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0xFE20 && u <= 0xFE2F) || u == 0x200D
        || (u >= 0x1F3FB && u <= 0x1F3FF) || (u >= 0xE0020 && u <= 0xE007F) || (u >= 0xE0100 && u <= 0xE01EF)
        || (u >= 0xDC00 && u <= 0xDFFF); // the second half of a pair that came in as UTF-16
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000; }

// The text cut after `end` whole characters, without the blanks before the cut, and "…".
std::wstring Trimmed(const std::wstring& text, int end)
{
    end = WholeCharacterEnd(text, end);
    while (end > 0 && IsBlank(text[size_t(end - 1)]))
        --end;
    return text.substr(0, size_t(end)) + kFitEllipsis;
}

// The longest cut whose text passes; "…" alone when none does.
template <class Passes>
std::wstring LongestTrim(const std::wstring& text, Passes passes)
{
    int lo = 0, hi = int(text.size()) - 1;
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (passes(Trimmed(text, mid)))
            lo = mid;
        else
            hi = mid - 1;
    }
    return Trimmed(text, lo);
}

double DesignPixels(const LogFont& font) { return font.height < 0 ? -double(font.height) : FontPixelSize(font); }

// A line taller than the box, placed at its top or bottom, loses the bottoms
// or tops of its glyphs; centred, only the spacing above and below.
void CentreTallLine(FitMeasure& m, const gfx::Rect& box, const std::wstring& text, StTextFit& fit)
{
    std::optional<Size> e = m.Of(text);
    if (e && e->cy - 1 > box.bottom - box.top && !(fit.flags & DT_VCENTER)) {
        fit.flags = (fit.flags & ~uint32_t(DT_BOTTOM)) | DT_VCENTER;
        fit.centred = true;
    }
}

void FitOneLine(CxGraphics* g, const gfx::Rect& box, const std::wstring& text, int allowance, StTextFit& fit)
{
    const int width = box.right - box.left;
    auto fits = [&](FitMeasure& m, const std::wstring& s) {
        std::optional<Size> e = m.Of(s);
        return !e || e->cx - allowance <= width;
    };
    {
        FitMeasure design(g, fit.font, true, width);
        if (fits(design, text)) {
            CentreTallLine(design, box, text, fit);
            return;
        }
    }
    LogFont font = fit.font;
    const int floor = FitFloorPixels(fit.designPixels);
    for (int px = int(std::ceil(DesignPixels(fit.font))) - 1; px >= floor; --px) {
        font.height = -px;
        FitMeasure m(g, font, true, width);
        fit.font = font;
        fit.drawnPixels = px;
        fit.shrunk = true;
        if (fits(m, text)) {
            CentreTallLine(m, box, text, fit);
            return;
        }
    }
    FitMeasure m(g, fit.font, true, width);
    fit.text = LongestTrim(text, [&](const std::wstring& s) { return fits(m, s); });
    fit.trimmed = true;
    CentreTallLine(m, box, fit.text, fit);
}

void FitLines(CxGraphics* g, const gfx::Rect& box, const std::wstring& text, StTextFit& fit)
{
    const int width = box.right - box.left, height = box.bottom - box.top;
    FitMeasure m(g, fit.font, false, width);
    // The first line stays, even in a box lower than it.
    std::optional<Size> line = m.Of(L"测g");
    const int room = std::max(height, line ? line->cy : 0);
    // The measured height has no padding on most technologies and one pixel on the 3-D font.
    auto fits = [&](const std::wstring& s) {
        std::optional<Size> e = m.Of(s);
        return !e || e->cy - 1 <= room;
    };
    if (fits(text))
        return;
    fit.text = LongestTrim(text, fits);
    fit.trimmed = true;
}

struct Report {
    std::mutex lock;
    bool on { false };
    std::map<std::pair<std::wstring, std::wstring>, StFittedTextRecord> texts;
};

Report& TheReport()
{
    static Report report;
    return report;
}

} // namespace

bool IsFittedFormat(uint32_t flags)
{
    return IsPlainTextFormat(flags) && !(flags & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS | DT_CALCRECT));
}

int FitFloorPixels(int designPixels)
{
    int floor = std::max(kFitFloorPixels, (designPixels * kFitFloorPercent + 99) / 100);
    return std::min(floor, designPixels);
}

int WholeCharacterEnd(const std::wstring& text, int end)
{
    end = std::clamp(end, 0, int(text.size()));
    while (end > 0 && end < int(text.size()) && (IsJoining(text[size_t(end)]) || text[size_t(end - 1)] == 0x200D))
        --end;
    return end;
}

StTextFit FitText(CxGraphics* g, const gfx::Rect& box, const std::wstring& text, uint32_t flags, int allowance)
{
    StTextFit fit;
    fit.text = text;
    fit.flags = flags;
    if (!g)
        return fit;
    fit.font = g->DefaultFont();
    fit.designPixels = fit.drawnPixels = int(std::lround(DesignPixels(fit.font)));
    if (text.empty() || !IsFittedFormat(flags) || box.right <= box.left || box.bottom <= box.top)
        return fit;
    if (flags & DT_SINGLELINE)
        FitOneLine(g, box, text, allowance, fit);
    else
        FitLines(g, box, text, fit);
    return fit;
}

void SetFittedTextReport(bool on)
{
    Report& r = TheReport();
    std::lock_guard<std::mutex> hold(r.lock);
    r.on = on;
}

bool IsFittedTextReportOn()
{
    Report& r = TheReport();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.on;
}

void ReportFittedText(const std::wstring& control, const std::wstring& text, const StTextFit& fit, int boxWidth)
{
    Report& r = TheReport();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.on || !fit.Fitted())
        return;
    r.texts[{ control, text }] = { control, text, fit.text, boxWidth, fit.designPixels, fit.drawnPixels, fit.trimmed, fit.centred };
}

std::vector<StFittedTextRecord> FittedTexts()
{
    Report& r = TheReport();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<StFittedTextRecord> out;
    for (const auto& [key, record] : r.texts)
        out.push_back(record);
    return out;
}

void ClearFittedTexts()
{
    Report& r = TheReport();
    std::lock_guard<std::mutex> hold(r.lock);
    r.texts.clear();
}

} // namespace UiLib
