// Key words of two word lists of many types: a study text and a reference
// text of `types` distinct words each (half of them shared), each word 1 to
// 5 times, made into word lists and saved as ".lst" files. The key-word run
// (ComputeKWs, as the ComputeKeyWords export runs it: both lists read from
// their files, every study word looked up in the reference list, the key
// words kept, sorted and plotted) is timed beside a Python peer in the same
// run: the same counts read from two tab-separated files into dictionaries,
// the log-likelihood of every study word and the key words sorted. The run
// with its plots is also timed with every key word searched on its own (the
// plots as they were made before the plain words shared one pass over the
// text). Each side runs `rounds` times, alternating; the best of each is
// compared.
//
//   keywords_bench [types] [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_text.h"
#include "engine/keywords/keywords_base.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace {

// Word i: ten letters, i times an odd multiplier prime to 26 in base 26, so
// no two words are alike.
std::string WordOf(uint64_t i) {
  constexpr uint64_t kModulus = 141167095653376ull;  // 26^10
  uint64_t v = (i * 0x9E3779B97ull + 12345) % kModulus;
  std::string w(10, 'a');
  for (int d = 9; d >= 0; --d, v /= 26) w[static_cast<size_t>(d)] = static_cast<char>('a' + v % 26);
  return w;
}

// Words first .. first + types - 1, word i `1 + hash(i, salt) % 5` times; a
// few words (every 1,000th) 200 times more, so that some are key.
std::string TextOf(uint64_t first, long types, uint64_t salt) {
  std::string text;
  text.reserve(static_cast<size_t>(types) * 35);
  for (long k = 0; k < types; ++k) {
    const uint64_t i = first + static_cast<uint64_t>(k);
    uint64_t n = 1 + ((i * 2654435761ull) ^ salt) % 5;
    if ((i ^ salt) % 1000 == 0) n *= 200;
    const std::string w = WordOf(i);
    for (uint64_t j = 0; j < n; ++j) {
      text += w;
      text += (j % 12 == 11) ? '\n' : ' ';
    }
    text += '\n';
  }
  return text;
}

const char kPython[] = R"PY(
import math, sys
def read(path):
    d = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            w, n = line.rstrip("\n").split("\t")
            d[w] = int(n)
    return d
study, ref = read(sys.argv[1]), read(sys.argv[2])
A, B = float(sum(study.values())), float(sum(ref.values()))
N = A + B
out = []
for w, a in study.items():
    b = ref.get(w, 0)
    e1 = A * (a + b) / N
    e2 = B * (a + b) / N
    g2 = 2 * (a * math.log(a / e1) + (b * math.log(b / e2) if b else 0.0))
    p = math.erfc(math.sqrt(g2 / 2))
    if p <= 0.1 and a >= 3:
        out.append((g2, w))
out.sort(reverse=True)
print(len(out))
)PY";

}  // namespace

