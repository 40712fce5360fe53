#include "engine/wordlists/wordlist_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/string_stream.h"
#include "tests/support/settings_block.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

struct Row {
  const char16_t* word;
  int32_t freq;
  int32_t texts;
};

class Holder : public rt::TCVBaseHolder, public TWordlistHolderServices {
 public:
  TCVStatsList* WordlistStats() override { return stats; }
  bool HasIndexHandler() const override { return false; }
  TCVStatsList* stats = nullptr;
};

class WordListTest : public ::testing::Test {
 protected:
  void Fill(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
      TWordlist_entry_rec d;
      d.word = r.word;
      d.freq = r.freq;
      d.n_files = r.texts;
      list.Add(TWordlistEntry::Create(&list, d));
    }
  }
  std::vector<std::u16string> Words() {
    std::vector<std::u16string> w;
    for (int32_t i = 0; i < list.EntryCount(); ++i) w.push_back(list.Row(i)->data.word);
    return w;
  }
  Holder holder;
  TCVWordList list{&holder};
};

TEST_F(WordListTest, AlphabeticalSortAndFrequencyOrder) {
  Fill({{u"pear", 3, 1}, {u"Apple", 5, 2}, {u"banana", 3, 1}, {u"cherry", 9, 3}, {u"apple", 1, 1}});
  list.SortForLanguage(0x0409, 1);
  // Collation ignores case first, so "apple" and "Apple" stay together.
  const auto w = Words();
  EXPECT_EQ(w[2], u"banana");
  EXPECT_EQ(w[3], u"cherry");
  EXPECT_EQ(w[4], u"pear");
  EXPECT_TRUE((w[0] == u"apple" && w[1] == u"Apple") || (w[0] == u"Apple" && w[1] == u"apple"));

  list.DoAnyFreqSorting();
  ASSERT_EQ(list.fFreqNums.size(), 5u);
  std::vector<int32_t> freqs;
  for (int32_t r : list.fFreqNums) freqs.push_back(list.Row(r)->data.freq);
  EXPECT_EQ(freqs, (std::vector<int32_t>{9, 5, 3, 3, 1}));
  // Equal frequencies together, the later row first.
  EXPECT_EQ(list.Row(list.fFreqNums[2])->data.word, u"pear");
  EXPECT_EQ(list.Row(list.fFreqNums[3])->data.word, u"banana");

  ASSERT_TRUE(list.ComputedRankOrders());
  for (size_t k = 0; k < list.fFreqNums.size(); ++k)
    EXPECT_EQ(list.fRankOrders[static_cast<size_t>(list.fFreqNums[k])], static_cast<int32_t>(k));

  // The by-frequency view: column 0 is the rank, the others the row of that rank.
  list.SetGridKind(kWordlistFreqGridKind);
  EXPECT_EQ(list.NumericalData(0, 0).shown, 1.0f);
  EXPECT_EQ(list.NumericalData(2, 0).shown, 9.0f);
  EXPECT_EQ(list.NumericalData(2, 4).shown, 1.0f);
  int32_t row = 0;
  EXPECT_EQ(list.WordlistData(true, row).word, u"cherry");
  EXPECT_EQ(row, 3);
  EXPECT_EQ(list.ConvertedToFrequency(3, kWordlistFreqGridKind), 0);
  EXPECT_EQ(list.Row(0)->GetAWordAsString(0, 1), u"cherry");
  EXPECT_EQ(list.Row(0)->GetAWordAsString(7, 1), u"");  // no rank 7
}

// The sort for the language at the size of a real list, with words alike but
// for case and words longer than a short string holds, against a stable sort
// by the same collation made here; then by frequency, against std::stable_sort.
TEST_F(WordListTest, ManyRowsSortAsAStableSortByTheCollation) {
  const char16_t* stems[] = {u"apple", u"Apple", u"b\u00E9b\u00E9", u"bebe", u"zebra", u"Zoo", u"\u00E6ther"};
  std::vector<TWordlist_entry_rec> rows;
  uint32_t x = 12345;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    TWordlist_entry_rec d;
    d.word = stems[(x >> 8) % std::size(stems)];
    for (uint32_t k = 0, n = (x >> 16) % 12; k < n; ++k) d.word += static_cast<char16_t>(u'a' + (x >> k) % 3);
    d.freq = static_cast<int32_t>(1 + (x >> 20) % 50);
    d.n_files = 1;
    rows.push_back(d);
    list.Add(TWordlistEntry::Create(&list, d));
  }
  std::vector<TWordlist_entry_rec> expected = rows;
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
    return rt::CompareListWords(a.word, b.word, 0x0409, false) < 0;
  });
  list.SortForLanguage(0x0409, -1);
  ASSERT_EQ(list.EntryCount(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < list.EntryCount(); ++i)
    ASSERT_TRUE(list.Row(i)->data.word == expected[i].word) << i;
  list.SetSortSettingsToDefault(true);
  list.Set1Sort(0, 2, 0);
  list.SetSortAscending(0, false);
  list.DoASort(2, 0, list.EntryCount() - 1);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.freq > b.freq; });
  for (int32_t i = 0; i < list.EntryCount(); ++i) {
    ASSERT_EQ(list.Row(i)->data.freq, expected[i].freq) << i;
    ASSERT_TRUE(list.Row(i)->data.word == expected[i].word) << i;
  }
}

