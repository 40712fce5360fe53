// Concordances through the engine's exports, as a host makes them: texts
// chosen, search words given, the concordance computed, every line read and
// compared with an independent search of the same texts, saves read back,
// one concordance per search word, and the hit report.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/concordance/concord_holder.h"
#include "include/cv_host_records.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/child_host.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/file_failures.h"
#include "tests/support/leftovers.h"
#include "tests/support/library_host.h"
#include "tests/support/slow_disk.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using cv_test::Library;

// The host's line record: 20,248 bytes.
using HostLine = cv::TAPIConcordEntryRec;
static_assert(sizeof(HostLine) == 20248);

// An independent search: every whole-word occurrence of `word` (ASCII,
// without regard to case) with its byte and its 1-based word number, words
// being runs of letters (the default settings join nothing else).
struct Hit {
  int32_t byte, word_num;
  bool operator<(const Hit& o) const { return std::tie(byte, word_num) < std::tie(o.byte, o.word_num); }
  bool operator==(const Hit&) const = default;
};
std::vector<Hit> Search(const std::string& text, const std::string& word) {
  auto letter = [&](size_t i) {
    return i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]));
  };
  std::vector<Hit> hits;
  int32_t n = 0;
  for (size_t i = 0; i < text.size();) {
    if (!letter(i)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (letter(end)) ++end;
    ++n;
    std::string w = text.substr(i, end - i);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == word) hits.push_back(Hit{static_cast<int32_t>(i), n});
    i = end;
  }
  return hits;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::u16string Utf16File(const fs::path& p) {
  const std::string bytes = ReadAll(p);
  EXPECT_GE(bytes.size(), 2u);
  if (bytes.size() < 2) return {};
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  return text;
}

struct Engine {
  Library lib{"libCV8_General_API_DLL.so"};
  void (*setup)(uint32_t, void*,
                intptr_t) = lib.Get<void(uint32_t, void*, intptr_t)>("ReadSettingsAndSetupWindowMessaging");
  int32_t (*set_tool)(int32_t) = lib.Get<int32_t(int32_t)>("SetCurrentTool");
  int32_t (*add_file)(const char16_t*) = lib.Get<int32_t(const char16_t*)>("AddAFileToProcess");
  int32_t (*setup_words)(int32_t) = lib.Get<int32_t(int32_t)>("SetupSearchWords");
  int32_t (*add_word)(const char16_t*,
                      int32_t) = lib.Get<int32_t(const char16_t*, int32_t)>("AddASearchWord");
  int32_t (*clear_words)(int32_t) = lib.Get<int32_t(int32_t)>("ClearSearchWords");
  int32_t (*compute)(int32_t) = lib.Get<int32_t(int32_t)>("ComputeConcordance");
  int32_t (*compute_each)(int32_t, const char16_t*, int32_t, void*) =
      lib.Get<int32_t(int32_t, const char16_t*, int32_t, void*)>("ComputeConcordances");
  int32_t (*hits)(const char16_t*, int32_t, int32_t, int32_t) =
      lib.Get<int32_t(const char16_t*, int32_t, int32_t, int32_t)>("ComputeConcordanceHits");
  int32_t (*count)() = lib.Get<int32_t()>("GetConcordanceCount");
  void (*set_count)(int32_t) = lib.Get<void(int32_t)>("SetConcordanceCount");
  void (*line)(void*, int32_t) = lib.Get<void(void*, int32_t)>("ConcordanceLine");
  int32_t (*save)(const char16_t*, int32_t,
                  void*) = lib.Get<int32_t(const char16_t*, int32_t, void*)>("SaveConcordance");
  const char16_t* (*saved_name)() = lib.Get<const char16_t*()>("GetSavedConcordanceFilename");
  int32_t (*free_conc)() = lib.Get<int32_t()>("FreeUpConc");
  int32_t (*compute_wl)(int32_t, int32_t, const char16_t*) =
      lib.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList");
  int32_t (*wl_count)() = lib.Get<int32_t()>("GetWordlistCount");
  void (*wl_row)(void*, int32_t, int32_t) = lib.Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
  int32_t (*free_files)() = lib.Get<int32_t()>("FreeFilesToProcess");
  void (*set_progress_bar)(void*, intptr_t) = lib.Get<void(void*, intptr_t)>("SetProgressBarPositionProc");
  void (*stop)() = lib.Get<void()>("StopProcessing");
  void (*free_all)() = lib.Get<void()>("FreeupEverything");
  void (*set_yield)(void*, intptr_t) = lib.Get<void(void*, intptr_t)>("SetProcessMessages");

  HostLine Line(int32_t row) const {
    auto l = std::make_unique<HostLine>();
    std::memset(l.get(), 0xAB, sizeof *l);
    line(l.get(), row);
    return *l;
  }
  bool LineIsZero(int32_t row) const {
    const HostLine l = Line(row);
    const auto* b = reinterpret_cast<const uint8_t*>(&l);
    return std::all_of(b, b + sizeof l, [](uint8_t x) { return x == 0; });
  }
};

class ConcordanceExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
    ASSERT_GT(lines.size(), 90u);
    const size_t cuts[] = {0, 31, 56, lines.size()};
    for (int t = 0; t < 3; ++t) {
      std::string text;
      for (size_t i = cuts[t]; i < cuts[t + 1]; ++i) text += lines[i];
      paths_.push_back(folder_.Write("texts/gen" + std::to_string(t) + ".txt", text));
      texts_.push_back(text);
    }
    settings_ = folder_.File("settings");
    fs::create_directories(settings_);
  }
  void StartHost(Engine& e, const std::vector<std::u16string>& words) {
    setenv("CORVANTIS_TOOL", "1", 1);
    setenv("CORVANTIS_SETTINGS_FOLDER", settings_.c_str(), 1);
    ASSERT_TRUE(e.lib.ok()) << dlerror();
    e.setup(77, nullptr, 0);
    ASSERT_EQ(e.set_tool(1), 1);
    for (const std::string& p : paths_) ASSERT_EQ(e.add_file(platform::FromUtf8(p).c_str()), -1) << p;
    ASSERT_EQ(e.setup_words(0), -1);
    for (const auto& w : words) ASSERT_EQ(e.add_word(w.c_str(), 0), -1);
  }
  // Runs `body` in a child host (its settings block private under `tag`)
  // started by StartHost with `words` to search for.
  void InHost(const std::string& tag, const std::vector<std::u16string>& words,
              const std::function<void(Engine&)>& body) {
    cv_test::InChildHost(tag, [&] {
      Engine e;
      StartHost(e, words);
      body(e);
    });
  }
  // Hits per text (1-based text number) of a word.
  std::map<int32_t, std::vector<Hit>> Expected(const std::string& word) const {
    std::map<int32_t, std::vector<Hit>> m;
    for (size_t t = 0; t < texts_.size(); ++t) {
      auto h = Search(texts_[t], word);
      if (!h.empty()) m[static_cast<int32_t>(t + 1)] = h;
    }
    return m;
  }
  static int32_t Total(const std::map<int32_t, std::vector<Hit>>& m) {
    int32_t n = 0;
    for (const auto& [t, v] : m) n += static_cast<int32_t>(v.size());
    return n;
  }

  cv_test::TempFolder folder_{"conc_exports_test"};
  std::string settings_;
  std::vector<std::string> paths_, texts_;
};

