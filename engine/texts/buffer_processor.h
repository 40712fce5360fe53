// The text buffer processor: reads one chosen text in chunks (from a file or
// a zip entry), detects its format, decodes each chunk to UTF-16, gives every
// character a kind and runs the preparation steps over the whole chunk; a
// chunk that is not the last is then cut back to a break character that no
// tag, marker, entity or other piece a step found goes on across (one the
// chunk's end leaves unfinished goes whole to the next chunk; a word that
// goes on over every such break, however long, is cut at one all the same,
// the readers carrying it into the next chunk; text markers chained over
// every break are cut inside, the next chunk starting inside them; a chunk
// with no such break, other pieces chained over it, is read again twice as
// long, up to kChunkGrowthTimes its size; an excluded pair whose closer
// lies further on in the text is carried into the next chunk instead, the
// chunk free to end inside it). The prepared
// chunk goes to the derived processor (`ProcessAChunkOfFile`), which counts
// it. What a text's chunks give together never depends on the chunks' size.
//
// The character-kind array: one uint16 per character of the chunk plus two
// zero entries. A kind is the CT_CTYPE1 bit set of the character in the
// text's language, or an engine mark:
//   0        no kind (a cut header)
//   8        a character of a word cut because it starts in lower case
//   0x302    a non-letter inside a multi-word unit, counted as a letter
//   0x800    blanked: inside an excluded or ignored tag, rest of an entity
//   0x800+n  a character of keep-list tag n (n = 1 + the tag's index)
//   0x8800   a further character of a text marker
//   0x8800+m the first character of text marker m, 14..21 (0x880F sentence end)
//
// Every chunk knows where each of its characters starts in the file, whatever
// the encoding (`BytePositionOfCharacter`): dispersion, index token positions
// and concordance jumps take byte positions from it.
//
// Calling order: create; repeat { SetupTheBuffer (0: give up); ReadAndProcess;
// on 2 HandleDelayedMidStreamFileConversion } until ReadAndProcess is not 2.
// A conversion is tried once: after it, the text is decoded in memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texts/chosen_files.h"
#include "engine/texts/html_utils.h"
#include "engine/texts/text_ahead_reader.h"
#include "engine/texts/text_decoding.h"
#include "engine/texts/text_prep_settings.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/stream.h"
#include "runtime/paced_yield.h"
#include "settings_store/keelbox_block.h"

namespace cv {

inline constexpr int64_t kChunkBytes = 2097152;
inline constexpr int64_t kChunkCutBackMax = 10000;
// A chunk where no cut keeps every piece whole is read again twice as long,
// up to this many times ChunkBytes (never for a word nor for text markers:
// see CutChunkAtBreak).
inline constexpr int64_t kChunkGrowthTimes = 8;
inline constexpr int32_t kDefaultSpareBufferSize = 10000;
// A chunk is read, decoded and given its kinds in pieces of about this many
// bytes (characters for the kinds), with a paced yield between them.
inline constexpr size_t kChunkPieceBytes = 262144;

// What the buffer processor needs of the computation's holder. The holder
// implements it; TPlainBufferHolder is a self-contained one.
class TBufferHolderLink {
 public:
  virtual ~TBufferHolderLink() = default;
  virtual T1ChosenFileAlteredFields& FileChanges() = 0;
  virtual bool GetUsingUnicode() const = 0;
  virtual void SetUsingUnicode(bool value) = 0;
  virtual uint32_t GetLCID() const = 0;
  // The holder's copy of the text settings.
  virtual const keelbox::TTextsett_rec32& TextSettings() const = 0;
  // The run's text preparation settings.
  virtual const TTextPrepSettings& PrepSettings() const = 0;
  // The conversion options after a question the run answered for all its
  // texts: its later texts read them (the store keeps them for later runs).
  virtual void ConvertOptionsAnswered(uint8_t options) = 0;
  // The report context of the current step, and its text.
  virtual void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) = 0;
  virtual std::u16string CurrentBugReportText() const = 0;
  // The process's entity list (made when empty).
  virtual TEntityRecList& EntityList() = 0;
  virtual void ProgressLongMessage(std::u16string_view text) { (void)text; }
  // Around a question to the user: hide the progress window (false: ask
  // nothing), then show it again.
  virtual bool HideProgressTemporarily() { return true; }
  virtual void RestoreProgress() {}
  // The text just read had its header cut (said once per text).
  virtual void HeaderCut() {}
};

