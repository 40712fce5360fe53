// Test support: concordance lines built from a token list, and a holder that
// serves a concordance list with settings and a file list.
#pragma once
#include <string>
#include <vector>

#include "engine/concordance/concord_list.h"
#include "settings_store/keelbox_block.h"

namespace cv::testlines {

// A word of a line and the boundary after it.
struct Tok {
  std::u16string word;
  uint8_t barrier = 0;
};

// Builds a line whose token `hit` is the search word at position 50: the
// words joined by blanks, a "." written after a word whose barrier is 2 or
// more and a "," after one of barrier 1.
inline TConcordEntryRec LineOf(const std::vector<Tok>& toks, int32_t hit) {
  TConcordEntryRec r;
  std::vector<int32_t> starts;
  std::u16string text;
  for (size_t k = 0; k < toks.size(); ++k) {
    if (k) text += u' ';
    starts.push_back(static_cast<int32_t>(text.size()));
    text += toks[k].word;
    if (toks[k].barrier >= 2) text += u'.';
    if (toks[k].barrier == 1) text += u',';
  }
  r.conc_line = text + u"  ";  // lines end in blanks, as captured
  const int32_t mid = starts[static_cast<size_t>(hit)];
  r.base.midpoint = static_cast<int16_t>(mid);
  r.base.hit_characters = static_cast<int32_t>(toks[static_cast<size_t>(hit)].word.size());
  r.base.has_percent = 1;
  r.base.filenum_1_based_original = 1;
  std::vector<TSortInfoRec> left, right;
  for (size_t k = 0; k < toks.size(); ++k) {
    const int32_t pos = kHitPosition + static_cast<int32_t>(k) - hit;
    TSortInfoRec si{static_cast<int16_t>(starts[k] - mid), static_cast<int16_t>(toks[k].word.size()),
                    toks[k].barrier, 0};
    if (pos < 0 || pos >= kLinePositions) continue;
    if (pos >= 45 && pos <= 55)
      r.base.fixed_sort_positions[pos - 45] = si;
    else if (pos < 45)
      left.push_back(si);  // collected farthest first
    else
      right.push_back(si);
  }
  // Overflow lists run nearest first.
  r.other_left_collocs.assign(left.rbegin(), left.rend());
  r.other_right_collocs = right;
  return r;
}

// Splits "a b. c, *d e" into tokens: "." and "," set the barrier (2 and 1)
// of the word they end, "*" marks the hit (default: the first word).
inline std::vector<Tok> Tokens(const std::u16string& s, int32_t& hit) {
  std::vector<Tok> out;
  hit = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == u' ') ++i;
    if (i >= s.size()) break;
    size_t j = i;
    while (j < s.size() && s[j] != u' ') ++j;
    std::u16string w = s.substr(i, j - i);
    Tok t;
    if (!w.empty() && w[0] == u'*') {
      hit = static_cast<int32_t>(out.size());
      w.erase(0, 1);
    }
    if (!w.empty() && w.back() == u'.') t.barrier = 2, w.pop_back();
    if (!w.empty() && w.back() == u',') t.barrier = 1, w.pop_back();
    t.word = w;
    out.push_back(t);
    i = j;
  }
  return out;
}

inline TConcordEntryRec LineOf(const std::u16string& s) {
  int32_t hit = 0;
  const auto toks = Tokens(s, hit);
  return LineOf(toks, hit);
}

class Holder : public rt::TCVBaseHolder, public TConcordHolderServices {
 public:
  keelbox::TConcSettingsRec32* ConcSettings() override { return &settings; }
  TConcordFilenamelist* ConcFileList() override { return &files; }
  const std::vector<TStoredTagRec>* SavedTags() override { return &tags; }
  bool ReplaceTagsByDescriptions() const override { return descriptions; }
  std::vector<std::u16string> TypedSearchWords() override { return sws; }
  std::vector<std::u16string> sws;
  keelbox::TConcSettingsRec32 settings{};
  TConcordFilenamelist files{this};
  std::vector<TStoredTagRec> tags;
  bool descriptions = false;
};

}  // namespace cv::testlines
