// The concordance list's cells and its own exports (see conc_display_export.h).
#include "engine/concordance/conc_display_export.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "engine/concordance/concord_list.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace cv {

namespace {

// Lays out one concordance row as display text and turns laid-out rows into grid cells and
// exports. BuildDisplayedLine works on a copy of the stored entry. It restores the line's text and
// can blank the hit. It then collects marks for word positions, context words and tags into
// SortAndTagPosList, sorts them by start, and removes hidden tags or puts in descriptions,
// shifting the later marks and the midpoint as it goes. CutToSentence and CutToDisplayWidth read
// the marks, and last_ConcordEntryRec, that the latest build leaves, so they belong after a build
// of the same row. The column table, ExportCells and the file and spreadsheet exports all start
// from a built line; kNoColumn is the value of a statistics cell for a line without extra data.
constexpr float kNoColumn = -999999.0f;

bool IsLetterOrDigitChar(char16_t c) {
  return (platform::CharType(c) & (platform::C1_ALPHA | platform::C1_DIGIT)) != 0;
}
bool IsLetterChar(char16_t c) { return (platform::CharType(c) & platform::C1_ALPHA) != 0; }

using rt::U16;

// Six uppercase hex digits of the low 24 bits only: 0x12ABCDEF gives "ABCDEF". The 8-character
// buffer holds the six digits and the terminator.
std::u16string Hex6(uint32_t colour) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%06X", colour & 0xFFFFFF);
  return U16(hex);
}

// Text for an HTML cell: visible characters, markup characters escaped.
std::u16string HtmlText(const std::u16string& s) { return XMLSafeText(ExportCellText(s)); }

// Every "<...>" of a part in the tag colour, the rest escaped.
std::u16string TagsColoured(const std::u16string& s, uint32_t colour) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t open = s.find(u'<', i);
    // close stays npos when no '<' is left and also when a '<' has no later '>', so in both cases
    // the remainder is escaped as plain text and the loop ends. For "a<b>c": "a" is escaped, "b"
    // is wrapped in the font as "&lt;b&gt;", then i is 4 and "c" is escaped.
    const size_t close = open == std::u16string::npos ? open : s.find(u'>', open + 1);
    if (close == std::u16string::npos) {
      out += HtmlText(s.substr(i));
      break;
    }
    out += HtmlText(s.substr(i, open - i));
    out += u"<font color = \"#" + Hex6(colour) + u"\">&lt;" + HtmlText(s.substr(open + 1, close - open - 1)) +
           u"&gt;</font>";
    i = close + 1;
  }
  return out;
}

}  // namespace

// Each HideOptions bit covers a pair of codes: bit 1 codes 0 and 1024, bit 2 codes 2062/2063, bit
// 4 codes 2064/2065, bit 8 codes 2066/2067, bit 16 codes 2068/2069. Every other code follows bit 1
// of DisplayOptions. Code 2065 with HideOptions 4 is hidden, and with HideOptions 2 it is not.
bool TagCodeHidden(int32_t code, uint8_t HideOptions, uint8_t DisplayOptions) {
  switch (code) {
    case 0:
    case 1024:
      return (HideOptions & 1) != 0;
    case 2062:
    case 2063:
      return (HideOptions & 2) != 0;
    case 2064:
    case 2065:
      return (HideOptions & 4) != 0;
    case 2066:
    case 2067:
      return (HideOptions & 8) != 0;
    case 2068:
    case 2069:
      return (HideOptions & 16) != 0;
    default:
      return (DisplayOptions & 1) != 0;
  }
}

// Takes a width-character window centred on the middle of the search word, whose place is 1-based.
// For width 10, sw_start 20 and sw_length 4: centre is 22, half is 5 and d is -17, so the result
// is text[16..26). For sw_start 2 and sw_length 2: centre is 3 and d is 2, so two blanks go in
// front of the first 8 characters. A width of zero or less returns the text unchanged, and a start
// past the end gives an empty string.
std::u16string CutToDisplayWidth(const std::u16string& text, int32_t width, int32_t sw_start,
                                 int32_t sw_length) {
  if (width <= 0) return text;
  const int32_t centre = sw_start + sw_length / 2;
  const int32_t half = width / 2;
  const int32_t d = half - centre;
  if (d <= 0) {
    const size_t from = static_cast<size_t>(std::max(0, centre - half - 1));
    return from < text.size() ? text.substr(from, static_cast<size_t>(width)) : std::u16string();
  }
  return std::u16string(static_cast<size_t>(d), u' ') + text.substr(0, static_cast<size_t>(width - d));
}

// ---------------------------------------------------------------------------
// Laying out a line: the stored text as shown, the hit blanked when asked,
// the marks of word positions, context words and tags in line order, hidden
// tags taken out and tags described, each mark over its word, and the cell.

