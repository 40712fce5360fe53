// The search of one text for a concordance: TConcordBufferProcessor reads a
// chosen text through the shared buffer processor (decoding, character kinds,
// allowed characters, tags and markers), lets the search engine find the
// search words in each prepared chunk, and turns each hit that passes its
// filters into a line of the holder's concordance list.
//
// Because the chunks are those the word list counts, and the engine keeps a
// hit to whole words cut by the one word scanner, the lines of a word under
// default settings are its word-list frequency.
//
// A hit goes through, in order: the enough-lines check, random sampling,
// the line capture, the word positions, the context and exclusion tests
// (context_exclusion.cpp), the tag positions and tag context, the gap rule,
// the user filter library ("HandleConcordanceLine") and the adding (with the
// per-search-word limit). A dropped candidate line leaves nothing behind.
// The search gets from its caller the options it runs with
// (TConcordSearchOptions, taken when the run starts) and the sink its hits
// go to (hit_sink.h): the holder's lines (TConcordLineSink), or the hits'
// places alone. A hit is captured as a line only where the sink keeps
// something of it or a test that reads the line applies to it.
//
// Only one concordance search runs at a time: the processor installs the
// engine's unit-end hooks (structure-unit numbering of the lines) and
// removes them when it goes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/concordance/concord_base.h"
#include "engine/concordance/context_exclusion.h"
#include "engine/concordance/hit_sink.h"
#include "engine/concordance/timeline.h"
#include "engine/cvm/holder_parts.h"
#include "engine/texts/buffer_processor.h"
#include "runtime/dll_utils.h"
#include "runtime/paced_yield.h"
#include "runtime/search_engine.h"
#include "runtime/search_items.h"
#include "settings_store/keelbox_block.h"

namespace cv {

class T_WholeConcordHolder;
class TConcordanceList;

// Default seed of random sampling, so that runs are reproducible.
constexpr uint32_t kDefaultSamplingSeed = 0x5EED1234u;

// What a concordance run searches with, read-only. Its caller takes it whole
// when the run starts (ConcordSearchOptionsNow, then the caller's own
// changes) and hands it down: nothing the search reads comes from the shared
// store or from a field of its holder while it runs, so what the host
// changes from its yield reaches the next run only.
struct TConcordSearchOptions {
  // The concordance settings: the line's length, the gap rule, context and
  // exclusion words with their horizons, the collocate horizons, the
  // raising of the tag handling, the derived lists' settings. A run's holder
  // keeps them as its own (and saves them with its lines).
  keelbox::TConcSettingsRec32 settings{};
  // What the run's holders take as their own settings (the text settings,
  // the plot settings, the tag preferences), whenever the run makes one.
  THolderSettings holder_settings;
  // Hits each search word may give.
  int32_t wanted_per_sw = 0;
  // Punctuation inside a hit is skipped as the search words are matched.
  bool skip_punctuation = false;
  // Random sampling: about one hit in random_range is kept, drawn from a
  // generator started at sampling_seed in each text.
  bool randomising = false;
  int32_t random_range = 0;
  uint32_t sampling_seed = kDefaultSamplingSeed;
  // The user filter library (its "HandleConcordanceLine"); empty: none.
  std::u16string user_filter;
  // Tag-file tags are wanted in the lines.
  bool tags_wanted = false;
  // Each of several search words searched as a concordance of that word
  // alone: its lines carry their search word in the set column, as the
  // lines of words searched together do.
  bool one_at_a_time = false;
  // Set while the search words are kept apart (each word's hits as its own
  // concordance would have them): the plain words among them, found all in
  // one pass over each chunk.
  const rt::TPlainWordIndex* plain_words_at_once = nullptr;
  // What a whole run does after its texts: the stop-list settings of its
  // tool, duplicate lines removed, the derived lists left out (fast minimal
  // processing), the report on its texts written.
  int32_t stop_list_settings = 0;
  bool remove_duplicates = false;
  bool fast_minimal = false;
  bool report_texts = false;
  // The derived lists' settings kept apart from the concordance settings:
  // the plot's ruler segments and the timeline switched on (in the menu);
  // the timeline's settings are the holder's display settings'.
  int32_t ruler_segments = 8;
  bool timeline_wanted = false;
  // The collocates of a whole word list: the limits on the words whose
  // collocates are saved, and the thresholds of their relationships.
  keelbox::TCollocateScriptSettings collocate_script{};
  keelbox::TConcgramMutualChecks concgram_checks{};
  // Set where the lines of a stopped search are dropped (a count of hits):
  // a stop then ends the numbering of the lines by the units they lie in.
  bool lines_dropped_at_stop = false;
};

// The options of a run for `tool` as the settings store has them now.
TConcordSearchOptions ConcordSearchOptionsNow(uint8_t tool);

// The concordance's lines as a sink: a hit comes with its line, which the
// list takes, with its search word's typed form as its category when
// `categories` is given; the hits met per search word and the limit's mark
// are the list's own (sws_found_counter, sw_limit_reached).
class TConcordLineSink final : public THitSink {
 public:
  TConcordLineSink(TConcordanceList& list, const rt::TSearchWordItems* categories);
  bool NeedsLine() const override { return true; }
  bool KeepsLines() const override { return true; }
  bool Take(const TConcordHit& hit, TConcordEntryRec* line) override;
  int32_t Count() const override;
  std::optional<int32_t> WordNum(int32_t i) const override;
  void RemoveFrom(int32_t first, const std::vector<bool>& drop) override;

