#include "engine/concordance/conc_patterns.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>

#include "engine/concordance/conc_clusters.h"
#include "engine/concordance/line_words.h"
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

int ComparePatternFrequency(const TPatternTreeRec& a, const TPatternTreeRec& b) {
  if (a.freq > b.freq) return -1;
  if (a.freq < b.freq) return 1;
  return 0;
}

int32_t BiDiModeFromLCID(uint32_t lcid) {
  switch (lcid & 0x3FF) {  // the primary language
    case 0x01:             // Arabic
    case 0x0D:             // Hebrew
    case 0x20:             // Urdu
    case 0x29:             // Persian
    case 0x3D:             // Yiddish
    case 0x59:             // Sindhi
    case 0x5A:             // Syriac
    case 0x63:             // Pashto
    case 0x65:             // Divehi
    case 0x80:             // Uyghur
      return 1;
    default:
      return 0;
  }
}

TPatternComputeSettings PatternSettingsFrom(const keelbox::TConcSettingsRec32& s, uint32_t lcid) {
  TPatternComputeSettings p;
  p.min_length = s.CollocMinLength;
  p.min_freq = s.CollocMinFreq;
  p.case_sensitive = s.CollocatesCaseSensitive != 0;
  p.lcid = lcid;
  return p;
}

// ---------------------------------------------------------------------------
// Rows.

TPatternEntry::TPatternEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TLinesListRow(list, holder) {}

void TPatternEntry::ZeroTheDataRec() {
  data = TPatternEntryRec{};
  for (auto& w : words) w.clear();
}

int32_t TPatternEntry::ColumnPosition(int32_t column) const {
  const uint32_t lcid = holder_ ? holder_->GetLCID() : (list_ ? list_->LCID() : 0x0409);
  return BiDiModeFromLCID(lcid) == 1 ? PatternColumnToPositionReversed(column)
                                     : PatternColumnToPosition(column);
}

std::u16string TPatternEntry::GetAWordAsString(int32_t row, int32_t column) {
  (void)row;
  if (column < 0 || column >= kPatternColumns) return {};
  return words[static_cast<size_t>(ColumnPosition(column) - 45)];
}

void TPatternEntry::SetAWordAsString(int32_t row, int32_t column, const std::u16string& value) {
  (void)row;
  if (column < 0 || column >= kPatternColumns) return;
  std::u16string& w = words[static_cast<size_t>(ColumnPosition(column) - 45)];
  w = Kept(value);
}

bool TPatternEntry::SaveToStream(platform::Stream& s) {
  const bool u = Unicode();
  const uint32_t cp = CodePage();
  bool ok = s.WriteExact(data.freqs, sizeof data.freqs);
  for (const auto& w : words) ok = rt::WriteAString(s, w, u, cp) && ok;
  ok = s.WriteValue<int32_t>(data.sw_number) && ok;
  return ok;
}

bool TPatternEntry::ReadFromStream(platform::Stream& s) {
  ZeroTheDataRec();
  return rt::ReadGuarded("TPatternEntry::ReadFromStream", [&]() -> bool {
    if (!s.ReadExact(data.freqs, sizeof data.freqs)) return false;
    const bool u = Unicode();
    const uint32_t cp = CodePage();
    for (size_t k = 0; k < words.size(); ++k) {
      if (!rt::ReadAString(s, words[k], u, cp)) return false;
      const int32_t f = data.freqs[k];
      if (list_) {
        list_->LowestFreqSeen = std::min(list_->LowestFreqSeen, f);
        list_->HighestFreqSeen = std::max(list_->HighestFreqSeen, f);
      }
    }
    const int32_t v = list_ ? list_->GetVersionNumber() : kPatternStreamVersion;
    if (v <= 10) return true;
    int32_t sw = 0;
    if (!s.ReadValue(sw)) return false;
    data.sw_number = sw;
    return true;
  });
}

// ---------------------------------------------------------------------------
// The list.

TPatternsList::TPatternsList(TCVBaseHolder* APatrao, TCVEldestSister* AMainList, rt::TListSignature signature,
                             rt::TListKind ListType)
    : TCVYoungerSister(APatrao, AMainList, &rt::MakeRowOf<TPatternEntry>,
                       rt::TListIdentity{rt::TGridKind{kPatternGridKind}, ListType, signature}) {
  SetColumns(StandardColumns());
}

