// Counting words into the counting tree against std::map counting the same
// words: 200,000 distinct keys, each seen three times, in sorted, reverse
// and shuffled order. Sorted input is the case that an unbalanced tree turns
// into a chain.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/texts/general_trees.h"

namespace {

struct Item {
  std::u16string key;
  int freq = 1;
};

class WordTree : public cv::TCVGeneralTree {
 public:
  WordTree() { SetTreeInUnicode(true); }
  ~WordTree() override { Clear(); }
  int CompareItems(const void* a, const void* b) override {
    return static_cast<const Item*>(a)->key.compare(static_cast<const Item*>(b)->key);
  }
  void Do_Found_Match(cv::anything& node) override { static_cast<Item*>(node->item)->freq++; }
};

std::vector<std::u16string> Words(int order) {
  constexpr int kKeys = 200000;
  std::vector<std::u16string> keys;
  for (int i = 0; i < kKeys; ++i) {
    std::u16string key = u"w";
    for (char c : std::to_string(1000000 + i)) key.push_back(static_cast<char16_t>(c));
    keys.push_back(std::move(key));
  }
  if (order == 1) std::reverse(keys.begin(), keys.end());
  std::vector<std::u16string> words;
  for (int pass = 0; pass < 3; ++pass) words.insert(words.end(), keys.begin(), keys.end());
  if (order == 2) std::shuffle(words.begin(), words.end(), std::mt19937(11));
  return words;
}

void BM_CountingTree(benchmark::State& state) {
  const std::vector<std::u16string> words = Words(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<Item> items(words.size());
    WordTree tree;
    for (size_t i = 0; i < words.size(); ++i) {
      items[i].key = words[i];
      tree.Add_One(&items[i]);
    }
    benchmark::DoNotOptimize(tree.Count());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}

void BM_StdMapBaseline(benchmark::State& state) {
  const std::vector<std::u16string> words = Words(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::map<std::u16string, int> counts;
    for (const auto& w : words) ++counts[w];
    benchmark::DoNotOptimize(counts.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words.size()));
}

// Argument: 0 sorted, 1 reverse sorted, 2 shuffled.
BENCHMARK(BM_CountingTree)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMapBaseline)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