class TPlainBufferHolder : public TBufferHolderLink {
 public:
  TPlainBufferHolder();
  T1ChosenFileAlteredFields& FileChanges() override { return filechanges; }
  bool GetUsingUnicode() const override { return UsingUnicode; }
  void SetUsingUnicode(bool value) override { UsingUnicode = value; }
  uint32_t GetLCID() const override { return text_settings.lang.LanguageId(); }
  const keelbox::TTextsett_rec32& TextSettings() const override { return text_settings; }
  const TTextPrepSettings& PrepSettings() const override { return prep_settings; }
  void ConvertOptionsAnswered(uint8_t options) override { prep_settings.convert_options = options; }
  void SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) override;
  std::u16string CurrentBugReportText() const override;
  TEntityRecList& EntityList() override;

  T1ChosenFileAlteredFields filechanges{};
  bool UsingUnicode = false;
  keelbox::TTextsett_rec32 text_settings{};  // from the store when it is mapped
  TTextPrepSettings prep_settings = TextPrepSettingsFromStore();
  std::u16string bug_caption, bug_routine;
  std::unique_ptr<TEntityRecList> entities;
};

// An error inside a preparation step, carrying the step's report text.
class TPreparationError : public std::runtime_error {
 public:
  explicit TPreparationError(const std::u16string& text);
  std::u16string report;
};

struct TBufferDetailsRec {
  bool HasMediaTags = false;
  bool HasSectionTags = false;
  TSectionStartsList SectionStarts;
  int32_t Arr_OfTextMarkersFound[8] = {};
};

struct TBytesLoadedRec {
  int64_t loaded = 0;
  int64_t allocated = 0;
};

class TBufferProcessor;

// One chunk of raw bytes of a text.
class TMyMemoryStream {
 public:
  TMyMemoryStream(TBufferProcessor* processor, bool whole_lot, int64_t start_reading_from_byte,
                  int32_t spare_buffer_size);
  // Size of the text (or the zip entry) in bytes; false when it cannot be read.
  bool FindCompleteFileSize();
  // Loads the chunk that starts at `get_chunk_from`.
  TBytesLoadedRec BytesLoadedFromAFile(int64_t get_chunk_from);

  TBufferProcessor* BufferProcessor;
  int64_t fMemStartReadingFromByte;
  int64_t fchunks_altogether = 0;
  int64_t fGetChunkFrom = 0;
  int64_t fcomplete_file_size = 0;
  bool the_lot;
  int32_t fSpareBufferSize;
  TBytesLoadedRec GotThisRun;
  int64_t Last_chunk_ended_at = 0;
  std::vector<uint8_t> bytes;  // the chunk, with 12 spare bytes after it
};

class TBufferProcessor {
 public:
  using TOnUnicodeDetermined = std::function<void(uint8_t format)>;
  using TOnUpdateAllFileHandledInfo = std::function<void(bool first_file)>;

  TBufferProcessor(TBufferHolderLink* AWH, bool aIsFirstFile, bool ALanguageWithSpecialCharacters,
                   bool aEncrypted, uint8_t AListType, rt::T1LongintList* aJumpList,
                   std::u16string AFullFilename, int32_t aZipnum, double ATextualDateAndTime,
                   double AFileDate, TTextTagHandler* ATagHandler, TOnUnicodeDetermined AnOnUnicodeDetermined,
                   TOnUpdateAllFileHandledInfo aOnUpdateAllFileHandledInfo);
  virtual ~TBufferProcessor();
  TBufferProcessor(const TBufferProcessor&) = delete;
  TBufferProcessor& operator=(const TBufferProcessor&) = delete;

