#include "engine/wordlists/wordlist_tree_u.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/byte_divisions.h"
#include "runtime/process_state.h"
#include "runtime/search_engine.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"
#include "tests/support/drawn_cases.h"
#include "tests/support/mixed_texts.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"
#include "tests/support/time_limit.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

// ---------------------------------------------------------------------------
// Texts written for these tests (public domain).
const char16_t kEnglish[] =
    u"In the beginning God created the heaven and the earth. And the earth was without form, and void; "
    u"and darkness was upon the face of the deep. And the Spirit of God moved upon the face of the "
    u"waters.\r\n"
    u"And God said, Let there be light: and there was light. And God saw the light, that it was good: "
    u"and God divided the light from the darkness. The LORD's house stood 1,000 cubits from the well in "
    u"1611, "
    u"and the well-diggers' sons came in the year 4004 before the flood.\r\n"
    u"Extraordinarily unconstitutionally long words are cut; a I O short ones are left out at times.\r\n";
const char16_t kFrench[] =
    u"L'\u00E9t\u00E9 arrive : les \u00E9l\u00E8ves fran\u00E7ais \u00E9tudient \u00E0 l'\u00E9cole, "
    u"o\u00F9 le ma\u00EEtre parle de No\u00EBl et de la f\u00EAte. \u00C7a co\u00FBte 12 euros ; "
    u"der M\u00FCller a\u00DF \u00C4pfel und \u00D6l, gr\u00FC\u00DFe aus K\u00F6ln.\r\n";
const char16_t kRussianGreek[] =
    u"\u0412 \u043D\u0430\u0447\u0430\u043B\u0435 \u0431\u044B\u043B\u043E \u0421\u043B\u043E\u0432\u043E, "
    u"\u0438 \u0421\u043B\u043E\u0432\u043E \u0431\u044B\u043B\u043E \u0443 \u0411\u043E\u0433\u0430. "
    u"\u0401\u043B\u043A\u0430 \u0438 \u0435\u043B\u044C 2024. "
    u"\u0395\u03BD \u03B1\u03C1\u03C7\u1FC7 \u03B7\u03BD \u03BF \u03BB\u03CC\u03B3\u03BF\u03C2, "
    u"\u03BA\u03B1\u03B9 \u03BF \u03BB\u03CC\u03B3\u03BF\u03C2 \u03B7\u03BD \u03C0\u03C1\u03BF\u03C2 "
    u"\u03C4\u03BF\u03BD \u03B8\u03B5\u03CC\u03BD.\r\n";

// ---------------------------------------------------------------------------
// An independent tokenizer: runs of letters and digits, with the language's
// allowed characters inside words, "." and "," inside numbers, upper-cased
// unit by unit; a token with a digit is "#".
struct RefRules {
  std::u16string allowables;
  bool allow_left = false;
  bool allow_right = false;
  bool numbers_included = false;
  bool case_sensitive = false;
  int min_length = 1;
  int max_length = 49;
  bool exact = false;
};

struct RefText {
  std::vector<std::u16string> counted;  // words as counted, numbers as "#"
  std::vector<int> lengths;             // length of each counted token
  std::vector<bool> number;
  // Every running token in order, as the STTR blocks take them: the word
  // counted, or empty for a token too short to count.
  std::vector<std::u16string> running;
};

bool IsLetterOrDigit(char16_t c) {
  const uint16_t k = platform::CharType(c);
  return (k & platform::C1_DEFINED) && (k & (platform::C1_ALPHA | platform::C1_DIGIT));
}
bool IsWordChar(char16_t c) { return IsLetterOrDigit(c) || platform::CharType(c) == platform::C1_DEFINED; }
bool IsDigit(char16_t c) { return (platform::CharType(c) & platform::C1_DIGIT) != 0; }

RefText Tokenize(const std::u16string& text, const RefRules& r) {
  const size_t n = text.size();
  std::vector<uint8_t> joins(n, 0);  // 1 continues a word, 2 may start one
  auto allowed = [&](size_t i) { return r.allowables.find(text[i]) != std::u16string::npos; };
  for (size_t i = 0; i < n; ++i) {
    if (IsLetterOrDigit(text[i]))
      joins[i] = 2;
    else if (IsWordChar(text[i]))
      joins[i] = 1;
  }
  std::vector<uint8_t> extra(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const bool l = i > 0 && IsWordChar(text[i - 1]);
    const bool rr = i + 1 < n && IsWordChar(text[i + 1]);
    if (allowed(i) && !IsWordChar(text[i])) {
      if (l && rr)
        extra[i] = 1;
      else if (!l && r.allow_left && i + 1 < n && IsLetterOrDigit(text[i + 1]))
        extra[i] = 2;
      else if (l && !rr && r.allow_right)
        extra[i] = 1;
    }
    if ((text[i] == u'.' || text[i] == u',') && i > 0 && i + 1 < n && IsDigit(text[i - 1]) &&
        IsDigit(text[i + 1]))
      extra[i] = 1;
  }
  for (size_t i = 0; i < n; ++i) joins[i] = std::max(joins[i], extra[i]);
  RefText out;
  size_t i = 0;
  while (i < n) {
    if (joins[i] != 2) {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < n && joins[j] != 0) ++j;
    std::u16string w = text.substr(i, j - i);
    i = j;
    bool digit = false;
    for (char16_t c : w) digit = digit || IsDigit(c);
    const int len = static_cast<int>(w.size());
    if (len < r.min_length) {
      out.running.emplace_back();
      continue;
    }
    if (!r.case_sensitive)
      for (char16_t& c : w) c = platform::ToUpperChar(c);
    const bool is_number = digit && !r.numbers_included;
    if (is_number)
      w = u"#";
    else if (len > r.max_length && !r.exact)
      w = w.substr(0, static_cast<size_t>(r.max_length - 1)) + u"+";
    out.counted.push_back(w);
    out.lengths.push_back(len);
    out.number.push_back(is_number);
    out.running.push_back(w);
  }
  return out;
}

RefRules RulesFromStore(const TWordlistRunSettings& s) {
  RefRules r;
  keelbox::TTextsett_rec32 ts{};
  GetTextSettings(&ts);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ts);
  char16_t allow[11] = {};
  std::memcpy(allow, raw + 50, 20);
  r.allowables = allow;
  if (raw[45] == 0) r.allowables += u'-';
  if (r.allowables.find(u'\'') != std::u16string::npos) r.allowables += u"\u2019";
  r.allow_left = raw[0] != 0;
  r.allow_right = raw[1] != 0;
  r.numbers_included = s.numbers_included;
  r.case_sensitive = s.case_sensitive;
  r.min_length = s.min_length;
  r.max_length = s.max_length;
  r.exact = s.exact_word_length;
  return r;
}

// Mean and standard deviation of the types of full blocks of `basis` running
// tokens: numbers (as "#") and words too short to count are tokens of their
// block; the short words are no type.
struct BlockStats {
  int count = 0;
  double mean = 0;
  double sd = 0;
};
BlockStats SttrOf(const RefText& t, int basis) {
  std::vector<double> types;
  std::set<std::u16string> seen;
  int in_block = 0;
  for (const std::u16string& w : t.running) {
    if (!w.empty()) seen.insert(w);
    if (++in_block == basis) {
      types.push_back(static_cast<double>(seen.size()));
      seen.clear();
      in_block = 0;
    }
  }
  BlockStats b;
  b.count = static_cast<int>(types.size());
  for (double x : types) b.mean += x;
  if (b.count) b.mean /= b.count;
  double ss = 0;
  for (double x : types) ss += (x - b.mean) * (x - b.mean);
  b.sd = b.count > 1 ? std::sqrt(ss / (b.count - 1)) : 0;
  return b;
}

// ---------------------------------------------------------------------------
struct TextResult {
  TOne_text_stats_rec stats;
  TWLTree_rec clearables;
};

class WordlistTreeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("wordlist_tree_test");
    dir_ = folder_->path();
  }
  static void TearDownTestSuite() { folder_.reset(); }
  void SetUp() override {
    SetAllDefaults();
    SetConvertTextFileOptions(0);
    rt::set_current_tool_var(0);
    rt::set_global_panic_state(0);
    settings = TWordlistRunSettings::FromStore();
    settings.sttr_basis = 20;
    settings.min_length = 1;
    settings.max_length = 49;
  }

  static std::u16string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
    return platform::FromUtf8(path);
  }
  static std::string Encoded(std::u16string_view text, uint32_t cp) {
    std::string out;
    EXPECT_TRUE(platform::Encode(text, cp, out).ok);
    return out;
  }

  // Counts the texts into one tree and makes the rows.
  void Run(const std::vector<std::u16string>& paths, std::vector<int64_t> divisions = {}) {
    holder_ = std::make_unique<TPlainBufferHolder>();
    if (language_code_page_ != 0) holder_->text_settings.lang.code_page = language_code_page_;
    tag_handler_ = std::make_unique<TTextTagHandler>(0x0409, 1252);
    tag_handler_->LoadCurrentTextMarkers();
    for (const auto& [n, text] : markers_) tag_handler_->PrepareMarker(n, text, false);
    if (prepare_handler_) prepare_handler_(*tag_handler_);
    list_ = std::make_unique<TCVWordList>(nullptr);
    tree_ = std::make_unique<TWordlistTree>(nullptr, list_.get(), TOne_text_stats_rec(), std::move(divisions),
                                            &settings);
    results_.clear();
    int64_t bytes_done = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
      tree_->StartText(static_cast<int32_t>(i + 1), paths[i]);
      TWordlistBufferProcessor p(holder_.get(), i == 0, false, false, 0, nullptr, paths[i], 0, 0, 0,
                                 tree_.get(), tag_handler_.get(), bytes_done);
      p.ChunkBytes = chunk_bytes_;
      int r = 2;
      for (int pass = 0; pass < 3 && r == 2; ++pass) {
        ASSERT_NE(p.SetupTheBuffer(), 0);
        r = p.ReadAndProcess(static_cast<int>(i + 1));
        if (r == 2) {
          TChosenFileDetailsFullRec d;
          p.HandleDelayedMidStreamFileConversion(d);
        }
      }
      ASSERT_EQ(r, 1) << platform::ToUtf8(paths[i]);
      TextResult tr;
      tr.stats = tree_->ftemp_stats;
      tr.clearables = tree_->Clearables;
      results_.push_back(tr);
      bytes_done += static_cast<int64_t>(platform::FileSize(platform::ToUtf8(paths[i])));
      largest_chunk_read_ = std::max(largest_chunk_read_, p.LargestChunkRead());
    }
    tree_->MakeRows();
  }

  // `length` bytes of ASCII words.
  static std::string AsciiTo(size_t length) {
    std::string t;
    while (t.size() < length) t += "plain words here ";
    t.resize(length);
    return t;
  }
  // `unit` as many times as make `length` bytes or more; `times` says how many.
  static std::string Repeated(const std::string& unit, size_t length, int32_t& times) {
    std::string t;
    for (times = 0; t.size() < length; ++times) t += unit;
    return t;
  }
  // Each of `spelt`'s rows is there, `copies` times as frequent.
  static void ExpectRows(const std::map<std::u16string, TWordlist_entry_rec>& rows,
                         const std::map<std::u16string, int32_t>& spelt, int32_t copies) {
    for (const auto& [key, freq] : spelt) {
      const auto it = rows.find(key);
      ASSERT_NE(it, rows.end()) << platform::ToUtf8(key);
      EXPECT_EQ(it->second.freq, freq * copies) << platform::ToUtf8(key);
    }
  }

  std::map<std::u16string, TWordlist_entry_rec> Rows() const {
    std::map<std::u16string, TWordlist_entry_rec> rows;
    for (int32_t i = 0; i < list_->EntryCount(); ++i) {
      const TWordlist_entry_rec& d = list_->Row(i)->data;
      EXPECT_TRUE(rows.emplace(d.prefix + u"|" + d.word, d).second) << "row twice";
    }
    return rows;
  }

  // What one text counts, read in chunks of `chunk_bytes`: each word's
  // frequency and texts, and the text's statistics.
  struct TextCounts {
    std::map<std::u16string, std::pair<int32_t, int32_t>> rows;  // word: frequency, texts
    TOne_text_stats_rec stats;
  };
  TextCounts CountedAt(const std::u16string& path, int64_t chunk_bytes) {
    chunk_bytes_ = chunk_bytes;
    Run({path});
    TextCounts c;
    for (const auto& [key, row] : Rows()) c.rows[key] = {row.freq, row.n_files};
    c.stats = results_[0].stats;
    FinishTextStatsDeviations(c.stats);
    return c;
  }
  // Whether a chunked count has the rows and the statistics (running words,
  // word lengths, the sentences' count, mean and deviation) of the text read
  // whole; where not, what differs first.
  // Reads `path` in chunks of each of `chunks` bytes: every count that of
  // the text read whole, and no chunk read longer than the chunk size.
  void ExpectReadAsWholeKeepingTheChunkSize(const std::u16string& path, const TextCounts& whole,
                                            const std::vector<int64_t>& chunks) {
    for (const int64_t chunk : chunks) {
      SCOPED_TRACE(chunk);
      largest_chunk_read_ = 0;
      const ::testing::AssertionResult same = SameCountsAsReadWhole(CountedAt(path, chunk), whole);
      ASSERT_TRUE(same);
      ASSERT_LE(largest_chunk_read_, chunk);
    }
  }
  static ::testing::AssertionResult SameCountsAsReadWhole(const TextCounts& chunked,
                                                          const TextCounts& whole) {
    if (chunked.rows != whole.rows)
      return ::testing::AssertionFailure()
             << chunked.rows.size() << " rows for " << whole.rows.size() << " whole";
    const TOne_text_stats_rec& c = chunked.stats;
    const TOne_text_stats_rec& w = whole.stats;
    if (c.running_words != w.running_words)
      return ::testing::AssertionFailure() << c.running_words << " running words for " << w.running_words;
    for (int l = 0; l <= 50; ++l)
      if (c.word_lengths[l] != w.word_lengths[l])
        return ::testing::AssertionFailure()
               << c.word_lengths[l] << " words of " << l << " for " << w.word_lengths[l];
    auto near = [](float a, float b) { return std::abs(a - b) <= 1e-5f * std::max(1.0f, std::abs(b)); };
    if (c.sentences.count != w.sentences.count || !near(c.sentences.mean, w.sentences.mean) ||
        !near(c.sentences.sd, w.sentences.sd))
      return ::testing::AssertionFailure()
             << "sentences " << c.sentences.count << ", mean " << c.sentences.mean << ", sd "
             << c.sentences.sd << " for " << w.sentences.count << ", " << w.sentences.mean << ", "
             << w.sentences.sd;
    return ::testing::AssertionSuccess();
  }

  // Checks every row, the totals and the per-text statistics against the
  // reference tokenizer.
  void ExpectMatchesReference(const std::vector<std::u16string>& texts) {
    const RefRules rules = RulesFromStore(settings);
    std::map<std::u16string, std::pair<int, std::set<int>>> expected;
    for (size_t t = 0; t < texts.size(); ++t) {
      const RefText ref = Tokenize(texts[t], rules);
      int numbers = 0, tokens = 0;
      int lengths[51] = {};
      for (size_t i = 0; i < ref.counted.size(); ++i) {
        auto& e = expected[u"|" + ref.counted[i]];
        e.first += 1;
        e.second.insert(static_cast<int>(t));
        if (ref.number[i])
          ++numbers;
        else
          ++tokens;
        if (ref.lengths[i] <= 50) ++lengths[ref.lengths[i]];
      }
      SCOPED_TRACE(t);
      const TextResult& r = results_[t];
      EXPECT_EQ(r.stats.running_words, static_cast<int32_t>(ref.counted.size()));
      EXPECT_EQ(r.clearables.wd_contagems[0], tokens);
      EXPECT_EQ(r.clearables.numbers_removed_count, numbers);
      for (int l = 0; l <= 50; ++l) EXPECT_EQ(r.stats.word_lengths[l], lengths[l]) << "length " << l;
      const BlockStats b = SttrOf(ref, settings.sttr_basis);
      TOne_text_stats_rec s = r.stats;
      FinishTextStatsDeviations(s);
      EXPECT_EQ(s.sttr_count, b.count);
      EXPECT_NEAR(s.sttr_mean, b.mean, 1e-3);
      EXPECT_NEAR(s.sttr_sd, b.sd, 1e-3);
    }
    const auto rows = Rows();
    EXPECT_GT(expected.size(), 15u);
    EXPECT_EQ(rows.size(), expected.size());
    for (const auto& [key, e] : expected) {
      const auto it = rows.find(key);
      ASSERT_NE(it, rows.end()) << platform::ToUtf8(key);
      EXPECT_EQ(it->second.freq, e.first) << platform::ToUtf8(key);
      EXPECT_EQ(it->second.n_files, static_cast<int32_t>(e.second.size())) << platform::ToUtf8(key);
    }
    EXPECT_EQ(tree_->Count() - kSeedCount, static_cast<int32_t>(expected.size()));
  }

  static inline std::unique_ptr<cv_test::TempFolder> folder_;
  static inline std::string dir_;
  TWordlistRunSettings settings;
  std::unique_ptr<TPlainBufferHolder> holder_;
  std::unique_ptr<TTextTagHandler> tag_handler_;
  std::unique_ptr<TCVWordList> list_;
  std::unique_ptr<TWordlistTree> tree_;
  std::vector<TextResult> results_;
  std::vector<std::pair<int, std::u16string>> markers_;
  // Tag lists and translated forms for the tag handler of a run.
  std::function<void(TTextTagHandler&)> prepare_handler_;
  int64_t chunk_bytes_ = kChunkBytes;
  // The most bytes any run read at once for a chunk (tests set it to 0).
  int64_t largest_chunk_read_ = 0;
  uint16_t language_code_page_ = 0;  // 0: the store's
};

