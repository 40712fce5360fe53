/*
 * Checks the search engine against independent references. A text of several megabytes, built once
 * from a seeded shuffle of sentences with tags, blanked comments and paragraph breaks, is cut into
 * words by its kinds and matched with a plain glob, and the engine's hits must equal that
 * reference over UTF-16 and 8-bit buffers alike. Small buffers traced by hand check the
 * statistics, the unit-end hooks and the word count. Other tests compare the one-pass plain-word
 * search with per-item searches, and cover early stopping, code pages, allowables in the
 * additional engine, row matching over mark-up and tag cleaning. Tests that install unit-end hooks
 * clear them with SetUnitEndHooks({}) before the locals the hooks capture go away.
 */
#include "runtime/search_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/char_types.h"

namespace rt {
namespace {

// Sentences of the opening of Genesis (King James Version, public domain).
const char16_t* const kSentences[] = {
    u"In the beginning God created the heaven and the earth.",
    u"And the earth was without form, and void; and darkness was upon the face of the deep.",
    u"And the Spirit of God moved upon the face of the waters.",
    u"And God said, Let there be light: and there was light.",
    u"And God saw the light, that it was good: and God divided the light from the darkness.",
    u"And God called the light Day, and the darkness he called Night.",
    u"And the evening and the morning were the first day.",
    u"And God said, Let there be a firmament in the midst of the waters, and let it divide the waters from "
    u"the waters.",
    u"And God made the firmament, and divided the waters which were under the firmament from the waters "
    u"which were above the firmament: and it was so.",
    u"And God called the firmament Heaven.",
    u"And God said, Let the waters under the heaven be gathered together unto one place, and let the dry "
    u"land appear: and it was so.",
    u"And God called the dry land Earth; and the gathering together of the waters called he Seas: and God "
    u"saw that it was good.",
    u"And the earth brought forth grass, and herb yielding seed after his kind, and the tree yielding "
    u"fruit, whose seed was in itself, after his kind.",
    u"And God set them in the firmament of the heaven to give light upon the earth, and to rule over the "
    u"day and over the night, and to divide the light from the darkness.",
    u"Let the waters bring forth abundantly the moving creature that hath life, and fowl that may fly "
    u"above the earth in the open firmament of heaven.",
    u"And God blessed them, saying, Be fruitful, and multiply, and fill the waters in the seas.",
    u"LIGHTHOUSES and lightness, Light and Lightly lit; the lights of New York and New\r\nYork.",
};

// Marks a prepared buffer as the text preparation would: tags become kept-tag
// characters (or blanked ones), a full stop before a blank and a capital
// becomes a sentence end, a blank line a paragraph end.
std::vector<uint16_t> PreparedKinds(const std::u16string& t) {
  // Two zero kinds past the end give reads at the end index, such as k[e] in the plain scan, a
  // kind with no letter or digit flag. The buffers handed to the engine pass this longer kind
  // array, and the engine uses the shorter of the two counts.
  std::vector<uint16_t> k(t.size() + 2, 0);
  // Starts from the platform character types of each character; the loop below then overwrites the
  // kinds of tags and of unit ends.
  platform::CharTypes(t.data(), t.size(), k.data());
  for (size_t i = 0; i < t.size(); ++i) {
    // Every character from "<" to the next ">" gets the same kind: "<!" spans are blanked, other
    // tags take the kind just above the blanked one.
    if (t[i] == u'<') {
      size_t j = t.find(u'>', i);
      const bool blank = t.compare(i, 2, u"<!") == 0;
      for (size_t q = i; q <= j; ++q) k[q] = blank ? kKindBlanked : kKindBlanked + 1;
      // Jumps to the ">", so the loop's ++i resumes right after the tag.
      i = j;
    } else if (t[i] == u'.' && i + 2 < t.size() && t[i + 1] == u' ' && (k[i + 2] & platform::C1_UPPER)) {
      // The check of i + 2 keeps t[i + 2] inside the text. In "two. Three" the full stop becomes a
      // sentence end; a full stop at the very end, or one followed by a line break, stays
      // punctuation.
      k[i] = kKindMarker + kMarkerSentenceEnd;
    } else if (t[i] == u'\n' && i + 1 < t.size() && t[i + 1] == u'\n') {
      // Only the first of two line breaks becomes the marker; the second keeps its character type.
      k[i] = kKindMarker + kMarkerParagraphEnd;
    }
  }
  return k;
}

// Several megabytes of text: the sentences in a seeded random order, with
// tags, blanked spans and paragraph breaks between them.
struct BigText {
  // The text and its kinds, index for index.
  std::u16string text;
  std::vector<uint16_t> kinds;
  BigText() {
    // The fixed seed makes every run build the same text, so hit counts can be compared between
    // tests and runs.
    std::mt19937 rng(12345);
    const size_t n = sizeof(kSentences) / sizeof(kSentences[0]);
    // Stops at the first sentence that takes the text to 3,000,000 characters or more.
    while (text.size() < 3'000'000) {
      text += kSentences[rng() % n];
      switch (rng() % 8) {
        case 0:
          // A kept tag whose attribute holds words of the sentences; they must never be found.
          text += u" <p class=\"light earth\"> ";
          break;
        case 1:
          // A blanked comment, which also holds searched words.
          text += u" <!-- the light of God --> ";
          break;
        case 2:
          // A blank line: PreparedKinds turns its first line break into a paragraph end.
          text += u"\n\n";
          break;
        default:
          text += u' ';
          break;
      }
    }
    kinds = PreparedKinds(text);
  }
};

// The function-local static builds the text once, on first use, and every test then shares it.
const BigText& Big() {
  static const BigText b;
  return b;
}

// --- An independent reference: the text cut into words by the kinds, each
// word compared with a plain glob, phrases over the gaps between words. ---

bool RefWordKind(uint16_t k) { return k < 0x800 && (k & (platform::C1_ALPHA | platform::C1_DIGIT)); }

// One word of the reference: [start, end) in the text, its lower-cased letters, and whether a
// phrase may go on to the next word.
struct Token {
  size_t start, end;
  std::u16string folded;
  bool clean_gap_after;  // only blanks, tags and blanked characters before the next word
};

std::vector<Token> Tokens(const std::u16string& t, const std::vector<uint16_t>& k) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < t.size()) {
    // Characters that are not word characters (blanks, punctuation, tags, markers) belong to no
    // token.
    if (!RefWordKind(k[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    std::u16string w;
    while (j < t.size() && RefWordKind(k[j])) w += platform::ToLowerChar(t[j++]);
    size_t g = j;
    bool clean = true;
    while (g < t.size() && !RefWordKind(k[g])) {
      const uint16_t kk = k[g];
      // A marker (0x8800 and above) or punctuation in the gap breaks a phrase: "earth. And" cannot
      // be matched by a two-word search.
      if (kk >= 0x8800 || (kk < 0x800 && (kk & platform::C1_PUNCT))) clean = false;
      ++g;
    }
    out.push_back({i, j, w, clean});
    // Resumes at the end of the word, so the gap is scanned again as non-word characters and
    // skipped.
    i = j;
  }
  return out;
}

// Recursive glob over whole strings: "*" takes zero or more characters, "?" exactly one.
// Glob("*ness", "lightness") tries every split of "*" until "ness" meets the end of the word.
bool Glob(const char16_t* p, const char16_t* w) {
  if (!*p) return !*w;
  if (*p == u'*') return Glob(p + 1, w) || (*w && Glob(p, w + 1));
  if (!*w) return false;
  if (*p == u'?' || *p == *w) return Glob(p + 1, w + 1);
  return false;
}

using Hits = std::vector<std::pair<size_t, size_t>>;

// Alternatives of lower-case words; at each word the longest alternative wins.
Hits Reference(const std::vector<Token>& toks, const std::vector<std::vector<std::u16string>>& alts) {
  Hits hits;
  // At each token every alternative is tried; the longest that fits makes the hit and the scan
  // skips its tokens, so hits never overlap. For "waters/seas/the waters" over "the waters", {the,
  // waters} wins with two tokens and "waters" gives no second hit.
  for (size_t t = 0; t < toks.size();) {
    size_t best = 0;
    for (const auto& alt : alts) {
      if (t + alt.size() > toks.size()) continue;
      bool ok = true;
      for (size_t w = 0; ok && w < alt.size(); ++w) {
        ok = Glob(alt[w].c_str(), toks[t + w].folded.c_str());
        // Each word of a phrase except the last must be followed by a clean gap; the gap after the
        // last word does not matter.
        if (ok && w + 1 < alt.size()) ok = toks[t + w].clean_gap_after;
      }
      if (ok) best = std::max(best, alt.size());
    }
    if (best) {
      hits.emplace_back(toks[t].start, toks[t + best - 1].end);
      t += best;
    } else {
      ++t;
    }
  }
  return hits;
}

// Prepares the engine over the big UTF-16 text with no word-count method and collects each hit as
// [char index, char index + length). Each call prepares again, so one engine can be reused.
Hits EngineHits(TSearchAndDoEngine& e, const TBaseSearchItems& items, int i) {
  Hits hits;
  e.PrepareForConcordancing(
      u"big.txt", Big().text.data(), Big().kinds.data(), Big().kinds.data() + Big().kinds.size(), 0,
      static_cast<int64_t>(Big().text.size()), 0, false, false,
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        hits.emplace_back(r.hit_char_index, r.hit_char_index + r.hit_length);
        return true;
      },
      nullptr);
  e.SearchAndDo(items, i);
  return hits;
}

// Each case pairs a typed search word with its alternatives for the reference, written as
// lower-case word lists.
TEST(SearchAndDo, HitsEqualAnIndependentCountOnSeveralMegabytes) {
  const std::vector<Token> toks = Tokens(Big().text, Big().kinds);
  struct Case {
    const char16_t* typed;
    std::vector<std::vector<std::u16string>> ref;
  } cases[] = {
      {u"light", {{u"light"}}},
      {u"the earth", {{u"the", u"earth"}}},
      {u"light*", {{u"light*"}}},
      {u"*ness", {{u"*ness"}}},
      {u"l?ght", {{u"l?ght"}}},
      {u"*ight*", {{u"*ight*"}}},
      {u"waters/seas/the waters", {{u"waters"}, {u"seas"}, {u"the", u"waters"}}},
      {u"new york", {{u"new", u"york"}}},
      {u"god * the", {{u"god", u"*", u"the"}}},
  };
  // Each typed entry becomes one item, so item i is case i.
  TSearchWordItems items;
  for (const Case& c : cases) items.AddedSearchWords(c.typed);
  // Checks that no entry split into several items or gave none, which would shift every later
  // case.
  ASSERT_EQ(items.Count(), static_cast<int>(std::size(cases)));
  // The text is ASCII: its 8-bit form has the same characters and kinds.
  const std::string narrow(Big().text.begin(), Big().text.end());
  // Copies each UTF-16 unit into one byte, which keeps the characters because the text is ASCII;
  // the 8-bit engine then shares the wide text's kinds.
  TSearchAndDoEngine engine(0x0409), engine8(0x0409);
  // Format 1 makes the engine read one byte per character.
  engine8.SetTextFormat(1);
  for (int i = 0; i < items.Count(); ++i) {
    const Hits expected = Reference(toks, cases[i].ref);
    const Hits got = EngineHits(engine, items, i);
    // A case with no expected hits would pass without testing anything.
    EXPECT_GT(expected.size(), 0u) << "case " << i;
    EXPECT_EQ(got.size(), expected.size()) << "case " << i;
    EXPECT_TRUE(got == expected) << "case " << i;

    Hits got8;
    engine8.PrepareForConcordancing(
        u"big8", narrow.data(), Big().kinds.data(), Big().kinds.data() + Big().kinds.size(), 0,
        static_cast<int64_t>(narrow.size()), 0, false, false,
        [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
          // With one byte per character the byte offset equals the character index, so the 8-bit
          // hits compare directly with the reference.
          got8.emplace_back(r.hit_byte_offset, r.hit_byte_offset + r.hit_length);
          return true;
        },
        nullptr);
    engine8.SearchAndDo(items, i);
    EXPECT_TRUE(got8 == expected) << "8-bit case " << i;
  }
}

// A plain scan for one word in the lower-cased text, with word boundaries
// judged by the kinds, gives the same positions, both case-blind and with case.
TEST(SearchAndDo, PositionsEqualAPlainScanWithAndWithoutCase) {
  const std::u16string& t = Big().text;
  const std::vector<uint16_t>& k = Big().kinds;
  // The plain scan: finds every occurrence, overlapping ones included (the next find starts at p +
  // 1), in the lower-cased or the original text.
  auto plain = [&](std::u16string w, bool with_case) {
    std::u16string hay = t;
    if (!with_case)
      for (char16_t& c : hay) c = platform::ToLowerChar(c);
    Hits hits;
    for (size_t p = hay.find(w); p != std::u16string::npos; p = hay.find(w, p + 1)) {
      const size_t e = p + w.size();
      // Drops an occurrence that starts on a non-word character, continues a word on its left, or
      // is followed by a word character. "light" in "lights" or "LIGHTHOUSES" is dropped this way;
      // k[e] at the end of the text reads the padding.
      const bool inside = !RefWordKind(k[p]) || (p > 0 && RefWordKind(k[p - 1])) || RefWordKind(k[e]);
      if (!inside) hits.emplace_back(p, e);
    }
    return hits;
  };
  // Both lists hold the same two items, "God" and "Light"; only their case rule differs.
  TSearchWordItems blind, cased;
  cased.SetCaseSensitive(true);
  blind.AddedSearchWords(u"God\nLight");
  cased.AddedSearchWords(u"God\nLight");
  TSearchAndDoEngine engine(0x0409);
  EXPECT_EQ(EngineHits(engine, blind, 0), plain(u"god", false));
  EXPECT_EQ(EngineHits(engine, cased, 0), plain(u"God", true));
  const Hits light_blind = EngineHits(engine, blind, 1);
  const Hits light_cased = EngineHits(engine, cased, 1);
  EXPECT_EQ(light_blind, plain(u"light", false));
  EXPECT_EQ(light_cased, plain(u"Light", true));
  // The cased "Light" misses the many lower-case "light"s yet finds "Light and", so its count lies
  // strictly between zero and the blind count.
  EXPECT_LT(light_cased.size(), light_blind.size());
  EXPECT_GT(light_cased.size(), 0u);
}

// The plain words of a list searched in one pass: each item gets, record for
// record, what its own SearchAndDo gives it; the records come in text order
// (items of one word in list order); the hooks and the word count are those of
// one search. Items that are no plain word are left to SearchAndDo.
TEST(SearchPlainWordsAndDo, EachItemGetsWhatItsOwnSearchGives) {
  const BigText& big = Big();
  // What one search hands out: the records of each item, the hook calls, the word-count records,
  // and (position, item) in the order they arrived.
  struct Run {
    std::vector<std::vector<TSearchFound_Rec>> hits;
    std::vector<std::pair<int, int>> sentences, paragraphs;
    std::vector<TSearchStatsRec> counts;
    std::vector<std::pair<int32_t, int32_t>> order;  // (position, item) as handed over
  };
  // Installs the sentence and paragraph hooks, writing into r, and files each record under its
  // sw_number, so r.hits must already have one slot per item.
  auto prepare = [&](TSearchAndDoEngine& e, Run& r) {
    SetUnitEndHooks({[&r](int32_t c, int32_t v) { r.sentences.emplace_back(c, v); },
                     [&r](int32_t c, int32_t v) { r.paragraphs.emplace_back(c, v); }, nullptr, nullptr});
    e.PrepareForConcordancing(
        u"big.txt", big.text.data(), big.kinds.data(), big.kinds.data() + big.kinds.size(), 0,
        static_cast<int64_t>(big.text.size()), 0, false, false,
        [&r](TSearchAndDoEngine&, const TSearchFound_Rec& f) {
          r.hits[static_cast<size_t>(f.sw_number)].push_back(f);
          r.order.emplace_back(f.hit_char_index, f.sw_number);
          return true;
        },
        [&r](TSearchAndDoEngine&, const TSearchStatsRec& st) { r.counts.push_back(st); });
  };
  for (const bool case_sensitive : {false, true}) {
    SCOPED_TRACE(case_sensitive);
    TSearchWordItems items;
    items.SetCaseSensitive(case_sensitive);
    items.AddedSearchWords(
        u"light\nLIGHT\nlights\nthe\nthem\nGod\nfirmament\nclass\nLightly\nzebra\nYork\n"
        u"New York\nli*\nwaters/water\nl?ght\nvoid;");
    const TPlainWordIndex index(items);
    // The first eleven items are single plain words. "New York" has two words, "li*" and "l?ght"
    // have wildcards, "waters/water" has two alternatives, and "void;" holds punctuation.
    const std::vector<bool> plain = {true, true, true, true,  true,  true,  true,  true,
                                     true, true, true, false, false, false, false, false};
    ASSERT_EQ(items.Count(), static_cast<int>(plain.size()));
    for (int i = 0; i < items.Count(); ++i) EXPECT_EQ(index.Indexed(i), plain[static_cast<size_t>(i)]) << i;

    TSearchAndDoEngine engine(0x0409);
    Run together;
    together.hits.resize(plain.size());
    prepare(engine, together);
    // One pass over the buffer for every indexed item; the hooks are cleared at once, before the
    // next prepare installs its own.
    const int n = engine.SearchPlainWordsAndDo(items, index);
    SetUnitEndHooks({});
    EXPECT_EQ(n, static_cast<int>(together.order.size()));
    // Sorting the pairs by position, then by item, checks text order and list order among items of
    // one word.
    EXPECT_TRUE(std::is_sorted(together.order.begin(), together.order.end()));
    // The word-count method runs once for the whole pass, not once per item.
    ASSERT_EQ(together.counts.size(), 1u);
    size_t with_hits = 0;
    for (int i = 0; i < items.Count(); ++i) {
      SCOPED_TRACE(i);
      Run alone;
      alone.hits.resize(plain.size());
      prepare(engine, alone);
      engine.SearchAndDo(items, i);
      SetUnitEndHooks({});
      EXPECT_EQ(together.sentences, alone.sentences);
      EXPECT_EQ(together.paragraphs, alone.paragraphs);
      ASSERT_EQ(alone.counts.size(), 1u);
      // The per-item search must report the same unit ends and, byte for byte, the same buffer
      // statistics: both count the whole buffer because a word-count method and hooks are set.
      EXPECT_EQ(std::memcmp(&together.counts[0], &alone.counts[0], sizeof(TSearchStatsRec)), 0);
      // Items that are no plain word get no records from the one-pass search.
      if (!plain[static_cast<size_t>(i)]) {
        EXPECT_TRUE(together.hits[static_cast<size_t>(i)].empty());
        continue;
      }
      const auto& a = alone.hits[static_cast<size_t>(i)];
      const auto& t = together.hits[static_cast<size_t>(i)];
      ASSERT_EQ(t.size(), a.size());
      for (size_t h = 0; h < a.size(); ++h)
        ASSERT_EQ(std::memcmp(&t[h], &a[h], sizeof(TSearchFound_Rec)), 0) << "hit " << h;
      // Counts the items with hits, so the record-by-record comparison is known not to be empty.
      with_hits += !a.empty();
    }
    // "light" and "LIGHT" are one word unless case counts; "class" stands
    // only inside tags, "zebra" nowhere.
    EXPECT_EQ(together.hits[0].size() == together.hits[1].size(), !case_sensitive);
    EXPECT_TRUE(together.hits[7].empty());
    EXPECT_TRUE(together.hits[9].empty());
    EXPECT_GE(with_hits, 8u);
  }
}

TEST(SearchAndDo, HitsNeverInsideTagsOrBlankedSpans) {
  TSearchWordItems items;
  // "*" fits every word, so its hits show where the engine cuts words at all.
  items.AddedSearchWords(u"light\nclass\n*");
  TSearchAndDoEngine engine(0x0409);
  for (int i = 0; i < items.Count(); ++i) {
    const Hits hits = EngineHits(engine, items, i);
    // No character of a hit may carry the 0x0800 bit in its kind, which the 0x8800 markers also
    // carry.
    for (const auto& [s, e] : hits)
      for (size_t p = s; p < e; ++p) ASSERT_EQ(Big().kinds[p] & 0x0800, 0) << "item " << i << " at " << p;
  }
  EXPECT_TRUE(EngineHits(engine, items, 1).empty());  // "class" stands only inside tags
}

// A small buffer with two sentences, a paragraph end and a tag.
struct Small {
  // The full stop after "two" is a sentence end; the one after "five" is followed by a line break,
  // and the first of the two line breaks ends the paragraph. "four" comes once before and once
  // inside the tag.
  std::u16string text = u"One two. Three four five.\n\nSix <b>four</b> seven";
  std::vector<uint16_t> kinds = PreparedKinds(text);
};

// Traced by hand: the words are One two Three four five Six four seven. The sentence end follows
// word 2; the paragraph end follows word 5 and closes the second sentence; the last sentence is
// still open at the end.
TEST(SearchAndDo, StatisticsHooksAndWordCount) {
  Small s;
  TSearchWordItems items;
  items.AddedSearchWords(u"four\none");
  std::vector<std::pair<int, int>> sentences, paragraphs;
  SetUnitEndHooks({[&](int32_t c, int32_t v) { sentences.emplace_back(c, v); },
                   [&](int32_t c, int32_t v) { paragraphs.emplace_back(c, v); }, nullptr, nullptr});
  std::vector<TSearchFound_Rec> found;
  std::vector<TSearchStatsRec> counts;
  TSearchAndDoEngine engine(0x0409);
  engine.PrepareForConcordancing(
      u"small", s.text.data(), s.kinds.data(), s.kinds.data() + s.kinds.size(), 0,
      static_cast<int64_t>(s.text.size()), 1000, false, false,
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        found.push_back(r);
        return true;
      },
      [&](TSearchAndDoEngine&, const TSearchStatsRec& st) { counts.push_back(st); });
  // SearchAndDo gives the hits the item number i regardless, as the sw_number check below shows.
  engine.SetCurrentSWNumber(0);
  EXPECT_EQ(engine.SearchAndDo(items, 0), 2);
  SetUnitEndHooks({});
  ASSERT_EQ(found.size(), 2u);
  // 15 is the index of "four" in "One two. Three four"; in UTF-16 that is 30 bytes. 1000 is passed
  // through from the prepare call.
  EXPECT_EQ(found[0].hit_char_index, 15);
  EXPECT_EQ(found[0].hit_byte_offset, 30u);
  EXPECT_EQ(found[0].file_byte_position, 1000);
  EXPECT_EQ(found[0].hit_length, 4);
  EXPECT_EQ(found[0].sw_number, 0);
  // One, two and Three come before the first "four"; the sentence that holds it began after two
  // words.
  EXPECT_EQ(found[0].stats.words, 3);
  EXPECT_EQ(found[0].stats.units[0], 1);  // one sentence ended before it
  EXPECT_EQ(found[0].stats.units[1], 0);
  EXPECT_EQ(found[0].stats.unit_start_words[0], 2);
  // Six words (up to and including "Six") come before the second "four"; two sentences and one
  // paragraph have ended.
  EXPECT_EQ(found[1].stats.words, 6);
  EXPECT_EQ(found[1].stats.units[0], 2);
  EXPECT_EQ(found[1].stats.units[1], 1);
  // The paragraph end also closed the sentence still open before it.
  EXPECT_EQ(sentences, (std::vector<std::pair<int, int>>{{0, 2}, {1, 5}}));
  EXPECT_EQ(paragraphs, (std::vector<std::pair<int, int>>{{0, 5}}));
  ASSERT_EQ(counts.size(), 1u);
  // Eight words in all. The sentence still open at the end adds no ended unit, but its end value
  // is the final count of 8.
  EXPECT_EQ(counts[0].words, 8);
  EXPECT_EQ(counts[0].units[0], 2);
  EXPECT_EQ(counts[0].unit_end_values[0], 8);
  EXPECT_EQ(engine.ChunkTextStats().words, 8);
}

// A sentence end followed at once by a paragraph end: the paragraph end finds
// no words since the sentence ended, so it ends no second, empty sentence.
TEST(SearchAndDo, ParagraphEndRightAfterASentenceEndEndsNoEmptySentence) {
  // Indices 7 and 20 are the two full stops; each becomes a sentence end, and the line break after
  // it a paragraph end.
  const std::u16string text = u"One two.\n\nThree four.\n\nFive";
  std::vector<uint16_t> kinds(text.size() + 2, 0);
  platform::CharTypes(text.data(), text.size(), kinds.data());
  // Sets the kinds by hand, since PreparedKinds marks a full stop as a sentence end only before a
  // blank and a capital.
  for (const size_t stop : {size_t{7}, size_t{20}}) {
    ASSERT_EQ(text[stop], u'.');
    kinds[stop] = kKindMarker + kMarkerSentenceEnd;
    kinds[stop + 1] = kKindMarker + kMarkerParagraphEnd;
  }
  TSearchWordItems items;
  items.AddedSearchWords(u"five");
  std::vector<std::pair<int, int>> sentences, paragraphs;
  SetUnitEndHooks({[&](int32_t c, int32_t v) { sentences.emplace_back(c, v); },
                   [&](int32_t c, int32_t v) { paragraphs.emplace_back(c, v); }, nullptr, nullptr});
  std::vector<TSearchFound_Rec> found;
  std::vector<TSearchStatsRec> counts;
  TSearchAndDoEngine engine(0x0409);
  engine.PrepareForConcordancing(
      u"units", text.data(), kinds.data(), kinds.data() + kinds.size(), 0, static_cast<int64_t>(text.size()),
      0, false, false,
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        found.push_back(r);
        return true;
      },
      [&](TSearchAndDoEngine&, const TSearchStatsRec& st) { counts.push_back(st); });
  EXPECT_EQ(engine.SearchAndDo(items, 0), 1);
  SetUnitEndHooks({});
  // (units ended before, words at the end), by hand.
  EXPECT_EQ(sentences, (std::vector<std::pair<int, int>>{{0, 2}, {1, 4}}));
  // Each paragraph ends at the same word count as its sentence: 2, then 4.
  EXPECT_EQ(paragraphs, (std::vector<std::pair<int, int>>{{0, 2}, {1, 4}}));
  ASSERT_EQ(found.size(), 1u);
  // "Five" follows four words, after two sentences and two paragraphs; its sentence began at word
  // 4.
  EXPECT_EQ(found[0].stats.words, 4);
  EXPECT_EQ(found[0].stats.units[0], 2);
  EXPECT_EQ(found[0].stats.units[1], 2);
  EXPECT_EQ(found[0].stats.unit_start_words[0], 4);
  ASSERT_EQ(counts.size(), 1u);
  // At the end "Five" is counted, giving 5, and no unit more has ended.
  EXPECT_EQ(counts[0].words, 5);
  EXPECT_EQ(counts[0].units[0], 2);
  EXPECT_EQ(counts[0].units[1], 2);
}

