// The lemma, match, stop and relation lists a user loads into the suite
// (list kinds 0, 1, 2 and 3), as one holder per computation keeps them.
//
// File forms. All four are plain text files a linguist writes by hand, in
// UTF-8 (with or without a byte-order mark) or UTF-16 with a byte-order mark
// (either byte order). Lines end in LF or CR LF. Blank lines are skipped, and
// so are comment lines: lines whose first non-blank characters are "//" or
// ";". Blanks around words are dropped; words keep their case as written.
//
//   Stop list and match list: one word per line. A word may be a pattern:
//     "*ING"   every word that ends in ING
//     "UN*"    every word that begins with UN
//     "*OLO*"  every word that holds OLO
//     "#"      every number (digits, with "," or "." inside); "#TH" a number
//              followed by TH ("5TH", "21TH")
//   Lemma list: one headword per line with its variants:
//     GO -> GOES, GOING, WENT, GONE
//     A headword may come on several lines; its variants add up. A variant
//     that is the headword itself (compared without case) is left out, and
//     so is a variant repeated under the same headword. A line without "->"
//     is a headword with no variants.
//   Relation list: as the lemma list, a word and the words related to it.
//
// The holder also keeps, per kind, whether affixes count when finding rows
// (tags attached before or after a word) and the option it was loaded with,
// and for lemma lists the stage at which they apply; whoever loads the lists
// fills these from the settings store.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

enum TLMSRKind : uint8_t { lmsrLemma = 0, lmsrMatch = 1, lmsrStop = 2, lmsrRelation = 3 };
constexpr int kLMSRKinds = 4;

struct TLemmaEntry {
  std::u16string headword;
  std::vector<std::u16string> variants;
};

class TLemMatchStopRelHolder {
 public:
  // Loads a list of the kind from its file, replacing what the kind held.
  // False (and the kind left empty) when the file cannot be read.
  bool StartUpAndLoadList(uint8_t kind, const std::u16string& filename, int32_t load_option);
  // Loads a list of the kind from text in the file form above.
  bool LoadFromText(uint8_t kind, std::u16string_view text);
  // Decodes the bytes of a list file (BOM: UTF-16 LE/BE or UTF-8; none: UTF-8).
  static std::u16string DecodeListFile(const std::string& bytes);
  // The kind's list in the file form (UTF-16 text); SaveToFile writes it as
  // UTF-8 with a byte-order mark.
  std::u16string AsText(uint8_t kind) const;
  bool SaveToFile(uint8_t kind, const std::u16string& filename) const;
  void ClearList(uint8_t kind);

  // Lemma and relation lists: headwords; match and stop lists: words.
  int32_t WordCount(uint8_t kind) const;

  int32_t GetLemmaHeadwordCount() const { return static_cast<int32_t>(lemmas_.size()); }
  const TLemmaEntry* GetLemmaEntry(int32_t i) const;
  // All variants of all headwords, in order.
  int32_t GetLemmaVariantCount() const { return static_cast<int32_t>(variant_index_.size()); }
  bool GetLemmalistVariantWithHeadword(int32_t i, std::u16string& headword, std::u16string& variant) const;

  int32_t GetMatchlistWordCount() const { return static_cast<int32_t>(match_.size()); }
  std::u16string GetMatchlistWord(int32_t i) const;
  int32_t GetStoplistWordCount() const { return static_cast<int32_t>(stop_.size()); }
  std::u16string GetStoplistWord(int32_t i) const;
  int32_t GetRelationCount() const { return static_cast<int32_t>(relations_.size()); }
  const TLemmaEntry* GetRelationEntry(int32_t i) const;

  bool GetLemmaMatchRelationStoplistCheckAffixes(uint8_t kind) const {
    return kind < kLMSRKinds && check_affixes_[kind];
  }
  void SetCheckAffixes(uint8_t kind, bool on) {
    if (kind < kLMSRKinds) check_affixes_[kind] = on;
  }
  int32_t LoadOption(uint8_t kind) const { return kind < kLMSRKinds ? load_option_[kind] : 0; }
  std::u16string Filename(uint8_t kind) const {
    return kind < kLMSRKinds ? filename_[kind] : std::u16string();
  }
  // The stage at which lemma lists apply (1 while counting, 2 after, ...);
  // a lemma pass runs at stage 3 or at this stage.
  uint8_t LemmaStage() const { return lemma_stage_; }
  void SetLemmaStage(uint8_t stage) { lemma_stage_ = stage; }

 private:
  void AddLemmaLine(std::vector<TLemmaEntry>& into, std::u16string_view line);
  void RebuildVariantIndex();

  std::vector<TLemmaEntry> lemmas_;
  std::vector<std::pair<int32_t, int32_t>> variant_index_;  // (headword, variant)
  std::vector<std::u16string> match_;
  std::vector<std::u16string> stop_;
  std::vector<TLemmaEntry> relations_;
  bool check_affixes_[kLMSRKinds] = {};
  int32_t load_option_[kLMSRKinds] = {};
  std::u16string filename_[kLMSRKinds];
  uint8_t lemma_stage_ = 2;
};

// Word count of a kind for the calls that decide whether a list is needed:
// 0 when the store does not mark the kind loaded; otherwise the holder's
// count, after loading the list from the store's file name when it had none.
int32_t LMSRWordCountLoadingIfEmpty(TLemMatchStopRelHolder& holder, uint8_t kind, bool loaded_in_store,
                                    const std::u16string& store_filename, int32_t load_option);

}  // namespace rt
CV_RT_END
