// The concordance holder's results file (".cnc"): the sections written after
// the header and extra record, and reading them back.
//
// Saved tags, as written:
//   int32 0x7FFFFFFF, int32 count, int32 version (at least 1), then per tag
//   its 84-byte fixed part, the tag and the description (UTF-16 strings of
//   runtime/string_stream.h) and one byte: shown without colour.
// Older files have no marker: the first int32 is the count, no version
// follows and each tag's fixed part is only its first 12 bytes (type,
// partner, media flag, foreground and background colour).
#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/concordance/concord_holder.h"
#include "engine/texts/multi_tool_base.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

constexpr int32_t kSavedTagsMarker = 0x7FFFFFFF;
constexpr size_t kOldTagHeadBytes = 12;
// The smallest stored tag: old fixed part, two empty strings, one byte.
constexpr int64_t kMinStoredTagBytes = static_cast<int64_t>(kOldTagHeadBytes) + 4 + 4 + 1;
constexpr uint8_t kConcFileSubversionWritten = 3;
// From this line-list version on, the texts without lines follow the lines.
constexpr int32_t kFirstListVersionWithUnusedTexts = 15;
// Cluster lists up to this version have no stored cluster lengths.
constexpr int32_t kLastClusterVersionWithoutLengths = 10;
constexpr int32_t kMinPatternVersionWritten = 11;

int64_t Remaining(platform::Stream& s) { return s.Size() - s.Position(); }

std::u16string FixedText(const char16_t* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return std::u16string(field, n);
}

