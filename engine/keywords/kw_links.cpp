/*
 * Turns key-word plot rows (one word each, with its positions in a text) into two result lists: a
 * link list, where each word names its most strongly co-occurring later words by plot entry
 * number, and a cluster list of two-word texts with their frequencies. A pair of positions counts
 * when the two words lie within the configured span of each other in the same text.
 * ComputeAllLinks does the counting while all three lists are marked busy, then drops weak rows
 * and sorts both lists. Entries write and read themselves in a fixed field order, and link entries
 * read either of two layouts depending on whether the plots' entry numbers are reliable. The
 * column tables give each list its cell texts, numbers and sort orders.
 */
#include "engine/keywords/kw_links.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

#include "engine/keywords/keywords_base.h"
#include "engine/keywords/kw_plots.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// When the list is not in unicode format, the text is round-tripped through the system code page
// so it keeps only what that code page can hold; unicode text is returned as given.
std::u16string Narrowed(const std::u16string& value, bool unicode) {
  if (unicode) return value;
  return platform::DecodeText(platform::EncodeText(value, rt::SystemCodePage()), rt::SystemCodePage());
}

// Rejects a negative count, and a count whose items at `unit` bytes each would need more than the
// bytes left; the product is taken in 64 bits so a large count cannot wrap. For example, n = 1000
// with unit 8 needs at least 8000 bytes remaining.
bool ReadCount(platform::Stream& s, int32_t& n, int64_t unit) {
  return s.ReadValue(n) && n >= 0 && static_cast<int64_t>(n) * unit <= s.Remaining();
}

}  // namespace

// ---- link rows ----
TKWLinkEntry::TKWLinkEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

// The holder is taken from the parent's Patrao, or is null when there is no parent.
TKWLinkEntry::TKWLinkEntry(rt::TCVBaseDataClass* AParent, TKWLink_entry_rec d)
    : rt::TCVBaseListObject(AParent, AParent ? AParent->Patrao : nullptr), data(std::move(d)) {}

// Each char16_t is taken as one byte in code page cp and the bytes are decoded again. A character
// above 0xFF shows the text already holds wider characters, so it is left unchanged.
void TKWLinkEntry::ConvertEntryToUnicode(uint32_t cp) {
  std::string bytes;
  for (char16_t c : data.w) {
    if (c > 0xFF) return;
    bytes.push_back(static_cast<char>(c));
  }
  data.w = platform::DecodeText(bytes, cp);
}

// The owning list answers; the column comes first in its call. An entry with no list answers 0.
float TKWLinkEntry::GetAValueAsSingle(int32_t rownum, int32_t ColNum) {
  return list_ ? list_->NumericalData(ColNum, rownum).value : 0.0f;
}

// Only column 1, the word, can be written. An entry without a list is treated as unicode.
void TKWLinkEntry::SetAWordAsString(int32_t col, const std::u16string& value) {
  if (col == 1) data.w = Narrowed(value, list_ ? list_->IsTextFormatUnicode() : true);
}

bool TKWLinkEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWLinkEntry::SaveToStream", [&]() -> bool {
    const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
    // Hits are always stored as negative, which is how an older reader knows that frequencies
    // follow. INT32_MIN is written as it stands because its absolute value does not fit in 32
    // bits.
    const int32_t stored_hits = data.hits == INT32_MIN ? INT32_MIN : -std::abs(data.hits);
    const int32_t n = static_cast<int32_t>(data.linked_words_info.size());
    // Layout: stored hits, the word, the pair count, then each partner number immediately followed
    // by its frequency.
    if (!s.WriteValue(stored_hits) || !rt::WriteAString(s, data.w, unicode) || !s.WriteValue(n)) return false;
    for (const TKWLinkEntryLinkedInfoRec& r : data.linked_words_info)
      if (!s.WriteValue(r.link_wordtype_nums_1based) || !s.WriteValue(r.freq)) return false;
    return true;
  });
}

