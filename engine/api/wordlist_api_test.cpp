#include "engine/api/wordlist_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/api/api_state.h"
#include "engine/api/api_structures.h"
#include "engine/texts/chosen_files.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/utf.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// The names one list per text saves under: unique within a run whatever the
// texts' folders, archives and letter case, in the order of the texts.
TEST(WordlistApiNames, PerTextSaveNamesNeverRepeat) {
  struct Case {
    std::vector<std::u16string> short_names;
    std::vector<std::u16string> want;
  };
  const std::vector<Case> cases = {
      {{u"a.txt", u"b.txt"}, {u"a", u"b"}},
      {{u"gen.txt", u"gen.txt", u"gen.txt"}, {u"gen", u"gen_2", u"gen_3"}},
      // A later text whose own name is a number given earlier.
      {{u"a.txt", u"a.txt", u"a_2.txt"}, {u"a", u"a_2", u"a_2_2"}},
      // Names differing in case alone would be one file on some file systems.
      {{u"Book.txt", u"book.TXT"}, {u"Book", u"book_2"}},
      // Different extensions, one name.
      {{u"a.txt", u"a.htm"}, {u"a", u"a_2"}},
      // Entries of an archive are named after the entry; a name that is all
      // extension keeps it.
      {{u"corpus.zip|dir/x.txt", u".profile", u"noext"}, {u"x", u".profile", u"noext"}},
  };
  for (const Case& c : cases) {
    TCVFileDetails files(false, 0);
    for (size_t i = 0; i < c.short_names.size(); ++i) {
      TChosenFile_BaseRec d;
      d.zip_entry = c.short_names[i].find(u'|') == std::u16string::npos ? -1 : 1;
      d.word_count = -1;
      d.size = 10;
      d.short_name = c.short_names[i];
      // Each text in a folder of its own.
      const std::u16string folder = u"/texts/f" + platform::FromUtf8(std::to_string(i));
      d.folder_index = files.GetFolderIndex(folder);
      files.AddIfNotInAlready(d, folder);
    }
    ASSERT_EQ(files.FileCount(), static_cast<int>(c.short_names.size()));
    std::vector<std::u16string> want;
    for (const auto& w : c.want) want.push_back(u"/out/" + w);
    EXPECT_EQ(PerTextSaveNames(files, u"/out"), want) << platform::ToUtf8(c.short_names[0]);
    EXPECT_EQ(PerTextSaveNames(files, u"/out/"), want);
  }
}

// Saved in the texts' own folder, a list never takes a chosen text's name in
// the format it is saved in (letter case and doubled '/' aside); names in
// other folders or other formats are left as they are.
TEST(WordlistApiNames, PerTextSaveNamesNeverNameAChosenText) {
  struct Case {
    std::vector<std::u16string> texts;  // full paths
    std::u16string folder;
    int format;
    std::vector<std::u16string> want;
  };
  const std::vector<Case> cases = {
      {{u"/t/c.htm", u"/t/c.txt"}, u"/t", 0, {u"/t/c_2", u"/t/c_3"}},
      {{u"/t/a.txt", u"/t/b.txt"}, u"/t/", 0, {u"/t/a_2", u"/t/b_2"}},
      {{u"/t/a.txt", u"/t/b.txt"}, u"/t//", 4, {u"/t//a", u"/t//b"}},
      {{u"/t/a.txt", u"/t/A.LST"}, u"/t", 4, {u"/t/a_2", u"/t/A_3"}},
      {{u"/t/a.txt", u"/t/b.txt"}, u"/out", 0, {u"/out/a", u"/out/b"}},
      {{u"/t/x.xml", u"/t/x_2.xml"}, u"/t", 1, {u"/t/x_3", u"/t/x_2_2"}},
  };
  for (const Case& c : cases) {
    TCVFileDetails files(false, 0);
    for (const std::u16string& path : c.texts) {
      const size_t slash = path.rfind(u'/');
      TChosenFile_BaseRec d;
      d.zip_entry = -1;
      d.word_count = -1;
      d.size = 10;
      d.short_name = path.substr(slash + 1);
      const std::u16string folder = path.substr(0, slash);
      d.folder_index = files.GetFolderIndex(folder);
      files.AddIfNotInAlready(d, folder);
    }
    ASSERT_EQ(files.FileCount(), static_cast<int>(c.texts.size()));
    EXPECT_EQ(PerTextSaveNames(files, c.folder, c.format), c.want)
        << platform::ToUtf8(c.texts[0]) << " " << c.format;
  }
}

TEST(WordlistApiNames, SaveNameTakesTheFormatsExtension) {
  struct Case {
    std::u16string name;
    uint8_t format;
    std::u16string want;
  };
  const Case cases[] = {
      {u"/d/list", 0, u"/d/list.txt"},      {u"/d/list.lst", 1, u"/d/list.xml"},
      {u"/d/list.txt", 2, u"/d/list.xlsx"}, {u"/d/list", 3, u"/d/list.rtf"},
      {u"/d/list", 4, u"/d/list.lst"},      {u"/d/list.words", 4, u"/d/list.words"},
      {u"/d.x/list", 4, u"/d.x/list.lst"},  {u"/d.x/list", 0, u"/d.x/list.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChangedFileNameForSaveASFormat(c.name, c.format), c.want)
        << platform::ToUtf8(c.name) << " " << int(c.format);
}

}  // namespace
// The host's row record holds 199 units of a word and a NUL: a word cut
// there never ends in the first half of a surrogate pair (the pair goes
// whole), and the bytes after the NUL stay zero.
TEST(WordlistApiRows, AWordCutForTheHostNeverEndsInHalfAPair) {
  const cv_test::PrivateSettingsBlock block("wlapi_rows");
  const std::u16string pair = u"\U0001D400";  // two units
  const std::u16string words[] = {
      std::u16string(197, u'A') + pair,         // 199 units: whole
      std::u16string(198, u'B') + pair,         // the cut falls inside the pair
      std::u16string(199, u'C') + pair,         // the cut falls before the pair
      std::u16string(196, u'D') + pair + pair,  // inside the second of two pairs
      std::u16string(250, u'E'),
  };
  TApiState s;
  s.global_wordlist_holder = std::make_shared<T_WholeWordlistHolder>(nullptr, nullptr, nullptr, nullptr);
  TCVWordList& list = *s.global_wordlist_holder->MainWordlist();
  for (const std::u16string& w : words) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = 1;
    d.n_files = 1;
    list.Add(TWordlistEntry::Create(&list, d));
  }
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    const std::u16string& w = list.Row(i)->data.word;
    // The reference: the longest start of the word within 199 units that
    // does not end in a high surrogate.
    size_t n = std::min<size_t>(w.size(), kApiRowWordUnits - 1);
    while (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
    WordListDetailsRec rec;
    std::memset(&rec, 0xAB, sizeof rec);
    WordListRowOf(s, rec, i, false);
    EXPECT_EQ(std::u16string(rec.word), w.substr(0, n)) << i;
    for (size_t k = n; k < kApiRowWordUnits; ++k) EXPECT_EQ(rec.word[k], 0) << i << " unit " << k;
  }
}

}  // namespace cv
