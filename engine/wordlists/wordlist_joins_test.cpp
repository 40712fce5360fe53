// Joins of word lists as a user makes them: each list made by a holder's run
// over small texts (in the run's language and case mode), joined through the
// holders as they are made or as ".lst" files saved and read back, and
// compared, row for row and in order, with one run over the same texts or
// with a count worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/texts/chosen_files.h"
#include "engine/texts/tag_swap_lists.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/dialogs.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

constexpr uint32_t kEnglish = 0x0409;
constexpr uint32_t kGerman = 0x0407;
constexpr uint32_t kDanish = 0x0406;

// A row as the user sees it: the word with its prefix and suffix, its
// frequency and its number of texts.
struct Row {
  std::u16string word;
  int32_t freq = 0, texts = 0;
  bool operator==(const Row&) const = default;
};
using Rows = std::vector<Row>;

void PrintTo(const Row& r, std::ostream* os) {
  *os << platform::ToUtf8(r.word) << " " << r.freq << "/" << r.texts;
}

Rows RowsOf(const TCVWordList& l) {
  Rows out;
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    const TWordlist_entry_rec& d = l.Row(i)->data;
    out.push_back({d.prefix + d.word + d.suffix, d.freq, d.n_files});
  }
  return out;
}
Rows RowsOf(T_WholeWordlistHolder& h) { return RowsOf(*h.MainWordlist()); }

// The rows as the by-frequency view shows them.
Rows RowsByFrequency(TCVWordList& l) {
  const rt::TGrid_alternatives kept = l.GridKind();
  l.SetGridKind(kWordlistFreqGridKind);
  Rows out;
  for (int32_t r = 0; r < l.EntryCount(); ++r) {
    const TWordlistEntry* e = l.RowForView(r);
    out.push_back(e ? Row{e->data.word, e->data.freq, e->data.n_files} : Row{});
  }
  l.SetGridKind(kept);
  return out;
}

// A word written n times.
std::string Times(const std::string& word, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += word + " ";
  return out;
}

// How a run counts: its language and whether it keeps case.
struct RunMode {
  uint32_t lcid = kEnglish;
  bool case_sensitive = false;
};

class WordlistJoinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::set_global_panic_state(0);
    GetWordlistSettings(&store_words_);
    ASSERT_TRUE(GetTextSettings(&store_text_));
    tags_wanted_ = GetTagsWanted();
    tag_modified_ = GetTagModified();
    temp_folder_ = rt::TempFolder();
  }
  void TearDown() override {
    SetTagsWanted(tags_wanted_);
    SetTagModified(tag_modified_);
    SetWordlistSettings(&store_words_);
    SetTextSettings(&store_text_);
    rt::SetTempFolder(temp_folder_);
    rt::set_global_panic_state(0);
  }

  // A UTF-8 text (with its byte-order mark) in the test's folder.
  std::u16string Text(const std::string& utf8) {
    return platform::FromUtf8(
        folder_.Write("text" + std::to_string(++texts_) + ".txt", "\xEF\xBB\xBF" + utf8));
  }

  // The tags runs keep from now on: each counted as the prefix of the word
  // after it, as the word-list tag treatment the store then sets says.
  void KeepTags(const std::vector<std::u16string>& tags) {
    rt::SetTempFolder(folder_.u16() + u"/");
    TTagsToKeepList keep(kEnglish, 1252);
    for (const std::u16string& t : tags) {
      TStoredTagRec r;
      r.tag = t;
      keep.items.push_back(r);
    }
    ASSERT_TRUE(keep.SavedToTempfile());
    SetTagsWanted(1);
    SetTagModified(1);
  }

  // A holder made and run as the store's settings say, in the given mode.
  std::unique_ptr<T_WholeWordlistHolder> Run(const std::vector<std::u16string>& texts, RunMode mode = {}) {
    keelbox::TWordlist_settings_rec words{}, words_before{};
    GetWordlistSettings(&words_before);
    words = words_before;
    words.case_sensitive = mode.case_sensitive ? 1 : 0;
    SetWordlistSettings(&words);
    keelbox::TTextsett_rec32 text{}, text_before{};
    GetTextSettings(&text_before);
    text = text_before;
    text.lang.language = static_cast<int32_t>(mode.lcid);
    SetTextSettings(&text);
    auto tags = std::make_shared<TTextTagHandler>(mode.lcid, 1252);
    tags->LoadCurrentTextMarkers();
    TTagsToTranslateList translate(mode.lcid, 1252);
    tags->RefreshFromSettings(translate);
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
    h->IsAPIRun = true;
    TCVFileDetails files(false, 0);
    for (const std::u16string& t : texts) EXPECT_TRUE(files.ToolAddAFile(t));
    int32_t converted = 0;
    EXPECT_TRUE(h->MakeWordlist(files, bmNone, kWordListType, converted).ok());
    SetWordlistSettings(&words_before);
    SetTextSettings(&text_before);
    return h;
  }

  // The holder saved as a ".lst" and read back into a fresh holder, as a
  // user opens a saved list (the store's settings being whatever they are).
  std::unique_ptr<T_WholeWordlistHolder> SavedAndReadBack(T_WholeWordlistHolder& h) {
    const std::u16string path = platform::FromUtf8(folder_.File("list" + std::to_string(++lists_) + ".lst"));
    EXPECT_TRUE(h.SaveToFile(path, 0, 0, 0).ok());
    auto tags = std::make_shared<TTextTagHandler>(kEnglish, 1252);
    auto back = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
    EXPECT_TRUE(back->ReadWholeFromFile(path, 0).read_ok);
    return back;
  }

  // A run over one text, as made or saved and read back.
  std::unique_ptr<T_WholeWordlistHolder> Shard(const std::u16string& text, RunMode mode, bool from_file) {
    auto made = Run({text}, mode);
    return from_file ? SavedAndReadBack(*made) : std::move(made);
  }

  cv_test::TempFolder folder_{"wordlist_joins_test"};
  keelbox::TWordlist_settings_rec store_words_{};
  keelbox::TTextsett_rec32 store_text_{};
  int32_t tags_wanted_ = 0;
  uint8_t tag_modified_ = 0;
  std::u16string temp_folder_;
  int texts_ = 0, lists_ = 0;
};

