/*
 * Writes and reads concordance lines in a binary stream and gives each line its behaviour as a row
 * of the list. A saved line is laid out in this order: the base record, the extra record, the
 * line's text, the tag-context text, the context-word sort infos, the negated count of tag
 * positions followed by the tag list, and then the left and the right collocates. Reading adapts
 * to older layouts by the list's version. A TConcordLineReadContext opened by the owner
 * (BeginLineRead) carries the version, encoding and file count in, and carries findings out
 * (EndLineRead). The entries answer text columns, duplicate tests and hashes, mean word ranks and
 * text around the midpoint.
 */
#include "engine/concordance/concord_base.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/concordance/conc_file_lists.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/char_types.h"
#include "runtime/guarded.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/keelbox_block.h"

namespace cv {
namespace {

// Compared with ctx.version in ReadConcordLine: version 24 and up read the base record whole, 25
// and up also read the extra record, below 23 the percentage comes from the spare field, and below
// 22 the character count is the line's length.
constexpr int32_t kOldLayoutBelow = 24;      // lists older than this may hold old lines
constexpr int32_t kExtraRecordFrom = 25;     // lists from this version store the extra record
constexpr int32_t kPercentFieldFrom = 23;    // older lists keep the percentage in a byte
constexpr int32_t kLineCharsFieldFrom = 22;  // older lists have no character count

// A count of 0 is written for an empty list with no bytes after it, which ReadSortInfos reads back
// as no records.
bool WriteSortInfos(platform::Stream& s, const TSortInfoRecList& list) {
  const int32_t n = static_cast<int32_t>(list.size());
  if (!s.WriteValue(n)) return false;
  return list.empty() || s.WriteExact(list.data(), list.size() * sizeof(TSortInfoRec));
}

// An int32 count, then that many records; a count of 0 or below reads none.
bool ReadSortInfos(platform::Stream& s, TSortInfoRecList& list) {
  int32_t n = 0;
  if (!s.ReadValue(n)) return false;
  if (n <= 0) return true;
  // The bound is checked before the resize, so a corrupt count cannot allocate more records than
  // the stream still holds.
  if (static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(TSortInfoRec)) > s.Remaining()) return false;
  list.resize(static_cast<size_t>(n));
  return s.ReadExact(list.data(), list.size() * sizeof(TSortInfoRec));
}

// Decides in ReadConcordLine whether an extra record read is kept; an all-zero one leaves
// rec.extra null, matching the zero record SaveConcordLine writes when there is none.
bool AllZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::all_of(b, b + n, [](uint8_t x) { return x == 0; });
}

