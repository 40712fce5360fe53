// Batch settings of a run and the events through which batch saving and
// zipping report. The engine keeps one record for the process (see
// TTextsFrameworkState); batch saving and zipping read and fill it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cv {

// 0 no batch, 1 one batch zip, 2 or more one zip per section or input.
using TBatchMode = uint8_t;

// A file stored into a batch zip: its name and sizes.
using TZFOnStoreFileEvent = std::function<void(const std::u16string& FName, int64_t UncompressedSize,
                                               int64_t CompressedSize, int64_t CurrentZipSize)>;
// Progress of one file while zipping, in percent; setting Cancel stops.
using TZFFileProgressEvent = std::function<void(const std::u16string& FName, double Progress, bool& Cancel)>;
// The batch zip's name, the process text and the number of files, before zipping.
using TNotifyFilenameAndMaxN =
    std::function<void(const std::u16string& aBatchFName, const std::u16string& aProcess, int32_t MaxToDo)>;
// A section of results has been zipped.
using TZippingNotifySection =
    std::function<void(int32_t upto, int32_t end_of_section, bool multiple_zips, bool is_last_of_all)>;
// The number of each result saved.
using TNotifyBatchProgress = std::function<void(int32_t n)>;

struct TBatchProceduresRec {
  TBatchMode mode = 0;
  int32_t ExtraFoldersUsed = 0;  // sub-folders of 512 results used
  int32_t Files_to_Process = 0;  // texts in the batch
  int32_t files_saved = 0;       // results saved
  TZFOnStoreFileEvent OnAddingToZip;
  TZFFileProgressEvent OnZipProgress;
  TNotifyFilenameAndMaxN OnBatchFileNameAndMaxN;
  TZippingNotifySection OnZippingASection;
  TNotifyBatchProgress OnProgressing;
  std::vector<std::u16string> BatchTempFileNames;  // files saved in sub-folders
  std::u16string BatchRootFolder;
  std::u16string BatchRootCopyTo;  // staging folder
  std::u16string ZipShortFilename;
  bool ZipToStream = false;
  bool Computations_In_Place_Not_temp_dir = false;
  bool UseExtraFolders = false;
  bool Delete_Results_After_Zipping = false;
  bool Zip_Too = false;
  bool Preserve_FileDates = false;
};

// The default event handlers: each does nothing.
class TDummy {
 public:
  void Fred(const std::u16string& aBatchFName, const std::u16string& aProcess, int32_t MaxToDo);
  void Jim(int32_t n);
  void Mary(const std::u16string& FName, int64_t UncompressedSize, int64_t CompressedSize,
            int64_t CurrentZipSize);
  void Wally(int32_t upto, int32_t end_of_section, bool multiple_zips, bool is_last_of_all);
};

// A zeroed record with Fred, Wally and Jim of `dummy` as the file-name,
// section and progress handlers.
void InitBatchProcedures(TBatchProceduresRec& rec, TDummy& dummy);

// ZipShortFilename := Name, or when Name is empty the batch-zip-name text;
// ".zip" is added unless the name already has that extension (any case).
void SetBatchZipName(TBatchProceduresRec& rec, const std::u16string& Name);

// `name` with `ext` (".zip") appended unless its extension already is `ext`,
// compared without case.
std::u16string EnsureFileHasExtension(const std::u16string& name, const std::u16string& ext);

}  // namespace cv
