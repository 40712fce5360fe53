/*
 * Holds key-word list rows and the list that owns them. Each row keeps a word with an optional
 * prefix and suffix, notes and a fixed-size numeric record, and writes or reads them in a layout
 * chosen by the list's version number. The list builds one shared column table that gives each
 * column's heading, sort order and cell filler; grid drawing, header sorting and cell values all
 * go through that table and the rows' records. A list is saved as a spare byte, then the base
 * list, then its companion statistics list fKWStats, and is read back in the same order. After
 * reading, the rows are scanned to decide whether the BIC and log-ratio columns have data.
 */
#include "engine/wordlists/keyword_list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/signatures.h"
#include "runtime/statistics.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

const char16_t* const kSortKindNames[kKeyWordSortKinds] = {u"alphabetical",
                                                           u"case sensitive",
                                                           u"reverse alphabetical",
                                                           u"word length",
                                                           u"frequency in current text",
                                                           u"frequency in reference corpus",
                                                           u"log likelihood",
                                                           u"positive keyness",
                                                           u"BIC score",
                                                           u"log ratio",
                                                           u"prefix",
                                                           u"suffix",
                                                           u"texts",
                                                           u"category",
                                                           u"lemmas",
                                                           u"relative entropy"};

using rt::Num;
// Formats v with a printf format into a 64-byte narrow buffer and widens each byte to one
// char16_t, which is right for the ASCII that numeric formats produce; for example 3.14159 with
// the default "%.2f" gives u"3.14".
std::u16string Real(double v, const char* fmt = "%.2f") {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return std::u16string(buf, buf + std::strlen(buf));
}
// Stops at max characters or at the first zero, whichever comes first, so a fixed-size settings
// field with no terminator is never read past its end.
std::u16string Bounded(const char16_t* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return std::u16string(text, n);
}

// Accepts only an optional sign followed by decimal digits. The 11-character limit keeps the
// 64-bit accumulator far from overflow, and the range check comes afterwards: "-2147483648" is
// accepted, "2147483648" is rejected. Empty text, a lone sign or any other character returns false
// and leaves out unchanged.
bool ParseInt32(const std::u16string& text, int32_t& out) {
  if (text.empty() || text.size() > 11) return false;
  size_t i = (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
  if (i >= text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
  }
  if (text[0] == u'-') v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Gives 1 when the first character is classed as upper case and 0 otherwise, with an empty word
// counting as 0; used as the key for the case-sensitive sort.
int64_t FirstIsCapital(const std::u16string& w) {
  return (!w.empty() && (platform::CharType(w[0]) & platform::C1_UPPER) != 0) ? 1 : 0;
}

// The numeric part of a record as stored (first 44 bytes).
void NumericToBytes(const TKeyword_entry_rec& r, uint8_t (&out)[kKeywordNumericBytes]) {
  // Copies the record's bytes as laid out in memory, so the record must start with its numeric
  // fields for this to match what ReadFromStream copies back.
  std::memcpy(out, &r, kKeywordNumericBytes);
}

}  // namespace

// Names are indexed by sort kind; a negative kind or one at or past kKeyWordSortKinds gives an
// empty string.
std::u16string KeyWordSortKindName(int32_t kind) {
  return (kind >= 0 && kind < kKeyWordSortKinds) ? std::u16string(kSortKindNames[kind]) : std::u16string();
}

// ---------------------------------------------------------------------------
TKeyWordEntry::TKeyWordEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

// The row's holder is the parent's Patrao, or null when there is no parent; the row data is moved
// in rather than copied.
std::unique_ptr<TKeyWordEntry> TKeyWordEntry::Create(TKeyWordList* AParent, TKeywordRowData d) {
  auto e = std::make_unique<TKeyWordEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->data = std::move(d);
  return e;
}

// Null when the row's list is not a TKeyWordList; the methods below then fall back to defaults
// (Unicode text, the current stream version, a zero value).
TKeyWordList* TKeyWordEntry::KeyWordList() const { return dynamic_cast<TKeyWordList*>(list_); }

// Clears the base part first, then replaces the whole row data with a default value, so word,
// affixes, notes and numbers are all cleared.
void TKeyWordEntry::ZeroTheDataRec() {
  rt::TCVBaseListObject::ZeroTheDataRec();
  data = TKeywordRowData();
}

// Counts char16_t units of prefix, word and suffix together; the word-length sort compares on
// this.
int32_t TKeyWordEntry::MainWordLength() const {
  return static_cast<int32_t>(data.prefix.size() + data.word.size() + data.suffix.size());
}

std::u16string TKeyWordEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  // The column is taken modulo 128, so column 130 reads the frequency just as column 2 does. Only
  // the word, frequency, texts, reference frequency and category columns are answered here; all
  // others go to the base class.
  switch (AColNum % 128) {
    case 1:
      return data.word;
    case 2:
      return Num(data.rec.freq);
    case 4:
      return Num(data.rec.n_texts);
    case 5:
      return Num(data.rec.ref_freq);
    case 12:
      return GetCategory();
    default:
      return rt::TCVBaseListObject::GetAWordAsString(ARowNum, AColNum);
  }
}

