// The collocates of a concordance made by the holder from a real text: the
// rows against an independent count over the text's words, the association
// values through the holder, and the collocates of a whole word list with
// real concordances.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/api/api_state.h"
#include "engine/api/collocates_api.h"
#include "tests/support/collocates_test_support.h"
#include "engine/concordance/concord_holder.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/statistics.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

using colloc_test::Corpus;

const bool kRegistered = cv_test::RegisterSettingsBlock();

class HolderCollocates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<cv_test::TempFolder>("holdcoll");
    std::ifstream f(std::string(CV_TEST_DATA_DIR) + "/texts/kjv_genesis_1-4.txt");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Without apostrophes, so that a word is a run of letters for both sides.
    std::erase(text, '\'');
    path_ = folder_->Write("genesis.txt", text);
    corpus_ = std::make_unique<Corpus>(Corpus::FromText(platform::FromUtf8(text), 1 << 30));
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    keelbox::TConcSettingsRec32 s{};
    GetConcSaveRec(&s);
    s.CollocHorizons[0] = s.CollocHorizons[1] = 5;
    s.ContextHorizons[0] = s.ContextHorizons[1] = 5;
    s.CollocatesStopAt = 0;
    s.CollocMinFreq = 1;
    s.CollocMinLength = 1;
    s.collocate_min_texts = 0;
    s.MergeSWSForCollocs = 0;
    s.CollocatesCaseSensitive = 0;
    SetConcSaveRec(&s);
    tags_ = std::make_shared<TTextTagHandler>(0x0409, 1252);
    tags_->LoadCurrentTextMarkers();
  }
  void SetStopAt(uint8_t level) {
    keelbox::TConcSettingsRec32 s{};
    GetConcSaveRec(&s);
    s.CollocatesStopAt = level;
    SetConcSaveRec(&s);
  }

  std::unique_ptr<T_WholeConcordHolder> Run(const std::vector<std::u16string>& words) {
    auto h = std::make_unique<T_WholeConcordHolder>(nullptr, nullptr, tags_, nullptr);
    h->IsAPIRun = true;
    TCVFileDetails files(false, rt::kConcordTool);
    EXPECT_TRUE(files.ToolAddAFile(platform::FromUtf8(path_)));
    rt::TSearchWordItems sws(0x0409);
    for (const auto& w : words) sws.AddedSearchWords(w);
    rt::TContextWordItems cws(0x0409);
    rt::TExclusionWordItems xws(0x0409);
    rt::TTagContextWordItems tws(0x0409);
    int32_t converted = 0;
    EXPECT_TRUE(h->MakeConcordance(nullptr, nullptr, files, sws, cws, xws, tws, 0, converted, kConcordanceListType, 0,
                                   false, false));
    return h;
  }

  // Independent: per word and offset from the hit, counted over the tokens.
  static std::map<std::u16string, std::vector<int32_t>> Count(const std::vector<std::u16string>& sws, uint8_t stop) {
    std::map<std::u16string, std::vector<int32_t>> out;
    const auto& t = corpus_->toks;
    for (const auto& hit : corpus_->Hits(sws)) {
      const int32_t h = hit.first;
      auto add = [&](int32_t p, int32_t off) {
        auto& v = out[t[static_cast<size_t>(p)].upper];
        if (v.empty()) v.assign(11, 0);
        ++v[static_cast<size_t>(off + 5)];
      };
      for (int32_t off = 0; off <= 5 && h + off < static_cast<int32_t>(t.size()); ++off) {
        add(h + off, off);
        if (stop && t[static_cast<size_t>(h + off)].barrier >= stop) break;
      }
      for (int32_t off = 1; off <= 5 && h - off >= 0; ++off) {
        if (stop && t[static_cast<size_t>(h - off)].barrier >= stop) break;
        add(h - off, -off);
      }
    }
    return out;
  }

  static std::unique_ptr<cv_test::TempFolder> folder_;
  static std::unique_ptr<Corpus> corpus_;
  static std::string path_;
  std::shared_ptr<TTextTagHandler> tags_;
};
std::unique_ptr<cv_test::TempFolder> HolderCollocates::folder_;
std::unique_ptr<Corpus> HolderCollocates::corpus_;
std::string HolderCollocates::path_;

