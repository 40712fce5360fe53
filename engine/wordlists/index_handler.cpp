/*
 * Builds, opens, extends and saves a word index made of a type file, a token file, a statistics
 * file and a markup-sections file that share one base name. Words pass through HandleAWord, which
 * finds each spelling's type through an open-addressing hash in front of the token tree (seeded
 * with placeholder words), updates its counts and chains, and appends one token record. Save then
 * moves the token tree's real types into the type tree, writes both files, and from then on treats
 * the index as read-only. LoadedTheFiles must run before any word is handled, and TakeTypes leaves
 * the handler unusable.
 */
#include "engine/wordlists/index_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "engine/cvm/stats_unit.h"
#include "engine/cvm/work_derived.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/wordlists/index_clusters.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

namespace is = index_settings;
// Used as the "no limit" value and as the ceiling on token counts.
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
// Negative so that a seed counts as not yet met: HandleAWord and Save both test freq <= 0.
constexpr int32_t kSeedFreq = -10;

// Saturates rather than wraps, e.g. 3,000,000,000 becomes 2147483647.
int32_t Clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), kMaxInt));
}

// Mixes a text into a hash four units at a time.
uint64_t HashOf(std::u16string_view s) {
  // Each memcpy takes eight bytes, which is four UTF-16 units; the tail of up to three units is
  // packed 16 bits apart, so "abcde" hashes one block of four and then 'e' alone.
  const char16_t* p = s.data();
  size_t n = s.size();
  uint64_t h = (1469598103934665603ull ^ n) * 0x9E3779B97F4A7C15ull;
  for (; n >= 4; n -= 4, p += 4) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (16 * i);
  h = (h ^ v) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

// Whether the file begins with the head of an index of any tool.
bool IsIndexFileOfAnyTool(const std::u16string& name, uint8_t list_type) {
  // The match is judged on the list type the file check leaves in the record, so an index of
  // another list type is not taken.
  TCV_MainFile_rec r;
  r.fname = name;
  return IsACorvantis32BitFile(r) && r.list_type == list_type;
}

}  // namespace

// ---------------------------------------------------------------------------
int TTokenIndexTree::CompareItems(const TIndexTypeRec& a, const TIndexTypeRec& b) const {
  // Spellings are ordered by the collation of the index's language, so the tree can match a
  // spelling the hash does not hold byte for byte.
  return platform::CompareText(a.w, b.w, fLCID, false);
}

void TTokenIndexTree::Seed_Tree(uint32_t TheLCID) {
  // Seeds go in before any real word and stay unmet until HandleAWord meets them; Save drops those
  // never met and counts them in DudSeeds.
  for (int i = 0; i < kSeedCount; ++i) {
    TIndexTypeRec r = TIndexTypeRec::Blank();
    r.rec.freq = kSeedFreq;
    r.w = GetASeedW(i, TheLCID);
    Add_One(std::move(r));
  }
}

void TTokenIndexTree::Do_Found_Match(TIndexTypeRec& in_tree, const TIndexTypeRec& offered) {
  // The tree's copy is replaced only while file data is being read; otherwise the first item under
  // a spelling is kept.
  if (fFileReadData) in_tree = offered;
}

// ---------------------------------------------------------------------------
TIndexHandler::TIndexHandler(TCorvantisholder* aPai, TCVEldestSister* AMaelist, TCVStatsList* AStats,
                             const std::u16string& aFilename, TIndexFileOpeningMode AnIndexMode)
    : fIndexMode(AnIndexMode), fMaeList(AMaelist), fMae(aPai), fStats(AStats) {
  // With no holder, the run settings are taken from the store of the current tool, and Taken()
  // then reads from them.
  if (!fMae) taken_ = THolderRunSettings::FromStore(rt::current_tool_var());
  SetFileNameOfIndex(aFilename);
  // Settings are fixed before the trees are built, because the trees take their language and
  // stop-list flag from them.
  IndexSettings = IndexSettingsInUse(Taken());
  rt::ClearStopStateAtRunStart();
  SetIndexSetting<int32_t>(IndexSettings, is::kRunWordsAtTextStart, 0);
  // SetIndexHandlerUnicode marks the Unicode flag as set; the next line clears that mark again, so
  // the width starts narrow yet counts as not chosen.
  SetIndexHandlerUnicode(false);
  SetIndexSetting<uint8_t>(IndexSettings, is::kUnicodeSet, 0);
  const uint32_t lcid = LanguageLCID();
  const bool stoplist = GetIndexSetting<uint8_t>(IndexSettings, is::kStopListInUse) != 0;
  TypeIndexTree = std::make_unique<TTypeIndexTree>(this, lcid, stoplist);
  TokenIndexTree = std::make_unique<TTokenIndexTree>(this, lcid, stoplist);
  // The slot count must stay a power of two, because every probe masks with size - 1.
  hash_slots_.assign(1024, HashSlot{});
  fRelationshipsList =
      std::make_unique<TRelationshipsList>(aPai, AMaelist, this, fFilename, RelationSettingsOfIndex(*this),
                                           rt::CurrentSignature(rt::current_tool_var()));
  // An empty name leaves the handler unusable, and every later step checks fOk.
  fOk = !fFilename.empty();
}

