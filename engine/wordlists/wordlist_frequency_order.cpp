// The word list's frequency order: the rows in descending order of
// frequency (fFreqNums), made after every sort or, after a merge or a read,
// when first asked for; and each row's rank in it.
#include <algorithm>
#include <cstdint>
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

// Sorts 64-bit keys ascending, 16 bits a pass from the lowest, each pass
// stable; a pass whose digit is alike in every key is left out.
void RadixSortKeys(std::vector<uint64_t>& keys) {
  if (keys.empty()) return;
  std::vector<uint64_t> spare(keys.size());
  std::vector<uint32_t> counts(size_t{1} << 16);
  for (int shift = 0; shift < 64; shift += 16) {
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
  std::vector<uint64_t> keys(static_cast<size_t>(rows));
  std::vector<int64_t> totals64;
  // A row's key is a few instructions: the steps are counted inline, and
  // the order is made whole whatever the stop state.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  // The rows' memory need not be in their order: each row is asked for some
  // rows ahead, so that reads that miss the cache overlap.
  constexpr int32_t kRowAhead = 16;
  for (int32_t i = 0; i < rows; ++i) {
    if (loud) pace.Step();
    if (i + kRowAhead < rows)
      if (const rt::TCVBaseListObject* ahead = Get(i + kRowAhead)) ahead->PrefetchFields();
    if (report && i % kProgressStep == 0) p->ThisPercent(static_cast<int32_t>(int64_t{i} * 100 / rows));
    const rt::TCVBaseListObject* r = Get(i);
    const int64_t total = r ? static_cast<int64_t>(r->MainWordFrequency()) + FormsNotYetCounted(*r) : 0;
    if (totals64.empty() && total >= 0 && total <= int64_t{UINT32_MAX}) {
      keys[static_cast<size_t>(i)] = (uint64_t{UINT32_MAX - static_cast<uint32_t>(total)} << 32) |
                                     (UINT32_MAX - static_cast<uint32_t>(i));
      continue;
    }
    if (totals64.empty()) {
      totals64.resize(static_cast<size_t>(rows));
      for (int32_t k = 0; k < i; ++k)
        totals64[static_cast<size_t>(k)] = UINT32_MAX - (keys[static_cast<size_t>(k)] >> 32);
      std::vector<uint64_t>().swap(keys);
    }
    totals64[static_cast<size_t>(i)] = total;
  }
  if (rows > kProgressRowThreshold && p) p->ProgressShortMessage(std::u16string(kFreqSortMsg));
  fFreqNums.resize(static_cast<size_t>(rows));
  if (totals64.empty()) {
    RadixSortKeys(keys);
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
