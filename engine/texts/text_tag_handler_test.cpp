#include "engine/texts/text_tag_handler.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/char_types.h"
#include "runtime/char_kinds.h"

namespace cv {
namespace {

// A chunk with its kinds (two zero entries after the text), as the buffer
// processor makes them.
struct Buf {
  std::u16string text;
  std::vector<uint16_t> kinds;
  explicit Buf(std::u16string t) : text(std::move(t)), kinds(text.size() + 2, 0) {
    platform::CharTypes(text.data(), text.size(), kinds.data());
  }
  int64_t n() const { return static_cast<int64_t>(text.size()); }
};

// One symbol per kind, so that expected kinds can be written by hand.
std::string Render(const std::vector<uint16_t>& kinds, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t k = kinds[i];
    char c = '?';
    if (k == 0)
      c = '0';
    else if (k == kKindLowerCaseCut)
      c = 'c';
    else if (k == kKindBlanked)
      c = '_';
    else if (k == kKindMarkerRest)
      c = 'm';
    else if (k == kKindSentenceEnd)
      c = 'E';
    else if (k > 0x8800)
      c = 'M';
    else if (k > 0x800 && k < 0x1000)
      c = static_cast<char>('T' + (k - 0x801));  // T, U, V...
    else if (k & 0x100)
      c = (k & 1) ? 'A' : 'a';
    else if (k & 4)
      c = 'd';
    else if (k & 0x10)
      c = 'p';
    else if (k & 8)
      c = 's';
    else if (k == 0x200)
      c = 'D';
    s += c;
  }
  return s;
}

class TagHandlerTest : public ::testing::Test {
 protected:
  TTextTagHandler h{0x0409, 1252};
  // Chunks read whole: nothing to guard.
  TChunkCutGuard whole_chunk;
  int32_t found[8] = {};
  void SetUp() override { h.ArrayOfTextMarkersFoundPtr = found; }

