#include "engine/wordlists/index_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/cvm/stats_unit.h"
#include "engine/texts/buffer_processor.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/index_test_support.h"
#include "tests/support/scoped_log.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

using index_test::ParsedIndex;

const bool kRegistered = cv_test::RegisterSettingsBlock();

// Letters as this test takes them: Latin, Latin-1 and extended Latin, Greek
// and Cyrillic letters; everything else separates words.
bool IsTestLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x386 && c <= 0x3CE && c != 0x387) ||
         (c >= 0x400 && c <= 0x4FF);
}

// The independent tokenizer: each word, upper-cased unit by unit, with its byte offset in
// the file as stored (byte-order mark included).
struct RefToken {
  std::u16string word;
  int64_t byte;
};
std::vector<RefToken> Tokens(const std::u16string& text, uint32_t cp, size_t bom_bytes) {
  std::vector<RefToken> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!IsTestLetter(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsTestLetter(text[j])) ++j;
    std::string prefix;
    platform::Encode(text.substr(0, i), cp, prefix);
    std::u16string w = text.substr(i, j - i);
    for (char16_t& ch : w) ch = platform::ToUpperChar(ch);  // unit by unit: "ß" stays
    out.push_back({w, static_cast<int64_t>(bom_bytes + prefix.size())});
    i = j;
  }
  return out;
}

// A text from a vocabulary, words separated by blanks and punctuation.
std::u16string MakeText(const std::vector<std::u16string>& vocabulary, int words, uint32_t seed) {
  std::mt19937 gen(seed);
  std::u16string t;
  const char16_t* seps[] = {u" ", u" ", u" ", u", ", u". ", u";\r\n", u" (", u") "};
  for (int i = 0; i < words; ++i) {
    // A skewed choice, so that some words repeat a lot and some once.
    const size_t k = std::min(vocabulary.size() - 1, static_cast<size_t>(gen() % vocabulary.size()) *
                                                         static_cast<size_t>(gen() % 4) / 3);
    t += vocabulary[k];
    t += seps[gen() % 8];
  }
  return t;
}

const std::vector<std::u16string> kLatin = {u"the",
                                            u"and",
                                            u"of",
                                            u"light",
                                            u"darkness",
                                            u"waters",
                                            u"face",
                                            u"spirit",
                                            u"earth",
                                            u"heaven",
                                            u"void",
                                            u"form",
                                            u"deep",
                                            u"moved",
                                            u"said",
                                            u"good",
                                            u"divided",
                                            u"day",
                                            u"night",
                                            u"\u00E9t\u00E9",
                                            u"\u00E9cole",
                                            u"gr\u00FC\u00DFe",
                                            u"K\u00F6ln",
                                            u"\u00C4pfel",
                                            u"No\u00EBl",
                                            u"ma\u00EEtre",
                                            u"fran\u00E7ais",
                                            u"firmament",
                                            u"evening",
                                            u"morning"};
const std::vector<std::u16string> kCyrillicGreek = {u"\u0441\u043B\u043E\u0432\u043E",
                                                    u"\u0431\u044B\u043B\u043E",
                                                    u"\u0432",
                                                    u"\u043D\u0430\u0447\u0430\u043B\u0435",
                                                    u"\u0438",
                                                    u"\u0443",
                                                    u"\u0411\u043E\u0433\u0430",
                                                    u"\u03BB\u03CC\u03B3\u03BF\u03C2",
                                                    u"\u03BA\u03B1\u03B9",
                                                    u"\u03B8\u03B5\u03CC\u03BD",
                                                    u"\u03C0\u03C1\u03BF\u03C2",
                                                    u"the",
                                                    u"word"};

class IndexHandlerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/index_handler_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  static void TearDownTestSuite() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void SetUp() override {
    SetAllDefaults();
    SetConvertTextFileOptions(0);
    rt::set_current_tool_var(0);
    rt::set_global_panic_state(0);
    settings = TWordlistRunSettings::FromStore();
    settings.sttr_basis = 50;
    settings.min_length = 1;
    settings.max_length = 49;
  }

  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  struct Result {
    std::vector<TOne_text_stats_rec> stats;
    bool unicode = false;
    int32_t types = 0;
  };

  // Runs the texts through the pipeline, each token into the index (or, with
  // no index name, into the tree only).
  Result Run(const std::vector<std::string>& files, const std::string& index_base, TIndexFileOpeningMode mode,
             bool* loaded = nullptr) {
    Result res;
    TPlainBufferHolder holder;
    TTextTagHandler tags(0x0409, 1252);
    tags.LoadCurrentTextMarkers();
    TCVWordList list(nullptr);
    TCVStatsList stats(nullptr);
    std::unique_ptr<TIndexHandler> index;
    if (!index_base.empty()) {
      index = std::make_unique<TIndexHandler>(nullptr, &list, &stats,
                                              platform::FromUtf8(index_base + ".tokens"), mode);
      const bool ok = index->LoadedTheFiles().Or(false);
      if (loaded) *loaded = ok;
      if (!ok) return res;
    }
    TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
    tree.IndexHandler = index.get();
    for (size_t i = 0; i < files.size(); ++i) {
      const std::u16string path = platform::FromUtf8(files[i]);
      if (index) index->SetRunningWordsAtFileStart(tree.running_words);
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
      EXPECT_EQ(r, 1) << files[i];
      if (index) {
        EXPECT_TRUE(index->MakeLastEntryEOT());
      }
      TOne_text_stats_rec s = tree.ftemp_stats;
      FinishTextStatsDeviations(s);
      res.stats.push_back(s);
    }
    if (index) {
      EXPECT_TRUE(index->ProcessAfterWordHandling(static_cast<float>(files.size()), u"made by the test"));
      res.types = index->Types();
    }
    res.unicode = list.IsTextFormatUnicode();
    return res;
  }

  static inline std::string dir_;
  TWordlistRunSettings settings;
};

struct Expected {
  std::vector<int64_t> bytes;
  std::vector<int32_t> texts;
  std::vector<int32_t> token_indexes;
};

