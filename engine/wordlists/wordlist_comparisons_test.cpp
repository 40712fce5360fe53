#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/cvm/results_file_parts.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/engine_run_state.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"
#include "tests/support/allocation_cap.h"
#include "tests/support/bible_text.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

CV_TEST_CAPPED_OPERATOR_NEW()

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

// A book of the King James Bible (Debian package bible-kjv), verse
// references cut, every character but ASCII letters and blanks made a blank.
std::u16string Book(const char* range) {
  const std::string bytes = cv_test::BibleWithReferences(range);
  std::u16string out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    start = end + 1;
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    for (char c : line.substr(space + 1)) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      out += keep ? static_cast<char16_t>(c) : u' ';
    }
    out += u"\r\n";
  }
  return out;
}

// The independent count: runs of ASCII letters, upper-cased.
std::map<std::u16string, int32_t> CountText(const std::u16string& text) {
  std::map<std::u16string, int32_t> out;
  std::u16string w;
  for (char16_t c : text + u" ") {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      w += (c >= u'a') ? static_cast<char16_t>(c - 32) : c;
    } else if (!w.empty()) {
      ++out[w];
      w.clear();
    }
  }
  return out;
}

struct Expected {
  std::vector<int32_t> freqs;
  int32_t lists = 0;
  int32_t total = 0;
  int32_t most = 0;
  bool operator==(const Expected& o) const {
    return freqs == o.freqs && lists == o.lists && total == o.total && most == o.most;
  }
};

void PrintTo(const Expected& e, std::ostream* os) {
  *os << "{lists " << e.lists << ", total " << e.total << ", most " << e.most << ", freqs";
  for (int32_t f : e.freqs) *os << " " << f;
  *os << "}";
}

std::map<std::u16string, Expected> Reference(const std::vector<std::map<std::u16string, int32_t>>& lists,
                                             int32_t min_lists) {
  std::map<std::u16string, Expected> all;
  for (size_t k = 0; k < lists.size(); ++k)
    for (const auto& [w, f] : lists[k]) {
      Expected& e = all[w];
      e.freqs.resize(lists.size(), 0);
      e.freqs[k] = f;
    }
  std::map<std::u16string, Expected> out;
  for (auto& [w, e] : all) {
    int32_t best = 0;
    for (size_t k = 0; k < lists.size(); ++k) {
      e.lists += e.freqs[k] > 0 ? 1 : 0;
      e.total += e.freqs[k];
      if (e.freqs[k] > best) {
        best = e.freqs[k];
        e.most = static_cast<int32_t>(k);
      }
    }
    if (e.lists >= min_lists) out[w] = e;
  }
  return out;
}

class ConsistencyRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("consistency_run_test");
    const char* ranges[] = {"Ruth1:1-4:22", "Jonah1:1-4:11", "Obad1:1-1:21", "Joel1:1-3:21"};
    for (const char* r : ranges) {
      const std::u16string text = Book(r);
      if (text.size() < 1000) return;
      std::string bytes;
      platform::Encode(text, platform::kCodePageUtf8, bytes);
      const std::string name = std::string("text") + std::to_string(texts_.size()) + ".txt";
      texts_.push_back(platform::FromUtf8(folder_->Write(name, bytes)));
      counts_.push_back(CountText(text));
    }
    available_ = true;
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    if (!available_) GTEST_SKIP() << "the bible-kjv package is not installed";
    rt::set_global_panic_state(0);
    tags_ = std::make_shared<TTextTagHandler>(0x0409, 1252);
    tags_->LoadCurrentTextMarkers();
    TDetConsistSettings s{};
    s.min_lists = 1;
    SetDetailedConsistencySettings(&s);
  }

  std::unique_ptr<T_WholeWordlistHolder> NewHolder() {
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags_, nullptr);
    h->IsAPIRun = true;
    return h;
  }

  // A saved word list of the given texts, in the given language.
  std::u16string SavedList(const std::vector<size_t>& texts, const std::string& name, int32_t lcid = 0x0409) {
    auto h = NewHolder();
    TCVFileDetails files(false, 0);
    for (size_t t : texts) EXPECT_TRUE(files.ToolAddAFile(texts_[t]));
    int32_t converted = 0;
    EXPECT_TRUE(h->MakeWordlist(files, bmNone, kWordListType, converted).ok());
    h->Settings().ftextsettings.lang.language = lcid;
    const std::string path = folder_->File(name);
    EXPECT_TRUE(h->SaveToFile(platform::FromUtf8(path), 0, 0, 96).ok());
    return platform::FromUtf8(path);
  }

  static std::map<std::u16string, Expected> Rows(const TDetailedConsistencyList& l) {
    std::map<std::u16string, Expected> out;
    for (int32_t i = 0; i < l.EntryCount(); ++i) {
      const TDetailedConsistency_rec_Jan2020 d = l.DetailedConsistencyData(i);
      EXPECT_EQ(out.count(d.w), 0u);
      out[d.w] = {d.freqs, d.n_wlist_files, d.row_total, d.most_frequent_column};
    }
    return out;
  }

  static std::unique_ptr<cv_test::TempFolder> folder_;
  static std::vector<std::u16string> texts_;
  static std::vector<std::map<std::u16string, int32_t>> counts_;
  static bool available_;
  std::shared_ptr<TTextTagHandler> tags_;
};
std::unique_ptr<cv_test::TempFolder> ConsistencyRunTest::folder_;
std::vector<std::u16string> ConsistencyRunTest::texts_;
std::vector<std::map<std::u16string, int32_t>> ConsistencyRunTest::counts_;
bool ConsistencyRunTest::available_ = false;

