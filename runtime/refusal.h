// Why a call is refused, as a value.
//
// A TRefusal names the argument refused (none when the call as a whole is
// refused), its value and the reason. It is made where the bad input is
// found, in whatever layer, and carried up as a value (a TOrRefused result)
// to the export, whose guard turns it into the export's failure value and
// one log line (when the log is on):
//   <export> refused <argument> "<value>": <reason>
//   <export> refused <argument> <number>: <reason>
//   <export> refused: <reason>                     (no argument named)
// A value longer than 200 characters is cut in the line, its length given.
// Nothing else writes a refusal's line, so none goes without its reason.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

class [[nodiscard]] TRefusal {
 public:
  TRefusal(std::string_view argument, std::u16string_view value, std::string_view reason);
  TRefusal(std::string_view argument, int64_t value, std::string_view reason);
  explicit TRefusal(std::string_view reason);

  // The refusal's log line for the export `where`.
  std::u16string Line(std::string_view where) const;
  const std::string& Reason() const { return reason_; }

 private:
  std::string argument_;
  std::u16string value_;
  bool quoted_ = false;
  std::string reason_;
};

// A result, or the refusal that stands in its place.
template <typename T>
class [[nodiscard]] TOrRefused {
 public:
  TOrRefused(T value) : v_(std::move(value)) {}
  TOrRefused(TRefusal refusal) : v_(std::move(refusal)) {}
  TOrRefused(std::optional<TRefusal> refusal, T otherwise)
      : v_(refusal ? std::variant<T, TRefusal>(std::move(*refusal)) : std::variant<T, TRefusal>(otherwise)) {}

  bool Refused() const { return v_.index() == 1; }
  const TRefusal& Refusal() const { return std::get<1>(v_); }
  // The result; only when not refused.
  const T& Value() const { return std::get<0>(v_); }
  // The result, or `failure` when refused.
  T Or(T failure) const { return Refused() ? failure : Value(); }

 private:
  std::variant<T, TRefusal> v_;
};

// A bool result that is false when refused.
using TDone = TOrRefused<bool>;

// The refusal of `name` given as the file `argument` to read: empty, not
// there (a missing file, a link to none, a name too long for the system), or
// a folder. None for a file that is there.
[[nodiscard]] std::optional<TRefusal> FileToReadRefusal(std::string_view argument, std::u16string_view name);

// The refusal of `name` given as the file `argument` to write: empty, a
// name too long for the system, or a folder.
[[nodiscard]] std::optional<TRefusal> FileToWriteRefusal(std::string_view argument, std::u16string_view name);

// The refusal of `name` given as the folder `argument` to write in (made
// when missing): empty, a name too long for the system, or a file.
[[nodiscard]] std::optional<TRefusal> FolderToMakeRefusal(std::string_view argument,
                                                          std::u16string_view name);

}  // namespace rt
CV_RT_END
