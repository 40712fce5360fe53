// Relationships from a word-list index: each frequent type (word 1) is paired
// with the types that follow it, and when asked also precede it, within a
// span of tokens; every pair met often enough becomes a row with the two
// frequencies, the joint frequency, the most frequent distance and the eleven
// association measures of runtime/statistics.h.
//
// Pairing never crosses a text end, nor the end of a unit at the level the
// settings stop at (punctuation, sentence, or paragraph/heading/section; a
// level stops at its own ends and at those above it). A token's marker says
// that its unit ends after it: to the right of an occurrence, a token is
// paired only while no token from the occurrence up to the one before it
// carries a stopping mark; to the left, the walk ends at the first token
// that carries one. Occurrences near the end of the index pair with the
// tokens that remain.
//
// The list (list type 28) saves as: int32 0xABCDFEDC, the source index's name
// (runtime string form, UTF-16), then the list stream, whose rows are the
// first 84 bytes of the row record, word 1 and word 2 (runtime string form,
// UTF-16 when the list's text is) and the two type numbers. A stream whose
// first bytes are an old short string ("C:\" or "\\" after its length byte)
// or the name without the magic number is read too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_types.h"
#include "engine/cvm/work_base.h"
#include "engine/texts/general_trees.h"
#include "engine/wordlists/wordlist_index_files.h"
#include "runtime/statistics.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are little-endian");

namespace cv {

class TIndexHandler;

constexpr rt::TGrid_alternatives kRelationshipsGridKind = 21;
// The relationships list's columns of word 2 and of the set.
constexpr int32_t kRelationshipsWord2Column = 3;
constexpr int32_t kRelationshipsSetColumn = 19;
constexpr uint32_t kRelationshipsStreamMagic = 0xABCDFEDC;
constexpr int32_t kRelationshipsListVersion = 16;
constexpr int32_t kRelationshipMeasures = rt::kRelationshipKinds;

#pragma pack(push, 1)
// The relation settings (also stored inside the index settings block).
struct TRelation_settings32 {
  uint8_t spare0;
  uint8_t stop_at;    // 0 never, 1 punctuation, 2 sentence, 3-5 paragraph, heading, section
  uint8_t omit_same;  // omit pairs of one type
  uint8_t omit_hash;  // omit words containing "#"
  uint8_t both_ways;  // add each pair both ways
  uint8_t recompute_tokens;
  uint8_t left_and_right;        // else only to the right
  uint8_t stoplist_use;          // 1 word 1, 2 word 2, 3 either
  uint8_t one_measure_suffices;  // else every measure must reach its minimum
  uint8_t spare9[7];
  int32_t span;  // in words; 0 is read as 5
  int32_t min_joint_freq;
  uint8_t spare24[4];
  float min_strength[kRelationshipMeasures];
  uint8_t spare72[24];
  int32_t min_texts;
  int32_t min_freq2;
  uint8_t spare104[76];
};
// One row's figures. Bytes 92 and 96 held the two words' pointers in the
// 32-bit layout; here the words live in the row and those slots stay 0.
struct TMutualInfo_recFeb2016 {
  int32_t n_texts;
  int32_t freq1;
  int32_t freq2;
  int32_t joint_freq;
  int32_t distance;
  float measures[kRelationshipMeasures];
  uint8_t zeros[20];
  uint32_t type1;
  uint32_t type2;
  uint32_t word1_slot;
  uint32_t word2_slot;
};
#pragma pack(pop)
static_assert(sizeof(TRelation_settings32) == 180);
static_assert(offsetof(TRelation_settings32, stop_at) == 1);
static_assert(offsetof(TRelation_settings32, omit_same) == 2);
static_assert(offsetof(TRelation_settings32, omit_hash) == 3);
static_assert(offsetof(TRelation_settings32, both_ways) == 4);
static_assert(offsetof(TRelation_settings32, recompute_tokens) == 5);
static_assert(offsetof(TRelation_settings32, left_and_right) == 6);
static_assert(offsetof(TRelation_settings32, stoplist_use) == 7);
static_assert(offsetof(TRelation_settings32, one_measure_suffices) == 8);
static_assert(offsetof(TRelation_settings32, span) == 16);
static_assert(offsetof(TRelation_settings32, min_joint_freq) == 20);
static_assert(offsetof(TRelation_settings32, min_strength) == 28);
static_assert(offsetof(TRelation_settings32, min_texts) == 96);
static_assert(offsetof(TRelation_settings32, min_freq2) == 100);
static_assert(sizeof(TMutualInfo_recFeb2016) == 100);
static_assert(offsetof(TMutualInfo_recFeb2016, n_texts) == 0);
static_assert(offsetof(TMutualInfo_recFeb2016, freq1) == 4);
static_assert(offsetof(TMutualInfo_recFeb2016, freq2) == 8);
static_assert(offsetof(TMutualInfo_recFeb2016, joint_freq) == 12);
static_assert(offsetof(TMutualInfo_recFeb2016, distance) == 16);
static_assert(offsetof(TMutualInfo_recFeb2016, measures) == 20);
static_assert(offsetof(TMutualInfo_recFeb2016, zeros) == 64);
static_assert(offsetof(TMutualInfo_recFeb2016, type1) == 84);
static_assert(offsetof(TMutualInfo_recFeb2016, type2) == 88);
static_assert(offsetof(TMutualInfo_recFeb2016, word1_slot) == 92);
static_assert(offsetof(TMutualInfo_recFeb2016, word2_slot) == 96);
constexpr size_t kRelationshipRowStreamHead = 84;

// The relation settings inside an index settings block, and back.
TRelation_settings32 RelationSettingsOfIndex(const TIndexHandler& index);

// One collocate of the base type: its counts per distance 0..span.
struct TIndexCollocatesPairedRec {
  uint32_t word_type_number = 0;
  int32_t file_number = 0;  // text of its latest pairing
  int32_t n_files = 0;
  int32_t joint_freq_over_span = 0;
  std::vector<int32_t> joint_freqs;
  std::vector<int32_t> gaps;
};

// The collocates of one base type, keyed by type number.
class TIndexCollocatesPairedTree : public TCVGeneralTree<TIndexCollocatesPairedRec> {
 public:
  using TOnSetOfIndexCollocateTokensHandler = std::function<void(uint32_t base_word_number, int32_t base_freq,
                                                                 const TIndexCollocatesPairedRec& info)>;
  TIndexCollocatesPairedTree(int32_t AMin_MI_Freq, int32_t aWord1_freq, uint32_t abase_word_type_number,
                             TOnSetOfIndexCollocateTokensHandler AOnIndexCollocatesIdentified);
  int CompareItems(const TIndexCollocatesPairedRec& a, const TIndexCollocatesPairedRec& b) const override {
    return a.word_type_number < b.word_type_number ? -1 : (a.word_type_number > b.word_type_number ? 1 : 0);
  }
  void Seed_Tree(uint32_t) override {}
  void Do_Found_Match(TIndexCollocatesPairedRec& in_tree, const TIndexCollocatesPairedRec& offered) override;
  // Sums the counts and reports a collocate met often enough.
  void Do_In_Order(TIndexCollocatesPairedRec& item) override;
  // Counts type t of text `text` at distance g (1..span).
  void Pair(uint32_t t, int32_t text, int32_t g, int32_t span);