void TKeyWordEntry::SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value) {
  (void)ARowNum;
  int32_t v = 0;
  // Takes the column number as given, without the modulo used when reading. A frequency that does
  // not parse as a 32-bit integer leaves the old frequency in place, and columns other than 1, 2
  // and 12 are ignored.
  switch (AColNum) {
    case 1:
      data.word = Value;
      break;
    case 2:
      if (ParseInt32(Value, v)) data.rec.freq = v;
      break;
    case 12:
      SetCategory(Value);
      break;
    default:
      break;
  }
}

// Only column 1, the key-word column, carries affixes; the same holds for the suffix setter below.
void TKeyWordEntry::SetAPrefixAsString(int32_t ColNum, const std::u16string& Value) {
  if (ColNum == 1) data.prefix = Value;
}
void TKeyWordEntry::SetASuffixAsString(int32_t ColNum, const std::u16string& Value) {
  if (ColNum == 1) data.suffix = Value;
}

float TKeyWordEntry::GetAValueAsSingle(int32_t rownum, int32_t ColNum) {
  TKeyWordList* l = KeyWordList();
  // Reads the shown value of the list's numeric cell, so the value matches what the grid displays;
  // 0 when the row has no key-word list.
  return l ? l->NumericalData(ColNum, rownum).shown : 0.0f;
}

bool TKeyWordEntry::SaveToStream(platform::Stream& s) {
  TKeyWordList* l = KeyWordList();
  // Without a list the strings are written as Unicode.
  const bool unicode = !l || l->IsTextFormatUnicode();
  uint8_t bytes[kKeywordNumericBytes];
  NumericToBytes(data.rec, bytes);
  // Writes the numeric bytes, then the notes, prefix, suffix and word, which is the version 23 and
  // later layout that ReadFromStream expects. The && chain stops at the first failed write and
  // returns false.
  return s.Write(bytes, sizeof bytes) == sizeof bytes && data.notes.SaveToStream(s) &&
         rt::WriteAString(s, data.prefix, unicode) && rt::WriteAString(s, data.suffix, unicode) &&
         rt::WriteAString(s, data.word, unicode);
}

bool TKeyWordEntry::ReadFromStream(platform::Stream& s) {
  TKeyWordList* l = KeyWordList();
  const int32_t version = l ? l->GetVersionNumber() : kKeyWordStreamVersion;
  const bool unicode = !l || l->IsTextFormatUnicode();
  TKeywordRowData d;
  // The buffer is sized for the middle-version record, so no version's read can pass its end.
  uint8_t bytes[kKeywordMidVersionBytes] = {};
  // Version 10 and below stores the old numeric size with only the word after it; versions 11 to
  // 22 store the middle size with prefix, suffix and word; version 23 on adds notes after the full
  // numeric part. For example, version 15 reads kKeywordMidVersionBytes, no notes, then prefix,
  // suffix and word.
  const size_t want = version <= 10   ? kKeywordOldVersionBytes
                      : version <= 22 ? kKeywordMidVersionBytes
                                      : kKeywordNumericBytes;
  if (s.Read(bytes, want) != want) return false;
  // Copies only as many bytes as were read, so with a shorter old record the fields past those
  // bytes keep their default values.
  std::memcpy(&d.rec, bytes, std::min(want, kKeywordNumericBytes));
  if (version >= 23) {
    if (!d.notes.ReadFromStream(s)) return false;
  }
  if (version >= 11) {
    if (!rt::ReadAString(s, d.prefix, unicode) || !rt::ReadAString(s, d.suffix, unicode)) return false;
  }
  if (!rt::ReadAString(s, d.word, unicode)) return false;
  // Older lists had no flag of their own: a negative key word had a negative keyness.
  if (version < 22) d.rec.negative = d.rec.keyness < 0.0f ? 1 : 0;
  // Any nonzero flag becomes 1, so comparisons on negative != 0 and the bytes saved later agree.
  d.rec.negative = d.rec.negative != 0 ? 1 : 0;
  // Padding and the four reference fields are cleared so they never carry whatever the stream
  // held.
  std::memset(d.rec.padding, 0, sizeof d.rec.padding);
  d.rec.notes_ref = d.rec.word_ref = d.rec.prefix_ref = d.rec.suffix_ref = 0;
  data = std::move(d);
  if (l) {
    // Widens the list's range of frequencies seen to include this row. The has-affixes flag is
    // only ever turned on here, never off.
    l->LowestFreqSeen = std::min(l->LowestFreqSeen, data.rec.freq);
    l->HighestFreqSeen = std::max(l->HighestFreqSeen, data.rec.freq);
    if (!l->StoredListInfo.Has(rt::slHasAffixes) && (!data.prefix.empty() || !data.suffix.empty()))
      l->StoredListInfo.Set(rt::slHasAffixes, true);
  }
  return true;
}

