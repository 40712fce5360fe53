// The word list's frequency order: the rows in descending order of
// frequency (fFreqNums), made after every sort or, after a merge or a read,
// when first asked for; and each row's rank in it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wordlists/wordlist_base.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/stoppable_sort.h"

namespace cv {
namespace {

constexpr int32_t kProgressStep = 4096;
constexpr std::u16string_view kFreqInputMsg = u"preparing frequency order";
constexpr std::u16string_view kFreqSortMsg = u"sorting by frequency";
constexpr std::u16string_view kFreqOutputMsg = u"frequency order ready";

// Sorts 64-bit keys ascending on their bits from `lowest_bit` up, 16 bits a
// pass from the lowest, each pass stable (keys alike in those bits keep
// their order); a pass whose digit is alike in every key is left out.
void RadixSortKeys(std::vector<uint64_t>& keys, int lowest_bit) {
  if (keys.empty()) return;
  std::vector<uint64_t> spare(keys.size());
  std::vector<uint32_t> counts(size_t{1} << 16);
  for (int shift = lowest_bit; shift < 64; shift += 16) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const uint64_t k : keys) ++counts[(k >> shift) & 0xFFFF];
    if (counts[(keys.front() >> shift) & 0xFFFF] == keys.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const uint64_t k : keys) spare[counts[(k >> shift) & 0xFFFF]++] = k;
    keys.swap(spare);
  }
}

}  // namespace

std::unique_ptr<TCVWordList::TRowAt[]> TCVWordList::RowsInMemoryOrder(int32_t rows,
                                                                      rt::TPacedYield* pace) const {
  // By the block of memory each row starts in (a counting sort over at most
  // kBlocks blocks between the lowest and the highest row): rows of one
  // block are near enough to be read together.
  constexpr uintptr_t kBlocks = uintptr_t{1} << 16;
  uintptr_t low = UINTPTR_MAX, high = 0;
  for (int32_t i = 0; i < rows; ++i) {
    if (pace) pace->Step();
    const uintptr_t a = reinterpret_cast<uintptr_t>(Get(i));
    low = std::min(low, a);
    high = std::max(high, a);
  }
  int shift = 0;
  while (rows > 0 && ((high - low) >> shift) >= kBlocks) ++shift;
  auto block = [low, shift](const rt::TCVBaseListObject* r) {
    return ((reinterpret_cast<uintptr_t>(r) - low) >> shift) + 1;
  };
  std::vector<uint32_t> starts(kBlocks + 1);
  for (int32_t i = 0; i < rows; ++i) {
    if (pace) pace->Step();
    ++starts[block(Get(i))];
  }
  for (size_t b = 1; b <= kBlocks; ++b) starts[b] += starts[b - 1];
  // Every slot is written below: the block is not cleared first (a large
  // fresh block's clearing is one long stretch without a step).
  auto visits = std::make_unique_for_overwrite<TRowAt[]>(static_cast<size_t>(std::max(rows, 0)));
  for (int32_t i = 0; i < rows; ++i) {
    if (pace) pace->Step();
    const rt::TCVBaseListObject* r = Get(i);
    visits[starts[block(r) - 1]++] = TRowAt{r, i};
  }
  return visits;
}

bool TCVWordList::ComputedRankOrders() {
  FrequencyOrder();
  fRankOrders.assign(static_cast<size_t>(EntryCount()), 0);
  for (size_t k = 0; k < fFreqNums.size(); ++k) {
    const int32_t row = fFreqNums[k];
    if (row >= 0 && row < EntryCount()) fRankOrders[static_cast<size_t>(row)] = static_cast<int32_t>(k);
  }
  return true;
}

void TCVWordList::DoAnyFreqSorting() {
  frequency_order_due_ = false;
  const int32_t rows = EntryCount();
  if (rows <= 0) return;
  if (defer_frequency_order_) {  // made when first asked for
    FrequencyOrderAvailable = true;
    frequency_order_due_ = true;
    return;
  }
  SetListBusy(3);
  FillFrequencyOrder(rows, true);
  SetListBusy(0);
}

void TCVWordList::DeferFrequencyOrder(bool deferring) {
  if (!deferring && defer_frequency_order_) merged_row_count_ = EntryCount();
  defer_frequency_order_ = deferring;
}

// A merge leaves the order to be made when first asked for: a chain of
// merges makes it once. It is made quietly (no progress or yields from a
// getter), over the rows the merge left, which later rows come after.
void TCVWordList::MakeDueFrequencyOrder(int32_t rows) {
  if (!frequency_order_due_) return;
  frequency_order_due_ = false;
  if (rows > 0) FillFrequencyOrder(rows, false);
}