// Reads into a local record and assigns it to data only after every field has been read, so a
// failed read leaves the entry as it was.
bool TKWLinkEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWLinkEntry::ReadFromStream", [&]() -> bool {
    const bool unicode = list_ ? list_->IsTextFormatUnicode() : true;
    auto* links = dynamic_cast<TKWLinkList*>(list_);
    const bool reliable = links && links->fPlots && links->fPlots->reliable_Kwlink_numbers;
    TKWLink_entry_rec d;
    int32_t stored_hits = 0, n = 0;
    if (!s.ReadValue(stored_hits) || !rt::ReadAString(s, d.w, unicode)) return false;
    // A stored INT32_MIN comes back as INT32_MAX; any other value comes back as its absolute
    // value.
    d.hits = stored_hits == INT32_MIN ? INT32_MAX : std::abs(stored_hits);
    // With reliable numbers the layout is the one SaveToStream writes: interleaved pairs of 8
    // bytes each.
    if (reliable) {
      if (!ReadCount(s, n, 8)) return false;
      d.linked_words_info.resize(static_cast<size_t>(n));
      for (auto& r : d.linked_words_info)
        if (!s.ReadValue(r.link_wordtype_nums_1based) || !s.ReadValue(r.freq)) return false;
    } else {
      // In the older layout all partner numbers come first (4 bytes each), and the frequencies
      // follow as a second block only when hits were stored negative. That makes 8 bytes per item
      // in total.
      const bool with_counts = stored_hits < 0;
      if (!ReadCount(s, n, with_counts ? 8 : 4)) return false;
      d.linked_words_info.resize(static_cast<size_t>(n));
      for (auto& r : d.linked_words_info)
        if (!s.ReadValue(r.link_wordtype_nums_1based)) return false;
      if (with_counts)
        for (auto& r : d.linked_words_info)
          if (!s.ReadValue(r.freq)) return false;
    }
    data = std::move(d);
    return true;
  });
}

// ---- cluster rows ----
TKWLinkClusterEntry::TKWLinkClusterEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

TKWLinkClusterEntry::TKWLinkClusterEntry(rt::TCVBaseDataClass* AParent, TKWLinkClusterRec d)
    : rt::TCVBaseListObject(AParent, AParent ? AParent->Patrao : nullptr), data(std::move(d)) {}

// The cluster text is always written in unicode form, followed by its frequency; ReadFromStream
// expects the same order and assigns only after both fields are read.
bool TKWLinkClusterEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWLinkClusterEntry::SaveToStream", [&]() -> bool {
    return rt::WriteAString(s, data.cluster, true) && s.WriteValue(data.freq);
  });
}

bool TKWLinkClusterEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKWLinkClusterEntry::ReadFromStream", [&]() -> bool {
    TKWLinkClusterRec d;
    if (!rt::ReadAString(s, d.cluster, true) || !s.ReadValue(d.freq)) return false;
    data = std::move(d);
    return true;
  });
}

// ---- link list ----
TKWLinkList::TKWLinkList(TCVBaseHolder* APatrao, TCVEldestSister* AElder, TKWPlotList* aPlots,
                         rt::TListSignature signature)
    : TCVYoungerSister(APatrao, AElder, &rt::MakeRowOf<TKWLinkEntry>,
                       {rt::TGridKind{17}, rt::TListKind{18}, signature}),
      fPlots(aPlots) {
  // The column table has to be in place before the default sort is set, since that sort refers to
  // its columns.
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
}

namespace {

// The number of a set column: its set read as a number (0 when it is none).
rt::TNumberDisplayAndSinglesRec SetAsNumber(const rt::TCVBaseDataClass& l, int32_t row) {
  rt::TNumberDisplayAndSinglesRec n;
  const std::string t = platform::ToUtf8(l.GetACategoryString(row));
  n.value = n.shown = static_cast<float>(std::atof(t.c_str()));
  return n;
}

// Value and shown number are the same, with no separate display form.
rt::TNumberDisplayAndSinglesRec PlainNumber(float v) {
  rt::TNumberDisplayAndSinglesRec n;
  n.value = n.shown = v;
  return n;
}

}  // namespace