// Three lists of three texts: every row, the number of lists, the pair rows
// and their Dice coefficients as an independent count has them.
TEST_F(ConsistencyRunTest, ThreeListsAgreeWithAnIndependentCount) {
  const std::vector<std::u16string> files = {SavedList({0}, "a.lst"), SavedList({1}, "b.lst"),
                                             SavedList({2}, "c.lst")};
  for (const int32_t min_lists : {1, 2}) {
    SCOPED_TRACE(min_lists);
    TDetConsistSettings s{};
    GetDetailedConsistencySettings(&s);
    s.lists_count = 7;  // whatever the store says, the run counts from 0
    s.min_lists = min_lists;
    SetDetailedConsistencySettings(&s);
    auto h = NewHolder();
    ASSERT_TRUE(h->MakeDetailedConsistencyList(files).ok());
    TDetailedConsistencyList& l = *h->ConsistencyList();
    EXPECT_EQ(l.ListCount(), 3);
    EXPECT_EQ(Rows(l), Reference({counts_[0], counts_[1], counts_[2]}, min_lists));
    EXPECT_TRUE(l.StoredListInfo.Has(rt::slTextsChecked));
    EXPECT_EQ(l.GridHeadings().GetDatum(kConsistencyFirstListColumn + 1).caption, u"b");
    const TDetailedConsistencyRelationsList& rel = *l.Relations();
    ASSERT_EQ(rel.EntryCount(), 3);
    const std::pair<size_t, size_t> pairs[] = {{0, 1}, {0, 2}, {1, 2}};
    for (int32_t r = 0; r < 3; ++r) {
      const auto [i, j] = pairs[r];
      int32_t shared = 0;
      for (const auto& [w, f] : counts_[i]) shared += counts_[j].count(w) ? 1 : 0;
      const TInterFileRelation& d = rel.Row(r)->dcr_data;
      EXPECT_EQ(d.word_type_matches, shared);
      EXPECT_EQ(d.file1_Total, static_cast<int32_t>(counts_[i].size()));
      EXPECT_EQ(d.file2_total, static_cast<int32_t>(counts_[j].size()));
      const double dice = 2.0 * shared / static_cast<double>(counts_[i].size() + counts_[j].size());
      EXPECT_NEAR(d.relation, dice, 1e-6);
      EXPECT_EQ(d.file1_name, std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".lst");
    }
    EXPECT_EQ(h->ResultsFile().MainFile.list_type, kConsistencyListType);
  }
}

