// The search engine: finds the hits of search, context, exclusion and
// tag-context words in a prepared text buffer (UTF-16 or 8-bit, with its
// character-kind array) and hands each hit, in text order, to the caller.
//
// Matching follows runtime/search_pattern.h (one set of rules for every
// caller); typed words become items as runtime/search_items.h says. A hit
// starts and ends only where a word cut by runtime/word_scanner.h starts or
// ends (or outside words), so a word's hits are the word list's count of it
// over the same prepared buffer; wildcards still reach into longer words
// ("*kindness" finds "loving-kindness").
//
// Statistics. While it searches, the engine counts over the buffer:
// - words: the words the word scanner cuts, as the word list counts them (a
//   token with no word, only tag characters, counts none), each counted at
//   its first character: a hit's word count is the number of the word list's
//   words before it;
// - units: a text marker 0x8800 + 15 ends a sentence, + 17 a paragraph,
//   + 19 a heading, + 21 a section. The end of a larger unit also ends the
//   smaller units that hold words since they last ended (sentence < paragraph
//   < heading < section).
// Each hit carries the counts before it (TSearchStatsRec). When a unit ends,
// the main engine calls the process-wide unit-end hook of its kind with
// (units of that kind ended before it, words counted at its end), so that
// hits inside it can be given its end value. After the search the word-count
// method gets the statistics of the whole buffer, with the units still open
// reported as ending at the end of the buffer. The statistics are those of
// one pass over the buffer: every SearchAndDo counts again from its start.
// The whole buffer is counted only when a word-count method or a unit-end hook
// is set; otherwise counting stops at the last hit.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rt_visibility.h"
#include "runtime/search_items.h"
#include "runtime/search_pattern.h"
#include "runtime/text_formats.h"

CV_RT_BEGIN
namespace rt {

#pragma pack(push, 1)
// Statistics of the text at a hit (kept in every concordance line).
struct TSearchStatsRec {
  int32_t words;                // 0  words of the buffer before the hit
  int32_t units[4];             // 4  sentences, 8 paragraphs, 12 headings, 16 sections ended before it
  int32_t unit_start_words[4];  // 20 words counted when the current unit of each kind began
  int32_t alternative;          // 36 the alternative of the search word that matched (0-based)
  int32_t hit_words;            // 40 words of that alternative
  int32_t unit_end_values[4];   // 44 per unit kind: the value reported when the unit ends
};
#pragma pack(pop)
static_assert(sizeof(TSearchStatsRec) == 60);
static_assert(offsetof(TSearchStatsRec, words) == 0);
static_assert(offsetof(TSearchStatsRec, units) == 4);
static_assert(offsetof(TSearchStatsRec, unit_start_words) == 20);
static_assert(offsetof(TSearchStatsRec, alternative) == 36);
static_assert(offsetof(TSearchStatsRec, hit_words) == 40);
static_assert(offsetof(TSearchStatsRec, unit_end_values) == 44);

#pragma pack(push, 1)
// One hit as handed to a found method. The two pointer slots of the layout
// hold offsets here (a pointer does not fit in 4 bytes): the text start is the
// engine's TextStart(), the hit is TextStart() + hit_byte_offset.
struct TSearchFound_Rec {
  uint32_t text_start;         // 0  always 0: the searched text starts at TextStart()
  uint32_t hit_byte_offset;    // 4  bytes from the text start to the hit
  float percent_of_file;       // 8  position of the hit in the file, per cent
  int32_t hit_char_index;      // 12 characters from the text start to the hit
  int64_t file_byte_position;  // 16 byte position of the text start in its file
  int32_t hit_length;          // 24 characters of the hit
  int32_t sw_number;           // 28 the item that made the hit
  int32_t found_position;      // 32 the hit's character index, for the exact-position test
  TSearchStatsRec stats;       // 36
};
#pragma pack(pop)
static_assert(sizeof(TSearchFound_Rec) == 96);
static_assert(offsetof(TSearchFound_Rec, text_start) == 0);
static_assert(offsetof(TSearchFound_Rec, hit_byte_offset) == 4);
static_assert(offsetof(TSearchFound_Rec, percent_of_file) == 8);
static_assert(offsetof(TSearchFound_Rec, hit_char_index) == 12);
static_assert(offsetof(TSearchFound_Rec, file_byte_position) == 16);
static_assert(offsetof(TSearchFound_Rec, hit_length) == 24);
static_assert(offsetof(TSearchFound_Rec, sw_number) == 28);
static_assert(offsetof(TSearchFound_Rec, found_position) == 32);
static_assert(offsetof(TSearchFound_Rec, stats) == 36);

// Found records kept by a caller (the context words found for a hit).
using TSearchFoundList = std::vector<TSearchFound_Rec>;

class TSearchAndDoEngine;
class TSearchStatsCounter;

// The items of a search-word list that are each one plain word: a single
// alternative of letters and digits only (no wildcard, blank, punctuation or
// mark-up). Such an item's hits are exactly the whole runs of word characters
// whose text is its word (compared folded as the list's language folds
// case, unless the list is case sensitive), so one pass over a buffer finds
// the hits of all of them.
class TPlainWordIndex {
 public:
  explicit TPlainWordIndex(const TBaseSearchItems& items);
  static bool IsPlainWord(const TSearchPattern& pattern);
  bool Indexed(int item) const {
    return item >= 0 && static_cast<size_t>(item) < indexed_.size() && indexed_[static_cast<size_t>(item)];
  }
  bool Empty() const { return words_.empty(); }
  bool CaseSensitive() const { return case_sensitive_; }
  // The folding table of the index's keys; null when case counts.
  const char16_t* Fold() const { return fold_; }
  // The items (in list order) whose word is `key`, a run's text folded as
  // the index compares; null when none.
  const std::vector<int>* Find(const std::u16string& key) const {
    const auto it = words_.find(key);
    return it == words_.end() ? nullptr : &it->second;
  }

