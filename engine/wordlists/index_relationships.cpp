/*
 * Finds pairs of word types that occur near each other in an index's token stream, scores each
 * pair with association measures, and fills a relationships list with the pairs that pass the
 * settings. TRelationshipsPass::ComputeMIAssociation chooses base types by frequency and by their
 * share of all tokens. OccurrenceStep then walks each base's occurrences and pairs it with
 * neighbours up to span_ tokens away, stopping at unit ends. A TIndexCollocatesPairedTree per base
 * counts those pairs by gap. Its callback, MIIndexCollocateInfoAddToMIList, filters and scores
 * each pair and adds rows. The list's columns, sort orders, status text and stream formats for
 * both list and rows are defined here too.
 */
#include "engine/wordlists/index_relationships.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/wordlists/index_handler.h"
#include "platform/lasting.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"

namespace cv {
namespace {

namespace is = index_settings;

// Returns -1, 0 or 1 for the numeric column orders; if either value is NaN both comparisons fail,
// so the pair counts as equal.
int CompareNumbers(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The marker bits that end a unit at stop level `stop_at`: a level stops at
// its own ends and at the ends above it; a text end always stops.
uint32_t StoppingMarks(uint8_t stop_at) {
  // Example: stop level 2 (sentence) stops at sentence, paragraph/heading and text ends but not at
  // punctuation ends. Level 0 and any level above 5 stop only at a text end.
  switch (stop_at) {
    case 1:
      return kMarkPunctEnd | kMarkSentEnd | kMarkParaHeadEnd | kMarkTextEnd;
    case 2:
      return kMarkSentEnd | kMarkParaHeadEnd | kMarkTextEnd;
    case 3:
    case 4:
    case 5:
      return kMarkParaHeadEnd | kMarkTextEnd;
    default:
      return kMarkTextEnd;
  }
}

}  // namespace

TRelation_settings32 RelationSettingsOfIndex(const TIndexHandler& index) {
  TRelation_settings32 r{};
  // Copies sizeof r bytes from offset kRelationSettings within the index's settings block; r is
  // zeroed first, so it is fully defined even before the copy.
  std::memcpy(&r, reinterpret_cast<const uint8_t*>(&index.IndexSettings) + is::kRelationSettings, sizeof r);
  return r;
}

// ---------------------------------------------------------------------------
TIndexCollocatesPairedTree::TIndexCollocatesPairedTree(
    int32_t AMin_MI_Freq, int32_t aWord1_freq, uint32_t abase_word_type_number,
    TOnSetOfIndexCollocateTokensHandler AOnIndexCollocatesIdentified)
    : OnIndexCollocatesIdentified(std::move(AOnIndexCollocatesIdentified)),
      base_word_type_number(abase_word_type_number),
      word1_freq(aWord1_freq),
      min_Joint_Freq(AMin_MI_Freq) {}

// Merges a repeat pairing into the stored record. The gap comes from current_gap, not from
// offered's vectors, so Pair must set current_gap before Add_One. A text is counted again whenever
// the offered file differs from the last one recorded, so returning to an earlier text adds to
// n_files again.
void TIndexCollocatesPairedTree::Do_Found_Match(TIndexCollocatesPairedRec& in_tree,
                                                const TIndexCollocatesPairedRec& offered) {
  if (offered.file_number != in_tree.file_number) {
    ++in_tree.n_files;
    in_tree.file_number = offered.file_number;
  }
  const size_t g = static_cast<size_t>(current_gap);
  if (g < in_tree.gaps.size()) {
    ++in_tree.gaps[g];
    ++in_tree.joint_freqs[g];
  }
}

// Totals the per-gap counts in a 64-bit sum, capped at INT32_MAX; e.g. joint_freqs {0,2,1,0,0,3}
// gives 6. Only a total reaching min_Joint_Freq reaches the callback.
void TIndexCollocatesPairedTree::Do_In_Order(TIndexCollocatesPairedRec& item) {
  int64_t sum = 0;
  for (int32_t c : item.joint_freqs) sum += c;
  item.joint_freq_over_span = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
  if (item.joint_freq_over_span >= min_Joint_Freq && OnIndexCollocatesIdentified)
    OnIndexCollocatesIdentified(base_word_type_number, word1_freq, item);
}

void TIndexCollocatesPairedTree::Pair(uint32_t t, int32_t text, int32_t g, int32_t span) {
  // Gaps outside 1..span are dropped; index 0 of the gap vectors is never used.
  if (g < 1 || g > span) return;
  TIndexCollocatesPairedRec r;
  r.word_type_number = t;
  r.file_number = text;
  r.n_files = 1;
  // Example with span 5 and g 3: gaps becomes {0,0,0,1,0,0}, and joint_freqs starts as the same
  // copy.
  r.gaps.assign(static_cast<size_t>(span) + 1, 0);
  r.gaps[static_cast<size_t>(g)] = 1;
  r.joint_freqs = r.gaps;
  current_gap = g;
  rt::MyYieldProcess();
  Add_One(std::move(r));
}

// ---------------------------------------------------------------------------
TRelationshipEntry::TRelationshipEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : TCVBaseListObject(list, holder) {}

// Clears the base row state and then the pair record, so no counts or measures carry over.
void TRelationshipEntry::ZeroTheDataRec() {
  TCVBaseListObject::ZeroTheDataRec();
  data = TMutualInfo_recFeb2016{};
}

bool TRelationshipEntry::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TRelationshipEntry::SaveToStream", [&]() -> bool {
    // Without an owning list the row text is taken as Unicode; without a holder, the system code
    // page is used.
    const bool unicode = !list_ || list_->IsTextFormatUnicode();
    const uint32_t cp = holder_ ? holder_->CodePage() : rt::SystemCodePage();
    const uint32_t t1 = data.type1, t2 = data.type2;
    // The field order here is the stream layout that ReadFromStream expects: the head bytes of
    // data, word 1, word 2, then type1 and type2.
    return s.WriteExact(&data, kRelationshipRowStreamHead) && rt::WriteAString(s, word1, unicode, cp) &&
           rt::WriteAString(s, word2, unicode, cp) && s.WriteValue(t1) && s.WriteValue(t2);
  });
}

