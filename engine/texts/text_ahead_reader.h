// The reader of the text after a chunk: every look-ahead of the buffer
// processor (for a closer, a sentence end, a stop's letter, a boundary, a
// unit's end mark, the passes run again over a stretch) reads the text past
// the chunk through it, so that each reads the text as the chunks do.
//
// A piece is read from a character's first byte and decoded by the text's
// decoder (its encoding decided once for the text, before its first chunk)
// through the step that decodes a chunk (DecodeTextStretch): the bytes of a
// character the piece's end cuts short left for the next piece; in an HTML
// text with its entities decoded, a reference the piece's end may cut short
// left undecoded for the next piece; where the text ends, a space after it,
// as after the text's last chunk. A piece that is all one character or
// reference its end may cut is read longer until it holds it whole. The
// next piece starts at the byte after the last one used
// (`TAheadPiece::Next`).
//
// Pieces up to kKeptBytes long, the pieces look-aheads walk the text with,
// are kept for the text being read (the last few): look-aheads that read
// the same stretch decode it once. A longer piece (a stretch the passes are
// run over) is the asker's own and is never kept.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/texts/html_utils.h"
#include "engine/texts/text_decoding.h"

namespace cv {

// A piece of the text as the reader decodes it.
struct TAheadPiece {
  std::u16string text;
  std::vector<uint32_t> offsets;  // per character, from the piece's first byte
  std::vector<uint16_t> kinds;    // per character and two more, when made
  int64_t from = 0;               // the piece's first byte in the text
  int64_t asked = 0;              // bytes asked for
  size_t got = 0;                 // bytes read
  size_t used = 0;                // bytes decoded: the next piece starts after them
  bool at_end = false;            // the piece reaches the text's end
  bool with_kinds = false;
  // Where the next piece starts.
  int64_t Next() const { return from + static_cast<int64_t>(used); }
  // The byte where character `i` starts (the piece's end past its last).
  int64_t ByteOf(int64_t i) const {
    return i >= 0 && static_cast<size_t>(i) < offsets.size() ? from + offsets[static_cast<size_t>(i)]
                                                             : Next();
  }
};

class TTextAheadReader {
 public:
  struct TSetup {
    TTextByteSource* source = nullptr;
    // The text's decoder, copied: the text's encoding is decided.
    const TTextDecoder* decoder = nullptr;
    // An HTML text's entities; null for another text.
    const TEntityRecList* entities = nullptr;
    // Makes the kinds of `n` characters (false: they cannot be had).
    std::function<bool(const char16_t*, uint16_t*, size_t)> kinds;
    // Called between the reads of a long piece and at every step of a walk;
    // true once a stop is asked for, which ends every walk.
    std::function<bool()> pace;
  };
  // The longest piece kept.
  static constexpr int64_t kKeptBytes = 262144;
  // A new text (or none, with no source): nothing read before is kept.
  void Start(TSetup setup);
  bool Reading() const { return setup_.source != nullptr; }
  int64_t Size() const { return setup_.source ? setup_.source->Size() : 0; }
  // The piece of up to `want` bytes from byte `from` (more where it would
  // be all one character or reference its end may cut), with the
  // characters' kinds when `with_kinds`; null when nothing can be read or
  // decoded there, the kinds cannot be had, or a stop was asked for.
  // Shared with the reader, which may keep it.
  std::shared_ptr<const TAheadPiece> Read(int64_t from, int64_t want, bool with_kinds);
  // The same into `into`, the caller's own to change (its storage reused):
  // false as Read is null.
  bool ReadInto(int64_t from, int64_t want, bool with_kinds, TAheadPiece& into);
  // Calls the pacer: true once a stop is asked for.
  bool Paced() const { return setup_.pace && setup_.pace(); }
  // The bytes decoded for the text being read so far (a piece kept and read
  // again is not decoded again).
  int64_t BytesDecoded() const { return bytes_decoded_; }