TEST_F(WordListTest, SortKindsOrderTheRows) {
  Fill({{u"bb", 2, 4}, {u"a", 7, 1}, {u"cccc", 1, 2}, {u"ddd", 4, 3}});
  struct Case {
    int32_t column;
    bool ascending;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {2, false, {u"a", u"ddd", u"bb", u"cccc"}},  // frequency
      {4, true, {u"a", u"cccc", u"ddd", u"bb"}},   // texts
      {1, false, {u"ddd", u"cccc", u"bb", u"a"}},  // words, descending
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    list.SetSortSettingsToDefault(true);
    list.Set1Sort(0, c.column, 0);
    list.SetSortAscending(0, c.ascending);
    list.DoASort(c.column, 0, list.EntryCount() - 1);
    EXPECT_EQ(Words(), c.expected);
  }
  // Word length through the word sort kind of the word column.
  list.SetSortSettingsToDefault(true);
  list.SortSettings.word_sort_kind = 2;
  list.Set1Sort(0, 1, 0);
  EXPECT_EQ(list.SortSettings.levels[0].sort_kind, 3);
  list.DoASort(1, 0, list.EntryCount() - 1);
  EXPECT_EQ(Words(), (std::vector<std::u16string>{u"a", u"bb", u"ddd", u"cccc"}));
}

TEST_F(WordListTest, RowAccessorsCheckTheirIndex) {
  Fill({{u"zero", 1, 1}, {u"one", 1, 1}, {u"two", 1, 1}});
  list.Remove(1);
  EXPECT_EQ(Words(), (std::vector<std::u16string>{u"zero", u"two"}));
  list.Remove(1);
  list.Remove(0);
  Fill({{u"one", 1, 1}});
  int32_t row = 5;
  EXPECT_EQ(list.WordlistData(false, row).word, u"");
  row = -1;
  EXPECT_EQ(list.WordlistData(true, row).freq, 0);
  EXPECT_EQ(list.CorrectFreq(3, true), 0);
  EXPECT_EQ(list.Row(7), nullptr);
  list.Remove(9);  // nothing happens
  EXPECT_EQ(list.EntryCount(), 1);
  list.Remove(0);
  EXPECT_EQ(list.EntryCount(), 0);
  EXPECT_EQ(list.GetNextCloudDatum().frequency, 0);
  list.DoAnyFreqSorting();
  EXPECT_EQ(list.ListBusy, 0);
}

TEST_F(WordListTest, ColumnsAndHelpers) {
  TCVStatsList stats(&holder);
  holder.stats = &stats;
  stats.Overall_stats.running_words = 200;
  Fill({{u"b", 10, 2}, {u"a", 6, 1}});
  list.Row(0)->data.prefix = u"<x>";
  list.Row(0)->data.dispersion = 0.5f;
  EXPECT_EQ(list.Row(0)->MainWordLength(), 4);
  EXPECT_EQ(list.ComputedCurrentTokens(), 16);
  list.RecomputeTokens();
  EXPECT_EQ(stats.Overall_stats.recomputed_tokens, 16);
  SetDisplayWordsPerMillion(2);
  EXPECT_FLOAT_EQ(list.NumericalData(3, 0).shown, 5.0f);  // 10 of 200 words
  EXPECT_FLOAT_EQ(list.NumericalData(6, 0).shown, 0.5f);
  TCVWordList index_list(&holder, &rt::MakeRowOf<TWordlistEntry>, rt::TListSignature{0},
                         rt::TListKind{kIndexWordListType});
  TWordlist_entry_rec d;
  d.word = u"x";
  d.dispersion = 0.9f;
  index_list.Add(TWordlistEntry::Create(&index_list, d));
  EXPECT_EQ(index_list.NumericalData(6, 0).shown, -999999.0f);

  // Editing through the row: numbers only when they are numbers.
  list.Row(1)->SetAWordAsString(1, 2, u"12x");
  EXPECT_EQ(list.Row(1)->data.freq, 6);
  list.Row(1)->SetAWordAsString(1, 2, u"12");
  EXPECT_EQ(list.Row(1)->data.freq, 12);
  EXPECT_NE(list.ListModifications & rt::ModBit(rt::lmEdited), 0);

  // Tagged rows: only a word with both brackets counts as tagged.
  list.Clear();
  Fill({{u"<b>", 1, 1}, {u"a<", 1, 1}, {u"b", 1, 1}});
  list.DeleteAllTaggedWords(true);
  EXPECT_TRUE(list.Row(0)->GetDeleted());
  EXPECT_FALSE(list.Row(1)->GetDeleted());
  EXPECT_FALSE(list.Row(2)->GetDeleted());
  holder.stats = nullptr;
}

