#include "engine/texts/text_ahead_reader.h"

#include <algorithm>

namespace cv {

namespace {

// Bytes read from the source at once, with a pace check between reads.
constexpr size_t kReadBytes = 262144;

}  // namespace

size_t EntityTailStart(std::u16string_view text) {
  size_t j = text.size();
  while (j > 0 && text[j - 1] > u' ' && text[j - 1] != u';') --j;
  return std::min(text.size(), text.find(u'&', j));
}

void TTextAheadReader::Start(TSetup setup) {
  setup_ = std::move(setup);
  kept_.clear();
  raw_.clear();
  raw_.shrink_to_fit();
  bytes_decoded_ = 0;
}

std::shared_ptr<const TAheadPiece> TTextAheadReader::Read(int64_t from, int64_t want, bool with_kinds) {
  if (!setup_.source || want <= 0 || from < 0) return nullptr;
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
  // A fresh decoder: a piece may start before where the last one ended.
  const std::unique_ptr<TTextDecoder> dec = setup_.new_decoder();
  p.used = dec->Decode(raw_.data(), p.got, p.at_end, p.text, p.offsets);
  // Nothing whole in the piece (only at a damaged end): the bytes as they are.
  if (p.used == 0) p.used = dec->Decode(raw_.data(), p.got, true, p.text, p.offsets);
  bytes_decoded_ += static_cast<int64_t>(p.got);
  if (p.used == 0) return nullptr;
  if (setup_.entities) {
    // As in a chunk, an entity the piece's end may cut short is left for
    // the next piece.
    if (!p.at_end) {
      const size_t keep = EntityTailStart(p.text);
      if (keep > 0 && keep < p.text.size()) {
        p.used = p.offsets[keep];
        p.text.resize(keep);
        p.offsets.resize(keep);
      }
    }
    p.text.push_back(u'\0');
    p.text.resize(
        static_cast<size_t>(DecodeHTMLEntitiesInPlace(p.text.data(), *setup_.entities, p.offsets.data())));
    p.offsets.resize(std::min(p.offsets.size(), p.text.size()));
  }
  if (p.at_end) {
    // As after the text's last chunk: a space where the text ends.
    p.offsets.resize(p.text.size() + 1, static_cast<uint32_t>(p.used));
    p.text.push_back(u' ');
  }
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
