// The word-list index of one word-list holder: creates, opens, extends and
// saves the index files (wordlist_index_files.h).
//
// During a word-list run that builds an index, the word-list tree hands every
// kept token to HandleAWord, which appends the token's record (a new index
// writes the records out as they come, in batches, and makes the links to
// the next token of the same type when saved; an index being added to links
// the previous token of the same type to it in memory). The types live in the token tree
// (keyed by word under the collation of the index's language, seeded with the
// 19 seed keys); saving moves them into the type tree (keyed by type number)
// and writes ".types", then ".tokens" with the settings block, ".stats" and
// ".markup".
//
// A hash of the exact spellings met sits in front of the token tree: each
// spelling is looked up in the tree (by collation) once, later tokens of it
// go straight to its type.
//
// Calling order: construct; LoadedTheFiles; per text SetRunningWordsAtFileStart,
// HandleAWord per token, UpdatedMarkupSections and MakeLastEntryEOT at the
// text's end; ProcessAfterWordHandling (saves).
//
// Add mode continues an index: its text numbers, running-word counts, types,
// chains and statistics rows go on from the old index's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/texts/general_trees.h"
#include "engine/wordlists/index_relationships.h"
#include "engine/wordlists/wordlist_index_files.h"
#include "engine/wordlists/wordlist_tree_u.h"
#include "runtime/paced_yield.h"
#include "settings_store/keelbox_block.h"

namespace cv {

class TIndexHandler;
class TCorvantisholder;
class TCVStatsList;

class TBaseIndexTree : public TCVGeneralTree<TIndexTypeRec> {
 public:
  TBaseIndexTree(TIndexHandler* anIndexHandler, uint32_t anLCID, bool aUsingStoplist)
      : fLCID(anLCID), fUsing_stoplist(aUsingStoplist), IndexPai(anIndexHandler) {}
  void Seed_Tree(uint32_t) override {}

  uint32_t fLCID;
  bool fUsing_stoplist;
  int64_t fTotal_tokens = 0;
  TIndexHandler* IndexPai;
};

// Types keyed by type number (unsigned).
class TTypeIndexTree : public TBaseIndexTree {
 public:
  using TBaseIndexTree::TBaseIndexTree;
  int CompareItems(const TIndexTypeRec& a, const TIndexTypeRec& b) const override {
    const uint32_t x = a.rec.word_type_num, y = b.rec.word_type_num;
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  TTypeFileStream* TypeStream = nullptr;  // not owned
};

// Types keyed by word, under the collation of the language.
class TTokenIndexTree : public TBaseIndexTree {
 public:
  using TBaseIndexTree::TBaseIndexTree;
  int CompareItems(const TIndexTypeRec& a, const TIndexTypeRec& b) const override;
  // 19 records of 0xFF bytes with frequency -10, each a seed key as its word.
  void Seed_Tree(uint32_t TheLCID) override;
  bool IsASeed(const TIndexTypeRec& r) const override { return r.rec.freq <= 0; }
  // A record being loaded replaces a record of the same word.
  void Do_Found_Match(TIndexTypeRec& in_tree, const TIndexTypeRec& offered) override;

  const TIndexTypeRec* fFileReadData = nullptr;  // the record being loaded
  uint32_t temp_codepage = 0;
};

// The types an index handler held, taken out of it (TakeTypes): its two
// trees (a node and a word per type) and the other spellings of its hash.
struct TIndexTypes {
  std::unique_ptr<TTypeIndexTree> types;
  std::unique_ptr<TTokenIndexTree> tokens;
  std::vector<std::unique_ptr<std::u16string>> spellings;
  // Frees them, stepping `pace` at each: a stop it reports ends the free
  // with the rest kept. True when all went.
  bool FreeWithYields(rt::TPacedYield& pace);
};

class TIndexHandler : public TWordlistIndexHandoff {
 public:
  // aFilename names the index (any extension); AStats may be null (one is
  // made when the statistics are read). The main list's text format decides
  // the width of the words on disk; it may be null (8-bit).
  TIndexHandler(TCorvantisholder* aPai, TCVEldestSister* AMaelist, TCVStatsList* AStats,
                const std::u16string& aFilename, TIndexFileOpeningMode AnIndexMode);
  ~TIndexHandler() override;

  void SetFileNameOfIndex(const std::u16string& name);
  const std::u16string& FileNameOfIndex() const { return fFilename; }
  bool FilenameHasChanged() const { return fFilename_changed; }

  // Opens (add, read-only) or creates the files; refused when they cannot
  // be used (a type file without its token file or the reverse, an index of
  // another tool, a damaged or short file, files of different builds, a
  // move of them by another process that does not end in time, a hold of
  // this process on them); false when they cannot be made or a stop is
  // asked. A move of the files that a killed run cut short is finished
  // before they are opened, and no move begins while they are. Must run
  // before any token.
  rt::TDone LoadedTheFiles();
  bool ReadyToStartComputing();
  // The run's running-word count at the start of each text.
  void SetRunningWordsAtFileStart(int64_t n);

  // ---- the hand-off from the word-list tree ----
  void HandleAWord(int32_t& valid_type_token_ratio_types, std::u16string_view w, std::u16string_view tag,
                   uint16_t tagnumber_1Based, int32_t w_len, int32_t defined_tag_chars, int32_t file_number,
                   int64_t byte_position, int64_t overall_running_word_count, int32_t text_running_word_count,
                   uint8_t Textfeature) override;
  void STTRBlockStartsAt(int64_t running_words) override;
  void ConvertTokenTreeToUnicode() override;
  int32_t TypeCount() const override { return overall_index_types; }
  // Whether the last HandleAWord indexed its token.
  bool LastHandled() const { return last_handled_; }