TEST_F(HolderCollocates, RowsOfARealConcordanceEqualAnIndependentCount) {
  for (const uint8_t stop : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(int(stop));
    SetStopAt(stop);
    auto h = Run({u"God"});
    ASSERT_EQ(h->fConcordanceList->EntryCount(), static_cast<int32_t>(corpus_->Hits({u"God"}).size()));
    ASSERT_TRUE(h->work_done.Collocates_computed);
    const auto want = Count({u"God"}, stop);
    TCollocateList& list = *h->fCollocateList;
    ASSERT_EQ(list.EntryCount(), static_cast<int32_t>(want.size()));
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
      const TCollocateData d = list.CollocateData(i);
      const auto it = want.find(d.word);
      ASSERT_NE(it, want.end()) << platform::ToUtf8(d.word);
      EXPECT_EQ(d.freqs, it->second) << platform::ToUtf8(d.word);
      EXPECT_EQ(d.rec.n_texts, 1);
      EXPECT_EQ(d.rec.sw_number, 0);
      EXPECT_EQ(platform::ToUpper(d.search_word), u"GOD");
    }
    // The concordance list's highlight counts read the same span.
    int32_t l = 0, r = 0;
    h->CollocateSpanLimits(l, r);
    EXPECT_EQ(l, 45);
    EXPECT_EQ(r, 55);
  }
}

// The host's row record: the row's counts, positions and word; all zero out
// of range or without a holder.
TEST_F(HolderCollocates, HostRowsEqualTheListsRows) {
  TApiState s;
  TAPICollocateEntryRec rec{};
  EXPECT_FALSE(CollocateRowOf(s, rec, 0));
  auto h = Run({u"God", u"light"});
  TCollocateList& list = *h->fCollocateList;
  for (int32_t i = 0; i < list.EntryCount(); ++i)
    for (int k = 0; k < 11; ++k) list.Row(i)->d.rec.relationships[k] = static_cast<float>(k + i);
  s.global_concord_holder = std::shared_ptr<TCorvantisholder>(h.release());
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    std::memset(&rec, 0xAB, sizeof rec);
    ASSERT_TRUE(CollocateRowOf(s, rec, i));
    const TCollocateData d = list.CollocateData(i);
    for (int k = 0; k < 7; ++k) {
      float f;
      std::memcpy(&f, &rec.values_80[k], 4);
      EXPECT_EQ(f, d.rec.relationships[k]);
    }
    EXPECT_EQ(rec.values_4[0], d.rec.max_freq);
    EXPECT_EQ(rec.values_4[1], d.rec.total);
    EXPECT_EQ(rec.values_4[2], d.rec.left_total);
    EXPECT_EQ(rec.values_4[3], d.rec.right_total);
    EXPECT_EQ(rec.position_count, 11);
    for (int k = 0; k < 51; ++k) EXPECT_EQ(rec.positions[k], k < 11 ? d.freqs[static_cast<size_t>(k)] : 0);
    EXPECT_EQ(std::u16string(rec.collocate), d.word);
    EXPECT_EQ(rec.value_24, d.rec.sw_number);
    EXPECT_EQ(rec.zero_452[0] | rec.zero_452[1] | rec.zero_452[2] | rec.zero_452[3], 0);
  }
  EXPECT_FALSE(CollocateRowOf(s, rec, list.EntryCount()));
  EXPECT_FALSE(CollocateRowOf(s, rec, -1));
}

