// Word lists through the engine's exports, as a host makes them: texts
// chosen, the list computed, every row read, the list saved in each format
// and the files read back with readers of their own (xmllint, a zip reader,
// the word-list holder for the suite's own file). Every row is checked
// against an independent count of the same texts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cvm/staged_files.h"
#include "engine/texts/chosen_files.h"
#include "engine/wordlists/wordlist_holder.h"
#include "include/cv_host_records.h"
#include "platform/env.h"
#include "platform/message_sink.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"
#include "tests/support/child_host.h"
#include "tests/support/drawn_cases.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/file_failures.h"
#include "tests/support/index_test_support.h"
#include "tests/support/leftovers.h"
#include "tests/support/library_host.h"
#include "tests/support/slow_disk.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace {

namespace fs = std::filesystem;
using cv_test::Library;

// ---------------------------------------------------------------------------
// The independent count: words are runs of ASCII letters (the default
// settings allow no other character inside a word), counted upper-cased.
struct Expected {
  int32_t freq = 0;
  std::set<int> texts;
};
using Counts = std::map<std::u16string, Expected>;

void CountInto(Counts& counts, const std::string& text, int text_number) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::u16string word;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (letter(c)) {
      word += static_cast<char16_t>(c >= 'a' ? c - 32 : c);
    } else if (!word.empty()) {
      Expected& e = counts[word];
      ++e.freq;
      e.texts.insert(text_number);
      word.clear();
    }
  }
}

struct Row {
  int32_t n_texts = 0;
  int32_t freq = 0;
  std::u16string word;
  bool operator==(const Row&) const = default;
};

// The host's row record as the exports define it: 412 bytes.
using HostRow = cv::WordListDetailsRec;
static_assert(sizeof(HostRow) == 412);

std::map<std::u16string, Row> AsRows(const Counts& c) {
  std::map<std::u16string, Row> rows;
  for (const auto& [w, e] : c) rows[w] = Row{static_cast<int32_t>(e.texts.size()), e.freq, w};
  return rows;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---------------------------------------------------------------------------
// Readers of the saved files, each giving the rows it finds (word, frequency,
// texts) so they can be compared with the count.

// Runs a command and gives its standard output; `status` its exit status.
std::string Run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Rows from a sequence of (word, frequency, texts) triples after a heading triple.
std::vector<Row> FromTriples(const std::vector<std::string>& v, const char* quote = "") {
  std::vector<Row> rows;
  auto unq = [&](std::string x) {
    const size_t q = std::strlen(quote);
    if (q && x.size() >= 2 * q) x = x.substr(q, x.size() - 2 * q);
    return x;
  };
  EXPECT_EQ(v.size() % 3, 0u);
  EXPECT_GE(v.size(), 3u);
  if (v.size() < 3) return rows;
  EXPECT_EQ(unq(v[0]), "Word");
  EXPECT_EQ(unq(v[1]), "Freq.");
  EXPECT_EQ(unq(v[2]), "Texts");
  for (size_t i = 3; i + 2 < v.size(); i += 3)
    rows.push_back(Row{std::stoi(unq(v[i + 2])), std::stoi(unq(v[i + 1])), platform::FromUtf8(unq(v[i]))});
  return rows;
}

// Tab-separated UTF-16 text with a byte-order mark: the heading line names
// the columns.
std::vector<Row> RowsOfText(const fs::path& file) {
  const std::string bytes = ReadAll(file);
  EXPECT_GE(bytes.size(), 2u);
  if (bytes.size() < 2) return {};
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0xFE);
  std::u16string text((bytes.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
  std::vector<std::string> cells;
  std::vector<std::vector<std::string>> table;
  for (const std::string& line : Lines(platform::ToUtf8(text))) {
    std::vector<std::string> row;
    std::string l = line;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::stringstream ss(l);
    for (std::string c; std::getline(ss, c, '\t');) row.push_back(c);
    table.push_back(row);
  }
  EXPECT_FALSE(table.empty());
  if (table.empty()) return {};
  auto col = [&](const char* name) {
    auto it = std::find(table[0].begin(), table[0].end(), name);
    EXPECT_NE(it, table[0].end()) << name;
    return static_cast<size_t>(it - table[0].begin());
  };
  const size_t w = col("Word"), f = col("Freq."), t = col("Texts");
  std::vector<std::string> triples;
  for (const auto& row : table) {
    if (row.size() <= std::max({w, f, t})) continue;
    triples.insert(triples.end(), {row[w], row[f], row[t]});
  }
  return FromTriples(triples);
}

// XML, checked and read by xmllint: cells 2, 3 and 5 of every row.
std::vector<Row> RowsOfXml(const fs::path& file) {
  int status = -1;
  Run("xmllint --noout '" + file.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << "not well-formed";
  const std::string values =
      Run("xmllint --xpath '//word_list/*/*[2]/text() | //word_list/*/*[3]/text() | "
          "//word_list/*/*[5]/text()' '" +
          file.string() + "'");
  return FromTriples(Lines(values), "\"");
}

// A spreadsheet: opened as a zip, its first sheet read by xmllint: the
// cells of columns B, C and E.
std::vector<Row> RowsOfSpreadsheet(const fs::path& file, const fs::path& scratch) {
  auto zip = platform::ZipArchive::Open(file.string(), platform::ZipArchive::Mode::Read);
  EXPECT_TRUE(zip) << file;
  if (!zip) return {};
  const int64_t at = zip->FindEntry("xl/worksheets/sheet1.xml");
  EXPECT_GE(at, 0);
  std::vector<uint8_t> sheet;
  EXPECT_TRUE(zip->Extract(at, 64u << 20, sheet));
  std::ofstream(scratch, std::ios::binary)
      .write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));
  const std::string values =
      Run("xmllint --xpath \"//*[local-name()='c'][starts-with(@r,'B') or starts-with(@r,'C') or "
          "starts-with(@r,'E')]//text()\" '" +
          scratch.string() + "'");
  return FromTriples(Lines(values));
}

// RTF: rows are the lines of cells ending "\tab ", each cell after its
// font-size and colour words.
std::vector<Row> RowsOfRtf(const fs::path& file) {
  const std::string rtf = ReadAll(file);
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  std::vector<std::string> triples;
  for (const std::string& line : Lines(rtf)) {
    if (line.find("\\tab") == std::string::npos) continue;
    std::vector<std::string> cells;
    size_t at = 0;
    for (size_t tab; (tab = line.find("\\tab ", at)) != std::string::npos; at = tab + 5) {
      std::string cell = line.substr(at, tab - at);
      cell.erase(0, cell.find(' ') + 1);  // "\fsN\cfN "
      cells.push_back(cell);
    }
    if (cells.size() >= 5) triples.insert(triples.end(), {cells[1], cells[2], cells[4]});
  }
  return FromTriples(triples);
}

// The suite's own file, read back by a word-list holder.
std::vector<Row> RowsOfResultsFile(const fs::path& file) {
  cv::T_WholeWordlistHolder holder(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(holder.ReadWholeFromFile(platform::FromUtf8(file.string()), 0).read_ok) << file;
  std::vector<Row> rows;
  const cv::TCVWordList& list = *holder.MainWordlist();
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const cv::TWordlist_entry_rec& d = list.Row(i)->data;
    rows.push_back(Row{d.n_files, d.freq, d.word});
  }
  return rows;
}

// ---------------------------------------------------------------------------
// The exports a word-list host calls.
struct Engine {
  Library lib{"libCV8_General_API_DLL.so"};
  void (*setup)(uint32_t, void*,
                intptr_t) = lib.Get<void(uint32_t, void*, intptr_t)>("ReadSettingsAndSetupWindowMessaging");
  int32_t (*set_tool)(int32_t) = lib.Get<int32_t(int32_t)>("SetCurrentTool");
  void (*set_yield)(void*, intptr_t) = lib.Get<void(void*, intptr_t)>("SetProcessMessages");
  void (*stop)() = lib.Get<void()>("StopProcessing");
  int32_t (*add_file)(const char16_t*) = lib.Get<int32_t(const char16_t*)>("AddAFileToProcess");
  int32_t (*free_files)() = lib.Get<int32_t()>("FreeFilesToProcess");
  int32_t (*files)() = lib.Get<int32_t()>("GetFilesToProcessCount");
  const char16_t* (*file_at)(int32_t) = lib.Get<const char16_t*(int32_t)>("GetAFileToProcess");
  int32_t (*compute)(int32_t, int32_t, const char16_t*) =
      lib.Get<int32_t(int32_t, int32_t, const char16_t*)>("ComputeWordList");
  int32_t (*count)() = lib.Get<int32_t()>("GetWordlistCount");
  void (*details)(void*, int32_t, int32_t) = lib.Get<void(void*, int32_t, int32_t)>("GetWordListDetails");
  int32_t (*save)(const char16_t*, int32_t,
                  void*) = lib.Get<int32_t(const char16_t*, int32_t, void*)>("SaveWordList");
  const char16_t* (*saved_name)() = lib.Get<const char16_t*()>("GetSavedWordlistFilename");
  const char16_t* (*reference_name)() = lib.Get<const char16_t*()>("GetReferenceCorpusFilename");
  int32_t (*free_list)() = lib.Get<int32_t()>("FreeUpWordlist");
  int32_t (*compute_index)(const char16_t*) = lib.Get<int32_t(const char16_t*)>("ComputeWordListIndex");
  int32_t (*moving_window)(const char16_t*) =
      lib.Get<int32_t(const char16_t*)>("ComputeAndSaveIndexMovingWindow");
  int32_t (*compute_clusters)(int32_t, const char16_t*, const char16_t*) =
      lib.Get<int32_t(int32_t, const char16_t*, const char16_t*)>("ComputeWordListClusters");
  const char16_t* (*index_name)() = lib.Get<const char16_t*()>("GetSavedWordlistIndexFilename");
  const char16_t* (*moving_window_name)() =
      lib.Get<const char16_t*()>("GetSavedWordlistIndexMovingWindowFilename");
  void (*free_all)() = lib.Get<void()>("FreeupEverything");

  // Row i as the host reads it; the bytes after the word's NUL must be zero.
  Row RowAt(int32_t i, bool by_frequency) const {
    HostRow r;
    std::memset(&r, 0xAB, sizeof r);
    details(&r, i, by_frequency ? 1 : 0);
    Row out{r.n_texts, r.freq, std::u16string(r.word)};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t b = 8 + 2 * (out.word.size() + 1); b < sizeof r; ++b)
      if (bytes[b] != 0) {
        ADD_FAILURE() << "byte " << b << " of row " << i << " is not zero";
        break;
      }
    return out;
  }
  // Every row of the list, read until the first all-zero record (after one
  // list per text the count is the number of texts, not of rows).
  std::vector<Row> Rows(bool by_frequency) const {
    std::vector<Row> rows;
    for (int32_t i = 0; !RowIsZero(i); ++i) rows.push_back(RowAt(i, by_frequency));
    return rows;
  }
  bool RowIsZero(int32_t i) const {
    HostRow r;
    std::memset(&r, 0xAB, sizeof r);
    details(&r, i, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    return std::all_of(bytes, bytes + sizeof r, [](uint8_t b) { return b == 0; });
  }
};

// Every row once, with the independent count's figures.
void ExpectRowsEqual(const std::vector<Row>& rows, const Counts& counts) {
  std::map<std::u16string, Row> got;
  for (const Row& r : rows)
    EXPECT_TRUE(got.emplace(r.word, r).second) << platform::ToUtf8(r.word) << " twice";
  const auto want = AsRows(counts);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [w, r] : want) {
    auto it = got.find(w);
    if (it == got.end()) {
      ADD_FAILURE() << "missing " << platform::ToUtf8(w);
      continue;
    }
    EXPECT_EQ(it->second, r) << platform::ToUtf8(w);
  }
  for (const auto& [w, r] : got) {
    if (!want.count(w)) ADD_FAILURE() << "not in the texts: " << platform::ToUtf8(w);
  }
}

// ---------------------------------------------------------------------------
// The independent cluster count. A text's words (as counted above) each
// know whether a sentence ends after them: a ".", "?" or "!" between it and
// the next word ends a sentence when the next letter after it is a capital
// or there is none (a "." followed by a digit never does); a text's last
// word ends it too. A cluster is a run of `size` words of one text, starting
// with a word whose frequency in all texts is at least 3 and whose share of
// all words is at most 1.5 per cent, with no sentence end inside it (one may
// follow its last word); clusters met at least 3 times are kept.
struct Token {
  std::u16string word;
  bool stop_after = false;
};

std::vector<Token> Tokens(const std::string& text) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    Token t;
    for (; i < text.size() && letter(text[i]); ++i)
      t.word += static_cast<char16_t>(text[i] >= 'a' ? text[i] - 32 : text[i]);
    size_t next = i;
    while (next < text.size() && !letter(text[next])) ++next;
    for (size_t k = i; k < next; ++k) {
      const char c = text[k];
      const bool digit_follows = k + 1 < text.size() && text[k + 1] >= '0' && text[k + 1] <= '9';
      if ((c == '.' && !digit_follows) || c == '?' || c == '!')
        t.stop_after = t.stop_after || next == text.size() || (text[next] >= 'A' && text[next] <= 'Z');
    }
    tokens.push_back(t);
  }
  if (!tokens.empty()) tokens.back().stop_after = true;
  return tokens;
}

