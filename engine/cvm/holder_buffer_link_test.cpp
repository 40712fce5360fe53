#include "engine/cvm/holder_buffer_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/cvm/work_derived.h"
#include "runtime/engine_run_state.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

// A holder with the shared link, as the tool holders have it.
class LinkedHolder : public TCorvantisholder, public THolderBufferLink {
 public:
  explicit LinkedHolder(const keelbox::TTextsett_rec32& t)
      : TCorvantisholder(nullptr, nullptr, &t, nullptr, nullptr), THolderBufferLink(this) {}
  uint32_t GetLCID() const override { return TextSettingsLCID(); }
};

TEST(HolderBufferLinkTest, ReachesTheHoldersPartsAndKeepsItsOwnState) {
  cv_test::PrivateSettingsBlock block("holderlink");
  keelbox::TTextsett_rec32 t;
  std::memset(&t, 0, sizeof t);
  t.lang.language = 0x0809;
  LinkedHolder h(t);
  TBufferHolderLink& link = h;

  // The holder's own file changes and text settings, not copies.
  EXPECT_EQ(&link.FileChanges(), &h.Notes().filechanges);
  EXPECT_EQ(&link.TextSettings(), &h.Settings().ftextsettings);
  h.Settings().ftextsettings.lang.language = 0x0419;
  EXPECT_EQ(link.TextSettings().lang.language, 0x0419);
  EXPECT_EQ(link.GetLCID(), 0x0419u);

  EXPECT_FALSE(link.GetUsingUnicode());
  link.SetUsingUnicode(true);
  EXPECT_TRUE(link.GetUsingUnicode());

  // The report context goes to the process too.
  link.SetCurrentBugRec(u"Reading texts", u"LoadChunk");
  EXPECT_EQ(link.CurrentBugReportText(), u"Reading texts (LoadChunk)");
  EXPECT_EQ(rt::global_bug_rec().caption, u"Reading texts");
  EXPECT_EQ(rt::global_bug_rec().routine, u"LoadChunk");

  // One entity list, made on first use.
  TEntityRecList* entities = &link.EntityList();
  EXPECT_EQ(&link.EntityList(), entities);
  LinkedHolder other(t);
  EXPECT_NE(&static_cast<TBufferHolderLink&>(other).EntityList(), entities);
}

}  // namespace
}  // namespace cv
