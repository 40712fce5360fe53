// Word lists of shards joined into the list of the whole corpus, and the
// saving of large word lists.
//
// A Zipf corpus (bench::ZipfText, fixed seed) of `mb` MiB is cut into
// `shards` texts. In child processes (each with its own peak memory):
//   - count: one run over all texts (the baseline: its time and memory);
//   - shards: one run per text, each list saved as a ".lst" (save times);
//   - join: the shards' lists read and joined one after another (chained),
//     without a save, then compared row by row with the whole run's list;
//   - distinct: a run over a million distinct words and the save of its list.
// And in this process: two statistics lists of 10,000 texts each merged.
//
//   wordlist_merge_bench [mb=100] [shards=24] [distinct=1000000]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_text.h"
#include "engine/cvm/stats_unit.h"
#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_block.h"

namespace {

using Clock = std::chrono::steady_clock;

void OwnSettingsBlock() {
  platform::SetSharedMemoryPrefix("wlmerge_" + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();
}

std::unique_ptr<cv::T_WholeWordlistHolder> NewHolder(const std::shared_ptr<cv::TTextTagHandler>& tags) {
  auto h = std::make_unique<cv::T_WholeWordlistHolder>(nullptr, nullptr, tags, nullptr);
  h->IsAPIRun = true;
  return h;
}

bool Run(cv::T_WholeWordlistHolder& h, const std::vector<std::string>& paths) {
  cv::TCVFileDetails files(false, 0);
  for (const std::string& p : paths) files.ToolAddAFile(platform::FromUtf8(p));
  int32_t converted = 0;
  return h.MakeWordlist(files, cv::bmNone, cv::kWordListType, converted).ok();
}

// Runs `body` in a child process; its output lines are printed there.
void InChild(const std::function<int()>& body) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    OwnSettingsBlock();
    const int rc = body();
    std::fflush(stdout);
    platform::SharedMemory::Remove(keelbox::kBlockName);
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
}

// The rows of a list as one text, to compare two lists.
std::string RowsText(const cv::TCVWordList& l) {
  std::string out;
  for (int32_t i = 0; i < l.EntryCount(); ++i) {
    const cv::TWordlist_entry_rec& d = l.Row(i)->data;
    out += platform::ToUtf8(d.word) + " " + std::to_string(d.freq) + " " + std::to_string(d.n_files) + "\n";
  }
  return out;
}

void StatsMerge(int32_t texts) {
  auto fill = [texts](cv::TCVStatsList& l, const char* folder) {
    for (int32_t i = 0; i < texts; ++i) {
      cv::TOne_text_stats_rec r;
      r.file_name = platform::FromUtf8(std::string(folder) + "/text" + std::to_string(i) + ".txt");
      r.running_words = 100;
      r.text_number = i;
      l.Add(cv::TCVBaseStatsEntry::Create(r, &l, false));
    }
  };
  cv::TCVStatsList a(nullptr), b(nullptr);
  fill(a, "/corpus/a");
  fill(b, "/corpus/b");
  const auto t0 = Clock::now();
  a.MergeWith(&b, 0, 1000, 1000);
  std::printf("statistics merge, %d + %d texts: %.3f s (%d rows)\n", texts, texts,
              bench::Seconds(t0, Clock::now()), a.EntryCount());
}

}  // namespace