std::u16string Joined(const std::vector<std::u16string>& words) {
  std::u16string s;
  for (const std::u16string& w : words) s += (s.empty() ? u"" : u" ") + w;
  return s;
}

// Clusters (word, frequency, texts) of the texts given, by the rule above;
// `all` is the word count of every text of the index.
std::map<std::u16string, Row> ReferenceClusters(const std::vector<std::vector<Token>>& texts, size_t size,
                                                const Counts& all) {
  int64_t total = 0;
  for (const auto& [w, e] : all) total += e.freq;
  Counts counts;
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::vector<Token>& words = texts[t];
    for (size_t i = 0; i + size <= words.size(); ++i) {
      const int32_t f = all.at(words[i].word).freq;
      if (f < 3 || static_cast<float>(f * 100.0 / static_cast<double>(total)) > 1.5f) continue;
      std::vector<std::u16string> run;
      bool stopped = false;
      for (size_t k = 0; k < size; ++k) {
        if (k > 0 && words[i + k - 1].stop_after) stopped = true;
        run.push_back(words[i + k].word);
      }
      if (stopped) continue;
      Expected& e = counts[Joined(run)];
      ++e.freq;
      e.texts.insert(static_cast<int>(t));
    }
  }
  std::map<std::u16string, Row> rows;
  for (const auto& [w, e] : counts)
    if (e.freq >= 3) rows[w] = Row{static_cast<int32_t>(e.texts.size()), e.freq, w};
  return rows;
}

// Phrase frames of clusters of three words: "A * C" and "A B *" of every
// cluster A B C; a frame shared by two or more clusters is a row with the
// sum of their frequencies and no texts (the index has several).
std::map<std::u16string, Row> ReferenceFrames(const std::map<std::u16string, Row>& clusters,
                                              std::map<std::u16string, std::set<std::u16string>>* members) {
  std::map<std::u16string, std::pair<int32_t, std::set<std::u16string>>> frames;
  for (const auto& [text, row] : clusters) {
    std::vector<std::u16string> w;
    std::u16string cur;
    for (char16_t c : text + u" ") {
      if (c == u' ') {
        w.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (w.size() != 3) continue;
    for (const std::u16string& f : {Joined({w[0], u"*", w[2]}), Joined({w[0], w[1], u"*"})}) {
      frames[f].first += row.freq;
      frames[f].second.insert(text);
    }
  }
  std::map<std::u16string, Row> rows;
  for (const auto& [f, v] : frames) {
    if (v.second.size() < 2) continue;
    rows[f] = Row{0, v.first, f};
    if (members) (*members)[f] = v.second;
  }
  return rows;
}

void ExpectSameRows(const std::vector<Row>& got_rows, const std::map<std::u16string, Row>& want) {
  std::map<std::u16string, Row> got;
  for (const Row& r : got_rows)
    EXPECT_TRUE(got.emplace(r.word, r).second) << platform::ToUtf8(r.word) << " twice";
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [w, r] : want) {
    auto it = got.find(w);
    if (it == got.end())
      ADD_FAILURE() << "missing " << platform::ToUtf8(w);
    else
      EXPECT_EQ(it->second, r) << platform::ToUtf8(w);
  }
  for (const auto& [w, r] : got)
    if (!want.count(w)) ADD_FAILURE() << "not expected: " << platform::ToUtf8(w) << " " << r.freq;
}

class WordlistExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three texts cut from a public-domain text: two with the same short
    // name in different folders.
    std::ifstream in(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
    ASSERT_GT(lines.size(), 90u);
    const size_t cuts[] = {0, 31, 56, lines.size()};
    const char* names[] = {"one/gen.txt", "two/gen.txt", "three.txt"};
    for (int t = 0; t < 3; ++t) {
      std::string text;
      for (size_t i = cuts[t]; i < cuts[t + 1]; ++i) text += lines[i];
      paths_.push_back(folder_.Write(std::string("texts/") + names[t], text));
      texts_.push_back(text);
      CountInto(all_, text, t);
      Counts own;
      CountInto(own, text, 0);
      each_.push_back(own);
    }
    // No settings file: the settings are the defaults.
    settings_ = folder_.File("settings");
    fs::create_directories(settings_);
  }

  // Loads the engine as tool `tool`'s program, with the shell window 77
  // registered, and chooses the three texts.
  void StartHost(Engine& e, const char* tool, bool choose = true) {
    setenv("CORVANTIS_TOOL", tool, 1);
    setenv("CORVANTIS_SETTINGS_FOLDER", settings_.c_str(), 1);
    ASSERT_TRUE(e.lib.ok()) << dlerror();
    e.setup(77, nullptr, 0);
    ASSERT_EQ(e.set_tool(0), 0);
    if (!choose) return;
    for (const std::string& p : paths_) ASSERT_EQ(e.add_file(platform::FromUtf8(p).c_str()), -1) << p;
  }

  // How a child host starts: as tool `tool`'s program, with the three texts
  // chosen or none, every yield reaching the host or not.
  struct Started {
    const char* tool = "0";
    bool choose = true;
    bool every_yield = false;
  };
  // Runs `body` in a child host (its settings block private under `tag`)
  // started so by StartHost.
  void InHost(const std::string& tag, const Started& s, const std::function<void(Engine&)>& body) {
    cv_test::InChildHost(tag, {.every_yield = s.every_yield}, [&] {
      Engine e;
      StartHost(e, s.tool, s.choose);
      body(e);
    });
  }
  void InHost(const std::string& tag, const std::function<void(Engine&)>& body) {
    InHost(tag, Started{}, body);
  }

  // The three texts again, each with a sentence more, under the same names
  // in another folder: their lists differ from the first texts' lists under
  // the same names.
  std::vector<std::string> OtherTexts() {
    const char* names[] = {"one/gen.txt", "two/gen.txt", "three.txt"};
    std::vector<std::string> paths;
    for (size_t t = 0; t < 3; ++t)
      paths.push_back(
          folder_.Write(std::string("other_texts/") + names[t], texts_[t] + "Quokkas graze at dusk.\n"));
    return paths;
  }
  // The three texts again, each with `sentence` more, under the same names
  // in the folder `under`.
  std::vector<std::string> TextsWith(const std::string& under, const std::string& sentence) {
    const char* names[] = {"one/gen.txt", "two/gen.txt", "three.txt"};
    std::vector<std::string> paths;
    for (size_t t = 0; t < 3; ++t)
      paths.push_back(folder_.Write(under + "/" + names[t], texts_[t] + sentence));
    return paths;
  }
  // Chooses these texts in place of those chosen.
  static void Choose(Engine& e, const std::vector<std::string>& paths) {
    e.free_files();
    for (const std::string& p : paths) ASSERT_EQ(e.add_file(platform::FromUtf8(p).c_str()), -1) << p;
  }

  cv_test::TempFolder folder_{"wordlist_exports_test"};
  std::string settings_;
  std::vector<std::string> paths_;
  std::vector<std::string> texts_;
  Counts all_;
  std::vector<Counts> each_;
};

// On a new settings block, whether the host is the shell or a word-list
// program, the list is the independent count of the three texts: every row
// in alphabetical order and again in frequency order.
TEST_F(WordlistExportsTest, EveryRowEqualsAnIndependentCountWhateverTheHost) {
  for (const char* tool : {"16", "0"}) {
    SCOPED_TRACE(std::string("host tool ") + tool);
    InHost(std::string("wlx_rows") + tool, {.tool = tool}, [&](Engine& e) {
      ASSERT_EQ(e.compute(0, 0, u""), -1);
      ASSERT_EQ(e.count(), static_cast<int32_t>(all_.size()));
      const std::vector<Row> alpha = e.Rows(false);
      ExpectRowsEqual(alpha, all_);
      const std::vector<Row> by_freq = e.Rows(true);
      ExpectRowsEqual(by_freq, all_);
      for (size_t i = 1; i < by_freq.size(); ++i) EXPECT_GE(by_freq[i - 1].freq, by_freq[i].freq) << i;
      int32_t top = 0;
      for (const auto& [w, x] : all_) top = std::max(top, x.freq);
      EXPECT_EQ(by_freq.front().freq, top);
      for (int32_t i : {-1, e.count(), e.count() + 5}) EXPECT_TRUE(e.RowIsZero(i)) << i;
      e.lib.Close();
    });
  }
}

// After a run the chosen texts are handed over (their temporary file, then
// code 561 to the shell) and the list saves in every format; each file reads
// back, with readers of its own, as the same rows.
TEST_F(WordlistExportsTest, TheListIsHandedOverAndEveryFormatReadsBack) {
  InHost("wlx_saves", [&](Engine& e) {
    platform::ClearPostedMessages();
    ASSERT_EQ(e.compute(0, 0, u""), -1);

    // The pair to the shell: 1252 (tool, own window), then 1025 with code
    // 561 and the tool in bits 16 to 23.
    std::vector<platform::PostedMessage> to_shell;
    for (const auto& m : platform::PostedMessages())
      if (m.window == 77) to_shell.push_back(m);
    const auto code = std::find_if(to_shell.begin(), to_shell.end(), [](const platform::PostedMessage& m) {
      return m.message == platform::WM_USER + 1 && (m.wparam & 0xFFFF) == 561;
    });
    ASSERT_NE(code, to_shell.end()) << "code 561 was not posted";
    EXPECT_EQ(*code, (platform::PostedMessage{77, platform::WM_USER + 1, 561u | (0u << 16), 1}));
    ASSERT_NE(code, to_shell.begin());
    EXPECT_EQ(*(code - 1), (platform::PostedMessage{77, platform::WM_USER + 228, 0, 1}));
    EXPECT_EQ(std::count_if(to_shell.begin(), to_shell.end(),
                            [](const platform::PostedMessage& m) {
                              return m.message == platform::WM_USER + 1 && (m.wparam & 0xFFFF) == 561;
                            }),
              1);

    // The temporary ".chosen_texts" file names the three texts.
    const std::u16string chosen = rt::TempFolder() + rt::Tool_Name(0) + u".chosen_texts";
    cv::TCVFileDetails back(true, 0);
    ASSERT_NE(back.ReadChosenFromFile(chosen), cv::tvl_failed) << platform::ToUtf8(chosen);
    std::set<std::string> names;
    for (int i = 0; i < back.FileCount(); ++i) names.insert(platform::ToUtf8(back.FullFilename(i)));
    EXPECT_EQ(names, std::set<std::string>(paths_.begin(), paths_.end()));

    // Every format, into folders that do not exist yet.
    const fs::path out = fs::path(folder_.path()) / "saved" / "deeper" / "list";
    const std::u16string out16 = platform::FromUtf8(out.string());
    struct Format {
      int32_t format;
      const char* extension;
      std::function<std::vector<Row>(const fs::path&)> read;
    };
    const fs::path scratch = fs::path(folder_.path()) / "sheet1.xml";
    const std::vector<Format> formats = {
        {0, ".txt", RowsOfText},
        {1, ".xml", RowsOfXml},
        {2, ".xlsx", [&](const fs::path& f) { return RowsOfSpreadsheet(f, scratch); }},
        {3, ".rtf", RowsOfRtf},
        {4, ".lst", RowsOfResultsFile},
    };
    int rich_edit = 0;
    for (const Format& f : formats) {
      SCOPED_TRACE(f.extension);
      ASSERT_EQ(e.save(out16.c_str(), f.format, &rich_edit), -1);
      const fs::path written = out.string() + f.extension;
      EXPECT_EQ(platform::ToUtf8(e.saved_name()), written.string());
      ExpectRowsEqual(f.read(written), all_);
    }
    // A name with an extension keeps it for the suite's own file; the other
    // formats take theirs.
    const std::u16string named = platform::FromUtf8((fs::path(folder_.path()) / "named.words").string());
    ASSERT_EQ(e.save(named.c_str(), 4, nullptr), -1);
    EXPECT_EQ(std::u16string(e.saved_name()), named);
    ASSERT_EQ(e.save(named.c_str(), 0, nullptr), -1);
    EXPECT_EQ(platform::ToUtf8(e.saved_name()), folder_.File("named.txt"));

    // Refused saves keep the name of the last file written.
    const std::string kept = platform::ToUtf8(e.saved_name());
    std::ofstream(folder_.File("plain")) << "x";
    const std::vector<std::pair<std::u16string, int32_t>> refused = {
        {out16, 3},                                               // RTF without a control
        {out16, 5},                                               // no such format
        {platform::FromUtf8(folder_.File("plain/sub/list")), 0},  // a file stands where a folder must
        {u"", 0},
    };
    for (const auto& [name, format] : refused) {
      SCOPED_TRACE(platform::ToUtf8(name) + " format " + std::to_string(format));
      EXPECT_EQ(e.save(name.c_str(), format, nullptr), 0);
      EXPECT_EQ(platform::ToUtf8(e.saved_name()), kept);
    }

    // A name without a folder is saved in the current folder.
    const fs::path here = fs::path(folder_.path()) / "current";
    fs::create_directories(here);
    const fs::path before = fs::current_path();
    fs::current_path(here);
    EXPECT_EQ(e.save(u"bare", 0, nullptr), -1);
    fs::current_path(before);
    EXPECT_EQ(platform::ToUtf8(e.saved_name()), (fs::canonical(here) / "bare.txt").string());
    ExpectRowsEqual(RowsOfText(here / "bare.txt"), all_);
    EXPECT_EQ(std::u16string(e.reference_name()), u"");

    // Freeing keeps the count and the names; rows are then zero and saves fail.
    const int32_t count = e.count();
    EXPECT_EQ(e.free_list(), -1);
    EXPECT_EQ(e.free_list(), -1);
    EXPECT_EQ(e.count(), count);
    EXPECT_TRUE(e.RowIsZero(0));
    EXPECT_EQ(e.save(out16.c_str(), 0, nullptr), 0);
    EXPECT_EQ(platform::ToUtf8(e.saved_name()), (fs::canonical(here) / "bare.txt").string());
    // Everything freed: no list and no chosen texts.
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    e.free_all();
    EXPECT_TRUE(e.RowIsZero(0));
    EXPECT_EQ(e.compute(0, 0, u""), 0);
    e.lib.Close();
  });
}

