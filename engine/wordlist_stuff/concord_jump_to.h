// What the word-list side takes from the concordances: the places a
// concordance can jump to (a text and a byte position in it), and the
// concordance holder's services that word-list runs call. The concordance
// holder implements TConcordHolderServices; the word lists see only this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

class TConcordJumpToHolder {
 public:
  explicit TConcordJumpToHolder(const TConcordJumpTo& e) : data(e) {}
  TConcordJumpTo data;
};

// Owns its holders.
class TConcordJumpToList {
 public:
  void Add(const TConcordJumpTo& e) { items_.push_back(std::make_unique<TConcordJumpToHolder>(e)); }
  void Clear() { items_.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TConcordJumpToHolder& operator[](int32_t i) const { return *items_[static_cast<size_t>(i)]; }

 private:
  std::vector<std::unique_ptr<TConcordJumpToHolder>> items_;
};

// The concordance holder as the word-list side calls it.
class TConcordHolderServices {
 public:
  virtual ~TConcordHolderServices() = default;
  // For every row of the word list, a concordance of that word over the
  // texts of the statistics list, its collocates saved as one UTF-16 text
  // file per word in the folder; answers the number of files saved.
  virtual int32_t ComputeAndSaveCollocatesForWholeWordList(const std::u16string& save_folder,
                                                           TCVWordList* word_list, TCVStatsList* stats) = 0;
};

}  // namespace cv
