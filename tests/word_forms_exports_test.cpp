// The forms of a word in the lists the exports compute. A lemma list loaded
// as a host loads it (the store marks it loaded and names its file) joins
// the forms under their head words in word lists (at stage 1, the stage at
// which a list of all texts joins them) and so in the key words made of
// them, checked against a count made here from the texts and the lemma
// lines. Every list spells a word as the word list does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/child_host.h"
#include "tests/support/library_host.h"
#include "tests/support/test_env.h"

namespace {

using cv_test::Library;

// The lemma lines and what they make of each form.
const char kLemmaFile[] = "BE -> IS, ARE\nGO -> WENT\nMOUSE -> MICE\n";
const std::map<std::string, std::string> kHeadOf = {
    {"IS", "BE"}, {"ARE", "BE"}, {"WENT", "GO"}, {"MICE", "MOUSE"}};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) {
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(w);
  }
  return words;
}

std::string Lemma(const std::string& w) {
  auto it = kHeadOf.find(w);
  return it == kHeadOf.end() ? w : it->second;
}

// Word -> frequency with every form counted under its head word.
std::map<std::string, int32_t> LemmatisedCount(const std::string& text) {
  std::map<std::string, int32_t> counts;
  for (const std::string& w : Words(text)) ++counts[Lemma(w)];
  return counts;
}

std::string Repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s + " ";
  return out;
}

