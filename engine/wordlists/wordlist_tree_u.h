// The word-list counting tree and the word-list buffer processor.
//
// For each prepared chunk the tree's token loop (`Processed_Buffer`) cuts the
// words off the character kinds, applies the number, length and tag rules,
// keeps the text statistics of the current text and of the whole run, and
// counts each word (frequency, number of texts, frequency per byte division
// of the run). After the last text the tree is walked in key order into the
// rows of a word list (`MakeRows`), dropping words outside the frequency and
// text limits and passing each through the optional user filter library.
//
// Keys are compared as UTF-16 code units: word, then prefix, then suffix.
// Once a word carrying a tag of its own ("<x>word") has been seen, words
// compare by the word alone and then by tag number when both have one.
// A hash table in front of the tree finds repeated words without a tree
// search while no such tagged word has been seen; it gives the same matches
// as the tree. Meanwhile new words are not linked into the tree one by one:
// their key order is kept beside them, the words added since sorted and
// merged in at a chunk's end once they are a sixteenth as many as those
// kept, so the walk into rows sorts only the last ones (anything else that
// needs the tree links them first, in the order they came, and the order
// is no longer kept).
//
// Memory per type: a small item (counts, division counts, a view of its
// word), its word's units in a shared text store, an 8-byte hash slot, 32
// bytes of the kept order. The run's walk into rows frees each item as its
// row is made, in the order the items were added (so the rows reuse that
// memory and the text store goes block by block), and then puts the rows
// in key order.
//
// Counting rules worth knowing:
// - A token holding a digit is counted as "#" unless the text settings keep
//   numbers, and does not count among the text's tokens.
// - A word longer than the maximum length is cut to maximum - 1 characters
//   and "+" (unless exact word lengths are asked for); word lengths up to 50
//   are counted in the statistics with the length before that cut.
// - A word cut at a blanked character keeps the characters before it.
// - STTR: the mean number of types in consecutive blocks of `sttr_basis`
//   running tokens of one text. Every token fills its block: numbers made
//   "#" and tokens dropped by the length or tag rules count too (a dropped
//   token adds no type). A block is closed after its last token, and a
//   final partial block is left out.
// - Units (sentences, paragraphs, headings, sections) are measured in tokens
//   of the text between marks kept as token counts of the whole text, so a
//   unit that crosses a chunk end has its true length. A start mark closes
//   the unit before it only in a text with no end mark of that unit
//   anywhere, whichever chunk holds them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cvm/stats_unit.h"
#include "engine/texts/buffer_processor.h"
#include "engine/texts/general_trees.h"
#include "engine/wordlists/wordlist_base.h"
#include "runtime/dll_utils.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"

namespace cv {

class TCorvantisholder;
class TTextTagHandler;

// A word's counts per byte division of the run. Up to eight (the usual
// number) are kept inside the item, so counting a word touches no second
// block of memory; more go to a block of their own, whose address takes the
// place of the counts kept inside (40 bytes in all).
class TDivisionCounts {
 public:
  static constexpr size_t kInPlace = 8;
  TDivisionCounts() = default;
  ~TDivisionCounts() { Free(); }
  TDivisionCounts(const TDivisionCounts& o) { *this = o; }
  TDivisionCounts& operator=(const TDivisionCounts& o) {
    if (this != &o) {
      assign(o.size_, 0);
      std::copy(o.begin(), o.end(), begin());
    }
    return *this;
  }
  // A moved-from set is empty.
  TDivisionCounts(TDivisionCounts&& o) noexcept { *this = std::move(o); }
  TDivisionCounts& operator=(TDivisionCounts&& o) noexcept {
    if (this != &o) {
      Free();
      size_ = o.size_;
      counts_ = o.counts_;  // the counts, or the address of their block
      o.size_ = 0;
    }
    return *this;
  }

  // n counts, each `value`.
  void assign(size_t n, int32_t value) {
    int32_t* block = n > kInPlace ? new int32_t[n] : nullptr;
    Free();
    size_ = static_cast<uint32_t>(n);
    if (block) counts_.more = block;
    std::fill(begin(), end(), value);
  }
  size_t size() const { return size_; }
  int32_t& operator[](size_t i) { return begin()[i]; }
  int32_t operator[](size_t i) const { return begin()[i]; }
  int32_t* begin() { return size_ > kInPlace ? counts_.more : counts_.in_place; }
  int32_t* end() { return begin() + size_; }
  const int32_t* begin() const { return size_ > kInPlace ? counts_.more : counts_.in_place; }
  const int32_t* end() const { return begin() + size_; }
  operator std::vector<int32_t>() const { return std::vector<int32_t>(begin(), end()); }

