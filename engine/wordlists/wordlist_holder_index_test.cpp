// The word-list holder with an index: relationships files, saving an index
// run through the holder, and the notes and headings of index work.
#include "engine/wordlists/wordlist_holder_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/results_file_parts.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace cv {
namespace {

const bool kRegistered = cv_test::RegisterSettingsBlock();

std::string ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes)) << path;
  return std::string(bytes.begin(), bytes.end());
}

// A holder of relationships with an index handler over `base` (not opened:
// the relationships need only its name and settings).
std::unique_ptr<T_WholeWordlistHolder> HolderWithIndex(const std::string& base, bool unicode) {
  auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, nullptr, nullptr);
  h->fIndexHandler = std::make_unique<TIndexHandler>(h.get(), h->IndexWordList(), h->WordlistStats(),
                                                     platform::FromUtf8(base + ".tokens"), kIndexReadOnly);
  h->IndexWordList()->SetTextFormat(unicode ? rt::kTextFormatUnicode : 1);
  return h;
}

struct RelRow {
  std::u16string w1, w2;
  int32_t texts, f1, f2, joint, distance;
  float measure;
  uint32_t t1, t2;
};

void AddRows(TRelationshipsList& l, const std::vector<RelRow>& rows) {
  for (const RelRow& r : rows) {
    auto e = std::make_unique<TRelationshipEntry>(&l, l.Patrao);
    e->data.n_texts = r.texts;
    e->data.freq1 = r.f1;
    e->data.freq2 = r.f2;
    e->data.joint_freq = r.joint;
    e->data.distance = r.distance;
    for (int32_t m = 0; m < kRelationshipMeasures; ++m) e->data.measures[m] = r.measure * (m + 1) / 3.0f;
    e->data.type1 = r.t1;
    e->data.type2 = r.t2;
    e->word1 = r.w1;
    e->word2 = r.w2;
    l.Add(std::move(e));
  }
}

// Same rows (in any order): the stored 84 bytes of figures bit for bit and
// both words.
void ExpectSameRows(const TRelationshipsList& a, const TRelationshipsList& b) {
  ASSERT_EQ(a.EntryCount(), b.EntryCount());
  for (int32_t i = 0; i < a.EntryCount(); ++i) {
    const TRelationshipEntry* x = a.Row(i);
    const TRelationshipEntry* y = nullptr;
    for (int32_t j = 0; j < b.EntryCount() && !y; ++j)
      if (b.Row(j)->word1 == x->word1 && b.Row(j)->word2 == x->word2) y = b.Row(j);
    ASSERT_NE(y, nullptr) << platform::ToUtf8(x->word1);
    EXPECT_EQ(std::memcmp(&x->data, &y->data, kRelationshipRowStreamHead), 0) << platform::ToUtf8(x->word1);
  }
}

