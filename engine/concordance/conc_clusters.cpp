#include "engine/concordance/conc_clusters.h"

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/concordance/line_words.h"
#include "engine/texts/general_trees.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/freed_memory.h"
#include "platform/lasting.h"
#include "runtime/guarded.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox_block.h"

namespace cv {

// ---------------------------------------------------------------------------
// Helpers.

int CompareClusterFrequency(const TClusterData& a, const TClusterData& b) {
  rt::MyYieldProcess();
  if (a.frequency > b.frequency) return -1;
  if (a.frequency < b.frequency) return 1;
  return 0;
}

int32_t PreparedLineLength(TConcordEntryRec& copy, bool case_sensitive, uint32_t lcid) {
  if (copy.conc_line.empty()) return 0;
  rt::MyYieldProcess();
  if (!case_sensitive) {
    std::u16string upper = copy.conc_line.str();
    platform::UpperCaseWord(upper, platform::UpperCaseTableFor(lcid));
    copy.conc_line = upper;
  }
  return static_cast<int32_t>(copy.conc_line.size());
}

std::u16string TabbedNumbersToBracketedNumbers(const std::u16string& s) {
  std::u16string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != u'\t') {
      out += s[i];
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') ++j;
    if (j == i + 1) {
      out += s[i];
      continue;
    }
    out += u" (";
    out.append(s, i + 1, j - i - 1);
    out += u')';
    i = j - 1;
  }
  return out;
}

namespace {

bool IsDigits(const std::u16string& s, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] < u'0' || s[i] > u'9') return false;
  return true;
}

}  // namespace

std::u16string BracketedNumbersToTabbed(const std::u16string& s) {
  // Items end at ")" followed by "," or the end; the number is inside the
  // last "(" before it. A text with no such ending is kept whole.
  std::u16string out;
  size_t item_start = 0;
  size_t i = 0;
  bool converted = false;
  while (i < s.size()) {
    if (s[i] == u')' && (i + 1 == s.size() || s[i + 1] == u',')) {
      const size_t open = s.rfind(u'(', i);
      if (open != std::u16string::npos && open >= item_start && IsDigits(s, open + 1, i)) {
        size_t text_end = open;
        while (text_end > item_start && s[text_end - 1] == u' ') --text_end;
        if (!out.empty()) out += u',';
        out.append(s, item_start, text_end - item_start);
        out += u'\t';
        out.append(s, open + 1, i - open - 1);
        converted = true;
        item_start = i + 2;
        i = item_start;
        continue;
      }
    }
    ++i;
  }
  if (!converted) return s;
  if (item_start < s.size()) {
    out += u',';
    out.append(s, item_start, std::u16string::npos);
  }
  return out;
}

bool HoldsAsWholeWords(const std::u16string& text, const std::u16string& part) {
  if (part.empty() || part.size() > text.size()) return false;
  size_t at = text.find(part);
  while (at != std::u16string::npos) {
    const bool left_ok = at == 0 || text[at - 1] == u' ';
    const size_t end = at + part.size();
    const bool right_ok = end == text.size() || text[end] == u' ';
    if (left_ok && right_ok) return true;
    at = text.find(part, at + 1);
  }
  return false;
}

TClusterComputeSettings ClusterSettingsFrom(const keelbox::TConcSettingsRec32& s, uint32_t lcid) {
  TClusterComputeSettings c;
  c.n_min = s.ClusterNMIn;
  c.n_max = s.ClusterNMax;
  c.to_left = s.ClusterSettingsToLeft;
  c.to_right = s.ClusterSettingsToRight;
  c.min_freq = s.ClusterSettingsMinFreq;
  c.stop_at = s.CollocatesStopAt;
  c.case_sensitive = s.CollocatesCaseSensitive != 0;
  c.lcid = lcid;
  return c;
}

// ---------------------------------------------------------------------------
// Rows.

TConcordanceClusterEntry::TConcordanceClusterEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TLinesListRow(list, holder) {}

void TConcordanceClusterEntry::ZeroTheDataRec() {
  data = TClusterEntryRec{};
  line.clear();
  related_line.clear();
}

