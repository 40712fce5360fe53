#include "engine/wordlists/wordlist_index_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/cvm/stats_unit.h"
#include "engine/wordlists/index_handler.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/allocation_cap.h"
#include "tests/support/index_test_support.h"
#include "tests/support/le_bytes.h"
#include "tests/support/settings_block.h"
#include "tests/support/yield_clock.h"

CV_TEST_CAPPED_OPERATOR_NEW()

namespace cv {
namespace {

using index_test::At;
using index_test::ParsedIndex;

const bool kRegistered = cv_test::RegisterSettingsBlock();

class IndexFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/index_files_test_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  static void TearDownTestSuite() {
    const std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  void SetUp() override {
    SetAllDefaults();
    rt::set_current_tool_var(0);
    rt::set_global_panic_state(0);
  }
  static std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Two texts handed token by token: "A B A" and "C A B". Flags: the second
  // token of text 1 ends a sentence.
  void BuildSmall(const std::string& base) {
    TCVWordList list(nullptr);
    TCVStatsList stats(nullptr);
    TIndexHandler h(nullptr, &list, &stats, platform::FromUtf8(base + ".types"), kIndexCreate);
    ASSERT_TRUE(h.LoadedTheFiles().Or(false));
    struct Tok {
      const char16_t* w;
      int text;
      int64_t byte;
      uint8_t flags;
    } toks[] = {{u"A", 1, 0, 0}, {u"B", 1, 2, 2}, {u"A", 1, 5, 1},
                {u"C", 2, 0, 0}, {u"A", 2, 3, 4}, {u"B", 2, 7, 0}};
    int64_t running = 0;
    int text = 0;
    int32_t sttr = 0;
    for (const Tok& t : toks) {
      if (t.text != text) {
        if (text) {
          ASSERT_TRUE(h.MakeLastEntryEOT());
        }
        text = t.text;
        h.SetRunningWordsAtFileStart(running);
      }
      h.HandleAWord(sttr, t.w, u"", 0, 1, 0, t.text, t.byte, ++running, 0, t.flags);
      ASSERT_TRUE(h.LastHandled());
    }
    ASSERT_TRUE(h.MakeLastEntryEOT());
    ASSERT_TRUE(h.ProcessAfterWordHandling(2, u"a note"));
  }