bool IsLetter(char16_t c) { return (platform::CharType(c) & platform::C1_ALPHA) != 0; }
// NUL counts as blank, so zero characters inside a line split its words in LineMeanWordRank.
bool IsBlank(char16_t c) {
  return (platform::CharType(c) & (platform::C1_SPACE | platform::C1_BLANK)) != 0 || c == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
bool TTagPositionsList::ReadFromStream(int32_t n, platform::Stream& s) {
  return rt::ReadGuarded("TTagPositionsList::ReadFromStream", [&]() -> bool {
    // A negative n means a header (TTagPositionsExtraRec) comes before |n| records;
    // SaveConcordLine writes the count negated, so lists it saved always have one, while a
    // positive n leaves extrainfo as it was.
    const int64_t count = std::llabs(static_cast<int64_t>(n));
    const int64_t need = count * static_cast<int64_t>(sizeof(TTagPositionRec)) +
                         (n < 0 ? static_cast<int64_t>(sizeof(TTagPositionsExtraRec)) : 0);
    // The whole size is checked before anything is read, so a short stream fails without consuming
    // bytes.
    if (need > s.Remaining()) return false;
    if (n < 0 && !s.ReadValue(extrainfo)) return false;
    // Records are appended after any already held; a failed read cuts the list back to its earlier
    // length.
    const size_t first = items.size();
    items.resize(first + static_cast<size_t>(count));
    if (count > 0 &&
        !s.ReadExact(items.data() + first, static_cast<size_t>(count) * sizeof(TTagPositionRec))) {
      items.resize(first);
      return false;
    }
    // This relies on centre_sw_position, which ReadConcordLine sets before calling here.
    if (extrainfo.version == 0) {
      // An older list without a header: tell whether the hit began with a tag.
      for (size_t i = first; i < items.size(); ++i)
        if (items[i].tag_position == extrainfo.centre_sw_position) extrainfo.search_word_started_with_Tag = 1;
    }
    return true;
  });
}

bool TTagPositionsList::SaveToStream(platform::Stream& s) {
  TTagPositionsExtraRec head = extrainfo;
  // The version is raised to at least 2 both in the header written and in the list itself, so a
  // saved list is never read back as a headerless one.
  head.version = std::max(head.version, 2);
  extrainfo.version = head.version;
  if (!s.WriteValue(head)) return false;
  return items.empty() || s.WriteExact(items.data(), items.size() * sizeof(TTagPositionRec));
}

void TTagPositionsList::ChangeColoursTo(const std::vector<TStoredTagRec>& tags) {
  for (TTagPositionRec& t : items) {
    // Tag numbers are 1-based indexes into tags; a tag whose number is out of range keeps its
    // colours.
    const int32_t n = t.tagnumber_1Based;
    if (n >= 1 && n <= static_cast<int32_t>(tags.size())) {
      t.tag_colours[0] = tags[static_cast<size_t>(n - 1)].foreground_colour;
      t.tag_colours[1] = tags[static_cast<size_t>(n - 1)].background_colour;
    }
  }
}

void TTagPositionsList::SetToZeroLength(int32_t index) {
  // An index out of range is ignored.
  if (index >= 0 && index < Count()) items[static_cast<size_t>(index)].used_length = 0;
}

void GetTagPositionRec(const TTagPositionsList& list, int32_t n, TTagPositionRec& rec) {
  if (n >= 0 && n < list.Count()) {
    rec = list.items[static_cast<size_t>(n)];
    return;
  }
  // An out-of-range n gives an empty record marked with tag number -1, whereas TagNumberAtIndex
  // answers 0 for it.
  rec = TTagPositionRec{};
  rec.tagnumber_1Based = -1;
}

int32_t TagNumberAtIndex(const TTagPositionsList& list, int32_t n) {
  return n >= 0 && n < list.Count() ? list.items[static_cast<size_t>(n)].tagnumber_1Based : 0;
}

void GetSortInfoRec(const TSortInfoRecList& list, int32_t n, TSortInfoRec& rec) {
  rec = n >= 0 && n < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(n)] : TSortInfoRec{};
}

// The extra record is copied into a new allocation, so the clone and the original never share it.
TConcordEntryRec TConcordEntryRec::Clone() const {
  TConcordEntryRec c;
  c.base = base;
  c.other_context_words = other_context_words;
  c.tag_positions_in_line = tag_positions_in_line;
  c.other_left_collocs = other_left_collocs;
  c.other_right_collocs = other_right_collocs;
  c.tagfile_tag_context = tagfile_tag_context;
  c.conc_line = conc_line;
  if (extra) c.extra = std::make_unique<TConcordEntryRecExtraBase>(*extra);
  return c;
}

// ---------------------------------------------------------------------------
void ContextWordPosition(const TConcordEntryRec& rec, int32_t pos, TSortInfoRec& r) {
  // Positions 45..55 come from the fixed array; the collocate lists run nearest-first, so 44 reads
  // left index 0 and 40 reads index 4, 56 reads right index 0; past a list's end the record stays
  // zero.
  r = TSortInfoRec{};
  if (pos >= 45 && pos <= 55)
    r = rec.base.fixed_sort_positions[pos - 45];
  else if (pos < 45)
    GetSortInfoRec(rec.other_left_collocs, 44 - pos, r);
  else
    GetSortInfoRec(rec.other_right_collocs, pos - 56, r);
}

// Walks from kHitPosition towards limit and answers where it stopped: at an empty word
// (coll_length 0) or one whose barrier reaches stop_at (0 disables the barrier test); rightwards
// tests position p itself, leftwards p-1, so if the word at kHitPosition and the next two are
// present and the third is empty, rightwards answers kHitPosition+3.
uint8_t ContextExtent(bool rightwards, uint8_t limit, uint8_t stop_at, const TConcordEntryRec& rec) {
  int32_t p = kHitPosition;
  TSortInfoRec r;
  auto stops = [&](const TSortInfoRec& w) {
    return w.coll_length == 0 || (stop_at != 0 && w.barrier >= stop_at);
  };
  if (rightwards) {
    while (p < limit) {
      ContextWordPosition(rec, p, r);
      if (stops(r)) break;
      ++p;
    }
  } else {
    while (p > limit) {
      ContextWordPosition(rec, p - 1, r);
      if (stops(r)) break;
      --p;
    }
  }
  return static_cast<uint8_t>(p);
}

