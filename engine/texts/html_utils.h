// HTML helpers: the list of named character entities, decoding entities in a
// text buffer, escaping text for HTML and colouring tags for HTML display.
//
// The engine keeps one entity list for the process (made at start-up with the
// defaults, see CreateDefaultEntityList); it is owned by the engine's state
// and handed to the decoder, so nothing here is global.
//
// Entity list file: a user list file (see TSimpleUserTextFileReader) whose
// entries are a name starting with "&", a TAB (or, without one, a blank) and
// a value: a whole decimal number is the character's code, any other text
// gives the code of its first character, nothing gives 0.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texts/simple_user_text_file_reader.h"

namespace cv {

struct TEntity_rec {
  int32_t char_num = 0;  // the character the entity stands for
  int32_t len = 0;       // length of `human`
  std::u16string human;  // the name as written, "&" ... normally ";"
};

class TEntityRecList : public TSimpleUserTextFileReader {
 public:
  // Adds a "name<TAB>value" or "name value" entry; anything else is skipped.
  void AddIfFormatOK(const std::u16string& s) override;
  void Clear() {
    items_.clear();
    longest_ = 0;
  }
  // Replaces the whole list with the file's entries.
  bool LoadedFromFile(const std::u16string& filename) override;
  // Adds the default entities: "&gt;" 62, "&lt;" 60, "&ast;" 42.
  void LoadUpDefaults();

  int Count() const { return static_cast<int>(items_.size()); }
  const TEntity_rec& Get(int i) const { return items_[static_cast<size_t>(i)]; }
  // The first entity whose name equals `name`, ASCII letters compared
  // without case; nullptr when none does.
  const TEntity_rec* Find(std::u16string_view name) const;
  // The length of the longest name.
  size_t LongestName() const { return longest_; }

 private:
  std::vector<TEntity_rec> items_;
  size_t longest_ = 0;
};

// A new entity list holding the defaults (the engine's start-up makes the
// process's list with it).
std::unique_ptr<TEntityRecList> CreateDefaultEntityList();

// Decodes the entities of a NUL-terminated UTF-16 text in place and answers
// its number of characters afterwards (the text only gets shorter and ends
// with a NUL):
// - "&#" decimal digits, or "&#x" hexadecimal digits, with an optional ";",
//   becomes the character; above U+FFFF a surrogate pair, above U+10FFFF
//   U+FFFD. A number of 0 (or no digits) leaves the reference as it stands.
// - "&name" up to and including the first blank or ";" (or to the end of
//   the text) that matches an entity of `entities` becomes its character.
// - Everything else is copied.
int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities);
// The same, keeping `positions` (one per character of the text) in step: each
// character written takes the position of the first character it came from.
int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities, uint32_t* positions);
// The same for a text that more text follows (a stretch of a longer one),
// with `open_at` given: the decoding stops before the first reference that
// the text's end may cut short, one that what follows could make another,
// and `*open_at` is where it begins (the text's length when none is): a
// numeric reference whose digits run to the end (or "&", "&#", "&#x" at
// the end), or a name that runs to the end before its blank or ";" and is
// shorter than the longest name. The characters from there on are left
// undecoded; positions[*open_at] is kept.
int DecodeHTMLEntitiesInPlace(char16_t* text, const TEntityRecList& entities, uint32_t* positions,
                              size_t* open_at);

// '"' "&" "<" ">" become "&quot;" "&amp;" "&lt;" "&gt;"; the backslash and
// the characters 160 to 255 become "&#" decimal ";"; the rest is copied.
std::u16string TextToHTMLEscaped(std::u16string_view text);

// Each "<...>" becomes <font color = "#RRGGBB">&lt;...&gt;</font> with the
// colour as (at least) six upper-case hexadecimal digits; a "<" without a ">"
// after it leaves the rest as it stands.
std::u16string ColourTagsAsHTML(std::u16string_view text, int32_t colour);

}  // namespace cv
