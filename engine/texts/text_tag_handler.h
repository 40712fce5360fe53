// The text tag handler: everything about mark-up that a chunk of text needs
// while it is prepared for counting (tags to keep, to exclude, entities to
// translate, ignore-tag pairs, text markers 14..21, select-within contexts),
// and the routines that apply them to a chunk's UTF-16 characters and its
// character-kind array in place (kind values: buffer_processor.h).
//
// Buffers handed to the routines are always UTF-16 (`CharSize` 2): the
// buffer processor decodes every text to UTF-16 before preparing it.
//
// Wildcards in tags and markers are turned into control codes:
//   '#' -> 27 one or more digits     '?' -> 28 any one character
//   '*' -> 29 any run of characters  '^' -> 30 one letter
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texts/tag_swap_lists.h"
#include "runtime/char_kinds.h"
#include "settings_store/keelbox_block.h"

namespace cv {

// Engine marks in the character-kind array.
inline constexpr uint16_t kKindBlanked = 0x800;
inline constexpr uint16_t kKindFirstKeepTag = 0x801;   // + 0-based index of the keep tag
inline constexpr uint16_t kKindMarkerRest = 0x8800;    // further character of a text marker
inline constexpr uint16_t kKindSentenceEnd = 0x880F;   // marker 15
inline constexpr uint16_t kKindLowerCaseCut = 8;       // a word cut because it starts in lower case
inline constexpr uint16_t kKindMultiWordUnit = 0x302;  // a non-letter inside a multi-word unit
inline constexpr char16_t kTagOnSymbol = 25;           // a kept tag's "<" in concordances
inline constexpr char16_t kTagOffSymbol = 24;          // a kept tag's ">"

inline constexpr char16_t kWildDigits = 27;
inline constexpr char16_t kWildOneChar = 28;
inline constexpr char16_t kWildAnyRun = 29;
inline constexpr char16_t kWildLetter = 30;

// The tag with its wildcard symbols turned into the control codes above.
std::u16string TagWildcardConverted(std::u16string_view tag);
// True when `pattern` (literal characters and wildcard codes) matches
// text[from .. to) whole; letters and digits are judged by their kinds.
bool WildcardMatches(std::u16string_view pattern, const char16_t* text, const uint16_t* kinds, int64_t from,
                     int64_t to);

struct TPartsOfTextFileCountsRec {
  int32_t keep_count = 0;
  int32_t cut_count = 0;
};

#pragma pack(push, 1)
// Six ignore-tag starters, then six enders; a starter of 0 ends the list.
struct TIgnore_tag {
  char16_t starters[6];
  char16_t enders[6];
};
static_assert(sizeof(TIgnore_tag) == 24);

// A select-within (or select-between) context, UTF-16 form.
struct Ttext_select_W {
  char16_t find[81];
  char16_t second[81];
  char16_t conditions[12];
  int32_t defined_length;  // > 0 when defined: length of `find`
  int16_t unused352;
  int16_t char_count;
  uint8_t kind;  // 0 find text, 1 automatic sentence end, 2 a count of characters
  uint8_t check_conditions;
  uint8_t unused358[2];
};
static_assert(sizeof(Ttext_select_W) == 360);
static_assert(offsetof(Ttext_select_W, second) == 162);
static_assert(offsetof(Ttext_select_W, conditions) == 324);
static_assert(offsetof(Ttext_select_W, defined_length) == 348);
static_assert(offsetof(Ttext_select_W, char_count) == 354);
static_assert(offsetof(Ttext_select_W, kind) == 356);
static_assert(offsetof(Ttext_select_W, check_conditions) == 357);

// Its 8-bit copy.
struct Ttext_select_A {
  char find[81];
  char second[81];
  char conditions[11];
  uint8_t unused173[3];
  int32_t defined_length;
  int16_t unused180;
  int16_t char_count;
  uint8_t kind;
  uint8_t check_conditions;
  uint8_t unused186[2];
};
static_assert(sizeof(Ttext_select_A) == 188);
static_assert(offsetof(Ttext_select_A, second) == 81);
static_assert(offsetof(Ttext_select_A, conditions) == 162);
static_assert(offsetof(Ttext_select_A, defined_length) == 176);
static_assert(offsetof(Ttext_select_A, char_count) == 182);
static_assert(offsetof(Ttext_select_A, kind) == 184);
#pragma pack(pop)

inline constexpr int kSelectWithinContexts = 28;

// The type of a select-within context number: odd numbers open a section,
// even ones close it; pairs from 15/16 on cut the section (type 2), the
// others keep it (type 1); 0 for a number out of range.
int SelectWithinTypeFromNumber(int number);

// One prepared keep or exclude tag.
struct TextTagRec {
  TStoredTagRec FromSwapFile;
  std::u16string copy_of_tag;
  std::u16string compare_stringW;       // the text searched for
  std::u16string compare_string_restW;  // exclude tags: the closing part
  bool delete_all_middle = false;
  std::u16string wildcard_widestring_section;
  char16_t switch_off_wchar = 0;  // the character that ends the tag
  int32_t tag_comparison_length = 0;
  bool has_tag_wildcards = false;
  bool is_section_tag = false;
};

struct TextMarkerTagrec {
  std::u16string tag;
  std::u16string tag_wildcards;
  std::u16string tag_end;
  int32_t tag_wildcard_pos = 0;
  int32_t tag_comparison_length = 0;
  bool auto_process = false;
};

// A media or section tag found in a chunk: its byte position in the file and its text.
struct TSectionStartHolder {
  int64_t byte_position = 0;
  std::u16string tag_text;
};
using TSectionStartsList = std::vector<TSectionStartHolder>;

// A tag as shown: text, colours. The text is owned by the handler and stays
// valid until the next TagToDisplay call or the handler's end.
struct TPointerAnd3Integersrec {
  int32_t length = 0;
  int32_t background = 0;
  int32_t foreground = 0;
  const char16_t* text = nullptr;
};

// Told of every keep tag found (kinds, chunk, where, tag length, UTF-16,
// the tag); answers the length to mark, 0 or less for none.
using TOnTagFoundHandler =
    std::function<int32_t(uint16_t* kinds, const char16_t* chunk, int64_t where, int32_t length_of_tag,
                          bool using_unicode, const TextTagRec& tag)>;

// Maps a character index of the current chunk to its byte position in the file.
using TCharBytePosition = std::function<int64_t(int64_t char_index)>;

// What a chunk starts inside, as the chunk before it (or the chunk a
// look-ahead's stretch starts in) left it at its end: a default one is
// where a text starts.
class TChunkCarry {
 public:
  // Inside a sentence end's stretch (the last chunk ended in one), so
  // nothing up to the next letter is looked at.
  bool StretchAtStart() const { return stretch_at_start_; }
  // Inside the look-ahead of a stop that ends no sentence.
  bool NoEndAtStart() const { return no_end_at_start_; }
  // The selection's cut of line starts over chunk ends. A chunk starts at
  // a line's start, inside a line (its start, and its cut, lie in the chunk
  // before), after the cuts ended (a line with no tab, cutting up to tabs),
  // or inside a line too long to be cut whose tab, if any, lies ahead
  // (whether the cuts end there is decided by the rest of the line).
  static constexpr int8_t kAtLineStart = 0, kInsideLine = 1, kLineCutsEnded = 2, kSeekingTab = 3;
  int8_t LineAtStart() const { return line_at_start_; }
  // A line's start was cut before the chunk.
  bool LineCutBefore() const { return line_cut_before_; }
  // A section to keep began before the chunk.
  bool KeptBefore() const { return kept_before_; }
  // Inside a pair of exclude tag `tag`.
  bool PairAtStart(int32_t tag) const {
    return std::find(pairs_at_start_.begin(), pairs_at_start_.end(), tag) != pairs_at_start_.end();
  }
  // Inside a section of context pair `pair`.
  bool SectionAtStart(int pair) const { return PairAtStart(-1 - pair); }
  // The characters from the chunk's start to the end of the section of
  // context pair `pair` it starts inside (for a section ended by a count of
  // characters), -1 when it starts inside none.
  int64_t SectionLeftAtStart(int pair) const {
    for (const auto& [tag, left] : left_at_start_)
      if (tag == -1 - pair) return left;
    return -1;
  }
  // The search of context pair `pair` ended before the chunk.
  bool SearchEndedAtStart(int pair) const {
    return std::find(searches_ended_at_start_.begin(), searches_ended_at_start_.end(), -1 - pair) !=
           searches_ended_at_start_.end();
  }
  // A text marker the chunk before ended inside: its first `marked`
  // characters are the rest of the marker, the piece goes on to character
  // `to` - 1, and the marker's search goes on from character `resume`.
  struct TMarkerTail {
    int64_t marked = 0, to = 0, resume = 0;
  };
  // The tail of text marker 14 + `m` the chunk starts inside (all 0: none).
  const TMarkerTail& MarkerAtStart(int m) const { return marker_tails_[static_cast<size_t>(m)]; }