// The columns of a link list. The word sorts on sort kind 0 (a descending
// first level keeps words ascending when the words are to sort reversed);
// the linked words sort on their first word, case ignored. Text columns
// answer 1 as a number, with a row or without.
const rt::TColumnTable& TKWLinkList::StandardColumns() {
  using L = TKWLinkList;
  using R = TKWLinkEntry;
  // Wraps a getter on a row into a number cell; the getters below answer 0 for a null row.
  auto number = [](float (*get)(const R*)) {
    return rt::NumberCell<L>([get](L& l, int32_t row, int32_t) { return PlainNumber(get(l.Row(row))); });
  };
  const rt::TColumnNumber one = number([](const R*) { return 1.0f; });
  // Being a function-local static, the table is built on the first call only, and every later call
  // returns that same table.
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
          {u"Word", rt::hkText, 0, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
             const int c = l.CompareTexts(a.data.w, b.data.w);
             return l.SortSettings.reverse_word_order && !l.GetSortAscending(0) ? -c : c;
           }),
           nullptr, one, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->data.w; })},
          {u"Links", rt::hkNumber, 2, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
             // Orders rows by how many partners each one lists.
             return rt::IntegerComparison(static_cast<int64_t>(a.data.linked_words_info.size()),
                                          static_cast<int64_t>(b.data.linked_words_info.size()));
           }),
           nullptr, number([](const R* r) {
             return r ? static_cast<float>(r->data.linked_words_info.size()) : 0.0f;
           })},
          {u"Hits", rt::hkNumber, 1, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
             return rt::IntegerComparison(a.data.hits, b.data.hits);
           }),
           nullptr, number([](const R* r) { return r ? static_cast<float>(r->data.hits) : 0.0f; })},
          {u"Linked words", rt::hkText, 3, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
             // Key of the first partner that still has a plot row: its plot word up to the first
             // comma, made into a list key for the list's LCID.
             auto first = [&l](const R& r) {
               std::u16string w;
               if (l.fPlots)
                 for (const TKWLinkEntryLinkedInfoRec& k : r.data.linked_words_info)
                   if (const int32_t row = l.fPlots->RowOfEntryNumber(k.link_wordtype_nums_1based);
                       row >= 0) {
                     w = l.fPlots->PlotWordOfRow(row);
                     break;
                   }
               return rt::ListWordKey(w.substr(0, w.find(u',')), l.LCID());
             };
             const std::u16string x = first(a), y = first(b);
             return x < y ? -1 : (x > y ? 1 : 0);
           }),
           nullptr, one, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.LinkedWordsText(row); })},
      }
          .Beyond({u"", rt::hkSet, 4, rt::CategoryOrder(), nullptr,
                   rt::NumberCell<L>([](L& l, int32_t row, int32_t) { return SetAsNumber(l, row); }),
                   rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->GetCategory(); })}));
  return *table;
}

rt::TDrawGridDataRec TKWLinkList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                  rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  // Columns at or past the standard count are the set columns added by Beyond; they take the row's
  // category colour.
  if (!rec.dont_draw && ACurrentCol >= Columns().Count()) rec.colour = Get(ARow)->GetCategoryColour();
  return rec;
}

// Null when the index holds no TKWLinkEntry.
TKWLinkEntry* TKWLinkList::Row(int32_t i) const { return dynamic_cast<TKWLinkEntry*>(Get(i)); }

// Returns a copy, or a default record for a missing row.
TKWLink_entry_rec TKWLinkList::LinkData(int32_t ARow) const {
  const TKWLinkEntry* r = Row(ARow);
  return r ? r->data : TKWLink_entry_rec();
}

// Joins the plot words of the partners with commas, skipping partner numbers that no longer match
// a plot row. For example, partners 3 and 7 where only 3 is found give just the word of entry 3.
std::u16string TKWLinkList::LinkedWordsText(int32_t ARow) const {
  const TKWLinkEntry* r = Row(ARow);
  std::u16string out;
  if (!r || !fPlots) return out;
  bool first = true;
  for (const TKWLinkEntryLinkedInfoRec& l : r->data.linked_words_info) {
    const int32_t row = fPlots->RowOfEntryNumber(l.link_wordtype_nums_1based);
    if (row < 0) continue;
    if (!first) out += u',';
    out += fPlots->PlotWordOfRow(row);
    first = false;
  }
  return out;
}