void TIndexHandler::SetRelationshipsList(std::unique_ptr<TRelationshipsList> list) {
  // A null list is ignored and the current one kept.
  if (!list) return;
  // The list is given a pointer back to this handler before it is owned here.
  list->TheIndexHandler = this;
  fRelationshipsList = std::move(list);
}

TIndexHandler::~TIndexHandler() = default;

void TIndexHandler::SetFileNameOfIndex(const std::u16string& name) {
  const TIndexFileNames n = TIndexFileNames::Of(name);
  auto lower = [](std::u16string s) {
    for (char16_t& c : s) c = platform::ToLowerChar(c);
    return s;
  };
  // Compared case-blind, so renaming "Corpus" to "corpus" does not count as a change.
  fFilename_changed = fFilename.empty() || lower(fFilename) != lower(n.base);
  fFilename = n.base;
  fGivenFilename = name;
  MarkupSectionsFilename = n.markup;
  StatsFilename = n.stats;
  TokenOrderFilename = n.tokens;
  TypeOrderFilename = n.types;
}

uint32_t TIndexHandler::LanguageLCID() const {
  if (fMae) return fMae->TextSettingsLCID();
  keelbox::TTextsett_rec32 ts{};
  GetTextSettings(&ts);
  return ts.lang.LanguageId();
}

uint32_t TIndexHandler::WordCodePage() const {
  // A language with no ANSI code page (0) falls back to the system's.
  const uint32_t cp = platform::AnsiCodePageOfLCID(LanguageLCID());
  return cp ? cp : rt::SystemCodePage();
}

bool TIndexHandler::WordsUnicode() const {
  if (fMaeList) return fMaeList->IsTextFormatUnicode();
  return GetIndexSetting<uint8_t>(IndexSettings, is::kWordsUnicode) != 0;
}

void TIndexHandler::SetIndexHandlerUnicode(bool Value) {
  SetIndexSetting<uint8_t>(IndexSettings, is::kUnicodeSet, 1);
  if (fMaeList) fMaeList->SetUnicode(Value);
  SetIndexSetting<uint8_t>(IndexSettings, is::kWordsUnicode, Value ? 1 : 0);
}

void TIndexHandler::ConvertTokenTreeToUnicode() {
  // Words are held as UTF-16 in memory whatever their width on disk, so
  // converting only changes the width the files will carry.
  if (converted_ || GetIndexSetting<uint8_t>(IndexSettings, is::kWordsUnicode) != 0) return;
  // The code page is recorded before the switch so the words already read can still be read at
  // their old width.
  TokenIndexTree->temp_codepage = WordCodePage();
  converted_ = true;
  SetIndexHandlerUnicode(true);
}

bool TIndexHandler::ReadyToStartComputing() {
  // Per-run counters start at zero; the result is only whether construction and opening have
  // succeeded so far.
  this_files_index_entries = 0;
  DudSeeds = 0;
  fHapaxes = 0;
  return fOk;
}

void TIndexHandler::SetRunningWordsAtFileStart(int64_t n) {
  rt::MyYieldProcess();
  this_files_index_entries = 0;
  // Running words go on from the old index when adding: with a base of 1000 and n = 50 the text
  // starts at 1050, and a new STTR block starts there too.
  run_words_atFileStart = run_word_base_ + n;
  sttr_block_start_ = run_words_atFileStart;
  // The setting holds 32 bits, so the value is clamped.
  SetIndexSetting<int32_t>(IndexSettings, is::kRunWordsAtTextStart, Clamp32(run_words_atFileStart));
}

void TIndexHandler::STTRBlockStartsAt(int64_t running_words) {
  sttr_block_start_ = run_word_base_ + running_words;
}

