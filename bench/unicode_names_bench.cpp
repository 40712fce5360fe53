// Throughput of the character-name export: names per second over the whole
// code space, and over the named code points alone (where names are built).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "include/cardinal_to_unicode_name.h"

namespace {

constexpr uint32_t kCodeSpaceEnd = 0x110000;

// Each timed iteration converts all 0x110000 values from zero to U+10FFFF, including surrogates
// and unassigned values, so the rate also counts the code points that yield no name.
void BM_CardinalToUnicodeName_AllCodePoints(benchmark::State& state) {
  std::array<char16_t, 101> buffer;
  for (auto _ : state) {
    for (uint32_t cp = 0; cp < kCodeSpaceEnd; ++cp) {
      CardinalToUnicodeName(cp, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // Items are iterations times 0x110000, so the reported rate is in names per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCodeSpaceEnd);
}
BENCHMARK(BM_CardinalToUnicodeName_AllCodePoints)->Unit(benchmark::kMillisecond);

void BM_CardinalToUnicodeName_NamedCodePoints(benchmark::State& state) {
  std::array<char16_t, 101> buffer;
  std::vector<uint32_t> named;
  // This filter runs once, before the timed loop, so the second benchmark times only the code
  // points whose output is not "unknown".
  for (uint32_t cp = 0; cp < kCodeSpaceEnd; ++cp) {
    CardinalToUnicodeName(cp, buffer.data());
    // The view reads up to the first zero character, so this relies on the call ending its output
    // with one.
    if (std::u16string_view(buffer.data()) != u"unknown") named.push_back(cp);
  }
  for (auto _ : state) {
    for (uint32_t cp : named) {
      CardinalToUnicodeName(cp, buffer.data());
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  // Iterations times the count of named code points gives names per second, on the same scale as
  // the first benchmark.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * named.size()));
}
BENCHMARK(BM_CardinalToUnicodeName_NamedCodePoints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
