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
#include "engine/cvm/results_sections.h"
#include "engine/texts/multi_tool_base.h"
#include "platform/files.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/engine_run_state.h"
#include "runtime/guarded.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"
#include "runtime/status.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

// A first int32 of this value tells the new tag layout apart from an old one, whose first int32 is
// the count.
constexpr int32_t kSavedTagsMarker = 0x7FFFFFFF;
constexpr size_t kOldTagHeadBytes = 12;
// The smallest stored tag: old fixed part, two empty strings, one byte.
constexpr int64_t kMinStoredTagBytes = static_cast<int64_t>(kOldTagHeadBytes) + 4 + 4 + 1;
// Written both to ConcFileSubversion and to the settings' collocate sub-version.
constexpr uint8_t kConcFileSubversionWritten = 3;
// From this line-list version on, the texts without lines follow the lines.
constexpr int32_t kFirstListVersionWithUnusedTexts = 15;
// Cluster lists up to this version have no stored cluster lengths.
constexpr int32_t kLastClusterVersionWithoutLengths = 10;
// Before saving, a pattern list at version 9 is raised to 11; one at version 12 is kept at 12.
constexpr int32_t kMinPatternVersionWritten = 11;

// The bytes left from the current position to the end of the stream.
int64_t Remaining(platform::Stream& s) { return s.Size() - s.Position(); }

// Stops at the first zero unit. A field with no zero gives all `units` characters.
std::u16string FixedText(const char16_t* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n] != 0) ++n;
  return std::u16string(field, n);
}

// The current colour style's base colours of tags (four-colour kind 2).
constexpr uint8_t kTagColourKind = 2;
keelbox::TWordHandling4ColourRec BaseTagColours() {
  // Starts value-initialised, so any field the style lookup leaves unset stays zero.
  keelbox::TWordHandling4ColourRec r{};
  GetWordHandling4ColourRecAndTypefaceDEFAULT(GetCurrentTMSStyle(), kTagColourKind, &r);
  return r;
}

}  // namespace

// What a concordance file read fills before the holder takes it. The
// derived lists are declared after the lines and the lines after the text
// lists, so that they go first.
struct TConcordFileState : THolderFileState {
  // Starts as a copy of the holder's settings and is replaced by the file's record when the
  // settings section is read.
  keelbox::TConcSettingsRec32 settings{};
  TConcordanceWorkDoneRec work_done;
  bool cv4data = false, has_colour_tags = false, has_media_tags = false, using_unicode = false;
  int32_t tags_version = 0;
  uint8_t subversion = 0, sw_tag_flags = 0;
  // One byte per plain search word, 1 when that word holds paired tag mark-up. It is filled only
  // when the file's search-word tag flags are 0.
  std::vector<uint8_t> paired;
  std::vector<TVisibleTagRec> tags;
  // Stays unknown unless the texts-with-lines section reports some found or none found.
  TtriBool in_place = TtriBool::tbUnknown;
  std::unique_ptr<TConcordFilenamelist> files;
  std::unique_ptr<TUnusedFileList> unused;
  std::unique_ptr<rt::TSearchWordItems> sws;
  // The derived lists below are built with a pointer to these lines, so these must exist first.
  std::unique_ptr<TConcordanceList> lines;
  std::unique_ptr<TCollocateList> collocates;
  std::unique_ptr<TConcPlotList> plot;
  std::unique_ptr<TCVTimelineList> timeline;
  std::unique_ptr<TConcordanceClusterList> clusters;
  std::unique_ptr<TPatternsList> patterns;
};

// ---------------------------------------------------------------------------
// Saved tags.

