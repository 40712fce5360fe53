// Key words of two word lists, on two workloads:
//
//  - "types": a study text and a reference text of `types` distinct words
//    each (half of them shared), each word 1 to 5 times, a few 200 times
//    more; the key words are rare words.
//  - "zipf": two texts of `zipf_words` running words whose ranks follow
//    Zipf's law (1/r over 400,000 ranks), spelt from different seeds so
//    that the two share no word: the 500 key words are the study text's most
//    frequent words and cover about half its running words.
//
// Each text is made into a word list and saved as a ".lst" file. The
// key-word run (ComputeKWs, as the ComputeKeyWords export runs it: both lists
// read from their files, every study word looked up in the reference list,
// the key words kept, sorted and plotted) is timed beside two baselines in
// the same run, on the same counts read from two tab-separated files: a
// straightforward C++ log-likelihood over two hash maps and the same in
// Python over two dicts (both keep the words of p <= 0.1 and frequency 3 or
// more and sort them). The run with its plots is also timed with every key
// word searched on its own (one search per word). Each side runs `rounds`
// times, alternating; the best of each is compared.
//
// Memory: the peak resident memory of the run with its plots (and of the
// key words alone), each in a process of its own, against that of a process
// that only reads the two lists (the lists' own memory), each above the
// resident memory before it started.
//
//   keywords_bench [types] [rounds] [zipf_words]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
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

// `words` running words whose ranks follow Zipf's law (probability 1/r over
// `ranks` ranks), twelve a line. Rank r of seed s is spelt from
// (r + s * 1,000,000) times an odd multiplier modulo 26^5, in five letters:
// texts of different seeds share no word.
std::string ZipfWordsText(long words, uint32_t ranks, uint32_t seed) {
  constexpr uint64_t kModulus = 11881376;  // 26^5
  std::vector<double> cumulative(ranks);
  double sum = 0;
  for (uint32_t r = 0; r < ranks; ++r) cumulative[r] = (sum += 1.0 / (r + 1));
  std::vector<std::string> spelling(ranks);
  for (uint32_t r = 0; r < ranks; ++r) {
    uint64_t v =
        (static_cast<uint64_t>(r) + static_cast<uint64_t>(seed) * 1000000) * 2654435761ull % kModulus;
    std::string w(5, 'a');
    for (int d = 4; d >= 0; --d, v /= 26) w[static_cast<size_t>(d)] = static_cast<char>('a' + v % 26);
    spelling[r] = std::move(w);
  }
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, sum);
  std::string text;
  text.reserve(static_cast<size_t>(words) * 6 + 64);
  for (long i = 0; i < words; ++i) {
    const size_t r = static_cast<size_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u(rng)) -
                                         cumulative.begin());
    text += spelling[std::min(r, spelling.size() - 1)];
    text += i % 12 == 11 ? '\n' : ' ';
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

// The C++ baseline: what the Python script does, with two hash maps.
std::unordered_map<std::string, int64_t> ReadCounts(const std::string& path) {
  std::unordered_map<std::string, int64_t> d;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    d[line.substr(0, tab)] = std::atoll(line.c_str() + tab + 1);
  }
  return d;
}

size_t LogLikelihoodBaseline(const std::string& study_tsv, const std::string& ref_tsv) {
  const auto study = ReadCounts(study_tsv), ref = ReadCounts(ref_tsv);
  double A = 0, B = 0;
  for (const auto& [w, n] : study) A += static_cast<double>(n);
  for (const auto& [w, n] : ref) B += static_cast<double>(n);
  const double N = A + B;
  std::vector<std::pair<double, std::string>> out;
  for (const auto& [w, n] : study) {
    const auto it = ref.find(w);
    const double a = static_cast<double>(n), b = it == ref.end() ? 0.0 : static_cast<double>(it->second);
    const double e1 = A * (a + b) / N, e2 = B * (a + b) / N;
    const double g2 = 2 * (a * std::log(a / e1) + (b > 0 ? b * std::log(b / e2) : 0.0));
    const double p = std::erfc(std::sqrt(g2 / 2));
    if (p <= 0.1 && a >= 3) out.emplace_back(g2, w);
  }
  std::sort(out.begin(), out.end(), std::greater<>());
  return out.size();
}

// Resident memory of this process now and at its peak, in KiB.
long StatusKilobytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  return -1;
}

