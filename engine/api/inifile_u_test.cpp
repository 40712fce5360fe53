/*
 * Tests how a settings file is read into the shared settings block through ReadOrWriteIniSettings.
 * Results are checked both as raw bytes at computed offsets and through the store's getters.
 * Before each test, the fixture points the documents and program folders into a scratch folder,
 * zeroes the block and creates the unit's heading copies. Most tests write a controller.ini, read
 * it with options that make its folder count as writeable, and then inspect the store. One table
 * gives each checked value's offset, width and expected result for a full fixture file and for an
 * empty file, and CheckTable walks it. The other tests cover rejected values, missing or
 * undecodable files, dialog answers and moving the file to a named user folder.
 */
#include "engine/api/inifile_u.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <variant>

#include "engine/api/ini_relocation.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/settings_words.h"
#include "runtime/string_stream.h"
#include "settings_store/colours.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/menus.h"
#include "settings_store/shortcut_text.h"
#include "tests/support/ini_test_support.h"

// The environment is registered during static initialisation, before main runs. gtest takes
// ownership of it and runs its set-up once, before any test here touches the store.
static auto* const kStoreEnvironment = ::testing::AddGlobalTestEnvironment(new ini_test::StoreEnvironment);

namespace cv {
namespace {

using ini_test::At;
using ini_test::DialogRecorder;
using ini_test::ScratchFolder;
using ini_test::TextAt;
using keelbox::TKeelboxBlock;

// Byte offset of a named member of the settings block. Table rows add byte counts inside that
// member; for example, O(startup_options) + 3 is its fourth byte.
#define O(field) offsetof(TKeelboxBlock, field)

// One value in the block: its place, its kind and what it holds after the
// full settings file and after an empty one. Texts may name the user folder
// as "@" at their start.
enum class Kind { U8, I16, U16, I32, F32, Text };
// One table row. `full` and `empty` hold a double for numeric kinds or a UTF-16 text for
// Kind::Text, and CheckTable picks one of them by the file being tested.
struct Expect {
  const char* key;
  size_t offset;
  Kind kind;
  std::variant<double, std::u16string> full;
  std::variant<double, std::u16string> empty;
  // Text capacity in UTF-16 units, used to bound the read of a text slot. 261 matches the 2 *
  // 261-byte stride used for folder and file-name slots below.
  size_t capacity = 261;
};

// The table is built once, on the first call, as a function-local static. Every later call returns
// the same vector.
const std::vector<Expect>& Table() {
  // For records with fixed strides, offsets are base plus index times size. In
  // concgram_mutual_checks each relation takes 8 bytes, so Z score (index 3) has its switch at +28
  // and its threshold at +32. Folder slots take 2 * 261 bytes, so tool 10's slot starts 5220 bytes
  // in. A key name like "ruler divisions 1 gives 2" records the value the file held and the value
  // expected after the reader's clamp. 2147483647 is the largest int32, which the empty file gives
  // for several maximum settings.
  static const std::vector<Expect> table = {
      // GENERAL
      {"remember screen position", O(startup_options) + 0, Kind::U8, 0.0, 1.0},
      {"restore last file", O(startup_options) + 1, Kind::U8, 1.0, 0.0},
      {"show help automatically", O(startup_options) + 2, Kind::U8, 1.0, 0.0},
      {"show toolbar", O(startup_options) + 3, Kind::U8, 1.0, 0.0},
      {"show statusbar", O(startup_options) + 4, Kind::U8, 0.0, 1.0},
      {"check for updates", O(update_check_frequency), Kind::U8, 2.0, 1.0},
      {"show percentages in columns", O(display_words_per_million), Kind::U8, 3.0, 0.0},
      {"remember sort row", O(remember_sort_row), Kind::U8, 0.0, 1.0},
      {"open or save format", O(open_and_save_dialog_option), Kind::U8, 4.0, 0.0},
      // CHARGRAMS
      {"omit chargrams with few contexts", O(char_gram_settings) + 36, Kind::U8, 0.0, 1.0},
      {"min. freq.", O(char_gram_settings) + 28, Kind::I32, 4.0, 2.0},
      {"max. freq.", O(char_gram_settings) + 32, Kind::I32, 900.0, 2147483647.0},
      {"chargram min. texts", O(char_gram_settings) + 20, Kind::I32, 2.0, 1.0},
      {"chargram max. texts", O(char_gram_settings) + 24, Kind::I32, 80.0, 2147483647.0},
      {"min. characters", O(char_gram_settings) + 12, Kind::I32, 2.0, 3.0},
      {"max. characters", O(char_gram_settings) + 16, Kind::I32, 5.0, 3.0},
      {"min. context occurrences", O(char_gram_settings) + 4, Kind::I32, 6.0, 3.0},
      {"max. context words", O(char_gram_settings) + 8, Kind::I32, 30.0, 20.0},
      {"min. pattern frequency", O(char_gram_settings) + 52, Kind::I32, 7.0, 2.0},
      {"word-initial", O(char_gram_settings) + 0, Kind::U8, 0.0, 1.0},
      {"word-medial", O(char_gram_settings) + 1, Kind::U8, 0.0, 1.0},
      {"word-final", O(char_gram_settings) + 2, Kind::U8, 0.0, 1.0},
      {"include punctuation", O(char_gram_settings) + 44, Kind::U8, 1.0, 0.0},
      {"include digits", O(char_gram_settings) + 46, Kind::U8, 1.0, 0.0},
      {"ignore word-positions", O(char_gram_settings) + 45, Kind::U8, 1.0, 0.0},
      // CVCONCGRAM
      {"show concgrams as tree", O(concgram_settings) + 0, Kind::U8, 0.0, 1.0},
      {"always show concgrams by frequency", O(concgram_settings) + 1, Kind::U8, 0.0, 1.0},
      {"clipboard separator", O(concgram_settings) + 8, Kind::U16, double(u';'), double(u'\t')},
      // Relations by the statistics' own numbering: Z score 3, log likelihood 4.
      {"Z score switched on", O(concgram_mutual_checks) + 4 + 8 * 3, Kind::U8, 1.0, 0.0},
      {"Z score threshold", O(concgram_mutual_checks) + 8 + 8 * 3, Kind::F32, 2.5, 0.0},
      {"log likelihood switched on", O(concgram_mutual_checks) + 4 + 8 * 4, Kind::U8, 1.0, 0.0},
      {"log likelihood: last threshold that parsed", O(concgram_mutual_checks) + 8 + 8 * 4, Kind::F32, 2.5,
       0.0},
      {"T score not named: off", O(concgram_mutual_checks) + 4 + 8 * 5, Kind::U8, 0.0, 0.0},
      {"specific MI by default", O(concgram_mutual_checks) + 4 + 8 * 1, Kind::U8, 0.0, 1.0},
      {"specific MI threshold", O(concgram_mutual_checks) + 8 + 8 * 1, Kind::F32, 0.0, 3.0},
      {"process all words in concgram", O(concgram_mutual_checks) + 2, Kind::U8, 1.0, 0.0},
      // MEDIA FILES
      {"media files grow/shrink by", O(media_markers) + 1288, Kind::F32, 2.25, 1.5},
      {"media default duration", O(media_markers) + 1108, Kind::I32, 20.0, 10.0},
      {"marker of start of filename", O(media_markers) + 1046, Kind::Text, u"<file>", u"", 31},
      {"media file containing lookup table", O(media_markers) + 2, Kind::Text, u"/srv/media/lookup.txt", u""},
      {"media folder", O(media_markers) + 524, Kind::Text, u"@my media", u"@CV_downloads"},
      {"media folder stored", O(download_media_folder), Kind::Text, u"@my media/", u"@CV_downloads/"},
      {"media filename location method", O(media_markers) + 0, Kind::U8, 2.0, 1.0},
      {"marker of duration", O(media_markers) + 1112, Kind::Text, u"<dur>", u"", 11},
      {"marker of where to start playing", O(media_markers) + 1134, Kind::Text, u"<start>", u"", 11},
      {"extension 1 (*.avi)", O(media_markers) + 1156, Kind::Text, u".avi", u".mp3", 11},
      {"extension 2", O(media_markers) + 1178, Kind::Text, u".mkv", u".wav", 11},
      {"extension 3", O(media_markers) + 1200, Kind::Text, u".ogg", u".mp4", 11},
      {"extension 4", O(media_markers) + 1222, Kind::Text, u".flac", u"", 11},
      {"extension 6", O(media_markers) + 1266, Kind::Text, u".mov", u"", 11},
      // PRINTING
      {"monochrome", O(printer_prefs) + 326, Kind::U8, 1.0, 0.0},
      {"print orientation", O(printer_prefs) + 344, Kind::U8, 1.0, 0.0},
      {"print margin L", O(printer_prefs) + 328, Kind::F32, 0.5, 1.0},
      {"print margin R", O(printer_prefs) + 332, Kind::F32, 0.75, 1.0},
      {"print margin T", O(printer_prefs) + 336, Kind::F32, 1.25, 1.0},
      {"print margin B", O(printer_prefs) + 340, Kind::F32, 1.5, 1.0},
      {"print header", O(printer_prefs) + 0, Kind::Text, u"Header text", u"", 81},
      {"print footer", O(printer_prefs) + 162, Kind::Text, u"Footer text", u"", 81},
      // COLOURS
      {"general colour style (fallback)", O(current_tms_style), Kind::U8, 7.0, 7.0},
      {"ruler divisions 1 gives 2", O(ruler_plot_word_cloud) + 40, Kind::I32, 2.0, 8.0},
      {"plot marks", O(ruler_plot_word_cloud) + 0, Kind::I32, double(0x0000FF), -1.0},
      {"ruler marks", O(ruler_plot_word_cloud) + 8, Kind::I32, double(0x00FF00), -1.0},
      {"marked member", O(ruler_plot_word_cloud) + 36, Kind::I32, double(0xFF0000), -1.0},
      {"percentages 0-33", O(percent_colours) + 0, Kind::I32, double(0xFFFFFF), -1.0},
      {"percentages 86-100", O(percent_colours) + 12, Kind::I32, 0.0, -1.0},
      {"word cloud background shape", O(word_cloud_settings) + 0, Kind::U8, 3.0, 0.0},
      {"word clouds frequency coloured", O(word_cloud_settings) + 3, Kind::U8, 0.0, 1.0},
      {"background filled", O(word_cloud_settings) + 4, Kind::U8, 0.0, 1.0},
      {"timeline hits line", O(single_colours) + 4 * (14 * 7 + 0), Kind::I32, double(0x00FFFF), -1.0},
      {"normal text typeface A", O(four_colours) + 20 * (12 * 7 + 0) + 16, Kind::U8, 3.0, -1.0},
      {"normal text typeface B", O(four_colours) + 20 * (12 * 7 + 0) + 17, Kind::U8, 4.0, -1.0},
      {"normal text colour 1", O(four_colours) + 20 * (12 * 7 + 0) + 4, Kind::I32, double(0x00FF00), -1.0},
      {"normal text colour 3", O(four_colours) + 20 * (12 * 7 + 0) + 12, Kind::I32, double(0xFFFFFF), -1.0},
      // FOLDERS
      // Tool 5's folder is read again among the tools' folders.
      {"texts then Splitter", O(default_folder) + 2 * 261 * 5, Kind::Text, u"@Splitter/", u"@Splitter/"},
      {"default text folder", O(default_text_folder), Kind::Text, u"@my texts/", u"@texts/"},
      {"WordList folder", O(default_folder), Kind::Text, u"@lists/", u"@WordList/"},
      {"relative Concord folder refused", O(default_folder) + 2 * 261, Kind::Text, u"@Concord/",
       u"@Concord/"},
      {"ConcGram folder not read", O(default_folder) + 2 * 261 * 10, Kind::Text, u"", u""},
      // MARK-UP
      {"Concordance tag treatment", O(text_settings) + 2712, Kind::U8, 2.0, 0.0},
      {"tag search span 3 gives 10", O(ignore_tags_span), Kind::I16, 10.0, 500.0},
      {"tag visibility", O(text_settings) + 2708, Kind::U8, 2.0, 1.0},
      {"Word list tag treatment", O(text_settings) + 1040, Kind::U8, 1.0, 0.0},
      {"tags to exclude filename", O(tags_to_exclude_filename), Kind::Text, u"@exclude.txt", u""},
      {"tags to include (file name)", O(tags_to_include_filename), Kind::Text, u"/srv/tags/include.txt", u""},
      {"tags to ignore opening", O(text_settings) + 1048, Kind::Text, u"[", u"<", 6},
      {"tags to ignore closing", O(text_settings) + 1060, Kind::Text, u"]", u">", 6},
      {"relative tags to translate refused", O(tags_to_translate_filename), Kind::Text, u"", u""},
      {"HTML/XML header end", O(end_of_doc_header), Kind::Text, u"</teiHeader>", u"", 81},
      // TEXT CHARACTERISTICS
      {"start of sentence marker", O(text_settings) + 1072 + 204 * 0, Kind::Text, u"<s>", u"", 100},
      {"end of sentence marker", O(text_settings) + 1072 + 204 * 1, Kind::Text, u"auto", u"auto", 100},
      {"end of paragraph marker", O(text_settings) + 1072 + 204 * 3, Kind::Text, u"\r\n", u"", 100},
      {"default text file specifications", O(default_text_specs), Kind::Text, u"*.txt", u"*.*", 11},
      // CONCORD
      {"concordance stop list byte 0 and 3", O(stop_list_settings) + 4 * 1, Kind::I32, double(0x01000001),
       0.0},
      {"concordance lemma processing", O(lemma_list_settings) + 2 * 1, Kind::U16, 1.0, 2.0},
      {"concordance stop list file", O(list_file_names) + 2 * 261 * (4 * 1 + 2), Kind::Text, u"@stop.txt",
       u""},
      {"search word", O(conc_settings) + 0, Kind::Text, u"book*", u"", 81},
      {"excluding", O(conc_settings) + 162, Kind::Text, u"books", u"", 81},
      {"context word", O(conc_settings) + 486, Kind::Text, u"read", u"", 81},
      {"max. concordance entries wanted", O(conc_settings) + 648, Kind::I32, 1000.0, 2147483646.0},
      {"show Set column (concordance)", O(default_column_visible) + 21 * 10 + 2, Kind::U8, 0.0, 1.0},
      {"default concordance display", O(conc_settings) + 1744, Kind::U8, 2.0, 0.0},
      {"width of concordance column", O(base_headings_width_1), Kind::U16, 7.0, 5.0},
      {"concordance column separated in XLSX", O(conc_save_as_separate_columns), Kind::U8, 1.0, 0.0},
      {"show filename with path", O(conc_settings) + 1768, Kind::U8, 1.0, 0.0},
      {"pad search-word", O(conc_settings) + 1739, Kind::U8, 0.0, 1.0},
      {"concordance blanking", O(conc_settings) + 1733, Kind::U8, 1.0, 0.0},
      {"min. collocate length", O(conc_settings) + 1738, Kind::U8, 4.0, 3.0},
      {"min. collocate frequency", O(conc_settings) + 1742, Kind::U16, 300.0, 5.0},
      {"collocate horizons left (never modulo 256)", O(conc_settings) + 1704, Kind::I16, 300.0, 5.0},
      {"collocate horizons right", O(conc_settings) + 1706, Kind::I16, 2.0, 5.0},
      {"collocates case sensitive", O(conc_settings) + 1778, Kind::U8, 1.0, 0.0},
      {"context horizons without comma", O(conc_settings) + 1708, Kind::I16, 5.0, 5.0},
      {"context horizons right", O(conc_settings) + 1710, Kind::I16, 5.0, 5.0},
      {"save as text search-word marker", O(conc_sw_txt_marker), Kind::Text, u"<<", u"", 31},
      {"save as text context-word marker", O(conc_context_w_txt_marker), Kind::Text, u">>", u"", 31},
      {"concordance save as text characters", O(conc_characters_for_text_only), Kind::I32, 80.0, 100.0},
      {"characters to save 10 gives 500", O(conc_settings) + 1740, Kind::U16, 500.0, 1000.0},
      {"max. tag gap 50 gives 100", O(conc_settings) + 1772, Kind::I32, 100.0, 200.0},
      {"ignore punctuation in word clusters", O(conc_settings) + 1769, Kind::U8, 1.0, 0.0},
      {"avoid hits within X words", O(conc_settings) + 1784, Kind::I32, 3.0, -1.0},
      {"show collocate zero frequencies", O(conc_settings) + 1780, Kind::U8, 1.0, 0.0},
      {"merge search-words in collocation", O(conc_settings) + 1770, Kind::U8, 1.0, 0.0},
      {"concordance fast minimal processing", O(fast_minimal_processing) + 1, Kind::U8, 1.0, 0.0},
      {"concordance cluster sizes min", O(conc_settings) + 1758, Kind::I16, 2.0, 0.0},
      {"concordance cluster sizes max", O(conc_settings) + 1760, Kind::I16, 4.0, 0.0},
      // KEYWORDS
      {"key-word matchlist case sensitive", O(match_list_settings) + 106 * 2 + 104, Kind::U8, 1.0, 0.0},
      {"reference corpus", O(keywords_settings) + 2138, Kind::Text, u"/srv/ref/bnc.lst", u""},
      {"max. keywords", O(keywords_settings) + 1048, Kind::I32, 250.0, 500.0},
      {"min. keywords frequency", O(keywords_settings) + 1044, Kind::I16, 4.0, 3.0},
      {"min. keywords percent of texts", O(keywords_settings) + 1600, Kind::F32, 7.5, 5.0},
      {"min. BIC score", O(keywords_settings) + 1608, Kind::F32, 3.5, 2.5},
      {"min. log ratio", O(keywords_settings) + 1604, Kind::F32, 2.0, 1.5},
      {"max. p value", O(keywords_settings) + 1040, Kind::F32, 0.05, 0.1},
      {"use BIC score for plot keyness", O(keywords_settings) + 1530, Kind::U8, 0.0, 1.0},
      {"full lemma processing", O(keywords_settings) + 1589, Kind::U8, 0.0, 1.0},
      {"show Texts column (key words)", O(default_column_visible) + 21 * 1 + 4, Kind::U8, 0.0, 1.0},
      {"min. keywords link type frequency", O(keywords_settings) + 1064, Kind::I32, 2.0, 1.0},
      {"min. keywords link distance", O(keywords_settings) + 1076, Kind::I32, 1.0, 0.0},
      {"max. keywords link distance", O(keywords_settings) + 1080, Kind::I32, 8.0, 5.0},
      {"min. keywords link strength", O(keywords_settings) + 1072, Kind::I32, 4.0, 3.0},
      {"max. keywords compute link frequency", O(keywords_settings) + 1068, Kind::I32, 3000.0, 2000.0},
      {"min. keywords cluster frequency", O(keywords_settings) + 1060, Kind::I32, 3.0, 2.0},
      {"text dispersion keyness", O(keywords_settings) + 1531, Kind::U8, 1.0, 0.0},
      {"exclude negative KWs", O(keywords_settings) + 1579, Kind::U8, 1.0, 0.0},
      {"width of keyword column", O(base_headings_width_2), Kind::U16, 3.0, 2.0},
      {"keyword sort", O(kw_sort), Kind::U8, 5.0, 8.0},
      {"key-word fast minimal processing", O(fast_minimal_processing) + 2, Kind::U8, 1.0, 0.0},
      {"compute followup scores", O(keywords_database_settings) + 18, Kind::U8, 0.0, 1.0},
      {"max. database followups", O(keywords_database_settings) + 32, Kind::I32, 50.0, 100.0},
      {"min. database clump match percent", O(keywords_database_settings) + 28, Kind::I32, 40.0, 30.0},
      {"min. database KWs per text", O(keywords_database_settings) + 12, Kind::I32, 6.0, 5.0},
      {"min. database frequency", O(keywords_database_settings) + 4, Kind::I32, 2.0, 1.0},
      {"min. associates texts", O(keywords_database_settings) + 8, Kind::I32, 7.0, 5.0},
      // WORDLIST
      {"prefixes filename", O(prefix_file_name), Kind::Text, u"/srv/affixes/prefixes.txt", u""},
      {"suffixes filename", O(suffix_file_name), Kind::Text, u"/srv/affixes/suffixes.txt", u""},
      {"word-list lemma case sensitive", O(lemma_list_settings), Kind::U16, double(0x0102), 2.0},
      {"compare kws both ways", O(keywords_settings) + 1580, Kind::U8, 1.0, 0.0},
      {"numbers included in word lists", O(text_settings) + 1047, Kind::U8, 1.0, 0.0},
      {"word-list min. texts", O(wordlist_settings) + 2, Kind::I16, 3.0, 1.0},
      {"word-list max. texts", O(text_settings) + 2704, Kind::I32, 500.0, 2147483647.0},
      {"min. word length", O(wordlist_settings) + 22, Kind::U8, 2.0, 1.0},
      {"max. word length", O(wordlist_settings) + 23, Kind::U8, 40.0, 50.0},
      {"min. word frequency", O(wordlist_settings) + 21, Kind::U8, 2.0, 1.0},
      {"max. word frequency", O(wordlist_settings) + 16, Kind::I32, 9999.0, 100000000.0},
      {"dispersion divisions 0 gives 1", O(wordlist_dispersion_divisions), Kind::U16, 1.0, 8.0},
      {"type/token basis", O(wordlist_settings) + 0, Kind::U16, 2000.0, 1000.0},
      {"omit phrase frames", O(wordlist_index_settings) + 3268, Kind::U8, 0.0, 1.0},
      {"include dispersion", O(wordlist_index_settings) + 3269, Kind::U8, 1.0, 0.0},
      {"word-list cluster sizes smallest", O(wordlist_index_settings) + 3244, Kind::I32, 2.0, 0.0},
      {"word-list cluster sizes largest", O(wordlist_index_settings) + 3260, Kind::I32, 5.0, 0.0},
      {"show Freq. column (word list)", O(default_column_visible) + 21 * 0 + 2, Kind::U8, 0.0, 1.0},
      {"store capitalised words only", O(cut_lower_case_words_from_wordlists), Kind::U8, 1.0, 0.0},
      {"case sensitive wordlisting", O(wordlist_settings) + 20, Kind::U8, 1.0, 0.0},
      {"width of word column", O(base_headings_width_0), Kind::U16, 4.0, 2.0},
      {"show lemma headword frequency only", O(lemma_head_word_freq_only), Kind::U8, 1.0, 0.0},
      {"omit headword from lemma column", O(lemma_omit_head_word_in_wordlist), Kind::U8, 1.0, 0.0},
      // SPLITTER
      {"end of text marker", O(splitter_eot_marker), Kind::Text, u"</text>", u"[EOT]", 31},
      // INDEXING
      {"thorough statistics NO stores ignore = 1", O(conc_settings) + 1767, Kind::U8, 1.0, 0.0},
      {"index filename", O(last_used_index_file), Kind::Text, u"@indexes/corpus.tokens", u"@WL_index.tokens"},
      {"index min. texts", O(wordlist_index_settings) + 3248, Kind::I32, 2.0, 1.0},
      {"index min. to show", O(wordlist_index_settings) + 3292, Kind::I32, 9.0, 5.0},
      {"omit if word1 and word2 are the same", O(wordlist_index_settings) + 3034, Kind::U8, 0.0, 1.0},
      {"omit any containing #", O(wordlist_index_settings) + 3035, Kind::U8, 0.0, 1.0},
      {"recompute token count", O(wordlist_index_settings) + 3037, Kind::U8, 1.0, 0.0},
      {"span", O(wordlist_index_settings) + 3048, Kind::I32, 4.0, 5.0},
      {"minimum joint frequency", O(wordlist_index_settings) + 3052, Kind::I32, 6.0, 5.0},
      {"minimum word 2 frequency", O(wordlist_index_settings) + 3132, Kind::I32, 7.0, 5.0},
      {"minimum mutual info", O(wordlist_index_settings) + 3064, Kind::F32, 2.5, 3.0},
      {"maximum working percent 1.0 gives 1.5", O(wordlist_index_settings) + 3252, Kind::F32, 1.5, 1.5},
      // ADVANCED
      {"string loading safety limit", O(string_loading_safety_limit), Kind::I32, 6000.0, 5000.0},
      {"check network data files exist", O(unc_network_files_checking), Kind::U8, 1.0, 0.0},
      {"include plot contexts", O(plot_settings) + 1, Kind::U8, 0.0, 1.0},
      {"uniform plot", O(plot_settings) + 2, Kind::U8, 1.0, 0.0},
      {"plot context hover", O(plot_settings) + 0, Kind::U8, 0.0, 1.0},
      {"max plot contexts", O(plot_settings) + 16, Kind::I32, 4000.0, 5000.0},
      {"plot context length", O(plot_settings) + 12, Kind::I32, 80.0, 100.0},
      {"prompt to save concordances computed", O(ask_whether_to_save_run_conc_data), Kind::U8, 1.0, 0.0},
      {"save text file details", O(post_process_save_filenames), Kind::U8, 1.0, 0.0},
      {"prompt to save", O(ask_whether_to_save_modified_data), Kind::U8, 0.0, 1.0},
      {"no prompt if only resorted", O(no_prompt_after_sort), Kind::U8, 0.0, 1.0},
      {"timeline date rounding", O(timeline_settings) + 1, Kind::U8, 0.0, 1.0},
      {"timeline date delicacy 12 ignored", O(timeline_settings) + 0, Kind::U8, 0.0, 0.0},
      {"proxy server", O(proxy_settings) + 0, Kind::Text, u"proxy.example.org", u""},
      {"proxy port", O(proxy_settings) + 522, Kind::Text, u"8080", u"0", 31},
      {"convert options", O(convert_text_file_options), Kind::U8, 5.0, 2.0},
      {"User .dll filename", O(user_dll_filename), Kind::Text, u"/opt/filters/libfilter.so", u""},
      {"use it to lemmatise in concordances", O(use_user_filter) + 1, Kind::U8, 1.0, 0.0},
      {"use it to lemmatise in word lists", O(use_user_filter) + 0, Kind::U8, 0.0, 0.0},
      {"custom deadkey list", O(has_custom_dead_key_list), Kind::U8, 1.0, 0.0},
      {"force keyboard language", O(keyboard_choice), Kind::I32, 1033.0, 0.0},
      {"force precomposed characters", O(text_settings) + 1042, Kind::U8, 1.0, 0.0},
      {"collocate script max. word length", O(collocate_script_settings) + 0, Kind::I32, 60.0, 100.0},
      {"collocate script min. word length", O(collocate_script_settings) + 4, Kind::I32, 2.0, 1.0},
      {"collocate script max. word frequency", O(collocate_script_settings) + 8, Kind::I32, 5000.0,
       2147483647.0},
      {"collocate script min. word frequency", O(collocate_script_settings) + 12, Kind::I32, 11.0, 10.0},
      {"collocate script max. files", O(collocate_script_settings) + 16, Kind::I32, 400.0, 2147483647.0},
      {"collocate script min. files", O(collocate_script_settings) + 20, Kind::I32, 3.0, 1.0},
      {"collocate script max. collocate total", O(collocate_script_settings) + 24, Kind::I32, 7000.0,
       2147483647.0},
      {"collocate script min. collocate total", O(collocate_script_settings) + 28, Kind::I32, 4.0, 1.0},
      {"collocate-list max. total", O(collocate_script_settings) + 32, Kind::I32, 8000.0, 2147483647.0},
      {"collocate-list min. total", O(collocate_script_settings) + 36, Kind::I32, 6.0, 5.0},
  };
  // The reference stays valid for the rest of the program because it points at the static.
  return table;
}

// Checks every row against its full-file or empty-file value; "@" stands for
// the user folder with its trailing '/'. A number -1 marks "not checked".
void CheckTable(bool full, const std::u16string& user_folder) {
  // Rows are checked in table order. SCOPED_TRACE adds the row's key to every failure inside the
  // loop body, so a mismatch names its setting.
  for (const Expect& e : Table()) {
    SCOPED_TRACE(e.key);
    // A row can be checked with the full column in one test and the empty column in another, with
    // no other change.
    const auto& want = full ? e.full : e.empty;
    if (const auto* text = std::get_if<std::u16string>(&want)) {
      std::u16string expected = *text;
      // Only a leading '@' is replaced, and the user folder already ends in '/'. So "@my media"
      // becomes "<scratch>/my media", and an empty text stays empty.
      if (!expected.empty() && expected.front() == u'@') expected = user_folder + expected.substr(1);
      // Both sides go through UTF-8, so a failure prints two readable narrow strings. TextAt reads
      // at most e.capacity units from the slot.
      EXPECT_EQ(platform::ToUtf8(TextAt(e.offset, e.capacity)), platform::ToUtf8(expected));
      continue;
    }
    const double number = std::get<double>(want);
    // Because -1 means "skip", a field whose real value is -1 cannot be checked here. For example,
    // "avoid hits within X words" goes unchecked for the empty file.
    if (number == -1.0) continue;
    switch (e.kind) {
      case Kind::U8:
        EXPECT_EQ(At<uint8_t>(e.offset), number);
        break;
      case Kind::I16:
        EXPECT_EQ(At<int16_t>(e.offset), number);
        break;
      case Kind::U16:
        EXPECT_EQ(At<uint16_t>(e.offset), number);
        break;
      case Kind::I32:
        EXPECT_EQ(At<int32_t>(e.offset), number);
        break;
      // Floats are compared within a few ULPs after narrowing the double. A value such as 0.05 is
      // not exact in binary, and an exact double comparison against the stored float would fail.
      case Kind::F32:
        EXPECT_FLOAT_EQ(At<float>(e.offset), static_cast<float>(number));
        break;
      // Text rows never reach the switch when their variant holds text. A Text row given a number
      // lands here and checks nothing.
      case Kind::Text:
        break;
    }
  }
}

// Fixture shared by every test below. Its members are the scratch folder that all paths point
// into, the unit state, and the read options that refer to that state.
class IniReaderTest : public ::testing::Test {
 protected:
  // The folders are set before any read, so "@", %USERFOLDER% and the documents-folder fallback
  // all resolve inside the scratch folder.
  void SetUp() override {
    platform::SetUserDocumentsFolder(scratch_.path() + "/documents");
    platform::SetProgramFolder(scratch_.path() + "/program");
    // Each test starts from an all-zero block, so values from an earlier test cannot pass a later
    // check.
    std::memset(ini_test::Raw(), 0, keelbox::kBlockSize);
    // Reporting "not a network copy" keeps the settings file in its own folder unless a test
    // replaces this.
    options_.network_copy = [](const std::u16string&) { return false; };
    options_.state = &state_;
    // The header requires heading copies at start-up. Passing `state` makes the reader use them
    // and keep the slow-network flag.
    CreateGridHeadingCopies(state_);
  }
  // Writes controller.ini into the scratch folder, or into a subfolder of it, and returns its path
  // as UTF-16 for the reader.
  std::u16string WriteSettings(const std::string& text, const std::string& folder = "") {
    return platform::FromUtf8(scratch_.Write((folder.empty() ? "" : folder + "/") + "controller.ini", text));
  }
  // Fixture files come from the test data folder that the build passes in as CV_TEST_DATA_DIR.
  static std::string Fixture(const char* name) {
    return ScratchFolder::Read(std::string(CV_TEST_DATA_DIR) + "/ini_settings/" + name);
  }
  // The user folder with its trailing '/', in the form the reader stores and CheckTable expects
  // for "@".
  std::u16string UserFolder() const { return scratch_.u16() + u"/"; }

