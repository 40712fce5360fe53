// Operations of the word list on all its rows: import from lines of words
// with frequencies, joining clusters that hold one another, rows whose words
// compare equal, lemmas (applied, counted over an index's texts, handed to an
// index, listed as text), the types of an index as rows, and the export of
// compound words.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "engine/cvm/list_export.h"
#include "engine/cvm/progress.h"
#include "engine/cvm/work_derived.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/index_type_list.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_holder.h"
#include "engine/wordlists/wordlist_holder_index.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/spreadsheet.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

using rt::Num;

// Each UTF-16 unit is upper-cased on its own through platform::ToUpperChar, so the result keeps
// the input's length and two results compare unit by unit.
std::u16string Upper(std::u16string s) {
  for (char16_t& c : s) c = platform::ToUpperChar(c);
  return s;
}

// The words of a cluster, split at blanks.
std::vector<std::u16string> WordsOf(const std::u16string& s) {
  std::vector<std::u16string> out;
  size_t start = 0;
  // The `<=` lets the last word, the one after the final blank, be read. Runs of blanks give no
  // empty words: "a  b" gives {"a","b"}, and an empty string gives an empty vector.
  while (start <= s.size()) {
    size_t end = s.find(u' ', start);
    if (end == std::u16string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Rebuilds the words in [from, to) with single blanks between them. from == to gives an empty
// string, so "a  b" and "a b" both come out as "a b".
std::u16string Joined(const std::vector<std::u16string>& words, size_t from, size_t to) {
  std::u16string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += u' ';
    out += words[i];
  }
  return out;
}

// A sorted list of the lines of a user file: no empty lines, none starting
// with ";", none shorter than minlen.
std::vector<std::u16string> AffixList(const std::u16string& fname, int32_t minlen) {
  // An empty name or a file that cannot be read gives an empty list. The file is read as code page
  // 65001 (UTF-8).
  std::vector<std::u16string> out;
  std::u16string text;
  if (fname.empty() || !platform::ReadTextFile(platform::ToUtf8(fname), 65001, text)) return out;
  size_t start = 0;
  while (start < text.size()) {
    // Lines are split at CR or at LF. A CRLF pair leaves an empty line between them, which the
    // empty-line test below drops.
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == u';' || static_cast<int32_t>(line.size()) < minlen) continue;
    out.push_back(line);
  }
  // Sorted so that ExportedCompounds can look lines up with std::binary_search. Duplicate lines
  // are kept.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
int64_t TCVWordList::ImportDataFromStringList(const rt::TStringList& lines, int64_t aPredefinedTotal) {
  // The rows and both frequency orders are dropped before the import, so the list holds only the
  // imported lines afterwards.
  Clear();
  fFreqNums.clear();
  fRankOrders.clear();
  FrequencyOrderAvailable = false;
  // The word lengths of the holder's run settings (for a list without a
  // word-list holder, those its run took, or the store's).
  const auto* owner = dynamic_cast<const T_WholeWordlistHolder*>(Patrao);
  const keelbox::TWordlist_settings_rec ws = owner ? owner->WordlistSettings : WordlistSettingsInUse(Taken());
  TCVStatsList* stats = StatsList();
  TProgressClass* progress = global_progress();
  int64_t total = 0;
  const int32_t n = static_cast<int32_t>(lines.size());
  for (int32_t p = 0; p < n; ++p) {
    rt::MyYieldProcess();
    // Reported on every 256th line, counting down: the first line reports 100 and later lines
    // lower values.
    if (progress && (p & 0xFF) == 0) progress->ThisPercent(static_cast<int32_t>(int64_t{n - p} * 100 / n));
    std::u16string w = lines[static_cast<size_t>(p)].text;
    const int32_t L = static_cast<int32_t>(w.size());
    if (L < ws.min_length) continue;
    // A word over max_length is cut to that length and its last unit becomes '+'. With max_length
    // 5, "elephant" becomes "elep+". A max_length of 0 or less never cuts.
    if (ws.max_length > 0 && L > ws.max_length) {
      w.resize(ws.max_length);
      w.back() = u'+';
    }
    TWordlist_entry_rec d;
    // The line's object is its frequency, clamped into the int32 range.
    d.freq =
        static_cast<int32_t>(std::clamp<int64_t>(lines[static_cast<size_t>(p)].object, INT32_MIN, INT32_MAX));
    d.word = std::move(w);
    // The total sums the clamped frequencies. Negative frequencies lower it.
    total += d.freq;
    WidenFrequencies(d.freq);
    Add(TWordlistEntry::Create(this, d));
    if (stats) {
      // L is the length before any cut, so a cut word counts at its full length. Lengths over 50
      // add nothing to word_lengths.
      if (L <= 50) stats->Overall_stats.word_lengths[L] += d.freq;
      stats->Overall_stats.wordlist_tokens += 1;
    }
  }
  // The larger of the summed total and the caller's total is returned. When it is zero, or no line
  // made a row, the statistics are not finished, the holder is left untouched and the list is not
  // sorted.
  const int64_t result = std::max(total, aPredefinedTotal);
  if (result != 0 && EntryCount() > 0) {
    if (stats) {
      // The word count is the number of rows; the mean and deviation that
      // follow it keep the meaning the statistics give them.
      stats->Overall_stats.wordlist_tokens = EntryCount();
      stats->Overall_stats.types = EntryCount();
      stats->Overall_stats.file_name = std::u16string(rt::msg::kImported);
      FinishTextStatsDeviations(stats->Overall_stats);
    }
    if (auto* holder = dynamic_cast<TCorvantisholder*>(Patrao)) {
      const TListsInUse lists = holder->ListsInUse();
      if (holder->Using_List(2, lists)) {
        CheckStops(holder->LemMatchStopRelHolder, lists.StopsCaseSensitive());
        if (stats)
          stats->SetStopListInfo(StopListTypes, static_cast<int32_t>(StopListTokens), StopListWordLengths);
      }
      if (holder->Using_List(0, lists))
        CheckLemmas(holder->LemMatchStopRelHolder, 3, lists.LemmasCaseSensitive(), true);
      // The holder's notes are cleared and replaced by the import's date line and language line.
      holder->Notes().lines.Clear();
      holder->Notes().Add(rt::DateTimeToText(rt::NowAsDateTime()) + u" " +
                          std::u16string(rt::msg::kImportedBy) + u" " +
                          rt::FormatText(rt::msg::kListOf, {rt::msg::kWord}));
      holder->Notes().Add(
          std::u16string(rt::msg::kLanguageUsed) + u" " +
          std::u16string(
              holder->Settings().ftextsettings.lang.language_name,
              std::find(holder->Settings().ftextsettings.lang.language_name,
                        holder->Settings().ftextsettings.lang.language_name + keelbox::kLangNameLen, u'\0')));
    }
    SetSortSettingsToDefault(false);
    // Sorted for the holder's LCID when there is a holder, or else for the list's own LCID.
    SortForLanguage(Patrao ? Patrao->GetLCID() : LCID(), -1);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Each row's words are looked up by word sequence: the rows holding a
// sequence anywhere as whole words, and the rows that are exactly it.
void TCVWordList::JoinClusters(bool small_to_large) {
  TProgressClass* progress = global_progress();
  if (progress) progress->ClearBarsOnly();
  rt::ClearStopStateAtRunStart();
  const int32_t rows = EntryCount();
  // For each row, its words. The row "a b c" puts "a", "b", "c", "a b", "b c" and "a b c" into
  // holding, and "a b c" into exact.
  std::vector<std::vector<std::u16string>> words(static_cast<size_t>(rows));
  std::unordered_map<std::u16string, std::vector<int32_t>> holding;  // sequence -> rows holding it
  std::unordered_map<std::u16string, std::vector<int32_t>> exact;    // word -> rows that are it
  for (int32_t r = 0; r < rows; ++r) {
    const TWordlistEntry* e = Row(r);
    if (!e) continue;
    words[static_cast<size_t>(r)] = WordsOf(e->data.word);
    const auto& w = words[static_cast<size_t>(r)];
    exact[Joined(w, 0, w.size())].push_back(r);
    // seen keeps a row from being listed twice under a sequence that occurs twice in it, as "a"
    // does in "a b a".
    std::set<std::u16string> seen;
    for (size_t a = 0; a < w.size(); ++a)
      for (size_t b = a + 1; b <= w.size(); ++b)
        if (seen.insert(Joined(w, a, b)).second) holding[Joined(w, a, b)].push_back(r);
  }
  // The walk ends early when the panic state is set. Rows already joined stay joined.
  for (int32_t i = 0; i < rows && rt::global_panic_state() == 0; ++i) {
    rt::MyYieldProcess();
    const auto& A = words[static_cast<size_t>(i)];
    if (A.empty()) continue;
    if (progress && i % 64 == 0) {
      progress->ProgressLongMessage(Joined(A, 0, A.size()));
      progress->OverallPercent(static_cast<int32_t>(int64_t{i} * 100 / rows));
    }
    // Later rows that hold A, and later rows that A holds.
    std::set<int32_t> a_in_b, b_in_a;
    // The later rows whose words contain A's whole word sequence anywhere as whole words.
    if (auto it = holding.find(Joined(A, 0, A.size())); it != holding.end())
      for (int32_t j : it->second)
        if (j > i) a_in_b.insert(j);
    // The later rows that are exactly one of A's word sequences. Only rows after i are taken, so
    // each pair is handled once, from its earlier row.
    for (size_t a = 0; a < A.size(); ++a)
      for (size_t b = a + 1; b <= A.size(); ++b)
        if (auto it = exact.find(Joined(A, a, b)); it != exact.end())
          for (int32_t j : it->second)
            if (j > i) b_in_a.insert(j);
    std::set<int32_t> all = a_in_b;
    all.insert(b_in_a.begin(), b_in_a.end());
    // A row in both sets (the same word sequence) is treated as one that holds A. With
    // small_to_large, the row that holds the other is always Join's first argument; without it,
    // the held row is.
    for (int32_t j : all) {
      if (a_in_b.count(j))
        small_to_large ? Join(j, i, false) : Join(i, j, false);
      else
        small_to_large ? Join(i, j, false) : Join(j, i, false);
    }
  }
}

// ---------------------------------------------------------------------------
std::vector<TCVWordList::T2StringsAnd2IntegersRec> TCVWordList::CheckForEqualStrings() {
  std::vector<T2StringsAnd2IntegersRec> out;
  // Only neighbouring rows are compared, so equal words that do not lie next to each other in the
  // current order are not found.
  for (int32_t a = 1; a < EntryCount(); ++a) {
    rt::MyYieldProcess();
    TWordlistEntry* prev = Row(a - 1);
    TWordlistEntry* row = Row(a);
    if (!prev || !row) continue;
    // Equal under the list's comparison, and the same characters apart from
    // case: collation alone overlooks characters such as U+200B.
    const bool cs = SortSettings.case_sensitive != 0;
    const bool same_units =
        cs ? row->data.word == prev->data.word : Upper(row->data.word) == Upper(prev->data.word);
    // Rows with a prefix or a suffix are never paired, even when their words match.
    if (rt::CompareListWords(row->data.word, prev->data.word, LCID(), cs) != 0 || !same_units ||
        !row->data.prefix.empty() || !row->data.suffix.empty())
      continue;
    T2StringsAnd2IntegersRec r;
    // first is the row with the lower frequency and second the one MergeEqualWords keeps. For rows
    // with frequencies 7 and 3, the row with 3 is first. On a tie, the earlier row is first.
    const bool prev_lower = prev->data.freq <= row->data.freq;
    r.first = prev_lower ? a - 1 : a;
    r.second = prev_lower ? a : a - 1;
    r.first_word = Row(r.first)->data.word;
    r.second_word = Row(r.second)->data.word;
    out.push_back(std::move(r));
  }
  return out;
}

void TCVWordList::MergeEqualWords(const T2StringsAnd2IntegersRec& rec) {
  // The list is marked as edited even when an index is out of range or both indices name one row.
  ListModifications |= rt::ModBit(rt::lmEdited);
  TWordlistEntry* from = Row(rec.first);
  TWordlistEntry* to = Row(rec.second);
  if (!from || !to || from == to) return;
  // Only the frequency is added, saturating at INT32_MAX; n_files is not added. The row at first
  // is then deleted.
  to->data.freq =
      static_cast<int32_t>(std::min<int64_t>(int64_t{to->data.freq} + from->data.freq, INT32_MAX));
  DeleteOne(rec.first, true);
}

void TCVWordList::AddASpaceToWordNumber(int32_t n) {
  if (TWordlistEntry* r = Row(n)) {
    // A zero-width space makes the word differ from its twin in code units. CheckForEqualStrings'
    // same_units test then keeps the two apart. Because of that test the word order is no longer
    // known.
    r->data.word += u'\u200B';
    word_order_known_ = false;
  }
}

// ---------------------------------------------------------------------------
bool TCVWordList::ExportedCompounds(const std::u16string& aFname, const std::u16string& aPrefixFname,
                                    const std::u16string& aSuffixFname, int32_t minfreq, int32_t minlen) {
  if (EntryCount() == 0) return false;
  // A minimum length below 1 counts as 1, so every head and tail has at least one unit.
  minlen = std::max(minlen, 1);
  // The extension runs from the last dot and is lower-cased. A name without a dot gives an empty
  // extension and a text file.
  std::u16string ext = aFname.substr(
      aFname.find_last_of(u'.') == std::u16string::npos ? aFname.size() : aFname.find_last_of(u'.'));
  for (char16_t& c : ext) c = platform::ToLowerChar(c);
  const bool spreadsheet = ext == u".xls" || ext == u".xlsx";
  const std::vector<std::u16string> prefixes = AffixList(aPrefixFname, minlen);
  const std::vector<std::u16string> suffixes = AffixList(aSuffixFname, minlen);
  auto in = [](const std::vector<std::u16string>& l, const std::u16string& w) {
    return std::binary_search(l.begin(), l.end(), w);
  };
  // In a lemmatised list, forms joined to a head are neither split nor used as heads.
  const bool lemmatised = StoredListInfo.Has(rt::slIsLemmatised);
  // Rows by word, for the look-ups of heads and tails.
  std::unordered_map<std::u16string, const TWordlistEntry*> by_word;
  // Where two rows share a word, emplace keeps the first one's row.
  for (int32_t r = 0; r < EntryCount(); ++r)
    if (const TWordlistEntry* e = Row(r)) by_word.emplace(e->data.word, e);
  auto passes = [&](const TWordlistEntry* e, int32_t least_len) {
    return e && static_cast<int32_t>(e->data.word.size()) >= least_len && e->data.freq >= minfreq &&
           !(lemmatised && e->IsJoinedToAnother());
  };

  const std::u16string title = Upper(std::u16string(rt::msg::kCompounds));
  const std::u16string min_freq_line = u"min. frequency " + Num(minfreq);
  const std::u16string min_len_line = rt::FormatText(rt::msg::kMinimumLengthLetters, {int64_t{minlen}});
  auto list_line = [](size_t n, std::u16string_view what) {
    return Num(static_cast<int64_t>(n)) + u" entries: " + rt::FormatText(rt::msg::kListOf, {what});
  };
  std::vector<std::u16string> text;
  std::unique_ptr<platform::Spreadsheet> sheet;
  int32_t sheet_row = 0;
  if (spreadsheet) {
    sheet =
        std::make_unique<platform::Spreadsheet>(platform::ToUtf8(aFname), platform::ToUtf8(rt::TempFolder()));
    sheet->AddSheet(title);
    sheet->SetColumnWidth(3, 30);
    for (int32_t c = 4; c <= 7; ++c) sheet->SetColumnWidth(c, 15);
    sheet->WriteString(sheet_row++, 0, title);
    sheet->WriteString(sheet_row++, 0, min_freq_line);
    sheet->WriteString(sheet_row++, 0, min_len_line);
    if (!prefixes.empty()) sheet->WriteString(sheet_row++, 0, list_line(prefixes.size(), rt::msg::kPrefix));
    if (!suffixes.empty()) sheet->WriteString(sheet_row++, 0, list_line(suffixes.size(), rt::msg::kSuffix));
  } else {
    text.push_back(u"WordList: " + rt::ListTypeAsString(kWordListType) + u" (" +
                   rt::DateTimeToText(rt::NowAsDateTime()) + u")");
    text.push_back(title);
    text.push_back(std::u16string(60, u'*'));
    text.push_back(min_freq_line);
    text.push_back(min_len_line);
    if (!prefixes.empty()) text.push_back(list_line(prefixes.size(), rt::msg::kPrefix));
    if (!suffixes.empty()) text.push_back(list_line(suffixes.size(), rt::msg::kSuffix));
    text.push_back(std::u16string(60, u'*'));
  }
  TProgressClass* progress = global_progress();
  int32_t numbered = 0;
  for (int32_t r = 0; r < EntryCount(); ++r) {
    if (!ExportRowGoesOn()) return false;  // the sheet's file goes with it
    if (progress && (r & 0xFF) == 0)
      progress->ThisPercent(static_cast<int32_t>(int64_t{r} * 100 / EntryCount()));
    const TWordlistEntry* e = Row(r);
    // A word shorter than 2 * minlen cannot split into two parts that both reach minlen.
    if (!passes(e, 2 * minlen)) continue;
    const std::u16string& W = e->data.word;
    std::vector<std::pair<std::u16string, std::u16string>> found;
    // Split points run from minlen upwards, with ever shorter tails. For "sunlight" with minlen 3,
    // "sun"+"light" is tried first. At i = 6 the tail "ht" is too short and the search ends.
    for (size_t i = static_cast<size_t>(minlen); i < W.size(); ++i) {
      const std::u16string tail = W.substr(i);
      // A tail found in the suffix list ends the search, so shorter tails of the word are never
      // tried.
      if (static_cast<int32_t>(tail.size()) < minlen || in(suffixes, tail)) break;
      const auto t = by_word.find(tail);
      // The tail needs only a row and the minimum frequency: passes is not asked, so a lemma's
      // form may be a tail.
      if (t == by_word.end() || t->second->data.freq < minfreq) continue;
      const std::u16string head = W.substr(0, i);
      const auto h = by_word.find(head);
      // The head must pass in full (length, frequency and not a joined form) and must not be in
      // the prefix list.
      if (h == by_word.end() || !passes(h->second, minlen) || in(prefixes, head)) continue;
      if (head.find(u'\'') != std::u16string::npos || tail.find(u'\'') != std::u16string::npos) continue;
      found.emplace_back(head, tail);
    }
    if (found.empty()) continue;
    ++numbered;
    if (sheet) {
      // Each word with splits gets the next number in column 1 and the word in column 3. From
      // column 4 on, it gets its head and tail pairs.
      sheet->WriteNumber(sheet_row, 1, numbered);
      int32_t col = 3;
      sheet->WriteString(sheet_row, col++, W);
      for (const auto& [head, tail] : found) {
        sheet->WriteString(sheet_row, col++, head);
        sheet->WriteString(sheet_row, col++, tail);
      }
      ++sheet_row;
    } else {
      std::u16string line = W;
      // A text line reads "sunlight\t{sun,light}", with one braced pair for each split found.
      for (const auto& [head, tail] : found) line += u"\t{" + head + u"," + tail + u"}";
      text.push_back(line);
    }
  }
  if (sheet) return SavedSpreadsheet(*sheet, platform::ToUtf8(aFname));
  // The text file is UTF-16 with a byte order mark and CRLF line ends.
  std::u16string all = u"\uFEFF";
  for (const std::u16string& l : text) all += l + u"\r\n";
  // The bytes are the UTF-16 units as they lie in memory, two bytes each.
  std::string bytes(reinterpret_cast<const char*>(all.data()), all.size() * 2);
  return platform::WriteFileAtomically(platform::ToUtf8(aFname), bytes);
}

}  // namespace cv

namespace cv {

// ---------------------------------------------------------------------------
void TCVWordList::CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage, bool case_sensitive,
                              bool adjusting_frequencies_and_zapping) {
  // The shared lemma check runs first. The frequency raising and the Zap follow only when
  // adjusting_frequencies_and_zapping is set.
  TCVEldestSister::CheckLemmas(holder, stage, case_sensitive, adjusting_frequencies_and_zapping);
  if (!adjusting_frequencies_and_zapping) return;
  bool raised = false;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TWordlistEntry* r = Row(i);
    // Only heads that hold joined forms are raised, each by its forms' total frequency, clamped
    // into the int32 range.
    if (!r || r->IsJoinedToAnother() || !r->GetHasJoined()) continue;
    r->data.freq = static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{r->data.freq} + r->GetTotalJoinedFreq(), INT32_MIN, INT32_MAX));
    raised = true;
  }
  // The head words' frequencies now hold their forms': whoever reads the
  // list must not add the forms again.
  if (raised) StoredListInfo.Set(rt::slIsLemmatised, true);
  // Zap(false) runs whether or not any head was raised.
  Zap(false);
}