TEST_F(WordListTest, StreamRoundTripAndDamagedOrder) {
  Fill({{u"zeta", 2, 1}, {u"alpha", 5, 2}, {u"mu", 3, 1}});
  list.Row(0)->data.dispersion = 0.25f;
  list.Row(1)->data.suffix = u"</i>";
  list.SetTextFormat(rt::kTextFormatUnicode);
  list.SortForLanguage(0x0409, 1);
  list.DoAnyFreqSorting();
  platform::MemoryStream ms;
  ASSERT_TRUE(list.SaveToStream(ms).ok());

  TCVWordList back(&holder);
  back.SetTextFormat(rt::kTextFormatUnicode);
  ms.Seek(0);
  ASSERT_TRUE(back.ReadFromStream(ms).ok());
  ASSERT_EQ(back.EntryCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.Row(i)->data.word, list.Row(i)->data.word);
    EXPECT_EQ(back.Row(i)->data.freq, list.Row(i)->data.freq);
    EXPECT_EQ(back.Row(i)->data.n_files, list.Row(i)->data.n_files);
    EXPECT_EQ(back.Row(i)->data.suffix, list.Row(i)->data.suffix);
    EXPECT_EQ(back.Row(i)->data.dispersion, list.Row(i)->data.dispersion);
  }
  EXPECT_EQ(back.fFreqNums, list.fFreqNums);
  EXPECT_TRUE(back.StoredListInfo.Has(rt::slHasAffixes));

  // A frequency order that names a row twice is rebuilt.
  std::vector<uint8_t> bytes = ms.bytes();
  const int32_t twice = 0;
  std::memcpy(bytes.data() + 1 + 4, &twice, 4);
  std::memcpy(bytes.data() + 1 + 8, &twice, 4);
  platform::MemoryStream damaged(bytes);
  TCVWordList again(&holder);
  again.SetTextFormat(rt::kTextFormatUnicode);
  ASSERT_TRUE(again.ReadFromStream(damaged).ok());
  EXPECT_EQ(again.fFreqNums, list.fFreqNums);

  // Any cut of the stream reads without a crash and never yields more rows.
  for (size_t cut = 0; cut < bytes.size(); cut += 3) {
    platform::MemoryStream shortened(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    TCVWordList l(&holder);
    l.SetTextFormat(rt::kTextFormatUnicode);
    (void)l.ReadFromStream(shortened);
    EXPECT_LE(l.EntryCount(), 3);
  }
}

class CountingProgress : public rt::TListProgress {
 public:
  void ThisPercent(int32_t) override {}
  void ProgressShortMessage(const std::u16string& text) override { messages.push_back(text); }
  bool Hidden() const override { return false; }
  bool AtShellOrTool() const override { return false; }
  void SetAtShellOrTool(bool) override {}
  void ClearAllAndShow(int32_t, int32_t, bool) override {}
  std::vector<std::u16string> messages;
};

TEST_F(WordListTest, SortingReportsProgressOnlyForLargeLists) {
  CountingProgress progress;
  rt::SetListProgress(&progress);
  std::vector<std::u16string> words;
  for (int i = 0; i < 2049; ++i)
    words.push_back(u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) +
                    std::u16string(1, static_cast<char16_t>(u'a' + i / 676)));
  for (int i = 0; i < 2048; ++i) {
    TWordlist_entry_rec d;
    d.word = words[static_cast<size_t>(i)];
    d.freq = i % 7;
    list.Add(TWordlistEntry::Create(&list, d));
  }
  auto sort_messages = [&progress]() {
    int n = 0;
    for (const auto& m : progress.messages) n += m.rfind(u"sorting: alphabetical (", 0) == 0;
    return n;
  };
  list.SortForLanguage(0x0409, 1);
  EXPECT_EQ(sort_messages(), 0);
  TWordlist_entry_rec d;
  d.word = words.back();
  list.Add(TWordlistEntry::Create(&list, d));
  list.SortForLanguage(0x0409, 1);
  EXPECT_EQ(sort_messages(), 1);
  for (int32_t i = 1; i < list.EntryCount(); ++i)
    EXPECT_LT(rt::CompareListWords(list.Row(i - 1)->data.word, list.Row(i)->data.word, 0x0409, false), 0);
  rt::SetListProgress(nullptr);
}

// ---------------------------------------------------------------------------
// Merging lists whose rows carry joined forms (lemmas). Each case gives the
// two lists as heads with their forms and what the merged list must hold,
// worked out by hand.
struct Form {
  std::u16string word;
  int32_t freq, texts;
  bool operator==(const Form&) const = default;
};
void PrintTo(const Form& f, std::ostream* os) {
  *os << std::string(f.word.begin(), f.word.end()) << " " << f.freq << "/" << f.texts;
}
struct Head {
  std::u16string word;
  int32_t freq, texts;
  std::vector<Form> forms;
};
// Heads by word: their counts and their forms (sorted by word).
using Shape = std::map<std::u16string, std::pair<Form, std::vector<Form>>>;

void FillWithJoins(TCVWordList& l, const std::vector<Head>& heads) {
  for (const Head& h : heads) {
    TWordlist_entry_rec d;
    d.word = h.word;
    d.freq = h.freq;
    d.n_files = h.texts;
    const int32_t at = l.Add(TWordlistEntry::Create(&l, d));
    for (const Form& f : h.forms) {
      TWordlist_entry_rec fd;
      fd.word = f.word;
      fd.freq = f.freq;
      fd.n_files = f.texts;
      const int32_t fat = l.Add(TWordlistEntry::Create(&l, fd));
      ASSERT_TRUE(l.Join(at, fat, false));
    }
  }
}

