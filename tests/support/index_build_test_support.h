// Test helper: builds a word-list index from text files through the real
// word-list pipeline, and opens it again read-only; the texts come from the
// King James Bible (Debian package bible-kjv) when it is installed.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "tests/support/bible_text.h"
#include "tests/support/index_test_support.h"
#include "tests/support/settings_block.h"

namespace index_build {

// Passages of the bible, or "" when the package is missing.
inline std::string Bible(const std::string& passage) { return cv_test::BibleWithReferences(passage); }

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/index_clusters_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string p = Path(name);
    EXPECT_TRUE(::platform::WriteFileAtomically(p, bytes));
    return p;
  }

 private:
  std::string dir_;
};

// Indexes the files (text numbers from 1 in their order) under `base`;
// `unicode` tells whether the words were stored as UTF-16; `after`, when
// given, gets the handler that built the index once it is saved.
inline void BuildIndex(const std::vector<std::string>& files, const std::string& base,
                       bool* unicode = nullptr,
                       const std::function<void(cv::TIndexHandler&)>& after = nullptr) {
  using namespace cv;
  TWordlistRunSettings settings = TWordlistRunSettings::FromStore();
  settings.min_length = 1;
  settings.max_length = 49;
  TPlainBufferHolder holder;
  TTextTagHandler tags(0x0409, 1252);
  tags.LoadCurrentTextMarkers();
  TCVWordList list(nullptr);
  TCVStatsList stats(nullptr);
  TIndexHandler index(nullptr, &list, &stats, platform::FromUtf8(base + ".tokens"), kIndexCreate);
  ASSERT_TRUE(index.LoadedTheFiles().Or(false));
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  tree.IndexHandler = &index;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::u16string path = platform::FromUtf8(files[i]);
    index.SetRunningWordsAtFileStart(tree.running_words);
    tree.StartText(static_cast<int32_t>(i + 1), path);
    TWordlistBufferProcessor p(&holder, i == 0, false, false, 23, nullptr, path, 0, 0, 0, &tree, &tags, 0);
    int r = 2;
    for (int pass = 0; pass < 3 && r == 2; ++pass) {
      EXPECT_NE(p.SetupTheBuffer(), 0);
      r = p.ReadAndProcess(static_cast<int>(i + 1));
      if (r == 2) {
        TChosenFileDetailsFullRec d;
        p.HandleDelayedMidStreamFileConversion(d);
      }
    }
    ASSERT_EQ(r, 1) << files[i];
    ASSERT_TRUE(index.MakeLastEntryEOT());
    TOne_text_stats_rec s = tree.ftemp_stats;
    FinishTextStatsDeviations(s);
    s.file_name = path;
    stats.Add(TCVBaseStatsEntry::Create(s, &stats, false));
  }
  ASSERT_TRUE(index.ProcessAfterWordHandling(static_cast<float>(files.size()), u"made by the test"));
  if (unicode) *unicode = list.IsTextFormatUnicode();
  if (after) after(index);
}

// The index opened read-only with all its types in the type tree.
inline std::unique_ptr<cv::TIndexHandler> Open(const std::string& base) {
  auto h = std::make_unique<cv::TIndexHandler>(nullptr, nullptr, nullptr,
                                               ::platform::FromUtf8(base + ".tokens"), cv::kIndexReadOnly);
  if (!h->LoadedTheFiles().Or(false) || !h->ReloadTypesForReading()) return nullptr;
  return h;
}

}  // namespace index_build
