// Text accessors: every text slot cuts an over-long text to its length minus
// one and compares before writing; pointer and copying getters read the slot
// bounded by its length; the setters with rules of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/export_guard.h"
#include "runtime/logging.h"
#include "settings_store/languages_exports.h"
#include "tests/support/keelbox_test_fixture.h"

namespace {

using keelbox_test::KeelboxTest;

// Maps a null getter result to an empty text so it can be compared with u"".
std::u16string FromPtr(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

// The 300-unit buffer is larger than any 261-unit slot, so nothing is cut; the check ties the
// returned count to the text actually written.
template <int32_t (*G)(char16_t*, int32_t)>
std::u16string Copied() {
  char16_t buffer[300];
  const int32_t n = G(buffer, 300);
  EXPECT_EQ(static_cast<size_t>(n), std::u16string(buffer).size());
  return buffer;
}

// offset and slot_len bound where a set may write: bytes offset up to offset + 2 * slot_len, with
// slot_len counted in UTF-16 units.
struct TextCase {
  const char* name;
  size_t offset;
  size_t slot_len;
  std::function<bool(const char16_t*)> set;
  std::function<std::u16string()> get;
};

// The setter's name is stringized into name for SCOPED_TRACE.
#define PTR_TEXT(G, S, off, len)                                                      \
  TextCase {                                                                          \
#S, off, len, [](const char16_t* t) { return S(t); }, [] { return FromPtr(G()); } \
  }
#define COPY_TEXT(G, S, off, len)                                                    \
  TextCase {                                                                         \
#S, off, len, [](const char16_t* t) { return S(t); }, [] { return Copied<G>(); } \
  }

// Offsets are the expected byte offsets of each slot in the block; for example, the lemma slot for
// tool 2, kind 3 is 4300 + 2088 * 2 + 522 * 3 = 10042.
std::vector<TextCase> Cases() {
  return {
      COPY_TEXT(GetPrefixFname, SetPrefixFilename, 38168, 261),
      COPY_TEXT(GetSuffixFname, SetSuffixFilename, 38690, 261),
      PTR_TEXT(GetTempPathFolder, SetTempPathFolder, 77114, 261),
      PTR_TEXT(GetHelpfilename, SetHelpfilename, 82856, 261),
      PTR_TEXT(GetTempURL, SetTempURL, 78680, 261),
      PTR_TEXT(GetMyTempFilename, SetMyTempFilename, 79202, 261),
      PTR_TEXT(GetUserDLLFileName, SetUserDLLFileName, 85466, 261),
      PTR_TEXT(GetConcordanceSWFilename, SetConcordanceSWFilename, 84944, 261),
      PTR_TEXT(GetTheLogFilename, SetTheLogFileName, 83900, 261),
      PTR_TEXT(GetTagsToExcludeFilename, SetTagsToExcludeFilename, 80768, 261),
      PTR_TEXT(GetTagsToIncludeFilename, SetTagsToIncludeFilename, 81290, 261),
      PTR_TEXT(GetTagsToTranslateFilename, SetTagsToTranslateFilename, 81812, 261),
      PTR_TEXT(GetCustomLanguageTagsLoaded, SetCustomLanguageTagsLoaded, 53884, 51),
      COPY_TEXT(GetConc_Context_W_TXT_Marker, SetConc_Context_W_TXT_Marker, 53986, 31),
      COPY_TEXT(GetConc_SW_TXT_Marker, SetConc_SW_TXT_Marker, 54048, 31),
      TextCase{"SetSplitterEOTMarker", 54110, 31, [](const char16_t* t) { return SetSplitterEOTMarker(t); },
               [] {
                 char16_t out[31];
                 GetSplitterEOTMarker(out);
                 return std::u16string(out);
               }},
      TextCase{"SetKeywordsSettingsReferenceCorpus", 48040 + 2138, 261,
               [](const char16_t* t) { return SetKeywordsSettingsReferenceCorpus(t); },
               [] {
                 char16_t out[261];
                 GetKeywordsSettingsReferenceCorpus(out);
                 return std::u16string(out);
               }},
      TextCase{"SetLemmaMatchStopRelFilename(2,3)", 4300 + 2088 * 2 + 522 * 3, 261,
               [](const char16_t* t) { return SetLemmaMatchStopRelFilename(2, 3, t); },
               [] { return FromPtr(GetLemmaMatchStopRelFilename(2, 3)); }},
      TextCase{"SetATempString(1)", 76070, 261, [](const char16_t* t) { return SetATempString(t, 1); },
               [] {
                 char16_t out[300];
                 GetATempString(1, out, 300);
                 return std::u16string(out);
               }},
      TextCase{"SetATempString(7)", 76592, 261, [](const char16_t* t) { return SetATempString(t, 7); },
               [] {
                 char16_t out[300];
                 GetATempString(0, out, 300);  // any index but 1 is scratch text 2
                 return std::u16string(out);
               }},
  };
}

// Cycles through a to z, so Letters(28) ends in 'ab' and every prefix of a longer run equals the
// shorter run. This lets a cut text be compared with Letters(slot_len - 1).
std::u16string Letters(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(u'a' + i % 26));
  return s;
}

using TextAccessors = KeelboxTest;

TEST_F(TextAccessors, OverLongTextsAreCutAndEqualTextsAreNotWritten) {
  for (const TextCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The block is zeroed for each case so that no earlier write can make a set compare equal.
    std::memset(Raw(), 0, keelbox::kBlockSize);
    // This is the text a slot holds after cutting: slot_len - 1 units.
    const std::u16string full = Letters(c.slot_len - 1);
    const std::u16string too_long = Letters(c.slot_len + 39);  // 300 for a slot of 261
    const auto before = Snapshot();
    EXPECT_TRUE(c.set(too_long.c_str()));
    const auto changed = ChangedBytes(before, Snapshot());
    ASSERT_FALSE(changed.empty());
    // Every changed byte must lie within the case's own slot.
    EXPECT_GE(changed.front(), c.offset);
    EXPECT_LT(changed.back(), c.offset + 2 * c.slot_len);
    EXPECT_EQ(c.get(), full);
    EXPECT_TRUE(c.set(too_long.c_str())) << "a cut text never equals the slot";

    std::memset(Raw(), 0, keelbox::kBlockSize);
    EXPECT_TRUE(c.set(full.c_str()));
    // The identical second call compares equal and writes nothing.
    EXPECT_FALSE(c.set(full.c_str()));
    EXPECT_TRUE(c.set(u"x"));
    EXPECT_EQ(c.get(), u"x");
    // A null text counts as empty: after 'x' it changes the slot, and the getter returns ''.
    EXPECT_TRUE(c.set(nullptr));
    EXPECT_EQ(c.get(), u"");
  }
  // SetTheLogFileName is among the cases and passes its name on to logging, so the process log
  // name is reset for later tests.
  rt::SetLogFilename(u"");
}

TEST_F(TextAccessors, SlotsWithoutTerminatorAreReadBounded) {
  for (const TextCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::memset(Raw(), 0, keelbox::kBlockSize);
    // The whole slot and everything after it hold letters: no NUL anywhere near.
    for (size_t i = 0; i < c.slot_len + 8 && c.offset + 2 * i + 1 < keelbox::kBlockSize; ++i) {
      const char16_t ch = u'Q';
      std::memcpy(Raw() + c.offset + 2 * i, &ch, 2);
    }
    // A getter either stops at slot_len units or forces the last unit to zero, so either slot_len
    // or slot_len - 1 letters is accepted, and nothing read past the slot.
    const std::u16string got = c.get();
    EXPECT_LE(got.size(), c.slot_len);
    EXPECT_GE(got.size(), c.slot_len - 1);
  }
}

TEST_F(TextAccessors, SetTheLogFileNameAlsoNamesTheProcessLog) {
  // The slot and the process log name change together.
  EXPECT_TRUE(SetTheLogFileName(u"/tmp/some.log"));
  EXPECT_EQ(rt::GetLogFilename(), u"/tmp/some.log");
  // Only the process name is cleared and the slot keeps its value, so the identical call compares
  // equal, returns false and leaves logging empty.
  rt::SetLogFilename(u"");
  EXPECT_FALSE(SetTheLogFileName(u"/tmp/some.log"));
  EXPECT_EQ(rt::GetLogFilename(), u"") << "not written, not handed on";
}

TEST_F(TextAccessors, CopyingGettersReportTheFullLengthAndCutToTheBuffer) {
  SetPrefixFilename(u"prefix.txt");
  char16_t small[4] = {1, 1, 1, 1};
  // 10 is the full length of 'prefix.txt'; four units hold three letters and the NUL.
  EXPECT_EQ(GetPrefixFname(small, 4), 10);
  EXPECT_EQ(std::u16string(small), u"pre");
  // A null buffer with zero capacity only reports the length.
  EXPECT_EQ(GetPrefixFname(nullptr, 0), 10);
}

TEST_F(TextAccessors, ClusterTagAndEndOfDocHeaderClearTheirSlotFirst) {
  EXPECT_TRUE(SetWordListClusterTag(u"<mwu>"));
  EXPECT_EQ(FromPtr(GetWordListClusterTag()), u"<mwu>");
  EXPECT_TRUE(SetWordListClusterTag(u""));
  // The cluster tag slot is 42 bytes, 21 units, at byte 75204; an empty text leaves every byte
  // zero.
  for (size_t i = 0; i < 42; ++i) EXPECT_EQ(Raw()[75204 + i], 0);
  // The slot already compares equal to the empty text.
  EXPECT_FALSE(SetWordListClusterTag(u""));

  EXPECT_TRUE(SetEndOfDocHeader(u"a long header text"));
  EXPECT_TRUE(SetEndOfDocHeader(u"ab"));
  EXPECT_EQ(FromPtr(GetEndOfDocHeader()), u"ab");
  // 'ab' and its NUL fill bytes 0 to 5; the rest of the 162-byte slot must be zero, not the tail
  // of the earlier header.
  for (size_t i = 6; i < 162; ++i) EXPECT_EQ(Raw()[58636 + i], 0) << i;
  const auto long_header = Letters(100);
  EXPECT_TRUE(SetEndOfDocHeader(long_header.c_str()));
  // The 81-unit slot keeps 80 units of a 100-unit header.
  EXPECT_EQ(FromPtr(GetEndOfDocHeader()), Letters(80));
}

TEST_F(TextAccessors, DefaultTextSpecs) {
  // A slot whose first unit is zero reads as the default.
  EXPECT_EQ(FromPtr(GetDefaultTextSpecs()), u"*.*");
  EXPECT_TRUE(SetDefaultTextSpecs(u"*.txt"));
  EXPECT_EQ(FromPtr(GetDefaultTextSpecs()), u"*.txt");
  EXPECT_TRUE(SetDefaultTextSpecs(u""));
  // An empty set stores '.', not zeros.
  EXPECT_EQ(FromPtr(GetDefaultTextSpecs()), u".");
  EXPECT_TRUE(SetDefaultTextSpecs(u"*.abcdefghijk"));
  // The text is cut to ten units.
  EXPECT_EQ(FromPtr(GetDefaultTextSpecs()), u"*.abcdefgh");
}

TEST_F(TextAccessors, ChosenTextFilesCompareTextAndValue) {
  EXPECT_TRUE(SetChosenTextFiles(3, u"a.txt", 5));
  EXPECT_FALSE(SetChosenTextFiles(3, u"a.txt", 5));
  // The same name with a new value still counts as a change.
  EXPECT_TRUE(SetChosenTextFiles(3, u"a.txt", 6));
  TChosenTextFileRec rec;
  GetChosenTextFiles(3, &rec);
  EXPECT_EQ(std::u16string(rec.file_name), u"a.txt");
  EXPECT_EQ(rec.value, 6);
  int32_t stored;
  // Records are 528 bytes apart from byte 32888, with the value at byte 524 of each.
  std::memcpy(&stored, Raw() + 32888 + 528 * 3 + 524, 4);
  EXPECT_EQ(stored, 6);
  std::memset(&rec, 0x33, sizeof rec);
  // An out-of-range index fills the whole record with zeros, overwriting the 0x33 pattern.
  GetChosenTextFiles(10, &rec);
  const TChosenTextFileRec zero{};
  EXPECT_EQ(std::memcmp(&rec, &zero, sizeof rec), 0);
  const auto before = Snapshot();
  // The setter rejects index 10 without writing.
  EXPECT_FALSE(SetChosenTextFiles(10, u"b.txt", 1));
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
}

TEST_F(TextAccessors, ConcordanceWordsAreCopiedWhole) {
  char16_t word[81] = {};
  // 'house' is 5 units, 10 bytes; the rest of the array stays zero.
  std::memcpy(word, u"house", 10);
  word[80] = u'Z';  // copied along, beyond the text
  EXPECT_TRUE(SetConcSaveRecSearchword(word));
  // The text up to the NUL is unchanged, so nothing is written.
  EXPECT_FALSE(SetConcSaveRecSearchword(word));
  // All 162 bytes, the 'Z' included, are in the block.
  EXPECT_EQ(std::memcmp(Raw() + 51220, word, 162), 0);
  EXPECT_TRUE(SetConcSaveRecExclusionword(word));
  EXPECT_EQ(std::memcmp(Raw() + 51220 + 162, word, 162), 0);
  EXPECT_TRUE(SetConcSaveRecContextword(word));
  // The three words sit at 51220, 51220 + 162 and 51220 + 486.
  EXPECT_EQ(std::memcmp(Raw() + 51220 + 486, word, 162), 0);
}

TEST_F(TextAccessors, LastUsedFileOnlyForListTypes2And23) {
  EXPECT_TRUE(SetLastUsedFile(23, u"x.tokens"));
  EXPECT_TRUE(SetLastUsedFile(23, u"x.tokens")) << "always writes";
  EXPECT_TRUE(SetLastUsedFile(2, u"y.kdb"));
  EXPECT_EQ(FromPtr(GetLastUsedFile(23)), u"x.tokens");
  EXPECT_EQ(FromPtr(GetLastUsedFile(2)), u"y.kdb");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(Raw() + 39212)), u"x.tokens");
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(Raw() + 39734)), u"y.kdb");
  const auto before = Snapshot();
  // Type 1 has no slot: the set returns false, nothing is written, and the getter returns null.
  EXPECT_FALSE(SetLastUsedFile(1, u"z"));
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
  EXPECT_EQ(GetLastUsedFile(1), nullptr);
}

