/*
 * Stores concordance line texts compactly and reads them back as constant UTF-16. A TConcLineText
 * is a view of a shared TConcTextBlock given by offset, stored length, blank padding and width;
 * reads widen narrow bytes and supply the blanks past the stored characters. TConcLineStore keeps
 * one current block per width and appends each added line to it, reusing the tail of the previous
 * line when the new one continues it in the same buffer. An unkept line is undone on the next Add,
 * and the destructor trims the current blocks to their used size.
 */
#include "engine/concordance/conc_line_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <stdexcept>

#include "platform/utf.h"

namespace cv {
namespace {

// ORs all units together: any unit of 256 or more sets a bit above the low eight, so 'A' | 0x100
// gives 0x141 and the text is wide. An empty text counts as narrow.
bool AllNarrow(const char16_t* p, size_t n) {
  char16_t high = 0;
  for (size_t i = 0; i < n; ++i) high = static_cast<char16_t>(high | p[i]);
  return high < 256;
}

// Writes n characters at character index `at` of the block.
void WriteChars(TConcTextBlock& b, size_t at, const char16_t* p, size_t n) {
  // at counts characters, so wide blocks scale it by two; narrow writes keep only the low byte.
  if (b.wide) {
    std::memcpy(b.data.get() + at * 2, p, n * 2);
  } else {
    uint8_t* d = b.data.get() + at;
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(p[i]);
  }
}

// Whether the block's characters from `at` are p[0 .. n).
bool SameChars(const TConcTextBlock& b, size_t at, const char16_t* p, size_t n) {
  if (b.wide) return std::memcmp(b.data.get() + at * 2, p, n * 2) == 0;
  const uint8_t* d = b.data.get() + at;
  // Sixteen at a time, then one at a time.
  size_t i = 0;
  // A narrow byte XOR a UTF-16 unit is nonzero whenever they differ, even for units of 256 or
  // more, so OR-ing sixteen differences checks a run with one branch.
  for (; i + 16 <= n; i += 16) {
    uint16_t diff = 0;
    for (size_t j = 0; j < 16; ++j) diff = static_cast<uint16_t>(diff | (d[i + j] ^ p[i + j]));
    if (diff) return false;
  }
  for (; i < n; ++i)
    if (d[i] != p[i]) return false;
  return true;
}

// capacity counts characters; wide blocks get twice as many bytes, and used starts at 0.
std::shared_ptr<TConcTextBlock> NewBlock(size_t capacity, bool wide) {
  auto b = std::make_shared<TConcTextBlock>();
  b->data.reset(new uint8_t[capacity * (wide ? 2 : 1)]);
  b->capacity = capacity;
  b->wide = wide;
  return b;
}

}  // namespace

TConcLineText::TConcLineText(std::shared_ptr<const TConcTextBlock> block, size_t offset, size_t size,
                             uint8_t pad)
    : block_(std::move(block)),
      offset_(static_cast<uint32_t>(offset)),
      size_(static_cast<uint32_t>(size)),
      pad_(pad),
      wide_(block_ && block_->wide) {}

// Writes the text into a new block of exactly n characters that only this line uses; an empty text
// gets no block. The new value is built first, so a throw leaves the old text in place.
TConcLineText& TConcLineText::assign(const char16_t* p, size_t n) {
  if (n > UINT32_MAX) throw std::length_error("concordance line too long");
  TConcLineText t;
  if (n > 0) {
    auto b = NewBlock(n, !AllNarrow(p, n));
    WriteChars(*b, 0, p, n);
    b->used = n;
    t = TConcLineText(std::move(b), 0, n, 0);
  }
  return *this = std::move(t);
}

void TConcLineText::AppendStored(size_t pos, size_t n, std::u16string& out) const {
  if (n == 0) return;
  if (wide_) {
    out.append(reinterpret_cast<const char16_t*>(Data()) + pos, n);
    return;
  }
  const size_t at = out.size();
  out.resize(at + n);
  const uint8_t* d = Data() + pos;
  for (size_t i = 0; i < n; ++i) out[at + i] = d[i];
}

std::u16string TConcLineText::substr(size_t pos, size_t n) const {
  std::u16string s;
  CopyTo(pos, n, s);
  return s;
}

// For a stored ab with two blanks (size 4), pos 1 and n 10: n becomes 3, the one stored character
// b is copied, then two blanks follow.
void TConcLineText::CopyTo(size_t pos, size_t n, std::u16string& out) const {
  const size_t total = size();
  if (pos > total) throw std::out_of_range("TConcLineText::substr");
  n = std::min(n, total - pos);
  out.clear();
  out.reserve(n);
  const size_t stored = pos < size_ ? std::min<size_t>(n, size_ - pos) : 0;
  AppendStored(pos, stored, out);
  out.append(n - stored, u' ');
}

size_t TConcLineText::find(char16_t c, size_t from) const {
  for (size_t i = from; i < size(); ++i)
    if ((*this)[i] == c) return i;
  return npos;
}

size_t TConcLineText::rfind(char16_t c, size_t from) const {
  if (empty()) return npos;
  // Starts at from, capped to the last index, and counts down; the test i-- > 0 stops after index
  // 0 without unsigned wraparound.
  for (size_t i = std::min<size_t>(from, size() - 1) + 1; i-- > 0;)
    if ((*this)[i] == c) return i;
  return npos;
}

size_t TConcLineText::find(std::u16string_view s, size_t from) const {
  const size_t total = size();
  // As with std::u16string, an empty needle is found at from whenever from <= size.
  if (from > total || s.size() > total - from) return s.empty() && from <= total ? from : npos;
  for (size_t i = from; i + s.size() <= total; ++i) {
    size_t j = 0;
    while (j < s.size() && (*this)[i + j] == s[j]) ++j;
    if (j == s.size()) return i;
  }
  return npos;
}

int TConcLineText::compare(size_t pos, size_t n, const TConcLineText& other, size_t other_pos,
                           size_t other_n) const {
  if (pos > size() || other_pos > other.size()) throw std::out_of_range("TConcLineText::compare");
  n = std::min(n, size() - pos);
  other_n = std::min(other_n, other.size() - other_pos);
  const size_t m = std::min(n, other_n);
  for (size_t i = 0; i < m; ++i) {
    const char16_t a = (*this)[pos + i], b = other[other_pos + i];
    if (a != b) return a < b ? -1 : 1;
  }
  return n < other_n ? -1 : n > other_n ? 1 : 0;
}

bool operator==(const TConcLineText& a, const TConcLineText& b) {
  if (a.size() != b.size()) return false;
  // Equal widths and stored lengths imply equal padding, so the raw bytes decide; otherwise, such
  // as a stored blank against a padded one, characters are compared.
  if (a.wide_ == b.wide_ && a.size_ == b.size_ && a.size_ > 0)
    return std::memcmp(a.Data(), b.Data(), a.size_ * (a.wide_ ? 2 : 1)) == 0;
  return a.compare(0, a.size(), b, 0, b.size()) == 0;
}

bool operator==(const TConcLineText& a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

void PrintTo(const TConcLineText& text, std::ostream* os) {
  *os << '"' << platform::ToUtf8(text.str()) << '"';
}

// ---------------------------------------------------------------------------

namespace {
// The first block of each width holds 16K characters; later ones double up to 1M.
constexpr size_t kFirstBlockCharacters = size_t{1} << 14;
constexpr size_t kBlockCharacters = size_t{1} << 20;
// How far before the stretch's own offset a shared start is looked for
// (characters the previous line's cleaning dropped).
constexpr size_t kShiftTried = 64;
}  // namespace

TConcLineStore::~TConcLineStore() {
  // The lines may outlive the store: what they point into is kept, the
  // room after it is given back (when the smaller copy can be had). Lines
  // reach the characters through the block, so its storage may be replaced.
  for (TLast* last : {&narrow_, &wide_}) {
    // Skips widths with no block and blocks already full; an empty block still gets a one-byte
    // array.
    TConcTextBlock* b = last->block.get();
    if (!b || b->used == b->capacity) continue;
    const size_t bytes = b->used * (b->wide ? 2 : 1);
    std::unique_ptr<uint8_t[]> d(new (std::nothrow) uint8_t[std::max<size_t>(bytes, 1)]);
    if (!d) continue;
    if (bytes > 0) std::memcpy(d.get(), b->data.get(), bytes);
    b->data = std::move(d);
    b->capacity = b->used;
  }
}

TConcLineText TConcLineStore::Add(uint64_t buffer, int64_t raw_start, const char16_t* text, size_t n,
                                  uint8_t pad) {
  if (n > UINT32_MAX) throw std::length_error("concordance line too long");
  // Restores this width's last-line state, the used count and the written total saved before the
  // dropped line; if that line had started a new block, the old one becomes current again.
  if (pending_) {
    // The line added last was dropped: take back what it wrote.
    TLast& was = pending_wide_ ? wide_ : narrow_;
    was = std::move(before_);
    if (was.block) was.block->used = before_used_;
    written_ = before_written_;
    pending_ = false;
  }
  // Narrow and wide lines are kept apart, so a line can share only with the last line of its own
  // width.
  const bool wide = !AllNarrow(text, n);
  TLast& last = wide ? wide_ : narrow_;
  pending_ = true;
  pending_wide_ = wide;
  before_ = last;
  before_used_ = last.block ? last.block->used : 0;
  before_written_ = written_;
  // The characters this line shares with the previous one: its first m are
  // the block's from `at` to the end of that line, which ends the block.
  size_t at = 0, m = 0;
  // Sharing is tried only for the same buffer, a start not before the previous one, and a previous
  // line that still ends its block, so that appending after it continues it.
  if (last.block && last.buffer == buffer && raw_start >= last.raw_start &&
      last.block->used == last.offset + last.size) {
    const size_t delta = static_cast<size_t>(raw_start - last.raw_start);
    if (delta < last.size) {
      // d runs from delta down to at most 64 below it, and overlap = last.size - d grows as d
      // falls. For last.size 50 and delta 10, d 10 compares the last 40 characters with text[0,
      // 40).
      const size_t lowest = delta > kShiftTried ? delta - kShiftTried : 0;
      for (size_t d = delta + 1; d-- > lowest;) {
        const size_t overlap = last.size - d;
        // A line inside the previous one is all shared (and the previous
        // one stays the one to go on from).
        if (overlap >= n) {
          // The whole line is already in the block: it points there and leaves last and the
          // written count unchanged.
          if (SameChars(*last.block, last.offset + d, text, n))
            return TConcLineText(last.block, last.offset + d, n, pad);
          continue;
        }
        if (SameChars(*last.block, last.offset + d, text, overlap)) {
          at = last.offset + d;
          m = overlap;
          break;
        }
      }
    }
  }
  // If the remainder does not fit, the whole line is written; then used + n exceeds capacity as
  // well, so a new block is made.
  if (m > 0 && last.block->used + (n - m) <= last.block->capacity) {
    WriteChars(*last.block, last.block->used, text + m, n - m);
    last.block->used += n - m;
    written_ += n - m;
  } else {
    if (!last.block || last.block->used + n > last.block->capacity) {
      // Doubles the last capacity up to 1M, or starts at 16K, never below n: 16384 leads to 32768,
      // and a line of 2M characters gets a 2M block.
      const size_t grown =
          last.block ? std::min(kBlockCharacters, last.block->capacity * 2) : kFirstBlockCharacters;
      last.block = NewBlock(std::max(n, grown), wide);
    }
    at = last.block->used;
    WriteChars(*last.block, at, text, n);
    last.block->used += n;
    written_ += n;
  }
  // This line becomes the one that the next Add may continue from.
  last.buffer = buffer;
  last.raw_start = raw_start;
  last.offset = at;
  last.size = n;
  return TConcLineText(last.block, at, n, pad);
}

}  // namespace cv