// The columns of a pattern list: the row number and the eleven positions
// L5 .. R5, each showing its word (the mirrored position in right-to-left
// languages) and answering that word's frequency as a number. Every column
// sorts the main words.
const rt::TColumnTable& TPatternsList::StandardColumns() {
  using L = TPatternsList;
  auto position = [](const char16_t* caption) {
    return rt::TListColumn{caption,
                           rt::hkText,
                           rt::kMainWordSort,
                           nullptr,
                           nullptr,
                           rt::NumberCell<L>([](L& l, int32_t row, int32_t col) {
                             rt::TNumberDisplayAndSinglesRec n;
                             if (const TPatternEntry* e = l.Row(row))
                               n.value = n.shown =
                                   static_cast<float>(e->data.freqs[e->ColumnPosition(col - 1) - 45]);
                             return n;
                           }),
                           rt::TextCell<L>([](L& l, int32_t row, int32_t col) {
                             return l.Row(row)->GetAWordAsString(row, col - 1);
                           })};
  };
  static const platform::Lasting<rt::TColumnTable> table(rt::TColumnTable{
      {u"N", rt::hkNumber, rt::kMainWordSort, nullptr, nullptr, rt::RowNumberCell()},
      position(u"L5"),
      position(u"L4"),
      position(u"L3"),
      position(u"L2"),
      position(u"L1"),
      position(u"Centre"),
      position(u"R1"),
      position(u"R2"),
      position(u"R3"),
      position(u"R4"),
      position(u"R5"),
  });
  return *table;
}

TPatternData TPatternsList::PatternData(int32_t row) const {
  TPatternData d;
  if (const TPatternEntry* e = Row(row)) {
    std::copy(std::begin(e->data.freqs), std::end(e->data.freqs), d.freqs.begin());
    d.words = e->words;
    d.sw_number = e->data.sw_number;
  }
  return d;
}

// A count of patterns under way. Each position's words are counted in a
// hash and then put in code-unit order, as a counting tree's in-order walk
// gives them.
struct TPatternCount {
  TPatternComputeSettings st;
  std::array<std::unordered_map<std::u16string, int32_t>, kPatternColumns> counts;
  const char16_t* upper = nullptr;
};

void TPatternCountEnd::operator()(TPatternCount* run) const {
  // A count a stop left unfinished (its words still in it) gives them back
  // with yields (not while an exception passes: the host's code is not
  // called then).
  if (run && std::uncaught_exceptions() == 0) {
    rt::TPacedYield pace(rt::kPacedYieldNeverStops);
    for (auto& column : run->counts) rt::ClearWithYields(column, pace);
  }
  delete run;
}

TPatternCountPtr TPatternsList::StartPatterns(TConcordanceList& lines, const TPatternComputeSettings& st) {
  Clear();
  if (lines.EntryCount() == 0) return nullptr;
  auto run = TPatternCountPtr(new TPatternCount);
  run->st = st;
  // Words are read from each line as its upper-cased copy would give them.
  run->upper = st.case_sensitive ? nullptr : platform::UpperCaseTableFor(st.lcid);
  return run;
}

void TPatternsList::PatternsOfLine(TPatternCount& run, const TConcordEntryRec& line, TLineWordSource& words) {
  if (line.conc_line.size() == 0) return;
  for (int32_t p = 45; p <= 55; ++p) {
    const TWordAtPosition& w = words.Word(p, run.upper);
    if (w.word.empty()) continue;
    auto& column = run.counts[static_cast<size_t>(p - 45)];
    auto it = column.find(w.word);
    if (it == column.end()) it = column.emplace(w.word, 0).first;
    ++it->second;
  }
}

bool TPatternsList::ComputePatterns(TConcordanceList& lines, const TPatternComputeSettings& st) {
  TPatternCountPtr run = StartPatterns(lines, st);
  if (!run) return false;
  TWordsOfOneList words(lines);
  for (int32_t i = 0; i < lines.EntryCount(); ++i) {
    if (rt::global_panic_state() >= 2) break;
    TConcordanceEntry* e = lines.Row(i);
    if (!e || e->GetDeleted()) continue;
    if (e->fData.conc_line.size() == 0) continue;
    rt::MyYieldProcess();
    words.SetLine(e->fData);
    PatternsOfLine(*run, e->fData, words);
  }
  return FinishPatterns(*run);
}

