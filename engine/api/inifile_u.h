// Reading the settings file into the shared settings block.
//
// The settings file (the controller's short file name with ".ini") is read
// once, when the host sets up the engine; every value goes into the store
// through its setters. When the file names a separate writeable user folder,
// the file moves there first (engine/api/ini_relocation.h).
//
// The unit's own state (grid-heading copies of list types 0, 1 and 10, and
// the flag "never warn about slow network read") lives in a
// TIniFileUnitState that the engine's start-up makes and its shutdown frees:
//   start-up:  CreateGridHeadingCopies(state)
//   shutdown:  FinishIniFileUnit(state)   -- logs "quit iniFileU, ", then frees
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/grid_headings.h"
#include "runtime/signatures.h"

namespace cv {

struct TIniFileUnitState {
  // Slot per list type 0..42; only 0, 1 and 10 are filled.
  std::array<std::unique_ptr<rt::TGridHeaderList>, rt::kListTypeCount> grid_heading_copies;
  bool never_warn_about_slow_network_read = false;
};

void CreateGridHeadingCopies(TIniFileUnitState& state);
void FreeGridHeadingCopies(TIniFileUnitState& state);
// The unit's finishing: with logging on the line "quit iniFileU, ", then
// the heading copies are freed.
void FinishIniFileUnit(TIniFileUnitState& state);

// True for a shared (network) installation: the settings file's folder is
// not writeable.
bool NetworkCopy(const std::u16string& settings_folder);

struct TIniReadOptions {
  // The unit's state; without one, the headings come from the base headings
  // and the slow-network flag is not kept.
  TIniFileUnitState* state = nullptr;
  // Replaces NetworkCopy when set.
  std::function<bool(const std::u16string& settings_folder)> network_copy;
  // Code page of a settings file without a byte-order mark; 0 for the system's.
  uint32_t code_page = 0;
};

// Reads (read = true) the settings file at `path` into the store: false,
// after the failed-to-find dialog, when the file does not exist (the user
// read-write folder is set to the file's folder all the same). The write
// direction is not part of the engine and returns false.
bool ReadOrWriteIniSettings(const std::u16string& path, bool read);
// As above; `path` becomes the settings file in the user folder when the file
// is moved there.
bool ReadOrWriteIniSettings(std::u16string& path, bool read, const TIniReadOptions& options);

}  // namespace cv
