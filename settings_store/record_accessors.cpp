// Record accessors: whole records copied out of the block and compared then
// copied in, the records with rules of their own (text, key-word and
// concordance settings, standard text markers, detailed-consistency
// settings) and the scratch variant.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/char_types.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

using keelbox::CopyIn;
using keelbox::CopyInIfDifferent;
using keelbox::CopyOut;
using keelbox::TKeelboxBlock;

namespace {

// Returns its argument unchanged; OFF wraps offsetof in this constexpr call so that each block
// offset is a size_t constant.
constexpr size_t Off(size_t field) { return field; }
#define OFF(field) Off(offsetof(TKeelboxBlock, field))
// Gives a field's offset inside the text-settings record, counted from the start of the block.
#define TEXT_OFF(field) (OFF(text_settings) + offsetof(keelbox::TTextsett_rec32, field))

}  // namespace

// Defines one getter and one setter per record. The getter copies sizeof(T) bytes out at the
// offset. The setter returns CopyInIfDifferent's result, which the tests show is true only when
// some byte changed. The static_assert makes sure T is a complete type.
#define KB_RECORD(GetName, SetName, T, offset)                        \
  static_assert(sizeof(T) > 0);                                       \
  KB_EXPORT void GetName(T* out) { CopyOut(offset, out, sizeof(T)); } \
  KB_EXPORT bool SetName(const T* rec) { return CopyInIfDifferent(offset, rec, sizeof(T)); }

KB_RECORD(GetPlotSettings, SetPlotSettings, TGeneralPlotSettings, OFF(plot_settings))
KB_RECORD(GetExportSettings, SetExportSettings, TExportSettings, OFF(export_settings))
KB_RECORD(GetCharGramSettings, SetCharGramSettings, TCharGramSettings, OFF(char_gram_settings))
KB_RECORD(GetMovingWindowSettings, SetMovingWindowSettings, TMovingWindowSettings,
          OFF(moving_window_settings))
KB_RECORD(GetCollocateScriptSettings, SetCollocateScriptSettings, TCollocateScriptSettings,
          OFF(collocate_script_settings))
KB_RECORD(GetClipboardSettings, SetClipboardSettings, TClipboardSettings, OFF(clipboard_settings))
KB_RECORD(GetVersionInfo, SetVersionInfo, TVersionInfo, OFF(version_info))
KB_RECORD(GetTimeLineSettings, SetTimeLineSettings, TTimelineSettings, OFF(timeline_settings))
KB_RECORD(GetTimeLineOrPlotSortPreferences, SetTimeLineOrPlotSortPreferences,
          TTimelineOrPlotMainSortPreferencesRec, OFF(timeline_or_plot_sort_preferences))
KB_RECORD(GetWordCloudSettings, SetWordCloudSettings, TWordCloudSettings, OFF(word_cloud_settings))
KB_RECORD(GetWordlistIndexSettings, SetWordlistIndexSettings, TWordlist_index_settings_rec,
          OFF(wordlist_index_settings))
KB_RECORD(GetConcgramMutualChecks, SetConcgramMutualChecks, TConcgramMutualChecks,
          OFF(concgram_mutual_checks))
KB_RECORD(GetConcgramSettings, SetConcgramSettings, TConcgramSettings, OFF(concgram_settings))
KB_RECORD(GetTemp2Longint, SetTemp2Longint, TTemp2Longint, OFF(temp_2_longint))
KB_RECORD(GetTemp2Int64, SetTemp2Int64, TTemp2Int64, OFF(temp_2_int64))
KB_RECORD(GetProxySettings, SetProxySettings, TProxySettings, OFF(proxy_settings))
KB_RECORD(GetPrinterPrefs, SetPrinterPrefs, TPrinterPrefs, OFF(printer_prefs))
KB_RECORD(GetPrinterRec, SetPrinterRec, TPrinterRec, OFF(printer_rec))
KB_RECORD(GetTagPreferences, SetTagPreferences, TTagPreferences, OFF(tag_preferences))
KB_RECORD(GetMediaMarkers, SetMediaMarkers, TMediaMarkers, OFF(media_markers))
KB_RECORD(GetWordlistSettings, SetWordlistSettings, TWordlist_settings_rec, OFF(wordlist_settings))
KB_RECORD(GetKeywordsDatabaseSettings, SetKeywordsDatabaseSettings, TKeyWord_Database_settings,
          OFF(keywords_database_settings))
KB_RECORD(GetStartupOptions, SetStartupOptions, TStartupOptions, OFF(startup_options))
KB_RECORD(GetProgressParams, SetProgressParams, tProgressParams, OFF(progress_params))