  ScratchFolder scratch_;
  TIniFileUnitState state_;
  TIniReadOptions options_;
};

// The full fixture must read without any dialog and match every row's full column.
TEST_F(IniReaderTest, FullFileReachesTheStoreWithItsClamps) {
  std::u16string path = WriteSettings(Fixture("full.ini"));
  DialogRecorder dialogs;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_TRUE(dialogs.calls.empty());
  CheckTable(true, UserFolder());
  EXPECT_TRUE(state_.never_warn_about_slow_network_read);
  // The safety limit is a global outside the block, so the memset in SetUp does not reset it.
  // Putting the default back keeps later tests from inheriting 6000.
  EXPECT_EQ(rt::global_string_safety_limit(), 6000);  // kept where strings are loaded
  rt::set_global_string_safety_limit(rt::kDefaultStringSafetyLimit);
  EXPECT_EQ(GetCVHelpAccessMode(), 1);
  EXPECT_EQ(GetMenuItemChecked(81), 1);
  EXPECT_EQ(GetMenuItemChecked(80), 0);
  EXPECT_EQ(GetMenuItemChecked(104), 1);
  // A menu shortcut given as text in the file is compared with the code that TextToShortCut makes
  // from the same text.
  EXPECT_EQ(GetMenuShortcut(12, 0), keelbox::TextToShortCut(u"Shift+Ctrl+F11"));
  EXPECT_EQ(GetMenuShortcut(40, 0), keelbox::TextToShortCut(u"Alt+F12"));
  for (int tag : {103, 22, 29, 5}) EXPECT_EQ(GetPopupMenuTagInUse(tag), 0) << tag;
  // The "@indexes/" part of the index file name in the table leads to that folder being created.
  // No "relative" folder is made in the scratch folder.
  EXPECT_TRUE(platform::DirectoryExists(scratch_.path() + "/indexes"));
  EXPECT_FALSE(platform::DirectoryExists(scratch_.path() + "/relative"));
}

// An empty but existing file still counts as a successful read. Every row must then hold its
// empty-column default.
TEST_F(IniReaderTest, EmptyFileGivesEveryKeysDefault) {
  std::u16string path = WriteSettings("");
  DialogRecorder dialogs;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_TRUE(dialogs.calls.empty());
  CheckTable(false, UserFolder());
  EXPECT_EQ(GetCVHelpAccessMode(), 0);
  // With no folder named in the file, the user read-write folder becomes the file's own folder
  // plus '/'.
  EXPECT_EQ(GetUserReadWriteFolder(), UserFolder());
}

// The two-argument overload is used here, so there is no unit state and the real NetworkCopy
// applies. SetAllDefaults first gives a known block to compare against.
TEST_F(IniReaderTest, MissingFileChangesOnlyTheUserFolder) {
  SetAllDefaults();
  const std::vector<uint8_t> before = ini_test::Snapshot();
  DialogRecorder dialogs;
  EXPECT_FALSE(ReadOrWriteIniSettings(scratch_.u16() + u"/nowhere/controller.ini", true));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  // The failed-to-find dialog must mention the path it looked for.
  EXPECT_NE(dialogs.calls[0].text.find(u"nowhere/controller.ini"), std::u16string::npos);
  const std::vector<uint8_t> after = ini_test::Snapshot();
  // Every changed byte must fall inside the user_read_write_folder slot, which is 2 * 261 bytes
  // wide.
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      EXPECT_GE(i, O(user_read_write_folder));
      EXPECT_LT(i, O(user_read_write_folder) + 2 * 261);
    }
  EXPECT_EQ(platform::U16FromPtr(GetUserReadWriteFolder()), scratch_.u16() + u"/nowhere/");
}

// Each key in this file is either out of range, an unknown word, or present but empty. Every
// target field must keep the value it held before the read.
TEST_F(IniReaderTest, OutOfRangeValuesLeaveTheirFieldsAlone) {
  SetAllDefaults();
  // 3 is set before the read so that "open or save format=7" can be seen not to overwrite it.
  SetOpenAndSaveDialogOption(3);
  keelbox::TTimelineSettings timeline{};
  // The timeline record is captured after the defaults and before the read. The later check is
  // then against the pre-read byte, whatever the default is.
  GetTimeLineSettings(&timeline);
  std::u16string path = WriteSettings(
      "[GENERAL]\nshow percentages in columns=5\nopen or save format=7\nhelp access=chm\n"
      "check for updates=fortnightly\n"
      "[CVCONCGRAM]\nclipboard separator=\n"
      "[ADVANCED]\ntimeline date delicacy=12\n");
  // The help mode is set to 1 after the file is written but before it is read. The lowercase "chm"
  // in the file then leaves 1 in place.
  SetCVHelpAccessMode(1);
  keelbox::TConcgramSettings concgram{};
  GetConcgramSettings(&concgram);
  // A separator that differs from the empty-file default (tab) shows that "clipboard separator="
  // with nothing after it left the field alone.
  concgram.bytes[8] = u'|';
  SetConcgramSettings(&concgram);
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  // "show percentages in columns=5" is rejected, and both the setting and the menu tick tied to it
  // stay as they were.
  EXPECT_EQ(GetDisplayWordsPerMillion(), 2);
  EXPECT_EQ(GetMenuItemChecked(102), 0);
  EXPECT_EQ(GetOpenAndSaveDialogOption(), 3);
  EXPECT_EQ(GetCVHelpAccessMode(), 1);
  EXPECT_EQ(GetUpdateCheckFrequency(), 0);
  EXPECT_EQ(ini_test::At<uint16_t>(O(concgram_settings) + 8), u'|');  // present but empty: kept
  EXPECT_EQ(ini_test::At<uint8_t>(O(timeline_settings)), timeline.byte0);
}

// A code page that cannot be decoded fails like a missing file: one dialog, false returned, and
// only the user-folder slot may change.
TEST_F(IniReaderTest, UnreadableFileChangesNothingButTheUserFolder) {
  SetAllDefaults();
  std::u16string path = WriteSettings("[SPLITTER]\nend of text marker=<x>\n");
  options_.code_page = 99999;  // a page nobody knows: the file cannot be decoded
  const std::vector<uint8_t> before = ini_test::Snapshot();
  DialogRecorder dialogs;
  EXPECT_FALSE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(dialogs.calls.size(), 1u);
  const std::vector<uint8_t> after = ini_test::Snapshot();
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) {
      EXPECT_GE(i, O(user_read_write_folder));
      EXPECT_LT(i, O(user_read_write_folder) + 2 * 261);
    }
}