std::u16string TConcordanceClusterEntry::GetAWordAsString(int32_t row, int32_t col) {
  if (col == 1) return line;
  return rt::TCVBaseListObject::GetAWordAsString(row, col);
}

void TConcordanceClusterEntry::SetAWordAsString(int32_t row, int32_t col, const std::u16string& value) {
  (void)row;
  if (col == 1) line = Kept(value);
}

float TConcordanceClusterEntry::GetAValueAsSingle(int32_t row, int32_t col) {
  if (!list_) return 0;
  return list_->NumericalData(col, row).value;
}

bool TConcordanceClusterEntry::SaveToStream(platform::Stream& s) {
  const bool u = Unicode();
  const uint32_t cp = CodePage();
  bool ok = s.WriteValue<int32_t>(data.frequency);
  ok = rt::WriteAString(s, line, u, cp) && ok;
  ok = s.WriteValue<int32_t>(data.cluster_length) && ok;
  ok = rt::WriteAString(s, related_line, u, cp) && ok;
  return ok;
}

bool TConcordanceClusterEntry::ReadFromStream(platform::Stream& s) {
  ZeroTheDataRec();
  return rt::ReadGuarded("TConcordanceClusterEntry::ReadFromStream", [&]() -> bool {
    const bool u = Unicode();
    const uint32_t cp = CodePage();
    if (!s.ReadValue(data.frequency)) return false;
    if (list_) {
      list_->LowestFreqSeen = std::min(list_->LowestFreqSeen, data.frequency);
      list_->HighestFreqSeen = std::max(list_->HighestFreqSeen, data.frequency);
    }
    if (!rt::ReadAString(s, line, u, cp)) return false;
    const int32_t v = list_ ? list_->GetVersionNumber() : kClusterStreamVersion;
    if (v >= 11) {
      if (!s.ReadValue(data.cluster_length)) return false;
      if (!rt::ReadAString(s, related_line, u, cp)) return false;
      if (!related_line.empty() && related_line.find(u'\t') == std::u16string::npos)
        related_line = BracketedNumbersToTabbed(related_line);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------
// The list.

TConcordanceClusterList::TConcordanceClusterList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                                                 rt::TListSignature signature, rt::TListKind ListType,
                                                 rt::TGridKind AGridKind)
    : TCVYoungerSister(APatrao, AMainList, &rt::MakeRowOf<TConcordanceClusterEntry>,
                       rt::TListIdentity{AGridKind, ListType, signature}) {
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
  // Position finds test the cluster's text, upper-cased unless the search
  // is case-sensitive.
  SetPosComparison(
      [this](rt::TCVBaseListObject* r, const std::u16string& word, bool cs, bool s, bool e, bool num) {
        std::u16string text = static_cast<TConcordanceClusterEntry*>(r)->line;
        if (!SearchCaseSensitive()) platform::UpperCaseWord(text, platform::UpperCaseTableFor(LCID()));
        return rt::WordHoldsAtPosition(text, word, cs, s, e, num, LCID());
      });
}

TConcordanceClusterList::~TConcordanceClusterList() { FreeAllRowsWithYields(); }

// The columns of a cluster list. Each sorts on itself; the row number sorts
// the clusters' texts. The text columns answer 1 as a number.
const rt::TColumnTable& TConcordanceClusterList::StandardColumns() {
  using L = TConcordanceClusterList;
  using R = TConcordanceClusterEntry;
  auto number = [](float (*get)(const R&)) {
    return rt::NumberCell<L>([get](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      if (const R* e = l.Row(row)) n.value = n.shown = get(*e);
      return n;
    });
  };
  auto text = [](std::u16string (*get)(const R&)) {
    return rt::TextCell<L>([get](L& l, int32_t row, int32_t) { return get(*l.Row(row)); });
  };
  const rt::TColumnNumber one = number([](const R&) { return 1.0f; });
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, 1, nullptr, nullptr, rt::RowNumberCell()},
      {u"Cluster", rt::hkText, 1,
       rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) { return l.CompareTexts(a.line, b.line); }),
       nullptr, one, text([](const R& e) { return e.line; })},
      {u"Freq.", rt::hkNumber, 2, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         return rt::IntegerComparison(a.data.frequency, b.data.frequency);
       }),
       nullptr, number([](const R& e) { return static_cast<float>(e.data.frequency); })},
      {u"Set", rt::hkSet, 3, rt::CategoryOrder(), nullptr, one},
      {u"Length", rt::hkNumber, 4, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         return rt::IntegerComparison(a.data.cluster_length, b.data.cluster_length);
       }),
       nullptr, number([](const R& e) { return static_cast<float>(e.data.cluster_length); })},
      {u"Related", rt::hkText, 5, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
         return a.related_line.compare(b.related_line);
       }),
       nullptr, one, text([](const R& e) { return TabbedNumbersToBracketedNumbers(e.related_line); })},
  }
                                                             .Beyond({u"", rt::hkText, 1}));
  return *table;
}

