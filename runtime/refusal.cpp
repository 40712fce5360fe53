/*
 * Builds refusal values and the single log line each one gives, and checks file and folder names
 * passed as arguments. Each check returns a refusal for the first problem it finds, or none when
 * the name passes.
 */
#include "runtime/refusal.h"

#include "platform/files.h"
#include "platform/utf.h"

namespace rt {
namespace {

// Longer argument values are cut in a refusal's line.
constexpr size_t kLoggedValueChars = 200;

}  // namespace

TRefusal::TRefusal(std::string_view argument, std::u16string_view value, std::string_view reason)
    : argument_(argument), value_(value), quoted_(true), reason_(reason) {}

// A number is written bare: quoted_ keeps its false default, so an argument count with value 42
// gives `export refused count 42: <reason>`.
TRefusal::TRefusal(std::string_view argument, int64_t value, std::string_view reason)
    : argument_(argument), value_(platform::FromUtf8(std::to_string(value))), reason_(reason) {}

TRefusal::TRefusal(std::string_view reason) : reason_(reason) {}

// With no argument named (the reason-only constructor), only `<where> refused: <reason>` is built;
// an empty `where` is written as "export".
std::u16string TRefusal::Line(std::string_view where) const {
  std::u16string line = platform::FromUtf8(where.empty() ? std::string_view("export") : where);
  line += u" refused";
  if (!argument_.empty()) {
    line += u' ';
    line += platform::FromUtf8(argument_);
    line += u' ';
    if (quoted_) line += u'"';
    // A value of 250 characters is written as its first 200 inside the quotes, then `... (250
    // characters)` after the closing quote.
    line += std::u16string_view(value_).substr(0, kLoggedValueChars);
    if (quoted_) line += u'"';
    if (value_.size() > kLoggedValueChars)
      line += platform::FromUtf8("... (" + std::to_string(value_.size()) + " characters)");
  }
  line += u": ";
  line += platform::FromUtf8(reason_);
  return line;
}

// The checks run in order: empty, then GetFileInfo failing (a missing file and a name too long
// both land here), then a folder.
std::optional<TRefusal> FileToReadRefusal(std::string_view argument, std::u16string_view name) {
  if (name.empty()) return TRefusal(argument, name, "empty");
  platform::FileInfo info;
  if (!platform::GetFileInfo(platform::ToUtf8(name), info))
    return TRefusal(argument, name, "no such file, or a name too long");
  if (info.is_directory) return TRefusal(argument, name, "a folder, not a file");
  return std::nullopt;
}

// A missing file passes, since it is to be made; only an empty name, a name too long or an
// existing folder of that name is refused.
std::optional<TRefusal> FileToWriteRefusal(std::string_view argument, std::u16string_view name) {
  if (name.empty()) return TRefusal(argument, name, "empty");
  const std::string path = platform::ToUtf8(name);
  if (platform::NameTooLong(path)) return TRefusal(argument, name, "a name too long");
  if (platform::DirectoryExists(path)) return TRefusal(argument, name, "a folder, not a file");
  return std::nullopt;
}

// The mirror of the write check: a missing folder passes and an existing file of that name is
// refused.
std::optional<TRefusal> FolderToMakeRefusal(std::string_view argument, std::u16string_view name) {
  if (name.empty()) return TRefusal(argument, name, "empty");
  const std::string path = platform::ToUtf8(name);
  if (platform::NameTooLong(path)) return TRefusal(argument, name, "a name too long");
  if (platform::FileExists(path)) return TRefusal(argument, name, "a file, not a folder");
  return std::nullopt;
}

}  // namespace rt
