/*
 * Keeps a list of typed search entries. Each entry is split into a search part, an optional
 * context part and an optional span, then compiled into a pattern and summarised in a format
 * record. Entries arrive line by line through AddedSearchWords, whether typed, loaded from a file
 * or read from a stream. ParseSearchEntry splits them, and MakeItem compiles them with the list's
 * case sensitivity, tag pairs and locale id. items_ and index_ (typed text to position) must stay
 * in step, so each path that rebuilds items also clears or rebuilds the index. Changing the
 * locale, case sensitivity or tag pairs recompiles the existing patterns.
 */
#include "runtime/search_items.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/string_stream.h"

namespace rt {

namespace {

constexpr int32_t kStreamMagic = 0x49575343;  // "CSWI"
constexpr int32_t kStreamVersion = 1;
// Upper bound for each side of a span; ParseSpan clamps larger values, which also keeps them
// inside the uint8_t fields MakeItem writes.
constexpr int kMaxSpan = 50;

// Blanks are space, tab and the two listed code units; Trimmed and the context split both use this
// set.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0xA0 || c == 0x3000; }

std::u16string Trimmed(std::u16string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  // A trailing blank that is escaped stays.
  if (b < s.size() && b > a && s[b - 1] == u'\\') ++b;
  return std::u16string(s.substr(a, b - a));
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// "<n>L<m>R", "<n>L" or "<m>R" (either letter case).
bool ParseSpan(std::u16string_view tok, int& left, int& right) {
  // Accepts an optional L part and then an optional R part; an L after an R fails, as does a
  // repeated letter.
  size_t i = 0;
  int l = -1, r = -1;
  while (i < tok.size()) {
    size_t j = i;
    int v = 0;
    while (j < tok.size() && IsDigit(tok[j]) && j - i < 4) v = v * 10 + (tok[j++] - u'0');
    // Fails on a letter with no digits before it, or on digits that end the token with no letter.
    if (j == i || j >= tok.size()) return false;
    char16_t side = tok[j];
    if ((side == u'L' || side == u'l') && l < 0 && r < 0) {
      l = v;
    } else if ((side == u'R' || side == u'r') && r < 0) {
      r = v;
    } else {
      return false;
    }
    i = j + 1;
  }
  // Either side that is absent leaves its output untouched, so the caller's defaults stand.
  // Example: "12L60R" gives left 12 and right 50.
  if (l < 0 && r < 0) return false;
  if (l >= 0) left = std::min(l, kMaxSpan);
  if (r >= 0) right = std::min(r, kMaxSpan);
  return true;
}

// Splits at the first unescaped '|'.
size_t FindUnescaped(std::u16string_view s, char16_t c) {
  // A backslash skips the next character, so "a\\|b" has no split point.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\') {
      ++i;
      continue;
    }
    if (s[i] == c) return i;
  }
  return std::u16string_view::npos;
}

}  // namespace

bool ParseSearchEntry(std::u16string_view entry, TParsedSearchEntry& out) {
  TParsedSearchEntry e;
  // The trimmed whole line is kept as the entry's identity; TypeInIndexOf looks items up by it.
  e.typed = Trimmed(entry);
  std::u16string_view t = e.typed;
  const size_t bar = FindUnescaped(t, u'|');
  e.search = Trimmed(t.substr(0, bar));
  if (bar != std::u16string_view::npos) {
    std::u16string ctx = Trimmed(t.substr(bar + 1));
    size_t sp = 0;
    while (sp < ctx.size() && !IsBlank(ctx[sp])) ++sp;
    // The span token is taken only if it parses; otherwise it stays as the first word of the
    // context.
    if (sp > 0 && ParseSpan(std::u16string_view(ctx).substr(0, sp), e.left, e.right))
      ctx = Trimmed(std::u16string_view(ctx).substr(sp));
    e.context = ctx;
  }
  // A search part of separators and slashes alone holds nothing to find.
  bool any = false;
  for (const std::u16string& alt : SplitUnescaped(e.search, u'/'))
    if (!Trimmed(alt).empty()) any = true;
  // Example: "/ /" splits into blank alternatives only and is rejected; out is left unchanged.
  if (!any) return false;
  out = std::move(e);
  return true;
}

