// Reader of a user's list file: one entry per line or per comma, comments
// after ";", in UTF-16 (either byte order, with its byte-order mark) or in
// 8-bit text. Each entry, trimmed, goes to AddIfFormatOK of the derived list.
//
// Form of the file:
// - FF FE at the start: UTF-16 little-endian; FE FF: UTF-16 big-endian. An
//   odd last byte is ignored. Entries end at NUL, LF, VT, FF, CR, "(", ")"
//   and ",".
// - EF BB BF at the start: UTF-8. Otherwise 8-bit text in the reader's code
//   page (the system code page unless set). Entries end at NUL, LF, FF, CR
//   and ",".
// - An entry that starts with ";" is a comment: the rest of its line is
//   skipped (the line ends at the same characters less the comma).
// - A NUL ends the text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/stream.h"

namespace cv {

class TSimpleUserTextFileReader {
 public:
  virtual ~TSimpleUserTextFileReader() = default;

  // False when the file does not exist (or is not a regular file);
  // otherwise the result of LoadedFromStream.
  virtual bool LoadedFromFile(const std::u16string& filename);
  // False for a stream of one byte or less; otherwise true after cutting the
  // text into entries. Any failure while reading or adding raises
  // std::runtime_error("TSimpleUserTextFileReader.LoadedFromStream").
  bool LoadedFromStream(platform::Stream& stream);

  // Takes one trimmed, non-empty entry that is not a comment.
  virtual void AddIfFormatOK(const std::u16string& s) = 0;

  // Code page of 8-bit files; 0 means the system code page.
  uint32_t code_page = 0;

  // Cuts a decoded text into entries, with the end characters of UTF-16
  // files (`unicode_form`) or of 8-bit files, and hands each to `add`.
  static void CutIntoEntries(std::u16string_view text, bool unicode_form,
                             const std::function<void(const std::u16string&)>& add);
};

// Trim as the list files need it: characters up to U+0020 go from both ends.
std::u16string TrimControlAndBlank(std::u16string_view s);

}  // namespace cv