bool T_WholeConcordHolder::SaveTagFileTags(platform::Stream& Stream) {
  // Any write that fails stops the loop with false, leaving a partly written section.
  return rt::ReadGuarded("T_WholeConcordHolder::SaveTagFileTags", [&]() -> bool {
    // Raised to at least 1 because a reader with version 0 takes only the 12-byte old head of each
    // tag, and would fall out of step with the full heads written here.
    fTagFileTagsVersion = std::max(1, fTagFileTagsVersion);
    const int32_t count = static_cast<int32_t>(fArrayOfSavedTags.size());
    if (!Stream.WriteValue(kSavedTagsMarker) || !Stream.WriteValue(count) ||
        !Stream.WriteValue(fTagFileTagsVersion))
      return false;
    for (const TVisibleTagRec& t : fArrayOfSavedTags) {
      const TStoredTagFixed& head = t.stored;
      // Stored as a single byte, 1 or 0.
      const uint8_t plain = t.sem_colorir ? 1 : 0;
      if (!Stream.WriteExact(&head, sizeof head) || !rt::WriteAString(Stream, t.stored.tag, true) ||
          !rt::WriteAString(Stream, t.stored.description, true) || !Stream.WriteValue(plain))
        return false;
    }
    return true;
  });
}

// Without the marker, the first int32 is taken as the count, and the version stays as the fresh
// state holds it. The fresh state takes the tags, their version and the colour and media flags
// only after every tag has been read.
rt::Status T_WholeConcordHolder::ReadTagFileTags(platform::Stream& Stream, TConcordFileState& fresh) {
  int32_t first = 0;
  if (!Stream.ReadValue(first)) return ReadOk(false);
  fresh.has_colour_tags = false;
  int32_t count = first;
  int32_t version = fresh.tags_version;
  if (first == kSavedTagsMarker && (!Stream.ReadValue(count) || !Stream.ReadValue(version)))
    return ReadOk(false);
  // With 21 bytes as the smallest tag, a count of 1000 needs at least 21000 bytes left. A negative
  // count, or a larger one, is refused before any tag is read.
  if (count < 0 || static_cast<int64_t>(count) * kMinStoredTagBytes > Remaining(Stream))
    return rt::Status::Corruption("their count is past the end of the file");
  const keelbox::TWordHandling4ColourRec base = BaseTagColours();
  const int32_t base_text = base.text_colour, base_back = base.background_colour;
  std::vector<TVisibleTagRec> tags;
  bool colour_tags = false;
  for (int32_t i = 0; i < count; ++i) {
    TVisibleTagRec t;
    TStoredTagFixed head{};
    head.partner = -1;
    // The head is value-initialised first, so a 12-byte old head leaves every later field zero.
    const size_t head_bytes = version > 0 ? sizeof head : kOldTagHeadBytes;
    if (!Stream.ReadExact(&head, head_bytes)) return ReadStep(false, "a saved tag");
    // Equal colours become the style's base tag colours. A tag stored with 7 on 7 takes the
    // style's text and background colours.
    if (head.foreground_colour == head.background_colour) {
      head.foreground_colour = base_text;
      head.background_colour = base_back;
    }
    // Any tag whose colours differ from the base marks the file as having colour tags.
    if (head.foreground_colour != base_text || head.background_colour != base_back) colour_tags = true;
    // Copies only the fixed part into the stored record, leaving its strings to be read next.
    static_cast<TStoredTagFixed&>(t.stored) = head;
    uint8_t plain = 0;
    if (!rt::ReadAString(Stream, t.stored.tag, true) ||
        !rt::ReadAString(Stream, t.stored.description, true) || !Stream.ReadValue(plain))
      return ReadStep(false, "a saved tag");
    t.sem_colorir = plain != 0;
    // A tag with empty text is still read in full, so the stream stays in step, but it is dropped.
    if (!t.stored.tag.empty()) tags.push_back(std::move(t));
  }
  fresh.tags_version = version;
  fresh.tags = std::move(tags);
  fresh.has_colour_tags = colour_tags;
  // The media flag is whatever ApplySavedTags reports for these tags against the fresh line list.
  fresh.has_media_tags = ApplySavedTags(fresh.tags, *fresh.lines);
  return rt::Status::OK();
}

// ---------------------------------------------------------------------------
// The sections after the header and extra record, in file order.

namespace {

using H = T_WholeConcordHolder;
using F = TConcordFileState;
using W = TConcordanceWorkDoneRec;
using S = keelbox::TConcSettingsRec32;

// The read the table's log line names.
constexpr std::string_view kSectionsReader = "T_WholeConcordHolder::ReadWholeFromStream";

}  // namespace