 private:
  void Free() noexcept {
    if (size_ > kInPlace) delete[] counts_.more;
    size_ = 0;
  }
  uint32_t size_ = 0;  // first: every access tests it
  union {
    int32_t in_place[kInPlace];
    int32_t* more;
  } counts_ = {};
};

// One counted word. What counting a repeat reads and writes comes first, so
// that it shares as few cache lines as it can. The word's units and then its
// prefix's lie together in the tree's text store (one block of many words,
// not a string each), and stay there as long as the item is in the tree.
// An item and its node's links take about the room of a row of the list
// (88 and 32 bytes), so the walk that frees each item as its row is made
// gives the row memory of the size just freed.
struct Wordlist_tree_rec {
  std::u16string_view w;
  int32_t f = 0;
  int32_t n_files = 0;
  int32_t file_number = 0;
  // The STTR block the word was last counted in (types per block).
  int32_t sttr_block = -1;
  uint32_t prefix_length = 0;
  uint16_t tag_number_1Based = 0xFFFF;
  bool seed = false;
  // Its word is capitals A-Z alone, with no prefix or suffix (set as its
  // texts are stored).
  bool capitals = false;
  TDivisionCounts division_freqs;
  // Texts the word occurs in; kept only while a user filter may merge rows.
  std::unique_ptr<std::vector<int32_t>> texts;

  // The prefix (or tag) follows the word's units.
  std::u16string_view prefixo_or_tag() const { return {w.data() + w.size(), prefix_length}; }
  // A seed's suffix is its word; a counted word has none.
  std::u16string_view suffixo() const { return seed ? w : std::u16string_view(); }
};

// Where the items' texts lie: blocks of many texts, each text written once
// and left in place until the whole store is emptied.
class TWordTextStore {
 public:
  // A copy of a followed by b, contiguous.
  const char16_t* Store(std::u16string_view a, std::u16string_view b) {
    const size_t n = a.size() + b.size();
    if (n > left_) NewBlock(n);
    char16_t* at = next_;
    std::copy(a.begin(), a.end(), at);
    std::copy(b.begin(), b.end(), at + a.size());
    next_ += n;
    left_ -= n;
    return at;
  }
  void Clear() {
    blocks_.clear();
    ends_.clear();
    first_live_ = 0;
    next_ = nullptr;
    left_ = 0;
  }
  // Frees the blocks written before the one that holds `text` (a text of
  // this store): for a reader that goes through the texts in the order they
  // were stored and is done with the earlier ones.
  void ReleaseBlocksBefore(const char16_t* text) {
    const auto at = reinterpret_cast<uintptr_t>(text);
    for (size_t b = first_live_; b < blocks_.size(); ++b) {
      if (at >= reinterpret_cast<uintptr_t>(blocks_[b].get()) && at < ends_[b]) {
        for (; first_live_ < b; ++first_live_) blocks_[first_live_].reset();
        return;
      }
    }
  }