// Every line of a concordance of "earth" is a hit of the independent search,
// with its text, byte, word number and length; lines outside the list, and
// after the holder was freed, are all zero; the saves read back.
TEST_F(ConcordanceExportsTest, LinesEqualAnIndependentSearchAndSavesReadBack) {
  InHost("cx_lines", {u"earth"}, [&](Engine& e) {
    const auto want = Expected("earth");
    ASSERT_EQ(want.size(), 3u);
    ASSERT_EQ(e.compute(0), -1);
    ASSERT_EQ(e.count(), Total(want));
    std::map<int32_t, std::vector<Hit>> got;
    for (int32_t r = 0; r < e.count(); ++r) {
      const HostLine l = e.Line(r);
      EXPECT_EQ(l.hit_characters, 5) << r;
      EXPECT_EQ(l.sw_number, 0) << r;
      EXPECT_EQ(l.has_percent, 0xFFFF) << r;
      EXPECT_GE(l.percent_of_file, 0);
      EXPECT_LE(l.percent_of_file, 100);
      const auto zero = [](uint8_t x) { return x == 0; };
      EXPECT_TRUE(std::all_of(std::begin(l.zero_16), std::end(l.zero_16), zero));
      EXPECT_TRUE(std::all_of(std::begin(l.zero_38), std::end(l.zero_38), zero));
      const auto* tail = reinterpret_cast<const uint8_t*>(&l) + 244;
      EXPECT_TRUE(std::all_of(tail, tail + 20004, [](uint8_t x) { return x == 0; })) << r;
      got[l.filenum_1_based_original].push_back(Hit{l.byte_position, l.word_num});
    }
    for (auto& [t, v] : got) std::sort(v.begin(), v.end());
    EXPECT_EQ(got, want);
    for (int32_t r : {-1, e.count(), e.count() + 3}) EXPECT_TRUE(e.LineIsZero(r)) << r;

    // Saves: the results file reads back to the same lines; text and XML
    // are written under their extensions; RTF without a control, and an
    // unknown format, fail and keep the name.
    const std::u16string base = platform::FromUtf8(folder_.File("out/earth"));
    ASSERT_EQ(e.save(base.c_str(), 4, nullptr), -1);
    const std::u16string cnc = e.saved_name();
    EXPECT_EQ(cnc, base + u".cnc");
    ASSERT_EQ(e.save(base.c_str(), 0, nullptr), -1);
    EXPECT_EQ(std::u16string(e.saved_name()), base + u".txt");
    const std::u16string txt = Utf16File(platform::ToUtf8(base + u".txt"));
    size_t with_word = 0;
    for (size_t at = 0; (at = txt.find(u"earth", at)) != std::u16string::npos; ++at) ++with_word;
    EXPECT_GE(with_word, static_cast<size_t>(Total(want)));
    ASSERT_EQ(e.save(base.c_str(), 1, nullptr), -1);
    int status = -1;
    {
      FILE* p = popen(("xmllint --noout '" + platform::ToUtf8(base) + ".xml' 2>&1").c_str(), "r");
      ASSERT_TRUE(p);
      status = pclose(p);
    }
    EXPECT_EQ(status, 0) << "the XML is not well-formed";
    EXPECT_EQ(e.save(base.c_str(), 3, nullptr), 0);
    EXPECT_EQ(e.save(base.c_str(), 5, nullptr), 0);
    EXPECT_EQ(std::u16string(e.saved_name()), base + u".xml");

    cv::T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(back.ReadWholeFromFile(cnc, 1).read_ok);
    std::map<int32_t, std::vector<Hit>> read;
    for (int32_t r = 0; r < back.ConcordanceList()->EntryCount(); ++r) {
      const cv::TConcordEntryRecBase& b = back.ConcordanceList()->Row(r)->fData.base;
      read[b.filenum_1_based_original].push_back(Hit{b.byte_position, b.word_num});
    }
    for (auto& [t, v] : read) std::sort(v.begin(), v.end());
    EXPECT_EQ(read, want);
    EXPECT_EQ(back.SearchWords()->TypedInWordsAsStringlist(), std::vector<std::u16string>{u"earth"});

    // Freed: no lines, the count and the saved name kept.
    const int32_t n = e.count();
    EXPECT_EQ(e.free_conc(), -1);
    EXPECT_TRUE(e.LineIsZero(0));
    EXPECT_EQ(e.count(), n);
    EXPECT_EQ(std::u16string(e.saved_name()), base + u".xml");
    EXPECT_EQ(e.save(base.c_str(), 4, nullptr), 0);
    e.set_count(7);
    EXPECT_EQ(e.count(), 7);
    e.free_all();
    EXPECT_TRUE(e.LineIsZero(0));
    e.lib.Close();
  });
}

// The text export's "(search_word_position N, length L)" before each line's
// cell: the L characters at N of the cell as written are the hit, on lines
// whose left context the export cuts (the middle of a text) and on lines
// near a text's start, which keep it whole.
TEST_F(ConcordanceExportsTest, TheTextExportPlacesEachHitInItsCell) {
  InHost("cx_text_place", {u"the", u"earth"}, [&](Engine& e) {
    ASSERT_EQ(e.compute(0), -1);
    const int32_t lines = e.count();
    ASSERT_EQ(lines, Total(Expected("the")) + Total(Expected("earth")));
    const std::u16string base = platform::FromUtf8(folder_.File("out/place"));
    ASSERT_EQ(e.save(base.c_str(), 0, nullptr), -1);
    const std::u16string txt = Utf16File(platform::ToUtf8(base + u".txt"));
    const std::u16string mark = u"(search_word_position ";
    int32_t seen = 0, cut = 0, near_start = 0;  // cut: the hit after a left context of 30 or more
    for (size_t at = 0; (at = txt.find(mark, at)) != std::u16string::npos; ++seen) {
      const std::string rest = platform::ToUtf8(txt.substr(at + mark.size(), 40));
      int n = 0, len = 0;
      ASSERT_EQ(std::sscanf(rest.c_str(), "%d, length %d)", &n, &len), 2) << rest;
      const size_t cell = txt.find(u") ", at) + 2;
      const std::u16string text = txt.substr(cell, txt.find(u'\t', cell) - cell);
      at = cell;
      ASSERT_GE(n, 1);
      ASSERT_LE(static_cast<size_t>(n - 1 + len), text.size()) << platform::ToUtf8(text);
      std::string hit = platform::ToUtf8(text.substr(n - 1, len));
      for (char& c : hit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_TRUE(hit == "the" || hit == "earth") << "at " << n << " of: " << platform::ToUtf8(text);
      (n <= 30 ? near_start : cut) += 1;
    }
    EXPECT_EQ(seen, lines);
    EXPECT_GT(near_start, 0);
    EXPECT_GT(cut, 0);
    e.lib.Close();
  });
}

// One concordance per search word: each saved in the folder under a name
// of its own, also for words that would name another folder or the same
// file; the files read back with each word's lines.
TEST_F(ConcordanceExportsTest, OneConcordancePerSearchWordUnderSafeNames) {
  InHost("cx_each", {u"light", u"../evil", u"Light/", u"light:"}, [&](Engine& e) {
    const std::string out = folder_.File("each");
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out).c_str(), 4, nullptr), -1);
    std::set<std::string> files;
    for (const auto& f : fs::directory_iterator(out)) files.insert(f.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"light.cnc", "_evil.cnc", "Light_.cnc", "light__2.cnc"}));
    EXPECT_FALSE(fs::exists(folder_.File("evil.cnc")));
    const std::map<std::string, std::string> word_of = {
        {"light.cnc", "light"}, {"_evil.cnc", "evil"}, {"Light_.cnc", "light"}, {"light__2.cnc", "light"}};
    for (const auto& [file, word] : word_of) {
      cv::T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
      ASSERT_TRUE(back.ReadWholeFromFile(platform::FromUtf8(out + "/" + file), 1).read_ok) << file;
      // A slash or leading dots are no part of what a search word finds; a
      // colon is ("light:" finds the word followed by one).
      int32_t want = Total(Expected(word));
      if (file == "light__2.cnc") {
        want = 0;
        for (const std::string& t : texts_)
          for (size_t at = 0; (at = t.find("light:", at)) != std::string::npos; ++at) ++want;
      }
      EXPECT_EQ(back.ConcordanceList()->EntryCount(), want) << file;
    }
    e.lib.Close();
  });
}

