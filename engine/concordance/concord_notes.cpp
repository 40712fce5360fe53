// The concordance holder's notes (its settings, the lines per search word)
// and the report on its texts.
#include <algorithm>
#include <cstring>
#include <map>

#include "engine/concordance/concord_holder.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

constexpr std::u16string_view kTextFilesText = u"text files";
constexpr std::u16string_view kTotalXEquals = u"total %s = %n";
constexpr std::u16string_view kXNotFound = u"%s not found";
constexpr std::u16string_view kSearchWordText = u"search word";
constexpr std::u16string_view kNotFoundIn = u"not found in %s";
constexpr std::u16string_view kSaveTextFileDataCanList = u"save the text-file data to list all of them";
constexpr std::u16string_view kNCharactersSavedPerEntry = u"%n characters saved per entry";
constexpr std::u16string_view kNounXToY = u"%s %s to %s";
constexpr std::u16string_view kAdjectiveNoun = u"%s %s";
constexpr std::u16string_view kCollocateHorizons = u"collocate horizons";
constexpr std::u16string_view kContextHorizons = u"context horizons";
constexpr std::u16string_view kContextText = u"context";
constexpr std::u16string_view kExcludingText = u"excluding";
constexpr std::u16string_view kXWordClusters = u"clusters of words %d to the left and %d to the right";
constexpr std::u16string_view kTagTreatment = u"tag treatment";
constexpr std::u16string_view kMinimalProcessing =
    u"minimal processing: no collocates, clusters, patterns, plot or timeline";
constexpr std::u16string_view kCurrentXSettings = u"current %s settings";
constexpr std::u16string_view kMinimumLengthLetters = u"minimum length %d letters";
constexpr std::u16string_view kMinimumXIs = u"minimum %s is %d";
constexpr std::u16string_view kFunctionNFound = u"%s: %n found";
constexpr std::u16string_view kXReachedPresetLimitY = u"%s reached your preset limit (%s)";
constexpr std::u16string_view kNManyXFoundForXPercent = u"%n %s found for %s (%.2n%%)";
constexpr std::u16string_view kConcordancingX = u"concordancing %s";
constexpr std::u16string_view kNTextsContainX = u"%n texts contain %s";
constexpr std::u16string_view kNTextsDoNotContainX = u"%n texts do not contain %s";
constexpr std::u16string_view kNManyWords = u"%n words";
constexpr std::u16string_view kOneHit = u"1 hit";
constexpr std::u16string_view kNHits = u"%n hits";
constexpr std::u16string_view kNumberedName = u"(%.0n) %s";

// Int renders the number as decimal text and widens it to UTF-16, so -3 becomes u"-3".
std::u16string Text(std::u16string_view v) { return std::u16string(v); }
std::u16string Int(int64_t n) { return platform::FromUtf8(std::to_string(n)); }

// Reads a fixed-size UTF-16 field up to its first zero unit, or all `units` units when no
// terminator is present, so an unterminated field never reads past its end.
std::u16string FixedText(const char16_t* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return std::u16string(field, n);
}

// Maps the stored tag-treatment mode to a caption. Any mode above 3 is shown as its bare number,
// so mode 7 gives "7".
std::u16string ConcordTagTreatmentToString(uint8_t mode) {
  switch (mode) {
    case 0:
      return u"tags shown";
    case 1:
      return u"tags hidden";
    case 2:
      return u"tags replaced by their descriptions";
    case 3:
      return u"tags kept as text";
    default:
      return Int(mode);
  }
}

std::u16string CollocateStopAtStr(uint8_t stop_at) {
  // The boundary levels: 0 none, 1 punctuation, 2 sentence end, 3 paragraph
  // end, 4 heading end, 5 section end.
  static const char16_t* const kNames[] = {u"stop at: no limit", u"stop at: punctuation",
                                           u"stop at: sentence", u"stop at: paragraph",
                                           u"stop at: heading",  u"stop at: section"};
  // Levels 6 and above have no name and fall back to the number: a level of 9 gives "stop at: 9".
  return stop_at < 6 ? std::u16string(kNames[stop_at]) : u"stop at: " + Int(stop_at);
}