 private:
  static constexpr size_t kBlockUnits = 32768;
  void NewBlock(size_t at_least) {
    const size_t n = std::max(kBlockUnits, at_least);
    blocks_.push_back(std::make_unique<char16_t[]>(n));
    next_ = blocks_.back().get();
    ends_.push_back(reinterpret_cast<uintptr_t>(next_ + n));
    left_ = n;
  }
  std::vector<std::unique_ptr<char16_t[]>> blocks_;
  std::vector<uintptr_t> ends_;  // one past each block's last unit
  size_t first_live_ = 0;
  char16_t* next_ = nullptr;
  size_t left_ = 0;
};

// Per-text counters, cleared at each text start.
struct TWLTree_rec {
  uint8_t division_num = 255;
  int32_t this_files_entries = 0;
  int32_t valid_type_token_ratio_types = 0;
  int32_t file_number = 0;
  int64_t text_start_words = 0;
  int64_t sttr_start_words = 0;
  int32_t token_counter = 0;
  int32_t numbers_removed_count = 0;
  // [0] tokens of this text so far; [1]..[4] the value of [0] at the last
  // sentence, paragraph, heading and section mark.
  int32_t wd_contagems[5] = {};
  bool inside_heading = false;
};

// Where every token goes in an index run instead of the tree; the index
// supplies it. A run without an index never calls it.
class TWordlistIndexHandoff {
 public:
  virtual ~TWordlistIndexHandoff() = default;
  virtual void HandleAWord(int32_t& valid_type_token_ratio_types, std::u16string_view w,
                           std::u16string_view tag, uint16_t tagnumber_1Based, int32_t w_len,
                           int32_t defined_tag_chars, int32_t file_number, int64_t byte_position,
                           int64_t overall_running_word_count, int32_t text_running_word_count,
                           uint8_t Textfeature) = 0;
  // A new STTR block (or a text) starts after this many running words.
  virtual void STTRBlockStartsAt(int64_t /*running_words*/) {}
  virtual void ConvertTokenTreeToUnicode() {}
  virtual int32_t TypeCount() const { return 0; }
};

// The settings a run counts by, from the settings store (word-list settings,
// text settings and a few switches). The holder may change them before the
// first text.
struct TWordlistRunSettings {
  int32_t sttr_basis = 1000;       // word-list settings, int16 at 0
  int32_t min_texts = 1;           // int16 at 2
  int32_t max_freq = 0x7fffffff;   // int32 at 16
  bool case_sensitive = false;     // byte 20
  int32_t min_freq = 1;            // byte 21
  int32_t min_length = 1;          // byte 22
  int32_t max_length = 49;         // byte 23
  int32_t max_texts = 0x7fffffff;  // text settings, int32 at 2704
  bool numbers_included = false;   // text settings, byte 1047
  uint8_t tag_treatment = 0;       // text settings, byte 1040
  uint32_t lcid = 0x0409;          // text settings' language
  bool exact_word_length = false;
  bool cut_lower_case_words = false;
  bool use_user_filter = false;
  std::u16string user_filter_file;
  // The parts of a text the words' dispersion is counted over.
  int32_t dispersion_divisions = 0;

  // The word-list settings record given (one a run took), else the store's.
  static TWordlistRunSettings FromStore(const keelbox::TWordlist_settings_rec* taken = nullptr);
};

// Token flags handed to the index.
enum : uint8_t { kTokenPunctAfter = 1, kTokenSentenceEnd = 2, kTokenUnitEnd = 4 };

class TWordlistParentTree : public TCVGeneralTree<Wordlist_tree_rec> {
 public:
  // AEldestSister is required (std::logic_error "No eldest sister").
  TWordlistParentTree(TCorvantisholder* AWLH, TCVWordList* AEldestSister,
                      const TOne_text_stats_rec& AnOverall_Stats);
  ~TWordlistParentTree() override;

  TOne_text_stats_rec fOverall_Stats;
  TOne_text_stats_rec ftemp_stats;
  TCVWordList* EldestSister;
  TCorvantisholder* WLH;
  bool canUserFilter = false;
  uint32_t temp_codepage = 0;
  uint32_t fLCID = 0x0409;
  bool wordlist_case_sensitive = false;
  TWLTree_rec Clearables;
  int32_t Arr_OfTextMarkersFound[8] = {};
  bool has_affixes = false;

 protected:
  rt::TLibraryRec user_filter_;
};

class TWordlistTree : public TWordlistParentTree {
 public:
  // Settings from the store unless given. AByte_divisions: upper byte
  // boundaries of the run's divisions (one open division when empty).
  TWordlistTree(TCorvantisholder* AWLH, TCVWordList* AEldestSister,
                const TOne_text_stats_rec& AnOverall_Stats, std::vector<int64_t> AByte_divisions,
                const TWordlistRunSettings* ASettings = nullptr);

  // ---- tree events and keys ----
  void ConvertToUnicode() override;
  void SetTreeInUnicode(bool value) override;
  void Do_Found_Match(Wordlist_tree_rec& in_tree, const Wordlist_tree_rec& offered) override;
  void Do_In_Order(Wordlist_tree_rec& item) override;
  int CompareItems(const Wordlist_tree_rec& a, const Wordlist_tree_rec& b) const override;
  void Seed_Tree(uint32_t TheLCID) override;