// Each partner number that still matches a plot row is moved by `by` (5 with by = 2 becomes 7). A
// number with no matching row, or any number when there are no plots, becomes 0.
void TKWLinkList::ShiftLinkedNumbers(int32_t by) {
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (TKWLinkEntry* r = Row(i))
      for (TKWLinkEntryLinkedInfoRec& l : r->data.linked_words_info)
        l.link_wordtype_nums_1based = fPlots && fPlots->RowOfEntryNumber(l.link_wordtype_nums_1based) >= 0
                                          ? l.link_wordtype_nums_1based + by
                                          : 0;
}

rt::Status TKWLinkList::ReadFromStream(platform::Stream& s) {
  if (rt::Status st = TCVYoungerSister::ReadFromStream(s); !st.ok()) return st;
  // Partner numbers only name plot rows when the plots say so; otherwise every partner list just
  // read is emptied.
  if (!fPlots || !fPlots->reliable_Kwlink_numbers)
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (TKWLinkEntry* r = Row(i)) r->data.linked_words_info.clear();
  return rt::Status::OK();
}

void TKWLinkList::SetSortSettingsToDefault(bool clearing) {
  // The base defaults are applied first so that this first-level setting is the one that stays.
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, 1, 0);
}

// ---- cluster list ----
TKWClusterList::TKWClusterList(TCVBaseHolder* APatrao, TCVEldestSister* AElder, rt::TListSignature signature)
    : TCVYoungerSister(APatrao, AElder, &rt::MakeRowOf<TKWLinkClusterEntry>,
                       {rt::TGridKind{14}, rt::TListKind{24}, signature}) {
  SetColumns(StandardColumns());
  SetSortSettingsToDefault(true);
}

// The columns of a link-cluster list: the cluster (sort kind 0, a descending
// first level keeps clusters ascending when the words are to sort reversed)
// and its frequency; the columns past them are set columns.
const rt::TColumnTable& TKWClusterList::StandardColumns() {
  using L = TKWClusterList;
  using R = TKWLinkClusterEntry;
  static const platform::Lasting<rt::TColumnTable> table(
      rt::TColumnTable{
          {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
          {u"Cluster", rt::hkText, 0, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
             const int c = l.CompareTexts(a.data.cluster, b.data.cluster);
             return l.SortSettings.reverse_word_order && !l.GetSortAscending(0) ? -c : c;
           }),
           nullptr, rt::NumberCell<L>([](L&, int32_t, int32_t) { return PlainNumber(1.0f); }),
           rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->data.cluster; })},
          {u"Freq.", rt::hkNumber, 1, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
             return rt::IntegerComparison(a.data.freq, b.data.freq);
           }),
           nullptr, rt::NumberCell<L>([](L& l, int32_t row, int32_t) {
             const R* r = l.Row(row);
             return PlainNumber(r ? static_cast<float>(r->data.freq) : 0.0f);
           })},
      }
          .Beyond({u"", rt::hkSet, 2, rt::CategoryOrder(), nullptr,
                   rt::NumberCell<L>([](L& l, int32_t row, int32_t) { return SetAsNumber(l, row); }),
                   rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->GetCategory(); })}));
  return *table;
}

rt::TDrawGridDataRec TKWClusterList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                     rt::TGrid_alternatives aGridKind) {
  rt::TDrawGridDataRec rec = TCVYoungerSister::DrawgridDataRec(ACurrentCol, ARow, aGridKind);
  // As in the link list, set columns take the row's category colour.
  if (!rec.dont_draw && ACurrentCol >= Columns().Count()) rec.colour = Get(ARow)->GetCategoryColour();
  return rec;
}

TKWLinkClusterEntry* TKWClusterList::Row(int32_t i) const {
  return dynamic_cast<TKWLinkClusterEntry*>(Get(i));
}

// Returns a copy, or a default record for a missing row.
TKWLinkClusterRec TKWClusterList::ClusterData(int32_t ARow) const {
  const TKWLinkClusterEntry* r = Row(ARow);
  return r ? r->data : TKWLinkClusterRec();
}

std::u16string TKWClusterList::ClusterFormattedByDistance(const std::u16string& chunk1,
                                                          const std::u16string& chunk2, int32_t distance) {
  // Distance 1 gives "a b". Distance 3 gives "a [..] b", with one dot per word in between. A
  // distance of 0 or less gives "a [] b".
  if (distance == 1) return chunk1 + u' ' + chunk2;
  const size_t dots = distance > 1 ? static_cast<size_t>(distance - 1) : 0;
  return chunk1 + u" [" + std::u16string(dots, u'.') + u"] " + chunk2;
}

