// The parts a holder of one computation owns, one per concern:
//
//   THolderNotes        the run's notes, the texts that could not be read,
//                       the tally of texts read by kind, timing notes
//   THolderSettings     the holder's copies of the store's settings
//   THolderResultsFile  the results file: header, extra record, main-file
//                       details and names, the blocks read and written
//                       after the header, and the one all-or-nothing read
//   THolderExports      the export choices and what the exports leave
//
// Each part works on its own fields and what it is given; what needs the
// holder's lists, tag handlers or virtual operations stays in the holder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cvm/results_file_parts.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/multi_tool_base.h"
#include "engine/texts/text_prep_settings.h"
#include "platform/stream.h"
#include "runtime/guarded.h"
#include "runtime/list_bases.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "settings_store/keelbox_block.h"

namespace cv {

// Texts handled in a run, by kind.
#pragma pack(push, 1)
struct TMultipleFilesHandledRec {
  int32_t per_format[9];  // text formats 0..8
  int32_t copied_to_temp;
  int32_t html;
  int32_t zipped;
  int32_t fourth;
  int32_t unused[2];
  int32_t converted;
};
#pragma pack(pop)
static_assert(sizeof(TMultipleFilesHandledRec) == 64);
static_assert(offsetof(TMultipleFilesHandledRec, copied_to_temp) == 36);
static_assert(offsetof(TMultipleFilesHandledRec, converted) == 60);

// Notes: lines with their own stream (int32 count, then each line as a
// UTF-16 string).
class TMyStreamableStringlist {
 public:
  void Add(std::u16string line) { lines.push_back(std::move(line)); }
  void Clear() { lines.clear(); }
  int32_t Count() const { return static_cast<int32_t>(lines.size()); }
  // Lines joined by "\r\n".
  std::u16string Text() const;
  bool SaveToStream(platform::Stream& s) const;
  // False (lines unchanged) on a short or damaged stream.
  bool ReadFromStream(platform::Stream& s);

  std::vector<std::u16string> lines;
};

// A string list that ignores duplicates.
class TUniqueStringList {
 public:
  bool Add(const std::u16string& s);
  void Clear() { items.clear(); }
  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  std::vector<std::u16string> items;
};

// ---------------------------------------------------------------------------
class THolderNotes {
 public:
  void Add(std::u16string line) { lines.Add(std::move(line)); }
  void Clear() { lines.Clear(); }
  int32_t Count() const { return lines.Count(); }
  std::u16string Text() const { return lines.Text(); }

  // "<list type> (took ...)": the process time of the list, when above 200 ms.
  void AddATimingNote(rt::TCorvantisList list);
  // Non-empty details, the first indented by tabs - 1 and the rest by tabs.
  void AddNoteDetails(std::vector<std::u16string> Details, int32_t tabs);
  void AddOneDuringMainComputationNote(const std::u16string& aMessage);
  void AddOneLaterNote(const std::u16string& aMessage, const std::u16string& AProcedureName);
  // "\t<n> total files to process" when there are any.
  void AddTotalFilesNote();
  // The texts handled: the total and each format met; with parses_source_text
  // also HTML, zipped and copied texts.
  void AddTextsHandledNotes(bool parses_source_text);

  // Counts the text just read (filechanges) in AllFilesHandledInfo.
  void UpdateAllFileHandledInfo();
  // Formats met, and their names with counts ("3 Unicode,1 UTF-8").
  int32_t TotalCVFormats() const;
  std::u16string TotalCVFormatStrs() const;

  TMyStreamableStringlist lines;
  TUniqueStringList dud_source_Files, dud_compute_files;
  TMultipleFilesHandledRec AllFilesHandledInfo{};
  T1ChosenFileAlteredFields filechanges{};
  int32_t fTotalFilesToProcess = 0;
  // Texts whose header the holder's run cut (the notes say it, whatever the
  // store's count, which the host or another process may change, holds).
  int32_t header_cuts = 0;
};

// ---------------------------------------------------------------------------
class THolderSettings {
 public:
  // The plot settings, tag preferences and text preparation settings from
  // the store.
  void ReadFromStore();
  // The whole text settings; a maximum number of texts of 0 or less means no
  // limit.
  void SetTextSettings(const keelbox::TTextsett_rec32& rec);
  // The language part only.
  void SetTextSettings_Language(const keelbox::TTextsett_rec32& rec);
  void SetTextSettingsTagDisplay(uint8_t how) { ftextsettings.tag_visibility = how; }
  uint32_t TextSettingsLCID() const { return ftextsettings.lang.LanguageId(); }