// Lists of case-sensitive runs join word for word: "Apple" and "apple" stay
// two rows, whichever list they come from and whether the lists were saved
// and read back; a joined list saved and read back joins exactly too. The
// words alike but for case are one group in the word order, so the rows
// that come over are taken from such groups: each shard is freed once
// joined, before the joined list is saved and every row read back. The
// statistics count the texts as the one run does.
TEST_F(WordlistJoinTest, CaseSensitiveListsJoinAsOneRun) {
  const struct Case {
    const char* name;
    uint32_t lcid;
    std::vector<std::string> texts;
    Rows one_run;  // worked out by hand
  } cases[] = {
      {"English",
       kEnglish,
       {"Apple apple", "APPLE apple Apple", "apple pear"},
       {{u"APPLE", 1, 1}, {u"Apple", 2, 2}, {u"apple", 3, 3}, {u"pear", 1, 1}}},
      {"German",
       kGerman,
       {"\xC3\x84pfel \xC3\xA4pfel", "\xC3\x84PFEL \xC3\x84pfel", "Birne \xC3\xA4pfel"},
       {{u"\u00C4PFEL", 1, 1}, {u"\u00C4pfel", 2, 2}, {u"\u00E4pfel", 2, 2}, {u"Birne", 1, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> texts;
    for (const std::string& t : c.texts) texts.push_back(Text(t));
    const RunMode mode{c.lcid, true};
    auto all = Run(texts, mode);
    ASSERT_EQ(RowsOf(*all), c.one_run) << c.name;
    const int32_t all_texts = all->WordlistStats()->Overall_stats.text_number;
    ASSERT_EQ(all_texts, 3) << c.name;
    for (const bool from_files : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (from_files ? ", lists saved and read back" : ", lists as made"));
      auto joined = Shard(texts[0], mode, from_files);
      for (size_t k = 1; k < texts.size(); ++k) {
        auto shard = Shard(texts[k], mode, from_files);
        ASSERT_TRUE(joined->MergeWith(shard.get(), u"shard.lst"));
        shard.reset();
        if (from_files) joined = SavedAndReadBack(*joined);
      }
      EXPECT_EQ(RowsOf(*joined), c.one_run);
      auto back = SavedAndReadBack(*joined);
      EXPECT_EQ(RowsOf(*back), c.one_run);
      EXPECT_EQ(back->WordlistStats()->Overall_stats.text_number, all_texts);
    }
  }
}

// Lists counted in two case modes do not join. A case-insensitive list
// would keep each spelling of a case-sensitive one as a row of its own
// ("apple", "Apple" and "APPLE" beside its "APPLE") and add up the texts of
// spellings that may share texts; a case-sensitive list would take a row of
// all spellings as one spelling. The join is refused with its reason, kept
// and shown, and neither list changes: each still joins a list of its own
// mode as one run over their texts counts. A list of the other mode without
// rows brings nothing and joins.
TEST_F(WordlistJoinTest, ListsOfTwoCaseModesDoNotJoin) {
  const std::u16string pear = Text("PEAR"), mixed = Text("APPLE Apple apple PEAR"), more = Text("apple pear"),
                       none = Text("... !!! ???");
  for (const bool case_sensitive_first : {false, true})
    for (const bool from_files : {false, true}) {
      SCOPED_TRACE(std::string(case_sensitive_first ? "a case-sensitive list" : "a case-insensitive list") +
                   (from_files ? ", lists saved and read back" : ", lists as made"));
      const RunMode mine{kEnglish, case_sensitive_first}, theirs{kEnglish, !case_sensitive_first};
      const std::u16string& my_text = case_sensitive_first ? mixed : pear;
      const std::u16string& their_text = case_sensitive_first ? pear : mixed;
      auto joined = Shard(my_text, mine, from_files);
      auto other = Shard(their_text, theirs, from_files);
      const Rows my_rows = RowsOf(*joined), their_rows = RowsOf(*other);
      platform::ClearDialogCalls();
      EXPECT_FALSE(joined->MergeWith(other.get(), u"other.lst"));
      EXPECT_NE(joined->MergeRefusal.find(u"case modes differ"), std::u16string::npos)
          << platform::ToUtf8(joined->MergeRefusal);
      const std::vector<platform::DialogCall> shown = platform::DialogCalls();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, joined->MergeRefusal);
      EXPECT_EQ(RowsOf(*joined), my_rows);
      EXPECT_EQ(RowsOf(*other), their_rows);
      for (T_WholeWordlistHolder* h : {joined.get(), other.get()})
        EXPECT_EQ(h->WordlistStats()->Overall_stats.text_number, 1);

      ASSERT_TRUE(joined->MergeWith(Shard(none, theirs, from_files).get(), u"none.lst"))
          << platform::ToUtf8(joined->MergeRefusal);
      ASSERT_TRUE(joined->MergeWith(Shard(more, mine, from_files).get(), u"more.lst"))
          << platform::ToUtf8(joined->MergeRefusal);
      EXPECT_EQ(RowsOf(*joined), RowsOf(*Run({my_text, more, none}, mine)));
      ASSERT_TRUE(other->MergeWith(Shard(more, theirs, from_files).get(), u"more.lst"))
          << platform::ToUtf8(other->MergeRefusal);
      EXPECT_EQ(RowsOf(*other), RowsOf(*Run({their_text, more}, theirs)));
    }
}

// A join walks the other list in this list's order and then gives it back
// its own language, case order and affix settings: a Danish list joined
// into an English one, whether the join is made or refused, still sorts
// the Danish way ("aa" last): its own rows after a refusal, the rows its
// user gives it after a join.
TEST_F(WordlistJoinTest, TheOtherListKeepsItsOwnSettings) {
  const std::string words = "aabenraa zoo \xC3\xA6r\xC3\xB8 abe aarhus \xC3\xA6re zebra aa \xC3\xA5 ab";
  const std::u16string danish = Text(words), english = Text("apple zoo");
  auto words_of = [](const Rows& rows) {
    std::vector<std::u16string> out;
    for (const Row& r : rows) out.push_back(r.word);
    return out;
  };
  // The user's choices for the other list's sort: with case, without
  // comparing affixes.
  auto choose = [](TCVWordList& l) {
    l.SortSettings.case_sensitive = 1;
    l.SetCanCompareAffix(0, false);
    l.SetCanCompareAffix(2, false);
  };
  auto sorted = [&](uint32_t lcid) {
    auto h = Run({danish}, {lcid});
    choose(*h->MainWordlist());
    h->MainWordlist()->DoAlphabeticalAscendingSort();
    return words_of(RowsOf(*h));
  };
  const std::vector<std::u16string> danish_order = sorted(kDanish);
  ASSERT_NE(danish_order, sorted(kEnglish));
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a join refused" : "a join made");
    auto joined = Run({english}, {kEnglish, refused});
    auto other = Run({danish}, {kDanish});
    TCVWordList& l = *other->MainWordlist();
    choose(l);
    ASSERT_EQ(joined->MergeWith(other.get(), u"danish.lst"), !refused)
        << platform::ToUtf8(joined->MergeRefusal);
    EXPECT_EQ(l.LCID(), kDanish);
    EXPECT_EQ(l.SortSettings.case_sensitive, 1);
    EXPECT_FALSE(l.CanCompareAffix(0));
    EXPECT_FALSE(l.CanCompareAffix(2));
    if (!refused) {
      // The join took its rows: the user adds the words again, last first.
      ASSERT_EQ(l.EntryCount(), 0);
      for (auto w = danish_order.rbegin(); w != danish_order.rend(); ++w)
        ASSERT_GE(l.AddABlankEntryWithMainWord(*w), 0);
    }
    l.DoAlphabeticalAscendingSort();
    EXPECT_EQ(words_of(RowsOf(l)), danish_order);
  }
}

