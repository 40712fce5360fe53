#include "engine/concordance/conc_search.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/concordance/conc_plot.h"
#include "engine/concordance/concord_holder.h"
#include "engine/concordance/concord_list.h"
#include "engine/concordance/line_capture.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/char_kinds.h"
#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/search_stats_counter.h"
#include "runtime/word_scanner.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// Colours of tags that are not tag-file tags (text, background).
constexpr int32_t kDefaultTagTextColour = 0x808080;
constexpr int32_t kDefaultTagBackgroundColour = 0xFFFFFF;

// The processor whose structure-unit hooks are installed.
TConcordBufferProcessor* g_running = nullptr;

bool LogOn() { return rt::LoggingSwitch(); }

// Whether kinds[0 .. n) holds `kind`, sixteen kinds at a time.
bool HoldsKind(const uint16_t* kinds, int32_t n, uint16_t kind) {
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    bool any = false;
    for (int32_t j = 0; j < 16; ++j) any |= kinds[i + j] == kind;
    if (any) return true;
  }
  for (; i < n; ++i)
    if (kinds[i] == kind) return true;
  return false;
}

using rt::Log;

}  // namespace

TSearchStatsRec LineStats(const rt::TSearchStatsRec& hit, const TTextBefore& before) {
  TSearchStatsRec x{};
  x.words_in_chunk = hit.words;
  for (int u = 0; u < 4; ++u) {
    x.unit_numbers[u] = static_cast<int32_t>(before.units[u] + hit.units[u]);
    // A unit that no marker of the buffer began started before the buffer.
    const int64_t start =
        hit.units[u] > 0 ? before.words + hit.unit_start_words[u] : before.unit_start_words[u];
    x.places[u] = static_cast<int32_t>(before.words + hit.words - start + 1);
  }
  x.hit_words = hit.hit_words;
  return x;
}

// ---------------------------------------------------------------------------
// Word positions.

void BuildWordPositions(const uint16_t* kinds, int32_t len, int32_t midpoint, int32_t hit_characters,
                        int32_t extra_gap, int32_t conc_line_chars, int32_t lo, int32_t hi,
                        bool hit_starts_with_tag_kept, std::array<TSortInfoRec, kLinePositions>& out) {
  lo = std::clamp(lo, 0, static_cast<int32_t>(kHitPosition));
  hi = std::clamp(hi, static_cast<int32_t>(kHitPosition), kLinePositions - 1);
  for (int32_t p = 0; p < kLinePositions; ++p)
    out[static_cast<size_t>(p)] = TSortInfoRec{
        static_cast<int16_t>(p < kHitPosition ? -midpoint : conc_line_chars - midpoint), 0, 0, 0};
  if (len <= 0 || midpoint < 0 || midpoint >= len) return;

  // Leftwards: the hit, then L1, L2, ...
  TCaptureScratch sc;
  int32_t n = midpoint;
  uint8_t barrier = 0;
  for (int32_t p = kHitPosition; p >= lo; --p) {
    const int32_t cursor = n;
    int32_t tags = 0;
    int32_t count = CountBackOverWordKinds(kinds, n, tags, sc);
    if (sc.second_tag) {
      // Stopped at a second tag: step back onto the nearer tag's characters.
      while (n < cursor && (kinds[n + 1] & kTagNumberMask) != sc.current_tag) {
        ++n;
        if (count > 0) --count;
        if (tags > 0) --tags;
      }
    }
    TSortInfoRec& r = out[static_cast<size_t>(p)];
    r.Tag_number_1Based = static_cast<uint8_t>(sc.current_tag);
    int32_t first = n + 1 + tags;
    if (p == kHitPosition && hit_starts_with_tag_kept && IsTagKind(kinds[midpoint])) first = n + 1;
    if (p == kHitPosition) first = std::min(first, midpoint);
    r.start_position = static_cast<int16_t>(first - midpoint);
    r.coll_length = static_cast<int16_t>(count);
    r.barrier = barrier;
    if (p == lo || n < 0) break;
    uint8_t at_start = 0;
    barrier = BackwardBoundaryLevel(kinds, n, at_start, sc);
    if (at_start && !IsWordKind(kinds[n])) break;
    if (IsMarkerKind(kinds[n]) || IsTagKind(kinds[n])) break;
  }

  // Rightwards: the hit's length, then R1, R2, ...
  n = midpoint;
  int32_t word_start = midpoint;
  const int32_t hit_end = midpoint + hit_characters - extra_gap;
  for (int32_t p = kHitPosition + 1; p <= hi + 1;) {
    int32_t tags = 0;
    const int32_t before = n;
    CountForwardOverWordKinds(kinds, len, n, tags);
    const int32_t word_end = n;
    auto finish_word = [&](uint8_t level) {
      TSortInfoRec& w = out[static_cast<size_t>(p - 1)];
      int32_t l = word_end - word_start;
      if (p - 1 == kHitPosition && l < 0) l = hit_characters;
      w.coll_length = static_cast<int16_t>(l);
      w.barrier = level;
    };
    if (n >= len || kinds[n] == 0) {
      finish_word(0);
      break;
    }
    uint8_t at_end = 0;
    const uint8_t level = ForwardBoundaryLevel(kinds, len, n, at_end, sc);
    if (at_end || n >= len) {
      finish_word(level);
      break;
    }
    if (n < hit_end && p == kHitPosition + 1) continue;  // the next word is still the hit's
    finish_word(level);
    if (p <= hi) {
      TSortInfoRec& r = out[static_cast<size_t>(p)];
      r.start_position = static_cast<int16_t>(n - midpoint);
      r.Tag_number_1Based = static_cast<uint8_t>(sc.current_tag);
    }
    word_start = n;
    ++p;
    if (n <= before) break;  // no progress
  }
}

void StoreWordPositions(const std::array<TSortInfoRec, kLinePositions>& pos, int32_t lo, int32_t hi,
                        TConcordEntryRec& rec) {
  rec.other_left_collocs.clear();
  rec.other_right_collocs.clear();
  for (int32_t p = 44; p >= lo; --p) rec.other_left_collocs.push_back(pos[static_cast<size_t>(p)]);
  for (int32_t p = 45; p <= 55; ++p) rec.base.fixed_sort_positions[p - 45] = pos[static_cast<size_t>(p)];
  for (int32_t p = 56; p <= hi; ++p) rec.other_right_collocs.push_back(pos[static_cast<size_t>(p)]);
}

// ---------------------------------------------------------------------------
// A hit on its way to the sink, the steps it passes, and the list's lines
// as a sink.

struct TConcordBufferProcessor::THitOnItsWay {
  rt::TSearchAndDoEngine& sender;
  int32_t word_num;
  int32_t sw;
  TConcordEntryRec* line;  // nullptr: not captured
};

// Whether the step reads the hit's line (a hit it applies to is then
// captured as a line, whatever the sink keeps), whether it applies to a hit
// of search word sw, and the step (false drops the hit).
struct TConcordBufferProcessor::THitStep {
  bool reads_line;
  bool (TConcordBufferProcessor::*applies)(int32_t sw) const;
  bool (TConcordBufferProcessor::*run)(THitOnItsWay& h);
};

// In the order a hit meets them. A captured line goes through every step; a
// hit taken without its line only through those that do not read it.
const TConcordBufferProcessor::THitStep TConcordBufferProcessor::kHitSteps[] = {
    // Context and exclusion words are looked for among the line's words.
    {true, &TConcordBufferProcessor::ContextStepApplies, &TConcordBufferProcessor::ContextStep},
    // Tag-file tags mark the line as it is captured; its tag context can
    // drop it.
    {true, &TConcordBufferProcessor::TagStepApplies, &TConcordBufferProcessor::TagStep},
    // The gap rule reads only the hit's word number.
    {false, &TConcordBufferProcessor::GapStepApplies, &TConcordBufferProcessor::GapStep},
    // A user filter reads the line.
    {true, &TConcordBufferProcessor::UserFilterStepApplies, &TConcordBufferProcessor::UserFilterStep},
    // Jump positions change the line taken.
    {true, &TConcordBufferProcessor::JumpStepApplies, &TConcordBufferProcessor::JumpStep},
};

TConcordLineSink::TConcordLineSink(TConcordanceList& list, const rt::TSearchWordItems* categories)
    : THitSink(list.sws_found_counter, list.sw_limit_reached), list_(list), categories_(categories) {}

bool TConcordLineSink::Take(const TConcordHit& hit, TConcordEntryRec* line) {
  if (!line) return false;
  if (line->tag_positions_in_line.Count() > 0) list_.fHasTagFileData = true;
  const int32_t index = list_.Add(TConcordanceEntry::Create(&list_, std::move(*line)));
  if (index >= 0 && categories_) list_.SetACategoryString(index, categories_->TypedInWord(hit.sw_number));
  return index >= 0;
}

