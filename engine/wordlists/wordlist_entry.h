// A row of a word list (TWordlistEntry): its data (frequency, number of
// texts, dispersion, the word with its prefix and suffix), and the pool the
// rows a merge lets go of are kept in for the next list's rows.
//
// Row stream (list version v): n_files, freq and, from version 22, the
// dispersion (12 bytes, little-endian), then word, prefix and suffix in the
// runtime's string form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lasting.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"

namespace cv {

class TCVWordList;
class TWordlistEntry;

// What the host receives of a row: the first 12 bytes of the row's data.
#pragma pack(push, 1)
struct TWordlist_entry_numbers {
  int32_t n_files;
  int32_t freq;
  float dispersion;
};
#pragma pack(pop)
static_assert(sizeof(TWordlist_entry_numbers) == 12);
static_assert(offsetof(TWordlist_entry_numbers, n_files) == 0);
static_assert(offsetof(TWordlist_entry_numbers, freq) == 4);
static_assert(offsetof(TWordlist_entry_numbers, dispersion) == 8);

// A row's prefix or suffix. Few rows have one, so an empty one is only a
// null pointer (8 bytes, where a string is 32); it reads as a string.
class TAffixText {
 public:
  TAffixText() = default;
  TAffixText(std::u16string_view s) { assign(s); }  // NOLINT: reads and writes as a string
  TAffixText(const std::u16string& s) { assign(std::u16string_view(s)); }  // NOLINT
  TAffixText(std::u16string&& s) { Take(std::move(s)); }                   // NOLINT
  TAffixText(const char16_t* s) { assign(std::u16string_view(s)); }        // NOLINT
  TAffixText(const TAffixText& o) { assign(std::u16string_view(o.str())); }
  TAffixText(TAffixText&&) noexcept = default;
  TAffixText& operator=(const TAffixText& o) {
    if (this != &o) assign(std::u16string_view(o.str()));
    return *this;
  }
  TAffixText& operator=(TAffixText&&) noexcept = default;
  TAffixText& operator=(std::u16string_view s) {
    assign(s);
    return *this;
  }
  TAffixText& operator=(const std::u16string& s) { return *this = std::u16string_view(s); }
  TAffixText& operator=(const char16_t* s) { return *this = std::u16string_view(s); }
  TAffixText& operator=(std::u16string&& s) {
    Take(std::move(s));
    return *this;
  }

  void assign(std::u16string_view s) {
    if (s.empty()) {
      text_.reset();
    } else if (text_) {
      text_->assign(s);
    } else {
      text_ = std::make_unique<std::u16string>(s);
    }
  }
  const std::u16string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::u16string&() const { return str(); }  // NOLINT
  bool empty() const { return !text_; }
  size_t size() const { return text_ ? text_->size() : 0; }

  friend bool operator==(const TAffixText& a, const TAffixText& b) { return a.str() == b.str(); }
  friend bool operator==(const TAffixText& a, const std::u16string& b) { return a.str() == b; }
  friend bool operator==(const TAffixText& a, const char16_t* b) { return a.str() == b; }
  friend bool operator<(const TAffixText& a, const TAffixText& b) { return a.str() < b.str(); }
  friend std::u16string operator+(const TAffixText& a, const std::u16string& b) { return a.str() + b; }
  friend std::u16string operator+(const std::u16string& a, const TAffixText& b) { return a + b.str(); }
  friend std::u16string operator+(std::u16string&& a, const TAffixText& b) { return std::move(a) + b.str(); }

 private:
  void Take(std::u16string&& s) {
    if (s.empty()) {
      text_.reset();
    } else if (text_) {
      *text_ = std::move(s);
    } else {
      text_ = std::make_unique<std::u16string>(std::move(s));
    }
  }
  static const std::u16string& Empty() {
    static const platform::Lasting<std::u16string> empty;
    return *empty;
  }
  std::unique_ptr<std::u16string> text_;
};

// The data of one row.
struct TWordlist_entry_rec {
  int32_t n_files = 0;
  int32_t freq = 0;
  float dispersion = 0;  // 0 when none was computed
  std::u16string word;
  TAffixText prefix;
  TAffixText suffix;

  TWordlist_entry_numbers Numbers() const { return {n_files, freq, dispersion}; }
};

// Rows a merge let go of, kept to be made into the rows of the next list
// read: a chain of merges reads a list, merges it and reads the next, and the
// next list's rows are the rows taken back, not new ones from a heap those
// rows left full of holes. Its owner (a word-list holder, or the holders of
// one merge chain together) frees what it keeps when it goes.
class TWordlistRowPool {
 public:
  TWordlistRowPool();
  ~TWordlistRowPool();
  TWordlistRowPool(const TWordlistRowPool&) = delete;
  TWordlistRowPool& operator=(const TWordlistRowPool&) = delete;
  // An empty row of the list: one kept when there is one (its word keeps
  // its room), else a new one.
  rt::TCVRowPtr Make(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // Keeps a row a merge no longer needs, reset to a fresh row: a plain row,
  // joined to none, with nothing private, while fewer than a bound are
  // kept; any other row is freed.
  void LetGo(rt::TCVRowPtr row);
  size_t Size() const { return rows_.size(); }

 private:
  std::vector<std::unique_ptr<TWordlistEntry>> rows_;
};

// A row of a word list.
class TWordlistEntry : public rt::TCVBaseListObject {
 public:
  TWordlistEntry(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  // A row of AParent holding a copy of d.
  static std::unique_ptr<TWordlistEntry> Create(TCVWordList* AParent, const TWordlist_entry_rec& d);
  // The maker word lists make their rows with: an empty row, from the
  // list's row pool when it has one.
  static rt::TCVRowPtr MakeRow(rt::TCVBaseDataClass* list, rt::TCVBaseHolder* holder);
  ~TWordlistEntry() override;

  void ZeroTheDataRec() override;
  void ConvertEntryToUnicode(uint32_t cp) override;
  float GetDispersion() const { return data.dispersion; }
  std::u16string MainWordOnly() const override { return data.word; }
  void PrefetchMainWord() const override { __builtin_prefetch(data.word.data()); }
  std::u16string MainWordPrefix() const override { return data.prefix; }
  std::u16string MainWordSuffix() const override { return data.suffix; }
  void SetMainWord(const std::u16string& word) override { data.word = word; }
  int32_t MainWordFrequency() const override { return data.freq; }
  int32_t MainNTexts() const override { return data.n_files; }
  int32_t MainWordLength() const override;

  // Row operations on the row for the view (see the list's RowForView).
  std::u16string GetAWordAsString(int32_t ARowNum, int32_t AColNum) override;
  std::u16string GetAWordPlusAffixesAsString(int32_t rownum, int32_t ColNum);
  void SetAWordAsString(int32_t ARowNum, int32_t AColNum, const std::u16string& Value);
  std::u16string GetAPrefixAsString(int32_t ColNum) const;
  std::u16string GetASuffixAsString(int32_t ColNum) const;
  void SetAPrefixAsString(int32_t rownum, int32_t ColNum, const std::u16string& Value);
  void SetASuffixAsString(int32_t rownum, int32_t ColNum, const std::u16string& Value);
  float GetAValueAsSingle(int32_t rownum, int32_t ColNum);
  const std::u16string& MainWordAsPointer() const { return data.word; }

  bool ReadFromStream(platform::Stream& s) override;
  bool SaveToStream(platform::Stream& s) override;

  TWordlist_entry_rec data;

 private:
  friend class TWordlistRowPool;
  TCVWordList* WordList() const;
};
}  // namespace cv