// Turns "a [..] b" into "a * * b", one wildcard per dot. Tracing "big [..] dog": out starts as
// "big ", the two dots add "  *  * ", and " dog" is appended; collapsing the double blanks gives
// "big * * dog". Text without both brackets is returned unchanged.
std::u16string TKWClusterList::ClusterAsConcordanceSW(const std::u16string& cluster) {
  const size_t i = cluster.find(u" [");
  const size_t k = cluster.find(u"] ");
  if (i == std::u16string::npos || k == std::u16string::npos) return cluster;
  auto trimmed = [](std::u16string t) {
    const size_t a = t.find_first_not_of(u' ');
    if (a == std::u16string::npos) return std::u16string();
    const size_t b = t.find_last_not_of(u' ');
    return t.substr(a, b - a + 1);
  };
  // Blanks around the wildcards keep the two words apart even when there are
  // none (two key words found at one place); double blanks go below.
  std::u16string out = trimmed(cluster.substr(0, i)) + u' ';
  for (size_t p = i; p < k && p + 1 < cluster.size(); ++p)
    if (cluster[p] == u'.') out += u" * ";
  out += u' ' + cluster.substr(k + 2);
  std::u16string single;
  for (char16_t c : out)
    if (!(c == u' ' && !single.empty() && single.back() == u' ')) single.push_back(c);
  return single;
}

void TKWClusterList::SetSortAlphAscending() {
  // Order matters: the defaults go first, then the alphabetical main sort, then the first level,
  // and only then the toggle that flips the main sort until it ascends.
  SetSortSettingsToDefault(false);
  SetMainSortAlphabetical();
  Set1Sort(0, 1, 0);
  ToggleMainSortAscendsUntilAscending();
}

void TKWClusterList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  Set1Sort(0, 1, 0);
}