// ---------------------------------------------------------------------------
TKeyWordList::TKeyWordList(rt::TCVBaseHolder* APatrao, rt::TCVBaseListObjectClass TheEntriesClass,
                           rt::TListSignature signature, rt::TListKind ListType)
    : TCVEldestSister(APatrao, TheEntriesClass,
                      {rt::TGridKind{kKeyWordGridKind}, rt::TListKind{kKeyWordListType}, signature}) {
  (void)ListType;  // always a key-word list
  // Columns come from the shared static table. The statistics list is made as a file-names list
  // with the statistics grid kind and the current tool's signature; the default sort then set
  // depends on that setup.
  SetColumns(StandardColumns());
  fKWStats = std::make_unique<TCVStatsList>(
      APatrao, rt::TListKind{kFilenamesListType}, rt::TGridKind{kKWStatsGridKind},
      &rt::MakeRowOf<TCVBaseStatsEntry>, rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
  SetSortSettingsToDefault(true);
}

// Releases the statistics list before the base-class destructor runs.
TKeyWordList::~TKeyWordList() { fKWStats.reset(); }

void TKeyWordList::SetHolder(rt::TCVBaseHolder* h) {
  // Used for the list and then for its statistics list. The inner Put empties the slot and returns
  // the row, and the outer Put puts that same row back.
  auto rehome = [h](rt::TCVBaseDataClass& l) {
    l.Patrao = h;
    // Putting a row back into its slot makes it take the list's holder.
    for (int32_t i = 0; i < l.EntryCount(); ++i) l.Put(i, l.Put(i, nullptr));
  };
  rehome(*this);
  if (fKWStats) rehome(*fKWStats);
}

// Null when the slot is empty or holds an object that is not a key-word row.
TKeyWordEntry* TKeyWordList::Row(int32_t i) const { return dynamic_cast<TKeyWordEntry*>(Get(i)); }

// A missing row gives a zero-filled record. The reference fields are zeroed in the copy so callers
// see only numbers.
TKeyword_entry_rec TKeyWordList::KeywordData(int32_t ARow) const {
  const TKeyWordEntry* r = Row(ARow);
  TKeyword_entry_rec rec{};
  if (r) {
    rec = r->data.rec;
    rec.notes_ref = rec.word_ref = rec.prefix_ref = rec.suffix_ref = 0;
  }
  return rec;
}

std::u16string TKeyWordList::GetKeyWordAsString(int32_t n) const {
  // Bounds are checked here; an out-of-range index or a non-key-word row gives an empty string.
  if (n < 0 || n >= EntryCount()) return {};
  const TKeyWordEntry* r = Row(n);
  return r ? r->data.word : std::u16string();
}

std::vector<std::u16string> TKeyWordList::KWSAsStringList() const {
  std::vector<std::u16string> out;
  // Adds one entry per row, empty for missing rows, so vector indices match row indices.
  for (int32_t i = 0; i < EntryCount(); ++i) out.push_back(GetKeyWordAsString(i));
  return out;
}

// Order 0 fills the study-side counts and any other order fills the reference side. Without a
// statistics list nothing changes; without a main word list only the token work is skipped.
void TKeyWordList::GetRunningWordsIntoSettings(TWordlistHolderServices* from, int32_t order,
                                               bool recompute_tokens) {
  if (!from) return;
  TCVStatsList* stats = from->WordlistStats();
  TCVWordList* words = from->MainWordlist();
  if (!stats) return;
  (order == 0 ? KWSettings.study_texts : KWSettings.ref_texts) = stats->EntryCount();
  // A running-word total of exactly 0x7fffffff takes the computed token count from the word list.
  if (stats->Overall_stats.running_words == 0x7fffffff && words)
    KWSettings.computed_tokens = words->ComputedCurrentTokens();
  int32_t tokens = stats->Overall_stats.running_words;
  // When asked, the word list recomputes its tokens and the recomputed total replaces the
  // running-word total.
  if (recompute_tokens && words) {
    words->RecomputeTokens();
    tokens = stats->Overall_stats.recomputed_tokens;
  }
  (order == 0 ? KWSettings.study_tokens : KWSettings.ref_tokens) = tokens;
}

bool TKeyWordList::BasedOnOneTextFile() {
  // Prefers the holder's word-list statistics. Only when the holder offers none does it fall back
  // to the list's own fKWStats, and it returns false when neither exists.
  if (auto* h = dynamic_cast<TWordlistHolderServices*>(Patrao)) {
    const TCVStatsList* s = h->WordlistStats();
    if (s) return s->EntryCount() == 1;
  }
  return fKWStats && fKWStats->EntryCount() == 1;
}

// The columns of a key-word list. Each number column sorts on its own
// value (the percentages on their counts, P on keyness); the lemma column
// shows a head word's forms and the others' number of forms.
const rt::TColumnTable& TKeyWordList::StandardColumns() {
  using L = TKeyWordList;
  using R = TKeyWordEntry;
  using Rec = const TKeyword_entry_rec&;
  using rt::FloatComparison;
  using rt::IntegerComparison;
  // An order on one value of the rows' key-word records.
  auto records = [](int (*order)(Rec a, Rec b)) {
    // Wraps a comparison of two key-word records into a row order that ignores the list.
    return rt::RowOrder<L, R>(
        [order](const L&, const R& a, const R& b) { return order(a.data.rec, b.data.rec); });
  };
  // A number cell of a row (the row number is the base's).
  auto cell = [](void (*fill)(L & l, const R& r, rt::TNumberDisplayAndSinglesRec& n)) {
    // A missing row leaves the number record at its default.
    return rt::NumberCell<L>([fill](L& l, int32_t row, int32_t) {
      rt::TNumberDisplayAndSinglesRec n;
      if (const R* r = l.Row(row)) fill(l, *r, n);
      return n;
    });
  };
  // Kind 2 marks a percentage cell. A total of zero or less shows kKWNotApplicable instead of
  // dividing.
  static constexpr auto percent = [](rt::TNumberDisplayAndSinglesRec& n, double value, double total,
                                     const char16_t* unit, int kind) {
    n.kind = 2;
    n.value = static_cast<float>(value);
    n.total = static_cast<float>(total);
    n.unit = unit;
    n.shown =
        total > 0 ? static_cast<float>(rt::AsPercentOrPPMOfTotal(value, total, kind)) : kKWNotApplicable;
  };
  // The table is built once, on the first call, and shared by every list. The number in each entry
  // lines up with the sort kind names at the top: 4 is frequency in the current text, 13 category,
  // 14 lemmas, and so on.
  static const platform::Lasting<rt::TColumnTable>
      table(rt::
                TColumnTable{
                    {u"N", rt::hkNumber, 0, nullptr, nullptr, rt::RowNumberCell()},
                    {u"Key word", rt::hkText, 0, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                       return l.CompareWords(a, b);
                     }),
                     nullptr, nullptr, rt::TextCell<L>([](L& l, int32_t row, int32_t) {
                       return l.Row(row)->MainWordPlusPrefixAndSuffix();
                     })},
                    {u"Freq.", rt::hkNumber, 4,
                     records([](Rec a, Rec b) { return IntegerComparison(a.freq, b.freq); }), nullptr,
                     cell([](L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.value = n.shown = static_cast<float>(r.data.rec.freq);
                     })},
                    {u"%", rt::hkPercent, 4,
                     records([](Rec a, Rec b) { return IntegerComparison(a.freq, b.freq); }), nullptr,
                     cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       // With text dispersion on, the cell is the share of study texts, always
                       // kind 2. Otherwise it is the share of study tokens in the unit that
                       // DisplayWordsPerMillion picks.
                       if (l.KWSettings.use_text_dispersion != 0)
                         percent(n, r.data.rec.n_texts, l.KWSettings.study_texts, u"texts", 2);
                       else
                         percent(n, r.data.rec.freq, l.KWSettings.study_tokens, u"tokens",
                                 l.DisplayWordsPerMillion());
                     })},
                    {u"Texts", rt::hkNumber, 12,
                     records([](Rec a, Rec b) { return IntegerComparison(a.n_texts, b.n_texts); }), nullptr,
                     cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       // A list built from one text file shows 1 whatever the row's stored text
                       // count.
                       n.value = n.shown =
                           static_cast<float>(l.BasedOnOneTextFile() ? 1 : r.data.rec.n_texts);
                     })},
                    {u"RC. Freq.", rt::hkNumber, 5,
                     records([](Rec a, Rec b) { return IntegerComparison(a.ref_freq, b.ref_freq); }), nullptr,
                     cell([](L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.value = n.shown = static_cast<float>(r.data.rec.ref_freq);
                     })},
                    {u"RC. %", rt::hkPercent, 5,
                     records([](Rec a, Rec b) { return IntegerComparison(a.ref_freq, b.ref_freq); }), nullptr,
                     cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       if (l.KWSettings.use_text_dispersion != 0)
                         percent(n, r.data.rec.ref_n_texts, l.KWSettings.ref_texts, u"texts", 2);
                       else
                         percent(n, r.data.rec.ref_freq, l.KWSettings.ref_tokens, u"tokens",
                                 l.DisplayWordsPerMillion());
                     })},
                    {u"BIC", rt::hkNumber, 8, records([](Rec a, Rec b) {
                       // Each BIC is passed through FloatCorrectedIfBelowZero with its row's
                       // negative flag before the two are compared.
                       return FloatComparison(rt::FloatCorrectedIfBelowZero(a.negative != 0, a.BIC),
                                              rt::FloatCorrectedIfBelowZero(b.negative != 0, b.BIC));
                     }),
                     nullptr, cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.kind = 1;
                       // Shows kKWNotApplicable when the last read found no nonzero BIC in any
                       // row.
                       n.value = n.shown = l.has_BIC_Scores ? r.data.rec.BIC : kKWNotApplicable;
                     })},
                    {u"Keyness", rt::hkNumber, 6,
                     records([](Rec a, Rec b) { return FloatComparison(a.keyness, b.keyness); }), nullptr,
                     cell([](L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.kind = 1;
                       n.value = n.shown = r.data.rec.keyness;
                     })},
                    {u"Log ratio", rt::hkNumber, 9,
                     records([](Rec a, Rec b) { return FloatComparison(a.log_ratio, b.log_ratio); }), nullptr,
                     cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.kind = 1;
                       n.value = n.shown = l.has_LOGR_scores ? r.data.rec.log_ratio : kKWNotApplicable;
                     })},
                    {u"P", rt::hkNumber, 6,
                     records([](Rec a, Rec b) { return FloatComparison(a.keyness, b.keyness); }), nullptr,
                     cell([](L&, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       n.kind = 3;
                       // P is derived from keyness, which is why this column sorts on keyness.
                       n.p_value = rt::PValueOfKeyness(r.data.rec.keyness);
                       n.value = n.shown = static_cast<float>(n.p_value);
                     })},
                    {u"Lemmas", rt::hkText, 14, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
                       return rt::TCVBaseDataClass::CompareLemmas(a, b);
                     }),
                     nullptr, cell([](L& l, const R& r, rt::TNumberDisplayAndSinglesRec& n) {
                       // Total of the joined forms, plus the head word's own frequency unless only
                       // the head word's frequency is wanted; for example forms of 30 and 12 with
                       // a head word of 50 give 92.
                       int64_t f = r.GetTotalJoinedFreq();
                       if (!l.LemmaHeadWordFreqOnly()) f += r.data.rec.freq;
                       n.value = n.shown = static_cast<float>(f);
                     }),
                     rt::TextCell<L>([](L& l, int32_t row, int32_t) { return l.LemmaForms(row); })},
                    {u"Set", rt::hkSet, 13, rt::CategoryOrder()},
                }
                    .Beyond({u"", rt::hkText, 0})
                    .AlsoSorts({u"", rt::hkText, 1, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
                                  // Compares 1 for a capital first letter against 0, so
                                  // capitalised and lower-case words sort as two groups.
                                  return IntegerComparison(FirstIsCapital(a.MainWordOnly()),
                                                           FirstIsCapital(b.MainWordOnly()));
                                })})
                    .AlsoSorts(
                        {u"", rt::hkText, 2, rt::RowOrder<L, R>([](const L& l, const R& a, const R& b) {
                           // The const_cast is needed because CompareWordsReverse is not const.
                           return const_cast<L&>(l).CompareWordsReverse(a, b);
                         })})
                    .AlsoSorts({u"", rt::hkText, 3, rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
                                  return IntegerComparison(a.MainWordLength(), b.MainWordLength());
                                })})
                    // Positive key words against negative ones (the host's default column).
                    .AlsoSorts({u"", rt::hkNumber, kKeyWordSignSort, records([](Rec a, Rec b) {
                                  // A keyness of exactly 0 falls in the same group as the
                                  // negatives.
                                  return IntegerComparison(a.keyness > 0.0f ? 1 : 0,
                                                           b.keyness > 0.0f ? 1 : 0);
                                })})
                    .AlsoSorts({u"", rt::hkRelativeEntropy, 15,
                                rt::RowOrder<L, R>([](const L&, const R& a, const R& b) {
                                  return FloatComparison(LemmasRelativeEntropy(&a, 0),
                                                         LemmasRelativeEntropy(&b, 0));
                                })}));
  // All lists share this one table.
  return *table;
}