// The host's method asks to stop at its first call.
struct StopAtOnce {
  static inline void (*stop)() = nullptr;
  static void Yield(intptr_t) {
    if (!stop) return;
    stop();
    stop = nullptr;
  }
};

// A stopped list is answered with the words it counted and hands its texts
// to the shell: the save of the chosen texts goes on through the stop while
// a slow disk is waited for (the run's own lists end at a stop).
TEST_F(WordlistExportsTest, AStoppedListHandsItsTextsOverOnASlowDisk) {
  InHost("wlx_slow_stop", [&](Engine& e) {
    platform::ClearPostedMessages();
    cv_test::SlowDisk disk;
    {
      platform::InstalledEnv installed(disk);
      StopAtOnce::stop = e.stop;
      e.set_yield(reinterpret_cast<void*>(&StopAtOnce::Yield), 0);
      EXPECT_EQ(e.compute(0, 0, u""), -1);
      e.set_yield(nullptr, 0);
    }
    EXPECT_EQ(StopAtOnce::stop, nullptr) << "the run never yielded";
    EXPECT_GE(disk.syncs, 1);
    const std::u16string chosen = rt::TempFolder() + rt::Tool_Name(0) + u".chosen_texts";
    cv::TCVFileDetails back(true, 0);
    ASSERT_NE(back.ReadChosenFromFile(chosen), cv::tvl_failed) << platform::ToUtf8(chosen);
    EXPECT_EQ(back.FileCount(), static_cast<int32_t>(paths_.size()));
    const std::vector<platform::PostedMessage> posted = platform::PostedMessages();
    EXPECT_EQ(std::count_if(posted.begin(), posted.end(),
                            [](const platform::PostedMessage& m) {
                              return m.window == 77 && m.message == platform::WM_USER + 1 &&
                                     (m.wparam & 0xFFFF) == 561;
                            }),
              1);
    e.lib.Close();
  });
}

// The host's method counts its calls made while a sync of the slow disk is
// under way.
struct HeardWhileSyncing {
  static inline cv_test::SlowDisk* disk = nullptr;
  static inline int64_t calls = 0;
  static void Yield(intptr_t) {
    if (!disk) return;
    disk->HostCalled();
    if (disk->syncing) ++calls;
  }
};

// A list saved in each format and an index made of the texts wait for the
// disk with the host called all along: the host hears from the export
// during every sync, within a few milliseconds of when it is due, and what
// was written reads back as the count.
TEST_F(WordlistExportsTest, ASaveAndAnIndexWaitingForTheDiskCallTheHost) {
  InHost("wlx_slow_disk", [&](Engine& e) {
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    const fs::path dir = fs::path(folder_.path()) / "slow_disk";
    fs::create_directories(dir);
    const fs::path scratch = fs::path(folder_.path()) / "sheet1.xml";
    auto saved = [&](int32_t format) {
      return [&e, &dir, format] {
        return e.save(platform::FromUtf8((dir / "list").string()).c_str(), format, nullptr);
      };
    };
    auto index_types = [&](const fs::path& stem) {
      index_test::ParsedIndex parsed;
      EXPECT_TRUE(parsed.Parse(stem.string(), true, 1252) || parsed.Parse(stem.string(), false, 1252));
      std::vector<Row> types;
      for (const auto& t : parsed.types)
        if (t.freq > 0) types.push_back(Row{t.n_texts, t.freq, t.word});
      return types;
    };
    struct Case {
      const char* name;
      std::function<int32_t()> run;
      std::function<std::vector<Row>()> read;
    };
    // The index last: the list goes once it is made.
    const Case cases[] = {
        {"text", saved(0), [&] { return RowsOfText(dir / "list.txt"); }},
        {"XML", saved(1), [&] { return RowsOfXml(dir / "list.xml"); }},
        {"spreadsheet", saved(2), [&] { return RowsOfSpreadsheet(dir / "list.xlsx", scratch); }},
        {"results file", saved(4), [&] { return RowsOfResultsFile(dir / "list.lst"); }},
        {"index", [&] { return e.compute_index(platform::FromUtf8((dir / "kjv.tokens").string()).c_str()); },
         [&] { return index_types(dir / "kjv"); }},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      cv_test::SlowDisk disk;
      HeardWhileSyncing::disk = &disk;
      HeardWhileSyncing::calls = 0;
      {
        platform::InstalledEnv installed(disk);
        e.set_yield(reinterpret_cast<void*>(&HeardWhileSyncing::Yield), 0);
        EXPECT_EQ(c.run(), -1);
        e.set_yield(nullptr, 0);
      }
      HeardWhileSyncing::disk = nullptr;
      EXPECT_GE(disk.syncs, 1);
      EXPECT_GE(HeardWhileSyncing::calls, 3 * disk.syncs) << disk.syncs << " syncs";
      EXPECT_LT(disk.LongestLateness(), cv_test::kHostCalledWithin);
      ExpectRowsEqual(c.read(), all_);
    }
    e.lib.Close();
  });
}

// Without chosen texts a run is refused at once and the list made before
// stays readable.
TEST_F(WordlistExportsTest, NoChosenTextsKeepsTheEarlierList) {
  InHost("wlx_none", [&](Engine& e) {
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    const int32_t count = e.count();
    ASSERT_EQ(e.set_tool(3), 3);  // a tool with no texts chosen
    platform::ClearPostedMessages();
    EXPECT_EQ(e.compute(0, 0, u""), 0);
    EXPECT_EQ(e.compute(1, 0, platform::FromUtf8(folder_.File("per_text")).c_str()), 0);
    EXPECT_TRUE(platform::PostedMessages().empty());
    EXPECT_FALSE(fs::exists(folder_.File("per_text")));
    EXPECT_EQ(e.count(), count);
    ExpectRowsEqual(e.Rows(false), all_);
    e.lib.Close();
  });
}

// The host's yield method may stop a run: stopped once the first text is
// done, the run ends with that text's words alone, and the next run counts
// everything again.
TEST_F(WordlistExportsTest, AStopFromTheYieldMethodEndsTheRunAfterTheTextInHand) {
  InHost("wlx_stop", {.every_yield = true}, [&](Engine& e) {
    const std::string first = platform::ToUtf8(e.file_at(0));
    const size_t t = static_cast<size_t>(std::find(paths_.begin(), paths_.end(), first) - paths_.begin());
    ASSERT_LT(t, 3u);
    static int stops = 0;
    static void (*stop)() = nullptr;
    stop = e.stop;
    // The end of a text is posted to the own window (WM_USER+614).
    e.set_yield(reinterpret_cast<void*>(+[](intptr_t) {
                  for (const auto& m : platform::PostedMessages())
                    if (m.message == platform::WM_USER + 614 && stops == 0) {
                      ++stops;
                      stop();
                    }
                }),
                0);
    platform::ClearPostedMessages();
    EXPECT_EQ(e.compute(0, 0, u""), -1) << "a stopped run keeps what it counted";
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(rt::global_panic_state(), 2);
    ExpectRowsEqual(e.Rows(false), each_[t]);
    e.set_yield(nullptr, 0);
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    ExpectRowsEqual(e.Rows(false), all_);
    e.lib.Close();
  });
}

// A stopped run answers the list of what it read as a run over those texts
// alone makes it: stopped once the first text is done, its rows in word
// order and in frequency order are those of an unstopped run over that text
// alone, row for row.
TEST_F(WordlistExportsTest, AStoppedListIsTheListOfTheTextItRead) {
  InHost("wlx_stopped_list", {.every_yield = true}, [&](Engine& e) {
    const std::string first = platform::ToUtf8(e.file_at(0));
    static bool stopped = false;
    static void (*stop)() = nullptr;
    stop = e.stop;
    e.set_yield(reinterpret_cast<void*>(+[](intptr_t) {
                  for (const auto& m : platform::PostedMessages())
                    if (m.message == platform::WM_USER + 614 && !stopped) {
                      stopped = true;
                      stop();
                    }
                }),
                0);
    platform::ClearPostedMessages();
    ASSERT_EQ(e.compute(0, 0, u""), -1) << "a stopped run keeps what it counted";
    ASSERT_TRUE(stopped);
    const std::vector<Row> by_word = e.Rows(false), by_frequency = e.Rows(true);
    e.set_yield(nullptr, 0);
    Choose(e, {first});
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    const std::vector<Row> alone = e.Rows(false);
    ASSERT_GT(alone.size(), 100u);
    EXPECT_EQ(by_word, alone);
    EXPECT_EQ(by_frequency, e.Rows(true));
    e.lib.Close();
  });
}

// An index of the three texts: its types are the independent count, an old
// index of the same name is kept aside, and the moving window of the index
// is saved beside it as a report and plot data that parse.
TEST_F(WordlistExportsTest, AnIndexAndItsMovingWindow) {
  InHost("wlx_index", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "index";
    fs::create_directories(dir);
    std::ofstream(dir / "kjv.tokens") << "an older index";
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    EXPECT_EQ(std::u16string(e.index_name()), index);
    EXPECT_EQ(ReadAll(dir / "kjv.tokens.bak"), "an older index");
    for (const char* ext : {".tokens", ".types", ".stats", ".markup"})
      EXPECT_TRUE(fs::exists(dir / (std::string("kjv") + ext))) << ext;
    EXPECT_TRUE(e.RowIsZero(0)) << "the holder goes after an index is made";

    // The types as the files' layout gives them.
    index_test::ParsedIndex parsed;
    ASSERT_TRUE(parsed.Parse((dir / "kjv").string(), true, 1252) ||
                parsed.Parse((dir / "kjv").string(), false, 1252));
    std::vector<Row> types;
    int64_t running = 0;
    for (const auto& t : parsed.types) {
      if (t.freq <= 0) continue;
      types.push_back(Row{t.n_texts, t.freq, t.word});
    }
    ExpectRowsEqual(types, all_);
    for (const auto& [w, x] : all_) running += x.freq;
    EXPECT_EQ(parsed.token_count, running);

    // The moving window (window 1000, 10 runs by default).
    ASSERT_EQ(e.moving_window(index.c_str()), -1);
    const fs::path report = dir / "kjv_moving_window.txt";
    EXPECT_EQ(platform::ToUtf8(e.moving_window_name()), report.string());
    const std::string text = ReadAll(report);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(0, 2), "\xFF\xFE");
    const std::string plot = ReadAll(dir / "kjv_moving_window.plotdata");
    ASSERT_GE(plot.size(), 12u);
    int32_t head[3];
    std::memcpy(head, plot.data(), sizeof head);
    EXPECT_EQ(head[0], 10);
    EXPECT_EQ(head[1], 1000);
    EXPECT_EQ(head[2], running);

    // An index that is not there: false, and the name is cleared.
    const std::u16string missing = platform::FromUtf8((dir / "none.tokens").string());
    EXPECT_EQ(e.moving_window(missing.c_str()), 0);
    EXPECT_EQ(std::u16string(e.moving_window_name()), u"");
    e.lib.Close();
  });
}