// Wraps the text in plain double quotes. Quotes already inside the text are left as they are.
std::u16string DoubleQuotesAdded(const std::u16string& s) { return u"\"" + s + u"\""; }

}  // namespace

// Builds the settings section of the notes. The base holder's notes come first, then the
// concordance list's own details and the concordance settings. When minimal processing is on, the
// notes stop before the plot, collocate, pattern, cluster and timeline details.
void T_WholeConcordHolder::AddSettingsNotes() {
  TCorvantisholder::AddSettingsNotes();
  THolderNotes& notes = Notes();
  notes.AddNoteDetails(fConcordanceList()->DetailsOfCurrentSettings(), 1);
  // The total comes from the list of texts without the search word. The names shown come from
  // NotFoundFilesForNotesList, and at most its first five are listed, followed by a hint on how to
  // list them all.
  const int32_t without = fTextFilesWithoutSearchWord()->Count();
  if (without > 0) {
    // The search-word caption, not the words: words given through the
    // exports never reach the settings' search-word field.
    const std::u16string missing = rt::FormatText(kXNotFound, {kSearchWordText});
    notes.Add(u"\t" + Text(kTextFilesText) + u": " +
              rt::FormatText(kTotalXEquals, {missing, static_cast<double>(without)}));
    for (size_t i = 0; i < std::min<size_t>(NotFoundFilesForNotesList.size(), 5); ++i)
      notes.Add(u"\t\t" + rt::FormatText(kNotFoundIn, {NotFoundFilesForNotesList[i]}));
    notes.Add(u"\t\t" + Text(kSaveTextFileDataCanList));
  }
  notes.Add(u"\t" + rt::FormatText(kNCharactersSavedPerEntry,
                                   {static_cast<double>(fSettings.CharactersToSaveOnDisk)}));
  // With horizons {5, 5} this gives "collocate horizons L5 to R5".
  notes.Add(u"\t" + rt::FormatText(kNounXToY, {kCollocateHorizons, u"L" + Int(fSettings.CollocHorizons[0]),
                                               u"R" + Int(fSettings.CollocHorizons[1])}));
  if (fSettings.WithContext != 0) {
    notes.Add(u"\t" + Text(kContextText) + u": " + FixedText(fSettings.Contextword, keelbox::kConcWordLen));
    // A position of 0 reports both context horizons. A negative position reports only a left
    // distance of its magnitude, so -3 gives "L3", and a positive one gives "R3". The widening to
    // int64_t keeps the negation from overflowing at the smallest int32_t.
    const int32_t pos = fSettings.context_word_position;
    const std::u16string heading = Text(kContextHorizons) + u": ";
    if (pos == 0)
      notes.Add(u"\t" + rt::FormatText(kNounXToY, {heading, u"L" + Int(fSettings.ContextHorizons[0]),
                                                   u"R" + Int(fSettings.ContextHorizons[1])}));
    else if (pos < 0)
      notes.Add(u"\t" + rt::FormatText(kAdjectiveNoun, {heading, u"L" + Int(-static_cast<int64_t>(pos))}));
    else
      notes.Add(u"\t" + rt::FormatText(kAdjectiveNoun, {heading, u"R" + Int(pos)}));
  }
  // The exclusion word is read from its fixed-length field like the context word.
  if (fSettings.exclusion_in_use != 0)
    notes.Add(u"\t" + Text(kExcludingText) + u":" +
              FixedText(fSettings.Exclusionword, keelbox::kConcWordLen));
  notes.Add(u"\t" + rt::FormatText(kXWordClusters,
                                   {fSettings.ClusterSettingsToLeft, fSettings.ClusterSettingsToRight}));
  const keelbox::TTextsett_rec32& text = Settings().ftextsettings;
  // Tag treatment is noted only when an opening tag to ignore has been set, which is judged by its
  // first character being nonzero.
  if (text.ignore_tags.opening[0] != 0)
    notes.Add(u"\t" + Text(kTagTreatment) + u"= " +
              ConcordTagTreatmentToString(text.conc_tag_handling.tag_treatment));
  // Minimal processing skips every later note, so none of the derived lists are consulted.
  if (FastMinimalProcessing()) {
    notes.Add(u"\t" + Text(kMinimalProcessing));
    return;
  }
  notes.AddNoteDetails(fConcPlotList()->DetailsOfCurrentSettings(), 1);
  notes.Add(u"\t" + rt::FormatText(kCurrentXSettings, {u"collocate"}));
  notes.Add(u"\t\t" + CollocateStopAtStr(fSettings.CollocatesStopAt));
  notes.Add(u"\t\t" + rt::FormatText(kMinimumLengthLetters, {fSettings.CollocMinLength}));
  notes.Add(u"\t\t" + rt::FormatText(kMinimumXIs, {u"frequency", fSettings.CollocMinFreq}));
  notes.Add(u"\t\t" + rt::FormatText(kMinimumXIs, {u"texts", fSettings.collocate_min_texts}));
  // The collocate list may be absent, and it then counts as 0 collocates.
  notes.Add(u"\t\t" +
            rt::FormatText(
                kFunctionNFound,
                {u"collocates", static_cast<double>(fCollocateList() ? fCollocateList()->EntryCount() : 0)}));
  notes.Add(u"\t" + rt::FormatText(kFunctionNFound,
                                   {u"patterns", static_cast<double>(fPatternsList()->EntryCount())}));
  notes.Add(u"\t" + rt::FormatText(kFunctionNFound,
                                   {u"clusters", static_cast<double>(fClusterList()->EntryCount())}));
  notes.Add(u"\t" +
            rt::FormatText(kFunctionNFound, {u"plots", static_cast<double>(fConcPlotList()->EntryCount())}));
  notes.Add(u"\t" + rt::FormatText(kFunctionNFound,
                                   {u"timelines", static_cast<double>(fTimeLineList()->EntryCount())}));
}

