/*
 * Builds the collocate list of a concordance and serves its grid. A count goes in three steps on
 * one TCollocateCount, in this order: StartCollocates prepares the settings and clears the list;
 * CollocatesOfLine, once per line, adds each word in the span to a record keyed by its word, its
 * tag and, unless search words are merged, its search word; FinishCollocates sorts the records by
 * locale, filters them and turns them into rows with per-position counts, side totals and text
 * counts. ComputeCollocates runs the three steps over a whole concordance list. The rest supplies
 * the column table (cells, sort orders, lemma values), span headings, lemma totals, word-cloud
 * data and stream reading and writing across list versions.
 */
#include "engine/concordance/collocates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "engine/concordance/concord_list.h"
#include "engine/concordance/line_words.h"
#include "platform/char_types.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox_block.h"

namespace cv {

// Both ends count: a span from 3 to 7 has length 5.
int32_t CollocSpanLength(const TColloc_span& span) { return span.right - span.left + 1; }

namespace {

// The stage of the lemma step that follows a count.
constexpr uint8_t kLemmaStepAfterCount = 1;

// Used to fold words that contain a digit into "#" when numbers are not included.
bool HasDigit(const std::u16string& w) {
  for (char16_t c : w)
    if (platform::CodePointType(c) & 0x0004) return true;  // C1_DIGIT
  return false;
}

// Starts at 0, so an empty vector, or one with only negative values, gives 0.
int32_t MaxOf(const std::vector<int32_t>& v) {
  int32_t m = 0;
  for (int32_t x : v) m = std::max(m, x);
  return m;
}

// One counting record per distinct collocate key.
struct TCollocTreeRec {
  std::u16string wd;
  std::u16string prefix_or_tag;
  std::u16string search_w;
  int32_t tag_number_1Based = 0;
  int32_t s_w_number = 0;
  std::unordered_set<int32_t> textnumbers;
  int32_t last_textnumber = 0;  // the text last put in textnumbers
  std::vector<int32_t> freqs;
  bool ignore_freq = false;
  bool is_lemmatised = false;
};

// Into k, whose storage is used again from word to word.
void KeyOf(const std::u16string& w, const std::u16string& tag, bool merged, int32_t sw,
           const std::u16string& sw_text, std::u16string& k) {
  // The NUL between word and tag keeps "ab" with tag "c" apart from "a" with tag "bc".
  k.assign(w);
  k += u'\0';
  k += tag;
  // Unless search words are merged, the search-word number goes in as two 16-bit units, low half
  // first (0x00010002 gives 0x0002 and then 0x0001), followed by the search word. The same
  // collocate beside different search words therefore counts apart.
  if (!merged) {
    k += u'\0';
    k += static_cast<char16_t>(static_cast<uint32_t>(sw) & 0xFFFF);
    k += static_cast<char16_t>(static_cast<uint32_t>(sw) >> 16);
    k += sw_text;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows.

TCollocateEntry::TCollocateEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TCVBaseListObject(list, holder) {}

// Null when the entry belongs to a list of another kind; the stream methods then fall back to
// Unicode, the current version and the system code page.
TCollocateList* TCollocateEntry::Owner() const { return dynamic_cast<TCollocateList*>(list_); }

std::u16string TCollocateEntry::GetAWordAsString(int32_t row, int32_t col) {
  if (col == kCollocWordColumn) return d.word;
  return TCVBaseListObject::GetAWordAsString(row, col);
}

void TCollocateEntry::SetAWordAsString(int32_t, int32_t col, const std::u16string& value) {
  // Only the word column can be set; any other column is ignored.
  if (col == kCollocWordColumn) d.word = value;
}
void TCollocateEntry::SetAPrefixAsString(int32_t col, const std::u16string& value) {
  if (col == kCollocWordColumn) d.prefix = value;
}
void TCollocateEntry::SetASuffixAsString(int32_t col, const std::u16string& value) {
  if (col == kCollocWordColumn) d.suffix = value;
}

// Zeroes the lemma block so that a new join can sum into it from scratch.
void TCollocateEntry::ClearLemmaData() {
  d.lemma_freqs.clear();
  d.rec.lemma_total = d.rec.lemma_left_total = d.rec.lemma_right_total = 0;
  d.rec.lemma_n_texts = d.rec.lemma_max_freq = 0;
}

namespace {

bool ReadInts(platform::Stream& s, std::vector<int32_t>& v) {
  int32_t n = 0;
  // The count is rejected when it is negative or needs more bytes than the stream has left; the
  // product is taken in 64 bits so that a large count cannot wrap.
  if (!s.ReadValue(n) || n < 0 || static_cast<int64_t>(n) * 4 > s.Size() - s.Position()) return false;
  v.assign(static_cast<size_t>(n), 0);
  rt::MyYieldProcess();
  // A count of 0 leaves an empty vector and reads nothing more.
  return n == 0 || s.Read(v.data(), static_cast<size_t>(n) * 4) == static_cast<size_t>(n) * 4;
}

bool WriteInts(platform::Stream& s, const std::vector<int32_t>& v) {
  const int32_t n = static_cast<int32_t>(v.size());
  // The count and then the raw 4-byte values, the layout that ReadInts reads.
  return s.WriteValue(n) && (n == 0 || s.Write(v.data(), v.size() * 4) == v.size() * 4);
}

}  // namespace

bool TCollocateEntry::SaveToStream(platform::Stream& s) {
  TCollocateList* l = Owner();
  const bool unicode = !l || l->IsTextFormatUnicode();
  const uint32_t cp = holder_ ? holder_->CodePage() : rt::SystemCodePage();
  // Writes three slices of the record (bytes 0–27, 48–67 and 72–271), then the word, prefix,
  // suffix and search word, then both count vectors. This is the order in which ReadFromStream
  // reads version 13 and later.
  const auto* b = reinterpret_cast<const uint8_t*>(&d.rec);
  return s.Write(b, 28) == 28 && s.Write(b + 48, 20) == 20 && s.Write(b + 72, 200) == 200 &&
         rt::WriteAString(s, d.word, unicode, cp) && rt::WriteAString(s, d.prefix, unicode, cp) &&
         rt::WriteAString(s, d.suffix, unicode, cp) && rt::WriteAString(s, d.search_word, unicode, cp) &&
         WriteInts(s, d.freqs) && WriteInts(s, d.lemma_freqs);
}

// The layout of lists at version 10 and below: 20 record bytes, the word and the counts. The lemma
// counts are zeros of the same length; sub-version 1 adds the search-word number, and 2 adds the
// text count.
bool ReadCollocateEntryRec(platform::Stream& s, bool unicode, uint8_t sub_version, TCollocateData& out) {
  out = TCollocateData{};
  if (s.Read(&out.rec, 20) == 0) return false;
  if (!rt::ReadAString(s, out.word, unicode)) return false;
  if (!ReadInts(s, out.freqs)) return false;
  out.lemma_freqs.assign(out.freqs.size(), 0);
  if (sub_version > 0 && !s.ReadValue(out.rec.sw_number)) return false;
  if (sub_version > 1 && !s.ReadValue(out.rec.n_texts)) return false;
  return true;
}

bool TCollocateEntry::ReadFromStream(platform::Stream& s) {
  d = TCollocateData{};
  TCollocateList* l = Owner();
  const int32_t v = l ? l->GetVersionNumber() : kCollocListStreamVersion;
  const bool unicode = !l || l->IsTextFormatUnicode();
  const uint32_t cp = holder_ ? holder_->CodePage() : rt::SystemCodePage();
  auto* b = reinterpret_cast<uint8_t*>(&d.rec);
  if (v <= 10) {
    // A list-less entry reads with sub-version 3, so both optional fields are read.
    if (!ReadCollocateEntryRec(s, unicode, l ? l->collocate_sub_version : 3, d)) return false;
  } else {
    // Versions 11 and 12 hold only the first slice of the record; version 13 adds the other two.
    if (s.Read(b, 28) != 28) return false;
    if (v >= 13 && (s.Read(b + 48, 20) != 20 || s.Read(b + 72, 200) != 200)) return false;
    // The reference fields are cleared, whatever the slices read into them.
    d.rec.freqs_ref = d.rec.word_ref = d.rec.prefix_ref = d.rec.suffix_ref = 0;
    d.rec.search_word_ref = d.rec.lemma_freqs_ref = 0;
    // A non-zero single relationship value marks the list as holding values saved before the
    // per-kind ones; the list's ReadFromStream then copies them into a per-kind slot.
    if (d.rec.relationship != 0 && l) {
      l->CollocateSettings.saved_relationships_computed = true;
      l->CollocateSettings.saved_relations_computed_before21_04_16 = true;
    }
    if (!rt::ReadAString(s, d.word, unicode, cp) || !rt::ReadAString(s, d.prefix, unicode, cp) ||
        !rt::ReadAString(s, d.suffix, unicode, cp))
      return false;
    // Any non-zero per-kind value marks the values as computed, which later shows the relationship
    // columns and lets them sort.
    if (l && !l->CollocateSettings.saved_relationships_computed)
      for (int k = 0; k < rt::kRelationshipKinds; ++k)
        if (d.rec.relationships[k] != 0) l->CollocateSettings.saved_relationships_computed = true;
    if (v >= 12) {
      if (!rt::ReadAString(s, d.search_word, unicode, cp)) return false;
    } else if (TConcordHolderServices* h = l ? l->Conc() : nullptr) {
      const std::vector<std::u16string> sws = h->TypedSearchWords();
      if (d.rec.sw_number >= 0 && d.rec.sw_number < static_cast<int32_t>(sws.size()))
        d.search_word = sws[static_cast<size_t>(d.rec.sw_number)];
    }
    if (!ReadInts(s, d.freqs)) return false;
    if (v >= 13 && !ReadInts(s, d.lemma_freqs)) return false;
  }
  if (l) {
    // Each row read widens the list's range of seen totals.
    l->LowestFreqSeen = std::min(l->LowestFreqSeen, d.rec.total);
    l->HighestFreqSeen = std::max(l->HighestFreqSeen, d.rec.total);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The list.

TCollocateList::TCollocateList(rt::TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                               rt::TCVBaseListObjectClass TheEntriesClass, rt::TListSignature signature,
                               rt::TListKind ListType)
    : TCVYoungerSister(APatrao, AMainList, TheEntriesClass,
                       rt::TListIdentity{rt::TGridKind{kCollocateGridKind}, ListType, signature}) {
  // The span and headings come from the current concordance settings, and the default sort is by
  // total.
  SetColumns(StandardColumns());
  ComputeLeftAndRightSpan();
  MakeHeadings();
  SetSortSettingsToDefault(true);
}

void TCollocateList::MakeHeadings() {
  rt::TGridHeaderList h = StandardColumns().Headings(kCollocateListType);
  const TColloc_span sp = CollocateSettings.setting_of_spans;
  // One heading per span position after the standard columns: positions left of the hit get "L"
  // with their distance, those right of it "R", and the hit itself "Centre". Two before the hit
  // gives "L2".
  for (int32_t p = sp.left; p <= sp.right; ++p) {
    rt::TGridHeading g;
    g.true_col = kCollocStandardColumns + (p - sp.left);
    g.kind = rt::hkNumber;
    if (p < kHitPosition) {
      g.caption = u"L" + platform::FromUtf8(std::to_string(kHitPosition - p));
    } else if (p > kHitPosition) {
      g.caption = u"R" + platform::FromUtf8(std::to_string(p - kHitPosition));
    } else {
      g.caption = u"Centre";
    }
    h.Add(g);
  }
  SetGridHeadings(h);
}

void TCollocateList::ShowRelationshipColumns(bool visible) {
  // The eleven relationship columns are shown or hidden together.
  for (int32_t c = kCollocFirstRelationColumn; c < kCollocFirstRelationColumn + rt::kRelationshipKinds; ++c) {
    rt::TGridHeading g = GridHeadings().GetDatum(c);
    g.visible = visible;
    GridHeadings().PutDatum(g);
  }
}

bool TCollocateList::ComputeLeftAndRightSpan() {
  keelbox::TConcSettingsRec32* set = Conc() ? Conc()->ConcSettings() : nullptr;
  // Without concordance settings both horizons are 5.
  const int32_t lh = set ? set->CollocHorizons[0] : 5, rh = set ? set->CollocHorizons[1] : 5;
  CollocateSettings.setting_of_spans = CollocSpan(lh, rh);
  // The context span is the hit position alone unless an exclusion is in use. The method always
  // returns true.
  context_span = TColloc_span{kHitPosition, kHitPosition};
  if (set && set->exclusion_in_use)
    context_span = CollocSpan(set->ContextHorizons[0], set->ContextHorizons[1]);
  return true;
}

// A count of collocates under way.
struct TCollocateCount {
  TConcordanceList* lines = nullptr;
  int32_t n_lines = 0;
  keelbox::TConcSettingsRec32 local{};
  keelbox::TConcSettingsRec32* set = nullptr;
  rt::TLemMatchStopRelHolder* lists = nullptr;
  bool use_stop = false;
  TColloc_span span{};
  size_t width = 0;
  bool merged = false;
  bool numbers = true;
  uint8_t stop_at = 0;
  // CollocateForm as an upper-case table (null: words as they stand), when
  // the words can be read from the lines in their counted form at once.
  bool form_by_table = false;
  const char16_t* form_table = nullptr;
  std::vector<TCollocTreeRec> recs;
  std::unordered_map<std::u16string, size_t> index;
  std::unordered_map<std::u16string, std::u16string> forms;
  std::u16string key, word;
};

void TCollocateCountEnd::operator()(TCollocateCount* run) const {
  // A count a stop left unfinished gives back its records with yields too
  // (not while an exception passes: the host's code is not called then).
  if (run && std::uncaught_exceptions() == 0) {
    rt::ClearWithYields(run->index);
    rt::ClearWithYields(run->forms);
    rt::TPacedYield pace(rt::kPacedYieldNeverStops, 64);
    while (!run->recs.empty()) {
      run->recs.pop_back();
      pace.Step();
    }
  }
  // The count is deleted in both cases, so it is freed even while an exception passes.
  delete run;
}

TCollocateCountPtr TCollocateList::StartCollocates(TConcordanceList& lines, bool read_in_form) {
  const int32_t n_lines = lines.EntryCount();
  // With no lines nothing is cleared or set, and the caller gets null.
  if (n_lines == 0) return nullptr;
  auto run = TCollocateCountPtr(new TCollocateCount);
  run->lines = &lines;
  run->n_lines = n_lines;
  TCollocateHolderServices* cs = Collocs();
  TConcordHolderServices* hs = Conc();
  // The local settings, with horizons of 5, stand in when the holder has none.
  run->local.CollocHorizons[0] = run->local.CollocHorizons[1] = 5;
  run->set = hs && hs->ConcSettings() ? hs->ConcSettings() : &run->local;
  keelbox::TConcSettingsRec32& set = *run->set;
  // The list is emptied only after the settings it is counted with have been chosen.
  Clear();
  run->lists = hs ? hs->LemmaLists() : nullptr;
  rt::TLemMatchStopRelHolder* lists = run->lists;
  // The stop list is used only when it is switched on and has words.
  run->use_stop = cs && cs->StopListInUse() && lists && lists->GetStoplistWordCount() > 0;
  set.stop_list_for_collocates = run->use_stop ? 1 : 0;
  if (cs) set.CollocatesStopAt = cs->CurrentCollocatesStopAt();
  CollocateSettings.current_has_set_column = true;
  ComputeLeftAndRightSpan();
  MakeHeadings();
  // Values left from an earlier count no longer match the new rows, so their columns are hidden
  // and marked as not computed.
  ShowRelationshipColumns(false);
  CollocateSettings.saved_relationships_computed = false;
  ReportProgressShortMessage(u"Collocates");

  run->span = CollocateSettings.setting_of_spans;
  run->width = static_cast<size_t>(CollocSpanLength(run->span));
  // Merged when the settings merge search words or lemma variants exist; the key then leaves out
  // the search word.
  run->merged = set.MergeSWSForCollocs != 0 || (lists && lists->GetLemmaVariantCount() > 0);
  run->numbers = !cs || cs->NumbersIncluded();
  run->stop_at = set.CollocatesStopAt;
  // Lemma headwords are matched on the word as read, so with lemmas the
  // words are read as the lines have them and put in their form after.
  run->form_by_table = read_in_form && cs && cs->CollocateFormTable(run->form_table) &&
                       !(lists && lists->GetLemmaVariantCount() > 0);
  return run;
}

void TCollocateList::CollocatesOfLine(TCollocateCount& run, int32_t i, const TConcordEntryRec& copy,
                                      TLineWordSource& words) {
  TCollocateHolderServices* cs = Collocs();
  // Progress is reported every 256 lines, as a percentage of the lines.
  if ((i & 0xFF) == 0)
    ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / run.n_lines));
  // Words are upper-cased one by one as they are taken (each distinct
  // form once), not the whole line.
  const int32_t a = static_cast<int32_t>(copy.conc_line.size());
  if (a <= 0) return;
  const TColloc_span span = run.span;
  // ContextExtent bounds the positions taken on each side, given the span and the stop-at setting.
  const uint8_t start = ContextExtent(false, span.left, run.stop_at, copy);
  const uint8_t end = ContextExtent(true, span.right, run.stop_at, copy);
  const int32_t textnum = copy.base.filenum_1_based_original;
  const std::u16string sw_text = cs ? cs->SearchWordOfLine(copy) : std::u16string();
  for (int32_t c = start; c <= end; ++c) {
    // In its counted form at once when that is a table's (the capitals of
    // a letter or digit are one too, and of any other unit are none, so the
    // word ends where it does read as the line has it); else as the line
    // has it, put in its form once per distinct word.
    const TWordAtPosition& w = words.Word(c, run.form_by_table ? run.form_table : nullptr);
    const std::u16string* word = &w.word;
    if (cs && !run.form_by_table && !w.word.empty()) {
      auto f = run.forms.find(w.word);
      if (f == run.forms.end()) f = run.forms.emplace(w.word, cs->CollocateForm(w.word)).first;
      word = &f->second;
    }
    // An empty word (no word at that position) counts nothing.
    if (w.word.empty()) continue;
    if (!run.numbers && HasDigit(*word)) {
      run.word = u"#";
      word = &run.word;
    }
    // A lemma headword at the hit position is the node: it gets the lemmatised-node number and is
    // kept even if it fails the minimums.
    const bool ignore = w.headword && c == kHitPosition;
    const int32_t swn = ignore ? kSWNumberLemmatisedNode : run.merged ? kSWNumberMerged : copy.base.sw_number;
    KeyOf(*word, w.tag_text, run.merged, swn, sw_text, run.key);
    // Position span.left counts at index 0.
    const size_t k = static_cast<size_t>(c - span.left);
    auto it = run.index.find(run.key);
    if (it != run.index.end()) {
      TCollocTreeRec& r = run.recs[it->second];
      ++r.freqs[k];
      // Lines of one text come together: its number is in the set already.
      if (r.last_textnumber != textnum) {
        r.textnumbers.insert(textnum);
        r.last_textnumber = textnum;
      }
      continue;
    }
    TCollocTreeRec r;
    r.freqs.assign(run.width, 0);
    r.freqs[k] = 1;
    r.is_lemmatised = w.headword;
    r.ignore_freq = ignore;
    r.wd = *word;
    r.prefix_or_tag = w.tag_text;
    r.tag_number_1Based = w.tag_number;
    r.textnumbers.insert(textnum);
    r.last_textnumber = textnum;
    r.search_w = sw_text;
    r.s_w_number = swn;
    run.index.emplace(run.key, run.recs.size());
    run.recs.push_back(std::move(r));
  }
}

// A stop ends the reading of lines, but the lines counted so far are still finished into rows.
// Missing or deleted rows are skipped. The result is false when there are no lines or no row
// passes.
bool TCollocateList::ComputeCollocates(TConcordanceList& lines) {
  TCollocateCountPtr run = StartCollocates(lines, false);
  if (!run) return false;
  TWordsOfOneList words(lines);
  for (int32_t i = 0; i < run->n_lines; ++i) {
    if (rt::StopRequested()) break;
    TConcordanceEntry* line = lines.Row(i);
    if (!line || line->GetDeleted()) continue;
    rt::MyYieldProcess();
    words.SetLine(line->fData);
    CollocatesOfLine(*run, i, line->fData, words);
  }
  return FinishCollocates(*run);
}

bool TCollocateList::FinishCollocates(TCollocateCount& run) {
  TCollocateHolderServices* cs = Collocs();
  TConcordHolderServices* hs = Conc();
  keelbox::TConcSettingsRec32& set = *run.set;
  rt::TLemMatchStopRelHolder* lists = run.lists;
  const bool use_stop = run.use_stop;
  const TColloc_span span = run.span;
  const bool merged = run.merged;
  std::vector<TCollocTreeRec>& recs = run.recs;
  // The index and the form cache are freed before rows are made; only recs are needed from here
  // on.
  rt::ClearWithYields(run.index);
  rt::ClearWithYields(run.forms);

  // Key order: word and tag by the locale, then search-word number and text.
  const uint32_t lcid = Patrao ? Patrao->GetLCID() : LCID();
  std::vector<size_t> order(recs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Locale comparisons of many collocates take a while: the host gets its
  // yields meanwhile, and a stop ends the sort (and makes no row below).
  rt::TPacedYield pace;
  // A stable sort of positions into recs, so records that compare equal keep their first-seen
  // order.
  rt::StoppableStableSort(
      order.begin(), order.end(),
      [&](size_t x, size_t y) {
        const TCollocTreeRec& a = recs[x];
        const TCollocTreeRec& b = recs[y];
        int c = platform::CompareText(a.wd, b.wd, lcid, false);
        // Words equal under the locale but different in their units still get a fixed order.
        if (c == 0) c = a.wd.compare(b.wd);
        if (c == 0) c = a.prefix_or_tag.compare(b.prefix_or_tag);
        if (c == 0 && !merged) {
          if (a.s_w_number != b.s_w_number) return a.s_w_number < b.s_w_number;
          c = a.search_w.compare(b.search_w);
        }
        return c < 0;
      },
      pace);

  std::unordered_set<std::u16string> stop_words;
  if (use_stop)
    for (int32_t i = 0; i < lists->GetStoplistWordCount(); ++i)
      stop_words.insert(platform::UpperCasedWord(lists->GetStoplistWord(i), lcid));
  const std::vector<TStoredTagRec>* tags = hs ? hs->SavedTags() : nullptr;
  std::vector<std::u16string> sws_found;
  for (size_t oi : order) {
    // A stop ends the making of rows; the records left are freed below.
    if (pace.Step()) break;
    TCollocTreeRec& r = recs[oi];
    TCollocateData d;
    // Positions before the hit count left and those after it count right; the hit position counts
    // only in the total. Counts of 2, 1 and 3 at the hit's left, the hit and its right give left
    // 2, right 3, total 6 and a maximum of 3.
    for (size_t k = 0; k < r.freqs.size(); ++k) {
      const int32_t pos = span.left + static_cast<int32_t>(k);
      if (pos < kHitPosition) d.rec.left_total += r.freqs[k];
      if (pos > kHitPosition) d.rec.right_total += r.freqs[k];
      d.rec.total += r.freqs[k];
    }
    d.rec.max_freq = MaxOf(r.freqs);
    if (use_stop && stop_words.count(platform::UpperCasedWord(r.wd, lcid))) continue;
    const int32_t n_texts = static_cast<int32_t>(r.textnumbers.size());
    // The node record is exempt from the minimum texts, frequency and length.
    if (!r.ignore_freq && (n_texts < set.collocate_min_texts || d.rec.total < set.CollocMinFreq ||
                           static_cast<int32_t>(r.wd.size()) < set.CollocMinLength))
      continue;
    // The distinct search words of the rows kept; the With column is shown only when there is more
    // than one.
    if (std::find(sws_found.begin(), sws_found.end(), r.search_w) == sws_found.end())
      sws_found.push_back(r.search_w);
    d.rec.n_texts = n_texts;
    d.rec.sw_number = r.s_w_number;
    d.rec.is_lemmatised = r.is_lemmatised ? 1 : 0;
    d.freqs = std::move(r.freqs);
    d.word = std::move(r.wd);
    d.prefix = std::move(r.prefix_or_tag);
    d.search_word = std::move(r.search_w);
    auto row = std::make_unique<TCollocateEntry>(this, Patrao);
    row->d = std::move(d);
    // A tag number within the saved tags gives the row its category: the description in angle
    // brackets when tags are replaced by descriptions and it is not empty, otherwise the tag.
    if (tags && r.tag_number_1Based >= 1 && r.tag_number_1Based <= static_cast<int32_t>(tags->size())) {
      const TStoredTagRec& t = (*tags)[static_cast<size_t>(r.tag_number_1Based - 1)];
      const bool by_desc = hs->ReplaceTagsByDescriptions() && !t.description.empty();
      row->SetCategory(by_desc ? u"<" + t.description + u">" : t.tag);
      row->SetCategoryColour(static_cast<uint32_t>(t.foreground_colour));
    }
    Add(std::move(row));
  }
  // A record holds a few blocks (its words, texts and frequencies).
  rt::TPacedYield free_pace(rt::kPacedYieldNeverStops, 64);
  while (!recs.empty()) {
    recs.pop_back();
    free_pace.Step();
  }
  node_sw_count = static_cast<int32_t>(sws_found.size());
  rt::TGridHeading g = GridHeadings().GetDatum(kCollocSWColumn);
  g.visible = node_sw_count > 1;
  GridHeadings().PutDatum(g);
  const bool result = EntryCount() > 0;
  if (cs) cs->SetCollocatesComputed(result);
  // The lemma step after the count is stage 1, as the word list's: it joins
  // only when that stage is chosen (stage 0 put variants under their
  // headwords while counting; 2 and 3 leave the rows as counted).
  if (lists && lists->GetLemmaVariantCount() > 0 && cs && cs->LemmaJoinStage() != 0)
    CheckLemmas(*lists, kLemmaStepAfterCount, set.CollocatesCaseSensitive != 0, false);
  if (use_stop) CheckStops(*lists, set.CollocatesCaseSensitive != 0);
  // New rows sort by total at the first level, then the whole list is resorted with the locale
  // used for the keys.
  Set1Sort(0, kCollocTotalColumn, 0);
  CompleteResort(lcid, -1);
  ReportProgressShortMessage(u"");
  return result;
}

TCollocateData TCollocateList::CollocateData(int32_t row) const {
  const TCollocateEntry* r = Row(row);
  // A copy of the row's data; a missing row gives empty data.
  return r ? r->d : TCollocateData{};
}

bool TCollocateList::LemmaValuesApply(const TCollocateEntry* r) const {
  return lemma_data_in_use && r && r->d.rec.lemma_total > 0;
}

TCollocColumnValue TCollocateList::CollocateColumnValue(int32_t column, int32_t row, bool lemma) {
  TCollocColumnValue out;
  const rt::TListColumn* c = (lemma ? LemmaColumns() : StandardColumns()).At(column);
  // Empty when the row is missing or the column has no number cell; most_frequent is what that
  // cell left in the settings.
  if (!Row(row) || !c || !c->number) return out;
  out.number = c->number(*this, row, column);
  out.most_frequent = CollocateSettings.current_most_frequent;
  return out;
}

rt::TNumberDisplayAndSinglesRec TCollocateList::LemmaFrequencies(int32_t column, int32_t row) {
  return CollocateColumnValue(column, row, true).number;
}

int32_t TCollocateList::ColToSpan(int32_t column, int32_t row, bool use_main) {
  const TCollocateEntry* r = Row(row);
  // The number of position columns comes from the row's counts, or from the span when the row is
  // missing.
  const int32_t L =
      r ? static_cast<int32_t>(r->d.freqs.size()) : CollocSpanLength(CollocateSettings.setting_of_spans);
  // Columns outside the position columns give kLinePositions; otherwise the span's left position
  // plus the column's offset, so the third position column gives left + 2.
  if (!use_main || column < kCollocStandardColumns || column >= kCollocStandardColumns + L)
    return kLinePositions;
  return CollocateSettings.setting_of_spans.left + column - kCollocStandardColumns;
}

void TCollocateList::CompleteResort(uint32_t locale, int32_t column) {
  if (Patrao) Patrao->SetLCID(locale);
  SetLCID(locale);
  DoASort(column, 0, EntryCount() - 1);
  ReportProgressPercent(0);
}

// A row with joined forms shows the lemma table's numbers; percentages take
// the colour of their share.
rt::TDrawGridDataRec TCollocateList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                     rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  if (!rec.dont_draw && rec.is_numeric && LemmaValuesApply(Row(ARow)))
    rec.number = LemmaFrequencies(ACurrentCol, ARow);
  ColourPercentageCell(rec);
  return rec;
}

// All lemma blocks are cleared first, then each row with joined forms adds its joined forms'
// counts to its own. Counts of 1 and 2 joined with 0, 3 and 4 give lemma counts of 1, 5 and 4. The
// text count takes the largest of them, not a sum.
void TCollocateList::DoPostJoinOrUnjoiningOperation() {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TCollocateEntry* r = Row(i)) r->ClearLemmaData();
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TCollocateEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    // Set as soon as any row has joined forms; DrawgridDataRec and the total orders then use lemma
    // values for such rows.
    lemma_data_in_use = true;
    TCollocateData& d = r->d;
    d.rec.lemma_total = d.rec.total;
    d.rec.lemma_left_total = d.rec.left_total;
    d.rec.lemma_right_total = d.rec.right_total;
    d.rec.lemma_n_texts = d.rec.n_texts;
    d.lemma_freqs = d.freqs;
    for (rt::TCVBaseListObject* jo : r->GetJoinListAndDetails()) {
      const auto* j = dynamic_cast<const TCollocateEntry*>(jo);
      if (!j) continue;
      if (j->d.freqs.size() > d.lemma_freqs.size()) d.lemma_freqs.resize(j->d.freqs.size(), 0);
      for (size_t k = 0; k < j->d.freqs.size(); ++k) d.lemma_freqs[k] += j->d.freqs[k];
      d.rec.lemma_total += j->d.rec.total;
      d.rec.lemma_left_total += j->d.rec.left_total;
      d.rec.lemma_right_total += j->d.rec.right_total;
      d.rec.lemma_n_texts = std::max(d.rec.lemma_n_texts, j->d.rec.n_texts);
    }
    d.rec.lemma_max_freq = MaxOf(d.lemma_freqs);
  }
}

void TCollocateList::CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage, bool case_sensitive,
                                 bool adjusting_frequencies_and_zapping) {
  // Runs only at the lists' own stage or when asked on request; lemma_data_in_use is reset so that
  // only the joins found now set it again.
  if (stage != waoOnRequest && stage != holder.LemmaStage()) return;
  lemma_data_in_use = false;
  TCVYoungerSister::CheckLemmas(holder, stage, case_sensitive, adjusting_frequencies_and_zapping);
  DoPostJoinOrUnjoiningOperation();
}

bool TCollocateList::LemmaListFromThisList(rt::TStringList& out) {
  if (!TCVYoungerSister::LemmaListFromThisList(out)) return false;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TCollocateEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    // One line per row with joined forms: "word -> form1,form2".
    std::u16string line = r->MainWordPlusPrefixAndSuffix() + u" -> ";
    bool first = true;
    for (rt::TCVBaseListObject* j : r->GetJoinListAndDetails()) {
      if (!first) line += u",";
      line += j->MainWordPlusPrefixAndSuffix();
      first = false;
    }
    out.push_back(rt::TStringLine{line, 0});
  }
  return true;
}