KB_EXPORT void SetTimeLineOrPlotPeriods(int32_t index, int32_t value) {
  // Valid indices are 0..kTimelinePeriods-1; the tests find 0..4 accepted and 5 refused. Any other
  // index writes nothing.
  if (index < 0 || index >= keelbox::kTimelinePeriods) return;
  // Each period is a 4-byte int32, so index 2, for example, writes bytes 8..11 of the periods
  // array inside the sort-preferences record.
  keelbox::WriteAt<int32_t>(OFF(timeline_or_plot_sort_preferences) +
                                offsetof(TTimelineOrPlotMainSortPreferencesRec, periods) + 4 * index,
                            value);
}

// Detailed-consistency settings: bytes 56..59 never carry a process-local
// pointer into the block; they are stored and handed out as 0.
KB_EXPORT void GetDetailedConsistencySettings(TDetConsistSettings* out) {
  if (!out || !keelbox::Block()) return;
  TDetConsistSettings rec;
  CopyOut(OFF(det_consist_settings), &rec, sizeof rec);
  // Zeroes the reserved field in the copy, never in the block, so stray bytes a peer left there
  // are not handed out.
  rec.running_words_reserved = 0;
  std::memcpy(out, &rec, sizeof rec);
}
KB_EXPORT bool SetDetailedConsistencySettings(const TDetConsistSettings* rec) {
  if (!rec) return false;
  TDetConsistSettings flat;
  std::memcpy(&flat, rec, sizeof flat);
  // The reserved field is cleared before comparing, so two records that differ only there count as
  // equal and the setter returns false.
  flat.running_words_reserved = 0;
  return CopyInIfDifferent(OFF(det_consist_settings), &flat, sizeof flat);
}

// Text settings.

KB_EXPORT TTextsett_rec32* GetTextSettings(TTextsett_rec32* out) {
  // Returns out so that the call can be used as an expression; the tests check that it returns the
  // same pointer.
  CopyOut(OFF(text_settings), out, sizeof(TTextsett_rec32));
  return out;
}

KB_EXPORT bool SetTextSettings(const TTextsett_rec32* rec) {
  if (!rec || !keelbox::Mapped()) return false;
  // When the record is unchanged the function returns here, and requires_unicode is not
  // recomputed.
  if (!CopyInIfDifferent(OFF(text_settings), rec, sizeof(TTextsett_rec32))) return false;
  int32_t lcid;
  // memcpy reads the language id at its byte offset inside the caller's record, which avoids an
  // unaligned or type-punned access.
  std::memcpy(&lcid,
              reinterpret_cast<const uint8_t*>(rec) + offsetof(TTextsett_rec32, lang) +
                  offsetof(keelbox::Tfixed_lang_details32, language),
              sizeof lcid);
  const uint8_t requires_unicode = platform::LanguageRequiresUnicode(static_cast<uint32_t>(lcid)) ? 1 : 0;
  // Written after the copy, so the stored flag replaces whatever requires_unicode value the caller
  // passed in.
  keelbox::WriteAt<uint8_t>(TEXT_OFF(requires_unicode), requires_unicode);
  return true;
}

KB_EXPORT bool SetIgnoreTags(const TIgnoreTagsRec* rec) {
  return CopyInIfDifferent(TEXT_OFF(ignore_tags), rec, sizeof(TIgnoreTagsRec));
}

KB_EXPORT bool SetConcordTagHandling(const TConcordTagHandling* rec) {
  return CopyInIfDifferent(TEXT_OFF(conc_tag_handling), rec, sizeof(TConcordTagHandling));
}

KB_EXPORT bool SetStandardTextMarkers(uint8_t marker, const TStandardTextMarker* rec) {
  using keelbox::kFirstStdMarker;
  // Marker numbers start at kFirstStdMarker and run for kStdMarkers entries. The tests accept
  // 14..21 and refuse 13 and 22.
  if (!rec || !keelbox::Mapped() || marker < kFirstStdMarker ||
      marker >= kFirstStdMarker + keelbox::kStdMarkers)
    return false;
  TStandardTextMarker copy;
  std::memcpy(&copy, rec, sizeof copy);
  static constexpr char16_t kAuto[] = u"auto";
  bool is_auto = true;
  // Compares the text with "auto" and its terminator. On "autox", for example, position 4 holds
  // 'x', not 0, so the text is not auto.
  for (size_t i = 0; i < keelbox::kStdMarkerTextLen && is_auto; ++i) {
    const char16_t want = i < 4 ? kAuto[i] : 0;
    if (copy.text[i] != want) is_auto = false;
    if (want == 0) break;
  }
  // The flag is only ever raised here. A caller's flag of 1 stays 1 whatever the text says.
  if (is_auto) copy.auto_flag = 1;
  // Uses CopyIn, not CopyInIfDifferent, so an identical marker still returns true. Each marker
  // takes sizeof(TStandardTextMarker) bytes, starting at the std_markers field.
  return CopyIn(TEXT_OFF(std_markers) + sizeof(TStandardTextMarker) * (marker - kFirstStdMarker), &copy,
                sizeof copy);
}