Shape ShapeOf(const TCVWordList& l) {
  Shape out;
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    const TWordlistEntry* r = l.Row(i);
    if (r->IsJoinedToAnother()) continue;
    std::vector<Form> forms;
    for (const rt::TCVBaseListObject* j : r->GetJoinListAndDetails()) {
      const auto* e = static_cast<const TWordlistEntry*>(j);
      EXPECT_EQ(j->List(), &l) << "a form still names another list";
      forms.push_back({e->data.word, e->data.freq, e->data.n_files});
    }
    std::sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) { return a.word < b.word; });
    EXPECT_FALSE(out.count(r->data.word)) << "two rows of one word";
    out[r->data.word] = {{r->data.word, r->data.freq, r->data.n_files}, forms};
  }
  return out;
}

Shape ShapeOf(const std::vector<Head>& heads) {
  Shape out;
  for (Head h : heads) {
    std::sort(h.forms.begin(), h.forms.end(), [](const Form& a, const Form& b) { return a.word < b.word; });
    out[h.word] = {{h.word, h.freq, h.texts}, h.forms};
  }
  return out;
}

TEST_F(WordListTest, MergingListsWithJoinedForms) {
  const struct Case {
    const char* name;
    std::vector<Head> ours, theirs, merged;
  } cases[] = {
      {"a merged row's forms join our row",
       {{u"GO", 10, 1, {}}},
       {{u"GO", 5, 1, {{u"WENT", 3, 1}, {u"GOES", 2, 1}}}},
       {{u"GO", 15, 2, {{u"WENT", 3, 1}, {u"GOES", 2, 1}}}}},
      {"a form that is our own row adds to that row",
       {{u"GO", 10, 1, {}}, {u"WENT", 4, 1, {}}},
       {{u"GO", 5, 1, {{u"WENT", 3, 1}}}},
       {{u"GO", 15, 2, {}}, {u"WENT", 7, 2, {}}}},
      {"a form our row has already adds to that form",
       {{u"GO", 10, 1, {{u"WENT", 4, 1}}}},
       {{u"GO", 5, 1, {{u"WENT", 3, 1}, {u"GONE", 1, 1}}}},
       {{u"GO", 15, 2, {{u"WENT", 7, 2}, {u"GONE", 1, 1}}}}},
      {"a new row keeps its forms",
       {{u"BE", 1, 1, {}}},
       {{u"GO", 5, 1, {{u"WENT", 3, 1}}}, {u"BE", 2, 1, {}}},
       {{u"BE", 3, 2, {}}, {u"GO", 5, 1, {{u"WENT", 3, 1}}}}},
      {"a new row's form that is our row adds to it, once",
       {{u"WENT", 4, 1, {}}},
       {{u"GO", 5, 1, {{u"WENT", 3, 1}, {u"GOES", 1, 1}}}},
       {{u"WENT", 7, 2, {}}, {u"GO", 5, 1, {{u"GOES", 1, 1}}}}},
  };
  for (const Case& c : cases) {
    // The other list's forms as rows of that list, and as forms read from a
    // stream (owned by their heads).
    for (const bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (streamed ? " (read from a stream)" : ""));
      TCVWordList ours(&holder);
      FillWithJoins(ours, c.ours);
      auto theirs = std::make_unique<TCVWordList>(&holder);
      FillWithJoins(*theirs, c.theirs);
      if (streamed) {
        platform::MemoryStream ms;
        ASSERT_TRUE(theirs->SaveToStream(ms).ok());
        theirs = std::make_unique<TCVWordList>(&holder);
        ms.Seek(0);
        ASSERT_TRUE(theirs->ReadFromStream(ms).ok());
        ASSERT_EQ(ShapeOf(*theirs), ShapeOf(c.theirs));
      }
      ASSERT_TRUE(ours.MergeWith(theirs.get()));
      theirs.reset();
      EXPECT_EQ(ShapeOf(ours), ShapeOf(c.merged));
      // The merged list saves and reads back the same, with the other list
      // gone.
      platform::MemoryStream ms;
      ASSERT_TRUE(ours.SaveToStream(ms).ok());
      TCVWordList back(&holder);
      ms.Seek(0);
      ASSERT_TRUE(back.ReadFromStream(ms).ok());
      EXPECT_EQ(ShapeOf(back), ShapeOf(c.merged));
    }
  }
}

