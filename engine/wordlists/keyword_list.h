// The key-word list: one row per word whose frequency in a study word list
// differs significantly from its frequency in a reference word list, with the
// two frequencies, keyness, BIC score, log ratio, numbers of texts and a
// negative-key-word flag. It is the main list of a key-word result and is
// saved inside key-word files and word-list files.
//
// It lives here, not beside the key-word holder, because the word-list
// holder keeps one (a comparison of two word lists) and word lists sit below
// key words in the layers.
//
// Grid columns (true column numbers):
//   0 row number          1 key word (prefix and suffix as the tag treatment shows)
//   2 freq                3 freq of study tokens (or n_texts of study texts)
//   4 n_texts             5 ref_freq
//   6 ref_freq of reference tokens (or ref_n_texts of reference texts)
//   7 BIC                 8 keyness            9 log ratio
//   10 p value            11 lemmas            12 set (category)
// Sort kinds: 0 alphabetical, 1 case sensitive (capital first letter),
// 2 reverse alphabetical, 3 word length, 4 frequency, 5 reference frequency,
// 6 keyness, 7 positive keyness, 8 BIC, 9 log ratio, 10 prefix, 11 suffix,
// 12 texts, 13 category, 14 lemmas, 15 relative entropy.
//
// List stream: the list version (raised to at least 23 on saving), one spare
// byte written as 0, the result-list stream with the rows, then the stream of
// the list's own statistics list (the texts the study list came from).
//
// Row stream by list version v (little-endian):
//   v <= 10   12 bytes (freq, ref_freq, keyness); word
//   11..22    48 bytes (the 44 numeric bytes and 4 ignored); prefix, suffix, word
//   v >= 23   44 bytes; notes (line count and lines); prefix, suffix, word
// Rows of lists older than 22 carry no negative flag: it is taken from a
// keyness below zero, whatever the version. Rows are always written in the
// newest form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/list_types.h"
#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_base.h"
#include "engine/cvm/work_derived.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"
#include "settings_store/keelbox_block.h"

namespace cv {

constexpr int32_t kKeyWordGridKind = 11;
constexpr int32_t kKWStatsGridKind = 9;
constexpr int32_t kKeyWordStreamVersion = 23;
constexpr float kKWNotApplicable = -999999.0f;
// The key-word list's set column, and the sort kind of positive key words
// against negative ones.
constexpr int32_t kKeyWordSetColumn = 12;
constexpr int32_t kKeyWordSignSort = 7;
constexpr int32_t kKeyWordSortKinds = 16;

// The 60-byte record of one row as callers receive it. The last four slots
// stand for the row's notes and texts, which the row itself holds; a copy
// handed out has them zero.
#pragma pack(push, 1)
struct TKeyword_entry_rec {
  int32_t freq;
  int32_t ref_freq;
  float keyness;
  int32_t n_texts;
  float BIC;
  uint32_t stat_value_a;
  float log_ratio;
  uint8_t negative;
  uint8_t padding[3];
  int32_t ref_n_texts;
  uint32_t stat_value_b;
  uint32_t stat_value_c;
  uint32_t notes_ref;
  uint32_t word_ref;
  uint32_t prefix_ref;
  uint32_t suffix_ref;
};
#pragma pack(pop)
static_assert(sizeof(TKeyword_entry_rec) == 60);
static_assert(offsetof(TKeyword_entry_rec, freq) == 0);
static_assert(offsetof(TKeyword_entry_rec, ref_freq) == 4);
static_assert(offsetof(TKeyword_entry_rec, keyness) == 8);
static_assert(offsetof(TKeyword_entry_rec, n_texts) == 12);
static_assert(offsetof(TKeyword_entry_rec, BIC) == 16);
static_assert(offsetof(TKeyword_entry_rec, stat_value_a) == 20);
static_assert(offsetof(TKeyword_entry_rec, log_ratio) == 24);
static_assert(offsetof(TKeyword_entry_rec, negative) == 28);
static_assert(offsetof(TKeyword_entry_rec, ref_n_texts) == 32);
static_assert(offsetof(TKeyword_entry_rec, stat_value_b) == 36);
static_assert(offsetof(TKeyword_entry_rec, stat_value_c) == 40);
static_assert(offsetof(TKeyword_entry_rec, notes_ref) == 44);
static_assert(offsetof(TKeyword_entry_rec, suffix_ref) == 56);
// The numeric part stored in every row stream of version 23 and later.
constexpr size_t kKeywordNumericBytes = 44;
// Numeric bytes of rows of versions 11 to 22 (a 4-byte slot follows).
constexpr size_t kKeywordMidVersionBytes = 48;
// Numeric bytes of rows of version 10 and before (freq, ref_freq, keyness).
constexpr size_t kKeywordOldVersionBytes = 12;

// Everything a row holds: the numbers, its notes and its three texts.
struct TKeywordRowData {
  TKeyword_entry_rec rec{};
  TMyStreamableStringlist notes;
  std::u16string word, prefix, suffix;
};

class TKeyWordList;

class TKeyWordEntry : public rt::TCVBaseListObject {
 public:
  TKeyWordEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // A row of AParent holding d.
  static std::unique_ptr<TKeyWordEntry> Create(TKeyWordList* AParent, TKeywordRowData d);

