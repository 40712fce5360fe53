// Which lists have which of the features only some lists have (timeline
// source, timeline, file status, word cloud), and what the timeline answers
// for a list that feeds none: every row that is not deleted, with no date,
// data number, word count or word.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/concordance/collocates.h"
#include "engine/concordance/conc_clusters.h"
#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/conc_patterns.h"
#include "engine/concordance/conc_plot.h"
#include "engine/concordance/concord_list.h"
#include "engine/concordance/timeline.h"
#include "engine/cvm/stats_unit.h"
#include "engine/keywords/keywords_db_base.h"
#include "engine/keywords/kw_plots.h"
#include "engine/wordlists/detailed_consist.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/wordlist_base.h"
#include "runtime/list_bases.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// Registers the settings block during static start-up, before any test runs; keeping the result in
// a constant makes sure the call happens.
const bool kRegistered = cv_test::RegisterSettingsBlock();

// Holds the lists that the makers pass to lists needing an eldest sister or a key-word database.
class ListFeatures : public ::testing::Test {
 protected:
  TCVWordList main_{nullptr};
  TCVStatsList stats_{nullptr};
  // The database list is built on stats_, so stats_ must be declared before it and is therefore
  // constructed first.
  TKWDBList db_{nullptr, &stats_};
};

using Maker = std::function<std::unique_ptr<rt::TCVBaseDataClass>(TCVEldestSister*, TKWDBList*)>;
// The makers differ only in the constructor they call: owner only, owner plus the main list, or
// owner plus the database. The test passes both to every maker, and each ignores what it does not
// use.
template <typename L>
Maker Eldest() {
  return [](TCVEldestSister*, TKWDBList*) { return std::make_unique<L>(nullptr); };
}
template <typename L>
Maker Younger() {
  return [](TCVEldestSister* main, TKWDBList*) { return std::make_unique<L>(nullptr, main); };
}
template <typename L>
Maker OfDatabase() {
  return [](TCVEldestSister*, TKWDBList* db) { return std::make_unique<L>(nullptr, db); };
}

// One list kind with the four features it should have, each tested by whether the list converts to
// that interface.
struct Kind {
  const char* name;
  Maker make;
  bool timeline_source, timeline, file_status, cloud;
};

TEST_F(ListFeatures, EachListHasItsFeaturesAndATimelineOfAListWithoutDataIsTheOldOne) {
  const Kind kinds[] = {
      {"concordance", Eldest<TConcordanceList>(), true, false, false, false},
      {"file list", Eldest<TConcordFilenamelist>(), true, false, true, false},
      {"statistics", Eldest<TCVStatsList>(), true, false, true, false},
      {"key-word database",
       [](TCVEldestSister*, TKWDBList*) { return std::make_unique<TKWDBList>(nullptr, nullptr); }, true,
       false, false, true},
      {"database associates", OfDatabase<TKWDBAssociateList>(), false, false, false, true},
      {"database clumps", OfDatabase<TKWDBClumpsList>(), false, false, false, false},
      {"database timeline", OfDatabase<TKWDBTimelineList>(), false, true, false, false},
      {"timeline", Younger<TCVTimelineList>(), false, true, false, false},
      {"word list", Eldest<TCVWordList>(), false, false, false, true},
      {"key words", Eldest<TKeyWordList>(), false, false, false, true},
      {"consistency", Eldest<TDetailedConsistencyList>(), false, false, false, true},
      {"collocates", Younger<TCollocateList>(), false, false, false, true},
      {"patterns", Younger<TPatternsList>(), false, false, false, true},
      {"clusters", Younger<TConcordanceClusterList>(), false, false, false, true},
      {"concordance plot", Younger<TConcPlotList>(), false, false, false, true},
      {"key-word plot",
       [](TCVEldestSister* main, TKWDBList*) {
         return std::make_unique<TKWPlotList>(nullptr, main, rt::TListSignature{0});
       },
       false, false, false, true},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::unique_ptr<rt::TCVBaseDataClass> list = k.make(&main_, &db_);
    ASSERT_TRUE(list);
    // dynamic_cast to an interface yields null when the list does not derive from it, so each
    // comparison checks one feature against the table.
    EXPECT_EQ(dynamic_cast<rt::TTimelineSource*>(list.get()) != nullptr, k.timeline_source);
    EXPECT_EQ(dynamic_cast<rt::TTimelineData*>(list.get()) != nullptr, k.timeline);
    EXPECT_EQ(dynamic_cast<rt::TFileStatusData*>(list.get()) != nullptr, k.file_status);
    EXPECT_EQ(dynamic_cast<rt::TWordCloudData*>(list.get()) != nullptr, k.cloud);
    // Timeline sources skip the second part, which covers only lists that feed no timeline data.
    if (k.timeline_source) continue;

    // A timeline fed by a list without timeline data: no dates, so no
    // periods; one row for data number 0 with no word as long as a row is
    // not deleted; no words and no hits.
    for (const bool all_deleted : {false, true}) {
      SCOPED_TRACE(all_deleted ? "every row deleted" : "one row deleted");
      // Each pass refills the same list from empty: three new rows, then row 1 alone deleted or
      // all three deleted.
      list->Clear();
      for (int i = 0; i < 3; ++i) ASSERT_GE(list->Add(list->NewRow()), 0);
      for (int i = 0; i < 3; ++i) list->Get(i)->SetDeleted(all_deleted || i == 1);
      // The four computing steps run in their numbered order on a fresh timeline each pass, each
      // reading the same list.
      TCVTimelineList tl(nullptr, &main_);
      tl.ComputingTimeline_1_SetupDates(*list);
      tl.ComputingTimeline_2_InitEntries(*list);
      tl.ComputingTimeline_3_AddWordCounts(*list);
      tl.ComputingTimeline_4_InsertTimeData(*list);
      // Three rows with one deleted give one entry, not two, so the rows left fold into the single
      // entry for data number 0; with every row deleted there is none.
      ASSERT_EQ(tl.EntryCount(), all_deleted ? 0 : 1);
      for (int32_t r = 0; r < tl.EntryCount(); ++r) {
        const TTimeLineDataRecApr2020 d = tl.Row(r)->data;
        EXPECT_EQ(d.word, u"");
        // Whatever periods exist must count no hits and no words, both here for each entry and
        // below for the overall row.
        for (const THitAndWordCountRec& p : d.periods) {
          EXPECT_EQ(p.hits, 0u);
          EXPECT_EQ(p.words, 0u);
        }
      }
      for (const THitAndWordCountRec& p : tl.Overall().data.periods) {
        EXPECT_EQ(p.hits, 0u);
        EXPECT_EQ(p.words, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace cv
