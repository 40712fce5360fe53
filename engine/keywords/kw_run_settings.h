// What a key-word run reads of the settings store, taken once when the run
// starts: the key-word settings of its tool (the thresholds a word must
// pass, the most key words wanted, the links' settings and the plots'
// measure, all kept in the key-word file), whether words are compared with
// their affixes, whether a word list's running words are recomputed when
// the settings take them, the tool's lemma and stop lists, and the text
// markers the plots read their text with. A setting the host changes while
// the run yields reaches the next run only.
#pragma once
#include <cstdint>

#include "engine/cvm/work_derived.h"
#include "engine/texts/text_tag_handler.h"
#include "settings_store/keelbox_block.h"

namespace cv {

struct TKWRunSettings {
  keelbox::TCV_keywords_settings_type32 keywords{};
  // The text settings' word-list tag treatment is on: the words of two
  // lists that both hold affixes are matched with their affixes.
  bool affix_matching = false;
  // The word-list index settings ask for recomputed tokens.
  bool recompute_tokens = false;
  // The lemma list that joins forms of the key words and the stop list that
  // leaves words out: loaded or not, their files, the lemma stage, the case.
  TListsInUse lists;
  // The tags to ignore, the markers and the selection within texts of the
  // plots' reading of their source text.
  TTextMarkerSettings text_markers;
};

// The settings of a key-word run as `taken` holds them.
TKWRunSettings KWRunSettingsOf(const THolderRunSettings& taken);

}  // namespace cv