// Two lists are joined with the word list's own spelling of words: a run
// upper-cases a unit at a time through the language's table, so "STRAßE" and
// "STRASSE", or "ﬁRE" (with the ligature) and "FIRE", are two words of a run
// and stay two in a join; words alike but for case are one word unless the
// list is case-sensitive.
TEST_F(WordListTest, MergingKeepsTheWordListsSpelling) {
  const struct Case {
    const char* name;
    bool case_sensitive;
    std::vector<Row> ours, theirs;
    std::map<std::u16string, std::pair<int32_t, int32_t>> merged;
  } cases[] = {
      {"sharp s",
       false,
       {{u"STRA\u00DFE", 2, 1}},
       {{u"STRASSE", 3, 1}},
       {{u"STRA\u00DFE", {2, 1}}, {u"STRASSE", {3, 1}}}},
      {"ligature",
       false,
       {{u"\uFB01RE", 1, 1}},
       {{u"FIRE", 4, 1}},
       {{u"\uFB01RE", {1, 1}}, {u"FIRE", {4, 1}}}},
      {"both spellings on one side",
       false,
       {{u"FIRE", 1, 1}, {u"STRASSE", 1, 1}},
       {{u"FIRE", 2, 1}, {u"STRA\u00DFE", 5, 1}, {u"STRASSE", 1, 1}},
       {{u"FIRE", {3, 2}}, {u"STRA\u00DFE", {5, 1}}, {u"STRASSE", {2, 2}}}},
      {"case aside", false, {{u"apple", 1, 1}}, {{u"APPLE", 2, 1}}, {{u"apple", {3, 2}}}},
      // Canonically equivalent spellings collate as equal: two words on
      // each side that the collation cannot tell apart, each still its own.
      {"precomposed and combining accents on both sides",
       false,
       {{u"\u00C9TAT", 1, 1}, {u"E\u0301TAT", 2, 1}, {u"ZOO", 1, 1}},
       {{u"E\u0301TAT", 4, 1}, {u"\u00C9TAT", 3, 1}, {u"ZOO", 1, 1}},
       {{u"\u00C9TAT", {4, 2}}, {u"E\u0301TAT", {6, 2}}, {u"ZOO", {2, 2}}}},
      {"precomposed and combining accents, one of them on one side",
       false,
       {{u"\u00C9TAT", 1, 1}, {u"E\u0301TAT", 2, 1}, {u"ZOO", 1, 1}},
       {{u"E\u0301TAT", 4, 1}},
       {{u"\u00C9TAT", {1, 1}}, {u"E\u0301TAT", {6, 2}}, {u"ZOO", {1, 1}}}},
      {"case-sensitive",
       true,
       {{u"apple", 1, 1}},
       {{u"APPLE", 2, 1}},
       {{u"apple", {1, 1}}, {u"APPLE", {2, 1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCVWordList ours(&holder), theirs(&holder);
    for (auto [l, rows] : {std::pair{&ours, &c.ours}, std::pair{&theirs, &c.theirs}}) {
      l->SortSettings.case_sensitive = c.case_sensitive ? 1 : 0;
      for (const Row& r : *rows) {
        TWordlist_entry_rec d;
        d.word = r.word;
        d.freq = r.freq;
        d.n_files = r.texts;
        l->Add(TWordlistEntry::Create(l, d));
      }
    }
    ASSERT_TRUE(ours.MergeWith(&theirs));
    std::map<std::u16string, std::pair<int32_t, int32_t>> got;
    for (int32_t i = 0; i < ours.EntryCount(); ++i)
      got[ours.Row(i)->data.word] = {ours.Row(i)->data.freq, ours.Row(i)->data.n_files};
    EXPECT_EQ(got, c.merged);
  }
}

// A join cannot know a word's dispersion over the joined corpus (each value
// is over its own run's byte divisions): the list says it has none, as a
// list without dispersion data does, and saves none; so does a list merged
// into an empty one.
TEST_F(WordListTest, AJoinHasNoDispersion) {
  auto filled = [this](TCVWordList& l, std::vector<std::pair<const char16_t*, float>> rows) {
    for (const auto& [w, disp] : rows) {
      TWordlist_entry_rec d;
      d.word = w;
      d.freq = 2;
      d.n_files = 1;
      d.dispersion = disp;
      l.Add(TWordlistEntry::Create(&l, d));
    }
    l.StoredListInfo.Set(rt::slHasDispersionData, true);
  };
  {
    TCVWordList ours(&holder), theirs(&holder);
    filled(ours, {{u"ALPHA", 0.5f}, {u"BETA", 0.25f}});
    filled(theirs, {{u"ALPHA", 0.75f}, {u"GAMMA", 0.5f}});
    ASSERT_TRUE(ours.MergeWith(&theirs));
    EXPECT_FALSE(ours.StoredListInfo.Has(rt::slHasDispersionData));
    TCVWordList without(&holder);
    filled(without, {{u"ALPHA", 0.0f}});
    without.StoredListInfo.Set(rt::slHasDispersionData, false);
    for (int32_t i = 0; i < ours.EntryCount(); ++i) {
      EXPECT_EQ(ours.Row(i)->data.dispersion, 0.0f) << i;
      EXPECT_EQ(ours.NumericalData(6, i).shown, without.NumericalData(6, 0).shown)
          << "shown as a list without dispersion shows it";
    }
    platform::MemoryStream ms;
    ASSERT_TRUE(ours.SaveToStream(ms).ok());
    TCVWordList back(&holder);
    ms.Seek(0);
    ASSERT_TRUE(back.ReadFromStream(ms).ok());
    EXPECT_FALSE(back.StoredListInfo.Has(rt::slHasDispersionData));
  }
  {
    TCVWordList ours(&holder), theirs(&holder);
    filled(theirs, {{u"ALPHA", 0.75f}});
    ASSERT_TRUE(ours.MergeWith(&theirs));
    EXPECT_FALSE(ours.StoredListInfo.Has(rt::slHasDispersionData));
    EXPECT_EQ(ours.Row(0)->data.dispersion, 0.0f);
  }
}

// Two lists of many words, some alike but for accents or punctuation that
// the collation sets aside, joined: the rows, in order, are those of one list
// made of the summed counts (each word once, in code-unit order before the
// sort, as a run gives them).
TEST_F(WordListTest, JoiningLargeListsGivesTheListOfTheSums) {
  const char16_t letters[] = {u'A', u'B', u'C', u'E', 0xC9, u'-', u'\'', u'S'};
  std::map<std::u16string, std::pair<int32_t, int32_t>> sums;
  TCVWordList ours(&holder), theirs(&holder);
  std::mt19937 rng(2024);
  auto next = [&rng] { return static_cast<uint32_t>(rng()); };
  std::set<std::u16string> pool;
  while (pool.size() < 50000) {
    std::u16string w;
    const uint32_t len = 1 + next() % 7;
    for (uint32_t k = 0; k < len; ++k) w += letters[next() % 8];
    pool.insert(w);
  }
  std::vector<std::u16string> words(pool.begin(), pool.end());
  // Each word in ours, theirs or both, added in a shuffled order.
  for (size_t k = words.size(); k > 1; --k) std::swap(words[k - 1], words[next() % k]);
  for (const std::u16string& w : words) {
    const uint32_t side = next() % 3;
    for (TCVWordList* l : {&ours, &theirs}) {
      if ((l == &ours && side == 1) || (l == &theirs && side == 0)) continue;
      TWordlist_entry_rec d;
      d.word = w;
      d.freq = 1 + static_cast<int32_t>(next() % 50);
      d.n_files = 1 + static_cast<int32_t>(next() % 3);
      sums[w].first += d.freq;
      sums[w].second += d.n_files;
      l->Add(TWordlistEntry::Create(l, d));
    }
  }
  ASSERT_TRUE(ours.MergeWith(&theirs));
  EXPECT_EQ(theirs.EntryCount(), 0);
  TCVWordList reference(&holder);
  for (const auto& [w, counts] : sums) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = counts.first;
    d.n_files = counts.second;
    reference.Add(TWordlistEntry::Create(&reference, d));
  }
  reference.DoAlphabeticalAscendingSort();
  ASSERT_EQ(ours.EntryCount(), reference.EntryCount());
  for (int32_t i = 0; i < ours.EntryCount(); ++i) {
    const TWordlist_entry_rec& g = ours.Row(i)->data;
    const TWordlist_entry_rec& e = reference.Row(i)->data;
    ASSERT_EQ(g.word, e.word) << "row " << i;
    ASSERT_EQ(g.freq, e.freq) << platform::ToUtf8(g.word);
    ASSERT_EQ(g.n_files, e.n_files) << platform::ToUtf8(g.word);
  }
  ASSERT_EQ(static_cast<int32_t>(ours.FrequencyOrder().size()), ours.EntryCount());
}

// A chain of merges leaves the frequency order to be made when first asked
// for. Whatever asks first (a save, the by-frequency view, a row added after
// the merge) finds the order a merge that made it at once would have left.
TEST_F(WordListTest, MergedListsFrequencyOrderIsAsIfMadeAtOnce) {
  using Rows = std::vector<std::pair<std::u16string, int32_t>>;
  const std::vector<Rows> parts = {{{u"pear", 3}, {u"apple", 9}, {u"fig", 1}},
                                   {{u"fig", 7}, {u"kiwi", 2}, {u"apple", 1}},
                                   {{u"date", 5}, {u"pear", 4}, {u"lime", 1}}};
  auto add = [](TCVWordList& l, const std::u16string& w, int32_t freq) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = freq;
    d.n_files = 1;
    l.Add(TWordlistEntry::Create(&l, d));
  };
  // The parts merged in a chain; `at_once`: the order made after each merge.
  auto chain = [&](TCVWordList& l, bool at_once) {
    for (const auto& [w, f] : parts[0]) add(l, w, f);
    for (size_t k = 1; k < parts.size(); ++k) {
      TCVWordList other(&holder);
      for (const auto& [w, f] : parts[k]) add(other, w, f);
      ASSERT_TRUE(l.MergeWith(&other));
      if (at_once) l.DoAnyFreqSorting();
    }
  };
  auto saved = [](TCVWordList& l) {
    platform::MemoryStream ms;
    EXPECT_TRUE(l.SaveToStream(ms).ok());
    return ms.TakeBytes();
  };
  auto by_frequency = [](TCVWordList& l) {
    l.SetGridKind(kWordlistFreqGridKind);
    std::vector<std::u16string> out;
    for (int32_t r = 0; r < l.EntryCount(); ++r) out.push_back(l.RowForView(r)->data.word);
    int32_t first = 0;
    out.push_back(l.EntryInOrder(true, first)->data.word);
    return out;
  };
  // The order as the list hands it out (made first when due).
  auto added_after = [&add](TCVWordList& l) {
    add(l, u"zest", 100);
    return l.FrequencyOrder();
  };
  struct Case {
    const char* name;
    std::function<void(TCVWordList&, TCVWordList&)> check;
  };
  const std::vector<Case> cases = {
      {"saved", [&](TCVWordList& a, TCVWordList& b) { EXPECT_EQ(saved(a), saved(b)); }},
      {"shown by frequency",
       [&](TCVWordList& a, TCVWordList& b) { EXPECT_EQ(by_frequency(a), by_frequency(b)); }},
      {"a row added after",
       [&](TCVWordList& a, TCVWordList& b) {
         const std::vector<int32_t> order = added_after(a);
         EXPECT_EQ(order, added_after(b));
         ASSERT_EQ(order.size(), 7u);
         EXPECT_EQ(a.Row(order.back())->data.word, u"zest") << "an added row comes last";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCVWordList later(&holder), at_once(&holder);
    chain(later, false);
    chain(at_once, true);
    ASSERT_EQ(at_once.fFreqNums.size(), 6u);
    ASSERT_EQ(at_once.Row(at_once.fFreqNums[0])->data.word, u"apple");
    c.check(later, at_once);
  }
}

// A list a merge left in word order is merged again without being compared,
// unless it changed since: a row added out of order, rows exchanged, a word
// edited, another sort. Each change leaves a word out of place; the next
// merge still gives one row per word, in word order.
TEST_F(WordListTest, AListChangedAfterAMergeIsOrderedBeforeTheNext) {
  auto add = [](TCVWordList& l, const std::u16string& w, int32_t freq) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = freq;
    d.n_files = 1;
    l.Add(TWordlistEntry::Create(&l, d));
  };
  struct Case {
    const char* name;
    std::function<void(TCVWordList&)> change;
  };
  const std::vector<Case> cases = {
      {"a row added", [&add](TCVWordList& l) { add(l, u"aardvark", 1); }},
      {"rows exchanged",
       [&add](TCVWordList& l) {
         add(l, u"zebra", 1);
         l.DoAlphabeticalAscendingSort();
         ASSERT_TRUE(l.Exchange(0, l.EntryCount() - 1));
       }},
      {"a word edited", [](TCVWordList& l) { l.Row(0)->SetAWordAsString(0, 1, u"zebra"); }},
      {"sorted on frequency",
       [](TCVWordList& l) {
         const int32_t last = l.EntryCount() - 1;
         l.Row(last)->SetAWordAsString(last, 2, u"0");
         ASSERT_TRUE(l.Set1Sort(0, 2, 0));
         l.DoASort(2, 0, last);
         ASSERT_EQ(l.Row(0)->data.word, u"mango");
       }},
  };
  // The word order known from a merge, or from a read (which sorts).
  for (const bool read_back : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (read_back ? ", list read back" : ", list merged"));
      TCVWordList l(&holder), first(&holder), second(&holder);
      add(l, u"apple", 1);
      add(l, u"mango", 1);
      add(first, u"kiwi", 1);
      ASSERT_TRUE(l.MergeWith(&first));
      if (read_back) {
        platform::MemoryStream ms;
        ASSERT_TRUE(l.SaveToStream(ms).ok());
        l.Clear();
        ms.Seek(0);
        ASSERT_TRUE(l.ReadFromStream(ms).ok());
        ASSERT_EQ(l.EntryCount(), 3);
      }
      c.change(l);
      add(second, u"zebra", 1);
      add(second, u"aardvark", 1);
      add(second, u"lime", 1);
      ASSERT_TRUE(l.MergeWith(&second));
      std::vector<std::pair<std::u16string, int32_t>> got;
      for (int32_t i = 0; i < l.EntryCount(); ++i) got.emplace_back(l.Row(i)->data.word, l.Row(i)->data.freq);
      std::vector<std::pair<std::u16string, int32_t>> want = got;
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want);
      EXPECT_EQ(std::adjacent_find(want.begin(), want.end(),
                                   [](const auto& x, const auto& y) { return x.first == y.first; }),
                want.end());
    }
}

// A chain of merges takes back the rows a merge let go of for the next rows
// made: each comes back as a new row would (no counts, words, affixes or
// marks of its last list), and a list read into such rows is the list saved.
TEST_F(WordListTest, RowsAMergeLetGoComeBackAsNewRows) {
  TCVWordList ours(&holder), theirs(&holder), saved(&holder);
  for (TCVWordList* l : {&ours, &theirs}) {
    for (const char16_t* w : {u"ANTIDISESTABLISHMENT", u"BE", u"CONSTANTINOPLE"}) {
      TWordlist_entry_rec d;
      d.word = w;
      d.freq = 7;
      d.n_files = 2;
      d.dispersion = 0.5f;
      d.prefix = u"<b>";
      d.suffix = u"</b>";
      auto row = TWordlistEntry::Create(l, d);
      row->SetDeleted(true);
      row->SetMatched(true);
      row->SetNotForSaving(l == &theirs);
      l->Add(std::move(row));
    }
  }
  for (const char16_t* w : {u"ABACUS", u"MISSISSIPPIAN", u"QUAY", u"ZEBRA"}) {
    TWordlist_entry_rec d;
    d.word = w;
    d.freq = 3;
    d.n_files = 1;
    saved.Add(TWordlistEntry::Create(&saved, d));
  }
  platform::MemoryStream ms;
  ASSERT_TRUE(saved.SaveToStream(ms).ok());
  ASSERT_TRUE(ours.MergeWith(&theirs));
  ASSERT_EQ(ours.EntryCount(), 3);
  EXPECT_EQ(ours.Row(0)->data.freq, 14);

  rt::TCVRowPtr made = TWordlistEntry::MakeRow(&saved, &holder);
  auto* row = dynamic_cast<TWordlistEntry*>(made.get());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->List(), &saved);
  EXPECT_EQ(row->Holder(), &holder);
  EXPECT_FALSE(row->GetDeleted() || row->GetMatched() || row->GetNotForSaving() || row->PrivateObjExists());
  EXPECT_TRUE(row->data.word.empty() && row->data.prefix.empty() && row->data.suffix.empty());
  EXPECT_EQ(row->data.freq, 0);
  EXPECT_EQ(row->data.n_files, 0);
  EXPECT_EQ(row->data.dispersion, 0.0f);
  made.reset();

  TCVWordList back(&holder);
  ms.Seek(0);
  ASSERT_TRUE(back.ReadFromStream(ms).ok());
  ASSERT_EQ(back.EntryCount(), 4);
  for (int32_t i = 0; i < back.EntryCount(); ++i) {
    const TWordlistEntry* r = back.Row(i);
    EXPECT_EQ(r->data.word, saved.Row(i)->data.word);
    EXPECT_EQ(r->data.freq, 3);
    EXPECT_TRUE(r->data.prefix.empty() && r->data.suffix.empty());
    EXPECT_FALSE(r->GetDeleted() || r->GetMatched() || r->GetNotForSaving());
  }
}

