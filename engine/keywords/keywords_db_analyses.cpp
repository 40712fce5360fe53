// Analyses of a key-word database: the plain-text export, text centrality,
// follow-up words of the associates shown, clump weights per text, and lists
// of a row's texts and of words by number.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "engine/keywords/keywords_db_base.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/status.h"

namespace cv {
namespace {

// Widens each byte to one UTF-16 unit as it stands, so ASCII text such as the digits and signs the
// helpers below produce comes out unchanged.
std::u16string FromAscii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Int(int64_t v) { return FromAscii(std::to_string(v)); }

// A real number as the export shows a count ("%.0n"-like: no decimals).
std::u16string Real0(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return FromAscii(buf);
}

// Two decimals in a field at least four wide, as CopiedToStringlist shows an association strength:
// 0.5 becomes "0.50".
std::u16string Real2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%4.2f", v);
  return FromAscii(buf);
}

// Upper-cases an ASCII letter a to z only at the start and after each space, leaving every other
// character alone: "associates of rain" becomes "Associates Of Rain".
std::u16string TitleCase(const std::u16string& s) {
  std::u16string out = s;
  bool start = true;
  for (char16_t& c : out) {
    if (start && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    // Any character other than a space ends the word start, so only the first letter after a space
    // can change.
    start = c == u' ';
  }
  return out;
}

// Adds item to line, with separator between items.
void AddWithSeparator(std::u16string& line, const std::u16string& item, const std::u16string& separator,
                      bool& first) {
  if (!first) line += separator;
  line += item;
  first = false;
}

// Mean and sample standard deviation; the deviation of one value is 0.
std::pair<float, float> MeanAndSd(const std::vector<float>& v) {
  if (v.empty()) return {0.0f, 0.0f};
  double sum = 0;
  for (float x : v) sum += x;
  const double mean = sum / static_cast<double>(v.size());
  if (v.size() < 2) return {static_cast<float>(mean), 0.0f};
  double ss = 0;
  // With 4 and 6 the mean is 5, ss is 2 and the deviation is sqrt(2 / 1), about 1.41; dividing by
  // n - 1 gives the sample deviation.
  for (float x : v) ss += (x - mean) * (x - mean);
  return {static_cast<float>(mean), static_cast<float>(std::sqrt(ss / static_cast<double>(v.size() - 1)))};
}

}  // namespace

// Builds the export in three sections: the texts numbered from 1 with their file names, the words
// numbered in their new order, and each word followed by a line of its texts with its frequency in
// each. The sort first reorders the whole list alphabetically ascending, so the word numbers here
// follow that order and the list stays sorted that way afterwards.
std::vector<std::u16string> TKWDBList::ExportLines() {
  GetSettingsFromTEXTBUF();
  SetSortAlphAscending();
  DoASort(-1, 0, EntryCount() - 1);
  std::vector<std::u16string> lines;
  lines.push_back(u"Texts");
  const int32_t texts = fStatsFileList ? fStatsFileList->EntryCount() : 0;
  for (int32_t s = 0; s < texts; ++s)
    lines.push_back(u"\tText" + Int(s + 1) + u": (" + Int(s + 1) + u") " +
                    fStatsFileList->GetFormattedFilename(s));
  lines.push_back(u"");
  lines.push_back(u"Key word database");
  const std::u16string n_words = Real0(EntryCount()) + u" words";
  lines.push_back(n_words);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const TKWDBEntry* r = Row(i);
    lines.push_back(u"\tWord " + Real0(i + 1) + u" is " + (r ? r->MainWordOnly() : std::u16string()));
  }
  lines.push_back(u"");
  lines.push_back(n_words + u": text file (freq.)");
  // The loop stops early once the global panic state rises above 1, and the lines built so far are
  // returned.
  for (int32_t i = 0; i < EntryCount() && rt::global_panic_state() <= 1; ++i) {
    const TKWDBEntry* r = Row(i);
    if (!r) continue;
    lines.push_back(r->MainWordOnly());
    std::u16string line = u"\t";
    bool first = true;
    // Each item reads "text (freq)", tab-separated, e.g. "3 (12)\t7 (4)" for a word in texts 3 and
    // 7; n_files bounds the loop, so both arrays must hold at least that many entries.
    for (int32_t k = 0; k < r->data.n_files; ++k)
      AddWithSeparator(line,
                       Int(r->data.KWDB_file_numbers_1Based[static_cast<size_t>(k)]) + u" (" +
                           Int(r->data.KW_freqs_0Based[static_cast<size_t>(k)]) + u")",
                       u"\t", first);
    lines.push_back(line);
    // Progress is a whole percent of rows done; the max with 1 keeps the division defined, and a
    // short message with the current word goes out on rows 0, 256, 512 and so on.
    ReportProgressPercent(static_cast<int32_t>((i + 1) * 100LL / std::max(EntryCount(), 1)));
    if (i % 256 == 0) ReportProgressShortMessage(r->MainWordOnly());
    rt::MyYieldProcess();
  }
  return lines;
}

