/*
 * Fills the shared settings block with its default values and resets its folder slots.
 * SetAllDefaults clears the whole block to zero. It then writes each non-zero default through
 * BlockWriter, either at a field's block offset or at a record offset plus a fixed field offset.
 * It also calls the colour, folder, menu and shortcut routines, which write their own parts.
 * SetAllFoldersToDefault can also run alone: it derives every folder from the base folder under
 * the user's documents and from the system temporary folder. Both run inside rt::GuardedExportVoid
 * and return without writing when no block is mapped or BlockToWrite gives null.
 */
#include "settings_store/defaults.h"

#include <cstring>

#include "platform/char_types.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/export_guard.h"
#include "runtime/process_state.h"
#include "runtime/signatures.h"
#include "settings_store/colours.h"
#include "settings_store/keelbox_shared.h"
#include "settings_store/menus.h"

namespace keelbox {
namespace {

// INT32_MAX, written below for the print-frequency, script, gram and text limits.
constexpr int32_t kMaxInt = 2147483647;

// Writes at block offsets; every record's fields are reached as record
// offset + field offset, as the record layouts of the tool programs fix them.
class BlockWriter {
 public:
  // Holds a raw pointer and checks no bounds, so each offset plus its width must lie inside the
  // block.
  explicit BlockWriter(uint8_t* block) : b_(block) {}
  void U8(size_t at, uint8_t v) { b_[at] = v; }
  // memcpy writes the value in host byte order at any offset, including odd ones such as
  // keypress_mode + 1, with no alignment or aliasing concern.
  void U16(size_t at, uint16_t v) { std::memcpy(b_ + at, &v, 2); }
  void I16(size_t at, int16_t v) { std::memcpy(b_ + at, &v, 2); }
  void I32(size_t at, int32_t v) { std::memcpy(b_ + at, &v, 4); }
  void F32(size_t at, float v) { std::memcpy(b_ + at, &v, 4); }
  void Bits32(size_t at, uint32_t v) { std::memcpy(b_ + at, &v, 4); }
  void Fill(size_t at, size_t n, uint8_t v) { std::memset(b_ + at, v, n); }
  // At most len - 1 units and a NUL; the rest of the slot 0.
  void Text(size_t at, size_t len, std::u16string_view text) {
    // The whole slot of len UTF-16 units is cleared first, so a shorter text leaves no old bytes
    // behind; len must be at least 1.
    std::memset(b_ + at, 0, 2 * len);
    // Example: with len 81 and a 100-unit text, n is 80 and unit 80 stays 0 as the terminator;
    // with len 11 and u"\t", one unit is copied and ten zero units follow.
    const size_t n = text.size() < len - 1 ? text.size() : len - 1;
    std::memcpy(b_ + at, text.data(), 2 * n);
  }