// One table serves both writing and reading, in file order. Each entry holds a section's name, its
// writer and its reader. Derived-list entries also carry their computed flags, so a list is
// written and read only when its flag is set.
const T_WholeConcordHolder::TFileSections& T_WholeConcordHolder::FileSections() {
  // Built once, on the first call. The lambdas inside call FileSections() again only when they
  // run, which is after the table is built.
  static const platform::Lasting<TFileSections> table("concordance sections", kSectionsReader, [] {
    std::vector<TFileSection> t;
    TFileSection settings;
    settings.name = "the concordance settings";
    settings.write = [](H& h, platform::Stream& s) {
      // The writer changes the holder's own settings before writing them. It sets the sub-version,
      // sets the search-word tag flags to 1 and stores the computed flags, so the saved record
      // always describes the sections that follow.
      h.ConcFileSubversion = kConcFileSubversionWritten;
      h.fSettings.collocate_sub_version = kConcFileSubversionWritten;
      h.fSettings.sw_tag_flags = 1;
      // The computed flags: each derived list's in the byte its row names;
      // the association values, kept in the collocate rows, in their own.
      StoreSectionFlags(FileSections(), h.work_done, h.fSettings);
      h.fSettings.association_computed = h.work_done.Association_computed ? 1 : 0;
      return WroteOk(s.WriteExact(&h.fSettings, sizeof h.fSettings));
    };
    settings.read = [](H&, platform::Stream& s, F& f) {
      keelbox::TConcSettingsRec32& file = f.settings;
      // The computed flags go into the fresh work_done, which then decides which derived sections
      // are looked for.
      if (!s.ReadExact(&file, sizeof file)) return ReadOk(false);
      LoadSectionFlags(FileSections(), file, f.work_done);
      f.work_done.Association_computed = file.association_computed != 0;
      f.subversion = file.collocate_sub_version;
      // A file with a tag distance of 0 takes the store's current value instead.
      if (file.max_tag_distance == 0) {
        keelbox::TConcSettingsRec32 store{};
        GetConcSaveRec(&store);
        file.max_tag_distance = store.max_tag_distance;
      }
      return rt::Status::OK();
    };
    t.push_back(settings);

    t.push_back(TFileSection::List<&F::files>(
        "the texts with lines", nullptr, 6,
        [](H& h, F& f) { f.files = std::make_unique<TConcordFilenamelist>(&h); }, nullptr,
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.files->ReadFromStream(s); !st.ok()) return st;
          // Some found maps to true and none found to false; any other state is unknown.
          switch (f.files->fTextFilesStillInPlace) {
            case tbSomeFound:
              f.in_place = TtriBool::tbTrue;
              break;
            case tbNoneFound:
              f.in_place = TtriBool::tbFalse;
              break;
            default:
              f.in_place = TtriBool::tbUnknown;
          }
          rt::MyYieldProcess();
          return rt::Status::OK();
        }));

    t.push_back(TFileSection::Notes([](H&, F&) { rt::MyYieldProcess(); }));
    // The fresh lists take the language of the text settings.
    t.push_back(TFileSection::TextSettings([](H& h, F& f) {
      // Every fresh list takes the language of the file's text settings, not the current one.
      const uint32_t lcid = f.text_settings.lang.LanguageId();
      for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), h, &f)) l->SetLCID(lcid);
      rt::MyYieldProcess();
    }));

    TFileSection tags;
    tags.name = "the saved tags";
    tags.write = [](H& h, platform::Stream& s) { return WroteOk(h.SaveTagFileTags(s)); };
    tags.read = [](H& h, platform::Stream& s, F& f) {
      if (rt::Status st = h.ReadTagFileTags(s, f); !st.ok()) return st;
      rt::MyYieldProcess();
      return rt::Status::OK();
    };
    t.push_back(tags);

    // Files before settings byte 1763 was set hold no search words: the
    // settings' search word is the only one.
    TFileSection sws = TFileSection::Member<&F::sws>("the search words", nullptr, [](H& h, F& f) {
      // The list is created in the holder's language. Its language is reset from the file's text
      // settings before it is read.
      f.sws = std::make_unique<rt::TSearchWordItems>(h.GetLCID());
    });
    // The section is present only when the file's sub-version byte is above 0.
    sws.in_read_file = [](const F& f) { return f.settings.collocate_sub_version > 0; };
    sws.write = [](H& h, platform::Stream& s) { return WroteOk(h.fSWs()->SaveToStream(s)); };
    sws.read = [](H&, platform::Stream& s, F& f) {
      // The language is set before the words are read, so each word keeps the language it was
      // saved in. A Turkish file opened under English settings keeps its Turkish "i" and "ı"
      // distinct.
      f.sws->SetLCID(f.text_settings.lang.LanguageId());
      if (!f.sws->ReadFromStream(s)) return ReadOk(false);
      // The flags come from the settings only when the section is present. Without it, if_absent
      // sets them to 0.
      f.sw_tag_flags = f.settings.sw_tag_flags;
      return rt::Status::OK();
    };
    sws.if_absent = [](H&, F& f) {
      f.sw_tag_flags = 0;
      f.sws->Clear();
      // The settings' fixed search-word field becomes the only search word, and a field with no
      // word leaves the list empty.
      const std::u16string word = FixedText(f.settings.Searchword, keelbox::kConcWordLen);
      if (!word.empty()) f.sws->AddedSearchWords(word);
    };
    t.push_back(sws);

    t.push_back(TFileSection::List<&F::lines>(
        "the concordance lines", nullptr, 0,
        [](H& h, F& f) { f.lines = std::make_unique<TConcordanceList>(&h); }, nullptr,
        [](H&, platform::Stream& s, F& f) {
          // Lines that do not carry their search word's tag flag take it
          // from whether the search word holds paired tag mark-up.
          f.paired.clear();
          // Computed from the current text settings' ignore tags before the lines are read, giving
          // one entry per plain search word. Two plain words, where only the first holds paired
          // mark-up, give {1, 0}.
          if (f.sw_tag_flags == 0) {
            keelbox::TTextsett_rec32 current{};
            GetTextSettings(&current);
            const keelbox::TIgnoreTagsRec& ignore = current.ignore_tags;
            for (const std::u16string& plain : f.sws->ComputePlainSearchWords())
              f.paired.push_back(rt::ContainsPairedTagMarkup(
                                     std::u16string_view(ignore.opening, keelbox::kIgnoreTagTextLen),
                                     std::u16string_view(ignore.closing, keelbox::kIgnoreTagTextLen), plain)
                                     ? 1
                                     : 0);
          }
          if (rt::Status st = f.lines->ReadFromStream(s); !st.ok()) return st;
          if (f.cv4data) {
            // Old-layout lines: nothing follows them and nothing was derived.
            f.HasAllDataFields = false;
            // With work_done cleared, every computed flag is false.
            f.work_done = TConcordanceWorkDoneRec{};
          } else {
            // The lines hold all their data fields unless their stored info marks some as missing.
            f.HasAllDataFields = !f.lines->StoredListInfo.Has(rt::slSomeDataFieldsMissing);
          }
          return rt::Status::OK();
        }));

    // Line lists before version 15, and old-layout lines, have no texts
    // without lines.
    TFileSection unused = TFileSection::Member<&F::unused>(
        "the texts without lines", nullptr, [](H&, F& f) { f.unused = std::make_unique<TUnusedFileList>(); });
    unused.in_read_file = [](const F& f) {
      // A line list at version 14 has no such section, while one at version 15 has it.
      return !f.cv4data && f.lines->GetVersionNumber() >= kFirstListVersionWithUnusedTexts;
    };
    unused.write = [](H& h, platform::Stream& s) {
      // Written in the line list's Unicode mode, and the reader takes the same mode from the
      // lines, so the two stay in step.
      return WroteOk(
          h.fTextFilesWithoutSearchWord()->SaveToStream(s, h.fConcordanceList()->LinesInUnicode()));
    };
    unused.read = [](H&, platform::Stream& s, F& f) {
      const bool unicode = f.lines->LinesInUnicode();
      if (!f.unused->ReadFromStream(s, unicode)) return ReadOk(false);
      // Only raised here, never lowered.
      if (unicode) f.using_unicode = true;
      return rt::Status::OK();
    };
    t.push_back(unused);

    // The derived lists, each made from the lines and in the file only when
    // computed.
    t.push_back(TFileSection::List<&F::clusters>(
        "the clusters", {&W::Clusters_computed, &S::clusters_computed}, 4,
        [](H& h, F& f) { f.clusters = std::make_unique<TConcordanceClusterList>(&h, f.lines.get()); },
        nullptr,
        [](H&, platform::Stream& s, F& f) {
          if (rt::Status st = f.clusters->ReadFromStream(s); !st.ok()) return st;
          // A version-10 cluster list has its lengths computed after reading; a version-11 list
          // keeps the stored lengths.
          if (f.clusters->GetVersionNumber() <= kLastClusterVersionWithoutLengths)
            f.clusters->SetClusterLengths();
          return rt::Status::OK();
        }));
    t.push_back(TFileSection::List<&F::collocates>(
        "the collocates", {&W::Collocates_computed, &S::collocates_computed}, 1,
        [](H& h, F& f) { f.collocates = std::make_unique<TCollocateList>(&h, f.lines.get()); }, nullptr,
        [](H&, platform::Stream& s, F& f) {
          // Rows of old lists read by the file's collocate sub-version; their
          // single association values go to the column of the file's kind.
          f.collocates->collocate_sub_version = f.settings.collocate_sub_version;
          // Both values are set before the rows are read, because old rows are read by them.
          f.collocates->old_relationship_kind = f.settings.association_relationship;
          return f.collocates->ReadFromStream(s);
        }));
    t.push_back(TFileSection::List<&F::plot>(
        "the plot", {&W::Plot_computed, &S::plot_computed}, 2,
        [](H& h, F& f) { f.plot = std::make_unique<TConcPlotList>(&h, f.lines.get()); }, nullptr,
        [](H&, platform::Stream& s, F& f) {
          // The plot settings point into the fresh state only for this read, and the pointer is
          // cleared even when the read fails.
          f.plot->ReadPlotSettingsInto(&f.plot_settings);
          rt::Status st = f.plot->ReadFromStream(s);
          f.plot->ReadPlotSettingsInto(nullptr);
          if (!st.ok()) return st;
          // An overall plot that cannot be rebuilt, such as one with a mark at INT32_MAX, makes
          // the whole file fail.
          if (f.plot->EntryCount() > 0 && !f.plot->RebuildOverallPlot())
            return rt::Status::Corruption("a plot position out of range");
          return rt::Status::OK();
        }));
    t.push_back(TFileSection::List<&F::patterns>(
        "the patterns", {&W::Patterns_computed, &S::patterns_computed}, 3,
        [](H& h, F& f) { f.patterns = std::make_unique<TPatternsList>(&h, f.lines.get()); },
        [](H& h, platform::Stream& s) {
          h.fPatternsList()->SetVersionNumber(
              std::max(kMinPatternVersionWritten, h.fPatternsList()->GetVersionNumber()));
          return h.fPatternsList()->SaveToStream(s);
        }));
    t.push_back(TFileSection::List<&F::timeline>(
        "the timeline", {&W::Timeline_computed, &S::timeline_computed}, 5,
        [](H& h, F& f) { f.timeline = std::make_unique<TCVTimelineList>(&h, f.lines.get()); }));
    return t;
  }());
  // The same table instance on every call.
  return *table;
}