  void AddKeep(std::u16string tag, std::u16string description = u"") {
    TStoredTagRec r;
    r.tag = std::move(tag);
    r.description = std::move(description);
    r.foreground_colour = 0x0000FF;
    r.background_colour = 0xFFFFFF;
    h.items.push_back(r);
    h.PrepareTags(0);
  }
  void AddExclude(std::u16string tag) {
    TStoredTagRec r;
    r.tag = std::move(tag);
    h.FExcludeTagList.items.push_back(r);
    h.PrepareTags(1);
  }
};

TEST_F(TagHandlerTest, SentenceEnds) {
  struct Case {
    std::u16string text;
    std::string expected_marks;  // 'E' where a sentence end is marked
  } cases[] = {
      {u"The cat. The dog", "       E        "},
      {u"The cat. the dog", "                "},
      {u"Pi is 3.14 today", "                "},
      {u"Why? Yes! no", "   E        "},
      {u"<a.b> <c?d> X", "             "},  // inside tags
      {u"Stop. <p>Then", "    E        "},  // a tag between the stop and the capital
      {u"\u732B\u3002\u72AC", " E "},       // U+3002, no case: a letter follows
      {u"End.", "   E"},                    // the end of the chunk ends it
      {u"Mr. Smith. Bye", "  E      E    "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    Buf b(c.text);
    const int32_t count = h.AutoMarkSentenceEnds(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
    std::string marks(b.text.size(), ' ');
    int expected = 0;
    for (size_t i = 0; i < b.text.size(); ++i) {
      if (b.kinds[i] == kKindSentenceEnd) marks[i] = 'E';
      if (c.expected_marks[i] == 'E') ++expected;
    }
    EXPECT_EQ(marks, c.expected_marks);
    EXPECT_EQ(count, expected);
  }
}

// Blanks before a text change none of its sentence ends: the marks move with
// the text, whatever its offset in the chunk (the scan for stops goes eight
// characters at a time, so each stop is met at every place in such a group).
TEST_F(TagHandlerTest, SentenceEndsMoveWithTheTextBehindBlanks) {
  const std::u16string texts[] = {
      u"The cat. The dog! Who? Yes.", u"Pi is 3.14 today. Then <a.b> <c?d> X. Mr. Smith. Bye",
      u"\u732B\u3002\u72AC and \u0589 or \uFF0E end. Go", u"Stop. <p>Then", u"End."};
  for (const std::u16string& text : texts) {
    Buf plain(text);
    const int32_t expected =
        h.AutoMarkSentenceEnds(plain.text.data(), plain.kinds.data(), plain.n(), 500, whole_chunk);
    EXPECT_GT(expected, 0);
    for (size_t pad = 1; pad <= 40; ++pad) {
      SCOPED_TRACE(pad);
      Buf b(std::u16string(pad, u' ') + text);
      EXPECT_EQ(h.AutoMarkSentenceEnds(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk), expected);
      for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(b.kinds[pad + i] == kKindSentenceEnd, plain.kinds[i] == kKindSentenceEnd) << i;
    }
  }
  // Every full stop, question and exclamation mark, at every offset, ends
  // "Word? Next words." after it (the final '.' ends the chunk).
  const char16_t stops[] = {u'.',   u'?',   u'!',   0x0589, 0x06D4, 0x1362, 0x1803, 0x1809,
                            0x3002, 0xFE52, 0xFF0E, 0xFF61, 0x061F, 0x1367, 0x203C, 0x203D,
                            0x2047, 0x2048, 0x2049, 0x2E2E, 0xFE56, 0xFE57, 0xFF01, 0xFF1F};
  for (const char16_t stop : stops) {
    for (size_t pad = 0; pad <= 20; ++pad) {
      SCOPED_TRACE(testing::Message() << "stop " << static_cast<int>(stop) << " pad " << pad);
      Buf b(std::u16string(pad, u' ') + u"Word" + stop + u" Next words.");
      EXPECT_EQ(h.AutoMarkSentenceEnds(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk), 2);
      EXPECT_EQ(b.kinds[pad + 4], kKindSentenceEnd);
    }
  }
}

// A '<' that opens no tag (no '>' within the span, or another '<' first) is
// read as any other mark: the sentence ends are those of the same text with a
// blank in its place.
TEST_F(TagHandlerTest, LoneTagStarterChangesNoSentenceEnd) {
  std::u16string long_run;
  for (int i = 0; i < 80; ++i) long_run += u"ab. Cd ";
  const std::u16string cases[] = {
      u"a < b. Then more. End", u"x < y. Next <b>z</b>. Last", u"<<p>. Go",
      u"1 < 2. Yes. < 3. No",   u"<" + long_run + u"x. Y",
  };
  for (const std::u16string& text : cases) {
    SCOPED_TRACE(
        std::string(text.begin(), text.begin() + static_cast<ptrdiff_t>(std::min<size_t>(text.size(), 30))));
    std::u16string reference_text = text;
    // The reference: each '<' that opens no tag becomes a blank.
    for (size_t i = 0; i < reference_text.size(); ++i) {
      if (reference_text[i] != u'<') continue;
      const size_t close = reference_text.find(u'>', i + 1), next = reference_text.find(u'<', i + 1);
      if (close == std::u16string::npos || close - i >= 500 || (next != std::u16string::npos && next < close))
        reference_text[i] = u' ';
    }
    Buf b(text), r(reference_text);
    const int32_t count = h.AutoMarkSentenceEnds(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
    const int32_t reference = h.AutoMarkSentenceEnds(r.text.data(), r.kinds.data(), r.n(), 500, whole_chunk);
    EXPECT_EQ(count, reference);
    EXPECT_GT(count, 0);
    for (size_t i = 0; i < text.size(); ++i)
      EXPECT_EQ(b.kinds[i] == kKindSentenceEnd, r.kinds[i] == kKindSentenceEnd) << i;
  }
}

// A real tag within the span after a lone '<' gets no sentence mark, so the
// ignore-tag pass still blanks it.
TEST_F(TagHandlerTest, TagAfterLoneStarterIsStillBlanked) {
  std::u16string text = u"< ";
  while (text.size() < 498) text += u"word ";
  text.resize(498, u' ');
  text += u"<a. B> Next. Done";
  Buf b(text);
  h.AutoMarkSentenceEnds(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
  EXPECT_NE(b.kinds[500], kKindSentenceEnd);  // the '.' inside the tag
  h.BlankUnwantedTags(u'<', u'>', b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
  EXPECT_EQ(b.text.substr(498, 6), u"      ");
}

TEST_F(TagHandlerTest, IgnoreTagsMarkedOrBlanked) {
  {
    Buf b(u"a<b>c");
    h.MarkUnwantedTags(u'<', u'>', b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
    EXPECT_EQ(b.text, std::u16string(u"a\x19"
                                     u"b\x18"
                                     u"c"));
    EXPECT_EQ(Render(b.kinds, b.text.size()), "a___a");
  }
  {
    Buf b(u"a<b>c");
    h.BlankUnwantedTags(u'<', u'>', b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
    EXPECT_EQ(b.text, u"a   c");
    EXPECT_EQ(Render(b.kinds, b.text.size()), "a___a");
  }
  {
    // A second opener before any closer leaves the first alone; the second is a tag.
    Buf b(u"x<y<z>w");
    h.BlankUnwantedTags(u'<', u'>', b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
    EXPECT_EQ(b.text, u"x<y   w");
  }
  {
    // A tag longer than the span is no tag.
    Buf b(u"a<bcdefgh>i");
    h.BlankUnwantedTags(u'<', u'>', b.text.data(), b.kinds.data(), b.n(), 5, whole_chunk);
    EXPECT_EQ(b.text, u"a<bcdefgh>i");
  }
}

TEST_F(TagHandlerTest, TranslationContinuesAfterEachHit) {
  TTranslateTagRec amp;
  amp.long_form = u"&amp;";
  amp.short_form = u'&';
  amp.short_C1 = platform::CharType(u'&');
  TTranslateTagRec e;  // a one-character entity
  e.long_form = u"\u00E8";
  e.short_form = u'e';
  e.short_C1 = platform::CharType(u'e');
  h.ArrayOfTranslationTagfileTags = {amp, e};
  Buf b(u"x&amp;y \u00E8\u00E8\u00E8");
  EXPECT_EQ(h.CheckBufferForTranslationTags(b.text.data(), b.kinds.data(), b.n(), whole_chunk), 4);
  EXPECT_EQ(b.text, u"x&    y eee");
  EXPECT_EQ(Render(b.kinds, b.text.size()), "ap____asaaa");
}

TEST_F(TagHandlerTest, KeepTagsMarkEveryOccurrenceAndExcludeTagsBlankTheirSpan) {
  AddKeep(u"<NN>");
  AddKeep(u"<h*>", u"heading");
  Buf b(u"<NN>cat <h2>dog <NN>x");
  h.CheckBufferForTagFileMarkup(0, false, true, b.text.data(), b.kinds.data(), 500, 0, b.n(), whole_chunk);
  EXPECT_EQ(Render(b.kinds, b.text.size()), "TTTTaaasUUUUaaasTTTTa");

  AddExclude(u"<note>*</note>");
  Buf c(u"a <note>x y</note> b <note>unclosed");
  h.CheckBufferForTagFileMarkup(1, false, true, c.text.data(), c.kinds.data(), 500, 0, c.n(), whole_chunk);
  EXPECT_EQ(c.text, u"a                  b <note>unclosed");
  EXPECT_EQ(Render(c.kinds, c.text.size()).substr(0, 19), "as________________s");
}

TEST_F(TagHandlerTest, SectionStartsTakeTheirByteFromTheChunkMap) {
  AddKeep(u"<section>", u"section");
  ASSERT_TRUE(h.HasSectionTags);
  TSectionStartsList starts;
  h.BufsSectionStarts = &starts;
  // Pretend each character takes three bytes, from byte 1000 on.
  h.CharBytePosition = [](int64_t i) { return 1000 + 3 * i; };
  Buf b(u"ab <section>x");
  h.CheckBufferForTagFileMarkup(0, true, true, b.text.data(), b.kinds.data(), 500, 0, b.n(), whole_chunk);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].byte_position, 1009);
  EXPECT_EQ(starts[0].tag_text, u"<section>");
}

TEST_F(TagHandlerTest, MarkersWithAndWithoutWildcards) {
  h.PrepareMarker(16, u"<p n=#>", false);
  h.PrepareMarker(17, u"</p>", false);
  h.PrepareMarker(15, u"auto", false);
  Buf b(u"<p n=12>Hi. Yo</p><p n=x>");
  h.CheckBufferForTextMarkerTags(b.text.data(), b.kinds.data(), b.n(), 500, whole_chunk);
  EXPECT_EQ(Render(b.kinds, b.text.size()),
            "MmmmmmmmAaEsAaMmmm"
            "pasapap");
  EXPECT_EQ(b.kinds[0], 0x8800 + 16);
  EXPECT_EQ(b.kinds[14], 0x8800 + 17);
  EXPECT_EQ(found[16 - 14], 1);
  EXPECT_EQ(found[17 - 14], 1);
  EXPECT_EQ(found[15 - 14], 1);
}

TEST(TagWildcards, MatchingRules) {
  const char16_t* t = u"ab12c";
  Buf b(t);
  EXPECT_TRUE(WildcardMatches(TagWildcardConverted(u"ab#c"), t, b.kinds.data(), 0, 5));
  EXPECT_FALSE(WildcardMatches(TagWildcardConverted(u"a#"), t, b.kinds.data(), 0, 5));
  EXPECT_TRUE(WildcardMatches(TagWildcardConverted(u"*c"), t, b.kinds.data(), 0, 5));
  EXPECT_TRUE(WildcardMatches(TagWildcardConverted(u"^?#^"), t, b.kinds.data(), 0, 5));
  EXPECT_FALSE(WildcardMatches(TagWildcardConverted(u"^^^^^"), t, b.kinds.data(), 0, 5));
}

TEST_F(TagHandlerTest, TagToDisplayOwnsItsText) {
  AddKeep(u"<w NN1>");
  AddKeep(u"<b>", u"bold");
  const TPointerAnd3Integersrec a = h.TagToDisplay(0, false);
  EXPECT_EQ(std::u16string(a.text, static_cast<size_t>(a.length)), u"NN1>");
  EXPECT_EQ(a.foreground, 0x0000FF);
  const TPointerAnd3Integersrec b = h.TagToDisplay(1, true);
  EXPECT_EQ(std::u16string(b.text, static_cast<size_t>(b.length)), u"<bold>");
  EXPECT_EQ(h.TagToDisplay(2, false).text, nullptr);
  TTextTagHandler other(0x0409, 1252);
  other.items = h.items;
  other.PrepareTags(0);
  const TPointerAnd3Integersrec c = other.TagToDisplay(0, false);
  EXPECT_NE(c.text, b.text);  // each handler answers from its own storage
  EXPECT_EQ(std::u16string(b.text, static_cast<size_t>(b.length)), u"<bold>");
}

TEST_F(TagHandlerTest, PartsOfTextKeepChosenSectionsOrBlankAllWhenNoneIsFound) {
  auto set = [](Ttext_select_W& c, std::u16string find) {
    c = Ttext_select_W{};
    std::memcpy(reinterpret_cast<char*>(&c) + offsetof(Ttext_select_W, find), find.data(), find.size() * 2);
    c.defined_length = static_cast<int32_t>(find.size());
  };
  set(h.ftext_select_within_contextsW[0], u"<body>");
  set(h.ftext_select_within_contextsW[1], u"</body>");
  Buf b(u"head <body>keep me</body> tail");
  h.HandleOnlyPartsOfText(b.text.data(), b.kinds.data(), b.n(), 0, whole_chunk);
  EXPECT_EQ(b.text, u"     <body>keep me            ");
  EXPECT_EQ(h.Parts_of_text_counts().keep_count, 1);
  Buf c(u"nothing here");
  h.HandleOnlyPartsOfText(c.text.data(), c.kinds.data(), c.n(), 0, whole_chunk);
  EXPECT_EQ(c.text, u"            ");
  EXPECT_EQ(Render(c.kinds, c.text.size()), "____________");
}

TEST(MidWordPunctuation, BlankedOnlyBetweenLettersOrDigits) {
  Buf b(u"a.b 1,2 a. .b");
  TTextTagHandler::BlankOutMidWordPunctuation(b.text.data(), b.kinds.data(), 0x10, 0x104, b.n());
  EXPECT_EQ(b.text, u"a b 1 2 a. .b");
}

// The punctuation passes visiting only the listed punctuation leave the text
// and kinds exactly as the passes over the whole chunk do: sentence ends,
// separators in numbers, allowed characters, punctuation inside words, in
// the order preparation runs them. Chunks of every length up to a few dozen
// characters put each kind of character at the chunk's first and last
// places and at every place of the eight-unit blocks the list is swept in;
// marks put on some characters first (tags, blanked text) take positions
// out of what the passes may change.
TEST(PunctuationPasses, ListedPositionsGiveTheWholeChunkResult) {
  struct Case {
    const char* name;
    std::u16string allowables;
    uint8_t keep_numbers_apart, allow_left, allow_right;
  } cases[] = {
      {"apostrophe and hyphen", u"'-\u2019", 0, 0, 0},
      {"at both edges", u"'", 0, 1, 1},
      {"numbers kept apart", u"'.", 1, 0, 1},
      {"full stop allowed", u".,", 0, 1, 0},
  };
  const std::u16string fragments[] = {u"a",      u"Z",      u"7",      u".",  u",",          u"'",
                                      u"-",      u" ",      u"!",      u"?",  u"<",          u">",
                                      u"\u3002", u"\u2019", u"\u00E9", u"\n", u"\U0001F600", u"\u200D",
                                      u"3.14",   u"don't",  u"1.5",    u"9,9"};
  std::mt19937 gen(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rt::AllPunctuation(c.allowables));
    for (int round = 0; round < 400; ++round) {
      std::u16string text;
      const size_t want = 1 + gen() % 40;
      while (text.size() < want) text += fragments[gen() % std::size(fragments)];
      Buf whole(text);
      // The list is made from the kinds as they are first made.
      rt::TPunctPositions punct;
      ASSERT_TRUE(punct.Collect(whole.kinds.data(), whole.text.size()));
      // Then a few characters are marked, as tags and blanked stretches are.
      for (size_t i = 0; i < text.size(); ++i) {
        const unsigned r = gen() % 16;
        if (r == 0) whole.kinds[i] = kKindBlanked;
        if (r == 1) whole.kinds[i] = 0x801;
      }
      Buf listed = whole;
      TTextTagHandler h(0x0409, 1252);
      TChunkCutGuard whole_chunk;
      const int64_t n = whole.n();
      const size_t len = whole.text.size();
      EXPECT_EQ(h.AutoMarkSentenceEnds(whole.text.data(), whole.kinds.data(), n, 500, whole_chunk),
                h.AutoMarkSentenceEnds(listed.text.data(), listed.kinds.data(), n, 500, whole_chunk, &punct));
      rt::HandleMiddleCharsInNumbers(true, c.keep_numbers_apart, whole.text.data(), whole.kinds.data(), len);
      rt::HandleMiddleCharsInNumbersAt(punct, c.keep_numbers_apart, listed.text.data(), listed.kinds.data(),
                                       len);
      rt::HandleMiddleChars(whole.text.data(), whole.kinds.data(), c.allowables, len, true, c.allow_left,
                            c.allow_right);
      rt::HandleMiddleCharsAt(punct, listed.text.data(), listed.kinds.data(), c.allowables, len, c.allow_left,
                              c.allow_right);
      TTextTagHandler::BlankOutMidWordPunctuation(whole.text.data(), whole.kinds.data(), 0x10, 0x104, n);
      TTextTagHandler::BlankOutMidWordPunctuation(listed.text.data(), listed.kinds.data(), 0x10, 0x104, n,
                                                  &punct);
      ASSERT_EQ(listed.kinds, whole.kinds)
          << Render(whole.kinds, len) << " for " << std::string(text.begin(), text.end());
      ASSERT_EQ(listed.text, whole.text);
    }
  }
}

TEST(ConcordTagHandler, KeepTagsUseTheConcordanceDelimiters) {
  TConcordTextTagHandler h(0x0409, 1252);
  TStoredTagRec r;
  r.tag = u"<b>";
  h.items.push_back(r);
  h.PrepareTags(0);
  h.ConvertToTag_on_in_sw_symbols();
  EXPECT_EQ(h.ArrayOfTagfileTags[0].compare_stringW, std::u16string(u"\x19"
                                                                    u"b\x18"));
  EXPECT_EQ(h.ArrayOfTagfileTags[0].switch_off_wchar, kTagOffSymbol);
  EXPECT_EQ(TTextTagHandler::Above32PointerToWide(u"\x19"
                                                  u"b\x18\x01",
                                                  4),
            u"<b>");
}

}  // namespace
}  // namespace cv
