// Decoding and preparation of 100 MB of UTF-8 text with the default settings
// (automatic sentence ends, ignore tags "<" ">", allowed characters, mid-word
// punctuation), through the buffer processor in 2 MB chunks. One thread, so
// the rate is per core. The same file is decoded by iconv as a baseline.
// Then texts made of one piece repeated that a preparation pass could take
// a time growing with the square of the chunk for (a marker overlapping
// itself, excluded pairs and multi-word unit tags with no closer, sentence
// stops with no letter after them), each read in two chunks of 0.5, 1, 2 and
// 4 MB: the time per MB stays level when every pass is linear in the chunk.
// Last, pieces longer than the chunk, every kind at once (an excluded pair
// and a sentence end's stretch of 3 MB, an ignore tag, a kept tag, a
// multi-word unit and a wildcard marker as long as their span allows), read
// in 2 MB chunks and whole: the prepared text and kinds must be the same.
// Then double-byte code pages in 2 MB chunks, clean and damaged, and an
// excluded pair of six chunks with its opener after a blank and glued to
// letters: the glued one takes no longer.
// The main reading is timed as wall time and as the processor time of this
// thread, which other work on a busy machine disturbs far less.
//
//   text_pipeline_bench [megabytes]   (100 by default)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/texts/buffer_processor.h"
#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"

namespace {

// Written for this benchmark; a little mark-up, accented and Cyrillic words
// and numbers, so that every step has something to do.
const char kParagraph[] =
    "<p>The river rose before dawn, and the ferryman, who had crossed it for forty years, "
    "said that he had never seen the water so brown. Mr. Hale counted 3.5 metres at the mill; "
    "the caf\xC3\xA9 by the bridge closed its shutters. \xD0\x9C\xD0\xBE\xD1\x81\xD1\x82 "
    "\xD1\x81\xD1\x82\xD0\xBE\xD1\x8F\xD0\xBB. Would it hold? Nobody knew! "
    "By noon the children had carried the last chairs upstairs.</p>\n";

class CountingProcessor : public cv::TBufferProcessor {
 public:
  using cv::TBufferProcessor::TBufferProcessor;
  bool ProcessAChunkOfFile(int, int, int) override {
    characters += ValidBufferCharacters;
    kind_sum += fwchar_kinds[static_cast<size_t>(ValidBufferCharacters / 2)];
    if (hashing) {
      for (int64_t i = 0; i < ValidBufferCharacters; ++i)
        hash = (hash ^ (uint64_t{StartOfText[i]} << 16 ^ fwchar_kinds[static_cast<size_t>(i)])) *
               1099511628211ULL;
    }
    return true;
  }
  int64_t characters = 0;
  uint64_t kind_sum = 0;
  bool hashing = false;
  uint64_t hash = 14695981039346656037ULL;  // of every character and kind, in order
};

double Seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Reads `unit` repeated over twice `chunk` bytes in chunks of `chunk` bytes;
// the seconds taken, -1 when the reading failed.
double ReadRepeated(const std::string& path, const std::string& unit, int64_t chunk,
                    cv::TTextTagHandler& tags, cv::TPlainBufferHolder& holder) {
  std::string text;
  text.reserve(static_cast<size_t>(2 * chunk) + unit.size());
  while (static_cast<int64_t>(text.size()) < 2 * chunk) text += unit;
  if (!platform::WriteFileAtomically(path, text)) return -1;
  CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                      nullptr, nullptr);
  p.ChunkBytes = chunk;
  const auto t0 = std::chrono::steady_clock::now();
  if (p.SetupTheBuffer() != 1 || p.ReadAndProcess(1) != 1) return -1;
  const double s = Seconds(t0);
  platform::DeleteFile(path);
  return s;
}