  static inline std::string dir_;
};

// A small index byte for byte, read straight from the layout.
TEST_F(IndexFilesTest, ASmallIndexByteForByte) {
  const std::string base = Path("small");
  BuildSmall(base);
  ParsedIndex idx;
  ASSERT_TRUE(idx.Parse(base, false, 1252));
  const std::vector<uint8_t>& b = idx.tokens_bytes;
  // The head: tool 0's signature ("\0CV8"), 0, version 1, save width -1, list
  // signature of list type 23.
  EXPECT_EQ(At<uint32_t>(b, 0), 0x38564300u);
  EXPECT_EQ(At<int32_t>(b, 4), 0);
  EXPECT_EQ(At<int32_t>(b, 8), 1);
  EXPECT_EQ(At<int32_t>(b, 12), -1);
  const std::string sig(reinterpret_cast<const char*>(b.data()) + 17, b[16]);
  EXPECT_EQ(sig.rfind("CORVANTIS_LIST_23", 0), 0u) << sig;
  EXPECT_EQ(std::memcmp(b.data(), idx.types_bytes.data(), 57), 0);
  ASSERT_EQ(idx.token_count, 6);
  ASSERT_EQ(b.size(), 61u + 16 * 6 + 3352);
  // Types by first appearance: A 0, B 1, C 2. Chains: A 0->2->4, B 1->5, C 3.
  const uint32_t types[] = {0, 1 | 0x20000000u, 0 | 0x80000000u, 2, 0 | 0x40000000u, 1 | 0x80000000u};
  const int32_t next[] = {2, 5, 4, -1, -1, -1};
  const int32_t texts[] = {1, 1, 1, 2, 2, 2};
  const uint32_t pos[] = {0, 2, 5, 0, 3, 7};
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(idx.tokens[i].type, types[i]);
    EXPECT_EQ(idx.tokens[i].next, next[i]);
    EXPECT_EQ(idx.tokens[i].text, texts[i]);
    EXPECT_EQ(idx.tokens[i].pos, pos[i]);
  }
  EXPECT_EQ(idx.settings_marker, -1);
  EXPECT_EQ(At<int32_t>(b, 61 + 96 + 3288), 1);  // saved mark
  // ".types": offsets ascending after the table, records in type order.
  ASSERT_EQ(idx.type_count, 3);
  EXPECT_EQ(At<int32_t>(idx.types_bytes, 61), 61 + 12);
  struct T {
    const char16_t* w;
    int32_t first, last, n_texts, freq, running;
  } want[] = {{u"A", 0, 4, 2, 3, 5}, {u"B", 1, 5, 2, 2, 6}, {u"C", 3, 3, 1, 1, 4}};
  for (uint32_t t = 0; t < 3; ++t) {
    const index_test::Type& y = idx.types[t];
    EXPECT_EQ(y.num, t);
    EXPECT_EQ(y.word, want[t].w);
    EXPECT_EQ(y.first, want[t].first);
    EXPECT_EQ(y.last, want[t].last);
    EXPECT_EQ(y.n_texts, want[t].n_texts);
    EXPECT_EQ(y.freq, want[t].freq);
    EXPECT_EQ(y.running, want[t].running);
    const size_t p = static_cast<size_t>(At<int32_t>(idx.types_bytes, 61 + 4 * t));
    for (size_t s = 24; s < 36; ++s) EXPECT_EQ(idx.types_bytes[p + s], 0xFF) << "spare";
    // One-unit words: 8-bit strings of length 1.
    EXPECT_EQ(At<int32_t>(idx.types_bytes, p + 36), 1);
  }
}

// A token stream with many types and repeated words: four texts of words
// drawn mostly from a few frequent ones, with a long tail of rare ones (some
// met once), with punctuation and sentence flags.
struct StreamToken {
  std::u16string w;
  int text;
  int64_t byte;
  uint8_t flags;
};
std::vector<StreamToken> ManyTypesStream() {
  std::vector<StreamToken> out;
  uint64_t x = 88172645463325252ull;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int text = 1; text <= 4; ++text) {
    int64_t byte = 0;
    for (int i = 0; i < 1500 * text; ++i) {
      const uint64_t r = next();
      // Rank: frequent words most of the time, else one of 3000.
      const uint64_t rank = r % 4 != 0 ? (r >> 8) % 12 : (r >> 8) % 3000;
      std::u16string w = u"W";
      for (uint64_t v = rank; v > 0 || w.size() == 1; v /= 26) w += static_cast<char16_t>(u'A' + v % 26);
      const uint8_t flags = static_cast<uint8_t>((r >> 40) % 5 == 0 ? (r >> 44) % 3 + 1 : 0);
      for (int k = r % 97 == 0 ? 2 : 1; k > 0; --k) {  // now and then a word twice
        out.push_back({w, text, byte, flags});
        byte += static_cast<int64_t>(w.size()) + 1;
      }
    }
  }
  return out;
}

// Hands the stream to a new index under `base`, with the token file's
// buffer at `spill` records (0: the default); false when the save fails.
// `before_save` is called once every token is handed over.
bool BuildStream(const std::string& base, const std::vector<StreamToken>& toks, size_t spill,
                 const std::function<void(TIndexHandler&)>& before_save = nullptr) {
  TCVWordList list(nullptr);
  TCVStatsList stats(nullptr);
  TIndexHandler h(nullptr, &list, &stats, platform::FromUtf8(base + ".tokens"), kIndexCreate);
  if (!h.LoadedTheFiles().Or(false)) return false;
  if (spill) h.TokenFileStream()->SetSpillRecords(spill);
  int64_t running = 0;
  int text = 0;
  int32_t sttr = 0;
  for (const StreamToken& t : toks) {
    if (t.text != text) {
      if (text) h.MakeLastEntryEOT();
      text = t.text;
      h.SetRunningWordsAtFileStart(running);
    }
    h.HandleAWord(sttr, t.w, u"", 0, 1, 0, t.text, t.byte, ++running, 0, t.flags);
    if (!h.LastHandled()) return false;
  }
  h.MakeLastEntryEOT();
  if (before_save) before_save(h);
  return h.ProcessAfterWordHandling(4, u"a note");
}