 private:
  friend class TChunkCutGuard;
  bool stretch_at_start_ = false;
  bool no_end_at_start_ = false;
  std::vector<int32_t> pairs_at_start_;
  std::vector<std::pair<int32_t, int64_t>> left_at_start_;  // tag, characters to its closer
  int8_t line_at_start_ = kAtLineStart;
  bool line_cut_before_ = false;
  bool kept_before_ = false;
  std::vector<int32_t> searches_ended_at_start_;
  std::array<TMarkerTail, 8> marker_tails_{};
};

// What the passes did outside the chunk (a count raised, a section start
// listed), each with the place it was done for, so that what they did from
// the place the chunk ends on is taken back in one step: the next chunk
// does it again. Nothing is kept for a chunk the text ends with.
class TChunkTakeBack {
 public:
  // `*counter` rose by one for something at `at`.
  void Counted(int32_t* counter, int64_t at) {
    if (guarding_ && counter) counted_.push_back({counter, at});
  }
  // Whether `*counter` rose for something at a place in [from, to) (told
  // while guarding).
  bool CountedIn(const int32_t* counter, int64_t from, int64_t to) const {
    return std::any_of(counted_.begin(), counted_.end(),
                       [=](const TCount& k) { return k.counter == counter && k.at >= from && k.at < to; });
  }
  // A section start for the character at `at` went into `list` (kept in
  // byte order); `byte` is its byte position.
  void Listed(TSectionStartsList* list, int64_t at, int64_t byte) {
    if (guarding_ && list) listed_.push_back({list, at, byte});
  }
  // The chunk ends before `c`: takes back what the passes did from there on
  // (all of it for 0, when the chunk is read again).
  void TakeBackFrom(int64_t c);