namespace {

// The stored line as shown: the stand-ins for blanks and tag brackets put
// back, and text added to a line too short to reach its midpoint.
std::u16string ShownLineText(const TConcordEntryRec& rec) {
  // Works on a copy of conc_line, so the entry keeps its coded characters. The padding loop
  // appends whole " (short line)" chunks until the length passes the midpoint: a 5-character line
  // with midpoint 10 gets one chunk and becomes 18 characters long.
  std::u16string text = rec.conc_line.str();
  for (char16_t& c : text) {
    if (c == 1)
      c = u' ';
    else if (c == 25)
      c = u'<';
    else if (c == 24)
      c = u'>';
  }
  while (static_cast<int32_t>(text.size()) <= rec.base.midpoint) text += u" (short line)";
  return text;
}

// Blanks the hit (sw) so that every line shows a blank as wide as the
// widest hit; the word positions right of the hit, and the tags at or past
// it, move with the blank.
void BlankTheHit(std::u16string& text, TConcordEntryRec& rec, int32_t mid, const TSortInfoRec& sw,
                 int32_t fattest_hit) {
  const int32_t len = static_cast<int32_t>(text.size());
  // s is the hit's 0-based start, clamped into the text. The hit's characters become blanks, and
  // extra blanks are then inserted at s so that every hit spans fattest_hit columns. With
  // fattest_hit 7 and a hit of 4, four characters are blanked and three blanks are inserted.
  const int32_t s = std::clamp(mid + sw.start_position, 0, len);
  const int32_t extra = fattest_hit - sw.coll_length;
  const int32_t stop = std::min(len, s + std::max<int32_t>(sw.coll_length, 0));
  for (int32_t i = s; i < stop; ++i) text[static_cast<size_t>(i)] = u' ';
  if (extra <= 0) return;
  text.insert(static_cast<size_t>(s), static_cast<size_t>(extra), u' ');
  // Indexes 6..10 of fixed_sort_positions (positions 51..55, right of the hit) move by extra, as
  // do all right collocates. Positions left of the hit, and mid itself, stay where they are,
  // because the insertion is at or after the hit's start.
  for (int32_t p = 51; p <= 55; ++p) rec.base.fixed_sort_positions[p - 45].start_position += extra;
  for (TSortInfoRec& r : rec.other_right_collocs) r.start_position += extra;
  for (TSortInfoRec& r : rec.other_context_words)
    if (r.start_position > sw.start_position) r.start_position += extra;
  for (TTagPositionRec& t : rec.tag_positions_in_line.items)
    if (t.tag_position >= s) t.tag_position += extra;
}

// The word position each sort level in use sorts on (101: none).
std::array<uint8_t, 3> SortLevelPositions(const TConcordanceList& l, const keelbox::TConcSettingsRec32* set,
                                          const TConcordEntryRec& rec) {
  // Levels past levels_in_use (clamped to 0..3) stay at 101, and so do all levels when there are
  // no settings. Sort kinds 0..10 map through SortSpanFromSort. Kind 11 gives the context word's
  // span only when the line has context words. Any other kind leaves 101.
  std::array<uint8_t, 3> sort_pos = {101, 101, 101};
  const int32_t levels = std::clamp<int32_t>(l.SortSettings.levels_in_use, 0, 3);
  for (int32_t L = 0; L < levels && set; ++L) {
    const uint8_t k = set->sort_kinds[L];
    if (k <= 10)
      sort_pos[static_cast<size_t>(L)] = SortSpanFromSort(k);
    else if (k == 11 && !rec.other_context_words.empty())
      sort_pos[static_cast<size_t>(L)] = rec.base.context_word_span;
  }
  return sort_pos;
}

// The marks of the line's word positions (noted in the list's
// Srt_Pos_info): the highlighted words, or the search word without a
// leading tag and cut at a tag within it; a sort level's mark beside a
// marked word it sorts on.
void MarkWordPositions(TConcordanceList& l, const TConcordanceEntry& e, const TConcordEntryRec& rec,
                       const std::u16string& text, int32_t mid, const std::array<uint8_t, 3>& sort_pos) {
  const int32_t len = static_cast<int32_t>(text.size());
  // The positions range from 45 minus the number of left collocates to 55 plus the number of right
  // collocates, clipped to the line's position table.
  const int32_t first = 45 - static_cast<int32_t>(rec.other_left_collocs.size());
  const int32_t last = 55 + static_cast<int32_t>(rec.other_right_collocs.size());
  for (int32_t p = std::max(first, 0); p <= std::min(last, kLinePositions - 1); ++p) {
    TSortInfoRec si;
    ContextWordPosition(rec, p, si);
    // Turns the offset relative to the hit into a 1-based place in the text: mid 40 with offset -6
    // gives 35.
    si.start_position = static_cast<int16_t>(mid + si.start_position + 1);
    // Srt_Pos_info is written for every position in range, including empty ones; MarkTagsInReach
    // later reads entry 49 from it.
    l.Srt_Pos_info[static_cast<size_t>(p)] = si;
    // Positions without a word get no marks, except the hit, which is always examined.
    if (si.coll_length <= 0 && p != kHitPosition) continue;
    TSortAndTagMergedRec r;
    r.start = si.start_position;
    r.length = si.coll_length;
    r.position = p;
    r.barrier = si.barrier;
    r.tag_number = si.Tag_number_1Based;
    // With highlighting on, only highlighted positions get a kind-2 mark, and the hit gets a
    // kind-3 mark only when nothing is highlighted. With highlighting off, only the hit is marked,
    // as kind 3.
    if (l.HighlightRec.active) {
      const auto& hs = e.fhighlightnumAndPos.Highlight_span_pos_set;
      if (hs.Has(p)) {
        r.kind = 2;
        l.SortAndTagPosList.push_back(r);
      } else if (p == kHitPosition && hs.Empty()) {
        r.kind = 3;
        l.SortAndTagPosList.push_back(r);
      }
    } else if (p == kHitPosition) {
      if (r.start <= 0 || r.start > len) continue;  // no word marks for a misplaced hit
      r.kind = 3;
      const size_t at = static_cast<size_t>(r.start - 1);
      // A leading tag shorter than the hit is split off into tag_length. For a hit "<b>word" of
      // length 7, tag_length becomes 3 and length becomes 4.
      if (text[at] == u'<') {
        const size_t close = text.find(u'>', at);
        if (close != std::u16string::npos && static_cast<int32_t>(close - at + 1) < r.length) {
          r.tag_length = static_cast<int32_t>(close - at + 1);
          r.length -= r.tag_length;
        }
      }
      // Unless the search word is flagged as containing a tag, its length ends at the first '<'
      // after the leading tag.
      if (!rec.base.sw_contains_a_tag) {
        const size_t from = at + static_cast<size_t>(r.tag_length);
        for (int32_t k = 0; k < r.length && from + static_cast<size_t>(k) < text.size(); ++k)
          if (text[from + static_cast<size_t>(k)] == u'<') {
            r.length = k;
            break;
          }
      }
      l.SortAndTagPosList.push_back(r);
    }
    // The first sort level whose position is p adds a copy of the mark, with kind 4, 5 or 6 for
    // levels 0, 1 or 2, the full coll_length and no tag part. The copy is added whenever the
    // length is positive, whether or not a word mark was pushed above.
    if (r.length > 0) {
      for (int32_t L = 0; L < 3; ++L) {
        if (sort_pos[static_cast<size_t>(L)] != p) continue;
        TSortAndTagMergedRec s = r;
        s.kind = static_cast<uint8_t>(4 + L);
        s.length = si.coll_length;
        s.tag_length = 0;
        l.SortAndTagPosList.push_back(s);
        break;
      }
    }
  }
}

// The marks of the context words found near the hit.
void MarkContextWords(TConcordanceList& l, const TConcordEntryRec& rec, int32_t mid) {
  // Context-word marks are kind 1 and use the same 1-based place as word positions, mid plus
  // offset plus one. Their lengths are refitted later by FitMarksToWords.
  for (const TSortInfoRec& c : rec.other_context_words) {
    TSortAndTagMergedRec r;
    r.kind = 1;
    r.start = mid + c.start_position + 1;
    r.length = c.coll_length;
    r.barrier = c.barrier;
    l.SortAndTagPosList.push_back(r);
  }
}

// The marks of the tags within reach of the midpoint, each noted hidden
// when the options hide its kind.
void MarkTagsInReach(TConcordanceList& l, const keelbox::TConcSettingsRec32* set, const TConcordEntryRec& rec,
                     const std::u16string& text, int32_t mid, uint8_t DisplayOptions, uint8_t HideOptions) {
  const int32_t len = static_cast<int32_t>(text.size());
  // A max_tag_distance of zero or less, or no settings at all, means no distance limit.
  const int32_t max_distance = set && set->max_tag_distance > 0 ? set->max_tag_distance : 0x7FFFFFFF;
  // mid cancels out, so this is the 0-based start of position 49's word, since Srt_Pos_info holds
  // 1-based places.
  const int32_t l1_start = mid + l.Srt_Pos_info[49].start_position - mid - 1;
  for (int32_t i = 0; i < rec.tag_positions_in_line.Count(); ++i) {
    const TTagPositionRec& t = rec.tag_positions_in_line.items[static_cast<size_t>(i)];
    // Tags are stored in line order, so the first one at or past the end of the text stops the
    // scan.
    if (t.tag_position >= len) break;
    if (t.used_length <= 0 || t.tag_position < 0) continue;
    if (std::abs(t.tag_position - mid) > max_distance) continue;
    TSortAndTagMergedRec r;
    r.kind = 0;
    r.is_tag = true;
    r.start = t.tag_position + 1;
    r.tag_length = t.used_length;
    r.tag_number = t.tagnumber_1Based;
    r.tag_index = i;
    // Marks a code-1024 tag that starts after position 49's word begins and ends at or before the
    // midpoint.
    r.tag_before_sw =
        t.tagnumber_1Based == 1024 && t.tag_position > l1_start && t.tag_position + t.used_length <= mid;
    r.hidden = TagCodeHidden(t.tagnumber_1Based, HideOptions, DisplayOptions);
    l.SortAndTagPosList.push_back(r);
  }
}

// Hidden tags go, tags with descriptions show them; every later mark and
// the midpoint follow.
void HideAndDescribeTags(TConcordanceList& l, std::u16string& text, int32_t& mid, uint8_t DisplayOptions,
                         uint8_t HideOptions) {
  std::vector<TSortAndTagMergedRec>& marks = l.SortAndTagPosList;
  TConcordHolderServices* h = l.Services();
  const std::vector<TStoredTagRec>* saved = h ? h->SavedTags() : nullptr;
  const bool descriptions = h && h->ReplaceTagsByDescriptions();
  // Erases n characters at the 1-based place at1 and pulls every other mark that starts after at1
  // back by n, but never to before at1. The midpoint moves back only when the cut begins before
  // it, and never below the cut: with mid 40, a cut of 3 at at1 11 gives 37, while a cut of 5 at
  // at1 39 gives max(38, 35), which is 38.
  auto remove = [&](size_t k, int32_t at1, int32_t n) {
    if (n <= 0) return;
    const size_t at = static_cast<size_t>(at1 - 1);
    if (at >= text.size()) return;
    n = std::min<int32_t>(n, static_cast<int32_t>(text.size() - at));
    text.erase(at, static_cast<size_t>(n));
    if (at1 - 1 < mid) mid = std::max(at1 - 1, mid - n);
    for (size_t j = 0; j < marks.size(); ++j) {
      if (j == k) continue;
      TSortAndTagMergedRec& o = marks[j];
      if (o.start > at1) o.start = std::max(at1, o.start - n);
    }
  };
  // Applies only when descriptions are on and the 1-based tag number indexes a saved tag whose
  // description is non-empty and shorter than the tag. For a 10-character tag with description
  // "NN", the 8 surplus characters are removed first, the 2 left are overwritten, and tag_length
  // becomes 2.
  auto describe = [&](size_t k, TSortAndTagMergedRec& r) {
    if (!descriptions || !saved || r.tag_number < 1 || r.tag_number > static_cast<int32_t>(saved->size()))
      return;
    const std::u16string& d = (*saved)[static_cast<size_t>(r.tag_number - 1)].description;
    if (d.empty() || static_cast<int32_t>(d.size()) >= r.tag_length) return;
    const int32_t n = r.tag_length - static_cast<int32_t>(d.size());
    remove(k, r.start, n);
    text.replace(static_cast<size_t>(r.start - 1), d.size(), d);
    r.tag_length = static_cast<int32_t>(d.size());
  };
  // The marks are sorted by start here, so remove only has to shift marks that lie after the cut.
  for (size_t k = 0; k < marks.size(); ++k) {
    rt::MyYieldProcess();
    TSortAndTagMergedRec& r = marks[k];
    // Marks without a tag part need no change. A hidden tag sets its own tag_length to 0 before
    // its cut, so it is skipped if met again.
    if (r.tag_length <= 0) continue;
    if (r.is_tag) {
      if (r.hidden) {
        const int32_t n = r.tag_length;
        r.tag_length = 0;
        remove(k, r.start, n);
        // A search word that began with this tag now begins with its word.
        for (TSortAndTagMergedRec& o : marks)
          if (!o.is_tag && o.start == r.start && o.tag_length > 0) o.tag_length = 0;
        continue;
      }
      describe(k, r);
      // A word mark that starts at this tag's place takes the tag's new length, so the word is
      // still found right after the description.
      for (TSortAndTagMergedRec& o : marks)
        if (!o.is_tag && o.start == r.start && o.tag_length > 0) o.tag_length = r.tag_length;
    } else if (r.position == kHitPosition) {
      // A leading tag of the hit without a tag record of its own.
      bool has_record = false;
      for (const TSortAndTagMergedRec& o : marks) has_record |= o.is_tag && o.start == r.start;
      // A hit's leading tag with no tag mark of its own follows the rule for code 0, which is
      // HideOptions bit 1.
      if (!has_record && TagCodeHidden(0, HideOptions, DisplayOptions)) {
        const int32_t n = r.tag_length;
        r.tag_length = 0;
        remove(k, r.start, n);
      }
    }
  }
}

// Each word's mark (but the search word's) spans the letters and digits of
// its word as the line now stands.
void FitMarksToWords(std::vector<TSortAndTagMergedRec>& marks, const std::u16string& text) {
  for (TSortAndTagMergedRec& r : marks) {
    if (r.is_tag) continue;
    // Starts after any leading tag part and counts the letters and digits there. For "dogs, and"
    // starting at the mark, the length becomes 4. The search word (kind 3) keeps the length
    // MarkWordPositions gave it.
    const int32_t from = r.start - 1 + r.tag_length;
    if (from < 0 || from >= static_cast<int32_t>(text.size())) continue;
    int32_t n = 0;
    while (from + n < static_cast<int32_t>(text.size()) &&
           IsLetterOrDigitChar(text[static_cast<size_t>(from + n)]))
      ++n;
    if (n > 0 && r.kind != 3) r.length = n;
  }
}

// The cell of a laid-out line: the midpoint, the search word's mark (its
// blank as wide as the widest hit when blanking), and the sentence and
// tag-string views when asked.
void FillLineCell(TConcordanceList& l, TConcLineCell& cell, std::u16string text, int32_t mid,
                  int32_t hit_characters, const TSortInfoRec& sw, uint8_t DisplayOptions, uint8_t Blanking) {
  // midpoint and sw_start are 1-based. sw_start falls back to the midpoint when no kind-3 mark
  // exists.
  cell.midpoint = mid + 1;
  cell.hit_length = hit_characters;
  cell.sw_start = mid + 1;
  cell.sw_length = std::max<int32_t>(sw.coll_length, 0);
  for (const TSortAndTagMergedRec& r : l.SortAndTagPosList)
    if (r.kind == 3) {
      // The search word's place skips its leading tag, so a hit "<b>word" at place 20 starts at
      // 23.
      cell.sw_start = r.start + r.tag_length;
      cell.sw_length = r.length;
      break;
    }
  // When blanking, the shown span of the search word covers the widest hit.
  if (Blanking) cell.sw_length = std::max(cell.sw_length, l.fFattest_hit);
  cell.sentence_start = 0;
  // CutToSentence blanks the text outside the sentence and cuts what follows it before full_text
  // is copied, so both text fields hold the trimmed line. TagStringView changes the same text.
  if (DisplayOptions & 8) cell.sentence_start = l.CutToSentence(text, cell.midpoint);
  if (DisplayOptions & 16) l.TagStringView(text, cell.midpoint);
  cell.full_text = text;
  cell.text = std::move(text);
}

}  // namespace