  // ---- counting ----
  // Clears the per-text counters and statistics for text `text_number`
  // (1-based, rising through the run).
  void StartText(int32_t text_number, const std::u16string& file_name = {});
  // Counts one prepared chunk; always true. The chunk is read, not changed.
  // Byte positions of words come from `positions` when given, else from the
  // character offset: start_of_buffer + offset * (2 or 1). With `text_goes_on`
  // (a chunk that is not the text's last) a token the chunk ends in is held
  // and counted once it ends in the next chunk, as one token with the
  // characters that go on it there, so that a word longer than any chunk
  // counts as in the text read whole. What is held of it is what the text
  // read whole keeps of its word: its first characters up to the longest
  // word kept when words are cut to a length, else the whole word (as long
  // as the word the list then holds).
  bool Processed_Buffer(char16_t* buf, const uint16_t* wchar_types, int64_t len_in_characters,
                        int64_t start_of_buffer, bool is_Unicode, const TBufferProcessor* positions = nullptr,
                        bool text_goes_on = false);
  void SetArrayOfTagsFound(const int32_t (&anArrayOfTagsFound)[8]);
  // Whether the text being counted holds an end mark of unit `unit` (1
  // sentence, 2 paragraph, 3 heading, 4 section) anywhere: the reader sets
  // it while a chunk is counted (asked only at a start mark whose chunk
  // holds no end mark of its unit). Unset, the chunk's counts answer: the
  // chunk is the text.
  std::function<bool(int unit)> TextHoldsUnitEnd;
  // At the end of a text: the words after the last sentence, paragraph and
  // section mark make one more unit of each of those kinds (headings are
  // only closed by their own marks).
  void CloseTextUnits();
  // Whether a word was added as a new type.
  bool AddWord(std::u16string_view word, std::u16string_view tag, int64_t position_in_run, int32_t t,
               int32_t L, uint16_t tag_number);

  // ---- the walk into rows ----
  // Walks the tree in key order into rows of the word list and widens its
  // frequency range; answers the number of rows made. The list is not sorted.
  // Releasing the items, each item is freed as soon as its row is made (the
  // row takes its word rather than a copy) and the tree is left empty, as
  // after Clear: the rows and the items are never all held at once.
  // Ending at a stop (a list that a stop leaves unused), every loop of the
  // walk ends at a stop asked for meanwhile, its rows so far in no order
  // (releasing, the items not yet made rows left in the tree).
  int32_t MakeRows(bool releasing_items = false, bool ends_at_stop = false);
  // Whether the rows the last MakeRows made, all it was to make, are in the
  // code-unit order of their words, each word capitals A-Z alone with no
  // prefix or suffix (no two alike): a list that orders such words as their
  // code units finds them in its order without comparing them.
  bool MadeRowsOfCapitalsInCodeOrder() const { return rows_of_capitals_in_code_order_; }
  // The guarded call of the user filter: the changed word, or nullptr to
  // drop it (also when the filter fails).
  static const char16_t* CallWordlistChangeWord(void* function, const char16_t* word, uint32_t lcid,
                                                int32_t unicode_flag);

  bool UserFilterBound() const { return canUserFilter; }
  // Upper-cases a chunk unit by unit, as the buffer processor's Capitalise.
  void CapitaliseChunk(char16_t* text, int64_t length);

  TWordlistRunSettings settings;
  bool ATextHasTags = false;
  int64_t file_bytes_done = 0;
  std::vector<int64_t> byte_divisions;
  uint8_t tag_treatment = 0;
  // The run's running words (the holder's running-word count).
  int64_t running_words = 0;
  // Set in an index run; null otherwise.
  TWordlistIndexHandoff* IndexHandler = nullptr;
  TTextTagHandler* TagHandler = nullptr;
  bool ReplaceTagsWithDescriptions = false;

 protected:
  // The hash table points into the tree's items: it empties with the tree
  // (words still in the tree are then found by the tree search).
  void AfterClear() noexcept override;