// Writes the export as UTF-16 little-endian text with a byte-order mark and CRLF line ends, each
// unit split low byte first, so 'A' (0x0041) becomes 41 00. The result is what WriteFileAtomically
// returns.
bool TKWDBList::ExportAsText(const std::u16string& fname) {
  return rt::ReadGuarded("TKWDBList::ExportAsText", [&]() -> bool {
    const std::vector<std::u16string> lines = ExportLines();
    std::u16string text = u"\uFEFF";
    for (const std::u16string& l : lines) text += l + u"\r\n";
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
      bytes.push_back(static_cast<uint8_t>(c & 0xFF));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return platform::WriteFileAtomically(platform::ToUtf8(fname), bytes.data(), bytes.size());
  });
}

// For each text, gathers the overall token frequency of every word found in it that occurs in more
// than min_associate_texts texts, then stores the mean and sample deviation of those frequencies
// both in scores and in the statistics list. A text with no such word keeps default scores and is
// not written back, after ClearCentralityScores has reset them all.
void TKWDBList::GenerateTextCentralityScores(std::vector<TTextFileCentralityRec>& scores) {
  scores.clear();
  if (!fStatsFileList) return;
  fStatsFileList->ClearCentralityScores();
  const int32_t texts = fStatsFileList->EntryCount();
  scores.resize(static_cast<size_t>(texts));
  for (int32_t i = 0; i < texts; ++i) scores[static_cast<size_t>(i)].file_number_0based = i;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    rt::MyYieldProcess();
    const TKWDBEntry* r = Row(i);
    // Strictly more texts than the minimum: with a minimum of 2, a word in exactly 2 texts adds
    // nothing.
    if (!r || r->data.n_files <= fSettings.min_associate_texts) continue;
    for (int32_t k = 0; k < r->data.n_files; ++k) {
      const int32_t t = r->data.KWDB_file_numbers_1Based[static_cast<size_t>(k)];
      // Text numbers are 1-based; one outside the statistics list is skipped rather than indexed.
      if (t < 1 || t > texts) continue;
      scores[static_cast<size_t>(t - 1)].KW_Numbers.push_back(r->data.base_word_entry_number);
      scores[static_cast<size_t>(t - 1)].KWDB_importance.push_back(
          static_cast<float>(r->data.overall_tokenfreq));
    }
  }
  for (TTextFileCentralityRec& s : scores) {
    rt::MyYieldProcess();
    if (s.KWDB_importance.empty()) continue;
    const auto [mean, sd] = MeanAndSd(s.KWDB_importance);
    s.mean = mean;
    s.sd = sd;
    fStatsFileList->SetCentralityScores(s.file_number_0based, {mean, sd});
  }
}

// Lists texts whose stored mean is above 10 with mean, deviation and their words joined by commas,
// lowest mean first; the stable sort keeps equal means in text order. scores must come from
// GenerateTextCentralityScores so that index i matches text i.
std::vector<TTextCentralityLine> TKWDBList::TextCentralityScoresAsStringlist(
    const std::vector<TTextFileCentralityRec>& scores) {
  std::vector<TTextCentralityLine> out;
  if (!fStatsFileList) return out;
  for (int32_t i = 0; i < fStatsFileList->EntryCount() && i < static_cast<int32_t>(scores.size()); ++i) {
    const auto [mean, sd] = fStatsFileList->GetCentralityScores(i);
    // Written as a negated test so a NaN mean is left out as well.
    if (!(mean > 10.0f)) continue;
    std::u16string words;
    bool first = true;
    for (int32_t n : scores[static_cast<size_t>(i)].KW_Numbers)
      AddWithSeparator(words, BaseWord(n), u",", first);
    out.push_back({fStatsFileList->GetFormattedFilename(i), mean, sd, words});
  }
  std::stable_sort(out.begin(), out.end(), [](const TTextCentralityLine& a, const TTextCentralityLine& b) {
    return a.mean < b.mean;
  });
  return out;
}

