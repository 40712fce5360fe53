/*
 * Computes the key words of one study word list against a reference list and, in batch runs, saves
 * each result and writes it into an in-memory workbook. ComputeKeyWordsForOneWordList prepares the
 * study list: it sorts it, matches text formats and moves its text statistics into the key-word
 * list's own statistics. It then copies the thresholds and calls ComputeKeyWordPasses. That runs
 * KeyWordPass over the study list and, when handle_amount is 1, a second time over the reference
 * list, adding each word that passes the p, log-ratio and BIC thresholds; it then trims the list
 * to max_wanted and sorts it descending. In batch modes 1 and 2, AddBatchKeyWordSheet gives each
 * text its own sheet and a column on sheet 3, TKWExcelTree sums each word's frequencies across
 * sheets, and TKWBatchWorkbook::Save writes the stored cells out.
 */
#include "engine/keywords/keywords_compute_one.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <set>

#include "engine/cvm/batch_save_zip.h"
#include "engine/cvm/list_export.h"
#include "engine/keywords/keywords_base.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/dialogs.h"
#include "platform/freed_memory.h"
#include "platform/spreadsheet.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

using rt::Num;

// Returns what follows the last '/' or '\', or the whole path if there is neither; u"a/b\\c.txt"
// gives u"c.txt".
std::u16string FileNamePart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

std::u16string WithoutExtension(const std::u16string& name) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.find_last_of(u'.');
  // A dot before the last slash belongs to a folder, so u"dir.v2/file" comes back unchanged while
  // u"a/b.txt" gives u"a/b".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return name;
  return name.substr(0, dot);
}