void TCVWordList::CheckLemmasForConsistency(const std::u16string& anIndexName) {
  auto* holder = dynamic_cast<T_WholeWordlistHolder*>(Patrao);
  // Nothing is checked without a word-list holder, or when the holder already has an index
  // handler.
  if (!holder || holder->fIndexHandler) return;
  // The index is opened read-only and stays on the holder afterwards.
  StartAnIndexHandler(*holder, anIndexName, kIndexReadOnly);
  TIndexHandler& index = *holder->fIndexHandler;
  // A check of the lemmas against the index: an index that cannot be read
  // leaves them unchecked.
  if (!index.fOk || !index.LoadedTheFiles().Or(false) || !index.ReloadTypesForReading()) return;
  TIndexLookups look(index);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    TWordlistEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    // The distinct text numbers in which the head word or any of its forms occurs. Their count
    // becomes the row's n_files.
    std::set<int32_t> texts;
    auto collect = [&](const std::u16string& w) {
      for (const TTokenAndPlaceRec& c : look.ListOfAllContextsToAWord(w)) {
        rt::MyYieldProcess();
        texts.insert(c.data.file_number);
      }
    };
    collect(r->data.word);
    for (const rt::TCVBaseListObject* form : r->GetJoinListAndDetails()) collect(form->MainWordOnly());
    // The dispersion is made non-negative, and the list is marked as having dispersion data once
    // any head is checked.
    r->data.dispersion = std::fabs(r->data.dispersion);
    r->data.n_files = static_cast<int32_t>(texts.size());
    StoredListInfo.Set(rt::slHasDispersionData, true);
  }
}