  // The prepared chunk as a buffer stream: for chunk 0 the 40-byte
  // `filechanges` record, then the text (string-stream form), an int32 count
  // of kinds and the kinds, the 40-byte details record (media and section
  // flags, eight marker counts), the section starts (int32 count; int64 byte
  // position and text each) and the chunk's byte map (int64 chunk start,
  // int32 count, uint32 offsets). Reading checks every count against what
  // remains and changes nothing unless the whole buffer was read.
  virtual bool ReadBufferFromStream(platform::Stream& s, int chunk, int chunks);
  virtual bool SaveBufferToStream(platform::Stream& s, int chunk, int chunks);
  virtual void FilenameChanged() {}
  virtual bool AfterPreProcessing() { return true; }
  virtual void HandleTextStatsAtEndOfBuffer(int chunk_1based, int total_chunks) {
    (void)chunk_1based, (void)total_chunks;
  }
  virtual int SetupTheBuffer();
  virtual bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) {
    (void)filenum, (void)chunknum, (void)chunksToDo;
    return false;
  }

  int ReadAndProcess(int fnum);
  // Converts the text file to UTF-16 on disk (a new file renamed into place,
  // the original kept as a backup), after an optional copy into the folder's
  // temporary sub-folder. False when it could not; the next reading then
  // decodes the text in memory.
  bool HandleDelayedMidStreamFileConversion(TChosenFileDetailsFullRec& d);
  void SetFullFilename(const std::u16string& name);
  bool AnalyseFileSize();

  bool MakeCharacterKinds();
  bool DoPreTagPreProcessing(int a);
  bool PreProcessing(int a);
  bool CutHeader();
  void MarkMultiWordUnits(std::u16string_view tag);
  bool MeetsSelectionCriteria();
  void CutLowerCaseWords();
  void CutUpperCaseWords() {}
  void Capitalise();

  uint16_t* GetWChar_Kinds_Start() { return fwchar_kinds.data(); }
  // Byte position in the file where character `i` of the current chunk
  // starts; `ValidBufferCharacters` (or beyond) gives where the chunk's text ends.
  int64_t BytePositionOfCharacter(int64_t i) const {
    if (offsets_.empty()) return chunk_from_;
    if (i < 0) i = 0;
    const size_t k = std::min(static_cast<size_t>(i), offsets_.size() - 1);
    return chunk_from_ + offsets_[k];
  }
  // The characters of the current chunk (ValidBufferCharacters of them).
  std::u16string_view ChunkText() const {
    return std::u16string_view(StartOfText, static_cast<size_t>(ValidBufferCharacters));
  }
  // The lowest jump position for the current chunk (the first of the jump
  // list, less the chunk's start); chunks that end before it are not counted.
  int64_t LowestJumpTo() const { return lowest_jump_to_; }
  // Byte position in the file where the next chunk starts.
  int64_t LastChunkEndedAt() const { return last_chunk_ended_at_; }
  // Whether the text being read holds an end mark of unit `unit` (1
  // sentence, 2 paragraph, 3 heading, 4 section: markers 15, 17, 19, 21)
  // anywhere, as read whole: in a chunk before, in the current one, or in
  // the text after it as the passes up to the text markers leave it (read
  // on once a text and unit, and only when asked: a chunk with an end mark
  // never asks).
  bool TextHoldsUnitEnd(int unit);
  // Why the last reading or conversion failed, if it did.
  std::u16string LastMessage() const { return last_message_; }

  // Fields (names as the rest of the engine knows them).
  std::vector<uint16_t> fwchar_kinds;
  uint16_t* fWCharKindsEnd = nullptr;
  Ttext_select_W ftext_select_atall_W[15]{};
  Ttext_select_A ftext_select_atall_A[15]{};
  uint8_t fThis_List;
  bool IsFirstFile;
  bool fEncrypted;
  bool fCheckingBetween = false;
  bool fHandlingOnlyPartsOfTexts = false;
  bool fMarking_Text_Elements = false;
  bool file_analysed = false;
  bool fReadTheWholeFile = true;
  bool LanguageWithSpecialCharacters;
  uint32_t fTextSignature = 0;
  std::u16string unic_str;
  int32_t fZipnum;
  int64_t fChunksToDo = 0;
  int64_t fHeaderLengthInChars = 0;
  int32_t ftag_clearing_max = 500;
  std::u16string fFullFilename;
  TTextTagHandler* fTagHandler;
  TOnUnicodeDetermined OnUnicodeDetermined;
  TOnUpdateAllFileHandledInfo fOnUpdateAllFileHandledInfo;
  TBufferHolderLink* WH;
  bool Removing_Punctuation = false;
  char16_t* StartOfText = nullptr;
  TBufferDetailsRec BufferDetailsRec;
  int64_t ValidBufferCharacters = 0;
  int64_t StartReadingFromByte = 0;
  int64_t KnownBytePosition = 0;
  int32_t SpareBufferSize = kDefaultSpareBufferSize;
  rt::T1LongintList* JumpList;
  double FileDate;
  double TextualDateAndTime;
  uint8_t Blank_or_Mark_Ignores = 0;
  bool filename_changed = false;
  bool Retaining_TagFileTags = false;
  bool Retaining_Section_Starts = false;
  bool Cutting_Header = false;
  bool Has_ignoreTags = false;
  bool Removing_unwanted_TagFile_Tags = false;
  bool Translating_Tags = false;
  std::u16string wide_allowables;
  // The chunk's punctuation, listed once as its kinds are made for the
  // preparation passes that look only at punctuation; `punct_listed_` while
  // the list is the current chunk's.
  ::rt::TPunctPositions punct_positions_;
  bool punct_listed_ = false;
  std::u16string End_Of_Header;
  int64_t CurrentStreamSize = 0;
  // Bytes read per chunk (tests lower it to make texts of several chunks).
  int64_t ChunkBytes = kChunkBytes;
  // The chunk being processed ends the text.
  bool ChunkIsLast = true;

 protected:
  int ReadAndProcessAChunk(int i, int fnum, TMyMemoryStream& ms);
  int AllocationDone(int a, bool last_chunk, TMyMemoryStream& ms);
  int DetectTextFormat(TMyMemoryStream& ms);
  int64_t ConvertChunk(TMyMemoryStream& ms, bool at_end);
  // Reads chunk `i` from where the last one ended and prepares it; a chunk
  // the text goes on after is then cut (`*whole` false when `may_grow` and
  // no cut keeps every piece whole: nothing is cut then). With
  // `shorter`, a chunk whose end leaves a line's cut undecided, where more
  // than `*shorter` bytes lie before that line, is not cut either: `*whole`
  // is false and `*shorter` those bytes.
  int PrepareAChunk(int i, TMyMemoryStream& ms, bool may_grow, bool* whole, int64_t* shorter = nullptr);
  // Ends a prepared chunk the text goes on after at a break that no piece
  // told to the cut guard goes on across (see TChunkCutGuard); a word that
  // goes on over every such place is cut inside, the readers carrying it,
  // and so are text markers, the next chunk starting inside them.
  // False, the chunk left as it is, when `may_grow` and only a cut inside
  // another piece is left.
  bool CutChunkAtBreak(TMyMemoryStream& ms, bool may_grow);
  // Whether `what` occurs in the text after the current chunk (beginning,
  // maybe, in its last characters) as the passes before exclude tag
  // `before_tag` leave it (TChunkCutGuard::FoundAfterChunk). Each text is
  // searched forward once for each `what` and tag, whatever the chunks that
  // ask.
  bool TextAfterChunkHolds(std::u16string_view what, int32_t before_tag);
  // `what` in the text after the chunk as read.
  bool TextAsReadAfterChunkHolds(std::u16string_view what);
  // `what` in the text as read from byte `from` on: its bytes are read and
  // decoded a piece at a time (and upper-cased by `upper_table` when given).
  bool TextAsReadHolds(std::u16string_view what, int64_t from, const char16_t* upper_table = nullptr);
  // The key of a search of the upper-cased text in the looked-ahead list.
  static constexpr int32_t kTextUpperCased = TChunkCutGuard::kTextAsRead - 1;
  // Whether the text as read holds a sentence end from byte `from` on (a
  // stop not followed, past tags and non-letters, by a small letter): read
  // and decoded a piece at a time; searched forward once a text.
  bool SentenceEndAsReadFrom(int64_t from);
  static constexpr int32_t kSentenceEnds = kTextUpperCased - 1;
  // The key of a search of the text as the selection within texts leaves
  // it, upper-cased (a header's end), in the looked-ahead list.
  static constexpr int32_t kSelectedUpperCased = kSentenceEnds - 1;
  // `what` (upper-cased by `upper_table`) in the upper-cased text after the
  // chunk as the selection within texts leaves it (where the chunk's
  // header end is looked for).
  bool TextAsSelectedAfterChunkHolds(std::u16string_view what, const char16_t* upper_table);
  // Whether the text as read holds a boundary of context `c` (an end
  // boundary, as the selection within texts finds one) from byte `from` on.
  bool SelectionBoundaryAsReadFrom(const Ttext_select_W& c, int64_t from);
  // Decides a stop whose look-ahead (over tags of up to `tag_max`
  // characters and non-letters to the first letter) goes on from byte
  // `from` past the chunk: the text as read from there is decoded a piece
  // at a time, the look-ahead going on from where each piece leaves it.
  // 1 a sentence end, 0 none, -1 when the text cannot be read.
  // With `on_the_way`, `from` is known to lie outside every tag, so that a
  // look-ahead begun earlier that went on over it gives the answer.
  int StopDecidedAsReadFrom(int64_t from, int32_t tag_max, bool on_the_way);
  // The key of the passes before the sentence ends (the selection within
  // texts, the sentence-start marker) for PrepareStretch.
  static constexpr int32_t kStopsAsPrepared = kSelectedUpperCased - 1;
  // Decides a stop of the current chunk whose look-ahead goes on from
  // character `at` (outside every tag) as the passes before the sentence
  // ends leave the text from there: they are run again over the text from
  // shortly before `at`, a stretch at a time, each starting inside what the
  // text is inside there, the look-ahead going on over each up to the
  // first place the passes leave unsure. 1 a sentence end, 0 none, -1 when
  // the text cannot be read.
  int StopDecidedAsPreparedFrom(int64_t at, int32_t tag_max);
  // The same over `text` (the current chunk, or a stretch after it), whose
  // passes tell `guard` and whose character i starts at byte `byte_of(i)`.
  int StopDecidedAsPreparedIn(const char16_t* text, const TChunkCutGuard& guard,
                              const std::function<int64_t(int64_t)>& byte_of, int64_t at, int32_t tag_max);
  // The key of the passes up to the text markers (the selection within
  // texts, the markers and sentence ends) for PrepareStretch.
  static constexpr int32_t kUnitEndsAsPrepared = kStopsAsPrepared - 1;
  // Whether the text after the current chunk, as the passes up to the text
  // markers leave it, holds an end mark of unit `unit` (see TextHoldsUnitEnd):
  // those passes are run over it from the chunk's end, a stretch at a time,
  // starting inside what the next chunk would start inside, as far as it
  // must be read to tell.
  bool UnitEndAsPreparedAfterChunk(int unit);
  // `what` in the text after the chunk as the selection within texts and
  // the exclude tags before `before_tag` leave it: those passes are run over
  // the text from the chunk's end, as far as it must be read to tell,
  // starting inside what the chunk's end is inside.
  // `found` is where it begins, -1 for nowhere.
  bool TextAsPreparedAfterChunkHolds(std::u16string_view what, int32_t before_tag, int64_t& found);
  // True when the next chunk may start at s[m]: no word, number or entity
  // goes on across it.
  bool CutBeforeIsSafe(const char16_t* s, int64_t m) const;
  // Lists the chunk's break characters before the preparation changes any.
  void MarkBreaks();
  // Notes, after the preparation, which characters from `from` on the word
  // scanner takes into a token.
  void MarkTokens(int64_t from);
  // True when a chunk ending before character `c` leaves the words as they
  // are in the text read whole (MarkTokens from c - 1 or before first).
  bool CutKeepsWords(int64_t c) const;
  // True when a pass judges character `i` with the character after it (an
  // allowed character, punctuation after a letter or digit).
  bool JudgedWithTheNext(int64_t i) const;
  // The longest piece a look-ahead reads of the text after the chunk at
  // once (but where it can judge nothing of a piece, which it reads longer):
  // no longer than a chunk, nor than the pieces the reader keeps.
  int64_t AheadPieceBytes() const {
    return std::clamp<int64_t>(ChunkBytes, 4096, TTextAheadReader::kKeptBytes);
  }
  // The entities of an HTML text, loaded at its first chunk.
  const TEntityRecList& LoadedEntities();
  void Step(std::u16string_view caption, std::u16string_view routine);
  [[noreturn]] void RaiseWithReport(const std::exception* e);
  // The text's bytes, from its file or zip entry; null with a message when
  // they cannot be read.
  virtual std::unique_ptr<TTextByteSource> OpenSource(std::u16string* message);
  bool IsEnciphered() const;

  friend class TMyMemoryStream;

 private:
  bool conversion_tried_ = false;
  int64_t lowest_jump_to_ = 0;
  int64_t last_chunk_ended_at_ = 0;
  std::u16string last_message_;
  // Yields while a chunk is read and prepared: a 2 MB chunk takes too long
  // for one step. A stop takes effect when the chunk is prepared.
  rt::TPacedYield pace_{rt::kPacedYieldNeverStops, 1};
  std::unique_ptr<TTextByteSource> source_;
  std::unique_ptr<TTextDecoder> decoder_;
  // Reads the text after the chunk for every look-ahead; started once the
  // text's format is known.
  TTextAheadReader ahead_;
  void StartReadingAhead();
  std::vector<uint32_t> offsets_;  // per character, from fGetChunkFrom; one more for the end
  TChunkCutGuard cut_guard_;
  // What the look-ahead found: searched for from byte `from`, `what` first
  // starts at byte `found` (-1: nowhere up to the text's end).
  struct TLookedAhead {
    std::u16string what;
    int32_t before_tag = TChunkCutGuard::kTextAsRead;
    int64_t from = 0, found = -1;
  };
  std::vector<TLookedAhead> looked_ahead_;
  // Stops decided by the text after the chunk: the look-ahead went on from
  // byte `from` with tags of up to `tag_max` characters.
  struct TStopDecided {
    int64_t from = 0, decided = 0;  // where it began, where its letter is
    int32_t tag_max = 0;
    int ends = 0;
  };
  std::vector<TStopDecided> stops_decided_;
  // Stops decided as the passes before the sentence ends leave the text
  // after the look-ahead's place (`from`).
  std::vector<TStopDecided> stops_prepared_;
  // Per unit (1..4 at 0..3), for the text being read: an end mark was seen
  // in a chunk before the current one; and what the text after a chunk
  // was found to hold (-1 not looked, 0 no end mark, 1 one), which answers
  // for every later chunk that asks (one asks only while none was seen).
  bool unit_end_before_[4] = {};
  int8_t unit_end_ahead_[4] = {-1, -1, -1, -1};
  // Engine kinds of characters of languages with special characters
  // (joiners), over the CT_CTYPE1 kinds of `n` characters.
  void MarkSpecialCharacterKinds(const char16_t* text, uint16_t* kinds, size_t n) const;
  // A stretch of the text after the chunk, read by a look-ahead, its own
  // to change.
  using TStretchRead = TAheadPiece;
  // Runs over stretch `st` (read from byte `from`) the passes that come
  // before what a look-ahead of key `key` looks for (see
  // TextAsPreparedAfterChunkHolds, kStopsAsPrepared and
  // kUnitEndsAsPrepared), `guard` carried into the stretch: reset for it and
  // told of their pieces. Their own counts stay as they were; the text
  // markers found go to `marks_found` (eight counts, markers 14..21).
  void PrepareStretch(TStretchRead& st, int64_t from, int32_t key, TChunkCutGuard& guard,
                      int32_t* marks_found = nullptr);
  // A look-ahead's walk over the text after a place as the passes before
  // what it looks for leave it (see PrepareStretch), a stretch at a time:
  // each stretch is read through the reader of the text after the chunk
  // and starts inside what the text is inside there; the next starts where
  // a chunk could, at or before the place the look-ahead reached in the
  // last, or, with none within reach, the last is read again twice as long
  // (a TAheadWalk, which always moves on and ends at a stop).
  // Memory grows with the longest piece the passes leave open, not with
  // the text.
  class TPreparedWalk {
   public:
    // From byte `from`, inside what `carried` says, for a look-ahead of key
    // `key`; stretches of `span` bytes, each one after a move twice as long
    // as the last up to `longest` (`span` again when that is `span`).
    TPreparedWalk(TBufferProcessor& processor, int32_t key, int64_t from, const TChunkCarry& carried,
                  int64_t span, int64_t longest)
        : p_(processor), key_(key), walk_(processor.ahead_, from, span, longest, true), carried_(carried) {
      walk_.Growing();
    }
    int64_t From() const { return walk_.At(); }
    // Reads the stretch at the walk's place and runs the passes over it
    // (`marks_found` as PrepareStretch): false when it cannot be read, or
    // a stop was asked for.
    bool Prepared(int32_t* marks_found = nullptr);
    // How far what the passes did is sure: the stretch's end where the text
    // ends, else the first piece they leave open (see
    // TChunkCutGuard::FirstOpen), short of the last characters, which the
    // next stretch reads again with what follows them.
    int64_t Decided(bool counting_whole = true) const;
    // The next stretch starts at the latest place at or before character
    // `upto` where a chunk could: answers that place, 0 when there is none
    // within reach and the stretch is read again longer.
    int64_t On(int64_t upto);
    TStretchRead st;
    TChunkCutGuard guard;  // as the passes over the stretch left it

   private:
    TBufferProcessor& p_;
    int32_t key_;
    TAheadWalk walk_;  // where the stretches start and how long they are
    TChunkCarry carried_;
  };
  // Where a look-ahead's next stretch may start over a chunk or a stretch
  // whose passes told `guard`: the latest place from `upto` back
  // to kChunkCutBackMax before it where a chunk could start (no piece of the
  // passes, a tag, a mark, a context's text, a line start's cut, goes on
  // across it; it starts a byte place, character i starting at byte
  // `byte_of(i)`); -1 for none, when the stretch is read longer. `guard` is
  // left as it is.
  static int64_t StretchStartAtOrBefore(const TChunkCutGuard& guard,
                                        const std::function<int64_t(int64_t)>& byte_of, int64_t upto);
  // The search of `what` of kind `key` whose answer holds at `from` (set in
  // `answer`), else the place of the one to do again (the list's size for
  // a new one).
  size_t LookedAhead(std::u16string_view what, int32_t key, int64_t from, std::optional<bool>& answer) const;
  // The entry at `index` (appended at the list's size), begun at `from`
  // with nothing found yet.
  TLookedAhead& LookAheadBegun(size_t index, std::u16string_view what, int32_t key, int64_t from);
  // Per character of the chunk's last stretch: 3 control, 2 blank, 1 no word across it, 0 none.
  std::vector<uint8_t> breaks_;
  // Per character of the chunk from `in_token_from_` on: the word scanner
  // takes it into a token.
  std::vector<uint8_t> in_token_;
  int64_t in_token_from_ = 0;
  // The kind, as CutLowerCaseWords left it, of the character before the
  // chunk (a blank's before the text).
  uint16_t lower_case_left_ = 0x0008;
  // The character before the chunk and its kind as the passes of the chunk
  // before left them: the middle-character passes judge the chunk's first
  // character with it (none before the text).
  rt::TCharBefore chunk_before_{};
  int64_t chunk_from_ = 0;
  uint32_t bom_length_ = 0;
  // Bytes read for the current chunk: ChunkBytes, or more when a chunk grew.
  int64_t chunk_bytes_ = kChunkBytes;
  // The most bytes read at once for a chunk (see LargestChunkRead).
  int64_t largest_chunk_read_ = 0;
  // The current chunk's header was cut.
  bool header_cut_ = false;
  // The header end alternative the header runs on to past the chunk (-1:
  // none): going on past the chunk being prepared, and carried into the
  // chunk read now from the one before it.
  int header_going_on_ = -1;
  int header_goes_on_ = -1;

 public:
  // The yields made between the pieces of the chunks read so far.
  int64_t PacedYields() const { return pace_.Yields(); }
  // The bytes the look-aheads decoded for the text being read so far.
  int64_t BytesReadAhead() const { return ahead_.BytesDecoded(); }
  // The most bytes read at once for a chunk of the text so far.
  int64_t LargestChunkRead() const { return largest_chunk_read_; }
};

}  // namespace cv