 private:
  bool case_sensitive_ = false;
  const char16_t* fold_ = nullptr;
  std::vector<bool> indexed_;
  std::unordered_map<std::u16string, std::vector<int>> words_;
};

// Called once per hit; the result tells whether the caller kept it.
using TSearchFoundMethod = std::function<bool(TSearchAndDoEngine&, const TSearchFound_Rec&)>;
// Called after a search with the statistics of the buffer.
using TWordCountMethod = std::function<void(TSearchAndDoEngine&, const TSearchStatsRec&)>;

// Process-wide unit-end hooks: (units of the kind ended before this one,
// words counted at its end). Only main engines call them (an additional
// engine's window must not renumber the running concordance). Whoever
// installs hooks that refer to an object removes them before the object goes.
using TUnitEndHook = std::function<void(int32_t units_so_far, int32_t end_value)>;
struct TUnitEndHooks {
  TUnitEndHook sentence, paragraph, section, heading;
};
void SetUnitEndHooks(TUnitEndHooks hooks);
const TUnitEndHooks& UnitEndHooks();

// The character of each byte of a single-byte code page (256 entries, kept
// for the life of the process); any other code page gives Windows-1252's.
const char16_t* ByteToUnicodeTable(uint32_t code_page);

class TSearchAndDoEngine {
 public:
  explicit TSearchAndDoEngine(uint32_t lcid);
  virtual ~TSearchAndDoEngine();
  TSearchAndDoEngine(const TSearchAndDoEngine&) = delete;
  TSearchAndDoEngine& operator=(const TSearchAndDoEngine&) = delete;