std::u16string TKeyWordList::LemmaForms(int32_t ARow) {
  const TKeyWordEntry* r = Row(ARow);
  if (!r) return {};
  rt::TStringList lines;
  AddJoinedWordDataToStringlist(ARow, lines);
  // The head word and its frequency go first unless the head word is set to be omitted; three
  // lines give "[1] a [2] b [3] c", with the trailing space trimmed.
  if (!LemmaOmitHeadWordInUse(Taken()))
    lines.insert(lines.begin(), {r->MainWordPlusPrefixAndSuffix(), r->data.rec.freq});
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i)
    text += u"[" + Num(static_cast<int64_t>(i + 1)) + u"] " + lines[i].text + u" ";
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

rt::TNumberDisplayAndSinglesRec TKeyWordList::NumericalDataAndNegative(int32_t ACol, int32_t ARow,
                                                                       bool& negative) {
  const TKeyWordEntry* r = Row(ARow);
  // False when the row is missing.
  negative = r && r->data.rec.negative != 0;
  return NumericalData(ACol, ARow);
}

// Set columns added while the list runs, head words' lemma forms, negative
// key words' mark and the colour of percentages: more than one column's cell.
rt::TDrawGridDataRec TKeyWordList::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                   rt::TGrid_alternatives aGridKind) {
  SetGridKind(aGridKind);
  rt::TDrawGridDataRec rec;
  rec.col = ACurrentCol;
  rec.row = ARow;
  TKeyWordEntry* r = Row(ARow);
  if (!r) {
    rec.dont_draw = true;
    return rec;
  }
  // For the set column and any set column added at run time, the cell shows the row's category in
  // its colour. A text column shows its text, except that a column with a number as well (the
  // lemmas) shows text only for head words.
  const rt::TListColumn* c = Columns().At(ACurrentCol);
  if (ACurrentCol == kKeyWordSetColumn || GridHeadings().IsASetColumn(ACurrentCol)) {
    rec.text = r->GetCategory();
    rec.colour = r->GetCategoryColour();
  } else if (c && c->text && (!c->number || r->GetHasJoined())) {
    // A column with a number too (the lemmas) shows its text for head words.
    rec.text = c->text(*this, ARow, ACurrentCol);
  } else {
    rec.is_numeric = true;
    if (r->GetHasJoined()) {
      // A head word with its lemma forms: its texts and lemma counts stand
      // only when they are known for the forms joined; no negative mark.
      rec.number = NumericalData(ACurrentCol, ARow);
      // Counts are known while ListBusy is 3 or when stored info says the list is not lemmatised
      // or its text counts were checked. Columns 4 and 11 are the Texts and Lemmas columns.
      const bool counts_known = ListBusy == 3 || StoredListInfo.NotLemmatisedOrNTextsChecked();
      if ((ACurrentCol == 4 || ACurrentCol == 11) && !counts_known)
        rec.number.value = rec.number.shown = kKWNotApplicable;
    } else {
      bool negative = false;
      rec.number = NumericalDataAndNegative(ACurrentCol, ARow, negative);
      // A negative key word's unit gets a leading minus, so "tokens" becomes "-tokens".
      rec.number.unit = negative ? u"-" + rec.number.unit : rec.number.unit;
    }
    // Only percentage cells with a value are coloured, using the shown value rounded to the
    // nearest whole number, so 12.6 uses colour step 13.
    if (rec.number.kind == 2 && rec.number.shown != kKWNotApplicable && ColoursPercentages())
      rec.colour =
          static_cast<uint32_t>(PercentageColour(static_cast<uint32_t>(std::lround(rec.number.shown))));
  }
  return rec;
}