  keelbox::TTextsett_rec32 ftextsettings{};
  keelbox::TGeneralPlotSettings plot_settings{};
  bool ReplaceTagsWithDescriptions = false;
  // How the holder's texts are prepared.
  TTextPrepSettings text_prep;
};

// ---------------------------------------------------------------------------
// What the lists are shown and saved with: numbers as percentages or per
// 1,000 or per million words, the plots' settings, the columns shown and
// their widths, the markers of a concordance saved as text. A compute run
// takes them as it starts and a save export as it starts, and each holder
// they work on reads them from there to their end (TCorvantisholder::Display),
// whatever the host or another process changes in the store meanwhile.
struct TDisplaySettings {
  uint8_t words_per_million = 2;
  keelbox::TGeneralPlotSettings plot{};
  // The timeline's kind of periods, which its columns are named by.
  uint8_t timeline_kind = 0;
  // The timeline settings whole, and the sort preferences of the timelines
  // and plots, which their lists are made with.
  keelbox::TTimelineSettings timeline{};
  keelbox::TTimelineOrPlotMainSortPreferencesRec sort_preferences{};
  uint8_t column_visible[keelbox::kColumnListKinds][keelbox::kColumnsPerKind] = {};
  uint16_t headings_width[3] = {};
  uint8_t unit_of_measurement = 0;
  std::u16string search_word_marker, context_word_marker;
  int32_t conc_characters_for_text_only = 0;
  // Percentages coloured, and the store's colour of each rounded
  // percentage (none above 100).
  bool colour_percentages = false;
  int32_t percentage_colours[101] = {};
  // A lemma's count shows its head word's frequency alone.
  bool lemma_head_word_freq_only = false;
  // A lemma's forms are shown without its head word.
  bool lemma_omit_head_word = false;

  static TDisplaySettings FromStore();
  // Whether a column (2..20) of a list kind is shown.
  bool ColumnVisible(uint8_t kind, int32_t column) const;
  int32_t PercentageColour(uint32_t rounded) const {
    return rounded <= 100 ? percentage_colours[rounded] : 0;
  }
  uint16_t HeadingsWidth(uint8_t heading_type) const {
    return heading_type < 3 ? headings_width[heading_type] : 2;
  }
};

// ---------------------------------------------------------------------------
// What a read of a results file fills for the holder base before the holder
// takes it: the results-file fields, the notes and the text settings. A tool
// holder's state derives from it and adds its fresh lists and fields.
struct THolderFileState {
  TCorvantisHolderExtraStuff extra;
  TCV_MainFile_rec MainFile;
  uint8_t colours[kColourBlockSize] = {};
  bool HasAllDataFields = true;
  TMyStreamableStringlist notes;
  keelbox::TTextsett_rec32 text_settings{};
  // The plot settings a file's plot list carries (the holder's until read).
  keelbox::TGeneralPlotSettings plot_settings{};
};

// A failed status for an exception met while reading or writing, without a
// log line (the caller logs once).
rt::Status StatusOfException(std::string_view where, const std::exception& e);
// Answers `body()`; an allocation or length failure it throws becomes
// StatusOfException(where, e), without a log line.
template <typename Body>
rt::Status GuardedStatus(std::string_view where, Body&& body) {
  return rt::Guarded(body, [where](const std::exception& e) { return StatusOfException(where, e); });
}
// OK when `ok`, else a corruption status "<what>: cut short or damaged".
rt::Status ReadStep(bool ok, std::string_view what);
// OK when `ok`, else an I/O status "writing <what> failed".
rt::Status WriteStep(bool ok, std::string_view what);
// The same for a part that answers its own status (a list): OK when it is,
// else its code with "<what>: <its message>", or "writing <what> failed:
// <its message>".
rt::Status ReadStep(const rt::Status& st, std::string_view what);
rt::Status WriteStep(const rt::Status& st, std::string_view what);

class THolderResultsFile {
 public:
  THolderResultsFile() : CorvantisExtraStuff(std::make_unique<TCorvantisHolderExtraStuffHolder>()) {}