int32_t TConcordLineSink::Count() const { return list_.EntryCount(); }

std::optional<int32_t> TConcordLineSink::WordNum(int32_t i) const {
  const TConcordanceEntry* e = list_.Row(i);
  if (!e) return std::nullopt;
  return e->fData.base.word_num;
}

void TConcordLineSink::RemoveFrom(int32_t first, const std::vector<bool>& drop) {
  for (size_t k = 0; k < drop.size(); ++k)
    if (drop[k]) list_.Put(first + static_cast<int32_t>(k), nullptr);
  list_.Pack();
}

TConcordBufferProcessor::TConcordBufferProcessor(
    T_WholeConcordHolder* aCVHolder, bool aIsFirstFile,
    TConcordShowIndividualProgress aConcordShowIndividualProgress, rt::TSearchWordItems* Asearchworditems,
    rt::TContextWordItems* aContextWordItems, rt::TExclusionWordItems* aExclusionWordItems,
    rt::TTagContextWordItems* aTagContextWordItems, rt::TSearchAndDoEngine* aSearchAndDoEngine,
    uint8_t AlistType, bool aRequiringPrecomposedCharacters, bool ADoingSWsOneAtATime, bool aEncrypted,
    rt::T1LongintList* aJumplist, std::u16string aFullFilename, int32_t aZipnum, double ATextualDateAndTime,
    double AFileDate, TTextTagHandler* aTextTagHandler, const TConcordSearchOptions& aOptions,
    THitSink& aSink)
    : TBufferProcessor(aCVHolder, aIsFirstFile, aRequiringPrecomposedCharacters, aEncrypted, AlistType,
                       aJumplist, std::move(aFullFilename), aZipnum, ATextualDateAndTime, AFileDate,
                       aTextTagHandler, nullptr, nullptr),
      DoingSWsOneAtATime(ADoingSWsOneAtATime),
      fConcordShowIndividualProgress(
          aConcordShowIndividualProgress
              ? std::move(aConcordShowIndividualProgress)
              : TConcordShowIndividualProgress([](int32_t, const std::u16string&) {})),
      fTagContextWordItems(aTagContextWordItems),
      fContextWordItems(aContextWordItems),
      fExclusionWordItems(aExclusionWordItems),
      fSearchWordItems(Asearchworditems),
      fSearchAndDoEngine(aSearchAndDoEngine),
      holder_(aCVHolder),
      rng_(aOptions.sampling_seed),
      options_(aOptions),
      sink_(&aSink) {
  OnUnicodeDetermined = [this](uint8_t f) { UnicodeMatchTo(f); };
  // The base calls this as it goes, after this part is gone: only the holder is captured.
  if (holder_)
    fOnUpdateAllFileHandledInfo = [h = holder_](bool first) { h->UpdateAllFileHandledInfo(first); };
  last_hit_word_num = -1000;

  const keelbox::TConcSettingsRec32& settings = options_.settings;
  allowed_last_word_gap = settings.AvoidHitsWithin;
  Checking_avoid_hits_within_X_chars = allowed_last_word_gap >= 0;

  // Structure-unit numbering of the running list.
  g_running = this;
  const int32_t count = List() ? List()->EntryCount() : 0;
  for (int k = 0; k < 5; ++k) {
    enabled_[k] = false;
    first_unnumbered_[k] = count;
  }
  auto hook = [](int kind) {
    return [kind](int32_t units, int32_t value) {
      if (g_running && g_running->enabled_[kind]) g_running->SetHitsStructureNumber(kind, units, value);
    };
  };
  rt::SetUnitEndHooks(rt::TUnitEndHooks{hook(1), hook(2), hook(4), hook(3)});

  fRandomising = options_.randomising;
  fRandomRange = options_.random_range;

  // The user filter library.
  const std::u16string& name = options_.user_filter;
  if (!name.empty() && platform::FileExists(platform::ToUtf8(name)))
    filter_ = rt::FindLibraryFunction(name, "HandleConcordanceLine");
  fCanUserFilter = filter_.function != nullptr && filter_.library != nullptr;
  if (!fCanUserFilter) rt::FreeLibraryRec(filter_);

  SetCharactersToSaveOnDisk(settings.CharactersToSaveOnDisk);
  context_spans = CollocSpan(settings.ContextHorizons[0], settings.ContextHorizons[1]);
  colloc_spans = CollocSpan(settings.CollocHorizons[0], settings.CollocHorizons[1]);
  exclusion_window = settings.exclusion_in_use ? context_spans : TColloc_span{};
  const uint32_t lcid = holder_ ? holder_->GetLCID() : 0x0409;
  if (settings.WithContext) {
    fContextEngine = std::make_unique<rt::TAdditionalSearchAndDoEngine>(lcid);
    fContextEngine->SetContext_exact_gap_required(settings.context_word_position);
  }
  if (settings.exclusion_in_use) fExclusionEngine = std::make_unique<rt::TAdditionalSearchAndDoEngine>(lcid);
}

TConcordBufferProcessor::~TConcordBufferProcessor() {
  if (g_running == this) {
    g_running = nullptr;
    rt::SetUnitEndHooks(rt::TUnitEndHooks{});
  }
  if (fCanUserFilter) rt::FreeLibraryRec(filter_);
}

TConcordanceList* TConcordBufferProcessor::List() const {
  return holder_ ? holder_->ConcordanceList() : nullptr;
}

int32_t& TConcordBufferProcessor::LastHitWordNum(int32_t sw) {
  // Each search word has the rule within a search word to itself, over all
  // the chunks of the text.
  if (sw >= 0 && static_cast<size_t>(sw) < last_hit_of_sw_.size())
    return last_hit_of_sw_[static_cast<size_t>(sw)];
  return last_hit_word_num;
}

int32_t TConcordBufferProcessor::LastKeptBefore(int32_t sw) const {
  int32_t last = -1000;
  for (int32_t j = 0; j < sw && static_cast<size_t>(j) < last_kept_of_sw_.size(); ++j)
    last = std::max(last, last_kept_of_sw_[static_cast<size_t>(j)]);
  return last;
}

void TConcordBufferProcessor::SetCharactersToSaveOnDisk(int32_t n) {
  fCharactersToSaveonDisk = std::max(n, 0);
  ftemp_wchar_kinds.assign(static_cast<size_t>(fCharactersToSaveonDisk) + 2, 0);
}

void TConcordBufferProcessor::HandleTextStatsAtEndOfBuffer(int chunk_1based, int total_chunks) {
  if (LogOn())
    Log("End of buffer " + std::to_string(chunk_1based) + " of " + std::to_string(total_chunks) +
        ": hits so far = " + std::to_string(sink_->Count()));
}

int TConcordBufferProcessor::SetupTheBuffer() {
  const int r = TBufferProcessor::SetupTheBuffer();
  if (fSearchAndDoEngine) fSearchAndDoEngine->ClearChunkTextStats();
  if (fExclusionEngine) fExclusionEngine->ClearChunkTextStats();
  if (fContextEngine) fContextEngine->ClearChunkTextStats();
  if (fSearchWordItems) fSearchWordItems->ClearHits();
  if (!holder_) return r;
  keelbox::TConcordTagHandling& th = holder_->TextSettingsRW().conc_tag_handling;
  Retaining_Section_Starts = (th.tag_treatment == 1 || th.tag_treatment == 3) && fTagHandler &&
                             (fTagHandler->HasSectionTags || fTagHandler->HasMediaTags);
  if (Has_ignoreTags) {
    if (options_.settings.raise_tag_handling && th.tag_treatment == 0) th.tag_treatment = 2;
    if (options_.tags_wanted && options_.settings.raise_tag_handling) th.tag_treatment = 3;
    Blank_or_Mark_Ignores = th.tag_treatment == 0 ? 0 : 1;
  }
  fSkipPunctuation = options_.skip_punctuation;
  Retaining_TagFileTags = false;
  Removing_Punctuation = false;
  return r;
}

int64_t TConcordBufferProcessor::ChunkWordCount() const {
  // The engine's count of the buffer, when a search ran over the whole of
  // it; else the same count over the kinds.
  if (chunk_counted_) return chunk_words_;
  if (!buf_kinds_ || buf_len_ <= 0) return 0;
  rt::TSearchStatsCounter counter(buf_kinds_, static_cast<size_t>(buf_len_), nullptr);
  counter.AdvanceTo(static_cast<size_t>(buf_len_));
  return counter.Stats().words;
}

int64_t TConcordBufferProcessor::BufferBytePosition(int64_t i) const {
  if (i < carried_) return comb_bytes_[static_cast<size_t>(std::max<int64_t>(i, 0))];
  return BytePositionOfCharacter(i - carried_);
}

