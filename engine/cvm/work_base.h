// The result-list base of the engine and its three direct descendants:
//
//   TCVBaseLemmaMatchCapableList  every result list: the list stream, sorting
//                                 with progress, lemma, match and stop passes
//   TCVEldestSister               the main list of a holder; owns its text format
//   TCVYoungerSister              a list that belongs to a main list and takes
//                                 its text format from it
//   TCVYoungerSister_W_Overall    a younger list whose first grid row is an
//                                 overall row
//
// List stream (little-endian), after the first part of the outside base
// (runtime/list_bases.h):
//   104 bytes  sort settings (their version at offset 12 written as at least 1)
//   1 byte     1 when rows hold UTF-16 text, else 0
//   1 byte     0
//   per saved row: the row's own stream; 1 byte private flag (1: the row's
//   private data follows); 1 byte joined flag (1: int32 n and n row streams
//   of the joined rows follow)
//
// A joined row is stored by its own stream only (no private data of its own).
// Deleted and matched marks and the set-column text travel in the private
// data of the row (runtime/list_bases.h).
//
// Lemma, match and stop passes take the lists, the lemma stage and the affix
// options from the TLemMatchStopRelHolder they are given; whoever loads that
// holder fills those from the settings store.
//
// Reading checks every stored count against what the stream still holds and
// stops at the first damaged row with false; the rows read before it are
// kept, the damaged one is not added. A stop request (stop state 2 or more)
// also ends the reading with false, keeping the rows read.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/stream.h"
#include "runtime/lem_match_stop_rel_lists.h"
#include "runtime/list_bases.h"
#include "runtime/longint_list.h"

namespace cv {

struct THolderRunSettings;

using rt::TCorvantisList;
using rt::TCVBaseHolder;
using rt::TCVBaseListObject;
using rt::TCVBaseListObjectClass;
using rt::TCVFileFormat;
using rt::TCVRowPtr;
using rt::TGrid_alternatives;
using rt::TGridKind;
using rt::TLemMatchStopRelHolder;
using rt::TListIdentity;
using rt::TListKind;
using rt::TListSignature;

#pragma pack(push, 1)
// Match-list settings of a match pass.
struct TMatchListSettingsRec {
  uint8_t mode;          // 0 by the loaded match list, 1 by the pattern below
  uint8_t action;        // 0 mark, 1 delete, 2 keep only, 3 copy to set column, 4 unmatch all
  char16_t pattern[51];  // the search pattern, NUL-terminated when shorter
  uint16_t option;       // load option of the match list
  uint8_t spare[2];
};
#pragma pack(pop)
static_assert(sizeof(TMatchListSettingsRec) == 108);
static_assert(offsetof(TMatchListSettingsRec, mode) == 0);
static_assert(offsetof(TMatchListSettingsRec, action) == 1);
static_assert(offsetof(TMatchListSettingsRec, pattern) == 2);
static_assert(offsetof(TMatchListSettingsRec, option) == 104);
constexpr size_t kMatchSettingsCopied = 106;

// When a lemma pass is asked for: while computing, after, or on request
// (stage 3 always runs).
enum TWhileAfterOnRequest : uint8_t { waoNone = 0, waoWhile = 1, waoAfter = 2, waoOnRequest = 3 };

// Tag treatment for pattern matching (kept for the search-word items).
using TIgnoreTagTreatment = uint8_t;

// The match action of a menu tag: tags 0 to 4 are the actions themselves;
// any other tag marks.
uint8_t TagToMatchAction(int32_t tag);

// Headwords with the rows to join under each, in the order first met.
class TStringlistWithIntegerList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t IndexOf(const std::u16string& s) const;
  // Adds value under s (a new entry when s is not there yet).
  void AddTo(const std::u16string& s, int32_t value);
  const std::u16string& Strings(int32_t i) const { return items_[static_cast<size_t>(i)].first; }
  const rt::T1LongintList& Objects(int32_t i) const { return items_[static_cast<size_t>(i)].second; }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::pair<std::u16string, rt::T1LongintList>> items_;
};

// Whether a row's text holds a hit of one typed search word (pattern rules of
// the search engine, case ignored as in the list's language `lcid`). The one
// place where match passes meet the search engine.
bool RowTextHoldsSearchWord(const std::u16string& text, const std::u16string& search_word,
                            bool case_sensitive, uint32_t lcid);

class TCVBaseLemmaMatchCapableList : public rt::TCVSister {
 public:
  TCVBaseLemmaMatchCapableList(TCVBaseHolder* APatrao, TCVBaseListObjectClass TheEntriesClass,
                               const rt::TListIdentity& identity);
  ~TCVBaseLemmaMatchCapableList() override;