 private:
  friend class TChunkCutGuard;
  bool guarding_ = false;
  struct TCount {
    int32_t* counter;
    int64_t at;
  };
  std::vector<TCount> counted_;
  struct TListed {
    TSectionStartsList* list;
    int64_t at, byte;
  };
  std::vector<TListed> listed_;
};

// Where a chunk that the text goes on after may end, handed to each
// preparation pass. Each pass, as it runs over the whole chunk, tells the
// guard of every piece it treats as one (a tag, a pair with what lies
// between, a marker, a translated form, a multi-word unit, a sentence end
// with the stretch up to the letter that decides it) and of every piece the
// chunk's end leaves undecided; the chunk may then end only before a
// character that no piece holds after its first, so that each rule lives in
// its pass alone. What a pass did outside the chunk goes to its take-back
// (TChunkTakeBack), what the chunk starts inside comes from its carry
// (TChunkCarry). A guard reset for the text's last chunk (or never reset)
// guards nothing: what the passes tell it is dropped. What one chunk leaves
// to the next (a sentence stretch or an excluded pair it ends in) is kept
// until the text's end.
class TChunkCutGuard {
 public:
  // Starts a chunk of `n` characters; `guarding` when the text goes on after it.
  void Reset(int64_t n, bool guarding = true);
  // Whether the chunk's end may leave a piece undecided (the text goes on).
  bool Guarding() const { return guarding_; }
  // chunk[from .. to] is one piece: no cut at from+1 .. to.
  void Piece(int64_t from, int64_t to) {
    if (!guarding_ || to <= from || from < 0 || from >= n_) return;
    to = std::min(to, n_);
    // A piece from inside the last one (or its end) joins it: the places
    // they hold are one stretch, so a run of stops each open to the chunk's
    // end is one piece.
    if (piece_count_ > 0) {
      TPiece& last = pieces_[piece_count_ - 1];
      if (last.from <= from && from <= last.to) {
        last.to = std::max(last.to, to);
        return;
      }
    }
    // Told of every tag of a chunk: a plain store, the list's growth out of
    // line, so that this is inlined into the passes.
    if (piece_count_ == pieces_.size()) GrowPieces();
    pieces_[piece_count_++] = {from, to};
  }
  // A piece from `from` that the chunk's end leaves open.
  void Open(int64_t from) { Piece(from, n_); }
  // Text marker 14 + `m` marked chunk[from .. marked_to] as one piece up to
  // `to` (inside the chunk), its search going on from `resume` (`from` -1:
  // the tail of one the chunk starts inside). A chunk no other piece lets
  // end may end inside such pieces: the next chunk starts inside the
  // marker (see CarriedPast), as a word is carried.
  void MarkerPiece(int m, int64_t from, int64_t marked_to, int64_t to, int64_t resume) {
    if (!guarding_ || to <= from || to >= n_) return;
    marker_pieces_[static_cast<size_t>(m)].push_back(
        {from, to, static_cast<int32_t>(marked_to - from), static_cast<int32_t>(resume - from)});
  }
  // The start of `what` cut short by the chunk's end, when the chunk ends
  // with one, is an open piece.
  void OpenLiteralAtEnd(const char16_t* chunk, std::u16string_view what);
  // After the passes: makes Free answer for the places from `lo` on; with
  // `carrying_markers`, a place inside text markers alone (see
  // MarkerPiece) is free too.
  void Finish(int64_t lo, bool carrying_markers = false);
  // Free's answers from `lo` on as Finish(lo) would make them, into
  // `depth` (a place is free where it is 0), the guard left as it is:
  // answers `lo` kept within the chunk.
  int64_t DepthsFrom(int64_t lo, std::vector<int32_t>& depth, bool carrying_markers = false) const;
  // Whether the chunk may end before character `c` (from the `lo` finished).
  bool Free(int64_t c) const { return c >= lo_ && c <= n_ && depth_[static_cast<size_t>(c - lo_)] == 0; }
  // A sentence end at `from` whose stretch, where nothing is looked at
  // again, runs up to the letter at `to` (past the chunk's end when `to` is
  // beyond it; `from` -1 for a stretch the chunk starts in). A chunk may end
  // inside it: the next chunk then starts skipping to the next letter.
  // Stretches that overlap the last one join it (their union is one open
  // stretch), so a run of stops is one stretch, not one a stop.
  void Stretch(int64_t from, int64_t to) {
    if (!guarding_) return;
    if (!stretches_.empty()) {
      TPiece& last = stretches_.back();
      if (std::max(from, last.from) < std::min(to, last.to)) {
        last = {std::min(from, last.from), std::max(to, last.to)};
        return;
      }
    }
    stretches_.push_back({from, to});
  }
  // Whether a chunk ending before `c` ends inside a stretch.
  bool EndsInStretch(int64_t c) const;
  // A stop whose look-ahead the chunk's end left undecided: open from it.
  // Only the first matters: it holds the chunk open from there on.
  void Waiting(int64_t at) {
    if (guarding_ && at >= 0 && at < n_ && (first_waiting_ < 0 || at < first_waiting_)) first_waiting_ = at;
  }
  // The first undecided stop, -1 when none.
  int64_t FirstWaiting() const { return first_waiting_; }
  // Decides a stop whose look-ahead the chunk's end left undecided: the
  // look-ahead goes on from character `at` (a place it reached outside
  // every tag: the chunk's length, or a '<' whose tag the chunk's end
  // leaves open) over the text after the chunk, with tags of up to
  // `tag_max` characters; with `as_prepared`, over that text as the passes
  // before the sentence ends (the selection within texts, the sentence-start
  // marker) leave it, else as read. 1 a sentence end, 0 none, -1 when the
  // reader does not look ahead for stops (the stop then waits).
  int StopDecidedAfterChunk(int64_t at, int32_t tag_max, bool as_prepared = false) const {
    return guarding_ && stop_ahead_ ? stop_ahead_(at, tag_max, as_prepared) : -1;
  }
  void SetStopLookAhead(std::function<int(int64_t, int32_t, bool)> ahead) { stop_ahead_ = std::move(ahead); }
  // A stop at `from` (-1: before the chunk) that ends no sentence, decided
  // past the chunk's end: a chunk ending inside its look-ahead leaves the
  // next chunk to start inside it (the stops there end no sentence either).
  void NoEndGoesOn(int64_t from) {
    if (guarding_ && (no_end_from_ == kNoNoEnd || from < no_end_from_)) no_end_from_ = from;
  }