int64_t TConcordBufferProcessor::TextCharacter(int64_t i) const {
  if (i < carried_) return comb_chars_[static_cast<size_t>(std::max<int64_t>(i, 0))];
  return chunk_first_char_ + (i - carried_);
}

size_t TConcordBufferProcessor::SearchStart(int32_t sw) const {
  const int64_t end = sw >= 0 && static_cast<size_t>(sw) < hit_end_of_sw_.size()
                          ? hit_end_of_sw_[static_cast<size_t>(sw)]
                          : -1;
  int64_t from = accept_from_;
  if (from >= buf_len_ || end <= TextCharacter(from)) return static_cast<size_t>(from);
  // The first character at or after the end: in the carried end (where
  // squeezed stretches leave out places), or in the chunk after it.
  if (end < chunk_first_char_) {
    const auto carried_chars = comb_chars_.begin() + std::min<int64_t>(carried_, comb_chars_.size());
    from = std::lower_bound(comb_chars_.begin(), carried_chars, end) - comb_chars_.begin();
  } else {
    from = carried_ + (end - chunk_first_char_);
  }
  return static_cast<size_t>(std::clamp<int64_t>(from, accept_from_, buf_len_));
}

int32_t TConcordBufferProcessor::RunsAHitSpans() {
  if (runs_a_hit_spans_ == 0) {
    runs_a_hit_spans_ = 1;
    for (int32_t i = 0; fSearchWordItems && i < fSearchWordItems->Count(); ++i)
      if (const rt::TSearchPattern* pattern = fSearchWordItems->Pattern(i))
        for (const rt::TPatternAlternative& a : pattern->Alternatives()) {
          // Each run of letters, digits, "?" and "*" matches one run of word
          // characters of the text at most.
          int32_t runs = 0;
          bool in_run = false;
          for (const rt::TPatternElem& e : a.elems) {
            const bool word = e.op != rt::TPatternElem::kGap && e.op != rt::TPatternElem::kOtherLit;
            runs += word && !in_run;
            in_run = word;
          }
          runs_a_hit_spans_ = std::max(runs_a_hit_spans_, runs);
        }
  }
  return runs_a_hit_spans_;
}

int64_t TConcordBufferProcessor::RunEndsKept() {
  // A line's length, so that the line of a hit before, on or after the run
  // is all of the text; the longest search word, so that whatever a search
  // word matches of the run's start or end is there; and as much again as
  // the hits nearest a buffer's end wait for, so that the squeezed run is
  // longer than that stretch and the buffer where it ends takes its hits.
  if (run_ends_kept_ == 0) {
    size_t longest = 0;
    for (int32_t i = 0; fSearchWordItems && i < fSearchWordItems->Count(); ++i)
      if (const rt::TSearchPattern* pattern = fSearchWordItems->Pattern(i))
        for (const rt::TPatternAlternative& a : pattern->Alternatives())
          longest = std::max(longest, a.elems.size());
    run_ends_kept_ = fCharactersToSaveonDisk + static_cast<int64_t>(longest) + 256;
  }
  return run_ends_kept_;
}

bool TConcordBufferProcessor::Droppable(int64_t i) {
  const uint16_t k = buf_kinds_[i];
  if (k == kKindBlanked || k == kKindKeptBlankRun) return !IsLiteral(buf_text_[i]);
  if (k == 0 || k >= 0x0400 || rt::KindIsWordChar(k)) return false;
  if ((k & platform::C1_PUNCT) && !fSkipPunctuation) return false;
  return !IsLiteral(buf_text_[i]);
}

bool TConcordBufferProcessor::IsLiteral(char16_t c) {
  if (!literals_made_) {
    literals_made_ = true;
    for (int32_t i = 0; fSearchWordItems && i < fSearchWordItems->Count(); ++i)
      if (const rt::TSearchPattern* pattern = fSearchWordItems->Pattern(i))
        for (const rt::TPatternAlternative& a : pattern->Alternatives()) {
          // Only stars, which may match nothing, stand before it in its word.
          bool free = true;
          for (const rt::TPatternElem& e : a.elems) {
            if (e.op == rt::TPatternElem::kOtherLit && free) literals_.push_back(e.ch);
            free = e.op == rt::TPatternElem::kGap || (free && e.op == rt::TPatternElem::kAnyRun);
          }
        }
  }
  return std::find(literals_.begin(), literals_.end(), c) != literals_.end();
}

template <class Piece>
int64_t TConcordBufferProcessor::KeptPieces(int64_t a, int64_t b, int64_t keep_from, Piece&& piece) {
  const int64_t kept = RunEndsKept();
  const uint16_t* k = buf_kinds_;
  int64_t total = 0, from = a;
  for (int64_t i = a; i < b;) {
    if (!Droppable(i)) {
      ++i;
      continue;
    }
    int64_t e = i;
    while (e < b && Droppable(e)) ++e;
    // No token is joined or cut by leaving the middle out: the characters
    // on either side of it join only where all of it goes on a token too (a
    // blanked tag glued to a word does); where some of it does not, the cut
    // starts after the first such character.
    int64_t cut_from = std::max(i + kept, keep_from);
    const int64_t cut_to = e - kept;
    if (cut_to - cut_from > kept && rt::ScanContinuesToken(k[cut_from - 1]) &&
        rt::ScanContinuesToken(k[cut_to]))
      for (int64_t c = cut_from; c < cut_to; ++c)
        if (!rt::ScanContinuesToken(k[c])) {
          cut_from = c + 1;
          break;
        }
    if (cut_to - cut_from > kept) {
      piece(from, cut_from);
      total += cut_from - from;
      from = cut_to;
    }
    i = e;
  }
  piece(from, b);
  return total + b - from;
}

