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
  if (used == 0 && length > 0) used = decoder.DecodeReplacing(raw, length, true, text, offsets, base);
  if (entities) {
    // An entity may run on past the stretch's end in what follows its last
    // blank, control character or ';': that is left from its first '&'.
    size_t keep = text.size();
    while (keep > 0 && text[keep - 1] > u' ' && text[keep - 1] != u';') --keep;
    keep = at_end ? text.size() : std::min(text.size(), text.find(u'&', keep));
    if (keep > 0 && keep < text.size()) {
      used = offsets[keep] - base;
      text.resize(keep);
      offsets.resize(keep);
    }
    text.resize(static_cast<size_t>(DecodeHTMLEntitiesInPlace(text.data(), *entities, offsets.data())));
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
  kept_.clear();
  raw_.clear();
  raw_.shrink_to_fit();
  bytes_decoded_ = 0;
}

std::shared_ptr<const TAheadPiece> TTextAheadReader::Read(int64_t from, int64_t want, bool with_kinds) {
  if (!setup_.source || !setup_.decoder || want <= 0 || from < 0) return nullptr;
  // Pieces read before the chunks decided their encoding may read otherwise.
  if (setup_.decoder->Encoding() != kept_as_) {
    kept_.clear();
    kept_as_ = setup_.decoder->Encoding();
  }
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if ((*it)->from != from || (*it)->asked != want) continue;
    if (with_kinds && !(*it)->with_kinds) break;  // read again with its kinds
    std::shared_ptr<const TAheadPiece> kept = *it;
    kept_.erase(it);
    kept_.push_front(kept);
    return kept;
  }
  auto made = std::make_shared<TAheadPiece>();
  TAheadPiece& p = *made;
  p.from = from;
  p.asked = want;
  raw_.resize(static_cast<size_t>(want));
  while (p.got < raw_.size()) {
    const size_t k = setup_.source->ReadAt(from + static_cast<int64_t>(p.got), raw_.data() + p.got,
                                           std::min(raw_.size() - p.got, kReadBytes));
    if (k == 0) break;
    p.got += k;
    if (setup_.pace && p.got < raw_.size()) setup_.pace();
  }
  if (p.got == 0) return nullptr;
  p.at_end = from + static_cast<int64_t>(p.got) >= setup_.source->Size();
  // A copy of the chunks' decoder, which this piece leaves as it was: a
  // piece may start before where the last one ended.
  TTextDecoder decoder = *setup_.decoder;
  // In one call: a piece's text grows to its length at once, not by doubling.
  p.used =
      DecodeTextStretch(decoder, raw_.data(), p.got, p.at_end, setup_.entities, p.text, p.offsets, 0, 0, {});
  bytes_decoded_ += static_cast<int64_t>(p.got);
  if (p.used == 0) return nullptr;
  if (with_kinds) {
    const size_t length = p.text.size();
    p.kinds.assign(length + 2, 0);
    if (length > 0 && !(setup_.kinds && setup_.kinds(p.text.data(), p.kinds.data(), length))) return nullptr;
    p.with_kinds = true;
  }
  if (setup_.pace) setup_.pace();
  // A piece read again with its kinds replaces the one without.
  std::erase_if(kept_, [&](const std::shared_ptr<const TAheadPiece>& k) {
    return k->from == from && k->asked == want;
  });
  kept_.push_front(made);
  if (kept_.size() > kPiecesKept) kept_.pop_back();
  return made;
}

}  // namespace cv
