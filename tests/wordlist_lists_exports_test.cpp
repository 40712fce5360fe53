// Lemma and stop lists on word lists made through the exports, as a host
// loads them (the store marks a list loaded for the tool and names its
// file): the stage the lemma-list settings choose decides whether a list of
// all texts joins the forms under their head words, and after any list has
// removed or joined rows the rows in frequency order are still every row
// once, in descending order of frequency, on every path (one list of all
// texts, one list per text, clusters of an index).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "include/cv_host_records.h"
#include "platform/utf.h"
#include "settings_store/keelbox_block.h"
#include "tests/support/child_host.h"
#include "tests/support/library_host.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using cv_test::Library;

struct Row {
  int32_t n_texts = 0;
  int32_t freq = 0;
  std::u16string word;
  bool operator==(const Row&) const = default;
};

using platform::U8;

void PrintTo(const Row& r, std::ostream* os) {
  *os << U8(r.word) << " " << r.freq << " (" << r.n_texts << ")";
}

std::string Describe(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) out += U8(r.word) + " " + std::to_string(r.freq) + "; ";
  return out;
}

// A list kind as the store numbers it.
enum Kind : uint8_t { kLemmaList = 0, kStopList = 2 };

// The exports a word-list host calls, and the store's list settings.
struct Host {
  Library lib{"libCV8_General_API_DLL.so"};
  Library store{"libKeelbox8.so"};

  template <typename F>
  F* Get(const char* name) {
    F* f = lib.Get<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  template <typename F>
  F* Store(const char* name) {
    F* f = store.Get<F>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  // Marks a list of `kind` loaded for the word-list tool from `file`, or
  // not loaded when `file` is empty.
  void UseList(Kind kind, const std::string& file) {
    const keelbox::TListLoadedRec rec{file.empty() ? 0 : 1, 0};
    Store<bool(uint8_t, uint8_t, const keelbox::TListLoadedRec*)>("SetLemmaMatchStopRelLoaded")(0, kind,
                                                                                                &rec);
    Store<bool(uint8_t, uint8_t, const char16_t*)>("SetLemmaMatchStopRelFilename")(
        0, kind, platform::FromUtf8(file).c_str());
  }
  // The lemma stage of the word-list tool (case-insensitive lists).
  void SetLemmaStage(uint8_t stage) { Store<bool(uint8_t, uint16_t)>("SetLemmaListSettings")(0, stage); }
  void Choose(const std::vector<std::string>& texts) {
    Get<int32_t(int32_t)>("SetCurrentTool")(0);
    Get<int32_t()>("FreeFilesToProcess")();
    for (const std::string& t : texts)
      EXPECT_EQ(Get<int32_t(const char16_t*)>("AddAFileToProcess")(platform::FromUtf8(t).c_str()), -1) << t;
  }
  bool ComputeAll() {
    return Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList")(0, 0, u"") != 0;
  }
  bool ComputePerText(const std::string& folder) {
    return Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList")(
               1, 0, platform::FromUtf8(folder).c_str()) != 0;
  }
  bool ComputeIndex(const std::string& index) {
    return Get<int32_t(const char16_t*)>("ComputeWordListIndex")(platform::FromUtf8(index).c_str()) != 0;
  }
  bool ComputeClusters(int32_t size, const std::string& index, const std::string& out) {
    return Get<int32_t(int32_t, const char16_t*, const char16_t*)>("ComputeWordListClusters")(
               size, platform::FromUtf8(index).c_str(), platform::FromUtf8(out).c_str()) != 0;
  }
  bool SaveAsText(const std::string& file) {
    return Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList")(platform::FromUtf8(file).c_str(), 0,
                                                                         nullptr) != 0;
  }
  // Row i as the host reads it; an all-zero record gives an empty row.
  Row RowAt(int32_t i, bool by_frequency) {
    cv::WordListDetailsRec r;
    std::memset(&r, 0xAB, sizeof r);
    Get<void(void*, int32_t, int32_t)>("GetWordListDetails")(&r, i, by_frequency ? 1 : 0);
    return Row{r.n_texts, r.freq, std::u16string(r.word)};
  }
  // The rows in alphabetical order, read up to the first empty record (after
  // one list per text the count is the number of texts), and the same
  // number of rows in frequency order.
  std::vector<Row> Rows(bool by_frequency) {
    int32_t n = 0;
    while (!RowAt(n, false).word.empty()) ++n;
    std::vector<Row> rows;
    for (int32_t i = 0; i < n; ++i) rows.push_back(RowAt(i, by_frequency));
    return rows;
  }
};

