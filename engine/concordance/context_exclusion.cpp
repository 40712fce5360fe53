/*
 * Decides whether a concordance hit survives its exclusion and context-word tests, and records the
 * context words it finds. ContextTestsPassed first cuts a character window out of the captured
 * line using word positions (ContextSearchWindow, with spans from CollocSpan). It runs the
 * exclusion engine over that window and rejects the line on any exclusion word. It then runs a
 * context engine, using either the search word's own context items or the run's. The engines
 * report through the Do*Found callbacks, which talk back only through member flags and
 * fContextWordDetails, so each search clears those first. FoundWordPosition maps each context word
 * found back to a word position, and the result is appended to the entry.
 */
#include "engine/concordance/context_exclusion.h"

#include <algorithm>
#include <cstdlib>

#include "engine/concordance/conc_search.h"
#include "engine/concordance/concord_holder.h"
#include "engine/concordance/line_capture.h"
#include "runtime/logging.h"

namespace cv {

// Turns word counts into absolute word positions. Negative counts become 0, and a count larger
// than the line allows stops at position 0 or the last position. For example, left_words 3 and
// right_words -1 give {kHitPosition - 3, kHitPosition}.
TColloc_span CollocSpan(int32_t left_words, int32_t right_words) {
  left_words = std::clamp(left_words, 0, static_cast<int32_t>(kHitPosition));
  right_words = std::clamp(right_words, 0, kLinePositions - 1 - kHitPosition);
  return TColloc_span{static_cast<uint8_t>(kHitPosition - left_words),
                      static_cast<uint8_t>(kHitPosition + right_words)};
}

// Computes start_position values relative to midpoint, so a position's word begins at character
// midpoint + start_position.
TContextWindow ContextSearchWindow(int32_t line_length, int32_t midpoint,
                                   const std::array<TSortInfoRec, kLinePositions>& positions, int32_t lo,
                                   int32_t hi, uint8_t stop_at) {
  TContextWindow w;
  lo = std::clamp(lo, 0, static_cast<int32_t>(kHitPosition));
  hi = std::clamp(hi, static_cast<int32_t>(kHitPosition), kLinePositions - 1);
  // Narrows lo..hi to the first boundary of at least level stop_at on each side of the hit;
  // stop_at 0 keeps the clamped range.
  if (stop_at > 0) {
    // A word's barrier is the boundary after it.
    for (int32_t p = kHitPosition - 1; p >= lo; --p)
      if (positions[static_cast<size_t>(p)].barrier >= stop_at) {
        // A barrier at p lies after word p, so the window resumes at the word that follows it.
        lo = p + 1;
        break;
      }
    for (int32_t p = kHitPosition; p <= hi; ++p)
      if (positions[static_cast<size_t>(p)].barrier >= stop_at) {
        // The barrier follows word p, so word p itself stays inside the window.
        hi = p;
        break;
      }
  }
  w.lo = lo;
  w.hi = hi;
  const TSortInfoRec& l = positions[static_cast<size_t>(lo)];
  const TSortInfoRec& h = positions[static_cast<size_t>(hi)];
  // Adds two characters of margin on each side. For example, with midpoint 40, lo's start_position
  // -10, hi's start_position 6 and coll_length 4: from = 28 and to = 40 + 6 + 4 - 1 + 2 = 51. That
  // gives length 24 and hit_offset 12.
  int32_t from = midpoint + l.start_position - 2;
  // An empty word at hi still counts as one character, so `to` never falls before that word's
  // start.
  int32_t to = midpoint + h.start_position + std::max<int32_t>(h.coll_length, 1) - 1 + 2;
  from = std::clamp(from, 0, std::max(line_length - 1, 0));
  to = std::clamp(to, from, std::max(line_length - 1, 0));
  w.from = from;
  // An empty line yields from 0 and length 0, and the substring taken later is then empty.
  w.length = line_length > 0 ? to - from + 1 : 0;
  w.hit_offset = midpoint - from;
  return w;
}

// The result can fall outside 0 .. kLinePositions - 1 when many words lie between the two points;
// the caller skips such positions.
int32_t FoundWordPosition(const std::array<TSortInfoRec, kLinePositions>& positions, int32_t midpoint,
                          int32_t found_start, const uint16_t* kinds, int32_t len) {
  for (int32_t p = 0; p < kLinePositions; ++p) {
    const TSortInfoRec& r = positions[static_cast<size_t>(p)];
    // Looks first for an exact match with the start of a non-empty word position.
    if (r.coll_length > 0 && midpoint + r.start_position == found_start) return p;
  }
  // Not at a word start of the positions: count word ends between.
  auto is_word = [&](int32_t i) { return i >= 0 && i < len && IsWordKind(kinds[i]); };
  int32_t count = 0;
  if (found_start < midpoint) {
    // On the left, counts word starts in (found_start, midpoint]. The hit's own start counts too
    // when a non-word character precedes it, so a word directly before the hit gives kHitPosition
    // - 1.
    for (int32_t i = midpoint; i > found_start; --i)
      if (is_word(i) && !is_word(i - 1)) ++count;
    return kHitPosition - count;
  }
  // On the right, counts word ends in [midpoint, found_start). Once the hit's own word ends, the
  // next word gives kHitPosition + 1.
  for (int32_t i = midpoint; i < found_start; ++i)
    if (is_word(i) && !is_word(i + 1)) ++count;
  return kHitPosition + count;
}

// ---------------------------------------------------------------------------

bool TConcordBufferProcessor::DoContextWordFound(rt::TSearchAndDoEngine& Sender,
                                                 const rt::TSearchFound_Rec& ContextWordFound) {
  // With an exact position set, a match is rejected if it lies more than one window character from
  // the required offset. Rejected matches leave every flag and detail untouched.
  if (fRequiringExactPosition) {
    const int32_t required = fContextWordItems ? fContextWordItems->RequiredOffset() : 0;
    if (std::abs(ContextWordFound.found_position - required) > 1) return false;
  }
  fAContextWordFound = true;
  // If any single context word is enough, the first accepted match stops the engine and settles
  // the test. When all words are required, the loop in ContextTestsPassed decides instead.
  if (!fRequiring_all_context_words) {
    Sender.FoundEnough();
    fEnoughContextWordsFound = true;
  }
  fContextWordDetails.push_back(ContextWordFound);
  return true;
}

bool TConcordBufferProcessor::DoExclusionWordFound(rt::TSearchAndDoEngine& Sender,
                                                   const rt::TSearchFound_Rec& ExclusionWordFound) {
  (void)ExclusionWordFound;
  // A single exclusion word rejects the line, so the search stops at once.
  Sender.FoundEnough();
  fExclusionWordFound = true;
  return true;
}

bool TConcordBufferProcessor::DoTagContextWordFound(rt::TSearchAndDoEngine& Sender,
                                                    const rt::TSearchFound_Rec& TagContextWordFound) {
  (void)TagContextWordFound;
  Sender.FoundEnough();
  fTagContextWordFound = true;
  return true;
}

namespace {

// When any item uses paired tag markup, the window text is passed through CleanToTagOnOff before
// it is searched.
bool AnyPairedTags(const rt::TBaseSearchItems& items) {
  for (int i = 0; i < items.Count(); ++i)
    if (items.GetSWR(i).paired_tag_markup) return true;
  return false;
}

}  // namespace

bool TConcordBufferProcessor::ExclusionTestApplies() const {
  const keelbox::TConcSettingsRec32& s = options_.settings;
  return s.exclusion_in_use && fExclusionWordItems && fExclusionWordItems->Count() > 0 && fExclusionEngine;
}

bool TConcordBufferProcessor::ContextTestApplies(int32_t sw) const {
  const keelbox::TConcSettingsRec32& s = options_.settings;
  const rt::TSearch_word_format_rec swr = fSearchWordItems->GetSWR(sw);
  // Own context counts only when the flag is set and the word list is non-empty.
  const bool own_context = swr.own_context_present != 0 && !fSearchWordItems->OwnContextWords(sw).empty();
  return own_context ||
         (s.WithContext && fContextWordItems && fContextWordItems->Count() > 0 && fContextEngine);
}

bool TConcordBufferProcessor::ContextTestsPassed(TConcordEntryRec& rec) {
  const keelbox::TConcSettingsRec32& s = options_.settings;
  const int32_t sw = rec.base.sw_number;
  const rt::TSearch_word_format_rec swr = fSearchWordItems->GetSWR(sw);
  const bool own_context = swr.own_context_present != 0 && !fSearchWordItems->OwnContextWords(sw).empty();
  const bool exclusion = ExclusionTestApplies();
  const bool context = ContextTestApplies(sw);
  if (rt::LoggingSwitch())
    rt::AddToLogFile(std::string("context ") + (s.WithContext ? "yes" : "no") + " " +
                     (context ? "yes" : "no"));
  // A line with neither test passes without building any window.
  if (!exclusion && !context) return true;
  // Reset here so a value left over from an earlier line's run context words cannot carry into
  // this one; only the run's items set it again below.
  fRequiring_all_context_words = false;
  fContextWordDetails.clear();
  const int32_t line_length = static_cast<int32_t>(rec.conc_line.size());
  // Limits reads of the character kinds to what both the line and the kinds buffer hold.
  const int32_t klen = static_cast<int32_t>(std::min<size_t>(rec.conc_line.size(), ftemp_wchar_kinds.size()));
  const std::u16string& allow = wide_allowables;
  // The first two bytes of the text settings are passed to HandleAllowables as two flags.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&holder_->TextSettings());

  auto window_text = [&](const TContextWindow& w, bool paired) {
    std::u16string t = rec.conc_line.substr(static_cast<size_t>(w.from), static_cast<size_t>(w.length));
    if (paired) t = rt::CleanToTagOnOff(t);
    return t + u" ";
  };

  // Exclusion is tested before context, and a found exclusion word ends the test without searching
  // for context words.
  if (exclusion) {
    const TContextWindow w =
        ContextSearchWindow(line_length, rec.base.midpoint, fTempSortPositionsArray, exclusion_window.left,
                            exclusion_window.right, s.ContextStopAt);
    fExclusionWordFound = false;
    fExclusionEngine->PrepareFirst(
        window_text(w, AnyPairedTags(*fExclusionWordItems)),
        [this](rt::TSearchAndDoEngine& e, const rt::TSearchFound_Rec& f) {
          return DoExclusionWordFound(e, f);
        },
        nullptr);
    fExclusionEngine->HandleAllowables(allow, raw[0] != 0, raw[1] != 0);
    // Searches items in order and stops after the first item that finds an exclusion word.
    for (int i = 0; i < fExclusionWordItems->Count() && !fExclusionWordFound; ++i)
      fExclusionEngine->SearchAndDo(*fExclusionWordItems, i);
    if (fExclusionWordFound) return false;
  }
  if (!context) return true;

  TColloc_span span = context_spans;
  if (own_context) {
    const TColloc_span own = CollocSpan(swr.own_context_left, swr.own_context_right);
    // Takes the wider of the two spans. For example, run span {H-2, H+2} and own span {H-5, H+1}
    // give {H-5, H+2}.
    span = TColloc_span{MinSpan(own.left, span.left), MaxSpan(own.right, span.right)};
  }
  if (rt::LoggingSwitch())
    rt::AddToLogFile("context " + std::to_string(span.left) + "L " + std::to_string(span.right) + "R");
  fEnoughContextWordsFound = false;
  fAContextWordFound = false;
  const TContextWindow w = ContextSearchWindow(line_length, rec.base.midpoint, fTempSortPositionsArray,
                                               span.left, span.right, s.ContextStopAt);
  rt::TBaseSearchItems* items = nullptr;
  rt::TAdditionalSearchAndDoEngine* engine = nullptr;
  if (own_context) {
    fSearchWordItems->LoadOwnContextItems(sw);
    items = &fSearchWordItems->OwnContextItems();
    engine = &fSearchWordItems->OwnEngine();
  } else {
    items = fContextWordItems;
    engine = fContextEngine.get();
    // All-words-required comes only from the run's context items; with own context, one word found
    // is enough.
    fRequiring_all_context_words = fContextWordItems->AllWordsRequired();
  }
  // The exact-position test: the required position as a character of the
  // window text.
  fRequiringExactPosition = false;
  if (fContextWordItems && fContextWordItems->ExactPosition() && fContextEngine) {
    const int32_t gap = fContextEngine->Context_exact_gap_required();
    const int32_t p = kHitPosition + gap;
    // A gap of 0 or a target outside the line leaves the exact-position test off.
    if (gap != 0 && p >= 0 && p < kLinePositions) {
      fRequiringExactPosition = true;
      // Converts the target word's start into an index into the window text. For example,
      // start_position 9 and hit_offset 12 give 21, so matches at 20 to 22 are accepted.
      fContextWordItems->SetRequiredOffset(fTempSortPositionsArray[static_cast<size_t>(p)].start_position +
                                           w.hit_offset);
    }
  }
  engine->PrepareFirst(
      window_text(w, AnyPairedTags(*items)),
      [this](rt::TSearchAndDoEngine& e, const rt::TSearchFound_Rec& f) { return DoContextWordFound(e, f); },
      nullptr);
  engine->HandleAllowables(allow, raw[0] != 0, raw[1] != 0);
  const int n = items->Count();
  bool failed = false;
  // Each item is searched only while the test is still unsettled. With all words required, the
  // first item that finds nothing fails the line; if the last item also matches, the test passes.
  for (int i = 0; i < n; ++i) {
    fAContextWordFound = false;
    if (!fEnoughContextWordsFound) {
      engine->ClearChunkTextStats();
      engine->SearchAndDo(*items, i);
    }
    if (!fAContextWordFound && fRequiring_all_context_words) {
      failed = true;
      break;
    }
    if (fAContextWordFound && fRequiring_all_context_words && i == n - 1) fEnoughContextWordsFound = true;
  }
  // With no items, or with nothing found when one word would do, the flag for enough words stays
  // false, so the line fails.
  const bool passed = !failed && fEnoughContextWordsFound;
  if (rt::LoggingSwitch())
    rt::AddToLogFile(std::u16string(passed ? u"*** FOUND in " : u"not found in ") +
                     rec.conc_line.substr(static_cast<size_t>(w.from), static_cast<size_t>(w.length)));
  if (passed) {
    // Record the context words found at their word positions.
    for (const rt::TSearchFound_Rec& f : fContextWordDetails) {
      // found_position counts from the start of the window text; adding w.from turns it into a
      // character of the line.
      const int32_t found_start = w.from + f.found_position;
      const int32_t p = FoundWordPosition(fTempSortPositionsArray, rec.base.midpoint, found_start,
                                          ftemp_wchar_kinds.data(), klen);
      if (p < 0 || p >= kLinePositions) continue;
      // Sets context_word_span to the position of the first recorded word, but only while it is
      // still 0.
      if (rec.base.context_word_span == 0) rec.base.context_word_span = static_cast<uint8_t>(p);
      const TSortInfoRec& at = fTempSortPositionsArray[static_cast<size_t>(p)];
      rec.other_context_words.push_back(TSortInfoRec{at.start_position, static_cast<int16_t>(f.hit_length),
                                                     at.barrier, at.Tag_number_1Based});
    }
  }
  // Details are cleared on both pass and fail, so none carry over to the next line.
  fContextWordDetails.clear();
  return passed;
}

}  // namespace cv