 private:
  uint8_t* b_;
};

#define KB_AT(field) offsetof(TKeelboxBlock, field)

// The system's temporary folder as a text of at most 255 units; empty when
// there is none.
std::u16string SystemTempPath() {
  std::u16string temp = rt::TempFolder();
  // Longer paths are cut to their first 255 units; shorter ones, including the empty text, pass
  // through unchanged.
  if (temp.size() > 255) temp.resize(255);
  return temp;
}

std::u16string WithDelimiter(std::u16string folder) {
  // Appends '/' only when it is missing, so an empty folder becomes "/" alone. The test's base
  // already ends in '/', so tool names follow it directly.
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

uint8_t UserDefaultMeasurements() {
  // Compares the whole system LCID, so any locale other than that exact one gives 0.
  return platform::SystemDefaultLCID() == platform::kLcidEnglishUS ? 1 : 0;
}

std::u16string DefaultBaseFolder() {
  // The UTF-8 documents-folder path is converted to UTF-16 before it is normalised.
  return NormalisedPath(platform::FromUtf8(platform::SuiteDocumentsFolder()));
}

}  // namespace keelbox

using namespace keelbox;

extern "C" {

KB_EXPORT void SetAllFoldersToDefault() {
  rt::GuardedExportVoid(__func__, [&] {
    // With no mapped block there is nothing to write; SetAllDefaults also reaches this point
    // through its own call.
    if (!Mapped()) return;
    // The base folder waits in the default-text-folder slot until the end.
    const std::u16string base = DefaultBaseFolder();
    // The slot already holds base while the other folders are derived; the last write replaces it
    // with base + u"text".
    WriteSlot(KB_AT(default_text_folder), kPathLen, base);
    const std::u16string temp = SystemTempPath();
    // With no system temporary folder the zip folder falls back to the base folder, as the
    // long-base test expects.
    WriteSlot(KB_AT(temp_zip_folder), kPathLen, temp.empty() ? base : NormalisedPath(temp));
    // The instructions folder compares the folder as given and stores it normalised.
    if (SlotToCompare(KB_AT(instructions_folder), kPathLen) != base)
      WriteSlot(KB_AT(instructions_folder), kPathLen, NormalisedPath(base));
    // Every subfolder below is base plus exactly one '/' and its name.
    const std::u16string folder = WithDelimiter(base);
    // Each tool's slot is kPathLen UTF-16 units, so tool t starts 2 * kPathLen * t bytes after
    // default_folder; the test expects 522-byte steps from 23492.
    for (int tool = 0; tool < kTools; ++tool)
      WriteSlot(KB_AT(default_folder) + 2 * kPathLen * static_cast<size_t>(tool), kPathLen,
                folder + rt::Tool_Name(tool));
    WriteSlot(KB_AT(download_media_folder), kPathLen, folder + u"CV_downloads");
    WriteSlot(KB_AT(default_text_folder), kPathLen, folder + u"text");
  });
}

KB_EXPORT void SetAllDefaults() {
  rt::GuardedExportVoid(__func__, [&] {
    // When this is null, no default is written and the colour, folder and menu calls are skipped
    // as well.
    TKeelboxBlock* block = BlockToWrite();
    if (!block) return;
    BlockWriter w(reinterpret_cast<uint8_t*>(block));

    // The clear makes zero the default of every field not named below; the test fills the block
    // with 0xA5 beforehand to catch any byte left out.
    std::memset(block, 0, kBlockSize);
    w.U8(KB_AT(open_and_save_dialog_option), 0);
    w.U16(KB_AT(wordlist_dispersion_divisions), 8);
    w.U8(KB_AT(tag_preferences), 1);
    // Only tool 1's key-press byte is set; the per-tool bytes start at keypress_mode.
    w.U8(KB_AT(keypress_mode) + 1, 1);
    w.Fill(KB_AT(carryout_procedure_tag), kMenuItems, 1);
    w.Fill(KB_AT(clipboard_settings), sizeof(TClipboardSettings), 1);
    // Left zero when there is no temporary folder; unlike the zip folder, this slot has no
    // fallback.
    if (const std::u16string temp = SystemTempPath(); !temp.empty())
      w.Text(KB_AT(temp_path_folder), kPathLen, temp);
    // Writes the colour regions of the block; the test takes those regions from the result and
    // checks them by resetting again.
    ResetToDefaultColours(kDefaultColourStyle);
    w.U8(KB_AT(ask_whether_to_save_run_conc_data), 0);
    w.U8(KB_AT(ask_whether_to_save_modified_data), 1);

    const size_t exp = KB_AT(export_settings);
    // Export flags 0 to 4, 6 and 7 are set; byte 5 keeps the zero from the clear.
    for (size_t i : {0, 1, 2, 3, 4, 6, 7}) w.U8(exp + i, 1);
    w.I32(exp + 20, 30);
    w.Text(exp + 28, 11, u"\t");

    const size_t prn = KB_AT(printer_prefs);
    w.Text(prn + 0, 81, u"");
    w.Text(prn + 162, 81, u"");
    w.U8(prn + 326, 0);
    for (size_t at : {328, 332, 336, 340}) w.F32(prn + at, 1.0f);
    w.U8(prn + 344, 0);
    w.U8(prn + 345, UserDefaultMeasurements());

    // Runs after the clear, so every folder slot it reads or writes starts from zero.
    SetAllFoldersToDefault();

    const size_t cloud = KB_AT(word_cloud_settings);
    w.U8(cloud + 0, 0);
    w.U8(cloud + 3, 1);
    w.U8(cloud + 4, 1);
    w.F32(cloud + 8, 0.99f);
    w.F32(cloud + 12, 0.913f);
    w.I32(cloud + 20, 9);

    w.I16(KB_AT(ignore_tags_span), 500);
    // Heading widths: 5 for tool 1, else 2, for the three heading types that exist.
    w.U16(KB_AT(base_headings_width_0), 2);
    w.U16(KB_AT(base_headings_width_1), 5);
    w.U16(KB_AT(base_headings_width_2), 2);
    w.I32(KB_AT(maximum_print_frequency), kMaxInt);
    w.Text(KB_AT(wordlist_cluster_tag), kClusterTagLen, u"<mwu>");

    const size_t wl = KB_AT(wordlist_settings);
    w.U16(wl + 0, 1000);
    w.U16(wl + 2, 1);
    w.I32(wl + 16, 100000000);
    w.U8(wl + 21, 1);
    w.U8(wl + 22, 1);
    // Stored as 49, which the test writes as the character '1'.
    w.U8(wl + 23, 49);

    const size_t dc = KB_AT(det_consist_settings);
    for (size_t at : {12, 16, 20}) w.I32(dc + at, 1);

    const size_t kdb = KB_AT(keywords_database_settings);
    w.I32(kdb + 4, 1);
    w.I32(kdb + 8, 5);
    w.I32(kdb + 12, 5);
    w.U8(kdb + 16, 2);
    w.F32(kdb + 20, 5.0f);
    w.I32(kdb + 28, 30);
    w.I32(kdb + 32, 100);
    w.I32(kdb + 36, 200);

    const size_t plot = KB_AT(plot_settings);
    w.U8(plot + 0, 1);
    w.U8(plot + 1, 1);
    w.U8(plot + 2, 0);
    w.U8(plot + 3, 1);
    w.I32(plot + 12, 100);
    w.I32(plot + 16, 5000);

    w.U8(KB_AT(display_words_per_million), 2);

    const size_t sort = KB_AT(timeline_or_plot_sort_preferences);
    w.I32(sort + 164, -1);
    w.F32(sort + 184, 5.0f);
    w.I32(sort + 188, 10);

    const size_t tl = KB_AT(timeline_settings);
    w.U8(tl + 0, 5);
    w.U8(tl + 1, 1);
    w.I16(tl + 4, 2);
    w.Bits32(tl + 8, 0x3E4CCA2E);  // 0.19999

    // These menu calls write the checked flags themselves. The test also expects the menu-altered
    // flag to be set, though no direct write in this function makes it.
    SetMenuItemChecked(177, 1);
    SetMenuItemChecked(80, 1);
    SetMenuItemChecked(46, 1);
    w.U8(KB_AT(convert_text_file_options), 6);

    const size_t ts = KB_AT(text_settings);
    w.I32(ts + 2704, kMaxInt);
    // Marker texts sit in 204-byte records from ts + 1072, indexed from kFirstStdMarker; the test
    // expects marker 15 at ts + 1276, one record in.
    w.Text(ts + 1072 + 204 * (15 - kFirstStdMarker), kStdMarkerTextLen, u"auto");
    const uint32_t lcid = platform::SystemDefaultLCID();
    // The same LCID also feeds the language name below, so both describe one locale.
    w.I32(ts + 4, static_cast<int32_t>(lcid));
    w.U8(ts + 331, 10);
    w.Text(ts + 332, kLangFontNameLen, u"Segoe UI");
    w.U8(ts + 43, 1);
    w.U16(ts + 46, static_cast<uint16_t>(rt::SystemCodePage()));
    w.U16(ts + 48, 477);
    // The name is cut to 50 units before Text applies its own kLangNameLen limit.
    w.Text(ts + 936, kLangNameLen, platform::LanguageNameFromLCID(lcid).substr(0, 50));
    w.Text(ts + 1048, kIgnoreTagTextLen, u"<");
    w.Text(ts + 1060, kIgnoreTagTextLen, u">");
    w.U8(ts + 1046, 1);

    const size_t cs = KB_AT(collocate_script_settings);
    // Ten consecutive int32 fields at 4-byte steps from the start of the record.
    constexpr int32_t kScript[10] = {100, 1, kMaxInt, 10, kMaxInt, 1, kMaxInt, 1, kMaxInt, 5};
    for (size_t i = 0; i < 10; ++i) w.I32(cs + 4 * i, kScript[i]);

    w.I32(KB_AT(conc_characters_for_text_only), 100);

    const size_t conc = KB_AT(conc_settings);
    // One less than kMaxInt.
    w.I32(conc + 648, 2147483646);
    // Seven 16-bit fields of 5; offset 1712 is skipped and stays 0.
    for (size_t at : {1704, 1706, 1708, 1710, 1714, 1716, 1718}) w.I16(conc + at, 5);
    w.U8(conc + 1734, 1);
    w.U8(conc + 1737, 2);
    w.U8(conc + 1738, 3);
    w.U8(conc + 1739, 1);
    w.U16(conc + 1740, 1000);
    w.U16(conc + 1742, 5);
    w.U8(conc + 1745, 13);
    w.U8(conc + 1746, 17);
    w.U8(conc + 1747, 17);
    w.I16(conc + 1758, 3);
    w.I16(conc + 1760, 3);
    w.I32(conc + 1772, 200);
    w.I32(conc + 1784, -1);
    w.U8(conc + 1792, 3);

    w.U8(KB_AT(kw_sort), 8);

    const size_t kw = KB_AT(keywords_settings);
    w.F32(kw + 1040, 0.1f);
    w.I16(kw + 1044, 3);
    w.I32(kw + 1048, 500);
    w.I32(kw + 1060, 2);
    w.I32(kw + 1064, 1);
    w.I32(kw + 1068, 2000);
    w.I32(kw + 1072, 3);
    w.I32(kw + 1080, 5);
    w.U8(kw + 1530, 1);
    w.U8(kw + 1580, 0);
    w.U8(kw + 1589, 1);
    w.F32(kw + 1600, 5.0f);
    w.F32(kw + 1604, 1.5f);
    w.F32(kw + 1608, 2.5f);

    // The default text-file mask stays empty, so it reads as "*.*".
    w.U8(ts + 2708, 1);  // tag visibility; the word-list tag treatment stays 0
    w.U8(KB_AT(calling_tool), rt::kShellTool);
    w.U8(KB_AT(startup_options) + 0, 1);
    w.U8(KB_AT(startup_options) + 4, 1);
    w.F32(KB_AT(concgram_mutual_checks) + 16, 3.0f);
    w.U16(KB_AT(value_48036), 38);

    const size_t cg = KB_AT(char_gram_settings);
    w.U8(cg + 0, 1);
    w.U8(cg + 1, 1);
    w.U8(cg + 2, 1);
    w.I32(cg + 4, 3);
    w.I32(cg + 8, 20);
    w.I32(cg + 12, 3);
    w.I32(cg + 16, 3);
    w.I32(cg + 20, 1);
    w.I32(cg + 24, kMaxInt);
    w.I32(cg + 28, 2);
    w.I32(cg + 32, kMaxInt);
    w.U8(cg + 36, 1);
    w.I32(cg + 52, 2);

    w.I32(KB_AT(auto_save_minutes), 10);

    const size_t mw = KB_AT(moving_window_settings);
    w.I32(mw + 0, 1000);
    w.I32(mw + 4, 100);
    w.I32(mw + 12, 2);
    w.I32(mw + 16, 10);

    const size_t wi = KB_AT(wordlist_index_settings);
    w.U8(wi + 3033, 2);
    w.U8(wi + 3034, 1);
    w.U8(wi + 3035, 1);
    w.U8(wi + 3037, 0);
    w.U8(wi + 3040, 1);
    w.I32(wi + 3048, 5);
    w.I32(wi + 3052, 5);
    // All eleven floats from 3060 to 3100 get 999 first. The next five writes then overwrite 3064
    // to 3080, giving 999, 3, 3, 1, 3, 2 and then 999 for the remaining five.
    for (size_t at = 3060; at <= 3100; at += 4) w.F32(wi + at, 999.0f);
    w.F32(wi + 3064, 3.0f);
    w.F32(wi + 3068, 3.0f);
    w.F32(wi + 3072, 1.0f);
    w.F32(wi + 3076, 3.0f);
    w.F32(wi + 3080, 2.0f);
    w.I32(wi + 3128, 1);
    w.I32(wi + 3132, 5);
    w.I32(wi + 3244, 3);
    w.I32(wi + 3248, 1);
    w.F32(wi + 3252, 1.5f);
    w.I32(wi + 3260, 4);
    w.U8(wi + 3268, 1);
    w.I32(wi + 3276, 3);
    w.I32(wi + 3292, 5);

    w.Text(KB_AT(splitter_eot_marker), kMarkerTextLen, u"[EOT]");
    w.Fill(KB_AT(default_column_visible), kColumnListKinds * kColumnsPerKind, 1);
    w.U8(KB_AT(current_list), 25);
    // One 16-bit value of 2 per list tool; the test reads back 2 for tools 0 to 3.
    for (size_t tool = 0; tool < kListTools; ++tool) w.U16(KB_AT(lemma_list_settings) + 2 * tool, 2);
    w.U16(KB_AT(wordlist_index_high_freq_num), 500);
    w.U16(KB_AT(random_range), 3);
    w.U8(KB_AT(randomising), 0);
    w.U8(KB_AT(show_viewer_unusual_lines_toolbar), 1);

    const size_t mm = KB_AT(media_markers);
// Offsets inside the media-marker record, added to the record's block offset mm.
#define MM_AT(field) (mm + offsetof(TMediaMarkers, field))
    w.U8(MM_AT(filename_location_method), 1);
    w.I32(MM_AT(default_duration), 10);
    w.Text(MM_AT(duration_marker), 11, u"");
    w.Text(MM_AT(start_playing_marker), 11, u"");
    const char16_t* const extensions[] = {u".mp4", u".mp3", u".wav", u".avi"};
    for (size_t i = 0; i < 4; ++i)
      w.Text(MM_AT(extensions) + sizeof(TMediaMarkers::extensions[0]) * i, 11, extensions[i]);
    w.F32(MM_AT(grow_shrink_by), 1.5f);
#undef MM_AT

    w.U8(KB_AT(update_check_frequency), 1);
    // The shortcut defaults are written straight into the block; the test expects the same values
    // in two tables.
    WriteDefaultShortcuts(*block);
    w.U8(KB_AT(no_prompt_after_sort), 1);
    w.U8(KB_AT(remember_sort_row), 1);
    SetMenuCurrentShortcutsToDefaultValues();
    for (int32_t item : {103, 22, 29, 5}) SetPopupMenuTagInUse(item, 1);

    const size_t cgs = KB_AT(concgram_settings);
    w.U8(cgs + 0, 1);
    w.U8(cgs + 1, 1);
    w.U16(cgs + 8, 9);

    w.Text(KB_AT(prefix_file_name), kPathLen, u"");
    w.Text(KB_AT(suffix_file_name), kPathLen, u"");
    w.I32(KB_AT(string_loading_safety_limit), 5000);
    w.U8(KB_AT(conc_save_as_separate_columns), 0);
  });
}

}  // extern "C"