// ---- opening ----
rt::TDone TIndexHandler::LoadedTheFiles() {
  if (!fOk) return false;
  // A name that is not an index's is refused before its lock file is made
  // beside it. Its token file is whole at every moment, a move under way
  // included, so it tells without the lock.
  if (fIndexMode != kIndexCreate && !rt::ReadGuarded("TIndexHandler::LoadedTheFiles", [&] {
        return IsIndexFileOfAnyTool(TokenOrderFilename, kIndexWordListType);
      })) {
    return rt::TRefusal("index file", fGivenFilename, "not an index");
  }
  // An index a killed run left half moved in is put whole first, as the
  // next run of the index would; no run moves the files while they are
  // opened.
  TFileSetMove hold;
  // The hold object lives until this method returns, so the files stay held for the whole of
  // opening.
  if (fIndexMode != kIndexCreate) {
    const rt::TDone held = HeldForReadingIndex(TokenOrderFilename, hold, fGivenFilename);
    if (held.Refused() || !held.Value()) return held;
  }
  // The type and token files stand or fall together; stats are optional.
  bool types_present = false, tokens_present = false, stats_present = false;
  const bool looked = rt::ReadGuarded("TIndexHandler::LoadedTheFiles", [&]() -> bool {
    types_present = IsIndexFileOfAnyTool(TypeOrderFilename, kIndexWordListType);
    tokens_present = IsIndexFileOfAnyTool(TokenOrderFilename, kIndexWordListType);
    stats_present = IsIndexFileOfAnyTool(StatsFilename, kStatsListType);
    return true;
  });
  if (!looked) return false;
  // Only one of the pair found refuses the index and names the missing one, e.g. types present but
  // no token file names the token file.
  if (types_present != tokens_present) {
    return rt::TRefusal("index file", types_present ? TokenOrderFilename : TypeOrderFilename,
                        "not found or faulty");
  }
  // Every mode starts from an empty hash and a freshly seeded token tree, before an old index is
  // read into it.
  TokenIndexTree->Clear();
  HashClear();
  TokenIndexTree->Seed_Tree(LanguageLCID());
  if (fIndexMode == kIndexCreate) {
    // A new index replaces whatever stood under its name.
    if (stats_present) platform::DeleteFile(platform::ToUtf8(StatsFilename));
    return CreateNew();
  }
  // An existing type file is opened whatever the mode; with none, only add-to mode falls back to
  // making a new index, and read-only mode is refused.
  if (types_present) {
    if (OpenExisting(tokens_present, stats_present)) return true;
    return rt::TRefusal("index file", fGivenFilename, "not read as an index");
  }
  if (fIndexMode == kIndexAddTo) return CreateNew();
  return rt::TRefusal("index file", fGivenFilename, "no such index");
}

bool TIndexHandler::CreateNew() {
  // A new index numbers texts and running words from zero.
  run_word_base_ = 0;
  text_number_base_ = 0;
  fTypeFileStream = std::make_unique<TTypeFileStream>(fMaeList, TypeOrderFilename, kFileModeCreate);
  fTokenFileStream = std::make_unique<TTokenFileStream>(fMaeList, TokenOrderFilename, kFileModeCreate);
  TypeIndexTree->TypeStream = fTypeFileStream.get();
  TokenIndexTree->fTotal_tokens = 0;
  overall_index_types = 0;
  TotalTokensInIndex = 0;
  // The token file's entry count is written at once; failure of that write or of either open
  // leaves the handler unusable.
  fOk = fTypeFileStream->IsOpen() && fTokenFileStream->IsOpen() && fTokenFileStream->WriteNEntries(0);
  return fOk;
}