TClusterData TConcordanceClusterList::ClusterData(int32_t row) const {
  TClusterData d;
  if (const TConcordanceClusterEntry* e = Row(row)) {
    d.frequency = e->data.frequency;
    d.cluster_length = e->data.cluster_length;
    d.line = e->line;
    d.related_line = e->related_line;
  }
  return d;
}

// A count of clusters under way. Clusters are counted in a hash keyed by
// their text; at the end those frequent enough are put in code-unit order of
// their texts and then stably by frequency, as a counting tree's in-order
// walk gives them. The hash is cut into shards by the text's hash, each
// growing alone: a count of millions of clusters never moves them all at
// once (one insertion between two yields).
struct TClusterCount {
  struct TCount {
    int32_t frequency = 0;
    int32_t cluster_length = 0;
  };
  using TShard = std::unordered_map<std::u16string, TCount>;
  static constexpr size_t kShards = 256;
  TShard& ShardOf(const std::u16string& text) { return counts[std::hash<std::u16string>{}(text) % kShards]; }
  TClusterComputeSettings st;
  int32_t left = 0, right = 0;
  const char16_t* upper = nullptr;
  std::array<TShard, kShards> counts;
  std::array<std::u16string, kLinePositions> words;
  std::array<TSortInfoRec, kLinePositions> info{};
  std::u16string text;
};

void TClusterCountEnd::operator()(TClusterCount* run) const {
  // A count a stop left unfinished (its clusters still in it) gives them
  // back with yields (not while an exception passes: the host's code is not
  // called then).
  if (run && std::uncaught_exceptions() == 0) {
    rt::TPacedYield pace(rt::kPacedYieldNeverStops);
    for (TClusterCount::TShard& shard : run->counts) rt::ClearWithYields(shard, pace);
  }
  delete run;
}

TClusterCountPtr TConcordanceClusterList::StartClusters(TConcordanceList& lines,
                                                        const TClusterComputeSettings& st) {
  FreeAllRowsWithYields();
  max_clusters_found = 0;
  if (lines.EntryCount() == 0) return nullptr;
  auto run = TClusterCountPtr(new TClusterCount);
  run->st = st;
  run->left = std::clamp(kHitPosition - st.to_left, 0, kLinePositions - 1);
  // The window is left .. right - 1: position 50 + to_right itself never
  // ends a cluster.
  run->right = std::clamp(kHitPosition + st.to_right, 0, kLinePositions);
  // Words are read from each line as its upper-cased copy would give them.
  run->upper = st.case_sensitive ? nullptr : platform::UpperCaseTableFor(st.lcid);
  return run;
}