 private:
  TConcordanceList& list_;
  const rt::TSearchWordItems* categories_;
};

// The individual-progress method (kept, never called here).
using TConcordShowIndividualProgress = std::function<void(int32_t count, const std::u16string& text)>;

// The user filter entry point: line text, hit index in the line, hit
// characters, byte position, language, Unicode flag (0xFFFF or 0), full file
// name; not 0 keeps the line.
using THandleConcordanceLine = int32_t (*)(const void* line, int32_t midpoint, int32_t hit_characters,
                                           int32_t byte_position, uint32_t language, int32_t unicode_flag,
                                           const char16_t* filename);

// Builds the word positions 0..101 of a captured line from its kinds (len
// of them, 0 past the end): 50 is the hit starting at midpoint, lo..49 the
// words to its left, 51..hi those to its right. extra_gap is the number of
// gap characters inside the hit beyond the search word's own spaces.
// `hit_starts_with_tag_kept`: the search word holds paired tag mark-up, so a
// hit that begins with a tag keeps the tag as its start.
void BuildWordPositions(const uint16_t* kinds, int32_t len, int32_t midpoint, int32_t hit_characters,
                        int32_t extra_gap, int32_t conc_line_chars, int32_t lo, int32_t hi,
                        bool hit_starts_with_tag_kept, std::array<TSortInfoRec, kLinePositions>& out);
// The text before a searched buffer: its words, the units of each kind
// (sentence, paragraph, heading, section) ended in it and the words before
// the unit of each kind still open at its end.
struct TTextBefore {
  int64_t words = 0;
  int64_t units[4] = {};
  int64_t unit_start_words[4] = {};
};
// The line's statistics from the search engine's at a hit in a buffer that
// follows `before`: the unit numbers in the whole text, the hit's place in
// each unit (the units' lengths come when they end).
TSearchStatsRec LineStats(const rt::TSearchStatsRec& hit, const TTextBefore& before = {});
// Positions lo..44 (nearest first), 45..55 and 56..hi into the line.
void StoreWordPositions(const std::array<TSortInfoRec, kLinePositions>& pos, int32_t lo, int32_t hi,
                        TConcordEntryRec& rec);

class TConcordBufferProcessor : public TBufferProcessor {
 public:
  TConcordBufferProcessor(T_WholeConcordHolder* aCVHolder, bool aIsFirstFile,
                          TConcordShowIndividualProgress aConcordShowIndividualProgress,
                          rt::TSearchWordItems* Asearchworditems, rt::TContextWordItems* aContextWordItems,
                          rt::TExclusionWordItems* aExclusionWordItems,
                          rt::TTagContextWordItems* aTagContextWordItems,
                          rt::TSearchAndDoEngine* aSearchAndDoEngine, uint8_t AlistType,
                          bool aRequiringPrecomposedCharacters, bool ADoingSWsOneAtATime, bool aEncrypted,
                          rt::T1LongintList* aJumplist, std::u16string aFullFilename, int32_t aZipnum,
                          double ATextualDateAndTime, double AFileDate, TTextTagHandler* aTextTagHandler,
                          const TConcordSearchOptions& aOptions, THitSink& aSink);
  ~TConcordBufferProcessor() override;