// The host's default column sorts positive key words from negative ones; set
// columns added while the list runs sort on sets; the word column sorts as
// the word-sort setting asks.
int32_t TKeyWordList::HeaderColumnToSortNeeded(int32_t sort_level, int32_t ATrueCol) {
  // The default main column is checked first, so it sorts by sign even if it is also a set column.
  if (ATrueCol == DefaultMainSortColumn) return kKeyWordSignSort;
  if (ATrueCol == kKeyWordSetColumn || GridHeadings().IsASetColumn(ATrueCol)) return 13;
  if (ATrueCol == 1) {
    // Word-sort setting 1 maps to sort kind 2 (reverse alphabetical), 2 maps to 3 (word length),
    // and 3 maps to 1 (case sensitive); any other value takes the base mapping.
    switch (SortSettings.word_sort_kind) {
      case 1:
        return 2;
      case 2:
        return 3;
      case 3:
        return 1;
      default:
        break;
    }
  }
  return TCVEldestSister::HeaderColumnToSortNeeded(sort_level, ATrueCol);
}

bool TKeyWordList::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  const bool r = TCVEldestSister::Set1Sort(level, ColumnPressed, Toggle);
  // After the first level is set to sort kind 0, the main sort is also made alphabetical.
  if (r && level == 0 && SortSettings.levels[0].sort_kind == 0) SetMainSortAlphabetical();
  return r;
}