const rt::TSearchFound_Rec& TConcordBufferProcessor::WithTextLength(const rt::TSearchFound_Rec& hit,
                                                                    rt::TSearchFound_Rec& copy) const {
  // Only the carried end holds squeezed runs.
  if (!comb_squeezed_ || hit.hit_char_index >= carried_ || hit.hit_length <= 0) return hit;
  const int64_t last = hit.hit_char_index + static_cast<int64_t>(hit.hit_length) - 1;
  const int64_t length = TextCharacter(last) + 1 - TextCharacter(hit.hit_char_index);
  if (length == hit.hit_length) return hit;
  copy = hit;
  copy.hit_length = static_cast<int32_t>(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
  return copy;
}

void TConcordBufferProcessor::SearchTheChunkAlone() {
  carried_ = 0;
  chunk_first_char_ = 0;
  comb_squeezed_ = false;
  buf_text_ = StartOfText;
  buf_kinds_ = fwchar_kinds.data();
  buf_len_ = ValidBufferCharacters;
  accept_from_ = 0;
  accept_to_ = buf_len_;
}

void TConcordBufferProcessor::CarryTheEndOver() {
  // From a word's first character after a character that is no word, tag or
  // marker, at least a line's length before the hits that wait: counting
  // from there counts that word first, as the whole buffer does.
  const int64_t want = std::max<int64_t>(0, accept_to_ - fCharactersToSaveonDisk - 64);
  const uint16_t* k = buf_kinds_;
  auto starts_here = [&](int64_t i) {
    return i > 0 && rt::KindStartsWord(k[i]) && !rt::KindIsWordChar(k[i - 1]) && !IsTagKind(k[i - 1]) &&
           !IsMarkerKind(k[i - 1]) && !IsTagKind(k[i]) && !IsMarkerKind(k[i]);
  };
  int64_t from = want;
  while (from > 0 && want - from < kChunkCutBackMax && !starts_here(from)) --from;
  // The buffer's start is such a place too: counting begins there.
  if (from > 0 && !starts_here(from)) {
    // None within reach (a long run of digits or punctuation): the start of
    // the word `want` lies in, if it does, however far back, since a place
    // inside a word would count that word twice; a word that fills the
    // buffer is cut where it must be.
    from = want;
    auto inside = [&](int64_t i) { return rt::KindIsWordChar(k[i - 1]) && rt::KindIsWordChar(k[i]); };
    while (from > 0 && inside(from)) --from;
    if (from == 0) from = want;
  }
  rt::TSearchStatsCounter counter(k, static_cast<size_t>(buf_len_), nullptr);
  counter.AdvanceTo(static_cast<size_t>(from));
  const rt::TSearchStatsRec st = counter.Stats();
  for (int u = 0; u < 4; ++u) {
    if (st.units[u] > 0) before_.unit_start_words[u] = before_.words + st.unit_start_words[u];
    before_.units[u] += st.units[u];
  }
  before_.words += st.words;
  // Carried from inside a token (a word longer than the buffer, or joined
  // over a long excluded pair): the next buffer starts with the rest of it,
  // whose word, when the scanner cuts one there, was counted here already
  // (or before this buffer, which began inside it), unless the carry starts
  // among the keep-list tag characters before it or among blanked ones
  // before its start, where no token has begun yet.
  const bool began_in_token = carried_ > 0 && carry_in_token_;
  carry_in_token_ = false;
  if (from > 0 && rt::ScanContinuesToken(k[from - 1]) && rt::ScanContinuesToken(k[from])) {
    int64_t start = from;
    while (start > 0 && rt::ScanContinuesToken(k[start - 1])) --start;
    rt::TScannedToken tok;
    rt::ScanToken(k, buf_len_, start, tok);
    carry_in_token_ =
        (start == 0 && began_in_token) || (tok.start >= 0 && tok.start < from && tok.core_from < from);
  }
  // A run of word characters that the buffer's end cuts (a word longer than
  // a chunk, maybe of megabytes) is carried squeezed: its start and its end
  // as far as read, each as long as anything that reads the run needs (the
  // lines of the hits before, on and after it, the search words' ends),
  // without the characters between, which nothing reads: the search matches
  // the squeezed run as it matches the run, and counts it as one word, as
  // the run is. So the carried end stays short however long the run is.
  int64_t run = buf_len_;
  while (run > from && rt::KindIsWordChar(k[run - 1])) --run;
  const int64_t kept = RunEndsKept();
  const int64_t cut_from = buf_len_ - run > 3 * kept ? run + kept : buf_len_;
  const int64_t cut_to = cut_from < buf_len_ ? buf_len_ - kept : buf_len_;
  // Long stretches of what only separates words are squeezed too (a hit
  // before one may reach over it to a word in the next chunk), after the
  // hits that wait: what comes before them is searched again as it is.
  std::vector<std::pair<int64_t, int64_t>> pieces;
  const int64_t kept_before =
      KeptPieces(from, cut_from, accept_to_, [&](int64_t a, int64_t b) { pieces.emplace_back(a, b); });
  pieces.emplace_back(cut_to, buf_len_);
  const size_t size = static_cast<size_t>(kept_before + buf_len_ - cut_to);
  carry_text_.resize(size);
  carry_kinds_.resize(size);
  carry_bytes_.resize(size);
  carry_chars_.resize(size);
  size_t at = 0;
  for (const auto& [a, b] : pieces)
    for (int64_t i = a; i < b; ++i, ++at) {
      carry_text_[at] = buf_text_[i];
      carry_kinds_[at] = k[i];
      carry_bytes_[at] = BufferBytePosition(i);
      carry_chars_[at] = TextCharacter(i);
    }
  carry_squeezed_ = size > 0 && carry_chars_.back() - carry_chars_.front() != static_cast<int64_t>(size) - 1;
  if (cut_from < buf_len_ && !open_run_) FollowSqueezedRun(run);
  carry_accept_from_ = accept_to_ - from;
}

void TConcordBufferProcessor::FollowSqueezedRun(int64_t run) {
  auto r = std::make_unique<TSqueezedRun>();
  bool any = false;
  for (int32_t i = 0; i < fSearchWordItems->Count(); ++i) {
    const rt::TSearchPattern* pattern = fSearchWordItems->Pattern(i);
    std::unique_ptr<rt::TWordRunMatcher> m;
    if (pattern && rt::MatchReadsRunMiddle(*pattern)) {
      m = std::make_unique<rt::TWordRunMatcher>(*pattern);
      m->Feed(buf_text_ + run, static_cast<size_t>(buf_len_ - run));
      any = true;
    }
    r->matchers.push_back(std::move(m));
  }
  if (any) open_run_ = std::move(r);
}

void TConcordBufferProcessor::ReadOnTheSqueezedRun() {
  // Where the runs whose hits waited for this buffer lie in its carried end.
  const auto carried_chars = comb_chars_.begin() + std::min<int64_t>(carried_, comb_chars_.size());
  for (auto& r : ended_runs_) {
    r->from = std::lower_bound(comb_chars_.begin(), carried_chars, r->first_char) - comb_chars_.begin();
    r->to = std::lower_bound(comb_chars_.begin(), carried_chars, r->last_char) - comb_chars_.begin() + 1;
  }
  if (open_run_) {
    // The buffer goes on from where the last one ended, inside the run.
    int64_t to = carried_;
    while (to < buf_len_ && rt::KindIsWordChar(buf_kinds_[to])) ++to;
    for (const auto& m : open_run_->matchers)
      if (m) m->Feed(buf_text_ + carried_, static_cast<size_t>(to - carried_));
    if (to < buf_len_ || ChunkIsLast) {
      int64_t from = carried_;
      while (from > 0 && rt::KindIsWordChar(buf_kinds_[from - 1])) --from;
      open_run_->from = from;
      open_run_->to = to;
      open_run_->first_char = TextCharacter(from);
      open_run_->last_char = TextCharacter(to - 1);
      ended_runs_.push_back(std::move(open_run_));
    }
  }
}

rt::TSqueezedRunMatches TConcordBufferProcessor::SqueezedRunMatches(int32_t sw) const {
  rt::TSqueezedRunMatches runs;
  for (const auto& r : ended_runs_)
    if (const rt::TWordRunMatcher* m = r->matchers[static_cast<size_t>(sw)].get())
      runs.push_back({static_cast<size_t>(r->from), static_cast<size_t>(r->to), m->RunEnds()});
  return runs;
}

bool TConcordBufferProcessor::ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) {
  (void)chunknum, (void)chunksToDo;
  ++buffer_number_;
  const uint8_t stop = rt::global_panic_state();
  if (stop >= 2) {
    if (LogOn()) Log("**** panic mode = " + std::to_string(stop));
    return false;
  }
  if (filenum < 0) {
    SearchTheChunkAlone();
    if (fKnownConcordEntryPtr) RecaptureKnownLine();
    return true;
  }
  if (!holder_ || !fSearchAndDoEngine || !fSearchWordItems) return true;
  // A chunk that does not follow the last one searched starts afresh.
  if (chunknum != last_chunk_ + 1) {
    carry_text_.clear();
    last_hit_of_sw_.clear();
    last_kept_of_sw_.clear();
    hit_end_of_sw_.clear();
    open_run_.reset();
    ended_runs_.clear();
  }
  last_chunk_ = chunknum;
  if (carry_text_.empty()) {
    // Its places in the text count from its own start: the ends of the
    // hits before it are of no use here.
    SearchTheChunkAlone();
    std::fill(hit_end_of_sw_.begin(), hit_end_of_sw_.end(), -1);
  } else {
    // The combined buffers keep their storage from chunk to chunk: a chunk
    // is copied into memory already in use, not into fresh pages.
    carried_ = static_cast<int64_t>(carry_text_.size());
    // The chunk goes in a piece at a time, with paced yields between.
    const size_t n = static_cast<size_t>(ValidBufferCharacters);
    comb_text_.reserve(carry_text_.size() + n);
    comb_text_.assign(carry_text_);
    comb_kinds_.reserve(carry_kinds_.size() + n + 2);
    comb_kinds_.assign(carry_kinds_.begin(), carry_kinds_.end());
    for (size_t from = 0; from < n; from += kChunkPieceBytes) {
      const size_t k = std::min(kChunkPieceBytes, n - from);
      comb_text_.append(StartOfText + from, k);
      comb_kinds_.insert(comb_kinds_.end(), fwchar_kinds.data() + from, fwchar_kinds.data() + from + k);
      search_pace_.Check();
    }
    comb_kinds_.resize(comb_kinds_.size() + 2, 0);
    comb_bytes_.swap(carry_bytes_);
    comb_chars_.swap(carry_chars_);
    chunk_first_char_ = comb_chars_.back() + 1;
    comb_squeezed_ = carry_squeezed_;
    carry_text_.clear();
    carry_kinds_.clear();
    carry_bytes_.clear();
    carry_chars_.clear();
    buf_text_ = comb_text_.data();
    buf_kinds_ = comb_kinds_.data();
    buf_len_ = static_cast<int64_t>(comb_text_.size());
    accept_from_ = carry_accept_from_;
    accept_to_ = buf_len_;
    if (carry_in_token_) {
      // The rest of a token counted before: a word the scanner cuts from it
      // here is no word of the text.
      int64_t e = 0;
      while (e < buf_len_ && rt::ScanContinuesToken(buf_kinds_[e])) ++e;
      int64_t p = 0;
      rt::TScannedToken tok;
      rt::ScanToken(buf_kinds_, e, p, tok);
      if (tok.start >= 0 && tok.core_to > tok.core_from) --before_.words;
    }
  }
  // Hits nearer than a line to the end of a chunk that is not the last are
  // taken with the next chunk.
  // So are those as near to a run of word characters that the chunk's end
  // cuts: the run may be a word of many chunks, whose hits, and those of
  // phrases that reach it, wait for the buffer where it ends. A phrase may
  // hold long words before it too: the runs of word characters a search
  // word's hit can span before the cut one wait, however long. A chunk that
  // ends among a few separators or punctuation after a run counts that run
  // as cut: a hit over it may go on past the end (a phrase, punctuation).
  if (!ChunkIsLast) {
    const uint16_t* k = buf_kinds_;
    int64_t run = buf_len_;
    int64_t gap = run;
    while (gap > accept_from_ && !rt::KindIsWordChar(k[gap - 1])) --gap;
    // A hit may reach over any separators, tags and punctuation to the
    // next word: the run before them waits, and they are carried, however
    // many, where the carried end squeezes them to half a chunk or less, or
    // sixteen times what it keeps of each end of a squeezed stretch (a
    // stretch that keeps more, of kept tags, text markers or the search
    // words' literals, is left to this chunk).
    if (run - gap <= RunEndsKept() || KeptPieces(gap, buf_len_, gap, [](int64_t, int64_t) {}) <=
                                          std::max<int64_t>(16 * RunEndsKept(), ValidBufferCharacters / 2))
      run = gap;
    while (run > accept_from_ && rt::KindIsWordChar(k[run - 1])) --run;
    if (run < buf_len_)
      for (int32_t r = 1; r < RunsAHitSpans() && run > accept_from_; ++r) {
        while (run > accept_from_ && !rt::KindIsWordChar(k[run - 1])) --run;
        while (run > accept_from_ && rt::KindIsWordChar(k[run - 1])) --run;
      }
    accept_to_ = std::max(accept_from_, run - fCharactersToSaveonDisk - 256);
  }
  ReadOnTheSqueezedRun();
  fCurrent_filenum = holder_->TextsWithSearchWord()->EntryCount() + 1;
  std::array<int32_t, 8> markers{};
  std::copy(std::begin(BufferDetailsRec.Arr_OfTextMarkersFound),
            std::end(BufferDetailsRec.Arr_OfTextMarkersFound), markers.begin());
  fSearchAndDoEngine->SetArrayOfTagsFound(markers);
  fSearchAndDoEngine->SetTextFormat(rt::kTextFormatUnicode);
  fSearchAndDoEngine->PrepareForConcordancing(
      fFullFilename, buf_text_, buf_kinds_, buf_kinds_ + buf_len_ + 1, holder_->FileChanges().altered_value,
      buf_len_, BufferBytePosition(0), holder_->FileChanges().converted_to_unicode != 0, fSkipPunctuation,
      [this](rt::TSearchAndDoEngine& e, const rt::TSearchFound_Rec& f) { return DoSearchFound(e, f); },
      [this](rt::TSearchAndDoEngine& e, const rt::TSearchStatsRec& s) { DoWordCount(e, s); });
  chunk_counted_ = false;
  chunk_words_ = 0;
  const int32_t chunk_first = sink_->Count();
  const int32_t n = fSearchWordItems->Count();
  const int32_t wanted = options_.wanted_per_sw;
  // Search words whose lines are kept apart (the collocates of a whole word
  // list, the key-word plots): the plain words all in one pass, the others
  // one by one below.
  const rt::TPlainWordIndex* at_once = options_.plain_words_at_once;
  hits_removable_ = Checking_avoid_hits_within_X_chars && !at_once;
  // The gap rule's hits of the text's earlier chunks stay; a search word
  // new to the text has none yet.
  last_hit_of_sw_.resize(std::max(last_hit_of_sw_.size(), static_cast<size_t>(std::max(n, 0))), -1000);
  last_kept_of_sw_.resize(last_hit_of_sw_.size(), -1000);
  hit_end_of_sw_.resize(last_hit_of_sw_.size(), -1);
  if (at_once && rt::global_panic_state() == 0) {
    rt::MyYieldProcess();
    fSearchAndDoEngine->ClearChunkTextStats();
    LinesWaitForTheirUnits();
    fSearchAndDoEngine->SearchPlainWordsAndDo(*fSearchWordItems, *at_once);
  }
  // The last hit kept of each search word in this chunk: it joins those of
  // the earlier chunks once every search word has searched the chunk.
  std::vector<int32_t> kept_here(last_kept_of_sw_.size(), -1000);
  for (int32_t i = 0; i < n; ++i) {
    if (rt::global_panic_state() != 0) break;
    if (!fSearchWordItems->ShouldProcess(i) || (at_once && at_once->Indexed(i))) continue;
    fSearchAndDoEngine->SetCurrentSWNumber(i);
    rt::MyYieldProcess();
    if (sink_->Met(i) < wanted) {
      const int32_t sw_first = sink_->Count();
      fSearchAndDoEngine->ClearChunkTextStats();
      LinesWaitForTheirUnits();
      const rt::TSqueezedRunMatches runs = SqueezedRunMatches(i);
      fSearchAndDoEngine->SearchAndDo(*fSearchWordItems, i, &runs, SearchStart(i));
      if (hits_removable_) {
        if (i > 0) DropCloseHitsOfLaterSearchWord(chunk_first, sw_first, LastKeptBefore(i));
        // The last of its hits kept (they come in the order of the text).
        for (int32_t r = sink_->Count() - 1; r >= sw_first; --r)
          if (const std::optional<int32_t> at = sink_->WordNum(r)) {
            kept_here[static_cast<size_t>(i)] = *at;
            break;
          }
      }
      // The hits of this search word stay now.
      sink_->Settle();
    }
  }
  for (size_t i = 0; i < kept_here.size(); ++i)
    if (kept_here[i] >= 0) last_kept_of_sw_[i] = kept_here[i];
  // The runs whose hits wait for the next buffer stay.
  std::erase_if(ended_runs_, [&](const std::unique_ptr<TSqueezedRun>& r) { return r->from < accept_to_; });
  text_words_ = before_.words + ChunkWordCount();
  if (ChunkIsLast)
    carry_text_.clear();
  else
    CarryTheEndOver();
  return true;
}

