// The defaults of the shared settings block.
//
// SetAllDefaults clears the whole block and writes every default value in a
// fixed order, ending with the menu shortcuts and pop-up tags; the folders
// come from SetAllFoldersToDefault. What the defaults take from the system:
// the temporary folder (rt::TempFolder), the user's documents folder
// (platform::SuiteDocumentsFolder), the default locale and its language name
// and the 8-bit code page (rt::SystemCodePage); tests set all of them.
#pragma once
#include <cstdint>
#include <string>

#include "settings_store/keelbox8.h"

namespace keelbox {

// The unit of measurement of the user's locale: 1 for US units (en-US), 0 metric.
uint8_t UserDefaultMeasurements();
// The suite's base folder in the user's documents, normalised for storing.
std::u16string DefaultBaseFolder();

}  // namespace keelbox
