// Drawn texts that mix every piece kind the text preparation treats as one
// (tags, entities, excluded pairs, kept tags, multi-word units, sections of
// the selection within texts, sentence-start marks, translated forms,
// header ends, markers, stops, numbers with separators, punctuation inside
// words, allowed characters, long runs with no blank, long stretches of
// blanks and tags), in six languages and several encodings, with a drawn
// set of the settings that act on them: for tests that read such a text
// whole and in chunks and compare.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/texts/text_tag_handler.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "settings_store/keelbox8.h"
#include "tests/support/settings_block.h"

namespace cv_test {

// The settings of one drawn text.
struct TMixedCase {
  uint32_t lcid = 0x0409;
  uint32_t code_page = 1252;  // the 8-bit form's
  int form = 0;               // 0 UTF-8, 1 UTF-16LE, 2 UTF-16BE, 3 code page
  bool html = false, ignore_tags = false, exclude = false, keep = false, units = false;
  bool selection = false, starts = false, translate = false, header = false, markers = false;
  bool allowed = false, sentence_ends = false;
  int32_t line_cut = 0;
  std::u16string text;
  // The settings, for a failure's message.
  std::string Describe() const {
    std::string d =
        "lcid " + std::to_string(lcid) + " cp " + std::to_string(code_page) + " form " + std::to_string(form);
    const std::pair<const char*, bool> flags[] = {
        {"html", html},     {"ignore", ignore_tags},  {"exclude", exclude}, {"keep", keep},
        {"units", units},   {"selection", selection}, {"starts", starts},   {"translate", translate},
        {"header", header}, {"markers", markers},     {"allowed", allowed}, {"ends", sentence_ends}};
    for (const auto& [name, on] : flags)
      if (on) d += std::string(" ") + name;
    if (line_cut) d += " line_cut " + std::to_string(line_cut);
    return d;
  }
};

// Words of one language in small letters and with capitals, and the
// letters its long runs are made of.
struct TLanguageWords {
  uint32_t lcid, code_page;
  std::vector<std::u16string> lower, upper;
  std::u16string letters;  // for long runs
};

inline const std::vector<TLanguageWords>& MixedLanguages() {
  static const std::vector<TLanguageWords> languages = {
      {0x0409,
       1252,
       {u"alpha", u"beta", u"don't", u"co-op", u"zeta"},
       {u"Alpha", u"The", u"Zeta"},
       u"abcdefghij"},
      {0x0407,
       1252,
       {u"stra\u00DFe", u"\u00E4pfel", u"\u00FCber", u"m\u00FCller", u"gro\u00DF"},
       {u"\u00C4pfel", u"\u00DCber", u"M\u00DCLLER", u"Stra\u00DFe"},
       u"\u00E4\u00F6\u00FC\u00DFabcde"},
      {0x041F,
       1254,
       {u"\u0131rmak", u"k\u0131z", u"\u015Feker", u"da\u011F", u"i\u00E7in"},
       {u"\u0130stanbul", u"I\u015F\u0131k", u"\u0130\u00C7\u0130N", u"Irmak"},
       u"\u0131\u0130\u015F\u011F\u00E7\u00F6\u00FCabc"},
      {0x0419,
       1251,
       {u"\u043F\u0440\u0438\u0432\u0435\u0442", u"\u0435\u0449\u0451", u"\u043C\u0438\u0440"},
       {u"\u041C\u043E\u0441\u043A\u0432\u0430", u"\u0401\u0436", u"\u041C\u0418\u0420"},
       u"\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436"},
      {0x0804,
       936,
       {u"\u6F22\u5B57", u"\u65E5\u672C\u8A9E", u"\u4E2D\u6587", u"\u4E2D\u3002\u6587",
        u"\u6F22\uFF0C\u5B57"},
       {u"\u4E2D\u6587\uFF01", u"\u6F22\u5B57\u3002"},
       u"\u6F22\u5B57\u65E5\u672C\u4E2D\u6587"},
      {0x0401,
       1256,
       {u"\u0643\u062A\u0627\u0628", u"\u0645\u0631\u062D\u0628\u0627",
        u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
       {u"\u0643\u062A\u0627\u0628\u061F", u"\u0645\u0631\u062D\u0628\u0627\u060C"},
       u"\u0643\u062A\u0627\u0628\u0645\u0631"},
  };
  return languages;
}

// A text of about `size` characters mixing every piece kind (those the
// case's settings leave off are read as plain text), joined as drawn.
inline std::u16string MixedText(const TMixedCase& c, const TLanguageWords& lang, std::mt19937& gen,
                                size_t size) {
  auto pick = [&](const std::vector<std::u16string>& v) { return v[gen() % v.size()]; };
  auto run = [&](size_t length, const std::u16string& alphabet) {
    std::u16string r;
    for (size_t i = 0; i < length; ++i) r += alphabet[gen() % alphabet.size()];
    return r;
  };
  std::vector<std::function<std::u16string()>> units = {
      [&] { return pick(lang.lower); },
      [&] { return pick(lang.lower) + u" " + pick(lang.lower); },
      [&] { return pick(lang.lower) + u". " + pick(lang.upper); },
      [&] { return pick(lang.lower) + u". " + pick(lang.lower); },
      [&] { return pick(lang.lower) + u"? " + pick(lang.upper); },
      [&] { return pick(lang.upper) + u"!" + pick(lang.lower); },
      [&] { return pick(lang.lower) + u"... " + pick(lang.upper); },
      [&] { return pick(lang.upper) + u"." + pick(lang.upper); },
      [] { return std::u16string(u"<i>"); },
      [] { return std::u16string(u"</i>"); },
      [] { return std::u16string(u"<p class=\"a b. C\">"); },
      [] { return std::u16string(u"<a\r\nhref=\"x.y\">"); },
      [&] { return pick(lang.lower) + u"<b>" + pick(lang.lower); },
      [] { return std::u16string(u"<td>12</td>"); },
      [] { return std::u16string(u"x < y, z > w"); },
      [] { return std::u16string(u"&szlig;"); },
      [&] { return u"&#xC9;" + pick(lang.lower); },
      [] { return std::u16string(u"&gt;"); },
      [] { return std::u16string(u"&lt;i&gt;it&lt;/i&gt;"); },
      [] { return std::u16string(u"x&amp y"); },
      [] { return std::u16string(u"t&#233;&#233;t"); },
      [] { return std::u16string(u"<script>var a = b;</script>"); },
      [&] { return pick(lang.lower) + u"<script>x. Y</script>" + pick(lang.lower); },
      [] { return std::u16string(u"<script>"); },
      [] { return std::u16string(u"<k n=1>kept</k>"); },
      [] { return std::u16string(u"<u>de facto</u>"); },
      [&] { return u"<u>" + pick(lang.lower) + u" " + pick(lang.lower); },
      [] { return std::u16string(u"<body>"); },
      [] { return std::u16string(u"</body>"); },
      [] { return std::u16string(u"[cut]"); },
      [] { return std::u16string(u"[/cut]"); },
      [&] { return u"[Start]" + pick(lang.upper); },
      [&] { return u"[Start] " + pick(lang.lower); },
      [] { return std::u16string(u"(c)"); },
      [] { return std::u16string(u"o d"); },
      [&] { return pick(lang.lower) + u"de facto"; },
      [] { return std::u16string(u"</head>"); },
      [] { return std::u16string(u"</hea"); },
      [] { return std::u16string(u"d >"); },
      [] { return std::u16string(u"[mark a b]"); },
      [] { return std::u16string(u"{12}"); },
      [] { return std::u16string(u"{7}{7}"); },
      [] { return std::u16string(u"[mark never"); },
      [] { return std::u16string(u"12,5"); },
      [] { return std::u16string(u"1.234.567"); },
      [] { return std::u16string(u"3.5."); },
      [] { return std::u16string(u"1,000.25,"); },
      [] { return std::u16string(u"n\"o"); },
      [&] { return pick(lang.lower) + u"\uFF01" + pick(lang.lower); },
      [&] { return pick(lang.lower) + u"'" + pick(lang.lower); },
      [&] { return u"'" + pick(lang.lower) + u"'"; },
      [&] { return pick(lang.lower) + u"-" + pick(lang.lower); },
      [&] { return u"-" + pick(lang.lower) + u"-"; },
      [] { return std::u16string(u"12. "); },
      [] { return std::u16string(u"\t"); },
      [] { return std::u16string(u"-- "); },
      [&] { return run(100 + gen() % 500, lang.letters); },
      [&] { return run(100 + gen() % 400, u"0123456789"); },
      [&] { return run(50 + gen() % 300, lang.letters + u".,'-\""); },
      [&] { return run(50 + gen() % 300, u"<>.,;#&!? 1"); },
      [&] { return std::u16string(300 + gen() % 2000, u' '); },
      [&] {
        std::u16string r;
        for (size_t i = 4 + gen() % 100; i-- > 0;) r += u"<br>\r\n  ";
        return r;
      },
  };
  const std::u16string joiners[] = {u" ", u"\r\n", u"\n", u"", u"  ", u"\r\n\r\n"};
  const int joining = static_cast<int>(gen() % 8);  // < 6: one joiner; else mixed
  std::u16string text = c.html ? u"<html>\n" : u"";
  while (text.size() < size) {
    text += units[gen() % units.size()]();
    text += joining < 6 ? joiners[joining] : joiners[gen() % std::size(joiners)];
  }
  return text;
}

inline TMixedCase DrawMixedCase(std::mt19937& gen, size_t size) {
  TMixedCase c;
  const auto& languages = MixedLanguages();
  const TLanguageWords& lang = languages[gen() % languages.size()];
  c.lcid = lang.lcid;
  c.code_page = lang.code_page;
  c.form = static_cast<int>(gen() % 4);
  auto coin = [&](int in_ten) { return static_cast<int>(gen() % 10) < in_ten; };
  c.html = coin(4);
  c.ignore_tags = coin(6);
  c.exclude = coin(5);
  c.keep = coin(3);
  c.units = coin(4);
  c.selection = coin(3);
  c.starts = coin(3);
  c.translate = coin(5);
  c.header = coin(3);
  c.markers = coin(5);
  c.allowed = coin(5);
  c.sentence_ends = coin(7);
  const int32_t cuts[] = {3, -1, -2};
  c.line_cut = coin(2) ? cuts[gen() % 3] : 0;
  c.text = MixedText(c, lang, gen, size);
  return c;
}

inline std::string MixedBytes(const TMixedCase& c) {
  std::string out;
  switch (c.form) {
    case 0:
      platform::Encode(c.text, platform::kCodePageUtf8, out);
      return out;
    case 1:
      platform::Encode(c.text, platform::kCodePageUtf16LE, out);
      return "\xFF\xFE" + out;
    case 2:
      platform::Encode(c.text, platform::kCodePageUtf16BE, out);
      return "\xFE\xFF" + out;
    default:
      platform::Encode(c.text, c.code_page, out);
      return out;
  }
}

// A translated form: `long_form` in the text read as `short_form`.
inline cv::TTranslateTagRec TranslatedForm(std::u16string long_form, char16_t short_form) {
  cv::TTranslateTagRec t;
  t.long_form = std::move(long_form);
  t.short_form = short_form;
  t.short_C1 = platform::CharType(short_form);
  return t;
}

// Gives a tag handler the kept and excluded tags, the translated forms and
// the sections of the selection within texts a drawn case reads with (its
// markers are the caller's: each reader prepares those its own way).
inline void PrepareMixedTags(cv::TTextTagHandler& th, const TMixedCase& c) {
  if (c.keep) {
    cv::TStoredTagRec keep;
    keep.tag = u"<k *>";
    th.items = {keep};
    th.PrepareTags(0);
  }
  if (c.exclude) {
    cv::TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    th.ExcludeTagList().items = {exclude};
    th.PrepareTags(1);
  }
  if (c.translate)
    th.ArrayOfTranslationTagfileTags = {TranslatedForm(u"(c)", u'\u00A9'),
                                        TranslatedForm(u"&szlig;", u'\u00DF'), TranslatedForm(u"o d", u'Z'),
                                        TranslatedForm(u"de facto", u'X')};
  if (c.selection) {
    th.ftext_select_within_contextsW[0] = cv::TTextTagHandler::PlainContext(u"<body>");
    th.ftext_select_within_contextsW[1] = cv::TTextTagHandler::PlainContext(u"</body>");
    th.ftext_select_within_contextsW[14] = cv::TTextTagHandler::PlainContext(u"[cut]");
    th.ftext_select_within_contextsW[15] = cv::TTextTagHandler::PlainContext(u"[/cut]");
  }
  th.HandlingOnlyPartsOfText = c.selection || c.line_cut != 0;
}

// Makes the apostrophe a character allowed inside and at the edges of words
// in a text-settings record, as a drawn case with `allowed` reads.
inline void AllowApostrophe(void* text_settings) {
  uint8_t* raw = static_cast<uint8_t*>(text_settings);
  raw[0] = 1;
  raw[1] = 1;
  raw[45] = 0;
  std::memset(raw + 50, 0, 20);
  std::memcpy(raw + 50, u"'", 2);
}

// Sets the store's settings a drawn case's tags and pieces are read with:
// the ignore-tags span, angle tags ignored or not, tag-file tags kept,
// excluded and translated, the multi-word unit tag and the header's end.
inline void StoreMixedTagSettings(const TMixedCase& c) {
  SetIgnoreTagsSpan(40);
  ScopedTextSettings::IgnoreAngleTags(c.ignore_tags);
  SetTagsWanted(c.keep ? 1 : 0);
  SetTagsExcludeWanted(c.exclude ? 1 : 0);
  SetTagsTranslateWanted(c.translate ? 1 : 0);
  SetWordListClusterTag(c.units ? u"<u>" : u"");
  SetEndOfDocHeader(c.header ? u"</head>" : u"");
}

// Sets the rest a run over a drawn case reads from the store: sentence ends
// marked or not, the language, its code page and allowed characters, and
// the cut of line starts.
inline void StoreMixedTextSettings(const TMixedCase& c) {
  ScopedTextSettings::MarkSentenceEnds(c.sentence_ends);
  keelbox::TTextsett_rec32 t{};
  EXPECT_TRUE(GetTextSettings(&t));
  t.lang.language = static_cast<int32_t>(c.lcid);
  t.lang.code_page = static_cast<uint16_t>(c.code_page);
  if (c.allowed) AllowApostrophe(&t);
  SetTextSettings(&t);
  SetCutStartOfTextLine(c.line_cut);
}

}  // namespace cv_test
