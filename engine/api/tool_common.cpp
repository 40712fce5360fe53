/*
 * Holds the helpers the tools share. A case-folded form of names, used when a run gives out save
 * names that must stay distinct in any case. Handing the chosen texts over: the temporary file is
 * written first, and the shell is told only if that worked. The name a save in a given format
 * writes. Placing a bare name in the current folder.
 */
#include "engine/api/tool_common.h"

#include "engine/api/api_state.h"
#include "engine/cvm/progress.h"
#include "engine/texts/chosen_files.h"
#include "platform/char_types.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/report_text.h"

namespace cv {

using rt::U16;

std::u16string Lowered(std::u16string s) {
  for (char16_t& c : s) c = platform::ToLowerChar(c);
  return s;
}

std::u16string TNumberedNames::Next(const std::u16string& bare,
                                    const std::function<bool(const std::u16string&)>& taken) {
  std::u16string name = bare;
  // The name as asked is tried first, then numbers from 2: if "a" was given, the next call for "a"
  // gives "a_2" and the one after gives "a_3". The lowered form is stored, so "A" would also give
  // "A_2".
  for (int n = 2; Given(name) || (taken && taken(name)); ++n) name = bare + u"_" + U16(std::to_string(n));
  given_.insert(Lowered(name));
  return name;
}

bool HandOverChosenTexts(TCVFileDetails& files, bool a_stop_ends_it) {
  if (!files.SavedToTempFile(a_stop_ends_it)) return false;
  PostCodeToShell(kChosenTextsSavedCode);
  return true;
}

std::u16string ChangedFileNameForSaveASFormat(const std::u16string& filename, uint8_t format) {
  static const char* const kExtensions[] = {".txt", ".xml", ".xlsx", ".rtf"};
  const std::string name = U8(filename);
  // Formats 0 to 3 index the extension table. Any format of 4 or more is handled as the results
  // file.
  if (format < 4) return U16(platform::ChangeFileExt(name, kExtensions[format]));
  // "out" becomes "out.lst", while "out.csv" is kept as it is.
  if (platform::ExtractFileExt(name).empty()) return filename + u".lst";
  return filename;
}

std::u16string InCurrentFolderWhenBare(const std::u16string& filename) {
  // An empty name, or any name with a '/', is returned as given. So is every name when the current
  // folder cannot be read.
  if (filename.empty() || filename.find(u'/') != std::u16string::npos) return filename;
  const std::string here = platform::CurrentFolder();
  if (here.empty()) return filename;
  return U16(platform::JoinPath(here, U8(filename)));
}

}  // namespace cv