// Every key here writes into a field of the text record or the key-word record, which are the
// records stored whole at the end.
TEST_F(IniReaderTest, FieldValuesSurviveTheWholeRecordStores) {
  // The text and key-word settings are stored whole at the end, from copies
  // taken before any key was read; the field values read must still be there.
  std::u16string path = WriteSettings(
      "[WORDLIST]\nnumbers included in word lists=YES\nmax. texts=0\ncompare kws both ways=2\n"
      "[MARK-UP]\ntag visibility=hidden\nWord list tag treatment=3\ntags to ignore={*}\n"
      "[TEXT CHARACTERISTICS]\nstart of heading marker=<h>\n"
      "[ADVANCED]\nforce precomposed characters=YES\n");
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  keelbox::TTextsett_rec32 text{};
  GetTextSettings(&text);
  EXPECT_EQ(text.numbers_included, 1);
  // "max. texts=0" is stored as the int32 maximum, the same as the empty-file default for
  // "word-list max. texts".
  EXPECT_EQ(text.max_texts, 2147483647);
  EXPECT_EQ(text.tag_visibility, 0);
  EXPECT_EQ(text.wordlist_tag_treatment, 3);
  // "tags to ignore={*}" is split into the opening '{' and the closing '}' around the '*'.
  EXPECT_EQ(text.ignore_tags.opening[0], u'{');
  EXPECT_EQ(text.ignore_tags.closing[0], u'}');
  // The heading marker lands in element 4 (18 - 14) of the standard-marker array.
  EXPECT_EQ(std::u16string(text.std_markers.markers[18 - 14].text), u"<h>");
  EXPECT_EQ(text.require_precomposed, 1);
  EXPECT_EQ(GetKeywordsHandleAmount(), 2);
}