TEST(SearchAndDo, FoundEnoughStopsAtOnce) {
  TSearchWordItems items;
  items.AddedSearchWords(u"the");
  TSearchAndDoEngine engine(0x0409);
  int calls = 0;
  engine.PrepareForConcordancing(
      u"big", Big().text.data(), Big().kinds.data(), Big().kinds.data() + Big().kinds.size(), 0,
      static_cast<int64_t>(Big().text.size()), 0, false, false,
      [&](TSearchAndDoEngine& e, const TSearchFound_Rec&) {
        // The third call asks the engine to stop; the found method still returns true, so that hit
        // counts.
        if (++calls == 3) e.FoundEnough();
        return true;
      },
      nullptr);
  EXPECT_EQ(engine.SearchAndDo(items, 0), 3);
  EXPECT_EQ(calls, 3);
  // The next search runs again from the start.
  calls = -1000;
  // Starting from -1000, the found method asks to stop again only after 1003 calls. A result above
  // 3 shows the new search started over and was not stopped by the earlier request.
  EXPECT_GT(engine.SearchAndDo(items, 0), 3);
}

TEST(SearchAndDo, EightBitBufferInItsCodePage) {
  // "Café CAFÉ café." in Windows-1252, and the euro sign 0x80.
  const std::string bytes = "Caf\xE9 CAF\xC9 caf\xE9s \x80 5";
  // The kinds come from the text as the 1252 table reads it, so they match the characters the
  // engine sees in the bytes.
  std::u16string wide;
  for (unsigned char b : bytes) wide += ByteToUnicodeTable(1252)[b];
  std::vector<uint16_t> kinds = PreparedKinds(wide);
  TSearchWordItems items;
  items.AddedSearchWords(u"café\n€ 5");
  TSearchAndDoEngine engine(0x0409);
  // Format 1 and code page 1252 make the engine read the bytes through the same table.
  engine.SetTextFormat(1);
  engine.SetCodePage(1252);
  Hits hits;
  engine.PrepareForConcordancing(
      u"cp1252", bytes.data(), kinds.data(), kinds.data() + kinds.size(), 0,
      static_cast<int64_t>(bytes.size()), 0, false, false,
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        // Here a pair is (byte offset, length), not [start, end).
        hits.emplace_back(r.hit_byte_offset, r.hit_length);
        return true;
      },
      nullptr);
  engine.SearchAndDo(items, 0);
  // The first two words are hits, whatever their case; "cafés" at byte 10 is not, because its word
  // goes on past the "é".
  EXPECT_EQ(hits, (Hits{{0, 4}, {5, 4}}));
  hits.clear();
  engine.SearchAndDo(items, 1);
  // The two-word item matches from byte 16 over three characters, the blank between its words
  // included.
  EXPECT_EQ(hits, (Hits{{16, 3}}));

  // Another code page: Cyrillic in Windows-1251, searched case-blind.
  const std::string cyr = "\xC4\xCE\xCC \xe4\xee\xec";  // "ДОМ дом"
  // Checks the table before relying on it for the kinds below.
  ASSERT_EQ(ByteToUnicodeTable(1251)[0xC4], u'Д');
  std::u16string cyr_wide;
  for (unsigned char b : cyr) cyr_wide += ByteToUnicodeTable(1251)[b];
  // The same engine, switched to code page 1251; the text format is still 1, so the bytes go
  // through the new table.
  kinds = PreparedKinds(cyr_wide);
  TSearchWordItems dom;
  dom.AddedSearchWords(u"дом");
  engine.SetCodePage(1251);
  engine.PrepareForConcordancing(
      u"cp1251", cyr.data(), kinds.data(), kinds.data() + kinds.size(), 0, static_cast<int64_t>(cyr.size()),
      0, false, false, [&](TSearchAndDoEngine&, const TSearchFound_Rec&) { return true; }, nullptr);
  // Both words are hits: the search ignores case in Cyrillic as well.
  EXPECT_EQ(engine.SearchAndDo(dom, 0), 2);
}

