// Timing of the name ordering on the largest list the program can hold:
// 32767 packet names "%08X.PKT" in several initial orders, sorted with
// case flag 0 as the stamping pass does, and the reversal after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dosfile/platform/nameslots.h"
#include "ordering/ordering.h"

namespace {

// The largest int16_t, so loops up to it count in int: an int16_t counter could never exceed it to
// end the loop.
constexpr int16_t kCount = 32767;

enum class Shape { kRandom, kAscending, kDescending, kAllEqual, kAscendingThenDescending };

// The fixed seed makes every call with the same shape return the same names, which lets
// BM_SortStrings build two matching lists.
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
            // The top product, 32767 * 0x1011 = 0x08086FEF, fits in 32 bits, and the zero-padded
            // hex keeps text order equal to numeric order.
            value = static_cast<uint32_t>(p) * 0x1011u;
            break;
        case Shape::kDescending:
            value = static_cast<uint32_t>(kCount - p) * 0x1011u;
            break;
        case Shape::kAllEqual:
            value = 0x00ABCDEFu;
            break;
        case Shape::kAscendingThenDescending:
            // Climbs to 16384 at p = 16384, then falls back to 1 at p = 32767, so every value but
            // the peak occurs twice.
            value = static_cast<uint32_t>(std::min(p, kCount + 1 - p));
            break;
        }
        // Eight digits, ".PKT" and the NUL take 13 bytes.
        char text[16];
        std::snprintf(text, sizeof text, "%08X.PKT", static_cast<unsigned>(value));
        names.emplace_back(text);
    }
    return names;
}

// A name list holding the names, each blank-padded in its slot.
NameList ListOf(const std::vector<std::string>& names) {
    // The caller owns the returned list and must hand it to ReleaseNameList.
    NameList list{};
    uint32_t bytesFree = 0;
    if (!CreateNameList(list, kCount, bytesFree)) std::abort();
    for (int p = 1; p <= kCount; ++p) {
        std::string slot = names[p - 1];
        slot.resize(kNameSlotSize, ' ');
        PutNameSlot(list, p, slot.data());
    }
    return list;
}

// Both lists must already have kCount slots.
void CopySlots(const NameList& from, const NameList& to) {
    char scratch[kNameSlotSize];
    for (int p = 1; p <= kCount; ++p) PutNameSlot(to, p, NameSlotAt(from, p, scratch));
}

// Sorting changes the list in place, so each iteration first restores the starting order from an
// untouched copy; otherwise later iterations would time sorted input.
void BM_SortStrings(benchmark::State& state, Shape shape) {
    NameList initial = ListOf(MakeNames(shape));
    NameList list = ListOf(MakeNames(shape));
    const int16_t count = kCount;
    const int16_t caseFlag = 0;
    for (auto _ : state) {
        // Keeps the restoring copy out of the measured time.
        state.PauseTiming();
        CopySlots(initial, list);
        state.ResumeTiming();
        SortStrings(list, count, caseFlag);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    ReleaseNameList(list);
    ReleaseNameList(initial);
}

// Nothing is restored between iterations: each one reverses what the previous one left.
void BM_ReverseStrings(benchmark::State& state) {
    NameList list = ListOf(MakeNames(Shape::kRandom));
    const int16_t count = kCount;
    for (auto _ : state) {
        ReverseStrings(list, count);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
    ReleaseNameList(list);
}

}  // namespace

// The second argument becomes the suffix of the reported name, as in BM_SortStrings/random.
BENCHMARK_CAPTURE(BM_SortStrings, random, Shape::kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, ascending, Shape::kAscending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, descending, Shape::kDescending)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, all_equal, Shape::kAllEqual)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortStrings, ascending_then_descending, Shape::kAscendingThenDescending)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseStrings)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
