// Clusters and phrase frames from an open word-list index.
//
// A cluster is a run of consecutive words (from the smallest to the largest
// cluster size) starting with a type that passes the type filter; the pass
// follows each such type's token chain and counts, at every occurrence, the
// clusters of every size that start there, in one tree per text or in one
// tree for the whole index. A cluster does not run on past a stop mark
// (chosen by the stop-at setting; a text's end always stops) except on its
// last word, and never spans two texts. Each cluster that reaches the least
// cluster frequency and the fewest texts goes to fOnClusterAddToWordlist.
//
// Phrase frames are found among the clusters the holder keeps: every cluster
// of three or more words gives its gapped combinations (one word replaced by
// a gap, written "*"); a combination shared by two or more clusters is a
// frame, its frequency the sum of theirs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texts/general_trees.h"
#include "engine/wordlists/wordlist_index_files.h"

namespace rt {
class TCVBaseListObject;
}

namespace cv {

class TIndexHandler;
class TCVStatsList;

using TTypeRecArray = std::vector<uint32_t>;
using TTypeRecArrayArray = std::vector<TTypeRecArray>;

// The gap of a phrase frame, and the "no marker" mask of a type number.
constexpr uint32_t kGap = 0x0FFFFFFF;

#pragma pack(push, 1)
struct T2_longint_rec {
  int32_t text_number;
  uint32_t byte_position;
};
// The cluster settings as the index settings hold them at their offset 3244.
struct TWordClusterSettingsRec {
  int32_t min_size;
  int32_t min_texts;
  float working_percent;
  uint8_t spare12[4];
  int32_t max_size;
  int32_t seconds_per_type;
  uint8_t omit_phrase_frames;
  uint8_t include_dispersion;
  uint8_t spare26[2];
  uint8_t stoplist_in_use;
  uint8_t drop_stoplist_clusters;
  uint8_t spare30[2];
  int32_t least_cluster_freq;
  uint8_t spare36[4];
};
#pragma pack(pop)
static_assert(sizeof(T2_longint_rec) == 8);
static_assert(sizeof(TWordClusterSettingsRec) == index_settings::kClusterSettingsSize);
static_assert(offsetof(TWordClusterSettingsRec, min_texts) ==
              index_settings::kClusterMinTexts - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, working_percent) ==
              index_settings::kWorkingPercent - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, max_size) ==
              index_settings::kMaxClusterSize - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, seconds_per_type) ==
              index_settings::kSecondsPerType - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, omit_phrase_frames) ==
              index_settings::kOmitPhraseFrames - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, include_dispersion) ==
              index_settings::kIncludeDispersion - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, stoplist_in_use) ==
              index_settings::kStopListInUse - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, drop_stoplist_clusters) ==
              index_settings::kDropStopListClusters - index_settings::kClusterSettings);
static_assert(offsetof(TWordClusterSettingsRec, least_cluster_freq) ==
              index_settings::kLeastClusterFreq - index_settings::kClusterSettings);

// One cluster. The arrays are owned by the record (a record in memory only,
// never stored).
struct TNeighbourRec {
  int32_t neighbour_n_files = 0;  // texts the cluster occurs in
  int32_t file_number = 0;        // text of its latest occurrence
  int32_t freq = 0;
  std::vector<T2_longint_rec> hits_info;  // kept only with dispersion
  TTypeRecArray neighbours;               // type numbers without marker
};

// The longer array is the greater; equal lengths compare element by element
// as unsigned numbers.
int CompareTypeRecArrays(const TTypeRecArray& a, const TTypeRecArray& b);

// The clusters of one text, or of all.
class TNeighbourTree : public TCVGeneralTree<TNeighbourRec> {
 public:
  TNeighbourTree(TCVStatsList* AStatsList, const TWordClusterSettingsRec& settings);
  ~TNeighbourTree() override;
  int CompareItems(const TNeighbourRec& a, const TNeighbourRec& b) const override {
    return CompareTypeRecArrays(a.neighbours, b.neighbours);
  }
  void Seed_Tree(uint32_t) override {}
  void Do_Found_Match(TNeighbourRec& in_tree, const TNeighbourRec& offered) override;
  // Collects the records that reach the least cluster frequency and keeps
  // the highest frequency.
  void Do_In_Order(TNeighbourRec& r) override;

  bool FreqIsHighEnough(int32_t f) const { return f >= cluster_settings.least_cluster_freq; }
  bool NTExtsIsHighEnough(int32_t f) const { return f >= cluster_settings.min_texts; }

  TCVStatsList* stats;
  TWordClusterSettingsRec cluster_settings;
  uint32_t current_byte_pos = 0;
  std::vector<TNeighbourRec*> identical_neighbour_Rec_lists;  // not owned
  int32_t most_frequent_cluster = 0;
  int32_t current_filenumber = 0;
};

// Dispersion of a cluster over the run's bytes in `divisions` parts (the
// run's), from its hits (0 without).
float ClusterDispersion(TCVStatsList* stats, const TNeighbourRec& e, int32_t divisions);

