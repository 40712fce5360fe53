// Tool and list signatures: the 57-byte header that begins every results
// file, the chosen-texts file, the statistics file and the word-list index
// files, and the fixed values written into it.
//
// These values are part of every saved file: never change them.
//
// Tool signature (`CurrentSignature`): 0x38564300 + tool for tools 0..17, so
// the first four bytes of a file are the tool number followed by "CV8".
// Any other tool number has the signature 0, which no file carries.
//
// List signature (`list_signature32`): "CORVANTIS_LIST_nn_NAME" with nn the list
// type in two decimal digits and NAME from the table in signatures.cpp (for
// instance "CORVANTIS_LIST_00_WORDLIST"). Every text is at most 39 characters,
// so the mark 9 that a finished holder file writes into byte 56 (the fortieth
// character slot) never touches a list signature. List types 0..42 have one;
// any other list type has none (empty text).
//
// `DiskFileType` reads the list type back from a header: the stored text
// (its length byte capped at 40, the fortieth character ignored because of
// the mark) is looked up in the table; kNoListType when it names none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt {

#pragma pack(push, 1)
struct TCheckSignature {
  int32_t signature;     // tool signature of the writing tool
  int32_t value1;        // results file: minus pixels per inch; others 0
  int32_t value2;        // results file: client height; others the version
  int32_t value3;        // results file: client width
  uint8_t list_sig_len;  // length of the list signature, at most 40
  char list_sig[40];     // 8-bit characters, unused rest 0
};
#pragma pack(pop)
static_assert(sizeof(TCheckSignature) == 57);
static_assert(offsetof(TCheckSignature, signature) == 0);
static_assert(offsetof(TCheckSignature, value1) == 4);
static_assert(offsetof(TCheckSignature, value2) == 8);
static_assert(offsetof(TCheckSignature, value3) == 12);
static_assert(offsetof(TCheckSignature, list_sig_len) == 16);
static_assert(offsetof(TCheckSignature, list_sig) == 17);

// Byte 56 of a finished holder results file holds this mark: the holder's
// extra record follows the header.
constexpr size_t kExtraRecordMarkOffset = 56;
constexpr uint8_t kExtraRecordMark = 9;
constexpr size_t kListSignatureMax = 40;

constexpr int32_t kToolSignatureBase = 0x38564300;
constexpr int kListTypeCount = 43;  // list types 0..42
constexpr uint8_t kNoListType = 0xFF;

// Tool signature; 0 for a tool outside 0..17.
int32_t CurrentSignature(int tool);

// List signature of a list type (ASCII, at most 39 characters); empty for a
// list type outside 0..42.
std::string list_signature32(int list_type);

// List type named by a header's list signature; kNoListType when none.
uint8_t DiskFileType(const TCheckSignature& header);

// True when the header carries the tool's signature and names the list type.
bool DiskSignatureISOKForToolAndList(const TCheckSignature& header, int tool, int list_type);

// Puts a text into the header's list-signature field: at most 40 characters,
// the unused rest zero.
void SetListSignature(TCheckSignature& header, std::string_view text);
// The header's list signature as stored (length byte capped at 40).
std::string ListSignatureOf(const TCheckSignature& header);

// A zeroed header with the tool's signature and the list type's signature.
TCheckSignature MakeCheckSignature(int tool, int list_type);

// Name of a tool (0..17), also used for file names and, in capitals, as its
// settings-file section: 0 "WordList", 1 "Concord", 2 "KeyWords",
// 3 "CharGrams", 4 "Viewer", 5 "Splitter", 6 "TextConverter",
// 7 "FileUtilities", 8 "WebGetter", 9 "Aligner", 10 "ConcGram",
// 11 "MinimalPairs", 12 "CorpusBuilder", 13 "TextStats", 14 "TagEditor",
// 15 "Reporter", 16 "Controller", 17 "Settings". Empty for any other number.
std::u16string Tool_Name(int tool);
// Short file name of a tool's program: the tool name in lower case.
std::u16string GetShortToolFilename(int tool);
// Caption of the suite's controller (the shell, tool 16).
std::u16string CorvantisControllerCaption();

// Display name of a list type ("word list", "concordance", ...); "list type N"
// for list types without a name of their own.
std::u16string ListTypeAsString(int list_type);

}  // namespace rt
CV_RT_END