// ---- the computation ----
bool T_WholeKeywordsHolder::ComputeAllLinks() {
  // Returns true on each path, including when a list is missing or busy and nothing is counted.
  if (!fKWList() || !fPlots() || !fKWLinks() || !fClusterList()) return true;
  fClusterList()->Clear();
  fClusterList()->SetSortSettingsToDefault(false);
  fKWLinks()->Clear();
  fKWLinks()->links_limit_reached = false;
  keelbox::TCV_keywords_settings_type32& k = fKWList()->KWSettings;
  {
    // The run's settings inside a key-word run, else the store's now.
    const keelbox::TCV_keywords_settings_type32 store = KWRunSettings().keywords;
    k.min_cluster_freq = store.min_cluster_freq;
    k.min_link_types = store.min_link_types;
    k.max_link_positions = store.max_link_positions;
    k.min_link_strength = store.min_link_strength;
    k.min_link_span = store.min_link_span;
    k.max_link_span = store.max_link_span;
    // The spans just taken are the ones counted with.
    fmin_link_span = k.min_link_span;
    fmax_link_span = k.max_link_span;
  }
  // The plots are busy too while the links read their rows: plots made
  // again from the host's yield would free the rows being counted.
  if (k.plots_computed == 0 || fKWLinks()->ListBusy != 0 || fClusterList()->ListBusy != 0 ||
      fPlots()->ListBusy != 0)
    return true;
  // All three lists stay busy until their results are in place; the links and clusters are
  // released before their sorts, and the plots last of all.
  fKWLinks()->SetListBusy(16);
  fClusterList()->SetListBusy(16);
  fPlots()->SetListBusy(16);

  TKWPlotList& plots = *fPlots();
  const int32_t n = plots.EntryCount();
  const bool unicode = fKWList()->IsTextFormatUnicode();
  // Usable plot rows: their positions in ascending order and their link row.
  std::vector<std::vector<int32_t>> positions(static_cast<size_t>(n));
  // A null link_of entry marks a plot row that is skipped: the row is missing or has too many
  // positions.
  std::vector<TKWLinkEntry*> link_of(static_cast<size_t>(n), nullptr);
  int64_t all_positions = 0;
  // Links name plot rows by their numbers; rows of a list whose numbers do
  // not tell them apart are numbered again in their present order.
  std::set<int32_t> numbers;
  bool numbered = true;
  // The sorts below end at a stop: the counts are then made for no row.
  rt::TPacedYield pace(rt::RunSortStopLevel());
  for (int32_t i = 0; i < n; ++i) {
    // The percentage is computed in 64 bits, and n is at least 1 inside the loop.
    fKWLinks()->ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
    rt::MyYieldProcess();
    TKWPlotEntry* p = plots.Row(i);
    if (!p) continue;
    // An entry number of 0 becomes the row's 1-based index.
    if (p->data.wd_entry_number == 0) p->data.wd_entry_number = i + 1;
    // A negative or repeated number, such as in the numbers 1, 2, 2, makes the loop at 418
    // renumber every row as 1, 2, 3.
    if (p->data.wd_entry_number < 0 || !numbers.insert(p->data.wd_entry_number).second) numbered = false;
    // Link tokens are reset for every row, skipped ones included.
    p->data.link_tokens = 0;
    const TGeneralPlotDataList* marks = p->data.plot_positions.get();
    const int32_t count = marks ? marks->Count() : 0;
    // A row with more positions than the limit gets no link row and sets the limit flag.
    if (count > k.max_link_positions) {
      fKWLinks()->links_limit_reached = true;
      continue;
    }
    auto& pos = positions[static_cast<size_t>(i)];
    if (marks) pos.insert(pos.end(), marks->Positions().begin(), marks->Positions().end());
    rt::StoppableStableSort(pos.begin(), pos.end(), std::less<int32_t>(), pace);
    all_positions += count;
    TKWLink_entry_rec d;
    d.hits = p->data.hits;
    d.w = Narrowed(p->data.w, unicode);
    auto row = std::make_unique<TKWLinkEntry>(fKWLinks().get(), std::move(d));
    link_of[static_cast<size_t>(i)] = row.get();
    fKWLinks()->Add(std::move(row));
  }
  if (!numbered)
    for (int32_t i = 0; i < n; ++i)
      if (TKWPlotEntry* p = plots.Row(i)) p->data.wd_entry_number = i + 1;
  // Past 20000 positions in total, progress is reported per row and every sixteenth partner.
  const bool large = all_positions > 20000;
  if (large) fKWLinks()->ReportProgressShortMessage(u"links");

  // Cluster texts, one per case-insensitive form, under the first spelling met.
  std::map<std::u16string, TKWLinkClusterRec> clusters;
  // For each row, the distinct rows it paired with at least once, whichever side came first.
  std::vector<std::set<int32_t>> partners(static_cast<size_t>(n));
  const uint32_t lcid = fKWList()->LCID();
  // Each unordered pair is visited once, as i before j, so both sides' partners and tokens are
  // updated together.
  for (int32_t i = 0; i < n && rt::global_panic_state() == 0; ++i) {
    if (!link_of[static_cast<size_t>(i)]) continue;
    TKWPlotEntry* pi = plots.Row(i);
    if (large) {
      fKWLinks()->ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
      rt::MyYieldProcess();
      fKWLinks()->ReportProgressShortMessage(pi->data.w);
      rt::MyYieldProcess();
    }
    std::vector<std::pair<int32_t, int32_t>> counts;  // (row j, count)
    for (int32_t j = i + 1; j < n && rt::global_panic_state() == 0; ++j) {
      if (!link_of[static_cast<size_t>(j)]) continue;
      // Progress is not reported in the last 50 rows.
      if (large && j % 16 == 15 && n - j > 50) {
        fKWLinks()->ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(j) * 100 / n));
        rt::MyYieldProcess();
      }
      TKWPlotEntry* pj = plots.Row(j);
      // Positions of two texts are never close: rows pair only within one
      // text (of a merged list, where a file older than the text numbers
      // tells its texts apart by their lengths alone).
      if (plots.TextOfRow(i) != plots.TextOfRow(j) || pi->data.words_in_file != pj->data.words_in_file)
        continue;
      int32_t count = 0;
      const std::vector<int32_t>& qs = positions[static_cast<size_t>(j)];
      // For each position p of row i, a binary search starts at the first q that is not below p
      // minus the max span, and the scan stops once q is past p plus the max span. With min 1, max
      // 5, p = 10 and qs = {3, 6, 10, 14, 16}, the scan starts at 6 and counts 6 and 14. It skips
      // 10 because its distance 0 is below the min, and stops at 16.
      for (int32_t p : positions[static_cast<size_t>(i)]) {
        // Positions further before p than the span never count: the scan
        // starts past them.
        const int64_t lowest = static_cast<int64_t>(p) - fmax_link_span;
        const auto from = std::lower_bound(qs.begin(), qs.end(), lowest,
                                           [](int32_t q, int64_t v) { return static_cast<int64_t>(q) < v; });
        for (auto at = from; at != qs.end(); ++at) {
          const int32_t q = *at;
          if (static_cast<int64_t>(q) - p > fmax_link_span) break;
          const int64_t dist = std::abs(static_cast<int64_t>(p) - q);
          if (dist < fmin_link_span || dist > fmax_link_span) continue;
          ++count;
          // The word at the earlier position goes first in the cluster; at equal positions it is
          // row i's word.
          const bool i_first = p <= q;
          const std::u16string text = TKWClusterList::ClusterFormattedByDistance(
              i_first ? pi->data.w : pj->data.w, i_first ? pj->data.w : pi->data.w,
              static_cast<int32_t>(dist));
          // Every counted pair adds one to the frequency of its cluster key, and the text kept is
          // the first spelling met.
          auto [it, fresh] = clusters.try_emplace(rt::ListWordKey(text, lcid));
          if (fresh) it->second.cluster = text;
          ++it->second.freq;
          partners[static_cast<size_t>(i)].insert(j);
          partners[static_cast<size_t>(j)].insert(i);
          ++pi->data.link_tokens;
          ++pj->data.link_tokens;
        }
      }
      // Zero counts are kept here and cut off by the selection below.
      counts.emplace_back(j, count);
    }
    // The sort is stable and descending, so equal counts keep ascending row order. If the sort
    // stops, this row gets no partners and later rows are not paired.
    if (!rt::StoppableStableSort(
            counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; },
            pace))
      break;
    // Only rows after i can appear here, strongest first, and the loop stops at the first count
    // below the minimum strength or at zero.
    auto& linked = link_of[static_cast<size_t>(i)]->data.linked_words_info;
    const size_t bound = partners[static_cast<size_t>(i)].size();
    for (const auto& [j, count] : counts) {
      if (count < k.min_link_strength || count == 0 || linked.size() >= bound) break;
      // Partners are named by the plot entry number, after any renumbering, which is what
      // RowOfEntryNumber looks up.
      linked.push_back({plots.Row(j)->data.wd_entry_number, count});
    }
  }

  // A row with fewer partners than the minimum is emptied, and Pack then closes the gaps.
  for (int32_t r = 0; r < fKWLinks()->EntryCount(); ++r) {
    TKWLinkEntry* e = fKWLinks()->Row(r);
    if (e && static_cast<int32_t>(e->data.linked_words_info.size()) < k.min_link_types)
      fKWLinks()->Put(r, nullptr);
  }
  fKWLinks()->Pack();
  fKWLinks()->SetSortSettingsToDefault(false);
  fKWLinks()->SetListBusy(0);
  // A list of one row or none needs no sort.
  if (fKWLinks()->EntryCount() > 1) fKWLinks()->DoASort(1, 0, fKWLinks()->EntryCount() - 1);

  // Clusters are taken in key order, and those below the minimum frequency are dropped.
  for (auto& [key, c] : clusters)
    if (c.freq >= k.min_cluster_freq)
      fClusterList()->Add(std::make_unique<TKWLinkClusterEntry>(fClusterList().get(), c));
  fClusterList()->SetSortSettingsToDefault(false);
  fClusterList()->SetListBusy(0);
  if (fClusterList()->EntryCount() > 1) fClusterList()->DoASort(1, 0, fClusterList()->EntryCount() - 1);
  // Marked computed even when a panic or a stopped sort ended the pairing early.
  k.links_computed = 1;
  fPlots()->SetListBusy(0);
  // Resets the progress display.
  fKWLinks()->ReportProgressPercent(0);
  return true;
}

}  // namespace cv