// A new index written out in batches of every size, down to one record,
// equals byte for byte the index built with every record held until the
// save; and that index's chains, type numbers and markers are those a
// plain count of the stream gives.
TEST_F(IndexFilesTest, RecordsWrittenInBatchesGiveTheSameIndex) {
  const std::vector<StreamToken> toks = ManyTypesStream();
  ASSERT_GT(toks.size(), 15000u);
  const std::string whole = Path("batch_whole");
  ASSERT_TRUE(BuildStream(whole, toks, toks.size() + 1));
  std::map<std::string, std::vector<uint8_t>> want;
  for (const char* ext : {".tokens", ".types", ".stats", ".markup"})
    ASSERT_TRUE(platform::ReadWholeFile(whole + ext, want[ext])) << ext;

  // The reference: types numbered by first appearance, each token linked to
  // the next of its type, the last token of each text marked as its end.
  ParsedIndex idx;
  ASSERT_TRUE(idx.Parse(whole, false, 1252));
  ASSERT_EQ(idx.token_count, static_cast<int32_t>(toks.size()));
  std::map<std::u16string, uint32_t> number;
  std::vector<uint32_t> type_of;
  for (const StreamToken& t : toks) type_of.push_back(number.emplace(t.w, number.size()).first->second);
  ASSERT_EQ(idx.type_count, static_cast<int32_t>(number.size()));
  ASSERT_GT(number.size(), 2000u);
  std::vector<int32_t> next(toks.size(), -1), seen_after(number.size(), -1);
  for (size_t i = toks.size(); i-- > 0;) {
    next[i] = seen_after[type_of[i]];
    seen_after[type_of[i]] = static_cast<int32_t>(i);
  }
  for (size_t i = 0; i < toks.size(); ++i) {
    SCOPED_TRACE(i);
    const bool text_end = i + 1 == toks.size() || toks[i + 1].text != toks[i].text;
    const uint32_t marker = text_end ? 0x80000000u : static_cast<uint32_t>(toks[i].flags & 7) << 28;
    ASSERT_EQ(idx.tokens[i].type, type_of[i] | marker);
    ASSERT_EQ(idx.tokens[i].next, next[i]);
    ASSERT_EQ(idx.tokens[i].text, toks[i].text);
    ASSERT_EQ(idx.tokens[i].pos, static_cast<uint32_t>(toks[i].byte));
  }

  for (const size_t spill : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{100}, size_t{4096}}) {
    SCOPED_TRACE(spill);
    const std::string base = Path("batch_" + std::to_string(spill));
    // Records already written read back as they were handed over.
    ASSERT_TRUE(BuildStream(base, toks, spill, [&](TIndexHandler& h) {
      EXPECT_EQ(h.CurrentTokenIndexSize(), static_cast<int64_t>(toks.size()));
      for (const size_t i : {size_t{0}, toks.size() / 3, toks.size() - 1}) {
        TTokensFileRec r{};
        ASSERT_TRUE(h.TokenFileStream()->ReadTokenRec(static_cast<int64_t>(i), r)) << i;
        EXPECT_EQ(r.file_byte_position, static_cast<uint32_t>(toks[i].byte)) << i;
        EXPECT_EQ(r.word_type_number & kTypeNumberMask, type_of[i]) << i;
      }
    }));
    for (const auto& [ext, bytes] : want) {
      std::vector<uint8_t> got;
      ASSERT_TRUE(platform::ReadWholeFile(base + ext, got)) << ext;
      EXPECT_TRUE(got == bytes) << ext;
    }
  }
}