// Keeps the shown associates at or above the minimum strength, then looks for follow-up words
// among the associates of those strong words: a strong word's associates count only if enough of
// them are strong words too, and a candidate must already be in the shown list at half the minimum
// strength or more. Strong words then candidates are appended to wd_string_nums, sorted strongest
// first, cut to max_followup_words and filled in. Returns the shown list's prompt word, or empty
// when nothing is shown or the list has no place in its parent.
std::u16string TKWDBList::GenerateAssocFollowupWords(TWord_string_numsList& wd_string_nums) {
  std::u16string result;
  TKWDBAssociateList& shown = *fShowingAssociatesList;
  if (shown.EntryCount() == 0) return result;
  const rt::TBusyDontShowData busy(true, false);
  if (shown.order_in_ParentList < 0) return result;
  const float min_strength = fSettings.min_associate_strength;
  std::vector<std::pair<int32_t, float>> strong;
  for (int32_t i = 0; i < shown.EntryCount() && rt::global_panic_state() == 0; ++i)
    if (const TKWDBAssociateEntry* a = shown.Row(i); a && a->data.association_strength >= min_strength)
      strong.emplace_back(a->data.parent_base_word_entry_number, a->data.association_strength);
  result = shown.GetParentPromptWD();
  std::set<int32_t> strong_words;
  for (const auto& p : strong) strong_words.insert(p.first);
  std::vector<std::pair<int32_t, float>> candidates;
  std::set<int32_t> candidate_words;
  for (const auto& p : strong) {
    if (rt::global_panic_state() != 0) continue;
    rt::MyYieldProcess();
    const int32_t row = RowOfBaseWord(p.first);
    if (row < 0) continue;
    TKWDBAssociateList temp(Patrao, this);
    // n, the count the fill returns, is the denominator of the overlap share; a word with no
    // associates is skipped.
    const int32_t n = FillAListOfAssociatesOf_KKWDnumber(temp, row);
    if (n <= 0) continue;
    int32_t shared = 0;
    for (int32_t k = 0; k < temp.EntryCount(); ++k)
      if (strong_words.count(temp.Row(k)->data.parent_base_word_entry_number)) ++shared;
    // Overlap example: 3 of a word's 12 associates among the strong words gives 25, kept only when
    // the setting is 25 or lower.
    if (shared * 100.0 / n < fSettings.min_followup_overlap_percent) continue;
    for (int32_t k = 0; k < temp.EntryCount(); ++k) {
      const TKWDBAssociate_rec& a = temp.Row(k)->data;
      const int32_t w = a.parent_base_word_entry_number;
      // A candidate is skipped when weaker than the minimum, already strong, or already taken
      // through an earlier strong word, so each word is added once.
      if (a.association_strength < min_strength || strong_words.count(w) || candidate_words.count(w))
        continue;
      if (shown.RowOfWord(w) < 0 || shown.StrengthOfWord(w) < min_strength / 2) continue;
      candidates.emplace_back(w, a.association_strength);
      candidate_words.insert(w);
    }
  }
  // Row layout: v[0] is the strength times 1000, rounded (0.4567 gives 457), v[1] the word number;
  // after the cut v[2] is the word's overall token frequency, v[3] its text count and v[4] its row
  // here.
  auto add = [&](const std::pair<int32_t, float>& p) {
    TWord_string_numsList::Row r;
    r.v[0] = static_cast<int32_t>(std::lround(static_cast<double>(p.second) * 1000.0));
    r.v[1] = p.first;
    wd_string_nums.Add(r);
  };
  for (const auto& p : strong) add(p);
  for (const auto& p : candidates) add(p);
  // Rows already in wd_string_nums take part in the sort and the cut too, since Add appends.
  std::stable_sort(wd_string_nums.rows.begin(), wd_string_nums.rows.end(),
                   [](const TWord_string_numsList::Row& a, const TWord_string_numsList::Row& b) {
                     return a.v[0] > b.v[0];
                   });
  // A negative setting counts as 0 and empties the list.
  const int32_t keep = std::max(fSettings.max_followup_words, 0);
  if (wd_string_nums.Count() > keep) wd_string_nums.rows.resize(static_cast<size_t>(keep));
  for (TWord_string_numsList::Row& r : wd_string_nums.rows) {
    r.v[4] = RowOfBaseWord(r.v[1]);
    if (const TKWDBEntry* e = Row(r.v[4])) {
      r.v[2] = e->data.overall_tokenfreq;
      r.v[3] = e->data.n_files;
    } else {
      // -999999 marks a word number with no row in this list.
      r.v[2] = -999999;
    }
  }
  return result;
}

