/*
 * Copies the key-word settings, lists and text markers out of a taken run-settings holder, and
 * turns its two integer switches into booleans.
 */
#include "engine/keywords/kw_run_settings.h"

namespace cv {

TKWRunSettings KWRunSettingsOf(const THolderRunSettings& taken) {
  TKWRunSettings s;
  s.keywords = taken.keywords;
  s.affix_matching = taken.settings.ftextsettings.wordlist_tag_treatment != 0;
  s.recompute_tokens = taken.wordlist_settings->index.recompute_tokens != 0;
  s.lists = taken.lists;
  s.text_markers = taken.text_markers;
  return s;
}

}  // namespace cv