struct TStringAndBooleanRec {
  std::u16string s;
  bool b = false;
};

// The cluster pass of one index handler.
class TIndexClusters {
 public:
  // (handler, the type the cluster starts with, its share of all tokens in
  // per cent, the cluster, position of the type among those clustered, their
  // number, the tree's index (text number - 1 with one set per text, else
  // 0), the number of trees).
  using TOnClusterAddToWordlist = std::function<void(
      TIndexHandler&, const TIndexTypeRec&, float, const TNeighbourRec&, int32_t, int32_t, int32_t, int32_t)>;

  explicit TIndexClusters(TIndexHandler& handler);

  // The pass; false when the types cannot be read or the index is damaged.
  // A type's occurrences are walked until more than the seconds-per-type
  // setting have passed since its walk began (read through platform::Env's
  // clock, so a test can drive it); the first occurrence is always walked.
  bool ComputeClusters();
  // The words of the numbers joined by blanks, the gap as "*"; b false at the
  // first number without a word (the text so far).
  TStringAndBooleanRec TypeRecArrayToString(const TTypeRecArray& nr) const;

  TOnClusterAddToWordlist fOnClusterAddToWordlist;
  std::function<void()> fOnClustersDoneFindPhrases;
  // Whether the holder's stop list holds a word; unset: no stop list.
  std::function<bool(std::u16string_view)> fStopListHas;
  // 0 all types; 1 only the words of ItemsToProcess (a selected word may
  // stand anywhere in its clusters).
  uint8_t process_selection = 0;
  std::vector<std::u16string> ItemsToProcess;
  int32_t HashNumber = -1;
  bool ClustersComputed = false;
  int32_t fMost_frequent_cluster = 0;

 private:
  int32_t OccurrenceStep(int32_t t);
  int32_t PositionStep(int32_t i);
  void AddNGram(const TTokensFileRec* recs, int32_t L);
  bool StopMark(uint32_t number) const;

  TIndexHandler& h_;
  TWordClusterSettingsRec settings_{};
  uint8_t stop_at_ = 0;
  bool per_text_ = false;
  int32_t min_size_ = 0, max_size_ = 0;
  std::vector<std::unique_ptr<TNeighbourTree>> trees_;
  std::vector<TTokensFileRec> buffer_;
  std::vector<uint8_t> stops_;
};

// ---- phrase frames ----

using TWordlistRowRef = rt::TCVBaseListObject*;

struct TPhraseFrame_Rec {
  std::vector<TWordlistRowRef> linked_WL_entries;
  int32_t frequency = 0;
  TTypeRecArray neighbour_pattern;
};

// The gapped combinations of a pattern: for L from its length down to 3, the
// gap at each place g = 1 .. L - 1, each start s; a pattern of fewer than 3
// numbers gives none.
class TGappedComb {
 public:
  void Generate(const TTypeRecArray& pattern);
  TTypeRecArrayArray combis;
};

class TPhraseFrameTree : public TCVGeneralTree<TPhraseFrame_Rec> {
 public:
  using TAddPhraseFramToWordlist = std::function<void(const TPhraseFrame_Rec&, int32_t)>;
  TPhraseFrameTree(int32_t a_min_freq, TAddPhraseFramToWordlist AOnAddToWordlist, uint32_t lowest,
                   uint32_t highest, int32_t longest, int32_t shortest, uint32_t lcid);
  ~TPhraseFrameTree() override;
  int CompareItems(const TPhraseFrame_Rec& a, const TPhraseFrame_Rec& b) const override {
    return CompareTypeRecArrays(a.neighbour_pattern, b.neighbour_pattern);
  }
  // Three empty records per pattern length, spread over the numbers met.
  void Seed_Tree(uint32_t TheLCID) override;
  void Do_Found_Match(TPhraseFrame_Rec& in_tree, const TPhraseFrame_Rec& offered) override;
  // Reports a frame of two or more clusters that reaches the least frequency.
  void Do_In_Order(TPhraseFrame_Rec& r) override;
  void AddPhraseFrameSource(const TPhraseFrame_Rec& source);

  TWordlistRowRef current_item_WL_Pointer = nullptr;
  uint32_t lowest_inserted, highest_inserted;
  int32_t longest_inserted, shortest_inserted;
  int32_t current_item_frequency = 0;
  int32_t min_freq;
  TAddPhraseFramToWordlist OnAddToWordlist;
};

class TPhraseFramesList {
 public:
  TPhraseFramesList() { Clear(); }
  void Clear();
  void AddANeighbourRec(TWordlistRowRef wordlistentryp, const TNeighbourRec& e);
  // The frames of the sources added; the caller walks the tree once
  // (Traverse), which reports them.
  std::unique_ptr<TPhraseFrameTree> PhraseFrames(TPhraseFrameTree::TAddPhraseFramToWordlist AOnAddToWordList);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }

  int32_t longest_inserted = 0, shortest_inserted = 0;
  uint32_t lowest_inserted = 0, highest_inserted = 0;
  int32_t min_freq = 1;

 private:
  std::vector<TPhraseFrame_Rec> items_;
};

}  // namespace cv
