#pragma once

#include <cstdint>
#include <string>

#include "runtime/refusal.h"

namespace cv {

class TCorvantisholder;
class TCVBaseLemmaMatchCapableList;

// The name a save in `format` writes, worked out from the name asked for.
using SaveNameRule = std::u16string (*)(const std::u16string& filename, uint8_t format);

// Saves `list` of `holder` in `format` (text, XML, spreadsheet, RTF or the
// holder's results file). A name without a folder goes to the current folder,
// and the folder is made when missing; `name_rule` then gives the name
// written, returned in `written`. Refused for an unknown format, an empty
// name, a name that is a folder, a folder that cannot be made, RTF without a
// control, or a failing writer.
rt::TDone SaveHolderList(TCorvantisholder& holder, TCVBaseLemmaMatchCapableList* list,
                         const std::u16string& filename, uint8_t format, void* rich_edit,
                         SaveNameRule name_rule, std::u16string& written);

}  // namespace cv