bool TRelationshipEntry::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TRelationshipEntry::ReadFromStream", [&]() -> bool {
    // Rows of lists older than version 16 have other layouts, not read here.
    if (list_ && list_->GetVersionNumber() < kRelationshipsListVersion) return false;
    const bool unicode = !list_ || list_->IsTextFormatUnicode();
    const uint32_t cp = holder_ ? holder_->CodePage() : rt::SystemCodePage();
    // Reads into locals and assigns only after every field has arrived, so a short or failed read
    // leaves the row unchanged.
    TMutualInfo_recFeb2016 fresh{};
    std::u16string w1, w2;
    uint32_t t1 = 0, t2 = 0;
    if (!s.ReadExact(&fresh, kRelationshipRowStreamHead) || !rt::ReadAString(s, w1, unicode, cp) ||
        !rt::ReadAString(s, w2, unicode, cp) || !s.ReadValue(t1) || !s.ReadValue(t2))
      return false;
    // The types read after the strings override whatever the head bytes may hold for them.
    fresh.type1 = t1;
    fresh.type2 = t2;
    data = fresh;
    word1 = std::move(w1);
    word2 = std::move(w2);
    return true;
  });
}

// The first argument is ignored; columns other than 1, 3 and 19 give an empty string.
std::u16string TRelationshipEntry::GetAWordAsString(int32_t, int32_t col) {
  if (col == 1) return word1;
  if (col == 3) return word2;
  if (col == 19) return GetCategory();
  return {};
}

