/*
 * Saves a holder's list in a chosen format. SaveHolderList checks the format and the name, makes
 * any missing folder and applies the name rule before SaveInFormat picks the writer. The folders
 * it made are removed again when the writer fails or throws.
 */
#include "engine/api/list_save.h"

#include "engine/api/tool_common.h"
#include "engine/cvm/work_derived.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace cv {
namespace {

// The save in `format`; a failed one says why where the holder does (a
// results file, an index's files), else that the format could not be written.
rt::Status SaveInFormat(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* list,
                        const std::u16string& written, uint8_t format, void* rich_edit) {
  bool ok = false;
  switch (format) {
    case kSaveAsText:
      ok = holder.SaveListAsTXT(list, written);
      break;
    case kSaveAsXML:
      ok = holder.SaveListAsXML(list, written);
      break;
    case kSaveAsSpreadsheet:
      ok = holder.SaveListAsExcel(list, written);
      break;
    case kSaveAsRTF:
      // With no rich-edit control an RTF save fails without calling the writer.
      ok = rich_edit != nullptr && holder.SaveListAsRTF(list, written);
      break;
    case kSaveAsResultsFile: {
      rt::Status st = holder.SaveToFile(written, 0, 0, 0);
      // A results-file save that fails with an empty message falls through to the generic "not
      // written in this format".
      if (st.ok() || !st.message().empty()) return st;
      break;
    }
  }
  return ok ? rt::Status::OK() : rt::Status::IOError("not written in this format");
}

}  // namespace

rt::TDone SaveHolderList(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* list,
                         const std::u16string& filename, uint8_t format, void* rich_edit,
                         SaveNameRule name_rule, std::u16string& written) {
  // kSaveAsResultsFile is the highest format value accepted.
  if (format > kSaveAsResultsFile) return rt::TRefusal("format", format, "not 0 to 4");
  if (auto refused = rt::FileToWriteRefusal("file name", filename)) return *refused;
  const std::u16string name = InCurrentFolderWhenBare(filename);
  const std::string folder = platform::ExtractFileDir(platform::ToUtf8(name));
  // The folders a save makes go again when it fails.
  std::vector<std::string> made;
  if (!folder.empty() && !platform::ForceDirectories(folder, &made))
    return rt::TRefusal("file name", filename, "its folder could not be made");
  written = name_rule(name, format);
  // The name is checked again because the name rule can change it, for example by adding ".kws".
  if (auto refused = rt::FileToWriteRefusal("file name", written)) return *refused;
  rt::Status saved;
  try {
    saved = SaveInFormat(holder, list, written, format, rich_edit);
  } catch (...) {
    platform::RemoveMadeFolders(made);
    // The exception is rethrown once the folders are removed, so no half-made folder stays.
    throw;
  }
  if (!saved.ok()) {
    platform::RemoveMadeFolders(made);
    return rt::TRefusal("file name", written, saved.message());
  }
  return true;
}

}  // namespace cv
