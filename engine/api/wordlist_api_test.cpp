#include "engine/api/wordlist_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/texts/chosen_files.h"
#include "platform/utf.h"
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
    EXPECT_EQ(PerTextSaveNames(files, c.folder, c.format), c.want) << platform::ToUtf8(c.texts[0]) << " " << c.format;
  }
}

TEST(WordlistApiNames, SaveNameTakesTheFormatsExtension) {
  struct Case {
    std::u16string name;
    uint8_t format;
    std::u16string want;
  };
  const Case cases[] = {
      {u"/d/list", 0, u"/d/list.txt"},       {u"/d/list.lst", 1, u"/d/list.xml"},
      {u"/d/list.txt", 2, u"/d/list.xlsx"},  {u"/d/list", 3, u"/d/list.rtf"},
      {u"/d/list", 4, u"/d/list.lst"},       {u"/d/list.words", 4, u"/d/list.words"},
      {u"/d.x/list", 4, u"/d.x/list.lst"},   {u"/d.x/list", 0, u"/d.x/list.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChangedFileNameForSaveASFormat(c.name, c.format), c.want)
        << platform::ToUtf8(c.name) << " " << int(c.format);
}

}  // namespace
}  // namespace cv