bool ReadFromBytes(T_WholeWordlistHolder& h, const std::string& bytes) {
  platform::MemoryStream m(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  rt::TCheckSignature header;
  if (!ReadHeader(m, header)) return false;
  h.ResultsFile().fCheck = header;
  return h.ReadWholeFromStream(m).ok();
}

const std::vector<RelRow> kRows = {
    {u"LORD", u"GOD", 3, 40, 25, 12, 1, 7.25f, 4, 9},
    {u"CAF\u00c9", u"NOIR", 1, 2, 2, 2, 2, 1.5f, 17, 18},
    {u"SON", u"OF", 2, 30, 90, 20, 1, 0.125f, 5, 2},
};

// A relationships file: saved with the index's name as its parent and in
// the relationships stream, read back exactly by a holder with an index,
// refused by a holder without one; every cut is a clean false.
TEST(WordlistHolderIndexTest, RelationshipsFileRoundTrip) {
  cv_test::TempFolder dir("wlh_rel");
  for (const bool unicode : {false, true}) {
    SCOPED_TRACE(unicode ? "UTF-16 words" : "8-bit words");
    auto a = HolderWithIndex(dir.File("corpus"), unicode);
    a->ResultsFile().MainFile.list_type = kRelationshipsListType;
    AddRows(*a->fIndexHandler->RelationshipsList(), kRows);
    a->Notes().Add(u"relations of the corpus");
    const int16_t chunk = 777;
    std::memcpy(&a->WordlistSettings, &chunk, 2);
    const std::string path = dir.File(unicode ? "rel_u.lst" : "rel_a.lst");
    ASSERT_TRUE(a->SaveToFile(platform::FromUtf8(path), 0, 0, 96).ok());

    const std::string bytes = ReadAll(path);
    int32_t signature = 0;
    std::memcpy(&signature, bytes.data(), 4);
    EXPECT_EQ(signature, rt::CurrentSignature(0));
    // The relationships stream: its magic number, then the index's name.
    const std::string magic("\xDC\xFE\xCD\xAB", 4);
    const size_t at = bytes.find(magic);
    ASSERT_NE(at, std::string::npos);
    const std::u16string index_name = a->fIndexHandler->FileNameOfIndex();
    int32_t name_length = 0;
    std::memcpy(&name_length, bytes.data() + at + 4, 4);
    ASSERT_EQ(name_length, static_cast<int32_t>(index_name.size()));
    std::u16string stored(index_name.size(), u'\0');
    std::memcpy(stored.data(), bytes.data() + at + 8, 2 * index_name.size());
    EXPECT_EQ(stored, index_name);

    auto b = HolderWithIndex(dir.File("corpus"), unicode);
    ASSERT_TRUE(b->ReadWholeFromFile(platform::FromUtf8(path), 0).read_ok);
    EXPECT_EQ(b->ResultsFile().MainFile.list_type, kRelationshipsListType);
    EXPECT_EQ(b->ResultsFile().ParentFilename(), index_name);
    EXPECT_EQ(b->ResultsFile().MainListCount(), 3);
    TRelationshipsList& back = *b->fIndexHandler->RelationshipsList();
    ExpectSameRows(*a->fIndexHandler->RelationshipsList(), back);
    EXPECT_EQ(back.fSourceIndexFilename, index_name);
    EXPECT_EQ(back.TheIndexHandler, b->fIndexHandler.get());
    EXPECT_EQ(back.Patrao, b.get());
    EXPECT_EQ(b->Notes().lines.lines, a->Notes().lines.lines);
    EXPECT_EQ(std::memcmp(&b->WordlistSettings, &a->WordlistSettings, sizeof a->WordlistSettings), 0);
    EXPECT_EQ(b->GetModifiedLists() & (TListTypeSet{1} << kRelationshipsListType), 0u);

    // Without an index the file is refused and the holder stays as it was.
    auto c = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, nullptr, nullptr);
    c->Notes().Add(u"mine");
    EXPECT_FALSE(c->ReadWholeFromFile(platform::FromUtf8(path), 0).read_ok);
    EXPECT_EQ(c->ResultsFile().MainFile.list_type, kWordListType);
    EXPECT_EQ(c->Notes().lines.lines, std::vector<std::u16string>{u"mine"});

    // Every cut: false, and the holder keeps what it read before.
    for (size_t cut = sizeof(rt::TCheckSignature); cut < bytes.size(); ++cut) {
      ASSERT_FALSE(ReadFromBytes(*b, bytes.substr(0, cut))) << cut;
      ASSERT_EQ(b->ResultsFile().MainFile.list_type, kRelationshipsListType) << cut;
      ASSERT_EQ(b->fIndexHandler->RelationshipsList()->EntryCount(), 3) << cut;
      ASSERT_EQ(b->Notes().lines.lines, a->Notes().lines.lines) << cut;
    }
    ExpectSameRows(*a->fIndexHandler->RelationshipsList(), *b->fIndexHandler->RelationshipsList());
  }
}