// ---- word cloud ----
bool TCollocateList::CloudDataNeedsSorting() { return cloud_value_column != kCollocTotalColumn; }

rt::TCloudDatum TCollocateList::GetNextCloudDatum() {
  rt::TCloudDatum out;
  // Each call takes the next row and a missing row ends the data; cloud_cursor_ has to be set to
  // the first row before the first call.
  const int32_t i = cloud_cursor_;
  TCollocateEntry* r = Row(i);
  if (!r) return out;
  ++cloud_cursor_;
  out.word = r->d.word;
  out.index = i + 1;
  const int32_t c = cloud_value_column;
  const TCollocateEntryRec32& d = r->d.rec;
  // The first relationship value is scaled by 100, the others by 40, rounded to whole numbers;
  // totals are used as they are.
  if (c == kCollocFirstRelationColumn) {
    out.frequency = static_cast<int32_t>(std::lround(d.relationships[0] * 100.0));
  } else if (c > kCollocFirstRelationColumn && c < kCollocFirstRelationColumn + rt::kRelationshipKinds) {
    out.frequency = static_cast<int32_t>(std::lround(d.relationships[c - kCollocFirstRelationColumn] * 40.0));
  } else if (c == kCollocTotalColumn) {
    out.frequency = d.total;
  } else if (c == kCollocLeftColumn) {
    out.frequency = d.left_total;
  } else if (c == kCollocRightColumn) {
    out.frequency = d.right_total;
  } else {
    // Any other column gives its cell's value, rounded.
    out.frequency = static_cast<int32_t>(std::lround(CollocateColumnValue(c, i, false).number.value));
  }
  return out;
}