// The current colour style's base colours of tags (four-colour kind 2).
constexpr uint8_t kTagColourKind = 2;
keelbox::TWordHandling4ColourRec BaseTagColours() {
  keelbox::TWordHandling4ColourRec r{};
  GetWordHandling4ColourRecAndTypefaceDEFAULT(GetCurrentTMSStyle(), kTagColourKind, &r);
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Saved tags.

bool T_WholeConcordHolder::SaveTagFileTags(platform::Stream& Stream) {
  try {
    fTagFileTagsVersion = std::max(1, fTagFileTagsVersion);
    const int32_t count = static_cast<int32_t>(fArrayOfSavedTags.size());
    if (!Stream.WriteValue(kSavedTagsMarker) || !Stream.WriteValue(count) || !Stream.WriteValue(fTagFileTagsVersion))
      return false;
    for (const TVisibleTagRec& t : fArrayOfSavedTags) {
      const TStoredTagFixed& head = t.stored;
      const uint8_t plain = t.sem_colorir ? 1 : 0;
      if (!Stream.WriteExact(&head, sizeof head) || !rt::WriteAString(Stream, t.stored.tag, true) ||
          !rt::WriteAString(Stream, t.stored.description, true) || !Stream.WriteValue(plain))
        return false;
    }
    return true;
  } catch (const std::bad_alloc& e) {
    return rt::Failed("T_WholeConcordHolder::SaveTagFileTags", e);
  } catch (const std::length_error& e) {
    return rt::Failed("T_WholeConcordHolder::SaveTagFileTags", e);
  }
}

bool T_WholeConcordHolder::ReadTagFileTags(platform::Stream& Stream) {
  try {
    int32_t first = 0;
    if (!Stream.ReadValue(first)) return false;
    DataHasColourTags = false;
    int32_t count = first;
    int32_t version = fTagFileTagsVersion;
    if (first == kSavedTagsMarker && (!Stream.ReadValue(count) || !Stream.ReadValue(version))) return false;
    if (count < 0 || static_cast<int64_t>(count) * kMinStoredTagBytes > Remaining(Stream)) return false;
    const keelbox::TWordHandling4ColourRec base = BaseTagColours();
    const int32_t base_text = base.text_colour, base_back = base.background_colour;
    std::vector<TVisibleTagRec> tags;
    bool colour_tags = false;
    for (int32_t i = 0; i < count; ++i) {
      TVisibleTagRec t;
      TStoredTagFixed head{};
      head.partner = -1;
      const size_t head_bytes = version > 0 ? sizeof head : kOldTagHeadBytes;
      if (!Stream.ReadExact(&head, head_bytes)) return false;
      if (head.foreground_colour == head.background_colour) {
        head.foreground_colour = base_text;
        head.background_colour = base_back;
      }
      if (head.foreground_colour != base_text || head.background_colour != base_back) colour_tags = true;
      static_cast<TStoredTagFixed&>(t.stored) = head;
      uint8_t plain = 0;
      if (!rt::ReadAString(Stream, t.stored.tag, true) || !rt::ReadAString(Stream, t.stored.description, true) ||
          !Stream.ReadValue(plain))
        return false;
      t.sem_colorir = plain != 0;
      if (!t.stored.tag.empty()) tags.push_back(std::move(t));
    }
    fTagFileTagsVersion = version;
    fArrayOfSavedTags = std::move(tags);
    DataHasColourTags = colour_tags;
    ApplySavedTagsToList();
    return true;
  } catch (const std::bad_alloc& e) {
    return rt::Failed("T_WholeConcordHolder::ReadTagFileTags", e);
  } catch (const std::length_error& e) {
    return rt::Failed("T_WholeConcordHolder::ReadTagFileTags", e);
  }
}

// ---------------------------------------------------------------------------
// Writing.

bool T_WholeConcordHolder::SaveToStream(platform::Stream& Stream) {
  try {
    ResultsFile().SetMainListCount(fConcordanceList->EntryCount());
    if (!TCorvantisholder::SaveToStream(Stream)) return false;
    ConcFileSubversion = kConcFileSubversionWritten;
    fSettings.collocate_sub_version = kConcFileSubversionWritten;
    fSettings.sw_tag_flags = 1;
    fSettings.association_computed = work_done.Association_computed ? 1 : 0;
    fSettings.collocates_computed = work_done.Collocates_computed ? 1 : 0;
    fSettings.patterns_computed = work_done.Patterns_computed ? 1 : 0;
    fSettings.plot_computed = work_done.Plot_computed ? 1 : 0;
    fSettings.timeline_computed = work_done.Timeline_computed ? 1 : 0;
    fSettings.clusters_computed = work_done.Clusters_computed ? 1 : 0;
    bool ok = Stream.WriteExact(&fSettings, sizeof fSettings) && fTextFilesWithSearchWord->SaveToStream(Stream) &&
              Notes().lines.SaveToStream(Stream) &&
              ResultsFile().SavedTextSettings(Stream, Settings().ftextsettings) && SaveTagFileTags(Stream) &&
              fSWs->SaveToStream(Stream);
    ok = ok && fConcordanceList->SaveToStream(Stream) &&
         fTextFilesWithoutSearchWord->SaveToStream(Stream, fConcordanceList->LinesInUnicode());
    if (ok && work_done.Clusters_computed) ok = fClusterList->SaveToStream(Stream);
    if (ok && work_done.Collocates_computed) ok = fCollocateList->SaveToStream(Stream);
    if (ok && work_done.Plot_computed) ok = fConcPlotList->SaveToStream(Stream);
    if (ok && work_done.Patterns_computed) {
      fPatternsList->SetVersionNumber(std::max(kMinPatternVersionWritten, fPatternsList->GetVersionNumber()));
      ok = fPatternsList->SaveToStream(Stream);
    }
    if (ok && work_done.Timeline_computed) ok = fTimeLineList->SaveToStream(Stream);
    return ok;
  } catch (const std::bad_alloc& e) {
    return rt::Failed("T_WholeConcordHolder::SaveToStream", e);
  } catch (const std::length_error& e) {
    return rt::Failed("T_WholeConcordHolder::SaveToStream", e);
  }
}

bool T_WholeConcordHolder::SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth, int32_t pixels) {
  std::u16string name = fname;
  const size_t slash = name.find_last_of(u'/');
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    name += DefaultExtFromListType(kConcordanceListType);
  bool ok = false;
  try {
    ok = platform::SaveFileWhole(platform::ToUtf8(name), [&](platform::Stream& f) {
      ResultsFile().MainFile.list_type = kConcordanceListType;
      ResultsFile().fCheck = MakeResultsFileHeader(rt::kConcordTool, kConcordanceListType, cheight, cwidth, pixels);
      Settings().ftextsettings.lang.saved_with_results = 1;
      ResultsFile().RaiseVersion(kHolderVersionOnSave);
      return WriteHeader(f, ResultsFile().fCheck) && SaveToStream(f);
    });
  } catch (const std::bad_alloc& e) {
    ok = rt::Failed("T_WholeConcordHolder::SaveToFile", e);
  } catch (const std::length_error& e) {
    ok = rt::Failed("T_WholeConcordHolder::SaveToFile", e);
  }
  if (!ok && rt::LoggingSwitch()) rt::AddToLogFile(u"Failed to save " + name);
  return ok;
}

