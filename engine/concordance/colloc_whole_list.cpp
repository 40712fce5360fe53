#include "engine/concordance/colloc_whole_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/concordance/colloc_association.h"
#include "engine/concordance/concord_holder.h"
#include "engine/cvm/staged_files.h"
#include "engine/cvm/stats_unit.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/languages.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"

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
  // Every word's file is written under a hidden name and they move into
  // place together when the run ends: a run that fails (out of memory, say)
  // replaces none of the files there were; a stopped one ends with the
  // files written so far.
  TStagedFiles staged;
  const int32_t n = run.words->EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    // A stop ends the run at any row, within the limits or not.
    if (rt::StopRequested()) break;
    int32_t row = i;
    const TWordlist_entry_rec entry = run.words->WordlistData(false, row);
    const std::u16string word =
        run.words->Get(i) ? run.words->Get(i)->GetAWordAsString(i, 1) : std::u16string();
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
    TCollocateList* list = run.collocates_of(i, word);
    // A stop during the word's concordance or count leaves its collocates
    // part made: no file for it, and no further word.
    if (rt::StopRequested()) break;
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
    if (run.stats)
      ComputeCollocateRelationships(*run.words, *run.stats, *list, args, no_report, result, &reference);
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
      const rt::TDrawGridDataRec word_cell =
          list->DrawgridDataRec(kCollocWordColumn, grid_row, list->GridKind());
      if (platform::CompareText(word_cell.text, word, 0, true) == 0) continue;
      if (e->d.rec.total > run.limits.max_total || e->d.rec.total < run.limits.min_total) continue;
      if (!PassesRelationshipThresholdTests(run.thresholds, e->d.rec.relationships)) continue;
      std::u16string line;
      bool first = true;
      for (int32_t c : columns) {
        grid_row = r;
        line += (first ? u"" : u"\t") + CellText(list->DrawgridDataRec(c, grid_row, list->GridKind()));
        first = false;
      }
      for (int32_t k = 0; k < rt::kRelationshipKinds; ++k)
        line += u"\t" + Fixed(e->d.rec.relationships[k], 3);
      out.push_back(line);
    }
    if (out.size() <= 2) continue;
    const std::string hidden =
        staged.Staged(platform::ToUtf8(run.save_folder + u"/" + WordFileName(word, used_names)));
    if (hidden.empty() || !SaveUtf16Lines(platform::FromUtf8(hidden), out)) continue;
    ++files;
    if (run.progress) {
      char16_t buffer[101] = {};
      const std::u16string msg = word + u" saved OK";
      std::memcpy(buffer, msg.data(), std::min<size_t>(msg.size(), 100) * sizeof(char16_t));
      run.progress(files, n, buffer);
    }
  }
  if (!staged.MovedIntoPlace()) return 0;
  return files;
}

// ---------------------------------------------------------------------------
// Concordances of many words at a time.

namespace {
// A list type other than the concordance's: the batch run makes its lines
// and nothing derived from them.
constexpr uint8_t kLinesOnlyListType = 0;
}  // namespace

struct TWholeListConcordances::Batch {
  std::unique_ptr<T_WholeConcordHolder> holder;
  rt::TSearchWordItems sws;
  bool ok = false;
  std::vector<int32_t> rows;         // the rows searched, in order
  std::vector<int32_t> item_of_row;  // parallel: their search-word numbers
  std::vector<std::vector<int32_t>> lines_of_item;
  explicit Batch(uint32_t lcid) : sws(lcid) {}
};

