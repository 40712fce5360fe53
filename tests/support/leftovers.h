// What a hidden name beside a file is (engine/cvm/staged_files.h makes them):
// tests look through a folder for what a run left beside its files.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>

#include "engine/cvm/staged_files.h"
#include "platform/files.h"

namespace cv_test {

// What a hidden name is: its tag and the name of the file it waits beside
// (the hash, where that name was too long; the set's stem for a lock), a
// set's run mark left out.
struct TLeftover {
  cv::THiddenTag tag = cv::THiddenTag::kNew;
  std::string name;
};

// Whether `n` (a name alone) is one of the hidden names HiddenNameOf makes,
// runs of earlier versions included; what it is goes to `what` when given.
inline bool IsLeftover(std::string_view n, TLeftover* what = nullptr) {
  using cv::THiddenTag;
  auto answer = [&](THiddenTag tag, std::string name) {
    if (what) *what = TLeftover{tag, std::move(name)};
    return true;
  };
  auto is_hex = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  };
  if (n.size() < 2 || n.front() != '.') return false;
  const std::string_view save_hashed = platform::kSaveTempHashedStart;
  const size_t digits = cv::kHiddenHashDigits;
  if (n.size() == save_hashed.size() + digits + 1 && n.starts_with(save_hashed) && n.back() == '~' &&
      is_hex(n.substr(save_hashed.size(), digits)))
    return answer(THiddenTag::kSave, std::string(n.substr(save_hashed.size(), digits)));
  if (n.size() > platform::kSaveTempTag.size() + 1 && n.ends_with(platform::kSaveTempTag))
    return answer(THiddenTag::kSave, std::string(n.substr(1, n.size() - 1 - platform::kSaveTempTag.size())));
  if (n.size() > cv::kLockTag.size() + 1 && n.ends_with(cv::kLockTag))
    return answer(THiddenTag::kLock, std::string(n.substr(1, n.size() - 1 - cv::kLockTag.size())));
  // A run file: its tag, then its run's mark to the end.
  if (const size_t at = n.rfind(cv::kRunTag); at != std::string_view::npos && at >= 1) {
    const std::string_view mark = n.substr(at + cv::kRunTag.size());
    if (!mark.empty() && mark.size() <= cv::kRunMarkRoom &&
        mark.find_first_not_of("0123456789-") == std::string_view::npos)
      return answer(THiddenTag::kRun, std::string(n.substr(1, at - 1)));
  }
  for (const THiddenTag tag : {THiddenTag::kNew, THiddenTag::kOld}) {
    const std::string_view text = tag == THiddenTag::kNew ? cv::kNewTag : cv::kOldTag;
    if (n.size() > text.size() + 1 && n.ends_with(text))
      return answer(tag, std::string(n.substr(1, n.size() - 1 - text.size())));
    // The tag before an extension: a run's mark (digits and '-', none in
    // the names of earlier versions), then "." and at least one character,
    // no further dot.
    const size_t at = n.rfind(text);
    if (at == std::string_view::npos || at < 1) continue;
    const std::string_view after = n.substr(at + text.size());
    const size_t dot = std::min(after.find('.'), after.size());
    if (dot == 0 && after.empty()) continue;
    if (dot > cv::kRunMarkRoom ||
        after.substr(0, dot).find_first_not_of("0123456789-") != std::string_view::npos)
      continue;
    // A name without extension ends with its mark.
    const std::string_view extension = after.substr(dot);
    if (extension.size() == 1 || extension.find('.', 1) != std::string_view::npos) continue;
    return answer(tag, std::string(n.substr(1, at - 1)) + std::string(extension));
  }
  return false;
}

// A hidden name a run leaves behind, with something in it or a run file
// (which goes with its run): any but a set's lock file, which holds nothing
// and stays.
inline bool IsLeftoverWithData(std::string_view n) {
  TLeftover left;
  return IsLeftover(n, &left) && left.tag != cv::THiddenTag::kLock;
}

}  // namespace cv_test