 private:
  static constexpr size_t kPiecesKept = 3;
  // Decodes the piece into `p` (its storage reused): false when nothing
  // could be had.
  bool Decoded(int64_t from, int64_t want, bool with_kinds, TAheadPiece& p);
  TSetup setup_;
  std::optional<TTextDecoder> decoder_;
  std::deque<std::shared_ptr<const TAheadPiece>> kept_;  // the last read first
  std::vector<uint8_t> raw_;
  int64_t bytes_decoded_ = 0;
};

// A look-ahead's walk over the text as read from a byte on, a piece at a
// time: each piece starts where the look-ahead left the last one (its end,
// or a character inside it whose judging needs what follows), or, where it
// could judge nothing of a piece, at the same place twice as long. The walk
// always moves on: a next piece that would start at this piece's first byte
// is this piece read twice as long. The pacer is called at every step, and a
// stop asked for ends the walk.
class TAheadWalk {
 public:
  // Pieces of `piece` bytes from `from` on, up to `longest` bytes as they
  // grow (each next piece twice as long while `growing`); with their kinds
  // when `with_kinds`.
  TAheadWalk(TTextAheadReader& reader, int64_t from, int64_t piece, int64_t longest, bool with_kinds)
      : reader_(reader), at_(from), piece_(piece), longest_(longest), with_kinds_(with_kinds) {}
  // The piece at the walk's place; null past the text's end, where nothing
  // can be read, or once a stop was asked for.
  const TAheadPiece* Piece();
  // The same read into `into`, the caller's own to change: false as Piece
  // is null.
  bool PieceInto(TAheadPiece& into);
  // The next piece starts at character `c` of this one (after it when `c`
  // is its length or more); one not past this piece's first byte is this
  // piece read again, twice as long.
  void OnFrom(int64_t c);
  // The next piece starts where this one ends.
  void OnAfter() { OnFrom(static_cast<int64_t>(current_->text.size())); }
  // The same place again, twice as long: nothing of it could be judged.
  void Longer() { piece_ *= 2; }
  // The walk ended short of the text's end: the text cannot be read there,
  // or a stop was asked for.
  bool Failed() const { return !current_ && at_ < reader_.Size(); }
  // Each next piece twice as long as the last, up to the longest.
  void Growing() { growing_ = true; }
  int64_t At() const { return at_; }

 private:
  // The bytes of the piece at the walk's place; 0 past the text's end or at a stop.
  int64_t Wanted();
  TTextAheadReader& reader_;
  int64_t at_, piece_, longest_;
  bool with_kinds_;
  bool growing_ = false;
  std::shared_ptr<const TAheadPiece> kept_;
  const TAheadPiece* current_ = nullptr;
};

// Decodes raw[0 .. length), a stretch of the text from a character's first
// byte, as every stretch of it is read (a chunk, a piece read ahead), into
// `text` and `offsets` (per character, its offset from raw[0] plus `base`):
// - the bytes of a character the stretch's end cuts short are left for the
//   next stretch;
// - in an HTML text (`entities` given), a reference the stretch's end may
//   cut short (see DecodeHTMLEntitiesInPlace) is left undecoded for the
//   next stretch, and the entities before it are decoded;
// - where the text ends with the stretch (`at_end`), a space after it, at
//   the offset of the stretch's end.
// A long stretch is decoded in pieces of `piece` bytes (0: in one call),
// `pace` called between them.
// Answers the bytes used: the next stretch starts after them; 0 when the
// text goes on and the stretch is all one character or reference its end
// may cut (it is to be read longer).
size_t DecodeTextStretch(TTextDecoder& decoder, const uint8_t* raw, size_t length, bool at_end,
                         const TEntityRecList* entities, std::u16string& text, std::vector<uint32_t>& offsets,
                         uint32_t base, size_t piece, const std::function<void()>& pace);

}  // namespace cv
