/*
 * Holds the rows of a list and the operations every list shares. TCVBaseDataClass owns its rows as
 * TCVRowPtr in items_. A row may be joined under a head row, whose private data lists its joined
 * rows and owns the rows that were taken out of the list. The list adds, removes, flags, joins and
 * zaps rows, and sorts them on up to three levels, with optional byte keys and paced yields. It
 * also writes and reads the stream header. TCVSister adds word search with an optional hash index
 * of collation keys, merging and text-format conversion. Free helpers compare list words, split
 * markup and wrap Status messages.
 */
#include "runtime/list_bases.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "platform/char_types.h"
#include "platform/freed_memory.h"
#include "platform/lasting.h"
#include "runtime/guarded.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/stoppable_sort.h"
#include "runtime/string_stream.h"

namespace rt {
namespace {

// Written first by SaveToStream. ReadFromStream rejects any stream that does not start with it.
constexpr int32_t kListStreamMarker = 0x314C5643;  // "CVL1"
// Stamped into SortSettings by SetSortSettingsToDefault.
constexpr int32_t kSortSettingsVersion = 1;

// Set by SetListProgress and read by ListProgress. It is not owned here and is null until it is
// set.
TListProgress* g_list_progress = nullptr;

// Only ASCII '0' to '9'. Digits of other scripts do not start or continue a number here.
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Room for one more row. A list of a quarter of a million rows or more moves
// to its larger block in pieces, the host called between (millions of
// pointers copied into fresh memory take tens of milliseconds). The rows stay
// in `rows` until the move is whole: a yield that throws leaves them there.
void MakeRoomForARow(std::vector<TCVRowPtr>& rows) {
  constexpr size_t kPiece = kGrowthPiece;
  // The paced copy is used only when the vector is full and already holds at least kLargeVector
  // rows. Smaller or not-yet-full vectors grow through the ordinary push_back in Add.
  if (rows.size() < rows.capacity() || rows.size() < kLargeVector) return;
  std::vector<TCVRowPtr> grown;
  // Reserving twice the capacity up front means the emplace_back calls below never reallocate
  // during the move.
  grown.reserve(2 * rows.capacity());
  TPacedYield pace(kPacedYieldNeverStops);
  {
    // The copies own nothing until the move is whole.
    const TUndoOnThrow let_go([&] {
      // If the copying throws, grown releases its pointers without freeing them, because rows
      // still owns every row. Otherwise each row would be freed twice.
      for (TCVRowPtr& row : grown) (void)row.release();
    });
    for (size_t at = 0; at < rows.size(); at += kPiece) {
      // Raw pointers are copied one piece at a time, and between pieces pace.Check gives the host
      // its turn.
      for (size_t i = at; i < std::min(rows.size(), at + kPiece); ++i) grown.emplace_back(rows[i].get());
      pace.Check();
    }
  }
  // rows gives up ownership before the swap, so after it each row has one owner: the grown vector,
  // now held in rows.
  for (TCVRowPtr& row : rows) (void)row.release();
  rows.swap(grown);
}

// Length of the number that starts at w[i]: digits, with "," or "." only
// between two digits. 0 when w[i] is not a digit.
size_t NumberRunAt(const std::u16string& w, size_t i) {
  // Example: "1,000.5x" from index 0 gives 7, and "12,x" gives 2 because the comma has no digit
  // after it.
  size_t j = i;
  if (j >= w.size() || !IsAsciiDigit(w[j])) return 0;
  while (j < w.size()) {
    if (IsAsciiDigit(w[j])) {
      ++j;
    } else if ((w[j] == u',' || w[j] == u'.') && j + 1 < w.size() && IsAsciiDigit(w[j + 1])) {
      ++j;
    } else {
      break;
    }
  }
  return j - i;
}

}  // namespace

// ---------------------------------------------------------------------------
std::u16string ListWordKey(std::u16string_view w, uint32_t lcid) { return platform::ToUpper(w, lcid); }

// When case_sensitive is false, only the first comparison decides. Otherwise, ties are broken by
// the case-aware locale comparison and then by code units, and that last step returns -1, 0 or 1.
int CompareListWords(std::u16string_view a, std::u16string_view b, uint32_t lcid, bool case_sensitive) {
  const int r = platform::CompareText(a, b, lcid, true);
  if (r != 0 || !case_sensitive) return r;
  const int rc = platform::CompareText(a, b, lcid, false);
  if (rc != 0) return rc;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// Splits off leading "<...>" tags as the prefix and trailing "<...>" tags as the suffix. Example:
// "<b><i>word</i></b>" gives prefix "<b><i>", word "word" and suffix "</i></b>". A '<' with no '>'
// after it stops the prefix scan there.
void PalavraFromString(const std::u16string& s, std::u16string& prefix, std::u16string& word,
                       std::u16string& suffix) {
  size_t start = 0;
  while (start < s.size() && s[start] == u'<') {
    const size_t close = s.find(u'>', start);
    if (close == std::u16string::npos) break;
    start = close + 1;
  }
  size_t end = s.size();
  while (end > start && s[end - 1] == u'>') {
    const size_t open = s.rfind(u'<', end - 1);
    // A trailing tag cannot reach back into the prefix. So "<x>" alone yields prefix "<x>", with
    // an empty word and an empty suffix.
    if (open == std::u16string::npos || open < start) break;
    end = open;
  }
  prefix = s.substr(0, start);
  word = s.substr(start, end - start);
  suffix = s.substr(end);
}

// ---------------------------------------------------------------------------
uint32_t TCVBaseHolder::CodePage() const { return SystemCodePage(); }

void SetListProgress(TListProgress* progress) { g_list_progress = progress; }
TListProgress* ListProgress() { return g_list_progress; }

int32_t ProgressShowInShellThreshold(TCorvantisList list_type) {
  switch (list_type) {
    case 10:  // concordance lines are heavier to read
      return 5000;
    default:
      return 20000;
  }
}

// Rewrites StoredCount at the position SaveToStream recorded, then returns to where the stream
// was. The position is -1 after a failed save or after a read, and then this fails. It also fails
// when the seek back fails, even if the write succeeded.
bool TStoredListInfoHolder::ResaveEntries(platform::Stream& s) {
  if (count_position_ < 0) return false;
  const int64_t here = s.Position();
  if (!s.Seek(count_position_)) return false;
  const bool ok = s.WriteValue(StoredCount);
  return s.Seek(here) && ok;
}

// ---------------------------------------------------------------------------
TCVBaseListObject::TCVBaseListObject(TCVBaseDataClass* list, TCVBaseHolder* holder)
    : list_(list), holder_(holder) {}

TCVBaseListObject::~TCVBaseListObject() {
  // The row leaves its own head first. Then it clears its joined rows' head pointers, so that none
  // is left pointing at this freed row. The rows it owns are destroyed along with it.
  if (joined_head_) joined_head_->Unjoin(this);
  if (private_) {
    // The rows this head owns go with it; the list keeps the others.
    for (TCVBaseListObject* j : private_->joined) j->joined_head_ = nullptr;
    private_->joined.clear();
    private_->owned.clear();
  }
}

std::u16string TCVBaseListObject::GetAWordAsString(int32_t, int32_t col) {
  // Column 1 is the only column with a default text.
  if (col == 1) return MainWordOnly();
  return {};
}

// Counted in UTF-16 code units, with prefix and suffix included.
int32_t TCVBaseListObject::MainWordLength() const {
  return static_cast<int32_t>(MainWordPrefix().size() + MainWordOnly().size() + MainWordSuffix().size());
}

void TCVBaseListObject::MainWordCopiedToSetColumn() { SetCategory(MainWordOnly()); }

void TCVBaseListObject::EnsurePrivateObjExists() {
  if (!private_) private_ = std::make_unique<PrivateData>();
}

// Private data: uint8 state (bit 0 deleted, bit 1 matched), the category as
// a UTF-16 string, uint32 category colour.
bool TCVBaseListObject::SavePrivateToStream(TCVBaseDataClass*, platform::Stream& s,
                                            const TStoredVersionBlock&) {
  // Example: a row that is both deleted and matched stores 3.
  const uint8_t state = (deleted_ ? 1 : 0) | (matched_ ? 2 : 0);
  // The field order here must match ReadPrivateFromStream.
  return s.WriteValue(state) && WriteAString(s, GetCategory(), true) && s.WriteValue(GetCategoryColour());
}

bool TCVBaseListObject::ReadPrivateFromStream(TCVBaseDataClass*, platform::Stream& s,
                                              const TStoredVersionBlock&) {
  uint8_t state = 0;
  std::u16string category;
  uint32_t colour = 0;
  // All three fields are read into locals first, so a short stream leaves the row's flags and
  // category unchanged.
  if (!s.ReadValue(state) || !ReadAString(s, category, true) || !s.ReadValue(colour)) return false;
  EnsurePrivateObjExists();
  deleted_ = (state & 1) != 0;
  matched_ = (state & 2) != 0;
  private_->category = std::move(category);
  private_->category_colour = colour;
  return true;
}

// A row without private data reads an empty category and colour 0. Reading does not create the
// private data.
std::u16string TCVBaseListObject::GetCategory() const {
  return private_ ? private_->category : std::u16string();
}
void TCVBaseListObject::SetCategory(const std::u16string& text) {
  EnsurePrivateObjExists();
  private_->category = text;
}
uint32_t TCVBaseListObject::GetCategoryColour() const { return private_ ? private_->category_colour : 0; }
void TCVBaseListObject::SetCategoryColour(uint32_t colour) {
  EnsurePrivateObjExists();
  private_->category_colour = colour;
}

const std::vector<TCVBaseListObject*>& TCVBaseListObject::GetJoinListAndDetails() const {
  // One shared empty vector stands in for rows without private data, so callers get a reference
  // either way.
  static const platform::Lasting<std::vector<TCVBaseListObject*>> kNone;
  return private_ ? private_->joined : *kNone;
}

// No checks are made for duplicates or for a row that already has a head. Join and
// AddPrivateJoinInstance make those checks before calling this.
void TCVBaseListObject::LinkJoined(TCVBaseListObject* row) {
  EnsurePrivateObjExists();
  row->joined_head_ = this;
  private_->joined.push_back(row);
}

void TCVBaseListObject::AddPrivateJoinInstance(std::unique_ptr<TCVBaseListObject> row) {
  // Null, the row itself and a row already joined elsewhere are refused. A refused row is
  // destroyed when the parameter goes out of scope.
  if (!row || row.get() == this || row->joined_head_) return;
  LinkJoined(row.get());
  private_->owned.push_back(std::move(row));
}

bool TCVBaseListObject::OwnsJoined(const TCVBaseListObject* row) const {
  if (!private_) return false;
  for (const auto& o : private_->owned)
    if (o.get() == row) return true;
  return false;
}

// Sums MainWordFrequency over every joined row, whether owned or not. The head's own frequency is
// left out, and the sum is 0 with no joins.
int64_t TCVBaseListObject::GetTotalJoinedFreq() const {
  int64_t total = 0;
  for (const TCVBaseListObject* j : GetJoinListAndDetails()) total += j->MainWordFrequency();
  return total;
}

// Takes the row off the joined list and clears its head pointer. If this head owned the row,
// ownership goes to *released, or the row is destroyed when released is null. Returns false when
// the row is not joined here.
bool TCVBaseListObject::Unjoin(TCVBaseListObject* row, std::unique_ptr<TCVBaseListObject>* released) {
  if (!private_ || !row) return false;
  auto& v = private_->joined;
  const auto it = std::find(v.begin(), v.end(), row);
  if (it == v.end()) return false;
  v.erase(it);
  row->joined_head_ = nullptr;
  auto& owned = private_->owned;
  for (auto o = owned.begin(); o != owned.end(); ++o) {
    if (o->get() != row) continue;
    std::unique_ptr<TCVBaseListObject> taken = std::move(*o);
    owned.erase(o);
    if (released) *released = std::move(taken);
    break;
  }
  return true;
}

// ---------------------------------------------------------------------------
TCVBaseDataClass::TCVBaseDataClass(TCVBaseHolder* holder, TCVBaseListObjectClass entries_class,
                                   const TListIdentity& identity)
    : Patrao(holder),
      list_type_(identity.list_type.value),
      grid_kind_(identity.grid_kind.value),
      signature_(identity.signature.value),
      entries_class_(entries_class) {
  if (holder) lcid_ = holder->GetLCID();
  headings_ = columns_->Headings(list_type_);
  // The qualified call resets the settings fully (clearing is true), so both copies below start
  // from the defaults.
  TCVBaseDataClass::SetSortSettingsToDefault(true);
  SavedDefaultSortSettings = SortSettings;
  LastSortSettings = SortSettings;
}

TCVBaseDataClass::~TCVBaseDataClass() { Clear(); }

void TCVBaseDataClass::TakeRow(TCVBaseListObject* row) {
  // Recurses into joined rows that do not already point here. Rows whose pointers are already
  // right stop the recursion.
  row->list_ = this;
  row->holder_ = Patrao;
  // A head's joined rows go where the head goes: a form left pointing at the
  // list it came from would outlive that list.
  if (row->private_)
    for (TCVBaseListObject* j : row->private_->joined)
      if (j->list_ != this || j->holder_ != Patrao) TakeRow(j);
}

void TCVBaseDataClass::Clear() {
  std::vector<TCVRowPtr> rows;
  // Swapping first leaves items_ empty before any row is destroyed.
  rows.swap(items_);
  rows.clear();
  AdjustEntryCount();
}

// The caller takes ownership of every row, including empty slots, and the list is left empty.
std::vector<TCVRowPtr> TCVBaseDataClass::TakeAllRows() {
  std::vector<TCVRowPtr> rows;
  rows.swap(items_);
  AdjustEntryCount();
  return rows;
}

// Frees rows from the front, one per pace step. A stop erases only the rows already freed and
// returns false. Example: with 1000 rows and a stop after 300, 700 remain at the front of rows.
bool FreeRowsWithYields(std::vector<TCVRowPtr>& rows, uint8_t stop_level) {
  TPacedYield pace(stop_level);
  size_t freed = 0;
  for (; freed < rows.size(); ++freed) {
    if (pace.Step()) break;
    rows[freed].reset();
    // The allocator merges what was freed in small parts, not all at once
    // when the row vector goes.
    if ((freed + 1) % 256 == 0) platform::SettleFreedBlocks();
  }
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(freed));
  return rows.empty();
}

void TCVBaseDataClass::FreeAllRowsWithYields() {
  std::vector<TCVRowPtr> rows = TakeAllRows();
  // During stack unwinding no yields are made: the rows are freed all at once when the local
  // vector goes.
  if (std::uncaught_exceptions() != 0) return;
  FreeRowsWithYields(rows, kPacedYieldNeverStops);
}

// No TakeRow is done here, so the rows keep whatever list and holder pointers they already have.
void TCVBaseDataClass::PutAllRows(std::vector<TCVRowPtr> rows) {
  if (rows.empty()) return;
  if (items_.empty())
    items_.swap(rows);
  else
    items_.insert(items_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  WholeListSortedAscending = false;
  AdjustEntryCount();
}

// Ownership moves to the head's owned rows. A row with no head is destroyed when the parameter
// goes out of scope.
void TCVBaseDataClass::GiveToItsHead(TCVRowPtr row) {
  TCVBaseListObject* head = row ? row->joined_head_ : nullptr;
  if (!head) return;
  head->EnsurePrivateObjExists();
  head->private_->owned.push_back(std::move(row));
}

// Counts the rows that stand on their own, skipping empty slots and rows joined under a head.
int32_t TCVBaseDataClass::TotalRowCount() const {
  int32_t n = 0;
  for (const TCVRowPtr& r : items_)
    if (r && !r->IsJoinedToAnother()) ++n;
  return n;
}

TCVBaseListObject* TCVBaseDataClass::Get(int32_t index) const {
  if (index < 0 || index >= EntryCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

// An index out of range gives the row straight back. Otherwise the row takes the slot, and the row
// that was there is returned.
TCVRowPtr TCVBaseDataClass::Put(int32_t index, TCVRowPtr row) {
  if (index < 0 || index >= EntryCount()) return row;
  if (row) TakeRow(row.get());
  items_[static_cast<size_t>(index)].swap(row);
  WholeListSortedAscending = false;
  return row;
}

bool TCVBaseDataClass::Exchange(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= EntryCount() || b >= EntryCount()) return false;
  items_[static_cast<size_t>(a)].swap(items_[static_cast<size_t>(b)]);
  WholeListSortedAscending = false;
  return true;
}

// Returns null when the index is out of range. Later rows move up one place.
TCVRowPtr TCVBaseDataClass::Extract(int32_t index) {
  if (index < 0 || index >= EntryCount()) return nullptr;
  TCVRowPtr row = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  AdjustEntryCount();
  return row;
}

// Drops empty slots, keeping the other rows in order.
void TCVBaseDataClass::Pack() {
  items_.erase(std::remove(items_.begin(), items_.end(), nullptr), items_.end());
  AdjustEntryCount();
}

std::u16string TCVBaseDataClass::GetACategoryString(int32_t row) const {
  const TCVBaseListObject* r = Get(row);
  return r ? r->GetCategory() : std::u16string();
}

void TCVBaseDataClass::SetACategoryString(int32_t row, const std::u16string& text) {
  if (TCVBaseListObject* r = Get(row)) {
    r->SetCategory(text);
    ListModifications |= ModBit(lmCategory);
  }
}

std::u16string TCVBaseDataClass::CategoryWithColourAsString(int32_t row) const {
  const TCVBaseListObject* r = Get(row);
  if (!r) return {};
  // The colour is written as eight hex digits, high nibble first. Example: category "Verb" with
  // colour 0xFF00 gives "Verb|0000FF00".
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string s = r->GetCategory() + u"|";
  const uint32_t c = r->GetCategoryColour();
  for (int shift = 28; shift >= 0; shift -= 4) s += kHex[(c >> shift) & 0xF];
  return s;
}

void TCVBaseDataClass::PopulateAStringlistWithLemmaInfo(int32_t row, TStringList& out, bool include_head,
                                                        bool numbered) {
  TCVBaseListObject* r = Get(row);
  if (!r) return;
  TStringList lines;
  // The head line comes first when included, followed by whatever the list's
  // AddJoinedWordDataToStringlist adds.
  if (include_head) lines.push_back({r->MainWordPlusPrefixAndSuffix(), r->MainWordFrequency()});
  AddJoinedWordDataToStringlist(row, lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (numbered) {
      // Numbering starts at 1 and counts the head line when it is included. The ASCII digits are
      // widened unit by unit.
      const std::string n = "[" + std::to_string(i + 1) + "] ";
      lines[i].text.insert(0, std::u16string(n.begin(), n.end()));
    }
    out.push_back(std::move(lines[i]));
  }
}

void TCVBaseDataClass::DeleteOne(int32_t index, bool deleting) {
  // Only sets the flag and the modification bit. The row stays in the list until Zap.
  TCVBaseListObject* r = Get(index);
  if (!r) return;
  r->SetDeleted(deleting);
  ListModifications |= ModBit(lmDeleted);
}

void TCVBaseDataClass::DeleteARange(const std::vector<int32_t>& rows, bool deleting) {
  for (int32_t i : rows) DeleteOne(i, deleting);
}

// Indices out of range are skipped. The modification bit is set whenever rows is non-empty, even
// if no index was valid.
void TCVBaseDataClass::MatchARange(const std::vector<int32_t>& rows) {
  for (int32_t i : rows)
    if (TCVBaseListObject* r = Get(i)) r->SetMatched(true);
  if (!rows.empty()) ListModifications |= ModBit(lmMatched);
}

// Sets no modification bit.
void TCVBaseDataClass::UnmatchAll() {
  for (const TCVRowPtr& r : items_)
    if (r) r->SetMatched(false);
}

// Returns how many of the indices named a row.
int32_t TCVBaseDataClass::CopiedMatchesToSetColumn(const std::vector<int32_t>& rows) {
  int32_t n = 0;
  for (int32_t i : rows) {
    if (TCVBaseListObject* r = Get(i)) {
      r->MainWordCopiedToSetColumn();
      ++n;
    }
  }
  if (n > 0) ListModifications |= ModBit(lmCategory);
  return n;
}

// Refuses out-of-range indices, the same row, and a head or form that is already joined under
// another row.
bool TCVBaseDataClass::Join(int32_t head, int32_t joined, bool take_over_its_joins) {
  TCVBaseListObject* h = Get(head);
  TCVBaseListObject* j = Get(joined);
  if (!h || !j || h == j || j->IsJoinedToAnother() || h->IsJoinedToAnother()) return false;
  // With take_over_its_joins, j's joined and owned rows move to h before j itself is joined.
  // LinkJoined repoints each moved row's head to h.
  if (take_over_its_joins && j->private_) {
    std::vector<TCVBaseListObject*> moved;
    moved.swap(j->private_->joined);
    std::vector<TCVRowPtr> moved_owned;
    moved_owned.swap(j->private_->owned);
    for (TCVBaseListObject* m : moved) h->LinkJoined(m);
    h->EnsurePrivateObjExists();
    for (TCVRowPtr& m : moved_owned) h->private_->owned.push_back(std::move(m));
  }
  h->LinkJoined(j);
  ListModifications |= ModBit(lmJoined);
  return true;
}

// Rows joined under a head go to that head when joined is kToTheirHead. This is checked first, so
// a deleted joined row is kept by its head, not freed. Deleted rows are freed, and the rest stay
// in their order.
void TCVBaseDataClass::Zap(bool keep_undo, TZapJoined joined) {
  std::vector<TCVRowPtr> kept;
  std::vector<TCVRowPtr> to_free;
  std::vector<int32_t> freed_rows;
  kept.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    TCVRowPtr& r = items_[i];
    if (!r) continue;
    const bool to_head = joined == TZapJoined::kToTheirHead && r->IsJoinedToAnother();
    if (to_head) {
      GiveToItsHead(std::move(r));  // its head keeps it
    } else if (r->GetDeleted()) {
      to_free.push_back(std::move(r));
      // These indices are in the numbering from before the zap.
      freed_rows.push_back(static_cast<int32_t>(i));
    } else {
      kept.push_back(std::move(r));
    }
  }
  items_.swap(kept);
  // Deleted rows are freed only after items_ holds just the kept rows.
  to_free.clear();
  if (keep_undo && !freed_rows.empty()) AddItemsToUndoList(1, freed_rows);
  AdjustEntryCount();
}

// Keeps only the latest kind and rows; each call replaces the previous undo.
void TCVBaseDataClass::AddItemsToUndoList(int32_t kind, const std::vector<int32_t>& rows) {
  undo_kind_ = kind;
  undo_rows_ = rows;
}

// ---- sorting ----
int32_t TCVBaseDataClass::GetSortLevelsAvailable() const {
  // levels_in_use is clamped to 1..3, and the result is the top level index, 0..2. Example: 0
  // gives 0, and 5 gives 2.
  const int n = std::clamp<int>(SortSettings.levels_in_use, 1, 3);
  return n - 1;
}

bool TCVBaseDataClass::GetSortAscending(int32_t level) const {
  // Levels out of range report ascending.
  if (level < 0 || level > 2) return true;
  return SortSettings.levels[level].ascending != 0;
}

void TCVBaseDataClass::SetSortAscending(int32_t level, bool ascending) {
  if (level >= 0 && level <= 2) SortSettings.levels[level].ascending = ascending ? 1 : 0;
}

void TCVBaseDataClass::SetColumns(const TColumnTable& table) {
  columns_ = &table;
  headings_ = table.Headings(list_type_);
}

// Wraps the column's order function with this list and column. Null when the column has none,
// which makes SortThem compare main words for that level.
TRowOrder TCVBaseDataClass::ColumnOrder(int32_t sort_kind, int32_t true_col) {
  const TListColumn* c = columns_->OfSortKind(sort_kind, true_col);
  if (!c || !c->order) return nullptr;
  return [this, order = c->order, true_col](const TCVBaseListObject& a, const TCVBaseListObject& b) {
    return order(*this, true_col, a, b);
  };
}

// Null when the column gives no byte key.
TRowSortKey TCVBaseDataClass::ColumnSortKey(int32_t sort_kind, int32_t true_col) {
  const TListColumn* c = columns_->OfSortKind(sort_kind, true_col);
  if (!c || !c->sort_key) return nullptr;
  return c->sort_key(*this, true_col);
}

// Records the kind and column that the order was bound for. SortThem builds keys for a level only
// while these still match the settings.
void TCVBaseDataClass::BindLevelOrder(int32_t level) {
  if (level < 0 || level > 2) return;
  const TSortLevelRec& l = SortSettings.levels[level];
  level_order_[level] = ColumnOrder(l.sort_kind, l.true_col);
  bound_kind_[level] = l.sort_kind;
  bound_col_[level] = l.true_col;
}

int8_t TCVBaseDataClass::GetColumnSortState(int32_t col) const {
  const auto it = column_sort_state_.find(col);
  // -1 when no state is recorded for the column.
  return it == column_sort_state_.end() ? -1 : it->second;
}

// Prefix and suffix only break ties on the main word, and only when their flags are set.
int TCVBaseDataClass::CompareMainWords(const TCVBaseListObject& a, const TCVBaseListObject& b) const {
  int r = CompareTexts(a.MainWordOnly(), b.MainWordOnly());
  if (r == 0 && compare_prefix_) r = CompareTexts(a.MainWordPrefix(), b.MainWordPrefix());
  if (r == 0 && compare_suffix_) r = CompareTexts(a.MainWordSuffix(), b.MainWordSuffix());
  return r;
}

int TCVBaseDataClass::CompareCategories(const TCVBaseListObject& a, const TCVBaseListObject& b) const {
  return CompareListWords(a.GetCategory(), b.GetCategory(), lcid_, false);
}

namespace {

// Whether [first, last) is sorted by `less` (std::is_sorted), asking for
// each row's memory, and then for what comparing its main word reads, some
// rows before it is compared; each comparison is a step of `pace`, and a
// stop it reports ends the check (not in order).
template <typename It, typename Less>
bool RowsInOrder(It first, It last, Less& less, TPacedYield& pace) {
  constexpr std::ptrdiff_t kRowAhead = 16, kWordAhead = 8;
  const std::ptrdiff_t n = last - first;
  for (std::ptrdiff_t i = 0; i + 1 < n; ++i) {
    if (i + kRowAhead < n) {
      if (const TCVBaseListObject* r = first[i + kRowAhead].get()) r->PrefetchFields();
    }
    if (i + kWordAhead < n)
      if (const TCVBaseListObject* r = first[i + kWordAhead].get()) r->PrefetchMainWord();
    // A stop returns false just as rows out of order do. SortThem tells the two apart with
    // pace.Stopped.
    if (pace.Step() || less(first[i + 1], first[i])) return false;
  }
  return true;
}

}  // namespace

bool TCVBaseDataClass::SortThem(int32_t start, int32_t finish) {
  // The flag is consumed by every call, even one that returns early, so it covers one sort only.
  const bool in_order = std::exchange(NextSortFindsRowsInOrder, false);
  start = std::max(start, 0);
  finish = std::min(finish, EntryCount() - 1);
  // A range of one row or none, after clamping, counts as sorted.
  if (start >= finish || in_order) return true;
  // One comparison of two rows from the levels' orders, made once per sort.
  struct Level {
    const TRowOrder* order;  // null: the main words
    bool ascending;
  };
  Level levels[3];
  const int32_t top = GetSortLevelsAvailable();
  for (int32_t level = 0; level <= top; ++level)
    levels[level] = {level_order_[level] ? &level_order_[level] : nullptr, GetSortAscending(level)};
  auto compare = [this, top, &levels](const TCVBaseListObject* a, const TCVBaseListObject* b) -> int {
    // An empty slot sorts after any row; two empty slots are equal.
    if (!a || !b) return a ? -1 : (b ? 1 : 0);  // empty slots last
    for (int32_t level = 0; level <= top; ++level) {
      const Level& l = levels[level];
      const int r = l.order ? (*l.order)(*a, *b) : CompareMainWords(*a, *b);
      // A descending level negates its result, and a later level is consulted only on a tie.
      if (r != 0) return l.ascending ? r : -r;
    }
    return 0;
  };
  // A sort of many rows (locale comparisons, keys made per row) takes a
  // while: the host gets its yields meanwhile, and a stop in a run ends it
  // (unless the list's sorts go to their end), the rows left in some order.
  TPacedYield pace(sorts_end_at_stop_ ? RunSortStopLevel() : kPacedYieldNeverStops);
  auto less = [&compare](const TCVRowPtr& a, const TCVRowPtr& b) { return compare(a.get(), b.get()) < 0; };
  const auto first = items_.begin() + start, last = items_.begin() + finish + 1;
  // Rows already in order (a list read back as it was saved, a word list
  // made in collation order) stay as they are, which is what the stable sort
  // would leave, at n - 1 comparisons and no keys made. The rows' memory
  // need not be in their order (a word list's rows are made in the order
  // their words came): each row is asked for a few rows ahead, so that the
  // reads of rows that each miss the cache overlap.
  if (RowsInOrder(first, last, less, pace)) return true;
  // A stop during the check returns false with the rows unmoved.
  if (pace.Stopped()) return false;

  // Columns that give byte keys: each row's key made once, compared as bytes.
  const size_t n = static_cast<size_t>(finish - start + 1);
  struct Keys {
    std::string bytes;
    std::vector<size_t> from;  // row i's key: bytes[from[i], from[i + 1])
    std::string_view Of(size_t i) const {
      return std::string_view(bytes).substr(from[i], from[i + 1] - from[i]);
    }
  };
  std::vector<Keys> keys(3);
  bool keyed = false;
  for (int32_t level = 0; level <= top; ++level) {
    const TSortLevelRec& l = SortSettings.levels[level];
    // A level gets keys only when its order is still bound to the current kind and column.
    // Main-word levels, with no order, never get keys.
    if (!level_order_[level] || bound_kind_[level] != l.sort_kind || bound_col_[level] != l.true_col)
      continue;
    const TRowSortKey key = ColumnSortKey(l.sort_kind, l.true_col);
    if (!key) continue;
    Keys& k = keys[static_cast<size_t>(level)];
    k.from.reserve(n + 1);
    for (auto it = first; it != last; ++it) {
      // A stop while keys are being built returns false with the rows unmoved.
      if (pace.Step()) return false;
      k.from.push_back(k.bytes.size());
      // An empty slot gets an empty key, but from still advances, so index i keeps lining up with
      // row i.
      if (*it) k.bytes += key(**it);
    }
    k.from.push_back(k.bytes.size());
    keyed = true;
  }
  // With no keyed level, the rows themselves are sorted with the plain comparison.
  if (!keyed) return StoppableStableSort(first, last, less, pace);
  auto key_compare = [](std::string_view a, std::string_view b) {
    // Compares bytes; when one key is a prefix of the other, the shorter sorts first. Example:
    // "ab" before "abc".
    const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  };
  // Indices are sorted instead of rows, because keys are addressed by each row's original
  // position.
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  // A stopped sort leaves `order` a permutation: the rows move by it all the same.
  const bool sorted = StoppableStableSort(
      order.begin(), order.end(),
      [&](uint32_t i, uint32_t j) {
        const TCVBaseListObject* a = first[i].get();
        const TCVBaseListObject* b = first[j].get();
        if (!a || !b) return a != nullptr;  // empty slots last
        for (int32_t level = 0; level <= top; ++level) {
          const Level& l = levels[level];
          const Keys& k = keys[static_cast<size_t>(level)];
          // A level without keys scores 0 here, and equal keys fall back to that level's order or
          // the main words.
          int r = k.from.empty() ? 0 : key_compare(k.Of(i), k.Of(j));
          if (r == 0) r = l.order ? (*l.order)(*a, *b) : CompareMainWords(*a, *b);
          if (r != 0) return l.ascending ? r < 0 : r > 0;
        }
        return false;
      },
      pace);
  std::vector<TCVRowPtr> moved(n);
  // Each index appears once in order, so each row is moved exactly once.
  for (size_t i = 0; i < n; ++i) moved[i] = std::move(first[order[i]]);
  std::move(moved.begin(), moved.end(), first);
  // False when the sort was stopped, although the rows were still rearranged by the permutation.
  return sorted;
}

// Sorts on the main word, ascending, and then gives the list its sort
// settings back (a list read from a stream keeps the settings it was saved
// with); LastSortSettings tells the order the rows are in.
void TCVBaseDataClass::DoAlphabeticalAscendingSort() {
  const TSortSettingsRec kept = SortSettings;
  SetSortAlphAscending();
  DoASort(MainWordColumn(), 0, EntryCount() - 1);
  SortSettings = kept;
  const int32_t top = GetSortLevelsAvailable();
  for (int32_t level = 0; level <= top; ++level)
    if (SortSettings.levels[level].true_col >= 0) Set1Sort(level, SortSettings.levels[level].true_col, 0);
  // Undoes what Set1Sort changed in the settings (direction, kind, levels in use) while keeping
  // the new bindings.
  SortSettings = kept;
}

// ---- the stream's first part ----
Status TCVBaseDataClass::SaveToStream(platform::Stream& s) {
  // Stored base is always 0 on save, and the count is the current entry count.
  StoredListInfo.StoredBase = 0;
  StoredListInfo.StoredCount = EntryCount();
  StoredListInfo.version.list_version = version_;
  // Header layout: marker, version, list type, then count, base, flags, left-out count and
  // lemmatised count.
  bool ok = s.WriteValue(kListStreamMarker) && s.WriteValue(version_) && s.WriteValue(list_type_);
  // The count's position is recorded so that ResaveEntries can rewrite it later. It is reset to -1
  // if any write fails.
  StoredListInfo.count_position_ = s.Position();
  ok = ok && s.WriteValue(StoredListInfo.StoredCount) && s.WriteValue(StoredListInfo.StoredBase) &&
       s.WriteValue(StoredListInfo.flags) && s.WriteValue(StoredListInfo.LeftOutCount) &&
       s.WriteValue(LemmatisedCount);
  if (!ok) StoredListInfo.count_position_ = -1;
  return ok ? Status::OK() : Status::IOError("writing the list header failed");
}

Status TCVBaseDataClass::ReadFromStream(platform::Stream& s) {
  // Every field is read and checked before any member changes, so a rejected header leaves the
  // list as it was.
  int32_t marker = 0, version = 0, count = 0, base = 0, left_out = 0, lemmatised = 0;
  uint8_t type = 0;
  uint32_t flags = 0;
  if (!s.ReadValue(marker) || marker != kListStreamMarker)
    return Status::Corruption("list stream marker missing");
  if (!s.ReadValue(version) || !s.ReadValue(type) || !s.ReadValue(count) || !s.ReadValue(base) ||
      !s.ReadValue(flags) || !s.ReadValue(left_out) || !s.ReadValue(lemmatised))
    return Status::Corruption("list header cut short");
  if (version < 0) return Status::Corruption("negative list version " + std::to_string(version));
  if (base < 0) return Status::Corruption("negative stored base " + std::to_string(base));
  if (count < base)
    return Status::Corruption("stored row count " + std::to_string(count) + " below stored base " +
                              std::to_string(base));
  // Every stored row takes at least MinRowStreamBytes bytes.
  const int64_t rows = static_cast<int64_t>(count) - base;
  // A negative minimum is taken as 0. Example: if MinRowStreamBytes were 12, 1000 rows would need
  // 12000 bytes left in the stream, or the stream is rejected before any row is read.
  if (rows * std::max<int64_t>(MinRowStreamBytes(), 0) > s.Remaining()) return StoredRowsExceedStream(rows);
  version_ = version;
  StoredListInfo.StoredCount = count;
  StoredListInfo.StoredBase = base;
  StoredListInfo.flags = flags;
  StoredListInfo.LeftOutCount = left_out;
  StoredListInfo.version.list_version = version;
  // -1 makes ResaveEntries refuse for a list that was read rather than saved.
  StoredListInfo.count_position_ = -1;
  LemmatisedCount = lemmatised;
  return Status::OK();
}

Status StoredRowsExceedStream(int64_t rows) {
  return Status::Corruption("stored row count " + std::to_string(rows) + " exceeds what the stream holds");
}

// Prefixes the part name and keeps the error's code, with anything else becoming Corruption. An
// empty message is replaced. Example: part "rows" with IOError "disk full" gives IOError "rows:
// disk full".
Status InPart(const Status& st, std::string_view part) {
  if (st.ok()) return st;
  std::string msg(part);
  msg += ": ";
  msg += st.message().empty() ? std::string_view("cut short or damaged") : std::string_view(st.message());
  switch (st.code()) {
    case Status::Code::kNotFound:
      return Status::NotFound(std::move(msg));
    case Status::Code::kIOError:
      return Status::IOError(std::move(msg));
    case Status::Code::kNoMemory:
      return Status::NoMemory(std::move(msg));
    case Status::Code::kInvalidArgument:
      return Status::InvalidArgument(std::move(msg));
    case Status::Code::kOk:
    case Status::Code::kCorruption:
      break;
  }
  return Status::Corruption(std::move(msg));
}

Status RowCutShort(int64_t row) {
  return Status::Corruption("row " + std::to_string(row) + " cut short or damaged");
}

// ---- what every list does unless it says otherwise ----
void TCVBaseDataClass::AdjustEntryCount() {}
// A negative count reserves nothing.
void TCVBaseDataClass::ReserveRows(int32_t rows) { items_.reserve(static_cast<size_t>(std::max(rows, 0))); }

void TCVBaseDataClass::AdjustStopListWordLengths(TCVBaseListObject* AObject) {
  if (!AObject) return;
  const int32_t len = AObject->MainWordLength();
  // Only lengths 0 to 50 are tallied; longer words are not counted.
  if (len >= 0 && len <= 50) StopListWordLengths[len] += 1;
}

// Characters of prefix, word and suffix together.
int TCVBaseDataClass::CompareWordsByLength(const TCVBaseListObject& a, const TCVBaseListObject& b) {
  auto length = [](const TCVBaseListObject& r) {
    return static_cast<int64_t>(r.MainWordPrefix().size() + r.MainWordOnly().size() +
                                r.MainWordSuffix().size());
  };
  return IntegerComparison(length(a), length(b));
}

bool TCVBaseDataClass::ReportProgressPercent(int32_t) { return true; }
void TCVBaseDataClass::ReportProgressShortMessage(const std::u16string& m) { LastShortMessage = m; }

// Returns the new row's index, or -1 for null, in which case nothing is added. TakeRow runs first,
// so joined rows follow the head to this list.
int32_t TCVBaseDataClass::Add(TCVRowPtr AObject) {
  if (!AObject) return -1;
  TakeRow(AObject.get());
  MakeRoomForARow(items_);
  items_.push_back(std::move(AObject));
  WholeListSortedAscending = false;
  AdjustEntryCount();
  return EntryCount() - 1;
}

void TCVBaseDataClass::AddJoinedWordDataToStringlist(int32_t, TStringList&) {}
bool TCVBaseDataClass::BasedOnOneTextFile() { return false; }

void TCVBaseDataClass::ComputeColumnTotals() {}
// In the base, grid row i is list index i.
int32_t TCVBaseDataClass::Converted_Freq_Overall(int32_t i, TGrid_alternatives) { return i; }

// Sets grid_kind_ as a side effect. rec.row and NumericalData get the grid row, not the converted
// index. The choice goes in order: number headings, then the set column's category and colour,
// then a column text function, then the row's own text.
TDrawGridDataRec TCVBaseDataClass::DrawgridDataRec(int32_t ACurrentCol, int32_t& ARow,
                                                   TGrid_alternatives aGridKind) {
  TDrawGridDataRec rec;
  rec.col = ACurrentCol;
  rec.row = ARow;
  grid_kind_ = aGridKind;
  TCVBaseListObject* r = Get(Converted_Freq_Overall(ARow, aGridKind));
  if (!r) {
    rec.dont_draw = true;
    return rec;
  }
  const TGridHeading h = headings_.GetDatum(ACurrentCol);
  rec.is_numeric = h.kind == hkNumber || h.kind == hkPercent || h.kind == hkRelativeEntropy;
  if (rec.is_numeric) {
    rec.number = NumericalData(ACurrentCol, ARow);
  } else if (h.kind == hkSet) {
    rec.text = r->GetCategory();
    rec.colour = r->GetCategoryColour();
  } else if (const TListColumn* c = columns_->At(ACurrentCol); c && c->text) {
    rec.text = c->text(*this, ARow, ACurrentCol);
  } else {
    rec.text = r->GetAWordAsString(ARow, ACurrentCol);
  }
  return rec;
}

void TCVBaseDataClass::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  if (ATrueCol >= 0) SortColumn = ATrueCol;
  // LastSortSettings changes only when the sort runs to its end.
  if (SortThem(start, finish)) LastSortSettings = SortSettings;
}

int32_t TCVBaseDataClass::GetEntryWhoseMainWordIs(const std::u16string& w) {
  // Linear and case-blind. Returns the first match, or -1.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (items_[i] && CompareListWords(items_[i]->MainWordOnly(), w, lcid_, false) == 0) return i;
  return -1;
}

TDrawGridDataRec TCVBaseDataClass::GetTopRowDataRec(int32_t col) {
  TDrawGridDataRec rec;
  rec.col = col;
  rec.text = headings_.GetDatum(col).caption;
  return rec;
}

int32_t TCVBaseDataClass::HeaderColumnToSortNeeded(int32_t, int32_t ATrueCol) {
  const TListColumn* c = columns_->At(ATrueCol);
  // A column missing from the table sorts by main word.
  return c ? c->sort_kind : kMainWordSort;
}
bool TCVBaseDataClass::IsEmptyDataColumn(int32_t) { return false; }

// Lists that join forms add their lines after the base's, which has none.
bool TCVBaseDataClass::LemmaListFromThisList(TStringList&) { return true; }

bool TCVBaseDataClass::ModifySourceTexts() { return false; }

TNumberDisplayAndSinglesRec TCVBaseDataClass::NumericalData(int32_t ATrueCol, int32_t ARow) {
  if (const TListColumn* c = columns_->At(ATrueCol); c && c->number) return c->number(*this, ARow, ATrueCol);
  TNumberDisplayAndSinglesRec rec;
  // Without a column function, column 0 shows the 1-based row number. Example: ARow 4 shows 5.
  if (ATrueCol == 0) {
    rec.value = static_cast<float>(ARow + 1);
    rec.shown = rec.value;
  }
  return rec;
}

TGridHeading TCVBaseDataClass::OneGridHeading(int32_t index) { return headings_.GetDatum(index); }
int32_t TCVBaseDataClass::OverallCount(TGrid_alternatives) { return 0; }
int32_t TCVBaseDataClass::MainWordColumn() { return 1; }

// Destroys the row. Later rows move up one place.
void TCVBaseDataClass::Remove(int32_t index) {
  if (index < 0 || index >= EntryCount()) return;
  TCVRowPtr row = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  row.reset();
  AdjustEntryCount();
}

std::vector<std::u16string> TCVBaseDataClass::SearchWordsAsStringlist() { return {}; }

// Pressing a level's current column with a non-zero Toggle flips its direction, and a new column
// starts ascending. levels_in_use grows to include level but never shrinks here. Example: col 3
// ascending, then col 3 with Toggle 1 becomes descending.
bool TCVBaseDataClass::Set1Sort(int32_t level, int32_t ColumnPressed, int32_t Toggle) {
  if (level < 0 || level > 2) return false;
  TSortLevelRec& l = SortSettings.levels[level];
  const bool same_column = l.true_col == ColumnPressed;
  if (Toggle != 0 && same_column) l.ascending = l.ascending ? 0 : 1;
  if (!same_column) l.ascending = 1;
  l.true_col = static_cast<int16_t>(ColumnPressed);
  l.sort_kind = static_cast<uint8_t>(HeaderColumnToSortNeeded(level, ColumnPressed));
  if (SortSettings.levels_in_use < level + 1) SortSettings.levels_in_use = static_cast<uint8_t>(level + 1);
  BindLevelOrder(level);
  ListModifications |= ModBit(lmSorted);
  return true;
}

// Stops at the first negative column, ignoring the ones after it. levels_in_use is set to exactly
// the number set, so it can shrink. A negative c0 changes nothing.
void TCVBaseDataClass::Set3Sorts(int32_t c0, int32_t c1, int32_t c2) {
  const int32_t cols[3] = {c0, c1, c2};
  uint8_t used = 0;
  for (int32_t level = 0; level < 3; ++level) {
    if (cols[level] < 0) break;
    Set1Sort(level, cols[level], 0);
    used = static_cast<uint8_t>(level + 1);
  }
  if (used > 0) SortSettings.levels_in_use = used;
}

void TCVBaseDataClass::SortColumnChanged(int32_t ATrueCol) { SortColumn = ATrueCol; }

void TCVBaseDataClass::SetSortAlphAscending() {
  SetMainSortAlphabetical();
  SetSortSettingsToDefault(false);
}

// Keeps the case flag and word sort kind unless clearing. Bindings are cleared, so SortThem
// compares main words and builds no keys until levels are rebound.
void TCVBaseDataClass::SetSortSettingsToDefault(bool clearing) {
  const uint8_t case_sensitive = SortSettings.case_sensitive;
  const uint8_t word_kind = SortSettings.word_sort_kind;
  SortSettings = TSortSettingsRec{};
  for (auto& l : SortSettings.levels) l = TSortLevelRec{-1, 0, 1};
  SortSettings.levels[0].true_col = static_cast<int16_t>(MainWordColumn());
  SortSettings.levels_in_use = 1;
  SortSettings.SortSettingsVersion = kSortSettingsVersion;
  SortSettings.main_sort_alphabetical = 1;
  if (!clearing) {
    SortSettings.case_sensitive = case_sensitive;
    SortSettings.word_sort_kind = word_kind;
  }
  for (auto& c : level_order_) c = nullptr;
  for (int32_t& k : bound_kind_) k = -1;
  for (int32_t& c : bound_col_) c = -1;
}

// The forms joined under row index become rows of their own again.
void TCVBaseDataClass::TellLemmasNoLongerJoined(int32_t index) {
  TCVBaseListObject* h = Get(index);
  if (!h || !h->GetHasJoined()) return;
  // Copied because Unjoin changes the head's joined list during the loop.
  const std::vector<TCVBaseListObject*> joined = h->GetJoinListAndDetails();
  for (TCVBaseListObject* j : joined) {
    TCVRowPtr owned;
    h->Unjoin(j, &owned);
    // Rows the head owned are appended to the end of the list; other joined rows only lose their
    // head.
    if (owned) Add(std::move(owned));  // a row of the list stays where it is
  }
  ListModifications |= ModBit(lmJoined);
}

// ---- features some lists have ----
TTimelineSource::~TTimelineSource() = default;
TTimelineData::~TTimelineData() = default;
TFileStatusData::~TFileStatusData() = default;
TWordCloudData::~TWordCloudData() = default;

bool RowNotDeleted(const TCVBaseDataClass& list, int32_t index) {
  const TCVBaseListObject* r = list.Get(index);
  return r && !r->GetDeleted();
}

// The datum's index is 1-based, and a missing row gives a default datum.
TCloudDatum RowCloudDatum(const TCVBaseDataClass& list, int32_t index) {
  TCloudDatum d;
  if (const TCVBaseListObject* r = list.Get(index)) {
    d.word = r->MainWordOnly();
    d.frequency = r->MainWordFrequency();
    d.index = index + 1;
  }
  return d;
}

// ---------------------------------------------------------------------------
int32_t TCVSister::AddABlankEntryWithMainWord(const std::u16string& w) {
  TCVRowPtr row = NewRow();
  // -1 when NewRow makes no row.
  if (!row) return -1;
  row->SetMainWord(w);
  return Add(std::move(row));
}

int TCVSister::CompareWordsReverse(const TCVBaseListObject& a, const TCVBaseListObject& b) {
  std::u16string ra = a.MainWordOnly();
  std::u16string rb = b.MainWordOnly();
  std::reverse(ra.begin(), ra.end());
  std::reverse(rb.begin(), rb.end());
  // The words are compared from their last characters back, so rows order by their endings.
  return CompareTexts(ra, rb);
}

void TCVSister::ConvertEntriesToUnicode(uint32_t cp) {
  // A list already in UTF-16 is left alone.
  if (GetTextFormat() == kTextFormatUnicode) return;
  for (int32_t i = 0; i < EntryCount(); ++i) {
    TCVBaseListObject* r = Get(i);
    if (!r) continue;
    r->ConvertEntryToUnicode(cp);
    for (TCVBaseListObject* j : r->GetJoinListAndDetails())
      if (r->OwnsJoined(j)) j->ConvertEntryToUnicode(cp);
  }
  SetTextFormat(kTextFormatUnicode);
}

std::vector<std::u16string> TCVSister::DetailsOfCurrentSettings() { return {}; }

// Lists of different text formats are both brought to UTF-16 before merging.
bool TCVSister::DonePreMergeChecks(TCVSister* Another) {
  // Returns false for null or for the list itself. The code page comes from the holder, or from
  // the system when there is none.
  if (!Another || Another == this) return false;
  const bool mine = GetTextFormat() == kTextFormatUnicode;
  const bool theirs = Another->GetTextFormat() == kTextFormatUnicode;
  const uint32_t cp = Patrao ? Patrao->CodePage() : SystemCodePage();
  if (mine && !theirs) Another->ConvertEntriesToUnicode(cp);
  if (theirs && !mine) ConvertEntriesToUnicode(cp);
  return true;
}

bool WordHoldsAtPosition(const std::u16string& word_in, const std::u16string& w, bool case_sensitively,
                         bool at_start, bool at_end, bool is_number, uint32_t lcid) {
  // Case-blind matching compares uppercased keys of both the word and the pattern.
  const std::u16string word = case_sensitively ? word_in : ListWordKey(word_in, lcid);
  const std::u16string pat = case_sensitively ? w : ListWordKey(w, lcid);
  // With is_number, a leading '#' matches a number run (digits, with ',' or '.' between digits),
  // and the rest of the pattern must follow it. Example: "#th" with at_end matches "12th" and
  // "1,000th".
  if (is_number && !pat.empty() && pat[0] == u'#') {
    const std::u16string rest = pat.substr(1);
    // at_start limits the number's start to index 0. Otherwise it may start anywhere that is not
    // inside another number.
    const size_t last_start = at_start ? 0 : word.size();
    for (size_t i = 0; i <= last_start && i < word.size(); ++i) {
      if (i > 0 && IsAsciiDigit(word[i - 1])) continue;  // a number starts here, not inside one
      const size_t n = NumberRunAt(word, i);
      if (n == 0) continue;
      const size_t after = i + n;
      if (word.compare(after, rest.size(), rest) != 0) continue;
      if (at_end && after + rest.size() != word.size()) continue;
      return true;
    }
    return false;
  }
  if (at_start && at_end) return word == pat;
  if (at_start) return word.size() >= pat.size() && word.compare(0, pat.size(), pat) == 0;
  if (at_end)
    return word.size() >= pat.size() && word.compare(word.size() - pat.size(), pat.size(), pat) == 0;
  // With neither flag, the pattern may occur anywhere; an empty pattern matches every word.
  return word.find(pat) != std::u16string::npos;
}

int32_t TCVSister::Find_PosWord(const std::u16string& w, bool case_sensitively, bool at_start, bool at_end,
                                bool is_number, int32_t row) {
  // Tests only the given row. find_pos_compare_, when set, replaces the default test.
  TCVBaseListObject* r = Get(row);
  if (!r) return -1;
  const bool hit = find_pos_compare_ ? find_pos_compare_(r, w, case_sensitively, at_start, at_end, is_number)
                                     : WordHoldsAtPosition(r->MainWordOnly(), w, case_sensitively, at_start,
                                                           at_end, is_number, LCID());
  return hit ? row : -1;
}

int32_t TCVSister::Find_Word(const std::u16string& w) { return FindRow(w, nullptr, nullptr); }

int32_t TCVSister::Find_Word(const std::u16string& w, const std::u16string& prefix,
                             const std::u16string& suffix) {
  return FindRow(w, &prefix, &suffix);
}

// The first row whose word is w (and, when given, whose prefix and suffix are
// these), compared with the list's search case flag.
int32_t TCVSister::FindRow(const std::u16string& w, const std::u16string* prefix,
                           const std::u16string* suffix) {
  const bool cs = search_case_sensitive_;
  auto matches = [&](TCVBaseListObject* r) {
    return r &&
           (find_compare_ ? find_compare_(r, w) == 0
                          : CompareListWords(r->MainWordOnly(), w, LCID(), cs) == 0) &&
           (!prefix || CompareListWords(r->MainWordPrefix(), *prefix, LCID(), cs) == 0) &&
           (!suffix || CompareListWords(r->MainWordSuffix(), *suffix, LCID(), cs) == 0);
  };
  // The index path is taken only while it is open and no find_compare_ is set. It holds row
  // positions as they were when OpenFinderIndex ran.
  if (index_open_ && !find_compare_) {
    // Equal keys are exactly the words the case-blind comparison finds equal;
    // with case, equal words are the same units.
    const std::string key = platform::CollationSortKey(w, LCID(), true);
    const int32_t slot = FinderSlotOf(key, std::hash<std::string_view>{}(key));
    for (int32_t i = finder_slots_[static_cast<size_t>(slot)]; i >= 0;
         i = finder_next_[static_cast<size_t>(i)]) {
      TCVBaseListObject* r = Get(i);
      // A case-sensitive search also requires the same code units, since one key covers all the
      // case-blind matches.
      if (!r || (cs && r->MainWordOnly() != w)) continue;
      if (prefix && CompareListWords(r->MainWordPrefix(), *prefix, LCID(), cs) != 0) continue;
      if (suffix && CompareListWords(r->MainWordSuffix(), *suffix, LCID(), cs) != 0) continue;
      return i;
    }
    return -1;
  }
  // Without the index, a linear scan returns the first row that matches.
  for (int32_t i = 0; i < EntryCount(); ++i)
    if (matches(Get(i))) return i;
  return -1;
}

int32_t TCVSister::Find_Word(const std::u16string& w, bool case_sensitively) {
  // The flag persists, so later searches without it use the same setting.
  search_case_sensitive_ = case_sensitively;
  return Find_Word(w);
}

bool TCVSister::MergeWith(TCVSister* Another) {
  if (!Another || Another == this) return false;
  // Another is left empty.
  std::vector<TCVRowPtr> rows = Another->TakeAllRows();
  // Joined rows travel inside their heads: they go to their heads first, so
  // that each head brings them along when it becomes a row here.
  for (TCVRowPtr& r : rows)
    if (r && r->IsJoinedToAnother()) GiveToItsHead(std::move(r));
  // Add's TakeRow repoints each head and its joined rows to this list.
  for (TCVRowPtr& r : rows)
    if (r) Add(std::move(r));
  ListModifications |= ModBit(lmMerged);
  return true;
}

void TCVSister::SetUnicode(bool unicode) {
  if (unicode) {
    SetTextFormat(kTextFormatUnicode);
  } else if (OwnTextFormat() == kTextFormatUnicode) {
    SetTextFormat(0);
  }
}

int32_t TCVSister::Find_WordStr(const std::u16string& w, bool case_sensitive) {
  search_case_sensitive_ = case_sensitive;
  return Find_Word(w);
}

int32_t TCVSister::Find_WordStr(const std::u16string& w, const std::u16string& prefix,
                                const std::u16string& suffix, bool case_sensitive) {
  search_case_sensitive_ = case_sensitive;
  return Find_Word(w, prefix, suffix);
}

// The slot of `key`: the one that holds its rows, or the empty one where
// they would go.
int32_t TCVSister::FinderSlotOf(std::string_view key, uint64_t hash) const {
  // Open addressing with linear probing. The mask needs a power-of-two size, and OpenFinderIndex
  // keeps at least twice as many slots as rows, so an empty slot always ends the loop.
  const size_t mask = finder_slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const int32_t row = finder_slots_[at];
    if (row < 0) return static_cast<int32_t>(at);
    const size_t r = static_cast<size_t>(row);
    // The hash is checked first, and the key bytes are compared only when the hashes agree.
    if (finder_hash_[r] == hash &&
        std::string_view(finder_keys_)
                .substr(finder_key_start_[r], finder_key_start_[r + 1] - finder_key_start_[r]) == key)
      return static_cast<int32_t>(at);
  }
}