// Lists made in two languages join in this list's language: the other list
// is brought into this list's order, so each word is one row with both
// lists' counts, as one run in this list's language gives it. Danish sorts
// "aa" as its last letter, English among the a's.
TEST_F(WordlistJoinTest, ListsOfTwoLanguagesJoinInThisListsOrder) {
  const std::string words = "aabenraa zoo \xC3\xA6r\xC3\xB8 abe aarhus \xC3\xA6re zebra aa \xC3\xA5 ab";
  const std::u16string once = Text(words), twice = Text(words + " " + words);
  for (const auto& [mine, theirs] : {std::pair{kEnglish, kDanish}, std::pair{kDanish, kEnglish}}) {
    const Rows want = RowsOf(*Run({once, twice}, {mine}));
    ASSERT_EQ(want.size(), 10u);
    for (const Row& r : want) EXPECT_TRUE(r.freq == 3 && r.texts == 2) << platform::ToUtf8(r.word);
    for (const bool from_files : {false, true}) {
      SCOPED_TRACE(testing::Message() << std::hex << mine << " joined with " << theirs
                                      << (from_files ? ", lists saved and read back" : ", lists as made"));
      auto joined = Shard(once, {mine}, from_files);
      auto other = Shard(twice, {theirs}, from_files);
      ASSERT_TRUE(joined->MergeWith(other.get(), u"other.lst"));
      EXPECT_EQ(RowsOf(*joined), want);
      EXPECT_EQ(RowsOf(*SavedAndReadBack(*joined)), want);
    }
  }
}