  uint32_t LCID() const { return lcid_; }
  uint8_t TextFormat() const { return text_format_; }
  void SetTextFormat(uint8_t format) { text_format_ = format; }
  bool IsUnicode() const { return text_format_ == kTextFormatUnicode; }
  // Code page of 8-bit buffers (default 1252).
  void SetCodePage(uint32_t code_page);
  const char16_t* ByteMap() const { return byte_map_; }
  int32_t CurrentSWNumber() const { return current_sw_; }
  void SetCurrentSWNumber(int32_t i) { current_sw_ = i; }
  int32_t Context_exact_gap_required() const { return exact_gap_; }
  void SetContext_exact_gap_required(int32_t gap) { exact_gap_ = gap; }
  const TSearchStatsRec& ChunkTextStats() const { return chunk_stats_; }
  void ClearChunkTextStats();
  void SetArrayOfTagsFound(const std::array<int32_t, 8>& found) { tags_found_ = found; }
  const std::array<int32_t, 8>& ArrayOfTagsFound() const { return tags_found_; }
  // Size of the file, for the per-cent position of hits (0: per cent of the buffer).
  void SetFileSize(int64_t size) { file_size_ = size; }

  // Prepares a search over a chunk of a text: `text` holds `valid_chars`
  // characters (UTF-16 units or bytes by the text format), `kinds_start` to
  // `kinds_end` their kinds (the shorter of the two counts wins).
  void PrepareForConcordancing(std::u16string filename, const void* text, const uint16_t* kinds_start,
                               const uint16_t* kinds_end, int64_t file_change_value, int64_t valid_chars,
                               int64_t file_byte_position, bool converted_to_unicode, bool skip_punctuation,
                               TSearchFoundMethod found, TWordCountMethod word_count);

  // Searches item `i` of `items` over the prepared buffer; calls the found
  // method once per hit in text order. Gives the number of hits handed over.
  // `runs`: the buffer's squeezed runs with what the item's pattern makes of
  // each (runtime/search_pattern.h), matched as they say. No hit starts
  // before `from` (where a hit found before the buffer ends, or the first
  // character not searched before): the search goes on from there as over
  // the text read whole.
  int SearchAndDo(const TBaseSearchItems& items, int i, const TSqueezedRunMatches* runs = nullptr,
                  size_t from = 0);
  // Searches the indexed items of `items` in one pass over the prepared
  // buffer. Each item's hits reach the found method exactly as SearchAndDo
  // (items, item) hands them over, but merged in text order (items of the
  // same word in list order); the word-count method then gets the
  // statistics of the buffer once. Gives the number of hits handed over.
  int SearchPlainWordsAndDo(const TBaseSearchItems& items, const TPlainWordIndex& index);
  // Stops the running search after the current found method returns.
  void FoundEnough() { enough_ = true; }
  bool FoundEnoughSet() const { return enough_; }

  const void* TextStart() const { return text_; }
  const uint16_t* Kinds() const { return kinds_; }
  size_t TextLength() const { return n_; }
  const std::u16string& Filename() const { return filename_; }
  int64_t FileChangeValue() const { return file_change_value_; }
  bool ConvertedToUnicode() const { return converted_; }
  bool SkipPunctuation() const { return skip_punctuation_; }

 protected:
  virtual bool CallsUnitEndHooks() const { return true; }
  void SetBuffer(const void* text, const uint16_t* kinds, size_t n) {
    text_ = text;
    kinds_ = kinds;
    n_ = n;
  }
  void SetMethods(TSearchFoundMethod found, TWordCountMethod word_count) {
    found_ = std::move(found);
    word_count_ = std::move(word_count);
  }
  void SetSkipPunctuation(bool on) { skip_punctuation_ = on; }