// A disk that fills while records are being written out, or while the links
// are made, fails the save and never the run; a disk with room enough
// gives the same index.
TEST_F(IndexFilesTest, ADiskFillingWhileRecordsAreWrittenFailsTheSave) {
  const std::vector<StreamToken> toks = ManyTypesStream();
  const std::string whole = Path("full_whole");
  ASSERT_TRUE(BuildStream(whole, toks, 0));
  std::vector<uint8_t> want;
  ASSERT_TRUE(platform::ReadWholeFile(whole + ".tokens", want));
  const int64_t records = static_cast<int64_t>(toks.size()) * 16;
  for (const int64_t room : {int64_t{0}, int64_t{61}, int64_t{1000}, records / 2, records + 61 + 100,
                             records * 2, int64_t{1} << 30}) {
    SCOPED_TRACE(room);
    const std::string base = Path("full_" + std::to_string(room));
    platform::FaultyEnv env;
    env.disk_bytes = room;
    bool saved;
    {
      platform::InstalledEnv installed(env);
      saved = BuildStream(base, toks, 500);
    }
    EXPECT_EQ(saved, env.failures == 0);
    if (saved) {
      std::vector<uint8_t> got;
      ASSERT_TRUE(platform::ReadWholeFile(base + ".tokens", got));
      EXPECT_TRUE(got == want);
    }
  }
}

// Opening read-only gives back every record and word, the notes and the
// headings; chains are followed through the map.
TEST_F(IndexFilesTest, ReadAllDataRoundTrip) {
  const std::string base = Path("round");
  BuildSmall(base);
  TCVWordList list(nullptr);
  TIndexHandler h(nullptr, &list, nullptr, platform::FromUtf8(base + ".tokens"), kIndexReadOnly);
  ASSERT_TRUE(h.SetGetAllTypes());
  ASSERT_TRUE(h.LoadedTheFiles().Or(false));
  ASSERT_TRUE(h.ReloadTypesForReading());
  std::map<std::u16string, TIndexTypeRecStored> got;
  h.TypeIndexTree->Traverse([&](const TIndexTypeRec& r) { got[r.w] = r.rec; });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[u"A"].freq, 3);
  EXPECT_EQ(got[u"B"].first_token_place, 1);
  EXPECT_EQ(got[u"C"].word_type_num, 2u);
  EXPECT_EQ(h.TypeIndexTree->fTotal_tokens, 6);
  EXPECT_EQ(h.TotalTokensInIndex, 6);
  EXPECT_EQ(h.TypeFileStream()->fNotes.lines, (std::vector<std::u16string>{u"a note"}));
  EXPECT_EQ(h.TypeFileStream()->fGridHeadings.Count(), TCVWordList::StandardColumns().Count());
  std::vector<int64_t> chain;
  EXPECT_TRUE(
      h.TokenFileStream()->VisitChain(0, [&](int64_t i, const TTokensFileRec&) { chain.push_back(i); }));
  EXPECT_EQ(chain, (std::vector<int64_t>{0, 2, 4}));
  TTokensFileRecArray several;
  EXPECT_TRUE(h.TokenFileStream()->ReadSeveralTextOrderRecs(2, 4, several));
  EXPECT_EQ(several[0].file_byte_position, 5u);
  EXPECT_FALSE(h.TokenFileStream()->ReadSeveralTextOrderRecs(3, 4, several));
  EXPECT_EQ(several[0].next_known_token, -1);  // left 0xFF
  EXPECT_FALSE(h.TokenFileStream()->ReadTextOrderRec(6));
  uint32_t number = 0;
  EXPECT_EQ(h.TokenFileStream()->ReadTypeNumberOfToken(5, number), 1);
  // Nothing was written: read-only opens leave the files as they were.
  ParsedIndex idx;
  EXPECT_TRUE(idx.Parse(base, false, 1252));
}