// Only words the collation puts together are joined, however the list came
// by its rows. A case-insensitive list whose user gave it a dotless "ı"
// keeps it apart from "I" (the collation puts "ı" after "IB"), and a later
// join still finds "IB" once.
TEST_F(WordlistJoinTest, OnlyWordsTheCollationPutsTogetherAreJoined) {
  auto joined = Run({Text("zebra")});
  TCVWordList& l = *joined->MainWordlist();
  const int32_t added = l.AddABlankEntryWithMainWord(u"\u0131");
  ASSERT_GE(added, 0);
  l.Row(added)->SetAWordAsString(added, 2, u"1");
  ASSERT_TRUE(joined->MergeWith(Run({Text("i ib")}).get(), u"i.lst"));
  ASSERT_TRUE(joined->MergeWith(Run({Text("ib")}).get(), u"ib.lst"));
  const Rows want = {{u"I", 1, 1}, {u"IB", 2, 2}, {u"\u0131", 1, 0}, {u"ZEBRA", 1, 1}};
  EXPECT_EQ(RowsOf(*joined), want);
  EXPECT_EQ(RowsOf(*SavedAndReadBack(*joined)), want);
}

// A join has no dispersion, also when one of the lists has no rows: the
// other list's values were worked out over its own texts' bytes alone.
TEST_F(WordlistJoinTest, AJoinWithAListOfNoRowsHasNoDispersion) {
  std::string spread;
  for (int i = 0; i < 40; ++i) spread += "alpha beta " + Times("gamma", i % 7) + "delta\n";
  const std::u16string words = Text("alpha\n" + spread + Times("omega", 30));
  const std::u16string none = Text("... !!! ??? ,,, ;;;");
  ASSERT_EQ(Run({none})->MainWordlist()->EntryCount(), 0);
  const Rows want = RowsOf(*Run({words, none}));
  for (const bool empty_first : {true, false})
    for (const bool from_files : {false, true}) {
      SCOPED_TRACE(std::string(empty_first ? "the empty list first" : "the empty list second") +
                   (from_files ? ", lists saved and read back" : ", lists as made"));
      auto full = Shard(words, {}, from_files);
      bool dispersed = false;
      for (int32_t i = 0; i < full->MainWordlist()->EntryCount(); ++i)
        dispersed = dispersed || full->MainWordlist()->Row(i)->data.dispersion != 0.0f;
      ASSERT_TRUE(dispersed) << "the run over the words gives dispersions";
      auto empty = Shard(none, {}, from_files);
      auto& joined = empty_first ? empty : full;
      ASSERT_TRUE(joined->MergeWith((empty_first ? full : empty).get(), u"other.lst"));
      auto back = SavedAndReadBack(*joined);
      for (T_WholeWordlistHolder* h : {joined.get(), back.get()}) {
        const TCVWordList& l = *h->MainWordlist();
        EXPECT_EQ(RowsOf(l), want);
        EXPECT_FALSE(l.StoredListInfo.Has(rt::slHasDispersionData));
        for (int32_t i = 0; i < l.EntryCount(); ++i)
          EXPECT_EQ(l.Row(i)->data.dispersion, 0.0f) << platform::ToUtf8(l.Row(i)->data.word);
      }
    }
}

// The rows of a lemmatised list: each head word followed by its forms
// (marked "  "), with their dispersions apart.
Rows RowsWithForms(const TCVWordList& l, std::vector<float>* dispersions = nullptr) {
  Rows out;
  auto add = [&](const TWordlistEntry& e, const char16_t* mark) {
    out.push_back({mark + e.data.word, e.data.freq, e.data.n_files});
    if (dispersions) dispersions->push_back(e.data.dispersion);
  };
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    add(*l.Row(i), u"");
    for (const rt::TCVBaseListObject* f : l.Row(i)->GetJoinListAndDetails())
      add(static_cast<const TWordlistEntry&>(*f), u"  ");
  }
  return out;
}

