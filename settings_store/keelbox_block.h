// The shared settings block "Corvantis Toolsfixed": 86,144 bytes that every
// process of the suite maps, so a setting written by one is seen at once by all.
//
// The layout is a contract between processes and with results files (the
// concordance and key-word settings records are stored whole in them): every
// record is packed, every named field has its offset checked below, and all
// numbers are little-endian. A text of N is N UTF-16 units holding at most N-1
// units and a NUL; a peer process may leave it without the NUL, so readers
// bound every text by its slot length. Booleans are bytes (0 false, 1 true),
// colours int32 0x00BBGGRR, window handles 32-bit. Fields named pad_* or
// unused_* are covered by no accessor and are never written by one.
#pragma once
#include <cstddef>
#include <cstdint>

// The fields are native integers read in place, so the block matches its little-endian contract
// only on a little-endian host; the build stops otherwise.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the shared block is little-endian");

namespace keelbox {

inline constexpr const char kBlockName[] = "Corvantis Toolsfixed";
// Must equal sizeof(TKeelboxBlock), which is asserted after the struct. Growing a field without
// taking the same bytes from padding or unused space breaks that check and moves later offsets.
inline constexpr size_t kBlockSize = 86144;

// Slot lengths of the texts, in UTF-16 units (including the NUL).
inline constexpr size_t kPathLen = 261;
// 31 units take 62 bytes, the stride between the three marker texts in the block: 53986, 54048 and
// 54110.
inline constexpr size_t kMarkerTextLen = 31;
// 51 units take 102 bytes: custom_language_tags_loaded runs from 53884 to 53986.
inline constexpr size_t kCustomTagsLen = 51;
// 81 units take 162 bytes, so the header ends at 58798 and two pad bytes bring the next table to
// 58800.
inline constexpr size_t kEndOfDocHeaderLen = 81;
// 162 bytes per word: Searchword at 0, Exclusionword at 162.
inline constexpr size_t kConcWordLen = 81;
// 42 bytes: the cluster tag runs from 75204 to 75246.
inline constexpr size_t kClusterTagLen = 21;
// 22 bytes: the text specs run from 75246 to 75268.
inline constexpr size_t kTextSpecsLen = 11;
// 200 bytes of text, so a marker's flag bytes start at 200.
inline constexpr size_t kStdMarkerTextLen = 100;
// 12 bytes per tag, so the closing tag is at 12.
inline constexpr size_t kIgnoreTagTextLen = 6;
// 202 bytes: the font name fills 332..534 of the language details.
inline constexpr size_t kLangFontNameLen = 101;
// 280 bytes: the mid-word characters fill 50..330 of the language details.
inline constexpr size_t kLangMidWordCharsLen = 140;
// 102 bytes: the language name fills 936..1038.
inline constexpr size_t kLangNameLen = 51;
// 446 bytes: the study word list fills 1084..1530 of the key-word settings.
inline constexpr size_t kStudyWordlistLen = 223;

// Table sizes.
inline constexpr int kColourStyles = 13;
// Thirteen styles of 14 int32 make 728 bytes, which is where the four-colour table begins.
inline constexpr int kSingleColours = 14;
// 13 × 12 records of 20 bytes make 3120 bytes, ending at 3848.
inline constexpr int kFourColourKinds = 12;
// Indexes relation_match_action, match_list_settings, lemma_list_settings and stop_list_settings,
// and is the first index of the list file tables.
inline constexpr int kListTools = 4;   // lemma, match, stop and relation lists: tools 0..3
// The second index of list_file_names and list_loaded. One tool's four names take 4 × 522 = 2088
// bytes.
inline constexpr int kListKinds = 4;   // 0 lemma, 1 match, 2 stop, 3 relation
// The per-tool tables of window handles, key-press modes, open flags and default folders each have
// 18 entries.
inline constexpr int kTools = 18;      // tools 0..17
// last_main_tool_file_name and last_opened_folder hold 10 path slots each, 5220 bytes per table.
inline constexpr int kMainTools = 10;  // main tools 0..9
// Ten entries of 528 bytes, from 32888 to 38168.
inline constexpr int kChosenTextFiles = 10;
inline constexpr int kColumnListKinds = 11;
// The 11 × 21 byte table places kind k, column c at 54172 + 21k + c.
inline constexpr int kColumnsPerKind = 21;
// Each menu item has two uint16 shortcut tables of 450 bytes and three byte tables of 225 bytes.
inline constexpr int kMenuItems = 225;
// Index i is stored at [i - 1], so neither 0 nor 16 has a slot.
inline constexpr int kBetweenContexts = 15;  // indexed 1..15
inline constexpr int kWithinContexts = 28;   // indexed 1..28
// Marker code c is markers[c - 14], so the eight codes are 14..21.
inline constexpr int kFirstStdMarker = 14;   // standard text markers 14..21
inline constexpr int kStdMarkers = 8;
// Five int32 periods, 20 bytes, at offset 164 of the sort preferences.
inline constexpr int kTimelinePeriods = 5;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Small records of the block.

// One four-colour record of a colour style: colour positions 0..3 in order.
struct TWordHandling4ColourRec {
  // Packing to one byte means the compiler inserts no gaps, so the pad_* fields are the only
  // padding. Four int32 colours plus two typeface bytes plus two pad bytes make 20.
  int32_t text_colour;
  int32_t highlighted_text_colour;
  int32_t background_colour;
  int32_t highlight_background_colour;
  uint8_t typeface_a;  // font-style bits: 1 bold, 8 struck out
  uint8_t typeface_b;
  // Rounds the record up to 20 bytes, so records follow each other at a 4-byte boundary.
  uint8_t pad_18[2];
};
static_assert(sizeof(TWordHandling4ColourRec) == 20);
static_assert(offsetof(TWordHandling4ColourRec, text_colour) == 0);
static_assert(offsetof(TWordHandling4ColourRec, highlighted_text_colour) == 4);
static_assert(offsetof(TWordHandling4ColourRec, background_colour) == 8);
static_assert(offsetof(TWordHandling4ColourRec, highlight_background_colour) == 12);
static_assert(offsetof(TWordHandling4ColourRec, typeface_a) == 16);
static_assert(offsetof(TWordHandling4ColourRec, typeface_b) == 17);

// Match-list settings of one tool; byte 0 is the match-list basis.
struct TMatchListSettings {
  // SetMatchListBasis writes only this byte of tool i's record, at 3852 + 106i.
  uint8_t basis;
  uint8_t rest[105];
};
static_assert(sizeof(TMatchListSettings) == 106);

// Loaded state of one list file: two int32.
struct TListLoadedRec {
  // Tool t, kind k is at 12652 + 32t + 8k.
  int32_t value1;
  int32_t value2;
};
static_assert(sizeof(TListLoadedRec) == 8);
static_assert(offsetof(TListLoadedRec, value2) == 4);

// One chosen text file entry.
struct TChosenTextFileRec {
  // 522 bytes of name; the two pad bytes put value at 4-byte offset 524. Entry j is at 32888 +
  // 528j.
  char16_t file_name[kPathLen];
  uint8_t pad_522[2];
  int32_t value;
};
static_assert(sizeof(TChosenTextFileRec) == 528);
static_assert(offsetof(TChosenTextFileRec, file_name) == 0);
static_assert(offsetof(TChosenTextFileRec, value) == 524);

// Opaque records of the tool programs, copied whole.
struct TExportSettings {
  uint8_t bytes[52];
};
struct TTagPreferences {
  uint8_t bytes[60];
};
struct TCharGramSettings {
  uint8_t bytes[124];
};
struct TMovingWindowSettings {
  uint8_t bytes[68];
};
struct TConcgramSettings {
  uint8_t bytes[96];
};
struct TWordCloudSettings {
  uint8_t bytes[60];
};
struct TVersionInfo {
  uint8_t bytes[204];
};
struct TCollocateScriptSettings {
  // Ten int32 values (40 bytes) plus 44 opaque bytes make 84.
  int32_t values[10];
  uint8_t rest[44];
};
struct TClipboardSettings {
  uint8_t bytes[24];
};
struct TPrinterRec {
  uint8_t bytes[572];
};
struct TConcgramMutualChecks {
  uint8_t bytes[256];
};
// Media markers: how a concordance line finds its media file. Texts are
// NUL-terminated within their slots.
struct TMediaMarkers {
  uint8_t filename_location_method;
  uint8_t opaque_1;
  // The slots follow back to back: 2 + 522 = 524 for the folder, and + 522 = 1046 for the start
  // marker.
  char16_t lookup_table_file[261];
  char16_t media_folder[261];
  char16_t start_of_filename_marker[31];
  // Follows the 62-byte start marker: 1046 + 62 = 1108.
  int32_t default_duration;
  char16_t duration_marker[11];
  char16_t start_playing_marker[11];
  // Six slots of 11 units; extension j starts at 1156 + 22j, and all six end at 1288.
  char16_t extensions[6][11];
  float grow_shrink_by;
  // The float takes 1288..1292, and these 24 bytes bring the record to 1316.
  uint8_t opaque_1292[24];
};
static_assert(offsetof(TMediaMarkers, lookup_table_file) == 2);
static_assert(offsetof(TMediaMarkers, media_folder) == 524);
static_assert(offsetof(TMediaMarkers, start_of_filename_marker) == 1046);
static_assert(offsetof(TMediaMarkers, default_duration) == 1108);
static_assert(offsetof(TMediaMarkers, duration_marker) == 1112);
static_assert(offsetof(TMediaMarkers, start_playing_marker) == 1134);
static_assert(offsetof(TMediaMarkers, extensions) == 1156);
static_assert(offsetof(TMediaMarkers, grow_shrink_by) == 1288);
struct TTextSelectContext {
  // 360 bytes per selection context, copied whole; the block tables index them from 1.
  uint8_t bytes[360];
};
struct TProxySettings {
  uint8_t bytes[908];
};
struct TKeyWord_Database_settings {
  uint8_t bytes[68];
};
struct TStartupOptions {
  uint8_t bytes[5];
};
static_assert(sizeof(TExportSettings) == 52);
static_assert(sizeof(TTagPreferences) == 60);
static_assert(sizeof(TCharGramSettings) == 124);
static_assert(sizeof(TMovingWindowSettings) == 68);
static_assert(sizeof(TConcgramSettings) == 96);
static_assert(sizeof(TWordCloudSettings) == 60);
static_assert(sizeof(TVersionInfo) == 204);
static_assert(sizeof(TCollocateScriptSettings) == 84);
static_assert(sizeof(TClipboardSettings) == 24);
static_assert(sizeof(TPrinterRec) == 572);
static_assert(sizeof(TConcgramMutualChecks) == 256);
static_assert(sizeof(TMediaMarkers) == 1316);
static_assert(sizeof(TTextSelectContext) == 360);
static_assert(sizeof(TProxySettings) == 908);
static_assert(sizeof(TKeyWord_Database_settings) == 68);
static_assert(sizeof(TStartupOptions) == 5);

// Printer preferences; byte 345 is the unit of measurement.
struct TPrinterPrefs {
  uint8_t head[345];
  // Follows 345 opaque bytes; two more bytes bring the record to 348.
  uint8_t unit_of_measurement;
  uint8_t tail[2];
};
static_assert(sizeof(TPrinterPrefs) == 348);
static_assert(offsetof(TPrinterPrefs, unit_of_measurement) == 345);

// Detailed-consistency settings, kept flat: the process-local list of running
// words per word list (a dynamic array in memory) has no meaning in another
// process, so its place at 56 is stored as zero and never carries a pointer.
struct TDetConsistSettings {
  int32_t lists_count;  // number of word lists
  uint8_t count_texts;  // count numbers of texts instead of frequencies
  // Seven opaque bytes bring the three int32 thresholds to 12, 16 and 20.
  uint8_t opaque_5[7];
  int32_t min_overall_freq;
  int32_t min_individual_freq;
  int32_t min_lists;
  // 32 opaque bytes bring the reserved word to 56, and the record to 60.
  uint8_t opaque_24[32];
  uint32_t running_words_reserved;  // always 0 in the block
};
static_assert(sizeof(TDetConsistSettings) == 60);
static_assert(offsetof(TDetConsistSettings, lists_count) == 0);
static_assert(offsetof(TDetConsistSettings, count_texts) == 4);
static_assert(offsetof(TDetConsistSettings, min_overall_freq) == 12);
static_assert(offsetof(TDetConsistSettings, min_individual_freq) == 16);
static_assert(offsetof(TDetConsistSettings, min_lists) == 20);
static_assert(offsetof(TDetConsistSettings, running_words_reserved) == 56);

// Word-list index settings; byte 3037 asks for recomputed tokens.
struct TWordlist_index_settings_rec {
  uint8_t head[3037];
  // Follows 3037 opaque bytes; 314 more make 3352, spanning 40784..44136 in the block.
  uint8_t recompute_tokens;
  uint8_t tail[314];
};
static_assert(sizeof(TWordlist_index_settings_rec) == 3352);
static_assert(offsetof(TWordlist_index_settings_rec, recompute_tokens) == 3037);

// Word-list settings.
struct TWordlist_settings_rec {
  int16_t sttr_basis;  // tokens per block of the standardised type/token ratio
  int16_t min_texts;
  // Twelve opaque bytes bring max_freq to 16.
  uint8_t opaque_4[12];
  int32_t max_freq;
  uint8_t case_sensitive;
  // One byte, so limited to 0..255.
  uint8_t min_freq;
  uint8_t min_length;  // shortest and longest word counted
  uint8_t max_length;
};
static_assert(sizeof(TWordlist_settings_rec) == 24);
static_assert(offsetof(TWordlist_settings_rec, sttr_basis) == 0);
static_assert(offsetof(TWordlist_settings_rec, min_texts) == 2);
static_assert(offsetof(TWordlist_settings_rec, max_freq) == 16);
static_assert(offsetof(TWordlist_settings_rec, case_sensitive) == 20);
static_assert(offsetof(TWordlist_settings_rec, min_freq) == 21);
static_assert(offsetof(TWordlist_settings_rec, min_length) == 22);
static_assert(offsetof(TWordlist_settings_rec, max_length) == 23);

// The progress record shown by the shell.
struct tProgressParams {
  int32_t reserved_0;
  int32_t this_text_percent;
  int32_t overall_percent;
  int32_t centre_x;
  int32_t centre_y;
  int32_t reserved_20;
  int32_t running_words;
  // 201 units (402 bytes) starting at 28, so the long message starts at 430 and ends at 832.
  char16_t short_message[201];
  char16_t long_message[201];
};
static_assert(sizeof(tProgressParams) == 832);
static_assert(offsetof(tProgressParams, this_text_percent) == 4);
static_assert(offsetof(tProgressParams, overall_percent) == 8);
static_assert(offsetof(tProgressParams, centre_x) == 12);
static_assert(offsetof(tProgressParams, centre_y) == 16);
static_assert(offsetof(tProgressParams, reserved_20) == 20);
static_assert(offsetof(tProgressParams, running_words) == 24);
static_assert(offsetof(tProgressParams, short_message) == 28);
static_assert(offsetof(tProgressParams, long_message) == 430);

// Timeline or plot sort preferences; five periods at 164.
struct TTimelineOrPlotMainSortPreferencesRec {
  uint8_t head[164];
  // In the block these are at 51140 + 4p for period p = 0..4.
  int32_t periods[kTimelinePeriods];
  uint8_t tail[12];
};
static_assert(sizeof(TTimelineOrPlotMainSortPreferencesRec) == 196);
static_assert(offsetof(TTimelineOrPlotMainSortPreferencesRec, periods) == 164);

struct TTimelineSettings {
  uint8_t byte0;  // 5 by default
  uint8_t byte1;  // 1 by default
  // Two opaque bytes align the int16 at 4, and two more align the float at 8.
  uint8_t opaque_2[2];
  int16_t value4;  // 2 by default
  uint8_t opaque_6[2];
  float value8;  // 0.19999 by default
  uint8_t rest[36];
};
static_assert(sizeof(TTimelineSettings) == 48);
static_assert(offsetof(TTimelineSettings, value4) == 4);
static_assert(offsetof(TTimelineSettings, value8) == 8);

struct TGeneralPlotSettings {
  uint8_t bytes0_3[4];  // 1, 1, 0, 1 by default
  uint8_t opaque_4[8];
  int32_t value12;  // 100 by default
  int32_t value16;  // 5000 by default
  uint8_t rest[40];
};
static_assert(sizeof(TGeneralPlotSettings) == 60);
static_assert(offsetof(TGeneralPlotSettings, value12) == 12);
static_assert(offsetof(TGeneralPlotSettings, value16) == 16);

struct TRulerPlotWordCloudColoursRec {
  int32_t plot_line;
  int32_t plot_overspill_line;
  int32_t ruler;
  // Seven further colours fill 12..40, which puts ruler_segments at 40.
  int32_t further[7];
  int32_t ruler_segments;  // 8 by default
};
static_assert(sizeof(TRulerPlotWordCloudColoursRec) == 44);
static_assert(offsetof(TRulerPlotWordCloudColoursRec, ruler) == 8);
static_assert(offsetof(TRulerPlotWordCloudColoursRec, ruler_segments) == 40);

// Scratch variant, kept flat: a type tag and a payload, never a pointer. A
// string (vt 8) is held inline as at most 7 UTF-16 units at offset 2.
struct TKeelboxVariant {
  // A 16-bit tag at 0; the union covers the next 14 bytes.
  uint16_t vt;
  union {
    struct {
      // Six reserved bytes put the payload at offset 8 of the variant, which is 86008 in the
      // block.
      uint8_t reserved[6];
      uint8_t payload[8];
    } value;
    // Seven units take the same 14 bytes as reserved plus payload, so a string overlays a numeric
    // payload.
    char16_t text[7];
  };
};
static_assert(sizeof(TKeelboxVariant) == 16);
static_assert(offsetof(TKeelboxVariant, value) == 2);
static_assert(offsetof(TKeelboxVariant, text) == 2);

// ---------------------------------------------------------------------------
// Text settings.

// The language details at the head of the text settings (and of the key-word
// settings).
struct Tfixed_lang_details32 {
  uint8_t opaque_0[2];
  uint8_t saved_with_results;  // set in the text settings saved with a results file
  uint8_t opaque_3;
  int32_t language;  // LCID
  uint8_t opaque_8[32];
  uint8_t allow_at_left;     // mid-word characters may also start a word
  uint8_t allow_at_right;    // mid-word characters may also end a word
  uint8_t hyphens_separate;  // hyphens break words
  uint8_t preference;        // 3 marks the preferred favourite language
  uint8_t opaque_44[2];
  // Two opaque bytes at 44 bring the code page to 46.
  uint16_t code_page;
  uint16_t value48;                               // 477 by default
  // 280 bytes from 50, ending at 330 where the font record begins.
  char16_t mid_word_chars[kLangMidWordCharsLen];  // characters allowed within words
  // The font record, bytes 330 to 533: this byte, the size and the name.
  uint8_t font_head;
  // The size byte of the font record, directly before the name at 332.
  uint8_t value331;  // 10 by default
  // 202 bytes from 332 to 534; 402 opaque bytes then reach 936.
  char16_t font_name[kLangFontNameLen];
  uint8_t opaque_534[402];
  char16_t language_name[kLangNameLen];  // English name of the language
  // Brings the record to 1040, the offset at which the fields of both the text settings and the
  // key-word settings start.
  uint8_t opaque_1038[2];

