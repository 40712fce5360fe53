#include "engine/keywords/kw_run_settings.h"

#include "settings_store/keelbox8.h"

namespace cv {

TKWRunSettings KWRunSettingsNow(uint8_t tool) {
  TKWRunSettings s;
  GetKeywordsSettings(tool, &s.keywords);
  keelbox::TTextsett_rec32 text{};
  GetTextSettings(&text);
  s.affix_matching = text.wordlist_tag_treatment != 0;
  keelbox::TWordlist_index_settings_rec index{};
  GetWordlistIndexSettings(&index);
  s.recompute_tokens = index.recompute_tokens != 0;
  s.lists = ListsInUseNow(tool);
  s.text_markers = TextMarkerSettingsFromStore();
  return s;
}

}  // namespace cv