// The colour style is given by its name from kColourStyleNames, and it must map back to index 3.
TEST_F(IniReaderTest, ColourStyleByNameAndPercentagesWhateverTheirSlot) {
  std::u16string path =
      WriteSettings("[COLOURS]\ngeneral colour style=" + platform::ToUtf8(rt::words::kColourStyleNames[3]) +
                    "\npercentages 34-67=navy\npercentages 68-85=nonsense\n");
  // The percentage ranges are zeroed before the read, so slots that were not set from the file can
  // be told apart from what the style supplies.
  int32_t zero[4] = {0, 0, 0, 0};
  SetPercentColourRanges(zero);
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(GetCurrentTMSStyle(), 3);
  int32_t percent[4] = {};
  GetPercentColourRanges(percent);
  // The colour name "navy" is expected in slot 1 as 0x800000.
  EXPECT_EQ(percent[1], 0x800000);
  // An unknown name keeps the style's default colour.
  ResetToDefaultColours(3);
  int32_t defaults[4] = {};
  GetPercentColourRanges(defaults);
  EXPECT_EQ(percent[2], defaults[2]);
  EXPECT_NE(percent[1], defaults[1]);
}

TEST_F(IniReaderTest, MenuShortcutTakenByAnotherItemIsNotSet) {
  SetAllDefaults();
  // Item 1's second shortcut slot gives a key that is already in use. Without one the test has
  // nothing to check and is skipped.
  const uint16_t taken = GetMenuShortcut(1, 1) ? GetMenuShortcut(1, 1) : 0;
  if (taken == 0) GTEST_SKIP() << "no default shortcut on item 1";
  std::u16string path = WriteSettings(
      "[ADVANCED]\nmenu shortcuts=Other (7):" + platform::ToUtf8(keelbox::ShortCutToText(taken)) +
      ",Free (8):Alt+F11\n");
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  // Item 7 does not get the taken key, since its first slot is expected to equal its second. Item
  // 8 gets Alt+F11.
  EXPECT_EQ(GetMenuShortcut(7, 0), GetMenuShortcut(7, 1));
  EXPECT_EQ(GetMenuShortcut(8, 0), keelbox::TextToShortCut(u"Alt+F11"));
}