// ---- columns ----
namespace {

// The sort kind of the per-position columns (and of N, which has no position).
constexpr int32_t kPositionSort = 19;

// Three-way: -1, 0 or 1.
int Cmp(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

TCollocColumnValue Plain(double x) {
  TCollocColumnValue v;
  v.number.value = static_cast<float>(x);
  v.number.shown = v.number.value;
  return v;
}

TCollocColumnValue Percent(bool as_percent, int32_t x, int32_t of) {
  TCollocColumnValue v;
  v.number = rt::IntegerAsPercent(as_percent, x, of, u"");
  return v;
}

// The value of a column in a row that exists (lemma: its lemma block).
using TCollocCell = TCollocColumnValue (*)(const TCollocateList& l, const TCollocateData& d, int32_t row,
                                           int32_t col, bool lemma);

}  // namespace

const rt::TColumnTable& TCollocateList::StandardColumns() {
  // Each table is built once, on first use, and kept.
  static const platform::Lasting<rt::TColumnTable> table(MakeColumns(false));
  return *table;
}

const rt::TColumnTable& TCollocateList::LemmaColumns() {
  static const platform::Lasting<rt::TColumnTable> table(MakeColumns(true));
  return *table;
}

// N, the word, the search word, the eleven association values, the set, the
// texts, the totals, then one column per span position. Numbers sort the
// higher value first when a level ascends; the association and total columns
// sort on their own kind (the column's number), the positions on kind 19.
rt::TColumnTable TCollocateList::MakeColumns(bool lemma) {
  using L = TCollocateList;
  using R = TCollocateEntry;
  // Each number cell of a row that exists also leaves, for the display,
  // whether it is the row's largest per-position value.
  auto number = [lemma](TCollocCell f) {
    // A missing row gives an empty number, and a present one leaves the cell's most_frequent flag
    // in the settings for the display.
    return rt::NumberCell<L>([f, lemma](L& l, int32_t row, int32_t col) {
      const R* r = l.Row(row);
      if (!r) return rt::TNumberDisplayAndSinglesRec{};
      const TCollocColumnValue v = f(l, r->d, row, col, lemma);
      l.CollocateSettings.current_most_frequent = v.most_frequent;
      return v.number;
    });
  };
  // The number cell of text columns: always an empty value.
  const rt::TColumnNumber none =
      number([](const L&, const TCollocateData&, int32_t, int32_t, bool) { return TCollocColumnValue{}; });
  // Totals: the lemma block's when the row has joined forms.
  auto total_order = [](int32_t (*get)(const TCollocateData&, bool lemma)) {
    return rt::RowOrder<L, R>([get](const L& l, const R& a, const R& b) {
      // b against a, so the higher figure sorts first; each row uses its lemma figure only when
      // its own lemma values apply.
      return Cmp(get(b.d, l.LemmaValuesApply(&b)), get(a.d, l.LemmaValuesApply(&a)));
    });
  };
  // The count at the column's position; a row without it, or a column
  // before the positions, leaves the rows as they are.
  const rt::TColumnOrder position_order =
      rt::RowOrder<L, R>([](const L& l, int32_t col, const R& ra, const R& rb) {
        auto at = [&l, col](const R& r) {
          const int32_t k = col - kCollocStandardColumns;
          const std::vector<int32_t>& v = l.LemmaValuesApply(&r) ? r.d.lemma_freqs : r.d.freqs;
          // -1e30 marks a position the row lacks.
          return k >= 0 && k < static_cast<int32_t>(v.size()) ? v[static_cast<size_t>(k)] : -1e30;
        };
        const double a = at(ra), b = at(rb);
        // Two rows compare equal when either lacks the position or the column lies before the
        // positions, so the rows keep their order.
        if (a == -1e30 || b == -1e30 || col < kCollocStandardColumns) return 0;
        return Cmp(b, a);
      });

  rt::TColumnTable t;
  t.Add({u"N", rt::hkNumber, kPositionSort, position_order, nullptr,
         number([](const L&, const TCollocateData&, int32_t row, int32_t, bool) { return Plain(row + 1); })});
  t.Add({u"Word", rt::hkText, rt::kMainWordSort, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
           return l.CompareTexts(a.d.word, b.d.word);
         }),
         nullptr, none, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
           const R* r = l.Row(row);
           // The word with its prefix and suffix.
           return r ? r->d.prefix + r->d.word + r->d.suffix : std::u16string();
         })});
  // The search word lower-cased; merged rows show every search word.
  t.Add({u"With", rt::hkText, kCollocSWColumn, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
           return rt::CompareListWords(a.d.search_word, b.d.search_word, l.LCID(), false);
         }),
         nullptr, none, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
           const R* r = l.Row(row);
           if (!r) return std::u16string();
           const TCollocateData& d = r->d;
           // A plain row shows its own search word in lower case; the lemmatised node shows
           // nothing; any other row (merged) shows all typed search words, as in "(god/lord)".
           if (d.rec.sw_number >= 0 && !d.rec.is_lemmatised) return platform::ToLower(d.search_word);
           if (d.rec.sw_number == kSWNumberLemmatisedNode) return std::u16string();
           std::u16string text = u"(";
           const std::vector<std::u16string> sws =
               l.Conc() ? l.Conc()->TypedSearchWords() : std::vector<std::u16string>{};
           for (size_t i = 0; i < sws.size(); ++i) text += (i ? u"/" : u"") + platform::ToLower(sws[i]);
           return text + u")";
         })});
  for (int32_t k = 0; k < rt::kRelationshipKinds; ++k)
    t.Add({rt::RelationshipAsString(k), rt::hkNumber, kCollocFirstRelationColumn + k,
           rt::RowOrder<L, R>([k](const L&, const R& a, const R& b) {
             // Higher values first; kind 1 on the value marks an association number for the
             // display.
             return Cmp(b.d.rec.relationships[k], a.d.rec.relationships[k]);
           }),
           nullptr, number([](const L&, const TCollocateData& d, int32_t, int32_t col, bool) {
             TCollocColumnValue v = Plain(d.rec.relationships[col - kCollocFirstRelationColumn]);
             v.number.kind = 1;
             return v;
           })});
  t.Add({u"Set", rt::hkSet, kCollocSetColumn, rt::CategoryOrder(), nullptr, none});
  // Texts: as a percentage of the texts with hits.
  t.Add({u"Texts", rt::hkNumber, kCollocTextsColumn, total_order([](const TCollocateData& d, bool lem) {
           return lem ? d.rec.lemma_n_texts : d.rec.n_texts;
         }),
         nullptr, number([](const L& l, const TCollocateData& d, int32_t, int32_t, bool lem) {
           if (lem) return Plain(d.rec.lemma_n_texts);
           // The text count as a share of the texts with hits, 0 when there are no collocate
           // services.
           return Percent(l.show_percentages, d.rec.n_texts, l.Collocs() ? l.Collocs()->TextsWithHits() : 0);
         })});
  t.Add({u"Total", rt::hkNumber, kCollocTotalColumn,
         total_order([](const TCollocateData& d, bool lem) { return lem ? d.rec.lemma_total : d.rec.total; }),
         nullptr, number([](const L&, const TCollocateData& d, int32_t, int32_t, bool lem) {
           return Plain(lem ? d.rec.lemma_total : d.rec.total);
         })});
  // The sides: as a percentage of the row's total.
  t.Add({u"Total Left", rt::hkNumber, kCollocLeftColumn, total_order([](const TCollocateData& d, bool lem) {
           return lem ? d.rec.lemma_left_total : d.rec.left_total;
         }),
         nullptr, number([](const L& l, const TCollocateData& d, int32_t, int32_t, bool lem) {
           // The lemma block shows plain counts; otherwise each side is a share of the row's
           // total.
           return lem ? Plain(d.rec.lemma_left_total)
                      : Percent(l.show_percentages, d.rec.left_total, d.rec.total);
         })});
  t.Add({u"Total Right", rt::hkNumber, kCollocRightColumn, total_order([](const TCollocateData& d, bool lem) {
           return lem ? d.rec.lemma_right_total : d.rec.right_total;
         }),
         nullptr, number([](const L& l, const TCollocateData& d, int32_t, int32_t, bool lem) {
           return lem ? Plain(d.rec.lemma_right_total)
                      : Percent(l.show_percentages, d.rec.right_total, d.rec.total);
         })});
  // A position: its count as a percentage of the row's total, "not
  // applicable" when 0; whether it is the row's largest count.
  t.Beyond({u"", rt::hkNumber, kPositionSort, position_order, nullptr,
            number([](const L& l, const TCollocateData& d, int32_t, int32_t col, bool lem) {
              const size_t k = static_cast<size_t>(col - kCollocStandardColumns);
              TCollocColumnValue v;
              if (k < d.freqs.size()) {
                if (lem) {
                  const int32_t x = k < d.lemma_freqs.size() ? d.lemma_freqs[k] : 0;
                  v = Plain(x);
                  v.most_frequent = x == d.rec.lemma_max_freq;
                } else {
                  const int32_t x = d.freqs[k];
                  v = Percent(l.show_percentages, x, d.rec.total);
                  v.most_frequent = x == d.rec.max_freq;
                  // A zero count shows as not applicable rather than 0%.
                  if (x == 0) v.number.value = v.number.shown = kCollocNotApplicable;
                }
              } else if (k < d.lemma_freqs.size()) {
                v = Plain(d.lemma_freqs[k]);
              }
              return v;
            })});
  return t;
}