// Each word's hits in a hit report: the sum of its "(n) word<TAB>hits"
// blocks.
int32_t ReportedHits(const std::u16string& report, int n, const std::string& word) {
  int32_t sum = 0;
  const std::u16string head =
      u"(" + platform::FromUtf8(std::to_string(n)) + u") " + platform::FromUtf8(word) + u"\t";
  for (size_t at = 0; (at = report.find(head, at)) != std::u16string::npos; at += head.size())
    sum += std::stoi(platform::ToUtf8(report.substr(at + head.size(), 6)));
  return sum;
}

// A batch of concordances leaves list 0 searching only its last word; once
// the host clears the list or sets it up again, every word is searched as in
// a fresh engine, by the concordance and by the hit report. The hit report
// right after the batch counts every word's hits, in both modes, and leaves
// the list as the batch left it.
TEST_F(ConcordanceExportsTest, SearchWordsAfterABatchAreAllSearchedAgain) {
  enum class After { kNothing, kCleared, kSetUpAgain };
  const std::pair<After, const char*> cases[] = {
      {After::kNothing, "nothing"}, {After::kCleared, "cleared"}, {After::kSetUpAgain, "set up again"}};
  for (const auto& [after, name] : cases) {
    SCOPED_TRACE(name);
    const std::string tag = std::to_string(static_cast<int>(after));
    InHost("cx_after" + tag, {u"light", u"darkness"}, [&](Engine& e) {
      ASSERT_EQ(e.compute_each(0, platform::FromUtf8(folder_.File("batch" + tag)).c_str(), 4, nullptr), -1);
      const int32_t waters = Total(Expected("waters")), light = Total(Expected("light"));
      const int32_t darkness = Total(Expected("darkness"));
      ASSERT_GT(waters, 10);
      ASSERT_GT(light, 0);
      ASSERT_GT(darkness, 0);
      if (after == After::kNothing) {
        for (const int32_t per_word : {1, 0}) {
          SCOPED_TRACE(per_word);
          const std::string report = folder_.File("after_n" + std::to_string(per_word) + ".txt");
          EXPECT_EQ(e.hits(platform::FromUtf8(report).c_str(), 1000000, 0, per_word), light + darkness);
          ASSERT_TRUE(fs::exists(report));
          const std::u16string text = Utf16File(report);
          EXPECT_EQ(ReportedHits(text, 1, "light"), light);
          EXPECT_EQ(ReportedHits(text, 2, "darkness"), darkness);
        }
        ASSERT_EQ(e.compute(0), -1);
        EXPECT_EQ(e.count(), darkness);
      } else if (after == After::kCleared) {
        ASSERT_EQ(e.clear_words(0), -1);
        ASSERT_EQ(e.add_word(u"waters", 0), -1);
        ASSERT_EQ(e.compute(0), -1);
        EXPECT_EQ(e.count(), waters);
        EXPECT_EQ(e.hits(platform::FromUtf8(folder_.File("after_c.txt")).c_str(), 1000000, 0, 1), waters);
        EXPECT_EQ(e.hits(platform::FromUtf8(folder_.File("after_c0.txt")).c_str(), 1000000, 0, 0), waters);
      } else {
        // The same two words again: both are searched, not only "darkness".
        ASSERT_EQ(e.setup_words(0), -1);
        ASSERT_EQ(e.compute(0), -1);
        EXPECT_EQ(e.count(), light + darkness);
        EXPECT_EQ(e.hits(platform::FromUtf8(folder_.File("after_s.txt")).c_str(), 1000000, 0, 1),
                  light + darkness);
      }
      e.lib.Close();
    });
  }
}

// The hit report: each search word's total, in both modes; nothing found
// writes no report.
TEST_F(ConcordanceExportsTest, HitReport) {
  InHost("cx_hits", {u"earth", u"light"}, [&](Engine& e) {
    const int32_t earth = Total(Expected("earth")), light = Total(Expected("light"));
    ASSERT_GT(light, 0);
    for (int32_t per_word : {1, 0}) {
      SCOPED_TRACE(per_word);
      const std::string report = folder_.File("report" + std::to_string(per_word) + ".txt");
      ASSERT_EQ(e.hits(platform::FromUtf8(report).c_str(), 1000000, 2, per_word), earth + light);
      const std::u16string text = Utf16File(report);
      // Each word's blocks: "(n) word<TAB>hits", one per text with hits.
      for (const auto& [n, word] : std::map<int, std::string>{{1, "earth"}, {2, "light"}})
        EXPECT_EQ(ReportedHits(text, n, word), word == "earth" ? earth : light) << word;
      EXPECT_NE(text.find(u"(1) "), std::u16string::npos);
    }
    // Limit 1: each word stops at its first text with a hit.
    const std::string limited = folder_.File("limited.txt");
    const auto first_text_hits = [&](const char* w) {
      return static_cast<int32_t>(Expected(w).begin()->second.size());
    };
    EXPECT_EQ(e.hits(platform::FromUtf8(limited).c_str(), 1, 0, 1),
              first_text_hits("earth") + first_text_hits("light"));
    ASSERT_EQ(e.clear_words(0), -1);
    ASSERT_EQ(e.add_word(u"zebra", 0), -1);
    const std::string none = folder_.File("none.txt");
    EXPECT_EQ(e.hits(platform::FromUtf8(none).c_str(), 1000000, 2, 1), 0);
    EXPECT_FALSE(fs::exists(none));
    e.lib.Close();
  });
}