TEST_F(WordlistTreeTest, EveryEncodingMatchesAnIndependentTokenizer) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::u16string, std::string>> texts;  // text, its bytes
  };
  const std::u16string fr = kFrench, en = kEnglish, ru = kRussianGreek;
  const std::vector<Case> cases = {
      {"ascii", {{en, Encoded(en, 1252)}, {en.substr(0, 120), Encoded(en.substr(0, 120), 1252)}}},
      {"cp1252", {{fr, Encoded(fr, 1252)}, {en, Encoded(en, 1252)}}},
      {"utf8",
       {{ru, "\xEF\xBB\xBF" + Encoded(ru, platform::kCodePageUtf8)},
        {fr, Encoded(fr, platform::kCodePageUtf8)}}},
      {"utf16",
       {{ru, "\xFF\xFE" + Encoded(ru, platform::kCodePageUtf16LE)},
        {en, "\xFE\xFF" + Encoded(en, platform::kCodePageUtf16BE)}}},
  };
  struct Setting {
    bool numbers;
    int min, max;
    bool case_sensitive;
  };
  const Setting setups[] = {{false, 1, 49, false}, {true, 3, 6, false}, {false, 2, 10, true}};
  for (const Case& c : cases) {
    for (const Setting& s : setups) {
      SCOPED_TRACE(std::string(c.name) + " numbers " + std::to_string(s.numbers) + " min " +
                   std::to_string(s.min) + " max " + std::to_string(s.max));
      settings.numbers_included = s.numbers;
      settings.min_length = s.min;
      settings.max_length = s.max;
      settings.case_sensitive = s.case_sensitive;
      std::vector<std::u16string> paths, texts;
      for (size_t i = 0; i < c.texts.size(); ++i) {
        paths.push_back(Write(std::string(c.name) + std::to_string(i) + ".txt", c.texts[i].second));
        texts.push_back(c.texts[i].first);
      }
      Run(paths);
      ExpectMatchesReference(texts);
    }
  }
}

// Running count, mean and standard deviation of unit lengths above 0.
struct Units {
  std::vector<double> lengths;
  void Add(int n) {
    if (n > 0) lengths.push_back(n);
  }
  double Mean() const {
    double m = 0;
    for (double x : lengths) m += x;
    return lengths.empty() ? 0 : m / static_cast<double>(lengths.size());
  }
  double Sd() const {
    if (lengths.size() < 2) return 0;
    const double m = Mean();
    double ss = 0;
    for (double x : lengths) ss += (x - m) * (x - m);
    return std::sqrt(ss / static_cast<double>(lengths.size() - 1));
  }
};

void ExpectUnit(const TText_stats_rec& got, const Units& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.count, static_cast<int32_t>(want.lengths.size()));
  EXPECT_NEAR(got.mean, want.Mean(), 1e-3 * std::max(1.0, want.Mean()));
  EXPECT_NEAR(got.sd, want.Sd(), 2e-3 * std::max(1.0, want.Sd()));
}

TEST_F(WordlistTreeTest, UnitsAndSttrWithExplicitMarkersAcrossChunks) {
  markers_ = {{15, u"[S]"}, {17, u"[P]"}};
  const std::vector<std::u16string> vocabulary = {
      u"alpha", u"beta",    u"gamma", u"delta", u"epsilon", u"zeta",    u"eta", u"theta", u"iota",
      u"kappa", u"lambda",  u"mu",    u"nu",    u"xi",      u"omicron", u"pi",  u"rho",   u"sigma",
      u"tau",   u"upsilon", u"phi",   u"chi",   u"psi",     u"omega",   u"77",  u"1999"};
  // Two texts: a small one and one of more than 2 MB (several chunks).
  const size_t sizes[] = {4000, 2600000};
  std::mt19937 gen(12345);
  std::vector<std::u16string> paths;
  Units sentences[2], paragraphs[2];
  std::vector<std::u16string> plain(2);
  for (int t = 0; t < 2; ++t) {
    std::u16string text;
    int in_sentence = 0, in_paragraph = 0;
    while (text.size() < sizes[t]) {
      const std::u16string& w = vocabulary[gen() % vocabulary.size()];
      const bool number = w[0] >= u'0' && w[0] <= u'9';
      text += w;
      plain[t] += w + u" ";
      if (!number) {
        ++in_sentence;
        ++in_paragraph;
      }
      const unsigned r = gen() % 12;
      if (r == 0) {
        text += u"[S]";  // a mark right after a word
        sentences[t].Add(in_sentence);
        in_sentence = 0;
      } else if (r == 1) {
        text += u" [S] [P]\r\n";
        sentences[t].Add(in_sentence);
        paragraphs[t].Add(in_paragraph);
        in_sentence = in_paragraph = 0;
      } else {
        text += u' ';
      }
    }
    paths.push_back(
        Write("units" + std::to_string(t) + ".txt", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)));
  }
  settings.sttr_basis = 1000;
  Run(paths);
  TOne_text_stats_rec overall = tree_->fOverall_Stats;
  FinishTextStatsDeviations(overall);
  Units all_sentences, all_paragraphs;
  int all_blocks = 0;
  double block_sum = 0;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    TOne_text_stats_rec s = results_[static_cast<size_t>(t)].stats;
    FinishTextStatsDeviations(s);
    ExpectUnit(s.sentences, sentences[t], "sentences");
    ExpectUnit(s.paragraphs, paragraphs[t], "paragraphs");
    const BlockStats b = SttrOf(Tokenize(plain[t], RulesFromStore(settings)), settings.sttr_basis);
    EXPECT_EQ(s.sttr_count, b.count);
    EXPECT_NEAR(s.sttr_mean, b.mean, 1e-2);
    EXPECT_NEAR(s.sttr_sd, b.sd, 1e-2);
    all_blocks += b.count;
    block_sum += b.mean * b.count;
    for (double x : sentences[t].lengths) all_sentences.lengths.push_back(x);
    for (double x : paragraphs[t].lengths) all_paragraphs.lengths.push_back(x);
  }
  EXPECT_GT(sentences[1].lengths.size(), 10000u);
  ExpectUnit(overall.sentences, all_sentences, "overall sentences");
  ExpectUnit(overall.paragraphs, all_paragraphs, "overall paragraphs");
  EXPECT_EQ(overall.sttr_count, all_blocks);
  EXPECT_NEAR(overall.sttr_mean, block_sum / all_blocks, 1e-2);
}

// Sentence ends, numbers, apostrophes and punctuation inside words land at
// every place of a chunk's end when the text is read in chunks of many small
// sizes: each reading gives the rows and statistics of the text read whole.
// (Every word starts with a capital, so whether a full stop ends a sentence
// never hangs on the next chunk.)
TEST_F(WordlistTreeTest, PunctuationAtChunkEndsCountsAsTheWholeText) {
  const std::u16string words[] = {u"The",   u"End.", u"Next", u"3.14",  u"Don't",  u"A,b",  u"1,000",
                                  u"Why?",  u"No!",  u"'Tis", u"Dogs'", u"E-mail", u"V2.0", u"X.Y.",
                                  u"Ends.", u"Go",   u"12.",  u"Q.E.D", u"It's",   u"1.2.3"};
  std::mt19937 gen(5);
  std::u16string text;
  while (text.size() < 3000) {
    text += words[gen() % std::size(words)];
    text += gen() % 9 ? u" " : u"\r\n";
  }
  const std::u16string path = Write("chunk_edges.txt", Encoded(text, 1252));
  struct Counted {
    std::map<std::u16string, std::pair<int32_t, int32_t>> rows;  // word: frequency, texts
    TOne_text_stats_rec stats;
    TWLTree_rec clearables;
  };
  auto count = [&](int64_t chunk_bytes) {
    chunk_bytes_ = chunk_bytes;
    Run({path});
    Counted c;
    for (const auto& [key, row] : Rows()) c.rows[key] = {row.freq, row.n_files};
    c.stats = results_[0].stats;
    FinishTextStatsDeviations(c.stats);
    c.clearables = results_[0].clearables;
    return c;
  };
  const Counted whole = count(kChunkBytes);
  EXPECT_GT(whole.stats.sentences.count, 100);
  EXPECT_GT(whole.clearables.numbers_removed_count, 50);
  for (int64_t bytes = 40; bytes < 140; bytes += 3) {
    SCOPED_TRACE(bytes);
    const Counted chunked = count(bytes);
    ASSERT_EQ(chunked.rows, whole.rows);
    EXPECT_EQ(chunked.stats.running_words, whole.stats.running_words);
    EXPECT_EQ(chunked.clearables.numbers_removed_count, whole.clearables.numbers_removed_count);
    EXPECT_EQ(chunked.stats.sentences.count, whole.stats.sentences.count);
    EXPECT_FLOAT_EQ(chunked.stats.sentences.mean, whole.stats.sentences.mean);
    EXPECT_FLOAT_EQ(chunked.stats.paragraphs.mean, whole.stats.paragraphs.mean);
    for (int l = 0; l <= 50; ++l) EXPECT_EQ(chunked.stats.word_lengths[l], whole.stats.word_lengths[l]);
  }
}

// Tags with blanks and across lines, comments, entities (decoded in an HTML
// text, where some of them make a tag) and characters outside the BMP, in
// every encoding, read in chunks of many small sizes, so that chunk ends fall
// at every offset of a stretch of units: every reading gives the rows, the
// running words and the units of the text read whole.
TEST_F(WordlistTreeTest, TagsEntitiesAndPairsCountTheSameWhereverAChunkEnds) {
  const std::u16string latin[] = {
      u"Hund, SUN <p class=\"v das\">M\u00C4DCHEN ILE, theIstanbul,\n",
      u"Stra&szlig;e <span class=\"a b c\">gro&szlig;</span> und &amp; mehr\n",
      u"<!-- a comment with words inside --> after <!--x y--> z\n",
      u"multi <a\r\nhref=\"x y\"\r\ntitle=\"z w\">link</a> end\n",
      u"x < y but y > x, caf&eacute; &#233;t&#xE9; &lt;b class=&quot;k l&quot;&gt;bold&lt;/b&gt; no\n",
  };
  const std::u16string wide[] = {
      u"Hund, \u043C\u043E\u0441\u043A\u0432\u0430 \u041C\u041E\u0421\u041A\u0412\u0410, SUN <p class=\"v "
      u"das\">M\u00C4DCHEN \u0130LE \u0451\u043B\u043A\u0430, the\u0130stanbul \u0451\u043B\u043A\u0430,\n",
      u"emoji \U0001F600 and \U0001D518\U0001D52B\U0001D526 letters \U00010348<b \U0001D518>ok\n",
  };
  std::mt19937 gen(11);
  std::u16string latin_text, wide_text;
  while (latin_text.size() < 2500) latin_text += latin[gen() % std::size(latin)];
  while (wide_text.size() < 2500) {
    const size_t k = gen() % (std::size(latin) + std::size(wide));
    wide_text += k < std::size(latin) ? latin[k] : wide[k - std::size(latin)];
  }
  const std::u16string html = u"<html>\n" + wide_text;
  // UTF-8 whose first bytes above 0x7F come late (the text's first 2 MB
  // decide its encoding all the same).
  std::u16string late;
  for (int i = 0; i < 3; ++i)
    late += u"Only plain words in this first line of the text, and more plain words.\n";
  late += u"Caf\u00E9 au lait\n" + wide_text;
  struct Form {
    const char* name;
    std::string bytes;
  };
  const Form forms[] = {
      {"cut_tags8.txt", Encoded(late, platform::kCodePageUtf8)},
      {"cut_tags16le.txt", "\xFF\xFE" + Encoded(wide_text, platform::kCodePageUtf16LE)},
      {"cut_tags16be.txt", "\xFE\xFF" + Encoded(wide_text, platform::kCodePageUtf16BE)},
      {"cut_tags1252.txt", Encoded(latin_text, 1252)},
      {"cut_tags_html16.txt", "\xFF\xFE" + Encoded(html, platform::kCodePageUtf16LE)},
  };
  using Counted = TextCounts;
  auto count = [&](const std::u16string& path, int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    const std::u16string path = Write(f.name, f.bytes);
    const Counted whole = count(path, kChunkBytes);
    ASSERT_GT(whole.stats.running_words, 200);
    // The tags' words are never counted.
    EXPECT_EQ(whole.rows.count(u"|DAS"), 0u);
    EXPECT_EQ(whole.rows.count(u"|HREF"), 0u);
    EXPECT_EQ(whole.rows.count(u"|COMMENT"), 0u);
    std::vector<int64_t> sizes;
    for (int64_t bytes = 160; bytes < 330; ++bytes) sizes.push_back(bytes);
    for (int64_t bytes : {1000, 2048, 4096}) sizes.push_back(bytes);
    for (const int64_t bytes : sizes) {
      SCOPED_TRACE(bytes);
      const Counted chunked = count(path, bytes);
      ASSERT_EQ(chunked.rows, whole.rows);
      ASSERT_EQ(chunked.stats.running_words, whole.stats.running_words);
      for (int l = 0; l <= 50; ++l) ASSERT_EQ(chunked.stats.word_lengths[l], whole.stats.word_lengths[l]);
      ASSERT_EQ(chunked.stats.sentences.count, whole.stats.sentences.count);
      ASSERT_EQ(chunked.stats.paragraphs.count, whole.stats.paragraphs.count);
    }
  }
}

// Units joined by blanks, by CRLF and by nothing (so that no line end draws
// a chunk's end), with every kind of piece the preparation treats as one:
// tags with and without blanks or with a line end, excluded and kept pairs,
// a wildcard marker (one left without its end), a marker overlapping itself,
// translated forms holding a blank, a multi-word unit inside an ignore tag,
// sentence ends and entities; with the ignore tags on and off, read in
// chunks of 150 to 299 bytes (fifty sizes drawn for each text): the rows,
// running words, word lengths and sentence and paragraph counts are those of
// the text read whole.
TEST_F(WordlistTreeTest, EveryPieceCountsTheSameWhateverJoinsTheUnitsAndWhereverAChunkEnds) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const cv_test::ScopedTextSettings restore;
  SetWordListClusterTag(u"<u>");
  SetIgnoreTagsSpan(40);
  // (A sentence start mark closes a sentence only in a text with no
  // sentence end: the overlapping marker is a section start here.)
  markers_ = {{20, u"<b> <b>"}, {17, u"[mark *]"}};
  prepare_handler_ = [](TTextTagHandler& th) {
    TStoredTagRec keep;
    keep.tag = u"<k *>";
    th.items = {keep};
    th.PrepareTags(0);
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items = {exclude};
    th.PrepareTags(1);
    TTranslateTagRec facto;
    facto.long_form = u"de facto";
    facto.short_form = u'X';
    facto.short_C1 = platform::CharType(u'X');
    th.ArrayOfTranslationTagfileTags = {facto};
  };
  SetTagsExcludeWanted(1);
  SetTagsTranslateWanted(1);
  const std::u16string units[] = {
      u"Hund, SUN <p class=\"v das\">M\u00C4DCHEN theIstanbul,",
      u"<!-- a comment --> Stra\u00DFe <script>var a = b;</script> after",
      u"<u>de facto</u> here, yde facto and ode facto",
      u"[mark one two] x \U0001F600 y <b\r\nclass=\"q r\">bold</b>",
      u"&lt;i a=b c&gt;it&lt;/i&gt; t&#233;&#233;t w&#233;",
      u"x < y but no end < here, nor > that",
      u"<a\nb c=\"d e\"> line end in a tag",
      u"<i>a</i><i>b</i><i>c</i><i>d</i><i>e</i>",
      u"[mark a, never ended",
      u"[mark b] and [mark c]",
      u"alpha beta gamma. Delta! epsilon? zeta... Eta",
      u"<!-- <u>long one</u> -->",
      u"[mark head <b>x</b> ]",
      u"<b> <b> <b> <b> <b>",
  };
  using Counted = TextCounts;
  auto count = [&](const std::u16string& path, int64_t chunk_bytes) {
    chunk_bytes_ = chunk_bytes;
    Run({path});
    Counted c;
    for (const auto& [key, row] : Rows()) c.rows[key] = {row.freq, row.n_files};
    c.stats = results_[0].stats;
    return c;
  };
  // Ignore tags without sentence ends, then sentence ends (which skip tags
  // of their own) without ignore tags.
  for (const bool ignoring : {true, false}) {
    cv_test::ScopedTextSettings::IgnoreAngleTags(ignoring);
    cv_test::ScopedTextSettings::MarkSentenceEnds(!ignoring);
    for (const std::u16string joiner : {u" ", u"\r\n", u""}) {
      std::mt19937 gen(5);
      std::u16string text;
      while (text.size() < 1200) text += units[gen() % std::size(units)] + joiner;
      const std::string forms[] = {Encoded(text, platform::kCodePageUtf8),
                                   "\xFF\xFE" + Encoded(u"<html>\n" + text, platform::kCodePageUtf16LE)};
      for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(testing::Message()
                     << "ignoring " << ignoring << ", joiner " << joiner.size() << ", form " << f);
        const std::u16string path = Write("joined_units" + std::to_string(f) + ".txt", forms[f]);
        const Counted whole = count(path, kChunkBytes);
        if (!ignoring) {
          EXPECT_GT(whole.stats.sentences.count, 3);
        }
        EXPECT_EQ(whole.rows.count(u"|VAR"), 0u);
        for (const int64_t bytes : drawn.Distinct(150, 300, 50)) {
          SCOPED_TRACE(bytes);
          const Counted chunked = count(path, bytes);
          ASSERT_EQ(chunked.rows, whole.rows);
          ASSERT_EQ(chunked.stats.running_words, whole.stats.running_words);
          for (int l = 0; l <= 50; ++l) ASSERT_EQ(chunked.stats.word_lengths[l], whole.stats.word_lengths[l]);
          ASSERT_EQ(chunked.stats.sentences.count, whole.stats.sentences.count);
          ASSERT_EQ(chunked.stats.paragraphs.count, whole.stats.paragraphs.count);
        }
      }
    }
  }
  markers_.clear();
  prepare_handler_ = nullptr;
}