struct Host {
  Library lib{"libCV8_General_API_DLL.so"};
  Library store{"libKeelbox8.so"};
  template <typename F>
  F* Get(const char* name) {
    F* f = lib.Get<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // Marks the lemma list loaded for tools 0 to 2 from `file`, applied at
  // stage 1.
  void LoadLemmaList(const std::string& file) {
    auto loaded =
        store.Get<bool(uint8_t, uint8_t, const keelbox::TListLoadedRec*)>("SetLemmaMatchStopRelLoaded");
    auto name = store.Get<bool(uint8_t, uint8_t, const char16_t*)>("SetLemmaMatchStopRelFilename");
    ASSERT_TRUE(loaded && name);
    const keelbox::TListLoadedRec on{1, 0};
    auto stage = store.Get<bool(uint8_t, uint16_t)>("SetLemmaListSettings");
    for (uint8_t tool = 0; tool < 3; ++tool) {
      loaded(tool, 0, &on);
      name(tool, 0, platform::FromUtf8(file).c_str());
      stage(tool, 1);
    }
  }
  // A word list of one text, computed (and saved when `lst` is given).
  std::map<std::string, int32_t> WordList(const std::string& text_file, const std::string& lst = "") {
    Get<int32_t(int32_t)>("SetCurrentTool")(0);
    Get<int32_t()>("FreeFilesToProcess")();
    EXPECT_EQ(Get<int32_t(const char16_t*)>("AddAFileToProcess")(platform::FromUtf8(text_file).c_str()), -1);
    EXPECT_EQ(Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList")(0, 0, u""), -1);
    if (!lst.empty()) {
      auto save = Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList");
      EXPECT_EQ(save(platform::FromUtf8(lst).c_str(), 4, nullptr), -1);
    }
    std::map<std::string, int32_t> rows;
    auto details = Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
    const int32_t n = Get<int32_t()>("GetWordlistCount")();
    for (int32_t i = 0; i < n; ++i) {
      struct {
        int32_t n_texts, freq;
        char16_t word[200];
        uint8_t zero[4];
      } r{};
      details(&r, i, 0);
      EXPECT_TRUE(rows.emplace(platform::ToUtf8(r.word), r.freq).second)
          << platform::ToUtf8(r.word) << " twice";
    }
    return rows;
  }
};

class WordFormsExportsTest : public ::testing::Test {
 protected:
  cv_test::TempFolder folder_{"lemma_exports_test"};
  std::string lemmas_ = folder_.Write("lemmas.txt", kLemmaFile);
};

TEST_F(WordFormsExportsTest, AWordListJoinsTheFormsUnderTheirHeadWords) {
  const std::string text = "is is are be went go mice";
  const std::string file = folder_.Write("text.txt", text);
  cv_test::InChildHost("lemx_wl", [&] {
    Host h;
    ASSERT_TRUE(h.lib.ok() && h.store.ok());
    h.LoadLemmaList(lemmas_);
    const std::map<std::string, int32_t> want = {{"BE", 4}, {"GO", 2}, {"MOUSE", 1}};
    EXPECT_EQ(LemmatisedCount(text), want);
    // Joined, every row keeps its own count (a head word that is no word of
    // the text comes in with 0) ...
    const std::map<std::string, int32_t> own = {{"ARE", 1},  {"BE", 1},    {"GO", 1},  {"IS", 2},
                                                {"MICE", 1}, {"MOUSE", 0}, {"WENT", 1}};
    EXPECT_EQ(h.WordList(file), own);
    // ... and in frequency order a head word counts with its forms: BE, with
    // the largest count of the lemmatised text, comes first.
    struct {
      int32_t n_texts, freq;
      char16_t word[200];
      uint8_t zero[4];
    } r{};
    h.Get<void(void*, int32_t, int32_t)>("GetWordListDetails")(&r, 0, 1);
    EXPECT_EQ(platform::ToUtf8(r.word), "BE");
  });
}

// Key words of two word lists made with the lemma list loaded: the study
// list's forms count under their head word against the reference's, at
// each lemma stage the store may name for the key-word tool.
TEST_F(WordFormsExportsTest, KeyWordsCountTheFormsUnderTheirHeadWords) {
  const std::string study = Repeated("is is are be went go mice the", 20);
  const std::string reference = Repeated("the cat sat on a mat and it is here", 40);
  const std::string study_txt = folder_.Write("study.txt", study),
                    ref_txt = folder_.Write("ref.txt", reference);
  cv_test::InChildHost("lemx_kw", [&] {
    Host h;
    ASSERT_TRUE(h.lib.ok() && h.store.ok());
    h.LoadLemmaList(lemmas_);
    const std::string study_lst = folder_.File("study.lst"), ref_lst = folder_.File("ref.lst");
    h.WordList(study_txt, study_lst);
    h.WordList(ref_txt, ref_lst);
    h.Get<int32_t(int32_t)>("SetCurrentTool")(2);
    auto stage_of = h.store.Get<bool(uint8_t, uint16_t)>("SetLemmaListSettings");
    ASSERT_TRUE(stage_of);
    for (uint16_t stage : {0, 1, 2, 3}) {
      SCOPED_TRACE(stage);
      stage_of(2, stage);
      ASSERT_EQ(h.Get<uint32_t(int32_t, int32_t, const char16_t*, const char16_t*)>("ComputeKeyWords")(
                    0, 0, platform::FromUtf8(study_lst).c_str(), platform::FromUtf8(ref_lst).c_str()),
                0xFFFFu);
#pragma pack(push, 1)
      struct {
        int32_t freq, ref_freq;
        double keyness;
        char16_t word[200];
        uint8_t zero[8];
      } r;
#pragma pack(pop)
      const std::map<std::string, int32_t> s = LemmatisedCount(study), ref = LemmatisedCount(reference);
      std::set<std::string> seen;
      const int32_t n = h.Get<int32_t()>("GetKeyWordlistCount")();
      for (int32_t i = 0; i < n; ++i) {
        std::memset(&r, 0, sizeof r);
        h.Get<void(void*, int32_t)>("GetKeyWordDetails")(&r, i);
        const std::string w = platform::ToUtf8(r.word);
        seen.insert(w);
        EXPECT_EQ(Lemma(w), w) << w << " is a form of " << Lemma(w);
        EXPECT_EQ(r.freq, s.count(w) ? s.at(w) : 0) << w;
        EXPECT_EQ(r.ref_freq, ref.count(w) ? ref.at(w) : 0) << w;
      }
      for (const char* head : {"BE", "GO", "MOUSE"}) EXPECT_TRUE(seen.count(head)) << head;
    }
  });
}

// German words whose full upper case differs ("daß" to "DASS"): the
// collocates of the same text spell every word as its word list does, so
// each collocate is a row of the word list and counts no more than it (the
// hits are eleven words apart: no word is in the span of two).
TEST_F(WordFormsExportsTest, CollocatesSpellEveryWordAsTheWordListDoes) {
  const std::string text = Repeated(
      "ich weiß es so daß er muß die Straße sehen wohl, wir weiss nur so dass er muss die Strasse sehen "
      "wohl,",
      8);
  const std::string file = folder_.Write("german.txt", text);
  cv_test::InChildHost("lemx_de", [&] {
    Host h;
    ASSERT_TRUE(h.lib.ok());
    const std::map<std::string, int32_t> words = h.WordList(file);
    for (const char* w : {"DAß", "DASS", "MUß", "MUSS", "STRAßE", "STRASSE"})
      EXPECT_TRUE(words.count(w)) << w;
    h.Get<int32_t(int32_t)>("SetCurrentTool")(1);
    h.Get<int32_t()>("FreeFilesToProcess")();
    EXPECT_EQ(h.Get<int32_t(const char16_t*)>("AddAFileToProcess")(platform::FromUtf8(file).c_str()), -1);
    h.Get<int32_t(int32_t)>("SetupSearchWords")(0);
    h.Get<int32_t(const char16_t*, int32_t)>("AddASearchWord")(u"er", 0);
    ASSERT_EQ(h.Get<int32_t(int32_t)>("ComputeConcordance")(0), -1);
#pragma pack(push, 1)
    struct {
      int32_t values_80[7];
      int32_t max_freq, total, left, right;
      int32_t position_count;
      int32_t positions[51];
      char16_t collocate[100];
      uint8_t zero[4];
      int32_t sw_number;
    } r;
#pragma pack(pop)
    static_assert(sizeof(r) == 460);
    std::set<std::string> seen;
    const int32_t n = h.Get<int32_t()>("GetCollocateCount")();
    ASSERT_GT(n, 5);
    for (int32_t i = 0; i < n; ++i) {
      std::memset(&r, 0, sizeof r);
      h.Get<void(void*, int32_t)>("GetCollocateDetails")(&r, i);
      const std::string w = platform::ToUtf8(r.collocate);
      seen.insert(w);
      auto it = words.find(w);
      if (it == words.end()) {
        ADD_FAILURE() << w << " is not a row of the word list";
        continue;
      }
      EXPECT_LE(r.total, it->second) << w;
    }
    for (const char* w : {"DAß", "MUß", "STRAßE"}) EXPECT_TRUE(seen.count(w)) << w;
  });
}

}  // namespace