// A search ignores case by the pairs the word list of the text's language
// makes, so a concordance of a word finds the tokens its word-list row
// counts: Turkish and Azeri dotted and dotless i, German sharp s (apart from
// SS and from capital sharp s), Greek final sigma. Each case: the word list
// of a text in the language, then a concordance of each search word; the
// forms the lines hit are the forms listed for the row, and as many as the
// row's frequency.
TEST_F(ConcordanceExportsTest, SearchesIgnoreCaseAsTheWordListOfTheLanguage) {
  struct Search {
    std::u16string typed;
    std::u16string row;                 // the word-list row of the tokens it finds
    std::vector<std::u16string> forms;  // those tokens as the text spells them
  };
  struct Case {
    const char* name;
    uint32_t lcid;
    std::u16string text;
    std::vector<Search> searches;
  };
  const Case cases[] = {
      {"Turkish",
       0x041F,
       u"Ilık ılık ILIK ılık ilik İlik İLİK. ile İle İLE, ıle Ile ILE; iğne İğne ığne Iğne ırmak.\n",
       {{u"ılık", u"ILIK", {u"Ilık", u"ılık", u"ILIK", u"ılık"}},
        {u"ILIK", u"ILIK", {u"Ilık", u"ılık", u"ILIK", u"ılık"}},
        {u"ilik", u"İLİK", {u"ilik", u"İlik", u"İLİK"}},
        {u"ile", u"İLE", {u"ile", u"İle", u"İLE"}},
        {u"ILE", u"ILE", {u"ıle", u"Ile", u"ILE"}},
        {u"İĞNE", u"İĞNE", {u"iğne", u"İğne"}}}},
      {"Azeri",
       0x042C,
       u"qız QIZ Qız qiz Qiz QİZ. İldız ıldız\n",
       {{u"qız", u"QIZ", {u"qız", u"QIZ", u"Qız"}}, {u"QİZ", u"QİZ", {u"qiz", u"Qiz", u"QİZ"}}}},
      {"German",
       0x0407,
       u"daß DAß Daß dass DASS Dass daẞ DAẞ. Straße STRASSE\n",
       {{u"daß", u"DAß", {u"daß", u"DAß", u"Daß"}},
        {u"DAẞ", u"DAẞ", {u"daẞ", u"DAẞ"}},
        {u"dass", u"DASS", {u"dass", u"DASS", u"Dass"}}}},
      {"Greek",
       0x0408,
       u"λόγος Λόγος ΛΌΓΟΣ λόγοσ. σοφός ΣΟΦΌΣ σοφόσ\n",
       {{u"λόγος", u"ΛΌΓΟΣ", {u"λόγος", u"Λόγος", u"ΛΌΓΟΣ", u"λόγοσ"}},
        {u"ΣΟΦΌΣ", u"ΣΟΦΌΣ", {u"σοφός", u"ΣΟΦΌΣ", u"σοφόσ"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string utf8 = platform::ToUtf8(c.text);
    const std::string path = folder_.Write(std::string("lang/") + c.name + ".txt", utf8);
    cv_test::InChildHost(std::string("cx_lang_") + c.name, [&] {
      Library store("libKeelbox8.so");
      auto get_text = store.Get<keelbox::TTextsett_rec32*(keelbox::TTextsett_rec32*)>("GetTextSettings");
      auto set_text = store.Get<bool(const keelbox::TTextsett_rec32*)>("SetTextSettings");
      Engine e;
      setenv("CORVANTIS_SETTINGS_FOLDER", settings_.c_str(), 1);
      ASSERT_TRUE(e.lib.ok() && store.ok()) << dlerror();
      e.setup(77, nullptr, 0);
      // The search words are set up before the language is chosen: the run
      // searches them in the language of its texts.
      ASSERT_EQ(e.setup_words(0), -1);
      keelbox::TTextsett_rec32 text{};
      ASSERT_TRUE(get_text(&text));
      ASSERT_NE(text.lang.language, static_cast<int32_t>(c.lcid));
      text.lang.language = static_cast<int32_t>(c.lcid);
      ASSERT_TRUE(set_text(&text));

      // The word list's rows, each word once.
      ASSERT_EQ(e.set_tool(0), 0);
      ASSERT_EQ(e.add_file(platform::FromUtf8(path).c_str()), -1);
      ASSERT_EQ(e.compute_wl(0, 0, u""), -1);
      std::map<std::u16string, int32_t> freq;
      for (int32_t i = 0; i < e.wl_count(); ++i) {
        cv::WordListDetailsRec r{};
        e.wl_row(&r, i, 0);
        EXPECT_TRUE(freq.emplace(r.word, r.freq).second) << platform::ToUtf8(r.word) << " listed twice";
      }

      ASSERT_EQ(e.set_tool(1), 1);
      ASSERT_EQ(e.free_files(), -1);
      ASSERT_EQ(e.add_file(platform::FromUtf8(path).c_str()), -1);
      for (const Search& s : c.searches) {
        SCOPED_TRACE(platform::ToUtf8(s.typed));
        EXPECT_EQ(freq[s.row], static_cast<int32_t>(s.forms.size())) << platform::ToUtf8(s.row);
        ASSERT_EQ(e.clear_words(0), -1);
        ASSERT_EQ(e.add_word(s.typed.c_str(), 0), -1);
        ASSERT_EQ(e.compute(0), -1);
        std::vector<std::u16string> hit;
        for (int32_t r = 0; r < e.count(); ++r) {
          const HostLine l = e.Line(r);
          ASSERT_GE(l.byte_position, 0);
          ASSERT_LE(static_cast<size_t>(l.byte_position), utf8.size());
          hit.push_back(platform::FromUtf8(utf8.substr(static_cast<size_t>(l.byte_position)))
                            .substr(0, static_cast<size_t>(l.hit_characters)));
        }
        std::vector<std::u16string> want = s.forms;
        std::sort(want.begin(), want.end());
        std::sort(hit.begin(), hit.end());
        EXPECT_EQ(hit, want);
      }
      e.lib.Close();
    });
  }
}

// A hit report that cannot be written (a write, flush or rename failing, a
// disk filling up) answers 0, in both modes, and the earlier report stays
// whole; written, it answers the hits.
TEST_F(ConcordanceExportsTest, AHitReportNotWrittenAnswersZero) {
  InHost("cx_hitfail", {u"earth", u"light"}, [&](Engine& e) {
    const int32_t total = Total(Expected("earth")) + Total(Expected("light"));
    for (int32_t per_word : {1, 0}) {
      SCOPED_TRACE(per_word);
      const fs::path dir = fs::path(folder_.path()) / ("hitfail" + std::to_string(per_word));
      fs::create_directories(dir);
      const std::u16string report = platform::FromUtf8((dir / "report.txt").string());
      ASSERT_EQ(e.hits(report.c_str(), 1000000, 2, per_word), total);
      const auto before = cv_test::Snapshot(dir);
      ASSERT_EQ(before.size(), 1u);
      struct Failure {
        const char* what;
        cv_test::FaultField at;
        int64_t disk;
      };
      for (const Failure f :
           {Failure{"write", &platform::FaultyEnv::fail_write_at, -1},
            Failure{"sync", &platform::FaultyEnv::fail_sync_at, -1},
            Failure{"rename", &platform::FaultyEnv::fail_rename_at, -1}, Failure{"disk full", nullptr, 40}}) {
        platform::FaultyEnv env;
        if (f.at) env.*f.at = 1;
        env.disk_bytes = f.disk;
        int32_t answer;
        {
          platform::InstalledEnv installed(env);
          answer = e.hits(report.c_str(), 1000000, 2, per_word);
        }
        EXPECT_GT(env.failures, 0) << f.what;
        EXPECT_EQ(answer, 0) << f.what;
        EXPECT_EQ(cv_test::Differences(before, cv_test::Snapshot(dir)), "") << f.what;
      }
    }
    e.lib.Close();
  });
}

// The host's progress bar of a hits run per search word, which asks for a
// stop at its n-th call.
struct ProgressBarStop {
  void (*stop)() = nullptr;
  int calls = 0;
  int stop_at = 0;
};
void StopAtTheNthBar(intptr_t data, int32_t, bool) {
  auto* p = reinterpret_cast<ProgressBarStop*>(data);
  if (++p->calls == p->stop_at) p->stop();
}

// A stop the host asks for from its progress bar, before any yield of the
// word it announces, ends a hits run per search word as one asked at a
// yield does: the run answers 0 and the earlier report stays as it was.
TEST_F(ConcordanceExportsTest, AStopFromTheProgressBarEndsAHitsRun) {
  InHost("cx_hitbar", {u"earth", u"light", u"god"}, [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "hitbar";
    fs::create_directories(dir);
    const std::u16string report = platform::FromUtf8((dir / "report.txt").string());
    ProgressBarStop bar{e.stop};
    e.set_progress_bar(reinterpret_cast<void*>(&StopAtTheNthBar), reinterpret_cast<intptr_t>(&bar));
    ASSERT_GT(e.hits(report.c_str(), 1000000, 2, 1), 0);
    const int calls = bar.calls;
    ASSERT_EQ(calls, 3);
    const auto before = cv_test::Snapshot(dir);
    for (int n = 1; n <= calls; ++n) {
      SCOPED_TRACE(n);
      bar = ProgressBarStop{e.stop, 0, n};
      EXPECT_EQ(e.hits(report.c_str(), 1000000, 2, 1), 0);
      EXPECT_EQ(cv_test::Differences(before, cv_test::Snapshot(dir)), "");
    }
    e.set_progress_bar(nullptr, 0);
    e.lib.Close();
  });
}

// One concordance per search word answers false when any word's file cannot
// be put in place, whichever word's it is: the folder keeps every earlier
// file (the same bytes in the same inode) and gets no new one. Without hard
// links the earlier files are copied aside and the run goes on.
TEST_F(ConcordanceExportsTest, OneConcordancePerSearchWordFailsWholeWhenAnyFileFails) {
  InHost("cx_each_fail", {u"light", u"darkness", u"waters", u"zebra"}, [&](Engine& e) {
    // Fails the renaming of a file onto one name.
    struct RefusedName : platform::Env {
      std::string name;
      int failures = 0;
      int Rename(const char* from, const char* to) override {
        if (fs::path(to).filename() == name) {
          ++failures;
          errno = EIO;
          return -1;
        }
        return platform::Env::Rename(from, to);
      }
    };
    const fs::path out = fs::path(folder_.path()) / "each";
    // The earlier files: of "light" and "waters" only.
    ASSERT_EQ(e.clear_words(0), -1);
    for (const char16_t* w : {u"light", u"waters"}) ASSERT_EQ(e.add_word(w, 0), -1);
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 4, nullptr), -1);
    ASSERT_EQ(e.clear_words(0), -1);
    for (const char16_t* w : {u"light", u"darkness", u"waters", u"zebra"}) ASSERT_EQ(e.add_word(w, 0), -1);
    const cv_test::FolderState before = cv_test::StateOf(out);
    ASSERT_EQ(before.size(), 2u);
    for (const char* refused : {"light.cnc", "darkness.cnc", "waters.cnc", "zebra.cnc"}) {
      SCOPED_TRACE(refused);
      RefusedName env;
      env.name = refused;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 4, nullptr);
      }
      EXPECT_EQ(env.failures, 1);
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
    }
    for (const bool copies : {false, true}) {
      SCOPED_TRACE(copies ? "no hard links" : "no second name at all");
      platform::FaultyEnv env;
      env.fail_link_at = 1;
      if (copies) env.link_error = EPERM;  // a file system without hard links
      if (!copies) env.fail_sync_at = 1;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 4, nullptr);
      }
      EXPECT_GT(env.failures, 0);
      if (copies) {
        EXPECT_EQ(answer, -1);
        std::set<std::string> files;
        for (const auto& f : fs::directory_iterator(out)) files.insert(f.path().filename().string());
        EXPECT_EQ(files, (std::set<std::string>{"light.cnc", "darkness.cnc", "waters.cnc", "zebra.cnc"}));
      } else {
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
      }
    }
    // A run into a folder that is not there leaves none when it fails.
    const fs::path fresh = fs::path(folder_.path()) / "fresh" / "each";
    RefusedName env;
    env.name = "waters.cnc";
    {
      platform::InstalledEnv installed(env);
      EXPECT_EQ(e.compute_each(0, platform::FromUtf8(fresh.string()).c_str(), 4, nullptr), 0);
    }
    EXPECT_FALSE(fs::exists(fresh.parent_path()));
    e.lib.Close();
  });
}