// Columns 8 to 14 map to the measures out of order, e.g. column 8 shows measures[1] and column 13
// measures[0]. Columns 15 to 18 map straight to measures[7] to measures[10]. Unknown columns give
// 0.
float TRelationshipEntry::GetAValueAsSingle(int32_t col) const {
  switch (col) {
    case 2:
      return static_cast<float>(data.freq1);
    case 4:
      return static_cast<float>(data.freq2);
    case 5:
      return static_cast<float>(data.n_texts);
    case 6:
      return static_cast<float>(data.distance);
    case 7:
      return static_cast<float>(data.joint_freq);
    case 8:
      return data.measures[1];
    case 9:
      return data.measures[3];
    case 10:
      return data.measures[2];
    case 11:
      return data.measures[4];
    case 12:
      return data.measures[5];
    case 13:
      return data.measures[0];
    case 14:
      return data.measures[6];
    case 15:
    case 16:
    case 17:
    case 18:
      return data.measures[col - 8];
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
TRelationshipsList::TRelationshipsList(rt::TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                                       TIndexHandler* anIndexHandler,
                                       const std::u16string& aSourceIndexFilename,
                                       const TRelation_settings32& aSettings, int32_t signature)
    : TCVYoungerSister(
          APatrao, AMainList, &rt::MakeRowOf<TRelationshipEntry>,
          rt::TListIdentity{rt::TGridKind{kRelationshipsGridKind}, rt::TListKind{kRelationshipsListType},
                            rt::TListSignature{signature}}),
      TheIndexHandler(anIndexHandler),
      fSourceIndexFilename(aSourceIndexFilename),
      fSettings(aSettings) {
  // Columns and sort defaults are set at construction; the last sort settings start equal to the
  // defaults.
  SetColumns(StandardColumns());
  SetCompareFunct(0);
  SetSortSettingsToDefault(true);
  LastSortSettings = SortSettings;
}

TRelationshipsList::~TRelationshipsList() { Clear(); }

TMutualInfo_recFeb2016 TRelationshipsList::MIData(int32_t index) const {
  // A missing row gives an all-zero record.
  const TRelationshipEntry* r = Row(index);
  return r ? r->data : TMutualInfo_recFeb2016{};
}

// The columns of a relationships list: a row number and word 1, then the
// columns the host adds and names, each a value of the pair
// (GetAValueAsSingle): the counts (2, 4 to 7), word 2 (3), the measures (8 to
// 18, with decimals) and the set (19). Each sorts on a kind of its own.
const rt::TColumnTable& TRelationshipsList::StandardColumns() {
  using L = TRelationshipsList;
  using R = TRelationshipEntry;
  // Built once on first call and shared by every list.
  static const platform::Lasting<rt::TColumnTable> table([] {
    rt::TColumnTable t{
        {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
        {u"Word", rt::hkText, 0, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
           // Word columns sort through the list's CompareTexts rather than by raw code units.
           return l.CompareTexts(a.word1, b.word1);
         }),
         nullptr, nullptr, rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->word1; })},
    };
    // The sort kind of each column from 2 on.
    static const int32_t kKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 14};
    for (int32_t col = 2; col <= kRelationshipsSetColumn; ++col) {
      // kKinds is indexed from column 2; columns 15 to 18 take kinds 15 to 18, and the set column
      // takes kind 14.
      const int32_t kind = kKinds[col - 2];
      if (col == kRelationshipsWord2Column) {
        t.AddPastHeadings({u"", rt::hkText, kind, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                             return l.CompareTexts(a.word2, b.word2);
                           }),
                           nullptr, nullptr,
                           rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.Row(row)->word2; })});
      } else if (col == kRelationshipsSetColumn) {
        t.AddPastHeadings({u"", rt::hkSet, kind, rt::CategoryOrder()});
      } else {
        t.AddPastHeadings({u"", rt::hkNumber, kind,
                           rt::RowOrder<L, R>([col](const L&, const R& a, const R& b) {
                             return CompareNumbers(a.GetAValueAsSingle(col), b.GetAValueAsSingle(col));
                           }),
                           nullptr, rt::NumberCell<L>([col](L& l, int32_t row, int32_t) {
                             // A missing row shows a default cell; columns 8 and up are marked
                             // kind 1, which the column comment ties to decimals.
                             rt::TNumberDisplayAndSinglesRec n;
                             if (const R* r = l.Row(row)) {
                               n.value = n.shown = r->GetAValueAsSingle(col);
                               if (col >= 8) n.kind = 1;
                             }
                             return n;
                           })});
      }
    }
    t.Beyond({u"", rt::hkText, 0});
    return t;
  }());
  return *table;
}

// Only 2 is kept; every other value becomes 0.
void TRelationshipsList::SetCompareFunct(int32_t aSort) { single_compare_ = aSort == 2 ? 2 : 0; }