// One list per text: each saved at once under its text's name, two texts of
// the same name kept apart; the count is the number of texts and the rows
// are the last text's.
TEST_F(WordlistExportsTest, OneListPerTextSavesEachTextUnderANameOfItsOwn) {
  InHost("wlx_each", [&](Engine& e) {
    ASSERT_EQ(e.files(), 3);
    // The save names in the order of the chosen texts: the second "gen"
    // gets "_2".
    std::map<std::string, const Counts*> want;
    const char* names[] = {"", "", ""};
    int gens = 0;
    for (int i = 0; i < 3; ++i) {
      const std::string path = platform::ToUtf8(e.file_at(i));
      const size_t t = static_cast<size_t>(std::find(paths_.begin(), paths_.end(), path) - paths_.begin());
      ASSERT_LT(t, 3u) << path;
      names[i] = t == 2 ? "three" : (gens++ == 0 ? "gen" : "gen_2");
      want[names[i]] = &each_[t];
    }
    struct Case {
      int32_t format;
      const char* extension;
      std::function<std::vector<Row>(const fs::path&)> read;
    };
    for (const Case& c : {Case{0, ".txt", RowsOfText}, Case{4, ".lst", RowsOfResultsFile}}) {
      SCOPED_TRACE(c.extension);
      const fs::path out = fs::path(folder_.path()) / (std::string("each") + c.extension) / "lists";
      ASSERT_EQ(e.compute(1, c.format, platform::FromUtf8(out.string()).c_str()), -1);
      EXPECT_EQ(e.count(), 3);
      std::set<std::string> files;
      for (const auto& entry : fs::directory_iterator(out)) files.insert(entry.path().filename().string());
      std::set<std::string> expected;
      for (const auto& [name, counts] : want) expected.insert(name + c.extension);
      EXPECT_EQ(files, expected);
      for (const auto& [name, counts] : want) {
        SCOPED_TRACE(name);
        ExpectRowsEqual(c.read(out / (name + c.extension)), *counts);
      }
      // The rows and the saved name are the last text's.
      EXPECT_EQ(platform::ToUtf8(e.saved_name()), (out / (std::string(names[2]) + c.extension)).string());
      ExpectRowsEqual(e.Rows(false), *want[names[2]]);
    }
    // RTF needs a control the exports cannot pass: the first text fails,
    // nothing is written and the list goes.
    const fs::path rtf = fs::path(folder_.path()) / "each.rtf";
    EXPECT_EQ(e.compute(1, 3, platform::FromUtf8(rtf.string()).c_str()), 0);
    EXPECT_TRUE(fs::is_empty(rtf));
    EXPECT_TRUE(e.RowIsZero(0));
    e.lib.Close();
  });
}

// Clusters of an index through the exports: made from the index of the
// three texts, saved as the suite's own file, and both the rows the host
// reads and the file read back equal the independent n-gram count; with
// phrase frames asked for, the frames are rows of their own; with one set
// per text, the list is the first text's clusters.
TEST_F(WordlistExportsTest, ClustersOfAnIndexEqualAnIndependentNGramCount) {
  InHost("wlx_clusters", [&](Engine& e) {
    // The texts in the order the index numbers them.
    std::vector<std::vector<Token>> tokens;
    for (int i = 0; i < e.files(); ++i) {
      const size_t t = static_cast<size_t>(
          std::find(paths_.begin(), paths_.end(), platform::ToUtf8(e.file_at(i))) - paths_.begin());
      ASSERT_LT(t, 3u);
      tokens.push_back(Tokens(texts_[t]));
    }
    const fs::path dir = fs::path(folder_.path()) / "clusters";
    fs::create_directories(dir);
    // Opening an index takes the settings it was made with: phrase frames
    // (left out unless byte 3268 is 0) and one set per text (byte 3285) are
    // set before the index is made.
    auto index_settings = [](bool frames, bool per_text) {
      keelbox::TWordlist_index_settings_rec rec{};
      GetWordlistIndexSettings(&rec);
      reinterpret_cast<uint8_t*>(&rec)[3268] = frames ? 0 : 1;
      reinterpret_cast<uint8_t*>(&rec)[3285] = per_text ? 1 : 0;
      SetWordlistIndexSettings(&rec);
    };
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    struct Case {
      int32_t size;
      bool frames;
      bool per_text;
      const char* name;
    };
    for (const Case& c : {Case{2, false, false, "two"}, Case{3, false, false, "three"},
                          Case{3, true, false, "frames"}, Case{2, false, true, "first text"}}) {
      SCOPED_TRACE(c.name);
      index_settings(c.frames, c.per_text);
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
      const fs::path out = dir / (std::string(c.name) + ".lst");
      ASSERT_EQ(e.compute_clusters(c.size, index.c_str(), platform::FromUtf8(out.string()).c_str()), -1);
      EXPECT_EQ(platform::ToUtf8(e.saved_name()), out.string());
      // With one set per text the list is the first text's clusters,
      // counted in it alone.
      const auto clusters = c.per_text ? ReferenceClusters({tokens[0]}, static_cast<size_t>(c.size), all_)
                                       : ReferenceClusters(tokens, static_cast<size_t>(c.size), all_);
      ASSERT_GT(clusters.size(), 5u) << "too few clusters to tell anything";
      std::map<std::u16string, std::set<std::u16string>> members;
      std::map<std::u16string, Row> want = clusters;
      if (c.frames) {
        const auto frames = ReferenceFrames(clusters, &members);
        ASSERT_FALSE(frames.empty());
        want.insert(frames.begin(), frames.end());
      }
      ExpectSameRows(e.Rows(false), want);
      if (!c.frames) {
        ExpectSameRows(RowsOfResultsFile(out), want);
        continue;
      }
      // Read back, each cluster joined under a frame is one of the frame's
      // clusters, and heads and joined rows together are every row.
      cv::T_WholeWordlistHolder holder(nullptr, nullptr, nullptr, nullptr);
      ASSERT_TRUE(holder.ReadWholeFromFile(platform::FromUtf8(out.string()), 0).read_ok);
      const cv::TCVWordList& list = *holder.MainWordlist();
      int joined = 0;
      std::vector<Row> heads_and_forms;
      for (int32_t i = 0; i < list.EntryCount(); ++i) {
        const cv::TWordlistEntry* head = list.Row(i);
        heads_and_forms.push_back(Row{head->data.n_files, head->data.freq, head->data.word});
        for (const rt::TCVBaseListObject* joined_row : head->GetJoinListAndDetails()) {
          const auto* form = static_cast<const cv::TWordlistEntry*>(joined_row);
          heads_and_forms.push_back(Row{form->data.n_files, form->data.freq, form->data.word});
          EXPECT_TRUE(members[head->data.word].count(form->data.word))
              << platform::ToUtf8(form->data.word) << " under " << platform::ToUtf8(head->data.word);
          ++joined;
        }
      }
      ExpectSameRows(heads_and_forms, want);
      EXPECT_GT(joined, 0);
    }

    // No index there: false.
    const std::u16string missing = platform::FromUtf8((dir / "none.tokens").string());
    EXPECT_EQ(e.compute_clusters(2, missing.c_str(), platform::FromUtf8((dir / "none.lst").string()).c_str()),
              0);
    EXPECT_FALSE(fs::exists(dir / "none.lst"));
    e.lib.Close();
  });
}

// The Word column of a saved spreadsheet is as wide as the word-column
// width of the settings (2 print units) says: 2 cm or 2 inches at 96 pixels
// per inch, in the sheet's character widths (7 pixels a character after 5 of
// padding). The sheet is read as a zip, its <col> widths by xmllint.
TEST_F(WordlistExportsTest, TheSpreadsheetsWordColumnIsTwoPrintUnitsWide) {
  InHost("wlx_width", [&](Engine& e) {
    struct Case {
      uint8_t unit;
      double chars;  // 76 pixels (2 cm), 192 pixels (2 inches)
    };
    for (const Case& c : {Case{0, 10.14}, Case{1, 26.71}}) {
      SCOPED_TRACE(static_cast<int>(c.unit));
      keelbox::TPrinterPrefs prefs{};
      GetPrinterPrefs(&prefs);
      prefs.unit_of_measurement = c.unit;
      SetPrinterPrefs(&prefs);
      ASSERT_EQ(e.compute(0, 0, u""), -1);
      const fs::path out = fs::path(folder_.path()) / ("width" + std::to_string(c.unit));
      ASSERT_EQ(e.save(platform::FromUtf8(out.string()).c_str(), 2, nullptr), -1);
      auto zip = platform::ZipArchive::Open(out.string() + ".xlsx", platform::ZipArchive::Mode::Read);
      ASSERT_TRUE(zip);
      std::vector<uint8_t> sheet;
      ASSERT_TRUE(zip->Extract(zip->FindEntry("xl/worksheets/sheet1.xml"), 64u << 20, sheet));
      const fs::path scratch = out.string() + ".sheet1.xml";
      std::ofstream(scratch, std::ios::binary)
          .write(reinterpret_cast<const char*>(sheet.data()), static_cast<std::streamsize>(sheet.size()));
      // Column B holds the words (see the rows read above).
      const std::string width =
          ::Run("xmllint --xpath \"string(//*[local-name()='col'][@min<=2 and @max>=2]/@width)\" '" +
                scratch.string() + "'");
      ASSERT_FALSE(width.empty()) << "no width for column B";
      EXPECT_NEAR(std::stod(width), c.chars, 0.75) << width;
    }
    e.lib.Close();
  });
}

// ---------------------------------------------------------------------------
// Failures: full disks, failing writes, renames and folder making, memory
// running out. What a user had stays whole, nothing half-made stays behind,
// and the export answers false.

using cv_test::Differences;
using cv_test::ForEachFailure;
using cv_test::Snapshot;

// A list saved in each format over an earlier one: every failing write,
// flush or rename and a disk filling up at any point (an empty disk and five
// points drawn each run) keep the earlier file whole, leave nothing beside it,
// and the save answers false.
TEST_F(WordlistExportsTest, AFailedSaveKeepsTheEarlierFileWholeAndLeavesNothing) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  InHost("wlx_failsave", [&](Engine& e) {
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    for (const auto& [format, ext] :
         std::vector<std::pair<int32_t, std::string>>{{0, ".txt"}, {1, ".xml"}, {2, ".xlsx"}, {4, ".lst"}}) {
      SCOPED_TRACE(ext);
      const fs::path dir = fs::path(folder_.path()) / ("save" + ext);
      fs::create_directories(dir);
      const fs::path file = dir / ("list" + ext);
      const std::u16string name = platform::FromUtf8(file.string());
      ASSERT_EQ(e.save(name.c_str(), format, nullptr), -1);
      auto before = Snapshot(dir);
      ASSERT_EQ(before.size(), 1u);
      const int64_t size = static_cast<int64_t>(before.begin()->second.size());
      std::vector<int64_t> steps = drawn.Distinct(1, size, 5);
      steps.insert(steps.begin(), 0);
      ForEachFailure([&] { return e.save(name.c_str(), format, nullptr); },
                     [&](int32_t answer, const std::string& how) {
                       EXPECT_EQ(answer, 0) << how;
                       EXPECT_EQ(Differences(before, Snapshot(dir)), "") << how;
                     },
                     steps, [&] { before = Snapshot(dir); });
      // A save that meets no failure still replaces the file.
      ASSERT_EQ(e.save(name.c_str(), format, nullptr), -1);
    }
    // The file a killed save leaves is taken over by the next save.
    const fs::path dir = fs::path(folder_.path()) / "save.lst";
    const std::string stale = platform::SaveTempNameFor((dir / "list.lst").string());
    std::ofstream(stale) << std::string(10000, 'x');
    ASSERT_EQ(e.save(platform::FromUtf8((dir / "list.lst").string()).c_str(), 4, nullptr), -1);
    EXPECT_EQ(Snapshot(dir).size(), 1u);
    e.lib.Close();
  });
}

// A save into a folder that cannot be made (a name too long for the file
// system) leaves none of the folders it made.
TEST_F(WordlistExportsTest, AFailedSaveLeavesNoFoldersItMade) {
  InHost("wlx_longpath", [&](Engine& e) {
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    const fs::path dir = fs::path(folder_.path()) / "long";
    fs::create_directories(dir);
    fs::path deep = dir;
    for (int i = 0; i < 20; ++i) deep /= "level" + std::to_string(i);
    for (const fs::path& target :
         {deep / (std::string(300, 'n') + ".lst"), deep / std::string(300, 'f') / "list.lst"}) {
      for (const int32_t format : {0, 4}) {
        EXPECT_EQ(e.save(platform::FromUtf8(target.string()).c_str(), format, nullptr), 0);
        EXPECT_TRUE(fs::is_empty(dir)) << target;
      }
    }
    // Folders that cannot be made at the n-th step go the same way.
    for (int64_t n = 1; n <= 3; ++n) {
      platform::FaultyEnv env;
      env.fail_make_folder_at = n;
      platform::InstalledEnv installed(env);
      EXPECT_EQ(e.save(platform::FromUtf8((deep / "list.lst").string()).c_str(), 4, nullptr), 0);
      EXPECT_TRUE(fs::is_empty(dir)) << n;
    }
    e.lib.Close();
  });
}

// The host's yield method of the stop tests: counts the yields and asks to
// stop at the `at`-th (0: never).
struct StopAtYield {
  static inline int64_t yields = 0, at = 0;
  static inline void (*stop)() = nullptr;
  static void Yield(intptr_t) {
    if (++yields == at && stop) stop();
  }
  static void Install(Engine& e, int64_t n) {
    yields = 0;
    at = n;
    stop = e.stop;
    e.set_yield(reinterpret_cast<void*>(&Yield), 0);
  }
};

// Puts a folder back as a snapshot holds it: every name goes, then each
// file is written anew.
void Restore(const fs::path& dir, const std::map<std::string, std::string>& files) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : files) {
    if (bytes == "<folder>") {
      fs::create_directories(dir / name);
      continue;
    }
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
}

// A clock that moves on by a pacer's whole interval at every reading, so
// that every paced check yields to the host: the yields of a sort or a save
// that a fast machine finishes between two checks are there to stop at.
struct RacingClock : platform::Env {
  std::chrono::steady_clock::time_point now{};
  std::chrono::steady_clock::time_point SteadyNow() override { return now += rt::kPacedYieldInterval; }
};

