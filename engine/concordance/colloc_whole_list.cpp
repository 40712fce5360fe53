#include "engine/concordance/colloc_whole_list.h"

#include <cstdio>
#include <cstring>

#include "engine/concordance/colloc_association.h"
#include "engine/cvm/stats_unit.h"
#include "engine/wordlist_stuff/wordlist_base.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"

namespace cv {

namespace {

std::u16string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return platform::FromUtf8(buf);
}

bool KindOn(const keelbox::TConcgramMutualChecks& c, int32_t r) { return c.bytes[4 + 8 * r] != 0; }
float Threshold(const keelbox::TConcgramMutualChecks& c, int32_t r) {
  float f = 0;
  std::memcpy(&f, c.bytes + 8 + 8 * r, sizeof f);
  return f;
}

// A cell as the grid shows it: text as it stands, numbers by their kind;
// not-applicable values empty.
std::u16string CellText(const rt::TDrawGridDataRec& cell) {
  if (!cell.is_numeric) {
    std::u16string t = cell.text;
    for (char16_t& c : t)
      if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
    return t;
  }
  const float v = cell.number.kind == 0 ? cell.number.value : cell.number.shown;
  if (v <= kCollocNotApplicable) return u"";
  if (cell.number.kind == 0) return platform::FromUtf8(std::to_string(static_cast<int64_t>(v)));
  return Fixed(v, cell.number.kind == 1 ? 3 : 2);
}

}  // namespace

std::u16string RelationshipRequirements(const keelbox::TConcgramMutualChecks& checks) {
  std::u16string out;
  for (int32_t r = 0; r < rt::kRelationshipKinds; ++r) {
    if (!KindOn(checks, r)) continue;
    if (!out.empty()) out += u", ";
    out += rt::RelationshipAsString(r) + u" >= " + Fixed(Threshold(checks, r), 2);
  }
  return out;
}

bool PassesRelationshipThresholdTests(const keelbox::TConcgramMutualChecks& checks, const float* values) {
  for (int32_t r = 0; r < rt::kRelationshipKinds; ++r)
    if (KindOn(checks, r) && !(values[r] >= Threshold(checks, r))) return false;
  return true;
}

TCollocScriptLimits TCollocScriptLimits::From(const keelbox::TCollocateScriptSettings& s) {
  TCollocScriptLimits l;
  l.max_word_length = s.values[0];
  l.min_word_length = s.values[1];
  l.max_word_freq = s.values[2];
  l.min_word_freq = s.values[3];
  l.max_files = s.values[4];
  l.min_files = s.values[5];
  l.max_total = s.values[6];
  l.min_total = s.values[7];
  l.max_collocates = s.values[8];
  l.min_collocates = s.values[9];
  return l;
}