void TConcordBufferProcessor::DoWordCount(rt::TSearchAndDoEngine& Sender,
                                          const rt::TSearchStatsRec& Word_count) {
  (void)Sender;
  chunk_counted_ = true;
  chunk_words_ = Word_count.words;
  // Units still open at the end of a chunk that is not the last go on in the next.
  if (!ChunkIsLast) return;
  const int kinds[4] = {1, 2, 4, 3};
  const int units[4] = {0, 1, 3, 2};  // sentence, paragraph, section, heading in the record
  for (int j = 0; j < 4; ++j) {
    const int k = kinds[j];
    if (enabled_[k])
      SetHitsStructureNumber(k, Word_count.units[units[j]], Word_count.unit_end_values[units[j]]);
  }
}

void TConcordBufferProcessor::SetHitsStructureNumber(int kind, int32_t count, int32_t value) {
  if (kind < 1 || kind > 4) return;
  enabled_[kind] = false;
  TConcordanceList* list = List();
  if (!list) return;
  // The unit's number and the words at its end in the whole text.
  const int64_t number = before_.units[kind - 1] + count;
  const int64_t end = before_.words + value;
  // A unit can hold every hit of the text (a text without section marks has
  // one section): the walk yields. The lengths are written whatever the stop
  // state, as the lines found stay, unless they go at a stop.
  const bool ends_at_stop = options_.lines_dropped_at_stop;
  rt::TPacedYield pace(ends_at_stop ? 1 : rt::kPacedYieldNeverStops);
  auto stopped = [&] { return pace.Step() || (ends_at_stop && rt::StopRequested()); };
  // Row i's unit: before this one (-1), this one (0, its length written) or
  // a later one (1).
  auto number_row = [&](int32_t i) {
    TConcordanceEntry* e = list->Row(i);
    if (!e) return 0;
    TSearchStatsRec& x = e->fData.base.extras;
    if (x.unit_numbers[kind - 1] > number) return 1;
    if (x.unit_numbers[kind - 1] < number) return -1;
    // The unit began where the hit's word number less its place was.
    if (e->fData.base.word_num > 0)
      x.unit_lengths[kind - 1] = static_cast<int32_t>(end - (e->fData.base.word_num - x.places[kind - 1]));
    return 0;
  };
  // The lines of the search in progress, from its last: those of this unit,
  // down to one of an earlier unit.
  for (int32_t i = list->EntryCount() - 1; i >= first_unnumbered_[kind]; --i)
    if (stopped() || number_row(i) < 0) break;
  first_unnumbered_[kind] = list->EntryCount();
  // The lines of earlier searches waiting for a unit, when one of them is
  // in this unit: in each range those of this unit (or an earlier one) come
  // first; the rest wait on.
  std::vector<std::pair<int32_t, int32_t>>& waiting = waiting_[kind];
  if (!waiting.empty() && number >= waiting_least_[kind]) {
    size_t kept = 0;
    bool halted = false;
    for (const auto& [from, to] : waiting) {
      int32_t i = from;
      for (; i < to && !halted; ++i) {
        if ((halted = stopped())) break;
        if (number_row(i) > 0) break;
      }
      if (i < to) waiting[kept++] = {i, to};
    }
    waiting.resize(kept);
    waiting_least_[kind] = LeastUnitWaiting(kind);
  }
  enabled_[kind] = !waiting.empty();
}

