#include "engine/api/keywords_api.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/api/api_state.h"
#include "engine/api/run_record.h"
#include "engine/keywords/keywords_base.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

// The word list of `text`, made by the word-list tool and saved as
// "<name>.lst" in the folder.
std::u16string SavedWordList(const cv_test::TempFolder& folder, const std::string& name,
                             const std::string& text) {
  auto tags = std::make_shared<TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();
  const std::u16string txt = platform::FromUtf8(folder.Write(name + ".txt", text));
  const std::u16string lst = platform::FromUtf8(folder.File(name + ".lst"));
  T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
  h.IsAPIRun = true;
  TCVFileDetails files(false, 0);
  EXPECT_TRUE(files.ToolAddAFile(txt));
  int32_t converted = 0;
  EXPECT_TRUE(h.MakeWordlist(files, bmNone, kWordListType, converted).ok() &&
              h.SaveToFile(lst, 0, 0, 96).ok());
  return lst;
}

// After a key-word run the notes start afresh for a key-word list: the
// run's own message ("based on N text files") does not stay.
TEST(KeywordsApi, TheNotesStartAfreshForAKeyWordList) {
  const cv_test::PrivateSettingsBlock block("kwapi_notes");
  const cv_test::TempFolder folder("kwapi_notes");
  rt::set_current_tool_var(0);
  auto list_of = [&](const char* name, const std::string& text) { return SavedWordList(folder, name, text); };
  std::string study, reference;
  for (int i = 0; i < 30; ++i) study += "the cat sat on the mat with a cat and a cat ";
  for (int i = 0; i < 60; ++i) reference += "the dog ran on the road with a dog and a man ";
  const std::u16string s_lst = list_of("study", study), r_lst = list_of("reference", reference);
  rt::set_current_tool_var(2);
  TApiState s;
  ASSERT_TRUE(ComputeKeyWordsOf(s, TakenRunRecord(s, false), s_lst, r_lst).Or(false));
  auto* holder = dynamic_cast<T_WholeKeywordsHolder*>(s.global_keywords_holder.get());
  ASSERT_NE(holder, nullptr);
  ASSERT_GT(holder->Notes().Count(), 0);
  for (const std::u16string& line : holder->Notes().lines.lines)
    EXPECT_EQ(line.find(u"based on"), std::u16string::npos) << platform::ToUtf8(line);
  FreedWholeKeywordsHolder(s);
  rt::set_current_tool_var(0);
}

// A lemma list loaded for the key-word tool joins the forms under their
// head words in the key-word list when the store's lemma stage for the tool
// is 0 (inside the computation) or 1 (on the finished list); at stages 2
// and 3 the key words are left as they are.
TEST(KeywordsApi, ALemmaListJoinsTheKeyWordFormsAtStagesZeroAndOne) {
  const cv_test::PrivateSettingsBlock block("kwapi_lemmas");
  const cv_test::TempFolder folder("kwapi_lemmas");
  rt::set_current_tool_var(0);
  auto list_of = [&](const char* name, const std::string& text) { return SavedWordList(folder, name, text); };
  std::string study, reference;
  for (int i = 0; i < 30; ++i) study += "is is are be went go mice the ";
  for (int i = 0; i < 60; ++i) reference += "the cat sat on a mat and it is here ";
  const std::u16string s_lst = list_of("study", study), r_lst = list_of("reference", reference);
  const std::string lemmas = folder.Write("lemmas.txt", "BE -> IS, ARE\nGO -> WENT\nMOUSE -> MICE\n");
  const keelbox::TListLoadedRec on{1, 0}, off{0, 0};
  const std::map<std::u16string, std::u16string> head_of = {
      {u"IS", u"BE"}, {u"ARE", u"BE"}, {u"WENT", u"GO"}, {u"MICE", u"MOUSE"}};
  for (uint16_t stage : {0, 1, 2, 3}) {
    SCOPED_TRACE(stage);
    SetLemmaMatchStopRelLoaded(2, 0, &on);
    SetLemmaMatchStopRelFilename(2, 0, platform::FromUtf8(lemmas).c_str());
    SetLemmaListSettings(2, stage);
    rt::set_current_tool_var(2);
    TApiState s;
    const bool ok = ComputeKeyWordsOf(s, TakenRunRecord(s, false), s_lst, r_lst).Or(false);
    SetLemmaMatchStopRelLoaded(2, 0, &off);
    ASSERT_TRUE(ok);
    auto* holder = dynamic_cast<T_WholeKeywordsHolder*>(s.global_keywords_holder.get());
    ASSERT_TRUE(holder && holder->KWList());
    // Each key word that is a form is joined under its head word, or none is.
    std::map<std::u16string, std::u16string> joined;
    std::set<std::u16string> words;
    const TKeyWordList& list = *holder->KWList();
    for (int32_t i = 0; i < list.EntryCount(); ++i) {
      const rt::TCVBaseListObject* r = list.Get(i);
      if (!r) continue;
      words.insert(r->MainWordOnly());
      for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails())
        joined[j->MainWordOnly()] = r->MainWordOnly();
    }
    std::map<std::u16string, std::u16string> forms;
    for (const auto& [form, head] : head_of)
      if (words.count(form)) forms[form] = head;
    EXPECT_FALSE(forms.empty());
    const std::map<std::u16string, std::u16string> want = stage <= 1 ? forms : decltype(forms){};
    EXPECT_EQ(joined, want);
    FreedWholeKeywordsHolder(s);
  }
  SetLemmaListSettings(2, 2);
  rt::set_current_tool_var(0);
}

}  // namespace
}  // namespace cv
