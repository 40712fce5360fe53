/*
 * Maps a list type to the column table of the list class that shows that type, and builds the grid
 * headings from that table. The word-list type and the index word-list type share the word list's
 * table. Any type not named here gets the plain columns. StandardHeadingsOf passes the type and
 * options through to the table, so the headings it returns carry both.
 */
#include "engine/api/standard_headings.h"

#include "engine/concordance/collocates.h"
#include "engine/concordance/conc_clusters.h"
#include "engine/concordance/conc_file_lists.h"
#include "engine/concordance/conc_patterns.h"
#include "engine/concordance/concord_list.h"
#include "engine/cvm/stats_unit.h"
#include "engine/keywords/keywords_base.h"
#include "engine/keywords/keywords_db_base.h"
#include "engine/keywords/kw_links.h"
#include "engine/keywords/kw_plots.h"
#include "engine/wordlists/detailed_consist.h"
#include "engine/wordlists/keyword_list.h"
#include "engine/wordlists/wordlist_base.h"

namespace cv {

const rt::TColumnTable& StandardColumnsOfListType(uint8_t list_type) {
  switch (list_type) {
    case kWordListType:
    // An index word list shows the same columns as a word list, so both types get identical
    // headings.
    case kIndexWordListType:
      return TCVWordList::StandardColumns();
    case kKeyWordListType:
      return TKeyWordList::StandardColumns();
    case kKWDatabaseListType:
      return TKWDBList::StandardColumns();
    case kConsistencyListType:
      return TDetailedConsistencyList::StandardColumns();
    case kCollocateListType:
      return TCollocateList::StandardColumns();
    case kConcordanceListType:
      return TConcordanceList::StandardColumns();
    case kKWPlotListType:
      return TKWPlotList::StandardColumns();
    case kClusterListType:
      return TConcordanceClusterList::StandardColumns();
    case kPatternListType:
      return TPatternsList::StandardColumns();
    case kKWDBAssociateListType:
      return TKWDBAssociateList::StandardColumns();
    case kFilenamesListType:
      return TConcordFilenamelist::StandardColumns();
    case kKWLinkListType:
      return TKWLinkList::StandardColumns();
    case kConsistencyRelationsListType:
      return TDetailedConsistencyRelationsList::StandardColumns();
    case kKWClusterListType:
      return TKWClusterList::StandardColumns();
    // Every list type without its own case ends here, including numbers no list type uses, so a
    // caller always gets a table and never an error.
    default:
      return rt::PlainColumns();
  }
}

rt::TGridHeaderList StandardHeadingsOf(uint8_t list_type, uint8_t options) {
  // The table makes a fresh heading list on each call; callers may change the result without
  // touching the shared static table.
  return StandardColumnsOfListType(list_type).Headings(list_type, options);
}

}  // namespace cv