// Every piece kind at once in drawn texts (tests/support/mixed_texts.h:
// tags, entities, excluded pairs, kept tags, multi-word units, selected
// sections, sentence-start marks, translated forms, header ends, markers,
// stops, numbers, punctuation inside words, allowed characters, long runs
// with no blank, cut line starts; six languages, UTF-8, UTF-16 and code
// pages), each with its own drawn settings: 200 texts (fixed seeds), each
// counted whole and in chunks of 4 sizes drawn from 100 to 899 bytes; the
// rows, running words, word lengths and sentences equal the read whole's.
TEST_F(WordlistTreeTest, EveryPieceKindAtOnceInDrawnTextsCountsAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  int failures = 0;
  for (uint32_t seed = 1; seed <= 200 && failures < 5; ++seed) {
    std::mt19937 gen(seed);
    const cv_test::TMixedCase c = cv_test::DrawMixedCase(gen, 1200 + gen() % 2500);
    SetAllDefaults();
    SetConvertTextFileOptions(0);
    cv_test::StoreMixedTagSettings(c);
    cv_test::StoreMixedTextSettings(c);
    language_code_page_ = static_cast<uint16_t>(c.code_page);
    markers_.clear();
    if (c.markers) markers_ = {{17, u"[mark *]"}, {18, u"{#}"}};
    if (c.starts) markers_.push_back({14, u"[Start]"});
    prepare_handler_ = [&c](TTextTagHandler& th) { cv_test::PrepareMixedTags(th, c); };
    const std::string bytes = cv_test::MixedBytes(c);
    const std::u16string path = Write("mixed.txt", bytes);
    const TextCounts whole = CountedAt(path, static_cast<int64_t>(bytes.size()) + 1);
    std::uniform_int_distribution<int64_t> any(100, 899);
    for (int s = 0; s < 4; ++s) {
      const int64_t chunk = any(gen);
      const ::testing::AssertionResult same = SameCountsAsReadWhole(CountedAt(path, chunk), whole);
      if (!same) {
        ADD_FAILURE() << "seed " << seed << ", chunks of " << chunk << ": " << c.Describe() << "\n"
                      << same.message();
        ++failures;
        break;
      }
    }
  }
  markers_.clear();
  prepare_handler_ = nullptr;
  language_code_page_ = 0;
  SetCutStartOfTextLine(0);
}

// A word of ten chunks (no break in it for any chunk to end at) is one
// token read in chunks as read whole, whatever it holds and however it ends:
// letters only, a digit at its end (a number), a hyphen inside, an ignored
// tag inside (the word ends there, the rest is no word), a sentence end
// after it; and a word of 10,000 varied letters over three chunks. With a
// longest word set each is cut to it; with none (or the exact lengths kept)
// each is counted whole, as read whole. The rows (words, frequencies, texts
// and the division each word's first byte lies in), the words before and
// after it, and the text's statistics are those of the text read whole.
TEST_F(WordlistTreeTest, AWordLongerThanManyChunksCountsAsOneWord) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  const size_t chunk = 4096;
  const std::string x(chunk, 'x');
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += x;
  std::string varied;
  for (size_t i = 0; varied.size() < 10000; ++i) varied += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  struct Case {
    const char* name;
    std::string word;
  };
  const Case cases[] = {
      {"letters", "X" + ten},
      {"number", ten + "7"},
      {"hyphen", ten.substr(0, 3 * chunk) + "-" + ten.substr(0, 7 * chunk)},
      {"ignored_tag", ten.substr(0, 3 * chunk + 100) + "<i>" + ten.substr(0, 7 * chunk)},
      {"sentence_end", ten + ". Next"},
      {"ten_thousand", varied},
  };
  struct Row {
    int32_t freq = 0, n_files = 0;
    std::vector<int32_t> divisions;
    bool operator==(const Row&) const = default;
  };
  struct Counted {
    std::map<std::u16string, Row> rows;  // by word
    TOne_text_stats_rec stats;
    TWLTree_rec clearables;
  };
  auto count = [&](const std::u16string& path, int64_t chunk_bytes, int64_t text_bytes) {
    chunk_bytes_ = chunk_bytes;
    // Divisions of 16 bytes: a word counted at another byte than its first
    // lands in another division.
    Run({path}, rt::ComputedByteDivisions(static_cast<int32_t>(text_bytes / 16), text_bytes));
    Counted c;
    for (const auto& [key, row] : Rows()) c.rows[key] = {row.freq, row.n_files, {}};
    tree_->Traverse([&](const Wordlist_tree_rec& item) {
      if (item.file_number < 0) return;
      const auto it = c.rows.find(u"|" + std::u16string(item.w));
      if (it != c.rows.end())
        it->second.divisions.assign(item.division_freqs.begin(), item.division_freqs.end());
    });
    c.stats = results_[0].stats;
    FinishTextStatsDeviations(c.stats);
    c.clearables = results_[0].clearables;
    return c;
  };
  const struct {
    const char* name;
    int32_t max_length;
    bool exact;
  } limits[] = {{"longest word 49", 49, false}, {"no longest word", 0, false}, {"exact lengths", 49, true}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(limit.name);
    settings.max_length = limit.max_length;
    settings.exact_word_length = limit.exact;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string text;
      while (text.size() < chunk + chunk / 2) text += "Alpha beta gamma. ";
      text += c.word;
      while (text.size() < 13 * chunk) text += " Alpha delta. Epsilon";
      const std::u16string path = Write(std::string("long_word_") + c.name + ".txt", text);
      const int64_t size = static_cast<int64_t>(text.size());
      const Counted whole = count(path, size + 1, size);
      ASSERT_GT(whole.stats.running_words, 1000);
      // The long word's row: cut to the longest word, or whole.
      if (c.word == varied) {
        std::u16string upper;
        for (const char ch : varied)
          upper += static_cast<char16_t>(std::toupper(static_cast<unsigned char>(ch)));
        const std::u16string kept = limit.max_length > 0 && !limit.exact ? upper.substr(0, 48) + u"+" : upper;
        ASSERT_EQ(whole.rows.count(u"|" + kept), 1u);
      }
      const Counted chunked = count(path, static_cast<int64_t>(chunk), size);
      EXPECT_EQ(chunked.rows.size(), whole.rows.size());
      EXPECT_TRUE(chunked.rows == whole.rows);
      EXPECT_EQ(chunked.stats.running_words, whole.stats.running_words);
      EXPECT_EQ(chunked.clearables.wd_contagems[0], whole.clearables.wd_contagems[0]);
      EXPECT_EQ(chunked.clearables.numbers_removed_count, whole.clearables.numbers_removed_count);
      for (int l = 0; l <= 50; ++l) EXPECT_EQ(chunked.stats.word_lengths[l], whole.stats.word_lengths[l]);
      EXPECT_EQ(chunked.stats.sentences.count, whole.stats.sentences.count);
      EXPECT_FLOAT_EQ(chunked.stats.sentences.mean, whole.stats.sentences.mean);
      EXPECT_EQ(chunked.stats.sttr_count, whole.stats.sttr_count);
      EXPECT_FLOAT_EQ(chunked.stats.sttr_mean, whole.stats.sttr_mean);
    }
  }
  chunk_bytes_ = kChunkBytes;
}