  // A line starts at `at` (> 0, in increasing order).
  void LineStart(int64_t at) {
    if (guarding_) line_starts_.push_back(at);
  }
  // A line's start was cut at `at` (noted in a last chunk too, for a look-ahead).
  void LineCut(int64_t at) {
    if (first_line_cut_ < 0) first_line_cut_ = at;
  }
  // The line at `at` ended the cuts of line starts.
  void LineCutsEnded(int64_t at) {
    if (guarding_ && lines_ended_at_ < 0) lines_ended_at_ = at;
  }
  // The line at `at` goes on past the chunk's end with its cut undecided
  // (what the chunk holds of it may be cut or not): open from it.
  void LineOpen(int64_t at) {
    Open(at);
    if (guarding_ && line_open_at_ < 0) line_open_at_ = at;
  }
  // The line whose cut the chunk's end left undecided, -1 when none.
  int64_t LineOpenAt() const { return line_open_at_; }
  // The line at `at`, too long to be cut, goes on past the chunk's end with
  // no tab so far.
  void TabSought(int64_t at) {
    if (guarding_) tab_sought_from_ = at;
  }

  // A section of the selection within texts to keep begins at `at`.
  void Kept(int64_t at) {
    if (first_kept_ < 0) first_kept_ = at;
  }
  // What the selection within texts finds in the text after the chunk: a
  // section to keep (kKeptAhead), or that or a line start cut
  // (kSelectedAhead); the keys of FoundAfterChunk's look-ahead.
  static constexpr int32_t kKeptAhead = -10, kSelectedAhead = -11;
  bool SelectedAfterChunk(int32_t which) const { return FoundAfterChunk(u"\x01", which); }
  // Whether a look-ahead's answer is sure only when false (see SetLookAhead).
  bool AheadRulesOutOnly() const { return ahead_rules_out_only_; }
  // Whether what the selection finds after the chunk is answered surely,
  // even by a look-ahead that otherwise only rules out.
  bool SelectionAheadSure() const { return selection_ahead_sure_; }
  void SetSelectionAheadSure(bool sure) { selection_ahead_sure_ = sure; }
  // The chunk's selection is undecided as a whole (what is selected after
  // it decides whether the chunk is read): open from its start.
  void WholeOpen() {
    if (guarding_) whole_open_ = true;
  }
  // The first section kept (and, unless `kept_only`, line start cut), the
  // chunk's length for none.
  int64_t FirstSelected(bool kept_only) const {
    int64_t first = first_kept_ >= 0 ? first_kept_ : n_;
    if (!kept_only && first_line_cut_ >= 0) first = std::min(first, first_line_cut_);
    return first;
  }

