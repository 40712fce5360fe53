#include "engine/api/keywords_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/api/api_state.h"
#include "engine/keywords_stuff/keywords_base.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlist_stuff/wordlist_holder.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// After a key-word run the notes start afresh for a key-word list: the
// run's own message ("based on N text files") does not stay.
TEST(KeywordsApi, TheNotesStartAfreshForAKeyWordList) {
  const cv_test::PrivateSettingsBlock block("kwapi_notes");
  const cv_test::TempFolder folder("kwapi_notes");
  rt::set_current_tool_var(0);
  auto tags = std::make_shared<TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();
  auto list_of = [&](const char* name, const std::string& text) {
    const std::u16string txt = platform::FromUtf8(folder.Write(std::string(name) + ".txt", text));
    const std::u16string lst = platform::FromUtf8(folder.File(std::string(name) + ".lst"));
    T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    TCVFileDetails files(false, 0);
    EXPECT_TRUE(files.ToolAddAFile(txt));
    int32_t converted = 0;
    EXPECT_TRUE(h.MakeWordlist(files, bmNone, kWordListType, converted) && h.SaveToFile(lst, 0, 0, 96));
    return lst;
  };
  std::string study, reference;
  for (int i = 0; i < 30; ++i) study += "the cat sat on the mat with a cat and a cat ";
  for (int i = 0; i < 60; ++i) reference += "the dog ran on the road with a dog and a man ";
  const std::u16string s_lst = list_of("study", study), r_lst = list_of("reference", reference);
  rt::set_current_tool_var(2);
  TApiState s;
  ASSERT_TRUE(ComputeKeyWordsOf(s, s_lst, r_lst));
  auto* holder = dynamic_cast<T_WholeKeywordsHolder*>(s.global_keywords_holder.get());
  ASSERT_NE(holder, nullptr);
  ASSERT_GT(holder->Notes().Count(), 0);
  for (const std::u16string& line : holder->Notes().lines.lines)
    EXPECT_EQ(line.find(u"based on"), std::u16string::npos) << platform::ToUtf8(line);
  FreedWholeKeywordsHolder(s);
  rt::set_current_tool_var(0);
}

}  // namespace
}  // namespace cv