// ---------------------------------------------------------------------------
// Writing.

rt::Status T_WholeConcordHolder::SaveToStream(platform::Stream& Stream) {
  return GuardedStatus("T_WholeConcordHolder::SaveToStream", [&]() -> rt::Status {
    // The main list count goes into the results file before the base parts are written, so the
    // extra record carries the number of lines.
    ResultsFile().SetMainListCount(fConcordanceList()->EntryCount());
    rt::Status st = TCorvantisholder::SaveToStream(Stream);
    if (!st.ok()) return st;
    return SaveSections(FileSections(), *this, Stream, work_done);
  });
}

// The default extension is added when the name has no dot after its last '/'. "out/saved" and
// "a.b/saved" both get it, while "out/x.cnc" is kept as given.
rt::Status T_WholeConcordHolder::SaveToFile(const std::u16string& fname, int32_t cheight, int32_t cwidth,
                                            int32_t pixels) {
  std::u16string name = fname;
  const size_t slash = name.find_last_of(u'/');
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    name += DefaultExtFromListType(kConcordanceListType);
  rt::Status st;
  st = GuardedStatus("T_WholeConcordHolder::SaveToFile", [&]() -> rt::Status {
    // The lambda sets st. If it reports success but the whole file could not be written, the
    // result becomes an I/O error.
    const bool whole = platform::SaveFileWhole(platform::ToUtf8(name), [&](platform::Stream& f) {
      ResultsFile().MainFile.list_type = kConcordanceListType;
      ResultsFile().fCheck =
          MakeResultsFileHeader(rt::kConcordTool, kConcordanceListType, cheight, cwidth, pixels);
      // Set on the holder's settings before the header and sections are written, so the saved text
      // settings carry it.
      Settings().ftextsettings.lang.saved_with_results = 1;
      ResultsFile().RaiseVersion(kHolderVersionOnSave);
      st = WriteStep(WriteHeader(f, ResultsFile().fCheck), "the header");
      if (st.ok()) st = SaveToStream(f);
      return st.ok();
    });
    if (st.ok() && !whole) st = rt::Status::IOError("the file could not be written whole");
    return st;
  });
  // Passes the status through LoggedSaveFailure, with the name as it was saved.
  return LoggedSaveFailure(name, std::move(st));
}