std::u16string WordFileName(const std::u16string& word, std::set<std::string>& used) {
  std::string base = platform::SafeComponent(platform::ToUtf8(word));
  // Room for a number and ".txt" within a name of 255 bytes, cut at a
  // character boundary.
  if (base.size() > 240) {
    size_t cut = 240;
    while (cut > 0 && (static_cast<uint8_t>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::string name = base;
  for (int n = 2; used.count(name); ++n) name = base + "_" + std::to_string(n);
  used.insert(name);
  return platform::FromUtf8(name + ".txt");
}

int32_t SaveCollocatesForWholeWordList(TWholeListCollocRun& run) {
  int32_t files = 0;
  if (!run.words || !run.collocates_of) return 0;
  const std::string folder = platform::ToUtf8(run.save_folder);
  if (folder.empty() || !platform::ForceDirectories(folder)) return 0;
  const std::u16string requirements = RelationshipRequirements(run.thresholds);
  const TCollocReferenceIndex reference(*run.words);
  std::set<std::string> used_names;
  const int32_t n = run.words->EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    int32_t row = i;
    const TWordlist_entry_rec entry = run.words->WordlistData(false, row);
    const std::u16string word = run.words->Get(i) ? run.words->Get(i)->GetAWordAsString(i, 1) : std::u16string();
    if (word.empty()) continue;
    if (run.within_limits ? !run.within_limits(word, entry.n_files, entry.freq)
                          : (static_cast<int32_t>(word.size()) < run.limits.min_word_length ||
                             static_cast<int32_t>(word.size()) > run.limits.max_word_length ||
                             entry.freq < run.limits.min_word_freq || entry.freq > run.limits.max_word_freq ||
                             entry.n_files < run.limits.min_files || entry.n_files > run.limits.max_files))
      continue;
    if (run.script_progress) run.script_progress(i, n);
    std::vector<std::u16string> out;
    out.push_back(u"Collocates of " + word);
    if (!requirements.empty()) out.push_back(u"Requirements: " + requirements);
    struct Releaser {
      TWholeListCollocRun& r;
      ~Releaser() {
        if (r.release) r.release();
      }
    } releaser{run};
    TCollocateList* list = run.collocates_of(word);
    if (!list) continue;
    const int32_t count = list->EntryCount();
    if (count < run.limits.min_collocates || count > run.limits.max_collocates) continue;
    TCollocAssociationArgs args;
    args.search_word_count = 1;
    args.horizons[0] = run.horizons[0];
    args.horizons[1] = run.horizons[1];
    args.joint_column = kCollocTotalColumn;
    args.case_sensitively = false;
    args.full_lemma_processing = true;
    std::u16string no_report;
    TIntegerAndBooleanRec result{};
    if (run.stats) ComputeCollocateRelationships(*run.words, *run.stats, *list, args, no_report, result, &reference);
    const bool valued = result.flag != 0;
    if (valued) {
      list->Set1Sort(0, kCollocFirstRelationColumn + rt::rsLogLikelihood, 0);
      list->Set1Sort(1, kCollocWordColumn, 0);
      list->DoASort(kCollocTotalColumn, 0, count - 1);
    }
    // The visible columns from 1 on, the search-word column left out.
    std::vector<int32_t> columns;
    for (int32_t c = 0; c < list->GridHeadings().Count(); ++c) {
      const rt::TGridHeading h = list->GridHeadings().GetDatum(c);
      if (h.true_col >= 1 && h.true_col != kCollocSWColumn && h.visible) columns.push_back(h.true_col);
    }
    std::u16string head;
    for (int32_t c : columns) head += (head.empty() ? u"" : u"\t") + list->GridHeadings().GetDatum(c).caption;
    for (int32_t k = 0; k < rt::kRelationshipKinds; ++k) head += u"\t" + rt::RelationshipAsString(k);
    out.push_back(head);
    for (int32_t r = 0; r < count && valued; ++r) {
      const TCollocateEntry* e = list->Row(r);
      if (!e) continue;
      int32_t grid_row = r;
      const rt::TDrawGridDataRec word_cell = list->DrawgridDataRec(kCollocWordColumn, grid_row, list->GridKind);
      if (platform::CompareText(word_cell.text, word, 0, true) == 0) continue;
      if (e->d.rec.total > run.limits.max_total || e->d.rec.total < run.limits.min_total) continue;
      if (!PassesRelationshipThresholdTests(run.thresholds, e->d.rec.relationships)) continue;
      std::u16string line;
      bool first = true;
      for (int32_t c : columns) {
        grid_row = r;
        line += (first ? u"" : u"\t") + CellText(list->DrawgridDataRec(c, grid_row, list->GridKind));
        first = false;
      }
      for (int32_t k = 0; k < rt::kRelationshipKinds; ++k) line += u"\t" + Fixed(e->d.rec.relationships[k], 3);
      out.push_back(line);
    }
    if (out.size() <= 2) continue;
    const std::u16string name = run.save_folder + u"/" + WordFileName(word, used_names);
    if (!SaveUtf16Lines(name, out)) continue;
    ++files;
    if (run.progress) {
      char16_t buffer[101] = {};
      const std::u16string msg = word + u" saved OK";
      std::memcpy(buffer, msg.data(), std::min<size_t>(msg.size(), 100) * sizeof(char16_t));
      run.progress(files, n, buffer);
    }
  }
  return files;
}

}  // namespace cv