int TKeyWordList::CompareWords(const rt::TCVBaseListObject& a, const rt::TCVBaseListObject& b) const {
  const bool cs = SortSettings.case_sensitive != 0;
  // Uses the list's locale and the case-sensitive setting.
  int r = rt::CompareListWords(a.MainWordOnly(), b.MainWordOnly(), LCID(), cs);
  if (r != 0) {
    // A descending first level with reversed word order: words keep ascending.
    if (SortSettings.reverse_word_order && !GetSortAscending(0)) return -r;
    return r;
  }
  // Ties on the main word are broken by the prefix and then the suffix, each only when
  // CanCompareAffix allows it; rows still tied compare equal.
  if (CanCompareAffix(0)) r = rt::CompareListWords(a.MainWordPrefix(), b.MainWordPrefix(), LCID(), cs);
  if (r == 0 && CanCompareAffix(2))
    r = rt::CompareListWords(a.MainWordSuffix(), b.MainWordSuffix(), LCID(), cs);
  return r;
}

void TKeyWordList::SetSortSettingsToDefault(bool clearing) {
  TCVEldestSister::SetSortSettingsToDefault(clearing);
  // Presses column 7, the BIC column in StandardColumns' order, as the first sort level.
  Set1Sort(0, 7, 0);
}

void TKeyWordList::SetSortAlphAscending() {
  // Resets without clearing, then sorts on the main word alphabetically and toggles the direction
  // until it ascends.
  TCVEldestSister::SetSortSettingsToDefault(false);
  Set1Sort(0, MainWordColumn(), 0);
  SetMainSortAlphabetical();
  ToggleMainSortAscendsUntilAscending();
}

