// Test helper: concordance lines made from a real text (the first chapters
// of Genesis in the King James Bible, each verse numbered), and a holder
// that gives the collocate computation what it asks of a concordance holder.
//
// The text is cut into words (runs of letters and digits) with the boundary
// after each word: 1 after ",", ";" or ":", 2 after ".", "?" or "!", 3 at a
// line end. Every 27 verses make one text. A line holds the words of its
// text from 50 before the hit to 51 after it, laid out as the capture does.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/concordance/collocates.h"
#include "engine/concordance/concord_list.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/char_types.h"
#include "platform/utf.h"
#include "runtime/lem_match_stop_rel_lists.h"
#include "settings_store/keelbox_block.h"

namespace colloc_test {

// True when `w` holds any ASCII digit 0 to 9; letters outside ASCII never count.
inline bool HasDigit(const std::u16string& w) {
  for (char16_t c : w)
    if (c >= u'0' && c <= u'9') return true;
  return false;
}

// One word of the corpus: its upper-cased form, its offset and length in `Corpus::text`, the
// strongest boundary among the characters up to the next word, and the 1-based number of the text
// it falls in.
struct Tok {
  std::u16string upper;
  size_t start = 0, len = 0;
  uint8_t barrier = 0;
  int32_t text = 1;
};

// ASCII letters and digits, plus the code points 0xC0 to 0x24F other than the multiplication and
// division signs (0xD7, 0xF7).
inline bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

struct Corpus {
  std::u16string text;
  std::vector<Tok> toks;

  static Corpus Genesis() {
    std::ifstream f(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
    std::string line, all;
    int n = 0;
    while (std::getline(f, line)) all += std::to_string(++n) + " " + line + "\n";
    return FromText(platform::FromUtf8(all), 27);
  }

  static Corpus FromText(const std::u16string& t, int verses_per_text) {
    Corpus c;
    c.text = t;
    int32_t verse = 0;
    size_t i = 0;
    while (i < t.size()) {
      // Every newline passed between words moves the verse count on, so a token's text number
      // comes from the lines read before it.
      if (!IsWordChar(t[i])) {
        if (t[i] == u'\n') ++verse;
        ++i;
        continue;
      }
      Tok k;
      k.start = i;
      while (i < t.size() && IsWordChar(t[i])) ++i;
      k.len = i - k.start;
      k.upper = platform::ToUpper(t.substr(k.start, k.len));
      // With 27 verses a text, verse indexes 0 to 26 give text 1 and index 27 gives text 2.
      k.text = verse / verses_per_text + 1;
      // The barrier is the largest over the whole run of non-word characters after the word. For
      // "light.\n2" the "." gives 2 and the newline raises it to 3.
      for (size_t j = i; j < t.size() && !IsWordChar(t[j]); ++j) {
        const char16_t g = t[j];
        uint8_t b = 0;
        if (g == u',' || g == u';' || g == u':') b = 1;
        if (g == u'.' || g == u'?' || g == u'!') b = 2;
        if (g == u'\n') b = 3;
        k.barrier = std::max(k.barrier, b);
      }
      c.toks.push_back(k);
    }
    return c;
  }

  // Hits of the search words (token index, search-word number), in order.
  std::vector<std::pair<int32_t, int32_t>> Hits(const std::vector<std::u16string>& sws) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i < toks.size(); ++i)
      for (size_t s = 0; s < sws.size(); ++s)
        if (toks[i].upper == platform::ToUpper(sws[s])) {
          out.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(s));
          break;
        }
    return out;
  }

  cv::TConcordEntryRec Line(int32_t h, int32_t sw) const {
    cv::TConcordEntryRec r;
    const int32_t text_no = toks[static_cast<size_t>(h)].text;
    int32_t lo = h, hi = h;
    while (lo > 0 && h - lo < 50 && toks[static_cast<size_t>(lo - 1)].text == text_no) --lo;
    while (hi + 1 < static_cast<int32_t>(toks.size()) && hi - h < 51 &&
           toks[static_cast<size_t>(hi + 1)].text == text_no)
      ++hi;
    const size_t from = toks[static_cast<size_t>(lo)].start;
    const size_t to = toks[static_cast<size_t>(hi)].start + toks[static_cast<size_t>(hi)].len;
    // The window's text runs from the start of its first word to the end of its last, with the
    // newlines turned into blanks.
    std::u16string line = text.substr(from, to - from);
    for (char16_t& c : line)
      if (c == u'\n') c = u' ';
    r.conc_line = line + u"  ";
    r.base.sentinel = cv::kConcordSentinel;
    // The int16 casts hold here because the window is at most 102 words of short verse text.
    r.base.midpoint = static_cast<int16_t>(toks[static_cast<size_t>(h)].start - from);
    r.base.hit_characters = static_cast<int32_t>(toks[static_cast<size_t>(h)].len);
    r.base.filenum_1_based_original = text_no;
    r.base.sw_number = sw;
    for (int32_t p = lo; p <= hi; ++p) {
      const Tok& k = toks[static_cast<size_t>(p)];
      // Offsets are measured from the hit's start, so words left of the hit get negative offsets.
      const cv::TSortInfoRec w{static_cast<int16_t>(static_cast<int32_t>(k.start - from) - r.base.midpoint),
                               static_cast<int16_t>(k.len), k.barrier, 0};
      const int32_t pos = 50 + (p - h);
      // Positions 45 to 55 map onto slots 0 to 10, and the hit itself fills slot 5.
      if (pos >= 45 && pos <= 55) r.base.fixed_sort_positions[pos - 45] = w;
      if (pos < 45) r.other_left_collocs.push_back(w);  // filled nearest first below
      if (pos > 55) r.other_right_collocs.push_back(w);
    }
    // The left overflow was gathered farthest first. Reversing it puts it nearest first, as the
    // right overflow already is.
    std::reverse(r.other_left_collocs.begin(), r.other_left_collocs.end());
    return r;
  }

  void FillLines(cv::TConcordanceList& list, const std::vector<std::u16string>& sws) const {
    // One line is added for each hit, in text order.
    for (const auto& hit : Hits(sws))
      list.Add(cv::TConcordanceEntry::Create(&list, Line(hit.first, hit.second)));
  }
};

