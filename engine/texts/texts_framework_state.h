// State of the texts framework that lives from the engine's start-up to its
// shutdown: the batch record and its default handlers, whether the engine
// runs under Wine, the entity list, the main data file of the index exports
// and the data-set record. The engine's state owns one of these; nothing here
// is global.
#pragma once
#include <memory>

#include "engine/texts/batch_procs.h"
#include "engine/texts/html_utils.h"
#include "engine/texts/multi_tool_base.h"

namespace cv {

struct TTextsFrameworkState {
  TDummy Dummy;
  TBatchProceduresRec BatchProcedures;
  bool RunningUnderWine = false;
  std::unique_ptr<TEntityRecList> GlobalEntityList;
  TCV_MainFile_rec global_main_file;
  TBaseDataSetType BaseDataSet;
};

// Start-up, in unit order: the batch record with its default handlers; the
// temporary folder from the system; the Wine test; the default entity list;
// the data-set record (list 25).
void StartTextsFramework(TTextsFrameworkState& state);
// Shutdown, in reverse order, with a "quit ..." log line from each unit that
// writes one when logging is on.
void FinishTextsFramework(TTextsFrameworkState& state);

}  // namespace cv
