// A run's closing step, as a holder's run over small texts makes it: its
// list in its language's word order, each list's words compared, in order,
// with the same words sorted by the language's collation (a list whose
// words are all capitals A-Z is left in the order it is made in, the code
// order of its words, only where the language orders capitals so); and a
// stopped run's list, its rows in both orders and its files, against the
// same rows sorted and ordered by frequency again by the list's own sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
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
#include "tests/support/yield_clock.h"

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

  // A holder for a run in the language `lcid`; the store's text settings
  // are in that language until the caller puts them back.
  std::unique_ptr<T_WholeWordlistHolder> NewHolder(uint32_t lcid) {
    keelbox::TTextsett_rec32 text = store_text_;
    text.lang.language = static_cast<int32_t>(lcid);
    SetTextSettings(&text);
    auto tags = std::make_shared<TTextTagHandler>(lcid, 1252);
    tags->LoadCurrentTextMarkers();
    TTagsToTranslateList translate(lcid, 1252);
    tags->RefreshFromSettings(translate);
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
    h->IsAPIRun = true;
    return h;
  }

  // A holder run over the texts in the language `lcid`.
  std::unique_ptr<T_WholeWordlistHolder> Run(const std::vector<std::u16string>& texts, uint32_t lcid) {
    auto h = NewHolder(lcid);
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

// A run stopped once the first of three texts is done answers that text's
// words: its rows in word order and in frequency order, and its list saved
// as text, as XML and as the suite's file, are those the list's own sort
// and frequency order give the same rows (the list sorted again, its order
// by frequency made again), in a language that orders capitals as their
// code units and in one that does not. Thousands of words, most met once,
// so that many rows share a frequency.
TEST_F(WordlistClosingStepTest, AStoppedListIsOrderedAndSavedAsItsOwnSortOrdersIt) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the yields counted reach the host
  std::vector<std::u16string> texts;
  uint32_t seed = 2024;
  for (int t = 0; t < 3; ++t) {
    std::string text;
    for (int k = 0; k < 6000; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Ranks drawn with frequent words short and few, rare ones many.
      const uint32_t rank = (seed >> 8) % (1u + ((seed >> 20) % 64) * ((seed >> 4) % 128));
      for (uint32_t x = rank, n = 0; n == 0 || x > 0; x /= 20, ++n)
        text += static_cast<char>('a' + x % 20 + (n % 2) * 6);
      text += k % 12 == 11 ? ".\n" : " ";
    }
    texts.push_back(Text(text));
  }
  static T_WholeWordlistHolder* running = nullptr;
  const auto stop_after_first_text = [](intptr_t) {
    if (running && running->WordlistStats()->EntryCount() >= 1 && rt::global_panic_state() == 0)
      rt::set_global_panic_state(1);
  };
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const uint32_t lcid : {0x0409u, 0x0427u}) {
    SCOPED_TRACE(lcid);
    rt::SetYieldProcess(stop_after_first_text, 0);
    running = nullptr;
    auto h = NewHolder(lcid);
    running = h.get();
    TCVFileDetails files(false, 0);
    for (const std::u16string& t : texts) ASSERT_TRUE(files.ToolAddAFile(t));
    int32_t converted = 0;
    ASSERT_TRUE(h->MakeWordlist(files, bmNone, kWordListType, converted).ok());
    running = nullptr;
    rt::SetYieldProcess(nullptr, 0);
    ASSERT_NE(rt::global_panic_state(), 0) << "the run was not stopped";
    rt::set_global_panic_state(0);
    SetTextSettings(&store_text_);
    TCVWordList& l = *h->MainWordlist();
    ASSERT_GT(l.EntryCount(), 2000);
    struct Made {
      std::vector<std::u16string> by_word, by_frequency;
      std::vector<std::string> files;
    };
    auto made = [&](const std::string& name) {
      Made m{WordsOf(l), {}, {}};
      const std::vector<int32_t>& order = l.FrequencyOrder();
      for (const int32_t row : order) m.by_frequency.push_back(l.Row(row)->data.word);
      const std::string txt = folder_.File(name + ".txt"), xml = folder_.File(name + ".xml"),
                        lst = folder_.File(name + ".lst");
      EXPECT_TRUE(h->SaveListAsTXT(&l, platform::FromUtf8(txt)));
      EXPECT_TRUE(h->SaveListAsXML(&l, platform::FromUtf8(xml)));
      EXPECT_TRUE(h->SaveToFile(platform::FromUtf8(lst), 0, 0, 0).ok());
      m.files = {bytes(txt), bytes(xml), bytes(lst)};
      return m;
    };
    const Made stopped = made("stopped_" + std::to_string(lcid));
    EXPECT_LT(stopped.by_word.size(), WordsOf(*Run(texts, lcid)->MainWordlist()).size());
    // The list's own sort and frequency order, made again over its rows.
    l.SortForLanguage(lcid, -1);
    const Made again = made("again_" + std::to_string(lcid));
    EXPECT_EQ(stopped.by_word, again.by_word);
    EXPECT_EQ(stopped.by_frequency, again.by_frequency);
    ASSERT_EQ(stopped.files.size(), again.files.size());
    for (size_t f = 0; f < stopped.files.size(); ++f) {
      EXPECT_GT(stopped.files[f].size(), 1000u) << f;
      EXPECT_TRUE(stopped.files[f] == again.files[f]) << "file " << f << " differs";
    }
  }
}

}  // namespace
}  // namespace cv