// Minified mark-up: letters joined by ignored tags (or by translated forms,
// whose long form holds a blank; numbers and punctuation inside them too)
// into words several chunks long, the words parted now and then by a blank,
// CRLF, a full stop or a comma, or by nothing at all. Read in chunks of 120
// to 499 bytes (twelve sizes drawn for each text), the rows, running words,
// word lengths and sentences are those of the text read whole, and no chunk
// is read longer than the chunk size: the word is cut and carried on, the
// chunk keeps its size.
TEST_F(WordlistTreeTest, WordsJoinedOverManyChunksKeepTheChunksSize) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  SetIgnoreTagsSpan(40);
  prepare_handler_ = [](TTextTagHandler& th) {
    th.ArrayOfTranslationTagfileTags = {cv_test::TranslatedForm(u"de facto", u'X')};
  };
  const int32_t translate_was = GetTagsTranslateWanted();
  SetTagsTranslateWanted(1);
  struct Case {
    const char* name;
    std::vector<std::u16string> units;  // letters and what joins them into one word
  };
  const Case cases[] = {
      {"tags",
       {u"<p>", u"</p>", u"<b>", u"</b>", u"<a href=\"x.html\">", u"</a>", u"<div class=\"c d\">", u"</div>",
        u"alpha", u"Beta", u"gamma", u"\u00E9t\u00E9", u"\u043C\u0438\u0440", u"ab", u"c"}},
      {"translated", {u"de facto", u"alpha", u"b", u"gamma", u"de facto", u"\u00FCber"}},
      {"both", {u"<i>", u"</i>", u"de facto", u"<br/>", u"alpha", u"be", u"c", u"\u00E9t\u00E9"}},
      // Numbers and punctuation inside words: judged with the characters
      // on both sides, wherever the chunk's end cuts the word.
      {"numbers", {u"<b>", u"</b>", u"3.5", u"7", u"l'", u"x-y", u"de facto", u"a.b", u"12,000"}},
  };
  const std::u16string partings[] = {u" ", u"\r\n", u". ", u",", u"", u"<p> </p>"};
  for (const Case& c : cases) {
    for (const std::u16string& parting : partings) {
      std::mt19937 gen(static_cast<uint32_t>(parting.size() * 31 + c.units.size()));
      std::u16string text;
      while (text.size() < 5000) {
        // A word of 400 to 1,500 characters, then what parts it from the next.
        const size_t until = text.size() + 400 + gen() % 1100;
        while (text.size() < until) text += c.units[gen() % c.units.size()];
        text += parting;
      }
      const std::string forms[] = {Encoded(text, platform::kCodePageUtf8),
                                   "\xFF\xFE" + Encoded(u"<html>" + text, platform::kCodePageUtf16LE)};
      for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(testing::Message() << c.name << ", parting of " << parting.size() << ", form " << f);
        const std::u16string path = Write("joined_long" + std::to_string(f) + ".txt", forms[f]);
        const TextCounts whole = CountedAt(path, static_cast<int64_t>(forms[f].size()) + 1);
        ASSERT_GT(whole.stats.running_words, parting.empty() ? 0 : 3);
        ExpectReadAsWholeKeepingTheChunkSize(path, whole, drawn.Distinct(120, 500, 12));
      }
    }
  }
  SetTagsTranslateWanted(translate_was);
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// Excluded pairs several chunks long, read in chunks of 120 to 499 bytes
// (twelve sizes drawn, and a sweep of sizes that end the first chunk around
// the first pair's opener): a <script> pair whose body holds tags and '<'
// (ignored tags on), and a comment holding words and tags. The pairs'
// insides are parted by blanks, by CRLF or by nothing, in UTF-8 and in
// UTF-16. The rows, running words, word lengths and sentences are those of
// the text read whole, and no chunk is read longer than the chunk size: the
// chunk ends inside the pair, the next starting inside it.
TEST_F(WordlistTreeTest, ExcludedPairsLongerThanManyChunksKeepTheChunksSize) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  SetIgnoreTagsSpan(40);
  const int32_t exclude_was = GetTagsExcludeWanted();
  SetTagsExcludeWanted(1);
  struct Case {
    const char* name;
    std::u16string exclude;  // the excluded pair
    std::u16string opener, closer;
    std::vector<std::u16string> units;  // what the pair's inside is made of
  };
  const Case cases[] = {
      {"script",
       u"<script>*</script>",
       u"<script>",
       u"</script>",
       {u"var", u"sigma", u"=", u"tau", u"<", u"b;", u"x=\"<p>\";", u"if", u"(a<b)", u"\u00E9t\u00E9"}},
      {"comment", u"<!--*-->", u"<!--", u"-->", {u"omega", u"<b>", u"psi", u"</b>", u"chi.", u"Phi"}},
  };
  const std::u16string partings[] = {u" ", u"\r\n", u""};
  for (const Case& c : cases) {
    prepare_handler_ = [&c](TTextTagHandler& th) {
      TStoredTagRec exclude;
      exclude.tag = c.exclude;
      th.ExcludeTagList().items = {exclude};
      th.PrepareTags(1);
    };
    for (const std::u16string& parting : partings) {
      std::mt19937 gen(static_cast<uint32_t>(parting.size() * 31 + c.units.size()));
      // Words, then twice a pair of 700 to 1,600 characters and words.
      std::u16string lead;
      for (int i = 0; i < 5; ++i) lead += u"Alpha beta gamma. Delta epsilon zeta eta theta iota kappa. ";
      std::u16string text = lead;
      for (int pair = 0; pair < 2; ++pair) {
        text += c.opener;
        const size_t until = text.size() + 700 + gen() % 900;
        while (text.size() < until) text += c.units[gen() % c.units.size()] + parting;
        text += c.closer + u" Lambda mu nu. Xi omicron pi rho. ";
      }
      const std::string forms[] = {Encoded(text, platform::kCodePageUtf8),
                                   "\xFF\xFE" + Encoded(u"<html>" + text, platform::kCodePageUtf16LE)};
      for (size_t f = 0; f < std::size(forms); ++f) {
        SCOPED_TRACE(testing::Message() << c.name << ", parting of " << parting.size() << ", form " << f);
        const std::u16string path = Write("long_pair" + std::to_string(f) + ".txt", forms[f]);
        const TextCounts whole = CountedAt(path, static_cast<int64_t>(forms[f].size()) + 1);
        ASSERT_GT(whole.stats.running_words, 20);
        std::vector<int64_t> chunks = drawn.Distinct(120, 500, 12);
        // Sizes ending the first chunk around the first pair's opener.
        const auto opener_at = static_cast<int64_t>(f == 0 ? lead.size() : 2 + 2 * (6 + lead.size()));
        for (int64_t d = -3; d <= 3; ++d) chunks.push_back(opener_at + d);
        ExpectReadAsWholeKeepingTheChunkSize(path, whole, chunks);
      }
    }
  }
  SetTagsExcludeWanted(exclude_was);
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// An excluded pair (<script>*</script>) of ten chunks is blanked whole read
// in chunks as read whole: glued to the words on both sides (which then make
// one token, its word the one before the pair), between blanks, followed by
// short pairs, or an opener with no closer after it (no pair: its text is
// counted).
TEST_F(WordlistTreeTest, AnExcludedPairLongerThanManyChunksIsBlankedWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  prepare_handler_ = [](TTextTagHandler& th) {
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items = {exclude};
    th.PrepareTags(1);
  };
  SetTagsExcludeWanted(1);
  const size_t chunk = 4096;
  std::string inside;
  while (inside.size() < 10 * chunk) inside += "var sigma = tau; ";
  struct Case {
    const char* name;
    std::string middle;
  };
  const Case cases[] = {
      {"glued", "gamma<script>" + inside + "</script>delta"},
      {"blanks", "gamma <script>" + inside + "</script> delta"},
      {"then_short", "<script>" + inside + "</script> kappa <script>a b</script>lambda <script>c</script>"},
      {"no_closer", "gamma <script>" + inside},
  };
  using Counted = TextCounts;
  auto count = [&](const std::u16string& path, int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    while (text.size() < chunk + chunk / 2) text += "Alpha beta. ";
    text += c.middle;
    const size_t after = text.size();
    while (text.size() < after + 3 * chunk) text += " Alpha delta. Epsilon";
    const std::u16string path = Write(std::string("long_pair_") + c.name + ".txt", text);
    const Counted whole = count(path, static_cast<int64_t>(text.size()) + 1);
    ASSERT_GT(whole.stats.running_words, 1000);
    EXPECT_EQ(whole.rows.count(u"|SIGMA"), std::string(c.name) == "no_closer" ? 1u : 0u);
    const Counted chunked = count(path, static_cast<int64_t>(chunk));
    EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
  }
  SetTagsExcludeWanted(0);
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// An excluded pair in a UTF-16 HTML text whose closer is written with an
// entity ("&lt;/script>") far past the opener: read whole, the entity makes
// the closer and the pair is blanked whole. Read in chunks of about 2 KB,
// the first chunk's look-ahead for the closer reads the text after it in
// pieces of 4 KB from its last characters; the blanks before the entity put
// it where a piece ends for a chunk of 2 KB, and the chunks, stepped two
// bytes (a character) at a time around that size, move the piece's end
// across the entity. The rows and statistics are those of the text read
// whole (alpha, beta, gamma) for each.
TEST_F(WordlistTreeTest, AnExcludedPairClosedByAnEntityFarAheadIsBlankedWhole) {
  prepare_handler_ = [](TTextTagHandler& th) {
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items = {exclude};
    th.PrepareTags(1);
  };
  SetTagsExcludeWanted(1);
  std::u16string inside;
  while (inside.size() < 12298) inside += u"sigma tau ";
  inside.resize(12298);
  const std::u16string text =
      u"<html>alpha <script>" + inside + std::u16string(983, u' ') + u"&lt;/script> beta gamma.";
  const std::u16string path =
      Write("entity_closer.htm", "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE));
  const TextCounts whole = CountedAt(path, static_cast<int64_t>(2 * text.size()) + 16);
  std::map<std::u16string, std::pair<int32_t, int32_t>> three;
  for (const char16_t* w : {u"|ALPHA", u"|BETA", u"|GAMMA"}) three[w] = {1, 1};
  EXPECT_EQ(whole.rows, three);
  for (int64_t chunk = 2040; chunk <= 2056; chunk += 2) {
    SCOPED_TRACE(chunk);
    EXPECT_TRUE(SameCountsAsReadWhole(CountedAt(path, chunk), whole));
  }
  SetTagsExcludeWanted(0);
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// With the selection within texts on (sections kept between "<body>" and
// "</body>") and two exclude tags whose pairs nest and overlap (script
// applied first, then pre), a text with pairs and sections of many chunks,
// closers that lie outside every section or inside a pair of the other tag,
// and a pair glued to the word before it counts, read in chunks, the words,
// frequencies and statistics of the text read whole.
TEST_F(WordlistTreeTest, SelectedSectionsAndNestedPairsCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  prepare_handler_ = [](TTextTagHandler& th) {
    for (const char16_t* tag : {u"<script>*</script>", u"<pre>*</pre>"}) {
      TStoredTagRec exclude;
      exclude.tag = tag;
      th.ExcludeTagList().items.push_back(exclude);
    }
    th.PrepareTags(1);
    auto context = [](Ttext_select_W& c, std::u16string_view find) {
      c = Ttext_select_W{};
      std::copy(find.begin(), find.end(), c.find);
      c.defined_length = static_cast<int32_t>(find.size());
    };
    context(th.ftext_select_within_contextsW[0], u"<body>");
    context(th.ftext_select_within_contextsW[1], u"</body>");
    th.HandlingOnlyPartsOfText = true;
  };
  SetTagsExcludeWanted(1);
  const size_t chunk = 4096;
  std::string words;
  while (words.size() < 3 * chunk) words += "Sigma tau upsilon. ";
  const std::string text = "Head outside. <body>Alpha beta. <script>" + words +
                           "</body> Gone. </script> gamma " + "<body>Delta<script>" + words +
                           "</script>epsilon " + words + "</body> Gone. " + "<body>Zeta <pre>" + words +
                           "<script> </pre> " + words + "</script> eta " + "<pre> theta " + words +
                           "</body> Gone. </pre> " + words + "</body> Tail.";
  const std::u16string path = Write("selected_pairs.txt", text);
  using Counted = TextCounts;
  auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  const Counted whole = count(static_cast<int64_t>(text.size()) + 1);
  // Read whole: no text outside the sections; the script pair of the first
  // section goes on past it to the next closer the selection leaves (after
  // "Delta"), so "Delta" is blanked and "epsilon", glued to that closer,
  // counted; the pre opener after "Zeta" closes no pair (its closers lie in
  // a script pair or outside the sections), so "theta" is counted.
  EXPECT_EQ(whole.rows.count(u"|GONE"), 0u);
  EXPECT_EQ(whole.rows.count(u"|HEAD"), 0u);
  EXPECT_EQ(whole.rows.count(u"|DELTA"), 0u);
  EXPECT_EQ(whole.rows.count(u"|EPSILON"), 1u);
  EXPECT_EQ(whole.rows.count(u"|THETA"), 1u);
  for (const int64_t bytes : {int64_t{chunk}, int64_t{chunk + 333}}) {
    SCOPED_TRACE(bytes);
    const Counted chunked = count(bytes);
    EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
  }
  SetTagsExcludeWanted(0);
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// With sections kept between "<body>" and "</body>" and sections cut for
// 900 characters from "[cut]" (longer than a chunk), chunks that hold no
// kept section (before the first, between two, after the last) and cut
// sections that run over chunk ends count, read in chunks, the words,
// frequencies and statistics of the text read whole; with no kept section
// in the text, the text is read but for its cut sections.
TEST_F(WordlistTreeTest, ChunksWithNoKeptSectionAndCountedCutsCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  prepare_handler_ = [](TTextTagHandler& th) {
    auto context = [](Ttext_select_W& c, std::u16string_view find) {
      c = Ttext_select_W{};
      std::copy(find.begin(), find.end(), c.find);
      c.defined_length = static_cast<int32_t>(find.size());
    };
    context(th.ftext_select_within_contextsW[0], u"<body>");
    context(th.ftext_select_within_contextsW[1], u"</body>");
    context(th.ftext_select_within_contextsW[14], u"[cut]");
    Ttext_select_W& count = th.ftext_select_within_contextsW[15];
    count = Ttext_select_W{};
    count.kind = 2;
    count.char_count = 900;
    count.defined_length = 1;
    th.HandlingOnlyPartsOfText = true;
  };
  const size_t chunk = 512;
  std::string words;
  while (words.size() < 3 * chunk) words += "Sigma tau upsilon. ";
  struct Case {
    const char* name;
    std::string text;
    bool kept;  // some section kept
  };
  const Case cases[] = {
      {"kept",
       "Head outside. " + words + "[cut]" + words + "<body>Alpha [cut]beta. " + words + "</body> Gone. " +
           words + "<body>Gamma delta.</body>" + words + words + words + " Tail.",
       true},
      {"none kept", "Head outside. " + words + "[cut]" + words + " </body> Epsilon. " + words + "[cut] Tail.",
       false},
  };
  using Counted = TextCounts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write(std::string("kept_none_") + (c.kept ? "a" : "b") + ".txt", c.text);
    auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
    const Counted whole = count(static_cast<int64_t>(c.text.size()) + 1);
    EXPECT_EQ(whole.rows.count(u"|HEAD"), c.kept ? 0u : 1u);
    EXPECT_EQ(whole.rows.count(u"|GAMMA"), c.kept ? 1u : 0u);
    EXPECT_EQ(whole.rows.count(u"|TAIL"), 0u);
    ASSERT_GT(whole.stats.running_words, 2);
    for (const int64_t bytes : {int64_t{chunk}, int64_t{chunk + 77}, int64_t{chunk + 333}}) {
      SCOPED_TRACE(bytes);
      const Counted chunked = count(bytes);
      EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
    }
  }
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// With sections kept from "<body>" up to the next sentence end, sections
// many chunks long (longer than a chunk may grow), a stop followed by a
// small letter (no end), a stop whose deciding capital lies past a run of
// blanks longer than a chunk, and a start with no sentence end after it
// (no section) count, read in chunks, the words, frequencies and
// statistics of the text read whole.
TEST_F(WordlistTreeTest, SectionsEndedByASentenceEndCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  prepare_handler_ = [](TTextTagHandler& th) {
    Ttext_select_W& start = th.ftext_select_within_contextsW[0];
    start = Ttext_select_W{};
    const std::u16string_view find = u"<body>";
    std::copy(find.begin(), find.end(), start.find);
    start.defined_length = static_cast<int32_t>(find.size());
    Ttext_select_W& end = th.ftext_select_within_contextsW[1];
    end = Ttext_select_W{};
    end.kind = 1;
    end.defined_length = 1;
    th.HandlingOnlyPartsOfText = true;
  };
  std::string words;
  while (words.size() < 1600) words += "sigma tau upsilon ";
  const std::string text = "Head outside. <body>Alpha " + words + "beta. gamma " + words +
                           "Delta! Gone outside. <body> Epsilon " + words + words + words + "end." +
                           std::string(1500, ' ') + "Final zeta " + words + " <body>Tail with no stop " +
                           words;
  const std::u16string path = Write("sentence_sections.txt", text);
  using Counted = TextCounts;
  auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  const Counted whole = count(static_cast<int64_t>(text.size()) + 1);
  for (const char16_t* kept : {u"|ALPHA", u"|GAMMA", u"|DELTA", u"|EPSILON", u"|END"})
    EXPECT_EQ(whole.rows.count(kept), 1u) << platform::ToUtf8(kept);
  for (const char16_t* dropped : {u"|HEAD", u"|GONE", u"|FINAL", u"|ZETA", u"|TAIL"})
    EXPECT_EQ(whole.rows.count(dropped), 0u) << platform::ToUtf8(dropped);
  for (const int64_t bytes : {int64_t{512}, int64_t{589}, int64_t{845}}) {
    SCOPED_TRACE(bytes);
    const Counted chunked = count(bytes);
    EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
  }
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// With sections kept from a sentence end to "[end]", and kept from
// "<body>" followed by digits and a letter (checked while "Omega" follows)
// to "</body>" followed by a letter: a section begun at a stop whose
// deciding capital lies past a chunk's end, a run of digits longer than a
// chunk before the deciding letter, and a start failing its conditions,
// which ends the pair's search (a later start that passes keeps nothing),
// count, read in chunks, the words, frequencies and statistics of the text
// read whole.
TEST_F(WordlistTreeTest, SectionsFromSentenceEndsOrWithConditionsCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  prepare_handler_ = [](TTextTagHandler& th) {
    Ttext_select_W& stop = th.ftext_select_within_contextsW[0];
    stop = Ttext_select_W{};
    stop.kind = 1;
    stop.defined_length = 1;
    th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"[end]");
    Ttext_select_W& start = th.ftext_select_within_contextsW[2];
    start = TTextTagHandler::PlainContext(u"<body>");
    std::copy_n(u"Omega", 5, start.second);
    start.conditions[0] = 27;
    start.conditions[1] = 30;
    start.check_conditions = 1;
    Ttext_select_W& end = th.ftext_select_within_contextsW[3];
    end = TTextTagHandler::PlainContext(u"</body>");
    end.conditions[0] = 30;
    end.check_conditions = 1;
    th.HandlingOnlyPartsOfText = true;
  };
  std::string words;
  while (words.size() < 1600) words += "sigma tau upsilon ";
  const std::string text = "Head outside " + words + "Alpha." + std::string(600, ' ') + "Beta " + words +
                           words + "[end] Gone " + words + "<body>" + std::string(700, '7') + "Go Gamma " +
                           words + "</body>x Delta " + words + "<body>x Lost " + words +
                           "</body>y <body>9Kappa " + words + "</body>z Tail " + words + "Omega";
  const std::u16string path = Write("stop_and_condition_sections.txt", text);
  using Counted = TextCounts;
  auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  const Counted whole = count(static_cast<int64_t>(text.size()) + 1);
  for (const char16_t* kept : {u"|BETA", u"|SIGMA", u"|GAMMA"})
    EXPECT_EQ(whole.rows.count(kept), 1u) << platform::ToUtf8(kept);
  for (const char16_t* dropped :
       {u"|HEAD", u"|ALPHA", u"|GONE", u"|DELTA", u"|LOST", u"|KAPPA", u"|TAIL", u"|OMEGA", u"|X"})
    EXPECT_EQ(whole.rows.count(dropped), 0u) << platform::ToUtf8(dropped);
  for (const int64_t bytes : {int64_t{512}, int64_t{589}, int64_t{845}}) {
    SCOPED_TRACE(bytes);
    const Counted chunked = count(bytes);
    EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
  }
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// The host's yield method of a run: the longest time between two of its
// calls, and a stop asked for at its `stop_at`-th call.
struct TimedHost {
  static void Yield(intptr_t data) {
    TimedHost& h = *reinterpret_cast<TimedHost*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (h.calls++ > 0) h.longest_gap = std::max(h.longest_gap, now - h.last);
    h.last = now;
    if (h.calls == h.stop_at) rt::set_global_panic_state(1);
  }
  int64_t calls = 0, stop_at = 0;
  std::chrono::steady_clock::time_point last{};
  std::chrono::steady_clock::duration longest_gap{};
};

// The texts where a look-ahead past a chunk meets a piece whose end may cut
// an entity reference or whose first characters share one byte place, each
// read whole, in small chunks (sizes drawn) and, where it reaches it, in the
// libraries' chunks: the rows, running words, word lengths and sentences
// are those of the text read whole, and what each holds by hand.
// - A section kept from "<body>" to "[mark" followed by "]", in an HTML
//   text in GBK (a damaged double-byte pair "\xFEq" just before an "&"
//   that opens a run of letters longer than every piece the look-ahead
//   reads) and in UTF-8 (an emoji there, and an emoji before a reference of
//   digits longer than those pieces: every piece before it ends at its "&",
//   and the search for the end marker steps back to the emoji's second
//   unit, where a piece must be read longer, never again as it was). The
//   look-ahead for the section's end reaches the text's end, each run given
//   25 s; the GBK text also in the libraries' chunks (2.4 MB, a run of
//   300,000 letters) and with a stop asked for at the host's tenth call,
//   which ends the run, the host called all along.
// - A closer written "&lt;/script>" after a run of references with no ";"
//   (an excluded pair "<script>*</script>" open over it): no word of the
//   pair is counted.
// - A stop followed at once by a run of "&#32" with no ";": a sentence end.
// - A reference of 600 hexadecimal digits: one character, the word after it
//   counted alone.
TEST_F(WordlistTreeTest, LookAheadsPastReferencesAndBytePlacesEndAndCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  auto times = [](const std::string& unit, size_t n) {
    std::string s;
    s.reserve(unit.size() * n);
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  auto section = [](TTextTagHandler& th) {
    th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
    Ttext_select_W end = TTextTagHandler::PlainContext(u"[mark");
    end.second[0] = u']';
    th.ftext_select_within_contextsW[1] = end;
    th.HandlingOnlyPartsOfText = true;
  };
  auto script = [](TTextTagHandler& th) {
    TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items = {exclude};
    th.PrepareTags(1);
  };
  // The section's text: a word `n` times, then `run`.
  auto sectioned = [&](uint16_t cp, size_t n, const std::string& run) {
    return "<html>\n<body> alpha " + Encoded(u"\u4E2D\u6587", cp == 0 ? platform::kCodePageUtf8 : cp) + " " +
           times("word ", n) + run + " [mark x] end more words";
  };
  struct Case {
    const char* name;
    std::function<std::string(bool large)> text;
    uint16_t code_page;  // the language's, 0 the store's
    std::function<void(TTextTagHandler&)> tags;
    bool sentence_ends;
    std::pair<int64_t, int64_t> small;  // chunk sizes drawn from
    int64_t large_chunk;                // the large text's chunks, 0 for none
    bool stopped;                       // the large text read with a stop asked for too
    std::function<void(const TextCounts&)> check;
  };
  auto sectioned_check = [](const TextCounts& whole) {
    EXPECT_EQ(whole.rows.count(u"|WORD"), 1u);
    for (const char16_t* dropped : {u"|END", u"|MORE", u"|WORDS"})
      EXPECT_EQ(whole.rows.count(dropped), 0u) << platform::ToUtf8(dropped);
  };
  const Case cases[] = {
      {"GBK, a damaged pair before the run",
       [&](bool large) {
         return sectioned(936, large ? 420000 : 700, "x\xFEq&" + std::string(large ? 300000 : 6000, 'q'));
       },
       936,
       section,
       false,
       {600, 3400},
       kChunkBytes,
       true,
       sectioned_check},
      {"UTF-8, an emoji before the run",
       [&](bool large) {
         return sectioned(0, large ? 420000 : 700,
                          "x\xF0\x9F\x98\x80q&" + std::string(large ? 300000 : 6000, 'q'));
       },
       0,
       section,
       false,
       {600, 3400},
       0,
       false,
       sectioned_check},
      {"UTF-8, an emoji before a reference of digits",
       [&](bool large) {
         return sectioned(0, large ? 420000 : 700,
                          "x\xF0\x9F\x98\x80xyz&#" + std::string(large ? 300000 : 6000, '7'));
       },
       0,
       section,
       false,
       {600, 3400},
       0,
       false,
       sectioned_check},
      {"a closer written as an entity after references",
       [&](bool large) {
         return "<html>\nalpha <script>" + times("&#233", large ? 13107 : 819) + "&lt;/script> beta gamma.\n";
       },
       0,
       script,
       false,
       {600, 4096},
       65536,
       false,
       [](const TextCounts& whole) {
         EXPECT_EQ(whole.stats.running_words, 3);
         EXPECT_EQ(whole.rows.count(u"|SCRIPT"), 0u);
       }},
      {"a stop before references to blanks",
       [&](bool large) {
         return "<html>\nalpha beta Ende." + times("&#32", large ? 600000 : 800) + "Zeta beta gamma.\n";
       },
       0,
       nullptr,
       true,
       {150, 400},
       65536,
       false,
       [](const TextCounts& whole) { EXPECT_EQ(whole.stats.sentences.count, 2); }},
      {"a reference of hundreds of digits",
       [&](bool) { return "<html>\nalpha &#x" + times("abc", 200) + "MADCHEN beta\n"; },
       0,
       nullptr,
       false,
       {150, 700},
       0,
       false,
       [](const TextCounts& whole) {
         EXPECT_EQ(whole.rows.count(u"|MADCHEN"), 1u);
         EXPECT_EQ(whole.stats.running_words, 3);
       }},
  };
  SetTagsExcludeWanted(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cv_test::ScopedTextSettings::MarkSentenceEnds(c.sentence_ends);
    language_code_page_ = c.code_page;
    prepare_handler_ = c.tags;
    for (const bool large : {false, true}) {
      if (large && c.large_chunk == 0) continue;
      SCOPED_TRACE(large ? "large" : "small");
      const std::string bytes = c.text(large);
      const std::u16string path = Write("references_ahead.txt", bytes);
      const TextCounts whole = CountedAt(path, static_cast<int64_t>(bytes.size()) + 1);
      ASSERT_NO_FATAL_FAILURE(c.check(whole));
      const std::vector<int64_t> chunks =
          large ? std::vector<int64_t>{c.large_chunk} : drawn.Distinct(c.small.first, c.small.second, 3);
      for (const int64_t chunk : chunks) {
        SCOPED_TRACE(chunk);
        bool ended = cv_test::EndsWithin(std::chrono::seconds(25), [&] {
          EXPECT_TRUE(SameCountsAsReadWhole(CountedAt(path, chunk), whole));
        });
        EXPECT_TRUE(ended) << "the run did not end";
        if (!large || !c.stopped) continue;
        ended = cv_test::EndsWithin(std::chrono::seconds(25), [&] {
          TimedHost host;
          host.stop_at = 10;
          rt::SetYieldProcess(&TimedHost::Yield, reinterpret_cast<intptr_t>(&host));
          chunk_bytes_ = chunk;
          Run({path});
          rt::SetYieldProcess(nullptr, 0);
          host.longest_gap = std::max(host.longest_gap, std::chrono::steady_clock::now() - host.last);
          EXPECT_GE(host.calls, host.stop_at);
          // (A piece of a chunk takes a tenth of a second or two in the
          // sanitizer build; bench/chunk_cut_bench measures the libraries'
          // own pace.)
          EXPECT_LE(host.longest_gap, std::chrono::seconds(1));
        });
        EXPECT_TRUE(ended) << "the stopped run did not end";
      }
    }
  }
  SetTagsExcludeWanted(0);
  prepare_handler_ = nullptr;
  language_code_page_ = 0;
  chunk_bytes_ = kChunkBytes;
}

// Stops whose deciding letter lies past a stretch of some 20 KB with no
// letter outside tags (tags, digits, stops, CRLF), longer than eight chunks
// of 300 to 2,000 bytes, in UTF-8 and UTF-16: a small letter after the
// stretch (the sentence goes on), a capital, the text's end. The rows and
// the sentence count and lengths (numbers counted) are those of the text
// read whole.
TEST_F(WordlistTreeTest, SentencesPastStretchesLongerThanEveryChunkCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  // The numbers in the stretches count, so that a sentence that ends at a
  // stop inside a stretch, not at the one before it, has other lengths.
  settings.numbers_included = true;
  std::u16string stretch;
  const std::u16string units[] = {u"<td>12</td> ", u"\r\n", u"3.5, ",
                                  u"... ",         u"!? ",  u"<a\r\nhref=\"x.y\"> "};
  for (size_t k = 0; stretch.size() < 20000; k = (k * 7 + 3) % std::size(units)) stretch += units[k];
  const std::u16string text = u"One two. three four." + stretch + u" five six? " + stretch +
                              u" Seven eight nine! ten." + stretch + u"." + stretch + u" Eleven twelve." +
                              stretch;
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "UTF-16" : "UTF-8");
    const std::string bytes = wide ? "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)
                                   : Encoded(text, platform::kCodePageUtf8);
    const std::u16string path = Write("long_stretches.txt", bytes);
    using Counted = TextCounts;
    auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
    const Counted whole = count(static_cast<int64_t>(bytes.size()) + 1);
    // Small letters after "two.", "four." and "nine!": three sentences,
    // ended by "six?", "ten." (its stretch runs over the lone stop up to
    // "Eleven") and "twelve." (the text's end).
    ASSERT_EQ(whole.stats.sentences.count, 3);
    for (const int64_t chunk : drawn.Distinct(300, 2000, 4)) {
      SCOPED_TRACE(chunk);
      const Counted chunked = count(wide ? 2 * chunk : chunk);
      EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
    }
  }
  chunk_bytes_ = kChunkBytes;
}

// Stops whose deciding letter lies past a stretch of some 20 KB with no
// letter outside tags (tags, digits, stops, CRLF), longer than eight chunks
// of 300 to 2,000 bytes, in UTF-8 and UTF-16, with the selection within
// texts keeping sections between "<body>" and "</body>" (the letter right
// after a stretch dropped: a capital, or a small letter) or with sentence
// starts marked at "{*}" (the letter right after a stretch marked). The
// rows and the sentence count and lengths (numbers counted) are those of
// the text read whole, whose sentence ends the text as read would place
// otherwise. (A sentence-start mark closes a sentence only in a text with
// no sentence end: each mark here is glued to a word whose stop ends one.)
TEST_F(WordlistTreeTest, SentencesPastStretchesAsTheSelectionAndSentenceStartsLeaveThemCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  cv_test::ScopedTextSettings::IgnoreAngleTags(true);
  settings.numbers_included = true;
  std::u16string stretch;
  const std::u16string units[] = {u"<td>12</td> ", u"\r\n", u"3.5, ",
                                  u"... ",         u"!? ",  u"<a\r\nhref=\"x.y\"> "};
  for (size_t k = 0; stretch.size() < 20000; k = (k * 7 + 3) % std::size(units)) stretch += units[k];
  const std::u16string& s = stretch;
  struct Case {
    const char* name;
    bool selecting;  // else sentence starts marked
    std::u16string text;
    int32_t sentences;
    std::vector<const char16_t*> dropped;
  };
  // Selection: "two." and "nine." end no sentence (small letters in the
  // next kept sections), "five?" and "twelve." end one ("Seven", the
  // text's end). Marks: "two." and "nine." end none ("three", "ten"),
  // "five?" ends one ("Six").
  const Case cases[] = {
      {"selection",
       true,
       u"<body>One two." + s + u"</body> Three gone <body> four five? " + s +
           u"</body> six gone <body>Seven eight! nine." + s + u"</body> Ten <body>eleven twelve." + s +
           u"</body> gone",
       2,
       {u"|THREE", u"|SIX", u"|TEN", u"|GONE"}},
      {"sentence starts",
       false,
       u"One two." + s + u"{Start}three. Four five? " + s + u"{start}Six. Seven eight! nine." + s +
           u"{Start}ten. Eleven.",
       5,
       {u"|START"}},
  };
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    markers_.clear();
    if (!c.selecting) markers_ = {{14, u"{*}"}};
    prepare_handler_ = [&c](TTextTagHandler& th) {
      if (!c.selecting) return;
      th.ftext_select_within_contextsW[0] = TTextTagHandler::PlainContext(u"<body>");
      th.ftext_select_within_contextsW[1] = TTextTagHandler::PlainContext(u"</body>");
      th.HandlingOnlyPartsOfText = true;
    };
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "UTF-16" : "UTF-8");
      const std::string bytes = wide ? "\xFF\xFE" + Encoded(c.text, platform::kCodePageUtf16LE)
                                     : Encoded(c.text, platform::kCodePageUtf8);
      const std::u16string path = Write("prepared_stretches.txt", bytes);
      const TextCounts whole = CountedAt(path, static_cast<int64_t>(bytes.size()) + 1);
      ASSERT_EQ(whole.stats.sentences.count, c.sentences);
      for (const char16_t* dropped : c.dropped)
        EXPECT_EQ(whole.rows.count(dropped), 0u) << platform::ToUtf8(dropped);
      EXPECT_EQ(whole.rows.count(u"|ONE"), 1u);
      for (const int64_t chunk : drawn.Distinct(300, 2000, 3)) {
        SCOPED_TRACE(chunk);
        const TextCounts chunked = CountedAt(path, wide ? 2 * chunk : chunk);
        EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
      }
    }
  }
  markers_.clear();
  prepare_handler_ = nullptr;
  chunk_bytes_ = kChunkBytes;
}

// Start marks of all four units throughout a text of many chunks, and the
// end marks (explicit sentence ends, or automatic ones after a sentence
// start is marked, and paragraph, heading and section ends) only in its
// first part, only in its last part, only in a stretch shorter than any
// chunk in its middle, or nowhere; heading ends there too, or in every
// block (a sentence inside a heading never ends). A start mark closes the
// unit before it only in a text with no end mark of that unit: read in
// chunks of many sizes, in UTF-8 and UTF-16, the text counts the rows,
// words and units (count, mean, sd) of the text read whole.
TEST_F(WordlistTreeTest, StartMarksCountAsReadWholeWhereverTheEndMarksLie) {
  const cv_test::ScopedTextSettings restore;
  const std::u16string words[] = {u"alpha", u"beta", u"gamma", u"delta", u"epsilon", u"zeta", u"eta"};
  enum Where { kFirst, kLast, kMiddle, kNowhere };
  // One block: start marks of every unit, words between; end marks of
  // every unit as asked (with automatic sentence ends, stops before
  // capitals; without, the text holds no stop at all).
  auto block = [&](size_t b, bool ends, bool heading_ends, bool auto_ends) {
    std::u16string t = u"{X} {H}" + words[b % 7] + u" heading";
    t += heading_ends ? u"[h] " : u" ";
    for (int p = 0; p < 2; ++p) {
      t += u"{P} ";
      for (int k = 0; k < 3; ++k) {
        t += u"{S}" + words[(b + p + k) % 7] + u" " + words[(b * 3 + k) % 7];
        for (size_t w = 0; w < (b + k) % 4; ++w) t += u" " + words[(b + w) % 7];
        if (ends) t += auto_ends ? u". Then" : u" [s]";
        t += u' ';
      }
      if (ends) t += u"[p] ";
    }
    if (ends) t += u"[x] ";
    return t;
  };
  constexpr int32_t kBlocks = 70;
  struct Case {
    const char* name;
    Where where;
    bool headings_end_everywhere;
  };
  // Each also with heading ends everywhere, so that the sentences end.
  const Case cases[] = {{"first part", kFirst, false}, {"last part", kLast, false},
                        {"middle", kMiddle, false},    {"nowhere", kNowhere, false},
                        {"first part", kFirst, true},  {"last part", kLast, true},
                        {"middle", kMiddle, true},     {"nowhere", kNowhere, true}};
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  for (const bool auto_ends : {false, true}) {
    SCOPED_TRACE(auto_ends ? "automatic sentence ends" : "sentence end marks");
    cv_test::ScopedTextSettings::MarkSentenceEnds(auto_ends);
    markers_ = {{14, u"{S}"}, {16, u"{P}"}, {17, u"[p]"}, {18, u"{H}"},
                {19, u"[h]"}, {20, u"{X}"}, {21, u"[x]"}};
    if (!auto_ends) markers_.push_back({15, u"[s]"});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (c.headings_end_everywhere ? ", headings ending everywhere" : ""));
      std::u16string text;
      for (int32_t b = 0; b < kBlocks; ++b) {
        const bool ends = (c.where == kFirst && b < 3) || (c.where == kLast && b + 3 >= kBlocks) ||
                          (c.where == kMiddle && b == kBlocks / 2);
        const bool heading_ends = ends || c.headings_end_everywhere;
        if (c.where == kMiddle && ends) {
          // One short stretch holds every end mark (shorter than any chunk).
          text += block(static_cast<size_t>(b), false, heading_ends, auto_ends) + u"{S}omega [p] [h] [x]" +
                  (auto_ends ? u" psi. Then " : u" psi [s] ");
          continue;
        }
        text += block(static_cast<size_t>(b), ends, heading_ends, auto_ends);
      }
      for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "UTF-8");
        const std::string bytes = wide ? "\xFF\xFE" + Encoded(text, platform::kCodePageUtf16LE)
                                       : Encoded(text, platform::kCodePageUtf8);
        const std::u16string path = Write("unit_marks.txt", bytes);
        const TextCounts whole = CountedAt(path, static_cast<int64_t>(bytes.size()) + 1);
        const std::pair<const char*, const TText_stats_rec TOne_text_stats_rec::*> units[] = {
            {"sentences", &TOne_text_stats_rec::sentences},
            {"paragraphs", &TOne_text_stats_rec::paragraphs},
            {"headings", &TOne_text_stats_rec::headings},
            {"sections", &TOne_text_stats_rec::sections}};
        // Read whole, a unit with end marks counts about as many units as
        // its end marks; one with none, one for each start mark (sentences
        // none while a heading never ends).
        const int32_t starts[] = {6 * kBlocks, 2 * kBlocks, kBlocks, kBlocks};
        for (int u = 0; u < 4; ++u) {
          SCOPED_TRACE(units[u].first);
          const int32_t n = (whole.stats.*units[u].second).count;
          const bool has_ends = c.where != kNowhere || (u == 2 && c.headings_end_everywhere);
          if (u == 0 && !c.headings_end_everywhere)
            EXPECT_LE(n, 6 * 3 + 1);
          else if (has_ends)
            EXPECT_TRUE(n > 0 && n <= starts[u] / 10 + (u == 2 ? kBlocks : 0)) << n;
          else
            EXPECT_GE(n, starts[u] - 1);
        }
        for (const int64_t chunk : drawn.Distinct(300, 2500, 4)) {
          SCOPED_TRACE(chunk);
          const TextCounts chunked = CountedAt(path, wide ? 2 * chunk : chunk);
          EXPECT_EQ(chunked.rows, whole.rows);
          EXPECT_EQ(chunked.stats.running_words, whole.stats.running_words);
          for (const auto& [name, unit] : units) {
            SCOPED_TRACE(name);
            EXPECT_EQ((chunked.stats.*unit).count, (whole.stats.*unit).count);
            EXPECT_FLOAT_EQ((chunked.stats.*unit).mean, (whole.stats.*unit).mean);
            EXPECT_FLOAT_EQ((chunked.stats.*unit).sd, (whole.stats.*unit).sd);
          }
        }
      }
    }
  }
  markers_.clear();
  chunk_bytes_ = kChunkBytes;
}