// The relationships list belongs to the index handler: it counts among the
// holder's modified lists, merges with another holder's, follows the index
// word list it is the younger sister of, and is left out without an index.
TEST(WordlistHolderIndexTest, RelationshipsListOfTheIndexHandler) {
  cv_test::TempFolder dir("wlh_rel2");
  auto a = HolderWithIndex(dir.File("corpus"), true);
  a->ResultsFile().MainFile.list_type = kRelationshipsListType;
  TRelationshipsList& rel = *a->fIndexHandler->RelationshipsList();
  AddRows(rel, {kRows[0], kRows[1]});
  const TListTypeSet bit = TListTypeSet{1} << kRelationshipsListType;
  rel.ListModifications = rt::ModBit(rt::lmMerged);
  EXPECT_NE(a->GetModifiedLists() & bit, 0u);
  rel.ListModifications = 0;
  EXPECT_EQ(a->GetModifiedLists() & bit, 0u);

  // Merging relationships needs an index on both sides.
  auto b = HolderWithIndex(dir.File("corpus"), true);
  b->ResultsFile().MainFile.list_type = kRelationshipsListType;
  AddRows(*b->fIndexHandler->RelationshipsList(), {kRows[2]});
  auto none = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, nullptr, nullptr);
  none->ResultsFile().MainFile.list_type = kRelationshipsListType;
  EXPECT_FALSE(a->MergeWith(none.get(), u"none.lst"));
  EXPECT_FALSE(none->MergeWith(a.get(), u"a.lst"));
  ASSERT_TRUE(a->MergeWith(b.get(), u"b.lst"));
  b.reset();
  ASSERT_EQ(rel.EntryCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(rel.Row(i)->List(), &rel);
  EXPECT_EQ(rel.Row(2)->word1, u"SON");
  EXPECT_NE(a->GetModifiedLists() & bit, 0u);

  // A new index word list: the index and its relationships follow it.
  auto words = std::make_unique<TCVWordList>(a.get(), &rt::MakeRowOf<TWordlistEntry>,
                                             rt::TListSignature{rt::CurrentSignature(0)},
                                             rt::TListKind{kIndexWordListType});
  words->SetTextFormat(rt::kTextFormatUnicode);
  TCVWordList* fresh = words.get();
  std::unique_ptr<TCVWordList> old = a->Exchange(kIndexWordListType, std::move(words));
  old.reset();
  EXPECT_EQ(a->fIndexHandler->fMaeList, fresh);
  EXPECT_EQ(rel.fElderSister, fresh);
  platform::MemoryStream saved;
  EXPECT_TRUE(a->SaveToStream(saved).ok());

  // Without an index handler only the common part is written.
  platform::MemoryStream common;
  EXPECT_TRUE(none->SaveToStream(common).ok());
  const std::string magic("\xDC\xFE\xCD\xAB", 4);
  EXPECT_EQ(std::string(common.bytes().begin(), common.bytes().end()).find(magic), std::string::npos);
  EXPECT_NE(std::string(saved.bytes().begin(), saved.bytes().end()).find(magic), std::string::npos);
}

