// Where a concordance search puts the hits it takes: the concordance's
// lines, or the places of the hits alone (a plot made without lines). The
// search asks the sink whether a hit needs its line and hands each hit
// over; the gap rule between search words reads the word numbers of the
// hits taken and removes hits through it.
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
  virtual ~THitSink() = default;
  // Whether the sink keeps something of a hit's line, so that every hit is
  // to be captured as a line.
  virtual bool NeedsLine() const = 0;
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
};

}  // namespace cv
