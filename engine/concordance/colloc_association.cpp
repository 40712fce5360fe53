/*
 * Computes association measures between each search word and its collocates against a reference
 * word list, and can write a tab-separated details report. REComputeCollocateAssociation reads the
 * reference file into a short-lived holder and passes its main word list and statistics to
 * ComputeCollocateRelationships. That function looks up each row's search word and collocate
 * through a TCollocReferenceIndex, an exact map plus an upper-cased map, and fills every
 * relationship kind of the row. The report goes to disk through SaveUtf16Lines, and the list's
 * settings and modification bits are updated once the holder is gone.
 */
#include "engine/concordance/colloc_association.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "engine/cvm/stats_unit.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"

namespace cv {

bool SaveUtf16Lines(const std::u16string& path, const std::vector<std::u16string>& lines) {
  // The text is written as UTF-16LE: a byte-order mark, then each unit low byte first, with CRLF
  // after every line including the last; the result is the atomic writer's.
  std::string bytes = "\xFF\xFE";
  auto put = [&bytes](char16_t c) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  };
  for (const std::u16string& l : lines) {
    for (char16_t c : l) put(c);
    put(u'\r');
    put(u'\n');
  }
  return platform::WriteFileAtomically(platform::ToUtf8(path), bytes);
}

namespace {

using rt::Num;

// Formats with a fixed number of decimals, e.g. Fixed(0.5, 4) gives "0.5000".
std::u16string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return platform::FromUtf8(buf);
}

}  // namespace

TCollocReferenceIndex::TCollocReferenceIndex(TCVWordList& list)
    : upper_(platform::UpperCaseTableFor(list.LCID())) {
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const rt::TCVBaseListObject* r = list.Get(i);
    // Null rows and rows joined to another are not indexed, so Find never returns them.
    if (!r || r->IsJoinedToAnother()) continue;
    std::u16string w = r->MainWordOnly();
    exact_.emplace(w, i);
    platform::UpperCaseWord(w, upper_);
    folded_.emplace(std::move(w), i);
  }
}

// Gives the reference row of a word, or -1; the case-insensitive path upper-cases a copy with the
// same locale table used to build the folded map.
int32_t TCollocReferenceIndex::Find(const std::u16string& w, bool case_sensitively) const {
  if (case_sensitively) {
    const auto it = exact_.find(w);
    return it == exact_.end() ? -1 : it->second;
  }
  std::u16string key = w;
  platform::UpperCaseWord(key, upper_);
  const auto it = folded_.find(key);
  return it == folded_.end() ? -1 : it->second;
}