// ---------------------------------------------------------------------------
// An index run saved through the holder.
class IndexRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::set_global_panic_state(0);
    tags_ = std::make_shared<TTextTagHandler>(0x0409, 1252);
    tags_->LoadCurrentTextMarkers();
    // Seven types: THE CAT SAW DOG RAN, then ONE AND.
    texts_ = {dir_.Write("one.txt", "The cat saw the dog. The dog ran.\r\n"),
              dir_.Write("two.txt", "One dog and one cat.\r\n")};
    base_ = dir_.File("animals");
  }
  void TearDown() override { rt::set_global_panic_state(0); }

  std::unique_ptr<T_WholeWordlistHolder> RunIndex() {
    auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags_, nullptr);
    h->IsAPIRun = true;
    h->fIndexHandler = std::make_unique<TIndexHandler>(h.get(), h->IndexWordList(), h->WordlistStats(),
                                                       platform::FromUtf8(base_ + ".tokens"), kIndexCreate);
    EXPECT_TRUE(h->fIndexHandler->LoadedTheFiles().Or(false));
    TCVFileDetails files(false, 0);
    for (const std::string& t : texts_) EXPECT_TRUE(files.ToolAddAFile(platform::FromUtf8(t)));
    int32_t converted = 0;
    EXPECT_TRUE(h->MakeWordlist(files, bmNone, kIndexWordListType, converted).ok());
    return h;
  }
  // The index on disk, opened read-only on its own.
  struct Reopened {
    TCVWordList list{nullptr};
    std::unique_ptr<TIndexHandler> index;
  };
  std::unique_ptr<Reopened> Reopen() {
    auto r = std::make_unique<Reopened>();
    r->index = std::make_unique<TIndexHandler>(nullptr, &r->list, nullptr,
                                               platform::FromUtf8(base_ + ".tokens"), kIndexReadOnly);
    EXPECT_TRUE(r->index->LoadedTheFiles().Or(false));
    return r;
  }

  cv_test::TempFolder dir_{"wlh_index"};
  std::shared_ptr<TTextTagHandler> tags_;
  std::vector<std::string> texts_;
  std::string base_;
};

TEST_F(IndexRunTest, SavingAnIndexRunWritesTheIndexFiles) {
  auto h = RunIndex();
  ASSERT_EQ(h->ResultsFile().MainFile.list_type, kIndexWordListType);
  ASSERT_EQ(h->fIndexHandler->overall_index_types, 7);
  // The index's words show the headings of its type file.
  h->ResetGridHeadings();
  const rt::TGridHeaderList& file_headings = h->fIndexHandler->TypeFileStream()->fGridHeadings;
  ASSERT_GT(file_headings.Count(), 1);
  ASSERT_EQ(h->IndexWordList()->GridHeadings().Count(), file_headings.Count());
  for (int32_t c = 0; c < file_headings.Count(); ++c)
    EXPECT_EQ(h->IndexWordList()->GridHeadings().GetDatum(c).caption, file_headings.GetDatum(c).caption) << c;

  h->Notes().Add(u"an index of two texts");
  const std::vector<std::u16string> notes = h->Notes().lines.lines;
  h->IndexWordList()->ListModifications = rt::ModBit(3);
  ASSERT_TRUE(h->SaveToFile(platform::FromUtf8(base_ + ".tokens"), 0, 0, 96).ok());
  EXPECT_EQ(h->IndexWordList()->ListModifications, 0);
  EXPECT_FALSE(platform::FileExists(base_ + ".lst"));
  {
    auto r = Reopen();
    EXPECT_EQ(r->index->overall_index_types, 7);
    EXPECT_EQ(r->index->TotalTokensInIndex, 13);
    EXPECT_EQ(r->index->TypeFileStream()->fNotes.lines, notes);
    EXPECT_EQ(r->index->TypeFileStream()->fGridHeadings.Count(), file_headings.Count());
  }
  // Saving again keeps every type, with the notes as they are now.
  h->Notes().Add(u"saved twice");
  ASSERT_TRUE(h->SaveToFile(platform::FromUtf8(base_), 0, 0, 96).ok());
  {
    auto r = Reopen();
    EXPECT_EQ(r->index->overall_index_types, 7);
    EXPECT_EQ(r->index->TotalTokensInIndex, 13);
    EXPECT_EQ(r->index->TypeFileStream()->fNotes.lines.back(), u"saved twice");
  }
  // The open index cannot be saved under another name.
  EXPECT_FALSE(h->SaveToFile(platform::FromUtf8(dir_.File("elsewhere.tokens")), 0, 0, 96).ok());
  EXPECT_FALSE(platform::FileExists(dir_.File("elsewhere.stats")));
  EXPECT_EQ(h->fIndexHandler->FileNameOfIndex(), platform::FromUtf8(base_));
  // With an index, list types other than word lists, relationships and the
  // index itself are not saved.
  h->ResultsFile().MainFile.list_type = kConsistencyListType;
  EXPECT_FALSE(h->SaveToFile(platform::FromUtf8(dir_.File("consistency.lst")), 0, 0, 96).ok());
}