// Words after a stretch of separators and allowed characters longer than
// the chunk's cut looks back over (no place to cut within its reach): a word
// begun by an allowed character (allowed at a word's start: "'" and '-'
// belong to the word), and a capital after a full stop (a sentence end
// after the words before the stretch). Each text, in UTF-8 and UTF-16, read
// in chunks whose raw end falls right after that character, and one
// character later, counts the rows, words and sentences of the text read
// whole.
TEST_F(WordlistTreeTest, WordsAfterSeparatorsLongerThanTheChunkCountAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  {
    keelbox::TTextsett_rec32 t{};
    ASSERT_TRUE(GetTextSettings(&t));
    uint8_t* raw = reinterpret_cast<uint8_t*>(&t);
    raw[0] = 1;  // allowed characters may start a word
    raw[1] = 1;  // and end one
    raw[45] = 0;
    std::memset(raw + 50, 0, 20);
    std::memcpy(raw + 50, u"'", 2);
    SetTextSettings(&t);
  }
  settings.numbers_included = true;
  struct Case {
    std::u16string last, word, row;  // `row`: the word's row read whole
  };
  const Case cases[] = {
      {u"'", u"abc", u"|'ABC"},
      {u"-", u"789", u"|-789"},
      {u".", u"Zeta", u"|ZETA"},
  };
  for (const Case& c : cases) {
    // Words, then more separators than the cut looks back over, with no
    // full stop: the one before the word ends the first sentence.
    std::u16string head = u"Alpha beta ";
    for (size_t i = 0; head.size() < kChunkCutBackMax + 60; ++i) head += u"#,;>'#-;,>"[i % 10];
    head += u'#';
    const std::u16string text = head + c.last + c.word + u" more words. Last words";
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(platform::ToUtf8(c.last + c.word) + (wide ? ", UTF-16" : ", UTF-8"));
      const uint32_t cp = wide ? platform::kCodePageUtf16LE : platform::kCodePageUtf8;
      const std::string bom = wide ? "\xFF\xFE" : "";
      const std::string bytes = bom + Encoded(text, cp);
      const std::u16string path = Write("after_separators.txt", bytes);
      const TextCounts whole = CountedAt(path, static_cast<int64_t>(bytes.size()) + 1);
      EXPECT_EQ(whole.rows.count(c.row), 1u) << platform::ToUtf8(c.row);
      const int64_t after = static_cast<int64_t>((bom + Encoded(head + c.last, cp)).size());
      for (const int64_t chunk :
           {after, after + static_cast<int64_t>(Encoded(c.word.substr(0, 1), cp).size())}) {
        SCOPED_TRACE(chunk);
        const TextCounts chunked = CountedAt(path, chunk);
        EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
      }
    }
  }
  chunk_bytes_ = kChunkBytes;
}

// A header whose end ("</head>", found in any case) lies chunks into the
// text counts, read in chunks, the words, frequencies and statistics of
// the text read whole: nothing before its end.
TEST_F(WordlistTreeTest, AHeaderOfManyChunksCountsAsReadWhole) {
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  SetEndOfDocHeader(u"</HEAD>");
  const size_t chunk = 4096;
  std::string text;
  while (text.size() < 3 * chunk) text += "Sigma tau upsilon.\r\n";
  text += "Omega</Head>Alpha";
  while (text.size() < 5 * chunk) text += " beta gamma. Delta";
  const std::u16string path = Write("long_header.txt", text);
  using Counted = TextCounts;
  auto count = [&](int64_t chunk_bytes) { return CountedAt(path, chunk_bytes); };
  const Counted whole = count(static_cast<int64_t>(text.size()) + 1);
  EXPECT_EQ(whole.rows.count(u"|SIGMA"), 0u);
  EXPECT_EQ(whole.rows.count(u"|OMEGA"), 0u);
  EXPECT_EQ(whole.rows.count(u"|ALPHA"), 1u);
  for (const int64_t bytes : {int64_t{chunk}, int64_t{chunk + 333}, int64_t{1000}}) {
    SCOPED_TRACE(bytes);
    const Counted chunked = count(bytes);
    EXPECT_TRUE(SameCountsAsReadWhole(chunked, whole));
  }
  SetEndOfDocHeader(u"");
  chunk_bytes_ = kChunkBytes;
}

