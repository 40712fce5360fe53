// Search-word lists: search words, context words, exclusion words and
// tag-context words, as typed by the user, parsed into patterns.
//
// Typed text (AddedSearchWords, LoadFromFile)
// - A typed text may hold several entries, one per line; blank lines are
//   skipped, and an entry already in the list is not added again.
// - An entry is a search part, optionally followed by "|" and the entry's own
//   context words:   bank/banks | 3L4R river/money
//   The search part follows the pattern rules of runtime/search_pattern.h:
//   "/" separates alternatives, blanks separate the words of a phrase, "*"
//   and "?" are wildcards, "\" makes the next character literal.
//   The context part may start with its own span, "<n>L<m>R", "<n>L" or
//   "<m>R" (words left and right of the hit, 0 to 50; 5 each by default),
//   followed by context words written with the same rules.
// - Case: as the list's case setting (off by default); ignored by the case
//   pairs of the list's language (LCID).
//
// Stream form (SaveToStream / ReadFromStream), little-endian:
//   int32 0x49575343 ("CSWI"), int32 version 1, uint8 list kind,
//   uint32 LCID, uint8 case-sensitive, int32 single item number (-1 all),
//   int32 required context offset, uint8 exact position, uint8 all words,
//   int32 item count, then per item: the 116-byte format record (its string
//   slots written as 0), the typed text and the own context words (both as
//   UTF-16 strings of runtime/string_stream.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rt_visibility.h"
#include "platform/stream.h"
#include "runtime/search_pattern.h"

CV_RT_BEGIN
namespace rt {

#pragma pack(push, 1)
// One search word's format record. The string slots at 0, 4 and 36 stay 0:
// the texts themselves are held beside the record (TypedInWord, PlainWord,
// OwnContextWords), since a 4-byte slot cannot carry a string here.
struct TSearch_word_format_rec {
  uint32_t typed_text;          // 0   slot: the entry as typed
  uint32_t plain_text;          // 4   slot: the search part as searched
  int32_t hits_found;           // 8   hits counted for the item
  int32_t alternatives;         // 12  number of alternatives
  int32_t words;                // 16  words of the longest alternative
  int32_t spaces;               // 20  word gaps of the first alternative
  uint8_t has_wildcards;        // 24
  uint8_t case_sensitive;       // 25
  uint8_t spare1[10];           // 26
  uint32_t own_context_words;   // 36  slot: the entry's own context words
  int32_t hits_wanted;          // 40  hits wanted for the item (0: as the settings say)
  int32_t spare2;               // 44
  uint8_t span_wanted;          // 48  the line should record the hit's span
  uint8_t spare3[2];            // 49
  uint8_t own_context_present;  // 51
  uint8_t spare4;               // 52
  uint8_t paired_tag_markup;    // 53  the search part holds paired tag mark-up
  uint8_t spare5[10];           // 54
  uint8_t own_context_left;     // 64  own context span, words to the left
  uint8_t own_context_right;    // 65  and to the right
  uint8_t spare6[50];           // 66
};
#pragma pack(pop)
static_assert(sizeof(TSearch_word_format_rec) == 116);
static_assert(offsetof(TSearch_word_format_rec, typed_text) == 0);
static_assert(offsetof(TSearch_word_format_rec, plain_text) == 4);
static_assert(offsetof(TSearch_word_format_rec, hits_found) == 8);
static_assert(offsetof(TSearch_word_format_rec, alternatives) == 12);
static_assert(offsetof(TSearch_word_format_rec, words) == 16);
static_assert(offsetof(TSearch_word_format_rec, spaces) == 20);
static_assert(offsetof(TSearch_word_format_rec, has_wildcards) == 24);
static_assert(offsetof(TSearch_word_format_rec, case_sensitive) == 25);
static_assert(offsetof(TSearch_word_format_rec, own_context_words) == 36);
static_assert(offsetof(TSearch_word_format_rec, hits_wanted) == 40);
static_assert(offsetof(TSearch_word_format_rec, span_wanted) == 48);
static_assert(offsetof(TSearch_word_format_rec, own_context_present) == 51);
static_assert(offsetof(TSearch_word_format_rec, paired_tag_markup) == 53);
static_assert(offsetof(TSearch_word_format_rec, own_context_left) == 64);
static_assert(offsetof(TSearch_word_format_rec, own_context_right) == 65);

// One entry split into its parts (see the typed-text rules above).
struct TParsedSearchEntry {
  std::u16string typed;    // the entry, trimmed
  std::u16string search;   // the search part, trimmed, escapes kept
  std::u16string context;  // the own context words, trimmed ("" when none)
  int left = 5;
  int right = 5;
};
// False when the entry has no search part.
bool ParseSearchEntry(std::u16string_view entry, TParsedSearchEntry& out);

// True when `word` holds a tag starter followed later by its ender, for any
// pair in `tag_pairs` (starter, ender, starter, ender, ...).
bool ContainsPairedTagMarkup(std::u16string_view tag_pairs, std::u16string_view word);
// The same with the starters and enders given apart (as the ignore-tag
// settings keep them); the pairs end at the first starter or ender 0.
bool ContainsPairedTagMarkup(std::u16string_view starters, std::u16string_view enders,
                             std::u16string_view word);
// Starters and enders given apart, as tag pairs (starter, ender, ...), up to
// the first starter or ender 0.
std::u16string TagPairsOf(std::u16string_view starters, std::u16string_view enders);

class TBaseSearchItems {
 public:
  enum Kind : uint8_t { kSearchWords = 0, kTagContextWords = 1, kExclusionWords = 2, kContextWords = 3 };