// ---- sorting ----
// The word column's kind follows the word-sort setting, the association
// columns sort only once their values are computed, and a set column sorts
// on sets wherever the headings put it; the rest is the table's.
int32_t TCollocateList::HeaderColumnToSortNeeded(int32_t level, int32_t ATrueCol) {
  // A set column sorts on sets wherever the headings have moved it.
  if (ATrueCol != kCollocWordColumn && GridHeadings().IsASetColumn(ATrueCol)) return kCollocSetColumn;
  if (ATrueCol == kCollocWordColumn) {
    // The word-sort setting picks kinds 20 (words reversed), 21 (by length) or 1 (capitals first),
    // which ColumnOrder gives.
    switch (SortSettings.word_sort_kind) {
      case 1:
        return 20;
      case 2:
        return 21;
      case 3:
        return 1;
      default:
        return rt::kMainWordSort;
    }
  }
  // Association columns sort by word until their values are computed or loaded with the list.
  if (ATrueCol >= kCollocFirstRelationColumn &&
      ATrueCol < kCollocFirstRelationColumn + rt::kRelationshipKinds &&
      !(Collocs() && Collocs()->AssociationComputed()) && !CollocateSettings.saved_relationships_computed)
    return rt::kMainWordSort;
  // Columns with a negative number sort as positions.
  if (ATrueCol < 0) return kPositionSort;
  return TCVYoungerSister::HeaderColumnToSortNeeded(level, ATrueCol);
}