void T_WholeConcordHolder::AddNotesOnSWResults() {
  // The per-search-word counters are copied into the search words first, because GetHitsFound
  // below reads them back.
  fSWs()->SetHits(fConcordanceList()->sws_found_counter);
  const int32_t n = fConcordanceList()->EntryCount();
  THolderNotes& notes = Notes();
  notes.AddOneDuringMainComputationNote(
      rt::FormatText(kFunctionNFound, {u"concordance", static_cast<double>(n)}));
  // With no lines, only the "concordance: 0 found" note is added, and the sort and limit notes are
  // skipped.
  if (n <= 0) return;
  notes.Add(u"\t" +
            rt::FormatText(u"%s: %s", {u"sort", rt::FormatText(kAdjectiveNoun, {u"text-file", u"order"})}));
  // Whether any search word reached the limit, whatever the number of
  // search words (a comparison of the wanted lines with all lines found
  // would miss it with several).
  bool reached = fConcordanceList()->sw_limit_reached;
  // A wanted count of 0 or less means no limit. With a limit of 100 and counters {100, 20}, the
  // first word reaches it, and the note is added even though the 120 lines differ from 100.
  for (int32_t found : fConcordanceList()->sws_found_counter)
    reached = reached || (fSettings.EntriesWantedPerSw > 0 && found >= fSettings.EntriesWantedPerSw);
  if (reached)
    notes.Add(rt::FormatText(kXReachedPresetLimitY,
                             {u"entries", rt::FormatText(u"%.0n", {static_cast<double>(n)})}));
  // The per-word breakdown appears only for two or more search words. The earlier return on n <= 0
  // keeps the division safe. For example, 25 hits out of 200 lines is reported as 12.50%.
  if (fSWs()->Count() > 1)
    for (int i = 0; i < fSWs()->Count(); ++i) {
      const int32_t hits = fSWs()->GetHitsFound(i);
      const float percent = static_cast<float>(hits) * 100.0f / static_cast<float>(n);
      notes.AddOneDuringMainComputationNote(rt::FormatText(
          kNManyXFoundForXPercent,
          {static_cast<double>(hits), u"entries", fSWs()->TypedInWord(i), static_cast<double>(percent)}));
    }
}