// Texts over one default chunk whose bytes meet its end in awkward places:
// UTF-8 that is ASCII up to a wide character whose bytes straddle the
// chunk's end (the judged 2 MB end inside it: a three-byte letter cut after
// its first byte), a four-byte character cut after its third byte, and
// UTF-8 whose first high byte comes past 256 KB. Each gives the words its
// bytes spell, and counts the words it counts read in one chunk.
TEST_F(WordlistTreeTest, TextsOverAChunkWithAWideCharacterAtItsEndCountAsReadWhole) {
  const size_t end = static_cast<size_t>(kChunkBytes);
  // "\xE6\x97\xA5" is a letter of three bytes, "\xF0\x9F\x98\x80" an emoji.
  int32_t tails = 0;
  const std::string late =
      Repeated(" caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC wide \xF0\x9F\x98\x80 words end\n", end / 32, tails);
  const std::map<std::u16string, int32_t> spelt = {{u"|CAF\u00C9", tails}, {u"|\u65E5\u672C", tails}};
  struct Case {
    const char* name;
    std::string bytes;
    int32_t copies;  // of `late`
  };
  // (A word of UTF-8 first: a text's encoding is decided on its first 2 MB.)
  const std::string utf8 = "na\xC3\xAFve ";
  const Case cases[] = {
      {"straddling.txt", utf8 + AsciiTo(end - 1 - utf8.size()) + "\xE6\x97\xA5" + "x" + late, 1},
      {"straddling_word.txt", utf8 + AsciiTo(end - 2 - utf8.size()) + "a\xE6\x97\xA5z" + late, 1},
      {"emoji_cut.txt", utf8 + AsciiTo(end - 3 - utf8.size()) + "\xF0\x9F\x98\x80" + late, 1},
      {"late_high.txt", AsciiTo(262144 + 100) + late + AsciiTo(end) + late, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = Write(c.name, c.bytes);
    chunk_bytes_ = static_cast<int64_t>(c.bytes.size()) + 1;
    Run({path});
    const auto whole = Rows();
    const int32_t words = results_[0].stats.running_words;
    ASSERT_GT(whole.count(u"|WIDE"), 0u);
    ExpectRows(whole, spelt, c.copies);
    chunk_bytes_ = kChunkBytes;
    Run({path});
    EXPECT_EQ(results_[0].stats.running_words, words);
    const auto chunked = Rows();
    EXPECT_EQ(chunked.size(), whole.size());
    for (const auto& [key, row] : whole) {
      const auto it = chunked.find(key);
      ASSERT_NE(it, chunked.end()) << platform::ToUtf8(key);
      EXPECT_EQ(it->second.freq, row.freq) << platform::ToUtf8(key);
    }
  }
}

// A text's format is judged on its first 2 MB whatever the chunks it is
// read in: UTF-8 whose judged bytes end after the first byte of a wide
// character, converted to Unicode on disk; an 8-bit text in the language's
// page (not the system's) whose first high byte comes past the first 64 KB,
// read in chunks of 2 MB and in the chunks of a plot, 256 KB. Each gives
// the words its bytes spell.
TEST_F(WordlistTreeTest, TheFormatIsJudgedOnTheTextsFirstTwoMegabytes) {
  const size_t end = static_cast<size_t>(kChunkBytes);
  int32_t tails = 0, lives = 0;
  const std::string late = Repeated(" caf\xC3\xA9 wide\n", 4096, tails);
  const std::string life = Repeated(Encoded(u" \u0436\u0438\u0437\u043D\u044C wide\n", 1251), 4096, lives);
  const std::map<std::u16string, int32_t> utf8_words = {{u"|CAF\u00C9", tails}};
  const std::map<std::u16string, int32_t> cyrillic_words = {{u"|\u0416\u0418\u0417\u041D\u042C", lives}};
  struct Case {
    const char* name;
    std::string bytes;
    int64_t chunk_bytes;
    uint16_t language_code_page;
    uint8_t convert_options;
    const std::map<std::u16string, int32_t>& spelt;
  };
  const Case cases[] = {
      {"converted.txt", "na\xC3\xAFve " + AsciiTo(end - 8) + "\xE6\x97\xA5" + "x" + late, kChunkBytes, 0, 1,
       utf8_words},
      {"late_cyrillic.txt", AsciiTo(65536 + 100) + life, kChunkBytes, 1251, 0, cyrillic_words},
      {"late_cyrillic_plot_chunks.txt", AsciiTo(262144 + 100) + life, 262144, 1251, 0, cyrillic_words},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    language_code_page_ = c.language_code_page;
    SetConvertTextFileOptions(c.convert_options);
    chunk_bytes_ = c.chunk_bytes;
    Run({Write(c.name, c.bytes)});
    SetConvertTextFileOptions(0);
    const auto rows = Rows();
    ASSERT_GT(rows.count(u"|WIDE"), 0u);
    ExpectRows(rows, c.spelt, 1);
  }
  language_code_page_ = 0;
  chunk_bytes_ = kChunkBytes;
}

// A text's encoding is decided once, on its first 2 MB, for every chunk and
// every look-ahead past one. Here a stop ("Ende.") near byte 2,097,152 is
// followed by blanks and then by a letter whose bytes alone would decide
// otherwise: the UTF-8 of a small letter in a text whose first 2 MB are
// otherwise 7-bit (read, past those 2 MB, in the system's page: a capital
// and a sign, a sentence end; inside them, UTF-8: none), and the page's
// capital in a text whose first 2 MB hold UTF-8 (a stray byte, then a small
// letter: none); further on, bytes of the page. With 6,000 blanks after the
// stop, read in the libraries' chunks and in chunks of 1 MB, and with one
// blank, the stop placed at two places drawn around byte 2,097,152, read
// in the libraries' chunks: the text counts the rows and sentences of the
// text read whole.
TEST_F(WordlistTreeTest, AStopDecidedPastAChunkReadsItsLetterInTheTextsOneEncoding) {
  cv_test::DrawnCases drawn;
  SCOPED_TRACE(drawn.Trace());
  const cv_test::ScopedTextSettings restore;
  cv_test::ScopedTextSettings::MarkSentenceEnds(true);
  auto times = [](const std::string& unit, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // No stop in the filler: the sentences end at "Ende." (where the letter
  // after it is read as a capital) and at the text's last stop.
  auto filler = [](const std::string& start, size_t length) {
    std::string s = start;
    while (s.size() < length) s += "alpha beta gamma delta ";
    s.resize(length);
    return s;
  };
  struct Form {
    const char* name;
    std::string start;     // the text's first bytes
    std::string letter;    // after the stop
    bool seven_bit_start;  // the first 2 MB are 7-bit but for the letter
  };
  const Form forms[] = {
      {"7-bit, then UTF-8", "", "\xC3\xA9tude suite. ", true},
      {"UTF-8, then the page", times("na\xC3\xAFve ", 20), "\xC9tude suite. ", false},
  };
  // Further on, bytes of the page.
  const std::string later = times("caf\xE9 ", 5);
  const auto chunk = static_cast<size_t>(kChunkBytes);
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    // The stop at byte `at`, `blanks` after it.
    auto text = [&](size_t at, size_t blanks) {
      return filler(f.start, at) + "Ende." + std::string(blanks, ' ') + f.letter + filler("", 30000) + later +
             "Omega.";
    };
    struct Text {
      std::string bytes;
      std::vector<int64_t> chunks;
      bool letter_judged;  // the letter lies whole in the first 2 MB
    };
    std::vector<Text> texts = {{text(chunk - 3000, 6000), {kChunkBytes, kChunkBytes / 2}, false}};
    for (const int64_t d : drawn.Distinct(-5, 6, 2)) {
      const size_t at = static_cast<size_t>(static_cast<int64_t>(chunk) + d - 5);
      texts.push_back({text(at, 1), {kChunkBytes}, at + 8 <= chunk});
    }
    for (const Text& t : texts) {
      SCOPED_TRACE(testing::Message() << "stop at " << t.bytes.find("Ende."));
      const std::u16string path = Write("decided_once.txt", t.bytes);
      const TextCounts whole = CountedAt(path, static_cast<int64_t>(t.bytes.size()) + 1);
      // Read in the page, either letter is a capital; in UTF-8, a small letter.
      const bool page = f.seven_bit_start && !t.letter_judged;
      EXPECT_EQ(whole.stats.sentences.count, page ? 2 : 1);
      for (const int64_t c : t.chunks) {
        SCOPED_TRACE(testing::Message() << "chunks of " << c);
        EXPECT_TRUE(SameCountsAsReadWhole(CountedAt(path, c), whole));
      }
    }
  }
  chunk_bytes_ = kChunkBytes;
}

// STTR blocks are made of running tokens: a number (counted as "#") and a
// word too short to count each take their place in a block; the block
// closes after its last token. Worked by hand: blocks of 4 with words of
// one letter dropped give [a the 12 cat] 3 types, [the a dog 77] 3,
// [the cat a b] 2.
TEST_F(WordlistTreeTest, SttrBlocksHoldNumbersAndDroppedWords) {
  settings.sttr_basis = 4;
  settings.min_length = 2;
  settings.numbers_included = false;
  Run({Write("sttr_blocks.txt", "a the 12 cat the a dog 77 the cat a b")});
  TOne_text_stats_rec s = results_[0].stats;
  FinishTextStatsDeviations(s);
  EXPECT_EQ(s.sttr_count, 3);
  EXPECT_NEAR(s.sttr_mean, 8.0 / 3.0, 1e-5);
  EXPECT_NEAR(s.sttr_sd, std::sqrt((1.0 / 9 + 1.0 / 9 + 4.0 / 9) / 2), 1e-5);
}

// The token loop over hand-made kinds: tags, blanks, numbers and lengths.
// The same buffer cut into two or three chunks anywhere (the token a cut
// falls in held over to the next) gives the same rows, word lengths and
// byte position of every word counted (each character its own division).
TEST_F(WordlistTreeTest, TokenRulesAsATable) {
  constexpr uint16_t kTag1 = 0x801;
  struct Piece {
    const char16_t* text;
    uint16_t kind;  // 0: the characters' own kinds
  };
  struct Case {
    const char* name;
    uint8_t tag_treatment;
    std::vector<Piece> pieces;
    std::map<std::u16string, int32_t> rows;  // "prefix|word" -> frequency
    std::vector<int> lengths;                // word lengths counted
  };
  const std::vector<Case> cases = {
      {"lengths and numbers",
       0,
       {{u"abc 12x ab a abcdefghij abc 7 ", 0}},
       {{u"|abc", 2}, {u"|#", 1}, {u"|ab", 1}, {u"|abcde+", 1}},
       {3, 3, 2, 10, 3}},
      {"cut at a blanked character",
       0,
       {{u"wor", 0}, {u"x", 0x800}, {u"d big", 0}},
       {{u"|wor", 1}, {u"|big", 1}},
       {3, 3}},
      {"treatment 0",
       0,
       {{u"house", 0}, {u"_NN", kTag1}, {u" dog", 0}},
       {{u"|house", 1}, {u"|dog", 1}},
       {5, 3}},
      // A keep tag marks what follows it: one before a word is its tag, one
      // after a word is cut off the word and gives it no tag.
      {"treatment 1",
       1,
       {{u"_NN", kTag1}, {u"house", 0}, {u" dog", 0}},
       {{u"_NN|house", 1}, {u"|dog", 1}},
       {5, 3}},
      {"treatment 1, tag after the word",
       1,
       {{u"house", 0}, {u"_NN", kTag1}, {u" dog", 0}},
       {{u"|house", 1}, {u"|dog", 1}},
       {5, 3}},
      {"treatment 2",
       2,
       {{u"_NN", kTag1}, {u"house", 0}, {u" dog", 0}},
       {{u"|_NN", 1}, {u"|dog", 1}},
       {5, 3}},
      {"treatment 2, tag after the word",
       2,
       {{u"house", 0}, {u"_NN", kTag1}, {u" dog", 0}},
       {{u"|house", 1}, {u"|dog", 1}},
       {5, 3}},
      {"treatment 3", 3, {{u"_NN", kTag1}, {u"<b>house", 0}, {u" dog", 0}}, {{u"<b>|house", 1}}, {8, 3}},
      {"treatment 3, tag after the word", 3, {{u"<b>house", 0}, {u"_NN", kTag1}, {u" dog", 0}}, {}, {8, 3}},
      {"tag of the punctuation after a word",
       1,
       {{u"house", 0}, {u"_PUN", kTag1}, {u". ", 0}, {u"_NN", kTag1}, {u"dog", 0}},
       {{u"|house", 1}, {u"_NN|dog", 1}},
       {5, 3}},
      {"only blanks and marks", 0, {{u"abc", 0x800}, {u"[S]", 0x880F}, {u"de", 0x8800}}, {}, {}},
      {"word tag prefix", 1, {{u"<i>cat <i>cat", 0}}, {{u"<i>|cat", 2}}, {6, 6}},
      // The length limit counts the tag written into the word; what it cuts
      // is the word after the tag.
      {"word tag longer than the longest word",
       1,
       {{u"<abcdefghijkl>cat dog", 0}},
       {{u"<abcdefghijkl>|cat+", 1}, {u"|dog", 1}},
       {17, 3}},
      {"keep tags before a long word",
       1,
       {{u"_NN", kTag1}, {u"_NN", kTag1}, {u"abcdefghijklmnop dog", 0}},
       {{u"_NN_NN|abcdefghi+", 1}, {u"|dog", 1}},
       {16, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text;
    std::vector<uint16_t> kinds;
    for (const Piece& p : c.pieces) {
      const std::u16string part = p.text;
      for (char16_t ch : part) {
        text += ch;
        uint16_t k = platform::CharType(ch);
        // A tag written into the word: "<" allowed at a word's left, ">" inside.
        if (ch == u'<') k = platform::C1_ALPHA | platform::C1_DEFINED;
        if (ch == u'>') k = platform::C1_DEFINED;
        kinds.push_back(p.kind ? p.kind : k);
      }
    }
    settings.tag_treatment = c.tag_treatment;
    settings.min_length = 2;
    settings.max_length = c.tag_treatment == 0 ? 6 : 10;
    settings.numbers_included = false;
    struct Counted {
      std::map<std::u16string, int32_t> rows;             // "prefix|word" -> frequency
      std::map<int, int> lengths;                         // word length -> words
      std::map<std::u16string, std::vector<int32_t>> at;  // "prefix|word" -> counts by character
      bool operator==(const Counted&) const = default;
    };
    const int64_t n = static_cast<int64_t>(text.size());
    // The chunks end at `ends` (rising, the last at the text's end).
    auto count = [&](const std::vector<int64_t>& ends) {
      std::vector<int64_t> divisions;
      for (int64_t i = 1; i <= n + 1; ++i) divisions.push_back(2 * i);
      TCVWordList list(nullptr);
      TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), divisions, &settings);
      tree.StartText(1);
      int64_t from = 0;
      for (const int64_t to : ends) {
        std::u16string piece = text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
        std::vector<uint16_t> piece_kinds(kinds.begin() + from, kinds.begin() + to);
        piece_kinds.resize(piece_kinds.size() + 2, 0);
        EXPECT_TRUE(tree.Processed_Buffer(piece.data(), piece_kinds.data(), to - from, 2 * from, true,
                                          nullptr, to < n));
        from = to;
      }
      tree.MakeRows();
      Counted got;
      for (int32_t i = 0; i < list.EntryCount(); ++i)
        got.rows[list.Row(i)->data.prefix + u"|" + list.Row(i)->data.word] = list.Row(i)->data.freq;
      for (int l = 0; l <= 50; ++l)
        if (tree.ftemp_stats.word_lengths[l]) got.lengths[l] = tree.ftemp_stats.word_lengths[l];
      tree.Traverse([&](const Wordlist_tree_rec& item) {
        if (item.file_number >= 0)
          got.at[std::u16string(item.prefixo_or_tag()) + u"|" + std::u16string(item.w)] = item.division_freqs;
      });
      return got;
    };
    const Counted whole = count({n});
    EXPECT_EQ(whole.rows, c.rows);
    std::map<int, int> want;
    for (int l : c.lengths) ++want[l];
    EXPECT_EQ(whole.lengths, want);
    for (int64_t first = 1; first < n; ++first)
      for (int64_t second = first; second < n; ++second) {
        const Counted cut =
            count(second == first ? std::vector<int64_t>{first, n} : std::vector<int64_t>{first, second, n});
        ASSERT_TRUE(cut == whole) << "chunks ending at " << first << ", " << second;
      }
  }
}

// Division counts in place (up to eight) and in a block of their own (more):
// copies hold the same counts, a moved-from set is empty, the moved-to one
// keeps them.
TEST(DivisionCounts, CopiesAndMovesInPlaceAndInABlock) {
  for (const size_t n : {size_t{3}, size_t{8}, size_t{9}, size_t{300}}) {
    SCOPED_TRACE(n);
    TDivisionCounts a;
    a.assign(n, 0);
    for (size_t d = 0; d < n; ++d) a[d] = static_cast<int32_t>(d * 7 + 1);
    const std::vector<int32_t> want = a;
    TDivisionCounts copy = a;
    EXPECT_EQ(std::vector<int32_t>(copy), want);
    copy[0] = -1;
    EXPECT_EQ(a[0], 1);  // a copy, not a share
    TDivisionCounts moved = std::move(a);
    EXPECT_EQ(std::vector<int32_t>(moved), want);
    EXPECT_EQ(a.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(a.begin(), a.end());
    a = moved;
    EXPECT_EQ(std::vector<int32_t>(a), want);
  }
}

// Rows come out in code-unit order of their words, whatever the words share:
// long common beginnings, differences at every place, units above U+8000 and
// one word the beginning of another.
TEST_F(WordlistTreeTest, RowsComeInCodeUnitOrder) {
  const char16_t letters[] = {u'a', u'b', 0x00E9, 0x0416, 0x4E00, 0xAC00, 0xFB01};
  std::mt19937 rng(3);
  std::vector<std::u16string> words;
  for (int i = 0; i < 400; ++i) {
    std::u16string w = i % 3 ? u"abababab" : u"";
    const size_t extra = 1 + rng() % 10;
    for (size_t k = 0; k < extra; ++k) w += letters[rng() % std::size(letters)];
    words.push_back(w);
  }
  std::u16string text;
  std::map<std::u16string, int32_t> expected;
  for (int r = 0; r < 2000; ++r) {
    const std::u16string& w = words[rng() % words.size()];
    text += w + u" ";
    ++expected[w];
  }
  std::vector<uint16_t> kinds;
  for (const char16_t c : text) kinds.push_back(platform::CharType(c));
  kinds.push_back(0);
  kinds.push_back(0);
  settings.max_length = 40;
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  tree.StartText(1);
  ASSERT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), static_cast<int64_t>(text.size()), 0, true));
  ASSERT_EQ(tree.MakeRows(), static_cast<int32_t>(expected.size()));
  auto it = expected.begin();  // std::map orders std::u16string by code unit
  for (int32_t i = 0; i < list.EntryCount(); ++i, ++it) {
    ASSERT_TRUE(list.Row(i)->data.word == it->first) << i;
    EXPECT_EQ(list.Row(i)->data.freq, it->second);
  }
}