// Lists lemmatised before they are joined (head words with their forms
// joined to them) join as one lemmatised run over their texts counts each
// head and each form, a form only one list has and a head only one list
// has among them. As every join, the joined list has no dispersion: none
// of its heads and none of its forms keeps its own list's value, in the
// list as joined and saved and read back.
TEST_F(WordlistJoinTest, LemmatisedListsJoinAsOneRunWithoutDispersion) {
  TLemMatchStopRelHolder lemmas;
  ASSERT_TRUE(lemmas.LoadFromText(rt::lmsrLemma, u"GO -> GOES, WENT\nBE -> IS, WAS\n"));
  std::string first, second;
  for (int i = 0; i < 30; ++i) {
    first += "cat went " + Times("goes", i % 4) + "dog is\n";
    second += "bird " + Times("went", i % 3) + "go was fish\n";
  }
  const std::vector<std::u16string> texts = {Text(first + Times("went", 9)), Text("be " + second)};
  auto lemmatised = [&](std::unique_ptr<T_WholeWordlistHolder> h) {
    h->MainWordlist()->CheckLemmas(lemmas, 3, false, true);
    return h;
  };
  const Rows want = RowsWithForms(*lemmatised(Run(texts))->MainWordlist());
  ASSERT_EQ(want.size(), 10u);  // BE (IS, WAS), BIRD, CAT, DOG, FISH, GO (GOES, WENT)
  for (const bool from_files : {false, true}) {
    SCOPED_TRACE(from_files ? "lists saved and read back" : "lists as made");
    auto joined = lemmatised(Run({texts[0]}));
    auto other = lemmatised(Run({texts[1]}));
    if (from_files) {
      joined = SavedAndReadBack(*joined);
      other = SavedAndReadBack(*other);
    }
    for (T_WholeWordlistHolder* h : {joined.get(), other.get()}) {
      std::vector<float> own;
      RowsWithForms(*h->MainWordlist(), &own);
      ASSERT_GT(std::count_if(own.begin(), own.end(), [](float d) { return d != 0.0f; }), 3)
          << "the runs give heads and forms dispersions";
    }
    ASSERT_TRUE(joined->MergeWith(other.get(), u"other.lst"));
    other.reset();
    auto back = SavedAndReadBack(*joined);
    for (T_WholeWordlistHolder* h : {joined.get(), back.get()}) {
      const TCVWordList& l = *h->MainWordlist();
      std::vector<float> dispersions;
      EXPECT_EQ(RowsWithForms(l, &dispersions), want);
      EXPECT_EQ(dispersions, std::vector<float>(dispersions.size(), 0.0f));
      EXPECT_FALSE(l.StoredListInfo.Has(rt::slHasDispersionData));
    }
  }
}

// A list joined, sorted by the user on frequency (ascending) and joined
// again is still joined by word: as one run over the three texts.
TEST_F(WordlistJoinTest, ASortBetweenTwoJoinsLeavesTheNextJoinByWord) {
  const std::vector<std::u16string> texts = {Text(Times("pear", 3) + Times("apple", 9) + "fig"),
                                             Text(Times("kiwi", 2) + Times("date", 5)),
                                             Text(Times("banana", 4) + "apple")};
  const Rows want = {{u"APPLE", 10, 2}, {u"BANANA", 4, 1}, {u"DATE", 5, 1},
                     {u"FIG", 1, 1},    {u"KIWI", 2, 1},   {u"PEAR", 3, 1}};
  ASSERT_EQ(RowsOf(*Run(texts)), want);
  auto joined = Run({texts[0]});
  ASSERT_TRUE(joined->MergeWith(Run({texts[1]}).get(), u"second.lst"));
  TCVWordList& l = *joined->MainWordlist();
  constexpr int32_t kFreqColumn = 2;
  ASSERT_TRUE(l.Set1Sort(0, kFreqColumn, 0));
  l.DoASort(kFreqColumn, 0, l.EntryCount() - 1);
  ASSERT_EQ(RowsOf(l).front(), (Row{u"FIG", 1, 1}));
  ASSERT_TRUE(joined->MergeWith(Run({texts[2]}).get(), u"third.lst"));
  EXPECT_EQ(RowsOf(*joined), want);
}