bool TConcordanceList::BuildDisplayedLine(int32_t row, TConcLineCell& cell, uint8_t DisplayOptions,
                                          uint8_t HideOptions, uint8_t Blanking) {
  TConcordanceEntry* e = Row(row);
  // Returns false without touching cell when the row is missing or its stored line is empty.
  if (!e || e->fData.conc_line.empty()) return false;
  last_ConcordEntry = e;
  // All later edits (blanking shifts, the new midpoint) go to this clone. The clone stays in
  // last_ConcordEntryRec, and last_ConcordEntry stays set, for CutToSentence and
  // CutToDisplayWidth.
  last_ConcordEntryRec = e->fData.Clone();
  TConcordEntryRec& rec = last_ConcordEntryRec;
  std::u16string text = ShownLineText(rec);
  int32_t mid = rec.base.midpoint;  // 0-based start of the hit's word position
  TSortInfoRec sw;
  ContextWordPosition(rec, kHitPosition, sw);
  if (Blanking) BlankTheHit(text, rec, mid, sw, fFattest_hit);

  // The list is rebuilt for each line. The stable sort keeps the push order at equal starts, so
  // word marks come before context-word marks, and both before tag marks.
  SortAndTagPosList.clear();
  const keelbox::TConcSettingsRec32* set = Services() ? Services()->ConcSettings() : nullptr;
  MarkWordPositions(*this, *e, rec, text, mid, SortLevelPositions(*this, set, rec));
  MarkContextWords(*this, rec, mid);
  MarkTagsInReach(*this, set, rec, text, mid, DisplayOptions, HideOptions);
  std::stable_sort(
      SortAndTagPosList.begin(), SortAndTagPosList.end(),
      [](const TSortAndTagMergedRec& a, const TSortAndTagMergedRec& b) { return a.start < b.start; });
  // Must follow the sort, because the cuts shift only marks that start later. It also updates mid.
  HideAndDescribeTags(*this, text, mid, DisplayOptions, HideOptions);
  FitMarksToWords(SortAndTagPosList, text);

  while (!text.empty() && text.back() == u' ') text.pop_back();
  // Trailing blanks are cut back to exactly one.
  text += u' ';
  // The clone stores the midpoint after the cuts; CutToDisplayWidth reads it from there.
  rec.base.midpoint = static_cast<int16_t>(mid);
  FillLineCell(*this, cell, std::move(text), mid, rec.base.hit_characters, sw, DisplayOptions, Blanking);
  return true;
}