int RepeatedPieces(const std::string& path) {
  struct Case {
    const char* name;
    const char* unit;
    void (*setup)(cv::TTextTagHandler&);
  };
  const Case cases[] = {
      {"marker overlapping itself", "<b> ",
       [](cv::TTextTagHandler& t) { t.PrepareMarker(14, u"<b> <b>", false); }},
      {"excluded pair, no closer", "<script> x ",
       [](cv::TTextTagHandler& t) {
         cv::TStoredTagRec r;
         r.tag = u"<script>*</script>";
         t.ExcludeTagList().items = {r};
         t.PrepareTags(1);
         SetTagsExcludeWanted(1);
       }},
      {"multi-word unit tag, no closer", "<u> x ",
       [](cv::TTextTagHandler&) { SetWordListClusterTag(u"<u>"); }},
      {"stops with no letter after", "?! ", [](cv::TTextTagHandler&) {}},
  };
  for (const Case& c : cases) {
    SetAllDefaults();
    cv::TPlainBufferHolder holder;
    cv::TTextTagHandler tags(holder.GetLCID(), 1252);
    tags.LoadCurrentTextMarkers();
    c.setup(tags);
    std::printf("%-32s", c.name);
    for (const int64_t chunk : {int64_t{1} << 19, int64_t{1} << 20, int64_t{1} << 21, int64_t{1} << 22}) {
      const double s = ReadRepeated(path, c.unit, chunk, tags, holder);
      if (s < 0) {
        std::fprintf(stderr, "reading failed\n");
        return 1;
      }
      const double mb = 2.0 * static_cast<double>(chunk) / 1e6;
      std::printf("  %.1f MB: %.3f s (%.3f s/MB)", mb, s, s / mb);
    }
    std::printf("\n");
  }
  return 0;
}

int LongPieces(const std::string& path) {
  SetAllDefaults();
  SetTagsWanted(1);
  SetTagsExcludeWanted(1);
  SetTagsTranslateWanted(1);
  SetWordListClusterTag(u"<u>");
  constexpr int64_t kSpan = 12000;
  SetIgnoreTagsSpan(static_cast<int16_t>(kSpan));
  auto repeated = [](const std::string& unit, int64_t size) {
    std::string s;
    s.reserve(static_cast<size_t>(size) + unit.size());
    while (static_cast<int64_t>(s.size()) < size) s += unit;
    return s;
  };
  const int64_t size = int64_t{3} << 20, spanned = kSpan - 100;
  std::string text = "alpha gro&szlig; {12} beta ";
  text += "<script>" + repeated("var a = b; ", size) + "</script> gamma ";
  text += "<p title=\"" + repeated("x y. ", spanned) + "\"> delta ";
  text += "<k " + repeated("a=b ", spanned) + ">kept</k> epsilon ";
  text += "<u>" + repeated("de facto ", spanned) + "</u> zeta ";
  text += "[mark " + repeated("a b ", spanned) + "] eta ";
  text += "Ende." + repeated("<td>12</td> ", size) + "Zeta theta.";
  if (!platform::WriteFileAtomically(path, text)) return 1;
  uint64_t hashes[2] = {};
  double seconds[2] = {};
  int64_t chunks[2] = {cv::kChunkBytes * 4, cv::kChunkBytes};
  for (int k = 0; k < 2; ++k) {
    cv::TPlainBufferHolder holder;
    cv::TTextTagHandler tags(holder.GetLCID(), 1252);
    tags.LoadCurrentTextMarkers();
    cv::TStoredTagRec keep, exclude;
    keep.tag = u"<k *>";
    tags.items = {keep};
    tags.PrepareTags(0);
    exclude.tag = u"<script>*</script>";
    tags.ExcludeTagList().items = {exclude};
    tags.PrepareTags(1);
    cv::TTranslateTagRec sharp;
    sharp.long_form = u"&szlig;";
    sharp.short_form = u'\u00DF';
    sharp.short_C1 = platform::CharType(u'\u00DF');
    tags.ArrayOfTranslationTagfileTags = {sharp};
    tags.PrepareMarker(15, u"", true);
    tags.PrepareMarker(17, u"[mark *]", false);
    tags.PrepareMarker(18, u"{#}", false);
    CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                        nullptr, nullptr);
    p.ChunkBytes = chunks[k];
    p.hashing = true;
    const auto t0 = std::chrono::steady_clock::now();
    if (p.SetupTheBuffer() != 1 || p.ReadAndProcess(1) != 1) {
      std::fprintf(stderr, "reading failed\n");
      return 1;
    }
    seconds[k] = Seconds(t0);
    hashes[k] = p.hash;
  }
  platform::DeleteFile(path);
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("pieces of 3 MB, every kind: %.1f MB whole %.3f s, in 2 MB chunks %.3f s: %s\n", mb, seconds[0],
              seconds[1], hashes[0] == hashes[1] ? "the same" : "DIFFERENT");
  return hashes[0] == hashes[1] ? 0 : 1;
}

}  // namespace