void TRelationshipsList::SetSortSettingsToDefault(bool clearing) {
  TCVYoungerSister::SetSortSettingsToDefault(clearing);
  // Three sort levels, with the same keys ResortDefault sets.
  Set1Sort(0, 1, 0);
  Set1Sort(1, 8, 0);
  Set1Sort(2, 5, 0);
}

void TRelationshipsList::ResortDefault() {
  Set1Sort(0, 1, 0);
  Set1Sort(1, 8, 0);
  Set1Sort(2, 5, 0);
  // Sorts the whole list; with no rows the range is 0 to -1.
  DoASort(-1, 0, EntryCount() - 1);
}

void TRelationshipsList::CompleteResort(uint32_t newLCID, int32_t ATrueCol) {
  // The locale id is set on holder and list before sorting, so the sort runs under the new id.
  if (Patrao) Patrao->SetLCID(newLCID);
  SetLCID(newLCID);
  DoASort(ATrueCol, 0, EntryCount() - 1);
}

std::vector<std::u16string> TRelationshipsList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVYoungerSister::DetailsOfCurrentSettings();
  // Whole numbers print with no decimals, others with three; e.g. 2.5 prints as 3 or as 2.500.
  auto num = [](double v, bool whole) {
    char buf[64];
    std::snprintf(buf, sizeof buf, whole ? "%.0f" : "%.3f", v);
    return std::u16string(buf, buf + std::strlen(buf));
  };
  auto yes_no = [](uint8_t b) { return std::u16string(b ? u"True" : u"False"); };
  const TRelation_settings32& s = fSettings;
  lines.push_back(u"Numbers removed: " + yes_no(s.omit_hash));
  lines.push_back(u"Minimum frequency: " + num(s.min_joint_freq, true));
  lines.push_back(u"Minimum texts: " + num(s.min_texts, true));
  // The working percent is shown only when an index handler is attached.
  if (TheIndexHandler)
    lines.push_back(
        u"Maximum percent: " +
        num(GetIndexSetting<float>(TheIndexHandler->IndexSettings, index_settings::kWorkingPercent), false));
  if (s.omit_same) lines.push_back(u"Omitting pairs of the same word");
  lines.push_back(s.left_and_right ? u"To the left and right" : u"Only to the right");
  lines.push_back(u"Numbers included: " + yes_no(s.omit_hash));
  if (s.both_ways) lines.push_back(u"Both ways");
  static const char16_t* const kStopAt[] = {u"never",     u"punctuation", u"sentence",
                                            u"paragraph", u"heading",     u"section"};
  // Stop levels above 5 print as never, as StoppingMarks treats them.
  lines.push_back(std::u16string(u"Stop at: ") + (s.stop_at <= 5 ? kStopAt[s.stop_at] : u"never"));
  for (int32_t i = 0; i < kRelationshipMeasures; ++i)
    lines.push_back(rt::RelationshipAsString(i) + u" strength: " + num(s.min_strength[i], false));
  return lines;
}

std::u16string TRelationshipsList::GetStatusbarDataAsString(int32_t row) {
  const TRelationshipEntry* r = Row(row);
  if (!r) return {};
  auto num = [](int64_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  };
  // Example: dog (120), bark, (40), joint = 15. (6 texts).
  return r->word1 + u" (" + num(r->data.freq1) + u"), " + r->word2 + u", (" + num(r->data.freq2) +
         u"), joint = " + num(r->data.joint_freq) + u". (" + num(r->data.n_texts) + u" texts)";
}

rt::Status TRelationshipsList::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TRelationshipsList::SaveToStream", [&]() -> rt::Status {
    // Raises the version to at least kRelationshipsListVersion, because row ReadFromStream rejects
    // rows of lists below it.
    if (GetVersionNumber() < kRelationshipsListVersion) SetVersionNumber(kRelationshipsListVersion);
    if (!s.WriteValue(kRelationshipsStreamMagic) || !rt::WriteAString(s, fSourceIndexFilename, true))
      return rt::Status::IOError("writing the source index name failed");
    return TCVYoungerSister::SaveToStream(s);
  });
}

