// What the word-list holder needs of a key-words holder. The key-word
// subsystem sits above the word lists, so the word-list holder reaches it
// only through this interface; whoever makes word-list holders (the front
// door) gives them a maker of key-words holders.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/texts/batch_procs.h"
#include "engine/wordlists/keyword_list.h"
#include "runtime/refusal.h"

namespace cv {

class TCorvantisholder;
class TTextTagHandler;
class TTagsToTranslateList;
struct THolderRunSettings;

// The outcome of a key-word computation.
struct TCVComputeResultRec {
  bool OK = false;
  uint8_t TextFormat = 0;  // 4 = UTF-16
  bool found_none = false;
  bool zip_failure = false;
  bool suspended = false;
  bool insufficient_texts = false;
  // Why a study or reference list given was refused, when one was.
  std::optional<rt::TRefusal> refusal;
};

class TKeywordsHolderLink {
 public:
  virtual ~TKeywordsHolderLink() = default;
  // The key words of each study word-list file against the reference
  // word-list file, into the holder's key-word list.
  virtual TCVComputeResultRec ComputeKWs(const std::vector<std::u16string>& study_files,
                                         const std::u16string& reference_file,
                                         const std::u16string& batch_file, TBatchMode batch_mode,
                                         uint8_t handling_amount, rt::TCorvantisList list_type,
                                         bool may_warn_consistency) = 0;
  // The holder's key-word list (none after TakeKWList).
  virtual TKeyWordList* KWList() = 0;
  // Hands the key-word list (none when there is none) to the caller.
  virtual std::unique_ptr<TKeyWordList> TakeKWList() = 0;
  // Takes the text format of another holder's main list.
  virtual void CopyUnicodeSettingsFrom(TCorvantisholder* another) = 0;
};

// Makes a key-words holder reading the settings `taken`.
using TKeywordsHolderMaker = std::function<std::unique_ptr<TKeywordsHolderLink>(
    std::function<void(int32_t& x, int32_t& y)> on_centre_of_main_form, std::shared_ptr<TTextTagHandler> tags,
    std::shared_ptr<TTagsToTranslateList> tags_to_translate,
    std::shared_ptr<const THolderRunSettings> taken)>;

}  // namespace cv