void TConcordanceClusterList::ClustersOfLine(TClusterCount& run, const TConcordEntryRec& line,
                                             TLineWordSource& source) {
  const int32_t a = static_cast<int32_t>(line.conc_line.size());
  if (a == 0) return;
  const TClusterComputeSettings& st = run.st;
  const int32_t left = run.left, right = run.right;
  auto& words = run.words;
  auto& info = run.info;
  std::u16string& text = run.text;
  // Only the window's words can join a cluster.
  for (int32_t p = left; p < right; ++p) {
    words[static_cast<size_t>(p)] = source.Word(p, run.upper).word;
    ContextWordPosition(line, p, info[static_cast<size_t>(p)]);
  }
  for (int32_t p = left; p < right; ++p) {
    if (words[static_cast<size_t>(p)].empty()) continue;
    // The text grows by a word from one length to the next: it holds
    // the words p .. have.
    text.clear();
    int32_t have = p - 1;
    for (int32_t n = std::max(st.n_min, 1); n <= st.n_max; ++n) {
      const int32_t last = p + n - 1;
      if (last >= right) break;
      bool ok = true;
      for (int32_t q = have + 1; q <= last; ++q) {
        // Any boundary inside the cluster at or above the stop level
        // rejects it (with level 0, every boundary): the one after the
        // word before q is inside now.
        const uint8_t barrier = q > p ? info[static_cast<size_t>(q - 1)].barrier : 0;
        const std::u16string& w = words[static_cast<size_t>(q)];
        if (w.empty() || (barrier != 0 && barrier >= st.stop_at)) {
          ok = false;
          break;
        }
        if (!text.empty()) text += u' ';
        text += w;
      }
      if (!ok) break;  // a longer run from p crosses the same gap
      have = last;
      TClusterCount::TShard& shard = run.ShardOf(text);
      auto it = shard.find(text);
      if (it == shard.end()) it = shard.emplace(text, TClusterCount::TCount{}).first;
      ++it->second.frequency;
      it->second.cluster_length = n;
    }
  }
}

// A long run counts hundreds of thousands of clusters: the steps here (a
// cluster taken from the count and freed, a comparison, a row added) are
// paced. A stop at its strongest level seen at any of them ends the list
// unmade: what is left of the count is freed with yields, and no row is made.
bool TConcordanceClusterList::FinishClusters(TClusterCount& run) {
  rt::TPacedYield pace(2);
  // Grows by blocks: millions of clusters are never moved at once.
  std::deque<TClusterData> kept;
  int32_t max_found = 0;
  bool stopped = false;
  // The allocator merges what the count frees in small parts, not all at
  // once at the next large request.
  size_t freed = 0;
  for (TClusterCount::TShard& shard : run.counts)
    while (!shard.empty()) {
      if (pace.Step()) stopped = true;
      if (++freed % 256 == 0) platform::SettleFreedBlocks();
      auto node = shard.extract(shard.begin());
      if (stopped) continue;
      const TClusterCount::TCount c = node.mapped();
      max_found = std::max(max_found, c.frequency);
      if (c.frequency < run.st.min_freq) continue;
      TClusterData d;
      d.frequency = c.frequency;
      d.cluster_length = c.cluster_length;
      d.line = std::move(node.key());
      kept.push_back(std::move(d));
    }
  std::vector<TClusterData*> freq_list;
  freq_list.reserve(kept.size());
  for (TClusterData& d : kept) freq_list.push_back(&d);
  // By line (no two alike), then by frequency; a stop ends the sorts.
  auto by = [](auto less) {
    return [less](const TClusterData* a, const TClusterData* b) { return less(*a, *b); };
  };
  stopped =
      stopped || !rt::StoppableStableSort(
                     freq_list.begin(), freq_list.end(),
                     by([](const TClusterData& a, const TClusterData& b) { return a.line < b.line; }), pace);
  stopped =
      stopped ||
      !rt::StoppableStableSort(
          freq_list.begin(), freq_list.end(),
          by([](const TClusterData& a, const TClusterData& b) { return a.frequency > b.frequency; }), pace);
  if (!stopped && run.st.n_min != run.st.n_max) LinkRelatedClusters(freq_list, run.st.n_min, run.st.n_max);
  stopped = stopped || rt::global_panic_state() >= 2;
  if (stopped) {
    // The clusters kept go one by one, with yields.
    freq_list.clear();
    while (!kept.empty()) {
      pace.Step();
      kept.pop_back();
      if (kept.size() % 256 == 0) platform::SettleFreedBlocks();
    }
    return false;
  }
  max_clusters_found = max_found;
  for (TClusterData* d : freq_list) {
    pace.Step();
    auto row = std::make_unique<TConcordanceClusterEntry>(this, Patrao);
    row->data.frequency = d->frequency;
    row->data.cluster_length = d->cluster_length;
    row->line = std::move(d->line);
    row->related_line = std::move(d->related_line);
    Add(std::move(row));
  }
  ListModifications |= rt::ModBit(rt::lmMatched);
  return EntryCount() > 0;
}