  TBaseSearchItems(Kind kind, uint32_t lcid);
  virtual ~TBaseSearchItems();
  TBaseSearchItems(const TBaseSearchItems&) = delete;
  TBaseSearchItems& operator=(const TBaseSearchItems&) = delete;

  Kind ListKind() const { return kind_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Null / zeros for an index out of range.
  TSearch_word_format_rec* GetPtr(int i);
  TSearch_word_format_rec GetSWR(int i) const;
  // Replaces item i's record (the string slots are kept at 0). False when out of range.
  bool PutSWR(int i, const TSearch_word_format_rec& rec);
  int GetSpacesInSW(int i) const;

  // Parses typed text into items; gives the indexes of the items added.
  // `hits_wanted` goes into each new item's record.
  std::vector<int> AddedSearchWords(std::u16string_view typed, int32_t hits_wanted = 0);
  void Clear();
  // Clear, an item at a time with a yield each (the key words a plot
  // searches may be thousands).
  void ClearWithYields();
  // The same until a compute run is asked to stop (read after each yield):
  // false then, the items not yet freed left in the list.
  bool ClearWithYieldsUnlessStopped();
  void ClearHits();
  // Hits of items 0, 1, ... from `hits` (items beyond it keep theirs).
  void SetHits(const std::vector<int32_t>& hits);
  void AddHits(int i, int32_t n);
  int32_t GetHitsFound(int i) const;
  // Index of the item typed exactly so; -1 when absent.
  int TypeInIndexOf(std::u16string_view typed) const;
  std::u16string TypedInWord(int i) const;
  std::u16string PlainWord(int i) const;
  std::u16string OwnContextWords(int i) const;
  std::vector<std::u16string> TypedInWordsAsStringlist() const;
  // Every item joined with ", ": the typed entries when `as_typed`, else the
  // search parts.
  std::u16string AllTypedSearchWordsAsOne(bool as_typed = false) const;
  // The search parts without escapes, one per item.
  std::vector<std::u16string> ComputePlainSearchWords() const;
  // Searches a run will make: 1 when restricted to one item, else Count().
  int SearchesPlannedCount() const;
  const TSearchPattern* Pattern(int i) const;

  // Settings.
  uint32_t LCID() const { return lcid_; }
  // Case is ignored as in this language (runtime/search_pattern.h): the
  // patterns are compiled again when its case pairs differ.
  void SetLCID(uint32_t lcid);
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool on);  // recompiles the patterns
  const std::u16string& TagPairs() const { return tag_pairs_; }
  void SetTagPairs(std::u16string pairs);
  // Restricts searching to item `i`; negative = all.
  void SetProcess1SpecificNumber(int i) { process_only_ = i; }
  int Process1SpecificNumber() const { return process_only_; }
  bool ShouldProcess(int i) const { return process_only_ < 0 || process_only_ == i; }
  void CopySettingsFrom(const TBaseSearchItems& other);
  // The settings and every item of `other`, a list of the same kind: a copy
  // that no later change of `other` reaches.
  void CopyFrom(const TBaseSearchItems& other);

  bool SaveToStream(platform::Stream& s) const;
  // False on a damaged stream or one of another list kind; the list is then unchanged.
  bool ReadFromStream(platform::Stream& s);
  // Reads entries from a text file (UTF-16 with a byte-order mark, else
  // UTF-8). option 0 replaces the list, any other adds to it. False when the
  // file cannot be read.
  bool LoadFromFile(const std::u16string& filename, int option);

  // Context-item settings (used by context lists).
  int32_t RequiredOffset() const { return required_offset_; }
  void SetRequiredOffset(int32_t v) { required_offset_ = v; }
  bool ExactPosition() const { return exact_position_; }
  void SetExactPosition(bool v) { exact_position_ = v; }
  bool AllWordsRequired() const { return all_words_; }
  void SetAllWordsRequired(bool v) { all_words_ = v; }

 private:
  struct Item {
    TSearch_word_format_rec rec{};
    std::u16string typed, search, context;
    TSearchPattern pattern;
  };
  Item MakeItem(const TParsedSearchEntry& e) const;

  void Reindex();

  Kind kind_;
  uint32_t lcid_;
  bool case_sensitive_ = false;
  std::u16string tag_pairs_ = u"<>";
  int process_only_ = -1;
  int32_t required_offset_ = 0;
  bool exact_position_ = false;
  bool all_words_ = false;
  std::vector<Item> items_;
  std::unordered_map<std::u16string, int> index_;  // typed entry -> item
};

class TContextWordItems : public TBaseSearchItems {
 public:
  explicit TContextWordItems(uint32_t lcid = 0) : TBaseSearchItems(kContextWords, lcid) {}
};
class TExclusionWordItems : public TBaseSearchItems {
 public:
  explicit TExclusionWordItems(uint32_t lcid = 0) : TBaseSearchItems(kExclusionWords, lcid) {}
};
class TTagContextWordItems : public TBaseSearchItems {
 public:
  explicit TTagContextWordItems(uint32_t lcid = 0) : TBaseSearchItems(kTagContextWords, lcid) {}
};

class TAdditionalSearchAndDoEngine;

// Search words also hold the context items and the engine used for an
// entry's own context words.
class TSearchWordItems : public TBaseSearchItems {
 public:
  explicit TSearchWordItems(uint32_t lcid = 0);
  ~TSearchWordItems() override;
  TContextWordItems& OwnContextItems() { return own_context_; }
  // Made on first use with the list's LCID.
  TAdditionalSearchAndDoEngine& OwnEngine();
  // Clears the own context items and fills them from item i's context words.
  void LoadOwnContextItems(int i);

 private:
  TContextWordItems own_context_;
  std::unique_ptr<TAdditionalSearchAndDoEngine> own_engine_;
};

}  // namespace rt
CV_RT_END