int64_t TConcordBufferProcessor::LeastUnitWaiting(int kind) const {
  TConcordanceList* list = List();
  int64_t least = std::numeric_limits<int64_t>::max();
  // A range's first line is of its least unit.
  for (const auto& [from, to] : waiting_[kind])
    if (const TConcordanceEntry* e = list ? list->Row(from) : nullptr)
      least = std::min<int64_t>(least, e->fData.base.extras.unit_numbers[kind - 1]);
  return least;
}

void TConcordBufferProcessor::LinesWaitForTheirUnits() {
  TConcordanceList* list = List();
  const int32_t rows = list ? list->EntryCount() : 0;
  for (int k = 1; k <= 4; ++k) {
    const int32_t from = first_unnumbered_[k];
    first_unnumbered_[k] = rows;
    if (from >= rows) continue;
    if (waiting_[k].empty()) waiting_least_[k] = std::numeric_limits<int64_t>::max();
    waiting_[k].emplace_back(from, rows);
    if (const TConcordanceEntry* e = list->Row(from))
      waiting_least_[k] = std::min<int64_t>(waiting_least_[k], e->fData.base.extras.unit_numbers[k - 1]);
  }
}

void TConcordBufferProcessor::UnicodeMatchTo(uint8_t NewFormat) {
  (void)NewFormat;
  // Chunks reach the search as UTF-16 whatever the text's format, and the
  // lines keep their texts as UTF-16; the list is a UTF-16 list.
  TConcordanceList* list = List();
  if (!list) return;
  if (list->GetTextFormat() != rt::kTextFormatUnicode) list->SetTextFormat(rt::kTextFormatUnicode);
  if (holder_) holder_->SetUsingUnicode(true);
  if (fSearchAndDoEngine) fSearchAndDoEngine->SetTextFormat(rt::kTextFormatUnicode);
  if (fExclusionEngine) fExclusionEngine->SetTextFormat(rt::kTextFormatUnicode);
  if (fContextEngine) fContextEngine->SetTextFormat(rt::kTextFormatUnicode);
}

// ---------------------------------------------------------------------------
// The hit pipeline.

void TConcordBufferProcessor::CaptureLine(const rt::TSearchFound_Rec& hit, TConcordEntryRec& rec,
                                          int32_t& extra_gap) {
  const int32_t chars = fCharactersToSaveonDisk;
  const int64_t h = hit.hit_char_index;
  int64_t half = chars / 2;
  int64_t start = h - half;
  if (start < 0) start = 0;
  int32_t length = static_cast<int32_t>(std::min<int64_t>(chars, buf_len_ - start));
  if (length < 0) length = 0;
  if (ftemp_wchar_kinds.size() < static_cast<size_t>(length) + 2)
    ftemp_wchar_kinds.resize(static_cast<size_t>(length) + 2, 0);
  const char16_t* source = buf_text_ + start;
  const uint16_t* source_kinds = buf_kinds_ + start;
  if (options_.tags_wanted && fTagHandler && length > 0) {
    // The kept tags are marked in the line's own copy of the stretch's
    // kinds (with the two kinds after it): the buffer stays as prepared, so
    // the words counted before a later hit, and what a later search word
    // finds, never depend on the lines taken before.
    tag_kinds_.assign(source_kinds, source_kinds + length + 2);
    TChunkCutGuard unguarded;  // a stretch of a prepared chunk: no cut to guard
    fTagHandler->CheckBufferForTagFileMarkup(0, false, false, buf_text_ + start, tag_kinds_.data(),
                                             ftag_clearing_max, 0, length, unguarded);
    source_kinds = tag_kinds_.data();
  }
  const int32_t hit_in_stretch = static_cast<int32_t>(h - start);
  const keelbox::TTextsett_rec32& ts = holder_->TextSettings();
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ts);
  uint16_t open = 0, close = 0;
  std::memcpy(&open, raw + 1048, 2);
  std::memcpy(&close, raw + 1060, 2);
  // The line is cleaned straight from the buffer; only a stretch holding
  // blanked runs to mark is copied first (marking changes its characters).
  if (open != 0 && close != 0 && HoldsKind(source_kinds, length, kKindTag)) {
    stretch_.resize(static_cast<size_t>(length) + 1);
    CopyCharsAndKinds(source_kinds, ftemp_wchar_kinds.data(), source, stretch_.data(), length, true);
    MarkKindRunsInLine(hit_in_stretch, stretch_.data(), ftemp_wchar_kinds.data(), kKindTag, 1, hit.hit_length,
                       length, true);
    source = stretch_.data();
    source_kinds = ftemp_wchar_kinds.data();
  }
  if (line_buf_.size() < static_cast<size_t>(length) + 3) line_buf_.resize(static_cast<size_t>(length) + 3);
  uint16_t gaps = 0;
  int32_t line_length = 0;
  const int32_t mid =
      CopyBufferStretchToLine(hit_in_stretch, hit_in_stretch + hit.hit_length, source, line_buf_.data(), gaps,
                              source_kinds, length, ftemp_wchar_kinds.data(), length, true, &line_length);
  // The line ends in the two blanks the cleaning closes it with.
  rec.conc_line =
      line_store_.Add(buffer_number_, start, line_buf_.data(), static_cast<size_t>(line_length - 2), 2);
  // Kinds past the characters written are no characters.
  const size_t written = rec.conc_line.size() >= 2 ? rec.conc_line.size() - 2 : 0;
  std::fill(
      ftemp_wchar_kinds.begin() + static_cast<std::ptrdiff_t>(std::min(written, ftemp_wchar_kinds.size())),
      ftemp_wchar_kinds.end(), 0);
  rec.base.midpoint = static_cast<int16_t>(mid);
  extra_gap = static_cast<int32_t>(gaps) - fSearchWordItems->GetSpacesInSW(hit.sw_number);
}