  // Writes a fresh header for the list type of MainFile; the settings are
  // marked as saved with a results file.
  bool StartSaveToFile(platform::Stream& s, int32_t cheight, int32_t cwidth, int32_t pixels,
                       keelbox::TTextsett_rec32& settings);
  // Reads the header; true when it is the current tool's.
  bool StartReadFromStream(platform::Stream& s);
  bool SavedColours(platform::Stream& s);
  bool ReadColours(platform::Stream& s, int32_t aVersionNumber);
  bool SavedTextSettings(platform::Stream& s, keelbox::TTextsett_rec32& settings);
  // Reads text settings into `settings`; the font part stays the store's when
  // the language is the store's. False (settings unchanged) on a short read.
  bool ReadTextSettings(platform::Stream& s, keelbox::TTextsett_rec32& settings);
  bool KWSettingsSaved(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett);
  bool KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett);
  // The same two reads within a read of the whole file: by the version of
  // the extra record read into `fresh`, the text settings into it, the font
  // part that of `in_use` (the text settings the reading holder works with)
  // when the language is theirs.
  bool ReadTextSettings(platform::Stream& s, THolderFileState& fresh,
                        const keelbox::TTextsett_rec32& in_use) const;
  bool KWSettingsRead(platform::Stream& s, keelbox::TCV_keywords_settings_type32& ASett,
                      const THolderFileState& fresh) const;
  // The client height or width the file was saved with, scaled to 96 pixels
  // per inch and kept within three quarters of the screen.
  struct TClientSize {
    int32_t value = 0;
    bool valid = false;
  };
  TClientSize TryToGetClientHeightOrWidth(int32_t aScreenMax, bool is_height) const;

  // The one all-or-nothing read of a results file. `read(fresh)` fills the
  // fresh state (fresh lists, scratch fields) from the stream and answers a
  // status; `take(fresh)` swaps it into the holder and runs only when the
  // whole read succeeded. A failure is logged once against `where` and
  // leaves the holder exactly as it was. Allocation and length failures
  // become a failed status; anything else goes on to the caller.
  template <typename State, typename Read, typename Take>
  static rt::Status ReadAllOrNothing(std::string_view where, State& fresh, Read&& read, Take&& take) {
    rt::Status st = GuardedStatus(where, [&] { return read(fresh); });
    if (!st.ok()) {
      rt::LogFailure(where, st.message());
      return st;
    }
    take(fresh);
    return st;
  }
  // Swaps the results-file fields with the state's.
  void SwapWith(THolderFileState& fresh) noexcept;

  int32_t MainListCount() const { return CorvantisExtraStuff->MainListCount(); }
  void SetMainListCount(int32_t n) { CorvantisExtraStuff->SetMainListCount(n); }
  int32_t Version() const { return CorvantisExtraStuff->Version(); }
  void RaiseVersion(int32_t v) { CorvantisExtraStuff->RaiseVersion(v); }
  std::u16string ParentFilename() const { return CorvantisExtraStuff->data.parent_filename; }
  void SetParentFilename(const std::u16string& f) { CorvantisExtraStuff->data.parent_filename = f; }

 private:
  static bool ReadTextSettingsOfVersion(platform::Stream& s, keelbox::TTextsett_rec32& settings,
                                        int32_t version, const keelbox::TTextsett_rec32& in_use);

 public:
  rt::TCheckSignature fCheck{};
  uint8_t vestigial_spare[kColourBlockSize] = {};
  std::unique_ptr<TCorvantisHolderExtraStuffHolder> CorvantisExtraStuff;
  TCV_MainFile_rec MainFile;
  std::u16string OpenedFilename, SuggestedFilename;
  std::u16string error_filename, SourceTextFilename;
  bool HasAllDataFields = false;
};

// ---------------------------------------------------------------------------
class THolderExports {
 public:
  bool ExportAllColumns = true;
  std::vector<int32_t> ExportColumns;
  bool ExportConcSeparateColumns = false;
  uint8_t ExportSpanFirst = 0, ExportSpanLast = 0;
  bool ExportEverything = false;
  int32_t ExportColumnCount = 0;
  std::u16string ExportHeaderNote;
  std::u16string ResultsToExcelFilename;
  bool NewTabsheetMade = false, PlotSheetMade = false, TimelineSheetMade = false;
  // The last file a batch run saved, and the texts its zips took.
  std::u16string OneBatchFname;
  int32_t fzips_added = 0;
};

}  // namespace cv