// The additional engine builds its own kinds from the text; allowables change them for the text
// prepared now and for later ones.
TEST(TAdditionalSearchAndDoEngine, SearchesItsOwnTextWithAllowables) {
  TAdditionalSearchAndDoEngine engine(0x0409);
  TContextWordItems items;
  items.AddedSearchWords(u"don't\nt");
  std::vector<int> at;
  engine.PrepareFirst(
      u"I don't know",
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        // found_position is the hit's character index in the window.
        at.push_back(r.found_position);
        return true;
      },
      nullptr);
  engine.SearchAndDo(items, 1);
  // The "t" of "don't" is a word of its own at index 6 while the apostrophe is not allowed.
  EXPECT_EQ(at, std::vector<int>{6});  // without allowables the apostrophe splits the word
  at.clear();
  // The apostrophe is allowed inside words only (not at their edges), so "don't" becomes one word
  // and "t" matches nothing.
  engine.HandleAllowables(u"'", false, false);
  engine.SearchAndDo(items, 1);
  EXPECT_TRUE(at.empty());
  engine.SearchAndDo(items, 0);
  // "don't" now starts at index 2.
  EXPECT_EQ(at, std::vector<int>{2});

  // An 8-bit window in the engine's format and code page.
  const std::string window = "x d\xF3n't y";  // "dón't" in Windows-1252
  // Format 1 set before the void* overload, so the window is read as bytes in the engine's code
  // page, 1252 by default.
  engine.SetTextFormat(1);
  at.clear();
  TContextWordItems accented;
  accented.AddedSearchWords(u"DÓN'T");
  engine.PrepareFirst(
      window.data(), window.size(),
      [&](TSearchAndDoEngine&, const TSearchFound_Rec& r) {
        at.push_back(r.found_position);
        return true;
      },
      nullptr);
  EXPECT_FALSE(engine.IsUnicode());
  // The allowable set earlier still holds, and the search ignores case, so the upper-case item
  // finds "dón't" at index 2.
  engine.SearchAndDo(accented, 0);
  EXPECT_EQ(at, std::vector<int>{2});
}

