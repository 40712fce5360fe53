/*
 * Saves each batch result into the batch folder, or into a numbered sub-folder, as the result is
 * made, and later packs the saved files into the batch zip. BatchSaveToTempDir picks the folder
 * from the text's index and records sub-folder saves in the batch record's BatchTempFileNames and
 * ExtraFoldersUsed. BatchZipFromTempDir reads those same fields to walk the sections, so every
 * save must come before the zipping. ZipInto wraps one archive's open, comment, progress and
 * close, so both zipping paths count added entries the same way. Failures that should not stop the
 * run go through Yikes.
 */
#include "engine/cvm/batch_save_zip.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "engine/texts/multi_tool_base.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"

namespace cv {
namespace {

constexpr std::u16string_view kSubFolderMark = u"gFg7guj";
constexpr std::u16string_view kZipping = u"Zipping";
constexpr std::u16string_view kReplaceZip = u"%s already exists. Replace it with the new version?";
constexpr std::u16string_view kCouldNotCopy = u"Could not copy %s";
constexpr std::u16string_view kCouldNotDelete = u"Could not delete %s";
constexpr std::u16string_view kCouldNotZip = u"Could not write the zip file %s";

using platform::FromUtf8;
using platform::ToUtf8;

// A failure that does not stop the zipping: logged and shown (never blocking).
void Yikes(const std::u16string& text) {
  rt::AddToLogFile(text);
  platform::ShowDialog(platform::DialogKind::Error, text);
}

// Strips every trailing '/' but keeps a lone "/", so a root path never becomes empty; e.g. "a/b//"
// gives "a/b".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The last part of a text's name (after '/' or '\'), one safe component.
std::string SafeNameOf(const std::u16string& source) {
  // Both separators are searched, so a source such as "C:\\texts\\x.txt" yields "x.txt" on any
  // platform; with no separator the whole name is kept.
  const size_t slash = source.find_last_of(u"/\\");
  const std::u16string last = slash == std::u16string::npos ? source : source.substr(slash + 1);
  return platform::SafeComponent(ToUtf8(last));
}

// Opens (or creates) an archive, adds what `add` adds, and closes it. The
// entries added go into `added`; false when the archive could not be written.
bool ZipInto(const std::string& zip_path, const std::string& comment, TBatchProceduresRec& batch,
             const std::function<int64_t(platform::ZipArchive&)>& add, int32_t& added) {
  // Reset first so that a failed open or write reports zero added entries.
  added = 0;
  auto zip = platform::ZipArchive::Open(zip_path, platform::ZipArchive::Mode::Modify);
  if (!zip) return false;
  // Counted before adding because Modify mode can open an existing archive; added is the growth,
  // not the archive's total.
  const int64_t before = zip->EntryCount();
  zip->SetComment(comment);
  if (batch.OnZipProgress) {
    // The handler holds batch by reference and turns the fraction into a percentage, e.g. 0.25
    // becomes 25.
    zip->SetProgressHandler([&batch, zip_path](double fraction) {
      bool cancel = false;
      batch.OnZipProgress(FromUtf8(zip_path), fraction * 100, cancel);
    });
  }
  // A negative result from add means the additions failed; the pending changes are dropped and
  // nothing is written.
  if (add(*zip) < 0) {
    zip->Discard();
    return false;
  }
  const int64_t after = zip->EntryCount();
  if (!zip->Close()) return false;
  // Clamped at zero so a smaller count after closing never yields a negative number.
  added = static_cast<int32_t>(std::max<int64_t>(0, after - before));
  return true;
}

}  // namespace

// Section 3 gives "/3" + mark + "/"; the slash on each side keeps section 3 from matching "/13…/"
// when paths are searched with find.
std::u16string BatchSubFolderPart(int32_t section) {
  const std::string n = std::to_string(section);
  return u"/" + std::u16string(n.begin(), n.end()) + std::u16string(kSubFolderMark) + u"/";
}

std::u16string SectionZipName(const std::u16string& zip_name, int32_t section) {
  std::u16string stem = zip_name;
  if (stem.size() >= 4) {
    std::u16string ext = stem.substr(stem.size() - 4);
    // ASCII-only lowercasing of the last four characters, so "batch.ZIP" loses its extension too.
    for (auto& c : ext) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    if (ext == u".zip") stem.resize(stem.size() - 4);
  }
  // Archive numbers start at 1: section 0 of "batch.zip" is "batch_1.zip", and a name without
  // ".zip" such as "x" gets "_5.zip" for section 4.
  const std::string n = std::to_string(section + 1);
  return stem + u"_" + std::u16string(n.begin(), n.end()) + u".zip";
}

bool BatchSaveToTempDir(TCorvantisholder& holder, TBatchProceduresRec& batch,
                        const std::u16string& OriginalSourceFilename, int32_t n, int32_t out_of,
                        double aFileDate) {
  // Decided anew on each save from the run's size: with kTextsPerBatchFolder at 512, out_of 512 in
  // mode 0 or 1 uses sub-folders, 511 does not.
  batch.UseExtraFolders = out_of >= kTextsPerBatchFolder && batch.mode <= 1;
  // Integer division: texts 0–511 go to section 0, and text 512 to section 1.
  const int32_t section = n / kTextsPerBatchFolder;
  std::string folder = WithoutTrailingSlash(ToUtf8(batch.BatchRootFolder));
  // The sub-folder part begins with '/', so it is appended to a root that has had its trailing
  // slashes removed.
  if (batch.UseExtraFolders) folder = WithoutTrailingSlash(folder + ToUtf8(BatchSubFolderPart(section)));
  if (!platform::ForceDirectories(folder)) return false;

  std::string name = SafeNameOf(OriginalSourceFilename);
  // The extension is changed on the already safe name, and the result is made safe again.
  name = platform::SafeComponent(
      platform::ChangeFileExt(name, ToUtf8(DefaultExtFromListType(holder.ResultsFile().MainFile.list_type))));
  const std::string path = platform::JoinPath(folder, name);
  const std::u16string fname = FromUtf8(path);
  // A batch save shows no saving message of its own.
  const bool was_batch = holder.BatchMode;
  holder.BatchMode = true;
  const bool saved = holder.SaveToFile(fname, 0, 0, 0).ok();
  // Restored whatever the save's outcome, so the holder keeps the batch mode it had before.
  holder.BatchMode = was_batch;
  if (saved) {
    if (batch.Preserve_FileDates) platform::SetFileDateTime(path, aFileDate);
    if (batch.UseExtraFolders) {
      // Taking the maximum, not counting, records the highest section even if texts are saved out
      // of order; section 1 gives 2 folders.
      batch.ExtraFoldersUsed = std::max(batch.ExtraFoldersUsed, section + 1);
      // Only sub-folder saves are listed; flat saves are found later by the extension mask in the
      // root.
      batch.BatchTempFileNames.push_back(fname);
    }
    // Overwritten by each successful save, so it names the last one.
    holder.Exports().OneBatchFname = fname;
    if (batch.OnProgressing) batch.OnProgressing(n);
  }
  return saved;
}

bool BatchZipFromTempDir(TCorvantisholder& holder, TBatchProceduresRec& batch,
                         const std::u16string& TheseDataFileExts, const std::u16string& SuggestedShortZipname,
                         int32_t NumberofFiles) {
  // Reset so the count reflects this zipping only.
  holder.Exports().fzips_added = 0;
  if (batch.OnBatchFileNameAndMaxN)
    batch.OnBatchFileNameAndMaxN(SuggestedShortZipname, std::u16string(kZipping), NumberofFiles);
  SetBatchZipName(batch, SuggestedShortZipname);
  // The zip's name comes from outside: it stays one name inside the batch folder.
  batch.ZipShortFilename = FromUtf8(platform::SafeComponent(ToUtf8(batch.ZipShortFilename)));

  const std::string root = WithoutTrailingSlash(ToUtf8(batch.BatchRootFolder));
  const std::string zip_path = platform::JoinPath(root, ToUtf8(batch.ZipShortFilename));
  if (platform::FileExists(zip_path)) {
    // Declining returns true and leaves the saved files and the old archive as they were.
    if (!platform::AskYes(rt::FormatText(kReplaceZip, {FromUtf8(zip_path)}))) return true;
    if (!platform::RenameFile(zip_path, zip_path + ".bak", true)) {
      Yikes(rt::FormatText(kCouldNotDelete, {FromUtf8(zip_path)}));
      return false;
    }
  }
  const std::string comment = BatchZipComment(holder.ResultsFile().MainFile.list_type);
  // E.g. ".lst" gives the mask "*.lst".
  const std::u16string mask = u"*" + TheseDataFileExts;
  bool ok = true;

  if (batch.UseExtraFolders && batch.ExtraFoldersUsed > 0) {
    const std::string staging = WithoutTrailingSlash(ToUtf8(batch.BatchRootCopyTo));
    // Chosen from NumberofFiles as passed in, not from the number of files actually saved.
    const bool own_archives = NumberofFiles > kMaxFilesInOneBatchZip;
    for (int32_t i = 0; i < batch.ExtraFoldersUsed; ++i) {
      rt::MyYieldProcess();
      const std::u16string part = BatchSubFolderPart(i);
      std::vector<std::u16string> section_files, copies;
      // A staging folder that cannot be made counts as a failed copy, so that section's saved
      // files are kept.
      bool copied_all = platform::ForceDirectories(staging);
      for (const auto& f : batch.BatchTempFileNames) {
        if (f.find(part) == std::u16string::npos) continue;
        section_files.push_back(f);
        // Copies are flattened into the staging folder under their last name, so staging holds one
        // section at a time.
        const std::string to = platform::JoinPath(staging, SafeNameOf(f));
        if (platform::CopyFile(ToUtf8(f), to, false)) {
          copies.push_back(FromUtf8(to));
        } else {
          copied_all = false;
          Yikes(rt::FormatText(kCouldNotCopy, {f}));
        }
      }
      if (batch.OnZippingASection)
        batch.OnZippingASection(i + 1, batch.ExtraFoldersUsed, true, i + 1 == batch.ExtraFoldersUsed);
      rt::MyYieldProcess();
      const std::string this_zip =
          own_archives ? platform::JoinPath(root, ToUtf8(SectionZipName(batch.ZipShortFilename, i)))
                       : zip_path;
      int32_t added = 0;
      const bool zipped = ZipInto(
          this_zip, comment, batch,
          [&](platform::ZipArchive& z) {
            return z.AddFiles(staging, mask, false, false, [&](const std::string& name, uint64_t size) {
              if (batch.OnAddingToZip) batch.OnAddingToZip(FromUtf8(name), static_cast<int64_t>(size), 0, 0);
            });
          },
          added);
      if (zipped) {
        holder.Exports().fzips_added += added;
      } else {
        ok = false;
        Yikes(rt::FormatText(kCouldNotZip, {FromUtf8(this_zip)}));
      }
      // Copies are deleted whether or not the archive was written, so the next section's staging
      // starts empty.
      for (const auto& c : copies)
        if (!platform::DeleteFile(ToUtf8(c))) Yikes(rt::FormatText(kCouldNotDelete, {c}));
      // The saved files go only once an archive holds every one of them.
      if (zipped && copied_all && batch.Delete_Results_After_Zipping) {
        for (const auto& f : section_files)
          if (!platform::DeleteFile(ToUtf8(f))) Yikes(rt::FormatText(kCouldNotDelete, {f}));
      }
    }
    // Sub-folders are removed only after all sections have been handled.
    for (int32_t i = 0; i < batch.ExtraFoldersUsed; ++i)
      platform::RemoveFolder(WithoutTrailingSlash(root + ToUtf8(BatchSubFolderPart(i))));
  } else {
    if (batch.OnZippingASection)
      batch.OnZippingASection(holder.Exports().fzips_added + 1, NumberofFiles, false, true);
    rt::MyYieldProcess();
    int32_t added = 0;
    // Moved in: the files are removed once the archive has been written.
    const bool zipped = ZipInto(
        zip_path, comment, batch,
        [&](platform::ZipArchive& z) {
          // Only root-level files matching the mask are taken; other files in the batch folder
          // stay where they are.
          return z.AddFiles(root, mask, false, true, [&](const std::string& name, uint64_t size) {
            if (batch.OnAddingToZip) batch.OnAddingToZip(FromUtf8(name), static_cast<int64_t>(size), 0, 0);
          });
        },
        added);
    if (zipped) {
      holder.Exports().fzips_added += added;
    } else {
      ok = false;
      Yikes(rt::FormatText(kCouldNotZip, {FromUtf8(zip_path)}));
    }
  }
  // The staging folder is removed on both paths whenever one is set.
  if (!batch.BatchRootCopyTo.empty())
    platform::RemoveFolder(WithoutTrailingSlash(ToUtf8(batch.BatchRootCopyTo)));
  return ok;
}

}  // namespace cv