bool TIndexHandler::OpenExisting(bool, bool) {
  const bool adding = fIndexMode == kIndexAddTo;
  opened_existing_ = true;
  fTypeFileStream =
      std::make_unique<TTypeFileStream>(fMaeList, TypeOrderFilename, IndexOpenModeToFileMode(fIndexMode));
  fTokenFileStream = std::make_unique<TTokenFileStream>(fMaeList, TokenOrderFilename,
                                                        adding ? kFileModeReadWrite : kFileModeRead);
  auto fail = [this](const std::u16string& name) {
    rt::AddToLogFile(u"index: failed to read " + name);
    fOk = false;
    return false;
  };
  if (!fTypeFileStream->IsOpen()) return fail(TypeOrderFilename);
  if (!fTokenFileStream->IsOpen()) return fail(TokenOrderFilename);
  // An index of another tool or one whose records are not all there is refused.
  const int32_t n = fTokenFileStream->ReadNEntries();
  if (n < 0) return fail(TokenOrderFilename);
  keelbox::TWordlist_index_settings_rec stored{};
  if (!fTokenFileStream->ReadIndexSettings(stored)) return fail(TokenOrderFilename);
  IndexSettings = stored;
  // A stored zero means unset, so the defaults 5 and 1.5 are put in.
  if (GetIndexSetting<int32_t>(IndexSettings, is::kSpan) == 0)
    SetIndexSetting<int32_t>(IndexSettings, is::kSpan, 5);
  if (GetIndexSetting<float>(IndexSettings, is::kWorkingPercent) == 0.0f)
    SetIndexSetting<float>(IndexSettings, is::kWorkingPercent, 1.5f);
  if (rt::current_tool_var() != 4) SetIndexSettingsInUse(Taken(), IndexSettings);
  const bool unicode = GetIndexSetting<uint8_t>(IndexSettings, is::kWordsUnicode) != 0;
  if (fMaeList) fMaeList->SetUnicode(unicode);
  const int32_t v = GetIndexSetting<int32_t>(IndexSettings, is::kMarker);
  // Save stores the running-word base as -(base + 1); e.g. -1001 gives back 1000, while a
  // non-negative marker gives 0.
  int64_t b = v < 0 ? -static_cast<int64_t>(v) - 1 : 0;
  // The text settings the index was made with go to the holder.
  keelbox::TTextsett_rec32 ts{};
  // The text settings sit inside the index settings block at a fixed offset and are copied out
  // whole.
  std::memcpy(&ts, reinterpret_cast<const uint8_t*>(&IndexSettings) + is::kTextSettings, sizeof ts);
  // An empty language name means none were stored, so those in use are taken, with a non-positive
  // text limit read as no limit.
  if (ts.lang.language_name[0] == 0) {
    ts = TextSettingsInUse(Taken());
    if (ts.max_texts <= 0) ts.max_texts = kMaxInt;
  }
  if (fMae) fMae->Settings().SetTextSettings(ts);
  least_frequent_entry_showing = kMaxInt;
  const keelbox::TWordlist_index_settings_rec store = IndexSettingsInUse(Taken());
  // Each of these three frequencies stored as 0 takes the value currently in the store.
  for (size_t off : {is::kMinJointFreq, is::kLeastClusterFreq, is::kLeastFreqToShow})
    if (GetIndexSetting<int32_t>(IndexSettings, off) == 0)
      SetIndexSetting<int32_t>(IndexSettings, off, GetIndexSetting<int32_t>(store, off));
  const uint32_t lcid = LanguageLCID();
  TypeIndexTree->fLCID = lcid;
  TokenIndexTree->fLCID = lcid;
  // Wide words on disk make the token tree switch now, before the types are read into it.
  if (unicode) ConvertTokenTreeToUnicode();
  // The larger of the decoded marker and the last text's start is kept as the running-word base.
  b = std::max<int64_t>(b, GetIndexSetting<int32_t>(IndexSettings, is::kRunWordsAtTextStart));
  if (!LoadStatsAndSections()) return fail(StatsFilename);

  TypeIndexTree->TypeStream = fTypeFileStream.get();
  fTypeFileStream->fUse_Unicode = unicode;
  const int32_t least_show = GetIndexSetting<int32_t>(IndexSettings, is::kLeastFreqToShow);
  // The token tree is filled as well only when adding, so that new words find their old types;
  // least_frequent_entry_showing comes back as the lowest frequency shown.
  if (!fTypeFileStream->ReadAllData(fIndexMode, TypeIndexTree.get(), adding ? TokenIndexTree.get() : nullptr,
                                    least_show, least_frequent_entry_showing, n, WordCodePage())) {
    // A stop ends a load for reading: the handler is left unusable, unlogged.
    if (rt::StopRequested() && fIndexMode >= kIndexReadOnly) {
      fOk = false;
      return false;
    }
    return fail(TypeOrderFilename);
  }
  if (!FilesOfOneBuild()) {
    fOk = false;
    return false;
  }
  TotalTokensInIndex = n;
  overall_index_types = fTypeFileStream->fTypeEntries;
  if (adding) {
    // The frequencies must account for every token, or the chains and counts
    // this run extends would be wrong.
    if (TokenIndexTree->fTotal_tokens != n) return fail(TypeOrderFilename);
    TokenIndexTree->fTotal_tokens = n;
    // Text numbers and running words go on from the old index.
    int32_t last_text = 0;
    // The last text number is the highest in the token records, so new texts are numbered after
    // it.
    for (const TTokensFileRec& r : fTokenFileStream->BuildingRecords())
      last_text = std::max(last_text, r.file_number);
    int64_t last_running = 0;
    // Only types actually met (freq > 0) give a last running word; seeds are skipped.
    TokenIndexTree->Traverse([&](const TIndexTypeRec& r) {
      if (r.rec.freq > 0) last_running = std::max<int64_t>(last_running, r.rec.last_running_word_count);
    });
    text_number_base_ = last_text;
    run_word_base_ = std::max(b, last_running);
    fTypeFileStream->fNotes.Add(u"added to index");
  } else {
    run_word_base_ = b;
  }
  return true;
}

bool TIndexHandler::FilesOfOneBuild() const {
  // An empty reason means the two files agree; any reason refuses the index.
  std::u16string why = TokensAndTypesDisagree(*fTokenFileStream, *fTypeFileStream);
  // The statistics of a ".stats" file count the index's types (an older
  // index keeps them in its token file, which cannot be of another build).
  const int32_t stats_types = fStats ? fStats->Overall_stats.types : 0;
  // The counts are compared only when the statistics count types at all and the ".stats" file
  // exists.
  if (why.empty() && stats_types > 0 && stats_types != fTypeFileStream->fTypeEntries &&
      platform::FileExists(platform::ToUtf8(StatsFilename)))
    why = u"the statistics count " + platform::FromUtf8(std::to_string(stats_types)) +
          u" types, the type file " + platform::FromUtf8(std::to_string(fTypeFileStream->fTypeEntries));
  if (why.empty()) return true;
  rt::AddToLogFile(u"index: the files of " + fFilename + u" are not of one build (" + why + u"); not opened");
  return false;
}

// ---- indexing ----
void TIndexHandler::HashClear() {
  // Aliases go too, because slot keys point into them.
  hash_slots_.assign(1024, HashSlot{});
  hash_count_ = 0;
  aliases_.clear();
}

