// The host headers of include/ stand alone, as a host sees them: each
// compiles without the libraries' own headers, and the store's declares its
// records without their layout.
#include <gtest/gtest.h>

#include <type_traits>

#include "cardinal_to_unicode_name.h"
#include "cv_general_api.h"
#include "cv_host_records.h"
#include "keelbox8.h"

namespace {

template <class T, class = void>
struct IsComplete : std::false_type {};
template <class T>
struct IsComplete<T, std::void_t<decltype(sizeof(T))>> : std::true_type {};

TEST(HostHeaders, TheStoreHeaderDeclaresItsRecordsWithoutTheirLayout) {
  EXPECT_FALSE(IsComplete<keelbox::TConcSettingsRec32>::value);
  EXPECT_FALSE(IsComplete<keelbox::TTextsett_rec32>::value);
  EXPECT_FALSE(IsComplete<keelbox::TWordHandling4ColourRec>::value);
}

TEST(HostHeaders, TheRowRecordsHaveTheirFixedSizes) {
  EXPECT_EQ(sizeof(cv::WordListDetailsRec), 412u);
  EXPECT_EQ(sizeof(cv::KeyWordDetailsRec), 424u);
  EXPECT_EQ(sizeof(cv::TAPICollocateEntryRec), 460u);
  EXPECT_EQ(sizeof(cv::TAPIConcordEntryRec), 20248u);
}

}  // namespace