 private:
  Wordlist_tree_rec NewItem() const;
  void FoundMatch(Wordlist_tree_rec* item);
  void CountSTTRToken(Wordlist_tree_rec* item, bool new_type);
  void EndSTTRToken();
  void CloseSTTRChunk();
  void UpdateUnitStats(int32_t length, int unit);
  void CloseUnit(int unit);
  // A running count, mean and sum of squared deviations, kept in double
  // while counting (a single-precision mean of a million units drifts); the
  // record's single-precision fields take each new value. A record changed
  // from outside (started afresh) starts its figures again from the record.
  struct TRunningStat {
    int32_t count = 0;
    double mean = 0, ss = 0;
    float shown_mean = 0, shown_ss = 0;
  };
  static void AddToRunning(TRunningStat& acc, int32_t& count, float& mean, float& ss, double x);
  // STTR and the four units (1 to 4), of the current text and of the run.
  TRunningStat text_running_[5], overall_running_[5];
  void HandleUnitMark(int32_t m);
  struct TCarriedToken;
  // One token as counted: its word and what the word scanner found of it.
  struct TCountedToken {
    std::u16string_view keep_tag_chars;  // keep-list tag characters before the word
    const char16_t* core = nullptr;      // the word's characters (`held` of them)
    int32_t L = 0;                       // the word's length
    int32_t held = 0;
    int32_t t = 0;
    uint16_t tag_number = 0;
    bool digit = false;
    int32_t marker = 0;
    bool punct_after = false;
    // Byte position of the word's characters: from the token when carried,
    // else from the chunk; `core_index` is the word's first character in
    // either.
    const TCarriedToken* carried = nullptr;
    const TBufferProcessor* positions = nullptr;
    int64_t core_index = 0, start_of_buffer = 0;
    bool is_unicode = true;
  };
  // Counts a token's word; false when a stop ends the counting.
  bool CountToken(const TCountedToken& tok);
  // A token the last chunk ended in, held until it ends: the characters its
  // word needs, the byte positions where its word may start, and what the
  // word scanner's rules need of the rest (see runtime/word_scanner.h).
  struct TCarriedToken {
    bool open = false;
    std::u16string text;
    // (character of the token, its byte position) for each character the
    // word may start at, rising: the first after the keep-list tag
    // characters it starts with, and, in a word that starts with "<" (a tag
    // written into it), each after a ">".
    std::vector<std::pair<int64_t, int64_t>> starts;
    int64_t end_byte = 0;      // byte position of the character that ends it
    bool tag_in_word = false;  // its word starts with "<"
    int64_t length = 0;
    int64_t first_blank = -1;  // from the token's start; -1 when none yet
    int64_t lead_tags = 0;     // keep-list tag characters it starts with
    bool leading = true;       // all its characters so far are such
    int64_t trail_tags = 0;    // such characters ending it before its first blanked one
    int32_t t = 0, t_before_blank = 0;
    uint16_t tag_number = 0;
    bool digit = false;
    // Byte position of character `at` of the token (past its end: of the
    // character that ends it), one of `starts`.
    int64_t ByteOf(int64_t at) const;
  };
  TCarriedToken carried_;
  // Whether the token held needs its next character held: up to its first
  // blanked character (the word ends there), all of a word that starts
  // with "<" and of one no length limit cuts, the longest word kept of
  // others, none of a number once it is one.
  bool HoldsMoreOf(const TCarriedToken& c) const;
  // Adds chars[from .. to) of a chunk to the token held.
  void CarryTokenOn(const char16_t* buf, const uint16_t* k, int64_t from, int64_t to, int64_t start_of_buffer,
                    bool is_Unicode, const TBufferProcessor* positions);
  // Counts the token held, ended by a marker or punctuation as given, at
  // byte `end_byte`.
  bool CountCarriedToken(int32_t marker, bool punct_after, int64_t end_byte);
  std::u16string TagText(uint16_t tag_number, std::u16string_view tag_chars) const;
  // Hash table of items by word and prefix.
  static uint64_t HashKey(std::u16string_view w, std::u16string_view prefix);
  Wordlist_tree_rec* HashFind(std::u16string_view w, std::u16string_view prefix, uint64_t h) const;
  void HashInsert(Wordlist_tree_rec* item, uint64_t h);
  // The division of a byte position, kept for the word being counted.
  void SetDivisionOf(int64_t position_in_run);
  // Counts a word already in the tree when no tag treatment applies; false
  // when the word must go through AddWord.
  bool CountIfKnown(std::u16string_view word);
  void HashGrow();
  // Whether an item makes a row: no seed, and inside the frequency and
  // text limits.
  bool MakesRow(const Wordlist_tree_rec& item) const;
  void MakeRowFrom(Wordlist_tree_rec* item);
  // False when it ended at a stop (WalkStopped).
  bool MakeRowsInAddedOrder();
  // The one rule every loop of a walk into rows ends by: a stop asked for,
  // in a walk that ends at a stop.
  bool WalkStopped() const { return ends_at_stop_ && rt::StopRequested(); }
  // An item with its key's first eight units as two numbers (a missing unit
  // as 0, so a word sorts before its longer forms), and a number of the
  // caller's.
  struct TKeyedItem {
    uint64_t high, low;
    Wordlist_tree_rec* item;
    size_t number;
  };
  static TKeyedItem KeyedItem(Wordlist_tree_rec* item, size_t number);
  // Puts keyed items in key order (no tagged words seen, so the key is word,
  // prefix and suffix): by the two numbers, then, among those alike, by the
  // whole key. False when a stop `pace` reports ended it: the items are then
  // in some order, each once.
  bool SortKeyed(std::vector<TKeyedItem>& keyed, rt::TPacedYield& pace) const;
  bool KeyLess(const TKeyedItem& a, const TKeyedItem& b) const {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    return TWordlistTree::CompareItems(*a.item, *b.item) < 0;
  }
  // Puts items in key order; all the unlinked ones, in the order added,
  // from the key order kept.
  void SortByKey(std::vector<Wordlist_tree_rec*>& items);