// The word column's other orders (kinds 20, 21 and 1, from the word-sort
// setting) besides the table's; a kind no column has keeps the rows' order.
rt::TRowOrder TCollocateList::ColumnOrder(int32_t kind, int32_t column) {
  using Obj = const rt::TCVBaseListObject&;
  switch (kind) {
    case 20:
      return [this](Obj a, Obj b) { return CompareWordsReverse(a, b); };
    case 21:
      return [this](Obj a, Obj b) { return CompareWordsByLength(a, b); };
    case 1:
      // Words that begin with a capital come first.
      return [](Obj a, Obj b) {
        auto cap = [](Obj r) {
          const std::u16string& w = static_cast<const TCollocateEntry&>(r).d.word;
          // True only when the first unit is a capital letter (its upper case is itself and it has
          // a lower case); digits and marks are not capitals.
          return !w.empty() && platform::ToUpperChar(w[0]) == w[0] && platform::ToLowerChar(w[0]) != w[0];
        };
        return Cmp(cap(b), cap(a));
      };
    default:
      if (rt::TRowOrder order = TCVYoungerSister::ColumnOrder(kind, column)) return order;
      // A kind that no order knows keeps the rows as they are.
      return [](Obj, Obj) { return 0; };
  }
}

bool TCollocateList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  if (!TCVYoungerSister::Set1Sort(level, ColumnPressed, Toggle)) return false;
  const int32_t kind = SortSettings.levels[level].sort_kind;
  // For a position sort, remembers which position was chosen as an offset from the first position
  // column; N shares the kind, and for it the offset comes out negative.
  if (kind == 19) CollocateSettings.Current_CollocFreqnum = ColumnPressed - kCollocStandardColumns;
  return true;
}