rt::Status TRelationshipsList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TRelationshipsList::ReadFromStream", [&]() -> rt::Status {
    const int64_t start = s.Position();
    uint8_t head[4];
    if (!s.ReadExact(head, 4)) return rt::Status::Corruption("source index name cut short");
    std::u16string name;
    // Bytes 2 and 3 being ':' or '\\' then '\\' mark a length byte followed by a path such as
    // C:\... or a name starting with two backslashes.
    if ((head[2] == ':' || head[2] == '\\') && head[3] == '\\') {
      // An old short string: a length byte and that many 8-bit characters.
      if (!s.Seek(start + 1)) return rt::Status::Corruption("source index name cut short or damaged");
      std::string bytes(head[0], '\0');
      if (!s.ReadExact(bytes.data(), bytes.size()))
        return rt::Status::Corruption("source index name cut short or damaged");
      // The 8-bit bytes are rewrapped behind a 32-bit length so that ReadAString can decode them
      // as non-Unicode text.
      platform::MemoryStream m;
      const int32_t n = static_cast<int32_t>(bytes.size());
      m.WriteValue(n);
      m.WriteExact(bytes.data(), bytes.size());
      m.Seek(0);
      if (!rt::ReadAString(m, name, false))
        return rt::Status::Corruption("source index name cut short or damaged");
    } else if (head[2] != 0 || head[3] != 0) {
      uint32_t magic;
      std::memcpy(&magic, head, 4);
      if (magic != kRelationshipsStreamMagic) return rt::Status::Corruption("list stream marker missing");
      if (!rt::ReadAString(s, name, true))
        return rt::Status::Corruption("source index name cut short or damaged");
    } else {
      // Both bytes zero: the name is read from the start as a Unicode string without a marker.
      if (!s.Seek(start) || !rt::ReadAString(s, name, true))
        return rt::Status::Corruption("source index name cut short or damaged");
    }
    if (rt::Status st = TCVYoungerSister::ReadFromStream(s); !st.ok()) return st;
    // The name is kept only once the base list has been read without error.
    fSourceIndexFilename = std::move(name);
    return rt::Status::OK();
  });
}

// ---------------------------------------------------------------------------
TRelationshipsPass::TRelationshipsPass(TIndexHandler& index, TRelationshipsList& list,
                                       const TRelation_settings32& settings)
    : index_(index), list_(list), settings_(settings) {
  // A span of zero or less falls back to 5 tokens.
  span_ = settings_.span > 0 ? settings_.span : 5;
}

bool TRelationshipsPass::StopsAt(uint32_t type_with_marker) const {
  return (type_with_marker & StoppingMarks(settings_.stop_at)) != 0;
}

bool TRelationshipsPass::Omitted(uint32_t t, uint32_t base) const {
  // omit_same drops the base type itself; omit_hash drops types whose word holds '#', as flagged
  // in hash_types_.
  if (settings_.omit_same && t == base) return true;
  return settings_.omit_hash && t < hash_types_.size() && hash_types_[t];
}

// Returns the next occurrence's token place from the current token's link, or -1 when the read
// fails or the link is unsound.
int32_t TRelationshipsPass::OccurrenceStep(int64_t a, TIndexCollocatesPairedTree& tree) {
  rt::MyYieldProcess();
  const TTokenFileStream* tokens = index_.TokenFileStream();
  const int64_t count = tokens->Count();
  TTokensFileRec rec{};
  if (!tokens->ReadTokenRec(a, rec)) return -1;
  const uint32_t base = tree.base_word_type_number;
  if (settings_.left_and_right) {
    // Left: from the token before a backwards, until a token that ends a unit.
    for (int32_t g = 1; g <= span_ && a - g >= 0; ++g) {
      TTokensFileRec left{};
      // A left token that ends a unit belongs to the previous unit, so it is neither paired nor
      // passed.
      if (!tokens->ReadTokenRec(a - g, left) || StopsAt(left.word_type_number)) break;
      const uint32_t t = TypeRecWithoutTextMarker(left.word_type_number);
      if (!Omitted(t, base)) tree.Pair(t, left.file_number, g, span_);
    }
  }
  // Right: while no token from a on ends a unit; the end of the index ends it too.
  uint32_t previous = rec.word_type_number;
  for (int32_t g = 1; g <= span_ && a + g < count; ++g) {
    // The token before each right step is tested: if the base token ends a unit, nothing to its
    // right is paired. A right token that ends a unit is still paired, and the walk stops after
    // it.
    if (StopsAt(previous)) break;
    TTokensFileRec right{};
    if (!tokens->ReadTokenRec(a + g, right)) break;
    const uint32_t t = TypeRecWithoutTextMarker(right.word_type_number);
    if (!Omitted(t, base)) tree.Pair(t, right.file_number, g, span_);
    previous = right.word_type_number;
  }
  return tokens->LinkIsSound(a, rec.next_known_token) ? rec.next_known_token : -1;
}

