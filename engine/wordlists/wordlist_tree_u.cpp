#include "engine/wordlists/wordlist_tree_u.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

#include "engine/cvm/work_derived.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/byte_divisions.h"
#include "runtime/export_guard.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "runtime/stoppable_sort.h"
#include "runtime/word_scanner.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace cv {
namespace {

constexpr char16_t kNumberWord[] = u"#";

inline bool IsUnitMarker(int32_t m) { return m >= 14 && m <= 21; }

// Byte position in the file of character i of a chunk.
inline int64_t ChunkCharByte(const TBufferProcessor* positions, int64_t start_of_buffer, bool is_unicode,
                             int64_t i) {
  return positions ? positions->BytePositionOfCharacter(i) : start_of_buffer + i * (is_unicode ? 2 : 1);
}

// Code-unit order (as std::u16string's compare), skipping equal stretches
// four units at a time.
int CompareUnits(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

using TChangeWordW = const char16_t* (*)(const char16_t* word, uint32_t lcid, int32_t unicode_flag);
using TChangeWordA = const char* (*)(const char* word, uint32_t lcid, int32_t unicode_flag);

}  // namespace

bool TextFormatIsUnicode(uint8_t format) { return format == 3 || format == 4 || format == 8; }

TWordlistRunSettings TWordlistRunSettings::FromStore(const keelbox::TWordlist_settings_rec* taken) {
  TWordlistRunSettings s;
  keelbox::TWordlist_settings_rec ws{};
  if (taken)
    ws = *taken;
  else
    GetWordlistSettings(&ws);
  s.sttr_basis = ws.sttr_basis;
  s.min_texts = ws.min_texts;
  s.max_freq = ws.max_freq;
  s.case_sensitive = ws.case_sensitive != 0;
  s.min_freq = ws.min_freq;
  s.min_length = ws.min_length;
  s.max_length = ws.max_length;
  keelbox::TTextsett_rec32 ts{};
  GetTextSettings(&ts);
  s.max_texts = ts.max_texts;
  s.numbers_included = ts.numbers_included != 0;
  s.tag_treatment = ts.wordlist_tag_treatment;
  s.lcid = ts.lang.LanguageId();
  s.exact_word_length = GetExactWordLength() != 0;
  s.cut_lower_case_words = GetCutLowerCaseWordsFromWordlists() != 0;
  s.use_user_filter = GetUseUserFilter(0) != 0;
  if (const char16_t* f = GetUserDLLFileName()) s.user_filter_file = f;
  s.dispersion_divisions = GetWordListDispersionDivisions();
  return s;
}

// ---------------------------------------------------------------------------
TWordlistParentTree::TWordlistParentTree(TCorvantisholder* AWLH, TCVWordList* AEldestSister,
                                         const TOne_text_stats_rec& AnOverall_Stats)
    : fOverall_Stats(AnOverall_Stats), EldestSister(AEldestSister), WLH(AWLH) {
  if (!AEldestSister) throw std::logic_error("No eldest sister");
  if (AWLH) fLCID = AWLH->GetLCID();
  fOverall_Stats.sttr_count = 0;
}

TWordlistParentTree::~TWordlistParentTree() {
  if (canUserFilter) rt::FreeLibraryRec(user_filter_);
}

// ---------------------------------------------------------------------------
TWordlistTree::TWordlistTree(TCorvantisholder* AWLH, TCVWordList* AEldestSister,
                             const TOne_text_stats_rec& AnOverall_Stats, std::vector<int64_t> AByte_divisions,
                             const TWordlistRunSettings* ASettings)
    : TWordlistParentTree(AWLH, AEldestSister, AnOverall_Stats),
      settings(ASettings ? *ASettings : TWordlistRunSettings::FromStore()) {
  tag_treatment = settings.tag_treatment;
  byte_divisions = std::move(AByte_divisions);
  if (byte_divisions.empty()) byte_divisions.push_back(std::numeric_limits<int64_t>::max());
  wordlist_case_sensitive = settings.case_sensitive;
  if (AWLH) {
    fLCID = AWLH->GetLCID();
    TagHandler = AWLH->TextTagHandler();
    ReplaceTagsWithDescriptions = AWLH->Settings().ReplaceTagsWithDescriptions;
  }
  if (settings.use_user_filter && !settings.user_filter_file.empty() &&
      platform::FileExists(platform::ToUtf8(settings.user_filter_file))) {
    user_filter_ = rt::FindLibraryFunction(settings.user_filter_file, "WordlistChangeWord");
    canUserFilter = user_filter_.library != nullptr && user_filter_.function != nullptr;
  }
  if (!canUserFilter) user_filter_ = rt::TLibraryRec();
  keep_texts_ = canUserFilter;
  ftemp_stats.sttr_basis = settings.sttr_basis;
  fOverall_Stats.sttr_basis = settings.sttr_basis;
  hash_slots_.assign(1024, HashSlot{});
  TWordlistTree::SetTreeInUnicode(false);
  Seed_Tree(settings.lcid);
}

void TWordlistTree::SetTreeInUnicode(bool value) {
  TWordlistParentTree::SetTreeInUnicode(value);
  if (EldestSister) EldestSister->SetUnicode(value);
}

// Keys are held as UTF-16 whatever the texts' format, so conversion only
// records that the tree and its list are now Unicode.
void TWordlistTree::ConvertToUnicode() {
  TWordlistParentTree::ConvertToUnicode();
  temp_codepage = platform::AnsiCodePageOfLCID(fLCID);
}

Wordlist_tree_rec TWordlistTree::NewItem() const {
  Wordlist_tree_rec item;
  item.division_freqs.assign(byte_divisions.size(), 0);
  return item;
}

void TWordlistTree::Seed_Tree(uint32_t TheLCID) {
  for (int i = 0; i < kSeedCount; ++i) {
    const std::u16string seed = GetASeedW(i, TheLCID);
    Wordlist_tree_rec item = ItemOf(seed, seed);
    item.seed = true;
    item.n_files = 0;
    item.f = 0;
    item.file_number = -1;  // never a text: seeds count nothing
    adding_ = false;
    // Not in the hash: no word counted has a suffix, so none ever equals a seed.
    if (Wordlist_tree_rec* added = Add_OnePtr(std::move(item))) StoreTexts(added);
  }
}

int TWordlistTree::CompareItems(const Wordlist_tree_rec& a, const Wordlist_tree_rec& b) const {
  const Wordlist_tree_rec* x = &a;
  const Wordlist_tree_rec* y = &b;
  if (ATextHasTags) {
    const int r = CompareUnits(x->w, y->w);
    if (r != 0) return r;
    if (x->tag_number_1Based != 0 && y->tag_number_1Based != 0 &&
        x->tag_number_1Based != y->tag_number_1Based)
      return x->tag_number_1Based < y->tag_number_1Based ? -1 : 1;
    return 0;
  }
  int r = CompareUnits(x->w, y->w);
  if (r == 0) r = CompareUnits(x->prefixo_or_tag(), y->prefixo_or_tag());
  if (r == 0) r = CompareUnits(x->suffixo(), y->suffixo());
  return r;
}

void TWordlistTree::Do_Found_Match(Wordlist_tree_rec& in_tree, const Wordlist_tree_rec&) {
  if (adding_) FoundMatch(&in_tree);
}

void TWordlistTree::Do_In_Order(Wordlist_tree_rec& item) { MakeRowFrom(&item); }

// Empties the hash without allocating (it may run while an exception
// unwinds): back to 1,024 slots when it has that many.
void TWordlistTree::AfterClear() noexcept {
  if (hash_slots_.size() > 1024) hash_slots_.resize(1024);
  std::fill(hash_slots_.begin(), hash_slots_.end(), HashSlot{});
  hash_count_ = 0;
  if (Count() == 0) texts_.Clear();  // a clear an event stopped leaves items
  std::vector<TKeyedItem>().swap(key_order_);
  key_order_linked_ = kNoKeyOrder;
}

Wordlist_tree_rec TWordlistTree::ItemOf(std::u16string_view w, std::u16string_view prefix) {
  scratch_.assign(w);
  scratch_.append(prefix);
  Wordlist_tree_rec item = NewItem();
  item.w = std::u16string_view(scratch_.data(), w.size());
  item.prefix_length = static_cast<uint32_t>(prefix.size());
  return item;
}

void TWordlistTree::StoreTexts(Wordlist_tree_rec* item) {
  const char16_t* t = texts_.Store(item->w, item->prefixo_or_tag());
  item->w = std::u16string_view(t, item->w.size());
  item->capitals = item->prefix_length == 0 && item->suffixo().empty() && platform::AllCapitals(item->w);
}

// ---- hash table in front of the tree ----
namespace {

// Mixes a text into h four units at a time (one multiplication per block
// rather than one per unit); the length goes in first, so that the word and
// the prefix cannot trade units and still hash alike.
uint64_t MixUnits(uint64_t h, std::u16string_view s) {
  const char16_t* p = s.data();
  size_t n = s.size();
  h = (h ^ n) * 0x9E3779B97F4A7C15ull;
  for (; n >= 4; n -= 4, p += 4) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (16 * i);
  h = (h ^ v) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Equal texts, compared four units at a time (words are short: a library
// call costs more than the comparison).
inline bool SameUnits(std::u16string_view a, std::u16string_view b) {
  size_t n = b.size();
  if (a.size() != n) return false;
  const char16_t* p = a.data();
  const char16_t* q = b.data();
  for (; n >= 4; n -= 4, p += 4, q += 4) {
    uint64_t x, y;
    std::memcpy(&x, p, 8);
    std::memcpy(&y, q, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n)
    if (*p++ != *q++) return false;
  return true;
}

}  // namespace

uint64_t TWordlistTree::HashKey(std::u16string_view w, std::u16string_view prefix) {
  const uint64_t h = MixUnits(MixUnits(1469598103934665603ull, w), prefix);
  return h ^ (h >> 31);
}

inline Wordlist_tree_rec* TWordlistTree::HashFind(std::u16string_view w, std::u16string_view prefix,
                                                  uint64_t h) const {
  const size_t mask = hash_slots_.size() - 1;
  const uint64_t tag = SlotTag(h);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const HashSlot e = hash_slots_[i];
    if (e == 0) return nullptr;
    // Every item in the hash has an empty suffix (seeds are left out).
    if ((e >> kSlotTagShift) == tag) {
      Wordlist_tree_rec* item = SlotItem(e);
      if (SameUnits(item->w, w) && SameUnits(item->prefixo_or_tag(), prefix)) return item;
    }
  }
}

void TWordlistTree::HashInsert(Wordlist_tree_rec* item, uint64_t h) {
  const uint64_t address = reinterpret_cast<uintptr_t>(item);
  if (address >> kSlotTagShift != 0 || address == 0) {
    // Never on the platforms this runs on; the tree search still finds
    // every item, the hash is only a shortcut.
    hash_usable_ = false;
    LinkUnlinked();
    return;
  }
  if ((hash_count_ + 1) * 2 > hash_slots_.size()) HashGrow();
  const size_t mask = hash_slots_.size() - 1;
  size_t i = h & mask;
  while (hash_slots_[i] != 0) i = (i + 1) & mask;
  hash_slots_[i] = SlotTag(h) << kSlotTagShift | address;
  ++hash_count_;
}

void TWordlistTree::HashGrow() {
  // The larger table is filled beside the old one, which it replaces only
  // when whole: a failed allocation, or a yield that throws, leaves the hash
  // as it was. A table of a million slots takes tens of milliseconds, its
  // first touch of fresh memory alone several: the host is called on the way.
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  std::vector<HashSlot> grown;
  rt::ResizeWithYields(grown, hash_slots_.size() * 2, pace);
  const size_t mask = grown.size() - 1;
  // The slots keep only the top of each hash: the rest is the item's key's.
  // Items and texts lie all over memory: each is fetched a few slots ahead.
  constexpr size_t kItemAhead = 16, kTextAhead = 8;
  const std::vector<HashSlot>& old = hash_slots_;
  for (size_t k = 0; k < old.size(); ++k) {
    pace.Step();
    if (k + kItemAhead < old.size() && old[k + kItemAhead] != 0)
      __builtin_prefetch(SlotItem(old[k + kItemAhead]));
    if (k + kTextAhead < old.size() && old[k + kTextAhead] != 0)
      __builtin_prefetch(SlotItem(old[k + kTextAhead])->w.data());
    const HashSlot e = old[k];
    if (e == 0) continue;
    const Wordlist_tree_rec* item = SlotItem(e);
    size_t i = HashKey(item->w, item->prefixo_or_tag()) & mask;
    while (grown[i] != 0) i = (i + 1) & mask;
    grown[i] = e;
  }
  hash_slots_.swap(grown);
}

// The same upper-casing as the buffer processor's, through the language's table.
void TWordlistTree::CapitaliseChunk(char16_t* text, int64_t length) {
  if (length > 0)
    platform::ToUpperChars(text, static_cast<size_t>(length), platform::UpperCaseTableFor(settings.lcid));
}

// ---- counting ----
void TWordlistTree::StartText(int32_t text_number, const std::u16string& file_name) {
  Clearables = TWLTree_rec();
  carried_ = TCarriedToken();
  Clearables.file_number = text_number;
  Clearables.text_start_words = running_words;
  Clearables.sttr_start_words = running_words;
  ftemp_stats = TOne_text_stats_rec();
  ftemp_stats.sttr_basis = settings.sttr_basis;
  ftemp_stats.file_name = file_name;
  ftemp_stats.text_number = text_number;
  ++sttr_block_id_;
  if (IndexHandler) IndexHandler->STTRBlockStartsAt(running_words);
}

void TWordlistTree::SetArrayOfTagsFound(const int32_t (&anArrayOfTagsFound)[8]) {
  std::copy(std::begin(anArrayOfTagsFound), std::end(anArrayOfTagsFound), Arr_OfTextMarkersFound);
}

// Running count, mean and sum of squared deviations (Welford's update).
void TWordlistTree::AddToRunning(TRunningStat& acc, int32_t& count, float& mean, float& ss, double x) {
  if (acc.count != count || acc.shown_mean != mean || acc.shown_ss != ss) acc = {count, mean, ss, mean, ss};
  const double n = acc.count;
  acc.ss += (x - acc.mean) * (x - acc.mean) * n / (n + 1);
  acc.mean += (x - acc.mean) / (n + 1);
  acc.count += 1;
  count = acc.count;
  mean = acc.shown_mean = static_cast<float>(acc.mean);
  ss = acc.shown_ss = static_cast<float>(acc.ss);
}

void TWordlistTree::CloseSTTRChunk() {
  const double x = Clearables.valid_type_token_ratio_types;
  AddToRunning(text_running_[0], ftemp_stats.sttr_count, ftemp_stats.sttr_mean, ftemp_stats.sttr_sd, x);
  AddToRunning(overall_running_[0], fOverall_Stats.sttr_count, fOverall_Stats.sttr_mean,
               fOverall_Stats.sttr_sd, x);
  Clearables.token_counter = 0;
  Clearables.valid_type_token_ratio_types = 0;
  Clearables.sttr_start_words = running_words;
  ++sttr_block_id_;
  if (IndexHandler) IndexHandler->STTRBlockStartsAt(running_words);
}

// A word counted: a type of the current block when it was not yet counted
// in it.
inline void TWordlistTree::CountSTTRToken(Wordlist_tree_rec* item, bool new_type) {
  if (new_type || item->sttr_block != static_cast<int32_t>(sttr_block_id_)) {
    Clearables.valid_type_token_ratio_types += 1;
    item->sttr_block = static_cast<int32_t>(sttr_block_id_);
  }
}

// Every running token (a number, a word too short to count, a word left out
// for want of a tag) is one of its block's tokens. The block closes after
// its last token, whose type it holds: closed before it, that token's type
// would open the next block without being known to be in it, and a repeat
// of it there would count as a second type.
inline void TWordlistTree::EndSTTRToken() {
  Clearables.token_counter += 1;
  if (settings.sttr_basis > 0 && Clearables.token_counter >= settings.sttr_basis) CloseSTTRChunk();
}

void TWordlistTree::UpdateUnitStats(int32_t length, int unit) {
  if (length <= 0) return;
  auto update = [length, unit](TOne_text_stats_rec& s, TRunningStat& acc) {
    TText_stats_rec* r = unit == 1   ? &s.sentences
                         : unit == 2 ? &s.paragraphs
                         : unit == 3 ? &s.headings
                                     : &s.sections;
    AddToRunning(acc, r->count, r->mean, r->sd, length);
  };
  const int k = unit >= 1 && unit <= 3 ? unit : 4;
  update(ftemp_stats, text_running_[k]);
  update(fOverall_Stats, overall_running_[k]);
}

void TWordlistTree::CloseTextUnits() {
  for (int unit : {1, 2, 4})
    if (Clearables.wd_contagems[0] - Clearables.wd_contagems[unit] > 0) CloseUnit(unit);
}

void TWordlistTree::CloseUnit(int unit) {
  int32_t* wd = Clearables.wd_contagems;
  UpdateUnitStats(wd[0] - wd[unit], unit);
  wd[unit] = wd[0];
}

std::u16string TWordlistTree::TagText(uint16_t tag_number, std::u16string_view tag_chars) const {
  if (TagHandler && tag_treatment != 0 && tag_number >= 1 &&
      tag_number <= static_cast<uint16_t>(TagHandler->ArrayOfTagfileTags.size())) {
    const TPointerAnd3Integersrec d = TagHandler->TagToDisplay(tag_number - 1, ReplaceTagsWithDescriptions);
    if (d.text) return std::u16string(d.text, static_cast<size_t>(std::max(d.length, 0)));
  }
  return std::u16string(tag_chars);
}

inline void TWordlistTree::FoundMatch(Wordlist_tree_rec* item) {
  item->f += 1;
  if (division_index_ >= 0 && static_cast<size_t>(division_index_) < item->division_freqs.size())
    item->division_freqs[static_cast<size_t>(division_index_)] += 1;
  if (item->file_number < Clearables.file_number) {
    Clearables.this_files_entries += 1;
    item->file_number = Clearables.file_number;
    item->n_files += 1;
    if (keep_texts_) item->texts->push_back(Clearables.file_number);
  }
  if (counting_sttr_) CountSTTRToken(item, false);
}

inline void TWordlistTree::SetDivisionOf(int64_t position_in_run) {
  Clearables.division_num = 255;
  division_index_ = -1;
  // Positions rise through a text, so the division is found from the last
  // one; the first division whose upper boundary lies above the position.
  if (position_in_run < last_position_) div_cursor_ = rt::CorrectDivision(position_in_run, byte_divisions);
  while (div_cursor_ < byte_divisions.size() && byte_divisions[div_cursor_] <= position_in_run) ++div_cursor_;
  last_position_ = position_in_run;
  const int32_t d = static_cast<int32_t>(div_cursor_);
  if (d >= 0 && d < static_cast<int32_t>(byte_divisions.size())) {
    division_index_ = d;  // the byte only tells the first 255 divisions apart
    Clearables.division_num = static_cast<uint8_t>(std::min(d, 254));
  }
}

// The common case, no tags: a word already counted is found by itself.
inline bool TWordlistTree::CountIfKnown(std::u16string_view word) {
  if (tag_treatment != 0 || !hash_usable_) return false;
  Wordlist_tree_rec* found = HashFind(word, std::u16string_view(), HashKey(word, std::u16string_view()));
  if (!found) return false;
  FoundMatch(found);
  return true;
}

bool TWordlistTree::AddWord(std::u16string_view word, std::u16string_view tag, int64_t position_in_run,
                            int32_t t, int32_t L, uint16_t tag_number) {
  (void)L;
  SetDivisionOf(position_in_run);
  if (CountIfKnown(word)) return false;
  const uint16_t tag_no = tag_treatment == 0 ? 0xFFFF : tag_number;
  std::u16string_view w = word;
  std::u16string prefix_store;
  switch (tag_treatment) {
    case 0:
      break;
    case 1:
      prefix_store = TagText(tag_number, tag);
      break;
    case 2:
      // The tag is counted in place of the word; a word without a tag is
      // counted as itself rather than as an empty word.
      prefix_store = TagText(tag_number, tag);
      break;
    case 3:
      if (t > 0 && tag_number > 0)
        prefix_store = TagText(tag_number, tag);
      else
        return false;
      break;
    default:
      break;
  }
  std::u16string tag_as_word;
  std::u16string_view prefix = prefix_store;
  if (tag_treatment == 2) {
    if (!prefix_store.empty()) {
      tag_as_word = prefix_store;
      w = tag_as_word;
    }
    prefix = std::u16string_view();
  }
  const uint64_t hash = HashKey(w, prefix);
  if (hash_usable_) {
    if (Wordlist_tree_rec* found = HashFind(w, prefix, hash)) {
      FoundMatch(found);
      return false;
    }
  }
  Wordlist_tree_rec item = ItemOf(w, prefix);
  item.tag_number_1Based = tag_no;
  if (division_index_ >= 0 && static_cast<size_t>(division_index_) < item.division_freqs.size())
    item.division_freqs[static_cast<size_t>(division_index_)] = 1;
  item.f = 1;
  item.n_files = 1;
  item.file_number = Clearables.file_number;
  if (keep_texts_) item.texts = std::make_unique<std::vector<int32_t>>(1, Clearables.file_number);
  adding_ = true;
  // While the hash holds every item it has told that the word is new, so the
  // item waits unlinked and the walk into rows sorts all such items once.
  Wordlist_tree_rec* added = hash_usable_ ? AddUnlinked(std::move(item)) : Add_OnePtr(std::move(item));
  adding_ = false;
  if (added) {
    StoreTexts(added);
    Clearables.this_files_entries += 1;
    if (hash_usable_) HashInsert(added, hash);
    if (counting_sttr_) CountSTTRToken(added, true);
  }
  return added != nullptr;
}

// Text markers 14 to 21: a start mark closes the unit before it only when the
// text has no end marks of that unit.
void TWordlistTree::HandleUnitMark(int32_t m) {
  if (!IsUnitMarker(m)) return;
  const int32_t* found = Arr_OfTextMarkersFound;
  // Asked of the reader only where the chunk's counts cannot tell.
  auto none = [this, found](int unit) {
    return found[2 * unit - 1] == 0 && !(TextHoldsUnitEnd && TextHoldsUnitEnd(unit));
  };
  switch (m) {
    case 14:
      if (none(1)) {
        rt::MyYieldProcess();
        if (!Clearables.inside_heading) CloseUnit(1);
      }
      break;
    case 15:
      rt::MyYieldProcess();
      if (!Clearables.inside_heading) CloseUnit(1);
      break;
    case 16:
      if (none(2)) {
        rt::MyYieldProcess();
        CloseUnit(2);
      }
      break;
    case 17:
      CloseUnit(2);
      break;
    case 18:
      Clearables.inside_heading = true;
      if (none(3)) {
        rt::MyYieldProcess();
        CloseUnit(3);
      }
      break;
    case 19:
      Clearables.inside_heading = false;
      CloseUnit(3);
      break;
    case 20:
      if (none(4)) {
        rt::MyYieldProcess();
        CloseUnit(4);
      }
      break;
    case 21:
      CloseUnit(4);
      break;
    default:
      break;
  }
}

bool TWordlistTree::Processed_Buffer(char16_t* buf, const uint16_t* wchar_types, int64_t len_in_characters,
                                     int64_t start_of_buffer, bool is_Unicode,
                                     const TBufferProcessor* positions, bool text_goes_on) {
  const uint16_t* k = wchar_types;
  const int64_t len = len_in_characters;
  int64_t p = 0;
  if (carried_.open) {
    // The token the last chunk ended in goes on over the characters that
    // continue a token here, and ends at the first that does not, as the
    // word scanner ends it.
    int64_t e = 0;
    while (e < len && rt::ScanContinuesToken(k[e])) ++e;
    CarryTokenOn(buf, k, 0, e, start_of_buffer, is_Unicode, positions);
    if (e == len && text_goes_on) {
      fOverall_Stats.types = Count();
      return true;
    }
    const uint16_t c = e < len ? k[e] : 0;
    const int32_t m = (c & rt::kScanMarkerBit) ? c & 0x7FF : 0;
    const bool punct_after = !(c & rt::kScanMarkerBit) && (c & platform::C1_PUNCT);
    p = e + 1;
    if (!CountCarriedToken(m, punct_after, ChunkCharByte(positions, start_of_buffer, is_Unicode, e))) p = len;
  }
  while (p < len) {
    // The next token and the marker that may end it, cut by the word scanner.
    rt::TScannedToken tok;
    rt::ScanToken(k, len, p, tok);
    if (tok.start < 0) {
      HandleUnitMark(tok.marker);
      continue;
    }
    if (text_goes_on && tok.end == len && tok.marker == 0 && !tok.punct_after) {
      // Ended only by the chunk's end: held until it ends.
      carried_ = TCarriedToken();
      carried_.open = true;
      CarryTokenOn(buf, k, tok.start, len, start_of_buffer, is_Unicode, positions);
      break;
    }
    TCountedToken t;
    t.keep_tag_chars = std::u16string_view(buf + tok.start, static_cast<size_t>(tok.core_from - tok.start));
    t.core = buf + tok.core_from;
    t.L = static_cast<int32_t>(tok.core_to - tok.core_from);
    t.held = t.L;
    t.t = tok.tag_chars;
    t.tag_number = tok.tag_number;
    t.digit = tok.digit;
    t.marker = tok.marker;
    t.punct_after = tok.punct_after;
    t.positions = positions;
    t.core_index = tok.core_from;
    t.start_of_buffer = start_of_buffer;
    t.is_unicode = is_Unicode;
    if (!CountToken(t)) break;
  }
  fOverall_Stats.types = Count();
  KeepKeyOrderWhenDue();
  return true;
}

void TWordlistTree::CarryTokenOn(const char16_t* buf, const uint16_t* k, int64_t from, int64_t to,
                                 int64_t start_of_buffer, bool is_Unicode,
                                 const TBufferProcessor* positions) {
  TCarriedToken& c = carried_;
  for (int64_t i = from; i < to; ++i) {
    const uint16_t kind = k[i];
    const bool was_leading = c.leading;
    if (kind & rt::kScanTagBit) {
      if (kind == rt::kScanTagBit) {
        if (c.first_blank < 0) c.first_blank = c.length;
        c.leading = false;
      } else {
        if (c.length == 0) c.tag_number = static_cast<uint16_t>(kind & 0x7FF);
        ++c.t;
        if (c.first_blank < 0) {
          ++c.t_before_blank;
          ++c.trail_tags;
        }
        if (c.leading) ++c.lead_tags;
      }
    } else {
      if ((kind & platform::C1_DEFINED) && (kind & platform::C1_DIGIT)) c.digit = true;
      c.leading = false;
      if (c.first_blank < 0) c.trail_tags = 0;
    }
    // Where the word may start: after the tag characters the token starts
    // with, or after a ">" of a tag written into a word starting with "<".
    const bool all_held = static_cast<int64_t>(c.text.size()) == c.length;
    if (was_leading && !c.leading) {
      c.starts.emplace_back(c.length, ChunkCharByte(positions, start_of_buffer, is_Unicode, i));
      c.tag_in_word = c.first_blank < 0 && buf[i] == u'<';
    } else if (c.tag_in_word && all_held && !c.text.empty() && c.text.back() == u'>') {
      c.starts.emplace_back(c.length, ChunkCharByte(positions, start_of_buffer, is_Unicode, i));
    }
    if (all_held && HoldsMoreOf(c)) c.text.push_back(buf[i]);
    ++c.length;
  }
}

bool TWordlistTree::HoldsMoreOf(const TCarriedToken& c) const {
  if (c.first_blank >= 0) return false;
  if (c.leading || c.tag_in_word) return true;
  if (c.digit && !settings.numbers_included) return false;
  if (settings.max_length > 0 && !settings.exact_word_length)
    return static_cast<int64_t>(c.text.size()) < c.lead_tags + settings.max_length;
  return true;
}

int64_t TWordlistTree::TCarriedToken::ByteOf(int64_t at) const {
  if (at >= length) return end_byte;
  const auto it = std::lower_bound(starts.begin(), starts.end(),
                                   std::pair<int64_t, int64_t>(at, std::numeric_limits<int64_t>::min()));
  if (it != starts.end() && it->first == at) return it->second;
  // Not a place the word starts at: the nearest such before it.
  return it == starts.begin() ? end_byte : std::prev(it)->second;
}

bool TWordlistTree::CountCarriedToken(int32_t marker, bool punct_after, int64_t end_byte) {
  TCarriedToken c = std::move(carried_);
  carried_ = TCarriedToken();
  c.end_byte = end_byte;
  // The word as the word scanner cuts it from the whole token.
  const int64_t cut_end = c.first_blank >= 0 ? c.first_blank : c.length;
  const int64_t core_from = std::min(c.lead_tags, cut_end);
  const int64_t core_to = std::max(core_from, cut_end - c.trail_tags);
  const int64_t held_from = std::min<int64_t>(core_from, static_cast<int64_t>(c.text.size()));
  TCountedToken t;
  t.keep_tag_chars = std::u16string_view(c.text.data(), static_cast<size_t>(held_from));
  t.core = c.text.data() + held_from;
  t.L = static_cast<int32_t>(std::min<int64_t>(core_to - core_from, std::numeric_limits<int32_t>::max()));
  t.held = static_cast<int32_t>(
      std::min<int64_t>(core_to - core_from, static_cast<int64_t>(c.text.size()) - held_from));
  t.t = c.first_blank >= 0 ? c.t_before_blank : c.t;
  t.tag_number = c.tag_number;
  t.digit = c.digit;
  t.marker = marker;
  t.punct_after = punct_after;
  t.carried = &c;
  t.core_index = held_from;
  return CountToken(t);
}

bool TWordlistTree::CountToken(const TCountedToken& tok) {
  int32_t* wd = Clearables.wd_contagems;
  const int32_t m = tok.marker;
  // A mark that ends a word flags it now and closes its unit once the word
  // is counted or dropped, so the unit holds exactly the tokens counted.
  uint8_t flags = tok.punct_after ? kTokenPunctAfter : 0;
  if (m == 15) flags |= kTokenSentenceEnd;
  if (m == 17 || m == 19 || m == 21) flags |= kTokenUnitEnd;
  wd[0] += 1;
  // The word found.
  if (rt::global_panic_state() >= 2) return false;
  const int32_t t = tok.t;
  const uint16_t tag_number = tok.tag_number;
  const bool digit = tok.digit;
  // Keep-list tag characters at either end are not part of the word; only
  // those at its start are its tag (a tag marks what follows it).
  const std::u16string_view keep_tag_chars = tok.keep_tag_chars;
  const int32_t L = tok.L;
  running_words += 1;
  bool is_number = false;
  if (digit && !settings.numbers_included) {
    wd[0] -= 1;
    Clearables.numbers_removed_count += 1;
    is_number = true;
  }
  if (L < settings.min_length) {
    if (!is_number) wd[0] -= 1;
    running_words -= 1;
    EndSTTRToken();
    HandleUnitMark(m);
    return true;
  }
  if (L >= 0 && L <= 50) ftemp_stats.word_lengths[L] += 1;
  std::u16string_view w(tok.core, static_cast<size_t>(std::max(tok.held, 0)));
  std::u16string_view tag = keep_tag_chars;
  int64_t word_start = 0;  // from the word's first character
  // A tag written into the word itself: up to the last ">" of the word.
  if (!is_number && !w.empty() && w[0] == u'<') {
    const size_t gt = w.rfind(u'>');
    if (gt != std::u16string_view::npos) {
      // Linked by the plain key first, as each would have been when added.
      LinkUnlinked();
      ATextHasTags = true;
      has_affixes = true;
      hash_usable_ = false;
      tag = w.substr(0, gt + 1);
      w = w.substr(gt + 1);
      word_start = static_cast<int64_t>(gt) + 1;
    }
  }
  std::u16string cut;
  if (is_number) {
    w = kNumberWord;
  } else if (L > settings.max_length && !settings.exact_word_length && settings.max_length > 0) {
    cut.assign(w.substr(0, static_cast<size_t>(settings.max_length - 1)));
    cut += u'+';
    w = cut;
  }
  if (tag_treatment == 3 && ATextHasTags && (tag.empty() || t == 0)) {
    EndSTTRToken();
    rt::MyYieldProcess();
    HandleUnitMark(m);
    return true;
  }
  const int64_t at = tok.core_index + word_start;
  const int64_t byte_in_file = tok.carried
                                   ? tok.carried->ByteOf(at)
                                   : ChunkCharByte(tok.positions, tok.start_of_buffer, tok.is_unicode, at);
  if (IndexHandler) {
    // The index counts the types of the current STTR block.
    IndexHandler->HandleAWord(Clearables.valid_type_token_ratio_types, w, tag, tag_number, L, t,
                              fOverall_Stats.text_number, byte_in_file, running_words,
                              Clearables.this_files_entries, flags);
  } else {
    counting_sttr_ = true;
    // A word already counted is counted here; AddWord does the rest (and
    // finds the same division again).
    SetDivisionOf(byte_in_file + file_bytes_done);
    if (!CountIfKnown(w)) AddWord(w, tag, byte_in_file + file_bytes_done, t, L, tag_number);
    counting_sttr_ = false;
  }
  EndSTTRToken();
  rt::MyYieldProcess();
  HandleUnitMark(m);
  return true;
}

// ---- the walk into rows ----
CV_CATCHES_THREAD_ENDING const char16_t* TWordlistTree::CallWordlistChangeWord(void* function,
                                                                               const char16_t* word,
                                                                               uint32_t lcid,
                                                                               int32_t unicode_flag) {
  if (!function) return nullptr;
  try {
    return reinterpret_cast<TChangeWordW>(function)(word, lcid, unicode_flag);
  } catch (const rt::TThreadEnding&) {
    throw;  // a thread ended inside the host's code ends here too
  } catch (...) {
    return nullptr;
  }
}

bool TWordlistTree::MakesRow(const Wordlist_tree_rec& item) const {
  if (item.file_number < 0) return false;  // seeds
  return item.f >= settings.min_freq && item.f <= settings.max_freq && item.n_files >= settings.min_texts &&
         item.n_files <= settings.max_texts;
}

CV_CATCHES_THREAD_ENDING void TWordlistTree::MakeRowFrom(Wordlist_tree_rec* item) {
  if (!item || !MakesRow(*item)) return;
  if (rows_straight_from_items_) {
    if (!releasing_items_) {
      rows_from_items_.push_back(item);
      return;
    }
    // The item is freed after this visit: its row takes its word.
    AddItemRow(*item);
    ++made_;
    return;
  }
  std::u16string word(item->w);
  if (canUserFilter) {
    if (EldestSister->IsTextFormatUnicode()) {
      const char16_t* r = CallWordlistChangeWord(user_filter_.function, word.c_str(), fLCID, -1);
      if (!r) return;
      word = r;
    } else {
      std::string bytes;
      platform::Encode(word, rt::SystemCodePage(), bytes);
      const char* r = nullptr;
      try {
        r = reinterpret_cast<TChangeWordA>(user_filter_.function)(bytes.c_str(), fLCID, 0);
      } catch (const rt::TThreadEnding&) {
        throw;  // a thread ended inside the host's code ends here too
      } catch (...) {
        r = nullptr;
      }
      if (!r) return;
      platform::Decode(r, rt::SystemCodePage(), word);
    }
  }
  std::u16string key = word;
  key += u'\0';
  key += item->prefixo_or_tag();
  key += u'\0';
  key += item->suffixo();
  const auto it = pending_index_.find(key);
  if (it != pending_index_.end()) {
    // Same word as a row already made: one row with both counts.
    PendingRow& row = pending_[it->second];
    row.data.freq += item->f;
    for (size_t d = 0; d < row.division_freqs.size() && d < item->division_freqs.size(); ++d)
      row.division_freqs[d] += item->division_freqs[d];
    if (item->texts) row.texts.insert(row.texts.end(), item->texts->begin(), item->texts->end());
    std::sort(row.texts.begin(), row.texts.end());
    row.texts.erase(std::unique(row.texts.begin(), row.texts.end()), row.texts.end());
    row.data.n_files =
        keep_texts_ ? static_cast<int32_t>(row.texts.size()) : std::max(row.data.n_files, item->n_files);
    return;
  }
  PendingRow row;
  row.data.n_files = item->n_files;
  row.data.freq = item->f;
  row.data.word = std::move(word);
  row.data.prefix = item->prefixo_or_tag();
  row.data.suffix = item->suffixo();
  row.division_freqs = item->division_freqs;
  if (item->texts) row.texts = *item->texts;
  row.tag_number = item->tag_number_1Based;
  pending_index_.emplace(std::move(key), pending_.size());
  pending_.push_back(std::move(row));
}

TWordlistTree::TKeyedItem TWordlistTree::KeyedItem(Wordlist_tree_rec* item, size_t number) {
  const std::u16string_view w = item->w;
  uint64_t k[2] = {0, 0};
  for (size_t i = 0; i < 8; ++i) k[i / 4] = k[i / 4] << 16 | (i < w.size() ? w[i] : 0u);
  return TKeyedItem{k[0], k[1], item, number};
}

bool TWordlistTree::SortKeyed(std::vector<TKeyedItem>& keyed, rt::TPacedYield& pace) const {
  // Hundreds of thousands of items take a while to sort: the host gets its
  // yields meanwhile.
  auto less = [this](const TKeyedItem& a, const TKeyedItem& b) { return KeyLess(a, b); };
  // Few items: one sort by the whole order.
  constexpr size_t kRadixFrom = size_t{1} << 16;
  if (keyed.size() < kRadixFrom) return rt::StoppableStableSort(keyed.begin(), keyed.end(), less, pace);
  // Many: in order of the first four units by a radix sort (a unit a pass,
  // from the fourth; a pass where every item has the same unit is left
  // out), then each run of items alike in those by the whole order. Keys
  // differ, so this is the order the one sort gives. A pass a stop ends
  // leaves the items as they were before it.
  // The counts of every pass's units are taken in one pass over the items.
  std::vector<TKeyedItem> spare(keyed.size());
  std::vector<uint32_t> all_counts(size_t{4} << 16);
  for (const TKeyedItem& k : keyed) {
    if (pace.Step()) return false;
    for (size_t pass = 0; pass < 4; ++pass) ++all_counts[pass << 16 | ((k.high >> (16 * pass)) & 0xFFFF)];
  }
  for (int shift = 0; shift < 64; shift += 16) {
    const std::span<uint32_t> counts(all_counts.data() + (static_cast<size_t>(shift / 16) << 16),
                                     size_t{1} << 16);
    if (counts[(keyed.front().high >> shift) & 0xFFFF] == keyed.size()) continue;
    uint32_t sum = 0;
    for (uint32_t& c : counts) {
      const uint32_t n = c;
      c = sum;
      sum += n;
    }
    for (const TKeyedItem& k : keyed) {
      if (pace.Step()) return false;
      spare[counts[(k.high >> shift) & 0xFFFF]++] = k;
    }
    keyed.swap(spare);
  }
  std::vector<TKeyedItem>().swap(spare);
  for (auto run = keyed.begin(); run != keyed.end();) {
    const uint64_t high = run->high;
    auto end = run + 1;
    while (end != keyed.end() && end->high == high) {
      if (pace.Step()) return false;
      ++end;
    }
    if (end - run > 1 && !rt::StoppableStableSort(run, end, less, pace)) return false;
    run = end;
  }
  return true;
}

void TWordlistTree::SortByKey(std::vector<Wordlist_tree_rec*>& items) {
  rt::TPacedYield pace(rt::kPacedYieldNeverStops);
  // The unlinked items in the order added, whose key order is kept: that
  // order, brought up to date.
  const auto unlinked_item = [this](size_t u) { return &static_cast<Node*>(unlinked_[u])->item; };
  if (KeyOrderHolds() && !items.empty() && items.size() == unlinked_.size() &&
      items.front() == unlinked_item(0) && items.back() == unlinked_item(items.size() - 1) &&
      KeepKeyOrder(pace)) {
    for (size_t i = 0; i < items.size(); ++i) items[i] = unlinked_item(key_order_[i].number);
    return;
  }
  std::vector<TKeyedItem> keyed;
  keyed.reserve(items.size());
  for (Wordlist_tree_rec* item : items) {
    pace.Step();
    keyed.push_back(KeyedItem(item, keyed.size()));
  }
  // Stopped, the items are in some order, each once: the walk ends there.
  SortKeyed(keyed, pace);
  for (size_t i = 0; i < items.size(); ++i) items[i] = keyed[i].item;
}

float TWordlistTree::DispersionOf(const int32_t* division_freqs, size_t divisions) {
  auto value = [&] {
    return static_cast<float>(rt::DispersionValue(std::span<const int32_t>(division_freqs, divisions)));
  };
  if (divisions == 0 || divisions > TDivisionCounts::kInPlace) return value();
  constexpr size_t kSlots = 4096;
  if (dispersions_.empty()) dispersions_.resize(kSlots);
  auto holds = [&](const TDispersionSlot& slot) {
    if (slot.divisions != divisions) return false;
    for (size_t d = 0; d < divisions; ++d)
      if (slot.counts[d] != division_freqs[d]) return false;
    return true;
  };
  // Rows made one after another often have the same counts (words met
  // once, in the same part of a text).
  if (holds(dispersions_[last_dispersion_])) return dispersions_[last_dispersion_].value;
  uint64_t h = divisions;
  for (size_t d = 0; d < divisions; ++d)
    h = (h ^ static_cast<uint32_t>(division_freqs[d])) * 0x9E3779B97F4A7C15ull;
  last_dispersion_ = (h >> 52) % kSlots;
  TDispersionSlot& slot = dispersions_[last_dispersion_];
  if (holds(slot)) return slot.value;
  slot.divisions = divisions;
  std::copy(division_freqs, division_freqs + divisions, slot.counts);
  slot.value = value();
  return slot.value;
}

std::unique_ptr<TWordlistEntry> TWordlistTree::RowOf(const Wordlist_tree_rec& item) const {
  auto row = std::make_unique<TWordlistEntry>(EldestSister, EldestSister->Patrao);
  TWordlist_entry_rec& data = row->data;
  data.n_files = item.n_files;
  data.freq = item.f;
  data.word = std::u16string(item.w);  // room for the word alone, as in a copied row
  data.prefix.assign(item.prefixo_or_tag());
  data.suffix.assign(item.suffixo());
  return row;
}

// One row of the list from its counts, in walk order.
std::unique_ptr<TWordlistEntry> TWordlistTree::FinishedRow(std::unique_ptr<TWordlistEntry> row,
                                                           const int32_t* division_freqs, size_t divisions,
                                                           uint16_t tag_number, int32_t keep_tags) {
  rt::MyYieldProcess();
  TWordlist_entry_rec& data = row->data;
  if (EldestSister->ListType() == kWordListType) data.dispersion = DispersionOf(division_freqs, divisions);
  EldestSister->WidenFrequencies(data.freq);
  if (data.prefix.size() > 0) EldestSister->StoredListInfo.Set(rt::slHasAffixes, true);
  if (tag_number >= 1 && tag_number <= keep_tags && tag_number != 0xFFFF) {
    const TPointerAnd3Integersrec d = TagHandler->TagToDisplay(tag_number - 1, ReplaceTagsWithDescriptions);
    if (d.text) row->SetCategory(std::u16string(d.text, static_cast<size_t>(std::max(d.length, 0))));
    row->SetCategoryColour(static_cast<uint32_t>(d.foreground));
  }
  return row;
}

bool TWordlistTree::KeyOrderHolds() const {
  if (canUserFilter || ATextHasTags || !hash_usable_ || IndexHandler) return false;
  if (key_order_linked_ == kKeyOrderGivenUp) return false;
  // A linked item (a walk or a search links them all) ends it.
  return key_order_linked_ == kNoKeyOrder ||
         (key_order_linked_ == counter && key_order_.size() <= unlinked_.size());
}

void TWordlistTree::GiveUpKeyOrder() noexcept {
  std::vector<TKeyedItem>().swap(key_order_);
  key_order_linked_ = kKeyOrderGivenUp;
}

bool TWordlistTree::SortAddedSinceKeyOrder(rt::TPacedYield& pace, std::vector<TKeyedItem>& added) {
  added.clear();
  if (!KeyOrderHolds()) {
    if (key_order_linked_ != kNoKeyOrder) GiveUpKeyOrder();
    return false;
  }
  if (key_order_linked_ == kNoKeyOrder) key_order_linked_ = counter;
  const size_t kept = key_order_.size();
  added.reserve(unlinked_.size() - kept);
  for (size_t u = kept; u < unlinked_.size(); ++u) {
    if (pace.Step()) return false;
    added.push_back(KeyedItem(&static_cast<Node*>(unlinked_[u])->item, u));
  }
  return SortKeyed(added, pace);
}

bool TWordlistTree::KeepKeyOrder(rt::TPacedYield& pace) {
  std::vector<TKeyedItem> added;
  if (!SortAddedSinceKeyOrder(pace, added)) return false;
  // Merged from the back, in place: the order takes no second copy of
  // itself. Whatever the stop state, the merge goes to its end (a pass).
  rt::TPacedYield merging(rt::kPacedYieldNeverStops);
  const size_t kept = key_order_.size();
  rt::ResizeWithYields(key_order_, kept + added.size(), merging);
  size_t i = kept, j = added.size(), out = key_order_.size();
  while (j > 0) {
    merging.Step();
    if (i > 0 && KeyLess(added[j - 1], key_order_[i - 1]))
      key_order_[--out] = key_order_[--i];
    else
      key_order_[--out] = added[--j];
  }
  return true;
}

void TWordlistTree::KeepKeyOrderWhenDue() {
  constexpr size_t kLeastBatch = 4096;
  if (unlinked_.size() < key_order_.size() + std::max(kLeastBatch, key_order_.size() / 16)) return;
  if (rt::global_panic_state() >= 2) return;  // a stopped run's walk sorts what is left
  rt::TPacedYield pace(rt::RunSortStopLevel());
  KeepKeyOrder(pace);
}

// Rows straight from items that go as their rows are made, in the order the
// items were added: so their memory is freed in the order it was taken, and
// the rows take it over as they come. Each row is then put at its item's
// place in key order, so the list is the one the walk in key order makes.
// The key order is the one kept as the run went, brought up to date; else
// a pass over the items in that same order of their memory (a walk in key
// order would meet each item and its text at a cache miss) keys the items
// that make rows, and their sort gives the order.
bool TWordlistTree::MakeRowsInAddedOrder() {
  if (WalkStopped()) return false;
  // In a walk that ends at a stop, a stop in a run ends the sort; other
  // sorts go to their end.
  rt::TPacedYield pace(ends_at_stop_ ? rt::RunSortStopLevel() : rt::kPacedYieldNeverStops);
  // The items in key order, as their places in the drain below (every item
  // counted, whether it makes a row or not): the kept order numbers the
  // unlinked items, which the drain takes after the linked ones. What keyed
  // them goes before the drain.
  std::vector<uint32_t> order;
  bool linked_make_rows = false;
  if (KeyOrderHolds()) {
    WalkLinkedWhile([&](Wordlist_tree_rec& item) { return !(linked_make_rows = MakesRow(item)); });
  }
  if (KeyOrderHolds() && !linked_make_rows) {
    // The kept order and the items added since, sorted, merged.
    std::vector<TKeyedItem> added;
    if (!SortAddedSinceKeyOrder(pace, added) || WalkStopped()) return false;
    const uint32_t linked = static_cast<uint32_t>(counter);
    order.reserve(key_order_.size() + added.size());
    size_t i = 0, j = 0;
    while (i < key_order_.size() || j < added.size()) {
      pace.Step();
      const bool kept_first =
          j == added.size() || (i < key_order_.size() && KeyLess(key_order_[i], added[j]));
      order.push_back(linked +
                      static_cast<uint32_t>(kept_first ? key_order_[i++].number : added[j++].number));
    }
    std::vector<TKeyedItem>().swap(key_order_);
  } else {
    std::vector<TKeyedItem> keyed;
    keyed.reserve(static_cast<size_t>(Count()));
    size_t at = 0;
    const bool listed = VisitInAddedOrderWhile([&](Wordlist_tree_rec& item) {
      if (WalkStopped()) return false;
      if (MakesRow(item)) keyed.push_back(KeyedItem(&item, at));
      ++at;
      return true;
    });
    if (!listed || !SortKeyed(keyed, pace) || WalkStopped()) return false;
    order.reserve(keyed.size());
    for (const TKeyedItem& k : keyed) order.push_back(static_cast<uint32_t>(k.number));
  }
  // row_of[d]: the row the d-th item of the drain made, or -1. The rows are
  // kept aside in the order made (each made this list's as it is made) and
  // go into the list at once in key order: only their pointers move.
  std::vector<int32_t> row_of(static_cast<size_t>(Count()), -1);
  std::vector<rt::TCVRowPtr> made;
  made.reserve(static_cast<size_t>(Count()));
  // Whether every row's word is capitals alone, without affixes (the key
  // order is then the code-unit order of the words alone).
  bool capitals = true;
  // The linked items come first, in key order; then the unlinked ones, all
  // added after them, in the order they were added, which is the order their
  // texts were stored in: the texts before theirs are done with.
  int32_t linked_left = Count() - static_cast<int32_t>(unlinked_.size());
  size_t at = 0;
  const bool whole = DrainInAddedOrderWhile([&](Wordlist_tree_rec& item) {
    if (WalkStopped()) return false;
    if (linked_left > 0)
      --linked_left;
    else if (!item.w.empty())
      texts_.ReleaseBlocksBefore(item.w.data());
    const size_t d = at++;
    if (!MakesRow(item)) return true;
    row_of[d] = made_;
    capitals = capitals && item.capitals;
    made.push_back(FinishedItemRow(item));
    ++made_;
    return true;
  });
  const int32_t base = EldestSister->EntryCount();
  if (whole) {
    std::vector<rt::TCVRowPtr> sorted;
    sorted.reserve(made.size());
    for (const uint32_t d : order) {
      pace.Step();
      const int32_t row = row_of[d];
      if (row >= 0) sorted.push_back(std::move(made[static_cast<size_t>(row)]));
    }
    // Rows the order did not name (none when it is whole) follow.
    if (sorted.size() < made.size())
      for (rt::TCVRowPtr& row : made)
        if (row) sorted.push_back(std::move(row));
    made.swap(sorted);
  }
  std::vector<uint32_t>().swap(order);
  std::vector<int32_t>().swap(row_of);
  // Rows a stop cut short go in no order: whoever asked to end at a stop
  // drops them.
  EldestSister->PutAllRows(std::move(made));
  if (!whole) return false;
  if (has_affixes) EldestSister->StoredListInfo.Set(rt::slHasAffixes, true);
  if (made_ > 0) EldestSister->StoredListInfo.Set(rt::slHasWords, true);
  // In code order only when the list held no rows before these.
  rows_of_capitals_in_code_order_ = capitals && base == 0;
  return true;
}

int32_t TWordlistTree::MakeRows(bool releasing_items, bool ends_at_stop) {
  pending_.clear();
  pending_index_.clear();
  rows_from_items_.clear();
  rows_of_capitals_in_code_order_ = false;
  // Without a user filter and without words carrying tags of their own, the
  // tree's keys are the rows' keys: no two items make the same row, so the
  // walk keeps only the items and each row is made straight from its item
  // (at once, when the items go as the walk passes them).
  // Otherwise rows with the same word join, through copies kept by key.
  rows_straight_from_items_ = !canUserFilter && !ATextHasTags;
  releasing_items_ = releasing_items;
  ends_at_stop_ = ends_at_stop;
  made_ = 0;
  keep_tags_ = TagHandler ? static_cast<int32_t>(TagHandler->ArrayOfTagfileTags.size()) : 0;
  auto sort = [this](std::vector<Wordlist_tree_rec*>& items) { SortByKey(items); };
  auto visit = [this](Wordlist_tree_rec& item) {
    if (WalkStopped()) return false;
    MakeRowFrom(&item);
    return true;
  };
  if (WalkStopped()) {
    // Stopped already: no row is made, and the items stay in the tree.
  } else if (releasing_items) {
    // Nothing is looked up any more: the hash goes first.
    std::vector<HashSlot>(1024).swap(hash_slots_);
    hash_count_ = 0;
    if (rows_straight_from_items_) {
      MakeRowsInAddedOrder();
      rows_straight_from_items_ = false;
      ends_at_stop_ = false;
      return made_;
    }
    DrainSortedWhile(sort, visit);
  } else if (HasUnlinked()) {
    TraverseSortedWhile(sort, visit);
  } else {
    TraverseWhile(visit);
  }
  if (rows_straight_from_items_) {
    for (const Wordlist_tree_rec* item : rows_from_items_) {
      if (WalkStopped()) break;
      AddItemRow(*item);
      ++made_;
    }
  } else {
    for (PendingRow& row : pending_) {
      if (WalkStopped()) break;
      AddRow(TWordlistEntry::Create(EldestSister, row.data), row.division_freqs.data(),
             row.division_freqs.size(), row.tag_number, keep_tags_);
      ++made_;
    }
  }
  if (has_affixes) EldestSister->StoredListInfo.Set(rt::slHasAffixes, true);
  if (made_ > 0) EldestSister->StoredListInfo.Set(rt::slHasWords, true);
  pending_.clear();
  pending_index_.clear();
  rows_from_items_ = std::vector<const Wordlist_tree_rec*>();
  rows_straight_from_items_ = false;
  releasing_items_ = false;
  ends_at_stop_ = false;
  return made_;
}

// ---------------------------------------------------------------------------
TWordlistBufferProcessor::TWordlistBufferProcessor(TBufferHolderLink* AWHL, bool aIsFirstFile,
                                                   bool ARequiringPrecomposedCharacters, bool aEncrypted,
                                                   uint8_t aListType, rt::T1LongintList* aJumpList,
                                                   std::u16string aFullFilename, int32_t aZipnum,
                                                   double ATextualDateAndTime, double AFileDate,
                                                   TWordlistTree* ATree, TTextTagHandler* ATextTagHandler,
                                                   int64_t afile_bytes_done)
    : TBufferProcessor(AWHL, aIsFirstFile, ARequiringPrecomposedCharacters, aEncrypted, aListType, aJumpList,
                       aFullFilename, aZipnum, ATextualDateAndTime, AFileDate, ATextTagHandler, nullptr,
                       nullptr),
      TheTree(ATree) {
  OnUnicodeDetermined = [this](uint8_t format) { UnicodeDeterminedMatchTo(format); };
  if (TheTree) {
    TheTree->file_bytes_done = afile_bytes_done;
    TheTree->ftemp_stats.sttr_basis = TheTree->settings.sttr_basis;
    TheTree->ftemp_stats.file_name = aFullFilename;
  }
}

void TWordlistBufferProcessor::FilenameChanged() {
  if (TheTree) TheTree->ftemp_stats.file_name = fFullFilename;
}

int TWordlistBufferProcessor::SetupTheBuffer() {
  const int r = TBufferProcessor::SetupTheBuffer();
  Retaining_Section_Starts = fTagHandler && fTagHandler->HasSectionTags && TheTree && TheTree->IndexHandler;
  if (Has_ignoreTags && TheTree) {
    const uint8_t tt = WH ? WH->TextSettings().wordlist_tag_treatment : TheTree->tag_treatment;
    if (tt == 0)
      Blank_or_Mark_Ignores = 0;
    else if (tt <= 3)
      Blank_or_Mark_Ignores = 1;
  }
  if (fTagHandler) fTagHandler->PreProcessTagFoundHandler = nullptr;
  if (r != 0 && TheTree && WH)
    TheTree->fOverall_Stats.bytes += static_cast<uint32_t>(WH->FileChanges().file_size);
  return r;
}

bool TWordlistBufferProcessor::ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) {
  (void)chunknum, (void)chunksToDo;
  bool result = rt::global_panic_state() < 2;
  if (!TheTree) return result;
  if (TheTree->settings.cut_lower_case_words) CutLowerCaseWords();
  if (!TheTree->settings.case_sensitive) TheTree->CapitaliseChunk(StartOfText, ValidBufferCharacters);
  const int64_t running_before = TheTree->running_words;
  TheTree->SetArrayOfTagsFound(BufferDetailsRec.Arr_OfTextMarkersFound);
  TheTree->fOverall_Stats.text_number = filenum;
  if (result) {
    // What the text holds outside the chunk is asked of this reader while it counts.
    struct TAsking {
      TWordlistTree* tree;
      ~TAsking() { tree->TextHoldsUnitEnd = nullptr; }
    } const asking{TheTree};
    TheTree->TextHoldsUnitEnd = [this](int unit) { return TBufferProcessor::TextHoldsUnitEnd(unit); };
    result = TheTree->Processed_Buffer(StartOfText, fwchar_kinds.data(), ValidBufferCharacters,
                                       fTagHandler ? fTagHandler->FileBytePos : 0, true, this, !ChunkIsLast);
  }
  if (result) {
    const int32_t counted = static_cast<int32_t>(TheTree->running_words - running_before);
    TheTree->ftemp_stats.running_words += counted;
    TheTree->fOverall_Stats.running_words += counted;
    TheTree->fOverall_Stats.text_number = filenum;
  }
  return result;
}

void TWordlistBufferProcessor::UnicodeDeterminedMatchTo(uint8_t NewFormat) {
  if (!TheTree || !TheTree->EldestSister) return;
  TCVWordList* list = TheTree->EldestSister;
  // Any Unicode text makes a UTF-16 list, so no character is lost on saving.
  const uint8_t wanted = TextFormatIsUnicode(NewFormat) ? rt::kTextFormatUnicode : NewFormat;
  if (list->OwnTextFormat() == wanted) return;
  if (list->OwnTextFormat() == 0)
    list->SetTextFormat(wanted);
  else if (wanted == rt::kTextFormatUnicode)
    list->ConvertEntriesToUnicode(rt::SystemCodePage());
  if (wanted == rt::kTextFormatUnicode) {
    if (TheTree->IndexHandler) TheTree->IndexHandler->ConvertTokenTreeToUnicode();
    if (!TheTree->TreeInUnicode()) TheTree->ConvertToUnicode();
    if (list->IsTextFormatUnicode() && WH) WH->SetUsingUnicode(true);
  }
}

}  // namespace cv