  // The key order of the items added unlinked, kept as the run goes, so
  // that the walk into rows (after a stop above all) has only the items
  // added since to sort: the first key_order_.size() of them, in key order,
  // each numbered by its place among them. It holds while no item is
  // linked: key_order_linked_ is the number of linked items it was begun
  // with, or one of the marks below.
  static constexpr int32_t kNoKeyOrder = -1;       // none begun
  static constexpr int32_t kKeyOrderGivenUp = -2;  // none kept until the tree is emptied
  std::vector<TKeyedItem> key_order_;
  int32_t key_order_linked_ = kNoKeyOrder;
  // Whether the kept order is one that can be brought up to date.
  bool KeyOrderHolds() const;
  void GiveUpKeyOrder() noexcept;
  // The items added since the order was last kept, keyed and sorted. False
  // when no order is kept, or a stop `pace` reports ended the sort.
  bool SortAddedSinceKeyOrder(rt::TPacedYield& pace, std::vector<TKeyedItem>& added);
  // Sorts the items added since the order was last kept and merges them
  // into it (a merge goes to its end). False when no order is kept, or a
  // stop `pace` reports ended the sort (the order then as it was).
  bool KeepKeyOrder(rt::TPacedYield& pace);
  // At the end of a chunk: keeps the order once enough items were added
  // since (a share of those kept, so that the merges cost a few passes over
  // the items in all).
  void KeepKeyOrderWhenDue();

  // An item of word and prefix, its text in `scratch_` until StoreTexts.
  Wordlist_tree_rec ItemOf(std::u16string_view w, std::u16string_view prefix);
  // Puts the texts of an item just added into the store (they were the
  // scratch text while the tree compared them).
  void StoreTexts(Wordlist_tree_rec* item);
  TWordTextStore texts_;
  std::u16string scratch_;