// A search word that no text holds is no failure: in every format the run
// answers true and writes one file per word, that word's with no line (a
// text file of only its byte-order mark, a results file of no line).
TEST_F(ConcordanceExportsTest, ASearchWordWithoutLinesIsNoFailureInAnyFormat) {
  InHost("cx_each_empty", {u"light", u"zebra"}, [&](Engine& e) {
    for (const auto& [format, ext] :
         std::vector<std::pair<int32_t, std::string>>{{4, ".cnc"}, {0, ".txt"}, {1, ".xml"}, {2, ".xlsx"}}) {
      SCOPED_TRACE(ext);
      const fs::path out = fs::path(folder_.path()) / ("empty" + ext);
      ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out.string()).c_str(), format, nullptr), -1);
      std::set<std::string> files;
      for (const auto& f : fs::directory_iterator(out)) files.insert(f.path().filename().string());
      EXPECT_EQ(files, (std::set<std::string>{"light" + ext, "zebra" + ext}));
      EXPECT_EQ(std::u16string(e.saved_name()), platform::FromUtf8((out / ("zebra" + ext)).string()));
      if (format == 0) {
        EXPECT_EQ(Utf16File(out / "zebra.txt"), u"");
        EXPECT_NE(Utf16File(out / "light.txt").find(u"light"), std::u16string::npos);
      }
      if (format == 4) {
        for (const auto& [file, lines] : std::vector<std::pair<std::string, int32_t>>{
                 {"zebra.cnc", 0}, {"light.cnc", Total(Expected("light"))}}) {
          cv::T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
          ASSERT_TRUE(back.ReadWholeFromFile(platform::FromUtf8((out / file).string()), 1).read_ok) << file;
          EXPECT_EQ(back.ConcordanceList()->EntryCount(), lines) << file;
        }
      }
    }
    e.lib.Close();
  });
}