void TCollocateList::SetSortAlphAscending() {
  SetMainSortAlphabetical();
  Set1Sort(0, kCollocWordColumn, 0);
  ToggleMainSortAscendsUntilAscending();
}

void TCollocateList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, kCollocTotalColumn, 0);
}

int TCollocateList::CompareWordsReverse(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) {
  return TCVYoungerSister::CompareWordsReverse(a, b);
}

// ---- streams ----
rt::Status TCollocateList::SaveToStream(platform::Stream& s) {
  // The version is raised to the current one and never lowered.
  SetVersionNumber(std::max(GetVersionNumber(), kCollocListStreamVersion));
  return TCVYoungerSister::SaveToStream(s);
}

rt::Status TCollocateList::ReadFromStream(platform::Stream& s) {
  // Both flags are reset so that only the rows of this stream can set them.
  CollocateSettings.saved_relationships_computed = false;
  CollocateSettings.saved_relations_computed_before21_04_16 = false;
  if (rt::Status st = TCVYoungerSister::ReadFromStream(s); !st.ok()) return st;
  if (CollocateSettings.saved_relations_computed_before21_04_16) {
    // Values saved before the per-kind ones go into the slot of the old relationship kind, or slot
    // 0 when that kind is out of range.
    const uint8_t k = old_relationship_kind < rt::kRelationshipKinds ? old_relationship_kind : 0;
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (TCollocateEntry* r = Row(i)) r->d.rec.relationships[k] = r->d.rec.relationship;
  }
  // A list with fewer headings than the standard columns has its position columns rebuilt.
  if (GridHeadings().Count() < kCollocStandardColumns) {
    // Older lists: the span of the first row decides the per-position columns.
    const TCollocateEntry* r = Row(0);
    const TColloc_span keep = CollocateSettings.setting_of_spans;
    if (r && !r->d.freqs.empty() && CollocSpanLength(keep) != static_cast<int32_t>(r->d.freqs.size())) {
      // The span is split from the first row's count: 11 counts give CollocSpan(5, 5) and 10 give
      // CollocSpan(5, 4).
      const int32_t half = static_cast<int32_t>(r->d.freqs.size()) / 2;
      CollocateSettings.setting_of_spans =
          CollocSpan(half, static_cast<int32_t>(r->d.freqs.size()) - 1 - half);
    }
    MakeHeadings();
  }
  // Whether a set column is present is read from the headings that were loaded.
  CollocateSettings.current_has_set_column = GridHeadings().IsASetColumn(kCollocSetColumn);
  // Relationship columns are shown only when the stream held values.
  ShowRelationshipColumns(CollocateSettings.saved_relationships_computed);
  return rt::Status::OK();
}

}  // namespace cv