 private:
  bool WordBounded(size_t start, size_t end) const;
  bool HooksSet() const;
  TSearchFound_Rec HitRecord(size_t start, size_t end, int item, size_t alt, int words,
                             const TSearchStatsCounter& counter) const;
  // After a search: the statistics of the buffer to the word-count method.
  void FinishCount(TSearchStatsCounter& counter, bool hooks_set);
  bool OtherAlternativeAt(const TSearchPattern& pattern, size_t start, size_t& end, size_t& alt,
                          const TSqueezedRunMatches* runs) const;
  uint32_t lcid_;
  uint8_t text_format_ = kTextFormatUnicode;
  const char16_t* byte_map_;
  int32_t current_sw_ = -1;
  int32_t exact_gap_ = 0;
  TSearchStatsRec chunk_stats_{};
  std::array<int32_t, 8> tags_found_{};
  int64_t file_size_ = 0;
  std::u16string filename_;
  const void* text_ = nullptr;
  const uint16_t* kinds_ = nullptr;
  size_t n_ = 0;
  int64_t file_change_value_ = 0;
  int64_t file_byte_position_ = 0;
  bool converted_ = false;
  bool skip_punctuation_ = false;
  bool enough_ = false;
  TSearchFoundMethod found_;
  TWordCountMethod word_count_;
};

// An engine that searches a text of its own (a window of a concordance line,
// a row of a list): it computes the kinds itself from the character types.
class TAdditionalSearchAndDoEngine : public TSearchAndDoEngine {
 public:
  explicit TAdditionalSearchAndDoEngine(uint32_t lcid) : TSearchAndDoEngine(lcid) {}
  // UTF-16 text (sets the text format to 4).
  void PrepareFirst(std::u16string_view text, TSearchFoundMethod found, TWordCountMethod word_count);
  // 8-bit text in the engine's code page (sets the text format to 1).
  void PrepareFirst8(std::string_view text, TSearchFoundMethod found, TWordCountMethod word_count);
  // `length` characters of a text in the engine's current text format.
  void PrepareFirst(const void* text, size_t length, TSearchFoundMethod found, TWordCountMethod word_count);
  // Allowed characters inside words, by the rules of runtime/char_kinds.h
  // (HandleMiddleChars): inside a word always, at a word's left and right
  // edge when `at_start` / `at_end`. Applies to the text prepared now and to
  // later ones.
  void HandleAllowables(std::u16string_view allowables, bool at_start, bool at_end);

 protected:
  bool CallsUnitEndHooks() const override { return false; }

 private:
  void MakeKinds();
  std::u16string text16_;
  std::string text8_;
  std::vector<uint16_t> own_kinds_;
  std::u16string allowables_;
  bool allow_start_ = false, allow_end_ = false;
};

// Row matching of a row text that holds mark-up: one row at a time, searched
// for each search word in turn. Mark-up in the row ("<" to the next ">") is
// blanked as the text preparation blanks ignored tags, and a hit starts and
// ends only where a word of the word scanner does, as in the search engine:
// "ness" does not find "kind<i>ness</i>", whose word is "kind". A row carries
// none of its text's settings, so its kinds are those of plain text: allowed
// characters such as the hyphen of "loving-kindness" separate words there
// ("kindness" finds the row "LOVING-KINDNESS"), as they do for rows matched
// by TextContainsPattern.
class TWLSearchAndDo {
 public:
  explicit TWLSearchAndDo(uint32_t lcid) : lcid_(lcid) {}
  uint32_t LCID() const { return lcid_; }
  void SetBuffer(std::u16string_view text);
  bool Found(const TSearchPattern& pattern, bool skip_punctuation = false) const;
  // Index of the first item of `items` found in the row; -1 when none.
  int FirstItemFound(const TBaseSearchItems& items, bool skip_punctuation = false) const;

 private:
  uint32_t lcid_;
  std::u16string text_;
  std::vector<uint16_t> kinds_;
};

// Reduces every tag of a text to its bare on/off form, so that a search word
// written with mark-up ("<b>house</b>") finds it whatever the attributes:
// "<b class=x>" becomes "<b>", "</b >" becomes "</b>", "<br/>" stays; the
// tag marks 25 and 24 count as "<" and ">". Other text is kept.
std::u16string CleanToTagOnOff(std::u16string_view text);

}  // namespace rt
CV_RT_END