// ---------------------------------------------------------------------------
// Reading.

T2_BooleanRec T_WholeConcordHolder::ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) {
  (void)as_tool;
  return TCorvantisholder::ReadWholeFromFile(fname, rt::kConcordTool);
}

void T_WholeConcordHolder::MakeFreshLists() {
  CVBaseLists().Clear();
  fConcordanceList = std::make_unique<TConcordanceList>(this);
  fCollocateList = std::make_unique<TCollocateList>(this, fConcordanceList.get());
  fConcPlotList = std::make_unique<TConcPlotList>(this, fConcordanceList.get());
  fTimeLineList = std::make_unique<TCVTimelineList>(this, fConcordanceList.get());
  fClusterList = std::make_unique<TConcordanceClusterList>(this, fConcordanceList.get());
  fPatternsList = std::make_unique<TPatternsList>(this, fConcordanceList.get());
  fTextFilesWithSearchWord = std::make_unique<TConcordFilenamelist>(this);
  fCVBaseFilenames = fTextFilesWithSearchWord.get();
  fTextFilesWithoutSearchWord = std::make_unique<TUnusedFileList>();
  fSWs = std::make_unique<rt::TSearchWordItems>(GetLCID());
  fArrayOfSavedTags.clear();
  ClearBaseLists();
}