// The cells of a tab-separated UTF-16 text file, by the heading line's names.
std::vector<std::map<std::string, std::string>> TextTable(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  std::vector<std::map<std::string, std::string>> table;
  EXPECT_GE(bytes.size(), 2u);
  if (bytes.size() < 2) return table;
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  std::istringstream lines(U8(text));
  std::vector<std::string> heads;
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::vector<std::string> cells;
    std::stringstream cs(l);
    for (std::string c; std::getline(cs, c, '\t');) cells.push_back(c);
    if (heads.empty()) {
      heads = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (size_t i = 0; i < cells.size() && i < heads.size(); ++i) row[heads[i]] = cells[i];
    table.push_back(row);
  }
  return table;
}

// The frequency order checked against the alphabetical rows: the same rows,
// each once, in descending order of the key a row sorts by (its frequency,
// plus its joined forms' when they were joined without being added in).
void ExpectFrequencyOrderOf(const std::vector<Row>& alpha, const std::vector<Row>& by_freq,
                            const std::map<std::u16string, std::vector<std::u16string>>& joined_forms = {}) {
  std::map<std::u16string, int64_t> key;
  std::map<std::u16string, int32_t> freq_of;
  for (const Row& r : alpha) freq_of[r.word] = r.freq;
  for (const Row& r : alpha) {
    int64_t k = r.freq;
    if (auto it = joined_forms.find(r.word); it != joined_forms.end())
      for (const std::u16string& form : it->second)
        if (freq_of.count(form)) k += freq_of.at(form);
    key[r.word] = k;
  }
  auto sorted = [](std::vector<Row> v) {
    std::sort(v.begin(), v.end(), [](const Row& a, const Row& b) { return a.word < b.word; });
    return v;
  };
  ASSERT_EQ(sorted(by_freq), sorted(alpha)) << "frequency order: " << Describe(by_freq);
  for (size_t i = 1; i < by_freq.size(); ++i)
    EXPECT_GE(key[by_freq[i - 1].word], key[by_freq[i].word])
        << i << ": " << U8(by_freq[i - 1].word) << " before " << U8(by_freq[i].word);
}

class WordlistListsExportsTest : public ::testing::Test {
 protected:
  cv_test::TempFolder folder_{"wordlist_lists_exports_test"};
};

