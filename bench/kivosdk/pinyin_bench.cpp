// Search keys for a whole roster: 50,000 names of two to four ideographs,
// beside the baseline of only lower-casing and joining the same names.

#include "kivosdk/sdkglobal/pinyin.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The fixed seed gives both benchmarks the same names, so their times can be compared.
std::vector<std::string> MakeNames()
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(2, 4);
    std::uniform_int_distribution<int> code(0x4E00, 0x9FA5);
    std::vector<std::string> names(50000);
    for (std::string& name : names) {
        for (int i = length(rng); i > 0; --i) {
            int c = code(rng);
            // Code points from 0x4E00 to 0x9FA5 take exactly three bytes in UTF-8: 4, 6 and 6 bits
            // behind the marks E0, 80 and 80. 0x4E00 becomes E4 B8 80.
            name += static_cast<char>(0xE0 | (c >> 12));
            name += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            name += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return names;
}

void BM_MakePinyinFields50k(benchmark::State& state)
{
    const std::vector<std::string> names = MakeNames();
    for (auto _ : state) {
        std::string fulls, initials;
        for (const std::string& name : names)
            benchmark::DoNotOptimize(KivoSdk::MakePinyinFields(name, fulls, initials));
    }
}
BENCHMARK(BM_MakePinyinFields50k)->Unit(benchmark::kMillisecond);

// The names hold no ASCII letters, so the loop tests each byte and changes none; the cost is the
// copy, the scan and the joined string.
void BM_BaselineLowerAndJoin50k(benchmark::State& state)
{
    const std::vector<std::string> names = MakeNames();
    for (auto _ : state) {
        for (const std::string& name : names) {
            std::string lower = name;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            benchmark::DoNotOptimize(lower + "::" + name + "::" + name);
        }
    }
}
BENCHMARK(BM_BaselineLowerAndJoin50k)->Unit(benchmark::kMillisecond);

} // namespace
