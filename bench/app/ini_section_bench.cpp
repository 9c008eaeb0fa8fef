// Loading one window's text table: the 272 entries of a meeting-window
// section from a language file as the resources hold it. The baseline is the
// least any loader does with that file: decode it and fill a map with the
// same entries, already split.

#include "app/ini_section.h"
#include "uilib/base/text.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

namespace {

const std::string& Fixture()
{
    static const std::string bytes = [] {
        std::ifstream in(std::string(CORVANA_SOURCE_DIR) + "/bench/app/fixtures/conference-272.lang", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (data.empty())
            throw std::runtime_error("fixture missing");
        return data;
    }();
    return bytes;
}

void BM_LoadSection272(benchmark::State& state)
{
    const std::string& bytes = Fixture();
    size_t entries = 0;
    for (auto _ : state) {
        CxIniSection table;
        table.Load(std::wstring(L"#999"), L"conference"); // names the section; no such resource
        table.LoadBuffer(bytes.data(), bytes.size());
        entries = table.Size();
        benchmark::DoNotOptimize(entries);
    }
    if (entries != 272)
        state.SkipWithError(("the fixture gave " + std::to_string(entries) + " entries, not 272").c_str());
}
BENCHMARK(BM_LoadSection272)->Unit(benchmark::kMicrosecond);

void BM_Baseline_DecodeAndFillMap272(benchmark::State& state)
{
    const std::string& bytes = Fixture();
    CxIniSection source;
    source.Load(std::wstring(L"#999"), L"conference");
    source.LoadBuffer(bytes.data(), bytes.size());
    const std::map<std::wstring, std::wstring> pairs = source.Entries();
    for (auto _ : state) {
        std::wstring text = UiLib::DecodeUtf16LE(bytes);
        benchmark::DoNotOptimize(text.data());
        std::map<std::wstring, std::wstring> table;
        for (const auto& [key, value] : pairs)
            table.emplace_hint(table.end(), key, value);
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_Baseline_DecodeAndFillMap272)->Unit(benchmark::kMicrosecond);

} // namespace