void TKeyWordList::Remove(int32_t index) { TCVEldestSister::Remove(index); }

int32_t TKeyWordList::Find_Word(const std::u16string& w) {
  // Each lookup resets the search comparison to an empty value before the base search runs.
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w);
}

int32_t TKeyWordList::Find_Word(const std::u16string& w, const std::u16string& prefix,
                                const std::u16string& suffix) {
  SetSearchComparison({});
  return TCVEldestSister::Find_Word(w, prefix, suffix);
}

rt::TCloudDatum TKeyWordList::GetNextCloudDatum() {
  rt::TCloudDatum d;
  // Past the end an empty datum is returned, but the cursor still advances. Frequency is the
  // keyness rounded, so 12.5 gives 13 and a negative key word gives a negative number; index
  // counts from 1.
  if (cloud_cursor_ >= 0 && cloud_cursor_ < EntryCount()) {
    if (const TKeyWordEntry* r = Row(cloud_cursor_)) {
      d.word = r->data.word;
      d.frequency = static_cast<int32_t>(std::lround(r->data.rec.keyness));
      d.index = cloud_cursor_ + 1;
    }
  }
  ++cloud_cursor_;
  return d;
}

void TKeyWordList::AddJoinedWordDataToStringlist(int32_t ARow, rt::TStringList& aList) {
  // The base class's lines come first, then one line per joined form with that form's frequency.
  TCVEldestSister::AddJoinedWordDataToStringlist(ARow, aList);
  const rt::TCVBaseListObject* r = Get(ARow);
  if (!r) return;
  for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
    aList.push_back({j->MainWordPlusPrefixAndSuffix(), j->MainWordFrequency()});
}

// After the base lines, adds one line for each head word, such as "go -> went,gone", with a count
// of 0. Rows without joined forms add nothing.
bool TKeyWordList::LemmaListFromThisList(rt::TStringList& out) {
  const bool ok = TCVEldestSister::LemmaListFromThisList(out);
  for (int32_t i = 0; i < EntryCount(); ++i) {
    // Yields once per row so a long list does not hold up the process.
    rt::MyYieldProcess();
    const TKeyWordEntry* r = Row(i);
    if (!r || !r->GetHasJoined()) continue;
    std::u16string line = r->MainWordPlusPrefixAndSuffix() + u" -> ";
    bool first = true;
    for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails()) {
      if (!first) line += u",";
      line += j->MainWordPlusPrefixAndSuffix();
      first = false;
    }
    out.push_back({line, 0});
  }
  return ok;
}

std::u16string TKeyWordList::CheckedPPMFormatHeading(int32_t column_kind, const rt::TGridHeading& datum) {
  // Only column kinds 3 and 6, the two percentage columns, get the relative-frequency unit in
  // their heading; other headings are returned unchanged.
  if (column_kind != 3 && column_kind != 6) return datum.caption;
  return WithRelativeFrequencyUnit(datum.caption, DisplayWordsPerMillion());
}