// Returns the file report as lines. It gives the quoted search words, the count and numbered list
// of texts that contain them, then the count and numbered list of texts that do not.
std::vector<std::u16string> T_WholeConcordHolder::FilenameDetailsReport() {
  std::vector<std::u16string> lines;
  const std::u16string quoted = DoubleQuotesAdded(fSWs()->AllTypedSearchWordsAsOne(true));
  lines.push_back(rt::FormatText(kConcordancingX, {quoted}));
  TConcordFilenamelist& files = *fTextFilesWithSearchWord();
  const int32_t nf = files.EntryCount();
  lines.push_back(rt::FormatText(kNTextsContainX, {static_cast<double>(nf), quoted}));
  // In the order of the texts' file numbers.
  std::vector<std::pair<int32_t, int32_t>> order;
  // Rows for which Row returns null are skipped. They are still included in the count nf printed
  // above, but they get no number.
  for (int32_t r = 0; r < nf; ++r)
    if (const TConcordFilenameEntry* e = files.Row(r))
      order.emplace_back(e->fData.other_data.zero_based_filename_num, r);
  // Pairs compare by file number first and then by row index, so texts with the same file number
  // keep their row order.
  std::stable_sort(order.begin(), order.end());
  int64_t i = 0;
  for (const auto& [num, r] : order) {
    (void)num;
    const TConcordFilenameEntry* e = files.Row(r);
    const int32_t hits = e->fData.other_data.hits_this_file;
    // Numbering runs from 1 in sorted order, and a single hit is written as "1 hit" rather than "1
    // hits".
    lines.push_back(rt::FormatText(kNumberedName, {static_cast<double>(++i), e->FullFilename()}) + u"\t" +
                    rt::FormatText(kNManyWords, {static_cast<double>(e->fData.base.words_in_source_file)}) +
                    u"\t" +
                    (hits == 1 ? Text(kOneHit) : rt::FormatText(kNHits, {static_cast<double>(hits)})));
  }
  const int32_t nu = fTextFilesWithoutSearchWord()->Count();
  lines.push_back(rt::FormatText(kNTextsDoNotContainX, {static_cast<double>(nu), quoted}));
  for (int32_t j = 0; j < nu; ++j) {
    const TUnusedFileRec u = fTextFilesWithoutSearchWord()->Item(j);
    std::u16string line = rt::FormatText(kNumberedName, {static_cast<double>(j + 1), u.filename});
    // A word count is added only when it is positive, so texts with an unknown count of 0 show
    // just their name.
    if (u.old.wordcount > 0)
      line += u"\t" + rt::FormatText(kNManyWords, {static_cast<double>(u.old.wordcount)});
    lines.push_back(line);
  }
  return lines;
}

// Writes the file report to FileInfoFilename and returns that name, or an empty string if the
// write fails. Only when run as a menu choice are the file names first recovered from the saved
// concordance file, if it exists, and both text-file lists brought up to date.
std::u16string T_WholeConcordHolder::CopyFilenameDetailsToNotepad(const std::u16string& AGoodConcFilename,
                                                                  bool as_menu_choice) {
  if (as_menu_choice) {
    if (!AGoodConcFilename.empty() && platform::FileExists(platform::ToUtf8(AGoodConcFilename)))
      RecoverFilenamesFromSavedFile(AGoodConcFilename);
    CheckBothTextFileListsUptoDate();
  }
  std::u16string text;
  for (const std::u16string& l : FilenameDetailsReport()) text += l + u"\r\n";
  const std::u16string name = FileInfoFilename();
  // The text is written as UTF-16 little-endian behind the FF FE byte-order mark. Each unit is
  // stored low byte first, so u'A' becomes 41 00.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  if (!platform::WriteFileAtomically(platform::ToUtf8(name), bytes)) return {};
  // The note pairs the caption of list type 19 with the written file's name.
  Notes().AddOneLaterNote(rt::ListTypeAsString(19) + u": " + name, u"");
  return name;
}