// ---------------------------------------------------------------------------
// Reading.

T2_BooleanRec T_WholeConcordHolder::ReadWholeFromFile(const std::u16string& fname, uint8_t as_tool) {
  (void)as_tool;
  // The tool argument is ignored: the file is always read as a concordance tool file.
  return TCorvantisholder::ReadWholeFromFile(fname, rt::kConcordTool);
}

// While a file is being read, this service and the ones below answer from the fresh state.
// Otherwise they answer from the holder.
keelbox::TConcSettingsRec32* T_WholeConcordHolder::ConcSettings() {
  return reading_ ? &reading_->settings : &fSettings;
}
TConcordFilenamelist* T_WholeConcordHolder::ConcFileList() {
  return reading_ ? reading_->files.get() : fTextFilesWithSearchWord().get();
}
bool T_WholeConcordHolder::OldLayoutMet() const { return reading_ ? reading_->cv4data : fCV4data; }
void T_WholeConcordHolder::SetOldLayoutMet(bool on) { (reading_ ? reading_->cv4data : fCV4data) = on; }
const std::vector<uint8_t>* T_WholeConcordHolder::SearchWordTagTable() {
  const uint8_t flags = reading_ ? reading_->sw_tag_flags : SWTagFlagsStored;
  const std::vector<uint8_t>& table = reading_ ? reading_->paired : SWHasPairedTags;
  // Gives a table only when the stored tag flags are 0 and the table has entries; in every other
  // case it gives null.
  return flags == 0 && !table.empty() ? &table : nullptr;
}