KB_EXPORT void SetTextSettingsStandardMarkers(const TStandardTextMarkers* rec) {
  // Overwrites the whole marker array at once and skips the auto-text check that the single-marker
  // setter makes.
  CopyIn(TEXT_OFF(std_markers), rec, sizeof(TStandardTextMarkers));
}

// Key-word settings.

KB_EXPORT void GetKeywordsSettings(uint8_t tool, TCV_keywords_settings_type32* out) {
  if (!out || !keelbox::Block()) return;
  CopyOut(OFF(keywords_settings), out, sizeof(TCV_keywords_settings_type32));
  // The copy's from_wordlist_tool byte becomes 1 for tool 0 and 0 for any other tool; the block
  // itself keeps whatever was stored.
  reinterpret_cast<uint8_t*>(out)[offsetof(TCV_keywords_settings_type32, from_wordlist_tool)] =
      tool == 0 ? 1 : 0;
}

KB_EXPORT bool SetKeywordsSettings(const TCV_keywords_settings_type32* rec) {
  return CopyInIfDifferent(OFF(keywords_settings), rec, sizeof(TCV_keywords_settings_type32));
}

KB_EXPORT void GetConcSaveRec(TConcSettingsRec32* out) {
  CopyOut(OFF(conc_settings), out, sizeof(TConcSettingsRec32));
}

// Concordance settings: ten menu check states follow the new record first,
// whether or not the record then differs.
KB_EXPORT bool SetConcSaveRec(const TConcSettingsRec32* rec) {
  if (!rec || !keelbox::Mapped()) return false;
  TConcSettingsRec32 r;
  std::memcpy(&r, rec, sizeof r);
  using keelbox::SetMenuItemCheckedInBlock;
  // These calls run before the comparison below, so the menu check states are written again even
  // when the record is unchanged and the function returns false.
  SetMenuItemCheckedInBlock(87, r.SWPadded != 0);
  SetMenuItemCheckedInBlock(100, (r.DisplayOptions & 0x01) != 0);
  SetMenuItemCheckedInBlock(101, (r.DisplayOptions & 0x08) != 0);
  SetMenuItemCheckedInBlock(112, (r.DisplayOptions & 0x10) != 0);
  // HideOptions bits 0..4 map to items 117..121. For example, bits 1 and 3 check items 118 and 120
  // and clear the other three.
  for (int bit = 0; bit < 5; ++bit) SetMenuItemCheckedInBlock(117 + bit, (r.HideOptions & (1 << bit)) != 0);
  SetMenuItemCheckedInBlock(181, r.Blanking != 0);
  return CopyInIfDifferent(OFF(conc_settings), &r, sizeof r);
}

// Scratch variant.

namespace {

// Lists the type tags that count as integers for comparison; unsigned 64-bit values are still
// compared as reals in Unequal.
bool IsIntegerType(uint16_t vt) {
  switch (vt) {
    case kVarSmallint:
    case kVarInteger:
    case kVarBoolean:
    case kVarShortInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64:
    case kVarUInt64:
      return true;
    default:
      return false;
  }
}

// Any tag not listed here is stored and read back as empty.
bool IsKnownType(uint16_t vt) {
  return vt == kVarEmpty || vt == kVarNull || vt == kVarSingle || vt == kVarDouble || vt == kVarCurrency ||
         vt == kVarDate || vt == kVarString || IsIntegerType(vt);
}

// The stored form: the type tag, then either the inline text or the payload
// with the reserved bytes cleared; payload bytes that the type does not use
// are cleared too.
TKeelboxVariant Normalised(const TKeelboxVariant& v) {
  // Starting from an all-zero record means unused payload bytes and reserved bytes compare equal
  // when memcmp is used later.
  TKeelboxVariant n;
  std::memset(&n, 0, sizeof n);
  n.vt = IsKnownType(v.vt) ? v.vt : static_cast<uint16_t>(kVarEmpty);
  size_t width = 0;
  switch (n.vt) {
    case kVarString:
      // Copies at most seven characters and stops at the first 0, so the text is held inline and
      // any characters after a terminator are dropped.
      for (size_t i = 0; i < 7 && v.text[i] != 0; ++i) n.text[i] = v.text[i];
      return n;
    case kVarShortInt:
    case kVarByte:
      width = 1;
      break;
    case kVarSmallint:
    case kVarWord:
    case kVarBoolean:
      width = 2;
      break;
    case kVarInteger:
    case kVarLongWord:
    case kVarSingle:
      width = 4;
      break;
    case kVarDouble:
    case kVarCurrency:
    case kVarDate:
    case kVarInt64:
    case kVarUInt64:
      width = 8;
      break;
    default:
      width = 0;
  }
  // Copies only as many bytes as the type uses: a Byte keeps one payload byte, an Integer keeps
  // four. Empty, Null and unknown tags keep none.
  std::memcpy(n.value.payload, v.value.payload, width);
  return n;
}

int64_t IntegerOf(const TKeelboxVariant& v) {
  const uint8_t* p = v.value.payload;
  switch (v.vt) {
    case kVarShortInt:
      // Signed 8-bit values are sign-extended, so a payload byte 0xFF reads as -1. A Byte with the
      // same payload reads as 255.
      return static_cast<int8_t>(p[0]);
    case kVarByte:
      return p[0];
    case kVarSmallint:
    case kVarBoolean: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case kVarWord: {
      uint16_t x;
      std::memcpy(&x, p, 2);
      return x;
    }
    case kVarInteger: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
    case kVarLongWord: {
      uint32_t x;
      std::memcpy(&x, p, 4);
      return x;
    }
    // Int64 and UInt64 both land here and are read as a signed 64-bit value.
    default: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return x;
    }
  }
}