  // ---- the buffer processor's operations ----
  void HandleTextStatsAtEndOfBuffer(int chunk_1based, int total_chunks) override;
  int SetupTheBuffer() override;
  bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override;

  // ---- engine callbacks ----
  bool DoSearchFound(rt::TSearchAndDoEngine& Sender, const rt::TSearchFound_Rec& SearchFound);
  void DoWordCount(rt::TSearchAndDoEngine& Sender, const rt::TSearchStatsRec& Word_count);
  bool DoContextWordFound(rt::TSearchAndDoEngine& Sender, const rt::TSearchFound_Rec& ContextWordFound);
  bool DoTagContextWordFound(rt::TSearchAndDoEngine& Sender, const rt::TSearchFound_Rec& TagContextWordFound);
  bool DoExclusionWordFound(rt::TSearchAndDoEngine& Sender, const rt::TSearchFound_Rec& ExclusionWordFound);

  void UnicodeMatchTo(uint8_t NewFormat);
  void SetCharactersToSaveOnDisk(int32_t n);
  void SetHitsStructureNumber(int kind, int32_t count, int32_t value);

  // Re-capture: the line to read again (set before ReadAndProcess with a
  // negative text number); true once it was captured.
  TConcordEntryRec* fKnownConcordEntryPtr = nullptr;
  bool KnownLineCaptured() const { return known_captured_; }

  // Words of the text read so far (all chunks).
  int64_t TextWords() const { return text_words_; }

  // ---- fields ----
  bool Checking_avoid_hits_within_X_chars = false;
  bool DoingSWsOneAtATime = false;
  std::vector<uint16_t> ftemp_wchar_kinds;
  int32_t allowed_last_word_gap = -1;
  int32_t last_hit_word_num = -1000;
  int32_t fCurrent_filenum = 0;
  TConcordShowIndividualProgress fConcordShowIndividualProgress;
  rt::TSearchFoundList fContextWordDetails;
  TColloc_span context_spans;
  TColloc_span colloc_spans;
  TColloc_span exclusion_window;
  bool fRequiring_all_context_words = false;
  bool fRequiringExactPosition = false;
  bool fCanUserFilter = false;
  bool fRandomising = false;
  bool fExclusionWordFound = false, fTagContextWordFound = false, fAContextWordFound = false,
       fEnoughContextWordsFound = false;
  bool fSkipPunctuation = false;
  rt::TTagContextWordItems* fTagContextWordItems;
  rt::TContextWordItems* fContextWordItems;
  rt::TExclusionWordItems* fExclusionWordItems;
  rt::TSearchWordItems* fSearchWordItems;
  std::unique_ptr<rt::TAdditionalSearchAndDoEngine> fContextEngine, fExclusionEngine;
  rt::TSearchAndDoEngine* fSearchAndDoEngine;
  int32_t fCharactersToSaveonDisk = 0;
  int32_t fCurrent_tag_context_sw_nearness = 0;
  int32_t fCurrent_tag_context_Ptrpos = 0;
  int32_t fRandomRange = 0;
  std::array<TSortInfoRec, kLinePositions> fTempSortPositionsArray{};
  std::u16string fCurrent_tagfile_tag_Context;