  // Excluded pairs longer than a chunk. The pair of exclude tag `tag`
  // opened at `from` (-1: before the chunk) has its closer at `closer` (past
  // the chunk's end when beyond it): the chunk may end inside it, up to its
  // closer, and the next chunk then starts inside it.
  void PairGoesOn(int32_t tag, int64_t from, int64_t closer) {
    if (!guarding_) return;
    open_pairs_.push_back({tag, from, closer});
    // Let go on by a look-ahead that only rules out: still undecided. (The
    // end of a section, looked for in the text as read, is sure.)
    if (ahead_rules_out_only_ && tag >= 0 && from >= 0 && closer > n_) Open(from);
  }
  // The pair of exclude tag `tag` opened at `from` closes at `closer`,
  // inside the chunk: a chunk ending inside it (where no piece holds it
  // whole), or a look-ahead that reads the text again from there, starts
  // inside it.
  void PairEnds(int32_t tag, int64_t from, int64_t closer) {
    if (guarding_) ended_pairs_.push_back({tag, from, closer});
  }
  // Whether a chunk ending before `c` ends inside an excluded pair that
  // goes on past the chunk's end (the next chunk starts inside it).
  bool EndsInCarriedPair(int64_t c) const {
    return std::any_of(open_pairs_.begin(), open_pairs_.end(), [this, c](const TOpenPair& p) {
      return p.tag >= 0 && p.from < c && c <= p.closer && p.closer > n_;
    });
  }
  // Sections of the selection within texts longer than a chunk, as pairs:
  // the section of context pair `pair` begun at `from` (-1: before the
  // chunk) ends at `end` (past the chunk's end when beyond it).
  void SectionGoesOn(int pair, int64_t from, int64_t end) { PairGoesOn(-1 - pair, from, end); }
  void SectionEnds(int pair, int64_t from, int64_t end) { PairEnds(-1 - pair, from, end); }
  // A section whose end lies past the chunk at a place not yet known (a
  // sentence end further on): its characters left at a chunk's start are
  // this many or more.
  static constexpr int64_t kEndNotYetKnown = int64_t{1} << 60;
  // A context pair's search for sections ends for good at `at`, as over
  // the text read whole (a start with no end after it, a boundary failing
  // its conditions): no section of it begins from there on.
  void SearchEnds(int pair, int64_t at) {
    if (guarding_) searches_ended_.push_back({-1 - pair, at});
  }
  // Whether the text as read holds a boundary of context `c` (an end
  // boundary) from character `at` of the chunk on (the chunk's length:
  // after it): 1 yes, 0 no, -1 when the reader does not look ahead for them.
  int BoundaryFrom(const Ttext_select_W& c, int64_t at) const {
    if (!guarding_ || !boundary_ahead_) return -1;
    return boundary_ahead_(c, at) ? 1 : 0;
  }
  void SetBoundaryLookAhead(std::function<bool(const Ttext_select_W&, int64_t)> ahead) {
    boundary_ahead_ = std::move(ahead);
  }
  // Whether the text as read holds a sentence end from character `at` of
  // the chunk on (the chunk's length: after it); false when the reader does
  // not look ahead for them (see LooksForSentenceEnds).
  bool SentenceEndFrom(int64_t at) const { return guarding_ && sentence_ahead_ && sentence_ahead_(at); }
  bool LooksForSentenceEnds() const { return guarding_ && sentence_ahead_ != nullptr; }
  void SetSentenceLookAhead(std::function<bool(int64_t)> ahead) { sentence_ahead_ = std::move(ahead); }
  // The text after the chunk as the reader decodes it (no pass has changed it).
  static constexpr int32_t kTextAsRead = -1;
  // Whether `what` occurs in the text after the chunk (its first characters
  // may be the chunk's last) as the passes before exclude tag `before_tag`
  // leave it (the selection within texts, the exclude tags before it), or
  // as read (kTextAsRead); false when there is no look-ahead.
  bool FoundAfterChunk(std::u16string_view what, int32_t before_tag = kTextAsRead) const {
    return guarding_ && ahead_ && ahead_(what, before_tag);
  }
  // Whether the text's reader looks ahead (without, a pair the chunk's end
  // leaves open holds the chunk open from its opener).
  bool LooksAhead() const { return guarding_ && ahead_ != nullptr; }
  // The text's reader looks ahead for the passes. With `rules_out_only`, a
  // false answer is sure and a true one is not: a pair or section let go on
  // past the chunk's end is an open piece too (see FirstOpen).
  void SetLookAhead(std::function<bool(std::u16string_view, int32_t)> ahead, bool rules_out_only = false) {
    ahead_ = std::move(ahead);
    ahead_rules_out_only_ = rules_out_only;
  }
  // The first place from which what the passes did may change once the
  // text after the chunk is known (a piece the chunk's end leaves open);
  // the chunk's length when there is none.
  // With `counting_whole` false, a chunk whose selection is open as a whole
  // (WholeOpen) is not open from its start for that alone.
  int64_t FirstOpen(bool counting_whole = true) const;

  // What the chunk starts inside.
  const TChunkCarry& Carried() const { return carry_; }
  // What a chunk after this one would start inside were this one to end
  // before `c`.
  TChunkCarry CarriedPast(int64_t c) const;
  // The chunk ends before `c`: the next one starts inside what it leaves.
  void CarryFrom(int64_t c) { carry_ = CarriedPast(c); }
  // A new text: nothing carried.
  void NewText() { carry_ = {}; }
  // The chunk (or a look-ahead's stretch) starts inside `carried`; the
  // lists keep their room from stretch to stretch.
  void StartInside(const TChunkCarry& carried) { carry_ = carried; }
  // What the passes did outside the chunk, to be taken back past its end.
  TChunkTakeBack& TakeBack() { return take_back_; }
  const TChunkTakeBack& TakeBack() const { return take_back_; }