bool TConcordBufferProcessor::DoSearchFound(rt::TSearchAndDoEngine& Sender,
                                            const rt::TSearchFound_Rec& found) {
  rt::TSearchFound_Rec copy;
  const rt::TSearchFound_Rec& SearchFound = WithTextLength(found, copy);
  // Where the next hit of its search word is looked for from, in the
  // buffers after this one.
  const int32_t sw = found.sw_number;
  if (found.hit_char_index < accept_to_ && sw >= 0 && static_cast<size_t>(sw) < hit_end_of_sw_.size())
    hit_end_of_sw_[static_cast<size_t>(sw)] =
        TextCharacter(found.hit_char_index + std::max<int64_t>(found.hit_length, 0));
  TConcordanceList* list = List();
  if (!list || !holder_) return false;
  // A frequent word has thousands of hits in a chunk: the host gets its
  // yields while their lines are taken, and a stop ends the chunk's search.
  if (search_pace_.Step()) {
    Sender.FoundEnough();
    return false;
  }
  // Hits taken with another buffer.
  if (SearchFound.hit_char_index < accept_from_ || SearchFound.hit_char_index >= accept_to_) return false;
  if (list->EnoughLinesFound(options_.wanted_per_sw, sink_->Count())) return false;
  if (fRandomising && fRandomRange > 1 &&
      std::uniform_int_distribution<int32_t>(0, fRandomRange - 1)(rng_) != 0)
    return false;
  // Nothing needs the hit's line: the line is never made, and only the
  // steps that do not read it decide.
  if (!LineWantedFor(SearchFound.sw_number)) {
    THitOnItsWay h{Sender, static_cast<int32_t>(before_.words + SearchFound.stats.words + 1),
                   SearchFound.sw_number, nullptr};
    for (const THitStep& step : kHitSteps)
      if (!step.reads_line && !(this->*step.run)(h)) return false;
    return TakeHit(h.word_num, h.sw, nullptr);
  }

  TConcordEntryRec rec;
  rec.base.sentinel = kConcordSentinel;
  rec.base.extras = LineStats(SearchFound.stats, before_);
  rec.base.ExtraConcordEntryDatNum = 2;
  rec.base.byte_position = static_cast<int32_t>(BufferBytePosition(SearchFound.hit_char_index));
  // The place in the whole file, whichever chunk holds the hit.
  const int64_t file_size = holder_->FileChanges().file_size;
  rec.base.percent_of_file = file_size > 0 ? static_cast<float>(rec.base.byte_position * 100.0 / file_size)
                                           : SearchFound.percent_of_file;
  rec.base.has_percent = 1;
  rec.base.converted_to_Unicode = holder_->FileChanges().converted_to_unicode;
  rec.base.word_num = static_cast<int32_t>(before_.words + SearchFound.stats.words + 1);
  rec.base.filenum_1_based_original = fCurrent_filenum;
  rec.base.hit_characters = SearchFound.hit_length;
  rec.base.sw_number = SearchFound.sw_number;
  try {
    int32_t extra_gap = 0;
    CaptureLine(SearchFound, rec, extra_gap);
    rec.base.conc_line_chars = std::min(static_cast<int32_t>(rec.conc_line.size()), fCharactersToSaveonDisk);
    const rt::TSearch_word_format_rec swr = fSearchWordItems->GetSWR(SearchFound.sw_number);
    const int32_t lo =
        MinSpan(MinSpan(45, context_spans.left), MinSpan(exclusion_window.left, colloc_spans.left));
    const int32_t hi =
        MaxSpan(MaxSpan(55, context_spans.right), MaxSpan(exclusion_window.right, colloc_spans.right));
    const int32_t klen = static_cast<int32_t>(
        std::min(rec.conc_line.size() >= 2 ? rec.conc_line.size() - 2 : 0, ftemp_wchar_kinds.size()));
    BuildWordPositions(ftemp_wchar_kinds.data(), klen, rec.base.midpoint, rec.base.hit_characters, extra_gap,
                       rec.base.conc_line_chars, lo, hi, swr.paired_tag_markup != 0, fTempSortPositionsArray);
    StoreWordPositions(fTempSortPositionsArray, lo, hi, rec);
    rec.base.sw_contains_a_tag = swr.paired_tag_markup;
    THitOnItsWay h{Sender, rec.base.word_num, SearchFound.sw_number, &rec};
    for (const THitStep& step : kHitSteps)
      if (!(this->*step.run)(h)) return false;
    return TakeHit(h.word_num, h.sw, &rec);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("a problem copying a concordance line: ") + e.what());
  }
}

bool TConcordBufferProcessor::TagsPassed(TConcordEntryRec& rec) {
  // Tag positions from the line's kinds.
  const int32_t n = static_cast<int32_t>(std::min(rec.conc_line.size(), ftemp_wchar_kinds.size()));
  const uint16_t* k = ftemp_wchar_kinds.data();
  const auto& tagfile = fTagHandler ? fTagHandler->ArrayOfTagfileTags : std::vector<TextTagRec>{};
  // Only kinds with a kept-blank, tag or marker bit start a position; the
  // plain run between them is skipped in one tight loop.
  constexpr uint16_t kStartBits = kKindKeptBlankRun | kKindTag | kKindMarker;
  for (int32_t i = 0; i < n;) {
    // Sixteen kinds at a time, then one at a time.
    for (;;) {
      if (i + 16 > n) break;
      uint16_t any = 0;
      for (int32_t j = 0; j < 16; ++j) any = static_cast<uint16_t>(any | k[i + j]);
      if (any & kStartBits) break;
      i += 16;
    }
    while (i < n && (k[i] & kStartBits) == 0) ++i;
    if (i >= n) break;
    const uint16_t kind = k[i];
    const bool kept_blank = kind == kKindKeptBlankRun;
    const bool tag = IsTagKind(kind) && (kind & kTagNumberMask) != 0;
    const bool marker = IsMarkerKind(kind) && i + 1 < n && k[i + 1] == 0x8800;
    if (!kept_blank && !tag && !marker) {
      ++i;
      continue;
    }
    TTagPositionRec r{};
    r.tag_position = static_cast<int16_t>(i);
    int32_t j = i + 1;
    if (marker)
      while (j < n && k[j] == 0x8800) ++j;
    else
      while (j < n && k[j] == kind) ++j;
    r.used_length = static_cast<int16_t>(j - i);
    const int32_t number = kind & kTagNumberMask;
    r.tagnumber_1Based = static_cast<int16_t>(kept_blank ? 1024 : tag ? number : 2048 + number);
    if (tag && number >= 1 && number <= static_cast<int32_t>(tagfile.size())) {
      r.tag_colours[0] = tagfile[static_cast<size_t>(number - 1)].FromSwapFile.foreground_colour;
      r.tag_colours[1] = tagfile[static_cast<size_t>(number - 1)].FromSwapFile.background_colour;
      colour_flag_ = true;
    } else {
      r.tag_colours[0] = kDefaultTagTextColour;
      r.tag_colours[1] = kDefaultTagBackgroundColour;
    }
    rec.tag_positions_in_line.items.push_back(r);
    i = j;
  }
  const uint8_t mode = holder_->TextSettings().conc_tag_handling.tag_treatment;
  // A line without tags has no tag context of its own: it never inherits the
  // previous line's.
  fCurrent_tagfile_tag_Context.clear();
  if (rec.tag_positions_in_line.Count() > 0) {
    const int32_t found = FindTagContext(rec);
    rec.base.tag_number_1_based = found;
    if (found == 0 && mode < 2) return false;
    rec.tagfile_tag_context = fCurrent_tagfile_tag_Context;
    rec.base.tag_context_distance_from_SW = fCurrent_tag_context_sw_nearness;
    rec.base.tag_context_sort_Ptrpos = static_cast<uint8_t>(fCurrent_tag_context_Ptrpos & 0xFF);
  }
  if (!fCurrent_tagfile_tag_Context.empty() && (mode == 0 || mode == 2)) return false;
  return true;
}

int32_t TConcordBufferProcessor::FindTagContext(const TConcordEntryRec& rec) {
  fCurrent_tag_context_sw_nearness = 0;
  fCurrent_tag_context_Ptrpos = 0;
  fCurrent_tagfile_tag_Context.clear();
  if (BufferDetailsRec.HasSectionTags || BufferDetailsRec.HasMediaTags) {
    const TSectionStartsList& starts = BufferDetailsRec.SectionStarts;
    for (size_t i = starts.size(); i-- > 0;) {
      rt::MyYieldProcess();
      if (starts[i].byte_position >= 0 && starts[i].byte_position <= rec.base.byte_position) {
        fCurrent_tag_context_sw_nearness =
            static_cast<int32_t>(rec.base.byte_position - starts[i].byte_position);
        fCurrent_tagfile_tag_Context = starts[i].tag_text;
        break;
      }
    }
  }
  int32_t result = -1;
  if (fCurrent_tagfile_tag_Context.empty() && colour_flag_ && fTagHandler) {
    const auto& tags = fTagHandler->ArrayOfTagfileTags;
    const auto& items = rec.tag_positions_in_line.items;
    for (size_t i = items.size(); i-- > 0;) {
      const TTagPositionRec& t = items[i];
      if (t.tagnumber_1Based <= 0 || t.tag_position > rec.base.midpoint ||
          t.tagnumber_1Based > static_cast<int32_t>(tags.size()))
        continue;
      result = t.tagnumber_1Based;
      const TStoredTagRec& st = tags[static_cast<size_t>(result - 1)].FromSwapFile;
      if (st.tag_type == unique_tag || st.tag_type == on_tag) {
        const TPointerAnd3Integersrec d =
            fTagHandler->TagToDisplay(result - 1, holder_->Settings().ReplaceTagsWithDescriptions);
        fCurrent_tag_context_Ptrpos = static_cast<int32_t>(fCurrent_tagfile_tag_Context.size());
        if (d.text)
          fCurrent_tagfile_tag_Context.insert(0, std::u16string(d.text, static_cast<size_t>(d.length)));
        if (st.tag_type == unique_tag) fCurrent_tag_context_sw_nearness = rec.base.midpoint - t.tag_position;
      }
      break;
    }
  }
  return result;
}

CV_CATCHES_THREAD_ENDING bool TConcordBufferProcessor::UserFilterKeeps(const TConcordEntryRec& rec) {
  auto fn = reinterpret_cast<THandleConcordanceLine>(filter_.function);
  try {
    const std::u16string line = rec.conc_line.str();
    return fn(line.c_str(), rec.base.midpoint & 0xFFFF, rec.base.hit_characters & 0xFFFF,
              rec.base.byte_position, holder_->GetLCID(), 0xFFFF, fFullFilename.c_str()) != 0;
  } catch (const rt::TThreadEnding&) {
    throw;  // a thread ended inside the host's code ends here too
  } catch (...) {
    return false;  // a filter that fails drops the line; the run goes on
  }
}