int32_t TConcordanceList::CutToSentence(std::u16string& text, int32_t midpoint1) {
  // guarded flags the characters of every visible tag part in the marks. A sentence-end scan stops
  // at these characters as well as at letters.
  std::vector<bool> guarded(text.size() + 1, false);
  for (const TSortAndTagMergedRec& r : SortAndTagPosList) {
    if (r.hidden) continue;
    for (int32_t i = r.start - 1; i < r.start - 1 + r.tag_length && i < static_cast<int32_t>(text.size());
         ++i)
      if (i >= 0) guarded[static_cast<size_t>(i)] = true;
  }
  const int32_t len = static_cast<int32_t>(text.size());
  const int32_t mid0 = std::clamp(midpoint1 - 1, 0, len);
  int32_t result = -1;
  bool left_found = false, right_found = false;
  if (sentence_end_automatic || sentence_end_marker.empty()) {
    // The place reached after a sentence end at i, or -1 when i ends none.
    auto end_after = [&](int32_t i) -> int32_t {
      const char16_t c = text[static_cast<size_t>(i)];
      if (c != u'!' && c != u'.' && c != u'?') return -1;
      if (i + 1 < len && text[static_cast<size_t>(i + 1)] >= u'0' && text[static_cast<size_t>(i + 1)] <= u'9')
        return -1;
      int32_t j = i + 1;
      while (j < len && !IsLetterChar(text[static_cast<size_t>(j)]) && !guarded[static_cast<size_t>(j)]) ++j;
      if (j >= len) return -1;
      const char16_t ch = text[static_cast<size_t>(j)];
      return platform::ToUpperChar(ch) == ch ? j : -1;
    };
    // Searches leftward from just before the midpoint for the nearest sentence end. It blanks
    // everything through that end and returns the 1-based place just after it: an end at 0-based 9
    // gives 11.
    for (int32_t i = mid0 - 1; i >= 0; --i) {
      if (end_after(i) < 0) continue;
      for (int32_t k = 0; k <= i; ++k) text[static_cast<size_t>(k)] = u' ';
      result = i + 2;
      left_found = true;
      break;
    }
    // The first sentence end at or after the midpoint cuts the text just before the next
    // sentence's first letter, keeping the end mark and the blanks after it.
    for (int32_t i = mid0; i < len; ++i) {
      const int32_t j = end_after(i);
      if (j < 0) continue;
      text.resize(static_cast<size_t>(j));
      right_found = true;
      break;
    }
  } else {
    const std::u16string& m = sentence_end_marker;
    // With a fixed marker, the left match must start before the midpoint. The right cut keeps the
    // whole marker.
    const size_t left = text.rfind(m, static_cast<size_t>(std::max(0, std::min(len, mid0) - 1)));
    if (left != std::u16string::npos && static_cast<int32_t>(left) < mid0) {
      for (size_t k = 0; k <= left; ++k) text[k] = u' ';
      result = static_cast<int32_t>(left) + 2;
      left_found = true;
    }
    const size_t right = text.find(m, static_cast<size_t>(mid0));
    if (right != std::u16string::npos) {
      text.resize(std::min(text.size(), right + m.size()));
      right_found = true;
    }
  }
  // The flag is set on the entry of the latest build, not on the row passed to
  // BuildDisplayedLine's caller; the return value is -1 when no left end was found.
  if (last_ConcordEntry)
    const_cast<TConcordanceEntry*>(last_ConcordEntry)->found_both_ends_of_sentence =
        left_found && right_found;
  return result;
}