TWholeListConcordances::TWholeListConcordances(
    T_WholeConcordHolder& owner, TCVFileDetails& chosen, TCVWordList& words,
    std::function<bool(const std::u16string&, int32_t, int32_t)> within, int64_t batch_lines,
    const TConcordSearchOptions& options)
    : owner_(owner),
      chosen_(chosen),
      words_(words),
      within_(std::move(within)),
      batch_lines_(batch_lines),
      options_(options) {
  // Lines that depend on what else was searched in the same text: random
  // sampling draws per hit, tag-file tags colour by the lines seen before, a
  // user filter may keep state, jump positions are used up by the hits.
  const TTextTagHandler* tags = owner_.TextTagHandler();
  batching_ = batch_lines_ > 0 && !options_.randomising && options_.user_filter.empty() &&
              (!tags || tags->ArrayOfTagfileTags.empty());
  for (int32_t i = 0; batching_ && i < chosen_.FileCount(); ++i)
    if (FirstJumpPosition(chosen_.GetFullFileDetails(i).jump_list.get()) > 0) batching_ = false;
  // The most frequent word handled has all its lines held at once anyway, as
  // a concordance of that word alone holds them: a batch may hold as many.
  for (int32_t r = 0; batching_ && r < words_.EntryCount(); ++r) {
    int32_t at = r;
    const TWordlist_entry_rec entry = words_.WordlistData(false, at);
    const std::u16string word = words_.Get(r) ? words_.Get(r)->GetAWordAsString(r, 1) : std::u16string();
    if (!word.empty() && within_(word, entry.n_files, entry.freq))
      batch_lines_ = std::max<int64_t>(batch_lines_, entry.freq);
  }
}

TWholeListConcordances::~TWholeListConcordances() = default;

std::unique_ptr<T_WholeConcordHolder> TWholeListConcordances::NewWordHolder() const {
  // Made with what the run took: it joins forms and leaves out stop words
  // by the run's lists.
  auto h = std::make_unique<T_WholeConcordHolder>(nullptr, nullptr, owner_.TextTagHandlerShared(),
                                                  owner_.TextTranslateTagHandlerShared(), owner_.Taken());
  h->TakeRunSettings(options_);
  h->CopyUnicodeSettingsFrom(&owner_);
  h->IsAPIRun = owner_.IsAPIRun;
  // The words are searched, and their collocates counted, in the list's
  // language (with the user's settings of that language when it is a
  // favourite, as the run took the favourites): the list is what knows its
  // words, whatever language the settings name now.
  const uint32_t lcid = words_.LCID();
  if (h->GetLCID() != lcid) {
    keelbox::TTextsett_rec32 t = h->Settings().ftextsettings;
    rt::Tfixed_lang_details32 lang{};
    if (FavouriteLanguageInUse(*h->Taken(), lcid, lang)) {
      static_assert(sizeof lang == sizeof t.lang);
      std::memcpy(&t.lang, &lang, sizeof lang);
    } else {
      t.lang.language = static_cast<int32_t>(lcid);
    }
    h->SetTextSettings_Language(t);
  }
  return h;
}

std::vector<rt::TCVRowPtr> TWholeListConcordances::TakeBatchLines() {
  if (!batch_ || !batch_->holder || !batch_->holder->ConcordanceList()) return {};
  return batch_->holder->ConcordanceList()->TakeLines();
}

bool TWholeListConcordances::Batchable(const std::u16string& word) const {
  rt::TSearchWordItems one(words_.LCID());
  return one.AddedSearchWords(word).size() == 1 && one.OwnContextWords(0).empty();
}

void TWholeListConcordances::PlanAndRunBatch(int32_t row) {
  batch_.reset();
  auto b = std::make_unique<Batch>(words_.LCID());
  int64_t lines = 0;
  const int32_t n = words_.EntryCount();
  for (int32_t r = row; r < n; ++r) {
    int32_t at = r;
    const TWordlist_entry_rec entry = words_.WordlistData(false, at);
    const std::u16string word = words_.Get(r) ? words_.Get(r)->GetAWordAsString(r, 1) : std::u16string();
    if (word.empty() || !within_(word, entry.n_files, entry.freq) || !Batchable(word)) continue;
    // The same word twice: its second row starts a batch of its own.
    if (b->sws.TypeInIndexOf(word) >= 0) break;
    if (!b->rows.empty() && lines + std::max(entry.freq, 0) > batch_lines_) break;
    const std::vector<int> added = b->sws.AddedSearchWords(word);
    if (added.size() != 1) break;
    b->rows.push_back(r);
    b->item_of_row.push_back(added[0]);
    lines += std::max(entry.freq, 0);
  }
  if (b->rows.empty()) return;
  b->holder = NewWordHolder();
  const rt::TPlainWordIndex at_once(b->sws);
  TConcordSearchOptions options = options_;
  options.plain_words_at_once = &at_once;
  rt::TContextWordItems cws(words_.LCID());
  rt::TExclusionWordItems xws(words_.LCID());
  rt::TTagContextWordItems tws(words_.LCID());
  int32_t converted = 0;
  b->ok = b->holder
              ->MakeConcordance(options, nullptr, nullptr, chosen_, b->sws, cws, xws, tws, 0, converted,
                                kLinesOnlyListType, 0, false, false)
              .ok();
  ++owner_.WholeListPasses;
  owner_.WholeListPeakLines =
      std::max<int64_t>(owner_.WholeListPeakLines, b->holder->ConcordanceList()->EntryCount());
  if (b->ok) {
    TConcordanceList& list = *b->holder->ConcordanceList();
    b->lines_of_item.resize(static_cast<size_t>(b->sws.Count()));
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
      const TConcordanceEntry* e = list.Row(i);
      const int32_t sw = e ? e->fData.base.sw_number : -1;
      if (sw >= 0 && sw < b->sws.Count()) b->lines_of_item[static_cast<size_t>(sw)].push_back(i);
    }
  }
  batch_ = std::move(b);
}

