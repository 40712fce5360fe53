#include "engine/texts/text_ahead_reader.h"

#include <algorithm>

namespace cv {

namespace {

// Bytes read from the source at once, with a pace check between reads.
constexpr size_t kReadBytes = 262144;

}  // namespace

size_t DecodeTextStretch(TTextDecoder& decoder, const uint8_t* raw, size_t length, bool at_end,
                         const TEntityRecList* entities, std::u16string& text, std::vector<uint32_t>& offsets,
                         uint32_t base, size_t piece, const std::function<void()>& pace) {
  size_t used = decoder.DecodeReplacingInPieces(raw, length, at_end, text, offsets, base, piece, pace);
  auto nothing_whole = [&] {
    text.clear();
    offsets.clear();
    return size_t{0};
  };
  if (used == 0 && !at_end) return nothing_whole();
  if (entities) {
    size_t open = text.size();
    const int n = DecodeHTMLEntitiesInPlace(text.data(), *entities, offsets.data(), at_end ? nullptr : &open);
    if (open < text.size()) {
      if (open == 0) return nothing_whole();
      used = offsets[open] - base;
    }
    text.resize(static_cast<size_t>(n));
    offsets.resize(text.size());
  }
  if (at_end) {
    text.push_back(u' ');
    offsets.push_back(base + static_cast<uint32_t>(used));
  }
  return used;
}

void TTextAheadReader::Start(TSetup setup) {
  setup_ = std::move(setup);
  decoder_.reset();
  if (setup_.decoder) decoder_.emplace(*setup_.decoder);
  kept_.clear();
  raw_.clear();
  raw_.shrink_to_fit();
  bytes_decoded_ = 0;
}

bool TTextAheadReader::Decoded(int64_t from, int64_t want, bool with_kinds, TAheadPiece& p) {
  if (!setup_.source || !decoder_ || want <= 0 || from < 0) return false;
  const int64_t left = setup_.source->Size() - from;
  p.from = from;
  p.asked = want;
  p.with_kinds = false;
  p.kinds.clear();
  // A piece that is all one character or reference its end may cut is read
  // longer until it holds it whole.
  for (int64_t bytes = std::min(want, left);; bytes = std::min(2 * bytes, left)) {
    if (bytes <= 0) return false;
    raw_.resize(static_cast<size_t>(bytes));
    p.got = 0;
    while (p.got < raw_.size()) {
      const size_t k = setup_.source->ReadAt(from + static_cast<int64_t>(p.got), raw_.data() + p.got,
                                             std::min(raw_.size() - p.got, kReadBytes));
      if (k == 0) break;
      p.got += k;
      if (p.got < raw_.size() && Paced()) return false;
    }
    if (p.got == 0) return false;
    p.at_end = static_cast<int64_t>(p.got) >= left;
    // In one call: a piece's text grows to its length at once, not by doubling.
    p.used = DecodeTextStretch(*decoder_, raw_.data(), p.got, p.at_end, setup_.entities, p.text, p.offsets, 0,
                               0, {});
    bytes_decoded_ += static_cast<int64_t>(p.got);
    if (p.used > 0) break;
    if (p.at_end || p.got < raw_.size()) return false;
  }
  if (with_kinds) {
    const size_t length = p.text.size();
    p.kinds.assign(length + 2, 0);
    if (length > 0 && !(setup_.kinds && setup_.kinds(p.text.data(), p.kinds.data(), length))) return false;
    p.with_kinds = true;
  }
  return true;
}

std::shared_ptr<const TAheadPiece> TTextAheadReader::Read(int64_t from, int64_t want, bool with_kinds) {
  const bool keeping = want <= kKeptBytes;
  if (keeping) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if ((*it)->from != from || (*it)->asked != want) continue;
      if (with_kinds && !(*it)->with_kinds) break;  // read again with its kinds
      std::shared_ptr<const TAheadPiece> kept = *it;
      kept_.erase(it);
      kept_.push_front(kept);
      return kept;
    }
  }
  auto made = std::make_shared<TAheadPiece>();
  if (!Decoded(from, want, with_kinds, *made)) return nullptr;
  if (keeping) {
    // A piece read again with its kinds replaces the one without.
    std::erase_if(kept_, [&](const std::shared_ptr<const TAheadPiece>& k) {
      return k->from == from && k->asked == want;
    });
    kept_.push_front(made);
    if (kept_.size() > kPiecesKept) kept_.pop_back();
  }
  return made;
}

bool TTextAheadReader::ReadInto(int64_t from, int64_t want, bool with_kinds, TAheadPiece& into) {
  if (want > kKeptBytes) return Decoded(from, want, with_kinds, into);
  const std::shared_ptr<const TAheadPiece> piece = Read(from, want, with_kinds);
  if (!piece) return false;
  into = *piece;
  return true;
}

int64_t TAheadWalk::Wanted() {
  current_ = nullptr;
  kept_.reset();
  if (reader_.Paced()) return 0;
  const int64_t size = reader_.Size();
  return at_ < size ? std::min(piece_, size - at_) : 0;
}

const TAheadPiece* TAheadWalk::Piece() {
  if (const int64_t want = Wanted(); want > 0) {
    kept_ = reader_.Read(at_, want, with_kinds_);
    current_ = kept_.get();
  }
  return current_;
}

bool TAheadWalk::PieceInto(TAheadPiece& into) {
  if (const int64_t want = Wanted(); want > 0 && reader_.ReadInto(at_, want, with_kinds_, into))
    current_ = &into;
  return current_ != nullptr;
}

void TAheadWalk::OnFrom(int64_t c) {
  // Never the same place again at the same length: a place not past this
  // piece's first byte (its start, or a character of its first byte place)
  // reads it longer; at the text's end, where it cannot be longer, the walk
  // is over.
  const int64_t next = c > 0 ? current_->ByteOf(c) : at_;
  if (next > at_) {
    at_ = next;
    if (growing_) piece_ = std::min(2 * piece_, longest_);
  } else if (current_->at_end) {
    at_ = reader_.Size();
  } else {
    Longer();
  }
}

}  // namespace cv
