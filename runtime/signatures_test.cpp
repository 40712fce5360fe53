/*
 * Pins the stored header values and checks that reading a header undoes writing one. The tests
 * cover the fixed numbers, that tool names, tool signatures and list signatures are distinct and
 * list signatures stay below 40 characters, and that the extra-record mark in byte 56 leaves the
 * list type readable. They also check that foreign or oversized list signatures name no list type,
 * and the exact packed byte layout.
 */
#include "runtime/signatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "runtime/process_state.h"

namespace {

// The stored values are part of every saved file: these are their fixed form.
TEST(Signatures, FixedValues) {
  EXPECT_EQ(rt::CurrentSignature(0), 0x38564300);
  EXPECT_EQ(rt::CurrentSignature(16), 0x38564310);
  EXPECT_EQ(rt::CurrentSignature(17), 0x38564311);
  EXPECT_EQ(rt::CurrentSignature(18), 0);
  EXPECT_EQ(rt::CurrentSignature(-1), 0);
  EXPECT_EQ(rt::list_signature32(0), "CORVANTIS_LIST_00_WORDLIST");
  EXPECT_EQ(rt::list_signature32(1), "CORVANTIS_LIST_01_KEYWORDS");
  EXPECT_EQ(rt::list_signature32(19), "CORVANTIS_LIST_19_STATISTICS");
  EXPECT_EQ(rt::list_signature32(23), "CORVANTIS_LIST_23_WORDLIST_INDEX");
  EXPECT_EQ(rt::list_signature32(43), "");
  EXPECT_EQ(rt::Tool_Name(0), u"WordList");
  EXPECT_EQ(rt::Tool_Name(1), u"Concord");
  EXPECT_EQ(rt::Tool_Name(2), u"KeyWords");
  EXPECT_EQ(rt::Tool_Name(16), u"Controller");
  EXPECT_EQ(rt::Tool_Name(18), u"");
}

TEST(Signatures, DistinctAndShortEnoughForTheMark) {
  std::set<int32_t> sigs;
  std::set<std::u16string> names;
  for (int t = 0; t < rt::kToolCount; ++t) {
    sigs.insert(rt::CurrentSignature(t));
    names.insert(rt::Tool_Name(t));
    // Letters only, so the ASCII-only lower-casing in GetShortToolFilename reaches every character
    // of a name.
    for (char16_t c : rt::Tool_Name(t)) EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
  }
  EXPECT_EQ(sigs.size(), size_t{rt::kToolCount});
  EXPECT_EQ(names.size(), size_t{rt::kToolCount});
  std::set<std::string> lists;
  for (int lt = 0; lt < rt::kListTypeCount; ++lt) {
    const std::string s = rt::list_signature32(lt);
    // Strictly below 40, so byte 56, the last slot of the field, stays free for the mark.
    EXPECT_LT(s.size(), rt::kListSignatureMax) << lt;
    lists.insert(s);
  }
  EXPECT_EQ(lists.size(), size_t{rt::kListTypeCount});
}

TEST(Signatures, DiskFileTypeInvertsListSignatureEvenWithTheMark) {
  for (int lt = 0; lt < rt::kListTypeCount; ++lt) {
    rt::TCheckSignature h = rt::MakeCheckSignature(0, lt);
    EXPECT_EQ(rt::DiskFileType(h), lt);
    // A finished holder file carries 9 in byte 56.
    reinterpret_cast<uint8_t*>(&h)[rt::kExtraRecordMarkOffset] = rt::kExtraRecordMark;
    EXPECT_EQ(rt::DiskFileType(h), lt);
    EXPECT_TRUE(rt::DiskSignatureISOKForToolAndList(h, 0, lt));
    EXPECT_FALSE(rt::DiskSignatureISOKForToolAndList(h, 1, lt));
  }
}

TEST(Signatures, ForeignHeadersNameNoListType) {
  rt::TCheckSignature h = rt::MakeCheckSignature(16, 0);
  rt::SetListSignature(h, "CORVANTIS_CHOSEN_TEXTS_(945177360)");
  EXPECT_EQ(rt::DiskFileType(h), rt::kNoListType);
  // A stored text that extends a real signature by one character must not match it, because the
  // lookup compares whole texts.
  rt::SetListSignature(h, "CORVANTIS_LIST_00_WORDLISTX");
  EXPECT_EQ(rt::DiskFileType(h), rt::kNoListType);
  // A length byte beyond 40 is capped, never read past the field.
  h.list_sig_len = 200;
  std::memset(h.list_sig, 'A', sizeof h.list_sig);
  EXPECT_EQ(rt::ListSignatureOf(h).size(), 40u);
  // The 40 capped characters lose their last slot before lookup, leaving 39 'A's, which match no
  // list signature.
  EXPECT_EQ(rt::DiskFileType(h), rt::kNoListType);
}

TEST(Signatures, HeaderBytesAreLittleEndianAndPacked) {
  rt::TCheckSignature h = rt::MakeCheckSignature(16, 19);
  uint8_t bytes[57];
  std::memcpy(bytes, &h, 57);
  // Signature 0x38564310 in little-endian order: 0x10 first, then the bytes 'C', 'V', '8'.
  EXPECT_EQ(bytes[0], 0x10);
  EXPECT_EQ(bytes[1], 'C');
  EXPECT_EQ(bytes[2], 'V');
  EXPECT_EQ(bytes[3], '8');
  // 28 is the length of "CORVANTIS_LIST_19_STATISTICS": 15 for the prefix, 3 for "19_" and 10 for
  // the tag, so bytes 45 to 56 stay 0.
  EXPECT_EQ(bytes[16], 28);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 17), 28), "CORVANTIS_LIST_19_STATISTICS");
  for (int i = 17 + 28; i < 57; ++i) EXPECT_EQ(bytes[i], 0);
}

}  // namespace
