// Test helper for what is computed from a word-list index: builds an index
// from real text files through the word-list pipeline and opens it read-only.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/stats_unit.h"
#include "engine/texts/buffer_processor.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/wordlist_base.h"
#include "engine/wordlists/wordlist_tree_u.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/index_test_support.h"
#include "tests/support/settings_block.h"

namespace index_derived_test {

// A temporary folder for one test program.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/index_derived_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Settings as the index tests use them: every word of 1 to 49 letters.
inline cv::TWordlistRunSettings TestSettings() {
  SetAllDefaults();
  SetConvertTextFileOptions(0);
  rt::set_current_tool_var(0);
  rt::set_global_panic_state(0);
  cv::TWordlistRunSettings settings = cv::TWordlistRunSettings::FromStore();
  settings.sttr_basis = 50;
  settings.min_length = 1;
  settings.max_length = 49;
  return settings;
}

// Writes each text as a cp1252 file and indexes them under `base`.
inline bool BuildIndex(const std::vector<std::string>& texts, const std::string& base, TempDir& dir) {
  cv::TWordlistRunSettings settings = TestSettings();
  std::vector<std::string> files;
  for (size_t i = 0; i < texts.size(); ++i) {
    files.push_back(dir.Path(base + "_text" + std::to_string(i) + ".txt"));
    if (!platform::WriteFileAtomically(files.back(), texts[i])) return false;
  }
  cv::TPlainBufferHolder holder;
  cv::TTextTagHandler tags(0x0409, 1252);
  tags.LoadCurrentTextMarkers();
  cv::TCVWordList list(nullptr);
  cv::TCVStatsList stats(nullptr);
  cv::TIndexHandler index(nullptr, &list, &stats, platform::FromUtf8(dir.Path(base) + ".tokens"),
                          cv::kIndexCreate);
  if (!index.LoadedTheFiles().Or(false)) return false;
  cv::TWordlistTree tree(nullptr, &list, cv::TOne_text_stats_rec(), {}, &settings);
  tree.IndexHandler = &index;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::u16string path = platform::FromUtf8(files[i]);
    index.SetRunningWordsAtFileStart(tree.running_words);
    tree.StartText(static_cast<int32_t>(i + 1), path);
    cv::TWordlistBufferProcessor p(&holder, i == 0, false, false, 23, nullptr, path, 0, 0, 0, &tree, &tags,
                                   0);
    if (p.SetupTheBuffer() == 0) return false;
    if (p.ReadAndProcess(static_cast<int>(i + 1)) != 1) return false;
    if (!index.MakeLastEntryEOT()) return false;
  }
  return index.ProcessAfterWordHandling(static_cast<float>(files.size()), u"test");
}

// Parses the index files with the test's own reader, in the width the
// settings block says the words are stored in.
inline bool ParseIndex(const std::string& base, index_test::ParsedIndex& parsed) {
  std::vector<uint8_t> tokens;
  if (!platform::ReadWholeFile(base + ".tokens", tokens)) return false;
  const int32_t n = index_test::At<int32_t>(tokens, 57);
  const bool unicode = index_test::At<uint8_t>(tokens, 61 + 16 * static_cast<size_t>(n) + 3286) != 0;
  return parsed.Parse(base, unicode, 1252);
}

// An index opened read-only, with the word list it reports to.
struct OpenIndex {
  cv::TCVWordList list{nullptr};
  std::unique_ptr<cv::TIndexHandler> index;
  bool Open(const std::string& path) {
    index = std::make_unique<cv::TIndexHandler>(nullptr, &list, nullptr, platform::FromUtf8(path + ".tokens"),
                                                cv::kIndexReadOnly);
    return index->LoadedTheFiles().Or(false);
  }
};

}  // namespace index_derived_test