// The yields worth a stop in a run of `all`: the first ones, some on the
// way, every `step`-th of the last `last` (the run's closing steps: its
// last sort, save or move) and each of the last ten.
std::vector<int64_t> StopPoints(int64_t all, int64_t last, int64_t step = 1) {
  std::set<int64_t> points{1, 2, 10, all / 3, all * 2 / 3};
  for (int64_t n = all; n > std::max<int64_t>(0, all - last); n -= step) points.insert(n);
  for (int64_t n = std::max<int64_t>(1, all - 9); n <= all; ++n) points.insert(n);
  return std::vector<int64_t>(points.begin(), points.end());
}

// Runs `run` stopped at each yield of `points` (counted in a whole run of
// `all` yields): each answers false and leaves `dir` as it was, the bytes
// and the inode of every name; `also` checks what else a stopped run must
// leave. The number of yields differs a little from run to run: a run that
// ends before its stop yield is not stopped, and the folder is put back.
// Answers how many runs were stopped in their last `last` yields.
int64_t ExpectStoppedRunsChangeNothing(Engine& e, int64_t all, const std::vector<int64_t>& points,
                                       int64_t last, const std::function<int32_t()>& run, const fs::path& dir,
                                       const std::function<void()>& also = nullptr) {
  const auto before = Snapshot(dir);
  auto inodes = cv_test::Inodes(dir);
  int64_t late = 0;
  for (const int64_t n : points) {
    SCOPED_TRACE("stop at yield " + std::to_string(n) + " of " + std::to_string(all));
    StopAtYield::Install(e, n);
    const int32_t answer = run();
    if (StopAtYield::yields < n) {
      Restore(dir, before);
      inodes = cv_test::Inodes(dir);
      continue;
    }
    if (n > all - last) ++late;
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Differences(before, Snapshot(dir)), "");
    EXPECT_EQ(Differences(inodes, cv_test::Inodes(dir)), "");
    if (also) also();
    if (::testing::Test::HasFailure()) break;
  }
  e.set_yield(nullptr, 0);
  return late;
}

// One list per text stopped at any yield, in the first text, with the lists
// of earlier texts done, or in the last text's save, over texts other than
// those the folder's lists were made of: the export answers false, every
// file of the folder is as it was, bytes and inode (no list is replaced,
// even by one of the same bytes), and no count or row is left from before.
// An unstopped run then saves every list. Of the closing yields, each of the
// last ten and every third of the twenty before them (from a drawn one).
TEST_F(WordlistExportsTest, AStoppedListPerTextRunLeavesTheFolderAsItWas) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const int64_t phase = drawn.Distinct(0, 3, 1).front();
  InHost("wlx_stopeach", {.every_yield = true}, [&](Engine& e) {
    const std::vector<std::string> others = OtherTexts();
    RacingClock clock;
    platform::InstalledEnv installed(clock);
    for (const auto& [format, ext] : std::vector<std::pair<int32_t, std::string>>{{0, ".txt"}, {4, ".lst"}}) {
      SCOPED_TRACE(ext);
      const fs::path out = fs::path(folder_.path()) / ("stop_each" + ext);
      const std::u16string out16 = platform::FromUtf8(out.string());
      // The whole run over the other texts, counting its yields.
      Choose(e, others);
      StopAtYield::Install(e, 0);
      ASSERT_EQ(e.compute(1, format, out16.c_str()), -1);
      const int64_t all = StopAtYield::yields;
      ASSERT_GT(all, 100);
      const auto theirs = Snapshot(out);
      // The folder's lists: the first texts'.
      e.set_yield(nullptr, 0);
      Choose(e, paths_);
      ASSERT_EQ(e.compute(1, format, out16.c_str()), -1);
      std::ofstream(out / "own.txt") << "the user's own file";
      const auto before = Snapshot(out);
      ASSERT_EQ(before.size(), 4u);
      for (const auto& [name, bytes] : theirs) EXPECT_NE(before.at(name), bytes) << name;
      Choose(e, others);
      std::vector<int64_t> points = StopPoints(all, 10);
      for (int64_t n = all - 10 - phase; n > all - 30; n -= 3) points.push_back(n);
      std::sort(points.begin(), points.end());
      const int64_t late = ExpectStoppedRunsChangeNothing(
          e, all, points, 30, [&] { return e.compute(1, format, out16.c_str()); }, out,
          [&] {
            EXPECT_EQ(e.count(), 0);
            EXPECT_TRUE(e.RowIsZero(0));
          });
      EXPECT_GE(late, 10);
      ASSERT_EQ(e.compute(1, format, out16.c_str()), -1);
      EXPECT_EQ(e.count(), 3);
      // The other texts' lists (a results file's notes carry the time).
      auto after = Snapshot(out);
      after.erase("own.txt");
      for (const auto& [name, bytes] : theirs) {
        ASSERT_TRUE(after.count(name)) << name;
        if (format == 0) {
          EXPECT_EQ(after.at(name), bytes) << name;
        }
        EXPECT_NE(after.at(name), before.at(name)) << name;
      }
      EXPECT_EQ(after.size(), theirs.size());
    }
    e.lib.Close();
  });
}

// An index run stopped at any yield, the last ones among them (while the
// index's files are saved under their build names), answers false and
// moves nothing: the index before it stays in place, bytes and inode, and
// its backup stays its backup, also after stopped runs in a row.
TEST_F(WordlistExportsTest, AStoppedIndexRunAnswersFalseAndMovesNothing) {
  InHost("wlx_stopindex", {.every_yield = true}, [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "stopindex";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    Choose(e, OtherTexts());
    RacingClock clock;
    platform::InstalledEnv installed(clock);
    StopAtYield::Install(e, 0);
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const int64_t all = StopAtYield::yields;
    ASSERT_GT(all, 100);
    const auto before = Snapshot(dir);
    ASSERT_EQ(before.size(), 8u);
    const int64_t late = ExpectStoppedRunsChangeNothing(
        e, all, StopPoints(all, 60), 60, [&] { return e.compute_index(index.c_str()); }, dir);
    EXPECT_GE(late, 30);
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const auto after = Snapshot(dir);
    for (const char* ext : {".tokens", ".types", ".stats", ".markup"})
      EXPECT_EQ(after.at(std::string("kjv") + ext + ".bak"), before.at(std::string("kjv") + ext)) << ext;
    e.lib.Close();
  });
}

// A clusters run stopped at any yield, the last ones among them (while the
// clusters are sorted by frequency and saved), answers false and saves
// nothing: the list an earlier run saved stays, bytes and inode, and
// nothing is beside it.
TEST_F(WordlistExportsTest, AStoppedClustersRunAnswersFalseAndSavesNothing) {
  InHost("wlx_stopclusters", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "stopclusters";
    const fs::path out = fs::path(folder_.path()) / "stopclusters_out";
    fs::create_directories(dir);
    fs::create_directories(out);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    const std::u16string list = platform::FromUtf8((out / "clusters.lst").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    RacingClock clock;
    platform::InstalledEnv installed(clock);
    // Clusters of two words, counting the yields; then of three: the list
    // the stopped runs of two-word clusters must leave as it is.
    StopAtYield::Install(e, 0);
    ASSERT_EQ(e.compute_clusters(2, index.c_str(), list.c_str()), -1);
    const int64_t all = StopAtYield::yields;
    ASSERT_GT(all, 100);
    e.set_yield(nullptr, 0);
    ASSERT_EQ(e.compute_clusters(3, index.c_str(), list.c_str()), -1);
    ASSERT_EQ(Snapshot(out).size(), 1u);
    // The clusters are sorted by frequency and saved in the last few
    // hundred yields.
    const int64_t late = ExpectStoppedRunsChangeNothing(
        e, all, StopPoints(all, 600, 7), 600,
        [&] { return e.compute_clusters(2, index.c_str(), list.c_str()); }, out);
    EXPECT_GE(late, 50);
    e.lib.Close();
  });
}

// The renames, links and removals of names in one run.
int64_t NameChangesOf(const std::function<void()>& run) {
  platform::FaultyEnv env;
  platform::InstalledEnv installed(env);
  run();
  return env.name_changes;
}

// Runs `run` in a child process that is killed just before its n-th rename,
// link or removal of a name, as a user's kill at that moment would end it;
// whether it was killed there.
bool KilledAtNameChange(int64_t n, const std::function<void()>& run) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    platform::FaultyEnv env;
    env.kill_at_name_change = n;
    platform::InstalledEnv installed(env);
    run();
    std::_Exit(0);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Two files of the same bytes.
bool SameBytes(const std::string& a, const std::string& b) { return a == b; }

// Two files of an index made of the same texts at different moments: the
// same length, and bytes that differ only in the few that hold the time the
// statistics were made.
bool SameButForTheTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  size_t differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  return differ <= 64;
}

// After a kill: each of `names` holds its file of `older` or that of
// `newer`, whole, or nothing where `older` has none. Counts the names that
// hold the newer file in `now_newer`, those that hold the older one in
// `now_older`.
void ExpectEachNameWhole(const std::map<std::string, std::string>& now, const std::set<std::string>& names,
                         const std::map<std::string, std::string>& older,
                         const std::map<std::string, std::string>& newer, int& now_older, int& now_newer,
                         bool (*same)(const std::string&, const std::string&) = SameBytes) {
  for (const std::string& name : names) {
    const auto at = now.find(name), was = older.find(name), will = newer.find(name);
    if (at == now.end()) {
      EXPECT_TRUE(was == older.end()) << name << " is gone";
    } else if (was != older.end() && at->second == was->second) {
      ++now_older;
    } else if (will != newer.end() && same(at->second, will->second)) {
      ++now_newer;
    } else {
      ADD_FAILURE() << name << " holds neither file whole (" << at->second.size() << " bytes)";
    }
  }
}

// One list per text killed just before each change of a name in its run
// (every rename, link and removal: the saves under hidden names, the moves
// into place, the clean-up), over texts other than those of the folder's
// lists and with one list's name new: every list's name holds its earlier
// list or the whole new one (or nothing, where it had none), and the user's
// own file is untouched. The next run takes away what the killed one left
// and puts every new list in place.
TEST_F(WordlistExportsTest, AKilledListPerTextRunLeavesEveryNameWhole) {
  InHost("wlx_killeach", [&](Engine& e) {
    const std::vector<std::string> others = OtherTexts();
    // Lists as text (a results file's notes carry the time of the save).
    for (const auto& [format, ext] : std::vector<std::pair<int32_t, std::string>>{{0, ".txt"}}) {
      SCOPED_TRACE(ext);
      const fs::path out = fs::path(folder_.path()) / ("kill_each" + ext);
      const std::u16string out16 = platform::FromUtf8(out.string());
      // The earlier lists, of the first texts, with the "three" list gone.
      ASSERT_EQ(e.compute(1, format, out16.c_str()), -1);
      std::ofstream(out / "own.txt") << "the user's own file";
      fs::remove(out / ("three" + ext));
      const auto older = Snapshot(out);
      ASSERT_EQ(older.size(), 3u);
      Choose(e, others);
      const auto run = [&] { e.compute(1, format, out16.c_str()); };
      const int64_t changes = NameChangesOf(run);
      const auto newer = Snapshot(out);
      ASSERT_EQ(newer.size(), 4u);
      std::set<std::string> names;
      for (const auto& [name, bytes] : newer) names.insert(name);
      int mixed = 0;
      for (int64_t n = 1; n <= changes; ++n) {
        SCOPED_TRACE("killed before name change " + std::to_string(n) + " of " + std::to_string(changes));
        Restore(out, older);
        ASSERT_TRUE(KilledAtNameChange(n, run));
        int now_older = 0, now_newer = 0;
        ExpectEachNameWhole(Snapshot(out), names, older, newer, now_older, now_newer);
        if (now_newer > 0 && now_older > 1) ++mixed;  // own.txt is the same in both
        ASSERT_EQ(e.compute(1, format, out16.c_str()), -1);
        EXPECT_EQ(Differences(newer, Snapshot(out)), "");
        if (HasFailure()) break;
      }
      // Kills fell between the moves of two lists.
      EXPECT_GT(mixed, 0);
      Choose(e, paths_);
    }
    e.lib.Close();
  });
}

// An index run killed just before each change of a name in it (the build's
// saves, the older files set aside, the moves, the backup): each of the
// index's names and of its backup's holds the file it had or the whole new
// one. The next run finishes or clears what the killed one left and puts
// the new index in place with nothing hidden beside it.
TEST_F(WordlistExportsTest, AKilledIndexRunLeavesEveryNameWhole) {
  InHost("wlx_killindex", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "killindex";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const auto older = Snapshot(dir);
    ASSERT_EQ(older.size(), 8u);
    Choose(e, OtherTexts());
    const auto run = [&] { e.compute_index(index.c_str()); };
    const int64_t changes = NameChangesOf(run);
    const auto newer = Snapshot(dir);
    ASSERT_EQ(newer.size(), 8u);
    std::set<std::string> names;
    for (const auto& [name, bytes] : newer) names.insert(name);
    int mixed = 0;
    for (int64_t n = 1; n <= changes; ++n) {
      SCOPED_TRACE("killed before name change " + std::to_string(n) + " of " + std::to_string(changes));
      Restore(dir, older);
      ASSERT_TRUE(KilledAtNameChange(n, run));
      int now_older = 0, now_newer = 0;
      ExpectEachNameWhole(Snapshot(dir), names, older, newer, now_older, now_newer, SameButForTheTime);
      if (now_newer > 0 && now_older > 0) ++mixed;
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
      const auto after = Snapshot(dir);
      std::set<std::string> after_names;
      for (const auto& [name, bytes] : after) after_names.insert(name);
      EXPECT_EQ(after_names, names);
      for (const char* ext : {".tokens", ".types", ".stats", ".markup"})
        EXPECT_TRUE(SameButForTheTime(after.at(std::string("kjv") + ext), newer.at(std::string("kjv") + ext)))
            << ext;
      if (HasFailure()) break;
    }
    EXPECT_GT(mixed, 0);
    e.lib.Close();
  });
}