  // ---- overrides of the outside bases ----
  bool ReportProgressPercent(int32_t Value) override;
  void ReportProgressShortMessage(const std::u16string& mensagem_curta) override;
  void DoASort(int32_t ATrueCol, int32_t start, int32_t finish) override;
  rt::Status ReadFromStream(platform::Stream& s) override;
  rt::Status SaveToStream(platform::Stream& s) override;

  // ---- what a list may override ----
  // Lemma pass.
  virtual void CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage, bool case_sensitive,
                           bool adjusting_frequencies_and_zapping);

  // ---- the same for every list ----
  // Rows (deleted ones only when asked) whose text in Column holds a hit of
  // one of the search words.
  std::vector<int32_t> ItemsWhichMatch(const std::vector<std::u16string>& search_words, bool case_sensitive,
                                       int32_t Column, bool including_deleted);
  // A drawn numeric cell that shows a percentage (its column is a
  // percentage column, or its value is shown as one) takes the store's
  // colour of its rounded value when the store colours percentages; a
  // value below 0 stands for "none" and takes no colour.
  void ColourPercentageCell(rt::TDrawGridDataRec& rec);
  // Numbers shown as percentages (2), per 1,000 (3) or per million words
  // (4): as the display settings of the list's holder have it.
  uint8_t DisplayWordsPerMillion() const;
  // Whether percentages are coloured, and the colour of a percentage
  // rounded to `rounded`: as the display settings of the list's holder have
  // them.
  bool ColoursPercentages() const;
  int32_t PercentageColour(uint32_t rounded) const;
  // Whether a lemma's count shows its head word's frequency alone (else
  // with its forms'): as the display settings of the list's holder have it.
  bool LemmaHeadWordFreqOnly() const;
  // The settings the list reads: its holder's, else its own, taken when it
  // was made or handed to it since (see THolderRunSettings).
  const THolderRunSettings& Taken() const;
  void TakeOwnSettings(std::shared_ptr<const THolderRunSettings> taken) { own_taken_ = std::move(taken); }
  // Exports.
  int32_t GetExtraColsAndDefineXLColWidthsAndColFormats();
  rt::TStringList ExportAsTabDelimitedTextHeaders();

  // ---- lemma, match and stop passes ----
  // The number of rows acted on.
  int32_t CheckMatches(TLemMatchStopRelHolder& holder, bool case_sensitive, int32_t ATag,
                       const TMatchListSettingsRec& matchsettings, TIgnoreTagTreatment aIgnoreTag);
  void CheckStops(TLemMatchStopRelHolder& holder, bool case_sensitive);
  void HandleStoplistStops(TLemMatchStopRelHolder& holder, bool case_sensitive);

  rt::T1LongintList items_matched;
  TMatchListSettingsRec fmatch_settings{};
  std::unique_ptr<TStringlistWithIntegerList> TempLemmaAddList;

 protected:
  // Calls action with each row of one list word: exact ("go"), ending
  // ("*ing"), beginning ("un*"), holding ("*olo*") or a number ("#", "#th").
  // With affixes, an exact word is split into prefix, word and suffix first.
  void FindRowsOfListWord(const std::u16string& w, bool case_sensitive,
                          const std::function<void(int32_t)>& action, bool affixes);
  // An exact look-up as the passes do it: the row or a negative number.
  int32_t FindExactListWord(const std::u16string& w, bool case_sensitive, bool affixes);

 private:
  void ApplyMatchAction(uint8_t action, int32_t row);
  std::shared_ptr<const THolderRunSettings> own_taken_;
};

class TCVEldestSister : public TCVBaseLemmaMatchCapableList {
 public:
  TCVEldestSister(TCVBaseHolder* APatrao, TCVBaseListObjectClass TheEntriesClass,
                  const rt::TListIdentity& identity);
  TCVFileFormat GetTextFormat() override;
};

class TCVYoungerSister : public TCVBaseLemmaMatchCapableList {
 public:
  TCVYoungerSister(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, TCVBaseListObjectClass TheEntriesClass,
                   const rt::TListIdentity& identity);
  // The elder list's text format; a younger list without one fails with an
  // assertion (std::logic_error).
  TCVFileFormat GetTextFormat() override;

  TCVEldestSister* fElderSister = nullptr;  // not owned
  bool fHasElderSister = false;
};

class TCVYoungerSister_W_Overall : public TCVYoungerSister {
 public:
  using TCVYoungerSister::TCVYoungerSister;
  int32_t OverallCount(TGrid_alternatives AGridKind) override;
  int32_t Converted_Freq_Overall(int32_t i, TGrid_alternatives window_type) override;
};

}  // namespace cv