void MatchContextWordsToTags(TConcordEntryRec& rec) {
  TTagPositionsList& tags = rec.tag_positions_in_line;
  int32_t j = 0;
  // For each of positions 45..55 the word's start in the line (start_position plus midpoint) is
  // matched to the first later tag ending exactly there; j moves past each match, so tags are
  // taken in order and each at most once, and unmatched positions keep their number.
  for (int32_t k = 45; k <= 55; ++k) {
    const int32_t w = rec.base.fixed_sort_positions[k - 45].start_position + rec.base.midpoint;
    for (int32_t i = j; i < tags.Count(); ++i) {
      const TTagPositionRec& t = tags.items[static_cast<size_t>(i)];
      if (t.tag_position + t.used_length == w) {
        tags.extrainfo.tag_sort_numbers_1Based[k - 45] = static_cast<int16_t>(i + 1);
        j = i + 1;
        break;
      }
    }
  }
}

void FreeConcordEntryStrings(TConcordEntryRec& rec) {
  // shrink_to_fit releases the strings' storage, not only their contents.
  rec.conc_line.clear();
  rec.conc_line.shrink_to_fit();
  rec.tagfile_tag_context.clear();
  rec.tagfile_tag_context.shrink_to_fit();
}

uint8_t SortLevelToMarkKind(uint8_t level) { return level == 1 ? 5 : (level == 2 ? 6 : 4); }

bool ReadOldConcordEntryRec(TConcordEntryRec& rec, platform::Stream& s) {
  TOldConcordEntryRec old{};
  if (!s.ReadValue(old)) return false;
  TConcordEntryRecBase& b = rec.base;
  b.hit_characters = old.hit_characters;
  b.byte_position = old.byte_position;
  b.word_num = old.word_num;
  b.filenum_1_based_original = old.filenum_1_based_original;
  b.sw_number = old.sw_number;
  b.percent_of_file = old.percent_of_file;
  // ReadConcordLine takes the percentage from the spare field for versions below 23, which
  // old-layout lists always are.
  b.spare_percent_of_file = old.percent_of_file;  // older lists take the percentage from here
  b.has_percent = old.has_percent;
  b.ExtraConcordEntryDatNum = old.ExtraConcordEntryDatNum;
  b.tag_context_sort_Ptrpos = old.tag_context_sort_Ptrpos;
  b.midpoint = old.midpoint;
  std::memcpy(b.fixed_sort_positions, old.fixed_sort_positions, sizeof(b.fixed_sort_positions));
  return true;
}

bool SkipOldExtraRec(int32_t kind, platform::Stream& s) {
  // A kind other than 1 or 2 skips nothing; a stream too short to skip fails the read.
  const int64_t n = kind == 1 ? 40 : (kind == 2 ? 60 : 0);
  if (n > s.Remaining()) return false;
  return s.Seek(s.Position() + n);
}

// ---------------------------------------------------------------------------
bool SaveConcordLine(platform::Stream& s, TConcordEntryRec& rec, bool unicode, uint32_t code_page) {
  return rt::ReadGuarded("SaveConcordLine", [&]() -> bool {
    // The sentinel and extra number are set on the caller's record itself, not only on the copy
    // written.
    rec.base.sentinel = kConcordSentinel;
    rec.base.ExtraConcordEntryDatNum = 2;
    TConcordEntryRecBase b = rec.base;
    // Written as 0, and ReadConcordLine sets it to 0 again after reading.
    b.pExtraBase = 0;
    if (!s.WriteValue(b)) return false;
    const TConcordEntryRecExtraBase zero{};
    if (!s.WriteValue(rec.extra ? *rec.extra : zero)) return false;
    if (!rt::WriteAString(s, rec.conc_line.str(), unicode, code_page)) return false;
    if (!rt::WriteAString(s, rec.tagfile_tag_context, unicode, code_page)) return false;
    if (!WriteSortInfos(s, rec.other_context_words)) return false;
    const int32_t tags = rec.tag_positions_in_line.Count();
    // The tag count is negated so ReadFromStream expects the header; a count of 0 writes no tag
    // list at all.
    if (!s.WriteValue(static_cast<int32_t>(-tags))) return false;
    if (tags != 0 && !rec.tag_positions_in_line.SaveToStream(s)) return false;
    return WriteSortInfos(s, rec.other_left_collocs) && WriteSortInfos(s, rec.other_right_collocs);
  });
}