// The two-word clusters of the index `base` (its name without extension)
// through the export, saved as `out` (a file there before goes first, a
// link stays); none when the export refuses (and then nothing is saved).
std::optional<std::vector<Row>> ClustersOf(Engine& e, const fs::path& base, const fs::path& out) {
  if (!fs::is_symlink(out)) fs::remove(out);
  const std::u16string index = platform::FromUtf8(base.string() + ".tokens");
  if (e.compute_clusters(2, index.c_str(), platform::FromUtf8(out.string()).c_str()) != -1) {
    EXPECT_FALSE(fs::exists(out));
    return std::nullopt;
  }
  return e.Rows(false);
}

constexpr const char* kIndexExtensions[] = {".tokens", ".types", ".stats", ".markup"};

// An index run over an index and its backup, killed just before each
// change of a name in it; then the clusters of the index's name, and of
// its backup under names of its own. A move the kill cut short is finished
// when the index is opened, so the clusters are always those of one build:
// of the index before the run with the backup before it, or of the new
// index with the one before it as the backup. No older file is left aside.
TEST_F(WordlistExportsTest, ClustersAfterAKilledIndexRunAreThoseOfOneBuild) {
  InHost("wlx_killclusters", [&](Engine& e) {
    const fs::path root = fs::path(folder_.path()) / "killclusters";
    const fs::path dir = root / "index", backup = root / "backup", out = root / "clusters.lst";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    // Three builds, each the backup of the next.
    const std::vector<std::vector<std::string>> builds = {paths_, OtherTexts(),
                                                          TextsWith("third_texts", "Wombats zigzag.\n")};
    std::vector<std::vector<Row>> lists;
    for (const auto& texts : builds) {
      Choose(e, texts);
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
      const auto rows = ClustersOf(e, dir / "kjv", out);
      ASSERT_TRUE(rows);
      lists.push_back(*rows);
    }
    ASSERT_NE(lists[0], lists[1]);
    ASSERT_NE(lists[1], lists[2]);
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (size_t b = 0; b < 2; ++b) {
      Choose(e, builds[b]);
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
    }
    const auto older = Snapshot(dir);
    ASSERT_EQ(older.size(), 8u);
    Choose(e, builds[2]);
    const auto run = [&] { e.compute_index(index.c_str()); };
    const int64_t changes = NameChangesOf(run);
    int finished = 0;
    for (int64_t n = 1; n <= changes; ++n) {
      SCOPED_TRACE("killed before name change " + std::to_string(n) + " of " + std::to_string(changes));
      Restore(dir, older);
      ASSERT_TRUE(KilledAtNameChange(n, run));
      bool aside = false;
      for (const auto& f : fs::directory_iterator(dir)) {
        cv_test::TLeftover left;
        aside = aside || (cv_test::IsLeftover(f.path().filename().string(), &left) &&
                          left.tag == cv::THiddenTag::kOld);
      }
      const auto named = ClustersOf(e, dir / "kjv", out);
      ASSERT_TRUE(named);
      const bool newer = *named == lists[2];
      EXPECT_TRUE(newer || *named == lists[1]);
      finished += aside && newer;
      fs::remove_all(backup);
      fs::create_directories(backup);
      for (const char* ext : kIndexExtensions)
        fs::copy_file(dir / (std::string("kjv") + ext + ".bak"), backup / (std::string("kjv") + ext));
      const auto backed = ClustersOf(e, backup / "kjv", out);
      ASSERT_TRUE(backed);
      EXPECT_TRUE(*backed == lists[newer ? 1 : 0]) << "the backup is not the build before the index";
      for (const auto& f : fs::directory_iterator(dir)) {
        cv_test::TLeftover left;
        EXPECT_FALSE(cv_test::IsLeftover(f.path().filename().string(), &left) &&
                     left.tag == cv::THiddenTag::kOld)
            << f.path().filename() << " is left aside";
      }
      if (HasFailure()) break;
    }
    // Kills fell in the move, which the clusters' opening finished.
    EXPECT_GT(finished, 0);
    e.lib.Close();
  });
}

// Indexes whose files come from two builds, mixed by hand: clusters and the
// moving window refuse every mixture of token, type and statistics files
// (the markup files of the two builds are the same bytes) and save nothing;
// the files of one build are opened.
TEST_F(WordlistExportsTest, AnIndexOfFilesOfTwoBuildsIsRefused) {
  InHost("wlx_mixedindex", [&](Engine& e) {
    const fs::path root = fs::path(folder_.path()) / "mixedindex";
    const std::vector<std::vector<std::string>> builds = {OtherTexts(),
                                                          TextsWith("third_texts", "Wombats zigzag.\n")};
    for (size_t b = 0; b < 2; ++b) {
      fs::create_directories(root / std::to_string(b));
      Choose(e, builds[b]);
      ASSERT_EQ(
          e.compute_index(platform::FromUtf8((root / std::to_string(b) / "kjv.tokens").string()).c_str()),
          -1);
    }
    ASSERT_EQ(ReadAll(root / "0" / "kjv.markup"), ReadAll(root / "1" / "kjv.markup"));
    keelbox::TMovingWindowSettings mws{};
    GetMovingWindowSettings(&mws);
    const int32_t window = 200, runs = 2;
    std::memcpy(mws.bytes + 0, &window, 4);
    std::memcpy(mws.bytes + 16, &runs, 4);
    ASSERT_TRUE(SetMovingWindowSettings(&mws));
    // Bit k: the k-th file (tokens, types, statistics) of the second build.
    for (int mix = 0; mix < 8; ++mix) {
      SCOPED_TRACE("mixture " + std::to_string(mix));
      const fs::path dir = root / ("mix" + std::to_string(mix));
      fs::create_directories(dir);
      for (int k = 0; k < 4; ++k)
        fs::copy_file(root / std::to_string(k < 3 && (mix >> k & 1) ? 1 : 0) /
                          (std::string("kjv") + kIndexExtensions[k]),
                      dir / (std::string("m") + kIndexExtensions[k]));
      const bool one_build = mix == 0 || mix == 7;
      EXPECT_EQ(ClustersOf(e, dir / "m", root / "clusters.lst").has_value(), one_build);
      EXPECT_EQ(e.moving_window(platform::FromUtf8((dir / "m.tokens").string()).c_str()), one_build ? -1 : 0);
      EXPECT_EQ(fs::exists(dir / "m_moving_window.txt"), one_build);
    }
    e.lib.Close();
  });
}

// A cluster list saved through a symbolic link whose file's folder is
// missing is refused, as every save refuses it: nothing is made.
TEST_F(WordlistExportsTest, AClustersSaveThroughADanglingLinkIsRefused) {
  InHost("wlx_danglingclusters", [&](Engine& e) {
    const fs::path root = fs::path(folder_.path()) / "danglingclusters";
    fs::create_directories(root / "links");
    ASSERT_EQ(e.compute_index(platform::FromUtf8((root / "kjv.tokens").string()).c_str()), -1);
    fs::create_symlink("../missing/made.lst", root / "links" / "clusters.lst");
    const auto before = Snapshot(root);
    EXPECT_FALSE(ClustersOf(e, root / "kjv", root / "links" / "clusters.lst").has_value());
    EXPECT_EQ(Differences(before, Snapshot(root)), "");
    EXPECT_FALSE(fs::exists(root / "missing"));
    // Through a link whose file's folder is there, the list is saved.
    fs::create_directories(root / "missing");
    EXPECT_TRUE(ClustersOf(e, root / "kjv", root / "links" / "clusters.lst").has_value());
    EXPECT_TRUE(fs::is_regular_file(root / "missing" / "made.lst"));
    e.lib.Close();
  });
}

// One list per text over other texts, into a folder whose lists came from
// the first texts and whose first list's name is free: every failing
// write, flush, rename (the second move's among them) or link and a disk
// filling up answers false and leaves the folder exactly as it was, each
// name on its own inode; a run that meets no failure puts every new list in
// place. Where the file system refuses hard links, the older lists are
// copied aside instead: a run puts every list in place, and a failed move
// puts the older lists back.
TEST_F(WordlistExportsTest, AFailedListPerTextRunLeavesTheFolderExactlyAsItWas) {
  InHost("wlx_faileach", [&](Engine& e) {
    const fs::path out = fs::path(folder_.path()) / "fail_each";
    const std::u16string out16 = platform::FromUtf8(out.string());
    ASSERT_EQ(e.compute(1, 0, out16.c_str()), -1);
    std::ofstream(out / "own.txt") << "the user's own file";
    const std::string first = platform::ToUtf8(e.file_at(0)) == paths_[2] ? "three.txt" : "gen.txt";
    fs::remove(out / first);
    const auto older = Snapshot(out);
    ASSERT_EQ(older.size(), 3u);
    Choose(e, OtherTexts());
    const auto run = [&] { return e.compute(1, 0, out16.c_str()); };
    ASSERT_EQ(run(), -1);
    const auto newer = Snapshot(out);
    ASSERT_EQ(newer.size(), 4u);
    Restore(out, older);
    auto inodes = cv_test::Inodes(out);
    int64_t total = 0;
    for (const auto& [name, bytes] : newer) total += static_cast<int64_t>(bytes.size());
    std::vector<int64_t> steps;
    for (int64_t room = 0; room < total; room += std::max<int64_t>(1, total / 17)) steps.push_back(room);
    // The chosen texts handed over to the shell are written before the
    // lists move in; a failure there is no failure of the run, which then
    // puts every new list in place.
    const auto whole_new_or_as_it_was = [&](int32_t answer, const std::string& how) {
      if (answer != 0) {
        EXPECT_EQ(Differences(newer, Snapshot(out)), "") << how;
        Restore(out, older);
        inodes = cv_test::Inodes(out);
        return false;
      }
      EXPECT_EQ(Differences(older, Snapshot(out)), "") << how;
      EXPECT_EQ(Differences(inodes, cv_test::Inodes(out)), "") << how;
      return true;
    };
    int64_t renames = 0;
    ForEachFailure(
        run,
        [&](int32_t answer, const std::string& how) {
          if (whole_new_or_as_it_was(answer, how) && how.rfind("rename", 0) == 0) ++renames;
        },
        steps, [&] { whole_new_or_as_it_was(-1, "no failure"); });
    // The save of each list under its hidden name and each move failed.
    EXPECT_GE(renames, 6);

    // No hard links: the older lists are copied aside.
    struct NoHardLinks : platform::FaultyEnv {
      int Link(const char*, const char*) override {
        errno = EPERM;
        return -1;
      }
    };
    {
      NoHardLinks env;
      platform::InstalledEnv installed(env);
      EXPECT_EQ(run(), -1);
    }
    EXPECT_EQ(Differences(newer, Snapshot(out)), "");
    int failed_moves = 0;
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE("no hard links, rename " + std::to_string(n) + " fails");
      Restore(out, older);
      NoHardLinks env;
      env.fail_rename_at = n;
      env.keep_failing = false;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = run();
      }
      if (env.failures == 0) break;
      if (answer != 0) {
        EXPECT_EQ(Differences(newer, Snapshot(out)), "");
      } else {
        EXPECT_EQ(Differences(older, Snapshot(out)), "");
        ++failed_moves;
      }
    }
    EXPECT_GE(failed_moves, 5);
    e.lib.Close();
  });
}

