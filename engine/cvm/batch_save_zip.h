// Batch runs: each result is saved into the batch folder as it is made, and
// at the end the saved files are packed into the batch zip.
//
// Sub-folders: a run of 512 or more texts (batch mode 0 or 1) saves text n
// (from 0) in the sub-folder "<n div 512>gFg7guj" of the batch folder, 512
// texts to a folder, and the names go into the batch record's
// BatchTempFileNames; smaller runs save straight into the batch folder.
//
// The batch zip (batch folder + ZipShortFilename) carries the comment
// "Corvan Batch file " and the default extension of the holder's list type.
// Without sub-folders the saved files are moved into it; with sub-folders
// each section is copied to the staging folder (BatchRootCopyTo), added from
// there, and the copies removed; a run of more than 65,435 texts gives each
// section an archive of its own ("<zip name>_<section + 1>.zip").
//
// Saved files are removed only after the archive that holds them was written;
// an archive that could not be written makes the zipping false and leaves
// every saved file where it was. File names made from text names, and the
// zip's own name, are one safe path component each.
#pragma once
#include <cstdint>
#include <string>

#include "engine/texts/batch_procs.h"

namespace cv {

class TCorvantisholder;

// Runs with more texts than this give each section an archive of its own.
constexpr int32_t kMaxFilesInOneBatchZip = 65435;
constexpr int32_t kTextsPerBatchFolder = 512;

// "/<section>gFg7guj/": the sub-folder part of a path.
std::u16string BatchSubFolderPart(int32_t section);

// Saves the holder as the result of text n of out_of (its name from the
// source text's name with the list type's default extension). False when the
// folder cannot be made or the save fails; the caller skips that text.
bool BatchSaveToTempDir(TCorvantisholder& holder, TBatchProceduresRec& batch,
                        const std::u16string& OriginalSourceFilename, int32_t n, int32_t out_of,
                        double aFileDate);

// Packs the saved files whose names end in TheseDataFileExts into the batch
// zip. An existing batch zip is replaced only when the user says so (it is
// kept as "<name>.bak"); declining ends the zipping with true and touches
// nothing. False when an archive could not be written.
bool BatchZipFromTempDir(TCorvantisholder& holder, TBatchProceduresRec& batch,
                         const std::u16string& TheseDataFileExts, const std::u16string& SuggestedShortZipname,
                         int32_t NumberofFiles);

// The archive name of section i of a run too large for one archive.
std::u16string SectionZipName(const std::u16string& zip_name, int32_t section);

}  // namespace cv
