/*
 * Builds and reads the fixed 57-byte header. Tool signatures and list signatures are computed from
 * the tool or list-type number, and the list type is read back by rebuilding every list signature
 * and comparing it with the stored text. MakeCheckSignature and SetListSignature write a header.
 * ListSignatureOf, DiskFileType and DiskSignatureISOKForToolAndList read one, each through the
 * capped length, so nothing past the 40-byte field is read. The two tables are indexed by number,
 * so their order is what ties a number to its stored tag and name.
 */
#include "runtime/signatures.h"

#include <cstring>

#include "runtime/process_state.h"

namespace rt {
namespace {

// One row per list type: the tag goes into the stored list signature and the display text into
// ListTypeAsString; a null display makes that list type fall back to the numbered name.
struct ListTypeInfo {
  const char* tag;          // part of the list signature
  const char16_t* display;  // ListTypeAsString
};

// Indexed by list type. The tags are fixed: they are stored in every file.
constexpr ListTypeInfo kListTypes[kListTypeCount] = {
    {"WORDLIST", u"word list"},                         // 0
    {"KEYWORDS", u"key words"},                         // 1
    {"KWDATABASE", u"key-word database"},               // 2
    {"TYPE03", nullptr},                                // 3
    {"DETAILED_CONSISTENCY", u"detailed consistency"},  // 4
    {"COLLOCATES", u"collocates"},                      // 5
    {"KWDB_TIMELINE", u"key-word database timeline"},   // 6
    {"TYPE07", nullptr},                                // 7
    {"TYPE08", nullptr},                                // 8
    {"TYPE09", nullptr},                                // 9
    {"CONCORDANCE", u"concordance"},                    // 10
    {"CONC_PLOT_SET", u"concordance plot set"},         // 11
    {"CONC_PLOT", u"concordance plot"},                 // 12
    {"CONC_CLUSTERS", u"concordance clusters"},         // 13
    {"PATTERNS", u"patterns"},                          // 14
    {"ASSOCIATES", u"associates"},                      // 15
    {"TYPE16", nullptr},                                // 16
    {"FILENAMES", u"file names"},                       // 17
    {"KW_PLOT", u"key-word plot"},                      // 18
    {"STATISTICS", u"statistics"},                      // 19
    {"TIMELINE", u"timeline"},                          // 20
    {"TYPE21", nullptr},                                // 21
    {"CONSISTENCY", u"consistency"},                    // 22
    {"WORDLIST_INDEX", u"word-list index"},             // 23
    {"KW_LINK_CLUSTERS", u"key-word link clusters"},    // 24
    {"MULTI_TOOL", u"multi-tool"},                      // 25
    {"TYPE26", nullptr},                                // 26
    {"TYPE27", nullptr},                                // 27
    {"RELATIONSHIPS", u"relationships"},                // 28
    {"TYPE29", nullptr},                                // 29
    {"TYPE30", nullptr},                                // 30
    {"TYPE31", nullptr},                                // 31
    {"TYPE32", nullptr},                                // 32
    {"TYPE33", nullptr},                                // 33
    {"TYPE34", nullptr},                                // 34
    {"TYPE35", nullptr},                                // 35
    {"TYPE36", nullptr},                                // 36
    {"TYPE37", nullptr},                                // 37
    {"TYPE38", nullptr},                                // 38
    {"TYPE39", nullptr},                                // 39
    {"TYPE40", nullptr},                                // 40
    {"TYPE41", nullptr},                                // 41
    {"TYPE42", nullptr},                                // 42
};

// Indexed by tool number, so the order fixes each tool's name; Tool_Name reads it only for numbers
// from 0 to kToolCount-1.
constexpr const char16_t* kToolNames[kToolCount] = {
    u"WordList",      u"Concord",       u"KeyWords",  u"CharGrams", u"Viewer",     u"Splitter",
    u"TextConverter", u"FileUtilities", u"WebGetter", u"Aligner",   u"ConcGram",   u"MinimalPairs",
    u"CorpusBuilder", u"TextStats",     u"TagEditor", u"Reporter",  u"Controller", u"Settings",
};

}  // namespace

int32_t CurrentSignature(int tool) { return tool >= 0 && tool < kToolCount ? kToolSignatureBase + tool : 0; }

// Two decimal digits always suffice because list types stop at 42: for 23 the tens digit is 23/10
// = 2 and the units 23%10 = 3, giving "CORVANTIS_LIST_23_WORDLIST_INDEX".
std::string list_signature32(int list_type) {
  if (list_type < 0 || list_type >= kListTypeCount) return {};
  std::string text = "CORVANTIS_LIST_";
  text.push_back(static_cast<char>('0' + list_type / 10));
  text.push_back(static_cast<char>('0' + list_type % 10));
  text.push_back('_');
  text += kListTypes[list_type].tag;
  return text;
}

// Texts longer than 40 are cut at 40 characters; the whole field is zeroed first so bytes past the
// text are 0, and an empty text leaves length 0.
void SetListSignature(TCheckSignature& header, std::string_view text) {
  const size_t n = text.size() < kListSignatureMax ? text.size() : kListSignatureMax;
  std::memset(header.list_sig, 0, sizeof header.list_sig);
  std::memcpy(header.list_sig, text.data(), n);
  header.list_sig_len = static_cast<uint8_t>(n);
}

std::string ListSignatureOf(const TCheckSignature& header) {
  const size_t n = header.list_sig_len < kListSignatureMax ? header.list_sig_len : kListSignatureMax;
  return std::string(header.list_sig, n);
}

uint8_t DiskFileType(const TCheckSignature& header) {
  std::string stored = ListSignatureOf(header);
  // The fortieth slot may hold the extra-record mark; no signature reaches it.
  if (stored.size() == kListSignatureMax) stored.pop_back();
  // A linear search over all 43 list types, rebuilding each signature; an empty or unknown stored
  // text matches none, since no list type in range has an empty signature.
  for (int lt = 0; lt < kListTypeCount; ++lt) {
    if (stored == list_signature32(lt)) return static_cast<uint8_t>(lt);
  }
  return kNoListType;
}

bool DiskSignatureISOKForToolAndList(const TCheckSignature& header, int tool, int list_type) {
  const int32_t sig = CurrentSignature(tool);
  // The sig != 0 test rejects a tool outside 0..17 even when the header's signature is 0, and a
  // list type outside 0..42 never equals DiskFileType's result, which is 0..42 or 0xFF.
  return sig != 0 && header.signature == sig && DiskFileType(header) == list_type;
}

TCheckSignature MakeCheckSignature(int tool, int list_type) {
  TCheckSignature header;
  // Zeroing first leaves value1 to value3 at 0; an out-of-range tool gives signature 0 and an
  // out-of-range list type an empty list signature of length 0.
  std::memset(&header, 0, sizeof header);
  header.signature = CurrentSignature(tool);
  SetListSignature(header, list_signature32(list_type));
  return header;
}

std::u16string Tool_Name(int tool) {
  return tool >= 0 && tool < kToolCount ? std::u16string(kToolNames[tool]) : std::u16string();
}

std::u16string GetShortToolFilename(int tool) {
  std::u16string name = Tool_Name(tool);
  for (char16_t& c : name) {
    // Only ASCII capitals are changed, which covers every tool name: "TextConverter" becomes
    // "textconverter".
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return name;
}

std::u16string CorvantisControllerCaption() { return u"Corvantis Tools Controller"; }

std::u16string ListTypeAsString(int list_type) {
  if (list_type >= 0 && list_type < kListTypeCount && kListTypes[list_type].display) {
    return kListTypes[list_type].display;
  }
  // Reached for out-of-range numbers and rows with a null display; the number comes from
  // std::to_string, so 3 gives "list type 3" and -1 gives "list type -1".
  std::u16string text = u"list type ";
  const std::string digits = std::to_string(list_type);
  text.append(digits.begin(), digits.end());
  return text;
}

}  // namespace rt
