// What the front door's tools share: the save formats of the exports, the
// names a save writes and handing the chosen texts over to the shell.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "platform/utf.h"

namespace cv {

class TCVFileDetails;

using platform::U8;

// A text with every unit in lower case, as names are compared when a save
// must not reuse one.
std::u16string Lowered(std::u16string s);

// The names of the files one run saves, given out in turn: a name as asked,
// else with "_2", "_3" ... added, so that no two (in any case) are alike and
// none is one that `taken` refuses.
class TNumberedNames {
 public:
  std::u16string Next(const std::u16string& bare,
                      const std::function<bool(const std::u16string&)>& taken = nullptr);
  // Whether `name` was given out already (in any case).
  bool Given(const std::u16string& name) const { return given_.count(Lowered(name)) > 0; }

 private:
  std::set<std::u16string> given_;
};

// The save formats of the exports.
constexpr uint8_t kSaveAsText = 0;
constexpr uint8_t kSaveAsXML = 1;
constexpr uint8_t kSaveAsSpreadsheet = 2;
constexpr uint8_t kSaveAsRTF = 3;
constexpr uint8_t kSaveAsResultsFile = 4;
// Code posted to the shell after the chosen texts were handed over.
constexpr uint16_t kChosenTextsSavedCode = 561;

// Writes a run's chosen texts to their temporary file and, when that
// worked, posts code 561 to the shell. `a_stop_ends_it` as for
// TCVFileDetails::SaveAllChosenToFile.
bool HandOverChosenTexts(TCVFileDetails& files, bool a_stop_ends_it = false);

// The name a save in `format` writes: the format's extension in place of the
// name's (".txt", ".xml", ".xlsx", ".rtf"); for the results file the name as
// given, with ".lst" added when it has no extension.
std::u16string ChangedFileNameForSaveASFormat(const std::u16string& filename, uint8_t format);
// A name without a folder, put in the current folder.
std::u16string InCurrentFolderWhenBare(const std::u16string& filename);

}  // namespace cv