// A zip of three lists and one plain list make four lists, the zip's
// entries in name order; a list in a language of another primary language
// is left out, named among the failed files, and the lists after it keep
// their own columns.
TEST_F(ConsistencyRunTest, ZipEntriesCountAndAnotherLanguageIsLeftOut) {
  const std::u16string a = SavedList({0}, "z_a.lst"), b = SavedList({1}, "z_b.lst"),
                       c = SavedList({2}, "z_c.lst");
  const std::u16string plain = SavedList({3}, "plain.lst");
  const std::string zip_path = folder_->File("three.zip");
  {
    auto zip = platform::ZipArchive::Open(zip_path, platform::ZipArchive::Mode::Create);
    ASSERT_TRUE(zip);
    // Added out of name order.
    ASSERT_TRUE(zip->AddFromFile("c.lst", platform::ToUtf8(c)));
    ASSERT_TRUE(zip->AddFromFile("a.lst", platform::ToUtf8(a)));
    ASSERT_TRUE(zip->AddFromFile("b.lst", platform::ToUtf8(b)));
    ASSERT_TRUE(zip->Close());
  }
  TDetConsistSettings s{};
  s.min_lists = 1;
  SetDetailedConsistencySettings(&s);
  {
    auto h = NewHolder();
    ASSERT_TRUE(h->MakeDetailedConsistencyList({platform::FromUtf8(zip_path), plain}).ok());
    const TDetailedConsistencyList& l = *h->ConsistencyList();
    EXPECT_EQ(l.ListCount(), 4);
    EXPECT_EQ(l.Relations()->EntryCount(), 6);
    EXPECT_EQ(Rows(l), Reference({counts_[0], counts_[1], counts_[2], counts_[3]}, 1));
    EXPECT_NE(h->ResultsFile().SuggestedFilename.find(u"consistency_(3_files)_"), std::u16string::npos);
  }
  {
    const std::u16string german = SavedList({1}, "german.lst", 0x0407);
    auto h = NewHolder();
    ASSERT_TRUE(h->MakeDetailedConsistencyList({a, german, c}).ok());
    const TDetailedConsistencyList& l = *h->ConsistencyList();
    EXPECT_EQ(l.ListCount(), 2);
    EXPECT_EQ(Rows(l), Reference({counts_[0], counts_[2]}, 1));
    ASSERT_EQ(l.Relations()->EntryCount(), 1);
    EXPECT_EQ(l.Relations()->Row(0)->dcr_data.file2_name, u"z_c.lst");
    EXPECT_EQ(h->Notes().dud_compute_files.Count(), 1);
  }
}

// A run that ends by an exception (here thrown by the host's yield while
// the lists are read) leaves the grids free to show data again.
TEST_F(ConsistencyRunTest, ARunEndedByAnExceptionClearsTheBusyFlag) {
  const cv_test::EveryYieldReachesTheHost every_yield;  // the first yield while busy reaches the host
  const std::vector<std::u16string> files = {SavedList({0}, "x.lst"), SavedList({1}, "y.lst")};
  auto h = NewHolder();
  rt::Set_Global_Busy_Dont_Show_Data(false);
  rt::SetYieldProcess(
      [](intptr_t) {
        if (rt::Global_Busy_Dont_Show_Data()) throw std::runtime_error("the host stops");
      },
      0);
  EXPECT_THROW((void)h->MakeDetailedConsistencyList(files), std::runtime_error);
  rt::SetYieldProcess(nullptr, 0);
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
}