bool ContainsPairedTagMarkup(std::u16string_view tag_pairs, std::u16string_view word) {
  // tag_pairs alternates opening and closing characters; an odd final character is ignored.
  for (size_t t = 0; t + 1 < tag_pairs.size(); t += 2) {
    const char16_t on = tag_pairs[t], off = tag_pairs[t + 1];
    // A NUL opening character ends the list early.
    if (on == 0) break;
    const size_t a = word.find(on);
    // The closing character must come after the opening one: with pairs "<>", "a<b>" matches but
    // "a>b<" does not.
    if (a != std::u16string_view::npos && word.find(off, a + 1) != std::u16string_view::npos) return true;
  }
  return false;
}

std::u16string TagPairsOf(std::u16string_view starters, std::u16string_view enders) {
  std::u16string pairs;
  // Pairing stops at the shorter input or at the first NUL in either one.
  for (size_t i = 0; i < starters.size() && i < enders.size() && starters[i] && enders[i]; ++i) {
    pairs += starters[i];
    pairs += enders[i];
  }
  return pairs;
}

bool ContainsPairedTagMarkup(std::u16string_view starters, std::u16string_view enders,
                             std::u16string_view word) {
  return ContainsPairedTagMarkup(TagPairsOf(starters, enders), word);
}

TBaseSearchItems::TBaseSearchItems(Kind kind, uint32_t lcid) : kind_(kind), lcid_(lcid) {}
TBaseSearchItems::~TBaseSearchItems() = default;

TSearch_word_format_rec* TBaseSearchItems::GetPtr(int i) {
  return i >= 0 && i < Count() ? &items_[i].rec : nullptr;
}

TSearch_word_format_rec TBaseSearchItems::GetSWR(int i) const {
  return i >= 0 && i < Count() ? items_[i].rec : TSearch_word_format_rec{};
}

bool TBaseSearchItems::PutSWR(int i, const TSearch_word_format_rec& rec) {
  if (i < 0 || i >= Count()) return false;
  items_[i].rec = rec;
  // The three text fields are never taken from the caller's record; they are always zero in the
  // stored one.
  items_[i].rec.typed_text = items_[i].rec.plain_text = items_[i].rec.own_context_words = 0;
  return true;
}

int TBaseSearchItems::GetSpacesInSW(int i) const { return i >= 0 && i < Count() ? items_[i].rec.spaces : 0; }

TBaseSearchItems::Item TBaseSearchItems::MakeItem(const TParsedSearchEntry& e) const {
  Item it;
  it.typed = e.typed;
  it.search = e.search;
  it.context = e.context;
  it.pattern = TSearchPattern::Compile(e.search, case_sensitive_, tag_pairs_, lcid_);
  TSearch_word_format_rec& r = it.rec;
  const auto& alts = it.pattern.Alternatives();
  r.alternatives = static_cast<int32_t>(alts.size());
  // words is the largest word count over all alternatives, while spaces comes from the first
  // alternative only.
  for (const TPatternAlternative& a : alts) r.words = std::max(r.words, static_cast<int32_t>(a.words));
  r.spaces = alts.empty() ? 0 : alts[0].words - 1;
  r.has_wildcards = it.pattern.HasWildcards();
  r.case_sensitive = case_sensitive_;
  // The form found may differ from the typed one: let the line keep its span.
  r.span_wanted = it.pattern.HasWildcards() || alts.size() > 1;
  r.own_context_present = !e.context.empty();
  r.paired_tag_markup = ContainsPairedTagMarkup(tag_pairs_, Unescaped(e.search));
  r.own_context_left = static_cast<uint8_t>(e.left);
  r.own_context_right = static_cast<uint8_t>(e.right);
  return it;
}