// Every step here (a word taken from the count, a comparison of the sorts, a
// word tested, a row added) is paced: the columns of a concordance of
// millions of lines hold hundreds of thousands of words. A stop in a run ends
// the list unmade: the words of the count still go, with yields, and no row
// is made.
bool TPatternsList::FinishPatterns(TPatternCount& run) {
  const TPatternComputeSettings& st = run.st;
  auto& counts = run.counts;
  rt::TPacedYield pace(rt::RunSortStopLevel());
  std::vector<std::u16string> stops;
  for (const auto& w : st.stop_words) stops.push_back(platform::UpperCasedWord(w, st.lcid));
  std::sort(stops.begin(), stops.end());

  std::array<std::vector<TPatternTreeRec>, kPatternColumns> columns;
  std::array<std::vector<TPatternTreeRec*>, kPatternColumns> freq_lists;
  size_t m = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    auto& col = columns[k];
    col.reserve(counts[k].size());
    while (!counts[k].empty()) {
      pace.Step();
      // The allocator merges the freed nodes in small parts.
      if (counts[k].size() % 256 == 0) platform::SettleFreedBlocks();
      auto node = counts[k].extract(counts[k].begin());
      if (!pace.Stopped()) col.push_back(TPatternTreeRec{std::move(node.key()), node.mapped()});
    }
    // By word (no two alike), then by frequency.
    if (pace.Stopped() ||
        !rt::StoppableStableSort(
            col.begin(), col.end(),
            [](const TPatternTreeRec& x, const TPatternTreeRec& y) { return x.w < y.w; }, pace))
      continue;
    auto& fl = freq_lists[k];
    for (TPatternTreeRec& r : col) {
      pace.Step();
      if (r.freq == 0 || r.freq < st.min_freq) continue;
      // A pattern word is longer than the minimum.
      if (static_cast<int32_t>(r.w.size()) <= st.min_length) continue;
      if (!stops.empty() &&
          std::binary_search(stops.begin(), stops.end(), platform::UpperCasedWord(r.w, st.lcid)))
        continue;
      fl.push_back(&r);
    }
    rt::StoppableStableSort(
        fl.begin(), fl.end(),
        [](const TPatternTreeRec* x, const TPatternTreeRec* y) {
          return ComparePatternFrequency(*x, *y) < 0;
        },
        pace);
    m = std::max(m, fl.size());
  }
  if (pace.Stopped()) m = 0;
  for (size_t i = 0; i < m; ++i) {
    if (pace.Step()) {
      FreeAllRowsWithYields();
      break;
    }
    auto row = std::make_unique<TPatternEntry>(this, Patrao);
    for (size_t k = 0; k < freq_lists.size(); ++k) {
      if (i >= freq_lists[k].size()) continue;
      row->data.freqs[k] = freq_lists[k][i]->freq;
      row->words[k] = std::move(freq_lists[k][i]->w);
    }
    Add(std::move(row));
  }
  // The words no row took (most of a large count) go one paced step each
  // (a stop does not end their going).
  rt::TPacedYield free_pace(rt::kPacedYieldNeverStops);
  for (auto& col : columns) {
    while (!col.empty()) {
      free_pace.Step();
      col.pop_back();
      if (col.size() % 256 == 0) platform::SettleFreedBlocks();
    }
  }
  return EntryCount() > 0;
}

rt::TDrawGridDataRec TPatternsList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                    rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  ColourPercentageCell(rec);
  const TPatternEntry* e = Row(ARow);
  if (rec.dont_draw || rec.is_numeric || !e || ACurrentCol < 1 || ACurrentCol > kPatternColumns) return rec;
  const float f = NumericalData(ACurrentCol, ARow).value;
  if (f > 0) rec.number.value = rec.number.shown = f;
  return rec;
}

rt::TCloudDatum TPatternsList::GetOneCloudDatum(int32_t index) {
  rt::TCloudDatum d;
  const TPatternEntry* e = Row(index);
  const int32_t k = std::clamp(cloud_word_column, 1, kPatternColumns) - 1;
  if (!e) return d;
  d.word = e->words[static_cast<size_t>(k)];
  d.frequency = e->data.freqs[k];
  d.index = index + 1;
  return d;
}

rt::TCloudDatum TPatternsList::GetNextCloudDatum() { return GetOneCloudDatum(cloud_cursor_++); }

void TPatternsList::Remove(int32_t index) { TCVYoungerSister::Remove(index); }

rt::Status TPatternsList::SaveToStream(platform::Stream& s) {
  // Rows always write their search-word number, which readers take from
  // version 11 on.
  SetVersionNumber(std::max(GetVersionNumber(), kPatternStreamVersion));
  return TCVYoungerSister::SaveToStream(s);
}

rt::Status TPatternsList::ReadFromStream(platform::Stream& s) {
  const bool saved = ListSavedFlag;
  ListSavedFlag = true;
  rt::Status result = TCVYoungerSister::ReadFromStream(s);
  ListSavedFlag = saved;
  return result;
}

}  // namespace cv