 private:
  friend class TContextTests;
  TConcordanceList* List() const;
  // The word number of the last line added (of its own search word while
  // the search words are kept apart).
  int32_t& LastHitWordNum(int32_t sw);
  // Steps of the hit pipeline; false drops the line.
  void CaptureLine(const rt::TSearchFound_Rec& hit, TConcordEntryRec& rec, int32_t& extra_gap);
  bool ContextTestsPassed(TConcordEntryRec& rec);
  bool TagsPassed(TConcordEntryRec& rec);
  int32_t FindTagContext(const TConcordEntryRec& rec);
  bool UserFilterKeeps(const TConcordEntryRec& rec);
  // What the search sets in a line that the sink keeps whole: its search
  // word and date, the search word's span, the context words' tags.
  void FinishKeptLine(TConcordEntryRec& rec, int32_t sw) const;
  // The gap rule between search words: removes the hits of the search word
  // just searched (from sw_first on) that follow within the gap a hit of an
  // earlier search word, taken in this chunk (from chunk_first) or in an
  // earlier chunk of the text (the last of them at `earlier_chunks_last`;
  // negative: none). The hits removed keep counting towards the limit.
  void DropCloseHitsOfLaterSearchWord(int32_t chunk_first, int32_t sw_first, int32_t earlier_chunks_last);
  // The word number of the last hit kept of the search words before sw in
  // the text's earlier chunks (-1000: none).
  int32_t LastKeptBefore(int32_t sw) const;
  // The gap rule: whether a hit at word_num follows the last hit taken (of
  // its search word) within the gap.
  bool TooCloseToLastHit(int32_t word_num, int32_t sw);
  // The tests of a hit's line that can drop it: exclusion words, and context
  // words (the run's, or the search word's own).
  bool ExclusionTestApplies() const;
  bool ContextTestApplies(int32_t sw) const;
  // A hit on its way to the sink, and the steps it passes (kHitSteps).
  struct THitOnItsWay;
  struct THitStep;
  static const THitStep kHitSteps[];
  bool ContextStep(THitOnItsWay& h);
  bool ContextStepApplies(int32_t sw) const;
  bool TagStep(THitOnItsWay& h);
  bool TagStepApplies(int32_t sw) const;
  bool GapStep(THitOnItsWay& h);
  bool GapStepApplies(int32_t sw) const;
  bool UserFilterStep(THitOnItsWay& h);
  bool UserFilterStepApplies(int32_t sw) const;
  bool JumpStep(THitOnItsWay& h);
  bool JumpStepApplies(int32_t sw) const;
  // Whether a hit of search word sw must be captured as a line: the sink
  // keeps something of it, or a step that reads it applies.
  bool LineWantedFor(int32_t sw) const;
  // Takes a hit (its line when captured) into the sink, within the limits
  // per search word.
  bool TakeHit(int32_t word_num, int32_t sw, TConcordEntryRec* line);
  // Counts a hit of search word `sw` at `word_num` in the sink: false when
  // `sw` is none or its limit of hits is passed.
  bool CountedWithinLimit(int32_t word_num, int32_t sw);
  // Words counted in the searched buffer.
  int64_t ChunkWordCount() const;
  // Byte position in the file of character i of the searched buffer.
  int64_t BufferBytePosition(int64_t i) const;
  // Searches the chunk alone (a text's only chunk, a line read again).
  void SearchTheChunkAlone();
  // Keeps the end of the searched buffer for the next chunk.
  void CarryTheEndOver();
  // Before a search of the buffer: the lines whose units are still open
  // wait for them to end; the search's own lines follow them.
  void LinesWaitForTheirUnits();
  // The least unit of a kind that lines of earlier searches wait for.
  int64_t LeastUnitWaiting(int kind) const;
  void RecaptureKnownLine();
  // A run squeezed as it is carried over, followed for the search words
  // whose match of it reads what the squeeze leaves out (a literal between
  // two stars, "*gatt*", alone, in a phrase or beside punctuation): per
  // search word, its pattern's states over the run's characters read so far
  // (null for the others). Once the run has ended, the search matches the
  // pattern over the run as those states say.
  struct TSqueezedRun {
    std::vector<std::unique_ptr<rt::TWordRunMatcher>> matchers;
    // Once it ended: its first and last characters in the text, and where
    // it lies in the searched buffer.
    int64_t first_char = 0, last_char = 0;
    int64_t from = 0, to = 0;
  };
  // Starts following the run from `run` to the end of the searched buffer,
  // squeezed as it is carried over, when a search word needs it.
  void FollowSqueezedRun(int64_t run);
  // Before a buffer's search: reads on the run followed, ends it where its
  // word characters do, and finds the ended runs in the buffer.
  void ReadOnTheSqueezedRun();
  // The ended runs in the searched buffer with what search word sw's
  // pattern makes of each (none when the pattern reads only their ends).
  rt::TSqueezedRunMatches SqueezedRunMatches(int32_t sw) const;
  // The characters a run of word characters cut by a buffer's end keeps of
  // its start and of its end when it is carried over (see CarryTheEndOver).
  int64_t RunEndsKept();
  // The most runs of word characters a hit of any search word spans.
  int32_t RunsAHitSpans();
  // The pieces of the searched buffer's [a, b) that its carried end keeps:
  // all of it but the middle of each stretch of characters that only
  // separate words (Droppable) longer than three times RunEndsKept(): no
  // hit starts in it, a search word's gap steps over it whole, it holds no
  // word or unit end to count, and a line holds less of it than the ends
  // kept. Squeezed only at or after `keep_from`. Calls piece(x, y) for each
  // piece in the order of the buffer; answers their total length.
  template <class Piece>
  int64_t KeptPieces(int64_t a, int64_t b, int64_t keep_from, Piece&& piece);
  // Whether character i of the searched buffer only separates words: a
  // blank, a line end, another space or control character, a blanked tag's
  // character, punctuation when the search skips it; never a word
  // character, a kept tag's, a text marker or a search word's literal.
  bool Droppable(int64_t i);
  // Whether `c` stands as a literal in a search word where it may stand
  // away from any word: with nothing but stars before it in its word
  // ("(*", "*,", "the <"), so that a hit or a part of one may stand on it
  // among separators (one after a letter or another literal, "walks,",
  // stands beside a word or that literal).
  bool IsLiteral(char16_t c);
  // The place in the text (counted in characters) of character i of the
  // searched buffer.
  int64_t TextCharacter(int64_t i) const;
  // Where search word sw's search of the buffer starts: at the first
  // character whose hits are taken here, or further on where a hit the
  // search handed over before it ends (the search of the text read whole
  // goes on from there, so no hit starts inside the one before).
  size_t SearchStart(int32_t sw) const;
  // The hit with its length in the text: a hit over a squeezed run is longer
  // than its stretch of the searched buffer.
  const rt::TSearchFound_Rec& WithTextLength(const rt::TSearchFound_Rec& hit,
                                             rt::TSearchFound_Rec& copy) const;

