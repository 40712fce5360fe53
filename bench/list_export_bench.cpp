// Export of a large word list as .xlsx (and, for comparison, as text): a
// word list of N rows with statistics behind its percentages, exported once
// in each format. Run it under `/usr/bin/time -v` for the peak memory.
//
//   list_export_bench [rows] [folder] [formats: xlsx, txt or both]
//
// The peak memory includes the list itself; "none" as the formats measures
// the list alone.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/cvm/list_export.h"
#include "engine/cvm/stats_unit.h"
#include "engine/wordlists/wordlist_base.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace {

// WordlistStats returns whatever stats points at, which stays null until main assigns it after the
// stats list is built.
class Holder : public rt::TCVBaseHolder, public cv::TWordlistHolderServices {
 public:
  cv::TCVStatsList* WordlistStats() override { return stats; }
  bool HasIndexHandler() const override { return false; }
  cv::TCVStatsList* stats = nullptr;
};

// Measures time on the steady clock, so changes to the wall clock during a run do not skew the
// figures.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for a non-numeric argument, so the loop then adds no rows.
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const char* tmp = getenv("TMPDIR");
  // Falls back to TMPDIR only when it is set and non-empty, else to /tmp.
  const std::string folder = argc > 2 ? argv[2] : std::string(tmp && *tmp ? tmp : "/tmp");
  const std::string formats = argc > 3 ? argv[3] : "both";
  // Any other formats string, such as "none", turns both exports off, so only the list is built
  // and measured.
  const bool do_xlsx = formats == "both" || formats == "xlsx", do_txt = formats == "both" || formats == "txt";
  // The process id in the prefix keeps the shared-memory names of separate runs apart.
  platform::SetSharedMemoryPrefix("exbench_" + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();

  Holder holder;
  cv::TCVStatsList stats(&holder);
  // The stats list needs the holder to exist first, and the holder gets its address only
  // afterwards.
  holder.stats = &stats;
  cv::TOne_text_stats_rec text;
  text.running_words = 0;
  cv::TCVWordList list(&holder);
  auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < rows; ++i) {
    cv::TWordlist_entry_rec d;
    char word[32];
    std::snprintf(word, sizeof word, "W%07d", i);
    d.word = platform::FromUtf8(word);
    // Frequencies cycle through 1..5000; with rows = 1000000, i = 0 gives 1 + 0 = 1 and i = 1
    // gives 1 + 4999 = 5000.
    d.freq = 1 + (rows - i) % 5000;
    d.n_files = 1 + i % 3;
    d.dispersion = static_cast<float>(i % 100) / 100.0f;
    // The summed frequencies become the running-word total that the percentages are taken from.
    text.running_words += d.freq;
    list.Add(cv::TWordlistEntry::Create(&list, d));
  }
  stats.Add(cv::TCVBaseStatsEntry::Create(text, &stats, false));
  stats.Add(cv::TCVBaseStatsEntry::Create(text, &stats, false));
  stats.Add(cv::TCVBaseStatsEntry::Create(text, &stats, false));
  // The overall total is three times the per-text total, matching the three identical text entries
  // added above.
  stats.Overall_stats.running_words = text.running_words * 3;
  std::printf("list of %d rows made in %.2f s\n", rows, Seconds(start));

  cv::TListExporter e(list, cv::TListExportChoices{});
  const std::string xlsx = folder + "/list_export_bench.xlsx";
  // Both flags start true, so a format that is skipped never turns the exit code into a failure.
  bool ok = true, ok_txt = true;
  if (do_xlsx) {
    start = std::chrono::steady_clock::now();
    ok = e.SaveListAsExcel(platform::FromUtf8(xlsx));
    const double xlsx_s = Seconds(start);
    std::printf(".xlsx: %s in %.2f s, %lld bytes\n", ok ? "saved" : "FAILED", xlsx_s,
                static_cast<long long>(platform::FileSize(xlsx)));
  }
  const std::string txt = folder + "/list_export_bench.txt";
  if (do_txt) {
    start = std::chrono::steady_clock::now();
    ok_txt = e.SaveListAsTXT(platform::FromUtf8(txt));
    std::printf("text:  %s in %.2f s, %lld bytes\n", ok_txt ? "saved" : "FAILED", Seconds(start),
                static_cast<long long>(platform::FileSize(txt)));
  }
  platform::DeleteFile(xlsx);
  platform::DeleteFile(txt);
  platform::SharedMemory::Remove(keelbox::kBlockName);
  // Returns 1 when any export that was attempted failed.
  return ok && ok_txt ? 0 : 1;
}
