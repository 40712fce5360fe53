/*
 * Builds one TTextPrepSettings value from the settings store's current answers, turning counts
 * into flags and null strings into empty ones.
 */
#include "engine/texts/text_prep_settings.h"

#include "platform/utf.h"
#include "settings_store/keelbox8.h"

namespace cv {

TTextPrepSettings TextPrepSettingsFromStore() {
  TTextPrepSettings p;
  p.ignore_tags_span = GetIgnoreTagsSpan();
  p.translating_tags = GetTagsTranslateWanted() > 0;
  p.retaining_tags = GetTagsWanted() > 0;
  p.removing_unwanted_tags = GetTagsExcludeWanted() > 0;
  const char16_t* eoh = GetEndOfDocHeader();
  // A null pointer gives an empty string; otherwise the text is read as a fixed field of 80 units.
  p.end_of_header = eoh ? platform::U16FromFixed(eoh, 80) : std::u16string();
  p.selecting_between = GetTextSelectingBetween();
  // Contexts are fetched only when selecting between is on, otherwise the array stays zeroed;
  // store numbers 1 to 15 map to indexes 0 to 14.
  if (p.selecting_between)
    for (int i = 1; i <= 15; ++i)
      GetTextSelectBetweenContext(static_cast<int16_t>(i), &p.select_between[i - 1]);
  p.selecting_within = GetTextSelectingWithin() != 0;
  p.line_start_cut = GetCutStartOfTextLine();
  const char16_t* mwu = GetWordListClusterTag();
  p.cluster_tag = mwu ? platform::U16FromPtr(mwu) : std::u16string();
  p.convert_options = GetConvertTextFileOptions();
  const char16_t* folder = GetUserReadWriteFolder();
  p.user_folder = folder ? platform::U16FromPtr(folder) : std::u16string();
  return p;
}

}  // namespace cv