bool TRelationshipsPass::ComputeMIAssociation() {
  RelationshipsComputed = false;
  stoplist_MI_words_found = 0;
  rt::ClearStopStateAtRunStart();
  list_.Clear();
  // Without a token stream or reloaded types the pass fails with the list already cleared.
  if (!index_.TokenFileStream() || !index_.ReloadTypesForReading()) return false;
  total_tokens_ = index_.TokenFileStream()->Count();
  types_.clear();
  hash_types_.clear();
  std::vector<const TIndexTypeRec*> bases;
  const float working_percent = GetIndexSetting<float>(index_.IndexSettings, index_settings::kWorkingPercent);
  const int32_t least_freq =
      std::max(1, GetIndexSetting<int32_t>(index_.IndexSettings, index_settings::kLeastClusterFreq));
  // types_ and hash_types_ are indexed by the masked type number and grow to the largest number
  // seen; gaps hold null and false.
  index_.TypeIndexTree->Traverse([&](const TIndexTypeRec& r) {
    const uint32_t t = r.rec.word_type_num & kTypeNumberMask;
    if (t >= types_.size()) {
      types_.resize(static_cast<size_t>(t) + 1, nullptr);
      hash_types_.resize(static_cast<size_t>(t) + 1, false);
    }
    types_[t] = &r;
    const bool hash = r.w.find(u'#') != std::u16string::npos;
    hash_types_[t] = hash;
    if (r.rec.freq <= 0 || (settings_.omit_hash && hash)) return;
    // Example: with 10000 tokens, a type of frequency 250 has a share of 2.5 percent and is
    // skipped as a base when the working percent is 2.
    const double share = total_tokens_ > 0 ? r.rec.freq * 100.0 / static_cast<double>(total_tokens_) : 0.0;
    if (r.rec.freq >= least_freq && share <= working_percent) bases.push_back(&r);
  });
  const TTokenFileStream* tokens = index_.TokenFileStream();
  for (const TIndexTypeRec* p : bases) {
    if (rt::StopRequested()) break;
    const uint32_t base = p->rec.word_type_num & kTypeNumberMask;
    TIndexCollocatesPairedTree tree(settings_.min_joint_freq, p->rec.freq, base,
                                    [this](uint32_t b, int32_t f, const TIndexCollocatesPairedRec& info) {
                                      MIIndexCollocateInfoAddToMIList(b, f, info);
                                    });
    // The walk follows next_known_token links until one gives -1, a stop is requested or the
    // frequency bound on the loop is met.
    int32_t c = p->rec.first_token_place;
    if (c >= 0 && c < tokens->Count()) c = OccurrenceStep(c, tree);
    for (int32_t r = 0; r < p->rec.freq && c >= 0 && !rt::StopRequested(); ++r) c = OccurrenceStep(c, tree);
    // Hands on the pairs gathered for this base; those passing min_joint_freq reach
    // MIIndexCollocateInfoAddToMIList through the callback.
    tree.Traverse();
  }
  // A stopped run returns false with whatever rows were already added, and RelationshipsComputed
  // stays false.
  if (rt::StopRequested()) return false;
  if (list_.EntryCount() > 0) {
    list_.ResortDefault();
    // These keys replace the default ones before the final sort, so they decide the order the list
    // is left in.
    list_.Set1Sort(0, 0, 0);
    list_.Set1Sort(1, 7, 0);
    list_.Set1Sort(2, 4, 0);
    list_.DoASort(-1, 0, list_.EntryCount() - 1);
    list_.ListModifications |= rt::ModBit(rt::lmMatched);
  }
  RelationshipsComputed = true;
  return true;
}