// Opening a saved index takes the notes and the grid headings it was saved
// with; clusters computed from it note the computation and the index's
// cluster settings.
TEST_F(IndexRunTest, OpeningAnIndexTakesItsNotesAndHeadings) {
  std::vector<std::u16string> notes;
  {
    auto h = RunIndex();
    // Headings of the index's own (as a host may have renamed a column).
    rt::TGridHeaderList& headings = h->fIndexHandler->TypeFileStream()->fGridHeadings;
    ASSERT_GT(headings.Count(), 1);
    rt::TGridHeading g = headings.GetDatum(1);
    g.caption = u"Wort im Index";
    ASSERT_TRUE(headings.PutDatum(g));
    h->ResetGridHeadings();
    ASSERT_EQ(h->IndexWordList()->GridHeadings().GetDatum(1).caption, u"Wort im Index");
    h->Notes().Add(u"an index of two texts");
    notes = h->Notes().lines.lines;
    ASSERT_TRUE(h->SaveToFile(platform::FromUtf8(base_ + ".tokens"), 0, 0, 96).ok());
  }
  auto h = std::make_unique<T_WholeWordlistHolder>(nullptr, nullptr, tags_, nullptr);
  h->Notes().Add(u"before");
  ASSERT_TRUE(OpenAnIndexAndLoadWords(*h, platform::FromUtf8(base_ + ".tokens")).read_ok);
  EXPECT_EQ(h->Notes().lines.lines, notes);
  EXPECT_EQ(h->IndexWordList()->GridHeadings().GetDatum(1).caption, u"Wort im Index");
  EXPECT_EQ(h->IndexWordList()->EntryCount(), 7);

  // Two-word clusters of every word seen once or more.
  keelbox::TWordlist_index_settings_rec store{};
  GetWordlistIndexSettings(&store);
  const keelbox::TWordlist_index_settings_rec store_before = store;
  auto put32 = [&store](size_t at, int32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&store) + at, &v, 4);
  };
  put32(3244, 2);
  put32(3260, 2);
  put32(3276, 1);
  const float percent = 100.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(&store) + 3252, &percent, 4);
  SetWordlistIndexSettings(&store);
  h->TakeSettings(THolderRunSettings::FromStore(rt::current_tool_var()));
  h->Notes().Clear();
  const bool clustered = ComputeClusters(*h);
  SetWordlistIndexSettings(&store_before);
  ASSERT_TRUE(clustered);
  std::vector<std::u16string> want = {u"\tcomputed:", u"\tprocedure = clusters"};
  for (const std::u16string& l : h->fIndexHandler->DetailsOfCurrentSettings(true)) want.push_back(u"  " + l);
  EXPECT_EQ(h->Notes().lines.lines, want);
}

// The index words of a holder without an index take the standard headings.
TEST_F(IndexRunTest, IndexHeadingsWithoutAnIndex) {
  T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
  h.ResultsFile().MainFile.list_type = kIndexWordListType;
  h.IndexWordList()->ClearGridHeadings();
  h.ResetGridHeadings();
  keelbox::TTimelineSettings timeline{};
  GetTimeLineSettings(&timeline);
  const rt::TGridHeaderList standard =
      TCVWordList::StandardColumns().Headings(kIndexWordListType, timeline.byte1);
  ASSERT_GT(standard.Count(), 1);
  ASSERT_EQ(h.IndexWordList()->GridHeadings().Count(), standard.Count());
  for (int32_t c = 0; c < standard.Count(); ++c)
    EXPECT_EQ(h.IndexWordList()->GridHeadings().GetDatum(c).caption, standard.GetDatum(c).caption);
}