bool TConcordanceClusterList::ComputeClusters(TConcordanceList& lines, const TClusterComputeSettings& st) {
  TClusterCountPtr run = StartClusters(lines, st);
  if (!run) return false;
  TWordsOfOneList words(lines);
  try {
    for (int32_t i = 0; i < lines.EntryCount(); ++i) {
      if (rt::global_panic_state() >= 2) break;
      TConcordanceEntry* e = lines.Row(i);
      if (!e || e->GetDeleted()) continue;
      if (e->fData.conc_line.size() == 0) continue;
      rt::MyYieldProcess();
      words.SetLine(e->fData);
      ClustersOfLine(*run, e->fData, words);
    }
  } catch (...) {
    FinishClusters(*run);
    throw;
  }
  return FinishClusters(*run);
}

void TConcordanceClusterList::LinkRelatedClusters(std::vector<TClusterData*>& items, int32_t n_min,
                                                  int32_t n_max) {
  (void)n_min;
  (void)n_max;
  const size_t c = items.size();
  std::vector<std::vector<std::u16string>> related(c);
  auto item_of = [](const TClusterData& d) {
    const std::string f = std::to_string(d.frequency);
    return d.line + u'\t' + std::u16string(f.begin(), f.end());
  };
  auto add_once = [](std::vector<std::u16string>& to, const std::u16string& item) {
    if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
  };
  for (size_t i = 0; i < c; ++i) {
    if (rt::StopRequested()) return;
    if (i % 16 == 0 && c > 0) ReportProgressPercent(static_cast<int32_t>(i * 100 / c));
    for (size_t j = 0; j < c; ++j) {
      if (j == i) continue;
      rt::MyYieldProcess();
      const TClusterData& a = *items[i];
      const TClusterData& b = *items[j];
      const bool rel = (a.cluster_length < b.cluster_length && HoldsAsWholeWords(b.line, a.line)) ||
                       (b.cluster_length < a.cluster_length && HoldsAsWholeWords(a.line, b.line));
      if (!rel) continue;
      // The pair is met again as (j, i), which gives j its item.
      add_once(related[i], item_of(b));
    }
  }
  for (size_t i = 0; i < c; ++i) {
    std::u16string s;
    for (const std::u16string& it : related[i]) {
      if (!s.empty()) s += u',';
      s += it;
    }
    items[i]->related_line = std::move(s);
  }
}

void TConcordanceClusterList::SetClusterLengths() {
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TConcordanceClusterEntry* e = Row(i);
    if (!e) continue;
    const std::u16string t = e->GetAWordAsString(i, 1);
    const size_t b = t.find_first_not_of(u' ');
    int32_t n = 1;
    if (b != std::u16string::npos) {
      const size_t end = t.find_last_not_of(u' ');
      n += static_cast<int32_t>(std::count(t.begin() + static_cast<ptrdiff_t>(b),
                                           t.begin() + static_cast<ptrdiff_t>(end) + 1, u' '));
    }
    e->data.cluster_length = n;
  }
}

rt::TDrawGridDataRec TConcordanceClusterList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                              rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  ColourPercentageCell(rec);
  return rec;
}

rt::TCloudDatum TConcordanceClusterList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  const int32_t i = cloud_cursor_++;
  if (const TConcordanceClusterEntry* e = Row(i)) {
    d.word = e->line;
    d.frequency = e->data.frequency;
    d.index = i + 1;
  }
  return d;
}

void TConcordanceClusterList::Remove(int32_t index) { TCVYoungerSister::Remove(index); }

void TConcordanceClusterList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, MainWordColumn(), 0);
}

rt::Status TConcordanceClusterList::SaveToStream(platform::Stream& s) {
  SetVersionNumber(std::max(GetVersionNumber(), kClusterStreamVersion));
  return TCVYoungerSister::SaveToStream(s);
}

int32_t TConcordanceClusterList::Find_Word(const std::u16string& w) {
  SetSearchComparison([this](rt::TCVBaseListObject* r, const std::u16string& word) {
    return rt::CompareListWords(static_cast<TConcordanceClusterEntry*>(r)->line, word, LCID(),
                                SearchCaseSensitive());
  });
  return TCVYoungerSister::Find_Word(w);
}

}  // namespace cv