 private:
  struct TPiece {
    int64_t from, to;
  };
  void GrowPieces();
  bool guarding_ = false;
  TChunkCarry carry_;
  TChunkTakeBack take_back_;
  static constexpr int64_t kNoNoEnd = INT64_MIN;
  int64_t no_end_from_ = kNoNoEnd;
  std::function<int(int64_t, int32_t, bool)> stop_ahead_;
  std::vector<TPiece> pieces_;  // the first piece_count_ are the chunk's
  size_t piece_count_ = 0;
  // Per text marker, its pieces in the chunk's order: from, to, and the
  // characters from `from` to the last marked and to where its search goes on.
  struct TMarkerPiece {
    int64_t from, to;
    int32_t marked, resume;
  };
  std::array<std::vector<TMarkerPiece>, 8> marker_pieces_;
  std::vector<TPiece> stretches_;
  int64_t first_waiting_ = -1;
  std::vector<int32_t> depth_;  // from lo_ to n_
  int64_t n_ = 0, lo_ = 0;
  struct TOpenPair {
    int32_t tag;
    int64_t from, closer;
  };
  std::vector<TOpenPair> open_pairs_;
  std::vector<TOpenPair> ended_pairs_;  // closed inside the chunk
  std::vector<int64_t> line_starts_;
  int64_t lines_ended_at_ = -1;
  int64_t tab_sought_from_ = -1;
  int64_t line_open_at_ = -1;
  int64_t first_line_cut_ = -1;
  int64_t first_kept_ = -1;
  bool whole_open_ = false;
  std::function<bool(std::u16string_view, int32_t)> ahead_;
  std::function<bool(int64_t)> sentence_ahead_;
  std::function<bool(const Ttext_select_W&, int64_t)> boundary_ahead_;
  bool ahead_rules_out_only_ = false;
  bool selection_ahead_sure_ = false;
  std::vector<std::pair<int32_t, int64_t>> searches_ended_;  // pair key, where
};

// What the text markers read from the settings store: the text settings
// (markers 14..21 and the ignore-tag pairs) and the selection within texts.
struct TTextMarkerSettings {
  bool have_text_settings = false;
  keelbox::TTextsett_rec32 text{};
  bool selecting_within = false;
  keelbox::TTextSelectContext within[kSelectWithinContexts]{};
};
TTextMarkerSettings TextMarkerSettingsFromStore();

// What a tag refresh reads from the settings store and the swap files, read
// at one time with no yield (TTextTagHandler::TakenTagSettings): a run takes
// it as it starts, so that a tag file the host picks from the run's yield
// reaches the next run only.
struct TTagSettingsTaken {
  bool exclude_modified = false, exclude_wanted = false;
  bool keep_modified = false, keep_wanted = false;
  bool translate_modified = false, translate_wanted = false;
  // The swap files' bytes, read when their list is marked changed and
  // wanted; none when not read or missing (the list then stays as it was).
  std::optional<std::vector<uint8_t>> exclude_file, keep_file, translate_file;
  std::u16string log_filename;
  bool logging = false;
  TTextMarkerSettings markers;
};

class TTextTagHandler : public TTagsToKeepList {
 public:
  // Takes its settings (the tags to ignore, the markers, what a refresh
  // reloads) from the settings store as it is made.
  TTextTagHandler(uint32_t lcid, uint16_t code_page);
  // Takes them from text settings a run already holds (no store read): the
  // markers of `taken`, no tag file to reload.
  TTextTagHandler(uint32_t lcid, uint16_t code_page, const keelbox::TTextsett_rec32& taken);
  ~TTextTagHandler() override;

  // Reloads what the handler's settings (TakeTagSettings) mark as changed,
  // reading nothing; `translate` is the front door's list of entities to
  // translate.
  void RefreshFromSettings(TTagsToTranslateList& translate);
  // What a refresh reads, read now from the store and the swap files (no
  // yield), `translate` naming its swap file.
  TTagSettingsTaken TakenTagSettings(const TTagsToTranslateList& translate) const;
  // Reloads and prepares from what was taken (with yields).
  virtual void RefreshFrom(const TTagSettingsTaken& taken, TTagsToTranslateList& translate);
  // The settings every later refresh and marker load reads: an export sets
  // those it took as it started. Never null.
  void TakeTagSettings(std::shared_ptr<const TTagSettingsTaken> taken) {
    if (taken) settings_ = std::move(taken);
  }
  void LoadFromSwapFile();
  void LoadExcludeTagListFromSwapFile();
  void LoadTranslationTagsFromSwapFile(TTagsToTranslateList& translate);
  // The markers of the handler's settings.
  void LoadCurrentTextMarkers();
  void LoadTextMarkers(const TTextMarkerSettings& m);
  // Prepares the keep (operation 0) or exclude (1) tags from the lists as they stand.
  void PrepareTags(int operation);
  void PrepareTranslationTags(const TTagsToTranslateList& translate);
  // Prepares marker `n` (14..21) from its text and auto switch.
  void PrepareMarker(int n, std::u16string_view text, bool auto_flag);
  void ClearTextSelectingWithin();
  void ClearArrayOfTagsPresent();
  void ClearBeforeMulti_fileProcessing() { fparts_of_text_counts = {}; }
  static void TextSelectContextToAnsi(const Ttext_select_W& wide, Ttext_select_A& ansi,
                                      Ttext_select_W& wide_copy);