bool TRelationshipsPass::ComputeRelationshipValues(TMutualInfo_recFeb2016& rec) const {
  bool any = false, all = true;
  // The span, clamped to 0..65535, is passed as both horizons of every measure.
  const uint16_t horizon = static_cast<uint16_t>(std::clamp(span_, 0, 0xFFFF));
  for (int32_t i = 0; i < kRelationshipMeasures; ++i) {
    rec.measures[i] = static_cast<float>(rt::RelationshipComputation(
        i, rec.joint_freq, rec.freq1, rec.freq2, static_cast<double>(total_tokens_), horizon, horizon));
    const bool reaches = rec.measures[i] >= settings_.min_strength[i];
    any = any || reaches;
    all = all && reaches;
  }
  // Example: if only measure 0 reaches its minimum, the pair passes when one measure suffices and
  // fails otherwise.
  return settings_.one_measure_suffices ? any : all;
}

void TRelationshipsPass::MIIndexCollocateInfoAddToMIList(uint32_t base_word_number, int32_t base_freq,
                                                         const TIndexCollocatesPairedRec& info) {
  rt::MyYieldProcess();
  // OnCollocate sees every pair before any filtering.
  if (OnCollocate) OnCollocate(base_word_number, info);
  const uint32_t t2 = info.word_type_number;
  if (t2 >= types_.size() || !types_[t2] || base_word_number >= types_.size() || !types_[base_word_number])
    return;
  const TIndexTypeRec& second = *types_[t2];
  const TIndexTypeRec& first = *types_[base_word_number];
  TMutualInfo_recFeb2016 rec{};
  int32_t best = 0;
  // The distance is the gap with the highest count; with the strict test a tie keeps the smaller
  // gap, e.g. gaps {0,2,5,5} give 2.
  for (size_t g = 1; g < info.gaps.size(); ++g)
    if (info.gaps[g] > best) {
      best = info.gaps[g];
      rec.distance = static_cast<int32_t>(g);
    }
  rec.freq1 = base_freq;
  rec.freq2 = second.rec.freq;
  rec.n_texts = info.n_files;
  if (rec.n_texts < settings_.min_texts || rec.freq2 < settings_.min_freq2) return;
  rec.joint_freq = info.joint_freq_over_span;
  // stoplist_use 1 tests word 1, 2 tests word 2 and 3 tests both; a stoplisted pair is counted,
  // not added.
  if (IsStopWord && settings_.stoplist_use >= 1 && settings_.stoplist_use <= 3) {
    const bool hit = ((settings_.stoplist_use & 1) && IsStopWord(first.w)) ||
                     ((settings_.stoplist_use & 2) && IsStopWord(second.w));
    if (hit) {
      ++stoplist_MI_words_found;
      return;
    }
  }
  if (first.w.empty() || second.w.empty()) return;
  rec.type1 = base_word_number;
  rec.type2 = t2;
  if (!ComputeRelationshipValues(rec)) return;
  if (rt::LoggingSwitch()) {
    auto num = [](int64_t v) {
      const std::string x = std::to_string(v);
      return std::u16string(x.begin(), x.end());
    };
    rt::AddToLogFile(u"WORD " + num(base_word_number) + u": ");
    rt::AddToLogFile(first.w + u" " + second.w + u" freq = " + num(rec.freq1) + u" freq = " + num(rec.freq2) +
                     u" joint = " + num(rec.joint_freq) + u" total tokens = " + num(total_tokens_));
  }
  auto add = [this](const TMutualInfo_recFeb2016& d, const std::u16string& w1, const std::u16string& w2) {
    auto row = std::make_unique<TRelationshipEntry>(&list_, list_.Patrao);
    row->data = d;
    row->word1 = w1;
    row->word2 = w2;
    list_.Add(std::move(row));
  };
  add(rec, first.w, second.w);
  // The mirrored row swaps words, frequencies and types but keeps the distance, texts, joint
  // frequency and the measures computed for the original order.
  if (settings_.both_ways) {
    TMutualInfo_recFeb2016 swapped = rec;
    std::swap(swapped.freq1, swapped.freq2);
    std::swap(swapped.type1, swapped.type2);
    add(swapped, second.w, first.w);
  }
}

}  // namespace cv
