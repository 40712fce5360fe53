// Places a concordance can jump to: a text (its index from 0) and a byte
// position in it. Concordances keep them per text; the word-list index makes
// them for a word's or a phrase's occurrences.
//
// Stream: int32 count, then count records of 8 bytes (text, byte position).
//
// Also what the word-list side asks of the concordance holder, as an
// interface the concordance holder implements (TConcordHolderForWordLists).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "runtime/longint_list.h"

namespace cv {

class TCVWordList;
class TCVStatsList;

#pragma pack(push, 1)
struct TConcordJumpTo {
  int32_t file_number;     // text index from 0
  uint32_t byte_position;  // byte offset of the place in its text as stored
};
#pragma pack(pop)
static_assert(sizeof(TConcordJumpTo) == 8);
static_assert(offsetof(TConcordJumpTo, file_number) == 0);
static_assert(offsetof(TConcordJumpTo, byte_position) == 4);

class TConcordJumpToList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  void Clear() { items_.clear(); }
  void Add(const TConcordJumpTo& e) { items_.push_back(e); }
  const TConcordJumpTo& Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  // Each text number once, in order of first appearance.
  rt::T1LongintList Filenumbers() const;
  // Sorts by byte position (two or more items), then writes.
  bool SaveToStream(platform::Stream& s);
  // Appends the stored items.
  bool ReadFromStream(platform::Stream& s);

 private:
  std::vector<TConcordJumpTo> items_;
};

// The concordance holder as the word-list side calls it.
class TConcordHolderForWordLists {
 public:
  virtual ~TConcordHolderForWordLists() = default;
  // For every row of the word list, a concordance of that word over the
  // texts of the statistics list, its collocates saved as one UTF-16 text
  // file per word in the folder; answers the number of files saved.
  virtual int32_t ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder,
                                                           TCVWordList* word_list, TCVStatsList* stats) = 0;
};

}  // namespace cv
