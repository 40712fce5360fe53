// The words of a concordance line's positions as the lists derived from the
// lines (collocates, clusters, patterns) take them. Each list reads a line's
// words through a TLineWordSource: TWordsOfOneList reads every position asked
// for anew, for a list computed alone; TLineWords reads each position of a
// line once however many lists ask for it, and makes each case of its word
// once, so that the three lists are fed from one walk over the lines.
#pragma once
#include <array>
#include <cstdint>

#include "engine/concordance/concord_base.h"
#include "engine/concordance/concord_list.h"

namespace cv {

class TLineWordSource {
 public:
  virtual ~TLineWordSource() = default;
  // The word at position p (0 .. kLinePositions - 1) of the current line,
  // read through the upper-case table `upper` (null: as the line has it), as
  // TConcordanceList::WordAtPosition gives it with the line's size as its
  // limit. The reference holds until the next call.
  virtual const TWordAtPosition& Word(int32_t p, const char16_t* upper) = 0;
};

class TWordsOfOneList : public TLineWordSource {
 public:
  explicit TWordsOfOneList(TConcordanceList& lines) : lines_(lines) {}
  void SetLine(const TConcordEntryRec& line) { line_ = &line; }
  const TWordAtPosition& Word(int32_t p, const char16_t* upper) override;

 private:
  TConcordanceList& lines_;
  const TConcordEntryRec* line_ = nullptr;
  TWordAtPosition word_;
};

class TLineWords : public TLineWordSource {
 public:
  explicit TLineWords(TConcordanceList& lines) : lines_(lines) {}
  void SetLine(const TConcordEntryRec& line);
  const TWordAtPosition& Word(int32_t p, const char16_t* upper) override;

 private:
  // Cases kept per position: the line's own and one or two upper-cased.
  static constexpr int kCases = 3;
  struct TSlot {
    uint32_t read = 0;  // the line number its bounds belong to
    bool has_word = false;
    TWordBounds bounds;
    uint32_t made[kCases] = {};
    const char16_t* table[kCases] = {};
    TWordAtPosition word[kCases];
  };
  TConcordanceList& lines_;
  const TConcordEntryRec* line_ = nullptr;
  uint32_t line_number_ = 0;
  std::array<TSlot, kLinePositions> slots_;
  TWordAtPosition none_;
};

}  // namespace cv