  void ZeroTheDataRec() override;
  std::u16string MainWordOnly() const override { return data.word; }
  std::u16string MainWordPrefix() const override { return data.prefix; }
  std::u16string MainWordSuffix() const override { return data.suffix; }
  void SetMainWord(const std::u16string& word) override { data.word = word; }
  int32_t MainWordFrequency() const override { return data.rec.freq; }
  int32_t MainNTexts() const override { return data.rec.n_texts; }
  int32_t MainWordLength() const override;

  std::u16string GetAWordAsString(int32_t ARowNum, int32_t AColNum) override;
  void SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value);
  std::u16string GetAPrefixAsString(int32_t ColNum) const { return ColNum == 1 ? data.prefix : u""; }
  std::u16string GetASuffixAsString(int32_t ColNum) const { return ColNum == 1 ? data.suffix : u""; }
  void SetAPrefixAsString(int32_t ColNum, const std::u16string& Value);
  void SetASuffixAsString(int32_t ColNum, const std::u16string& Value);
  float GetAValueAsSingle(int32_t rownum, int32_t ColNum);
  const std::u16string& MainWordAsPointer() const { return data.word; }

  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TKeywordRowData data;

 private:
  TKeyWordList* KeyWordList() const;
};

// What the key-word list needs of a word-list holder it takes figures from.
class TWordlistHolderServices;

class TKeyWordList : public TCVEldestSister, public rt::TWordCloudData {
 public:
  TKeyWordList(rt::TCVBaseHolder* APatrao,
               rt::TCVBaseListObjectClass TheEntriesClass = &rt::MakeRowOf<TKeyWordEntry>,
               rt::TListSignature signature = {0}, rt::TListKind ListType = {kKeyWordListType});
  ~TKeyWordList() override;

  TKeyWordEntry* Row(int32_t i) const;
  // Copy of the row's record; an empty record for a row out of range.
  TKeyword_entry_rec KeywordData(int32_t ARow) const;
  std::u16string GetKeyWordAsString(int32_t n) const;
  // Every row's key word, in row order.
  std::vector<std::u16string> KWSAsStringList() const;
  // Study (order 0) or reference (order 1) figures of a word-list holder;
  // its running words recomputed first when `recompute_tokens` (the run's
  // word-list index settings ask for it).
  void GetRunningWordsIntoSettings(TWordlistHolderServices* from, int32_t order, bool recompute_tokens);
  bool LimitReached() const { return EntryCount() >= KWSettings.max_wanted; }
  rt::TNumberDisplayAndSinglesRec NumericalDataAndNegative(int32_t ACol, int32_t ARow, bool& negative);
  bool SavedToFileByWordList(const std::u16string& fname) {
    (void)fname;
    return true;
  }
  TCVStatsList* KWStats() const { return fKWStats.get(); }
  // The list, its statistics list and their rows take h as their holder.
  void SetHolder(rt::TCVBaseHolder* h);
  // Compares two rows' words (then prefixes, suffixes).
  int CompareWords(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const;

  // ---- overrides ----
  bool BasedOnOneTextFile() override;
  // The list's columns: caption, kind, sort and cell of each.
  static const rt::TColumnTable& StandardColumns();
  // A head word's lemma forms as the lemma column shows them: "[1] HEAD [2] FORM".
  std::u16string LemmaForms(int32_t ARow);
  rt::TDrawGridDataRec DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                       rt::TGrid_alternatives aGridKind) override;
  int32_t HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) override;
  bool Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) override;
  void SetSortSettingsToDefault(bool clearing) override;
  void SetSortAlphAscending() override;
  void Remove(int32_t index) override;
  int32_t Find_Word(const std::u16string& w) override;
  int32_t Find_Word(const std::u16string& w, const std::u16string& prefix,
                    const std::u16string& suffix) override;
  using TCVEldestSister::Find_Word;
  bool CloudDataNeedsSorting() override { return false; }
  rt::TCloudDatum GetNextCloudDatum() override;
  void AddJoinedWordDataToStringlist(int32_t ARow, rt::TStringList& aList) override;
  bool LemmaListFromThisList(rt::TStringList& out) override;
  std::u16string CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum);
  std::vector<std::u16string> DetailsOfCurrentSettings() override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;
  using TCVEldestSister::MergeWith;

  static constexpr int32_t DefaultMainSortColumn = -5;

  bool has_BIC_Scores = true;
  bool has_LOGR_scores = true;
  TKeyword_entry_rec ftemp_KW_Rec{};
  std::unique_ptr<TCVStatsList> fKWStats;
  int32_t n_actually_obtained = 0;
  int32_t wds_considered_for_Dice[2] = {0, 0};
  float DiceCoefficient = 0;
  keelbox::TCV_keywords_settings_type32 KWSettings{};

 protected:
  int64_t MinRowStreamBytes() const override;
};

// Names of the sort kinds 0..15; empty outside.
std::u16string KeyWordSortKindName(int32_t kind);

}  // namespace cv