int main(int argc, char** argv) {
  const long types = argc > 1 ? std::atol(argv[1]) : 650000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string base = "/tmp/keywords_bench_" + std::to_string(getpid());
  const std::string study_txt = base + "_study.txt", ref_txt = base + "_ref.txt";
  if (!platform::WriteFileAtomically(study_txt, TextOf(0, types, 17)) ||
      !platform::WriteFileAtomically(ref_txt, TextOf(static_cast<uint64_t>(types / 2), types, 91))) {
    std::fprintf(stderr, "cannot write the texts\n");
    return 1;
  }
  platform::SetSharedMemoryPrefix("kwbench_" + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();
  SetConvertTextFileOptions(0);
  auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();

  // The two word lists, saved, and their counts for the Python side.
  rt::set_current_tool_var(0);
  auto make_list = [&](const std::string& txt, const std::string& lst, const std::string& tsv) {
    cv::T_WholeWordlistHolder wl(nullptr, nullptr, tags, nullptr);
    wl.IsAPIRun = true;
    cv::TCVFileDetails files(false, 0);
    files.ToolAddAFile(platform::FromUtf8(txt));
    int32_t converted = 0;
    if (!wl.MakeWordlist(files, cv::bmNone, cv::kWordListType, converted).ok() ||
        !wl.SaveToFile(platform::FromUtf8(lst), 0, 0, 96).ok())
      return -1;
    std::ofstream out(tsv);
    for (int32_t i = 0; i < wl.MainWordlist()->EntryCount(); ++i) {
      const cv::TWordlist_entry_rec& d = wl.MainWordlist()->Row(i)->data;
      out << platform::ToUtf8(d.word) << '\t' << d.freq << '\n';
    }
    return wl.MainWordlist()->EntryCount();
  };
  const std::string study_lst = base + "_study.lst", ref_lst = base + "_ref.lst";
  const std::string study_tsv = base + "_study.tsv", ref_tsv = base + "_ref.tsv";
  auto t0 = std::chrono::steady_clock::now();
  const int32_t study_rows = make_list(study_txt, study_lst, study_tsv);
  const int32_t ref_rows = make_list(ref_txt, ref_lst, ref_tsv);
  std::printf("word lists: %d and %d types (%.1f s to make and save)\n", study_rows, ref_rows,
              bench::Seconds(t0, std::chrono::steady_clock::now()));
  if (study_rows < 0 || ref_rows < 0) return 1;
  const std::string script = base + ".py";
  std::ofstream(script) << kPython;

  rt::set_current_tool_var(cv::kKeyWordsTool);
  double best_kw = 1e30, best_py = 1e30, best_plots = 1e30, best_alone = 1e30;
  int32_t rows = 0;
  // minimal 1: the key words alone (no plots), as Python computes them;
  // minimal 0: the default run, which also plots the key words in the text,
  // the plain ones in one pass (at_once) or each in a search of its own.
  auto run = [&](uint8_t minimal, bool at_once) {
    SetFastMinimalProcessing(minimal, cv::kKeyWordsTool);
    cv::T_WholeKeywordsHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    h.PlotPlainWordsAtOnce = at_once;
    t0 = std::chrono::steady_clock::now();
    const cv::TCVComputeResultRec res = h.ComputeKWs(
        {platform::FromUtf8(study_lst)}, platform::FromUtf8(ref_lst), u"", 0, 0, cv::kKeyWordListType, false);
    const double s = bench::Seconds(t0, std::chrono::steady_clock::now());
    rows = res.OK && h.KWList() ? h.KWList()->EntryCount() : -1;
    const int32_t plotted = h.Plots() ? h.Plots()->EntryCount() : 0;
    std::printf("key words%s: %d rows, %d plotted (%d in one pass) in %.3f s\n",
                minimal   ? ""
                : at_once ? " with their plots"
                          : " with their plots, one search per word",
                rows, plotted, h.PlotWordsSearchedAtOnce, s);
    return s;
  };
  for (int r = 0; r < rounds; ++r) {
    best_kw = std::min(best_kw, run(1, true));
    best_plots = std::min(best_plots, run(0, true));
    best_alone = std::min(best_alone, run(0, false));
    t0 = std::chrono::steady_clock::now();
    const int rc =
        std::system(("python3 '" + script + "' '" + study_tsv + "' '" + ref_tsv + "' >/dev/null").c_str());
    const double s = bench::Seconds(t0, std::chrono::steady_clock::now());
    if (rc != 0) std::printf("python3 failed (%d)\n", rc);
    best_py = std::min(best_py, s);
    std::printf("python log-likelihood over two dicts: %.3f s\n", s);
  }
  std::printf("types %ld: key words %.3f s, python %.3f s, ratio %.2f\n", types, best_kw, best_py,
              best_kw / best_py);
  std::printf("with plots: %.3f s, ratio to python %.2f; one search per word %.3f s, ratio %.2f\n",
              best_plots, best_plots / best_py, best_alone, best_alone / best_py);
  platform::SharedMemory::Remove(keelbox::kBlockName);
  for (const std::string& f : {study_txt, ref_txt, study_lst, ref_lst, study_tsv, ref_tsv, script})
    std::remove(f.c_str());
  return rows > 0 ? 0 : 1;
}
