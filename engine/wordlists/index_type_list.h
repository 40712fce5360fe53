// Look-ups in an open word-list index: by word (a binary search in the
// alphabetical list of the types, built once) and by type number (a search
// of the handler's type tree); the contexts of a word along its token chain;
// the places of a phrase; and a plain-text export of text lengths and of one
// word's byte positions.
//
// The handler's type tree must hold the types (opened read-only, or
// ReloadTypesForReading after a save). Token chains are read through the
// token file's sound links only: a link that does not point further on and
// inside the file ends the walk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/wordlists/concord_jump_to.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_index_files.h"
#include "platform/stream.h"

namespace cv {

class TIndexHandler;
class TCVStatsList;

// A copy of a type record; the word is a copy too.
class TIndexTypeHolder {
 public:
  explicit TIndexTypeHolder(const TIndexTypeRec& r) : data(r) {}
  TIndexTypeRec data;
};

// The types in alphabetical order under the collation of the index's
// language; owns its holders.
class TIndexTypeList {
 public:
  explicit TIndexTypeList(TIndexHandler* anIndexHandler);

  void Clear();
  void Add(const TIndexTypeRec& r) { items_.push_back(std::make_unique<TIndexTypeHolder>(r)); }
  // Sorts once by the language compare.
  void DoASingleSort();
  void SetBase(const TIndexTypeRec& P) { base_IndexTypeRec = P; }
  // Position of the word S, or -1. For an 8-bit index S is first taken
  // through the index's code page, as its stored words were.
  int32_t Find(std::u16string_view S) const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TIndexTypeHolder& operator[](int32_t i) const { return *items_[static_cast<size_t>(i)]; }

  // int32 count, one byte, then count records of 40 bytes: the 36 stored
  // bytes of the type record and 4 bytes where a word reference stood, which
  // is written as 0 and never read back: reading takes each word from the
  // type tree by its type number, and fails for a number the tree lacks.
  bool SaveToStream(platform::Stream& s) const;
  bool ReadFromStream(platform::Stream& s);

  uint32_t TheLCID = 0;
  TIndexTypeRec base_IndexTypeRec;
  TIndexHandler* pertenceA;
  uint8_t fByte = 0;

 private:
  int Compare(std::u16string_view a, std::u16string_view b) const;
  std::vector<std::unique_ptr<TIndexTypeHolder>> items_;
};

#pragma pack(push, 1)
struct TTokenAndPlaceRec {
  int32_t index_place;  // the token's index in ".tokens"
  TTokensFileRec data;
};
#pragma pack(pop)
static_assert(sizeof(TTokenAndPlaceRec) == 20);
static_assert(offsetof(TTokenAndPlaceRec, data) == 4);

using TTokenRecAndPlaceList = std::vector<TTokenAndPlaceRec>;

// What ExportData adds besides the text lengths.
constexpr uint8_t kExportSentenceLengths = 1;
// Longest line of counts before a new line starts (characters).
constexpr size_t kExportLineLimit = 200;

// Appends `value` to the last line of `list` (a new line when the list is
// empty or its last line is longer than the limit), after "," when the line
// ends in a digit; counter + 1, value := 0.
void AppendCountToList(std::vector<std::u16string>& list, int64_t& value, int32_t& counter);

// The look-ups of one index handler.
class TIndexLookups : public TIndexLemmaExtras {
 public:
  explicit TIndexLookups(TIndexHandler& handler);
  ~TIndexLookups() override;

  // ---- the alphabetical list and the words in number order ----
  void SetupSortedWords();
  void BuildWordsInNumberOrder();
  // The word of type i (empty when there is none). Entry i is the word of
  // type number i, also when types below the least frequency to show were
  // left out of the type tree.
  std::u16string WordOfNumber(uint32_t i) const;
  int32_t FindSortedWord(std::u16string_view text);
  TIndexTypeList* SortedWords() const { return sorted_.get(); }
  const std::vector<std::u16string>& WordsInNumberOrder() const { return in_number_order_; }

  // ---- by word and by number ----
  // The type number of w, or all bits set when absent.
  uint32_t WordNumberFromWord(std::u16string_view w);
  const std::u16string* WordFromWordType(uint32_t w) const;
  const TIndexTypeRec* PointerFromWordType(uint32_t w) const;
  // Token record n; throws "Index Seek problem" when it is not in the file.
  TTokensFileRec IndexTokenRecFromN(int64_t where_in_index) const;

  // ---- contexts ----
  TTokenRecAndPlaceList ListOfAllContextsToAWord(std::u16string_view w);
  void AddListOfAllContextsTo(std::u16string_view w, TConcordJumpToList& AList);
  // The places where the words of w (split at blanks) follow one another;
  // markers (punctuation, sentence ends) between them do not matter. A
  // phrase of more than kSeveralTokenRecs words gives none.
  std::unique_ptr<TConcordJumpToList> AllContextsOf(std::u16string_view w);

  // ---- lemma forms: look-ups only, the index is not changed ----
  // head_word / lemma_variant: NUL-terminated, char16_t when the flag says
  // Unicode, else 8-bit in the code page of the index's language.
  int32_t AddHeadWordToExtras(bool hw_in_Unicode, const void* head_word, int32_t a_total) override;
  int32_t AddVariantToExtras(bool variant_in_Unicode, const void* lemma_variant, int32_t head_word_number,
                             int32_t afreq) override;

  // ---- export ----
  // UTF-16 text with a byte-order mark: number of texts and text lengths in
  // tokens; with aWord its byte positions grouped per text under each text's
  // file name; with stats 1 the sentence lengths. True whatever was found;
  // false only when the file cannot be written.
  bool ExportData(const std::u16string& aFilename, uint8_t stats, std::u16string_view aWord);

 private:
  uint32_t CodePage() const;
  bool Unicode() const;
  std::u16string WordOfArgument(bool unicode, const void* p) const;

  TIndexHandler& h_;
  std::unique_ptr<TIndexTypeList> sorted_;
  std::vector<std::u16string> in_number_order_;
};

}  // namespace cv