// One concordance per search word: each file's notes are those of that
// word's own search over the texts, as a concordance of that word alone
// writes them (texts handled, their formats, the language of the texts), not
// the run's so far. Six German texts in the Windows code page, seven words.
TEST_F(ConcordanceExportsTest, EachWordsNotesAreThoseOfItsOwnSearch) {
  const std::vector<std::u16string> words = {u"und",  u"die",        u"stra\u00dfe", u"gr\u00fcn",
                                             u"haus", u"m\u00fchle", u"zebra"};
  std::vector<std::string> german;
  for (int t = 0; t < 6; ++t) {
    // Windows-1252 bytes: "Die Stra\u00dfe und die M\u00fchle ..."
    std::string text =
        "Die Stra\xDF"
        "e und die M\xFChle am gr\xFCnen Haus " +
        std::to_string(t) + ".\n";
    for (int i = 0; i <= t; ++i)
      text +=
          "Und die Stra\xDF"
          "e ist gr\xFCn und lang.\n";
    german.push_back(folder_.Write("german/text" + std::to_string(t) + ".txt", text));
  }
  // The notes (without the lines that name times), then the search words
  // and the texts with and without hits.
  auto notes_of = [](const fs::path& file) {
    cv::T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(back.ReadWholeFromFile(platform::FromUtf8(file.string()), 1).read_ok) << file;
    std::vector<std::string> lines;
    for (const std::u16string& l : back.Notes().lines.lines) {
      const std::string line = platform::ToUtf8(l);
      if (line.find("took") == std::string::npos) lines.push_back(line);
    }
    lines.push_back("-- search words");
    for (const std::u16string& w : back.SearchWords()->TypedInWordsAsStringlist())
      lines.push_back(platform::ToUtf8(w));
    lines.push_back("-- texts with hits");
    for (int32_t r = 0; r < back.TextsWithSearchWord()->EntryCount(); ++r)
      lines.push_back(platform::ToUtf8(back.TextsWithSearchWord()->Row(r)->FullFilename()));
    lines.push_back("-- texts without");
    for (int32_t j = 0; j < back.TextsWithoutSearchWord()->Count(); ++j)
      lines.push_back(platform::ToUtf8(back.TextsWithoutSearchWord()->Item(j).filename));
    return lines;
  };
  auto count_of = [](const std::vector<std::string>& lines, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  cv_test::InChildHost("cx_each_notes", [&] {
    Library store("libKeelbox8.so");
    auto get_text = store.Get<keelbox::TTextsett_rec32*(keelbox::TTextsett_rec32*)>("GetTextSettings");
    auto set_text = store.Get<bool(const keelbox::TTextsett_rec32*)>("SetTextSettings");
    Engine e;
    setenv("CORVANTIS_TOOL", "1", 1);
    setenv("CORVANTIS_SETTINGS_FOLDER", settings_.c_str(), 1);
    ASSERT_TRUE(e.lib.ok() && store.ok()) << dlerror();
    e.setup(77, nullptr, 0);
    keelbox::TTextsett_rec32 text{};
    ASSERT_TRUE(get_text(&text));
    text.lang.language = 0x0407;
    ASSERT_TRUE(set_text(&text));
    ASSERT_EQ(e.set_tool(1), 1);
    for (const std::string& p : german) ASSERT_EQ(e.add_file(platform::FromUtf8(p).c_str()), -1) << p;
    // Each word alone: the notes its own concordance saves.
    std::vector<std::vector<std::string>> alone;
    ASSERT_EQ(e.setup_words(0), -1);
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(e.clear_words(0), -1);
      ASSERT_EQ(e.add_word(words[i].c_str(), 0), -1);
      ASSERT_EQ(e.compute(0), -1);
      const std::u16string name = platform::FromUtf8(folder_.File("alone/w" + std::to_string(i)));
      ASSERT_EQ(e.save(name.c_str(), 4, nullptr), -1);
      alone.push_back(notes_of(platform::ToUtf8(e.saved_name())));
    }
    ASSERT_EQ(e.clear_words(0), -1);
    for (const std::u16string& w : words) ASSERT_EQ(e.add_word(w.c_str(), 0), -1);
    const fs::path out = folder_.File("each_notes");
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 4, nullptr), -1);
    for (size_t i = 0; i < words.size(); ++i) {
      SCOPED_TRACE(platform::ToUtf8(words[i]));
      const std::vector<std::string> got = notes_of(out / (platform::ToUtf8(words[i]) + ".cnc"));
      EXPECT_EQ(got, alone[i]);
      EXPECT_EQ(count_of(got, "language used: German"), 1);
      EXPECT_EQ(count_of(got, "6 ANSI (language code page)"), 1);
      EXPECT_EQ(count_of(got, "6 files converted to Unicode"), 1);
      for (const std::string& p : german) EXPECT_EQ(count_of(got, p), 1) << p;
    }
    e.lib.Close();
  });
}