// Splits typed at each CR or LF. An empty piece, such as the one between CR and LF, fails parsing
// and is skipped. Entries whose trimmed text is already indexed are skipped too, including repeats
// within this same call. Returns the positions of the items added.
std::vector<int> TBaseSearchItems::AddedSearchWords(std::u16string_view typed, int32_t hits_wanted) {
  std::vector<int> added;
  size_t start = 0;
  // Using <= also processes the piece after the last line break; start then becomes size + 1 and
  // the loop ends.
  while (start <= typed.size()) {
    size_t end = start;
    while (end < typed.size() && typed[end] != u'\n' && typed[end] != u'\r') ++end;
    TParsedSearchEntry e;
    if (ParseSearchEntry(typed.substr(start, end - start), e) && TypeInIndexOf(e.typed) < 0) {
      Item it = MakeItem(e);
      if (!it.pattern.Empty()) {
        it.rec.hits_wanted = hits_wanted;
        // Count() before push_back is the new item's position, so the index entry and the item
        // agree.
        index_.emplace(it.typed, Count());
        items_.push_back(std::move(it));
        added.push_back(Count() - 1);
      }
    }
    start = end + 1;
  }
  return added;
}

void TBaseSearchItems::Clear() {
  items_.clear();
  index_.clear();
}

void TBaseSearchItems::ClearWithYields() {
  // An item holds its parsed pattern in many blocks: a step each.
  index_.clear();
  while (!items_.empty()) {
    MyYieldProcess();
    items_.pop_back();
  }
}

// Returns false when a stop is seen between pops; the items not yet popped remain but are no
// longer indexed.
bool TBaseSearchItems::ClearWithYieldsUnlessStopped() {
  index_.clear();
  while (!items_.empty()) {
    MyYieldProcess();
    if (RunStopped()) return false;
    items_.pop_back();
  }
  return true;
}

void TBaseSearchItems::Reindex() {
  index_.clear();
  for (int i = 0; i < Count(); ++i) index_.emplace(items_[i].typed, i);
}

void TBaseSearchItems::ClearHits() {
  for (Item& it : items_) it.rec.hits_found = 0;
}

void TBaseSearchItems::SetHits(const std::vector<int32_t>& hits) {
  // Copies only as many counts as both sides have; extra items keep their counts.
  for (size_t i = 0; i < hits.size() && i < items_.size(); ++i) items_[i].rec.hits_found = hits[i];
}

void TBaseSearchItems::AddHits(int i, int32_t n) {
  if (i >= 0 && i < Count()) items_[i].rec.hits_found += n;
}

int32_t TBaseSearchItems::GetHitsFound(int i) const {
  return i >= 0 && i < Count() ? items_[i].rec.hits_found : 0;
}

int TBaseSearchItems::TypeInIndexOf(std::u16string_view typed) const {
  // The lookup key is trimmed the same way ParseSearchEntry trims, so surrounding blanks do not
  // matter.
  const auto it = index_.find(Trimmed(typed));
  return it == index_.end() ? -1 : it->second;
}

std::u16string TBaseSearchItems::TypedInWord(int i) const {
  return i >= 0 && i < Count() ? items_[i].typed : std::u16string();
}

std::u16string TBaseSearchItems::PlainWord(int i) const {
  return i >= 0 && i < Count() ? Unescaped(items_[i].search) : std::u16string();
}

std::u16string TBaseSearchItems::OwnContextWords(int i) const {
  return i >= 0 && i < Count() ? items_[i].context : std::u16string();
}

std::vector<std::u16string> TBaseSearchItems::TypedInWordsAsStringlist() const {
  std::vector<std::u16string> r;
  for (const Item& it : items_) r.push_back(it.typed);
  return r;
}