TEST_F(TextAccessors, LastMainToolFileNameGoesByExtension) {
  struct Case {
    const char16_t* name;
    size_t slot;  // block offset that receives it; 0 none
  };
  const Case cases[] = {
      {u"/d/a.kdb", 39734},            // key-word database slot
      {u"/d/a.tokens", 39212},         // word-list index slot
      {u"/d/a.KDB", 13052 + 522 * 2},  // case-sensitive test: goes by tool type (key words)
      {u"/d/a.cnc", 13052 + 522 * 1},  // concordance tool
      {u"/d/a.lst", 13052},            // word-list tool
      {u"/d/a.unknown", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::u16string(c.name).size()));
    std::memset(Raw(), 0, keelbox::kBlockSize);
    const auto before = Snapshot();
    // Every name returns true, the unknown extension included.
    EXPECT_TRUE(SetLastMainToolFileName(c.name));
    const auto changed = ChangedBytes(before, Snapshot());
    if (c.slot == 0) {
      // The unknown extension writes nowhere.
      EXPECT_TRUE(changed.empty());
      continue;
    }
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(changed.front(), c.slot);
    // The write stays within one 522-byte slot.
    EXPECT_LT(changed.back(), c.slot + 522);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(Raw() + c.slot)), c.name);
  }
  // The last case zeroed the block and wrote nothing, so tool 1's slot is empty.
  EXPECT_EQ(FromPtr(GetLastMainToolFileName(1)), u"");
  SetLastMainToolFileName(u"b.cnc");
  EXPECT_EQ(FromPtr(GetLastMainToolFileName(1)), u"b.cnc");
  // 10 is past the main-tool slots.
  EXPECT_EQ(GetLastMainToolFileName(10), nullptr);
}