int main(int argc, char** argv) {
  const long mb = argc > 1 ? std::atol(argv[1]) : 100;
  const int shards = argc > 2 ? std::atoi(argv[2]) : 24;
  const long distinct = argc > 3 ? std::atol(argv[3]) : 1000000;
  const std::string dir = "/tmp/wordlist_merge_bench_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  {
    const std::string text = bench::ZipfText(mb);
    const size_t per = text.size() / static_cast<size_t>(shards) + 1;
    size_t from = 0;
    for (int s = 0; s < shards && from < text.size(); ++s) {
      size_t to = std::min(text.size(), from + per);
      while (to < text.size() && text[to] != '\n') ++to;
      paths.push_back(dir + "/shard" + std::to_string(100 + s).substr(1) + ".txt");
      FILE* f = std::fopen(paths.back().c_str(), "wb");
      std::fwrite(text.data() + from, 1, to - from, f);
      std::fclose(f);
      from = to + 1;
    }
  }
  std::printf("Zipf corpus: %ld MiB in %zu texts\n", mb, paths.size());

  InChild([&] {
    auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
    tags->LoadCurrentTextMarkers();
    auto h = NewHolder(tags);
    const auto t0 = Clock::now();
    Run(*h, paths);
    const double count = bench::Seconds(t0, Clock::now());
    const auto t1 = Clock::now();
    const bool saved = h->SaveToFile(platform::FromUtf8(dir + "/all.lst"), 0, 0, 0).ok();
    std::printf("whole run: count %.3f s, %d types, peak %ld MB; save of its .lst %.3f s (%s)\n", count,
                h->MainWordlist()->EntryCount(), bench::PeakKilobytes() / 1024,
                bench::Seconds(t1, Clock::now()), saved ? "ok" : "FAILED");
    return 0;
  });
  InChild([&] {
    auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
    tags->LoadCurrentTextMarkers();
    double count = 0, save = 0;
    for (size_t s = 0; s < paths.size(); ++s) {
      auto h = NewHolder(tags);
      const auto t0 = Clock::now();
      Run(*h, {paths[s]});
      const auto t1 = Clock::now();
      if (!h->SaveToFile(platform::FromUtf8(paths[s] + ".lst"), 0, 0, 0).ok())
        std::printf("save of %s FAILED\n", paths[s].c_str());
      count += bench::Seconds(t0, t1);
      save += bench::Seconds(t1, Clock::now());
    }
    std::printf("shards: counts %.3f s, saves of their .lst %.3f s in all\n", count, save);
    return 0;
  });
  InChild([&] {
    auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
    tags->LoadCurrentTextMarkers();
    const auto t0 = Clock::now();
    double reading = 0;
    auto joined = NewHolder(tags);
    bool ok = true;
    for (size_t s = 0; s < paths.size(); ++s) {
      auto h = s == 0 ? nullptr : NewHolder(tags);
      // The lists read for the chain are made of the rows its merges let go of.
      if (h) h->DrawRowsFrom(*joined);
      cv::T_WholeWordlistHolder& into = s == 0 ? *joined : *h;
      const auto r0 = Clock::now();
      ok = ok && into.ReadWholeFromFile(platform::FromUtf8(paths[s] + ".lst"), 0).read_ok;
      reading += bench::Seconds(r0, Clock::now());
      if (s > 0) ok = ok && joined->MergeWith(h.get(), platform::FromUtf8(paths[s]));
    }
    const double join = bench::Seconds(t0, Clock::now());
    const long peak = bench::PeakKilobytes() / 1024;
    auto all = NewHolder(tags);
    const bool read_all = all->ReadWholeFromFile(platform::FromUtf8(dir + "/all.lst"), 0).read_ok;
    const bool same = read_all && RowsText(*all->MainWordlist()) == RowsText(*joined->MainWordlist()) &&
                      all->WordlistStats()->EntryCount() == joined->WordlistStats()->EntryCount();
    std::printf("join of %zu shards, chained: %.3f s (reading %.3f s), %d types, peak %ld MB; %s\n",
                paths.size(), join, reading, joined->MainWordlist()->EntryCount(), peak,
                !ok    ? "a read or merge FAILED"
                : same ? "equal to the whole run"
                       : "DIFFERS from the whole run");
    return 0;
  });
  if (distinct > 0) {
    const std::string path = dir + "/distinct.txt";
    {
      const std::string text = bench::DistinctWords(distinct);
      FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    InChild([&] {
      auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
      tags->LoadCurrentTextMarkers();
      auto h = NewHolder(tags);
      const auto t0 = Clock::now();
      Run(*h, {path});
      const auto t1 = Clock::now();
      const bool saved = h->SaveToFile(platform::FromUtf8(path + ".lst"), 0, 0, 0).ok();
      const double count = bench::Seconds(t0, t1), save = bench::Seconds(t1, Clock::now());
      std::printf("%ld distinct words: count %.3f s, save of the .lst %.3f s (%.2f x the count, %s)\n",
                  distinct, count, save, save / count, saved ? "ok" : "FAILED");
      return 0;
    });
  }
  InChild([] {
    StatsMerge(10000);
    return 0;
  });
  std::filesystem::remove_all(dir);
  return 0;
}
