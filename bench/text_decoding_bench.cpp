// Speed of decoding texts to UTF-16 and of giving each character its kind,
// beside the `iconv` command converting the same file in the same run.
//
// The text is made at run time: words in Latin letters with accents, Cyrillic,
// Japanese and punctuation, in a seeded random order, encoded in each code
// page (characters a page lacks are left out for it) and written to a
// temporary file for iconv. Each measure is the best of three runs.
// Last, the words each page holds encoded one call per word, as a save in a
// code page encodes a list's rows, beside the same words in one call.
// Usage: text_decoding_bench [megabytes]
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
#include "platform/code_pages.h"

namespace {

const char16_t* const kWords[] = {
    u"the",
    u"corpus",
    u"linguistics",
    u"caf\u00E9",
    u"na\u00EFve",
    u"\u00FCber",
    u"stra\u00DFe",
    u"r\u00E9sum\u00E9",
    u"\u043A\u043E\u0440\u043F\u0443\u0441",
    u"\u0441\u043B\u043E\u0432\u043E",
    u"\u65E5\u672C\u8A9E",
    u"\u8A00\u8449",
    u"\u30B3\u30FC\u30D1\u30B9",
    u"word,",
    u"list.",
    u"(concordance)",
    u"2026",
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

double IconvSeconds(const std::string& from, const std::string& file) {
  const std::string cmd = "iconv -f " + from + " -t UTF-16LE " + file + " > /dev/null";
  return Seconds([&] {
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "iconv failed: %s\n", cmd.c_str());
  });
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  std::mt19937 rng(20261212);
  std::u16string text;
  while (text.size() < megabytes * 1000000 / 2) {
    text += kWords[rng() % std::size(kWords)];
    text += (rng() % 12 == 0) ? u'\n' : u' ';
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string file =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/cv-decoding-bench-" + std::to_string(getpid());

  std::printf("%-12s %10s %12s %12s %8s\n", "code page", "MB", "ours MB/s", "iconv MB/s", "ratio");
  const struct {
    uint32_t code_page;
    const char* iconv_name;
  } pages[] = {{65001, "UTF-8"}, {1252, "CP1252"}, {932, "CP932"}};
  for (const auto& page : pages) {
    std::string bytes;
    platform::Encode(text, page.code_page, bytes);
    // Characters the page lacks came out as '?': harmless for timing.
    FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
    std::fclose(f);
    std::u16string out;
    const double ours = Seconds([&] { platform::Decode(bytes, page.code_page, out); });
    const double theirs = IconvSeconds(page.iconv_name, file);
    const double mb = bytes.size() / 1e6;
    std::printf("%-12u %10.1f %12.1f %12.1f %8.2f\n", page.code_page, mb, mb / ours, mb / theirs,
                theirs / ours);
  }
  std::printf("%-12s %10s %12s %12s\n", "code page", "rows", "rows MB/s", "whole MB/s");
  for (const uint32_t cp : {1252u, 932u, 936u}) {
    std::vector<std::u16string_view> held;
    for (const char16_t* w : kWords) {
      std::string bytes;
      if (!platform::Encode(w, cp, bytes).lossy) held.push_back(w);
    }
    std::vector<std::u16string_view> rows;
    std::u16string whole;
    while (whole.size() < megabytes * 1000000 / 2) {
      rows.push_back(held[rng() % held.size()]);
      whole += rows.back();
    }
    size_t written = 0;
    std::string bytes;
    const double by_row = Seconds([&] {
      written = 0;
      for (const std::u16string_view row : rows) {
        platform::Encode(row, cp, bytes);
        written += bytes.size();
      }
    });
    const double at_once = Seconds([&] { platform::Encode(whole, cp, bytes); });
    std::printf("%-12u %10zu %12.1f %12.1f\n", cp, rows.size(), written / 1e6 / by_row,
                bytes.size() / 1e6 / at_once);
  }
  std::vector<uint16_t> kinds(text.size());
  const double kind_seconds = Seconds([&] { platform::CharTypes(text.data(), text.size(), kinds.data()); });
  std::printf("character kinds: %.1f million characters per second\n", text.size() / 1e6 / kind_seconds);
  std::remove(file.c_str());
  return 0;
}