  // Buffer routines over chunk[0 .. n_characters) and its kinds.
  // `punct`, when given, lists the chunk's punctuation (see ::rt::TPunctPositions):
  // the candidates of the automatic sentence ends.
  // `guard` is told of the pieces (see TChunkCutGuard).
  void CheckBufferForTextMarkerTags(char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                    int32_t tag_clearing_max, TChunkCutGuard& guard,
                                    const ::rt::TPunctPositions* punct = nullptr);
  // With `before_tag` 0 or more, only the tags before that one in the
  // order they are applied.
  int32_t CheckBufferForTagFileMarkup(int operation, bool storing_section_positions, bool preprocessing,
                                      char16_t* chunk, uint16_t* kinds, int32_t tag_clearing_limit,
                                      int64_t first_valid_character, int64_t n_characters,
                                      TChunkCutGuard& guard, int32_t before_tag = -1);
  int32_t CheckBufferForTranslationTags(char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                        TChunkCutGuard& guard);
  // Whether the sentence-start marker (14) is a text the chunks are marked
  // with: what it marks is no letter to a sentence end's look-ahead.
  bool MarksSentenceStarts() const;
  // Marks the sentence-start marker alone, as CheckBufferForTextMarkerTags
  // does before the sentence ends, counting nothing (for a look-ahead).
  void MarkSentenceStarts(const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                          int32_t tag_clearing_max, TChunkCutGuard& guard);
  // The most characters one sentence-start mark spans (0 when none is marked).
  int64_t SentenceStartReach(int32_t tag_clearing_max) const;
  int32_t AutoMarkSentenceEnds(const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                               int32_t tag_clearing_max, TChunkCutGuard& guard,
                               const ::rt::TPunctPositions* punct = nullptr);
  void MarkUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* chunk, uint16_t* kinds,
                        int64_t n_characters, int32_t tag_clearing_limit, TChunkCutGuard& guard);
  void BlankUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* chunk, uint16_t* kinds,
                         int64_t n_characters, int32_t tag_clearing_limit, TChunkCutGuard& guard);
  bool HandleOnlyPartsOfText(char16_t* chunk, uint16_t* kinds, int64_t n_characters, int32_t line_cut,
                             TChunkCutGuard& guard);
  // With `punct`, only the listed positions are looked at (`unwanted` must
  // then be punctuation). The first character's left neighbour has
  // `kind_before` (the chunk before's last character, as its passes left it).
  static void BlankOutMidWordPunctuation(char16_t* chunk, const uint16_t* kinds, uint16_t unwanted,
                                         uint16_t surrounded, int64_t n_characters,
                                         const ::rt::TPunctPositions* punct = nullptr,
                                         uint16_t kind_before = 0);
  // A boundary of context `c` from `from`: its position, -1 when none.
  static int64_t NextSelectionBoundaryW(const Ttext_select_W& c, bool is_end, const char16_t* chunk,
                                        const uint16_t* kinds, int64_t from, int64_t n_characters);
  // A boundary of a context over a stretch that the text may go on after
  // (`open_end`): found `at` (for an end a count of characters carries past
  // the stretch, beyond it); none in the stretch (the text after may hold
  // one); undecided (the text from `at` on decides); or none in the whole
  // text from `at` on, as read whole (the search for the pair ends).
  struct TBoundary {
    enum TWhat : uint8_t { kAt, kNotHere, kUndecided, kNone };
    TWhat what;
    int64_t at;
  };
  // Whether the text as read holds `what` from character `at` on (past the
  // stretch): 1 yes, 0 no, -1 unknown.
  using TTextAhead = std::function<int(std::u16string_view what, int64_t at)>;
  // NextSelectionBoundaryW over a stretch the text may go on after; a
  // second text the stretch lacks is looked for by `ahead`.
  static TBoundary NextSelectionBoundaryOpen(const Ttext_select_W& c, bool is_end, const char16_t* chunk,
                                             const uint16_t* kinds, int64_t from, int64_t n, bool open_end,
                                             const TTextAhead& ahead);
  // Where the conditions of a context stand over a stretch: the next code,
  // and whether inside the run of digits a code 27 steps over.
  struct TConditionsState {
    size_t code = 0;
    bool in_digits = false;
  };
  // The conditions of context `c` checked from kinds[q] on, before `n`, as
  // NextSelectionBoundaryW checks them: 1 met, 0 failed; with `open_end`
  // (the text goes on after n), -1 when the text after decides, `q` and
  // `state` then where the check goes on from.
  static int CheckConditions(const Ttext_select_W& c, const uint16_t* kinds, int64_t& q, int64_t n,
                             bool open_end, TConditionsState& state);
  // A context of kind 0 with `find` as its only text.
  static Ttext_select_W PlainContext(std::u16string_view find);
  // The first sentence end from `from`, -1 when none; with `open_end` (the
  // text goes on past n), a stop whose deciding letter lies past n is
  // decided by `decide` (its look-ahead's place to go on from, see
  // TChunkCutGuard::StopDecidedAfterChunk, giving 1, 0 or -1); one it
  // leaves undecided (or a full stop that ends the stretch, whose next
  // character says whether it is a stop at all) stops the search: -1, and
  // `undecided_at` is that stop.
  using TStopDecider = std::function<int(int64_t)>;
  static int64_t NextSentenceEndOpen(const char16_t* chunk, const uint16_t* kinds, int64_t from, int64_t n,
                                     bool open_end, int64_t& undecided_at, const TStopDecider& decide = {});
  // The look-ahead after a stop, begun at `from` (the character after the
  // stop, or where an earlier look-ahead left off): skips tags of up to
  // `tag_max` characters and non-letters; 1 when the first letter is not
  // lower case (or a kind of 0 comes first), 0 when it is, kStopUndecided
  // when `open_end` and n comes first (`stopped_at` is then where to go on
  // from: n, or a '<' whose tag n leaves open).
  static constexpr int kStopUndecided = -2;
  // Whether place `at` of a stretch (where a look-ahead stopped) lies
  // outside every tag of up to `tag_max` characters that a look-ahead may
  // skip: a '<' itself, or a place with no '<' after the last '>' in the
  // `tag_max` + 1 characters before it (all of them in the stretch).
  static bool OutsideEveryTag(const char16_t* chunk, int64_t at, int32_t tag_max);
  static int StopLookAhead(const char16_t* chunk, const uint16_t* kinds, int64_t from, int64_t n,
                           int32_t tag_max, bool open_end, int64_t& stopped_at);
  // The next automatic sentence end from `from`, -1 when none.
  static int64_t NextAutoFoundSentenceEnd(const char16_t* chunk, const uint16_t* kinds, int64_t from,
                                          int64_t n_characters);

  TPointerAnd3Integersrec TagToDisplay(int array_number_0Based, bool replace_tag_with_Description);
  std::vector<TStoredTagRec> TagfileTagsAsStoredArray() const;
  // The characters >= 32 of a stretch, with 24 and 25 turned into ">" and "<".
  static std::u16string Above32PointerToWide(const char16_t* p, int64_t length);

  const TPartsOfTextFileCountsRec& Parts_of_text_counts() const { return fparts_of_text_counts; }
  TOnTagFoundHandler PreProcessTagFoundHandler;
  TIgnore_tag UnwantedTags{};
  TTagsToDeleteList& ExcludeTagList() { return FExcludeTagList; }

  TPartsOfTextFileCountsRec fparts_of_text_counts;
  Ttext_select_W ftext_select_within_contextsW[kSelectWithinContexts]{};
  Ttext_select_A ftext_select_within_contextsA[kSelectWithinContexts]{};
  TTagsToDeleteList FExcludeTagList;
  std::u16string ftag_ender_chars[2];
  std::u16string ftag_starter_chars[2];
  std::vector<int32_t> FirstArrayOfTags[2];
  TSectionStartsList* BufsSectionStarts = nullptr;  // the buffer processor's list
  int32_t CharSize = 1;
  int64_t FileBytePos = 0;             // byte position of the chunk's first character
  TCharBytePosition CharBytePosition;  // set by the buffer processor for each chunk
  bool ANSI_Language_Known = false;
  bool HandlingOnlyPartsOfText = false;
  bool HasMediaTags = false;
  bool HasSectionTags = false;
  std::vector<TextTagRec> ArrayOfTagFileExcludeTags;
  TextMarkerTagrec ArrayOfTextMarkers[8];
  std::vector<TTranslateTagRec> ArrayOfTranslationTagfileTags;
  std::vector<TextTagRec> ArrayOfTagfileTags;
  int32_t* ArrayOfTextMarkersFoundPtr = nullptr;  // eight counts, markers 14..21

 protected:
  // Byte position of a character of the current chunk.
  int64_t BytePositionOf(int64_t char_index) const;

 private:
  void PrepareTag(int operation, int index, const TStoredTagRec& item, TextTagRec& rec);
  // Marks text marker `marker` at kinds[k .. k + length), raising its count
  // in `found` (the eight counts) when given (told to `take_back`).
  void MarkStretch(uint16_t* kinds, int64_t k, int64_t length, int marker, TChunkTakeBack& take_back,
                   int32_t* found);
  // Marks every occurrence of text marker 14 + `m` (a text, maybe with
  // wildcards), counted in `found` when given.
  void MarkTextMarker(int m, const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                      int32_t tag_clearing_max, TChunkCutGuard& guard, int32_t* found);
  // The sections of context pair `i` (contexts `a` and `b`) begun at a
  // sentence end or marked by a text with a second text or conditions,
  // each told to `section` (from, to, begun in the chunk).
  void SectionsOverChunks(int i, const Ttext_select_W& a, const Ttext_select_W& b, const char16_t* chunk,
                          const uint16_t* kinds, int64_t n, TChunkCutGuard& guard,
                          const std::function<void(int64_t, int64_t, bool)>& section);

  std::u16string display_text_;  // what TagToDisplay last answered
  std::shared_ptr<const TTagSettingsTaken> settings_;
};

class TConcordTextTagHandler : public TTextTagHandler {
 public:
  using TTextTagHandler::TTextTagHandler;
  void RefreshFrom(const TTagSettingsTaken& taken, TTagsToTranslateList& translate) override;
  void ConvertToTag_on_in_sw_symbols();
};

}  // namespace cv