// A head word's forms count once in the order by frequency, the correct
// frequency and the lemma column: added to the head word's own frequency
// before a lemma list is applied, already in it after (the list is then
// marked lemmatised). BE holds one "be" and IS 2, ARE 1; CAT 5 goes first.
TEST_F(WordListTest, HeadWordsCountTheirFormsOnce) {
  for (const bool lemmatised : {false, true}) {
    SCOPED_TRACE(lemmatised ? "lemmatised" : "forms not yet counted");
    TCVWordList l(&holder);
    FillWithJoins(l, {{u"BE", lemmatised ? 4 : 1, 1, {{u"IS", 2, 1}, {u"ARE", 1, 1}}}, {u"CAT", 5, 1, {}}});
    l.StoredListInfo.Set(rt::slIsLemmatised, lemmatised);
    int32_t be = -1, cat = -1;
    for (int32_t i = 0; i < l.EntryCount(); ++i) {
      if (l.Row(i)->data.word == u"BE") be = i;
      if (l.Row(i)->data.word == u"CAT") cat = i;
    }
    ASSERT_GE(be, 0);
    ASSERT_GE(cat, 0);
    EXPECT_EQ(l.CorrectFreq(be, true), 4);
    EXPECT_EQ(l.NumericalData(7, be).shown, 4.0f);
    l.DoAnyFreqSorting();
    const auto at = [&](int32_t row) { return std::find(l.fFreqNums.begin(), l.fFreqNums.end(), row); };
    EXPECT_LT(at(cat), at(be));
  }
}