  TOnSetOfIndexCollocateTokensHandler OnIndexCollocatesIdentified;
  uint32_t base_word_type_number;
  int32_t current_gap = 0;
  int32_t word1_freq;
  int32_t min_Joint_Freq;
};

class TRelationshipsList;

class TRelationshipEntry : public rt::TCVBaseListObject {
 public:
  TRelationshipEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  void ZeroTheDataRec() override;
  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;
  std::u16string GetAWordAsString(int32_t row, int32_t col) override;
  std::u16string MainWordOnly() const override { return word1; }
  int32_t MainWordFrequency() const override { return data.freq1; }
  int32_t MainNTexts() const override { return data.n_texts; }
  // Column values as the grid shows them (see TRelationshipsList).
  float GetAValueAsSingle(int32_t col) const;

  TMutualInfo_recFeb2016 data{};
  std::u16string word1, word2;
};

class TRelationshipsList : public TCVYoungerSister {
 public:
  TRelationshipsList(rt::TCVBaseHolder* APatrao, TCVEldestSister* AMainList, TIndexHandler* anIndexHandler,
                     const std::u16string& aSourceIndexFilename, const TRelation_settings32& aSettings,
                     int32_t signature);
  ~TRelationshipsList() override;

  TRelationshipEntry* Row(int32_t i) const { return dynamic_cast<TRelationshipEntry*>(Get(i)); }
  TMutualInfo_recFeb2016 MIData(int32_t index) const;

  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();
  void SetSortSettingsToDefault(bool clearing) override;
  std::u16string GetStatusbarDataAsString(int32_t row);
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  // Levels (word 1, measure 1, texts) and a sort of every row.
  void ResortDefault();
  // The holder's language becomes newLCID; every row is sorted again.
  void CompleteResort(uint32_t newLCID, int32_t ATrueCol);
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  // The single compare: word 2 when aSort is 2, else word 1.
  void SetCompareFunct(int32_t aSort);

  TIndexHandler* TheIndexHandler;
  std::u16string fSourceIndexFilename;
  TRelation_settings32 fSettings;
  bool incompatible_with_reference_index = false;

 protected:
  int64_t MinRowStreamBytes() const override { return kRelationshipRowStreamHead + 4 + 4 + 8; }

 private:
  int32_t single_compare_ = 0;
};

// The pass over an opened index into `list` (cleared first). The stop list,
// when given, answers whether a word is in it; stop-list use in the settings
// says which word of a pair is looked up. False when the types cannot be
// read or the pass was stopped.
class TRelationshipsPass {
 public:
  TRelationshipsPass(TIndexHandler& index, TRelationshipsList& list, const TRelation_settings32& settings);
  bool ComputeMIAssociation();
  // Measures of the row; whether it reaches the minimum strengths.
  bool ComputeRelationshipValues(TMutualInfo_recFeb2016& rec) const;

  std::function<bool(const std::u16string&)> IsStopWord;
  // Sees every collocate the pair trees report, before the row filters.
  std::function<void(uint32_t base, const TIndexCollocatesPairedRec& info)> OnCollocate;
  int32_t stoplist_MI_words_found = 0;
  bool RelationshipsComputed = false;

 private:
  void MIIndexCollocateInfoAddToMIList(uint32_t base_word_number, int32_t base_freq,
                                       const TIndexCollocatesPairedRec& info);
  int32_t OccurrenceStep(int64_t a, TIndexCollocatesPairedTree& tree);
  bool StopsAt(uint32_t type_with_marker) const;
  bool Omitted(uint32_t t, uint32_t base) const;

  TIndexHandler& index_;
  TRelationshipsList& list_;
  TRelation_settings32 settings_;
  int32_t span_ = 5;
  int64_t total_tokens_ = 0;
  std::vector<const TIndexTypeRec*> types_;  // type records by number
  std::vector<bool> hash_types_;             // types whose word holds "#"
};

}  // namespace cv
