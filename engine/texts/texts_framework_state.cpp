/*
 * Starts and stops the texts framework's state, held in one TTextsFrameworkState. Start-up fills
 * the batch record, makes the default entity list and resets the data records. Shutdown resets
 * those records, frees the list, logs each step and clears the batch record last.
 */
#include "engine/texts/texts_framework_state.h"

#include "engine/texts/chosen_files_base_types.h"
#include "platform/temp_folder.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

namespace cv {

namespace {
constexpr uint8_t kMultiToolList = 25;
}

void StartTextsFramework(TTextsFrameworkState& state) {
  InitBatchProcedures(state.BatchProcedures, state.Dummy);
  const std::string temp = platform::SystemTempFolder();
  // An empty path from the system leaves the temporary folder unchanged.
  if (!temp.empty()) rt::SetTempFolder(platform::FromUtf8(temp));
  state.RunningUnderWine = DetectRunningUnderWine();
  state.GlobalEntityList = CreateDefaultEntityList();
  state.global_main_file = TCV_MainFile_rec{};
  state.BaseDataSet = TBaseDataSetType{};
  // This is set after the reset just above, which would otherwise clear it.
  state.BaseDataSet.list = kMultiToolList;
}

void FinishTextsFramework(TTextsFrameworkState& state) {
  rt::AddToLogFile(std::u16string_view(u"quit multi_tool_base, "));
  state.global_main_file = TCV_MainFile_rec{};
  state.BaseDataSet = TBaseDataSetType{};
  state.GlobalEntityList.reset();
  rt::AddToLogFile(std::u16string_view(u"quit chosenfilesBaseU, "));
  rt::AddToLogFile(std::u16string_view(u"quit myTagSwapLists, "));
  state.BatchProcedures = TBatchProceduresRec{};
}

}  // namespace cv