// Many types (some 12,000 over two texts, several chunks each: a hash that
// grows several times, word texts over several blocks), rows against a count
// made here: the walk into rows puts the types the hash found new in
// code-unit order itself, so the words, their order, frequencies, texts and
// divisions must be a std::map's. Also with a word carrying a tag of its own
// part way through, after which every type is kept in the tree.
TEST_F(WordlistTreeTest, ManyTypesGiveTheRowsOfAPlainCount) {
  const char16_t letters[] = {u'a', u'b', u'c', u'd', 0x00E9, 0x0416, 0x4E00, 0xAC00, 0xFB01};
  std::mt19937 rng(5);
  std::vector<std::u16string> vocabulary;
  for (int i = 0; i < 20000; ++i) {
    std::u16string w;
    const size_t n = 1 + rng() % 12;
    for (size_t k = 0; k < n; ++k) w += letters[rng() % std::size(letters)];
    vocabulary.push_back(w);
  }
  for (const bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    struct Row {
      int32_t freq = 0, texts = 0, last_text = 0;
    };
    std::map<std::u16string, Row> expected;
    settings.max_length = 40;
    TCVWordList list(nullptr);
    const std::vector<int64_t> divisions = {80000, 160000, 240000, std::numeric_limits<int64_t>::max()};
    TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), divisions, &settings);
    // The same text into a tree whose items go as their rows are made.
    TCVWordList released_list(nullptr);
    TWordlistTree released(nullptr, &released_list, TOne_text_stats_rec(), divisions, &settings);
    int64_t position = 0;
    for (int32_t text = 1; text <= 2; ++text) {
      tree.StartText(text);
      // The first text's words linked by a walk, the second's new ones not.
      if (text == 2) released.Traverse([](Wordlist_tree_rec&) {});
      released.StartText(text);
      for (int chunk = 0; chunk < 3; ++chunk) {
        std::u16string buf;
        std::vector<uint16_t> kinds;
        for (int r = 0; r < 5000; ++r) {
          std::u16string w =
              vocabulary[(text == 1 && chunk == 0) ? (r * 4) % vocabulary.size() : rng() % vocabulary.size()];
          if (tagged && text == 2 && chunk == 1 && r == 100) {
            buf += u"<x>";
            for (int k = 0; k < 3; ++k)
              kinds.push_back(k == 0   ? platform::C1_ALPHA | platform::C1_DEFINED
                              : k == 2 ? platform::C1_DEFINED
                                       : platform::CharType(u'x'));
          }
          buf += w + u" ";
          for (const char16_t c : w) kinds.push_back(platform::CharType(c));
          kinds.push_back(platform::CharType(u' '));
          Row& row = expected[w];
          ++row.freq;
          if (row.last_text != text) ++row.texts, row.last_text = text;
        }
        kinds.push_back(0);
        kinds.push_back(0);
        ASSERT_TRUE(tree.Processed_Buffer(buf.data(), kinds.data(), static_cast<int64_t>(buf.size()),
                                          position, false));
        ASSERT_TRUE(released.Processed_Buffer(buf.data(), kinds.data(), static_cast<int64_t>(buf.size()),
                                              position, false));
        position += static_cast<int64_t>(buf.size());
      }
    }
    EXPECT_EQ(tree.Count(), static_cast<int32_t>(expected.size()) + kSeedCount);
    EXPECT_EQ(tree.ATextHasTags, tagged);
    ASSERT_EQ(tree.MakeRows(), static_cast<int32_t>(expected.size()));
    auto it = expected.begin();
    for (int32_t i = 0; i < list.EntryCount(); ++i, ++it) {
      const TWordlist_entry_rec& d = list.Row(i)->data;
      ASSERT_TRUE(d.word == it->first) << i;
      EXPECT_EQ(d.freq, it->second.freq) << i;
      EXPECT_EQ(d.n_files, it->second.texts) << i;
    }
    // Every occurrence lies in one division (the tree's items keep them).
    int64_t items = 0;
    tree.Traverse([&](const Wordlist_tree_rec& item) {
      if (item.file_number < 0) return;
      ++items;
      int32_t sum = 0;
      for (int32_t x : item.division_freqs) sum += x;
      EXPECT_EQ(sum, item.f);
    });
    EXPECT_EQ(items, static_cast<int64_t>(expected.size()));
    // The walk that frees each item as its row is made gives the same rows
    // (words, counts, dispersions) and leaves the tree empty: on a tree
    // whose new words still wait unlinked, and on one a walk has linked.
    for (TWordlistTree* t : {&released, &tree}) {
      TCVWordList& l = t == &tree ? list : released_list;
      std::vector<TWordlist_entry_rec> kept;
      for (int32_t i = 0; i < list.EntryCount(); ++i) kept.push_back(list.Row(i)->data);
      if (t == &tree) list.Clear();
      ASSERT_EQ(t->HasUnlinked(), t == &released && !tagged);
      ASSERT_EQ(t->MakeRows(true), static_cast<int32_t>(expected.size()));
      ASSERT_EQ(l.EntryCount(), static_cast<int32_t>(kept.size()));
      for (int32_t i = 0; i < l.EntryCount(); ++i) {
        const TWordlist_entry_rec& d = l.Row(i)->data;
        const TWordlist_entry_rec& k = kept[static_cast<size_t>(i)];
        ASSERT_TRUE(d.word == k.word && d.prefix == k.prefix && d.suffix == k.suffix) << i;
        EXPECT_EQ(d.freq, k.freq) << i;
        EXPECT_EQ(d.n_files, k.n_files) << i;
        EXPECT_EQ(d.dispersion, k.dispersion) << i;
      }
      EXPECT_EQ(t->Count(), 0);
      EXPECT_FALSE(t->HasUnlinked());
    }
  }
}

// The walk into rows keeps a word when its frequency and its number of texts
// lie within the minimum and maximum of each, both ends included.
TEST_F(WordlistTreeTest, FrequencyAndTextFiltersKeepTheirBoundaries) {
  // frequency / texts: APPLE 5/3, BERRY 4/1, CHERRY 3/2, DATE 2/2, ELDER 1/1, FIG 2/1.
  const std::vector<std::u16string> paths = {
      Write("filt1.txt", Encoded(u"apple apple apple berry berry berry berry cherry cherry ", 1252)),
      Write("filt2.txt", Encoded(u"apple cherry date fig fig ", 1252)),
      Write("filt3.txt", Encoded(u"apple date elder ", 1252))};
  const std::map<std::u16string, std::pair<int32_t, int32_t>> all = {{u"APPLE", {5, 3}},  {u"BERRY", {4, 1}},
                                                                     {u"CHERRY", {3, 2}}, {u"DATE", {2, 2}},
                                                                     {u"ELDER", {1, 1}},  {u"FIG", {2, 1}}};
  struct Case {
    int32_t min_freq, max_freq, min_texts, max_texts;
    std::set<std::u16string> kept;
  };
  const int32_t kAny = 0x7fffffff;
  const Case cases[] = {
      {1, kAny, 1, kAny, {u"APPLE", u"BERRY", u"CHERRY", u"DATE", u"ELDER", u"FIG"}},
      {3, kAny, 1, kAny, {u"APPLE", u"BERRY", u"CHERRY"}},
      {1, 3, 1, kAny, {u"CHERRY", u"DATE", u"ELDER", u"FIG"}},
      {1, kAny, 2, kAny, {u"APPLE", u"CHERRY", u"DATE"}},
      {1, kAny, 1, 2, {u"BERRY", u"CHERRY", u"DATE", u"ELDER", u"FIG"}},
      {2, 4, 1, 1, {u"BERRY", u"FIG"}},
      {4, 4, 3, 3, {}},
      {5, 5, 3, 3, {u"APPLE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "freq " << c.min_freq << ".." << c.max_freq << " texts "
                                      << c.min_texts << ".." << c.max_texts);
    settings.min_freq = c.min_freq;
    settings.max_freq = c.max_freq;
    settings.min_texts = c.min_texts;
    settings.max_texts = c.max_texts;
    Run(paths);
    std::set<std::u16string> kept;
    for (const auto& [key, row] : Rows()) {
      kept.insert(row.word);
      const auto it = all.find(row.word);
      ASSERT_NE(it, all.end()) << platform::ToUtf8(row.word);
      EXPECT_EQ(row.freq, it->second.first) << platform::ToUtf8(row.word);
      EXPECT_EQ(row.n_files, it->second.second) << platform::ToUtf8(row.word);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST_F(WordlistTreeTest, UserFilterRenamesDropsAndMerges) {
  settings.use_user_filter = true;
  settings.user_filter_file =
      platform::FromUtf8(std::string(CV_LIB_DIR) + "/libcv_wordlist_filter_test_library.so");
  const std::u16string one = u"colour color dropme boom word colour ";
  const std::u16string two = u"colour word ";
  const std::vector<std::u16string> paths = {
      Write("filter1.txt", "\xFF\xFE" + Encoded(one, platform::kCodePageUtf16LE)),
      Write("filter2.txt", "\xFF\xFE" + Encoded(two, platform::kCodePageUtf16LE))};
  const int64_t total =
      platform::FileSize(platform::ToUtf8(paths[0])) + platform::FileSize(platform::ToUtf8(paths[1]));
  Run(paths, rt::ComputedByteDivisions(4, total));
  ASSERT_TRUE(tree_->UserFilterBound());
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // COLOR (once, text 1) and COLOUR (3 times, texts 1 and 2) make one row.
  EXPECT_EQ(rows.at(u"|COLOR").freq, 4);
  EXPECT_EQ(rows.at(u"|COLOR").n_files, 2);
  EXPECT_EQ(rows.at(u"|WORD").freq, 2);
  EXPECT_EQ(rows.at(u"|WORD").n_files, 2);

  // An 8-bit list: the filter gets 8-bit words and the Unicode flag 0, and
  // this one then leaves every word as it is.
  TCVWordList list8(nullptr);
  list8.SetTextFormat(1);
  TWordlistTree tree8(nullptr, &list8, TOne_text_stats_rec(), {}, &settings);
  ASSERT_TRUE(tree8.UserFilterBound());
  tree8.StartText(1);
  std::u16string text = u"COLOUR DROPME CAF\u00C9 ";
  std::vector<uint16_t> kinds;
  for (char16_t c : text) kinds.push_back(platform::CharType(c));
  kinds.insert(kinds.end(), {0, 0});
  tree8.Processed_Buffer(text.data(), kinds.data(), static_cast<int64_t>(text.size()), 0, true);
  ASSERT_EQ(tree8.MakeRows(), 3);
  std::set<std::u16string> words8;
  for (int32_t i = 0; i < list8.EntryCount(); ++i) words8.insert(list8.Row(i)->data.word);
  EXPECT_EQ(words8, (std::set<std::u16string>{u"COLOUR", u"DROPME", u"CAF\u00C9"}));
}

TEST_F(WordlistTreeTest, DivisionsAddUpAndDispersionFollowsJuilland) {
  const std::u16string en = kEnglish;
  const std::vector<std::u16string> paths = {Write("div1.txt", Encoded(en, 1252)),
                                             Write("div2.txt", Encoded(en + en + en, 1252))};
  const int64_t size1 = platform::FileSize(platform::ToUtf8(paths[0]));
  const int64_t total = size1 + platform::FileSize(platform::ToUtf8(paths[1]));
  // More than 255 divisions first: every occurrence still lands in one.
  Run(paths, rt::ComputedByteDivisions(300, total));
  tree_->Traverse([&](const Wordlist_tree_rec& rec) {
    const Wordlist_tree_rec* item = &rec;
    if (item->file_number < 0) return;
    int32_t sum = 0;
    for (int32_t x : item->division_freqs) sum += x;
    EXPECT_EQ(sum, item->f);
    if (item->w == u"THE") {
      int32_t beyond = 0;
      for (size_t d = 255; d < item->division_freqs.size(); ++d) beyond += item->division_freqs[d] > 0;
      EXPECT_GT(beyond, 0);
    }
  });
  const std::vector<int64_t> divisions = rt::ComputedByteDivisions(8, total);
  Run(paths, divisions);
  std::map<std::u16string, std::vector<int32_t>> counts;
  std::map<std::u16string, int32_t> freqs;
  tree_->Traverse([&](const Wordlist_tree_rec& rec) {
    const Wordlist_tree_rec* item = &rec;
    if (item->file_number < 0) return;
    counts[std::u16string(item->w)] = item->division_freqs;
    freqs[std::u16string(item->w)] = item->f;
  });
  ASSERT_GT(counts.size(), 20u);
  for (const auto& [w, c] : counts) {
    int32_t sum = 0;
    for (int32_t x : c) sum += x;
    EXPECT_EQ(sum, freqs[w]) << platform::ToUtf8(w);
  }
  // Text 2 is the first text three times over: each word of text 2 lies past
  // text 1, so the divisions wholly inside text 1 hold a third of the rest.
  for (int32_t i = 0; i < list_->EntryCount(); ++i) {
    const TWordlist_entry_rec& d = list_->Row(i)->data;
    const std::vector<int32_t>& c = counts.at(d.word);
    const double n = static_cast<double>(c.size());
    double mean = 0;
    for (int32_t x : c) mean += x;
    mean /= n;
    double ss = 0;
    for (int32_t x : c) ss += (x - mean) * (x - mean);
    const double juilland = 1.0 - (std::sqrt(ss / n) / mean) / std::sqrt(n - 1);
    EXPECT_NEAR(d.dispersion, std::max(0.0, juilland), 1e-5) << platform::ToUtf8(d.word);
  }
  // "THE" occurs in every part of the run; "EXTRAORDINARILY" once per copy.
  int32_t the = 0;
  for (int32_t x : counts.at(u"THE")) the += x > 0;
  EXPECT_GE(the, 7);
  EXPECT_EQ(freqs.at(u"EXTRAORDINARILY"), 4);
}

// Every row's dispersion is the one its counts give, to the bit, also where
// rows share their counts and where thousands of patterns of counts are met
// (more than the values kept of patterns met before).
TEST_F(WordlistTreeTest, EveryRowsDispersionIsThatOfItsCounts) {
  std::mt19937 draw(7);
  std::string text;
  for (int k = 0; k < 200000; ++k) {
    // Word n (letters of n in base 26) met about 1 / (n + 1) as often as word 0.
    const int n = static_cast<int>(std::pow(30000.0, std::uniform_real_distribution<double>(0, 1)(draw))) - 1;
    std::string w;
    for (int x = n; w.empty() || x > 0; x /= 26) w += static_cast<char>('a' + x % 26);
    text += w + (k % 10 == 9 ? ".\n" : " ");
  }
  const std::u16string path = Write("patterns.txt", text);
  Run({path}, rt::ComputedByteDivisions(8, platform::FileSize(platform::ToUtf8(path))));
  std::map<std::u16string, std::vector<int32_t>> counts;
  tree_->Traverse([&](const Wordlist_tree_rec& item) {
    if (item.file_number >= 0) counts[std::u16string(item.w)] = item.division_freqs;
  });
  std::set<std::vector<int32_t>> patterns;
  for (const auto& [w, c] : counts) patterns.insert(c);
  ASSERT_GT(patterns.size(), 4096u);
  ASSERT_EQ(list_->EntryCount(), static_cast<int32_t>(counts.size()));
  for (int32_t i = 0; i < list_->EntryCount(); ++i) {
    const TWordlist_entry_rec& d = list_->Row(i)->data;
    const std::vector<int32_t>& c = counts.at(d.word);
    const float want = static_cast<float>(rt::DispersionValue(std::span<const int32_t>(c)));
    ASSERT_EQ(std::memcmp(&d.dispersion, &want, sizeof want), 0) << platform::ToUtf8(d.word);
  }
}

// Hand-made kinds for a plain text: every character's own kind.
std::vector<uint16_t> KindsOf(const std::u16string& text) {
  std::vector<uint16_t> kinds;
  for (char16_t c : text) kinds.push_back(platform::CharType(c));
  kinds.push_back(0);
  kinds.push_back(0);
  return kinds;
}

class RecordingIndex : public TWordlistIndexHandoff {
 public:
  void HandleAWord(int32_t&, std::u16string_view w, std::u16string_view, uint16_t, int32_t w_len, int32_t,
                   int32_t, int64_t byte_position, int64_t overall, int32_t, uint8_t flags) override {
    words.emplace_back(w);
    lengths.push_back(w_len);
    positions.push_back(byte_position);
    running.push_back(overall);
    feature.push_back(flags);
  }
  std::vector<std::u16string> words;
  std::vector<int32_t> lengths;
  std::vector<int64_t> positions, running;
  std::vector<uint8_t> feature;
};

TEST_F(WordlistTreeTest, AnIndexRunHandsEveryTokenToTheIndex) {
  std::u16string text = u"one two, 42 three";
  std::vector<uint16_t> kinds = KindsOf(text);
  kinds[7] = 0x880F;  // the comma marks a sentence end
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  RecordingIndex index;
  tree.IndexHandler = &index;
  tree.StartText(1);
  ASSERT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), static_cast<int64_t>(text.size()), 100, true));
  EXPECT_EQ(index.words, (std::vector<std::u16string>{u"one", u"two", u"#", u"three"}));
  EXPECT_EQ(index.positions, (std::vector<int64_t>{100, 108, 118, 124}));  // two bytes a character
  EXPECT_EQ(index.running, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(index.feature[1], kTokenSentenceEnd);
  EXPECT_EQ(tree.Count(), kSeedCount);  // nothing went into the tree
  EXPECT_EQ(tree.MakeRows(), 0);
  EXPECT_EQ(tree.ftemp_stats.sentences.count, 1);
  EXPECT_EQ(tree.ftemp_stats.sentences.mean, 2.0f);
}

// Unit means and deviations are kept in double while counting: over 30,000
// sentences of lengths 1 to 5 (each as often) the mean is 3 and the
// deviation sqrt(2 n / (n - 1)) to the last digit a single holds, for the
// text and for the run (a single-precision running mean was 2.99998).
TEST_F(WordlistTreeTest, UnitMeansStayExactOverManyUnits) {
  constexpr int kSentences = 30000;
  std::u16string text;
  std::vector<size_t> ends;
  for (int i = 0; i < kSentences; ++i) {
    const int length = (i * 7) % 5 + 1;
    for (int k = 0; k < length; ++k) text += k + 1 < length ? u"ab " : u"ab";
    ends.push_back(text.size());
    text += u", ";
  }
  std::vector<uint16_t> kinds = KindsOf(text);
  for (size_t e : ends) kinds[e] = 0x880F;  // the comma ends a sentence
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  tree.StartText(1);
  ASSERT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), static_cast<int64_t>(text.size()), 0, true));
  const double sd = std::sqrt(2.0 * kSentences / (kSentences - 1));
  for (TOne_text_stats_rec s : {tree.ftemp_stats, tree.fOverall_Stats}) {
    FinishTextStatsDeviations(s);
    EXPECT_EQ(s.sentences.count, kSentences);
    EXPECT_NEAR(s.sentences.mean, 3.0, 1e-6);
    EXPECT_NEAR(s.sentences.sd, sd, 1e-6);
  }
}

TEST_F(WordlistTreeTest, AStopRequestEndsTheChunkAndStillAnswersTrue) {
  std::u16string text = u"alpha beta gamma";
  std::vector<uint16_t> kinds = KindsOf(text);
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  tree.StartText(1);
  rt::set_global_panic_state(2);
  EXPECT_TRUE(tree.Processed_Buffer(text.data(), kinds.data(), static_cast<int64_t>(text.size()), 0, true));
  rt::set_global_panic_state(0);
  EXPECT_EQ(tree.Count(), kSeedCount);
  EXPECT_EQ(tree.running_words, 0);
}

// ---------------------------------------------------------------------------
// The word list and the search engine cut the same words: over the same
// prepared chunks, the search engine's hits for a word of the list equal the
// word's frequency.

// Keeps each prepared chunk (text and kinds) as the search engine would get it,
// before the word list upper-cases it, then counts it.
class CapturingProcessor : public TWordlistBufferProcessor {
 public:
  using TWordlistBufferProcessor::TWordlistBufferProcessor;
  struct Chunk {
    std::u16string text;
    std::vector<uint16_t> kinds;
    int64_t words_before = 0;  // the tree's running words before the chunk
  };
  std::vector<Chunk>* chunks = nullptr;
  bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo) override {
    chunks->push_back({std::u16string(ChunkText()), fwchar_kinds, TheTree->running_words});
    return TWordlistBufferProcessor::ProcessAChunkOfFile(filenum, chunknum, chunksToDo);
  }
};