TEST_F(TextAccessors, FolderSettersNormaliseBeforeComparing) {
  struct Case {
    const char* name;
    std::function<bool(const char16_t*)> set;
    std::function<std::u16string()> get;
    size_t offset;
  };
  const Case cases[] = {
      {"UserReadWrite", SetUserReadWriteFolder, [] { return FromPtr(GetUserReadWriteFolder()); }, 82334},
      {"DownloadMedia", SetDownloadMediaFolder, [] { return FromPtr(GetDownloadMediaFolder()); }, 78158},
      {"TempZip", SetTempZipFolder, [] { return FromPtr(GetTempZipFolder()); }, 84422},
      {"DefaultText", SetDefaultTextFolder, [] { return FromPtr(GetDefaultTextFolder()); }, 83378},
      {"Default(17)", [](const char16_t* f) { return SetDefaultFolder(17, f); },
       [] { return FromPtr(GetDefaultFolder(17)); }, 23492 + 522 * 17},
      {"LastOpened(9)", [](const char16_t* f) { return SetLastOpenedFolder(9, f); },
       [] { return FromPtr(GetLastOpenedFolder(9)); }, 18272 + 522 * 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(Raw(), 0, keelbox::kBlockSize);
    const auto before = Snapshot();
    // The backslash becomes '/' and a trailing '/' is added, as the getter check shows.
    EXPECT_TRUE(c.set(u"/home/u\\texts"));
    const auto changed = ChangedBytes(before, Snapshot());
    ASSERT_FALSE(changed.empty());
    EXPECT_GE(changed.front(), c.offset);
    EXPECT_LT(changed.back(), c.offset + 522);
    EXPECT_EQ(c.get(), u"/home/u/texts/");
    EXPECT_FALSE(c.set(u"/home/u/texts")) << "equal once normalised";
  }
  const auto before = Snapshot();
  // 18 for default folders and 10 for last-opened folders are the first indexes out of range;
  // neither writes.
  EXPECT_FALSE(SetDefaultFolder(18, u"/x"));
  EXPECT_FALSE(SetLastOpenedFolder(10, u"/x"));
  EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
  EXPECT_EQ(GetDefaultFolder(18), nullptr);
  EXPECT_EQ(GetLastOpenedFolder(10), nullptr);

  // The instructions folder compares the folder as given.
  EXPECT_TRUE(SetInstructionsFolder(u"/i"));
  EXPECT_EQ(FromPtr(GetInstructionsFolder()), u"/i/");
  EXPECT_TRUE(SetInstructionsFolder(u"/i")) << "'/i' differs from the stored '/i/'";
  EXPECT_FALSE(SetInstructionsFolder(u"/i/"));
}

// A body that throws leaves the block as it was and answers the export's
// failure value; the same call without the fault does its work.
TEST_F(TextAccessors, AThrowingBodyWritesNothingAndAnswersFailure) {
  struct Case {
    const char* export_name;
    std::function<bool()> succeeded;  // calls the export; true when it did its work
  };
  const Case cases[] = {
      {"SetHelpfilename", [] { return SetHelpfilename(u"help.chm"); }},
      {"SetDefaultTextFolder", [] { return SetDefaultTextFolder(u"/texts/"); }},
      {"SetNamesOfFavouriteLanguages", [] { return SetNamesOfFavouriteLanguages(u"English,French"); }},
      {"GetHelpfilename", [] { return GetHelpfilename() != nullptr; }},
      {"GetPrefixFname",
       [] {
         char16_t buffer[8] = {u'x', 0};
         // With an empty prefix slot the return is 0 either way; only the NUL written over 'x'
         // tells a run apart from a fault.
         return GetPrefixFname(buffer, 8) == 0 && buffer[0] == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.export_name);
    // Cleared so that the error checked below can only come from this call.
    rt::ClearLastExportError();
    const auto before = Snapshot();
    // From here on, the named export's body throws, so the export returns its failure value.
    rt::SetExportFaultForTesting(c.export_name);
    const bool ok = c.succeeded();
    // Reset before the checks so that the repeat call below runs normally.
    rt::SetExportFaultForTesting("");
    EXPECT_FALSE(ok);
    // The throw left the block as it was.
    EXPECT_TRUE(ChangedBytes(before, Snapshot()).empty());
    EXPECT_EQ(rt::LastExportError(),
              std::u16string(c.export_name, c.export_name + std::strlen(c.export_name)) +
                  u": fault set for testing");
    // Without the fault the same call does its work; the setters report a change because the
    // faulted call wrote nothing.
    EXPECT_TRUE(c.succeeded());
  }
}

}  // namespace
