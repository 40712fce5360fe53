// The list-type numbers of the engine's result lists. They are written into
// results files and the settings file names them: they never change.
#pragma once
#include <cstdint>

namespace cv {

constexpr uint8_t kWordListType = 0;
constexpr uint8_t kKeyWordListType = 1;
constexpr uint8_t kKWDatabaseListType = 2;
constexpr uint8_t kConsistencyListType = 4;
constexpr uint8_t kCollocateListType = 5;
constexpr uint8_t kKWDBTimelineListType = 6;
constexpr uint8_t kConcordanceListType = 10;
constexpr uint8_t kKWPlotListType = 11;
constexpr uint8_t kPlotListType = 12;
constexpr uint8_t kClusterListType = 13;
constexpr uint8_t kPatternListType = 14;
constexpr uint8_t kKWDBAssociateListType = 15;
constexpr uint8_t kKWDBClumpsListType = 16;
// The texts of a list: the concordance's file list and every statistics list
// of texts kept beside a key-word list or a key-word database.
constexpr uint8_t kFilenamesListType = 17;
constexpr uint8_t kKWLinkListType = 18;
constexpr uint8_t kStatsListType = 19;
constexpr uint8_t kTimelineListType = 20;
constexpr uint8_t kConsistencyRelationsListType = 22;
// A word list made from an index, and the index's own list.
constexpr uint8_t kIndexWordListType = 23;
constexpr uint8_t kKWClusterListType = 24;
// Multi-tool files, which must carry the extra record.
constexpr uint8_t kListTypeMultiTool = 25;
constexpr uint8_t kRelationshipsListType = 28;

}  // namespace cv