bool ReadConcordLine(platform::Stream& s, TConcordEntryRec& rec, TConcordLineReadContext& ctx) {
  return rt::ReadGuarded("ReadConcordLine", [&]() -> bool {
    // Fields not present in the stream stay zero from this reset.
    rec = TConcordEntryRec{};
    const int64_t start = s.Position();
    int32_t first = 0;
    // The first int32 is only peeked at, and the stream is put back before the record is read.
    if (!s.ReadValue(first) || !s.Seek(start)) return false;
    const int64_t a = std::llabs(static_cast<int64_t>(first));
    // Below version 24, a line whose first value is neither 0 nor the sentinel (either sign) marks
    // the list as old layout; cv4data stays set in ctx for later lines, and the encoding question
    // is asked only while the list is still empty.
    if (ctx.version < kOldLayoutBelow && a != 0 && a != kConcordSentinel) {
      if (ctx.list_empty && ctx.ask_old_unicode) ctx.unicode = ctx.ask_old_unicode();
      ctx.cv4data = true;
    }
    // The base record.
    if (ctx.version >= kOldLayoutBelow) {
      if (!s.ReadValue(rec.base)) return false;
    } else if (ctx.cv4data) {
      if (!ReadOldConcordEntryRec(rec, s)) return false;
    } else {
      // An older current-layout line: its bytes are consumed, the record stays zero.
      if (static_cast<int64_t>(sizeof(TConcordEntryRecBase)) > s.Remaining()) return false;
      if (!s.Seek(s.Position() + static_cast<int64_t>(sizeof(TConcordEntryRecBase)))) return false;
    }
    rec.base.pExtraBase = 0;
    if (ctx.version >= kExtraRecordFrom) {
      TConcordEntryRecExtraBase extra{};
      if (!s.ReadValue(extra)) return false;
      if (!AllZero(&extra, sizeof(extra))) rec.extra = std::make_unique<TConcordEntryRecExtraBase>(extra);
    }
    if (ctx.version < kPercentFieldFrom) rec.base.percent_of_file = rec.base.spare_percent_of_file;
    // A file number outside 1..file_count only flags the list; the line is still read.
    if (rec.base.filenum_1_based_original < 1 || rec.base.filenum_1_based_original > ctx.file_count)
      ctx.dud_filenames_found = true;
    // The table is indexed by search-word number; a number outside it leaves sw_contains_a_tag as
    // read.
    if (ctx.sw_tag_table && rec.base.sw_number >= 0 &&
        rec.base.sw_number < static_cast<int32_t>(ctx.sw_tag_table->size()))
      rec.base.sw_contains_a_tag = (*ctx.sw_tag_table)[static_cast<size_t>(rec.base.sw_number)] ? 1 : 0;
    std::u16string line;
    if (!rt::ReadAString(s, line, ctx.unicode, ctx.code_page)) return false;
    rec.conc_line = line;
    if (!rt::ReadAString(s, rec.tagfile_tag_context, ctx.unicode, ctx.code_page)) return false;
    if (ctx.version < kLineCharsFieldFrom)
      rec.base.conc_line_chars = static_cast<int32_t>(rec.conc_line.size());
    // Slot 5 of the fixed positions is position 50, the hit, so this is the hit's start in the
    // line, which the older-list branch of TTagPositionsList::ReadFromStream compares tags with.
    rec.tag_positions_in_line.extrainfo.centre_sw_position =
        rec.base.fixed_sort_positions[5].start_position + rec.base.midpoint;
    if (ctx.cv4data) {
      // Old-layout lines have no context-word list here; 60 bytes of their old extra record are
      // skipped instead.
      if (!SkipOldExtraRec(2, s)) return false;
    } else if (!ReadSortInfos(s, rec.other_context_words)) {
      return false;
    }
    int32_t n = 0;
    if (!s.ReadValue(n)) return false;
    if (n != 0) {
      if (!rec.tag_positions_in_line.ReadFromStream(n, s)) return false;
      // A zero in slot 5 means no tag numbers were stored for the context positions, so they are
      // matched afresh.
      if (rec.tag_positions_in_line.extrainfo.tag_sort_numbers_1Based[5] == 0) MatchContextWordsToTags(rec);
      ctx.has_tag_file_data = true;
    }
    if (!ReadSortInfos(s, rec.other_left_collocs) || !ReadSortInfos(s, rec.other_right_collocs)) return false;
    // A hit holding a tag with a negative length takes the low 16 bits of hit_characters as its
    // length.
    if (rec.base.sw_contains_a_tag && rec.base.fixed_sort_positions[5].coll_length < 0)
      rec.base.fixed_sort_positions[5].coll_length = static_cast<int16_t>(rec.base.hit_characters & 0xFFFF);
    return true;
  });
}