std::vector<std::u16string> TKeyWordList::DetailsOfCurrentSettings() {
  std::vector<std::u16string> lines = TCVEldestSister::DetailsOfCurrentSettings();
  const keelbox::TCV_keywords_settings_type32& k = KWSettings;
  // Bounded keeps each fixed-size settings field within its declared length.
  lines.push_back(u"source file: " + Bounded(k.source_filename, keelbox::kPathLen));
  lines.push_back(u"study word list = " + Bounded(k.study_wordlist, keelbox::kStudyWordlistLen));
  lines.push_back(u"reference corpus = " + Bounded(k.reference_corpus, keelbox::kPathLen));
  // All three procedure lines are added whatever the settings.
  lines.push_back(u"procedure = log likelihood");
  lines.push_back(u"procedure = BIC score");
  lines.push_back(u"procedure = log ratio");
  lines.push_back(u"minimum log ratio: " + Real(k.min_log_ratio));
  lines.push_back(u"minimum BIC: " + Real(k.min_BIC));
  lines.push_back(u"max. p value: " + Real(k.max_p, "%g"));
  if (k.use_text_dispersion) {
    lines.push_back(u"procedure = text dispersion");
    lines.push_back(u"minimum texts: " + Num(k.min_freq));
  } else {
    lines.push_back(u"minimum frequency: " + Num(k.min_freq));
  }
  lines.push_back(u"maximum wanted: " + Num(k.max_wanted));
  lines.push_back(std::u16string(u"negative key words excluded: ") +
                  (k.exclude_negative ? u"True" : u"False"));
  if (!k.several_study_texts)
    lines.push_back(u"percent of words found in reference: " + Num(k.percent_found) +
                    (k.percent_found < 50 ? u"***!" : u""));
  // When fewer rows remain than were found, the report gives how many were removed and the
  // smallest BIC among the rows left; with no rows, the starting value 2147483648 is shown.
  if (n_actually_obtained == EntryCount()) {
    lines.push_back(u"key words found: " + Num(EntryCount()));
  } else {
    double smallest = 2147483648.0;
    for (int32_t i = 0; i < EntryCount(); ++i)
      if (const TKeyWordEntry* r = Row(i)) smallest = std::min<double>(smallest, r->data.rec.BIC);
    lines.push_back(u"preset limits reached: entries " + Num(EntryCount()));
    lines.push_back(u"entries found: " + Num(n_actually_obtained) + u", removed below BIC: " +
                    Num(n_actually_obtained - EntryCount()) + u" (" + Real(smallest) + u")");
  }
  return lines;
}

int64_t TKeyWordList::MinRowStreamBytes() const {
  const int32_t v = GetVersionNumber();
  // Numbers, then three (or one) empty strings, and the notes count.
  if (v <= 10) return kKeywordOldVersionBytes + 4;
  if (v <= 22) return kKeywordMidVersionBytes + 12;
  return kKeywordNumericBytes + 4 + 12;
}

rt::Status TKeyWordList::SaveToStream(platform::Stream& s) {
  return rt::ReadGuarded("TKeyWordList::SaveToStream", [&]() -> rt::Status {
    // The version is raised to at least the current stream version and never lowered.
    SetVersionNumber(std::max(kKeyWordStreamVersion, GetVersionNumber()));
    const uint8_t spare = 0;
    // The spare byte comes first; ReadFromStream reads it before anything else.
    if (!s.WriteValue(spare)) return rt::Status::IOError("writing the list's first byte failed");
    if (rt::Status st = TCVEldestSister::SaveToStream(s); !st.ok()) return st;
    if (!fKWStats) return rt::Status::InvalidArgument("no statistics list to save");
    // Without a statistics list, the base list is already written when the error is returned.
    return rt::InPart(fKWStats->SaveToStream(s), "the statistics list");
  });
}

rt::Status TKeyWordList::ReadFromStream(platform::Stream& s) {
  return rt::ReadGuarded("TKeyWordList::ReadFromStream", [&]() -> rt::Status {
    uint8_t spare = 0;
    if (!s.ReadValue(spare)) return rt::Status::Corruption("list stream marker missing");
    if (rt::Status st = TCVEldestSister::ReadFromStream(s); !st.ok()) return st;
    // A list whose own format is Unicode is set to Unicode text format after the base read.
    if (OwnTextFormat() == rt::kTextFormatUnicode) SetTextFormat(rt::kTextFormatUnicode);
    if (!fKWStats) return rt::Status::InvalidArgument("no statistics list to read into");
    if (rt::Status st = fKWStats->ReadFromStream(s); !st.ok()) return rt::InPart(st, "the statistics list");
    // The statistics of the study texts serve here as their file-names list.
    if (fKWStats->ListType() != kFilenamesListType || fKWStats->GridKind() != kKWStatsGridKind)
      fKWStats->ConvertToFilenamesList();
    // Any row with a nonzero BIC or log ratio turns that column on. The missing-fields flag is set
    // when every row has zero texts, which includes a list with no rows.
    bool bic = false, logr = false, all_without_texts = true;
    for (int32_t i = 0; i < EntryCount(); ++i) {
      const TKeyWordEntry* r = Row(i);
      if (!r) continue;
      bic = bic || r->data.rec.BIC != 0.0f;
      logr = logr || r->data.rec.log_ratio != 0.0f;
      all_without_texts = all_without_texts && r->data.rec.n_texts == 0;
    }
    has_BIC_Scores = bic;
    has_LOGR_scores = logr;
    StoredListInfo.Set(rt::slSomeDataFieldsMissing, all_without_texts);
    return rt::Status::OK();
  });
}

}  // namespace cv