bool T_WholeConcordHolder::ReadSectionsFromStream(platform::Stream& Stream, keelbox::TConcSettingsRec32& file) {
  if (!TCorvantisholder::ReadWholeFromStream(Stream)) return false;
  if (ResultsFile().MainFile.list_type != kConcordanceListType) return false;
  fCV4data = false;
  if (!Stream.ReadExact(&file, sizeof file)) return false;
  work_done.Association_computed = file.association_computed != 0;
  work_done.Clusters_computed = file.clusters_computed != 0;
  work_done.Collocates_computed = file.collocates_computed != 0;
  work_done.Patterns_computed = file.patterns_computed != 0;
  work_done.Plot_computed = file.plot_computed != 0;
  work_done.Timeline_computed = file.timeline_computed != 0;
  if (file.max_tag_distance == 0) {
    keelbox::TConcSettingsRec32 store{};
    GetConcSaveRec(&store);
    file.max_tag_distance = store.max_tag_distance;
  }
  if (!fTextFilesWithSearchWord->ReadFromStream(Stream)) return false;
  switch (fTextFilesWithSearchWord->fTextFilesStillInPlace) {
    case tbSomeFound:
      fAtLeastOneTextFileInPlace = TtriBool::tbTrue;
      break;
    case tbNoneFound:
      fAtLeastOneTextFileInPlace = TtriBool::tbFalse;
      break;
    default:
      fAtLeastOneTextFileInPlace = TtriBool::tbUnknown;
  }
  rt::MyYieldProcess();
  TMyStreamableStringlist notes;
  if (!notes.ReadFromStream(Stream)) return false;
  Notes().lines = std::move(notes);
  rt::MyYieldProcess();
  if (!ResultsFile().ReadTextSettings(Stream, Settings().ftextsettings)) return false;
  rt::MyYieldProcess();
  if (!ReadTagFileTags(Stream)) return false;
  rt::MyYieldProcess();

  fSettings = file;
  ConcFileSubversion = file.collocate_sub_version;
  SetCVBaseListsLCIDToTextSettingsLCID();
  if (file.collocate_sub_version > 0) {
    fSWs->SetLCID(GetLCID());
    if (!fSWs->ReadFromStream(Stream)) return false;
    SWTagFlagsStored = file.sw_tag_flags;
  } else {
    SWTagFlagsStored = 0;
    fSWs->Clear();
    const std::u16string word = FixedText(file.Searchword, keelbox::kConcWordLen);
    if (!word.empty()) fSWs->AddedSearchWords(word);
  }
  SWHasPairedTags.clear();
  if (SWTagFlagsStored == 0) {
    keelbox::TTextsett_rec32 current{};
    GetTextSettings(&current);
    const keelbox::TIgnoreTagsRec& ignore = current.ignore_tags;
    for (const std::u16string& plain : fSWs->ComputePlainSearchWords())
      SWHasPairedTags.push_back(
          rt::ContainsPairedTagMarkup(std::u16string_view(ignore.opening, keelbox::kIgnoreTagTextLen),
                                      std::u16string_view(ignore.closing, keelbox::kIgnoreTagTextLen), plain)
              ? 1
              : 0);
  }
  if (!fConcordanceList->ReadFromStream(Stream)) return false;
  if (fCV4data) {
    // Old-layout lines: nothing follows them and nothing was derived.
    ResultsFile().HasAllDataFields = false;
    work_done = TConcordanceWorkDoneRec{};
    return true;
  }
  ResultsFile().HasAllDataFields = !fConcordanceList->StoredListInfo.Has(rt::slSomeDataFieldsMissing);
  const bool unicode = fConcordanceList->LinesInUnicode();
  if (fConcordanceList->GetVersionNumber() >= kFirstListVersionWithUnusedTexts) {
    if (!fTextFilesWithoutSearchWord->ReadFromStream(Stream, unicode)) return false;
    if (unicode) SetUsingUnicode(true);
  }
  if (work_done.Clusters_computed) {
    if (!fClusterList->ReadFromStream(Stream)) return false;
    if (fClusterList->GetVersionNumber() <= kLastClusterVersionWithoutLengths) fClusterList->SetClusterLengths();
  }
  if (work_done.Collocates_computed) {
    // Rows of old lists read by the file's collocate sub-version; their
    // single association values go to the column of the file's kind.
    fCollocateList->collocate_sub_version = file.collocate_sub_version;
    fCollocateList->old_relationship_kind = file.association_relationship;
    if (!fCollocateList->ReadFromStream(Stream)) return false;
  }
  if (work_done.Plot_computed) {
    if (!fConcPlotList->ReadFromStream(Stream)) return false;
    if (fConcPlotList->EntryCount() > 0) fConcPlotList->RebuildOverallPlot();
  }
  if (work_done.Patterns_computed && !fPatternsList->ReadFromStream(Stream)) return false;
  if (work_done.Timeline_computed && !fTimeLineList->ReadFromStream(Stream)) return false;
  return true;
}