TEST_F(HolderCollocates, AssociationThroughTheHolder) {
  auto wl = colloc_test::MakeWordList(path_);
  const std::string lst = folder_->File("genesis.lst");
  ASSERT_TRUE(wl->SaveToFile(platform::FromUtf8(lst), 0, 0, 96));
  auto h = Run({u"God"});
  std::u16string report;
  const TIntegerAndBooleanRec r =
      h->REComputeCollocateAssociation(platform::FromUtf8(lst), report, kCollocTotalColumn, false, true, nullptr);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.flag, 1);
  EXPECT_TRUE(h->work_done.Association_computed);
  EXPECT_EQ(h->preferred_column_for_joint, kCollocTotalColumn);
  const int32_t row = h->fCollocateList->Find_Word(u"CREATED");
  ASSERT_GE(row, 0);
  const TCollocateData d = h->fCollocateList->CollocateData(row);
  int32_t god = 0, created = 0;
  for (const auto& t : corpus_->toks) god += t.upper == u"GOD", created += t.upper == u"CREATED";
  EXPECT_NEAR(d.rec.relationships[rt::rsDice], 2.0 * d.rec.total / (god + created), 1e-6);
  EXPECT_NEAR(d.rec.relationships[rt::rsConditionalProbabilityB], static_cast<double>(d.rec.total) / created, 1e-6);
  // Sorting on an association column is allowed now.
  EXPECT_EQ(h->fCollocateList->HeaderColumnToSortNeeded(0, 7), 7);
  // A reference that cannot be read: no values to sort on any more.
  const std::string junk = folder_->Write("junk.lst", "no word list");
  EXPECT_EQ(h->REComputeCollocateAssociation(platform::FromUtf8(junk), report, kCollocTotalColumn, false, true, nullptr)
                .flag,
            0);
  EXPECT_FALSE(h->work_done.Association_computed);
  EXPECT_FALSE(h->fCollocateList->CollocateSettings.saved_relationships_computed);
  EXPECT_EQ(h->fCollocateList->HeaderColumnToSortNeeded(0, 7), 0);
}

TEST_F(HolderCollocates, WholeWordListWithRealConcordances) {
  auto wl = colloc_test::MakeWordList(path_);
  keelbox::TCollocateScriptSettings script{};
  GetCollocateScriptSettings(&script);
  script.values[3] = 25;  // lowest word frequency
  script.values[1] = 3;   // shortest word
  script.values[9] = 5;   // fewest collocates
  SetCollocateScriptSettings(&script);
  auto h = std::make_unique<T_WholeConcordHolder>(nullptr, nullptr, tags_, nullptr);
  std::vector<std::pair<int32_t, int32_t>> calls;
  std::vector<std::u16string> messages;
  h->SetProgressShowProc([&](int32_t n, int32_t out_of, const std::u16string& msg) {
    calls.emplace_back(n, out_of);
    messages.push_back(msg);
  });
  const std::string out = folder_->File("whole");
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t files = h->ComputeAndSaveCollocatesForWholeWordList(platform::FromUtf8(out), wl->fWLWords.get(),
                                                                    wl->fStats.get());
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Words handled: length at least 3, frequency at least 25.
  std::set<std::u16string> want;
  for (int32_t i = 0; i < wl->fWLWords->EntryCount(); ++i) {
    const std::u16string w = wl->fWLWords->Get(i)->MainWordOnly();
    if (w.size() >= 3 && wl->fWLWords->CorrectFreq(i, false) >= 25) want.insert(w);
  }
  ASSERT_GT(want.size(), 5u);
  EXPECT_EQ(files, static_cast<int32_t>(want.size())) << secs << " s";
  ASSERT_EQ(calls.size(), static_cast<size_t>(files));
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(calls[k].first, static_cast<int32_t>(k) + 1);
    EXPECT_EQ(calls[k].second, wl->fWLWords->EntryCount());
  }
  for (const auto& w : want) {
    const std::string path = out + "/" + platform::ToUtf8(w) + ".txt";
    ASSERT_TRUE(platform::FileExists(path)) << path;
    EXPECT_NE(std::find(messages.begin(), messages.end(), w + u" saved OK"), messages.end());
  }
  std::cout << "whole word list: " << files << " files in " << secs << " s\n";
}

}  // namespace
}  // namespace cv
