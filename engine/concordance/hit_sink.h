// Where a concordance search puts the hits it takes: the concordance's
// lines (TConcordLineSink, conc_search.h), or the places of the hits alone
// (a plot made without lines, TConcordHitPositions). The caller of a search
// hands it its sink. The search asks the sink whether a hit needs its line
// and hands each hit over; the gap rule between search words reads the word
// numbers of the hits taken and removes hits through it.
//
// The sink also holds the hits each search word met, which the search
// limits: every hit met counts, one past the limit too, and so does a hit
// the gap rule between search words removes after it was taken; and
// whether a search word met more hits than its limit.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

namespace cv {

struct TConcordEntryRec;

// A hit taken: its word number in its text, the text (1-based) and its
// search word.
struct TConcordHit {
  int32_t word_num = 0;
  int32_t filenum_1_based = 0;
  int32_t sw_number = 0;
};

class THitSink {
 public:
  THitSink(const THitSink&) = delete;
  THitSink& operator=(const THitSink&) = delete;
  virtual ~THitSink() = default;
  // Whether the sink keeps something of a hit's line, so that every hit is
  // to be captured as a line.
  virtual bool NeedsLine() const = 0;
  // Whether the sink keeps the line itself (its text then stays).
  virtual bool KeepsLines() const { return false; }
  // Takes a hit; `line` is its captured line (nullptr when it was not
  // captured), whose contents the sink may take. False when not taken.
  virtual bool Take(const TConcordHit& hit, TConcordEntryRec* line) = 0;
  // Hits taken so far.
  virtual int32_t Count() const = 0;
  // Hit i's word number; none for a hit no longer there.
  virtual std::optional<int32_t> WordNum(int32_t i) const = 0;
  // Removes the hits from `first` on that `drop` says, keeping the order.
  virtual void RemoveFrom(int32_t first, const std::vector<bool>& drop) = 0;
  // Called where no hit taken so far can be removed any more.
  virtual void Settle() {}

  // ---- the hits met per search word ----
  // Hits met of search word sw so far.
  int32_t Met(int32_t sw) const {
    return sw >= 0 && static_cast<size_t>(sw) < met_->size() ? (*met_)[static_cast<size_t>(sw)] : 0;
  }
  // Counts a hit met of search word sw (not none); true while the hits met
  // are no more than `wanted`, else the limit is marked reached.
  bool CountMet(int32_t sw, int32_t wanted) {
    if (met_->size() <= static_cast<size_t>(sw)) met_->resize(static_cast<size_t>(sw) + 1, 0);
    if (++(*met_)[static_cast<size_t>(sw)] <= wanted) return true;
    *limit_reached_ = true;
    return false;
  }
  bool LimitReached() const { return *limit_reached_; }
  // Room for n search words' counts.
  void SizeCounts(int32_t n) {
    if (n > 0 && met_->size() < static_cast<size_t>(n)) met_->resize(static_cast<size_t>(n), 0);
  }
  const std::vector<int32_t>& MetPerSearchWord() const { return *met_; }

 protected:
  // The counts are the sink's own.
  THitSink() : met_(&own_met_), limit_reached_(&own_limit_reached_) {}
  // The counts and the mark live in `met` and `limit_reached` (a list that
  // keeps them with its rows).
  THitSink(std::vector<int32_t>& met, bool& limit_reached) : met_(&met), limit_reached_(&limit_reached) {}

 private:
  std::vector<int32_t> own_met_;
  bool own_limit_reached_ = false;
  std::vector<int32_t>* met_;
  bool* limit_reached_;
};

}  // namespace cv