// The settings notes of an index and of a cluster computation, with the
// figures put at their places in the index settings by the test.
TEST_F(IndexRunTest, NotesOfAnIndexAndOfClusters) {
  auto h = RunIndex();
  keelbox::TWordlist_index_settings_rec& s = h->fIndexHandler->IndexSettings;
  auto put32 = [&s](size_t at, int32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&s) + at, &v, 4); };
  auto put8 = [&s](size_t at, uint8_t v) { reinterpret_cast<uint8_t*>(&s)[at] = v; };
  put32(3292, 3);   // least frequency shown
  put32(3244, 2);   // smallest cluster
  put32(3260, 5);   // largest cluster
  put32(3264, 30);  // seconds per word
  put32(3276, 4);   // least cluster frequency
  const float percent = 1.5f;
  std::memcpy(reinterpret_cast<uint8_t*>(&s) + 3252, &percent, 4);
  put8(3272, 1);  // stop list used
  put8(3273, 0);  // stop-list clusters kept
  put8(3035, 1);  // numbers left out
  put8(3269, 1);  // dispersion
  put8(3268, 0);  // phrase frames kept
  put8(3033, 2);  // stop at sentence ends

  h->Notes().lines.lines.clear();
  h->AddSettingsNotes();
  std::vector<std::u16string> want = {u"  Minimum index frequency: 3"};
  for (const std::u16string& l : h->fIndexHandler->RelationshipsList()->DetailsOfCurrentSettings())
    want.push_back(u"  " + l);
  const std::vector<std::u16string>& got = h->Notes().lines.lines;
  ASSERT_GE(got.size(), want.size());
  EXPECT_EQ(std::vector<std::u16string>(got.end() - static_cast<long>(want.size()), got.end()), want);

  // Clusters: the sizes come from the store's index settings.
  keelbox::TWordlist_index_settings_rec store{};
  GetWordlistIndexSettings(&store);
  const keelbox::TWordlist_index_settings_rec store_before = store;
  std::memcpy(reinterpret_cast<uint8_t*>(&store) + 3244, reinterpret_cast<uint8_t*>(&s) + 3244, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&store) + 3260, reinterpret_cast<uint8_t*>(&s) + 3260, 4);
  SetWordlistIndexSettings(&store);
  h->TakeSettings(THolderRunSettings::FromStore(rt::current_tool_var()));
  h->ResultsFile().MainFile.list_type = kWordListType;
  h->MainWordlist()->Clear();
  h->adding_cluster_wordlist_notes = true;
  h->Notes().lines.lines.clear();
  h->AddSettingsNotes();
  SetWordlistIndexSettings(&store_before);
  const std::vector<std::u16string> cluster_notes = {u"\tcomputed:",
                                                     u"\t2 to 5 word clusters",
                                                     u"  Minimum index frequency: 3",
                                                     u"  Stop list included: yes",
                                                     u"  no: Exclude clusters containing stop-list words?",
                                                     u"  Numbers included: no",
                                                     u"  Dispersion included: yes",
                                                     u"  Phrase frames included: yes",
                                                     u"  Maximum seconds per word: 30",
                                                     u"  Minimum cluster size: 2",
                                                     u"  Maximum cluster size: 5",
                                                     u"  Maximum working percent: 1.50",
                                                     u"  Minimum frequency: 4",
                                                     u"  Stop at: sentence"};
  const std::vector<std::u16string>& all = h->Notes().lines.lines;
  ASSERT_GE(all.size(), cluster_notes.size());
  EXPECT_EQ(std::vector<std::u16string>(all.end() - static_cast<long>(cluster_notes.size()), all.end()),
            cluster_notes);
}

}  // namespace
}  // namespace cv