// A line marked deleted and a line without text.
inline void AddDeadLines(cv::TConcordanceList& list, const Corpus& c,
                         const std::vector<std::u16string>& sws) {
  const auto hits = c.Hits(sws);
  // Only the first hit is used. With no hits, nothing is added.
  if (hits.empty()) return;
  const int32_t a = list.Add(cv::TConcordanceEntry::Create(&list, c.Line(hits[0].first, hits[0].second)));
  list.Get(a)->SetDeleted(true);
  // A copy of the same line, made independent of the deleted one, with its text cleared.
  cv::TConcordEntryRec empty = c.Line(hits[0].first, hits[0].second);
  empty.conc_line.clear();
  list.Add(cv::TConcordanceEntry::Create(&list, std::move(empty)));
}

// The word list of a text file, made by the word-list holder.
inline std::unique_ptr<cv::T_WholeWordlistHolder> MakeWordList(const std::string& text_file) {
  auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();
  auto wl = std::make_unique<cv::T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
  wl->IsAPIRun = true;
  cv::TCVFileDetails files(false, 0);
  // A failed EXPECT marks the test failed, but the holder is still returned.
  EXPECT_TRUE(files.ToolAddAFile(platform::FromUtf8(text_file)));
  int32_t converted = 0;
  EXPECT_TRUE(wl->MakeWordlist(files, cv::bmNone, cv::kWordListType, converted).ok());
  return wl;
}

class TestHolder : public rt::TCVBaseHolder,
                   public cv::TConcordHolderServices,
                   public cv::TCollocateHolderServices {
 public:
  TestHolder() {
    // Both collocate horizons, left and right, are set to 5 words.
    settings.CollocHorizons[0] = settings.CollocHorizons[1] = 5;
    lines.SetTextFormat(rt::kTextFormatUnicode);
  }
  keelbox::TConcSettingsRec32* ConcSettings() override { return &settings; }
  cv::TConcordFilenamelist* ConcFileList() override { return nullptr; }
  rt::TLemMatchStopRelHolder* LemmaLists() override {
    // The lemma and stop lists are offered only when one of them is switched on; otherwise the
    // computation gets null.
    return use_lemmas || use_stop ? &lemma_lists : nullptr;
  }
  uint8_t LemmaStage() const override { return lemma_lists.LemmaStage(); }
  std::vector<std::u16string> TypedSearchWords() override { return sws; }
  const std::vector<cv::TStoredTagRec>* SavedTags() override { return &tags; }

  std::u16string CollocateForm(const std::u16string& word) override {
    // The collocate form is upper-cased unless the settings ask for case-sensitive collocates.
    return settings.CollocatesCaseSensitive ? word : platform::UpperCasedWord(word, 0x0409);
  }
  std::u16string SearchWordOfLine(const cv::TConcordEntryRec& rec) override {
    // An out-of-range search-word number gives an empty word instead of indexing past `sws`.
    return rec.base.sw_number >= 0 && rec.base.sw_number < static_cast<int32_t>(sws.size())
               ? sws[static_cast<size_t>(rec.base.sw_number)]
               : std::u16string();
  }
  uint8_t CurrentCollocatesStopAt() override { return stop_at; }
  bool NumbersIncluded() override { return numbers; }
  bool StopListInUse() override { return use_stop; }
  uint8_t LemmaJoinStage() override { return use_lemmas ? lemma_lists.LemmaStage() : 0; }
  int32_t TextsWithHits() override { return texts_with_hits; }
  bool AssociationComputed() override { return association; }
  void SetCollocatesComputed(bool on) override { computed = on; }

  keelbox::TConcSettingsRec32 settings{};
  rt::TLemMatchStopRelHolder lemma_lists;
  std::vector<std::u16string> sws;
  std::vector<cv::TStoredTagRec> tags;
  uint8_t stop_at = 0;
  bool numbers = true;
  bool use_lemmas = false;
  bool use_stop = false;
  bool association = false;
  bool computed = false;
  int32_t texts_with_hits = 0;
  // Members are built in declaration order. `lines` must come after the settings and flags it
  // serves, and `collocs` after `lines`, whose address it takes.
  cv::TConcordanceList lines{this};
  cv::TCollocateList collocs{this, &lines};
};

}  // namespace colloc_test