// Every type's chain visits exactly the reference tokenizer's positions, in
// UTF-8, UTF-16 (both byte orders) and an 8-bit page; with frequency, number
// of texts, first and last place, and the marker bit 31 at each text's end.
TEST_F(IndexHandlerTest, EveryChainVisitsThePositionsOfAnIndependentTokenizer) {
  struct Case {
    const char* name;
    const std::vector<std::u16string>* vocabulary;
    uint32_t cp;
    std::string bom;
  };
  const Case cases[] = {
      {"utf8", &kCyrillicGreek, platform::kCodePageUtf8, "\xEF\xBB\xBF"},
      {"utf8_plain", &kLatin, platform::kCodePageUtf8, ""},
      {"utf16le", &kCyrillicGreek, platform::kCodePageUtf16LE, "\xFF\xFE"},
      {"utf16be", &kLatin, platform::kCodePageUtf16BE, "\xFE\xFF"},
      {"cp1252", &kLatin, 1252, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> files;
    std::map<std::u16string, Expected> expected;
    int32_t token_index = 0;
    std::vector<int32_t> text_ends;
    for (int t = 0; t < 3; ++t) {
      const std::u16string text = MakeText(*c.vocabulary, t == 1 ? 40 : 900, 7u + static_cast<uint32_t>(t));
      std::string bytes;
      ASSERT_TRUE(platform::Encode(text, c.cp, bytes).ok);
      files.push_back(Path(std::string(c.name) + std::to_string(t) + ".txt"));
      ASSERT_TRUE(platform::WriteFileAtomically(files.back(), c.bom + bytes));
      for (const RefToken& r : Tokens(text, c.cp, c.bom.size())) {
        Expected& e = expected[r.word];
        e.bytes.push_back(r.byte);
        e.texts.push_back(t + 1);
        e.token_indexes.push_back(token_index++);
      }
      text_ends.push_back(token_index - 1);
    }
    const std::string base = Path(std::string(c.name) + "_index");
    const Result res = Run(files, base, kIndexCreate);
    ParsedIndex idx;
    ASSERT_TRUE(idx.Parse(base, res.unicode, 1252));
    ASSERT_EQ(idx.token_count, token_index);
    ASSERT_EQ(idx.type_count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(res.types, idx.type_count);
    std::set<uint32_t> numbers;
    for (const index_test::Type& y : idx.types) {
      SCOPED_TRACE(platform::ToUtf8(y.word));
      const auto it = expected.find(y.word);
      ASSERT_NE(it, expected.end());
      const Expected& e = it->second;
      numbers.insert(y.num);
      EXPECT_EQ(y.freq, static_cast<int32_t>(e.bytes.size()));
      EXPECT_EQ(y.n_texts, static_cast<int32_t>(std::set<int32_t>(e.texts.begin(), e.texts.end()).size()));
      EXPECT_EQ(y.first, e.token_indexes.front());
      EXPECT_EQ(y.last, e.token_indexes.back());
      std::vector<int64_t> bytes;
      std::vector<int32_t> texts;
      int32_t i = y.first;
      for (int guard = 0; i >= 0 && guard <= idx.token_count; ++guard) {
        ASSERT_LT(i, idx.token_count);
        const index_test::Token& tok = idx.tokens[static_cast<size_t>(i)];
        EXPECT_EQ(tok.type & 0x0FFFFFFF, y.num);
        bytes.push_back(tok.pos);
        texts.push_back(tok.text);
        i = tok.next;
      }
      EXPECT_EQ(bytes, e.bytes);
      EXPECT_EQ(texts, e.texts);
    }
    EXPECT_EQ(numbers.size(), expected.size());
    EXPECT_EQ(*numbers.rbegin(), static_cast<uint32_t>(expected.size() - 1));  // dense from 0
    for (int32_t i = 0; i < idx.token_count; ++i) {
      const bool end = std::find(text_ends.begin(), text_ends.end(), i) != text_ends.end();
      EXPECT_EQ((idx.tokens[static_cast<size_t>(i)].type & 0x80000000u) != 0, end) << i;
      if (end) {
        EXPECT_EQ(idx.tokens[static_cast<size_t>(i)].type & 0x70000000u, 0u) << i;
      }
    }
    EXPECT_EQ(idx.settings_marker, -1);
  }
}

// Punctuation and sentence ends after a word set its marker bits.
TEST_F(IndexHandlerTest, MarkerBitsFollowTheTokenFlags) {
  const std::string file = Path("markers.txt");
  ASSERT_TRUE(platform::WriteFileAtomically(file, std::string("alpha beta, gamma delta epsilon")));
  const std::string base = Path("markers_index");
  Run({file}, base, kIndexCreate);
  ParsedIndex idx;
  ASSERT_TRUE(idx.Parse(base, false, 1252));
  ASSERT_EQ(idx.token_count, 5);
  EXPECT_EQ(idx.tokens[0].type >> 28, 0u);
  EXPECT_EQ(idx.tokens[1].type >> 28, 1u);  // the comma ended it
  EXPECT_EQ(idx.tokens[4].type >> 28, 8u);  // the text's end, nothing else
}

// The index's STTR per text follows the text's own blocks: the same figures
// as the word-list run over the same text.
TEST_F(IndexHandlerTest, SttrOfAnIndexRunIsThatOfTheWordListRun) {
  std::vector<std::string> files;
  for (int t = 0; t < 2; ++t) {
    files.push_back(Path("sttr" + std::to_string(t) + ".txt"));
    std::string bytes;
    ASSERT_TRUE(platform::Encode(MakeText(kLatin, 700, 99u + static_cast<uint32_t>(t)), 1252, bytes).ok);
    ASSERT_TRUE(platform::WriteFileAtomically(files.back(), bytes));
  }
  const Result plain = Run(files, "", kIndexCreate);
  const Result indexed = Run(files, Path("sttr_index"), kIndexCreate);
  ASSERT_EQ(plain.stats.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_GE(plain.stats[t].sttr_count, 10);
    EXPECT_EQ(indexed.stats[t].sttr_count, plain.stats[t].sttr_count);
    EXPECT_FLOAT_EQ(indexed.stats[t].sttr_mean, plain.stats[t].sttr_mean);
    EXPECT_NEAR(indexed.stats[t].sttr_sd, plain.stats[t].sttr_sd, 1e-4);
  }
}

// Adding texts to an index gives the index of all texts made at once: text
// numbers, counts, chains and statistics go on from the old index.
TEST_F(IndexHandlerTest, AddingTextsContinuesTheIndex) {
  std::vector<std::string> files;
  for (int t = 0; t < 3; ++t) {
    files.push_back(Path("add" + std::to_string(t) + ".txt"));
    std::string bytes;
    ASSERT_TRUE(platform::Encode(MakeText(kLatin, 300, 500u + static_cast<uint32_t>(t)), 1252, bytes).ok);
    ASSERT_TRUE(platform::WriteFileAtomically(files.back(), bytes));
  }
  const std::string whole = Path("add_whole"), parts = Path("add_parts");
  Run(files, whole, kIndexCreate);
  Run({files[0], files[1]}, parts, kIndexCreate);

  // The same index with one type's frequency raised by 1: its frequencies no
  // longer add up to its tokens, and adding to it is refused, the files left
  // as they were.
  const std::string raised = Path("add_raised");
  for (const char* ext : {".tokens", ".types", ".stats", ".markup"}) {
    if (platform::FileExists(parts + ext)) {
      ASSERT_TRUE(platform::CopyFile(parts + ext, raised + ext, false));
    }
  }
  {
    ParsedIndex sound;
    ASSERT_TRUE(sound.Parse(parts, false, 1252));
    std::vector<uint8_t> types = sound.types_bytes;
    const size_t record = static_cast<size_t>(index_test::At<int32_t>(types, 61 + 4 * 3));
    const int32_t freq = index_test::At<int32_t>(types, record + 20) + 1;
    std::memcpy(types.data() + record + 20, &freq, 4);
    ASSERT_TRUE(platform::WriteFileAtomically(raised + ".types", types.data(), types.size()));
    bool refused = true;
    Run({files[2]}, raised, kIndexAddTo, &refused);
    EXPECT_FALSE(refused) << "an index whose frequencies do not add up was opened for adding";
    std::vector<uint8_t> after;
    ASSERT_TRUE(platform::ReadWholeFile(raised + ".types", after));
    EXPECT_EQ(after, types);
    ASSERT_TRUE(platform::ReadWholeFile(raised + ".tokens", after));
    EXPECT_EQ(after, sound.tokens_bytes);
  }

  bool loaded = false;
  Run({files[2]}, parts, kIndexAddTo, &loaded);
  ASSERT_TRUE(loaded);
  ParsedIndex a, b;
  ASSERT_TRUE(a.Parse(whole, false, 1252));
  ASSERT_TRUE(b.Parse(parts, false, 1252));
  ASSERT_EQ(a.token_count, b.token_count);
  ASSERT_EQ(a.type_count, b.type_count);
  for (int32_t i = 0; i < a.token_count; ++i) {
    const auto& x = a.tokens[static_cast<size_t>(i)];
    const auto& y = b.tokens[static_cast<size_t>(i)];
    ASSERT_EQ(std::tie(x.type, x.next, x.text, x.pos), std::tie(y.type, y.next, y.text, y.pos)) << i;
  }
  for (int32_t t = 0; t < a.type_count; ++t) {
    const auto& x = a.types[static_cast<size_t>(t)];
    const auto& y = b.types[static_cast<size_t>(t)];
    EXPECT_EQ(std::tie(x.word, x.first, x.last, x.num, x.freq, x.n_texts),
              std::tie(y.word, y.first, y.last, y.num, y.freq, y.n_texts))
        << t;
  }
}

// An index whose token file is of one build and type file of another is
// not opened, and the log says why; each build's own files open. Besides
// two unrelated texts: types of "a b a" over the tokens of "a b a b" (each
// type's first and latest token are of it, but the frequencies add up to
// three), and types of "a b b a" over them (four tokens counted and the
// first tokens of each type right, but the latest "a" is a "b").
TEST_F(IndexHandlerTest, FilesOfTwoBuildsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::u16string tokens_text, types_text;
  };
  const Case cases[] = {
      {"two texts", MakeText(kLatin, 300, 900u), MakeText(kLatin, 300, 901u)},
      {"the frequencies' sum", u"a b a b", u"a b a"},
      {"the latest token", u"a b a b", u"a b b a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> bases;
    for (const std::u16string* text : {&c.tokens_text, &c.types_text}) {
      const std::string name = "build" + std::to_string(bases.size());
      std::string bytes;
      ASSERT_TRUE(platform::Encode(*text, 1252, bytes).ok);
      ASSERT_TRUE(platform::WriteFileAtomically(Path(name + ".txt"), bytes));
      bases.push_back(Path(name));
      Run({Path(name + ".txt")}, bases.back(), kIndexCreate);
    }
    const std::string mixed = Path("mixed");
    for (const char* ext : {".tokens", ".types", ".stats", ".markup"}) {
      platform::DeleteFile(mixed + ext);
      ASSERT_TRUE(platform::CopyFile(bases[std::string(ext) == ".types" ? 1 : 0] + ext, mixed + ext, false));
    }
    for (const std::string& base : {bases[0], bases[1], mixed}) {
      SCOPED_TRACE(base);
      cv_test::ScopedLog log;
      TIndexHandler index(nullptr, nullptr, nullptr, platform::FromUtf8(base + ".tokens"), kIndexReadOnly);
      const bool opened = index.LoadedTheFiles().Or(false);
      EXPECT_EQ(opened, base != mixed);
      EXPECT_EQ(log.Text().find("index: the files of " + base + " are not of one build") != std::string::npos,
                !opened)
          << log.Text();
    }
  }
}

// An index opened and saved again (its statistics, notes and headings
// rewritten in place) is saved while its files are those opened; once a
// run of another process has put a new index under its name, it is not
// saved over that one: the new index stays as it was and the log says why.
TEST_F(IndexHandlerTest, AnOpenedIndexReplacedSinceIsNotSavedOver) {
  std::vector<std::string> bases;
  for (uint32_t b = 0; b < 2; ++b) {
    const std::string name = "build" + std::to_string(b);
    std::string bytes;
    ASSERT_TRUE(platform::Encode(MakeText(kLatin, 300, 700u + b), 1252, bytes).ok);
    ASSERT_TRUE(platform::WriteFileAtomically(Path(name + ".txt"), bytes));
    bases.push_back(Path(name));
    Run({Path(name + ".txt")}, bases.back(), kIndexCreate);
  }
  const std::string named = Path("named");
  const char* extensions[] = {".tokens", ".types", ".stats", ".markup"};
  for (const char* ext : extensions) ASSERT_TRUE(platform::CopyFile(bases[0] + ext, named + ext, false));
  TIndexHandler index(nullptr, nullptr, nullptr, platform::FromUtf8(named + ".tokens"), kIndexReadOnly);
  ASSERT_TRUE(index.LoadedTheFiles().Or(false));
  const TMyStreamableStringlist notes = index.TypeFileStream()->fNotes;
  const rt::TGridHeaderList headings = index.TypeFileStream()->fGridHeadings;
  EXPECT_TRUE(index.Save(notes, headings));
  // Another run's index moved in: each file renamed over its name.
  std::map<std::string, std::string> replaced;
  for (const char* ext : extensions) {
    ASSERT_TRUE(platform::CopyFile(bases[1] + ext, named + ext + ".new", false));
    ASSERT_TRUE(platform::RenameFile(named + ext + ".new", named + ext, true));
    ASSERT_TRUE(platform::ReadWholeFile(named + ext, replaced[ext]));
  }
  cv_test::ScopedLog log;
  EXPECT_FALSE(index.Save(notes, headings));
  EXPECT_NE(log.Text().find("index: " + named + " was replaced by another run since it was opened"),
            std::string::npos)
      << log.Text();
  for (const char* ext : extensions) {
    std::string now;
    ASSERT_TRUE(platform::ReadWholeFile(named + ext, now));
    EXPECT_EQ(now, replaced[ext]) << ext;
  }
}

}  // namespace
}  // namespace cv