void TConcordanceList::TagStringView(std::u16string& text, int32_t midpoint1) const {
  // Both strings are needed. The on-string used is the last one that starts at index 1 or later
  // and before the midpoint, so one at index 0 is never used.
  if (tag_string_only_on.empty() || tag_string_only_off.empty()) return;
  const int32_t mid0 = std::clamp(midpoint1 - 1, 0, static_cast<int32_t>(text.size()));
  size_t n = std::u16string::npos;
  for (size_t at = text.find(tag_string_only_on, 1);
       at != std::u16string::npos && static_cast<int32_t>(at) < mid0;
       at = text.find(tag_string_only_on, at + 1))
    n = at;
  if (n == std::u16string::npos || n < 1) return;
  const size_t m = text.find(tag_string_only_off, n);
  if (m == std::u16string::npos || m <= n) return;
  // Non-blank characters before the on-string and after the off-string become ellipsis characters
  // while blanks stay. The length is unchanged, so every mark place stays valid.
  for (size_t i = 0; i < n; ++i)
    if (text[i] > u' ') text[i] = u'\u2026';
  for (size_t i = m + tag_string_only_off.size(); i < text.size(); ++i)
    if (text[i] > u' ') text[i] = u'\u2026';
}

std::u16string TConcordanceList::CutToDisplayWidth(const std::u16string& text, bool for_statusbar) const {
  int32_t w = 0;
  // The window width comes from the export width when exporting or for the status bar, otherwise
  // from the saved-characters setting. When neither is positive, the text's own length is used,
  // and the text is still centred on the hit.
  if (use_export_width || for_statusbar) {
    w = conc_characters_to_export > 0 ? conc_characters_to_export : static_cast<int32_t>(text.size());
  } else {
    const TConcordHolderServices* h = const_cast<TConcordanceList*>(this)->Services();
    const keelbox::TConcSettingsRec32* set =
        h ? const_cast<TConcordHolderServices*>(h)->ConcSettings() : nullptr;
    w = set && set->CharactersToSaveOnDisk > 0 ? set->CharactersToSaveOnDisk
                                               : static_cast<int32_t>(text.size());
  }
  // Like FillLineCell, this takes the search word from the latest build's kind-3 mark, or else
  // from the stored midpoint and hit length.
  int32_t sw_start = last_ConcordEntryRec.base.midpoint + 1,
          sw_len = last_ConcordEntryRec.base.hit_characters;
  for (const TSortAndTagMergedRec& r : SortAndTagPosList)
    if (r.kind == 3) {
      sw_start = r.start + r.tag_length;
      sw_len = r.length;
      break;
    }
  return ::cv::CutToDisplayWidth(text, w, sw_start, sw_len);
}