// One concordance per search word of several: each word's lines carry the
// word in the set column, in its results file and in its text file, as its
// lines do in a concordance of all the words together; a batch of one word
// leaves the column empty, as a concordance of that word alone does.
TEST_F(ConcordanceExportsTest, EachWordsLinesCarryTheirWordInTheSetColumn) {
  // Each line of a results file by its text and byte: its set text.
  using SetTexts = std::map<std::pair<std::u16string, int32_t>, std::u16string>;
  auto set_texts = [](const fs::path& file, int32_t sw) {
    cv::T_WholeConcordHolder back(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(back.ReadWholeFromFile(platform::FromUtf8(file.string()), 1).read_ok) << file;
    SetTexts sets;
    const cv::TConcordanceList& lines = *back.ConcordanceList();
    for (int32_t r = 0; r < lines.EntryCount(); ++r) {
      const cv::TConcordEntryRecBase& b = lines.Row(r)->fData.base;
      if (sw >= 0 && b.sw_number != sw) continue;
      const std::u16string text =
          back.TextsWithSearchWord()->Row(b.filenum_1_based_original - 1)->FullFilename();
      EXPECT_TRUE(sets.emplace(std::make_pair(text, b.byte_position), lines.GetACategoryString(r)).second);
    }
    return sets;
  };
  const std::vector<std::u16string> words = {u"light", u"darkness", u"waters"};
  InHost("cx_each_set", words, [&](Engine& e) {
    ASSERT_EQ(e.compute(0), -1);
    const fs::path together = folder_.File("together");
    ASSERT_EQ(e.save(platform::FromUtf8(together.string()).c_str(), 4, nullptr), -1);
    const fs::path out = folder_.File("each_set");
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 4, nullptr), -1);
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(out.string()).c_str(), 0, nullptr), -1);
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string word = platform::ToUtf8(words[i]);
      SCOPED_TRACE(word);
      const SetTexts want = set_texts(together.string() + ".cnc", static_cast<int32_t>(i));
      ASSERT_EQ(want.size(), static_cast<size_t>(Total(Expected(word))));
      for (const auto& [at, set] : want) ASSERT_EQ(set, words[i]);
      EXPECT_EQ(set_texts(out / (word + ".cnc"), -1), want);
      // The text file: a heading row, then one row per line whose "Set"
      // field is the word.
      std::vector<std::vector<std::u16string>> rows;
      const std::u16string text = Utf16File(out / (word + ".txt"));
      for (size_t from = 0; from < text.size();) {
        size_t end = text.find(u'\n', from);
        if (end == std::u16string::npos) end = text.size();
        std::u16string row = text.substr(from, end - from);
        if (!row.empty() && row.back() == u'\r') row.pop_back();
        from = end + 1;
        if (row.empty()) continue;
        rows.emplace_back();
        for (size_t f = 0;;) {
          const size_t tab = row.find(u'\t', f);
          rows.back().push_back(row.substr(f, tab == std::u16string::npos ? std::u16string::npos : tab - f));
          if (tab == std::u16string::npos) break;
          f = tab + 1;
        }
      }
      ASSERT_EQ(rows.size(), want.size() + 1);
      const auto set = std::find(rows[0].begin(), rows[0].end(), u"Set");
      ASSERT_NE(set, rows[0].end());
      const size_t column = static_cast<size_t>(set - rows[0].begin());
      for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_GT(rows[r].size(), column) << r;
        EXPECT_EQ(rows[r][column], words[i]) << r;
      }
    }
    // One word: no set text.
    ASSERT_EQ(e.clear_words(0), -1);
    ASSERT_EQ(e.add_word(u"light", 0), -1);
    const fs::path one = folder_.File("one_set");
    ASSERT_EQ(e.compute_each(0, platform::FromUtf8(one.string()).c_str(), 4, nullptr), -1);
    ASSERT_EQ(e.compute(0), -1);
    const fs::path alone = folder_.File("alone_set");
    ASSERT_EQ(e.save(platform::FromUtf8(alone.string()).c_str(), 4, nullptr), -1);
    const SetTexts want = set_texts(alone.string() + ".cnc", -1);
    ASSERT_EQ(want.size(), static_cast<size_t>(Total(Expected("light"))));
    for (const auto& [at, set] : want) EXPECT_EQ(set, u"");
    EXPECT_EQ(set_texts(one / "light.cnc", -1), want);
    e.lib.Close();
  });
}

// A concordance saved in each format over an earlier file: every failing
// write, flush or rename and a disk filling up keep the earlier file whole,
// leave nothing beside it, and the save answers false.
TEST_F(ConcordanceExportsTest, AFailedSaveKeepsTheEarlierFileWholeAndLeavesNothing) {
  InHost("cx_failsave", {u"earth"}, [&](Engine& e) {
    ASSERT_EQ(e.compute(0), -1);
    for (const auto& [format, ext] :
         std::vector<std::pair<int32_t, std::string>>{{4, ".cnc"}, {0, ".txt"}, {1, ".xml"}, {2, ".xlsx"}}) {
      SCOPED_TRACE(ext);
      const fs::path dir = fs::path(folder_.path()) / ("save" + ext);
      fs::create_directories(dir);
      const std::u16string name = platform::FromUtf8((dir / ("earth" + ext)).string());
      ASSERT_EQ(e.save(name.c_str(), format, nullptr), -1);
      auto before = cv_test::Snapshot(dir);
      ASSERT_EQ(before.size(), 1u);
      const int64_t size = static_cast<int64_t>(before.begin()->second.size());
      std::vector<int64_t> steps;
      for (int64_t room = 0; room < size; room += std::max<int64_t>(1, size / 17)) steps.push_back(room);
      cv_test::ForEachFailure([&] { return e.save(name.c_str(), format, nullptr); },
                              [&](int32_t answer, const std::string& how) {
                                EXPECT_EQ(answer, 0) << how;
                                EXPECT_EQ(cv_test::Differences(before, cv_test::Snapshot(dir)), "") << how;
                              },
                              steps, [&] { before = cv_test::Snapshot(dir); });
    }
    e.lib.Close();
  });
}

// The disk and clock of a run whose yields all reach the host (the clock
// moves on by the host's interval at each reading), with flushes skipped and
// the freeing of a removed file's data made to wait as a disk still writing
// the file's pages makes it wait (FaultyEnv's release pause).
struct SlowToFree : platform::FaultyEnv {
  std::atomic<int64_t> ticks{0};
  std::chrono::steady_clock::time_point SteadyNow() override {
    return std::chrono::steady_clock::time_point(rt::kHostYieldInterval * ++ticks);
  }
  int Sync(int) override { return 0; }
};

// The host's yield method of a run of one concordance per search word: it
// asks to stop at the first yield at which the folder holds a hidden file
// of the kind wanted (a save's, or a staged file with no save's beside it).
struct StopWhenHidden {
  void (*stop)() = nullptr;
  fs::path folder;
  cv::THiddenTag wanted = cv::THiddenTag::kSave;
  bool armed = false, asked = false;
  std::chrono::steady_clock::time_point asked_at{};

  bool Seen() const {
    bool saving = false, staged = false;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(folder, ec)) {
      cv_test::TLeftover left;
      if (!cv_test::IsLeftover(f.path().filename().string(), &left)) continue;
      saving = saving || left.tag == cv::THiddenTag::kSave;
      staged = staged || left.tag == cv::THiddenTag::kNew;
    }
    return wanted == cv::THiddenTag::kSave ? saving : staged && !saving;
  }
};
void StopWhenAHiddenFileIsSeen(intptr_t data) {
  auto& h = *reinterpret_cast<StopWhenHidden*>(data);
  if (!h.armed || h.asked || !h.Seen()) return;
  h.asked = true;
  h.asked_at = std::chrono::steady_clock::now();
  h.stop();
}