// "go goes went go gone going the the" with GO -> GOES, WENT. A list of all
// texts applies the lemma list at stage 1 only, joining the forms under GO
// without adding them in (every row keeps its count; the text export shows
// the forms in GO's lemma cell and counts them in GO's frequency); at stages
// 0, 2 and 3 the rows stay plain. One list per text applies it whatever the
// stage, adding the forms' counts to GO and taking their rows away. A stop
// list takes away the rows of its own words and nothing else, at every
// stage: one that matches nothing leaves the rows, the frequency order and
// the text export exactly as without a stop list; a stopped form leaves GO.
TEST_F(WordlistListsExportsTest, TheLemmaStageDecidesWhetherTheFormsAreJoined) {
  const std::string text = folder_.Write("texts/go.txt", "go goes went go gone going the the\n");
  const std::string lemmas = folder_.Write("lemmas.txt", "GO -> GOES, WENT\n");
  struct StopCase {
    const char* name;
    std::string file;
    std::set<std::u16string> stopped;
  };
  const std::vector<StopCase> stop_cases = {
      {"no stop list", "", {}},
      {"a stop list that matches nothing", folder_.Write("zebra.txt", "ZEBRA\n"), {}},
      {"a stop list that matches THE", folder_.Write("the.txt", "ZEBRA\nTHE\n"), {u"THE"}},
      {"a stop list that matches THE and a form",
       folder_.Write("the_went.txt", "THE\nWENT\n"),
       {u"THE", u"WENT"}}};
  // What each path gives, counted from the text: the words in alphabetical
  // order less the stopped ones, and the forms that are left joined under GO.
  const std::vector<Row> counts = {{1, 2, u"GO"},   {1, 1, u"GOES"}, {1, 1, u"GOING"},
                                   {1, 1, u"GONE"}, {1, 2, u"THE"},  {1, 1, u"WENT"}};
  const std::vector<std::u16string> forms_of_go = {u"GOES", u"WENT"};
  auto rows_left = [&](const std::set<std::u16string>& stopped) {
    std::vector<Row> rows = counts;
    std::erase_if(rows, [&](const Row& r) { return stopped.count(r.word) > 0; });
    return rows;
  };
  // The rows with GO's forms joined under it and counted in its frequency.
  auto lemmatised = [&](const std::set<std::u16string>& stopped) {
    std::vector<Row> rows;
    for (const Row& r : rows_left(stopped))
      if (std::find(forms_of_go.begin(), forms_of_go.end(), r.word) == forms_of_go.end()) rows.push_back(r);
    for (const std::u16string& form : forms_of_go)
      if (!stopped.count(form)) rows[0].freq += 1;
    return rows;
  };
  // The text export's rows as word, frequency, texts and lemma cell.
  auto export_expected = [&](uint8_t stage, const std::set<std::u16string>& stopped) {
    std::vector<std::string> lines;
    for (const Row& r : stage == 1 ? lemmatised(stopped) : rows_left(stopped)) {
      std::string cell;
      if (stage == 1 && r.word == u"GO") {
        int n = 0;
        cell = "[" + std::to_string(++n) + "] GO";
        for (const std::u16string& form : forms_of_go)
          if (!stopped.count(form)) cell += " [" + std::to_string(++n) + "] " + U8(form);
      }
      lines.push_back(U8(r.word) + " " + std::to_string(r.freq) + " 1 [" + cell + "]");
    }
    return lines;
  };
  auto exported = [](const fs::path& file) {
    std::vector<std::string> lines;
    for (auto& row : TextTable(file))
      lines.push_back(row["Word"] + " " + row["Freq."] + " " + row["Texts"] + " [" + row["Lemmas"] + "]");
    return lines;
  };
  for (uint8_t stage = 0; stage <= 3; ++stage) {
    SCOPED_TRACE(testing::Message() << "stage " << int{stage});
    cv_test::InChildHost("wllx_stage" + std::to_string(stage), [&] {
      Host h;
      ASSERT_TRUE(h.lib.ok() && h.store.ok());
      h.UseList(kLemmaList, lemmas);
      h.SetLemmaStage(stage);
      h.Choose({text});
      std::vector<Row> unstopped_by_freq;
      for (const StopCase& c : stop_cases) {
        SCOPED_TRACE(c.name);
        h.UseList(kStopList, c.file);
        const std::string run = std::to_string(stage) + "_" + std::to_string(&c - stop_cases.data());

        ASSERT_TRUE(h.ComputeAll());
        const std::vector<Row> alpha = h.Rows(false), by_freq = h.Rows(true);
        EXPECT_EQ(alpha, rows_left(c.stopped));
        const std::string saved = folder_.File("all" + run + ".txt");
        ASSERT_TRUE(h.SaveAsText(saved));
        EXPECT_EQ(exported(saved), export_expected(stage, c.stopped));
        // Joined under GO, the forms count with it in frequency order ...
        std::map<std::u16string, std::vector<std::u16string>> joined;
        if (stage == 1)
          for (const std::u16string& form : forms_of_go)
            if (!c.stopped.count(form)) joined[u"GO"].push_back(form);
        ExpectFrequencyOrderOf(alpha, by_freq, joined);
        // ... and the order is the one without a stop list, less the
        // stopped rows.
        if (c.file.empty()) {
          unstopped_by_freq = by_freq;
        } else {
          std::vector<Row> want = unstopped_by_freq;
          std::erase_if(want, [&](const Row& r) { return c.stopped.count(r.word) > 0; });
          EXPECT_EQ(by_freq, want);
        }

        ASSERT_TRUE(h.ComputePerText(folder_.File("per_text" + run)));
        EXPECT_EQ(h.Rows(false), lemmatised(c.stopped));
      }
    });
  }
}