void ComputeCollocateRelationships(TCVWordList& reference, TCVStatsList& reference_stats,
                                   TCollocateList& list, const TCollocAssociationArgs& args,
                                   std::u16string& export_name, TIntegerAndBooleanRec& result,
                                   const TCollocReferenceIndex* index) {
  // Reset first, so flag stays 0 and code stays clear unless a row is handled or the search word
  // is missing.
  result = TIntegerAndBooleanRec{};
  const keelbox::TWordlist_index_settings_rec index_settings = IndexSettingsInUse(reference.Taken());
  double total = reference_stats.Overall_stats.running_words;
  // When the index settings ask for it, the recomputed token count replaces the stored
  // running-word total used by every measure.
  if (index_settings.recompute_tokens != 0) {
    reference.RecomputeTokens();
    total = static_cast<double>(reference.ComputedCurrentTokens());
  }
  std::unique_ptr<TCollocReferenceIndex> own;
  // An index is built here only when the caller gave none.
  if (!index) own = std::make_unique<TCollocReferenceIndex>(reference);
  const TCollocReferenceIndex& ref = index ? *index : *own;
  // Negative horizons count as 0.
  const uint16_t lh = static_cast<uint16_t>(std::max<int16_t>(args.horizons[0], 0));
  const uint16_t rh = static_cast<uint16_t>(std::max<int16_t>(args.horizons[1], 0));

  std::u16string folder = export_name;
  const size_t slash = folder.find_last_of(u'/');
  // With no '/', the report's folder is the current one; the report is written only when a name
  // was given and that folder exists.
  folder = slash == std::u16string::npos ? u"." : folder.substr(0, slash);
  const bool report = !export_name.empty() && platform::DirectoryExists(platform::ToUtf8(folder));
  std::vector<std::u16string> lines;
  if (report) {
    lines.push_back(platform::ToUpper(u"Collocate relationship: details"));
    lines.push_back(u"Collocate horizons: L" + Num(lh) + u" to R" + Num(rh));
    lines.push_back(u"");
    std::u16string head = u"JOINT\tFREQ. 1\tFREQ. 2\tTOTAL";
    for (int32_t k = 0; k < rt::kRelationshipKinds; ++k)
      head += u"\t" + platform::ToUpper(rt::RelationshipAsString(k));
    lines.push_back(head);
  }

  const int32_t rows = list.EntryCount();
  // Every row starts as not applicable, so rows skipped below keep that marker.
  for (int32_t o = 0; o < rows; ++o)
    if (TCollocateEntry* r = list.Row(o))
      for (int32_t k = 0; k < rt::kRelationshipKinds; ++k) r->d.rec.relationships[k] = kCollocNotApplicable;

  bool have_current = false;
  std::u16string current;
  int32_t sw_row = -1, user_freq = 0;
  bool user = false;
  int32_t handled = 0;
  for (int32_t o = 0; o < rows; ++o) {
    rt::MyYieldProcess();
    list.ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(o) * 100 / rows));
    TCollocateEntry* row = list.Row(o);
    if (!row) continue;
    TCollocateData& d = row->d;
    const int64_t joint = std::llround(list.CollocateColumnValue(args.joint_column, o, false).number.value);
    // The joint frequency is rounded, and rows whose joint count is below 1 are left out.
    if (joint < 1) continue;
    // The lookup is repeated only when the search word changes, so consecutive rows with one
    // search word share it.
    if (!have_current || d.search_word != current) {
      current = d.search_word;
      have_current = true;
      sw_row = ref.Find(current, args.case_sensitively);
      user = false;
      // A multi-word search word missing from the reference may take a caller-supplied frequency;
      // it counts only when above 0.
      if (sw_row < 0 && current.find(u' ') != std::u16string::npos && args.user_frequency) {
        user_freq = args.user_frequency(current);
        user = user_freq > 0;
      }
    }
    if (sw_row < 0 && !user) {
      // With one search word, a missing one stops the whole run with a code; with several, that
      // row is skipped.
      if (args.search_word_count <= 1) {
        result.code = kCodeSearchWordNotInReference;
        break;
      }
      have_current = false;  // the next row looks it up again
      continue;
    }
    ++handled;
    const double sw_freq = user ? user_freq : reference.CorrectFreq(sw_row, args.full_lemma_processing);
    const int32_t c_row = ref.Find(d.word, args.case_sensitively);
    // A collocate absent from the reference stays not applicable, yet the row still marks the list
    // as computed.
    if (c_row >= 0) {
      const double c_freq = reference.CorrectFreq(c_row, args.full_lemma_processing);
      for (int32_t k = 0; k < rt::kRelationshipKinds; ++k)
        d.rec.relationships[k] = static_cast<float>(
            rt::RelationshipComputation(k, static_cast<double>(joint), sw_freq, c_freq, total, lh, rh));
      if (report) {
        std::u16string l = d.word + u" & " + d.search_word + u":\t" + Num(joint) + u"\t" +
                           Num(static_cast<int64_t>(sw_freq)) + u"\t" + Num(static_cast<int64_t>(c_freq)) +
                           u"\t" + Num(static_cast<int64_t>(total));
        for (int32_t k = 0; k < rt::kRelationshipKinds; ++k) l += u"\t" + Fixed(d.rec.relationships[k], 4);
        lines.push_back(l);
      }
    }
    list.CollocateSettings.saved_relationships_computed = true;
    result.flag = 1;
  }
  (void)handled;
  if (report) {
    const size_t dot = export_name.find_last_of(u'.');
    const size_t last_slash = export_name.find_last_of(u'/');
    // The extension is cut only when the dot follows the last '/': "/d/out.txt" gives
    // "/d/out.details.txt", "/d.x/out" gives "/d.x/out.details.txt".
    if (dot != std::u16string::npos && (last_slash == std::u16string::npos || dot > last_slash))
      export_name.resize(dot);
    export_name += u".details.txt";
    SaveUtf16Lines(export_name, lines);
  }
}

TIntegerAndBooleanRec REComputeCollocateAssociation(TCollocateList& list,
                                                    const std::u16string& reference_file,
                                                    std::u16string& export_name,
                                                    const TCollocAssociationArgs& args,
                                                    bool& association_computed) {
  TIntegerAndBooleanRec result{};
  // An empty list or a missing reference file returns an all-zero result and leaves
  // association_computed unchanged.
  if (list.EntryCount() == 0 || !platform::FileExists(platform::ToUtf8(reference_file))) return result;
  const rt::TBusyDontShowData busy(false);  // cleared on every way out
  // Headings are rebuilt when fewer than the standard columns exist.
  if (list.GridHeadings().Count() < TCollocateList::StandardColumns().Count()) list.MakeHeadings();
  list.ReportProgressPercent(0);
  list.ReportProgressShortMessage(u"Collocate relationship");
  bool read_ok = false;
  {
    // The holder is scoped so the reference list is released before the list's settings are
    // updated.
    T_WholeWordlistHolder holder(nullptr, nullptr, nullptr, nullptr);
    const T2_BooleanRec read = holder.ReadWholeFromFile(reference_file, kWordlistFileTool);
    TCVWordList* words = holder.WordListOfType(0);
    // The read counts only if the type-0 word list and its statistics both exist.
    read_ok = read.read_ok && words && holder.WordlistStats();
    if (read_ok) {
      ComputeCollocateRelationships(*words, *holder.WordlistStats(), list, args, export_name, result);
      if (result.flag) list.ShowRelationshipColumns(true);
    }
  }
  list.CollocateSettings.saved_relationships_computed = result.flag != 0;
  if (result.flag) list.ListModifications |= rt::ModBit(rt::lmMatched);
  // Sorting on association values needs values that came from a reference.
  association_computed = read_ok;
  return result;
}

}  // namespace cv