void TIndexHandler::HashGrow() {
  // The larger table is made before the old one is let go, so that a failed
  // allocation leaves the table as it was.
  std::vector<HashSlot> grown(hash_slots_.size() * 2, HashSlot{});
  // Entries are placed by hash & mask with linear probing, as in HashInsert, since a slot's
  // position depends on the table size.
  const size_t mask = grown.size() - 1;
  for (const HashSlot& e : hash_slots_) {
    if (!e.item) continue;
    size_t i = e.hash & mask;
    while (grown[i].item) i = (i + 1) & mask;
    grown[i] = e;
  }
  hash_slots_.swap(grown);
}

void TIndexHandler::HashInsert(std::u16string_view key, TIndexTypeRec* item) {
  // The table is kept at most half full: with 1024 slots and 512 entries, (512 + 1) * 2 = 1026 >
  // 1024, so it doubles to 2048 first.
  if ((hash_count_ + 1) * 2 > hash_slots_.size()) HashGrow();
  const std::u16string* k = &item->w;
  // A key spelt differently from the item's own word, such as one matched by collation, gets its
  // own string owned in aliases_, so the slot's key outlives the caller's view.
  if (item->w != key) {
    aliases_.push_back(std::make_unique<std::u16string>(key));
    k = aliases_.back().get();
  }
  const uint64_t h = HashOf(key);
  const size_t mask = hash_slots_.size() - 1;
  size_t i = h & mask;
  while (hash_slots_[i].item) i = (i + 1) & mask;
  hash_slots_[i] = HashSlot{h, item, k};
  ++hash_count_;
}

// The type of a spelling: from the hash, else from the tree (by collation),
// the spelling then remembered.
TIndexTypeRec* TIndexHandler::FindType(std::u16string_view w) {
  const uint64_t h = HashOf(w);
  const size_t mask = hash_slots_.size() - 1;
  // The hash compares exact spellings; a matching hash with a different spelling probes on.
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const HashSlot& e = hash_slots_[i];
    if (!e.item) break;
    if (e.hash == h && *e.key == w) return e.item;
  }
  TIndexTypeRec probe;
  probe.w.assign(w);
  // On a miss the tree is searched by collation; a found type is remembered under this spelling so
  // the next lookup hits the hash, while a type not found is left for the caller to add.
  TIndexTypeRec* found = TokenIndexTree->WhereIs(probe);
  if (found) HashInsert(w, found);
  return found;
}

void TIndexHandler::MakeNewType(TIndexTypeRec& r, uint8_t, int64_t running) {
  // The new type's first and last place are the position the current token is about to take.
  const int32_t here = Clamp32(TokenIndexTree->fTotal_tokens);
  r.rec.n_texts = 1;
  r.rec.freq = 1;
  // Type numbers are given in order of first meeting, starting at 0.
  r.rec.word_type_num = static_cast<uint32_t>(overall_index_types);
  r.rec.last_running_word_count = Clamp32(running);
  r.rec.first_token_place = here;
  r.rec.last_token_place = here;
  ++overall_index_types;
  ++this_files_index_entries;
}

void TIndexHandler::HandleAWord(int32_t& valid_type_token_ratio_types, std::u16string_view w,
                                std::u16string_view, uint16_t, int32_t, int32_t, int32_t file_number,
                                int64_t byte_position, int64_t overall_running_word_count, int32_t,
                                uint8_t Textfeature) {
  last_handled_ = false;
  // Words are taken only while the token file is being built; last_handled_ stays false otherwise.
  if (!fOk || !fTokenFileStream || !fTokenFileStream->Building()) return;
  try {
    // At either limit the word is dropped silently, with last_handled_ false.
    if (TokenIndexTree->fTotal_tokens >= kMaxInt ||
        overall_index_types >= static_cast<int32_t>(kTypeNumberMask))
      return;
    TTokensFileRec tok;
    tok.next_known_token = -1;
    // Text numbers go on from the old index when adding.
    tok.file_number = text_number_base_ + file_number;
    tok.file_byte_position = static_cast<uint32_t>(byte_position);
    rt::MyYieldProcess();
    const int64_t running = run_word_base_ + overall_running_word_count;
    // The token's place is the token count before this word is counted.
    const int32_t here = static_cast<int32_t>(TokenIndexTree->fTotal_tokens);
    TIndexTypeRec* r = FindType(w);
    if (!r) {
      TIndexTypeRec fresh = TIndexTypeRec::Blank();
      fresh.w.assign(w);
      MakeNewType(fresh, Textfeature, running);
      ++valid_type_token_ratio_types;
      r = TokenIndexTree->Add_OnePtr(std::move(fresh));
      if (!r) return;
      HashInsert(w, r);
    } else if (r->rec.freq <= 0) {
      MakeNewType(*r, Textfeature, running);  // a seed word met for the first time
      ++valid_type_token_ratio_types;
    } else {
      r->rec.freq += 1;
      const int64_t last = r->rec.last_running_word_count;
      // A last meeting at or before the text's start means this is the type's first token in this
      // text, e.g. last 1020 with the text starting at 1050.
      if (last <= run_words_atFileStart) {
        ++this_files_index_entries;
        ++r->rec.n_texts;
      }
      // A type counts again for the type-token ratio when it was last met before the current block
      // began.
      if (last <= sttr_block_start_) ++valid_type_token_ratio_types;
      r->rec.last_running_word_count = Clamp32(running);
      // A new index makes its links when saved (the earlier token may be on
      // disk already); one being added to has its records in memory.
      if (!fTokenFileStream->LinksMadeWhenSaved())
        fTokenFileStream->UpdateNextKnownToken(r->rec.last_token_place, here);
      r->rec.last_token_place = here;
    }
    // The low bits hold the type number and the feature's low three bits sit from bit 28 up.
    tok.word_type_number =
        (r->rec.word_type_num & kTypeNumberMask) | (static_cast<uint32_t>(Textfeature & 7u) << 28);
    fTokenFileStream->WriteAtEnd(tok);
    // The count goes up only after the record is written, so a failed write leaves the place
    // unused.
    TokenIndexTree->fTotal_tokens += 1;
    last_handled_ = true;
  } catch (const std::bad_alloc&) {
    // Memory ran short: the index cannot be whole, so the run ends false.
    last_handled_ = false;
    fOk = false;
    // The exception is passed on after the handler is marked unusable.
    throw;
  }
}