// ---------------------------------------------------------------------------
int32_t LineMeanWordRank(const std::u16string& line, TCVWordList* reference) {
  // With no reference list the rank is 1; a line with no ranked words gives 0.
  if (!reference) return 1;
  // A word missing from the reference ranks 1000 beyond its last entry, so unknown words pull the
  // mean upward.
  const int64_t missing = static_cast<int64_t>(reference->EntryCount()) + 1000;
  int64_t sum = 0, counted = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    size_t j = i;
    while (j < line.size() && !IsBlank(line[j])) ++j;
    // Each blank-separated token is trimmed of non-letters at both ends; tokens left empty, and
    // those starting with an upper-case letter, are not counted.
    size_t a = i, b = j;
    while (a < b && !IsLetter(line[a])) ++a;
    while (b > a && !IsLetter(line[b - 1])) --b;
    i = j;
    if (a == b) continue;
    if (platform::CharType(line[a]) & platform::C1_UPPER) continue;
    const int32_t row = reference->Find_Word(line.substr(a, b - a));
    int64_t rank = missing;
    if (row >= 0 && row < static_cast<int32_t>(reference->fRankOrders.size()))
      rank = reference->fRankOrders[static_cast<size_t>(row)];
    sum += rank;
    ++counted;
  }
  if (counted == 0) return 0;
  int64_t q = sum / counted;
  const int64_t r = sum % counted;
  // For example, a sum of 7 over 2 words gives q 3, r 1, rounding to 4; a sum of 5 gives q 2,
  // which stays 2.
  if (2 * r > counted || (2 * r == counted && (q & 1))) ++q;  // half to even
  return static_cast<int32_t>(q);
}

// ---------------------------------------------------------------------------
TConcordanceEntry::TConcordanceEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder)
    : rt::TCVBaseListObject(list, holder) {}

std::unique_ptr<TConcordanceEntry> TConcordanceEntry::Create(rt::TCVBaseDataClass* AParent,
                                                             TConcordEntryRec&& d) {
  // The holder is the parent's Patrao; with no parent both list and holder are null.
  auto e = std::make_unique<TConcordanceEntry>(AParent, AParent ? AParent->Patrao : nullptr);
  e->fData = std::move(d);
  return e;
}

TConcordanceEntry::~TConcordanceEntry() = default;

// Both casts answer null when the list or holder is not of that kind, and callers then fall back
// to defaults.
TConcordLineOwner* TConcordanceEntry::Owner() const { return dynamic_cast<TConcordLineOwner*>(list_); }
TConcordHolderServices* TConcordanceEntry::Services() const {
  return dynamic_cast<TConcordHolderServices*>(holder_);
}

namespace {
// The stretch IsDuplicateOf compares of a line long enough to hold it.
constexpr int32_t kDuplicateBefore = 250;
constexpr size_t kDuplicateCharacters = 500;
// For example, midpoint 300 gives 50, so the 500 characters 50..549 are compared; any midpoint of
// 250 or less starts at 0.
size_t DuplicateFrom(int32_t midpoint) {
  return static_cast<size_t>(std::max(0, midpoint - kDuplicateBefore));
}
}  // namespace

bool TConcordanceEntry::IsDuplicateOf(const TConcordanceEntry& Another) const {
  // Lines with different midpoints are never duplicates; when both are long enough only their
  // stretches are compared, otherwise the whole texts.
  if (fData.base.midpoint != Another.fData.base.midpoint) return false;
  const size_t from = DuplicateFrom(fData.base.midpoint);
  const TConcLineText& a = fData.conc_line;
  const TConcLineText& b = Another.fData.conc_line;
  if (a.size() >= from + kDuplicateCharacters && b.size() >= from + kDuplicateCharacters)
    return a.compare(from, kDuplicateCharacters, b, from, kDuplicateCharacters) == 0;
  return a == b;
}