bool TCVSister::OpenFinderIndex() {
  const size_t n = static_cast<size_t>(std::max(0, EntryCount()));
  finder_keys_.clear();
  // Keys are concatenated, and row i's key is bytes [start[i], start[i + 1]). An empty slot gets
  // an empty span.
  finder_key_start_.assign(1, 0);
  finder_hash_.assign(n, 0);
  finder_next_.assign(n, -1);
  // A key per row takes long for a list of many rows: the loop yields, and
  // a stop in a run ends it with no index open.
  TPacedYield pace(sorts_end_at_stop_ ? RunSortStopLevel() : kPacedYieldNeverStops);
  for (size_t i = 0; i < n; ++i) {
    if (pace.Step()) {
      CloseFinderIndex();
      return false;
    }
    if (TCVBaseListObject* r = Get(static_cast<int32_t>(i))) {
      const std::string key = platform::CollationSortKey(r->MainWordOnly(), LCID(), true);
      finder_keys_ += key;
      finder_hash_[i] = std::hash<std::string_view>{}(key);
    }
    finder_key_start_.push_back(finder_keys_.size());
  }
  size_t slots = 16;
  while (slots < 2 * n) slots *= 2;
  finder_slots_.assign(slots, -1);
  // From the last row up, so that each key's chain runs in row order.
  for (size_t i = n; i-- > 0;) {
    if (!Get(static_cast<int32_t>(i))) continue;
    const std::string_view key =
        std::string_view(finder_keys_)
            .substr(finder_key_start_[i], finder_key_start_[i + 1] - finder_key_start_[i]);
    int32_t& slot = finder_slots_[static_cast<size_t>(FinderSlotOf(key, finder_hash_[i]))];
    // Each row goes on the front of its key's chain, so walking from the last row down leaves
    // chains in ascending row order.
    finder_next_[i] = slot;
    slot = static_cast<int32_t>(i);
  }
  index_open_ = true;
  return true;
}

void TCVSister::CloseFinderIndex() {
  index_open_ = false;
  // Assigning empty objects releases the memory as well as the contents.
  finder_slots_ = {};
  finder_keys_ = {};
  finder_key_start_ = {};
  finder_hash_ = {};
  finder_next_ = {};
}

}  // namespace rt