double RealOf(const TKeelboxVariant& v) {
  const uint8_t* p = v.value.payload;
  if (v.vt == kVarSingle) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  if (v.vt == kVarDouble || v.vt == kVarDate) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  if (v.vt == kVarCurrency) {
    int64_t c;
    std::memcpy(&c, p, 8);
    // Currency is a fixed-point int64 in ten-thousandths, so a stored 425000 gives 42.5.
    return static_cast<double>(c) / 10000.0;
  }
  if (v.vt == kVarUInt64) {
    uint64_t u;
    std::memcpy(&u, p, 8);
    return static_cast<double>(u);
  }
  // Every other numeric type goes through IntegerOf, so a Byte 42 gives 42.0.
  return static_cast<double>(IntegerOf(v));
}

// Variant inequality: integers compare by value across integer types, other
// numbers as reals; texts compare as texts; otherwise the types must match.
bool Unequal(const TKeelboxVariant& a, const TKeelboxVariant& b) {
  const bool a_num = IsIntegerType(a.vt) || a.vt == kVarSingle || a.vt == kVarDouble ||
                     a.vt == kVarCurrency || a.vt == kVarDate;
  const bool b_num = IsIntegerType(b.vt) || b.vt == kVarSingle || b.vt == kVarDouble ||
                     b.vt == kVarCurrency || b.vt == kVarDate;
  if (a_num && b_num) {
    // Integer 42 and Byte 42 both give 42 here, so they count as equal. Integer 42 against Double
    // 42.5 goes to the real comparison and counts as unequal.
    if (IsIntegerType(a.vt) && IsIntegerType(b.vt) && a.vt != kVarUInt64 && b.vt != kVarUInt64)
      return IntegerOf(a) != IntegerOf(b);
    return RealOf(a) != RealOf(b);
  }
  // Covers strings, empty, null, and a mix of number and non-number. Both records come normalised,
  // so a tag or text difference shows up in the bytes.
  return std::memcmp(&a, &b, sizeof a) != 0;
}

}  // namespace

KB_EXPORT void GetTempVariant(TKeelboxVariant* out) {
  if (!out || !keelbox::Block()) return;
  TKeelboxVariant stored;
  CopyOut(OFF(temp_variant), &stored, sizeof stored);
  // Normalises on the way out, so a tag or payload bytes a peer wrote badly are handed out
  // cleaned; an unknown tag reads as empty.
  const TKeelboxVariant n = Normalised(stored);
  std::memcpy(out, &n, sizeof n);
}

KB_EXPORT bool SetTempVariant(const TKeelboxVariant* value) {
  if (!value || !keelbox::Mapped()) return false;
  TKeelboxVariant given, stored;
  std::memcpy(&given, value, sizeof given);
  keelbox::CopyOutToCompare(OFF(temp_variant), &stored, sizeof stored);
  const TKeelboxVariant n = Normalised(given);
  // Compares the two values in normalised form, so a value equal to the stored one but of another
  // integer type returns false and writes nothing.
  if (!Unequal(n, Normalised(stored))) return false;
  // Stores the normalised form, never the caller's raw bytes.
  return CopyIn(OFF(temp_variant), &n, sizeof n);
}