bool T_WholeConcordHolder::ReadWholeFromStream(platform::Stream& Stream) {
  // Everything reading may change, to put back when the file fails.
  struct Kept {
    keelbox::TConcSettingsRec32 settings;
    TConcordanceWorkDoneRec work_done;
    bool cv4data, has_colour_tags, has_media_tags, using_unicode, all_fields;
    int32_t tags_version;
    uint8_t subversion, sw_tag_flags;
    std::vector<uint8_t> paired;
    std::vector<TVisibleTagRec> tags;
    TMyStreamableStringlist notes;
    keelbox::TTextsett_rec32 text_settings;
    TCorvantisHolderExtraStuff extra;
    TCV_MainFile_rec main_file;
    TtriBool in_place;
    // Declared so that the derived lists go before the lines, and the lines
    // before the text lists.
    std::unique_ptr<TConcordFilenamelist> files;
    std::unique_ptr<TUnusedFileList> unused;
    std::unique_ptr<rt::TSearchWordItems> sws;
    std::unique_ptr<TConcordanceList> lines;
    std::unique_ptr<TCollocateList> collocates;
    std::unique_ptr<TConcPlotList> plot;
    std::unique_ptr<TCVTimelineList> timeline;
    std::unique_ptr<TConcordanceClusterList> clusters;
    std::unique_ptr<TPatternsList> patterns;
  } kept{fSettings,
         work_done,
         fCV4data,
         DataHasColourTags,
         HasMediaTags,
         using_unicode_,
         ResultsFile().HasAllDataFields,
         fTagFileTagsVersion,
         ConcFileSubversion,
         SWTagFlagsStored,
         SWHasPairedTags,
         fArrayOfSavedTags,
         Notes().lines,
         Settings().ftextsettings,
         ResultsFile().CorvantisExtraStuff->data,
         ResultsFile().MainFile,
         fAtLeastOneTextFileInPlace,
         std::move(fTextFilesWithSearchWord),
         std::move(fTextFilesWithoutSearchWord),
         std::move(fSWs),
         std::move(fConcordanceList),
         std::move(fCollocateList),
         std::move(fConcPlotList),
         std::move(fTimeLineList),
         std::move(fClusterList),
         std::move(fPatternsList)};
  bool ok = false;
  std::exception_ptr error;  // anything else is rethrown once the old state is back
  try {
    MakeFreshLists();
    keelbox::TConcSettingsRec32 file{};
    ok = ReadSectionsFromStream(Stream, file);
  } catch (const std::bad_alloc& e) {
    ok = rt::Failed("T_WholeConcordHolder::ReadWholeFromStream", e);
  } catch (const std::length_error& e) {
    ok = rt::Failed("T_WholeConcordHolder::ReadWholeFromStream", e);
  } catch (...) {
    error = std::current_exception();
  }
  if (ok) {
    // The file's settings become the store's, for every tool, only now that
    // the whole file was read.
    SetConcSaveRec(&fSettings);
  } else {
    CVBaseLists().Clear();
    fSettings = kept.settings;
    work_done = kept.work_done;
    fCV4data = kept.cv4data;
    DataHasColourTags = kept.has_colour_tags;
    using_unicode_ = kept.using_unicode;
    ResultsFile().HasAllDataFields = kept.all_fields;
    fTagFileTagsVersion = kept.tags_version;
    ConcFileSubversion = kept.subversion;
    SWTagFlagsStored = kept.sw_tag_flags;
    SWHasPairedTags = std::move(kept.paired);
    fArrayOfSavedTags = std::move(kept.tags);
    Notes().lines = std::move(kept.notes);
    Settings().ftextsettings = kept.text_settings;
    ResultsFile().CorvantisExtraStuff->data = kept.extra;
    ResultsFile().MainFile = kept.main_file;
    fAtLeastOneTextFileInPlace = kept.in_place;
    fPatternsList = std::move(kept.patterns);
    fClusterList = std::move(kept.clusters);
    fTimeLineList = std::move(kept.timeline);
    fConcPlotList = std::move(kept.plot);
    fCollocateList = std::move(kept.collocates);
    fConcordanceList = std::move(kept.lines);
    fTextFilesWithSearchWord = std::move(kept.files);
    fCVBaseFilenames = fTextFilesWithSearchWord.get();
    fTextFilesWithoutSearchWord = std::move(kept.unused);
    fSWs = std::move(kept.sws);
    ApplySavedTagsToList();
    HasMediaTags = kept.has_media_tags;
    ClearBaseLists();
    SetCVBaseListsLCIDToTextSettingsLCID();
  }
  ClearListsModified(ok);
  rt::Set_Global_Busy_Dont_Show_Data(false);
  if (error) std::rethrow_exception(error);
  return ok;
}

bool T_WholeConcordHolder::SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  TConcordanceList* lines = fConcordanceList.get();
  if (!lines || aList != lines) return TCorvantisholder::SaveListAsTXT(aList, fname);
  auto marker = [](int32_t (*get)(char16_t*, int32_t)) {
    char16_t buf[64] = {};
    get(buf, 63);
    return std::u16string(buf);
  };
  lines->context_word_marker = marker(GetConc_Context_W_TXT_Marker);
  lines->search_word_marker = marker(GetConc_SW_TXT_Marker);
  lines->saving_as_plain_text = true;
  const bool ok = TCorvantisholder::SaveListAsTXT(aList, fname);
  lines->saving_as_plain_text = false;
  return ok;
}

}  // namespace cv