// A stop while one concordance per search word is saved, or while its
// second word is searched with the first word's file staged, ends the run
// with nothing hidden left in the folder at its return, and the return does
// not wait for the given-up file's data to be freed (here two seconds a file:
// the export would take that long); the next export finds the folder as it
// was, and the data was freed (no descriptor kept). A whole run then
// replaces both files without waiting for the older ones' data either.
TEST_F(ConcordanceExportsTest, AStoppedRunsSaveLeavesNothingHiddenAndDoesNotWaitForTheDisk) {
  InHost("cx_each_stop", {u"the", u"and"}, [&](Engine& e) {
    const fs::path out = fs::path(folder_.path()) / "each_stop";
    const std::u16string out16 = platform::FromUtf8(out.string());
    ASSERT_EQ(e.compute_each(0, out16.c_str(), 4, nullptr), -1);
    const cv_test::FolderState before = cv_test::StateOf(out);
    ASSERT_EQ(before.size(), 2u);
    // A save that waited for a release would take the whole pause; the
    // pause is long enough that a run under a loaded machine's sanitizers
    // still returns well within it.
    constexpr auto kPause = std::chrono::milliseconds(2000);
    SlowToFree env;
    env.release_pause = kPause;
    StopWhenHidden h{e.stop, out};
    cv_test::FolderState after;
    {
      platform::InstalledEnv installed(env);
      e.set_yield(reinterpret_cast<void*>(&StopWhenAHiddenFileIsSeen), reinterpret_cast<intptr_t>(&h));
      for (const auto& [when, wanted] :
           {std::pair{"while the first word's file is saved", cv::THiddenTag::kSave},
            std::pair{"while the second word is searched", cv::THiddenTag::kNew}}) {
        SCOPED_TRACE(when);
        h.wanted = wanted;
        h.armed = true;
        h.asked = false;
        EXPECT_EQ(e.compute_each(0, out16.c_str(), 4, nullptr), 0);
        const auto returned = std::chrono::steady_clock::now();
        h.armed = false;
        ASSERT_TRUE(h.asked);
        EXPECT_LT(returned - h.asked_at, kPause);
        EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
      }
      ASSERT_EQ(e.compute(0), -1);
      EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
      // A whole run replaces both files without waiting for the older
      // files' data to be freed, and leaves no second name of them.
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(e.compute_each(0, out16.c_str(), 4, nullptr), -1);
      EXPECT_LT(std::chrono::steady_clock::now() - start, kPause);
      after = cv_test::StateOf(out);
      EXPECT_EQ(after.size(), 2u);
      for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name;
    }
    EXPECT_GE(env.releases, 4);
    e.lib.Close();
    EXPECT_EQ(cv_test::Changes(after, cv_test::StateOf(out)), "");
  });
}

// The host's method counts its calls made while a sync of the slow disk is
// under way, and asks to stop at the first of them once `stop` is set.
struct HeardWhileSyncing {
  static inline cv_test::SlowDisk* disk = nullptr;
  static inline int64_t calls = 0;
  static inline void (*stop)() = nullptr;
  static inline std::optional<std::chrono::steady_clock::time_point> asked_at;
  static void Yield(intptr_t) {
    disk->HostCalled();
    if (!disk->syncing) return;
    ++calls;
    if (stop && !asked_at) {
      asked_at = std::chrono::steady_clock::now();
      stop();
    }
  }
};

// The files a run saves wait for the disk with the host called all along:
// the host hears from the run during every sync, within a few milliseconds
// of when it is due. A stop asked during a sync ends the run at once, every
// file as it was and nothing hidden left.
TEST_F(ConcordanceExportsTest, ARunWaitingForTheDiskCallsTheHost) {
  InHost("cx_slow_disk", {u"the", u"and"}, [&](Engine& e) {
    const fs::path out = fs::path(folder_.path()) / "slow_disk";
    const std::u16string out16 = platform::FromUtf8(out.string());
    cv_test::SlowDisk disk;
    HeardWhileSyncing::disk = &disk;
    {
      platform::InstalledEnv installed(disk);
      e.set_yield(reinterpret_cast<void*>(&HeardWhileSyncing::Yield), 0);
      EXPECT_EQ(e.compute_each(0, out16.c_str(), 4, nullptr), -1);
      e.set_yield(nullptr, 0);
    }
    const cv_test::FolderState before = cv_test::StateOf(out);
    EXPECT_EQ(before.size(), 2u);
    EXPECT_GE(disk.syncs, 2);
    EXPECT_GE(HeardWhileSyncing::calls, 3 * disk.syncs) << disk.syncs << " syncs";
    EXPECT_LT(disk.LongestLateness(), cv_test::kHostCalledWithin);

    disk.pause = std::chrono::milliseconds(1000);
    HeardWhileSyncing::stop = e.stop;
    {
      platform::InstalledEnv installed(disk);
      e.set_yield(reinterpret_cast<void*>(&HeardWhileSyncing::Yield), 0);
      EXPECT_EQ(e.compute_each(0, out16.c_str(), 4, nullptr), 0);
      const auto returned = std::chrono::steady_clock::now();
      e.set_yield(nullptr, 0);
      ASSERT_TRUE(HeardWhileSyncing::asked_at);
      EXPECT_LT(returned - *HeardWhileSyncing::asked_at, disk.pause / 2) << "the run waited for the disk";
      EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
    }
    EXPECT_EQ(cv_test::Changes(before, cv_test::StateOf(out)), "");
    e.lib.Close();
  });
}

// With the parameter 0 the runs fail at each of the first 15 larger
// allocations; with 1 from the 16th on, every fourth part further.
class ConcordanceOutOfMemoryTest : public ConcordanceExportsTest,
                                   public ::testing::WithParamInterface<int> {};

// A concordance that runs out of memory at any of its larger allocations
// answers false and frees its holder: no line is shown and a save afterwards
// answers false and writes nothing.
TEST_P(ConcordanceOutOfMemoryTest, ARunThatRunsOutOfMemoryIsFreedAndSavesNothing) {
  const bool later = GetParam() == 1;
  const fs::path done = fs::path(folder_.path()) / "oom_done";
  const fs::path dir = fs::path(folder_.path()) / "oom";
  fs::create_directories(dir);
  for (int64_t n = later ? 16 : 1; n < (later ? 300 : 16) && !fs::exists(done); n += (n < 16 ? 1 : n / 4)) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    InHost("cx_oom", {u"*"}, [&](Engine& e) {
      int32_t answer;
      int64_t failed;
      {
        cv_test::FailingAllocations failing(n, 2048);
        answer = e.compute(0);
        failed = cv_test::FailingAllocations::Failed();
      }
      if (failed == 0) {
        std::ofstream(done) << "";
        EXPECT_EQ(answer, -1);
      } else {
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(e.LineIsZero(0));
        EXPECT_EQ(e.save(platform::FromUtf8((dir / "after").string()).c_str(), 4, nullptr), 0);
        EXPECT_TRUE(fs::is_empty(dir));
      }
      e.lib.Close();
    });
    if (::testing::Test::HasFailure()) return;
  }
  if (later) {
    EXPECT_TRUE(fs::exists(done)) << "every run met a failing allocation";
  }
}

INSTANTIATE_TEST_SUITE_P(FirstAndLater, ConcordanceOutOfMemoryTest, ::testing::Values(0, 1));

}  // namespace