void SetUpSettings(const std::string& prefix) {
  platform::SetSharedMemoryPrefix(prefix + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();
  SetConvertTextFileOptions(0);
}

// The child's part of the memory figures: reads the two lists ("lists"), or
// runs the key words alone ("keywords") or with their plots ("plots");
// prints the peak resident memory above the memory before, in KiB.
int PeakChild(const std::string& what, const std::string& study_lst, const std::string& ref_lst) {
  SetUpSettings("kwbench_peak_");
  auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();
  long peak = -1;
  const long before = StatusKilobytes("VmRSS:");
  if (what == "lists") {
    rt::set_current_tool_var(0);
    cv::T_WholeWordlistHolder a(nullptr, nullptr, tags, nullptr), b(nullptr, nullptr, tags, nullptr);
    const bool ok = a.ReadWholeFromFile(platform::FromUtf8(study_lst), 0).read_ok &&
                    b.ReadWholeFromFile(platform::FromUtf8(ref_lst), 0).read_ok;
    peak = ok ? StatusKilobytes("VmHWM:") : -1;
  } else {
    rt::set_current_tool_var(cv::kKeyWordsTool);
    SetFastMinimalProcessing(what == "plots" ? 0 : 1, cv::kKeyWordsTool);
    cv::T_WholeKeywordsHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    const cv::TCVComputeResultRec res = h.ComputeKWs(
        {platform::FromUtf8(study_lst)}, platform::FromUtf8(ref_lst), u"", 0, 0, cv::kKeyWordListType, false);
    const bool plotted = h.Plots() && h.Plots()->EntryCount() > 0;
    peak = res.OK && (what != "plots" || plotted) ? StatusKilobytes("VmHWM:") : -1;
  }
  std::printf("%ld\n", peak < 0 ? -1 : peak - before);
  platform::SharedMemory::Remove(keelbox::kBlockName);
  return peak < 0 ? 1 : 0;
}

long PeakOfChild(const std::string& what, const std::string& study_lst, const std::string& ref_lst) {
  const std::string cmd =
      "/proc/" + std::to_string(getpid()) + "/exe --peak " + what + " '" + study_lst + "' '" + ref_lst + "'";
  long kb = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
    pclose(p);
  }
  return kb;
}