// ---------------------------------------------------------------------------
// Cells.

// The columns of the lines. Number cells read the stored line; text cells
// take the row's word of the column first and then read the line (again
// from its source text while releia_arquivo is set). Pressing the
// concordance column sorts on the word position the settings give for the
// level (HeaderColumnToSortNeeded); the row number and the columns past the
// standard ones do not sort.
const rt::TColumnTable& TConcordanceList::StandardColumns() {
  using L = TConcordanceList;
  using Line = const TConcordEntryRec&;
  // Number cells read the stored data without reading the line again; a row without data gives a
  // default record.
  auto number = [](void (*get)(L&, Line, int32_t col, rt::TNumberDisplayAndSinglesRec&)) {
    return rt::NumberCell<L>([get](L& l, int32_t row, int32_t col) {
      rt::TNumberDisplayAndSinglesRec r;
      if (const TConcordEntryRec* d = l.ConcordData(row, false)) get(l, *d, col, r);
      return r;
    });
  };
  // The row's word is fetched first. When the line's data can't be read, that word alone is the
  // cell.
  auto text = [](std::u16string (*get)(L&, int32_t row, Line, std::u16string word)) {
    return rt::TextCell<L>([get](L& l, int32_t row, int32_t col) {
      TConcordanceEntry* e = l.Row(row);
      std::u16string word = e ? e->GetAWordAsString(row, col) : std::u16string();
      const TConcordEntryRec* d = l.ConcordData(row, l.releia_arquivo);
      return d ? get(l, row, *d, std::move(word)) : word;
    });
  };
  // The numbers of the statistics columns 5 .. 12, or kNoColumn for a line
  // without them.
  auto unit_number = number([](L&, Line d, int32_t col, rt::TNumberDisplayAndSinglesRec& r) {
    // Column 5 or 6 gives unit index 0, column 7 index 1, column 9 index 2, column 11 index 3.
    const TConcordEntryRecBase& b = d.base;
    r.value = r.shown =
        b.ExtraConcordEntryDatNum == 0 ? kNoColumn : static_cast<float>(b.extras.unit_numbers[(col - 5) / 2]);
  });
  auto unit_place = number([](L& l, Line d, int32_t col, rt::TNumberDisplayAndSinglesRec& r) {
    const TConcordEntryRecBase& b = d.base;
    if (b.ExtraConcordEntryDatNum == 0) {
      r.value = r.shown = kNoColumn;
      return;
    }
    // Position columns 6, 8, 10 and 12 give u = 1..4 and use index u - 1. Places and lengths above
    // 1 lose one before the ratio: place 6 in a unit of 11 becomes 5 of 10, shown through
    // AsPercentOrPPMOfTotal.
    const int32_t u = (col - 4) / 2;
    int32_t a = b.extras.unit_lengths[u - 1];
    int32_t p = b.extras.places[u - 1];
    if (a > 1) --a;
    if (p > 1) --p;
    r.unit = u"tokens";
    r.kind = 0;
    r.total = static_cast<float>(a);
    r.value = r.shown = static_cast<float>(p);
    if (p > 0 && a > 0) {
      r.kind = 2;
      r.shown = static_cast<float>(rt::AsPercentOrPPMOfTotal(p, a, l.DisplayWordsPerMillion()));
    }
  });
  const rt::TColumnText word_of_row = text([](L&, int32_t, Line, std::u16string word) { return word; });
  // Built once, on the first call, and kept for the process. Columns past the standard ones
  // (Beyond) show the row's word and do not sort.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, kNotSortingColumn, nullptr, nullptr, rt::RowNumberCell()},
          {u"Concordance", rt::hkText, kDefaultLineSort, nullptr, nullptr, nullptr,
           text([](L& l, int32_t row, Line, std::u16string) {
             const keelbox::TConcSettingsRec32* set = l.Services() ? l.Services()->ConcSettings() : nullptr;
             TConcLineCell cell;
             // The line is built with the stored display, hide and blanking settings, or zero for
             // each when there are no settings; a row that fails gives an empty cell.
             if (!l.BuildDisplayedLine(row, cell, set ? set->DisplayOptions : 0, set ? set->HideOptions : 0,
                                       set ? set->Blanking : 0))
               return std::u16string();
             std::u16string shown = l.CutToDisplayWidth(cell.full_text, false);
             if (l.saving_as_plain_text) {
               // Each marker right before its word in the shown text.
               const std::u16string hit =
                   cell.full_text.substr(static_cast<size_t>(std::max(0, cell.sw_start - 1)),
                                         static_cast<size_t>(std::max(0, cell.sw_length)));
               // The marker goes before the first match of the hit's characters in the cut text.
               const size_t at = hit.empty() ? std::u16string::npos : shown.find(hit);
               if (at != std::u16string::npos) shown.insert(at, l.search_word_marker);
             }
             return shown;
           })},
          {u"Set", rt::hkSet, 12},
          {u"Tag", rt::hkText, 15, nullptr, nullptr, nullptr, word_of_row},
          {u"Word #", rt::hkNumber, 18, nullptr, nullptr,
           number([](L&, Line d, int32_t, rt::TNumberDisplayAndSinglesRec& r) {
             r.value = r.shown = static_cast<float>(d.base.word_num);
           })},
          {u"Sent. #", rt::hkNumber, 19, nullptr, nullptr, unit_number},
          {u"Sent. Pos.", rt::hkPercent, 20, nullptr, nullptr, unit_place},
          {u"Para. #", rt::hkNumber, 21, nullptr, nullptr, unit_number},
          {u"Para. Pos.", rt::hkPercent, 22, nullptr, nullptr, unit_place},
          {u"Head. #", rt::hkNumber, 23, nullptr, nullptr, unit_number},
          {u"Head. Pos.", rt::hkPercent, 24, nullptr, nullptr, unit_place},
          {u"Sect. #", rt::hkNumber, 25, nullptr, nullptr, unit_number},
          {u"Sect. Pos.", rt::hkPercent, 26, nullptr, nullptr, unit_place},
          {u"File", rt::hkText, 13, nullptr, nullptr, nullptr,
           text([](L& l, int32_t, Line, std::u16string word) {
             const keelbox::TConcSettingsRec32* set = l.Services() ? l.Services()->ConcSettings() : nullptr;
             // The file name is left empty while blanking is on.
             return set && set->Blanking ? std::u16string() : word;
           })},
          {u"Date", rt::hkText, 14, nullptr, nullptr, nullptr, text([](L&, int32_t, Line d, std::u16string) {
             // Only a positive stored date is turned into text.
             return d.base.textfile_date > 0 ? rt::DateTimeToText(d.base.textfile_date) : std::u16string();
           })},
          {u"%", rt::hkPercent, 17, nullptr, nullptr,
           number([](L&, Line d, int32_t, rt::TNumberDisplayAndSinglesRec& r) {
             r.kind = 2;
             r.value = r.shown = d.base.percent_of_file;
           })},
      }
          .Beyond({u"", rt::hkText, kNotSortingColumn, nullptr, nullptr, nullptr, word_of_row}));
  return *table;
}