template <size_t N>
void PutText(char16_t (&field)[N], const std::u16string& text) {
  // At most N-1 characters are copied and the rest is zero-filled, so the field always ends in a
  // zero; with N = 4, u"hello" is stored as u"hel".
  const size_t n = std::min(text.size(), N - 1);
  for (size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : u'\0';
}

template <size_t N>
std::u16string GetText(const char16_t (&field)[N]) {
  // Reads up to the first zero, or all N characters if the field holds no zero.
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

uint32_t FloatBits(float f) {
  uint32_t u;
  // memcpy copies the float's bit pattern into the integer without breaking aliasing rules.
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Rows next to `found` with the same word when affixes are ignored: the
// found row, the rows above it while equal, then the rows below it.
std::vector<int32_t> SameBaseWordRows(TCVWordList& list, int32_t found) {
  std::vector<int32_t> rows{found};
  const TWordlistEntry* f = list.Row(found);
  if (!f) return rows;
  const uint32_t lcid = list.LCID();
  auto same = [&](int32_t i) {
    const TWordlistEntry* r = list.Row(i);
    return r && rt::CompareListWords(r->data.word, f->data.word, lcid, true) == 0;
  };
  // Only neighbouring rows are found, so rows with an equal base word must sit next to each other
  // in the list's order.
  for (int32_t i = found - 1; i >= 0 && same(i); --i) rows.push_back(i);
  for (int32_t i = found + 1; i < list.EntryCount() && same(i); ++i) rows.push_back(i);
  return rows;
}

int32_t ExactAffixMatchRow(TCVWordList& list, int32_t found, const TWordlist_entry_rec& w) {
  // Rows are tried in the order SameBaseWordRows gives (the found row, then the rows above, then
  // the rows below), and the first one whose prefix and suffix both equal w's wins; with no such
  // row the found row stands.
  for (int32_t i : SameBaseWordRows(list, found)) {
    const TWordlistEntry* r = list.Row(i);
    if (r && r->data.prefix == w.prefix && r->data.suffix == w.suffix) return i;
  }
  return found;
}

int32_t MostFrequentSameBaseWordRow(TCVWordList& list, int32_t found) {
  std::vector<int32_t> rows = SameBaseWordRows(list, found);
  // With the indexes ascending and a strict '>', ties on frequency go to the lowest row: rows 4
  // and 5 both with freq 3 give 4. best_freq starts at -1, so the first readable row always
  // replaces the default.
  std::sort(rows.begin(), rows.end());
  int32_t best = found, best_freq = -1;
  for (int32_t i : rows) {
    const TWordlistEntry* r = list.Row(i);
    if (r && r->data.freq > best_freq) {
      best = i;
      best_freq = r->data.freq;
    }
  }
  return best;
}

// The key of a word as the key-word list compares words.
std::u16string DuplicateKey(const TKeyWordList& kw, const std::u16string& word, const std::u16string& prefix,
                            const std::u16string& suffix) {
  const std::u16string w = kw.SortSettings.case_sensitive ? word : rt::ListWordKey(word, kw.LCID());
  // The \x01 separators keep the parts apart: ("ab","","") gives u"ab\x01\x01" while ("a","b","")
  // gives u"a\x01b\x01". Without case_sensitive the word goes through ListWordKey first.
  return w + u'\x01' + prefix + u'\x01' + suffix;
}

// Sorts the whole list descending on a column.
void SortDescending(TKeyWordList& kw, int32_t column) {
  // Sort level 0 is set to this column, made descending, and the whole row range is then sorted.
  kw.Set1Sort(0, column, 0);
  kw.SetSortAscending(0, false);
  kw.DoASort(column, 0, kw.EntryCount() - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
bool TKWExcelTree::Less::operator()(const std::u16string& a, const std::u16string& b) const {
  const int r = rt::CompareListWords(a, b, lcid, true);
  // Words that are equal under the list comparison but differ in their code units are still
  // ordered by code units, so they stay separate keys in the tree.
  return r != 0 ? r < 0 : a < b;
}

void TKWExcelTree::Add(const TKWExcelRec& item, int32_t sheet) {
  auto it = items_.find(item.wd);
  if (it == items_.end()) {
    items_.emplace(item.wd, item);
    return;
  }
  // A repeated word adds its frequency. n_files rises only when the sheet is later than the last
  // sheet counted, so one sheet adding the same word twice counts as one file.
  it->second.freq += item.freq;
  if (it->second.filenum < sheet) {
    it->second.n_files += 1;
    it->second.filenum = sheet;
  }
}

void TKWExcelTree::Do_In_Order_Freq() {
  // Nothing is produced when no results vector is set; otherwise the items come out in the tree's
  // word order, skipping any with a frequency of 0 or less.
  if (!results_) return;
  for (const auto& [w, item] : items_)
    if (item.freq > 0) results_->push_back({item.wd, item.freq, item.n_files});
}

// ---------------------------------------------------------------------------
TKWBatchWorkbook::Sheet* TKWBatchWorkbook::At(int32_t sheet) {
  // Sheet numbers start at 1. An out-of-range number gives null, so every setter below silently
  // ignores it.
  if (sheet < 1 || sheet > SheetCount()) return nullptr;
  return &sheets_[static_cast<size_t>(sheet - 1)];
}

const TKWBatchWorkbook::Sheet* TKWBatchWorkbook::GetSheet(int32_t sheet) const {
  if (sheet < 1 || sheet > SheetCount()) return nullptr;
  return &sheets_[static_cast<size_t>(sheet - 1)];
}

void TKWBatchWorkbook::NameSheet(int32_t sheet, const std::u16string& name) {
  if (Sheet* s = At(sheet)) s->name = name;
}

void TKWBatchWorkbook::SetString(int32_t sheet, int32_t row, int32_t col, const std::u16string& text,
                                 int32_t format) {
  // Rows and columns start at 1. A cell already at (row, col) is replaced, so the last write wins.
  if (Sheet* s = At(sheet); s && row >= 1 && col >= 1) s->cells[{row, col}] = Cell{false, text, 0, format};
}

void TKWBatchWorkbook::SetNumber(int32_t sheet, int32_t row, int32_t col, double value, int32_t format) {
  if (Sheet* s = At(sheet); s && row >= 1 && col >= 1) s->cells[{row, col}] = Cell{true, u"", value, format};
}

void TKWBatchWorkbook::Merge(int32_t sheet, int32_t row, int32_t first_col, int32_t last_col) {
  // Only merges within one row that span at least two columns are kept.
  if (Sheet* s = At(sheet); s && row >= 1 && first_col >= 1 && last_col > first_col)
    s->merges.push_back({row, first_col, row, last_col});
}

void TKWBatchWorkbook::SetColumnWidth(int32_t sheet, int32_t col, double chars) {
  if (Sheet* s = At(sheet); s && col >= 1) s->widths[col] = chars;
}

bool TKWBatchWorkbook::Save(const std::u16string& path) const {
  const std::string target = platform::ToUtf8(path);
  platform::Spreadsheet book(target, platform::ToUtf8(rt::TempFolder()));
  platform::SpreadsheetFormat header;
  header.bold = true;
  platform::SpreadsheetFormat integer;
  integer.num_format = "#,##0";
  platform::SpreadsheetFormat decimal;
  decimal.num_format = "#,##0.00";
  platform::SpreadsheetFormat p_value;
  p_value.num_format = "0.0000";
  platform::SpreadsheetFormat small_p_value;
  small_p_value.num_format = "0.00E+00";
  // Format ids 0 to 4 in TKWBatchWorkbook cells index this array in this order; format_of maps any
  // other id to -1.
  const int32_t formats[5] = {book.DefineFormat(header), book.DefineFormat(integer),
                              book.DefineFormat(decimal), book.DefineFormat(p_value),
                              book.DefineFormat(small_p_value)};
  auto format_of = [&](int32_t f) { return f >= 0 && f < 5 ? formats[f] : -1; };
  for (size_t i = 0; i < sheets_.size(); ++i) {
    const Sheet& s = sheets_[i];
    // An unnamed sheet takes its position as its name, so the third sheet becomes u"Sheet3".
    const std::u16string name = s.name.empty() ? u"Sheet" + Num(static_cast<int64_t>(i + 1)) : s.name;
    int32_t index = 0;
    // The spreadsheet already has sheet 0, which is renamed; every later sheet is added.
    if (i == 0) {
      book.NameSheet(0, name);
    } else {
      index = book.AddSheet(name);
    }
    // Saving stops with false as soon as a sheet cannot be activated.
    if (!book.ActivateSheet(index)) return false;
    // Columns are 1-based here and 0-based in the spreadsheet, hence the col - 1 (and the row - 1
    // and col - 1 below).
    for (const auto& [col, w] : s.widths) book.SetColumnWidth(col - 1, w);
    // Merged title cells carry the text of their first cell.
    std::set<std::pair<int32_t, int32_t>> merged_firsts;
    // Collects the first cell of every merge. MergeCells writes that cell's text and format, so
    // the cell loop skips it.
    for (const auto& m : s.merges) {
      auto it = s.cells.find({m[0], m[1]});
      const std::u16string text = it != s.cells.end() ? it->second.text : u"";
      const int32_t f = it != s.cells.end() ? format_of(it->second.format) : -1;
      (void)text;
      (void)f;
      merged_firsts.insert({m[0], m[1]});
    }
    int32_t last_row = 0;
    for (const auto& [rc, cell] : s.cells) {
      const auto [row, col] = rc;
      // Each time a new row starts, every merge of that row is written before its cells.
      if (row != last_row) {
        // Merges of this row go first, in the row's order.
        for (const auto& m : s.merges)
          if (m[0] == row) {
            auto it = s.cells.find({m[0], m[1]});
            book.MergeCells(row - 1, m[1] - 1, m[2] - 1, m[3] - 1,
                            it != s.cells.end() ? it->second.text : u"",
                            it != s.cells.end() ? format_of(it->second.format) : -1);
          }
        last_row = row;
      }
      if (merged_firsts.count(rc)) continue;
      if (cell.is_number)
        book.WriteNumber(row - 1, col - 1, cell.number, format_of(cell.format));
      else
        book.WriteString(row - 1, col - 1, cell.text, format_of(cell.format));
    }
  }
  // The save counts only if the spreadsheet refused no writes and SavedSpreadsheet also succeeds.
  return book.RefusedWrites() == 0 && SavedSpreadsheet(book, target);
}

// ---------------------------------------------------------------------------
void EnsureAlphabeticalAscendingSort(TCVWordList& list) {
  const bool word_sort = list.SortSettings.levels[0].sort_kind == 0;
  const bool old_with_affixes = list.StoredListInfo.Has(rt::slHasAffixes) && list.GetVersionNumber() <= 10;
  // The sort is skipped only for an ascending word sort. Lists of version 10 or earlier that have
  // affixes are always sorted again.
  if (word_sort && list.GetSortAscending(0) && !old_with_affixes) return;
  list.SetSortAlphAscending();
  list.DoASort(list.MainWordColumn(), 0, list.EntryCount() - 1);
}

// Only the low 10 bits of each language id are compared, so 0x0409 and 0x0809 both give 0x009 and
// count as the same language.
bool SamePrimaryLanguage(uint32_t a, uint32_t b) { return (a & 0x3FF) == (b & 0x3FF); }

// ---------------------------------------------------------------------------
namespace {

// State shared by the one or two passes over the lists; found and not_found count the lookups of
// the current pass and are reset between passes.
struct TPassState {
  TKeyWordList& kw;
  TCVWordList& study;
  TCVWordList& ref;
  TKWRunCounters& counters;
  bool affix_matching = false;
  bool only_other_has_affixes = false;
  int32_t found = 0;
  int32_t not_found = 0;
  // The first pass's words, kept only when a second pass follows.
  bool keep_first_pass_keys = false;
  std::set<std::u16string> first_pass_keys;
};

// Walks side 0 (study) or side 1 (reference), looking each word up in the
// other list. Rows are added to the key-word list.
void KeyWordPass(TPassState& st, int32_t side, int32_t n_study_texts) {
  keelbox::TCV_keywords_settings_type32& k = st.kw.KWSettings;
  TCVWordList& walked = side == 0 ? st.study : st.ref;
  TCVWordList& other = side == 0 ? st.ref : st.study;
  const bool full_lemma = k.full_lemma_processing != 0;
  const bool dispersion = k.use_text_dispersion != 0;
  // The fewest texts a word must appear in: 7 study texts at 30% give trunc(2.1) = 2.
  const double lowest_texts_d =
      std::trunc(static_cast<double>(n_study_texts) * static_cast<double>(k.min_percent_of_texts) / 100.0);
  const int64_t lowest_texts = static_cast<int64_t>(lowest_texts_d);
  // With text dispersion the totals are counts of texts rather than tokens, to match a and b
  // below.
  const int64_t study_total = dispersion ? k.study_texts : k.study_tokens;
  const int64_t ref_total = dispersion ? k.ref_texts : k.ref_tokens;
  // words_ignored is reset at the start of each pass, while words_considered keeps adding up
  // across passes.
  st.counters.words_ignored = 0;
  const int32_t rows = walked.EntryCount();
  const bool other_has_affixes = other.StoredListInfo.Has(rt::slHasAffixes);
  // Every word is looked up in the other list: by a hash of its words.
  const rt::TFinderIndexScope index(other);
  for (int32_t i = 0; i < rows; ++i) {
    // i * 100 is computed in 64 bits, so large lists cannot overflow the percentage.
    if (rows > 0) st.kw.ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / rows));
    rt::MyYieldProcess();
    // A stopped run makes no key words: the walk ends at the stop.
    if (rt::StopRequested()) break;
    TWordlistEntry* row = walked.Row(i);
    if (!row) continue;
    // Rows joined to another are skipped unless full lemma processing is on, and the flag records
    // that lemma processing was left incomplete.
    if (row->IsJoinedToAnother() && !full_lemma) {
      k.lemma_processing_incomplete = 1;
      continue;
    }
    const TWordlist_entry_rec& w = row->data;
    st.counters.words_considered += 1;
    if (w.n_files < lowest_texts) {
      st.counters.words_ignored += 1;
      continue;
    }
    const int32_t walked_freq = walked.CorrectFreq(i, full_lemma);
    const int32_t walked_texts = w.n_files;
    // With dispersion the minimum applies to the number of texts, otherwise to the corrected
    // frequency.
    if ((dispersion ? walked_texts : walked_freq) < k.min_freq) continue;
    int32_t found = other.Find_Word(w.word);
    if (found >= 0) {
      // With affix matching, the row whose affixes match exactly is chosen; when only the other
      // list has affixes, the most frequent row of the same base word is used instead.
      if (st.affix_matching)
        found = ExactAffixMatchRow(other, found, w);
      else if (other_has_affixes && !walked.StoredListInfo.Has(rt::slHasAffixes))
        found = MostFrequentSameBaseWordRow(other, found);
    }
    int32_t other_freq = 0, other_texts = 0;
    if (found >= 0) {
      st.found += 1;
      other_freq = other.CorrectFreq(found, full_lemma);
      other_texts = other.Row(found)->data.n_files;
    } else {
      st.not_found += 1;
    }
    // Study first, whichever list was walked.
    const int32_t study_freq = side == 0 ? walked_freq : other_freq;
    const int32_t ref_freq = side == 0 ? other_freq : walked_freq;
    const int32_t study_texts = side == 0 ? walked_texts : other_texts;
    const int32_t ref_texts = side == 0 ? other_texts : walked_texts;
    const int32_t a = dispersion ? study_texts : study_freq;
    const int32_t b = dispersion ? ref_texts : ref_freq;
    const rt::TKeyStatsResult s = rt::KWStatsCalculated(k.computed_tokens, a, b, study_total, ref_total);
    // The thresholds in double precision, from the same counts.
    const double g2 =
        rt::LogLikelihood2x2(a, b, static_cast<double>(study_total) - a, static_cast<double>(ref_total) - b);
    // n is the computed token count when that is positive, otherwise the sum of both totals.
    const double n = k.computed_tokens > 0 ? static_cast<double>(k.computed_tokens)
                                           : static_cast<double>(study_total + ref_total);
    const double p = rt::PValueOfKeyness(g2);
    // A word whose p value is above max_p is dropped, whether it is positive or negative.
    if (std::fabs(p) > static_cast<double>(k.max_p)) continue;
    // The log-ratio and BIC minimums apply only to positive key words; negative ones pass on the p
    // value alone.
    if (!s.negative) {
      const double log_ratio =
          rt::Log_Ratio(a, static_cast<double>(study_total), b, static_cast<double>(ref_total));
      const double bic = rt::BICScore(g2, n);
      if (log_ratio < static_cast<double>(k.min_log_ratio) || bic < static_cast<double>(k.min_BIC)) continue;
    }
    // Adding the row.
    if (s.negative && k.exclude_negative) continue;
    // In the second pass a word already added by the first pass is skipped. first_pass_keys is
    // filled only when keep_first_pass_keys is set, which is also the only case with a second
    // pass.
    if (side == 1 && st.first_pass_keys.count(DuplicateKey(st.kw, w.word, w.prefix, w.suffix))) continue;
    TKeywordRowData d;
    // With dispersion the stored frequencies are the raw study and reference frequencies rather
    // than the ones from the statistics result.
    d.rec.freq = dispersion ? study_freq : s.freq;
    d.rec.ref_freq = dispersion ? ref_freq : s.ref_freq;
    d.rec.keyness = s.keyness;
    d.rec.BIC = s.BIC;
    d.rec.log_ratio = s.log_ratio;
    d.rec.negative = s.negative ? 1 : 0;
    // The three statistics floats are stored as their bit patterns in the record's integer fields.
    d.rec.stat_value_a = FloatBits(s.stat_value_a);
    d.rec.stat_value_b = FloatBits(s.stat_value_b);
    d.rec.stat_value_c = FloatBits(s.stat_value_c);
    d.rec.n_texts = study_texts;
    d.rec.ref_n_texts = ref_texts;
    d.word = w.word;
    d.prefix = w.prefix;
    d.suffix = w.suffix;
    st.kw.Add(TKeyWordEntry::Create(&st.kw, std::move(d)));
    if (side == 0 && st.keep_first_pass_keys)
      st.first_pass_keys.insert(DuplicateKey(st.kw, w.word, w.prefix, w.suffix));
  }
}

// Key words of two large lists may be hundreds of thousands: the rows from
// `keep` on (or all of them) go one paced step each, the allocator settling
// what they freed in small parts.
void FreeRowsFromWithYields(TKeyWordList& kw, int32_t keep) {
  // Rows are removed from the end down to index keep, so the indexes below stay valid. 1000 rows
  // with keep 200 remove 800 rows and settle freed blocks three times, after 256, 512 and 768.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  int32_t freed = 0;
  for (int32_t i = kw.EntryCount() - 1; i >= keep; --i) {
    pace.Step();
    kw.Extract(i);
    if (++freed % 256 == 0) platform::SettleFreedBlocks();
  }
}

}  // namespace

int32_t ComputeKeyWordPasses(TKeyWordList& kw, T_WholeKeywordsHolder& holder, TCVWordList& study_list,
                             TCVWordList& ref, int32_t n_study_texts, TKWRunCounters& counters,
                             int32_t& last_pass_found) {
  // Guarded runs the body; on an exception the handler below logs it and the function returns -1.
  return rt::Guarded(
      [&]() -> int32_t {
        keelbox::TCV_keywords_settings_type32& k = kw.KWSettings;
        // The settings of the run, taken when it started.
        const TKWRunSettings taken = holder.KWRunSettings();
        // keep_first_pass_keys is true only when handle_amount is 1, the only case in which a
        // second pass runs.
        TPassState st{kw, study_list, ref, counters, false, false, 0, 0, k.handle_amount == 1, {}};
        // The first pass's words go one paced step each however the passes end.
        struct FreedKeys {
          std::set<std::u16string>& keys;
          // Frees any remaining first-pass keys one paced step at a time when the body returns,
          // but not while an exception is unwinding. After stopped() the set has already been
          // swapped out and is empty.
          ~FreedKeys() {
            if (std::uncaught_exceptions() != 0) return;
            rt::TPacedYield pace(rt::kPacedYieldNeverStops);
            while (!keys.empty()) {
              pace.Step();
              keys.erase(keys.begin());
            }
          }
        } freed_keys{st.first_pass_keys};
        // Exact affix matching needs the run setting and affixes in both lists.
        st.affix_matching = taken.affix_matching && study_list.StoredListInfo.Has(rt::slHasAffixes) &&
                            ref.StoredListInfo.Has(rt::slHasAffixes);
        KeyWordPass(st, 0, n_study_texts);
        // A stop ends the run at once with no key words and nothing left to
        // sort: the rows and keys found so far go with the next run's frees.
        auto stopped = [&] {
          if (!rt::StopRequested()) return false;
          holder.LeaveRowsToNextRun(kw.TakeAllRows());
          std::set<std::u16string> keys;
          keys.swap(st.first_pass_keys);
          holder.LeaveKeysToNextRun(std::move(keys));
          return true;
        };
        if (stopped()) return 0;
        const int32_t looked_first = st.found + st.not_found;
        // max(1, ...) avoids dividing by zero when no word was looked up, and 3 found of 8 gives
        // lround(37.5) = 38.
        k.percent_found = static_cast<int32_t>(
            std::lround(st.found * 100.0 / std::max<int32_t>(1, st.found + st.not_found)));
        // With two passes, Dice uses the second pass's found count against the numbers of words
        // looked up in both passes; with one pass it uses the first pass's numbers twice.
        if (k.handle_amount == 1) {
          kw.wds_considered_for_Dice[0] = looked_first;
          st.found = st.not_found = 0;
          KeyWordPass(st, 1, n_study_texts);
          if (stopped()) return 0;
          kw.wds_considered_for_Dice[1] = st.found + st.not_found;
          kw.DiceCoefficient = static_cast<float>(
              rt::Dice_Coefficient(st.found, kw.wds_considered_for_Dice[0], kw.wds_considered_for_Dice[1]));
        } else {
          kw.wds_considered_for_Dice[0] = kw.wds_considered_for_Dice[1] = looked_first;
          kw.DiceCoefficient = static_cast<float>(rt::Dice_Coefficient(st.found, looked_first, looked_first));
        }
        // The caller receives the found count of the last pass that ran.
        last_pass_found = st.found;
        // The count is taken before the lemma and stop checks and before trimming, and it is what
        // the function returns.
        kw.n_actually_obtained = kw.EntryCount();
        const uint8_t tool = rt::current_tool_var();
        if (kw.EntryCount() > 0) {
          if (holder.Using_List(0, taken.lists))
            kw.CheckLemmas(holder.LemMatchStopRelHolder, waoNone, taken.lists.LemmasCaseSensitive(), false);
          if (holder.Using_List(2, taken.lists))
            kw.CheckStops(holder.LemMatchStopRelHolder, taken.lists.StopsCaseSensitive());
        }
        bool sorted_by_keyness = false;
        // A negative max_wanted means no limit. Otherwise the list is sorted descending on the
        // tool's column and the rows beyond max_wanted are freed.
        if (k.max_wanted >= 0 && kw.EntryCount() > k.max_wanted) {
          const int32_t column = (tool == 0 || tool == 2) ? 8 : 7;
          SortDescending(kw, column);
          sorted_by_keyness = column == 8;
          FreeRowsFromWithYields(kw, k.max_wanted);
        }
        // The final order is descending on column 7, unless trimming already sorted on column 8.
        if (!sorted_by_keyness && kw.EntryCount() > 1) SortDescending(kw, 7);
        return kw.n_actually_obtained;
      },
      [](const std::exception& e) -> int32_t {
        rt::LogFailure("ComputeKeyWordPasses", e.what());
        return -1;
      });
}

// ---------------------------------------------------------------------------
uint8_t ComputeKeyWordsForOneWordList(const std::u16string& AFilename, int32_t ABatchNumber, TKeyWordList& kw,
                                      T_WholeKeywordsHolder& holder, TKWExcelTree& tree, TCVWordList& ref,
                                      T_WholeWordlistHolder& study, TBatchMode ABatchMode, double AFileDate,
                                      TKWHandlingAmount Ahandle_amount, bool can_warn_about_consistency,
                                      const std::function<void(TBatchMode)>& plot_step,
                                      int32_t& ref_corpus_and_KW_mismatch, int32_t& total_study_texts,
                                      bool& quit) {
  TCVWordList* study_list = study.MainWordlist();
  TCVStatsList* study_stats = study.WordlistStats();
  // 0 is returned when the study list or its statistics are missing; elsewhere 0 also means
  // failure, and any other value is the text format in use.
  if (!study_list || !study_stats) return 0;
  keelbox::TCV_keywords_settings_type32& k = kw.KWSettings;
  TKWRunCounters& counters = holder.RunCounters();

  EnsureAlphabeticalAscendingSort(*study_list);
  // The settings of the run, taken when it started.
  const TKWRunSettings taken = holder.KWRunSettings();
  // Loads the study list's running-word counts into the key-word settings before any threshold
  // uses them.
  kw.GetRunningWordsIntoSettings(&study, 0, taken.recompute_tokens);

  // Word lists hold their words in UTF-16 whatever their stored format; a
  // difference only changes how the key words are stored.
  if (study_list->GetTextFormat() != ref.GetTextFormat()) {
    TMultipleFilesHandledRec& info = holder.Notes().AllFilesHandledInfo;
    info.converted += 1;
    // Each format below 9 is counted in per_format; the converted count rises once per mismatched
    // pair.
    for (uint8_t f : {study_list->GetTextFormat(), ref.GetTextFormat()})
      if (f < 9) info.per_format[f] += 1;
    // The list that is not Unicode is converted with the system code page. Afterwards all three
    // lists are marked Unicode and both word lists are sorted again.
    if (study_list->GetTextFormat() != rt::kTextFormatUnicode)
      study_list->ConvertEntriesToUnicode(rt::SystemCodePage());
    else
      ref.ConvertEntriesToUnicode(rt::SystemCodePage());
    study_list->SetTextFormat(rt::kTextFormatUnicode);
    ref.SetTextFormat(rt::kTextFormatUnicode);
    kw.SetTextFormat(rt::kTextFormatUnicode);
    EnsureAlphabeticalAscendingSort(*study_list);
    EnsureAlphabeticalAscendingSort(ref);
  }
  uint8_t result = ref.GetTextFormat();
  // A format of 0 is reported as Unicode, so a successful result is never 0.
  if (result == 0) result = rt::kTextFormatUnicode;
  const int32_t n_texts = study_stats->EntryCount();
  total_study_texts += n_texts;

  // The study texts' statistics move into the key-word list's own list,
  // which stays in place for every list that refers to it.
  TCVStatsList& kws = *kw.fKWStats;
  // Only the first word list into an empty statistics list sets the overall statistics, the grid
  // kind and the source name.
  const bool first_stats = kws.EntryCount() == 0;
  if (first_stats) {
    kws.Overall_stats = study_stats->Overall_stats;
    kws.SetGridKind(rt::TGrid_alternatives{kKWStatsGridKind});
    if (n_texts > 1) {
      k.several_study_texts = 1;
      // This is the same floor as in KeyWordPass: 10 texts at 25% give 2. The dialog appears only
      // when the floor is at least 1.
      const double floor = std::trunc(n_texts * static_cast<double>(k.min_percent_of_texts) / 100.0);
      if (can_warn_about_consistency && floor >= 1) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "Words not in at least %d texts (%d texts, %.1f%%) are ignored for consistency.",
                      static_cast<int>(floor), n_texts, static_cast<double>(k.min_percent_of_texts));
        platform::ShowDialog(platform::DialogKind::Information, platform::FromUtf8(buf));
      }
      // With several texts the source is named after the first text without its extension,
      // followed by u" etc.".
      PutText(k.source_filename,
              WithoutExtension(study_stats->Row(0)->GetDataFormatted().file_name) + u" etc.");
      holder.KeepSourceTextName(u"");
    } else if (n_texts == 1) {
      // The whole name (folder and file): the plots open the text by it,
      // however long it is; the field holds what it can.
      const std::u16string name = study_stats->Row(0)->GetDataFormatted().file_name;
      PutText(k.source_filename, name);
      holder.KeepSourceTextName(name);
    } else {
      PutText(k.source_filename, study_stats->Overall_stats.file_name);
      holder.KeepSourceTextName(u"");
    }
  }
  // Each row with its whole name: a row holds its short name and the index
  // of its folder in its own list's folders.
  for (int32_t i = 0; i < study_stats->EntryCount(); ++i)
    if (const TCVBaseStatsEntry* r = study_stats->Row(i))
      kws.Add(TCVBaseStatsEntry::Create(r->GetDataFormatted(), &kws, false));
  // The study statistics are emptied once they have been copied.
  study_stats->Clear();

  // The study and reference languages are compared by primary language only. A silent run stores
  // the message, and otherwise the warning is shown only once per set of run counters.
  if (!SamePrimaryLanguage(k.lang.LanguageId(), counters.ref_lcid)) {
    const std::u16string msg = u"Cannot compute key words if the languages differ.";
    if (rt::RunWithoutMessages()) {
      holder.FailureMessage = msg;
    } else if (!counters.languages_warned) {
      counters.languages_warned = true;
      platform::ShowDialog(platform::DialogKind::Warning, msg);
    }
    return 0;
  }

  const keelbox::TCV_keywords_settings_type32& store = taken.keywords;
  k.min_percent_of_texts = store.min_percent_of_texts;
  k.max_p = store.max_p;
  k.min_freq = store.min_freq;
  k.max_wanted = store.max_wanted;
  k.exclude_negative = store.exclude_negative;
  // For a small study list (under 600 tokens, without dispersion) the minimum frequency is capped
  // at 2: a stored 5 becomes 2.
  if (!k.use_text_dispersion && k.study_tokens < 600 && k.min_freq > 2) k.min_freq = 2;
  k.handle_amount = Ahandle_amount;

  kw.Clear();
  int32_t found_last = 0;
  const int32_t added = ComputeKeyWordPasses(kw, holder, *study_list, ref, n_texts, counters, found_last);
  // No rows (0) and a failed computation (-1) both end the call with 0.
  if (added <= 0) return 0;

  // When the last pass found no shared word in a study list of at least 100 tokens, a silent run
  // quits. Otherwise the user is asked, and answering yes quits and clears both lists.
  if (found_last == 0 && k.study_tokens >= 100) {
    ref_corpus_and_KW_mismatch += 1;
    bool fail = false;
    if (rt::RunWithoutMessages()) {
      quit = true;
      fail = true;
    } else {
      const std::u16string q = u"The reference corpus and " + AFilename + u" share no words (" +
                               Num(found_last) + u" of " + Num(study_list->EntryCount()) + u" found). Stop?";
      if (platform::AskYes(q)) {
        quit = true;
        fail = true;
      }
    }
    if (fail) {
      kws.Clear();
      kw.Clear();
      return 0;
    }
  }

  if (ABatchMode > 0) {
    holder.StartStandardNotes(ABatchNumber, kKeyWordListType, u"key words list",
                              u"based on " + Num(total_study_texts) + u" text files");
  }
  // Mode 0 keeps the lists and adds timing notes. Modes 1 and 2 save the result to the temporary
  // folder, add the workbook sheet, then clear both lists. Higher modes keep the lists and add no
  // notes.
  if (ABatchMode == 0) {
    if (kw.EntryCount() > 0 && plot_step) plot_step(ABatchMode);
    holder.Notes().AddATimingNote(kKeyWordListType);
    if (!holder.FastMinimalProcessing()) holder.Notes().AddATimingNote(kKWPlotListType);
  } else if (ABatchMode <= 2) {
    if (kw.EntryCount() > 0) {
      if (plot_step) plot_step(ABatchMode);
      // BatchMode is forced on for the save and then restored to its earlier value.
      const bool saved_batch_flag = holder.BatchMode;
      holder.BatchMode = true;
      const bool saved = BatchSaveToTempDir(holder, holder.Batch(), GetText(k.source_filename), ABatchNumber,
                                            holder.Notes().fTotalFilesToProcess, AFileDate);
      holder.BatchMode = saved_batch_flag;
      if (!saved) result = 0;
      // A sheet is added only after a successful save, and only when a workbook is assigned;
      // counters.text_sheets then becomes S.
      if (result != 0 && holder.ExcelFileAssigned()) {
        counters.text_sheets += 1;
        AddBatchKeyWordSheet(ABatchNumber, kw, *holder.BatchWorkbook(), tree, counters.text_sheets);
      }
    }
    kws.Clear();
    kw.Clear();
  }
  return result;
}

// ---------------------------------------------------------------------------
void AddBatchKeyWordSheet(int32_t ABatchNumber, TKeyWordList& kw, TKWBatchWorkbook& book, TKWExcelTree& tree,
                          int32_t S) {
  (void)ABatchNumber;
  while (book.SheetCount() < S + 3) book.AddSheet();
  // Only ASCII a to z are upper-cased, so u"text1.txt" becomes u"TEXT1.TXT".
  std::u16string name = FileNamePart(GetText(kw.KWSettings.source_filename));
  for (char16_t& c : name)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  // The sheets up to S+2 are made to exist first, so text S goes on sheet S+3. Sheet 3 gets a
  // column S+1 with the name in row 2 and the key words from row 3.
  const int32_t sheet = S + 3;
  book.NameSheet(sheet, name);
  book.SetString(3, 2, S + 1, name, TKWBatchWorkbook::kHeaderFormat);
  rt::TGridHeaderList& h = kw.GridHeadings();
  const int32_t columns = h.Count();
  book.SetString(sheet, 1, 1, name, TKWBatchWorkbook::kHeaderFormat);
  // The title in row 1 is merged across all heading columns; the headings go in row 2 and the key
  // words from row 3.
  if (columns > 1) book.Merge(sheet, 1, 1, columns);
  for (int32_t i = 0; i < columns; ++i) {
    const rt::TGridHeading d = h.GetDatum(i);
    book.SetColumnWidth(sheet, i + 1, platform::ColumnWidthInChars(d.width));
    book.SetString(sheet, 2, i + 1, d.caption, TKWBatchWorkbook::kHeaderFormat);
  }
  for (int32_t r = 0; r < kw.EntryCount(); ++r) {
    std::u16string word;
    double freq = 0;
    for (int32_t i = 0; i < columns; ++i) {
      int32_t row = r;
      const rt::TDrawGridDataRec c = kw.DrawgridDataRec(i, row, kw.GridKind());
      if (c.dont_draw) continue;
      // A p value of 0, or one of at least 0.001, uses four decimals (0.02 shows as 0.0200).
      // Smaller ones use scientific form, so 0.0004 shows as 4.00E-04.
      if (c.is_numeric && c.number.kind == 3) {  // a p value, in its own format
        const double p = c.number.p_value;
        book.SetNumber(sheet, r + 3, i + 1, p,
                       p == 0.0 || std::fabs(p) >= 0.001 ? TKWBatchWorkbook::kPValueFormat
                                                         : TKWBatchWorkbook::kSmallPValueFormat);
      } else if (c.is_numeric) {
        const double v = c.number.shown;
        const bool whole = c.number.kind == 0;
        book.SetNumber(sheet, r + 3, i + 1, v,
                       whole ? TKWBatchWorkbook::kIntegerFormat : TKWBatchWorkbook::kDecimalFormat);
        // Column 2 supplies the frequency and column 1 the word that go into the tree.
        if (i == 2) freq = v;
      } else {
        book.SetString(sheet, r + 3, i + 1, c.text);
        if (i == 1) word = c.text;
      }
    }
    // Only words whose rounded frequency is above 0 go into the tree.
    if (!word.empty() && std::lround(freq) > 0)
      tree.Add(TKWExcelRec{word, static_cast<int32_t>(std::lround(freq)), S, 1}, S);
  }
  // The list is sorted alphabetically only after its sheet is written, so the text sheet keeps the
  // keyness order while sheet 3 lists the words alphabetically. The list is left in alphabetical
  // order.
  kw.SetSortAlphAscending();
  kw.DoASort(kw.MainWordColumn(), 0, kw.EntryCount() - 1);
  for (int32_t r = 0; r < kw.EntryCount(); ++r) book.SetString(3, r + 3, S + 1, kw.GetKeyWordAsString(r));
}

}  // namespace cv