void TCVWordList::CopyLemmasToIndex(TIndexLemmaExtras& anIndex) {
  const bool unicode = GetTextFormat() == rt::kTextFormatUnicode;
  // Without a holder, 8-bit words are encoded in code page 1252.
  const uint32_t code_page = Patrao ? Patrao->CodePage() : 1252u;
  // The word as the index is given it: UTF-16, or 8-bit in the code page.
  auto call_with = [&](const std::u16string& w, const std::function<int32_t(const void*)>& f) {
    if (unicode) return f(w.c_str());
    std::string bytes;
    platform::Encode(w, code_page, bytes);
    return f(bytes.c_str());
  };
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const TWordlistEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    // The head goes to the index with its own frequency plus its forms', capped at INT32_MAX.
    const int32_t total =
        static_cast<int32_t>(std::min<int64_t>(int64_t{r->data.freq} + r->GetTotalJoinedFreq(), INT32_MAX));
    // The value AddHeadWordToExtras returns is passed with each of this head's variants.
    const int32_t head = call_with(
        r->data.word, [&](const void* p) { return anIndex.AddHeadWordToExtras(unicode, p, total); });
    for (const rt::TCVBaseListObject* form : r->GetJoinListAndDetails()) {
      const int32_t f = form->MainWordFrequency();
      // Form frequencies go to the index negated: 5 and -5 both give -5. INT32_MIN is passed
      // unchanged, since -abs of it would overflow.
      const int32_t negated = f == INT32_MIN ? INT32_MIN : -std::abs(f);
      call_with(form->MainWordOnly(),
                [&](const void* p) { return anIndex.AddVariantToExtras(unicode, p, head, negated); });
    }
  }
}