// A ".types" of header version 0, written here from the layout: 24-byte
// records, the spare bytes read as 0.
TEST_F(IndexFilesTest, VersionZeroTypesFile) {
  const std::string base = Path("v0");
  BuildSmall(base);  // for a sound ".tokens" and ".stats"
  std::vector<uint8_t> t;
  auto put32 = [&t](int32_t v) { cv_test::AppendLE(t, v); };
  rt::TCheckSignature head = MakeIndexHead();
  head.value2 = 0;
  t.resize(57);
  std::memcpy(t.data(), &head, 57);
  put32(3);
  const size_t table = t.size();
  put32(0), put32(0), put32(0);
  const char* words[] = {"A", "B", "C"};
  const int32_t rec[3][6] = {{0, 4, 0, 5, 2, 3}, {1, 5, 1, 6, 2, 2}, {3, 3, 2, 4, 1, 1}};
  for (int k = 0; k < 3; ++k) {
    const int32_t p = static_cast<int32_t>(t.size());
    std::memcpy(t.data() + table + 4 * k, &p, 4);
    for (int32_t v : rec[k]) put32(v);
    put32(1);
    t.push_back(static_cast<uint8_t>(words[k][0]));
  }
  put32(0);  // no headings
  put32(0);  // no notes
  ASSERT_TRUE(platform::WriteFileAtomically(base + ".types", t.data(), t.size()));
  TCVWordList list(nullptr);
  TIndexHandler h(nullptr, &list, nullptr, platform::FromUtf8(base + ".tokens"), kIndexReadOnly);
  ASSERT_TRUE(h.LoadedTheFiles().Or(false));
  ASSERT_TRUE(h.ReloadTypesForReading());
  std::map<std::u16string, TIndexTypeRecStored> got;
  h.TypeIndexTree->Traverse([&](const TIndexTypeRec& r) { got[r.w] = r.rec; });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[u"B"].last_token_place, 5);
  EXPECT_EQ(got[u"C"].freq, 1);
  for (auto& [w, r] : got)
    for (uint8_t s : r.spare) EXPECT_EQ(s, 0);
  EXPECT_EQ(h.TypeFileStream()->Version(), 0);
}