// The index file name points at a folder, not a file. The user's answer to the one dialog decides
// whether the folder is removed and the name kept.
TEST_F(IniReaderTest, IndexNameThatIsAnEmptyFolderIsRemovedOnlyWhenTheUserAgrees) {
  const std::string folder = scratch_.path() + "/idx.tokens";
  std::u16string path = WriteSettings("[INDEXING]\nindex filename=%USERFOLDER%/idx.tokens\n");
  ASSERT_TRUE(platform::ForceDirectories(folder));
  {
    // Each DialogRecorder lives in its own scope, so each read sees only its own queued answer.
    DialogRecorder dialogs({platform::DialogAnswer::No});
    ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
    EXPECT_EQ(dialogs.calls.size(), 1u);
    // Answering No leaves last-used file 23 empty and the folder in place.
    EXPECT_EQ(platform::U16FromPtr(GetLastUsedFile(23)), u"");
    EXPECT_TRUE(platform::DirectoryExists(folder));
  }
  {
    // The same settings file is read again. Answering Yes removes the empty folder and stores the
    // expanded name.
    DialogRecorder dialogs({platform::DialogAnswer::Yes});
    ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
    EXPECT_EQ(platform::U16FromPtr(GetLastUsedFile(23)), scratch_.u16() + u"/idx.tokens");
    EXPECT_FALSE(platform::DirectoryExists(folder));
  }
}

