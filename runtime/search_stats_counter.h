// The running statistics of a search over a prepared buffer: the words of the
// word scanner (runtime/word_scanner.h) that start before a position and the
// units whose text markers stand before it, as runtime/search_engine.h
// describes them. The search engine advances one counter up to each hit.
//
// Stretches of the buffer with no text marker, keep-list tag or blanked
// character are counted 64 kinds at a time; the scanner cuts the tokens
// around those characters one by one. Both ways count the same words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/rt_visibility.h"
#include "runtime/search_engine.h"

CV_RT_BEGIN
namespace rt {

class TSearchStatsCounter {
 public:
  // `hooks`: the unit-end hooks to call as units end, or null for none.
  // `token_by_token`: cut every token with the scanner (no group counting).
  TSearchStatsCounter(const uint16_t* kinds, size_t n, const TUnitEndHooks* hooks,
                      bool token_by_token = false)
      : kinds_(kinds), n_(n), hooks_(hooks), token_by_token_(token_by_token) {}

  // Counts the words that start and the units that end before `to`
  // (positions only grow from call to call; past the end means the end).
  void AdvanceTo(size_t to);
  const TSearchStatsRec& Stats() const { return s_; }

 private:
  void CloseUnit(int u);
  void EndUnit(int u);
  const uint16_t* kinds_;
  size_t n_;
  const TUnitEndHooks* hooks_;
  bool token_by_token_;
  int64_t scan_ = 0;       // where the next token is cut
  int64_t fast_from_ = 0;  // where plain stretches may be counted in groups again
  int64_t word_at_ = -1;   // the word of the token cut last, not counted yet; -1 when none
  int64_t marker_at_ = 0;  // the text marker that ended that token
  int unit_ = -1;          // the unit that marker ends, not ended yet; -1 when none
  TSearchStatsRec s_{};
};

}  // namespace rt
CV_RT_END
