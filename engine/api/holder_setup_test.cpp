// The holder set-ups of the exports: one that fails (memory running out)
// answers false as before and says in the log which set-up failed and why.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/api/api_state.h"
#include "engine/api/concordance_api.h"
#include "engine/api/keywords_api.h"
#include "tests/support/failing_allocations.h"  // replaces operator new in this program
#include "tests/support/scoped_log.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

TEST(HolderSetUp, AFailedSetUpAnswersFalseAndLogsWhich) {
  const cv_test::PrivateSettingsBlock block("api_setup");
  struct Case {
    std::string name;
    std::function<bool(TApiState&)> set_up;
    std::function<bool(const TApiState&)> has_holder;
  };
  const Case cases[] = {
      {"SetUpWholeWordlistHolder",
       [](TApiState& s) { return SetUpWholeWordlistHolder(s, false, TakenTagHandlers(s), nullptr); },
       [](const TApiState& s) { return s.global_wordlist_holder != nullptr; }},
      {"SetUpWholeConcordHolder",
       [](TApiState& s) { return SetUpWholeConcordHolder(s, TakenTagHandlers(s), nullptr); },
       [](const TApiState& s) { return s.global_concord_holder != nullptr; }},
      {"SetUpWholeKeywordsHolder",
       [](TApiState& s) { return SetUpWholeKeywordsHolder(s, TakenTagHandlers(s), nullptr); },
       [](const TApiState& s) { return s.global_keywords_holder != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TApiState s;
    // The holder of an earlier run goes even when the new one cannot be made.
    ASSERT_TRUE(c.set_up(s));
    ASSERT_TRUE(c.has_holder(s));
    const cv_test::ScopedLog log;
    bool answer = true;
    {
      // Every allocation of a holder's size fails; the log line's do not.
      const cv_test::FailingAllocations failing(1, 2048);
      answer = c.set_up(s);
      EXPECT_GT(cv_test::FailingAllocations::Failed(), 0);
    }
    EXPECT_FALSE(answer);
    EXPECT_FALSE(c.has_holder(s));
    EXPECT_NE(log.Text().find(c.name + " failed: std::bad_alloc\n"), std::string::npos) << log.Text();
    // With memory to spare the same set-up succeeds and logs nothing more.
    const std::string logged = log.Text();
    EXPECT_TRUE(c.set_up(s));
    EXPECT_TRUE(c.has_holder(s));
    EXPECT_EQ(log.Text(), logged);
    FreeAllAPIObjects(s);
  }
}

}  // namespace
}  // namespace cv