// One workload: the texts made into lists, the runs timed against the
// baselines, the memory measured.
int RunWorkload(const char* name, const std::string& base, const std::string& study_text,
                const std::string& ref_text, int rounds, const std::shared_ptr<cv::TTextTagHandler>& tags) {
  const std::string study_txt = base + "_study.txt", ref_txt = base + "_ref.txt";
  if (!platform::WriteFileAtomically(study_txt, study_text) ||
      !platform::WriteFileAtomically(ref_txt, ref_text)) {
    std::fprintf(stderr, "cannot write the texts\n");
    return 1;
  }
  // The two word lists, saved, and their counts for the baselines.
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
  std::printf("[%s] word lists: %d and %d types (%.1f s to make and save)\n", name, study_rows, ref_rows,
              bench::Seconds(t0, std::chrono::steady_clock::now()));
  if (study_rows < 0 || ref_rows < 0) return 1;
  const std::string script = base + ".py";
  std::ofstream(script) << kPython;

  rt::set_current_tool_var(cv::kKeyWordsTool);
  double best_kw = 1e30, best_py = 1e30, best_cpp = 1e30, best_plots = 1e30, best_alone = 1e30;
  int32_t rows = 0;
  // minimal 1: the key words alone (no plots), as the baselines compute
  // them; minimal 0: the default run, which also plots the key words in the
  // text, the plain ones in one pass (at_once) or each in a search of its own.
  auto run = [&](uint8_t minimal, bool at_once) {
    SetFastMinimalProcessing(minimal, cv::kKeyWordsTool);
    cv::T_WholeKeywordsHolder h(nullptr, nullptr, tags, nullptr);
    h.IsAPIRun = true;
    h.PlotSearch.plain_words_at_once = at_once;
    t0 = std::chrono::steady_clock::now();
    const cv::TCVComputeResultRec res = h.ComputeKWs(
        {platform::FromUtf8(study_lst)}, platform::FromUtf8(ref_lst), u"", 0, 0, cv::kKeyWordListType, false);
    const double s = bench::Seconds(t0, std::chrono::steady_clock::now());
    rows = res.OK && h.KWList() ? h.KWList()->EntryCount() : -1;
    const int32_t plotted = h.Plots() ? h.Plots()->EntryCount() : 0;
    int64_t marks = 0;
    for (int32_t i = 0; h.Plots() && i < h.Plots()->EntryCount(); ++i)
      marks += h.Plots()->PlotData(i + 1).hits;
    std::printf("[%s] key words%s: %d rows, %d plotted (%d in one pass, %lld marks) in %.3f s\n", name,
                minimal   ? ""
                : at_once ? " with their plots"
                          : " with their plots, one search per word",
                rows, plotted, h.PlotWordsSearchedAtOnce(), static_cast<long long>(marks), s);
    return s;
  };
  for (int r = 0; r < rounds; ++r) {
    best_kw = std::min(best_kw, run(1, true));
    best_plots = std::min(best_plots, run(0, true));
    best_alone = std::min(best_alone, run(0, false));
    t0 = std::chrono::steady_clock::now();
    const size_t kept = LogLikelihoodBaseline(study_tsv, ref_tsv);
    double s = bench::Seconds(t0, std::chrono::steady_clock::now());
    best_cpp = std::min(best_cpp, s);
    std::printf("[%s] C++ log-likelihood over two hash maps: %zu words in %.3f s\n", name, kept, s);
    t0 = std::chrono::steady_clock::now();
    const int rc =
        std::system(("python3 '" + script + "' '" + study_tsv + "' '" + ref_tsv + "' >/dev/null").c_str());
    s = bench::Seconds(t0, std::chrono::steady_clock::now());
    if (rc != 0) std::printf("python3 failed (%d)\n", rc);
    best_py = std::min(best_py, s);
    std::printf("[%s] python log-likelihood over two dicts: %.3f s\n", name, s);
  }
  std::printf("[%s] key words %.3f s: ratio %.2f to C++, %.2f to python\n", name, best_kw, best_kw / best_cpp,
              best_kw / best_py);
  std::printf("[%s] with plots %.3f s: ratio %.2f to C++, %.2f to python\n", name, best_plots,
              best_plots / best_cpp, best_plots / best_py);
  std::printf("[%s] one search per word %.3f s: ratio %.2f to C++, %.2f to python\n", name, best_alone,
              best_alone / best_cpp, best_alone / best_py);
  std::printf("[%s] baselines: C++ %.3f s, python %.3f s\n", name, best_cpp, best_py);
  const long lists_kb = PeakOfChild("lists", study_lst, ref_lst);
  const long kw_kb = PeakOfChild("keywords", study_lst, ref_lst);
  const long plots_kb = PeakOfChild("plots", study_lst, ref_lst);
  std::printf(
      "[%s] peak memory: the two lists read %.1f MB, key words %.1f MB, with plots %.1f MB, ratio %.2f\n",
      name, lists_kb / 1024.0, kw_kb / 1024.0, plots_kb / 1024.0,
      lists_kb > 0 ? static_cast<double>(plots_kb) / lists_kb : 0.0);
  for (const std::string& f : {study_txt, ref_txt, study_lst, ref_lst, study_tsv, ref_tsv, script})
    std::remove(f.c_str());
  return rows > 0 && lists_kb > 0 && plots_kb > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--peak") == 0) return PeakChild(argv[2], argv[3], argv[4]);
  const long types = argc > 1 ? std::atol(argv[1]) : 650000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const long zipf_words = argc > 3 ? std::atol(argv[3]) : 700000;
  const std::string base = "/tmp/keywords_bench_" + std::to_string(getpid());
  SetUpSettings("kwbench_");
  auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
  tags->LoadCurrentTextMarkers();
  int rc = 0;
  if (types > 0)
    rc |= RunWorkload("types", base + "_types", TextOf(0, types, 17),
                      TextOf(static_cast<uint64_t>(types / 2), types, 91), rounds, tags);
  malloc_trim(0);
  if (zipf_words > 0)
    rc |= RunWorkload("zipf", base + "_zipf", ZipfWordsText(zipf_words, 400000, 1),
                      ZipfWordsText(zipf_words, 400000, 2), rounds, tags);
  platform::SharedMemory::Remove(keelbox::kBlockName);
  return rc;
}
