// How a concordance line is shown and exported: the line laid out for its
// grid cell (search word centred, tags hidden or replaced by their
// descriptions, the optional blanking of the search word, the sentence view
// and the tag-string view), the marked stretches of the laid-out line, the
// cut to the display width, and the export of the whole concordance with one
// word position per column. The routines are members of TConcordanceList
// (concord_list.h); this header holds what they exchange.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

// One marked stretch of a laid-out line.
struct TSortAndTagMergedRec {
  uint8_t kind = 0;        // 0 tag, 1 context word, 2 highlight, 3 search word, 4..6 sort level 0..2
  int32_t tag_number = 0;  // of the word position, or the tag's code
  int32_t position = 101;  // word position 0..101 (101: a tag)
  bool tag_before_sw = false;
  bool is_tag = false;
  bool hidden = false;
  int32_t length = 0;      // characters of the word after any leading tag
  int32_t tag_length = 0;  // characters of a leading tag, or of the tag
  int32_t start = 0;       // 1-based in the laid-out line
  int32_t tag_index = -1;  // in the line's tag list
  uint8_t barrier = 0;
};

// What laying out a line gives its cell.
struct TConcLineCell {
  std::u16string text;       // cut to the display width
  std::u16string full_text;  // the laid-out line before the cut
  int32_t hit_length = 0;
  int32_t midpoint = 0;  // 1-based start of the search word in full_text
  int32_t sw_start = 0;  // 1-based start of the search word's mark in text
  int32_t sw_length = 0;
  int32_t sentence_start = 0;
  int32_t tag_number = 0;
};

// A tag's code hidden by the hide options (1: codes 0 and 1024, 2: 2062 and
// 2063, 4: 2064 and 2065, 8: 2066 and 2067, 16: 2068 and 2069); any other
// code by display option 1.
bool TagCodeHidden(int32_t code, uint8_t HideOptions, uint8_t DisplayOptions);

// width characters of text centred on the search word (1-based start, its
// length): from centre - width/2 when that is inside the text, else blanks
// in front of the text's start.
std::u16string CutToDisplayWidth(const std::u16string& text, int32_t width, int32_t sw_start,
                                 int32_t sw_length);

}  // namespace cv
