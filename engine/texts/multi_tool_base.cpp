/*
 * Decides whether a file on disk is a saved results file of a given tool, either by reading its
 * fixed-size signature header or by opening it as a ZIP archive and matching the archive comment.
 * The header checks fill a TCV_MainFile_rec with the list type, the tool and the header itself.
 * IsMainFileForTool then also requires that list type to map back to the requested tool through
 * the list-type table. The ZIP route builds its expected comment from the record's list_type, so
 * that field must hold the wanted list type before the call.
 */
#include "engine/texts/multi_tool_base.h"

#include <cstring>

#include "platform/stream.h"
#include "platform/utf.h"
#include "platform/zip_archive.h"
#include "runtime/process_state.h"

namespace cv {

namespace {

// Indexed by list type, sized by rt::kListTypeCount; each byte is a tool number or kNoTool.
constexpr uint8_t kToolOfListType[rt::kListTypeCount] = {
    0,       2,       2,       kNoTool, 0,       1,       2,       kNoTool, kNoTool, kNoTool,  // 0-9
    1,       1,       1,       1,       1,       2,       kNoTool, 2,       2,       0,        // 10-19
    1,       kNoTool, 0,       0,       2,       kNoTool, kNoTool, kNoTool, 0,       kNoTool,  // 20-29
    kNoTool, kNoTool, kNoTool, kNoTool, kNoTool, kNoTool, kNoTool, kNoTool, kNoTool, kNoTool,  // 30-39
    kNoTool, kNoTool, kNoTool,                                                                 // 40-42
};

bool ReadHeader(const std::u16string& fname, rt::TCheckSignature& header) {
  if (fname.empty()) return false;
  auto file = platform::FileStream::Open(platform::ToUtf8(fname), platform::FileStream::Mode::Read);
  // False when the file cannot be opened or holds fewer bytes than the header; header is only
  // meaningful when this returns true.
  return file && file->ReadExact(&header, sizeof header);
}

}  // namespace

uint8_t ToolTypeFromListType(int list_type) {
  // Negative or too large list types give kNoTool instead of reading past the table.
  return list_type >= 0 && list_type < rt::kListTypeCount ? kToolOfListType[list_type] : kNoTool;
}

std::u16string DefaultExtFromListType(int list_type) {
  switch (list_type) {
    case 0:
      return u".lst";
    case 1:
      return u".kws";
    case 2:
      return u".kdb";
    case 10:
      return u".cnc";
    case 19:
      return u".stats";
    case 23:
      return u".tokens";
    default:
      break;
  }
  // List types without an extension of their own fall back on their tool's extension, and list
  // types with no tool get ".dat".
  switch (ToolTypeFromListType(list_type)) {
    case 0:
      return u".lst";
    case 1:
      return u".cnc";
    case 2:
      return u".kws";
    default:
      return u".dat";
  }
}

std::string BatchZipComment(int list_type) {
  return "Corvan Batch file " + platform::ToUtf8(DefaultExtFromListType(list_type));
}

bool IsACorvantis32BitFile(TCV_MainFile_rec& MainFile) {
  rt::TCheckSignature header{};
  if (!ReadHeader(MainFile.fname, header)) return false;
  // The signature is an offset from kToolSignatureBase; the 64-bit subtraction cannot wrap, so a
  // signature below the base comes out negative and is refused.
  const int64_t tool = static_cast<int64_t>(header.signature) - rt::kToolSignatureBase;
  if (tool < 0 || tool >= rt::kToolCount) return false;
  const uint8_t list_type = rt::DiskFileType(header);
  if (list_type == rt::kNoListType) return false;
  // The record is written only after every check has passed, so a refused file leaves it as it
  // was.
  MainFile.check = header;
  MainFile.list_type = list_type;
  MainFile.tool = static_cast<uint8_t>(tool);
  return true;
}

bool IsACorvantis32BitFileForTool(TCV_MainFile_rec& MainFile, int tool) {
  // Besides the header checks, the signature must equal the tool's current one and that one must
  // be nonzero, so a tool whose current signature is 0 matches no file.
  return IsACorvantis32BitFile(MainFile) && MainFile.check.signature == rt::CurrentSignature(tool) &&
         rt::CurrentSignature(tool) != 0;
}

bool IsAZipFile(const std::u16string& filename) {
  if (filename.empty()) return false;
  auto file = platform::FileStream::Open(platform::ToUtf8(filename), platform::FileStream::Mode::Read);
  char magic[4];
  if (!file || !file->ReadExact(magic, sizeof magic)) return false;
  // A local file header, or the end record of an archive without entries.
  return std::memcmp(magic, "PK\x03\x04", 4) == 0 || std::memcmp(magic, "PK\x05\x06", 4) == 0;
}

bool IsABatchZipFileForListType(TCV_MainFile_rec& MainFile) {
  auto zip = platform::ZipArchive::Open(platform::ToUtf8(MainFile.fname), platform::ZipArchive::Mode::Read);
  if (!zip) return false;
  if (zip->Comment() != BatchZipComment(MainFile.list_type)) return false;
  const int64_t n = zip->EntryCount();
  // The archive reports a 64-bit count, which is clamped into 0..INT32_MAX.
  MainFile.count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n < 0 ? 0 : n);
  return true;
}

bool IsMainFileForTool(TCV_MainFile_rec& MainFile, int ATool) {
  if (IsACorvantis32BitFileForTool(MainFile, ATool) && ToolTypeFromListType(MainFile.list_type) == ATool) {
    return true;
  }
  // Second route: a ZIP whose comment fits MainFile.list_type and that has at least one entry.
  // list_type is the caller's value, or the header's if the header check above got that far.
  return IsAZipFile(MainFile.fname) && IsABatchZipFileForListType(MainFile) && MainFile.count > 0;
}

bool IsAToolFileOfType(const std::u16string& FileName, int ATool) {
  TCV_MainFile_rec rec;
  // A fresh record starts with list_type 0, so the ZIP route here expects the comment of list type
  // 0.
  rec.fname = FileName;
  return IsMainFileForTool(rec, ATool);
}

}  // namespace cv