  // A slot of the hash: the item's address, with the top 16 bits of the
  // key's hash in the address's unused top 16 bits (0: empty). An address
  // that uses those bits turns the hash off (the tree search takes over).
  using HashSlot = uint64_t;
  static constexpr int kSlotTagShift = 48;
  static Wordlist_tree_rec* SlotItem(HashSlot s) {
    return reinterpret_cast<Wordlist_tree_rec*>(
        static_cast<uintptr_t>(s & ((uint64_t{1} << kSlotTagShift) - 1)));
  }
  static uint64_t SlotTag(uint64_t hash) { return hash >> kSlotTagShift; }
  std::vector<HashSlot> hash_slots_;
  size_t div_cursor_ = 0;
  int32_t division_index_ = -1;  // division of the word being counted
  int64_t last_position_ = 0;
  size_t hash_count_ = 0;
  bool hash_usable_ = true;
  int64_t sttr_block_id_ = 0;
  bool adding_ = false;         // a word is being added (repeats are counted)
  bool counting_sttr_ = false;  // the word being added counts towards the STTR
  bool keep_texts_ = false;
  // Rows made by the walk, by word, prefix and suffix.
  struct PendingRow {
    TWordlist_entry_rec data;
    std::vector<int32_t> division_freqs;
    std::vector<int32_t> texts;
    uint16_t tag_number = 0xFFFF;
  };
  std::vector<PendingRow> pending_;
  std::unordered_map<std::u16string, size_t> pending_index_;
  // When no two items can make the same row: the items kept by the walk.
  bool rows_straight_from_items_ = false;
  bool releasing_items_ = false;
  bool ends_at_stop_ = false;
  int32_t made_ = 0;
  int32_t keep_tags_ = 0;
  bool rows_of_capitals_in_code_order_ = false;
  std::vector<const Wordlist_tree_rec*> rows_from_items_;
  // The dispersion of a row's counts over the divisions, as a row keeps it.
  // A value is a chain of dependent divisions and roots, and many rows share
  // their counts (a word met once holds one of a few): the values of the
  // counts of up to kInPlace divisions met last are kept by those counts.
  float DispersionOf(const int32_t* division_freqs, size_t divisions);
  struct TDispersionSlot {
    int32_t counts[TDivisionCounts::kInPlace];
    size_t divisions = 0;  // 0: empty
    float value = 0;
  };
  std::vector<TDispersionSlot> dispersions_;
  size_t last_dispersion_ = 0;  // the slot the last value came from
  // The row of an item that makes one on its own: its word and counts.
  std::unique_ptr<TWordlistEntry> RowOf(const Wordlist_tree_rec& item) const;
  // A row of the list made whole (a yield first): its dispersion that of
  // the counts given, its category its tag's; the list's frequency width
  // and affix flag take it in.
  std::unique_ptr<TWordlistEntry> FinishedRow(std::unique_ptr<TWordlistEntry> row,
                                              const int32_t* division_freqs, size_t divisions,
                                              uint16_t tag_number, int32_t keep_tags);
  std::unique_ptr<TWordlistEntry> FinishedItemRow(const Wordlist_tree_rec& item) {
    return FinishedRow(RowOf(item), item.division_freqs.begin(), item.division_freqs.size(),
                       item.tag_number_1Based, keep_tags_);
  }
  // Adds a row of the list, made as FinishedRow makes it, in walk order.
  void AddRow(std::unique_ptr<TWordlistEntry> row, const int32_t* division_freqs, size_t divisions,
              uint16_t tag_number, int32_t keep_tags) {
    EldestSister->Add(FinishedRow(std::move(row), division_freqs, divisions, tag_number, keep_tags));
  }
  void AddItemRow(const Wordlist_tree_rec& item) { EldestSister->Add(FinishedItemRow(item)); }
};

// Reads one text for a word-list run. The run calls the tree's StartText
// before each text (per-text counters and statistics) and closes the text's
// statistics after it; each prepared chunk is upper-cased unless the list is
// case-sensitive, and counted by the tree.
class TWordlistBufferProcessor : public TBufferProcessor {
 public:
  TWordlistBufferProcessor(TBufferHolderLink* AWHL, bool aIsFirstFile, bool ARequiringPrecomposedCharacters,
                           bool aEncrypted, uint8_t aListType, rt::T1LongintList* aJumpList,
                           std::u16string aFullFilename, int32_t aZipnum, double ATextualDateAndTime,
                           double AFileDate, TWordlistTree* ATree, TTextTagHandler* ATextTagHandler,
                           int64_t afile_bytes_done);

  void FilenameChanged() override;
  int SetupTheBuffer() override;
  bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override;
  void UnicodeDeterminedMatchTo(uint8_t NewFormat);

  TWordlistTree* TheTree;  // not owned
};

// Whether a text format (chosen-text formats) is a Unicode one.
bool TextFormatIsUnicode(uint8_t format);

}  // namespace cv
