// What the text preparation of every tool reads from the settings store,
// as one value a run takes when it starts.
#pragma once
#include <cstdint>
#include <string>

#include "settings_store/keelbox_block.h"

namespace cv {

// The settings store's text preparation settings, taken once when a run
// starts: what the host changes in the store meanwhile (from its yield
// method) does not change the texts the run reads.
struct TTextPrepSettings {
  int16_t ignore_tags_span = 0;
  bool translating_tags = false;
  bool retaining_tags = false;
  bool removing_unwanted_tags = false;
  std::u16string end_of_header;
  // Texts are chosen by what they hold between the 15 contexts' markers.
  bool selecting_between = false;
  keelbox::TTextSelectContext select_between[15]{};
  // Only parts of texts are read, by the select-within contexts.
  bool selecting_within = false;
  // What of each line's start the selection within texts cuts (0 none).
  int32_t line_start_cut = 0;
  std::u16string cluster_tag;
  uint8_t convert_options = 0;
  std::u16string user_folder;
};

// The text preparation settings now in the store.
TTextPrepSettings TextPrepSettingsFromStore();

}  // namespace cv