// ---------------------------------------------------------------------------
// The steps of a hit after its capture.

bool TConcordBufferProcessor::ContextStep(THitOnItsWay& h) { return ContextTestsPassed(*h.line); }

bool TConcordBufferProcessor::ContextStepApplies(int32_t sw) const {
  return ExclusionTestApplies() || ContextTestApplies(sw);
}

bool TConcordBufferProcessor::TagStep(THitOnItsWay& h) { return TagsPassed(*h.line); }

bool TConcordBufferProcessor::TagStepApplies(int32_t) const {
  return fTagHandler && (!fTagHandler->ArrayOfTagfileTags.empty() || fTagHandler->HasSectionTags ||
                         fTagHandler->HasMediaTags);
}

bool TConcordBufferProcessor::GapStep(THitOnItsWay& h) { return !TooCloseToLastHit(h.word_num, h.sw); }

bool TConcordBufferProcessor::GapStepApplies(int32_t) const { return Checking_avoid_hits_within_X_chars; }

bool TConcordBufferProcessor::UserFilterStep(THitOnItsWay& h) {
  return !fCanUserFilter || UserFilterKeeps(*h.line);
}

bool TConcordBufferProcessor::UserFilterStepApplies(int32_t) const { return fCanUserFilter; }

bool TConcordBufferProcessor::JumpStep(THitOnItsWay& h) {
  // One line per place asked for.
  if (JumpList && FirstJumpPosition(JumpList) > 0) {
    h.line->base.extras = TSearchStatsRec{};
    h.line->base.word_num = 0;
    h.word_num = 0;
    if (PopFirstJumpPosition(JumpList) == 0) h.sender.FoundEnough();
  }
  return true;
}

// A text's empty list of jump positions changes no line.
bool TConcordBufferProcessor::JumpStepApplies(int32_t) const { return JumpList && JumpList->Count() > 0; }

bool TConcordBufferProcessor::LineWantedFor(int32_t sw) const {
  if (sink_->NeedsLine()) return true;
  for (const THitStep& step : kHitSteps)
    if (step.reads_line && (this->*step.applies)(sw)) return true;
  return false;
}

bool TConcordBufferProcessor::TooCloseToLastHit(int32_t word_num, int32_t sw) {
  const int32_t last_hit = LastHitWordNum(sw);
  return Checking_avoid_hits_within_X_chars && last_hit >= 0 && word_num - last_hit <= allowed_last_word_gap;
}

// ---------------------------------------------------------------------------
// Taking hits.

bool TConcordBufferProcessor::CountedWithinLimit(int32_t word_num, int32_t sw) {
  LastHitWordNum(sw) = word_num;
  return sw >= 0 && sink_->CountMet(sw, options_.wanted_per_sw);
}

bool TConcordBufferProcessor::TakeHit(int32_t word_num, int32_t sw, TConcordEntryRec* line) {
  if (!CountedWithinLimit(word_num, sw)) return false;
  const bool keeps_line = line && sink_->KeepsLines();
  if (keeps_line) FinishKeptLine(*line, sw);
  const bool taken = sink_->Take(TConcordHit{word_num, fCurrent_filenum, sw}, line);
  if (taken && keeps_line) {
    // The line's text stays, and the units it lies in number it as they end.
    line_store_.Keep();
    for (bool& e : enabled_) e = true;
  }
  // Hits that no later search word can remove stay as they come.
  if (!hits_removable_) sink_->Settle();
  return taken;
}

void TConcordBufferProcessor::FinishKeptLine(TConcordEntryRec& rec, int32_t sw) const {
  rec.base.sw_number = sw;
  rec.base.textfile_date = TextualDateAndTime;
  const rt::TSearch_word_format_rec swr = fSearchWordItems->GetSWR(sw);
  const TSortInfoRec& hit = fTempSortPositionsArray[kHitPosition];
  if (swr.span_wanted) {
    rec.base.sw_starts = static_cast<int16_t>(rec.base.midpoint + hit.start_position);
    rec.base.sw_finishes = static_cast<int16_t>(rec.base.sw_starts + hit.coll_length);
  }
  MatchContextWordsToTags(rec);
  rec.tag_positions_in_line.extrainfo.centre_sw_position = hit.start_position + rec.base.midpoint;
}

void TConcordBufferProcessor::DropCloseHitsOfLaterSearchWord(int32_t chunk_first, int32_t sw_first,
                                                             int32_t earlier_chunks_last) {
  const int32_t n = sink_->Count();
  std::vector<int32_t> earlier;
  // Of the earlier chunks' hits, the last is the nearest to every hit here.
  if (earlier_chunks_last >= 0) earlier.push_back(earlier_chunks_last);
  for (int32_t i = chunk_first; i < sw_first; ++i)
    if (const std::optional<int32_t> at = sink_->WordNum(i)) earlier.push_back(*at);
  std::vector<bool> drop(static_cast<size_t>(std::max(n - sw_first, 0)), false);
  bool dropped = false;
  for (int32_t later = sw_first; later < n; ++later) {
    const std::optional<int32_t> at = sink_->WordNum(later);
    if (!at) continue;
    for (const int32_t e : earlier) {
      const int32_t d = *at - e;
      if (d >= 0 && d <= allowed_last_word_gap) {
        // The removed hit still counts towards its search word's limit, as
        // it did when it was taken: the limit is reached at the same hit
        // wherever the text's chunks end.
        drop[static_cast<size_t>(later - sw_first)] = true;
        dropped = true;
        break;
      }
    }
  }
  if (!dropped) return;
  sink_->RemoveFrom(sw_first, drop);
  // The lines still waiting for their units move down by the lines removed
  // before them (the lines of earlier searches lie before sw_first).
  for (int32_t& first : first_unnumbered_) {
    int32_t removed = 0;
    for (int32_t i = sw_first; i < std::min(first, n); ++i)
      removed += drop[static_cast<size_t>(i - sw_first)];
    first -= removed;
  }
}

void TConcordBufferProcessor::RecaptureKnownLine() {
  TConcordEntryRec& known = *fKnownConcordEntryPtr;
  // The chunk must hold the line's byte position.
  if (ValidBufferCharacters <= 0) return;
  const int64_t want = known.base.byte_position;
  if (want < BytePositionOfCharacter(0) || want >= BytePositionOfCharacter(ValidBufferCharacters)) return;
  int64_t first = 0, last = ValidBufferCharacters - 1;
  while (first < last) {
    const int64_t mid = (first + last) / 2;
    if (BytePositionOfCharacter(mid) < want)
      first = mid + 1;
    else
      last = mid;
  }
  if (BytePositionOfCharacter(first) != want) return;
  rt::TSearchFound_Rec hit{};
  hit.hit_char_index = static_cast<int32_t>(first);
  hit.hit_byte_offset = static_cast<uint32_t>(first * 2);
  hit.hit_length = known.base.hit_characters;
  hit.sw_number = known.base.sw_number;
  hit.stats.words = known.base.word_num;
  known.conc_line.clear();
  known.tag_positions_in_line.Clear();
  int32_t extra_gap = 0;
  const int32_t sw = known.base.sw_number;
  if (!fSearchWordItems || sw < 0 || sw >= fSearchWordItems->Count()) hit.sw_number = -1;
  if (hit.sw_number < 0) {
    // No search word to read its spaces from: count none.
    rt::TSearchWordItems none;
    rt::TSearchWordItems* was = fSearchWordItems;
    fSearchWordItems = &none;
    CaptureLine(hit, known, extra_gap);
    fSearchWordItems = was;
  } else {
    CaptureLine(hit, known, extra_gap);
  }
  line_store_.Keep();
  known.base.conc_line_chars =
      std::min(static_cast<int32_t>(known.conc_line.size()), fCharactersToSaveonDisk);
  // The word positions of the wider line, as a search makes them.
  const int32_t lo =
      MinSpan(MinSpan(45, context_spans.left), MinSpan(exclusion_window.left, colloc_spans.left));
  const int32_t hi =
      MaxSpan(MaxSpan(55, context_spans.right), MaxSpan(exclusion_window.right, colloc_spans.right));
  const int32_t klen = static_cast<int32_t>(
      std::min(known.conc_line.size() >= 2 ? known.conc_line.size() - 2 : 0, ftemp_wchar_kinds.size()));
  BuildWordPositions(ftemp_wchar_kinds.data(), klen, known.base.midpoint, known.base.hit_characters,
                     extra_gap, known.base.conc_line_chars, lo, hi, known.base.sw_contains_a_tag != 0,
                     fTempSortPositionsArray);
  StoreWordPositions(fTempSortPositionsArray, lo, hi, known);
  TagsPassed(known);
  known_captured_ = true;
}

}  // namespace cv