// The order by frequency against the plain rule: (total, row) pairs sorted
// ascending and reversed, a total being the row's frequency plus its forms'.
// Many equal totals; totals that do not fit 32 bits unsigned (a negative
// frequency, forms summing past 2^32), met first or late in the list; totals
// of up to 31 bits over more than 2^16 rows, some of them equal; rows put
// in an order their memory is not in (as a word list's rows are made in the
// order their words came and then put in word order).
TEST_F(WordListTest, FrequencyOrderMatchesPairSortOfTotals) {
  struct Case {
    const char* name;
    int32_t odd_at;  // row index of the unusual head; -1 none
    int32_t odd_freq;
    std::vector<Form> odd_forms;
    int32_t rows = 300;
    bool wide = false;      // totals of up to 31 bits, every fifth row alike
    bool shuffled = false;  // the rows moved to places drawn at random
  };
  const std::vector<Case> cases = {
      {"small totals", -1, 0, {}},
      {"negative frequency late", 250, -3, {}},
      {"negative frequency first", 0, -7, {}},
      {"forms past 2^32", 120, 2000000000, {{u"f1", 2000000000, 1}, {u"f2", 2000000000, 1}}},
      {"wide totals, many rows", -1, 0, {}, 70000, true},
      {"small totals, rows shuffled", -1, 0, {}, 70000, false, true},
      {"forms past 2^32, rows shuffled",
       120,
       2000000000,
       {{u"f1", 2000000000, 1}, {u"f2", 2000000000, 1}},
       3000,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCVWordList l(&holder);
    std::vector<Head> heads;
    uint32_t seed = 12345;
    for (int32_t i = 0; i < c.rows; ++i) {
      seed = seed * 1103515245u + 12345u;
      std::u16string w = u"w";
      for (int32_t k = i; k > 0; k /= 10) w += static_cast<char16_t>(u'0' + k % 10);
      const uint32_t freq = !c.wide ? (seed >> 16) % 7 : i % 5 == 0 ? 1000000u : seed >> 1;
      Head h{w, static_cast<int32_t>(freq), 1, {}};
      if (i == c.odd_at) {
        h.freq = c.odd_freq;
        h.forms = c.odd_forms;
      }
      heads.push_back(h);
    }
    FillWithJoins(l, heads);
    if (c.shuffled) {
      for (int32_t k = l.EntryCount(); k > 1; --k) {
        seed = seed * 1103515245u + 12345u;
        ASSERT_TRUE(l.Exchange(k - 1, static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(k))));
      }
    }
    std::vector<std::pair<int64_t, int32_t>> pairs;
    for (int32_t i = 0; i < l.EntryCount(); ++i) {
      int64_t total = l.Row(i)->data.freq;
      for (const rt::TCVBaseListObject* j : l.Row(i)->GetJoinListAndDetails())
        total += static_cast<const TWordlistEntry*>(j)->data.freq;
      pairs.emplace_back(total, i);
    }
    std::sort(pairs.begin(), pairs.end());
    std::reverse(pairs.begin(), pairs.end());
    std::vector<int32_t> expected;
    for (const auto& pr : pairs) expected.push_back(pr.second);
    l.DoAnyFreqSorting();
    EXPECT_EQ(l.fFreqNums, expected);
  }
}

}  // namespace
}  // namespace cv