bool TIndexHandler::UpdatedMarkupSections(TSectionStartsList& ASectionStartsList) {
  // The entries are moved out and the caller's list left empty.
  for (TSectionStartHolder& e : ASectionStartsList) fMarkupSectionStarts.push_back(std::move(e));
  ASectionStartsList.clear();
  return true;
}

bool TIndexHandler::MakeLastEntryEOT() {
  // Only an index still being built can have its last entry marked.
  return fTokenFileStream && fTokenFileStream->Building() && fTokenFileStream->MakeLastEntryEOT();
}

// ---- saving ----
bool TIndexHandler::ProcessAfterWordHandling(float, const std::u16string& NotesToAdd) {
  if (!fOk || !fTypeFileStream) return false;
  if (!NotesToAdd.empty()) fTypeFileStream->fNotes.Add(NotesToAdd);
  // Copies are passed because Save writes the stream's own notes and headings from its arguments.
  const TMyStreamableStringlist notes = fTypeFileStream->fNotes;
  const rt::TGridHeaderList headings = fTypeFileStream->fGridHeadings;
  return Save(notes, headings);
}

bool TIndexHandler::Save(const TMyStreamableStringlist& ANotes, const rt::TGridHeaderList& AHeadings) {
  if (!fTypeFileStream || !fTokenFileStream) return false;
  return rt::ReadGuarded("TIndexHandler::Save", [&]() -> bool {
    // An index opened for reading keeps its types on disk, so only its stats, sections, headings
    // and notes are rewritten.
    if (fIndexMode >= kIndexReadOnly) {
      // The files of an index opened are changed in place: with the names
      // held alone, and only while they are still the files opened (a run of
      // another process may have put a new index under the name since).
      TFileSetMove hold;
      if (opened_existing_ && !HeldForChangingIndex(TokenOrderFilename, hold)) return false;
      if (opened_existing_ &&
          (!fTypeFileStream->StillUnderItsName() || !fTokenFileStream->StillUnderItsName())) {
        rt::AddToLogFile(u"index: " + fFilename +
                         u" was replaced by another run since it was opened; not saved");
        return false;
      }
      return SaveStatsAndSections() && fTypeFileStream->RewriteHeadingsAndNotes(ANotes, AHeadings);
    }
    // A stopped index run saves nothing more: its files are not moved into
    // place, and its trees go with whoever takes its types.
    if (rt::RunStopped()) return false;
    // The token tree's types move into the type tree, without their seeds.
    DudSeeds = 0;
    // The type tree is cleared first so that only this run's types are written.
    TypeIndexTree->Clear();
    // A stop ends the move there: the half-moved trees go with whoever
    // takes the types.
    const bool moved_all = TokenIndexTree->TraverseWhile([this](TIndexTypeRec& r) {
      if (rt::RunStopped()) return false;
      if (r.rec.freq <= 0) {
        ++DudSeeds;
        return true;
      }
      TIndexTypeRec moved;
      moved.rec = r.rec;
      moved.rec.word_type_num &= kTypeNumberMask;
      // The spelling is moved out, so the token tree's items are emptied and must not be looked up
      // again.
      moved.w = std::move(r.w);
      TypeIndexTree->Add_One(std::move(moved));
      return true;
    });
    // The total is read before the token tree is cleared.
    const int64_t total_tokens = TokenIndexTree->fTotal_tokens;
    if (!moved_all || rt::RunStopped()) return false;
    TokenIndexTree->Clear();
    // The hash is cleared with the tree, since its slots point at the tree's items.
    HashClear();
    fTypeFileStream->fTypeEntries = overall_index_types;
    fTypeFileStream->fNotes = ANotes;
    fTypeFileStream->fGridHeadings = AHeadings;
    const bool unicode = WordsUnicode();
    SetIndexSetting<uint8_t>(IndexSettings, is::kWordsUnicode, unicode ? 1 : 0);
    fTypeFileStream->fUse_Unicode = unicode;
    bool ok = fTypeFileStream->WriteAllData(*TypeIndexTree, WordCodePage());
    if (rt::RunStopped()) return false;
    // The saved mark is at least 1, so a saved index can be told from one never saved.
    SetIndexSetting<int32_t>(IndexSettings, is::kSavedMark,
                             std::max(1, GetIndexSetting<int32_t>(IndexSettings, is::kSavedMark)));
    // The base is stored as -(base + 1) so that OpenExisting can tell it from a non-negative
    // marker: a base of 0 becomes -1.
    SetIndexSetting<int32_t>(IndexSettings, is::kMarker, Clamp32(-(run_word_base_ + 1)));
    keelbox::TTextsett_rec32 ts{};
    if (fMae)
      ts = fMae->Settings().ftextsettings;
    else
      GetTextSettings(&ts);
    std::memcpy(reinterpret_cast<uint8_t*>(&IndexSettings) + is::kTextSettings, &ts, sizeof ts);
    // The token file is saved even when the type write failed, and either failure makes the result
    // false.
    ok = fTokenFileStream->Saved(IndexSettings) && ok;
    TotalTokensInIndex = total_tokens;
    // The types are on disk now and the token tree is empty: saving again
    // must not write the types a second time.
    fIndexMode = kIndexReadOnly;
    // Stats and sections are written only when a stats list exists and the rest succeeded.
    if (ok && fStats) ok = SaveStatsAndSections();
    if (!ok) rt::AddToLogFile(u"index: failed to save " + fFilename);
    return ok;
  });
}