// An index whose names are symbolic links is made through them, as every
// save is: the files the links name become the new index and keep the
// older one as their backup beside them, and the links stay links. A
// dangling link names where its file goes; links that loop make the run
// fail and change nothing.
TEST_F(WordlistExportsTest, AnIndexIsMadeThroughSymbolicLinksAtItsNames) {
  InHost("wlx_linkindex", [&](Engine& e) {
    const fs::path data = fs::path(folder_.path()) / "linkindex" / "data";
    const fs::path links = fs::path(folder_.path()) / "linkindex" / "links";
    fs::create_directories(data);
    fs::create_directories(links);
    ASSERT_EQ(e.compute_index(platform::FromUtf8((data / "kjv.tokens").string()).c_str()), -1);
    const auto older = Snapshot(data);
    ASSERT_EQ(older.size(), 4u);
    const char* extensions[] = {".tokens", ".types", ".stats", ".markup"};
    for (const char* ext : extensions)
      fs::create_symlink(fs::path("../data") / (std::string("kjv") + ext),
                         links / (std::string("ours") + ext));
    const std::vector<std::string> others = OtherTexts();
    Choose(e, others);
    Counts counts;
    for (size_t t = 0; t < others.size(); ++t) CountInto(counts, ReadAll(others[t]), static_cast<int>(t));
    int64_t running = 0;
    for (const auto& [w, x] : counts) running += x.freq;
    auto expect_index = [&](const fs::path& base) {
      index_test::ParsedIndex parsed;
      ASSERT_TRUE(parsed.Parse(base.string(), true, 1252) || parsed.Parse(base.string(), false, 1252))
          << base;
      EXPECT_EQ(parsed.token_count, running) << base;
    };

    ASSERT_EQ(e.compute_index(platform::FromUtf8((links / "ours.tokens").string()).c_str()), -1);
    for (const char* ext : extensions) {
      EXPECT_TRUE(fs::is_symlink(links / (std::string("ours") + ext))) << ext;
      EXPECT_EQ(ReadAll(data / (std::string("kjv") + ext + ".bak")), older.at(std::string("kjv") + ext))
          << ext;
    }
    EXPECT_EQ(Snapshot(links).size(), 4u);
    EXPECT_EQ(Snapshot(data).size(), 8u);
    expect_index(links / "ours");
    expect_index(data / "kjv");

    // A dangling link: its file is made where it points, the other names
    // beside the link.
    const fs::path fresh = fs::path(folder_.path()) / "linkindex" / "fresh";
    const fs::path dangling = fs::path(folder_.path()) / "linkindex" / "dangling";
    fs::create_directories(fresh);
    fs::create_directories(dangling);
    fs::create_symlink("../fresh/made.tokens", dangling / "new.tokens");
    ASSERT_EQ(e.compute_index(platform::FromUtf8((dangling / "new.tokens").string()).c_str()), -1);
    EXPECT_TRUE(fs::is_symlink(dangling / "new.tokens"));
    EXPECT_EQ(Snapshot(fresh).size(), 1u);
    EXPECT_EQ(Snapshot(dangling).size(), 4u);
    expect_index(dangling / "new");

    // Links that loop.
    const fs::path loop = fs::path(folder_.path()) / "linkindex" / "loop";
    fs::create_directories(loop);
    fs::create_symlink("b.tokens", loop / "a.tokens");
    fs::create_symlink("a.tokens", loop / "b.tokens");
    const auto loop_before = cv_test::Inodes(loop);
    EXPECT_EQ(e.compute_index(platform::FromUtf8((loop / "a.tokens").string()).c_str()), 0);
    EXPECT_EQ(Differences(loop_before, cv_test::Inodes(loop)), "");
    e.lib.Close();
  });
}

// The moving window of an index through the export: one planned run saves
// nothing, names no file and answers true; with two runs a write or a
// rename that fails in either file answers false and names none, and a
// save that meets no failure names the report.
TEST_F(WordlistExportsTest, AMovingWindowNamesOnlyFilesItWrote) {
  InHost("wlx_mwsave", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "mwsave";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const fs::path report = dir / "kjv_moving_window.txt", plot = dir / "kjv_moving_window.plotdata";
    auto set_runs = [](int32_t window, int32_t runs) {
      keelbox::TMovingWindowSettings mws{};
      GetMovingWindowSettings(&mws);
      std::memcpy(mws.bytes + 0, &window, 4);
      std::memcpy(mws.bytes + 16, &runs, 4);
      ASSERT_TRUE(SetMovingWindowSettings(&mws));
    };
    set_runs(200, 1);
    EXPECT_EQ(e.moving_window(index.c_str()), -1);
    EXPECT_EQ(std::u16string(e.moving_window_name()), u"");
    EXPECT_FALSE(fs::exists(report));
    EXPECT_FALSE(fs::exists(plot));

    set_runs(200, 2);
    struct Case {
      const char* what;
      std::atomic<int64_t> platform::FaultyEnv::*at;
      int64_t n;
    };
    const Case cases[] = {{"plot write", &platform::FaultyEnv::fail_write_at, 1},
                          {"report write", &platform::FaultyEnv::fail_write_at, 2},
                          {"plot rename", &platform::FaultyEnv::fail_rename_at, 1},
                          {"report rename", &platform::FaultyEnv::fail_rename_at, 2}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      platform::FaultyEnv env;
      (env.*c.at) = c.n;
      env.keep_failing = false;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = e.moving_window(index.c_str());
      }
      EXPECT_EQ(env.failures, 1);
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(std::u16string(e.moving_window_name()), u"");
      EXPECT_FALSE(fs::exists(report));
      fs::remove(plot);
    }
    EXPECT_EQ(e.moving_window(index.c_str()), -1);
    EXPECT_EQ(platform::ToUtf8(e.moving_window_name()), report.string());
    EXPECT_TRUE(fs::exists(report));
    EXPECT_TRUE(fs::exists(plot));
    e.lib.Close();
  });
}

// An index under a name as long as a file name may be: its hidden build
// names take the hashed short form, so it is made as a shorter one is, and
// nothing hidden stays beside it but its (empty) lock file.
TEST_F(WordlistExportsTest, AnIndexOfTheLongestNamesIsMade) {
  InHost("wlx_longindex", [&](Engine& e) {
    // Names of up to 248 characters, so that "<name>.markup" fits in a file
    // name; from 241 on, ".<name>.cvnew~.markup" does not.
    for (const size_t length : {200, 240, 241, 242, 248}) {
      SCOPED_TRACE(length);
      const fs::path dir = fs::path(folder_.path()) / ("longindex" + std::to_string(length));
      fs::create_directories(dir);
      const std::string name(length, 'k');
      const std::u16string index = platform::FromUtf8((dir / (name + ".tokens")).string());
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
      std::vector<std::string> names;
      for (const auto& f : fs::directory_iterator(dir))
        if (!cv_test::IsALockFile(f.path())) names.push_back(f.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{name + ".markup", name + ".stats", name + ".tokens",
                                                 name + ".types"}));
      index_test::ParsedIndex parsed;
      ASSERT_TRUE(parsed.Parse((dir / name).string(), true, 1252) ||
                  parsed.Parse((dir / name).string(), false, 1252));
      int64_t running = 0;
      for (const auto& [w, x] : all_) running += x.freq;
      EXPECT_EQ(parsed.token_count, running);
    }
    e.lib.Close();
  });
}

// An index made over an older one: every failing write, flush or rename and
// a disk filling up keep the older index and its backup as they were, leave
// no new file, and the export answers false; a run that meets no failure
// puts the new index in place with the older one as the backup.
TEST_F(WordlistExportsTest, AFailedIndexRunKeepsTheOlderIndexWhole) {
  InHost("wlx_failindex", [&](Engine& e) {
    const fs::path dir = fs::path(folder_.path()) / "failindex";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "kjv.tokens").string());
    // An older index and a backup of one, both good.
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    auto before = Snapshot(dir);
    ASSERT_EQ(before.size(), 8u);
    int64_t total = 0;
    for (const auto& [n, bytes] : before)
      if (n.find(".bak") == std::string::npos) total += static_cast<int64_t>(bytes.size());
    std::vector<int64_t> steps;
    for (int64_t room = 0; room < total; room += std::max<int64_t>(1, total / 29)) steps.push_back(room);
    // The files themselves, not only their bytes: a run of the same texts
    // builds the same bytes, so only the file behind each name shows one
    // renamed over the user's.
    auto files_before = cv_test::StateOf(dir);
    ForEachFailure([&] { return e.compute_index(index.c_str()); },
                   [&](int32_t answer, const std::string& how) {
                     if (answer == -1 && how.rfind("rename", 0) == 0) {
                       // A rename failing once the new index was wholly in
                       // place (making the backup): the index reads.
                       index_test::ParsedIndex parsed;
                       EXPECT_TRUE(parsed.Parse((dir / "kjv").string(), true, 1252) ||
                                   parsed.Parse((dir / "kjv").string(), false, 1252))
                           << how;
                       before = Snapshot(dir);
                       files_before = cv_test::StateOf(dir);
                       return;
                     }
                     EXPECT_EQ(answer, 0) << how;
                     EXPECT_EQ(Differences(before, Snapshot(dir)), "") << how;
                     EXPECT_EQ(cv_test::Changes(files_before, cv_test::StateOf(dir)), "") << how;
                   },
                   steps,
                   [&] {
                     before = Snapshot(dir);
                     files_before = cv_test::StateOf(dir);
                   });
    // What a killed run leaves under the build name goes with the next run;
    // the index before it becomes the backup.
    std::ofstream(dir / ".kjv.cvnew~.tokens") << "cut";
    std::ofstream(dir / ".kjv.cvnew~.types") << "";
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const auto after = Snapshot(dir);
    ASSERT_EQ(after.size(), 8u);
    for (const char* ext : {".tokens", ".types", ".stats", ".markup"})
      EXPECT_EQ(after.at(std::string("kjv") + ext + ".bak"), before.at(std::string("kjv") + ext)) << ext;
    index_test::ParsedIndex parsed;
    EXPECT_TRUE(parsed.Parse((dir / "kjv").string(), true, 1252) ||
                parsed.Parse((dir / "kjv").string(), false, 1252));
    // Files under the index's name that do not read never replace a backup
    // that does.
    std::ofstream(dir / "kjv.tokens", std::ios::trunc) << "";
    std::ofstream(dir / "kjv.types", std::ios::trunc) << "cut";
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    for (const char* ext : {".tokens", ".types"})
      EXPECT_EQ(ReadAll(dir / (std::string("kjv") + ext + ".bak")),
                after.at(std::string("kjv") + ext + ".bak"))
          << ext;
    e.lib.Close();
  });
}

// 120,000 words of 3,000 kinds, most of them a few frequent ones: enough
// that an index writes its token records out in several batches.
std::string SpillingIndexText(uint64_t seed) {
  std::string text;
  uint64_t x = seed;
  for (int i = 0; i < 120000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    uint64_t rank = x % 3 != 0 ? (x >> 8) % 20 : (x >> 8) % 3000;
    text += 'q';
    do text += static_cast<char>('a' + rank % 26);
    while ((rank /= 26) > 0);
    text += i % 12 == 11 ? ".\n" : " ";
  }
  return text;
}

// An index of a text long enough that its token records are written out in
// several batches while the text is read: a disk filling during any batch
// keeps the older index and its backup as they were, leaves no new file, and
// the export answers false.
TEST_F(WordlistExportsTest, ADiskFillingWhileTokensAreWrittenKeepsTheOlderIndexWhole) {
  const std::string text = SpillingIndexText(0x2545F4914F6CDD1Dull);
  const std::string corpus = folder_.Write("big/words.txt", text);
  InHost("wlx_spillfull", {.choose = false}, [&](Engine& e) {
    ASSERT_EQ(e.add_file(platform::FromUtf8(corpus).c_str()), -1);
    const fs::path dir = fs::path(folder_.path()) / "spillfull";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "words.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    const auto before = Snapshot(dir);
    ASSERT_EQ(before.size(), 8u);
    // 61 bytes of head before the records; the rest of the files after them.
    const int64_t records = static_cast<int64_t>(before.at("words.tokens").size()) - 61 - 3352;
    ASSERT_EQ(records, 120000 * 16);
    for (const int64_t room : {int64_t{100000}, records / 3, records - 1000}) {
      platform::FaultyEnv env;
      env.disk_bytes = room;
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = e.compute_index(index.c_str());
      }
      EXPECT_GT(env.failures, 0) << room;
      EXPECT_EQ(answer, 0) << room;
      EXPECT_EQ(cv_test::Differences(before, Snapshot(dir)), "") << room;
    }
    e.lib.Close();
  });
}

// Fails one write, the `fail_at`-th, among the writes to the token file of
// an index being built (its hidden build name), and lets every other write
// through; counts those writes.
class OneTokenWriteFails : public platform::Env {
 public:
  explicit OneTokenWriteFails(int64_t fail_at) : fail_at_(fail_at) {}
  int Open(const char* path, int flags, unsigned mode) override {
    const int fd = Env::Open(path, flags, mode);
    cv_test::TLeftover built;
    if (fd >= 0 && path && cv_test::IsLeftover(std::filesystem::path(path).filename().string(), &built) &&
        built.tag == cv::THiddenTag::kNew && built.name.ends_with(".tokens")) {
      const std::lock_guard<std::mutex> lock(mutex_);
      tokens_fds_.insert(fd);
    }
    return fd;
  }
  int Close(int fd) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      tokens_fds_.erase(fd);
    }
    return Env::Close(fd);
  }
  int64_t WriteAt(int fd, const void* data, size_t size, int64_t offset) override {
    if (Fails(fd)) return -1;
    return Env::WriteAt(fd, data, size, offset);
  }
  int64_t Write(int fd, const void* data, size_t size) override {
    if (Fails(fd)) return -1;
    return Env::Write(fd, data, size);
  }
  int64_t token_writes = 0, failures = 0;

 private:
  bool Fails(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!tokens_fds_.count(fd)) return false;
    if (++token_writes != fail_at_) return false;
    ++failures;
    errno = EIO;
    return true;
  }
  const int64_t fail_at_;
  std::mutex mutex_;
  std::set<int> tokens_fds_;
};