// Damaged files fail cleanly: no hang, no crash, no read outside the file.
TEST_F(IndexFilesTest, DamagedFilesFailCleanly) {
  const std::string base = Path("sound");
  BuildSmall(base);
  std::vector<uint8_t> tokens, types;
  ASSERT_TRUE(platform::ReadWholeFile(base + ".tokens", tokens));
  ASSERT_TRUE(platform::ReadWholeFile(base + ".types", types));
  auto open_read_only = [&](const std::string& b) {
    TCVWordList list(nullptr);
    TIndexHandler h(nullptr, &list, nullptr, platform::FromUtf8(b + ".tokens"), kIndexReadOnly);
    h.SetGetAllTypes();
    return h.LoadedTheFiles().Or(false);
  };
  auto copy_set = [&](const std::string& b, const std::vector<uint8_t>& tk, const std::vector<uint8_t>& ty) {
    EXPECT_TRUE(platform::WriteFileAtomically(b + ".tokens", tk.data(), tk.size()));
    EXPECT_TRUE(platform::WriteFileAtomically(b + ".types", ty.data(), ty.size()));
    EXPECT_TRUE(platform::CopyFile(base + ".stats", b + ".stats", false));
  };
  const std::string d = Path("damaged");
  copy_set(d, tokens, types);
  ASSERT_TRUE(open_read_only(d));

  // Links that go back (a cycle) or past the end: the chain walk stops.
  struct Link {
    size_t token;
    int32_t next;
  } links[] = {{2, 0}, {2, 2}, {1, 6}, {1, 0x7FFFFFFF}, {0, -5}};
  for (const Link& l : links) {
    SCOPED_TRACE(l.token);
    std::vector<uint8_t> bad = tokens;
    std::memcpy(bad.data() + 61 + 16 * l.token + 4, &l.next, 4);
    copy_set(d, bad, types);
    TCVWordList list(nullptr);
    TIndexHandler h(nullptr, &list, nullptr, platform::FromUtf8(d + ".tokens"), kIndexReadOnly);
    ASSERT_TRUE(h.LoadedTheFiles().Or(false));
    int visited = 0;
    EXPECT_FALSE(h.TokenFileStream()->VisitChain(0, [&](int64_t, const TTokensFileRec&) { ++visited; }) &&
                 h.TokenFileStream()->VisitChain(1, [&](int64_t, const TTokensFileRec&) { ++visited; }));
    EXPECT_LE(visited, 6);
  }

  // Either file cut at every record boundary (and at every byte of the
  // heads and the types file): refused.
  for (size_t cut = 0; cut < tokens.size(); cut += (cut < 61 ? 1 : (cut < 61 + 96 ? 16 : 97))) {
    copy_set(d, std::vector<uint8_t>(tokens.begin(), tokens.begin() + static_cast<long>(cut)), types);
    EXPECT_FALSE(open_read_only(d)) << "tokens cut at " << cut;
  }
  for (size_t cut = 0; cut < types.size(); ++cut) {
    copy_set(d, tokens, std::vector<uint8_t>(types.begin(), types.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(open_read_only(d)) << "types cut at " << cut;
  }
  // A count the file cannot hold, however large.
  for (int32_t n : {7, 1000, 0x7FFFFFFF, -1}) {
    std::vector<uint8_t> bad = tokens;
    std::memcpy(bad.data() + 57, &n, 4);
    copy_set(d, bad, types);
    EXPECT_FALSE(open_read_only(d)) << n;
  }
  // A type record whose token places, frequency or number of texts the token
  // file cannot hold: a last place at the token count (one past the last
  // token), a first place there or before the start, a first place after the
  // last, no occurrences, no texts.
  const int32_t token_count = At<int32_t>(tokens, 57);
  const size_t record = static_cast<size_t>(At<int32_t>(types, 61));
  struct Field {
    size_t offset;
    int32_t value;
  } fields[] = {{4, token_count}, {4, 0x7FFFFFFF}, {0, token_count},
                {0, -1},          {4, -1},         {0, At<int32_t>(types, record + 4) + 1},
                {20, 0},          {16, 0}};
  for (const Field& f : fields) {
    SCOPED_TRACE(std::to_string(f.offset) + ": " + std::to_string(f.value));
    std::vector<uint8_t> bad = types;
    std::memcpy(bad.data() + record + f.offset, &f.value, 4);
    copy_set(d, tokens, bad);
    EXPECT_FALSE(open_read_only(d));
  }
  // A type slot that points at another type's record, or outside the file.
  for (int32_t p : {At<int32_t>(types, 65), 3, 1 << 30}) {
    std::vector<uint8_t> bad = types;
    std::memcpy(bad.data() + 61, &p, 4);
    copy_set(d, tokens, bad);
    EXPECT_FALSE(open_read_only(d)) << p;
  }
  // A missing file of the pair; an index made by another tool.
  copy_set(d, tokens, types);
  platform::DeleteFile(d + ".types");
  EXPECT_FALSE(open_read_only(d));
  copy_set(d, tokens, types);
  platform::DeleteFile(d + ".tokens");
  EXPECT_FALSE(open_read_only(d));
  copy_set(d, tokens, types);
  rt::set_current_tool_var(1);
  EXPECT_FALSE(open_read_only(d));
  rt::set_current_tool_var(0);
  EXPECT_TRUE(open_read_only(d));
}

int64_t g_check_yields = 0;
void CountCheckYields(intptr_t) { ++g_check_yields; }

// The check that an index's token and type files are of one build reads a
// few records per type, all over the token file: on an index of many types
// it calls the host on the way.
TEST_F(IndexFilesTest, TheOneBuildCheckCallsTheHostOverManyTypes) {
  const std::string base = Path("many_types");
  constexpr int32_t kTypes = 5000;
  {
    TCVWordList list(nullptr);
    TCVStatsList stats(nullptr);
    TIndexHandler h(nullptr, &list, &stats, platform::FromUtf8(base + ".types"), kIndexCreate);
    ASSERT_TRUE(h.LoadedTheFiles().Or(false));
    h.SetRunningWordsAtFileStart(0);
    int32_t sttr = 0;
    int64_t running = 0;
    // Every type twice, its first and latest tokens far apart.
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t t = 0; t < kTypes; ++t) {
        const std::u16string w = u"w" + platform::FromUtf8(std::to_string(t));
        h.HandleAWord(sttr, w, u"", 0, 1, 0, 1, running * 6, running + 1, 0, 0);
        ++running;
        ASSERT_TRUE(h.LastHandled());
      }
    ASSERT_TRUE(h.MakeLastEntryEOT());
    ASSERT_TRUE(h.ProcessAfterWordHandling(1, u"a note"));
  }
  TTokenFileStream tokens(nullptr, platform::FromUtf8(base + ".tokens"), kFileModeRead);
  TTypeFileStream types(nullptr, platform::FromUtf8(base + ".types"), kFileModeRead);
  ASSERT_EQ(tokens.ReadNEntries(), 2 * kTypes);
  types.fTypeEntries = types.ReadNEntries();
  ASSERT_EQ(types.fTypeEntries, kTypes);
  const cv_test::EveryYieldReachesTheHost every_yield;
  const cv_test::ScopedYieldProcess yields(&CountCheckYields);
  g_check_yields = 0;
  EXPECT_TRUE(TokensAndTypesDisagree(tokens, types).empty());
  // The host's calls are paced: one at least per few hundred types.
  EXPECT_GE(g_check_yields, kTypes / 256);
}

// Positions are 64-bit: a token past 4 GB has its true offset, and counts
// up to the largest int32 are checked against the file without overflow.
TEST_F(IndexFilesTest, OffsetsAre64Bit) {
  EXPECT_EQ(TTokenFileStream::TokenOffset(300000000), 61 + INT64_C(4800000000));
  EXPECT_EQ(TTokenFileStream::TokenOffset(0x7FFFFFFF), 61 + INT64_C(16) * 0x7FFFFFFF);
  EXPECT_GT(TTokenFileStream::TokenOffset(0x7FFFFFFF), INT64_C(1) << 35);
  EXPECT_EQ(TTypeFileStream::OffsetSlotPosition(0x7FFFFFFF), 61 + INT64_C(4) * 0x7FFFFFFF);
}

// The section starts of ".markup": written and read back, cut anywhere
// refused, and a count far beyond the bytes left refused before anything is
// allocated for it.
TEST_F(IndexFilesTest, SectionStartsAndTheirCount) {
  const TSectionStartsList starts = {{12, u"<head>"}, {4000, u"<section n=2>"}};
  const std::u16string file = platform::FromUtf8(Path("sections.markup"));
  ASSERT_TRUE(SaveSectionStarts(file, starts));
  TSectionStartsList back;
  ASSERT_TRUE(ReadSectionStarts(file, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].byte_position, 4000);
  EXPECT_EQ(back[1].tag_text, u"<section n=2>");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadWholeFile(Path("sections.markup"), bytes));
  const std::string damaged = Path("damaged.markup");
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ASSERT_TRUE(platform::WriteFileAtomically(damaged, bytes.data(), cut));
    TSectionStartsList list;
    EXPECT_FALSE(ReadSectionStarts(platform::FromUtf8(damaged), list)) << cut;
  }
  for (const int32_t count : {3, 1000, 0x7FFFFFFF, -1}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data(), &count, 4);
    ASSERT_TRUE(platform::WriteFileAtomically(damaged, bad.data(), bad.size()));
    TSectionStartsList list;
    cv_test::ExpectRefusedWithinCap(bad.size(),
                                    [&] { return ReadSectionStarts(platform::FromUtf8(damaged), list); });
  }
}

TEST_F(IndexFilesTest, FileNamesAndModes) {
  const TIndexFileNames n = TIndexFileNames::Of(u"/x/y.z/corpus.tokens");
  EXPECT_EQ(n.base, u"/x/y.z/corpus");
  EXPECT_EQ(n.types, u"/x/y.z/corpus.types");
  EXPECT_EQ(n.markup, u"/x/y.z/corpus.markup");
  EXPECT_EQ(TIndexFileNames::Of(u"/x/y.z/corpus").stats, u"/x/y.z/corpus.stats");
  EXPECT_EQ(IndexOpenModeToFileMode(0), 0xFF00);
  EXPECT_EQ(IndexOpenModeToFileMode(1), 0x42);
  EXPECT_EQ(IndexOpenModeToFileMode(2), 0x40);
  EXPECT_EQ(IndexOpenModeToFileMode(9), 0x40);
}

}  // namespace
}  // namespace cv
