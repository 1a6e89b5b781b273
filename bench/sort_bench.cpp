// Timing of the name ordering on the largest list the program can hold:
// 32767 packet names "%08X.PKT" in several initial orders, sorted with
// case flag 0 as the stamping pass does, and the reversal after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/types.h"
#include "ordering/ordering.h"

namespace {

constexpr int16_t kCount = 32767;

enum class Shape { kRandom, kAscending, kDescending, kAllEqual, kAscendingThenDescending };

// The texts stay alive for the whole run; each shape's entries view them.
std::vector<std::string> MakeNames(Shape shape) {
    std::mt19937 random(1234);
    std::vector<std::string> names;
    for (int p = 1; p <= kCount; ++p) {
        uint32_t value = 0;
        switch (shape) {
        case Shape::kRandom:
            value = static_cast<uint32_t>(random());
            break;
        case Shape::kAscending:
            value = static_cast<uint32_t>(p) * 0x1011u;
            break;
        case Shape::kDescending:
            value = static_cast<uint32_t>(kCount - p) * 0x1011u;
            break;
        case Shape::kAllEqual:
            value = 0x00ABCDEFu;
            break;
        case Shape::kAscendingThenDescending:
            value = static_cast<uint32_t>(std::min(p, kCount + 1 - p));
            break;
        }
        char text[16];
        std::snprintf(text, sizeof text, "%08X.PKT", static_cast<unsigned>(value));
        names.emplace_back(text);
    }
    return names;
}

std::vector<ByteString> ViewsOf(const std::vector<std::string>& names) {
    std::vector<ByteString> views;
    for (const std::string& name : names) {
        views.push_back({name.data(), static_cast<uint16_t>(name.size())});
    }
    return views;
}

void BM_SortStrings(benchmark::State& state, Shape shape) {
    const std::vector<std::string> names = MakeNames(shape);
    const std::vector<ByteString> initial = ViewsOf(names);
    std::vector<ByteString> entries = initial;
    const int16_t count = kCount;
    const int16_t caseFlag = 0;
    for (auto _ : state) {
        state.PauseTiming();
        entries = initial;
        state.ResumeTiming();
        NameList list{entries.data()};
        SortStrings(list, count, caseFlag);
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ReverseStrings(benchmark::State& state) {
    const std::vector<std::string> names = MakeNames(Shape::kRandom);
    std::vector<ByteString> entries = ViewsOf(names);
    const int16_t count = kCount;
    for (auto _ : state) {
        NameList list{entries.data()};
        ReverseStrings(list, count);
        benchmark::DoNotOptimize(entries.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SortStrings, random, Shape::kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, ascending, Shape::kAscending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, descending, Shape::kDescending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, all_equal, Shape::kAllEqual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, ascending_then_descending, Shape::kAscendingThenDescending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseStrings)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