// A row added after a chain of joins comes last in the order by frequency,
// whatever its frequency, as it does when the order was made after every
// join (the user looking at the list by frequency each time).
TEST_F(WordlistJoinTest, ARowAddedAfterAChainOfJoinsComesLastByFrequency) {
  const std::vector<std::u16string> texts = {Text(Times("pear", 3) + Times("apple", 9) + "fig"),
                                             Text(Times("fig", 7) + Times("kiwi", 2) + "apple"),
                                             Text(Times("date", 5) + Times("pear", 4) + "lime")};
  auto chain = [&](bool ordered_each_time) {
    auto joined = Run({texts[0]});
    for (size_t k = 1; k < texts.size(); ++k) {
      EXPECT_TRUE(joined->MergeWith(Run({texts[k]}).get(), u"next.lst"));
      if (ordered_each_time) RowsByFrequency(*joined->MainWordlist());
    }
    TCVWordList& l = *joined->MainWordlist();
    const int32_t added = l.AddABlankEntryWithMainWord(u"ZEST");
    EXPECT_GE(added, 0);
    l.Row(added)->SetAWordAsString(added, 2, u"100");
    return joined;
  };
  auto later = chain(false);
  auto each_time = chain(true);
  const Rows by_frequency = RowsByFrequency(*each_time->MainWordlist());
  ASSERT_EQ(by_frequency.size(), 7u);
  EXPECT_EQ(by_frequency.front(), (Row{u"APPLE", 10, 2}));
  EXPECT_EQ(by_frequency.back(), (Row{u"ZEST", 100, 0}));
  EXPECT_EQ(RowsByFrequency(*later->MainWordlist()), by_frequency);
  const std::vector<int32_t>& order = later->MainWordlist()->FrequencyOrder();
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(later->MainWordlist()->Row(order.back())->data.word, u"ZEST");
}

// Rows that carry a prefix or a suffix are rows of their own: a tag kept as
// the prefix of a run's word ("<un>BE"), or a suffix the user gave a row,
// never joins the bare word, and two lists' rows of the same affixes join.
TEST_F(WordlistJoinTest, RowsWithAffixesJoinOnlyTheirLikes) {
  KeepTags({u"<un>"});
  const std::u16string prefixed = Text("<un>be <un>be <un>be"), bare = Text("be be"),
                       both = Text("be <un>be"), bare_too = Text("be be");
  const Rows want_prefix = {{u"BE", 3, 2}, {u"<un>BE", 4, 2}};
  ASSERT_EQ(RowsOf(*Run({prefixed, bare, both})), want_prefix);
  for (const bool from_files : {false, true}) {
    SCOPED_TRACE(from_files ? "lists saved and read back" : "lists as made");
    auto joined = Shard(prefixed, {}, from_files);
    ASSERT_EQ(RowsOf(*joined), (Rows{{u"<un>BE", 3, 1}}));
    ASSERT_TRUE(joined->MergeWith(Shard(bare, {}, from_files).get(), u"bare.lst"));
    ASSERT_TRUE(joined->MergeWith(Shard(both, {}, from_files).get(), u"both.lst"));
    EXPECT_EQ(RowsOf(*joined), want_prefix);

    // A suffix given to the bare word's row of one list and of another.
    auto with_suffix = [&](const std::u16string& text) {
      auto h = Shard(text, {}, from_files);
      TCVWordList& l = *h->MainWordlist();
      for (int32_t i = 0; i < l.EntryCount(); ++i)
        if (l.Row(i)->data.prefix.empty()) l.Row(i)->SetASuffixAsString(i, 1, u"</s>");
      return h;
    };
    auto suffixed = with_suffix(bare);
    ASSERT_EQ(RowsOf(*suffixed), (Rows{{u"BE</s>", 2, 1}}));
    ASSERT_TRUE(suffixed->MergeWith(Shard(bare_too, {}, from_files).get(), u"bare.lst"));
    ASSERT_TRUE(suffixed->MergeWith(with_suffix(both).get(), u"both.lst"));
    EXPECT_EQ(RowsOf(*suffixed), (Rows{{u"BE", 2, 1}, {u"BE</s>", 3, 2}, {u"<un>BE", 1, 1}}));
    EXPECT_EQ(RowsOf(*SavedAndReadBack(*suffixed)),
              (Rows{{u"BE", 2, 1}, {u"BE</s>", 3, 2}, {u"<un>BE", 1, 1}}));
  }
}