// An index of 120,000 words, whose token records are written out in several
// batches while the text is read and linked batch by batch at the end: one
// token write that fails anywhere in the middle of the build, the writes
// after it going through, fails the run; the export answers false and the
// older index and its backup are as they were.
TEST_F(WordlistExportsTest, OneFailedTokenWriteInALargeBuildFailsTheRun) {
  const std::string text = SpillingIndexText(0x9E3779B97F4A7C15ull);
  const std::string corpus = folder_.Write("onewrite/words.txt", text);
  InHost("wlx_onewrite", {.choose = false}, [&](Engine& e) {
    ASSERT_EQ(e.add_file(platform::FromUtf8(corpus).c_str()), -1);
    const fs::path dir = fs::path(folder_.path()) / "onewrite_index";
    fs::create_directories(dir);
    const std::u16string index = platform::FromUtf8((dir / "words.tokens").string());
    ASSERT_EQ(e.compute_index(index.c_str()), -1);
    // A whole build, counting its token writes.
    int64_t writes = 0;
    {
      OneTokenWriteFails counting(0);
      platform::InstalledEnv installed(counting);
      ASSERT_EQ(e.compute_index(index.c_str()), -1);
      writes = counting.token_writes;
    }
    ASSERT_GE(writes, 4) << "the records were not written out in batches";
    const auto before = Snapshot(dir);
    ASSERT_EQ(before.size(), 8u);
    for (const int64_t n : {writes / 4, writes / 2, writes * 3 / 4}) {
      SCOPED_TRACE("token write " + std::to_string(n) + " of " + std::to_string(writes));
      OneTokenWriteFails env(std::max<int64_t>(n, 1));
      int32_t answer;
      {
        platform::InstalledEnv installed(env);
        answer = e.compute_index(index.c_str());
      }
      EXPECT_EQ(env.failures, 1);
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(cv_test::Differences(before, Snapshot(dir)), "");
    }
    e.lib.Close();
  });
}

// One list per text saved in the texts' own folder never writes over a
// chosen text, whatever their names: every text is byte-identical after the
// run, and each list is its own text's.
TEST_F(WordlistExportsTest, OneListPerTextNeverWritesOverAChosenText) {
  struct Case {
    std::vector<std::string> names;
    int32_t format;
  };
  const Case cases[] = {
      {{"c.htm", "c.txt"}, 0},
      {{"a.txt", "b.txt"}, 0},
      {{"a.lst", "a.txt"}, 4},
      {{"x.xml", "x.txt", "x_2.xml"}, 1},
  };
  int case_number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + " format " + std::to_string(c.format));
    const fs::path dir = fs::path(folder_.path()) / ("own" + std::to_string(case_number++));
    fs::create_directories(dir);
    std::map<std::string, std::string> texts;
    std::vector<Counts> own;
    for (size_t i = 0; i < c.names.size(); ++i) {
      texts[c.names[i]] = texts_[i % texts_.size()];
      std::ofstream(dir / c.names[i], std::ios::binary) << texts[c.names[i]];
    }
    InHost("wlx_own", {.choose = false}, [&](Engine& e) {
      for (const auto& [name, text] : texts)
        ASSERT_EQ(e.add_file(platform::FromUtf8((dir / name).string()).c_str()), -1) << name;
      EXPECT_EQ(e.compute(1, c.format, platform::FromUtf8(dir.string()).c_str()), -1);
      e.lib.Close();
    });
    const auto files = Snapshot(dir);
    for (const auto& [name, text] : texts) EXPECT_EQ(files.at(name), text) << name << " was written over";
    EXPECT_EQ(files.size(), 2 * texts.size());
    if (c.format == 0) {
      // Each list is one text's count, and no two lists are the same text's.
      std::set<size_t> matched;
      for (const auto& [name, bytes] : files) {
        if (texts.count(name)) continue;
        const auto rows = RowsOfText(dir / name);
        for (size_t t = 0; t < texts_.size(); ++t) {
          Counts counts;
          CountInto(counts, texts_[t], 0);
          if (rows.size() == counts.size()) matched.insert(t);
        }
      }
      EXPECT_EQ(matched.size(), texts.size());
    }
  }
}

// A list's name that is a symbolic link or a second hard link to a chosen
// text is saved through as every save is, so it is never used: the list
// takes the next free name, and the text stays as it was.
TEST_F(WordlistExportsTest, OneListPerTextNeverWritesThroughALinkIntoAChosenText) {
  const fs::path dir = fs::path(folder_.path()) / "linked_texts";
  fs::create_directories(dir / "out");
  std::ofstream(dir / "a.txt", std::ios::binary) << texts_[0];
  std::ofstream(dir / "b.txt", std::ios::binary) << texts_[1];
  fs::create_symlink("../a.txt", dir / "out" / "a.txt");
  fs::create_hard_link(dir / "b.txt", dir / "out" / "b.txt");
  InHost("wlx_linkedtexts", {.choose = false}, [&](Engine& e) {
    for (const char* name : {"a.txt", "b.txt"})
      ASSERT_EQ(e.add_file(platform::FromUtf8((dir / name).string()).c_str()), -1) << name;
    EXPECT_EQ(e.compute(1, 0, platform::FromUtf8((dir / "out").string()).c_str()), -1);
    e.lib.Close();
  });
  EXPECT_EQ(ReadAll(dir / "a.txt"), texts_[0]);
  EXPECT_EQ(ReadAll(dir / "b.txt"), texts_[1]);
  EXPECT_TRUE(fs::is_symlink(dir / "out" / "a.txt"));
  Counts a, b;
  CountInto(a, texts_[0], 0);
  CountInto(b, texts_[1], 0);
  ExpectRowsEqual(RowsOfText(dir / "out" / "a_2.txt"), a);
  ExpectRowsEqual(RowsOfText(dir / "out" / "b_2.txt"), b);
}

// With the parameter true, index runs; else list runs.
class WordlistOutOfMemoryTest : public WordlistExportsTest, public ::testing::WithParamInterface<bool> {};

// A run that runs out of memory at any allocation (from the n-th of the
// larger ones on: eight of the first 24 drawn each run, then every sixth
// part further until a run meets none) ends false, frees its list so that
// nothing half-made can be saved, and leaves the older index whole; an index
// of many distinct words makes its hash table grow several times on the way.
TEST_P(WordlistOutOfMemoryTest, RunsThatRunOutOfMemoryEndFalseAndSaveNothing) {
  const bool make_index = GetParam();
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  std::string many;
  for (int i = 0; i < 3000; ++i) {
    std::string w = "q";
    for (int v = i; v > 0; v /= 26) w += static_cast<char>('a' + v % 26);
    many += w + (i % 12 == 11 ? ".\n" : " ");
  }
  const std::string text_path = folder_.Write("many/many.txt", many);
  const fs::path dir = fs::path(folder_.path()) / "oom";
  fs::create_directories(dir);
  const fs::path done = fs::path(folder_.path()) / "oom_done";
  const std::u16string index = platform::FromUtf8((dir / "many.tokens").string());
  std::vector<int64_t> steps = drawn.Distinct(1, 24, 8);
  for (int64_t n = 24; n < 400; n += n / 6) steps.push_back(n);
  for (const int64_t n : steps) {
    if (fs::exists(done)) break;
    SCOPED_TRACE((make_index ? "index, allocation " : "list, allocation ") + std::to_string(n));
    InHost("wlx_oom", {.choose = false}, [&](Engine& e) {
      ASSERT_EQ(e.add_file(platform::FromUtf8(text_path).c_str()), -1);
      if (make_index && !fs::exists(dir / "many.types")) {
        ASSERT_EQ(e.compute_index(index.c_str()), -1);
      }
      ASSERT_EQ(e.compute(0, 0, u""), -1);
      const auto before = Snapshot(dir);
      int32_t answer;
      int64_t failed;
      {
        cv_test::FailingAllocations failing(n, 4096);
        answer = make_index ? e.compute_index(index.c_str()) : e.compute(0, 0, u"");
        failed = cv_test::FailingAllocations::Failed();
      }
      if (failed == 0) {
        std::ofstream(done) << "";
        EXPECT_EQ(answer, -1);
      } else {
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(e.RowIsZero(0));
        const fs::path saved = dir / "after.lst";
        EXPECT_EQ(e.save(platform::FromUtf8(saved.string()).c_str(), 4, nullptr), 0);
        EXPECT_EQ(Differences(before, Snapshot(dir)), "");
      }
      e.lib.Close();
    });
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(fs::exists(done)) << "every run met a failing allocation";
}

INSTANTIATE_TEST_SUITE_P(IndexAndList, WordlistOutOfMemoryTest, ::testing::Bool());

// Texts of many types, new ones in every text: the n-th word of the
// vocabulary, four letters of its number then up to five more, or, for one
// word in four, a long shared start and then its number's letters (words
// alike in their first eight letters). Each text brings 5,000 new words,
// once each, among 3,000 drawn from the words before and a few frequent
// ones; a line holds ten words.
std::vector<std::vector<std::string>> ManyTypeTexts(size_t texts, std::mt19937& rng) {
  auto letters = [](size_t n, size_t width) {
    std::string s;
    for (size_t i = 0; i < width; ++i, n /= 26) s.insert(s.begin(), static_cast<char>('A' + n % 26));
    return s;
  };
  auto word = [&](size_t n) {
    if (n % 4 == 0) return "QUARTERMASTER" + letters(n, 4);
    std::string w = letters(n, 4);
    for (size_t k = 0, more = n * 2654435761u % 6; k < more; ++k)
      w += static_cast<char>('a' + (n * 7 + k) % 26);
    return w;
  };
  constexpr size_t kNew = 5000, kOld = 3000;
  std::vector<std::vector<std::string>> out;
  for (size_t t = 0; t < texts; ++t) {
    std::vector<std::string> words;
    for (size_t i = 0; i < kNew; ++i) words.push_back(word(t * kNew + i));
    for (size_t i = 0; i < kOld; ++i)
      words.push_back(i % 5 == 0 ? std::string(i % 10 == 0 ? "THE" : "of") : word(rng() % ((t + 1) * kNew)));
    std::shuffle(words.begin(), words.end(), rng);
    out.push_back(words);
  }
  return out;
}

// A word list stopped anywhere, in the texts or in its closing step, over
// texts of many types (so that the words' key order is kept while they are
// read, and brought up to date at the stop): it answers true with the rows
// of what it read, that is, of the first words of the texts as many as its
// rows count, as an independent count has them, in word order; the text
// file it saves holds those rows in that order.
TEST_F(WordlistExportsTest, AListStoppedAnywhereHoldsTheWordsItReadInWordOrder) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const std::vector<std::vector<std::string>> texts = ManyTypeTexts(3, drawn.gen());
  std::vector<std::string> paths;
  for (size_t t = 0; t < texts.size(); ++t) {
    std::string text;
    for (size_t i = 0; i < texts[t].size(); ++i) text += texts[t][i] + (i % 10 == 9 ? ".\n" : " ");
    paths.push_back(folder_.Write("many/text" + std::to_string(t) + ".txt", text));
  }
  // As many yields on any machine: a fast one reaches the host seldom.
  InHost("wlx_stopmany", {.choose = false, .every_yield = true}, [&](Engine& e) {
    Choose(e, paths);
    // The words in the order the run reads them.
    std::vector<std::pair<std::string, int>> read;
    for (int32_t i = 0; i < e.files(); ++i) {
      const size_t t = static_cast<size_t>(
          std::find(paths.begin(), paths.end(), platform::ToUtf8(e.file_at(i))) - paths.begin());
      ASSERT_LT(t, texts.size());
      for (const std::string& w : texts[t]) read.emplace_back(w, i);
    }
    StopAtYield::Install(e, 0);
    ASSERT_EQ(e.compute(0, 0, u""), -1);
    const int64_t all = StopAtYield::yields;
    ASSERT_GT(all, 20);
    std::vector<int64_t> points = {1, all - 1, all};
    for (const int64_t p : drawn.Distinct(2, all - 1, 4)) points.push_back(p);
    const fs::path saved = fs::path(folder_.path()) / "stopped_many";
    for (const int64_t n : points) {
      SCOPED_TRACE("stop at yield " + std::to_string(n) + " of " + std::to_string(all));
      StopAtYield::Install(e, n);
      ASSERT_EQ(e.compute(0, 0, u""), -1) << "a stopped run keeps what it counted";
      e.set_yield(nullptr, 0);
      const std::vector<Row> rows = e.Rows(false);
      // The text file holds the rows in their order (saved at one stop
      // drawn: a save of many rows takes a while).
      if (n == points.back()) {
        ASSERT_EQ(e.save(platform::FromUtf8(saved.string()).c_str(), 0, nullptr), -1);
        EXPECT_EQ(RowsOfText(saved.string() + ".txt"), rows);
      }
      for (size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1].word, rows[i].word) << "row " << i;
      int64_t tokens = 0;
      for (const Row& r : rows) tokens += r.freq;
      ASSERT_LE(tokens, static_cast<int64_t>(read.size()));
      Counts counts;
      for (int64_t i = 0; i < tokens; ++i)
        CountInto(counts, read[static_cast<size_t>(i)].first, read[static_cast<size_t>(i)].second);
      ExpectRowsEqual(rows, counts);
      if (::testing::Test::HasFailure()) break;
    }
    e.lib.Close();
  });
}

}  // namespace