// Kept beside the table: while lines are read again from their source texts
// (releia_arquivo), a drawn set cell reads its line too, as the table's text
// cells do; the set column has no cell of its own in the table.
rt::TDrawGridDataRec TConcordanceList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                       rt::TGrid_alternatives aGridKind) {
  // The base record comes first. The set column's line is read again only when the cell is drawn.
  rt::TDrawGridDataRec rec = TCVEldestSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  if (!rec.dont_draw && GridHeadings().GetDatum(ACurrentCol).kind == rt::hkSet)
    ConcordData(ARow, releia_arquivo);
  ColourPercentageCell(rec);
  return rec;
}

void TConcordanceList::InsertPlainTextMarkers(std::u16string& text, int32_t sw_start, int32_t& sw_pos) const {
  // The context-word marker before the first context word that does not
  // start where the search word does, the search-word marker before the
  // search word (1-based places in the laid-out line).
  int32_t context_at = 0;
  // The context marker goes before the first context word that lies in the text and does not share
  // the search word's place.
  for (const TSortAndTagMergedRec& r : SortAndTagPosList)
    if (r.kind == 1 && r.start > 0 && r.start != sw_start && r.start <= static_cast<int32_t>(text.size())) {
      context_at = r.start;
      break;
    }
  std::vector<std::pair<int32_t, const std::u16string*>> marks;
  if (context_at > 0 && !context_word_marker.empty()) marks.emplace_back(context_at, &context_word_marker);
  if (sw_start > 0 && sw_start <= static_cast<int32_t>(text.size()) && !search_word_marker.empty())
    marks.emplace_back(sw_start, &search_word_marker);
  // Inserting from right to left keeps the earlier places valid. sw_pos moves by each marker
  // inserted at or before it: with a context word at 12, the search word at 30 and 2-character
  // markers, sw_pos goes 30, then 32, then 34.
  std::sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, mark] : marks) {
    text.insert(static_cast<size_t>(at - 1), *mark);
    if (at <= sw_pos) sw_pos += static_cast<int32_t>(mark->size());
  }
}

bool TConcordanceList::ExportCells(int32_t row, int32_t list_row, bool all_fields, TGridDataArrayRec& out) {
  (void)all_fields;
  // Row 0 is the header row and gets the captions; other rows read list_row. Column 1 is built as
  // a laid-out line, and other columns come from DrawgridDataRec on a copy of list_row.
  out = TGridDataArrayRec();
  const rt::TGridHeaderList& hl = GridHeadings();
  const keelbox::TConcSettingsRec32* set = Services() ? Services()->ConcSettings() : nullptr;
  for (int32_t i = 0; i < hl.Count(); ++i) {
    const rt::TGridHeading g = hl.GetDatum(i);
    TGrid_data_rec cell;
    cell.col = g.true_col;
    cell.column_kind = g.true_col == 1 ? kConcLineColumnKind : static_cast<uint8_t>(g.kind);
    cell.visible = g.visible;
    if (row == 0) {
      cell.text = g.caption;
    } else if (g.true_col == 1) {
      TConcLineCell c;
      if (BuildDisplayedLine(list_row, c, set ? set->DisplayOptions : 0, set ? set->HideOptions : 0,
                             set ? set->Blanking : 0)) {
        cell.text = c.full_text;
        cell.sw_pos = c.sw_start;
        cell.sw_len = c.sw_length;
        // For plain text the markers go into the exported line, with the cell's midpoint given as
        // the search word's place.
        if (saving_as_plain_text) InsertPlainTextMarkers(cell.text, c.midpoint, cell.sw_pos);
      }
    } else {
      int32_t r = list_row;
      const rt::TDrawGridDataRec d = DrawgridDataRec(g.true_col, r, GridKind());
      if (d.dont_draw) {
        cell.content_kind = gckNone;
      } else if (d.is_numeric) {
        cell.content_kind = gckNumber;
        cell.number = d.number;
      } else {
        cell.text = d.text;
      }
    }
    out.cells.push_back(std::move(cell));
  }
  if (row > 0) {
    if (rt::TCVBaseListObject* entry = Get(list_row)) out.is_deleted = entry->GetDeleted();
  }
  // Returns false only when there are no headings.
  return !out.cells.empty();
}