// Loads the saved concordance into a temporary holder that shares this holder's tag handlers and
// Unicode settings. Each of this holder's lines is then matched to a saved line, and the saved
// line's text file is mapped onto this holder's file list.
void T_WholeConcordHolder::RecoverFilenamesFromSavedFile(const std::u16string& AGoodConcFilename) {
  auto temp = std::make_unique<T_WholeConcordHolder>(fOnGetCentreOfMainForm, nullptr, TextTagHandlerShared(),
                                                     TextTranslateTagHandlerShared(), Taken());
  temp->CopyUnicodeSettingsFrom(this);
  // An unreadable file leaves the temporary concordance empty: no names.
  // Reading must not put the saved file's settings into the store.
  keelbox::TConcSettingsRec32 store{};
  // The concordance settings record is saved before the read and put back after it. This way the
  // saved file's settings are not left in the store.
  GetConcSaveRec(&store);
  temp->ReadWholeFromFile(AGoodConcFilename, rt::kConcordTool);
  SetConcSaveRec(&store);
  for (TConcordanceList* l : {fConcordanceList().get(), temp->fConcordanceList().get()}) {
    // Both concordances are given the same three sort keys and fully re-sorted.
    l->Set2ConcSorts(30, 18, 2);
    l->CompleteResort(-1);
  }
  // The placeholder entry named lost_filename.txt is removed from this holder's file list if it is
  // there.
  const int32_t lost = fTextFilesWithSearchWord()->IndexOfAFilename(u"lost_filename.txt", false);
  if (lost >= 0) fTextFilesWithSearchWord()->Extract(lost);
  TConcordanceList& mine = *fConcordanceList();
  TConcordanceList& theirs = *temp->fConcordanceList();
  // Each line of this holder is compared with every saved line, which makes the cost the product
  // of the two counts. The loop yields once per outer row.
  for (int32_t l = 0; l < mine.EntryCount(); ++l) {
    rt::MyYieldProcess();
    TConcordanceEntry* L = mine.Row(l);
    if (!L) continue;
    for (int32_t t = 0; t < theirs.EntryCount(); ++t) {
      const TConcordanceEntry* T = theirs.Row(t);
      // Lines match only when their word number, original 1-based file number and byte position
      // are all equal. Only the first match is used, because of the break below.
      if (!T || T->fData.base.word_num != L->fData.base.word_num ||
          T->fData.base.filenum_1_based_original != L->fData.base.filenum_1_based_original ||
          T->fData.base.byte_position != L->fData.base.byte_position)
        continue;
      // The stored file number is 1-based, so 1 is subtracted to get the zero-based index used for
      // the lookup.
      const int32_t their_file = T->fData.base.filenum_1_based_original - 1;
      const std::u16string name = temp->fTextFilesWithSearchWord()->FullFilename(their_file, true);
      // An empty name counts as not found, so the saved file record is appended as a new entry.
      const int32_t k = name.empty() ? -1 : fTextFilesWithSearchWord()->IndexOfAFilename(name, false);
      if (k >= 0) {
        // A name already in this list is reused, and the line points at it 1-based, so index 4
        // becomes file number 5.
        L->fData.base.filenum_1_based_original = k + 1;
      } else {
        fTextFilesWithSearchWord()->Add(TConcordFilenameEntry::CreateCopy(
            fTextFilesWithSearchWord().get(),
            temp->fTextFilesWithSearchWord()->FileRecord(their_file, true)));
        // An appended copy is the last entry, so its 1-based number is the new entry count.
        L->fData.base.filenum_1_based_original = fTextFilesWithSearchWord()->EntryCount();
      }
      fTextFilesWithSearchWord()->SetOriginalFilenumber(L->fData.base.filenum_1_based_original - 1);
      break;
    }
  }
  // Once the names are recovered, the list is no longer marked as having dud file names, and the
  // file list's order table is made sure to exist.
  mine.Dud_CNC_Filenames_found = false;
  fTextFilesWithSearchWord()->EnsureOrderTableAllocated();
}

}  // namespace cv