// Double-byte pages read in 2 MB chunks: Japanese words between blanks in
// Shift-JIS, and Chinese in GBK, `megabytes` each; then the Shift-JIS text
// with a damaged byte pair in every 64 KB, a fifth as long, and with one in
// every unit of words (about 100 bytes), as a hostile text might be: only
// the bytes around the damage are decoded a character at a time. A clean text whose chunks lose the fast
// decoding at their ends (a lead byte there) reads several times slower.
int CodePagesInChunks(const std::string& path, int64_t megabytes) {
  SetAllDefaults();
  struct Case {
    const char* name;
    uint16_t code_page;
    std::u16string words;
    int64_t megabytes;
    int64_t damage_every;  // bytes between damaged pairs; 0 for none
  };
  const std::u16string japanese =
      u"\u65E5\u672C\u8A9E \u30C6\u30AD\u30B9\u30C8 \u8A00\u8449\u3002 \u30B3\u30FC\u30D1\u30B9 "
      u"\u6F22\u5B57\u3068\u304B\u306A \u8868\u73FE\u3001\u30BD\u30D5\u30C8 ";
  const std::u16string chinese =
      u"\u4E2D\u6587 \u6587\u5B57 \u8BED\u6599\u5E93\u3002 \u8BCD\u8868 \u7D22\u5F15 ";
  const Case cases[] = {
      {"Shift-JIS", 932, japanese, megabytes, 0},
      {"GBK", 936, chinese, megabytes, 0},
      {"Shift-JIS, damaged", 932, japanese, std::max<int64_t>(1, megabytes / 5), 65536},
      {"Shift-JIS, hostile", 932, japanese, std::max<int64_t>(1, megabytes / 5), 1},
  };
  for (const Case& c : cases) {
    std::string unit;
    if (!platform::Encode(c.words, c.code_page, unit).ok) {
      std::fprintf(stderr, "cannot encode for %u\n", c.code_page);
      return 1;
    }
    std::string text;
    const int64_t want = c.megabytes * 1000 * 1000;
    text.reserve(static_cast<size_t>(want) + unit.size() + 2);
    for (int64_t next_damage = 0; static_cast<int64_t>(text.size()) < want;) {
      if (c.damage_every > 0 && static_cast<int64_t>(text.size()) >= next_damage) {
        text += "\x81 ";
        next_damage += c.damage_every;
      }
      text += unit;
    }
    if (!platform::WriteFileAtomically(path, text)) return 1;
    cv::TPlainBufferHolder holder;
    holder.text_settings.lang.code_page = c.code_page;
    cv::TTextTagHandler tags(holder.GetLCID(), 1252);
    tags.LoadCurrentTextMarkers();
    double best = 1e9;
    int64_t characters = 0;
    for (int run = 0; run < 3; ++run) {
      CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                          nullptr, nullptr);
      const auto t0 = std::chrono::steady_clock::now();
      if (p.SetupTheBuffer() != 1 || p.ReadAndProcess(1) != 1) {
        std::fprintf(stderr, "reading failed\n");
        return 1;
      }
      best = std::min(best, Seconds(t0));
      characters = p.characters;
    }
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("%-20s %.1f MB in 2 MB chunks: %.3f s = %.1f MB/s (%lld characters)\n", c.name, mb, best,
                mb / best, static_cast<long long>(characters));
    platform::DeleteFile(path);
  }
  return 0;
}

