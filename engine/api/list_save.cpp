#include "engine/api/list_save.h"

#include "engine/api/tool_common.h"
#include "engine/cvm/work_derived.h"
#include "platform/files.h"
#include "platform/utf.h"

namespace cv {
namespace {

bool SaveInFormat(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* list, const std::u16string& written,
                  uint8_t format, void* rich_edit) {
  switch (format) {
    case kSaveAsText:
      return holder.SaveListAsTXT(list, written);
    case kSaveAsXML:
      return holder.SaveListAsXML(list, written);
    case kSaveAsSpreadsheet:
      return holder.SaveListAsExcel(list, written);
    case kSaveAsRTF:
      return rich_edit != nullptr && holder.SaveListAsRTF(list, written);
    case kSaveAsResultsFile:
      return holder.SaveToFile(written, 0, 0, 0).ok();
  }
  return false;
}

}  // namespace

rt::TDone SaveHolderList(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* list,
                         const std::u16string& filename, uint8_t format, void* rich_edit,
                         SaveNameRule name_rule, std::u16string& written) {
  if (format > kSaveAsResultsFile) return rt::TRefusal("format", format, "not 0 to 4");
  if (auto refused = rt::FileToWriteRefusal("file name", filename)) return *refused;
  const std::u16string name = InCurrentFolderWhenBare(filename);
  const std::string folder = platform::ExtractFileDir(platform::ToUtf8(name));
  // The folders a save makes go again when it fails.
  std::vector<std::string> made;
  if (!folder.empty() && !platform::ForceDirectories(folder, &made))
    return rt::TRefusal("file name", filename, "its folder could not be made");
  written = name_rule(name, format);
  if (auto refused = rt::FileToWriteRefusal("file name", written)) return *refused;
  bool ok = false;
  try {
    ok = SaveInFormat(holder, list, written, format, rich_edit);
  } catch (...) {
    platform::RemoveMadeFolders(made);
    throw;
  }
  if (!ok) {
    platform::RemoveMadeFolders(made);
    return rt::TRefusal("file name", written, "not written in this format");
  }
  return true;
}

}  // namespace cv
