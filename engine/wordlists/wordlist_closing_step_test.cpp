// A run's closing step, as a holder's run over small texts makes it: its
// list in its language's word order, each list's words compared, in order,
// with the same words sorted by the language's collation (a list whose
// words are all capitals A-Z is left in the order it is made in, the code
// order of its words, only where the language orders capitals so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/texts/chosen_files.h"
#include "engine/texts/tag_swap_lists.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/char_types.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

std::vector<std::u16string> WordsOf(const TCVWordList& l) {
  std::vector<std::u16string> out;
  for (int32_t i = 0; i < l.EntryCount(); ++i) out.push_back(l.Row(i)->data.word);
  return out;
}

class WordlistClosingStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::set_global_panic_state(0);
    ASSERT_TRUE(GetTextSettings(&store_text_));
  }
  void TearDown() override {
    SetTextSettings(&store_text_);
    rt::set_global_panic_state(0);
  }

  // A UTF-8 text (with its byte-order mark) in the test's folder.
  std::u16string Text(const std::string& utf8) {
    return platform::FromUtf8(
        folder_.Write("text" + std::to_string(++texts_) + ".txt", "\xEF\xBB\xBF" + utf8));
  }

  // A holder run over the texts in the language `lcid`.
  std::unique_ptr<T_WholeWordlistHolder> Run(const std::vector<std::u16string>& texts, uint32_t lcid) {
    keelbox::TTextsett_rec32 text = store_text_;
    text.lang.language = static_cast<int32_t>(lcid);
    SetTextSettings(&text);
    auto tags = std::make_shared<TTextTagHandler>(lcid, 1252);
    tags->LoadCurrentTextMarkers();
    TTagsToTranslateList translate(lcid, 1252);
    tags->RefreshFromSettings(translate);
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
    h->IsAPIRun = true;
    TCVFileDetails files(false, 0);
    for (const std::u16string& t : texts) EXPECT_TRUE(files.ToolAddAFile(t));
    int32_t converted = 0;
    EXPECT_TRUE(h->MakeWordlist(files, bmNone, kWordListType, converted).ok());
    SetTextSettings(&store_text_);
    return h;
  }

  cv_test::TempFolder folder_{"wordlist_closing_step_test"};
  keelbox::TTextsett_rec32 store_text_{};
  int texts_ = 0;
};

// Languages that order capitals A-Z as their code units (English, the
// invariant language) and languages that do not (Lithuanian Y just after I,
// Estonian Z just after S, Danish AA as its last letter, Czech CH after H),
// over words of capitals alone and over the same words with a word of
// another letter among them (an E with an accent, which English puts among
// the E's and code order after Z).
TEST_F(WordlistClosingStepTest, ARunsWordsAreInItsLanguagesOrder) {
  const std::string capitals = "yra jis ivas zuikis sala tuba chata hrad aabenraa ab zebra aarhus ezeras";
  const struct {
    const char* name;
    uint32_t lcid;
  } languages[] = {{"English", 0x0409},  {"invariant", 0x007F}, {"Lithuanian", 0x0427},
                   {"Estonian", 0x0425}, {"Danish", 0x0406},    {"Czech", 0x0405}};
  const std::u16string only_capitals = Text(capitals), with_accent = Text(capitals + " \xC3\xA9t\xC3\xA9");
  for (const auto& language : languages)
    for (const std::u16string& text : {only_capitals, with_accent}) {
      SCOPED_TRACE(std::string(language.name) + (text == with_accent ? ", a word with an accent" : ""));
      auto h = Run({text}, language.lcid);
      const std::vector<std::u16string> made = WordsOf(*h->MainWordlist());
      ASSERT_EQ(made.size(), text == with_accent ? 14u : 13u);
      std::vector<std::u16string> sorted = made;
      std::sort(sorted.begin(), sorted.end(), [&](const std::u16string& a, const std::u16string& b) {
        return platform::CompareText(a, b, language.lcid, true) < 0;
      });
      EXPECT_EQ(made, sorted);
    }
}

}  // namespace
}  // namespace cv