// Writes two tab-indented header lines, then for each row whose word number indexes BaseWords a
// "word=" line and a detail line of row, strength (v[0] / 1000 to two decimals), frequency and
// texts. Returns aList's size after adding, which counts lines it held before; 0 when either
// pointer is null.
int32_t TWord_string_numsList::CopiedToStringlist(const std::u16string& PromptWd,
                                                  std::vector<std::u16string>* aList,
                                                  const std::vector<std::u16string>* BaseWords,
                                                  uint32_t lcid) const {
  if (!aList || !BaseWords) return 0;
  const std::u16string db = u" (KW database)";
  aList->push_back(u"\t//\t" + TitleCase(u"associates of " + platform::UpperCasedWord(PromptWd, lcid)));
  aList->push_back(u"\t//\t" + TitleCase(u"row") + db + u"\t" + TitleCase(u"strength") + u"\t" +
                   TitleCase(u"freq.") + db + u"\t" + TitleCase(u"texts") + db);
  for (const Row& r : rows) {
    if (r.v[1] < 0 || r.v[1] >= static_cast<int32_t>(BaseWords->size())) continue;
    aList->push_back((*BaseWords)[static_cast<size_t>(r.v[1])] + u"=");
    aList->push_back(u"\t\t//\t" + Int(r.v[4]) + u"\t" + Real2(r.v[0] / 1000.0) + u"\t" + Int(r.v[2]) +
                     u"\t" + Int(r.v[3]));
  }
  return static_cast<int32_t>(aList->size());
}

// Appends one record per statistics text after whatever file_info_1Based holds, adds to each text
// the text count (v[3]) of every word row found in it and that word's token frequency there, then
// turns each new record's frequency total into a percentage of the text's rounded column-3 value
// from the statistics list. Expects v[3] and v[4] filled as GenerateAssocFollowupWords fills them.
void TKWDBList::ComputeFilenumbersOfAssocClump(const TWord_string_numsList& wd_string_nums,
                                               std::vector<TClumpFileRec>& file_info_1Based) {
  if (!fStatsFileList) return;
  const int32_t texts = fStatsFileList->EntryCount();
  const size_t base = file_info_1Based.size();
  for (int32_t i = 0; i < texts && rt::global_panic_state() == 0; ++i) {
    rt::MyYieldProcess();
    // -999 marks a text no word has reached yet; the first hit below resets it to 0 before adding.
    file_info_1Based.push_back({i + 1, -999, 0, 0.0f});
  }
  for (const TWord_string_numsList::Row& w : wd_string_nums.rows) {
    rt::MyYieldProcess();
    for (const TKWDBFileAndFreqRec& f : FileNumbersAndFreqOfARow(w.v[4])) {
      // at counts from base, so text 1 lands on the first record appended by this call, never on
      // an older one.
      const size_t at = base + static_cast<size_t>(f.file_number_1Based - 1);
      if (f.file_number_1Based < 1 || at >= file_info_1Based.size()) continue;
      TClumpFileRec& r = file_info_1Based[at];
      if (r.n_texts_sum < 0) r.n_texts_sum = 0;
      r.n_texts_sum += w.v[3];
      r.freq_sum += f.token_freq;
    }
  }
  for (size_t k = base; k < file_info_1Based.size(); ++k) {
    rt::MyYieldProcess();
    TClumpFileRec& r = file_info_1Based[k];
    const int32_t words = fStatsFileList->GetRoundedColumn3Value(r.text - 1);
    // A zero frequency total or a zero denominator gives 0 and a log line instead of a division.
    if (r.freq_sum == 0 || words == 0) {
      rt::AddToLogFile(u"clump of a text without key words or running words: " + Int(r.text));
      r.percent = 0.0f;
      continue;
    }
    r.percent = static_cast<float>(rt::PercentageOfTotal(r.freq_sum, words));
  }
}

// n is a row index, not a word number; each text gives "file name\t(freq)", with an empty name
// when the text number lies outside the statistics list.
std::vector<std::u16string> TKWDBList::FillAListOfTextsOf_KKWDnumber(int32_t n) {
  std::vector<std::u16string> out;
  const TKWDBEntry* r = Row(n);
  if (!r || !fStatsFileList) return out;
  for (int32_t k = 0; k < r->data.n_files; ++k) {
    const int32_t t = r->data.KWDB_file_numbers_1Based[static_cast<size_t>(k)];
    const std::u16string name = t >= 1 && t <= fStatsFileList->EntryCount()
                                    ? fStatsFileList->Row(t - 1)->GetDataFormatted().file_name
                                    : u"";
    out.push_back(name + u"\t(" + Int(r->data.KW_freqs_0Based[static_cast<size_t>(k)]) + u")");
  }
  return out;
}

// Word numbers outside BaseWords give empty strings, through BaseWord.
std::vector<std::u16string> TKWDBList::WordNumbersToStringList(
    const std::vector<int32_t>& word_numbers) const {
  std::vector<std::u16string> out;
  for (int32_t n : word_numbers) out.push_back(BaseWord(n));
  return out;
}

}  // namespace cv