std::u16string TBaseSearchItems::AllTypedSearchWordsAsOne(bool as_typed) const {
  std::u16string r;
  for (int i = 0; i < Count(); ++i) {
    if (i) r += u", ";
    r += as_typed ? items_[i].typed : PlainWord(i);
  }
  return r;
}

std::vector<std::u16string> TBaseSearchItems::ComputePlainSearchWords() const {
  std::vector<std::u16string> r;
  for (int i = 0; i < Count(); ++i) r.push_back(PlainWord(i));
  return r;
}

int TBaseSearchItems::SearchesPlannedCount() const {
  // A process_only_ of zero or more selects one item; an index past the end plans no search.
  if (process_only_ >= 0) return process_only_ < Count() ? 1 : 0;
  return Count();
}

const TSearchPattern* TBaseSearchItems::Pattern(int i) const {
  return i >= 0 && i < Count() ? &items_[i].pattern : nullptr;
}

void TBaseSearchItems::SetLCID(uint32_t lcid) {
  // Recompiles only when the new locale id maps to a different case-fold table than the old one.
  const bool refold = CaseFoldTable(lcid) != CaseFoldTable(lcid_);
  lcid_ = lcid;
  if (refold)
    for (Item& it : items_)
      it.pattern = TSearchPattern::Compile(it.search, case_sensitive_, tag_pairs_, lcid_);
}

void TBaseSearchItems::SetCaseSensitive(bool on) {
  if (on == case_sensitive_) return;
  // A repeat of the current setting returns early and skips the recompile.
  case_sensitive_ = on;
  for (Item& it : items_) {
    it.pattern = TSearchPattern::Compile(it.search, case_sensitive_, tag_pairs_, lcid_);
    it.rec.case_sensitive = on;
  }
}

void TBaseSearchItems::SetTagPairs(std::u16string pairs) {
  // Recompiles every item and refreshes paired_tag_markup, even when the pairs are unchanged.
  tag_pairs_ = std::move(pairs);
  for (Item& it : items_) {
    it.pattern = TSearchPattern::Compile(it.search, case_sensitive_, tag_pairs_, lcid_);
    it.rec.paired_tag_markup = ContainsPairedTagMarkup(tag_pairs_, Unescaped(it.search));
  }
}

void TBaseSearchItems::CopySettingsFrom(const TBaseSearchItems& other) {
  SetLCID(other.lcid_);
  // Tag pairs are assigned directly, without the recompile that SetTagPairs does.
  tag_pairs_ = other.tag_pairs_;
  SetCaseSensitive(other.case_sensitive_);
  process_only_ = other.process_only_;
  required_offset_ = other.required_offset_;
  exact_position_ = other.exact_position_;
  all_words_ = other.all_words_;
}

void TBaseSearchItems::CopyFrom(const TBaseSearchItems& other) {
  if (&other == this) return;
  // Clearing first means the setters called by CopySettingsFrom have no patterns to recompile
  // before items_ is replaced.
  items_.clear();
  index_.clear();
  CopySettingsFrom(other);
  items_ = other.items_;
  index_ = other.index_;
}

bool TBaseSearchItems::SaveToStream(platform::Stream& s) const {
  // Header order: magic, version, kind, locale id, case flag, process_only_, required_offset_,
  // exact flag, all-words flag, item count. ReadFromStream expects exactly this order.
  bool ok = s.WriteValue(kStreamMagic) && s.WriteValue(kStreamVersion) &&
            s.WriteValue(static_cast<uint8_t>(kind_)) && s.WriteValue(lcid_) &&
            s.WriteValue(static_cast<uint8_t>(case_sensitive_)) &&
            s.WriteValue(static_cast<int32_t>(process_only_)) && s.WriteValue(required_offset_) &&
            s.WriteValue(static_cast<uint8_t>(exact_position_)) &&
            s.WriteValue(static_cast<uint8_t>(all_words_)) && s.WriteValue(static_cast<int32_t>(Count()));
  for (const Item& it : items_) {
    if (!ok) break;
    // Patterns and search text are not written; the reader rebuilds them by parsing the typed
    // text.
    TSearch_word_format_rec r = it.rec;
    r.typed_text = r.plain_text = r.own_context_words = 0;
    ok = s.WriteValue(r) && WriteAString(s, it.typed, true) && WriteAString(s, it.context, true);
  }
  return ok;
}