// Relocation to the user folder the file names.
TEST_F(IniReaderTest, SameFolderMeansNoRelocation) {
  // The folder the file names, in quotes and with a trailing '/', is the file's own folder. That
  // must leave the path unchanged, show no dialog and create no interfaces folder.
  std::u16string path = WriteSettings("[NETWORK]\nnetwork-read/write folder=\"" + scratch_.path() +
                                      "/\"\n[SPLITTER]\nend of text marker=<first>\n");
  const std::u16string original = path;
  DialogRecorder dialogs;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(path, original);
  EXPECT_TRUE(dialogs.calls.empty());
  EXPECT_FALSE(platform::DirectoryExists(scratch_.path() + "/interfaces"));
}

// The file opened in "install" names the folder "user", which already holds a controller.ini. The
// reader switches to the user folder's file.
TEST_F(IniReaderTest, SettingsFileAlreadyInTheUserFolderIsReadInstead) {
  std::u16string path = WriteSettings("[NETWORK]\nnetwork-read/write folder=" + scratch_.path() +
                                          "/user\n[SPLITTER]\nend of text marker=<install>\n",
                                      "install");
  WriteSettings("[SPLITTER]\nend of text marker=<user>\n", "user");
  // A file in the program folder that must not be copied when the user folder already has its
  // settings file.
  scratch_.Write("program/a.ini", "a");
  DialogRecorder dialogs;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(path, scratch_.u16() + u"/user/controller.ini");
  // The marker comes from the user folder's file, not from the install copy that was opened.
  EXPECT_EQ(TextAt(O(splitter_eot_marker), 31), u"<user>");
  EXPECT_EQ(platform::U16FromPtr(GetUserReadWriteFolder()), scratch_.u16() + u"/user/");
  EXPECT_TRUE(platform::DirectoryExists(scratch_.path() + "/user/interfaces"));
  EXPECT_FALSE(platform::FileExists(scratch_.path() + "/user/a.ini"));  // nothing copied
  EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(IniReaderTest, NewUserFolderGetsTheSettingsFilesAndTheOpenedFileIsRead) {
  std::u16string path = WriteSettings("[NETWORK]\nnetwork-read/write folder=" + scratch_.path() +
                                          "/user\n[SPLITTER]\nend of text marker=<install>\n",
                                      "install");
  scratch_.Write("program/controller.ini", "[SPLITTER]\nend of text marker=<program>\n");
  scratch_.Write("program/interfaces/menu.txt", "m");
  DialogRecorder dialogs;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(path, scratch_.u16() + u"/user/controller.ini");
  // The marker read is the opened install file's, not the program folder's controller.ini. Yet
  // `path` now names the user folder's copy, and menu.txt from the program folder's interfaces is
  // there too.
  EXPECT_EQ(TextAt(O(splitter_eot_marker), 31), u"<install>");
  EXPECT_TRUE(platform::FileExists(scratch_.path() + "/user/controller.ini"));
  EXPECT_TRUE(platform::FileExists(scratch_.path() + "/user/interfaces/menu.txt"));
  EXPECT_TRUE(dialogs.calls.empty());
}

// A user folder given without a full path is not followed. The path stays the same and the user
// folder stays the file's own folder.
TEST_F(IniReaderTest, RelativeUserFolderIsRefused) {
  std::u16string path = WriteSettings("[NETWORK]\nnetwork-read/write folder=user\n");
  const std::u16string original = path;
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  EXPECT_EQ(path, original);
  EXPECT_EQ(platform::U16FromPtr(GetUserReadWriteFolder()), UserFolder());
}

TEST_F(IniReaderTest, NetworkInstallationUsesTheDocumentsFolder) {
  // Every folder counts as unwriteable here, so the settings move to the suite's documents folder.
  options_.network_copy = [](const std::u16string&) { return true; };
  std::u16string path = WriteSettings("[GENERAL]\ncheck for updates=monthly\nhelp access=CHM\n", "install");
  ASSERT_TRUE(ReadOrWriteIniSettings(path, true, options_));
  // "monthly" maps to update frequency 3.
  EXPECT_EQ(GetUpdateCheckFrequency(), 3);
  EXPECT_EQ(GetCVHelpAccessMode(), 1);  // read from NETWORK, where the default is URL
  EXPECT_EQ(path, platform::FromUtf8(platform::SuiteDocumentsFolder()) + u"/controller.ini");
  // The instructions folder is the program folder plus '/', even though the settings file moved to
  // the documents folder.
  EXPECT_EQ(platform::U16FromPtr(GetInstructionsFolder()), scratch_.u16() + u"/program/");
}

// SetUp has already called CreateGridHeadingCopies. Exactly slots 0, 1 and 10 must be filled, and
// FinishIniFileUnit must empty every slot.
TEST_F(IniReaderTest, HeadingCopiesOfThreeListTypes) {
  for (size_t t = 0; t < state_.grid_heading_copies.size(); ++t)
    EXPECT_EQ(state_.grid_heading_copies[t] != nullptr, t == 0 || t == 1 || t == 10) << t;
  FinishIniFileUnit(state_);
  for (const auto& copy : state_.grid_heading_copies) EXPECT_EQ(copy, nullptr);
}

}  // namespace
}  // namespace cv