struct CountedText {
  std::map<std::u16string, int32_t> freq;  // word -> frequency, as the word list gives it
  std::vector<CapturingProcessor::Chunk> chunks;
  int64_t running_words = 0;  // the tree's running words at the end
};

// One text counted into a word list with the store's settings, its chunks kept.
// With `index` set the tree hands its words to it instead (an index run).
CountedText CountWithStoreSettings(const std::u16string& path, TWordlistIndexHandoff* index = nullptr,
                                   int64_t chunk_bytes = kChunkBytes) {
  CountedText out;
  const TWordlistRunSettings settings = TWordlistRunSettings::FromStore();
  TPlainBufferHolder holder;
  TTextTagHandler tags(0x0409, 1252);
  tags.LoadCurrentTextMarkers();
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  tree.IndexHandler = index;
  tree.StartText(1, path);
  CapturingProcessor p(&holder, true, false, false, 0, nullptr, path, 0, 0, 0, &tree, &tags, 0);
  p.chunks = &out.chunks;
  p.ChunkBytes = chunk_bytes;
  EXPECT_NE(p.SetupTheBuffer(), 0);
  EXPECT_EQ(p.ReadAndProcess(1), 1);
  out.running_words = tree.running_words;
  tree.MakeRows();
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const TWordlist_entry_rec& d = list.Row(i)->data;
    out.freq[d.word] += d.freq;
  }
  return out;
}

// Hits of each of `words` (typed literally) over the kept chunks.
std::vector<int> SearchHits(const CountedText& counted, const std::vector<std::u16string>& words) {
  rt::TSearchWordItems items(0x0409);
  for (const std::u16string& w : words) {
    std::u16string typed;
    for (char16_t c : w) {
      if (c == u'*' || c == u'?' || c == u'/' || c == u'\\') typed += u'\\';
      typed += c;
    }
    EXPECT_EQ(items.AddedSearchWords(typed).size(), 1u) << platform::ToUtf8(w);
  }
  std::vector<int> hits(words.size(), 0);
  rt::TSearchAndDoEngine engine(0x0409);
  for (const CapturingProcessor::Chunk& c : counted.chunks) {
    int* current = nullptr;
    engine.PrepareForConcordancing(
        u"chunk", c.text.data(), c.kinds.data(), c.kinds.data() + c.kinds.size(), 0,
        static_cast<int64_t>(c.text.size()), 0, false, false,
        [&](rt::TSearchAndDoEngine&, const rt::TSearchFound_Rec&) {
          ++*current;
          return true;
        },
        nullptr);
    for (int i = 0; i < items.Count(); ++i) {
      current = &hits[static_cast<size_t>(i)];
      engine.SearchAndDo(items, i);
    }
  }
  return hits;
}

// Words the list counts under another form: numbers ("#") and words cut at
// the maximum length ("...+") stand for what the text holds, not for it.
bool CountedAsItself(const std::u16string& w) { return w != u"#" && !w.empty() && w.back() != u'+'; }

// Hyphenated and apostrophe words, a number with a point, and words broken by
// mark-up (the default ignore tags "<" to ">" are blanked): the part of a word
// after a tag in it is no word of the list, so no hit either.
const char16_t kAgreementText[] =
    u"His loving-kindness and kindness endure; the LORD's kindness is better than life.\r\n"
    u"Kindness, KINDNESS and kind-ness: the well-diggers' sons don't dig 3.14 cubits.\r\n"
    u"A <b>kind</b> word: kind<i>ness</i> is kind, and end</p><p>ness is the end of it.\r\n"
    u"Ness and ness-ness; loving and kindness-kindness; o'er the hills and far away.\r\n";

TEST_F(WordlistTreeTest, SearchHitsEqualWordListFrequenciesOnAFixture) {
  const CountedText counted = CountWithStoreSettings(Write("agreement.txt", Encoded(kAgreementText, 65001)));
  std::vector<std::u16string> words;
  for (const auto& [w, f] : counted.freq)
    if (CountedAsItself(w)) words.push_back(w);
  ASSERT_GT(words.size(), 30u);
  for (const char16_t* must : {u"KINDNESS", u"LOVING-KINDNESS", u"NESS", u"KIND", u"END"})
    EXPECT_TRUE(counted.freq.count(must)) << platform::ToUtf8(must);
  // Checked by hand: "kind<i>ness" and "end</p><p>ness" count "KIND" and "END" only.
  EXPECT_EQ(counted.freq.at(u"KINDNESS"), 4);
  EXPECT_EQ(counted.freq.at(u"NESS"), 1);
  EXPECT_EQ(counted.freq.at(u"KIND"), 3);
  const std::vector<int> hits = SearchHits(counted, words);
  for (size_t i = 0; i < words.size(); ++i)
    EXPECT_EQ(hits[i], counted.freq.at(words[i])) << platform::ToUtf8(words[i]);
}

// The King James Bible as the Debian package bible-kjv gives it; empty when
// the package is not installed.
std::string KingJamesBible() {
  std::string bytes;
  if (FILE* p = popen("bible -f Gen1:1-Rev22:21 2>/dev/null", "r")) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) bytes.append(buf, n);
    pclose(p);
  }
  return bytes.size() < 1'000'000 ? std::string() : bytes;
}

// Words of a large list to search for: every word with a hyphen and every
// word that is part of one, the ten most frequent words (their hits fall on
// every chunk edge), and 40 words with an apostrophe and 40 other words drawn
// once. Each word searched is a scan of the whole text.
std::vector<std::u16string> ChosenWords(const std::map<std::u16string, int32_t>& freq) {
  std::set<std::u16string> chosen;
  std::vector<std::u16string> apostrophes, others;
  std::vector<std::pair<int32_t, std::u16string>> by_freq;
  for (const auto& [w, f] : freq) {
    if (!CountedAsItself(w)) continue;
    by_freq.emplace_back(f, w);
    if (w.find(u'-') == std::u16string::npos) {
      (w.find(u'\'') == std::u16string::npos ? others : apostrophes).push_back(w);
      continue;
    }
    chosen.insert(w);
    size_t from = 0;
    for (size_t to = w.find(u'-'); from <= w.size(); to = w.find(u'-', from)) {
      if (to == std::u16string::npos) to = w.size();
      const std::u16string part = w.substr(from, to - from);
      if (freq.count(part)) chosen.insert(part);
      from = to + 1;
    }
  }
  std::sort(by_freq.rbegin(), by_freq.rend());
  for (size_t i = 0; i < by_freq.size() && i < 10; ++i) chosen.insert(by_freq[i].second);
  std::mt19937 draw(20260);
  for (std::vector<std::u16string>* pool : {&apostrophes, &others}) {
    std::shuffle(pool->begin(), pool->end(), draw);
    chosen.insert(pool->begin(),
                  pool->begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(pool->size(), 40)));
  }
  return std::vector<std::u16string>(chosen.begin(), chosen.end());
}

// The same over the King James Bible, for the chosen words.
TEST_F(WordlistTreeTest, SearchHitsEqualWordListFrequenciesOnTheKingJamesBible) {
  const std::string bytes = KingJamesBible();
  if (bytes.empty()) GTEST_SKIP() << "the bible-kjv package is not installed";
  const CountedText counted = CountWithStoreSettings(Write("kjv.txt", bytes));
  const std::vector<std::u16string> words = ChosenWords(counted.freq);
  ASSERT_TRUE(std::binary_search(words.begin(), words.end(), u"KINDNESS"));
  ASSERT_TRUE(std::binary_search(words.begin(), words.end(), u"LOVING-KINDNESS"));
  const std::vector<int> hits = SearchHits(counted, words);
  for (size_t j = 0; j < words.size(); ++j)
    EXPECT_EQ(hits[j], counted.freq.at(words[j])) << platform::ToUtf8(words[j]);
}

// The search engine numbers words as the word list does: over the chunks of an
// index run, a hit's count of the words before it in its chunk, added to the
// tree's running words before the chunk, is one less than the running number
// the tree handed to the index with the hit's word; and each chunk's word
// total is the number of words the tree counted in it. `sample` searches the
// chosen words only, else every word of the list. `chunks` receives the
// number of chunks read.
void ExpectWordNumbersAgree(const std::u16string& path, bool sample, int64_t chunk_bytes = kChunkBytes,
                            size_t* chunks = nullptr) {
  RecordingIndex index;
  const CountedText counted = CountWithStoreSettings(path, &index, chunk_bytes);
  if (chunks) *chunks = counted.chunks.size();
  ASSERT_FALSE(index.words.empty());
  ASSERT_EQ(index.running.back(), counted.running_words);
  std::map<int64_t, std::u16string> word_numbered;
  std::map<std::u16string, int32_t> freq;
  for (size_t j = 0; j < index.words.size(); ++j) {
    word_numbered[index.running[j]] = index.words[j];
    if (CountedAsItself(index.words[j])) ++freq[index.words[j]];
  }
  std::vector<std::u16string> words;
  if (sample) {
    words = ChosenWords(freq);
  } else {
    for (const auto& [w, f] : freq) words.push_back(w);
  }
  rt::TSearchWordItems items(0x0409);
  for (const std::u16string& w : words) {
    std::u16string typed;
    for (char16_t c : w) {
      if (c == u'*' || c == u'?' || c == u'/' || c == u'\\') typed += u'\\';
      typed += c;
    }
    ASSERT_EQ(items.AddedSearchWords(typed).size(), 1u) << platform::ToUtf8(w);
  }
  std::vector<int> hits(words.size(), 0);
  int wrong_numbers = 0, wrong_totals = 0;
  rt::TSearchAndDoEngine engine(0x0409);
  for (size_t c = 0; c < counted.chunks.size(); ++c) {
    const CapturingProcessor::Chunk& chunk = counted.chunks[c];
    const int64_t words_after =
        c + 1 < counted.chunks.size() ? counted.chunks[c + 1].words_before : counted.running_words;
    size_t current = 0;
    engine.PrepareForConcordancing(
        u"chunk", chunk.text.data(), chunk.kinds.data(), chunk.kinds.data() + chunk.kinds.size(), 0,
        static_cast<int64_t>(chunk.text.size()), 0, false, false,
        [&](rt::TSearchAndDoEngine&, const rt::TSearchFound_Rec& r) {
          ++hits[current];
          const auto it = word_numbered.find(chunk.words_before + r.stats.words + 1);
          if (it == word_numbered.end() || it->second != words[current]) {
            if (++wrong_numbers <= 5)
              ADD_FAILURE() << platform::ToUtf8(words[current]) << " in chunk " << c << " at character "
                            << r.hit_char_index << " numbered " << r.stats.words
                            << ", the list's word there: "
                            << (it == word_numbered.end() ? std::string("none")
                                                          : platform::ToUtf8(it->second));
          }
          return true;
        },
        [&](rt::TSearchAndDoEngine&, const rt::TSearchStatsRec& st) {
          if (chunk.words_before + st.words != words_after && ++wrong_totals <= 5)
            ADD_FAILURE() << "chunk " << c << ": " << st.words << " words, the list counted "
                          << words_after - chunk.words_before;
        });
    for (current = 0; current < words.size(); ++current) engine.SearchAndDo(items, static_cast<int>(current));
  }
  EXPECT_EQ(wrong_numbers, 0);
  EXPECT_EQ(wrong_totals, 0);
  for (size_t j = 0; j < words.size(); ++j)
    EXPECT_EQ(hits[j], freq.at(words[j])) << platform::ToUtf8(words[j]);
}

TEST_F(WordlistTreeTest, HitWordNumbersAreTheWordListsRunningWordsOnAFixture) {
  // Lines of sentences (the default markers end them), a word broken by
  // mark-up ("end</p><p>Next" is one word of the list) and mark-up alone.
  std::u16string text = kAgreementText;
  text += u"The end</p><p>Next word. <p> A tag <br/> alone, then 12 and 3.5 and end.\r\n\r\n";
  text += u"So end</p><p>Next; and \"kindness\" once more: end.<hr>End.\r\n";
  ExpectWordNumbersAgree(Write("numbers.txt", Encoded(text, 65001)), false);
}

// Its first quarter (the books up to Judges, about 1.1 MB) in chunks of an
// eighth of the real size: more chunk edges than the whole text has.
TEST_F(WordlistTreeTest, HitWordNumbersAreTheWordListsRunningWordsOnTheKingJamesBible) {
  const std::string bytes = KingJamesBible();
  if (bytes.empty()) GTEST_SKIP() << "the bible-kjv package is not installed";
  const std::string quarter = bytes.substr(0, bytes.find('\n', bytes.size() / 4) + 1);
  size_t chunks = 0;
  ExpectWordNumbersAgree(Write("kjv_numbers.txt", quarter), true, kChunkBytes / 8, &chunks);
  EXPECT_GE(chunks, 4u);
}

// A case-insensitive list upper-cases as the text's language does: in Turkish
// and Azeri "ilik" and "ılık" are two words, elsewhere one.
TEST_F(WordlistTreeTest, UpperCasingFollowsTheLanguage) {
  const std::u16string text = u"ilik \u0131l\u0131k Ilik \u0130lik istanbul \u0130stanbul Irmak\n";
  const std::u16string path = Write("turkish.txt", "\xEF\xBB\xBF" + Encoded(text, platform::kCodePageUtf8));
  struct Case {
    uint32_t lcid;
    std::map<std::u16string, int32_t> rows;
  };
  const Case cases[] = {
      {0x041F,
       {{u"\u0130L\u0130K", 2}, {u"ILIK", 1}, {u"IL\u0130K", 1}, {u"\u0130STANBUL", 2}, {u"IRMAK", 1}}},
      {0x042C,
       {{u"\u0130L\u0130K", 2}, {u"ILIK", 1}, {u"IL\u0130K", 1}, {u"\u0130STANBUL", 2}, {u"IRMAK", 1}}},
      // Elsewhere dotless i upper-cases to I and meets "ilik"; U+0130 stays itself.
      {0x0409, {{u"ILIK", 3}, {u"\u0130LIK", 1}, {u"ISTANBUL", 1}, {u"\u0130STANBUL", 1}, {u"IRMAK", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lcid);
    settings.lcid = c.lcid;
    Run({path});
    std::map<std::u16string, int32_t> got;
    for (const auto& [key, row] : Rows()) got[row.word] = row.freq;
    EXPECT_TRUE(got == c.rows);
    for (const auto& [word, freq] : got)
      EXPECT_EQ(c.rows.count(word) ? c.rows.at(word) : 0, freq) << platform::ToUtf8(word);
  }
}

// Texts of several chunks with no blank anywhere (a script written without
// spaces, minified code): each chunk is cut where no word goes on, so every
// count equals the reference's reading of the whole text in one piece.
TEST_F(WordlistTreeTest, TextsWithoutBlanksAreNeverCutInsideAWord) {
  std::mt19937 gen(7);
  auto pick = [&gen](size_t n) { return static_cast<size_t>(gen() % n); };
  auto vocabulary = [&](char16_t first, size_t letters, size_t words, size_t min_len, size_t max_len) {
    std::vector<std::u16string> v;
    while (v.size() < words) {
      std::u16string w;
      const size_t len = min_len + pick(max_len - min_len + 1);
      while (w.size() < len) w += static_cast<char16_t>(first + pick(letters));
      v.push_back(w);
    }
    return v;
  };
  // Ideographs between ideographic full stops and commas, in UTF-8.
  const std::vector<std::u16string> ideographic = vocabulary(0x4E00, 400, 300, 2, 30);
  const std::u16string stops[] = {u"\u3002", u"\u3001", u"\uFF0C", u"\u300C", u"\u300D"};
  std::u16string cjk;
  while (cjk.size() < 1000000) cjk += ideographic[pick(ideographic.size())] + stops[pick(5)];
  // Code with neither blanks nor line ends, in code page 1252.
  const std::vector<std::u16string> names = vocabulary(u'a', 26, 80, 1, 14);
  const std::u16string operators[] = {u"=", u"(", u")", u"{", u"}", u"[",  u"]",  u"+",
                                      u"*", u"/", u":", u"!", u"?", u"&&", u"||", u"\""};
  std::u16string code;
  while (code.size() < 2400000) code += names[pick(names.size())] + operators[pick(16)];
  const std::vector<std::u16string> paths = {
      Write("nospace_cjk.txt", "\xEF\xBB\xBF" + Encoded(cjk, platform::kCodePageUtf8)),
      Write("nospace_code.txt", Encoded(code, 1252))};
  Run(paths);
  ExpectMatchesReference({cjk, code});
}

// A batch run clears the tree and seeds it again between texts: the second
// text is counted from nothing, with no word of the first one left behind.
TEST_F(WordlistTreeTest, AClearedAndReseededTreeCountsAfresh) {
  struct Pass {
    std::u16string text;
    std::map<std::u16string, int32_t> freqs;
  } passes[] = {
      {u"red green red blue red", {{u"red", 3}, {u"green", 1}, {u"blue", 1}}},
      {u"green green red", {{u"green", 2}, {u"red", 1}}},
  };
  TCVWordList list(nullptr);
  TWordlistTree tree(nullptr, &list, TOne_text_stats_rec(), {}, &settings);
  int32_t text_number = 0;
  for (Pass& p : passes) {
    tree.Clear();
    tree.Seed_Tree(settings.lcid);
    ASSERT_EQ(tree.Count(), kSeedCount);
    tree.StartText(++text_number);
    std::vector<uint16_t> kinds = KindsOf(p.text);
    ASSERT_TRUE(
        tree.Processed_Buffer(p.text.data(), kinds.data(), static_cast<int64_t>(p.text.size()), 0, true));
    std::map<std::u16string, int32_t> got;
    tree.Traverse([&](const Wordlist_tree_rec& item) {
      if (item.file_number >= 0) got[std::u16string(item.w)] = item.f;
    });
    EXPECT_EQ(got, p.freqs) << text_number;
  }
}

}  // namespace
}  // namespace cv
