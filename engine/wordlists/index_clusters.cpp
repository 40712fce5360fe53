/*
 * Computes word clusters from an open index, then phrase frames from the clusters the caller
 * keeps. ComputeClusters reads the cluster settings, filters and sorts the types, and walks each
 * kept type's token chain through OccurrenceStep and PositionStep. At each occurrence PositionStep
 * reads up to max_size_ records into buffer_, marks stops in stops_, and hands each allowed size
 * to AddNGram, which counts it in a per-text or whole-index TNeighbourTree. trees_ is rebuilt for
 * every type, and its qualifying records go to fOnClusterAddToWordlist. For frames,
 * TPhraseFramesList collects clusters, and PhraseFrames builds a TPhraseFrameTree that merges
 * their gapped combinations; the caller's Traverse then reports them.
 */
#include "engine/wordlists/index_clusters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_derived.h"
#include "engine/wordlists/index_handler.h"
#include "platform/char_types.h"
#include "platform/env.h"
#include "platform/utf.h"
#include "runtime/byte_divisions.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/stoppable_sort.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace is = index_settings;

// Length decides first, so a shorter array sorts before any longer one: {5} < {1,1}, and {0,9} <
// {1,0} on the first element.
int CompareTypeRecArrays(const TTypeRecArray& a, const TTypeRecArray& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// ---------------------------------------------------------------------------
TNeighbourTree::TNeighbourTree(TCVStatsList* AStatsList, const TWordClusterSettingsRec& settings)
    : stats(AStatsList), cluster_settings(settings) {}

TNeighbourTree::~TNeighbourTree() { Clear(); }

// The offered record is not read; the tree's record gains one occurrence. neighbour_n_files rises
// only when current_filenumber differs from the text stored last, so the count of texts is right
// only when one text's occurrences arrive together.
void TNeighbourTree::Do_Found_Match(TNeighbourRec& in_tree, const TNeighbourRec&) {
  ++in_tree.freq;
  if (cluster_settings.include_dispersion)
    in_tree.hits_info.push_back({current_filenumber, current_byte_pos});
  if (in_tree.file_number != current_filenumber) {
    ++in_tree.neighbour_n_files;
    in_tree.file_number = current_filenumber;
  }
}

// The stored pointers lead into the tree's own records, so they must be used before the tree is
// reset.
void TNeighbourTree::Do_In_Order(TNeighbourRec& r) {
  if (!FreqIsHighEnough(r.freq)) return;
  identical_neighbour_Rec_lists.push_back(&r);
  most_frequent_cluster = std::max(most_frequent_cluster, r.freq);
}

// ---------------------------------------------------------------------------
float ClusterDispersion(TCVStatsList* stats, const TNeighbourRec& e, int32_t divisions) {
  if (e.hits_info.empty()) return 0;
  const int32_t D = divisions;
  if (D < 1) return 0;
  std::vector<int32_t> counts(static_cast<size_t>(D), 0);
  const int64_t total = stats ? static_cast<int64_t>(stats->Overall_stats.bytes) : 0;
  const std::vector<int64_t> bounds = rt::ComputedByteDivisions(D, total);
  auto text_bytes = [stats](int32_t text) -> int64_t {
    // A text number with no statistics row adds 0 bytes.
    if (!stats || text < 1 || text > stats->EntryCount()) return 0;
    return static_cast<int64_t>(stats->Row(text - 1)->fdata.bytes);
  };
  // offset holds the bytes of texts 1 .. j-1. A hit in a later text adds texts j .. text-1, so a
  // first hit in text 3 adds texts 1 and 2.
  int64_t offset = 0;
  int32_t j = 1;
  for (size_t i = 0; i < e.hits_info.size(); ++i) {
    const T2_longint_rec& hit = e.hits_info[i];
    if (i == 0 || hit.text_number != j) {
      for (int32_t t = j; t < hit.text_number; ++t) offset += text_bytes(t);
      j = hit.text_number;
    }
    const int32_t d = rt::CorrectDivision(offset + hit.byte_position, bounds);
    // A hit outside every division is logged and left uncounted, so the counts may total less than
    // hits_info.
    if (d < 0 || d >= D) {
      rt::AddToLogFile(std::string_view("cluster dispersion: a hit lies outside the divisions"));
      continue;
    }
    ++counts[static_cast<size_t>(d)];
  }
  double v = rt::DispersionValue(counts);
  if (!(v >= 0)) {
    rt::AddToLogFile(std::string_view("cluster dispersion: a value below 0"));
    v = rt::DispersionValue(counts);
  }
  return static_cast<float>(v);
}

// ---------------------------------------------------------------------------
TIndexClusters::TIndexClusters(TIndexHandler& handler) : h_(handler) {}

// Numbers at or below kTypeNumberMask carry no marker and never stop unless they are a text's end.
// Each higher stop_at needs a higher marker bit, so it stops at a subset of the tokens that the
// lower setting stops at.
bool TIndexClusters::StopMark(uint32_t n) const {
  if (TypeRecIsTextEnd(n)) return true;  // a text's end always stops
  if (n <= kTypeNumberMask) return false;
  switch (stop_at_) {
    case 1:
      return true;
    case 2:
      return n > 0x1FFFFFFF;
    case 3:
    case 4:
    case 5:
      return n > 0x3FFFFFFF;
    default:
      return false;
  }
}

// A cluster whose first and last records lie in different texts is dropped. Otherwise it is
// counted in trees_[text - 1] per text, or in trees_[0]; for example, text 2 goes to trees_[1].
void TIndexClusters::AddNGram(const TTokensFileRec* recs, int32_t L) {
  const int32_t f = recs[0].file_number;
  if (recs[L - 1].file_number != f) return;
  const int64_t k = per_text_ ? static_cast<int64_t>(f) - 1 : 0;
  // The exception reaches ComputeClusters' catch, and the pass returns false.
  if (k < 0 || k >= static_cast<int64_t>(trees_.size())) throw std::runtime_error("AddNGram cluster problem");
  std::unique_ptr<TNeighbourTree>& tree = trees_[static_cast<size_t>(k)];
  // Trees are made on first use, so a text with no clusters for this type keeps a null slot, which
  // the report loop skips.
  if (!tree) tree = std::make_unique<TNeighbourTree>(h_.IndexStats(), settings_);
  // Set before Add_One so that Do_Found_Match compares against this occurrence's text.
  tree->current_filenumber = f;
  TNeighbourRec rec;
  rec.neighbour_n_files = 1;
  rec.file_number = f;
  rec.freq = 1;
  rec.neighbours.resize(static_cast<size_t>(L));
  for (int32_t i = 0; i < L; ++i)
    rec.neighbours[static_cast<size_t>(i)] = recs[i].word_type_number & kTypeNumberMask;
  if (settings_.include_dispersion) {
    // Set before Add_One so that a matched record stores the same hit as a new one would.
    tree->current_byte_pos = recs[0].file_byte_position;
    rec.hits_info.push_back({f, recs[0].file_byte_position});
  }
  rt::MyYieldProcess();
  tree->Add_One(std::move(rec));
}

// The clusters that start at token i; answers the next token of i's type, or
// -1. Near the index's end the sizes that still fit are counted.
int32_t TIndexClusters::PositionStep(int32_t i) {
  rt::MyYieldProcess();
  const TTokenFileStream* tokens = h_.TokenFileStream();
  // The window is cut at the index's end. Example: 11 tokens, max_size_ 4 and i = 9 give n = 2, so
  // only sizes 1 and 2 are tried.
  const int64_t avail = std::min<int64_t>(max_size_, static_cast<int64_t>(tokens->Count()) - i);
  if (i < 0 || avail <= 0) return -1;
  const int32_t n = static_cast<int32_t>(avail);
  for (int32_t k = 0; k < n; ++k) {
    if (!tokens->ReadTokenRec(static_cast<int64_t>(i) + k, buffer_[static_cast<size_t>(k)])) return -1;
    stops_[static_cast<size_t>(k)] = StopMark(buffer_[static_cast<size_t>(k)].word_type_number) ? 1 : 0;
  }
  const int32_t next = buffer_[0].next_known_token;
  // A link the stream rejects returns -1, which ends the type's walk.
  const int32_t result = tokens->LinkIsSound(i, next) ? next : -1;
  // A stop mark may stand on a cluster's last word only.
  bool stopped_before = false;
  // Example: with a stop on record 1, size 2 is still added (it ends on the stop), but size 3
  // finds stops_[1] and ends the loop. Sizes below min_size_ are passed over without a break.
  for (int32_t L = 1; L <= n; ++L) {
    if (L >= 2 && stops_[static_cast<size_t>(L - 2)]) stopped_before = true;
    if (stopped_before) break;
    if (L >= min_size_) AddNGram(buffer_.data(), L);
  }
  return result;
}

// With a selection, the positions up to max_size_-1 before t are also clustered, so the selected
// word may stand anywhere in a cluster. Example: t = 10 and max 4 visit positions 7, 8 and 9
// first. Only t's answer continues the chain.
int32_t TIndexClusters::OccurrenceStep(int32_t t) {
  if (process_selection != 0)
    for (int64_t p = std::max<int64_t>(0, static_cast<int64_t>(t) - max_size_ + 1); p < t; ++p)
      PositionStep(static_cast<int32_t>(p));
  return PositionStep(t);
}

TStringAndBooleanRec TIndexClusters::TypeRecArrayToString(const TTypeRecArray& nr) const {
  rt::MyYieldProcess();
  TStringAndBooleanRec out;
  out.b = true;
  for (size_t i = 0; i < nr.size(); ++i) {
    const std::u16string* w = nullptr;
    std::u16string gap = u"*";
    if (nr[i] == kGap) {
      w = &gap;
    } else {
      TIndexTypeRec probe;
      probe.rec.word_type_num = nr[i];
      const TIndexTypeRec* r = h_.TypeIndexTree->WhereIs(probe);
      if (r) w = &r->w;
    }
    if (!w) {
      out.b = false;
      return out;
    }
    // A blank goes only between words, so an empty array gives "" with b still true.
    if (i > 0) out.s += u' ';
    out.s += *w;
  }
  return out;
}

bool TIndexClusters::ComputeClusters() {
  // The results are reset first, so a pass that returns early reports nothing computed.
  HashNumber = -1;
  ClustersComputed = false;
  rt::ClearStopStateAtRunStart();
  TTokenFileStream* tokens = h_.TokenFileStream();
  if (!tokens || !h_.TypeFileStream()) return false;
  // Types read for showing may lack the rare ones, and after a save the
  // tree is empty: a tree changed since its last walk is read again whole.
  if ((h_.TypeIndexTree->TreeModified() || h_.TypeIndexTree->Count() == 0) && !h_.ReloadTypesForReading())
    return false;
  // The settings block is copied byte for byte; the header's static_asserts tie the struct's
  // layout to these offsets.
  std::memcpy(&settings_, reinterpret_cast<const uint8_t*>(&h_.IndexSettings) + is::kClusterSettings,
              sizeof settings_);
  stop_at_ = GetIndexSetting<uint8_t>(h_.IndexSettings, is::kStopAt);
  per_text_ = GetIndexSetting<uint8_t>(h_.IndexSettings, is::kClustersPerText) != 0;
  const bool omit_hash = GetIndexSetting<uint8_t>(h_.IndexSettings, is::kOmitHash) != 0;
  const int64_t token_count = tokens->Count();
  min_size_ = std::max(1, settings_.min_size);
  // The records of one occurrence live in a buffer of the largest size; a
  // size above the index's length is cut to it.
  max_size_ = static_cast<int32_t>(std::min<int64_t>(std::max(0, settings_.max_size), token_count));
  // The buffer keeps at least one record, so buffer_ and stops_ always have an element.
  buffer_.assign(static_cast<size_t>(std::max(max_size_, 1)), TTokensFileRec{});
  stops_.assign(buffer_.size(), 0);
  // One tree per text: as many as the statistics rows, and never fewer than
  // the highest text number of the tokens (text number = row + 1).
  size_t n_trees = 1;
  if (per_text_) {
    TTokensFileRec last{};
    const int32_t highest =
        token_count > 0 && tokens->ReadTokenRec(token_count - 1, last) ? last.file_number : 0;
    const int32_t rows = h_.IndexStats() ? h_.IndexStats()->EntryCount() : 0;
    // Example: if the first of two texts has lost its statistics row, rows is 1 and highest is 2,
    // so there are 2 trees.
    n_trees = static_cast<size_t>(std::max({1, rows, highest}));
  }
  const double total = static_cast<double>(h_.TypeIndexTree->fTotal_tokens);
  const uint32_t lcid = h_.TypeIndexTree->fLCID;

  // The types to cluster.
  std::vector<const TIndexTypeRec*> kept;
  h_.TypeIndexTree->Traverse([&](TIndexTypeRec& r) {
    // A stop only skips the remaining types; the traversal itself goes on.
    if (rt::StopRequested()) return;
    if (fStopListHas && fStopListHas(r.w)) return;
    // Each type containing '#' is left out, and HashNumber keeps the number of the last such type
    // met.
    if (omit_hash && r.w.find(u'#') != std::u16string::npos) {
      HashNumber = static_cast<int32_t>(r.rec.word_type_num & kTypeNumberMask);
      return;
    }
    if (process_selection != 0 &&
        std::find(ItemsToProcess.begin(), ItemsToProcess.end(), r.w) == ItemsToProcess.end())
      return;
    // Example: a type with 3 of 8 tokens has a share of 37.5, so a working percent of 30 leaves it
    // out.
    const float share = total > 0 ? static_cast<float>(r.rec.freq * 100.0 / total) : 0.0f;
    if (r.rec.freq >= settings_.least_cluster_freq && share <= settings_.working_percent) kept.push_back(&r);
  });
  // Visited alphabetically. A stop ends the sort; the walk below then
  // visits none.
  rt::TPacedYield pace(rt::RunSortStopLevel());
  // The sort is stable and uses the index's locale, so equal-comparing types keep their traversal
  // order.
  rt::StoppableStableSort(
      kept.begin(), kept.end(),
      [lcid](const TIndexTypeRec* a, const TIndexTypeRec* b) {
        return platform::CompareText(a->w, b->w, lcid, false) < 0;
      },
      pace);

  // A type's walk ends once more than the seconds per type have passed
  // since it began (0: no limit), by the clock of the platform's Env.
  const bool limited = settings_.seconds_per_type > 0;
  const std::chrono::seconds per_type(limited ? settings_.seconds_per_type : 0);
  // last_reported starts at -1, so the first type always passes the report test.
  int32_t last_reported = -1;
  std::chrono::steady_clock::time_point last_report_time = platform::SteadyNow();
  bool ok = true;
  try {
    for (size_t pos = 0; pos < kept.size() && !rt::StopRequested(); ++pos) {
      const TIndexTypeRec& p = *kept[pos];
      const std::chrono::steady_clock::time_point started = platform::SteadyNow();
      const float share = total > 0 ? static_cast<float>(p.rec.freq * 100.0 / total) : 0.0f;
      // Rare types are reported only when the rounded share changes or
      // 5 seconds have passed since the last report.
      const int32_t rounded = static_cast<int32_t>(share + 0.5f);
      if (process_selection != 0 || share >= 0.01f || rounded != last_reported ||
          started - last_report_time > std::chrono::seconds(5)) {
        if (h_.fMae && h_.fMae->IsAPIRun)
          h_.fMae->HandleScriptProgress(p.rec.freq,
                                        static_cast<int32_t>(std::min<double>(total, 0x7FFFFFFF)));
        last_reported = rounded;
        last_report_time = started;
      }
      // Fresh trees for every type: clusters are counted and reported per starting type.
      trees_.clear();
      trees_.resize(n_trees);
      int32_t c = p.rec.first_token_place;
      // The first occurrence is walked before any time check. The loop then follows at most freq
      // further links, ending earlier on -1, a stop or the time limit.
      c = c >= 0 && c < token_count ? OccurrenceStep(c) : -1;
      for (int32_t r = 0; r < p.rec.freq && c >= 0 && !rt::StopRequested(); ++r) {
        rt::MyYieldProcess();
        // The test is strictly greater. Example: a 1 s limit with a clock moving 1 s per reading
        // starts at 1, walks at 2 (1 s is not more), and stops at 3, so two occurrences are
        // walked.
        if (limited && platform::SteadyNow() - started > per_type) break;
        c = OccurrenceStep(c);
      }
      for (size_t k = 0; k < trees_.size(); ++k) {
        TNeighbourTree* tree = trees_[k].get();
        if (!tree) continue;
        tree->Traverse();
        fMost_frequent_cluster = std::max(fMost_frequent_cluster, tree->most_frequent_cluster);
        for (const TNeighbourRec* e : tree->identical_neighbour_Rec_lists)
          if (tree->FreqIsHighEnough(e->freq) && tree->NTExtsIsHighEnough(e->neighbour_n_files) &&
              fOnClusterAddToWordlist)
            fOnClusterAddToWordlist(h_, p, share, *e, static_cast<int32_t>(pos),
                                    static_cast<int32_t>(kept.size()), static_cast<int32_t>(k),
                                    static_cast<int32_t>(trees_.size()));
        // Each tree is freed once reported, which also makes its collected pointers invalid.
        trees_[k].reset();
      }
    }
  } catch (const std::exception& e) {
    // Any exception thrown in the walks, such as AddNGram's, is logged and fails the whole pass;
    // the trees are then cleared below.
    rt::AddToLogFile(std::string("clusters: ") + e.what());
    ok = false;
  }
  trees_.clear();
  // A stopped pass has counted part of the types only: its phrase frames
  // would be made for nothing.
  if (ok && !rt::StopRequested() && fOnClustersDoneFindPhrases) fOnClustersDoneFindPhrases();
  ClustersComputed = ok;
  return ok;
}

// ---------------------------------------------------------------------------
void TGappedComb::Generate(const TTypeRecArray& pattern) {
  combis.clear();
  const int32_t length = static_cast<int32_t>(pattern.size());
  for (int32_t L = length; L >= 3; --L)
    for (int32_t g = 1; g <= length - 1 && g < L; ++g)
      for (int32_t s = 0; s <= length - L; ++s) {
        TTypeRecArray c(static_cast<size_t>(L));
        for (int32_t j = 0; j < L; ++j)
          c[static_cast<size_t>(j)] = j == g ? kGap : pattern[static_cast<size_t>(s + j)];
        combis.push_back(std::move(c));
      }
}

// ---------------------------------------------------------------------------
TPhraseFrameTree::TPhraseFrameTree(int32_t a_min_freq, TAddPhraseFramToWordlist AOnAddToWordlist,
                                   uint32_t lowest, uint32_t highest, int32_t longest, int32_t shortest,
                                   uint32_t lcid)
    : lowest_inserted(lowest),
      highest_inserted(highest),
      longest_inserted(longest),
      shortest_inserted(shortest),
      min_freq(a_min_freq),
      OnAddToWordlist(std::move(AOnAddToWordlist)) {
  Seed_Tree(lcid);
}

TPhraseFrameTree::~TPhraseFrameTree() { Clear(); }

// With no sources, shortest_inserted stays above longest_inserted and no seeds are made, so the
// subtraction below never sees the empty list's sentinels. Example: lowest 10 and highest 15 give
// h = 2, which seeds {2,2,2}, {1,1,1} and {3,3,3} for length 3. A seed has no links, so
// Do_In_Order skips it unless two real clusters match it.
void TPhraseFrameTree::Seed_Tree(uint32_t) {
  if (longest_inserted < shortest_inserted) return;
  const uint32_t h = (highest_inserted - lowest_inserted) >> 1;
  for (int32_t L = shortest_inserted; L <= longest_inserted; ++L)
    for (const uint32_t v : {h, h >> 1, h + (h >> 1)}) {
      TPhraseFrame_Rec r;
      r.neighbour_pattern.assign(static_cast<size_t>(std::max(L, 0)), v);
      Add_One(std::move(r));
    }
}

// Checking only the last link is enough because all combinations of one source are added one after
// another with the same pointer.
void TPhraseFrameTree::Do_Found_Match(TPhraseFrame_Rec& in_tree, const TPhraseFrame_Rec&) {
  // One cluster may give the same frame twice (a repeated word); it is still
  // one cluster of the frame.
  if (!in_tree.linked_WL_entries.empty() && in_tree.linked_WL_entries.back() == current_item_WL_Pointer)
    return;
  // A new cluster of this frame adds its whole frequency. Example: "the end of" (5) and "the start
  // of" (2) make "the * of" 7 with two links.
  in_tree.linked_WL_entries.push_back(current_item_WL_Pointer);
  in_tree.frequency += current_item_frequency;
}

void TPhraseFrameTree::Do_In_Order(TPhraseFrame_Rec& r) {
  if (r.linked_WL_entries.size() < 2) return;
  if (r.frequency >= min_freq && OnAddToWordlist) OnAddToWordlist(r, r.frequency);
}

void TPhraseFrameTree::AddPhraseFrameSource(const TPhraseFrame_Rec& source) {
  current_item_frequency = source.frequency;
  // A source without a link passes nullptr; two such sources in a row would then count as one
  // cluster.
  current_item_WL_Pointer = source.linked_WL_entries.empty() ? nullptr : source.linked_WL_entries.front();
  TGappedComb g;
  g.Generate(source.neighbour_pattern);
  for (TTypeRecArray& c : g.combis) {
    TPhraseFrame_Rec r;
    r.linked_WL_entries.push_back(current_item_WL_Pointer);
    r.frequency = current_item_frequency;
    r.neighbour_pattern = std::move(c);
    rt::MyYieldProcess();
    Add_One(std::move(r));
  }
}

// ---------------------------------------------------------------------------
void TPhraseFramesList::Clear() {
  // Sentinels: the first AddANeighbourRec replaces each extreme.
  lowest_inserted = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  highest_inserted = 0;
  longest_inserted = 0;
  shortest_inserted = std::numeric_limits<int32_t>::max();
  items_.clear();
}

void TPhraseFramesList::AddANeighbourRec(TWordlistRowRef wordlistentryp, const TNeighbourRec& e) {
  TPhraseFrame_Rec r;
  r.linked_WL_entries.push_back(wordlistentryp);
  r.frequency = e.freq;
  r.neighbour_pattern = e.neighbours;
  const int32_t len = static_cast<int32_t>(r.neighbour_pattern.size());
  shortest_inserted = std::min(shortest_inserted, len);
  longest_inserted = std::max(longest_inserted, len);
  // An empty pattern still moves the length extremes to 0, but not the number range.
  if (!r.neighbour_pattern.empty()) {
    lowest_inserted = std::min(lowest_inserted, r.neighbour_pattern.front());
    highest_inserted = std::max(highest_inserted, r.neighbour_pattern.front());
  }
  items_.push_back(std::move(r));
}

std::unique_ptr<TPhraseFrameTree> TPhraseFramesList::PhraseFrames(
    TPhraseFrameTree::TAddPhraseFramToWordlist AOnAddToWordList) {
  keelbox::TTextsett_rec32 ts{};
  // The language id reaches the tree's constructor; Seed_Tree leaves its parameter unnamed and
  // unused.
  GetTextSettings(&ts);
  auto tree = std::make_unique<TPhraseFrameTree>(min_freq, std::move(AOnAddToWordList), lowest_inserted,
                                                 highest_inserted, longest_inserted, shortest_inserted,
                                                 ts.lang.LanguageId());
  for (const TPhraseFrame_Rec& a : items_) {
    // A stop returns a tree holding only the sources added so far.
    if (rt::StopRequested()) break;
    tree->AddPhraseFrameSource(a);
  }
  return tree;
}

}  // namespace cv