bool TIndexHandler::LoadStatsAndSections() {
  return rt::ReadGuarded("TIndexHandler::LoadStatsAndSections", [&]() -> bool {
    // With no statistics list given, the handler makes one of its own and keeps it alive.
    if (!fStats) {
      own_stats_ =
          std::make_unique<TCVStatsList>(fMae, rt::TListKind{kStatsListType}, rt::TGridKind{kStatsGridKind},
                                         &rt::MakeRowOf<TCVBaseStatsEntry>,
                                         rt::TListSignature{rt::CurrentSignature(rt::current_tool_var())});
      fStats = own_stats_.get();
    }
    if (!platform::FileExists(platform::ToUtf8(StatsFilename))) {
      // An older index keeps its statistics after the settings block.
      if (!fTokenFileStream) return false;
      SpanStream s = fTokenFileStream->AfterIndexSettings();
      // A failed read from the token file fails the load.
      if (!fStats->ReadFromStream(s).ok()) return false;
      stats_total_running_words = fStats->Overall_stats.running_words;
      return true;
    }
    bool ok = fStats->ReadFromFile(StatsFilename);
    if (platform::FileExists(platform::ToUtf8(MarkupSectionsFilename)))
      ok = ReadSectionStarts(MarkupSectionsFilename, fMarkupSectionStarts) && ok;
    return ok;
  });
}

bool TIndexHandler::SaveStatsAndSections() {
  if (!fStats) return false;
  return rt::ReadGuarded("TIndexHandler::SaveStatsAndSections", [&]() -> bool {
    // The sections are written only if the statistics were.
    return fStats->SaveToFile(StatsFilename) &&
           SaveSectionStarts(MarkupSectionsFilename, fMarkupSectionStarts);
  });
}

bool TIndexHandler::ReloadTypesForReading() {
  if (!fTypeFileStream) return false;
  // A minimum of 1 loads every type, however rare.
  SetIndexSetting<int32_t>(IndexSettings, is::kLeastFreqToShow, 1);
  TypeIndexTree->TypeStream = fTypeFileStream.get();
  const int64_t n = fTokenFileStream ? fTokenFileStream->Count() : -1;
  // The mode is raised to at least read-only, and no token tree is passed, so the reread fills
  // only the type tree.
  const bool ok = fTypeFileStream->ReadAllData(std::max<TIndexFileOpeningMode>(fIndexMode, kIndexReadOnly),
                                               TypeIndexTree.get(), nullptr, 1, least_frequent_entry_showing,
                                               n, WordCodePage());
  if (ok) {
    TotalTokensInIndex = n;
    overall_index_types = fTypeFileStream->fTypeEntries;
  }
  return ok;
}

bool TIndexTypes::FreeWithYields(rt::TPacedYield& pace) {
  while (!spellings.empty()) {
    // A stop returns false with the remaining spellings kept, so a later call picks up where this
    // one left off.
    if (pace.Step()) return false;
    spellings.pop_back();
  }
  // The trees are freed only after all spellings, each with the same pacing.
  return (!tokens || tokens->FreeWithYields(pace)) && (!types || types->FreeWithYields(pace));
}