  // The language as the engine takes it: its LCID, unsigned.
  uint32_t LanguageId() const { return static_cast<uint32_t>(language); }
};
static_assert(sizeof(Tfixed_lang_details32) == 1040);
static_assert(offsetof(Tfixed_lang_details32, saved_with_results) == 2);
static_assert(offsetof(Tfixed_lang_details32, language) == 4);
static_assert(offsetof(Tfixed_lang_details32, allow_at_left) == 40);
static_assert(offsetof(Tfixed_lang_details32, allow_at_right) == 41);
static_assert(offsetof(Tfixed_lang_details32, hyphens_separate) == 42);
static_assert(offsetof(Tfixed_lang_details32, preference) == 43);
static_assert(offsetof(Tfixed_lang_details32, code_page) == 46);
static_assert(offsetof(Tfixed_lang_details32, value48) == 48);
static_assert(offsetof(Tfixed_lang_details32, mid_word_chars) == 50);
static_assert(offsetof(Tfixed_lang_details32, font_head) == 330);
static_assert(offsetof(Tfixed_lang_details32, value331) == 331);
static_assert(offsetof(Tfixed_lang_details32, font_name) == 332);
static_assert(offsetof(Tfixed_lang_details32, language_name) == 936);

struct TIgnoreTagsRec {
  char16_t opening[kIgnoreTagTextLen];  // "<" by default
  char16_t closing[kIgnoreTagTextLen];  // ">" by default
};
static_assert(sizeof(TIgnoreTagsRec) == 24);
static_assert(offsetof(TIgnoreTagsRec, closing) == 12);

// A standard text marker (codes 14..21).
struct TStandardTextMarker {
  // Within the text settings, code c starts at 1072 + 204(c - 14).
  char16_t text[kStdMarkerTextLen];
  uint8_t byte200;
  uint8_t auto_flag;  // 1 when the text is exactly "auto"
  uint8_t bytes202[2];
};
static_assert(sizeof(TStandardTextMarker) == 204);
static_assert(offsetof(TStandardTextMarker, byte200) == 200);
static_assert(offsetof(TStandardTextMarker, auto_flag) == 201);

struct TStandardTextMarkers {
  // Eight markers of 204 bytes make 1632.
  TStandardTextMarker markers[kStdMarkers];
};
static_assert(sizeof(TStandardTextMarkers) == 1632);

struct TConcordTagHandling {
  uint8_t tag_treatment;  // concordance tag handling mode 0..3
  uint8_t rest[19];
};
static_assert(sizeof(TConcordTagHandling) == 20);

struct TTextsett_rec32 {
  Tfixed_lang_details32 lang;
  // Directly follows the 1040-byte language details.
  uint8_t wordlist_tag_treatment;
  uint8_t requires_unicode;
  uint8_t require_precomposed;
  // Three opaque bytes at 1043..1045 put clearing_default_markup at 1046.
  uint8_t opaque_1043[3];
  uint8_t clearing_default_markup;
  uint8_t numbers_included;
  // 24 bytes from 1048, ending at 1072.
  TIgnoreTagsRec ignore_tags;
  // In the block, code 14 starts at 44168 + 1072 = 45240, and code c at 45240 + 204(c - 14).
  TStandardTextMarkers std_markers;
  // The markers end at 1072 + 1632 = 2704.
  int32_t max_texts;
  uint8_t tag_visibility;
  uint8_t opaque_2709[3];
  TConcordTagHandling conc_tag_handling;
  // The tag handling takes 2712..2732, and these 296 bytes bring the record to 3028.
  uint8_t opaque_2732[296];
};
static_assert(sizeof(TTextsett_rec32) == 3028);
static_assert(offsetof(TTextsett_rec32, lang) == 0);
static_assert(offsetof(TTextsett_rec32, wordlist_tag_treatment) == 1040);
static_assert(offsetof(TTextsett_rec32, requires_unicode) == 1041);
static_assert(offsetof(TTextsett_rec32, require_precomposed) == 1042);
static_assert(offsetof(TTextsett_rec32, clearing_default_markup) == 1046);
static_assert(offsetof(TTextsett_rec32, numbers_included) == 1047);
static_assert(offsetof(TTextsett_rec32, ignore_tags) == 1048);
static_assert(offsetof(TTextsett_rec32, std_markers) == 1072);
static_assert(offsetof(TTextsett_rec32, max_texts) == 2704);
static_assert(offsetof(TTextsett_rec32, tag_visibility) == 2708);
static_assert(offsetof(TTextsett_rec32, conc_tag_handling) == 2712);

// ---------------------------------------------------------------------------
// Key-word settings, stored whole in key-word results files.
struct TCV_keywords_settings_type32 {
  Tfixed_lang_details32 lang;  // language and language_name inside
  // A float at 1040, directly after the language details.
  float max_p;
  int16_t min_freq;
  // Two bytes after the int16 at 1044 bring max_wanted to 1048.
  uint8_t opaque_1046[2];
  int32_t max_wanted;
  int32_t study_tokens;
  int32_t ref_tokens;
  int32_t min_cluster_freq;
  int32_t min_link_types;
  int32_t max_link_positions;
  int32_t min_link_strength;
  int32_t min_link_span;
  // Nine int32 from 1048 end at 1084, where the study word list starts.
  int32_t max_link_span;
  char16_t study_wordlist[kStudyWordlistLen];
  uint8_t plots_carry_bic;
  uint8_t use_text_dispersion;
  int32_t study_texts;
  int32_t ref_texts;
  // Twenty opaque bytes after ref_texts put computed_tokens at 1560.
  uint8_t opaque_1540[20];
  int64_t computed_tokens;
  // Eleven opaque bytes after the int64 bring the flags to 1579.
  uint8_t opaque_1568[11];
  uint8_t exclude_negative;
  uint8_t handle_amount;
  uint8_t plots_computed;
  uint8_t links_computed;
  uint8_t opaque_1583[5];
  uint8_t several_study_texts;
  uint8_t full_lemma_processing;
  uint8_t lemma_processing_incomplete;
  uint8_t from_wordlist_tool;  // 1 in the copy handed to tool 0
  int32_t settings_version;
  int32_t percent_found;
  float min_percent_of_texts;
  float min_log_ratio;
  float min_BIC;
  uint8_t opaque_1612[4];
  // 522 bytes from 1616, so reference_corpus starts at 2138, which is 48040 + 2138 = 50178 in the
  // block.
  char16_t source_filename[kPathLen];
  char16_t reference_corpus[kPathLen];
  // The second path ends at 2660; four bytes bring the record to 2664.
  uint8_t opaque_2660[4];
};
static_assert(sizeof(TCV_keywords_settings_type32) == 2664);
static_assert(offsetof(TCV_keywords_settings_type32, lang) + offsetof(Tfixed_lang_details32, language) == 4);
static_assert(offsetof(TCV_keywords_settings_type32, lang) + offsetof(Tfixed_lang_details32, language_name) ==
              936);
static_assert(offsetof(TCV_keywords_settings_type32, max_p) == 1040);
static_assert(offsetof(TCV_keywords_settings_type32, min_freq) == 1044);
static_assert(offsetof(TCV_keywords_settings_type32, max_wanted) == 1048);
static_assert(offsetof(TCV_keywords_settings_type32, study_tokens) == 1052);
static_assert(offsetof(TCV_keywords_settings_type32, ref_tokens) == 1056);
static_assert(offsetof(TCV_keywords_settings_type32, min_cluster_freq) == 1060);
static_assert(offsetof(TCV_keywords_settings_type32, min_link_types) == 1064);
static_assert(offsetof(TCV_keywords_settings_type32, max_link_positions) == 1068);
static_assert(offsetof(TCV_keywords_settings_type32, min_link_strength) == 1072);
static_assert(offsetof(TCV_keywords_settings_type32, min_link_span) == 1076);
static_assert(offsetof(TCV_keywords_settings_type32, max_link_span) == 1080);
static_assert(offsetof(TCV_keywords_settings_type32, study_wordlist) == 1084);
static_assert(offsetof(TCV_keywords_settings_type32, plots_carry_bic) == 1530);
static_assert(offsetof(TCV_keywords_settings_type32, use_text_dispersion) == 1531);
static_assert(offsetof(TCV_keywords_settings_type32, study_texts) == 1532);
static_assert(offsetof(TCV_keywords_settings_type32, ref_texts) == 1536);
static_assert(offsetof(TCV_keywords_settings_type32, computed_tokens) == 1560);
static_assert(offsetof(TCV_keywords_settings_type32, exclude_negative) == 1579);
static_assert(offsetof(TCV_keywords_settings_type32, handle_amount) == 1580);
static_assert(offsetof(TCV_keywords_settings_type32, plots_computed) == 1581);
static_assert(offsetof(TCV_keywords_settings_type32, links_computed) == 1582);
static_assert(offsetof(TCV_keywords_settings_type32, several_study_texts) == 1588);
static_assert(offsetof(TCV_keywords_settings_type32, full_lemma_processing) == 1589);
static_assert(offsetof(TCV_keywords_settings_type32, lemma_processing_incomplete) == 1590);
static_assert(offsetof(TCV_keywords_settings_type32, from_wordlist_tool) == 1591);
static_assert(offsetof(TCV_keywords_settings_type32, settings_version) == 1592);
static_assert(offsetof(TCV_keywords_settings_type32, percent_found) == 1596);
static_assert(offsetof(TCV_keywords_settings_type32, min_percent_of_texts) == 1600);
static_assert(offsetof(TCV_keywords_settings_type32, min_log_ratio) == 1604);
static_assert(offsetof(TCV_keywords_settings_type32, min_BIC) == 1608);
static_assert(offsetof(TCV_keywords_settings_type32, source_filename) == 1616);
static_assert(offsetof(TCV_keywords_settings_type32, reference_corpus) == 2138);

// ---------------------------------------------------------------------------
// Concordance settings, stored whole in concordance results files.
struct TConcSettingsRec32 {
  char16_t Searchword[kConcWordLen];
  char16_t Exclusionword[kConcWordLen];
  // 162 opaque bytes from 324 put Contextword at 486, ending at 648.
  uint8_t opaque_324[162];
  char16_t Contextword[kConcWordLen];
  int32_t EntriesWantedPerSw;
  int32_t merged_line_count;     // set by a merge
  int32_t merged_further_count;  // summed by a merge
  int32_t running_words;         // of every text read in the run
  // Four opaque bytes at 664..667 put context_word_position at 668.
  uint8_t opaque_664[4];
  int32_t context_word_position;  // 0 anywhere, -n at Ln, +n at Rn
  // 1032 opaque bytes from 672 reach 1704.
  uint8_t opaque_672[1032];
  // Left at 1704, right at 1706.
  int16_t CollocHorizons[2];   // left, right
  // Left at 1708, right at 1710.
  int16_t ContextHorizons[2];  // left, right
  uint8_t opaque_1712[2];
  int16_t ClusterSettingsToLeft;
  int16_t ClusterSettingsToRight;
  int16_t ClusterSettingsMinFreq;
  // Three opaque bytes at 1720..1722; the computed flags start at 1723.
  uint8_t opaque_1720[3];
  uint8_t plot_computed;
  uint8_t clusters_computed;
  uint8_t patterns_computed;
  uint8_t collocates_computed;
  uint8_t opaque_1727[2];
  uint8_t association_computed;
  uint8_t opaque_1730;
  uint8_t stop_list_for_collocates;
  uint8_t opaque_1732;
  uint8_t Blanking;
  uint8_t WithCollocates;
  uint8_t exclusion_in_use;
  uint8_t WithContext;
  uint8_t CollocatesStopAt;
  uint8_t CollocMinLength;
  uint8_t SWPadded;
  uint16_t CharactersToSaveOnDisk;
  uint16_t CollocMinFreq;
  uint8_t DisplayOptions;  // bits: 0 tags of unknown codes, 3 sentence view, 4 tag-string view
  // Three sort bytes, 1745..1747.
  uint8_t sort_kinds[3];
  uint8_t case_sensitive_sorting;
  uint8_t opaque_1749[8];
  uint8_t ContextStopAt;
  // The int16 pair sits at 1758 and 1760, after ContextStopAt at 1757.
  int16_t ClusterNMIn;
  int16_t ClusterNMax;
  uint8_t association_relationship;
  uint8_t collocate_sub_version;
  uint8_t opaque_1764;
  uint8_t collocate_min_texts;
  uint8_t HideOptions;
  uint8_t IgnoreConcTextStats;
  uint8_t ShowFullFilenamePath;
  uint8_t SkipPunctuation;
  uint8_t MergeSWSForCollocs;
  uint8_t opaque_1771;
  // One opaque byte at 1771 puts the int32 at 1772.
  int32_t max_tag_distance;
  uint8_t opaque_1776;
  uint8_t lemma_in_collocates;
  uint8_t CollocatesCaseSensitive;
  uint8_t timeline_computed;
  uint8_t ShowColloc0Freq;
  uint8_t raise_tag_handling;
  uint8_t PlotFilesBeforeSWs;
  uint8_t sw_tag_flags;
  int32_t AvoidHitsWithin;
  uint8_t opaque_1788[4];
  uint8_t ColouringOptions;
  // 787 opaque bytes from 1793 bring the record to 2580.
  uint8_t opaque_1793[787];
};
static_assert(sizeof(TConcSettingsRec32) == 2580);
static_assert(offsetof(TConcSettingsRec32, Searchword) == 0);
static_assert(offsetof(TConcSettingsRec32, Exclusionword) == 162);
static_assert(offsetof(TConcSettingsRec32, Contextword) == 486);
static_assert(offsetof(TConcSettingsRec32, EntriesWantedPerSw) == 648);
static_assert(offsetof(TConcSettingsRec32, merged_line_count) == 652);
static_assert(offsetof(TConcSettingsRec32, merged_further_count) == 656);
static_assert(offsetof(TConcSettingsRec32, running_words) == 660);
static_assert(offsetof(TConcSettingsRec32, context_word_position) == 668);
static_assert(offsetof(TConcSettingsRec32, CollocHorizons) == 1704);
static_assert(offsetof(TConcSettingsRec32, ContextHorizons) == 1708);
static_assert(offsetof(TConcSettingsRec32, ClusterSettingsToLeft) == 1714);
static_assert(offsetof(TConcSettingsRec32, ClusterSettingsToRight) == 1716);
static_assert(offsetof(TConcSettingsRec32, ClusterSettingsMinFreq) == 1718);
static_assert(offsetof(TConcSettingsRec32, plot_computed) == 1723);
static_assert(offsetof(TConcSettingsRec32, clusters_computed) == 1724);
static_assert(offsetof(TConcSettingsRec32, patterns_computed) == 1725);
static_assert(offsetof(TConcSettingsRec32, collocates_computed) == 1726);
static_assert(offsetof(TConcSettingsRec32, association_computed) == 1729);
static_assert(offsetof(TConcSettingsRec32, stop_list_for_collocates) == 1731);
static_assert(offsetof(TConcSettingsRec32, Blanking) == 1733);
static_assert(offsetof(TConcSettingsRec32, WithCollocates) == 1734);
static_assert(offsetof(TConcSettingsRec32, exclusion_in_use) == 1735);
static_assert(offsetof(TConcSettingsRec32, WithContext) == 1736);
static_assert(offsetof(TConcSettingsRec32, CollocatesStopAt) == 1737);
static_assert(offsetof(TConcSettingsRec32, CollocMinLength) == 1738);
static_assert(offsetof(TConcSettingsRec32, SWPadded) == 1739);
static_assert(offsetof(TConcSettingsRec32, CharactersToSaveOnDisk) == 1740);
static_assert(offsetof(TConcSettingsRec32, CollocMinFreq) == 1742);
static_assert(offsetof(TConcSettingsRec32, DisplayOptions) == 1744);
static_assert(offsetof(TConcSettingsRec32, sort_kinds) == 1745);
static_assert(offsetof(TConcSettingsRec32, case_sensitive_sorting) == 1748);
static_assert(offsetof(TConcSettingsRec32, ContextStopAt) == 1757);
static_assert(offsetof(TConcSettingsRec32, ClusterNMIn) == 1758);
static_assert(offsetof(TConcSettingsRec32, ClusterNMax) == 1760);
static_assert(offsetof(TConcSettingsRec32, association_relationship) == 1762);
static_assert(offsetof(TConcSettingsRec32, collocate_sub_version) == 1763);
static_assert(offsetof(TConcSettingsRec32, collocate_min_texts) == 1765);
static_assert(offsetof(TConcSettingsRec32, HideOptions) == 1766);
static_assert(offsetof(TConcSettingsRec32, IgnoreConcTextStats) == 1767);
static_assert(offsetof(TConcSettingsRec32, ShowFullFilenamePath) == 1768);
static_assert(offsetof(TConcSettingsRec32, SkipPunctuation) == 1769);
static_assert(offsetof(TConcSettingsRec32, MergeSWSForCollocs) == 1770);
static_assert(offsetof(TConcSettingsRec32, max_tag_distance) == 1772);
static_assert(offsetof(TConcSettingsRec32, lemma_in_collocates) == 1777);
static_assert(offsetof(TConcSettingsRec32, CollocatesCaseSensitive) == 1778);
static_assert(offsetof(TConcSettingsRec32, timeline_computed) == 1779);
static_assert(offsetof(TConcSettingsRec32, ShowColloc0Freq) == 1780);
static_assert(offsetof(TConcSettingsRec32, raise_tag_handling) == 1781);
static_assert(offsetof(TConcSettingsRec32, PlotFilesBeforeSWs) == 1782);
static_assert(offsetof(TConcSettingsRec32, sw_tag_flags) == 1783);
static_assert(offsetof(TConcSettingsRec32, AvoidHitsWithin) == 1784);
static_assert(offsetof(TConcSettingsRec32, ColouringOptions) == 1792);

// ---------------------------------------------------------------------------
// The whole block.
struct TKeelboxBlock {
  // single_colours[s][n] is at 4(14s + n); style 1, slot 0 is at 56.
  int32_t single_colours[kColourStyles][kSingleColours];
  // four_colours[s][k] is at 728 + 20(12s + k); style 0, kind 1 is at 748.
  TWordHandling4ColourRec four_colours[kColourStyles][kFourColourKinds];
  uint8_t relation_match_action[kListTools];
  // Tool t's record starts at 3852 + 106t.
  TMatchListSettings match_list_settings[kListTools];
  // Two bytes per tool, 4276..4283.
  uint16_t lemma_list_settings[kListTools];
  int32_t stop_list_settings[kListTools];
  // list_file_names[t][k] starts at 4300 + 2088t + 522k; tool 1, kind 2 is at 7432.
  char16_t list_file_names[kListTools][kListKinds][kPathLen];
  TListLoadedRec list_loaded[kListTools][kListKinds];
  // Three entries at 12780..12782; the pad byte brings the next table to 12784.
  uint8_t output_results_case[3];
  uint8_t pad_12783;
  uint8_t new_choice_of_text_files[4];
  uint8_t use_user_filter[4];
  uint8_t wizard_starts_automatically[3];
  uint8_t pad_12795;
  uint8_t remove_duplicates_automatically[3];
  uint8_t pad_12799;
  // Four entries; with the four pad bytes after them, the next table starts at 12808.
  uint8_t fast_minimal_processing[4];
  uint8_t pad_12804[4];
  // Five entries (tools 0..4) at 12808..12812; three pad bytes reach 12816.
  uint8_t settings_altered_by_tool[5];
  uint8_t pad_12813[3];
  // Tool t's handle is at 12816 + 4t; 18 handles end at 12888.
  uint32_t active_main_tool_window[kTools];
  uint32_t active_child_tool_window[kTools];
  // Eighteen bytes from 12960; the two pad bytes bring tools_open to 12980.
  uint8_t keypress_mode[kTools];
  uint8_t pad_12978[2];
  int32_t tools_open[kTools];
  // Slot t starts at 13052 + 522t.
  char16_t last_main_tool_file_name[kMainTools][kPathLen];
  char16_t last_opened_folder[kMainTools][kPathLen];
  // Eighteen slots from 23492 end at 32888.
  char16_t default_folder[kTools][kPathLen];
  TChosenTextFileRec chosen_text_files[kChosenTextFiles];
  char16_t prefix_file_name[kPathLen];
  char16_t suffix_file_name[kPathLen];
  char16_t last_used_index_file[kPathLen];  // list type 23
  char16_t last_used_kdb_file[kPathLen];    // list type 2
  // One byte plus three pad bytes bring the records that follow to 40260.
  uint8_t current_tms_style;
  uint8_t pad_40257[3];
  // The seven records below lie back to back from 40260 to 40780.
  TExportSettings export_settings;
  TTagPreferences tag_preferences;
  TCharGramSettings char_gram_settings;
  TMovingWindowSettings moving_window_settings;
  TDetConsistSettings det_consist_settings;
  TConcgramSettings concgram_settings;
  TWordCloudSettings word_cloud_settings;
  uint8_t help_access_mode;
  uint8_t current_list;
  uint8_t pad_40782[2];
  // 3352 bytes from 40784 to 44136.
  TWordlist_index_settings_rec wordlist_index_settings;
  int32_t keyboard_choice;
  int32_t temp_2_longint[2];
  // Keeps temp_2_int64 at 44152, a multiple of 8, after the two int32 at 44140.
  uint8_t pad_44148[4];
  int64_t temp_2_int64[2];
  // 3028 bytes from 44168 to 47196.
  TTextsett_rec32 text_settings;
  uint8_t update_check_frequency;
  uint8_t convert_text_file_options;
  uint8_t open_and_save_dialog_option;
  uint8_t texts_chosen_for;
  uint8_t calling_tool;
  uint8_t pad_47201[3];
  // 832 bytes from 47204 to 48036.
  tProgressParams progress_params;
  uint16_t value_48036;  // no accessor; 38 after the defaults
  uint8_t pad_48038[2];
  // 2664 bytes from 48040 to 50704.
  TCV_keywords_settings_type32 keywords_settings;
  TKeyWord_Database_settings keywords_database_settings;
  TVersionInfo version_info;
  TTimelineOrPlotMainSortPreferencesRec timeline_or_plot_sort_preferences;
  TTimelineSettings timeline_settings;
  // 2580 bytes from 51220 to 53800.
  TConcSettingsRec32 conc_settings;
  TCollocateScriptSettings collocate_script_settings;
  char16_t custom_language_tags_loaded[kCustomTagsLen];
  char16_t conc_context_w_txt_marker[kMarkerTextLen];
  char16_t conc_sw_txt_marker[kMarkerTextLen];
  char16_t splitter_eot_marker[kMarkerTextLen];
  // Kind 3, column 5 is at 54172 + 63 + 5 = 54240; the 231 bytes end at 54403, followed by one pad
  // byte.
  uint8_t default_column_visible[kColumnListKinds][kColumnsPerKind];
  uint8_t pad_54403;
  TClipboardSettings clipboard_settings;
  TGeneralPlotSettings plot_settings;
  TWordlist_settings_rec wordlist_settings;
  // One byte plus three pad bytes bring the printer preferences to 54516.
  uint8_t display_words_per_million;
  uint8_t pad_54513[3];
  TPrinterPrefs printer_prefs;
  TPrinterRec printer_rec;
  TRulerPlotWordCloudColoursRec ruler_plot_word_cloud;
  uint8_t kw_sort;
  uint8_t pad_55481;
  // Item n is at 55482 + 2n; the default table starts 450 bytes later, at 55932.
  uint16_t menu_current_shortcuts[kMenuItems];
  uint16_t menu_default_shortcuts[kMenuItems];
  // The three byte tables start at 56382, 56607 and 56832, with item n at base + n.
  uint8_t popup_menu_tag_in_use[kMenuItems];
  uint8_t menu_item_checked[kMenuItems];
  uint8_t carryout_procedure_tag[kMenuItems];
  // Five bytes at 57057..57061; two pad bytes bring the next record to 57064.
  TStartupOptions startup_options;
  uint8_t pad_57062[2];
  TConcgramMutualChecks concgram_mutual_checks;
  // 1316 bytes from 57320 to 58636.
  TMediaMarkers media_markers;
  char16_t end_of_doc_header[kEndOfDocHeaderLen];
  uint8_t pad_58798[2];
  // Index 1 is at 58800 and index 15 at 58800 + 14 × 360 = 63840, so the table ends at 64200.
  TTextSelectContext text_select_between[kBetweenContexts];  // index 1..15 at [index - 1]
  // Index 28 is at 64200 + 27 × 360 = 73920, so the table ends at 74280, where proxy_settings
  // starts.
  TTextSelectContext text_select_within[kWithinContexts];    // index 1..28 at [index - 1]
  TProxySettings proxy_settings;
  int32_t percent_colours[4];  // 0-33, 34-67, 68-85, 86-100
  char16_t wordlist_cluster_tag[kClusterTagLen];
  char16_t default_text_specs[kTextSpecsLen];
  // 802 bytes from 75268 to 76070.
  uint8_t unused_75268[802];
  char16_t temp_string_1[kPathLen];
  char16_t temp_string_2[kPathLen];
  char16_t temp_path_folder[kPathLen];
  // 522 bytes, the size of one path slot, from 77636 to 78158.
  uint8_t unused_77636[2 * kPathLen];
  // This slot and the fourteen after it are 522 bytes each, from 78158 to 85988.
  char16_t download_media_folder[kPathLen];
  char16_t temp_url[kPathLen];
  char16_t my_temp_filename[kPathLen];
  char16_t favourite_language_names[kPathLen];
  char16_t instructions_folder[kPathLen];
  char16_t tags_to_exclude_filename[kPathLen];
  char16_t tags_to_include_filename[kPathLen];
  char16_t tags_to_translate_filename[kPathLen];
  char16_t user_read_write_folder[kPathLen];
  char16_t help_filename[kPathLen];
  char16_t default_text_folder[kPathLen];
  char16_t log_filename[kPathLen];
  char16_t temp_zip_folder[kPathLen];
  char16_t concordance_sw_filename[kPathLen];
  char16_t user_dll_filename[kPathLen];
  uint32_t shell_wnd;
  uint32_t progress_wnd;
  // Four unused bytes put the variant at 86000.
  uint8_t unused_85996[4];
  TKeelboxVariant temp_variant;
  // Scalars.
  int32_t temp_one_32char;
  int32_t tags_wanted;
  int32_t tags_exclude_wanted;
  int32_t tags_translate_wanted;
  int32_t conc_characters_for_text_only;
  int32_t auto_save_minutes;
  int32_t times_end_of_text_header_cut;
  int32_t default_monitor;
  // Four bytes at 86048..86051.
  uint8_t reserved_86048[4];
  int32_t cut_start_of_text_line;
  int32_t temp_longint;
  int32_t current_entries;
  int32_t maximum_print_frequency;
  int32_t minimum_print_frequency;
  int32_t string_loading_safety_limit;
  int32_t total_bytes;
  int16_t file_choose_list_style;
  // Type 1 at 86082, type 2 at 86084 and type 0 at 86086: the fields are declared in the order 1,
  // 2, 0.
  uint16_t base_headings_width_1;
  uint16_t base_headings_width_2;
  uint16_t base_headings_width_0;
  uint16_t wordlist_index_high_freq_num;
  uint16_t wordlist_dispersion_divisions;
  int16_t ignore_tags_span;
  // Two unused bytes at 86094 put random_range at 86096.
  uint8_t unused_86094[2];
  uint16_t random_range;
  // From here each field is a one-byte boolean, from 86098 through 86138.
  uint8_t logging;
  uint8_t auto_save;
  uint8_t has_custom_dead_key_list;
  uint8_t remember_sort_row;
  uint8_t temp_boolean;
  uint8_t cv_shell_initialised;
  uint8_t unc_network_files_checking;
  uint8_t post_process_save_filenames;
  uint8_t unused_86106;
  uint8_t colours_done;
  uint8_t should_colour_percentages;
  uint8_t def_dir_done;
  uint8_t exact_word_length;
  uint8_t all_settings_done;
  uint8_t restrict_to_3_letter_extensions;
  uint8_t tag_modified;
  uint8_t tags_exclude_modified;
  uint8_t tag_translate_modified;
  uint8_t text_selecting_within;
  uint8_t text_selecting_between;
  uint8_t conc_file_name_wanted;
  uint8_t concord_param;
  uint8_t cut_lower_case_words_from_wordlists;
  uint8_t user_has_ms_word;
  uint8_t is_doubling_words;
  uint8_t lemma_head_word_freq_only;
  uint8_t lemma_omit_head_word_in_wordlist;
  uint8_t unused_86125;
  uint8_t saving_file_order_index;
  uint8_t saving_wordlist_index;
  uint8_t unused_86128;
  uint8_t randomising;
  uint8_t menu_altered;
  uint8_t unused_86131;
  uint8_t show_viewer_unusual_lines_toolbar;
  uint8_t user_has_used_corvan;
  uint8_t this_text_file_not_wanted;  // read back negated
  uint8_t no_prompt_after_sort;
  uint8_t conc_save_as_separate_columns;
  uint8_t ask_whether_to_save_modified_data;
  uint8_t ask_whether_to_save_run_conc_data;
  // Five unused bytes from 86139 bring the block to 86144, which is kBlockSize.
  uint8_t unused_86139[5];
};

#pragma pack(pop)

// #field turns the field's name into the assert message, so a failing check names the field whose
// offset moved.
#define KB_OFF(field, off) static_assert(offsetof(TKeelboxBlock, field) == (off), #field)
static_assert(sizeof(TKeelboxBlock) == kBlockSize);
KB_OFF(single_colours, 0);
KB_OFF(four_colours, 728);
KB_OFF(relation_match_action, 3848);
KB_OFF(match_list_settings, 3852);
KB_OFF(lemma_list_settings, 4276);
KB_OFF(stop_list_settings, 4284);
KB_OFF(list_file_names, 4300);
KB_OFF(list_loaded, 12652);
KB_OFF(output_results_case, 12780);
KB_OFF(new_choice_of_text_files, 12784);
KB_OFF(use_user_filter, 12788);
KB_OFF(wizard_starts_automatically, 12792);
KB_OFF(remove_duplicates_automatically, 12796);
KB_OFF(fast_minimal_processing, 12800);
KB_OFF(settings_altered_by_tool, 12808);
KB_OFF(active_main_tool_window, 12816);
KB_OFF(active_child_tool_window, 12888);
KB_OFF(keypress_mode, 12960);
KB_OFF(tools_open, 12980);
KB_OFF(last_main_tool_file_name, 13052);
KB_OFF(last_opened_folder, 18272);
KB_OFF(default_folder, 23492);
KB_OFF(chosen_text_files, 32888);
KB_OFF(prefix_file_name, 38168);
KB_OFF(suffix_file_name, 38690);
KB_OFF(last_used_index_file, 39212);
KB_OFF(last_used_kdb_file, 39734);
KB_OFF(current_tms_style, 40256);
KB_OFF(export_settings, 40260);
KB_OFF(tag_preferences, 40312);
KB_OFF(char_gram_settings, 40372);
KB_OFF(moving_window_settings, 40496);
KB_OFF(det_consist_settings, 40564);
KB_OFF(concgram_settings, 40624);
KB_OFF(word_cloud_settings, 40720);
KB_OFF(help_access_mode, 40780);
KB_OFF(current_list, 40781);
KB_OFF(wordlist_index_settings, 40784);
KB_OFF(keyboard_choice, 44136);
KB_OFF(temp_2_longint, 44140);
KB_OFF(temp_2_int64, 44152);
KB_OFF(text_settings, 44168);
KB_OFF(update_check_frequency, 47196);
KB_OFF(convert_text_file_options, 47197);
KB_OFF(open_and_save_dialog_option, 47198);
KB_OFF(texts_chosen_for, 47199);
KB_OFF(calling_tool, 47200);
KB_OFF(progress_params, 47204);
KB_OFF(value_48036, 48036);
KB_OFF(keywords_settings, 48040);
KB_OFF(keywords_database_settings, 50704);
KB_OFF(version_info, 50772);
KB_OFF(timeline_or_plot_sort_preferences, 50976);
KB_OFF(timeline_settings, 51172);
KB_OFF(conc_settings, 51220);
KB_OFF(collocate_script_settings, 53800);
KB_OFF(custom_language_tags_loaded, 53884);
KB_OFF(conc_context_w_txt_marker, 53986);
KB_OFF(conc_sw_txt_marker, 54048);
KB_OFF(splitter_eot_marker, 54110);
KB_OFF(default_column_visible, 54172);
KB_OFF(clipboard_settings, 54404);
KB_OFF(plot_settings, 54428);
KB_OFF(wordlist_settings, 54488);
KB_OFF(display_words_per_million, 54512);
KB_OFF(printer_prefs, 54516);
KB_OFF(printer_rec, 54864);
KB_OFF(ruler_plot_word_cloud, 55436);
KB_OFF(kw_sort, 55480);
KB_OFF(menu_current_shortcuts, 55482);
KB_OFF(menu_default_shortcuts, 55932);
KB_OFF(popup_menu_tag_in_use, 56382);
KB_OFF(menu_item_checked, 56607);
KB_OFF(carryout_procedure_tag, 56832);
KB_OFF(startup_options, 57057);
KB_OFF(concgram_mutual_checks, 57064);
KB_OFF(media_markers, 57320);
KB_OFF(end_of_doc_header, 58636);
KB_OFF(text_select_between, 58800);
KB_OFF(text_select_within, 64200);
KB_OFF(proxy_settings, 74280);
KB_OFF(percent_colours, 75188);
KB_OFF(wordlist_cluster_tag, 75204);
KB_OFF(default_text_specs, 75246);
KB_OFF(unused_75268, 75268);
KB_OFF(temp_string_1, 76070);
KB_OFF(temp_string_2, 76592);
KB_OFF(temp_path_folder, 77114);
KB_OFF(unused_77636, 77636);
KB_OFF(download_media_folder, 78158);
KB_OFF(temp_url, 78680);
KB_OFF(my_temp_filename, 79202);
KB_OFF(favourite_language_names, 79724);
KB_OFF(instructions_folder, 80246);
KB_OFF(tags_to_exclude_filename, 80768);
KB_OFF(tags_to_include_filename, 81290);
KB_OFF(tags_to_translate_filename, 81812);
KB_OFF(user_read_write_folder, 82334);
KB_OFF(help_filename, 82856);
KB_OFF(default_text_folder, 83378);
KB_OFF(log_filename, 83900);
KB_OFF(temp_zip_folder, 84422);
KB_OFF(concordance_sw_filename, 84944);
KB_OFF(user_dll_filename, 85466);
KB_OFF(shell_wnd, 85988);
KB_OFF(progress_wnd, 85992);
KB_OFF(temp_variant, 86000);
KB_OFF(temp_one_32char, 86016);
KB_OFF(tags_wanted, 86020);
KB_OFF(tags_exclude_wanted, 86024);
KB_OFF(tags_translate_wanted, 86028);
KB_OFF(conc_characters_for_text_only, 86032);
KB_OFF(auto_save_minutes, 86036);
KB_OFF(times_end_of_text_header_cut, 86040);
KB_OFF(default_monitor, 86044);
KB_OFF(cut_start_of_text_line, 86052);
KB_OFF(temp_longint, 86056);
KB_OFF(current_entries, 86060);
KB_OFF(maximum_print_frequency, 86064);
KB_OFF(minimum_print_frequency, 86068);
KB_OFF(string_loading_safety_limit, 86072);
KB_OFF(total_bytes, 86076);
KB_OFF(file_choose_list_style, 86080);
KB_OFF(base_headings_width_1, 86082);
KB_OFF(base_headings_width_2, 86084);
KB_OFF(base_headings_width_0, 86086);
KB_OFF(wordlist_index_high_freq_num, 86088);
KB_OFF(wordlist_dispersion_divisions, 86090);
KB_OFF(ignore_tags_span, 86092);
KB_OFF(random_range, 86096);
KB_OFF(logging, 86098);
KB_OFF(auto_save, 86099);
KB_OFF(has_custom_dead_key_list, 86100);
KB_OFF(remember_sort_row, 86101);
KB_OFF(temp_boolean, 86102);
KB_OFF(cv_shell_initialised, 86103);
KB_OFF(unc_network_files_checking, 86104);
KB_OFF(post_process_save_filenames, 86105);
KB_OFF(colours_done, 86107);
KB_OFF(should_colour_percentages, 86108);
KB_OFF(def_dir_done, 86109);
KB_OFF(exact_word_length, 86110);
KB_OFF(all_settings_done, 86111);
KB_OFF(restrict_to_3_letter_extensions, 86112);
KB_OFF(tag_modified, 86113);
KB_OFF(tags_exclude_modified, 86114);
KB_OFF(tag_translate_modified, 86115);
KB_OFF(text_selecting_within, 86116);
KB_OFF(text_selecting_between, 86117);
KB_OFF(conc_file_name_wanted, 86118);
KB_OFF(concord_param, 86119);
KB_OFF(cut_lower_case_words_from_wordlists, 86120);
KB_OFF(user_has_ms_word, 86121);
KB_OFF(is_doubling_words, 86122);
KB_OFF(lemma_head_word_freq_only, 86123);
KB_OFF(lemma_omit_head_word_in_wordlist, 86124);
KB_OFF(saving_file_order_index, 86126);
KB_OFF(saving_wordlist_index, 86127);
KB_OFF(randomising, 86129);
KB_OFF(menu_altered, 86130);
KB_OFF(show_viewer_unusual_lines_toolbar, 86132);
KB_OFF(user_has_used_corvan, 86133);
KB_OFF(this_text_file_not_wanted, 86134);
KB_OFF(no_prompt_after_sort, 86135);
KB_OFF(conc_save_as_separate_columns, 86136);
KB_OFF(ask_whether_to_save_modified_data, 86137);
KB_OFF(ask_whether_to_save_run_conc_data, 86138);
KB_OFF(unused_86139, 86139);
#undef KB_OFF

// Sub-fields reached inside records, as block offsets.
static_assert(offsetof(TKeelboxBlock, text_settings) + offsetof(TTextsett_rec32, std_markers) ==
              42384 + 204 * 14);
// The five sort periods in the block start at 50976 + 164 = 51140.
static_assert(offsetof(TKeelboxBlock, timeline_or_plot_sort_preferences) +
                  offsetof(TTimelineOrPlotMainSortPreferencesRec, periods) ==
              51140);
// The reference corpus path in the block: 48040 + 2138 = 50178.
static_assert(offsetof(TKeelboxBlock, keywords_settings) +
                  offsetof(TCV_keywords_settings_type32, reference_corpus) ==
              50178);

}  // namespace keelbox