bool TCVWordList::LemmaListFromThisList(rt::TStringList& out) {
  // The lines below come after whatever the shared step wrote, and its result is returned whatever
  // they add.
  const bool ok = TCVEldestSister::LemmaListFromThisList(out);
  const rt::TGrid_alternatives kept = GridKind();
  // The alphabetical grid kind is set while the words and their affixes are read, and the caller's
  // kind is restored afterwards.
  SetGridKind(kWordlistAlphaGridKind);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    const TWordlistEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    // Each head with forms gives one line, "head -> form1,form2", with object 0.
    std::u16string line = r->MainWordPlusPrefixAndSuffix() + u" -> ";
    bool first = true;
    for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails()) {
      if (!first) line += u",";
      line += j->MainWordPlusPrefixAndSuffix();
      first = false;
    }
    out.push_back({line, 0});
  }
  SetGridKind(kept);
  return ok;
}

bool TCVWordList::LoadedIndexData(TTypeIndexTree& DataSource, const uint8_t (&AClusterSettings)[40],
                                  uint32_t) {
  // The 40 cluster-setting bytes are kept on the list.
  std::copy(std::begin(AClusterSettings), std::end(AClusterSettings), std::begin(fClusterSettings));
  Clear();
  fFreqNums.clear();
  fRankOrders.clear();
  FrequencyOrderAvailable = false;
  // The lowest and highest frequencies are reset so that WidenFrequencies sees only the loaded
  // types.
  LowestFreqSeen = INT32_MAX;
  HighestFreqSeen = 0;
  // The stop words upper-cased once, as the holder compares them.
  auto* holder = dynamic_cast<TCorvantisholder*>(Patrao);
  // With the stop list in use, its words are upper-cased once for the holder's LCID. Each type is
  // upper-cased the same way before it is looked up.
  std::set<std::u16string> stops;
  if (holder && holder->Using_List(2)) {
    const uint32_t lcid = holder->TextSettingsLCID();
    for (int32_t i = 0; i < holder->LemMatchStopRelHolder.GetStoplistWordCount(); ++i)
      stops.insert(platform::UpperCasedWord(holder->LemMatchStopRelHolder.GetStoplistWord(i), lcid));
  }
  // Types are upper-cased for the holder's text-settings LCID, or for the list's LCID without a
  // holder.
  const uint32_t lcid = holder ? holder->TextSettingsLCID() : LCID();
  // A stop ends the list: the rest of the walk adds nothing.
  DataSource.Traverse([&](const TIndexTypeRec& t) {
    if (t.rec.freq <= 0 || rt::StopRequested()) return;  // no type (the tree's seed records), or stopped
    // Types that are stop words make no row.
    if (!stops.empty() && stops.count(platform::UpperCasedWord(t.w, lcid)) != 0) return;
    TWordlist_entry_rec d;
    d.freq = t.rec.freq;
    d.n_files = t.rec.n_texts;
    d.word = t.w;
    WidenFrequencies(d.freq);
    Add(TWordlistEntry::Create(this, d));
  });
  // A stop during the walk returns false, leaving the rows added so far in the list.
  return !rt::StopRequested();
}

}  // namespace cv
