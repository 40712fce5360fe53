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

class WordTree : public cv::TCVGeneralTree<Item> {
 public:
  WordTree() { SetTreeInUnicode(true); }
  int CompareItems(const Item& a, const Item& b) const override { return a.key.compare(b.key); }
  void Seed_Tree(uint32_t) override {}  // measured without seeds
  void Do_Found_Match(Item& in_tree, const Item&) override { in_tree.freq++; }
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
    WordTree tree;
    for (const std::u16string& w : words) tree.Add_One(Item{w});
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