void T_WholeConcordHolder::MakeOwnLists() { MakeHolderLists(FileSections(), *this); }

// The fresh lists are made from the section table. The texts list has its headings cleared, and
// each section list gets the form-centre callback and the default headings.
void T_WholeConcordHolder::MakeFreshLists(TConcordFileState& fresh) {
  MakeSectionLists(FileSections(), *this, fresh);
  // Fresh lists start with the default headings, in the order the holder
  // keeps its lists.
  fresh.files->ClearGridHeadings();
  for (TCVBaseLemmaMatchCapableList* l : SectionLists(FileSections(), *this, &fresh)) {
    l->OnGetFormCentre = fOnGetCentreOfMainForm;
    ResetGridHeadingsOf(*l);
  }
}

rt::Status T_WholeConcordHolder::ReadSectionsFromStream(platform::Stream& Stream, TConcordFileState& fresh) {
  // The base parts come first, so the list type in the main file record can be checked before any
  // concordance section is read.
  rt::Status st = ReadBaseParts(Stream, fresh);
  if (!st.ok()) return st;
  if (fresh.MainFile.list_type != kConcordanceListType)
    return rt::Status::Corruption("not a concordance file");
  // Cleared before the sections, so only this file's line section can mark an old layout.
  fresh.cv4data = false;
  return ReadSections(FileSections(), *this, Stream, fresh, fresh.work_done);
}

