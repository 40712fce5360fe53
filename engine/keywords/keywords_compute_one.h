// The key words of one study word list against a reference word list.
//
// Every word of the study list is looked up in the reference list; its
// keyness (log-likelihood), p value, BIC score and log ratio are computed
// from the two counts and the two totals (runtime/statistics), and the word
// is kept when it passes the thresholds of the key-word settings:
//   - lemma forms (rows joined under a head word) are passed over unless
//     full lemma processing is set;
//   - a word in fewer than trunc(study texts x min_percent_of_texts / 100)
//     texts is passed over;
//   - its number of texts (text dispersion) or frequency must reach min_freq;
//   - |p| must not exceed max_p;
//   - a positive key word needs log ratio >= min_log_ratio and
//     BIC >= min_BIC; a negative one skips both tests;
//   - negative key words are dropped when exclude_negative is set.
// Every threshold is compared in double precision.
//
// With handle amount 1 a second pass walks the reference list for the words
// of the reference that are key by their absence or rarity in the study list;
// a word the first pass kept is not added twice. In both passes each count is
// paired with its own list's total and its own number of texts (study first),
// so a row means the same whichever list was walked.
//
// More rows than max_wanted: the rows with the highest keyness (tools 0 and
// 2) or BIC (other tools) are kept; the list ends sorted descending by that
// column (by BIC unless the cut sorted by keyness).
//
// Batch runs put each text's key words on a sheet of the run's workbook and
// gather the words of all texts in a TKWExcelTree for the summary sheets.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/texts/batch_procs.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/wordlist_base.h"

namespace cv {

class T_WholeKeywordsHolder;
class T_WholeWordlistHolder;

// 0 only the first pass; 1 both passes.
using TKWHandlingAmount = uint8_t;

// The counters of one key-word run, shared by the holder's run and the
// one-list computation. Reset when a run starts.
struct TKWRunCounters {
  int32_t lists_read = 0;
  int32_t lists_computed = 0;
  int32_t text_sheets = 0;
  int64_t words_considered = 0;  // rows looked at (lemma forms passed over not counted)
  int64_t words_ignored = 0;     // rows under the percent-of-texts floor, last pass
  bool languages_warned = false;
  uint32_t ref_lcid = 0;
};

// One item of the summary tree: a key word, its frequency summed over the
// texts, the last text sheet that counted it and the number of texts in which
// it was key.
struct TKWExcelRec {
  std::u16string wd;
  int32_t freq = 0;
  int32_t filenum = 0;
  int32_t n_files = 0;
};

// A summary row: word, summed frequency, texts.
struct TKWSummaryRow {
  std::u16string word;
  int32_t freq = 0;
  int32_t n_files = 0;
};

// The key words of all texts of a batch run, merged by word (words compare
// as the lists compare them, case kept).
class TKWExcelTree {
 public:
  explicit TKWExcelTree(std::vector<TKWSummaryRow>* AResultsStringlist, uint32_t lcid = 0x0409)
      : results_(AResultsStringlist), lcid_(lcid) {}
  // Adds an item counted on text sheet `sheet`: an existing word adds the
  // frequency and, when last counted on an earlier sheet, one more text.
  void Add(const TKWExcelRec& item, int32_t sheet);
  // Passes every item with a frequency above 0 to the results, in word order.
  void Do_In_Order_Freq();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

 private:
  struct Less {
    uint32_t lcid;
    bool operator()(const std::u16string& a, const std::u16string& b) const;
  };
  std::vector<TKWSummaryRow>* results_;  // not owned
  uint32_t lcid_;
  std::map<std::u16string, TKWExcelRec, Less> items_{Less{lcid_}};
};

// A workbook built in memory in any cell order and written out at the end
// (the spreadsheet layer takes rows in order only). Rows and columns are
// 1-based, as the sheets' cells are named.
class TKWBatchWorkbook {
 public:
  struct Cell {
    bool is_number = false;
    std::u16string text;
    double number = 0;
    int32_t format = -1;
  };
  struct Sheet {
    std::u16string name;
    std::map<std::pair<int32_t, int32_t>, Cell> cells;
    std::vector<std::array<int32_t, 4>> merges;
    std::map<int32_t, double> widths;
  };
  static constexpr int32_t kHeaderFormat = 0;
  static constexpr int32_t kIntegerFormat = 1;
  static constexpr int32_t kDecimalFormat = 2;
  static constexpr int32_t kPValueFormat = 3;       // four decimals
  static constexpr int32_t kSmallPValueFormat = 4;  // two decimals and an exponent

  int32_t SheetCount() const { return static_cast<int32_t>(sheets_.size()); }
  void AddSheet() { sheets_.emplace_back(); }
  // 1-based sheet numbers; out of range does nothing.
  void NameSheet(int32_t sheet, const std::u16string& name);
  void SetString(int32_t sheet, int32_t row, int32_t col, const std::u16string& text, int32_t format = -1);
  void SetNumber(int32_t sheet, int32_t row, int32_t col, double value, int32_t format = kIntegerFormat);
  void Merge(int32_t sheet, int32_t row, int32_t first_col, int32_t last_col);
  void SetColumnWidth(int32_t sheet, int32_t col, double chars);
  const Sheet* GetSheet(int32_t sheet) const;
  // Writes the workbook; false (nothing left behind) when it could not be.
  bool Save(const std::u16string& path) const;

 private:
  Sheet* At(int32_t sheet);
  std::vector<Sheet> sheets_;
};

// Sorts the list alphabetically ascending unless it already is (word sort,
// ascending, and not an old list with affixes).
void EnsureAlphabeticalAscendingSort(TCVWordList& list);

// Whether two language identifiers share their primary language (the low
// ten bits); 0 shares one only with another 0.
bool SamePrimaryLanguage(uint32_t a, uint32_t b);

// The key words of the study holder's main word list against `ref`, into
// `kw`. The result is the text format of the key words (never 0) on
// success, 0 on failure. The study holder's statistics rows move into the
// key-word list's statistics list.
uint8_t ComputeKeyWordsForOneWordList(const std::u16string& AFilename, int32_t ABatchNumber, TKeyWordList& kw,
                                      T_WholeKeywordsHolder& holder, TKWExcelTree& tree, TCVWordList& ref,
                                      T_WholeWordlistHolder& study, TBatchMode ABatchMode, double AFileDate,
                                      TKWHandlingAmount Ahandle_amount, bool can_warn_about_consistency,
                                      const std::function<void(TBatchMode)>& plot_step,
                                      int32_t& ref_corpus_and_KW_mismatch, int32_t& total_study_texts,
                                      bool& quit);

// The passes over lists already measured into kw.KWSettings: the number of
// rows added (before the cut to max_wanted), -1 on failure. last_pass_found
// is the number of words of the last pass found in the other list.
int32_t ComputeKeyWordPasses(TKeyWordList& kw, T_WholeKeywordsHolder& holder, TCVWordList& study_list,
                             TCVWordList& ref, int32_t n_study_texts, TKWRunCounters& counters,
                             int32_t& last_pass_found);

// One text's sheet of the batch workbook (sheet S + 3, S the text-sheet
// count) and its column on the details sheet; its words go into the tree.
void AddBatchKeyWordSheet(int32_t ABatchNumber, TKeyWordList& kw, TKWBatchWorkbook& book, TKWExcelTree& tree,
                          int32_t sheet_count);

}  // namespace cv