TIndexTypes TIndexHandler::TakeTypes() {
  // The handler is left unusable once its trees are given away.
  fOk = false;
  // The hash points at the token tree's items and at the spellings.
  hash_slots_.assign(1024, HashSlot{});
  hash_count_ = 0;
  TIndexTypes out;
  out.spellings.swap(aliases_);
  const uint32_t lcid = TypeIndexTree->fLCID;
  const bool stoplist = TypeIndexTree->fUsing_stoplist;
  // Empty trees with the same language and stop-list flag take the old ones' place, so the members
  // are never null.
  out.types = std::exchange(TypeIndexTree, std::make_unique<TTypeIndexTree>(this, lcid, stoplist));
  out.tokens = std::exchange(TokenIndexTree, std::make_unique<TTokenIndexTree>(this, lcid, stoplist));
  return out;
}

void TIndexHandler::ResetTheSettingsFromTextbuf() {
  const keelbox::TWordlist_index_settings_rec store = IndexSettingsInUse(Taken());
  uint8_t* to = reinterpret_cast<uint8_t*>(&IndexSettings);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(&store);
  // Only the least frequency to show, the relation settings, the cluster settings and the
  // collocate horizons are taken from the store; the rest of the block is kept as read.
  std::memcpy(to + is::kLeastFreqToShow, from + is::kLeastFreqToShow, 4);
  std::memcpy(to + is::kRelationSettings, from + is::kRelationSettings, is::kRelationSettingsSize);
  std::memcpy(to + is::kClusterSettings, from + is::kClusterSettings, is::kClusterSettingsSize);
  int16_t horizons[2] = {};
  CollocateHorizonsInUse(Taken(), horizons);
  std::memcpy(to + is::kConcSaveValue, horizons, sizeof horizons);
}

std::vector<std::u16string> TIndexHandler::DetailsOfCurrentSettings(bool Clustering) {
  auto num = [](int64_t v) {
    const std::string t = std::to_string(v);
    return std::u16string(t.begin(), t.end());
  };
  auto yes_no = [](bool b) { return std::u16string(b ? rt::msg::kYes : rt::msg::kNo); };
  const keelbox::TWordlist_index_settings_rec& s = IndexSettings;
  std::vector<std::u16string> lines;
  lines.push_back(u"Minimum index frequency: " + num(GetIndexSetting<int32_t>(s, is::kLeastFreqToShow)));
  if (!Clustering) {
    for (std::u16string& l : fRelationshipsList->DetailsOfCurrentSettings()) lines.push_back(std::move(l));
    return lines;
  }
  lines.push_back(u"Stop list included: " + yes_no(GetIndexSetting<uint8_t>(s, is::kStopListInUse) != 0));
  lines.push_back(yes_no(GetIndexSetting<uint8_t>(s, is::kDropStopListClusters) != 0) +
                  u": Exclude clusters containing stop-list words?");
  // The omit-numbers flag is inverted for display: 0 shows as included.
  lines.push_back(u"Numbers included: " + yes_no(GetIndexSetting<uint8_t>(s, is::kOmitHash) == 0));
  lines.push_back(u"Dispersion included: " +
                  yes_no(GetIndexSetting<uint8_t>(s, is::kIncludeDispersion) != 0));
  lines.push_back(u"Phrase frames included: " +
                  yes_no(GetIndexSetting<uint8_t>(s, is::kOmitPhraseFrames) == 0));
  lines.push_back(u"Maximum seconds per word: " + num(GetIndexSetting<int32_t>(s, is::kSecondsPerType)));
  lines.push_back(u"Minimum cluster size: " + num(GetIndexSetting<int32_t>(s, is::kMinClusterSize)));
  lines.push_back(u"Maximum cluster size: " + num(GetIndexSetting<int32_t>(s, is::kMaxClusterSize)));
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.2f",
                static_cast<double>(GetIndexSetting<float>(s, is::kWorkingPercent)));
  lines.push_back(u"Maximum working percent: " + platform::FromUtf8(percent));
  lines.push_back(u"Minimum frequency: " + num(GetIndexSetting<int32_t>(s, is::kLeastClusterFreq)));
  static const char16_t* const kStopAtNames[] = {u"never",     u"punctuation", u"sentence",
                                                 u"paragraph", u"heading",     u"section"};
  const uint8_t stop_at = GetIndexSetting<uint8_t>(s, is::kStopAt);
  // A stop-at value above 5 is shown as "never".
  lines.push_back(std::u16string(u"Stop at: ") + kStopAtNames[stop_at <= 5 ? stop_at : 0]);
  return lines;
}

bool TIndexHandler::SetGetAllTypes() {
  // A minimum of 1 makes later reads take every type.
  SetIndexSetting<int32_t>(IndexSettings, is::kLeastFreqToShow, 1);
  return true;
}

int64_t TIndexHandler::CurrentTokenIndexSize() const {
  // With no token file open the size is 0.
  return fTokenFileStream ? fTokenFileStream->Count() : 0;
}

// Counts every type given a number, whether met in this run or read from the old index.
int32_t TIndexHandler::Types() const { return overall_index_types; }

}  // namespace cv
