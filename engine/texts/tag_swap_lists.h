// Tag lists: tags to keep, tags to exclude and character entities to
// translate, read from a user's list file or from the swap files through which
// the suite's programs hand the parsed lists to one another.
//
// Swap file ("tags_to_keep.dat", "tags_to_exclude.dat", "entity_tags.dat" in
// the temporary folder): int32 minus the item count, int32 version (at least
// 1), then the items. A count of 0 or more marks an older file without a
// version, whose items are read as version 0. Keep and exclusion item: the
// first 84 bytes of `TStoredTagRec` (12 bytes at version 0), then the tag and
// the description as strings (UTF-16 string-stream form). Translation item:
// `short_form` and `short_C1` (4 bytes), then `long_form`.
//
// User list file: entries separated by line ends (LF, VT, FF, CR, U+2029) and
// by commas outside double quotes; an entry starting with ";" is a comment to
// the end of its line. Quoting restarts at each line end, so one stray quote
// cannot swallow the commas of the rest of the file.
//   keep:      <b> /colour="red ON white" /description "bold" /play media /tagstring_only
//   exclude:   <note>*</note> /description "notes"
//   translate: &eacute; é      or  &eacute; #233  (#xE9, {233} and a bare number
//              of two or more digits are read as character numbers)
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace cv {

enum TTag_OnOffUnique : uint8_t {
  unique_tag = 0,
  on_tag = 1,
  off_tag = 2,
  on_middle_and_off_again_tag = 3,
};

#pragma pack(push, 1)
struct TAddedTagData {
  uint8_t isTagForTagStringOnlyDisplay;
  uint8_t bools[7];
  uint8_t extras[64];
};
// The stored part of a tag (84 bytes); the tag and its description follow as strings.
struct TStoredTagFixed {
  uint8_t tag_type;
  int16_t partner;
  uint8_t isMediaTag;
  int32_t foreground_colour;
  int32_t background_colour;
  TAddedTagData added;
};
#pragma pack(pop)
static_assert(sizeof(TStoredTagFixed) == 84);
static_assert(offsetof(TStoredTagFixed, partner) == 1);
static_assert(offsetof(TStoredTagFixed, isMediaTag) == 3);
static_assert(offsetof(TStoredTagFixed, foreground_colour) == 4);
static_assert(offsetof(TStoredTagFixed, background_colour) == 8);
static_assert(offsetof(TStoredTagFixed, added) == 12);

struct TStoredTagRec : TStoredTagFixed {
  std::u16string tag;
  std::u16string description;
  TStoredTagRec() : TStoredTagFixed{} { partner = -1; }
};

struct TTranslateTagRec {
  char16_t short_form = 0;
  uint16_t short_C1 = 0;  // CT_CTYPE1 bits of short_form
  std::u16string long_form;
};

// Two colours, a description in angle brackets and the tag split at spaces.
struct TString2IntegersAndStringArrayrec {
  int32_t int1 = 0;
  int32_t int2 = 0;
  std::u16string str;
  std::vector<std::u16string> strs;
};

// Colours are 0x00BBGGRR values.
constexpr int32_t kBlack = 0x000000;
constexpr int32_t kWhite = 0xFFFFFF;
// A colour by name ("Red", "Light Blue", "Grey-Green", any web colour name);
// -1 when the name is unknown.
int32_t ColourFromName(std::u16string_view name);

class TBaseSwapList {
 public:
  TBaseSwapList(uint32_t lcid, uint16_t code_page, std::u16string file_name, std::u16string tag_type);
  virtual ~TBaseSwapList() = default;

  virtual int Count() const = 0;
  virtual void Clear() = 0;

  // Reads the swap file in the temporary folder; false when it is missing or
  // damaged, leaving the list as it was.
  bool LoadFromTempFile();
  bool LoadFromSwapStream(platform::Stream& s);
  // The swap file's bytes, read whole; none when it is missing. With
  // LoadFromSwapBytes, the two steps of LoadFromTempFile: the file read at
  // one time, its items taken at another.
  std::optional<std::vector<uint8_t>> TempFileBytes() const;
  bool LoadFromSwapBytes(std::vector<uint8_t> bytes);
  // Writes the swap file: a new file renamed into place.
  bool SavedToTempfile();
  bool SaveToSwapStream(platform::Stream& s);
  std::u16string TempFilename() const;
  // Adds the entries of a user's list file; false when it does not exist.
  virtual bool ReadFromUserSpecifiedFile(const std::u16string& filename);
  // Cuts a whole user file's text into entries and parses each.
  void ParseUserText(std::u16string_view text);

  int32_t Version() const { return fVersion; }
  int32_t BadLines() const { return bad_lines; }

  int32_t fVersion = 0;
  int32_t quotes = 0;
  int32_t bad_lines = 0;
  uint16_t fWrong_Format_strs = 0;
  std::u16string CurrentTagType;
  uint32_t LCID;
  uint16_t Codepage;

 protected:
  virtual void ParseATagLine(const std::u16string& s) = 0;
  virtual bool ReadItemFromStream(platform::Stream& s, int32_t version) = 0;
  virtual bool SaveItemToStream(platform::Stream& s, int i) = 0;
  // Moves the items read aside into the list (called after a whole read succeeded).
  virtual void TakeItemsFrom(TBaseSwapList& other) = 0;
  virtual std::unique_ptr<TBaseSwapList> MakeEmpty() const = 0;

 private:
  std::u16string file_name_;
};

// Keep and exclusion lists hold tags.
class TTagStringList : public TBaseSwapList {
 public:
  using TBaseSwapList::TBaseSwapList;
  int Count() const override { return static_cast<int>(items.size()); }
  void Clear() override { items.clear(); }
  bool GetItem(int i, TStoredTagRec& rec) const;
  void PutItem(int i, const TStoredTagRec& rec);
  std::vector<TStoredTagRec> items;

 protected:
  bool ReadItemFromStream(platform::Stream& s, int32_t version) override;
  bool SaveItemToStream(platform::Stream& s, int i) override;
  void TakeItemsFrom(TBaseSwapList& other) override;
};

class TTagsToKeepList : public TTagStringList {
 public:
  // The most keep tags that the character-kind codes can number.
  static constexpr int kMaxKeepTags = 0x7FF;

  TTagsToKeepList(uint32_t lcid, uint16_t code_page);
  bool ReadFromUserSpecifiedFile(const std::u16string& filename) override;
  void SetTagType(int i, uint8_t value);
  int16_t GetPartner(int i) const;
  void SetPartner(int i, int16_t value);
  int IndexOf(const TStoredTagRec& tag) const;
  void CheckTagPartners();

  // Colours a tag gets when its entry names none.
  int32_t default_tag_foreground = 0x800000;  // navy
  int32_t default_tag_background = kWhite;
  int32_t default_background = kWhite;

 protected:
  void ParseATagLine(const std::u16string& s) override;
  std::unique_ptr<TBaseSwapList> MakeEmpty() const override;
};

class TTagsToDeleteList : public TTagStringList {
 public:
  TTagsToDeleteList(uint32_t lcid, uint16_t code_page);

 protected:
  void ParseATagLine(const std::u16string& s) override;
  std::unique_ptr<TBaseSwapList> MakeEmpty() const override;
};

class TTagsToTranslateList : public TBaseSwapList {
 public:
  TTagsToTranslateList(uint32_t lcid, uint16_t code_page);
  int Count() const override { return static_cast<int>(items.size()); }
  void Clear() override { items.clear(); }
  bool GetItem(int i, TTranslateTagRec& rec) const;
  void PutItem(int i, const TTranslateTagRec& rec);
  int IndexOf(const TTranslateTagRec& rec) const;
  std::vector<TTranslateTagRec> items;

 protected:
  void ParseATagLine(const std::u16string& s) override;
  bool ReadItemFromStream(platform::Stream& s, int32_t version) override;
  bool SaveItemToStream(platform::Stream& s, int i) override;
  void TakeItemsFrom(TBaseSwapList& other) override;
  std::unique_ptr<TBaseSwapList> MakeEmpty() const override;

 private:
  void TryToFuss(const std::u16string& s);
};

void StoredTagToDisplayRec(const TStoredTagRec& stored, TString2IntegersAndStringArrayrec& display);

}  // namespace cv