// An excluded pair of 12 MB read in 2 MB chunks, its opener after a blank
// and glued to the letters before it: the second costs no more than the
// first when a cut inside a carried pair needs no longer chunk. Each reading
// is checked against the text read whole.
int GluedPair(const std::string& path) {
  SetAllDefaults();
  SetTagsExcludeWanted(1);
  std::string inside;
  while (static_cast<int64_t>(inside.size()) < 6 * cv::kChunkBytes) inside += "var a = b; ";
  double seconds[2] = {};
  bool same = true;
  for (int glued = 0; glued < 2; ++glued) {
    std::string text = "alpha beta";
    text += glued ? "<script>" : " <script>";
    text += inside + "</script>omega " + inside + " gamma";
    if (!platform::WriteFileAtomically(path, text)) return 1;
    uint64_t hashes[2] = {};
    for (int k = 0; k < 2; ++k) {
      cv::TPlainBufferHolder holder;
      cv::TTextTagHandler tags(holder.GetLCID(), 1252);
      tags.LoadCurrentTextMarkers();
      cv::TStoredTagRec exclude;
      exclude.tag = u"<script>*</script>";
      tags.ExcludeTagList().items = {exclude};
      tags.PrepareTags(1);
      CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                          nullptr, nullptr);
      p.ChunkBytes = k == 0 ? cv::kChunkBytes * 16 : cv::kChunkBytes;
      p.hashing = true;
      const auto t0 = std::chrono::steady_clock::now();
      if (p.SetupTheBuffer() != 1 || p.ReadAndProcess(1) != 1) {
        std::fprintf(stderr, "reading failed\n");
        return 1;
      }
      if (k == 1) seconds[glued] = Seconds(t0);
      hashes[k] = p.hash;
    }
    same = same && hashes[0] == hashes[1];
  }
  platform::DeleteFile(path);
  std::printf(
      "excluded pair of 12 MB in 2 MB chunks: opener after a blank %.3f s, glued %.3f s (ratio %.2f): %s\n",
      seconds[0], seconds[1], seconds[1] / seconds[0], same ? "as whole" : "DIFFERENT");
  return same ? 0 : 1;
}

int main(int argc, char** argv) {
  const int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
  platform::SetSharedMemoryPrefix("pipelinebench_" + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();

  const std::string path = "/tmp/text_pipeline_bench_" + std::to_string(getpid()) + ".txt";
  {
    std::string text;
    const int64_t want = megabytes * 1000 * 1000;
    text.reserve(static_cast<size_t>(want) + sizeof(kParagraph));
    while (static_cast<int64_t>(text.size()) < want) text += kParagraph;
    if (!platform::WriteFileAtomically(path, text)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const double mb = static_cast<double>(platform::FileSize(path)) / 1e6;

  cv::TPlainBufferHolder holder;
  cv::TTextTagHandler tags(holder.GetLCID(), 1252);
  tags.LoadCurrentTextMarkers();
  double best = 1e9, best_cpu = 1e9;
  int64_t characters = 0;
  uint64_t checksum = 0;
  for (int run = 0; run < 3; ++run) {
    CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                        nullptr, nullptr);
    const double c0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (p.SetupTheBuffer() != 1 || p.ReadAndProcess(1) != 1) {
      std::fprintf(stderr, "reading failed\n");
      return 1;
    }
    best = std::min(best, Seconds(t0));
    best_cpu = std::min(best_cpu, ThreadCpuSeconds() - c0);
    characters = p.characters;
    checksum = p.kind_sum;
  }
  std::printf("decode + preparation: %.1f MB in %.3f s = %.1f MB/s per core (%lld characters, kinds %llu)\n",
              mb, best, mb / best, static_cast<long long>(characters),
              static_cast<unsigned long long>(checksum));
  std::printf("  processor time: %.3f s = %.1f MB/s\n", best_cpu, mb / best_cpu);

  const std::string cmd = "iconv -f UTF-8 -t UTF-16LE '" + path + "' > /dev/null 2>&1";
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) == 0) {
    const double s = Seconds(t0);
    std::printf("iconv UTF-8 to UTF-16 alone: %.3f s = %.1f MB/s (ratio %.2f)\n", s, mb / s, s / best);
  } else {
    std::printf("iconv not available\n");
  }
  platform::DeleteFile(path);
  int failed = RepeatedPieces(path);
  failed |= LongPieces(path);
  failed |= GluedPair(path);
  failed |= CodePagesInChunks(path, std::max<int64_t>(1, megabytes / 5));
  platform::SharedMemory::Remove(keelbox::kBlockName);
  return failed;
}