void T_WholeConcordHolder::TakeConcordFile(TConcordFileState& fresh) {
  // Every field is swapped rather than copied. The holder's previous state ends up in the fresh
  // state and goes with it.
  TakeFileState(fresh);
  std::swap(fSettings, fresh.settings);
  std::swap(work_done, fresh.work_done);
  std::swap(fCV4data, fresh.cv4data);
  std::swap(DataHasColourTags, fresh.has_colour_tags);
  std::swap(HasMediaTags, fresh.has_media_tags);
  std::swap(using_unicode_, fresh.using_unicode);
  std::swap(fTagFileTagsVersion, fresh.tags_version);
  std::swap(ConcFileSubversion, fresh.subversion);
  std::swap(SWTagFlagsStored, fresh.sw_tag_flags);
  std::swap(SWHasPairedTags, fresh.paired);
  std::swap(fArrayOfSavedTags, fresh.tags);
  std::swap(fAtLeastOneTextFileInPlace, fresh.in_place);
  // The old registrations are cleared before the fresh lists are taken in and registered again.
  CVBaseLists().Clear();
  TakeSectionLists(FileSections(), *this, fresh);
  // Points at the newly taken texts list, not at the one just given away.
  fCVBaseFilenames = fTextFilesWithSearchWord().get();
  // The lists keep the headings they were read with.
  RegisterLists();
  // The holder takes the language of the text settings it now holds.
  SetLCID(TextSettingsLCID());
  // The file's settings become the store's, for every tool, only now that
  // the whole file was read.
  SetConcSaveRec(&fSettings);
}

// The fresh state is seeded from the holder, so fields the file does not carry keep their current
// values. The holder changes only in the commit step, which runs after every section has been
// read. A failed read therefore leaves the holder and the store as they were.
rt::Status T_WholeConcordHolder::ReadWholeFromStream(platform::Stream& Stream) {
  const rt::TBusyDontShowData busy(false);  // cleared on every way out
  TConcordFileState fresh;
  StartFileState(fresh);
  fresh.settings = fSettings;
  fresh.work_done = work_done;
  fresh.cv4data = fCV4data;
  fresh.has_colour_tags = DataHasColourTags;
  fresh.using_unicode = using_unicode_;
  fresh.tags_version = fTagFileTagsVersion;
  fresh.subversion = ConcFileSubversion;
  fresh.sw_tag_flags = SWTagFlagsStored;
  fresh.in_place = fAtLeastOneTextFileInPlace;
  MakeFreshLists(fresh);
  rt::Status st;
  {
    // The services answer from the fresh state while it is read.
    struct Reading {
      T_WholeConcordHolder& h;
      ~Reading() { h.reading_ = nullptr; }
    } reading{*this};
    reading_ = &fresh;
    st = THolderResultsFile::ReadAllOrNothing(
        "T_WholeConcordHolder::ReadWholeFromStream", fresh,
        [&](TConcordFileState& f) { return ReadSectionsFromStream(Stream, f); },
        [&](TConcordFileState& f) {
          // Cleared before taking the file, so the services answer from the holder once its fields
          // hold the file's state.
          reading_ = nullptr;
          TakeConcordFile(f);
        });
  }
  // The lists are marked unmodified only after a successful read.
  if (st.ok()) ClearListsModified(true);
  return st;
}

// For the concordance list, the display's markers are copied in, and plain-text saving is on only
// during the base save. Every other list goes straight to the base save.
bool T_WholeConcordHolder::SaveListAsTXT(TCVBaseLemmaMatchCapableList* aList, const std::u16string& fname) {
  TConcordanceList* lines = fConcordanceList().get();
  if (!lines || aList != lines) return TCorvantisholder::SaveListAsTXT(aList, fname);
  lines->context_word_marker = Display().context_word_marker;
  lines->search_word_marker = Display().search_word_marker;
  lines->saving_as_plain_text = true;
  const bool ok = TCorvantisholder::SaveListAsTXT(aList, fname);
  lines->saving_as_plain_text = false;
  return ok;
}

}  // namespace cv