// A zip entry that is no word list of this tool is passed over before it is
// unpacked, however large it unpacks: zeros, and the sound header of a list
// of another tool (a word list's header with the key-words tool's
// signature). The lists around it make the run, and no allocation comes
// near the entry's size.
TEST_F(ConsistencyRunTest, AZipEntryOfAnotherToolIsPassedOverBeforeItIsUnpacked) {
  const std::u16string a = SavedList({0}, "big_a.lst"), b = SavedList({1}, "big_b.lst");
  std::vector<uint8_t> other_tool;
  {
    std::ifstream in(platform::ToUtf8(a), std::ios::binary);
    other_tool.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(other_tool.size(), sizeof(rt::TCheckSignature));
  const int32_t key_words_tool = rt::CurrentSignature(2);
  std::memcpy(other_tool.data(), &key_words_tool, sizeof key_words_tool);
  const struct {
    const char* what;
    const std::vector<uint8_t>* head;
  } cases[] = {{"zeros", nullptr}, {"a list of another tool", &other_tool}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string zip_path = folder_->File("big.zip");
    std::filesystem::remove(zip_path);
    {
      auto zip = platform::ZipArchive::Open(zip_path, platform::ZipArchive::Mode::Create);
      ASSERT_TRUE(zip);
      ASSERT_TRUE(zip->AddFromFile("a.lst", platform::ToUtf8(a)));
      // A sparse file of 64 MiB, the header at its start when asked.
      const std::string big = folder_->File("big.kws");
      {
        std::ofstream out(big, std::ios::binary | std::ios::trunc);
        if (c.head)
          out.write(reinterpret_cast<const char*>(c.head->data()),
                    static_cast<std::streamsize>(c.head->size()));
      }
      std::filesystem::resize_file(big, size_t{64} << 20);
      ASSERT_TRUE(zip->AddFromFile("a2.kws", big));
      ASSERT_TRUE(zip->AddFromFile("b.lst", platform::ToUtf8(b)));
      ASSERT_TRUE(zip->Close());
      std::filesystem::remove(big);
    }
    auto h = NewHolder();
    bool ok = false;
    size_t largest = 0;
    const size_t limit = size_t{16} << 20;
    {
      const cv_test::AllocationCap cap(limit);
      try {
        ok = h->MakeDetailedConsistencyList({platform::FromUtf8(zip_path)}).ok();
      } catch (const std::bad_alloc&) {
        ok = false;
      }
      largest = cap.Largest();
    }
    EXPECT_TRUE(ok);
    EXPECT_LE(largest, limit) << "an allocation of " << largest << " bytes";
    ASSERT_TRUE(h->ConsistencyList());
    EXPECT_EQ(h->ConsistencyList()->ListCount(), 2);
    EXPECT_EQ(Rows(*h->ConsistencyList()), Reference({counts_[0], counts_[1]}, 1));
    std::filesystem::remove(zip_path);
  }
}

// Two lists made from runs that share a text: the texts are not all
// different, and the list says so.
TEST_F(ConsistencyRunTest, ListsSharingATextAreNotTextsChecked) {
  auto h = NewHolder();
  ASSERT_TRUE(
      h->MakeDetailedConsistencyList({SavedList({0, 1}, "s1.lst"), SavedList({1, 2}, "s2.lst")}).ok());
  EXPECT_FALSE(h->ConsistencyList()->StoredListInfo.Has(rt::slTextsChecked));
  // Nothing readable: no list merged.
  auto none = NewHolder();
  const rt::Status st =
      none->MakeDetailedConsistencyList({platform::FromUtf8(folder_->File("missing.lst")), texts_[0]});
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("no word list"), std::string::npos) << st.message();
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// A key-words side that notes, while it computes, the fast minimal
// processing of the settings it was made with and the store's switch of
// tool 0, and fails or succeeds as told.
class SwitchWatchingKeywords : public TKeywordsHolderLink {
 public:
  SwitchWatchingKeywords(bool ok, bool taken, std::pair<int, int>* seen)
      : ok_(ok), taken_(taken), seen_(seen) {}
  TCVComputeResultRec ComputeKWs(const std::vector<std::u16string>&, const std::u16string&,
                                 const std::u16string&, TBatchMode, uint8_t, rt::TCorvantisList,
                                 bool) override {
    *seen_ = {taken_ ? 1 : 0, GetFastMinimalProcessing(0)};
    TCVComputeResultRec r;
    r.OK = ok_;
    return r;
  }
  TKeyWordList* KWList() override { return nullptr; }
  std::unique_ptr<TKeyWordList> TakeKWList() override { return nullptr; }
  void CopyUnicodeSettingsFrom(TCorvantisholder*) override {}

 private:
  bool ok_;
  bool taken_;
  std::pair<int, int>* seen_;
};

// The comparison computes with the plots and links left out, by the
// settings it hands its key-words holder: the user's switch in the store is
// never written, during the run or after it.
TEST(ComparedWordlists, TheFastMinimalSwitchIsTheRunsNotTheStores) {
  for (const uint8_t before : {uint8_t{0}, uint8_t{2}, uint8_t{3}}) {
    for (const bool ok : {false, true}) {
      SCOPED_TRACE(testing::Message() << int{before} << " " << ok);
      SetFastMinimalProcessing(before, 0);
      ASSERT_EQ(GetFastMinimalProcessing(0), before);
      std::pair<int, int> seen{99, 99};
      T_WholeWordlistHolder h(nullptr, nullptr, std::make_shared<TTextTagHandler>(0x0409, 1252), nullptr);
      h.KeywordsHolderMaker = [ok, &seen](auto, auto, auto, std::shared_ptr<const THolderRunSettings> taken) {
        return std::make_unique<SwitchWatchingKeywords>(ok, taken && taken->fast_minimal, &seen);
      };
      TKeyWordList* kept = h.KeyWordList();
      const TCVComputeResultRec r = h.ComparedWordlists(u"one.lst", u"two.lst", 0);
      EXPECT_EQ(r.OK, ok);
      EXPECT_EQ(seen, std::make_pair(1, int{before}));
      EXPECT_EQ(GetFastMinimalProcessing(0), before);
      EXPECT_EQ(h.KeyWordList(), kept);
    }
  }
  SetFastMinimalProcessing(0, 0);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// The cluster lists of a run saved as a batch: one file per slot that has
// rows (named after its text), each read back with the slot's rows and its
// text's statistics; with zipping, the files go into one archive whose
// entries read back the same. The holder keeps its cluster lists.
TEST(SaveTempClusterWordlists, FilesAndZipEntriesReadBack) {
  using Rows = std::map<std::u16string, int32_t>;
  const std::vector<std::pair<std::u16string, Rows>> slots = {
      {u"/texts/alpha.txt", {{u"THE CAT", 3}, {u"A DOG", 1}}},
      {u"/texts/beta.txt", {}},
      {u"/texts/gamma.txt", {{u"OF THE", 5}}},
  };
  auto content = [](const TCVWordList& l) {
    Rows out;
    for (int32_t i = 0; i < l.EntryCount(); ++i) out[l.Row(i)->data.word] = l.Row(i)->data.freq;
    return out;
  };
  for (const bool zip : {false, true}) {
    SCOPED_TRACE(zip);
    cv_test::TempFolder folder("cluster_batch");
    auto tags = std::make_shared<TTextTagHandler>(0x0409, 1252);
    T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    h.ResultsFile().SuggestedFilename = u"/texts/run.lst";
    for (const auto& [name, rows] : slots) {
      TOne_text_stats_rec s;
      s.file_name = name;
      s.wordlist_tokens = 100;
      h.WordlistStats()->Add(TCVBaseStatsEntry::Create(s, h.WordlistStats(), false));
      auto l = std::make_unique<TCVWordList>(&h);
      for (const auto& [w, f] : rows) {
        TWordlist_entry_rec d;
        d.word = w;
        d.freq = f;
        d.n_files = 1;
        l->Add(TWordlistEntry::Create(l.get(), d));
      }
      h.temp_cluster_wordlists.push_back(std::move(l));
    }
    TBatchProceduresRec batch;
    batch.BatchRootFolder = folder.u16();
    batch.Zip_Too = zip;
    h.BatchProcedures = &batch;
    h.SaveTempClusterWordlists(folder.u16());
    for (size_t i = 0; i < slots.size(); ++i)
      EXPECT_EQ(content(*h.temp_cluster_wordlists[i]), slots[i].second) << i;

    // What was saved, by name: file name -> bytes.
    std::map<std::string, std::vector<uint8_t>> saved;
    std::vector<platform::FolderEntry> entries;
    platform::ListFolder(folder.path(), entries);
    if (zip) {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].name, "run cluster lists.zip");
      auto archive =
          platform::ZipArchive::Open(folder.path() + "/" + entries[0].name, platform::ZipArchive::Mode::Read);
      ASSERT_TRUE(archive);
      for (int64_t e = 0; e < archive->EntryCount(); ++e)
        ASSERT_TRUE(archive->Extract(e, 1u << 24, saved[archive->EntryNames()[static_cast<size_t>(e)]]));
    } else {
      for (const auto& e : entries)
        ASSERT_TRUE(platform::ReadWholeFile(folder.path() + "/" + e.name, saved[e.name]));
    }
    ASSERT_EQ(saved.size(), 2u);
    auto it = saved.begin();
    for (const size_t slot : {size_t{0}, size_t{2}}) {
      SCOPED_TRACE(it->first);
      const std::string stem = slot == 0 ? "alpha clusters 1_3 " : "gamma clusters 3_3 ";
      EXPECT_EQ(it->first.rfind(stem, 0), 0u);
      EXPECT_EQ(it->first.substr(it->first.size() - 4), ".lst");
      T_WholeWordlistHolder back(nullptr, nullptr, tags, nullptr);
      platform::MemoryStream m(it->second);
      rt::TCheckSignature header;
      ASSERT_TRUE(ReadHeader(m, header));
      back.ResultsFile().fCheck = header;
      ASSERT_TRUE(back.ReadWholeFromStream(m).ok());
      EXPECT_EQ(content(*back.MainWordlist()), slots[slot].second);
      ASSERT_EQ(back.WordlistStats()->EntryCount(), 1);
      // The statistics row of its text (the name kept without its folder).
      EXPECT_EQ(back.WordlistStats()->Row(0)->fdata.file_name,
                slots[slot].first.substr(std::u16string(u"/texts/").size()));
      EXPECT_EQ(back.WordlistStats()->Row(0)->fdata.wordlist_tokens, 100);
      ++it;
    }
  }
}

}  // namespace
}  // namespace cv