bool TConcordanceList::ExportConcLineToExcel(TListExporter& exporter, const TGrid_data_rec& cell, int32_t row,
                                             int32_t col) {
  // Returns false without a workbook.
  platform::Spreadsheet* book = exporter.Book();
  if (!book) return false;
  if (exporter.choices.ExportConcSeparateColumns) {
    const int32_t lo = exporter.choices.ExportSpanFirst, hi = exporter.choices.ExportSpanLast;
    const TAllConcSpanSectionsOFConcLine words = exporter.ConcLineinAllSections(cell, lo, hi);
    const keelbox::TConcSettingsRec32* set = Services() ? Services()->ConcSettings() : nullptr;
    for (int32_t p = lo; p <= hi && p < kLinePositions; ++p) {
      bool coloured = false;
      uint32_t colour = 0;
      // The hit is coloured in the search-word colour. A sort level of kind 0..10 on the same
      // position overrides it with that level's colour, and only the first such level counts.
      if (p == kHitPosition) coloured = true, colour = search_word_colour;
      for (int32_t L = 0; L < std::clamp<int32_t>(SortSettings.levels_in_use, 0, 3) && set; ++L) {
        const uint8_t k = set->sort_kinds[L];
        if (k <= 10 && SortSpanFromSort(k) == p) {
          coloured = true, colour = sort_colours[L];
          break;
        }
      }
      const std::u16string& w = words[static_cast<size_t>(p)];
      // Each position lo..hi gets its own cell at col + (p - lo). Coloured cells are written as
      // bold HTML, the others as plain text.
      if (coloured)
        book->WriteHtml(row, col + (p - lo),
                        u"<b><font color = \"#" + Hex6(colour) + u"\">" + HtmlText(w) + u"</font></b>");
      else
        book->WriteString(row, col + (p - lo), ExportCellText(w));
    }
    return true;
  }
  // Otherwise the three sections go into one HTML cell, with tags coloured throughout and the
  // centre in bold search-word colour, one blank on each side.
  const TThreeSectionsOFConcLine s = exporter.ConcLinein3Sections(cell);
  const std::u16string html = TagsColoured(s.left, tag_colour) + u" <b><font color = \"#" +
                              Hex6(search_word_colour) + u"\">" + TagsColoured(s.centre, tag_colour) +
                              u"</font></b> " + TagsColoured(s.right, tag_colour);
  return book->WriteHtml(row, col, html);
}

bool TConcordanceList::ExportedInColumnsTo(const std::u16string& aFname) {
  // An empty list writes nothing and returns false.
  if (EntryCount() == 0) return false;
  const size_t dot = aFname.find_last_of(u'.');
  const std::u16string ext = dot == std::u16string::npos ? std::u16string() : aFname.substr(dot);
  // The extension test is case-sensitive, so ".XLS" is written as text.
  const bool sheet = ext == u".xls" || ext == u".xlsx";
  int32_t left = 45, right = 55;
  if (TConcordHolderServices* h = Services()) h->CollocateSpanLimits(left, right);
  left = std::clamp(left, 0, kLinePositions - 1);
  // The span defaults to positions 45..55 unless the services give other limits. It is clamped so
  // that 0 <= left <= right < kLinePositions.
  right = std::clamp(right, left, kLinePositions - 1);
  const keelbox::TConcSettingsRec32* set = Services() ? Services()->ConcSettings() : nullptr;

  TListExportChoices choices;
  TListExporter exporter(*this, choices);
  std::u16string out;
  int32_t xl_row = 0;
  if (sheet) {
    exporter.StartAndDefineHeaderExcelFile();
    // Spreadsheet rows begin two below the last used row of the active sheet.
    xl_row = std::max(exporter.Book()->LastRow(exporter.Book()->ActiveSheet()), 0) + 2;
  } else {
    std::u16string sw;
    // The search word is read up to its first zero character.
    if (set)
      for (char16_t c : set->Searchword) {
        if (!c) break;
        sw += c;
      }
    out += u"Corvantis Tools: Concordance (" + rt::DateTimeToText(rt::NowAsDateTime()) + u")\r\n";
    out += u"Search word: " + sw + u"\r\n";
    out += std::u16string(60, u'*') + u"\r\n";
  }
  for (int32_t n = 1; n <= EntryCount(); ++n) {
    if (!ExportRowGoesOn()) return false;  // the sheet's file goes with it
    TConcLineCell c;
    TGrid_data_rec cell;
    // A row that fails to build is still written, with its number and the sections of an empty
    // cell.
    if (BuildDisplayedLine(n - 1, c, set ? set->DisplayOptions : 0, set ? set->HideOptions : 0,
                           set ? set->Blanking : 0)) {
      cell.text = c.full_text;
      cell.sw_pos = c.sw_start;
      cell.sw_len = c.sw_length;
    }
    const TAllConcSpanSectionsOFConcLine words = exporter.ConcLineinAllSections(cell, left, right);
    const std::u16string num = U16(std::to_string(n));
    if (sheet) {
      exporter.Book()->WriteString(xl_row, 1, num);
      for (int32_t p = left; p <= right; ++p)
        exporter.Book()->WriteString(xl_row, 2 + (p - left), ExportCellText(words[static_cast<size_t>(p)]));
      ++xl_row;
    } else {
      out += num;
      // Each text row is its 1-based number, then one tab-separated field per position, ending in
      // CRLF.
      for (int32_t p = left; p <= right; ++p) out += u'\t' + ExportCellText(words[static_cast<size_t>(p)]);
      out += u"\r\n";
    }
  }
  if (sheet) return exporter.DoCloseAnExcelfile(aFname);
  // UTF-16 with a byte-order mark, so no character is lost to a code page.
  std::string bytes = "\xFF\xFE";
  // Each UTF-16 code unit is written low byte first, after the FF FE mark.
  for (char16_t ch : out) {
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  // The file name is converted to UTF-8 for the platform writer, which writes the file atomically.
  return platform::WriteFileAtomically(platform::ToUtf8(aFname), bytes);
}

}  // namespace cv