  bool UpdatedMarkupSections(TSectionStartsList& ASectionStartsList);
  bool MakeLastEntryEOT();
  bool ProcessAfterWordHandling(float n_files, const std::u16string& NotesToAdd);
  // Writes the index. A save in create or add mode moves the counted types
  // to ".types" and leaves the index read-only: a later save rewrites the
  // statistics, notes and headings only; of an index opened, with its names
  // held alone, and not at all (false, with a line in the log) when a run
  // of another process has put a new index under its name since it was
  // opened.
  bool Save(const TMyStreamableStringlist& ANotes, const rt::TGridHeaderList& AHeadings);
  bool LoadStatsAndSections();
  bool SaveStatsAndSections();
  bool ReloadTypesForReading();
  // Takes out the types the handler holds, to be freed apart from it with
  // yields (a large index's are hundreds of thousands of blocks). The
  // handler keeps empty trees and is unusable afterwards: it only waits to
  // be freed.
  TIndexTypes TakeTypes();
  void ResetTheSettingsFromTextbuf();
  // The settings in force as lines: the least frequency shown, then either
  // the relationship settings or (Clustering) the cluster settings.
  std::vector<std::u16string> DetailsOfCurrentSettings(bool Clustering);
  // The relationships computed from this index (list type 28), owned by the
  // handler; never null.
  TRelationshipsList* RelationshipsList() const { return fRelationshipsList.get(); }
  // Puts `list` in place of the relationships list, which is freed; a null
  // list changes nothing.
  void SetRelationshipsList(std::unique_ptr<TRelationshipsList> list);
  void SetIndexHandlerUnicode(bool Value);
  bool SetGetAllTypes();

  int64_t CurrentTokenIndexSize() const;
  int32_t Types() const;
  TTokenFileStream* TokenFileStream() const { return fTokenFileStream.get(); }
  TTypeFileStream* TypeFileStream() const { return fTypeFileStream.get(); }
  TCVStatsList* IndexStats() const { return fStats; }
  // The running-word base of this run (0 for a new index).
  int64_t RunningWordBase() const { return run_word_base_; }
  // Texts of the old index that this run's text numbers follow.
  int32_t TextNumberBase() const { return text_number_base_; }

  // ---- fields ----
  int32_t DudSeeds = 0;
  int32_t fHapaxes = 0;
  int64_t run_words_atFileStart = 0;
  int64_t stats_total_running_words = 0x7FFFFFFF;
  std::u16string fFilename;
  // The name the index was asked for by, as a refusal shows it.
  std::u16string fGivenFilename;
  TIndexFileOpeningMode fIndexMode;
  bool fFilename_changed = false;
  bool fCancel_pressed = false;
  bool fOk = false;
  TCVEldestSister* fMaeList;
  TCorvantisholder* fMae;
  // The settings the index reads: its holder's, else (made without one)
  // its own, taken from the store when it is made.
  const THolderRunSettings& Taken() const { return fMae ? *fMae->Taken() : *taken_; }
  std::shared_ptr<const THolderRunSettings> taken_;
  TCVStatsList* fStats;
  TSectionStartsList fMarkupSectionStarts;
  std::unique_ptr<TTypeIndexTree> TypeIndexTree;
  std::unique_ptr<TTokenIndexTree> TokenIndexTree;
  int32_t least_frequent_entry_showing = 0x7FFFFFFF;
  int64_t TotalTokensInIndex = 0;
  int32_t overall_index_types = 0;
  int32_t this_files_index_entries = 0;
  std::u16string StatsFilename, MarkupSectionsFilename, TypeOrderFilename, TokenOrderFilename;
  keelbox::TWordlist_index_settings_rec IndexSettings{};

 private:
  bool WordsUnicode() const;
  uint32_t LanguageLCID() const;
  uint32_t WordCodePage() const;
  bool OpenExisting(bool tokens_present, bool stats_present);
  // Whether the opened token, type and statistics files are of one build
  // (see TokensAndTypesDisagree; the statistics count the types); logs why
  // not.
  bool FilesOfOneBuild() const;
  bool CreateNew();
  TIndexTypeRec* FindType(std::u16string_view w);
  void HashInsert(std::u16string_view key, TIndexTypeRec* item);
  void HashGrow();
  void HashClear();
  void MakeNewType(TIndexTypeRec& r, uint8_t Textfeature, int64_t running);

  std::unique_ptr<TTypeFileStream> fTypeFileStream;
  std::unique_ptr<TTokenFileStream> fTokenFileStream;
  std::unique_ptr<TCVStatsList> own_stats_;
  std::unique_ptr<TRelationshipsList> fRelationshipsList;
  int64_t run_word_base_ = 0;
  int32_t text_number_base_ = 0;
  int64_t sttr_block_start_ = 0;
  bool last_handled_ = false;
  bool opened_existing_ = false;  // the files are an existing index's
  bool converted_ = false;

  struct HashSlot {
    uint64_t hash = 0;
    TIndexTypeRec* item = nullptr;
    const std::u16string* key = nullptr;
  };
  std::vector<HashSlot> hash_slots_;
  size_t hash_count_ = 0;
  std::vector<std::unique_ptr<std::u16string>> aliases_;  // spellings other than a type's own word
};

}  // namespace cv
