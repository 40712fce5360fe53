// Search engine speed over 100 MB of text, beside `grep -c -w` and, when it
// is installed, ripgrep (`rg -c -w -i`) on the same file in the same run.
//
// The text is made at run time from sentences of the opening of Genesis
// (King James Version, public domain) in a seeded random order, written to a
// temporary file for grep and ripgrep and prepared in memory (UTF-16 and
// 8-bit, with their character kinds) for the engine. The kinds are prepared
// as the text pipeline prepares a plain text with the default settings:
// '.' and ',' between digits join numbers, and the hyphen is allowed inside
// words. Each search is timed as the best of three runs.
// Usage: search_bench [megabytes]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/char_types.h"
#include "runtime/char_kinds.h"
#include "runtime/search_engine.h"

namespace {

const char* const kSentences[] = {
    "In the beginning God created the heaven and the earth.",
    "And the earth was without form, and void; and darkness was upon the face of the deep.",
    "And the Spirit of God moved upon the face of the waters.",
    "And God said, Let there be light: and there was light.",
    "And God saw the light, that it was good: and God divided the light from the darkness.",
    "And God called the light Day, and the darkness he called Night.",
    "And the evening and the morning were the first day.",
    "And God made the firmament, and divided the waters which were under the firmament from the waters "
    "which were above the firmament: and it was so.",
    "And God called the dry land Earth; and the gathering together of the waters called he Seas: and God "
    "saw that it was good.",
    "And the earth brought forth grass, and herb yielding seed after his kind, and the tree yielding fruit, "
    "whose seed was in itself, after his kind.",
    "Let the waters bring forth abundantly the moving creature that hath life, and fowl that may fly above "
    "the earth in the open firmament of heaven.",
    "And God blessed them, saying, Be fruitful, and multiply, and fill the waters in the seas.",
    "The light-bearer of the sea-monsters, 1,000 and 3.5 times; his loving-kindness endureth for ever.",
};

double Seconds(const std::function<void()>& f) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Best of three runs of a counting command over `file`; gives -1 when the
// command cannot run (e.g. ripgrep not installed).
double ToolSeconds(const std::string& cmd, const std::string& file, long& count) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    FILE* p = popen((cmd + " " + file + " 2>/dev/null").c_str(), "r");
    if (!p) return -1;
    char buf[64] = {0};
    if (!fgets(buf, sizeof buf, p)) buf[0] = 0;
    if (pclose(p) != 0 && buf[0] == 0) return -1;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    count = std::atol(buf);
  }
  return best;
}

bool HaveRipgrep() { return std::system("rg --version > /dev/null 2>&1") == 0; }

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const size_t size = megabytes << 20;

  // The text, one sentence per line.
  std::string text;
  text.reserve(size + 256);
  std::mt19937 rng(2024);
  const size_t n_sentences = sizeof(kSentences) / sizeof(kSentences[0]);
  while (text.size() < size) {
    text += kSentences[rng() % n_sentences];
    text += (rng() % 4 == 0) ? '\n' : ' ';
  }
  char path[] = "/tmp/search_bench_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::fprintf(stderr, "cannot write the temporary text\n");
    return 1;
  }
  close(fd);

  // Prepared buffers: UTF-16 and 8-bit, both with their kinds.
  auto t0 = std::chrono::steady_clock::now();
  std::u16string wide(text.begin(), text.end());
  std::vector<uint16_t> kinds(wide.size() + 2, 0);
  platform::CharTypes(wide.data(), wide.size(), kinds.data());
  rt::HandleMiddleCharsInNumbers(true, 0, wide.data(), kinds.data(), wide.size());
  rt::HandleMiddleChars(wide.data(), kinds.data(), u"-", wide.size(), true, 0, 0);
  const double prepare = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::printf("text: %zu MB (%zu characters), kinds prepared in %.3f s\n", megabytes, text.size(), prepare);
  const bool rg = HaveRipgrep();
  if (!rg) std::printf("ripgrep (rg) not found: its columns stay empty\n");
  std::printf("%-20s %8s %6s %7s %9s %7s %6s %9s %7s %6s\n", "search", "hits", "MB/s", "seconds",
              "grep lines", "grep s", "ratio", "rg lines", "rg s", "ratio");

  struct Case {
    const char16_t* pattern;
    std::string grep_args;
    std::string rg_args;
    const char* label;
  } cases[] = {
      {u"light", "-i light", "light", "word light"},
      {u"firmament", "-i firmament", "firmament", "word firmament"},
      {u"*ness", "-i -E '[[:alpha:]]*ness'", "'[[:alpha:]]*ness'", "wildcard *ness"},
      {u"light*", "-i -E 'light[[:alpha:]]*'", "'light[[:alpha:]]*'", "wildcard light*"},
      {u"the earth", "-i 'the earth'", "'the earth'", "phrase the earth"},
  };
  rt::TSearchWordItems items(0x0409);
  for (const Case& c : cases) items.AddedSearchWords(c.pattern);

  rt::TSearchAndDoEngine engine(0x0409);
  for (int mode = 0; mode < 3; ++mode) {
    // 0: UTF-16; 1: UTF-16 with the word and unit statistics of the whole
    // buffer; 2: 8-bit.
    long hits = 0;
    rt::TWordCountMethod count_words;
    if (mode == 1) count_words = [](rt::TSearchAndDoEngine&, const rt::TSearchStatsRec&) {};
    const bool eight = mode == 2;
    engine.SetTextFormat(eight ? 1 : rt::kTextFormatUnicode);
    engine.SetCodePage(1252);
    engine.PrepareForConcordancing(
        u"bench", eight ? static_cast<const void*>(text.data()) : wide.data(), kinds.data(),
        kinds.data() + kinds.size(), 0, static_cast<int64_t>(text.size()), 0, false, false,
        [&](rt::TSearchAndDoEngine&, const rt::TSearchFound_Rec&) {
          ++hits;
          return true;
        },
        count_words);
    std::printf("-- %s\n", mode == 0   ? "UTF-16 buffer"
                           : mode == 1 ? "UTF-16 buffer, with statistics"
                                       : "8-bit buffer");
    for (int i = 0; i < items.Count(); ++i) {
      long found = 0;
      const double s = Seconds([&] {
        hits = 0;
        engine.SearchAndDo(items, i);
        found = hits;
      });
      long grep_lines = 0, rg_lines = 0;
      const double g = ToolSeconds("LC_ALL=C grep -c -w " + cases[i].grep_args, path, grep_lines);
      const double r = rg ? ToolSeconds("rg -c -w -i " + cases[i].rg_args, path, rg_lines) : -1;
      std::printf("%-20s %8ld %6.0f %7.3f %9ld %7.3f %6.2f", cases[i].label, found,
                  static_cast<double>(megabytes) / s, s, grep_lines, g, g > 0 ? s / g : 0.0);
      if (r > 0)
        std::printf(" %9ld %7.3f %6.2f\n", rg_lines, r, s / r);
      else
        std::printf("\n");
    }
  }
  std::printf("ratio = engine seconds / tool seconds (grep and rg count matching lines, the engine hits)\n");
  unlink(path);
  return 0;
}
