// Association values of collocates against a reference corpus, a saved word
// list with its text statistics: for each collocate row the joint frequency
// (a column of the row) is set against the frequencies of its search word and
// of the collocate in the reference list and the reference's running words;
// the eleven relationship statistics of the runtime go into relationships[0]
// to [10] of the row.
//
// Every row starts at -999998 (not applicable) in all eleven values, so a
// row whose joint value is below 1, whose search word or collocate the
// reference lacks, or that the computation never reached keeps no value of
// an earlier run.
//
// The details report (".details.txt"): UTF-16 LE with a byte-order mark,
// lines ending in CR LF; a title, the horizons, an empty line, the column
// names and one line per collocate found in the reference list:
// "collocate & search word:" then joint, search-word, collocate frequency and
// total, then the eleven values with 4 decimals, all tab-separated.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/concordance/collocates.h"

namespace cv {

class TCVWordList;
class TCVStatsList;

constexpr int32_t kCodeSearchWordNotInReference = 4700;

#pragma pack(push, 1)
struct TIntegerAndBooleanRec {
  int32_t code;
  uint8_t flag;  // at least one row received values
  uint8_t pad[3];
};
#pragma pack(pop)
static_assert(sizeof(TIntegerAndBooleanRec) == 8);
static_assert(offsetof(TIntegerAndBooleanRec, flag) == 4);

// The frequency a user gives for a search word a word list cannot hold (one
// of several words); 0 or less: none.
using TGetUserSpecifiedFrequencyEvent = std::function<int32_t(const std::u16string& search_word)>;

struct TCollocAssociationArgs {
  int32_t search_word_count = 1;  // of the concordance
  int16_t horizons[2] = {5, 5};   // left, right
  int32_t joint_column = kCollocTotalColumn;
  bool case_sensitively = false;
  bool full_lemma_processing = true;
  TGetUserSpecifiedFrequencyEvent user_frequency;
};

// The rows of a reference word list by word, exact and ignoring case; the
// first row of a word wins, as a search from the top of the list finds it.
// Case is ignored by the list's own upper-casing (its language's table, unit
// for unit, as the word list joins words), so "DAß" and "DASS", rows of
// their own in the list, each find their own row.
// Made once, it serves every computation against the same list.
class TCollocReferenceIndex {
 public:
  explicit TCollocReferenceIndex(TCVWordList& list);
  int32_t Find(const std::u16string& w, bool case_sensitively) const;

 private:
  const char16_t* upper_;
  std::unordered_map<std::u16string, int32_t> exact_, folded_;
};

// Fills the rows' association values. export_name: when not empty and its
// folder exists, the report is written with the extension ".details.txt"
// (the variable then holds that name).
void ComputeCollocateRelationships(TCVWordList& reference, TCVStatsList& reference_stats,
                                   TCollocateList& list, const TCollocAssociationArgs& args,
                                   std::u16string& export_name, TIntegerAndBooleanRec& result,
                                   const TCollocReferenceIndex* index = nullptr);

// Reads the reference word list from a ".lst" file and computes the values.
// association_computed tells whether the reference was read (false, and the
// list's saved_relationships_computed false, when it could not be read).
// Nothing happens (result 0, false) for an empty list or a missing file.
TIntegerAndBooleanRec REComputeCollocateAssociation(TCollocateList& list,
                                                    const std::u16string& reference_file,
                                                    std::u16string& export_name,
                                                    const TCollocAssociationArgs& args,
                                                    bool& association_computed);
// (association_computed is left as it was when nothing happened.)

// Writes lines as UTF-16 LE with a byte-order mark, each ended by CR LF.
bool SaveUtf16Lines(const std::u16string& path, const std::vector<std::u16string>& lines);

}  // namespace cv