bool TBaseSearchItems::ReadFromStream(platform::Stream& s) {
  int32_t magic = 0, version = 0, process_only = 0, required = 0, count = 0;
  uint8_t kind = 0, cs = 0, exact = 0, all = 0;
  uint32_t lcid = 0;
  // Flags must be 0 or 1, and the kind must match this object's kind. Nothing is changed before
  // every item has been read.
  if (!s.ReadValue(magic) || magic != kStreamMagic || !s.ReadValue(version) || version != kStreamVersion ||
      !s.ReadValue(kind) || kind != kind_ || !s.ReadValue(lcid) || !s.ReadValue(cs) || cs > 1 ||
      !s.ReadValue(process_only) || !s.ReadValue(required) || !s.ReadValue(exact) || exact > 1 ||
      !s.ReadValue(all) || all > 1 || !s.ReadValue(count) || count < 0)
    return false;
  // Each item takes at least its record and two string counts.
  constexpr int64_t kMinItem = sizeof(TSearch_word_format_rec) + 8;
  // Bounds count by the bytes left before reserving. For example, with a 40-byte record, kMinItem
  // is 48, so 480 remaining bytes allow at most 10 items.
  if (count > s.Remaining() / kMinItem) return false;
  std::vector<Item> items;
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TSearch_word_format_rec r{};
    std::u16string typed, context;
    if (!s.ReadValue(r) || !ReadAString(s, typed, true) || !ReadAString(s, context, true)) return false;
    TParsedSearchEntry e;
    if (!ParseSearchEntry(typed, e)) return false;
    Item it;
    it.typed = e.typed;
    it.search = e.search;
    // The stored context is used as written rather than re-derived from the typed text.
    it.context = context;
    // Compiled with the stream's case flag and locale id, but with this object's current tag
    // pairs.
    it.pattern = TSearchPattern::Compile(e.search, cs != 0, tag_pairs_, lcid);
    if (it.pattern.Empty()) return false;
    it.rec = r;
    it.rec.typed_text = it.rec.plain_text = it.rec.own_context_words = 0;
    items.push_back(std::move(it));
  }
  kind_ = static_cast<Kind>(kind);
  lcid_ = lcid;
  case_sensitive_ = cs != 0;
  process_only_ = process_only;
  required_offset_ = required;
  exact_position_ = exact != 0;
  all_words_ = all != 0;
  items_ = std::move(items);
  Reindex();
  return true;
}

bool TBaseSearchItems::LoadFromFile(const std::u16string& filename, int option) {
  auto f = platform::FileStream::Open(platform::ToUtf8(filename), platform::FileStream::Mode::Read);
  if (!f) return false;
  const int64_t size = f->Size();
  // Rejects files over 64 MiB (64 << 20 bytes) before allocating the buffer.
  if (size < 0 || size > (int64_t{64} << 20)) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !f->ReadExact(bytes.data(), bytes.size())) return false;
  std::u16string text;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  // A UTF-16 byte order mark selects byte order; an odd trailing byte is dropped by the loop
  // bound.
  if (bytes.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool big = b[0] == 0xFE;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(big ? (b[i] << 8 | b[i + 1]) : (b[i + 1] << 8 | b[i]));
  } else {
    // Without a UTF-16 mark the text is read as UTF-8, skipping a UTF-8 byte order mark if
    // present.
    size_t skip = bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
    text = platform::FromUtf8(std::string_view(bytes).substr(skip));
  }
  // Option 0 replaces the current items; any other value appends to them. The result is true even
  // if no line was added.
  if (option == 0) Clear();
  AddedSearchWords(text);
  return true;
}

}  // namespace rt