TEST(TWLSearchAndDo, RowsIgnoreMarkup) {
  // Each SetBuffer replaces the row and its kinds; Found and FirstItemFound then match against
  // that row.
  TWLSearchAndDo rows(0x0409);
  TSearchWordItems items;
  items.AddedSearchWords(u"b\nhous*\nof x");
  rows.SetBuffer(u"the <b>houses</b> of x ");
  EXPECT_FALSE(rows.Found(*items.Pattern(0)));  // "b" stands only inside tags
  EXPECT_TRUE(rows.Found(*items.Pattern(1)));
  // Item 0 is not found, so item 1 is the first in list order.
  EXPECT_EQ(rows.FirstItemFound(items), 1);
  rows.SetBuffer(u"of, x");
  // The comma between "of" and "x" parts the two-word item.
  EXPECT_EQ(rows.FirstItemFound(items), -1);
  // With skip_punctuation the comma no longer parts the phrase; items 0 and 1 are still not found,
  // so item 2 is the first.
  EXPECT_EQ(rows.FirstItemFound(items, true), 2);
}

// A row with mark-up finds what the search engine finds in the same text with
// the mark-up blanked: only words the word scanner cuts, so not the part of a
// word after a tag in it. Rows have the kinds of plain text (a hyphen
// separates words there).
TEST(TWLSearchAndDo, RowsFindWhatTheEngineFindsInTheSameText) {
  // Each case is a row, one typed search word, and whether it should be found.
  struct Case {
    const char16_t* row;
    const char16_t* pattern;
    bool found;  // by hand
  } const cases[] = {
      {u"kind<i>ness</i> is kind", u"ness", false},  // the word there is "kind"
      {u"kind<i>ness</i> is kind", u"kind", true},
      {u"kind<i>ness</i>", u"kind*", true},
      {u"kind<i>ness</i>", u"*ness", false},
      {u"kind<i>ness</i>", u"kindness/ness", false},
      {u"kind<i>ness</i>", u"ness/kind", true},  // another alternative fits
      {u"end</p><p>next", u"next", false},
      {u"end</p><p>next", u"end", true},
      {u"<b>ness</b>", u"ness", true},  // mark-up before a word is not part of it
      {u"the <b>houses</b> of x", u"hous*", true},
      {u"LOVING-KINDNESS", u"kindness", true},
      {u"loving<br>kindness", u"kindness", false},
  };
  TWLSearchAndDo rows(0x0409);
  TSearchAndDoEngine engine(0x0409);
  // Each row is checked both ways: by TWLSearchAndDo with the row's own mark-up, and by the engine
  // over the same text with every tag character blanked by hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const std::u16string row = c.row;
    TSearchWordItems items;
    items.AddedSearchWords(c.pattern);
    rows.SetBuffer(row);
    EXPECT_EQ(rows.Found(*items.Pattern(0)), c.found);
    EXPECT_EQ(rows.FirstItemFound(items), c.found ? 0 : -1);
    // The engine over the row with its mark-up blanked by hand.
    std::vector<uint16_t> kinds(row.size() + 2, 0);
    platform::CharTypes(row.data(), row.size(), kinds.data());
    bool in_tag = false;
    // in_tag is set before the character is marked and cleared after, so both "<" and ">" are
    // blanked.
    for (size_t i = 0; i < row.size(); ++i) {
      if (row[i] == u'<') in_tag = true;
      if (in_tag) kinds[i] = kKindBlanked;
      if (row[i] == u'>') in_tag = false;
    }
    engine.PrepareForConcordancing(
        u"row", row.data(), kinds.data(), kinds.data() + kinds.size(), 0, static_cast<int64_t>(row.size()), 0,
        false, false, [](TSearchAndDoEngine&, const TSearchFound_Rec&) { return true; }, nullptr);
    // The engine must agree with the row matcher and with the expected answer.
    EXPECT_EQ(engine.SearchAndDo(items, 0) > 0, c.found);
  }
}

// Each pair is input and expected output of CleanToTagOnOff.
TEST(CleanToTagOnOff, Table) {
  // A tag is reduced to "<" name ">" with a slash kept as written ("<br/>", "</b>"). A "<" with a
  // ">" later counts as a tag even in plain text ("< y and y >" becomes "<y>"), while a "<" with
  // no ">" after it is kept. Marks 25 and 24 become "<" and ">", and empty input stays empty.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a <b class=x>house</b > c", u"a <b>house</b> c"},
      {u"<br/> and <img src=x />", u"<br/> and <img/>"},
      {u"x < y and y > z", u"x <y> z"},
      {u"5 < 6", u"5 < 6"},
      {u"\x19p\x18text", u"<p>text"},
      {u"", u""},
  };
  // The failure message names the case by its position in the table.
  for (const auto& [in, out] : cases)
    EXPECT_EQ(CleanToTagOnOff(in), out) << "case " << (&in - &cases[0].first);
}

}  // namespace
}  // namespace rt