bool TWholeListConcordances::TakeHolder(int32_t row, const std::u16string& word,
                                        std::unique_ptr<T_WholeConcordHolder>& out) {
  out.reset();
  if (!batching_ || !Batchable(word)) return false;
  auto find = [&]() -> int32_t {
    if (!batch_) return -1;
    // The rows of a batch ascend.
    const auto it = std::lower_bound(batch_->rows.begin(), batch_->rows.end(), row);
    return it == batch_->rows.end() || *it != row ? -1 : static_cast<int32_t>(it - batch_->rows.begin());
  };
  int32_t k = find();
  if (k < 0) {
    PlanAndRunBatch(row);
    k = find();
  }
  if (k < 0 || !batch_->ok) return false;
  T_WholeConcordHolder& from = *batch_->holder;
  const int32_t item = batch_->item_of_row[static_cast<size_t>(k)];

  // The word's holder, set up as its own run sets it up.
  std::unique_ptr<T_WholeConcordHolder> h = NewWordHolder();
  h->CheckWhetherLMSRListNeeded();
  h->fSettings = options_.settings;
  h->fSettings.sort_kinds[0] = 11;
  h->fSettings.running_words = from.fSettings.running_words;
  rt::TSearchWordItems sws(words_.LCID());
  sws.AddedSearchWords(word);
  sws.SetLCID(h->GetLCID());
  h->CopySearchWordItemsToFSWSEtc(sws);
  h->TextSettingsRW().conc_tag_handling = from.TextSettings().conc_tag_handling;
  h->SetUsingUnicode(from.GetUsingUnicode());
  TConcordanceList& lines = *h->ConcordanceList();
  lines.SetTextFormat(from.ConcordanceList()->GetTextFormat());

  // Its lines, in text order, numbered by the texts it has lines in.
  const std::vector<int32_t>& mine = batch_->lines_of_item[static_cast<size_t>(item)];
  TConcordFilenamelist& texts = *h->TextsWithSearchWord();
  int32_t last_text = -1;
  TConcordFilenameEntry* text_entry = nullptr;
  for (int32_t i : mine) {
    TConcordanceEntry* e = from.ConcordanceList()->Row(i);
    if (!e) continue;
    TConcordEntryRec rec = std::move(e->fData);
    e->fData = TConcordEntryRec{};
    const int32_t text = rec.base.filenum_1_based_original - 1;
    if (text != last_text) {
      const TConcordFilenameEntry* t = from.TextsWithSearchWord()->Row(text);
      if (!t) return false;
      auto copy = TConcordFilenameEntry::CreateCopy(&texts, t->fData);
      copy->fData.other_data.zero_based_filename_num = texts.EntryCount();
      copy->SetHits(0);
      text_entry = copy.get();
      texts.Add(std::move(copy));
      last_text = text;
    }
    text_entry->SetHits(text_entry->fData.other_data.hits_this_file + 1);
    rec.base.filenum_1_based_original = texts.EntryCount();
    rec.base.sw_number = 0;
    if (rec.tag_positions_in_line.Count() > 0) lines.fHasTagFileData = true;
    lines.Add(TConcordanceEntry::Create(&lines, std::move(rec)));
  }
  lines.sws_found_counter.assign(1, lines.EntryCount());
  // The derived lists of its own run start with the collocates.
  if (!options_.fast_minimal) h->ComputeCollocates();
  out = std::move(h);
  return true;
}

}  // namespace cv