const std::vector<int32_t>& TCVWordList::FrequencyOrder() const {
  const_cast<TCVWordList*>(this)->MakeDueFrequencyOrder(EntryCount());
  return fFreqNums;
}

void TCVWordList::FillFrequencyOrder(int32_t rows, bool loud) {
  rt::TListProgress* p = loud ? rt::ListProgress() : nullptr;
  const bool report = rows > kProgressRowThreshold && p && !p->Hidden();
  if (report) {
    p->ThisPercent(0);
    p->ProgressShortMessage(std::u16string(kFreqInputMsg));
  }
  // Descending total, and rows of equal total in descending row order. While
  // every total fits 32 bits unsigned (the usual case) each row is one key,
  // its total and row number both inverted, sorted ascending by radix;
  // otherwise row numbers are sorted over 64-bit totals.
  std::vector<int64_t> totals64(static_cast<size_t>(rows));
  // A row's total is a few instructions: the steps are counted inline, and
  // the order is made whole whatever the stop state.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  // The rows' memory need not be in their order (a word list's rows are
  // made in the order their words came and then put in word order): they
  // are read in the order of their memory, so each block of it is read
  // once, forwards.
  const std::unique_ptr<TRowAt[]> visits = RowsInMemoryOrder(rows, loud ? &pace : nullptr);
  bool fit = true;
  constexpr int32_t kRowAhead = 16;
  for (int32_t k = 0; k < rows; ++k) {
    if (loud) pace.Step();
    if (k + kRowAhead < rows)
      if (const rt::TCVBaseListObject* ahead = visits[static_cast<size_t>(k + kRowAhead)].row)
        ahead->PrefetchFields();
    if (report && k % kProgressStep == 0) p->ThisPercent(static_cast<int32_t>(int64_t{k} * 100 / rows));
    const auto [r, i] = visits[static_cast<size_t>(k)];
    const int64_t total = r ? static_cast<int64_t>(r->MainWordFrequency()) + FormsNotYetCounted(*r) : 0;
    totals64[static_cast<size_t>(i)] = total;
    fit = fit && total >= 0 && total <= int64_t{UINT32_MAX};
  }
  // The keys from the last row to the first: already in order of their
  // row part, so a stable sort on the total part alone orders them whole.
  std::vector<uint64_t> keys;
  if (fit) {
    keys.resize(static_cast<size_t>(rows));
    for (int32_t i = 0; i < rows; ++i) {
      if (loud) pace.Step();
      keys[static_cast<size_t>(rows - 1 - i)] =
          (uint64_t{UINT32_MAX - static_cast<uint32_t>(totals64[static_cast<size_t>(i)])} << 32) |
          (UINT32_MAX - static_cast<uint32_t>(i));
    }
    std::vector<int64_t>().swap(totals64);
  }
  if (rows > kProgressRowThreshold && p) p->ProgressShortMessage(std::u16string(kFreqSortMsg));
  fFreqNums.resize(static_cast<size_t>(rows));
  if (fit) {
    RadixSortKeys(keys, 32);
    for (int32_t k = 0; k < rows; ++k)
      fFreqNums[static_cast<size_t>(k)] =
          static_cast<int32_t>(UINT32_MAX - static_cast<uint32_t>(keys[static_cast<size_t>(k)]));
  } else {
    for (int32_t i = 0; i < rows; ++i) fFreqNums[static_cast<size_t>(i)] = i;
    // Row numbers make every key unique, so the paced stable sort gives
    // std::sort's order; a quiet order is made without yields.
    const auto by_total = [&totals64](int32_t a, int32_t b) {
      const int64_t ta = totals64[static_cast<size_t>(a)];
      const int64_t tb = totals64[static_cast<size_t>(b)];
      return ta != tb ? ta > tb : a > b;
    };
    if (loud)
      rt::StoppableStableSort(fFreqNums.begin(), fFreqNums.end(), by_total, pace);
    else
      std::sort(fFreqNums.begin(), fFreqNums.end(), by_total);
  }
  if (report) p->ProgressShortMessage(std::u16string(kFreqOutputMsg));
  for (int32_t i = 0; loud && i < rows; ++i) {  // the host's yields and progress as the order is handed out
    pace.Step();
    if (report && i % kProgressStep == 0)
      p->ThisPercent(static_cast<int32_t>(int64_t{rows - i} * 100 / rows));
  }
  FrequencyOrderAvailable = true;
}

}  // namespace cv
