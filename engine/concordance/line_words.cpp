#include "engine/concordance/line_words.h"

namespace cv {

const TWordAtPosition& TWordsOfOneList::Word(int32_t p, const char16_t* upper) {
  word_ = lines_.WordAtPosition(*line_, p, static_cast<int32_t>(line_->conc_line.size()), upper);
  return word_;
}

void TLineWords::SetLine(const TConcordEntryRec& line) {
  line_ = &line;
  // Slots stamped with an older number are stale; at the wrap every stamp
  // is cleared so that none can match again.
  if (++line_number_ == 0) {
    for (TSlot& s : slots_) {
      s.read = 0;
      for (uint32_t& m : s.made) m = 0;
    }
    line_number_ = 1;
  }
}

const TWordAtPosition& TLineWords::Word(int32_t p, const char16_t* upper) {
  if (p < 0 || p >= kLinePositions || !line_) return none_ = TWordAtPosition{};
  TSlot& s = slots_[static_cast<size_t>(p)];
  if (s.read != line_number_) {
    s.read = line_number_;
    s.has_word = lines_.WordBounds(*line_, p, static_cast<int32_t>(line_->conc_line.size()), s.bounds);
  }
  if (!s.has_word) return none_ = TWordAtPosition{};
  int free_case = -1;
  for (int k = 0; k < kCases; ++k) {
    if (s.made[k] != line_number_) {
      if (free_case < 0) free_case = k;
      continue;
    }
    if (s.table[k] == upper) return s.word[k];
  }
  // A fourth case of one position takes the last place.
  const int k = free_case < 0 ? kCases - 1 : free_case;
  s.made[k] = line_number_;
  s.table[k] = upper;
  lines_.WordFromBounds(*line_, p, s.bounds, upper, s.word[k]);
  return s.word[k];
}

}  // namespace cv