// A line long enough has its stretch compared with a line as long (a
// shorter one, of another length, is never its duplicate), a shorter line is
// compared whole: the hash takes the midpoint and those characters.
uint64_t TConcordanceEntry::DuplicateHash() const {
  const TConcLineText& a = fData.conc_line;
  const size_t from = DuplicateFrom(fData.base.midpoint);
  const bool stretch = a.size() >= from + kDuplicateCharacters;
  const size_t begin = stretch ? from : 0, end = stretch ? from + kDuplicateCharacters : a.size();
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  auto add = [&h](uint64_t unit) {
    h ^= unit;
    h *= 1099511628211ull;
  };
  // The midpoint and the stretch flag are hashed as well, so lines that IsDuplicateOf finds equal
  // always hash equal.
  add(static_cast<uint16_t>(fData.base.midpoint));
  add(stretch ? 1 : 0);
  for (size_t i = begin; i < end; ++i) add(a[i]);
  return h;
}

float TConcordanceEntry::GetAValueAsSingle(int32_t rownum, int32_t TrueCol) {
  // With no list the value is 0.
  return list_ ? list_->NumericalData(TrueCol, rownum).value : 0.0f;
}

std::u16string TConcordanceEntry::GetAWordAsString(int32_t ARowNum, int32_t AColNum) {
  switch (AColNum) {
    case 1:
      return fData.conc_line.str();
    case 2:
      return GetCategory();
    case 3:
      return fData.tagfile_tag_context;
    case 13: {
      TConcordHolderServices* h = Services();
      TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
      if (!files) return {};
      // File numbers are 1-based in the record; the name is cut after the last slash or backslash
      // unless the settings ask for full paths, and with no file list the column is empty.
      std::u16string name = files->FullFilename(fData.base.filenum_1_based_original - 1, true);
      const keelbox::TConcSettingsRec32* set = h->ConcSettings();
      if (!(set && set->ShowFullFilenamePath)) {
        const size_t cut = name.find_last_of(u"/\\");
        if (cut != std::u16string::npos) name.erase(0, cut + 1);
      }
      return name;
    }
    default:
      return rt::TCVBaseListObject::GetAWordAsString(ARowNum, AColNum);
  }
}

void TConcordanceEntry::SetAWordAsString(int32_t, int32_t AColNum, const std::u16string& Value) {
  // Only the category column is editable; other columns ignore the value.
  if (AColNum == 2) SetCategory(Value);
}

std::u16string CharactersAroundMidpoint(const TConcordEntryRec& rec, int32_t numchars) {
  if (numchars <= 0) return {};
  // The midpoint is taken as 1-based: midpoint 100 with 20 characters starts at character 90,
  // index 89, and answers indexes 89..108, fewer if the line ends sooner; a start past the end
  // answers nothing.
  const int32_t from1 = std::max(1, rec.base.midpoint - numchars / 2);
  const size_t from = static_cast<size_t>(from1 - 1);
  if (from >= rec.conc_line.size()) return {};
  return rec.conc_line.substr(from, static_cast<size_t>(numchars));
}

std::u16string TConcordanceEntry::ConcordanceCharactersAroundMidpoint(int32_t numchars) const {
  return CharactersAroundMidpoint(fData, numchars);
}

int32_t TConcordanceEntry::LineMeanWordRank() const {
  TConcordHolderServices* h = Services();
  return cv::LineMeanWordRank(fData.conc_line.str(), h ? h->ReferenceWordList() : nullptr);
}

bool TConcordanceEntry::SaveToStream(platform::Stream& s) {
  TConcordLineOwner* o = Owner();
  // With no owner the line is written as Unicode with code page 0.
  return SaveConcordLine(s, fData, o ? o->LinesInUnicode() : true, o ? o->LinesCodePage() : 0);
}

bool TConcordanceEntry::ReadFromStream(platform::Stream& s) {
  ResetHighlight();
  TConcordLineOwner* o = Owner();
  // The context is opened and closed around each line, so what one line's read learns (old layout,
  // encoding) reaches the owner before the next; EndLineRead runs even when the read fails.
  TConcordLineReadContext ctx = o ? o->BeginLineRead() : TConcordLineReadContext{};
  const bool ok = ReadConcordLine(s, fData, ctx);
  if (o) o->EndLineRead(ctx);
  return ok;
}

}  // namespace cv