// The frequency order after a stop list or a lemma list has removed or
// joined rows, on each path, on Genesis 1 to 4: the rows in frequency order
// are the alphabetical rows sorted by frequency (no empty records, no
// repeats). Each list is checked to change the rows, so that an order left
// from before the list would show.
TEST_F(WordlistListsExportsTest, TheFrequencyOrderIsMadeAgainAfterTheListsChangeTheRows) {
  const std::string text = folder_.Write("texts/genesis.txt", [] {
    std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }());
  ASSERT_GT(fs::file_size(text), 10000u);
  // Real forms of the text under head words, one head word (BE) not a word
  // of the text: its row is made for it.
  const std::map<std::u16string, std::vector<std::u16string>> word_lemmas = {
      {u"BE", {u"WAS", u"IS", u"ARE", u"WERE"}},
      {u"SAY", {u"SAID", u"SAYING"}},
      {u"MAKE", {u"MADE"}},
      {u"CREATE", {u"CREATED"}},
      {u"GOD", {u"GODS"}}};
  auto lemma_file = [&](const std::map<std::u16string, std::vector<std::u16string>>& lemmas) {
    std::string lines;
    for (const auto& [head, forms] : lemmas) {
      lines += U8(head) + " ->";
      for (size_t i = 0; i < forms.size(); ++i) lines += (i ? ", " : " ") + U8(forms[i]);
      lines += "\n";
    }
    return lines;
  };
  const std::string word_stops = folder_.Write("word_stops.txt", "THE\nAND\nOF\nIN\n*ED\nLIGHT\n");
  const std::string word_lemma_list = folder_.Write("word_lemmas.txt", lemma_file(word_lemmas));
  const std::string index = folder_.File("index/genesis.tokens");
  fs::create_directories(folder_.File("index"));

  cv_test::InChildHost("wllx_freq", [&] {
    Host h;
    ASSERT_TRUE(h.lib.ok() && h.store.ok());
    h.SetLemmaStage(1);  // the stage a list of all texts applies a lemma list at
    h.Choose({text});
    enum Path { kAll, kPerText, kClusters };
    // The rows of a path with the lists as set.
    auto rows_of = [&](Path path, std::vector<Row>& alpha, std::vector<Row>& by_freq) {
      static int run = 0;
      ++run;
      bool ok = false;
      if (path == kAll) ok = h.ComputeAll();
      if (path == kPerText) ok = h.ComputePerText(folder_.File("per_text" + std::to_string(run)));
      if (path == kClusters)
        ok = h.ComputeClusters(2, index, folder_.File("clusters" + std::to_string(run) + ".lst"));
      ASSERT_TRUE(ok);
      alpha = h.Rows(false);
      by_freq = h.Rows(true);
    };
    ASSERT_TRUE(h.ComputeIndex(index));
    for (const Path path : {kAll, kPerText, kClusters}) {
      SCOPED_TRACE(path == kAll ? "all texts" : path == kPerText ? "per text" : "clusters");
      h.UseList(kStopList, "");
      h.UseList(kLemmaList, "");
      std::vector<Row> plain, plain_by_freq;
      rows_of(path, plain, plain_by_freq);
      ASSERT_GT(plain.size(), 20u);
      ExpectFrequencyOrderOf(plain, plain_by_freq);
      // Clusters: the most frequent ones are stopped, or joined three by three.
      std::string stops = word_stops, lemmas = word_lemma_list;
      std::map<std::u16string, std::vector<std::u16string>> joined = word_lemmas;
      if (path == kClusters) {
        std::vector<Row> top = plain;
        std::stable_sort(top.begin(), top.end(), [](const Row& a, const Row& b) { return a.freq > b.freq; });
        std::string stop_lines;
        for (size_t i = 0; i < 4; ++i) stop_lines += U8(top[i].word) + "\n";
        stops = folder_.Write("cluster_stops.txt", stop_lines);
        joined = {{top[0].word, {top[1].word, top[2].word}}, {top[3].word, {top[4].word, top[5].word}}};
        lemmas = folder_.Write("cluster_lemmas.txt", lemma_file(joined));
      }
      for (const Kind kind : {kStopList, kLemmaList}) {
        SCOPED_TRACE(kind == kStopList ? "stop list" : "lemma list");
        h.UseList(kStopList, kind == kStopList ? stops : "");
        h.UseList(kLemmaList, kind == kLemmaList ? lemmas : "");
        std::vector<Row> alpha, by_freq;
        rows_of(path, alpha, by_freq);
        EXPECT_NE(alpha, plain) << "the list changed nothing";
        // A list of all texts joins forms without adding them in; the other
        // paths add them in and take their rows away.
        ExpectFrequencyOrderOf(alpha, by_freq,
                               path == kAll && kind == kLemmaList
                                   ? joined
                                   : std::map<std::u16string, std::vector<std::u16string>>{});
      }
    }
  });
}

}  // namespace
