// Telling whether a file is one of the suite's saved data files: a results
// file headed by the 57-byte signature header, or a batch zip of results.
//
// Tool of a list type (ToolTypeFromListType): tool 0 (word lists) owns list
// types 0, 4, 19, 22, 23 and 28; tool 1 (concordances) 5, 10 to 14 and 20;
// tool 2 (key words) 1, 2, 6, 15, 17, 18 and 24; every other list type
// belongs to no tool (kNoTool).
//
// Default extension of a list type (DefaultExtFromListType): ".lst" for word
// lists (0), ".kws" for key words (1), ".kdb" for key-word databases (2),
// ".cnc" for concordances (10), ".tokens" for the word-list index (23),
// ".stats" for statistics (19); other list types take the extension of their
// tool (".lst", ".cnc", ".kws"), or ".dat" without a tool.
//
// A batch zip carries the comment "Corvan Batch file " followed by the
// default extension of the list type of its results.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/signatures.h"

namespace cv {

constexpr uint8_t kNoTool = 0xFF;

// A data file and what its header says.
struct TCV_MainFile_rec {
  std::u16string fname;
  uint8_t list_type = 0;   // disk file type from the header
  uint8_t tool = kNoTool;  // tool whose signature the header carries
  int32_t count = 0;       // entries of a batch zip
  rt::TCheckSignature check{};
};

// Which records the process's data set holds; list 25 (multi-tool) at start-up.
struct TBaseDataSetType {
  uint8_t list = 0;
  bool hasdata = false;
  std::u16string def_folder;
};

uint8_t ToolTypeFromListType(int list_type);
std::u16string DefaultExtFromListType(int list_type);
// "Corvan Batch file " and the list type's default extension.
std::string BatchZipComment(int list_type);

// True when the file begins with a header of a known tool and list type;
// fills list_type, tool and check from it.
bool IsACorvantis32BitFile(TCV_MainFile_rec& MainFile);
// The same, and the header carries the signature of `tool`.
bool IsACorvantis32BitFileForTool(TCV_MainFile_rec& MainFile, int tool);
// True when the file begins as a ZIP archive does.
bool IsAZipFile(const std::u16string& filename);
// True when the file is a ZIP archive whose comment marks a batch zip of the
// record's list type; count := its number of entries.
bool IsABatchZipFileForListType(TCV_MainFile_rec& MainFile);

// True for a saved data file of tool ATool whose list type belongs to that
// tool, or for a batch zip of the record's list type holding entries.
bool IsMainFileForTool(TCV_MainFile_rec& MainFile, int ATool);
// IsMainFileForTool on a fresh record naming FileName.
bool IsAToolFileOfType(const std::u16string& FileName, int ATool);

}  // namespace cv