  T_WholeConcordHolder* holder_;
  std::mt19937 rng_;
  // Yields while a chunk's hits are taken; a stop ends the chunk's search.
  rt::TPacedYield search_pace_{2, 16};
  rt::TLibraryRec filter_;
  std::vector<char16_t> line_buf_;
  // The texts of the lines captured, sharing what overlapping lines have in
  // common (a line is kept there once it is added to the list; a dropped
  // candidate's text is taken back by the next capture); buffer_number_
  // tells the searched buffers apart.
  TConcLineStore line_store_;
  uint64_t buffer_number_ = 0;
  std::vector<char16_t> stretch_;
  std::vector<uint16_t> tag_kinds_;  // a line's stretch with its kept tags marked
  bool colour_flag_ = false;
  bool known_captured_ = false;
  // The searched buffer: the chunk, or the end of the previous chunk carried
  // over in front of it, so that a line near a chunk's edge has its context
  // on both sides. Hits are taken from [accept_from_, accept_to_); those
  // nearer than a line to the end of a chunk that is not the last, or to a
  // run of word characters its end cuts, wait for the next buffer. A long
  // run in the carried end is squeezed (CarryTheEndOver).
  char16_t* buf_text_ = nullptr;
  uint16_t* buf_kinds_ = nullptr;
  int64_t buf_len_ = 0;
  int64_t carried_ = 0;
  int64_t accept_from_ = 0, accept_to_ = 0;
  std::u16string comb_text_, carry_text_;
  std::vector<uint16_t> comb_kinds_, carry_kinds_;
  std::vector<int64_t> comb_bytes_, carry_bytes_;
  int64_t carry_accept_from_ = 0;
  // The carried end starts inside a token whose word was counted before it.
  bool carry_in_token_ = false;
  int last_chunk_ = -1;
  TTextBefore before_;  // the text before the searched buffer
  int64_t text_words_ = 0;
  bool chunk_counted_ = false;
  int64_t chunk_words_ = 0;
  // Structure-unit numbering, per kind of unit (1..4): whether lines wait
  // for a unit's end; the first line of the search in progress whose unit
  // has not ended; and the lines of earlier searches (earlier search words,
  // earlier buffers) whose unit was still open at their buffer's end, as
  // ranges [from, to) of rows, each in the order of the text.
  bool enabled_[5] = {};
  int32_t first_unnumbered_[5] = {};
  std::vector<std::pair<int32_t, int32_t>> waiting_[5];
  // The least unit of each kind that lines of earlier searches wait for.
  int64_t waiting_least_[5] = {};
  // The gap rule's word numbers per search word, carried from one chunk of
  // the text to the next so that the rule keeps the lines the text read
  // whole keeps: the last hit taken of each search word (the rule within a
  // search word), and the last of its hits still kept once the rule between
  // search words has removed its own (the rule between search words).
  std::vector<int32_t> last_hit_of_sw_;
  std::vector<int32_t> last_kept_of_sw_;
  // Per search word, the place in the text (in characters) where the last
  // hit that its search handed over in this text ends (-1: none yet): a
  // hit before the hits that wait for the next buffer, whether or not its
  // line was taken.
  std::vector<int64_t> hit_end_of_sw_;
  // The caller's options and the sink the hits go to; whether hits once
  // taken can be removed again (the gap rule between the hits of different
  // search words).
  const TConcordSearchOptions options_;
  THitSink* sink_;
  bool hits_removable_ = false;
  // The place in the text of each carried character, and of the chunk's
  // first; whether the carried end had a run squeezed (its characters are
  // then no longer one after the other in the text).
  std::vector<int64_t> comb_chars_, carry_chars_;
  int64_t chunk_first_char_ = 0;
  bool comb_squeezed_ = false, carry_squeezed_ = false;
  int64_t run_ends_kept_ = 0;
  std::vector<char16_t> literals_;  // the search words' literals (IsLiteral)
  bool literals_made_ = false;
  int32_t runs_a_hit_spans_ = 0;
  // The squeezed run followed over the chunks, and those that ended, in the
  // order of the text, until the buffer that takes their hits is searched.
  std::unique_ptr<TSqueezedRun> open_run_;
  std::vector<std::unique_ptr<TSqueezedRun>> ended_runs_;
};

}  // namespace cv