// Words the collation cannot tell apart (an accent precomposed or
// combining) are two words of a run and of a join. The row the join takes
// over from such a group is the joined list's own: with the other list
// freed, the joined list saves, reads back and joins again whole.
TEST_F(WordlistJoinTest, ARowTakenFromAGroupOfCollationEqualWordsIsTheJoinedLists) {
  const std::u16string precomposed = Text("\xC3\xA9tat zoo"), combining = Text("e\xCC\x81tat \xC3\xA9tat"),
                       again = Text("e\xCC\x81tat");
  const Rows want = RowsOf(*Run({precomposed, combining, again}));
  ASSERT_EQ(want, (Rows{{u"E\u0301TAT", 2, 2}, {u"\u00C9TAT", 2, 2}, {u"ZOO", 1, 1}}));
  auto joined = Run({precomposed});
  {
    auto other = Run({combining});
    ASSERT_TRUE(joined->MergeWith(other.get(), u"combining.lst"));
  }
  auto back = SavedAndReadBack(*joined);
  ASSERT_TRUE(back->MergeWith(Run({again}).get(), u"again.lst"));
  EXPECT_EQ(RowsOf(*back), want);
  EXPECT_EQ(RowsOf(*SavedAndReadBack(*back)), want);
}

// A merge chain's holders share the rows its joins let go of: the lists the
// chain reads next, and a head word a lemma list brings in, are made of
// them. Each is a fresh row: the list saved then is byte for byte the list
// of a holder with rows of its own. The kept rows go with the chain's last
// holder.
TEST_F(WordlistJoinTest, AMergeChainsSpareRowsAreFreshAndGoWithTheChain) {
  const std::u16string first = Text("went went goes cat dog dog bird apple pear plum"),
                       second = Text("went goes cat dog bird apple pear plum"),
                       third = Text("went goes fish");
  auto saved = [this](T_WholeWordlistHolder& h) {
    const std::string path = folder_.File("chain" + std::to_string(++lists_) + ".lst");
    EXPECT_TRUE(h.SaveToFile(platform::FromUtf8(path), 0, 0, 0).ok());
    return path;
  };
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string second_file = saved(*Run({second})), third_file = saved(*Run({third}));
  TLemMatchStopRelHolder lemmas;
  ASSERT_TRUE(lemmas.LoadFromText(rt::lmsrLemma, u"GO -> GOES, WENT\n"));

  std::string files[2];
  Rows rows[2];
  for (const bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "a chain" : "holders with rows of their own");
    auto joined = Run({first});
    const std::weak_ptr<TWordlistRowPool> pool = joined->RowPool();
    auto read = [&](const std::string& path) {
      auto h = std::make_unique<T_WholeWordlistHolder>(
          nullptr, nullptr, std::make_shared<TTextTagHandler>(kEnglish, 1252), nullptr);
      if (chained) h->DrawRowsFrom(*joined);
      EXPECT_TRUE(h->ReadWholeFromFile(platform::FromUtf8(path), 0).read_ok);
      return h;
    };
    auto next = read(second_file);
    ASSERT_TRUE(joined->MergeWith(next.get(), u"second.lst"));
    ASSERT_GE(pool.lock()->Size(), 8u);  // every row of the second list
    next.reset();
    auto last = read(third_file);
    last->MainWordlist()->CheckLemmas(lemmas, 3, false, true);
    EXPECT_EQ(pool.lock()->Size(), chained ? 8u - 4u : 8u);  // its three rows and GO
    files[chained] = bytes(saved(*last));
    rows[chained] = RowsOf(*last);
    joined.reset();
    EXPECT_EQ(pool.expired(), !chained);
    last.reset();
    EXPECT_TRUE(pool.expired());
  }
  EXPECT_EQ(rows[1], rows[0]);
  EXPECT_EQ(rows[1], (Rows{{u"FISH", 1, 1}, {u"GO", 2, 0}}));
  EXPECT_TRUE(files[1] == files[0]);
}

}  // namespace
}  // namespace cv
