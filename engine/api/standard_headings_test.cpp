/*
 * Checks the standard headings of every list type from 0 to 47, built with options 5. Each result
 * must carry its type and options and match the expected captions and kinds. It must also have as
 * many headings as its column table has columns. Written flattens the headings into one string and
 * checks each heading's column and width on the way. Any type not listed in the cases is expected
 * to give the plain "N:N|Word:T".
 */
#include "engine/api/standard_headings.h"

#include <gtest/gtest.h>

#include <string>

namespace cv {
namespace {

// A list type's standard headings as "caption:kind|..." (N number, T text,
// S set, P percentage).
std::u16string Written(const rt::TGridHeaderList& h) {
  std::u16string out;
  for (int32_t c = 0; c < h.Count(); ++c) {
    const rt::TGridHeading d = h.GetDatum(c);
    // A standard heading's true column is its own position: standard headings are never reordered
    // or hidden.
    EXPECT_EQ(d.true_col, c);
    // Text columns are 160 wide and every other kind is 60, whatever the list type.
    EXPECT_EQ(d.width, d.kind == rt::hkText ? 160 : 60);
    // An unknown kind writes '?', so a new heading kind fails the comparison with a visible mark
    // instead of passing unnoticed.
    const char16_t kind = d.kind == rt::hkNumber    ? u'N'
                          : d.kind == rt::hkText    ? u'T'
                          : d.kind == rt::hkSet     ? u'S'
                          : d.kind == rt::hkPercent ? u'P'
                                                    : u'?';
    // The separator comes before every heading except the first; two headings give "N:N|Word:T".
    out += (c ? u"|" : u"") + d.caption + u":" + kind;
  }
  return out;
}

// The headings the settings file's heading sections start from, by list
// type: those of the list class of each type, a row number and a word for
// the others.
TEST(StandardHeadings, ByListType) {
  const struct {
    uint8_t type;
    const char16_t* headings;
  } cases[] = {
      {0, u"N:N|Word:T|Freq.:N|%:P|Texts:N|%:P|Dispersion:N|Lemmas:T|Set:S"},
      {1,
       u"N:N|Key word:T|Freq.:N|%:P|Texts:N|RC. Freq.:N|RC. %:P|BIC:N|Keyness:N|Log "
       u"ratio:N|P:N|Lemmas:T|Set:S"},
      {2, u"N:N|Word:T|Texts:N|%:P|Freq.:N|Associates:N|Associated:T|Set:S"},
      {4, u"N:N|Word:T|Total:N|Lists:N|Lemmas:N|Set:S"},
      {5,
       u"N:N|Word:T|With:T|Dice coefficient:N|mutual information:N|MI3:N|Z score:N|log likelihood:N|T "
       u"score:N|log ratio:N|conditional probability (A):N|conditional probability (B):N|delta P (A given "
       u"B):N|delta P (B given A):N|Set:S|Texts:N|Total:N|Total Left:N|Total Right:N"},
      {10,
       u"N:N|Concordance:T|Set:S|Tag:T|Word #:N|Sent. #:N|Sent. Pos.:P|Para. #:N|Para. Pos.:P|Head. "
       u"#:N|Head. Pos.:P|Sect. #:N|Sect. Pos.:P|File:T|Date:T|%:P"},
      {11, u"N:N|Key word:T|Dispersion:N|Keyness:N|Links:N|Hits:N|Plot:T"},
      {13, u"N:N|Cluster:T|Freq.:N|Set:S|Length:N|Related:T"},
      {14, u"N:N|L5:T|L4:T|L3:T|L2:T|L1:T|Centre:T|R1:T|R2:T|R3:T|R4:T|R5:T"},
      {15, u"N:N|Word:T|Strength:N|Texts:N|%:P|Set:S"},
      {17, u"N:N|File:T|Words:N|Date:T"},
      {18, u"N:N|Word:T|Links:N|Hits:N|Linked words:T"},
      {22, u"N:N|Word list:T|Rows:N|Word list:T|Rows:N|Shared:N|Dice:N|Set:S"},
      {23, u"N:N|Word:T|Freq.:N|%:P|Texts:N|%:P|Dispersion:N|Lemmas:T|Set:S"},
      {24, u"N:N|Cluster:T|Freq.:N"},
  };
  // The loop runs past the highest listed type, 24, so that the unlisted types up to 47 are also
  // proven to fall back to the plain columns.
  for (int type = 0; type < 48; ++type) {
    SCOPED_TRACE(type);
    const rt::TGridHeaderList h = StandardHeadingsOf(static_cast<uint8_t>(type), 5);
    EXPECT_EQ(h.ListType(), type);
    EXPECT_EQ(h.Options(), 5);
    std::u16string want = u"N:N|Word:T";
    // Each type appears at most once in the cases, so the first match is the only one.
    for (const auto& c : cases)
      if (c.type == type) want = c.headings;
    EXPECT_EQ(Written(h), want);
    // There is one heading per column of the table, so a column that produced no heading would
    // show up here.
    EXPECT_EQ(StandardColumnsOfListType(static_cast<uint8_t>(type)).Count(), h.Count());
  }
}

}  // namespace
}  // namespace cv
