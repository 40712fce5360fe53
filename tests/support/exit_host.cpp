// A host that computes one kind of result through the engine's exports and
// returns from main with the result still held, leaving it to the library's
// shutdown: the common way a host ends.
//
//   exit_host KIND FOLDER [stay|close] [MODE]
//
// KIND is wordlist, concordance, keywords or index; FOLDER holds the texts
// a.txt and b.txt and an empty folder index/, and takes what the run saves. Built twice: linked against
// the engine library (loaded before main, its shutdown run by exit), and
// loading it with dlopen, where "close" unloads it with dlclose before main
// returns (writing first "engine code START-END" for each stretch of the
// library's code) and "stay" leaves it loaded until the process ends. MODE is
// how the host calls the engine:
//   plain     no yield method (the default);
//   unloaded  its yield method lives in a library (EXIT_YIELD_LIBRARY) that it
//             unloads after the run, before main returns;
//   thread    the run is made on a thread of the host, whose yield method, at
//             its first call, lets main return and itself returns 300 ms later
//             (writing "the yield method returned into the run");
//   stuck     the same, but the yield method never returns;
//   ended     the run is made on a thread of the host whose yield method, at
//             its first call, ends the thread (pthread_exit, as a script
//             runtime ends a thread that calls into it as it finalizes);
//             main waits for the thread's end, makes the run itself and
//             returns (writing "the host's thread was ended in the run");
//   ended_late  the same thread, but its yield method lets main return and
//             ends the thread 300 ms later, while the process ends;
//   again     main makes the run first, then makes it again as in thread
//             mode: what the run uses holds data when the process ends;
//   racing    the run is made on a thread as in thread mode, and one more
//             thread of the host calls exports without a pause from main's
//             return on, as the process ends;
//   entering  the run is made on a thread as in thread mode, and one more
//             thread of the host, 100 ms after main's return (while the
//             shutdown waits for the run), adds a text to process, writing
//             "an export entered during the shutdown answered N";
//   slipping  the run is made on a thread as in thread mode, and one more
//             thread of the host adds a text to process, held (through the
//             runtime's entry pause for tests) inside the export's scope,
//             between the export's count and its reading of the process's
//             end, until the shutdown has marked the end; it writes "an
//             export held at its entry as the process ended answered N";
//   stopped   the run is made on a thread as in thread mode, over texts made
//             300 times as long (seconds of work): the process's end asks
//             it to stop before the shutdown waits for it, so it returns at
//             once when its yield method returns into it, and the host writes
//             "the run ended at once after its yield method returned";
//   outlasting  the run is made on a thread whose yield method, at its first
//             call, lets main return and returns into the run only after the
//             shutdown's wait for it has given up (2.5 s after main
//             returned); the worker that closes descriptors late is held (as
//             in closing mode, the index made thrice before) until the run
//             has returned, so that the process outlives the run, which goes
//             on over what the shutdown left in place; the host writes "the
//             run returned after the shutdown gave up";
//   closing   (KIND index) the index and its clusters are made three
//             times, each replacing the one before, whose files go to the
//             worker that closes descriptors late; the worker is held
//             (through its hook for tests) at its first descriptor until
//             300 ms after main returned, the others waiting behind it, and
//             then writes "the worker's late close went on after main
//             returned". After an unload, a descriptor of a removed file of
//             FOLDER still open is written as "a descriptor handed to the
//             worker was left open".
// Answers 0 when every call succeeded (in the thread modes: when the run
// yielded), 3 when one failed, 2 for a wrong command line.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "include/cv_general_api.h"

namespace {

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Exports {
  void* handle = nullptr;
  bool missing = false;
  template <typename F>
  F* Get(const char* name) {
    auto* f = reinterpret_cast<F*>(dlsym(handle, name));
    if (!f) {
      std::fprintf(stderr, "no export %s\n", name);
      missing = true;
    }
    return f;
  }
};

// Set as a run's compute export is called (the exports before it may call
// the host's yield method too).
std::atomic<bool> g_computing{false};
bool Computing() {
  g_computing = true;
  return true;
}

bool Run(Exports& e, const std::string& kind, const std::string& folder, void* yield) {
#ifdef CV_EXIT_HOST_LINKED
  // A direct call: the program needs the library it was linked with.
  auto* settings = &::ReadSettingsAndSetupWindowMessaging;
#else
  auto* settings =
      e.Get<decltype(::ReadSettingsAndSetupWindowMessaging)>("ReadSettingsAndSetupWindowMessaging");
#endif
  auto* set_tool = e.Get<decltype(::SetCurrentTool)>("SetCurrentTool");
  auto* add_file = e.Get<decltype(::AddAFileToProcess)>("AddAFileToProcess");
  auto* free_files = e.Get<decltype(::FreeFilesToProcess)>("FreeFilesToProcess");
  auto* word_list = e.Get<decltype(::ComputeWordList)>("ComputeWordList");
  auto* save_word_list = e.Get<decltype(::SaveWordList)>("SaveWordList");
  auto* index = e.Get<decltype(::ComputeWordListIndex)>("ComputeWordListIndex");
  auto* clusters = e.Get<decltype(::ComputeWordListClusters)>("ComputeWordListClusters");
  auto* key_words = e.Get<decltype(::ComputeKeyWords)>("ComputeKeyWords");
  auto* setup_words = e.Get<decltype(::SetupSearchWords)>("SetupSearchWords");
  auto* add_word = e.Get<decltype(::AddASearchWord)>("AddASearchWord");
  auto* concordance = e.Get<decltype(::ComputeConcordance)>("ComputeConcordance");
  auto* conc_count = e.Get<decltype(::GetConcordanceCount)>("GetConcordanceCount");
  if (e.missing) return false;

  const std::u16string a = U16(folder + "/a.txt"), b = U16(folder + "/b.txt");
  settings(0, yield, 0);
  set_tool(0);
  // The texts of a run made before go.
  free_files();
  if (kind == "wordlist")
    return add_file(a.c_str()) && add_file(b.c_str()) && Computing() && word_list(0, 0, u"");
  if (kind == "index") {
    const std::u16string tokens = U16(folder + "/index/corpus.tokens"), lst = U16(folder + "/clusters.lst");
    if (!add_file(a.c_str()) || !add_file(b.c_str()) || !Computing() || !index(tokens.c_str())) return false;
    return clusters(3, tokens.c_str(), lst.c_str());
  }
  if (kind == "keywords") {
    const std::u16string study = U16(folder + "/a.lst"), reference = U16(folder + "/b.lst");
    for (const auto& [text, lst] : {std::pair{&a, &study}, std::pair{&b, &reference}})
      if (!free_files() || !add_file(text->c_str()) || !word_list(0, 0, u"") ||
          !save_word_list(lst->c_str(), 4, nullptr))
        return false;
    set_tool(2);
    return Computing() && key_words(0, 0, study.c_str(), reference.c_str()) != 0;
  }
  if (kind == "concordance") {
    set_tool(1);
    return free_files() && add_file(a.c_str()) && add_file(b.c_str()) && setup_words(0) &&
           add_word(u"the", 0) && Computing() && concordance(0) && conc_count() > 0;
  }
  std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
  return false;
}

// The thread modes: main waits for the run's first yield, then returns.
std::atomic<bool> g_yielded{false};
std::atomic<bool> g_stuck{false};
std::atomic<bool> g_end_thread{false};
std::atomic<bool> g_ended{false};
// Stopped mode: when the yield method returned into the run.
std::atomic<std::chrono::steady_clock::time_point> g_returned_into_run{};
// Stopped and outlasting modes: the run left going on has returned and the
// host has written what it saw.
std::atomic<bool> g_run_returned{false};
// The runtime's reading of the process's end (looked up in the library).
bool (*g_process_ending)() = nullptr;

void HostThreadYield(intptr_t) {
  if (g_yielded.exchange(true)) return;
  if (g_stuck.load())
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (g_end_thread.load()) {
    g_ended = true;
    std::fputs("the host's thread was ended in the run\n", stderr);
    pthread_exit(nullptr);
  }
  // Written only when the process still runs: an engine that frees its state
  // at exit without waiting for the run lets the process end before this.
  std::fputs("the yield method returned into the run\n", stderr);
  g_returned_into_run = std::chrono::steady_clock::now();
}

// Stopped mode: the thread mode's yield method, from the compute export on.
void ComputeYield(intptr_t) {
  if (g_computing.load()) HostThreadYield(0);
}

// Outlasting mode: the yield method returns into the compute export once the
// shutdown's wait for it has given up (it waits 2 s from the process's end).
void OutlastingYield(intptr_t) {
  if (!g_computing.load() || g_yielded.exchange(true)) return;
  for (int waited = 0; !g_process_ending() && waited < 20000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
}

// The seams for tests of the runtime library, looked up by their C++ names.
constexpr const char* kSetExportEntryPause = "_ZN2rt29SetExportEntryPauseForTestingEPFvvE";
constexpr const char* kProcessEnding = "_ZN2rt13ProcessEndingEv";
constexpr const char* kSetLateCloseHook = "_ZN8platform26SetLateCloseHookForTestingEPFviE";

// Slipping mode: the one export held at its entry, until the process's end
// is marked.
thread_local bool t_hold_at_entry = false;
std::atomic<bool> g_held_at_entry{false};

void HoldAtEntry() {
  if (!t_hold_at_entry) return;
  t_hold_at_entry = false;
  g_held_at_entry = true;
  for (int waited = 0; !g_process_ending() && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Closing mode: the worker held at its first descriptor until 300 ms after
// main returned (or unloads the library), the descriptors handed after it
// waiting behind it.
std::atomic<bool> g_worker_held{false};
std::atomic<bool> g_main_returned{false};

void HoldTheWorker(int fd) {
  if (g_worker_held.exchange(true)) return;
  for (int waited = 0; !g_main_returned.load() && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  if (::fcntl(fd, F_GETFD) != -1) std::fputs("the worker's late close went on after main returned\n", stderr);
}

// Stopped and outlasting modes: the worker held at its first descriptor
// until the run left going on has returned.
void HoldTheWorkerForTheRun(int) {
  if (g_worker_held.exchange(true)) return;
  for (int waited = 0; !g_run_returned.load() && waited < 20000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stopped mode: the text at `path` made `times` times as long.
bool Lengthened(const std::string& path, int times) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, got);
  std::fclose(in);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = true;
  for (int i = 0; i < times; ++i) ok = ok && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

#ifndef CV_EXIT_HOST_LINKED
// Descriptors of this process open on removed files under `folder`.
void WriteDescriptorsLeftOpen(const std::string& folder) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string t(target, static_cast<size_t>(n));
    if (t.rfind(folder, 0) == 0 && t.find(" (deleted)") != std::string::npos)
      std::fprintf(stderr, "a descriptor handed to the worker was left open: %s\n", t.c_str());
  }
  ::closedir(d);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string kind = argv[1], folder = argv[2], unload = argc > 3 ? argv[3] : "stay",
                    mode = argc > 4 ? argv[4] : "plain";
  if (mode != "plain" && mode != "unloaded" && mode != "thread" && mode != "stuck" && mode != "ended" &&
      mode != "ended_late" && mode != "racing" && mode != "again" && mode != "entering" &&
      mode != "slipping" && mode != "closing" && mode != "stopped" && mode != "outlasting")
    return 2;
  Exports e;
#ifdef CV_EXIT_HOST_LINKED
  // The library came with the program.
  e.handle = RTLD_DEFAULT;
  (void)unload;
#else
  e.handle = dlopen(CV_LIB_DIR "/libCV8_General_API_DLL.so", RTLD_NOW | RTLD_LOCAL);
  if (!e.handle) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 3;
  }
#endif
  bool ok = false;
  if (mode == "ended") {
    // The thread is ended at once, at the run's first yield.
    struct Job {
      Exports e;
      std::string kind, folder;
    } job{e, kind, folder};
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr,
            [](void* j) -> void* {
              auto* job = static_cast<Job*>(j);
              Run(job->e, job->kind, job->folder, reinterpret_cast<void*>(+[](intptr_t) {
                    g_ended = true;
                    std::fputs("the host's thread was ended in the run\n", stderr);
                    pthread_exit(nullptr);
                  }));
              std::fputs("the run went on after its thread was ended\n", stderr);
              return nullptr;
            },
            &job) != 0)
      return 3;
    pthread_join(thread, nullptr);
    // The engine is whole afterwards: the same run, on main's thread.
    ok = g_ended.load() && Run(e, kind, folder, nullptr);
  } else if (mode == "thread" || mode == "stuck" || mode == "ended_late" || mode == "racing" ||
             mode == "again" || mode == "entering" || mode == "slipping" || mode == "stopped" ||
             mode == "outlasting") {
    if (mode == "again" && !Run(e, kind, folder, nullptr)) return 3;
    if (mode == "stopped" || mode == "outlasting") {
      // The index made thrice, the worker held at the first descriptor of
      // the files replaced: the library's unload waits for it, and so for
      // the run.
      auto* set_hook = reinterpret_cast<void* (*)(void (*)(int))>(dlsym(e.handle, kSetLateCloseHook));
      g_process_ending = reinterpret_cast<bool (*)()>(dlsym(e.handle, kProcessEnding));
      if (!set_hook || !g_process_ending) {
        std::fprintf(stderr, "no late-close hook: %s\n", dlerror());
        return 3;
      }
      if (!Run(e, "index", folder, nullptr)) {
        std::fputs("the first index run failed\n", stderr);
        return 3;
      }
      set_hook(&HoldTheWorkerForTheRun);
      // The second run keeps the first's files as the backup, the third
      // replaces that backup: its files go to the worker.
      if (!Run(e, "index", folder, nullptr) || !Run(e, "index", folder, nullptr) || !g_worker_held.load()) {
        std::fputs("the worker was not held\n", stderr);
        return 3;
      }
      if (mode == "stopped" && (!Lengthened(folder + "/a.txt", 300) || !Lengthened(folder + "/b.txt", 300))) {
        std::fputs("the texts were not lengthened\n", stderr);
        return 3;
      }
      g_computing = false;
    }
    g_end_thread = mode == "ended_late";
    g_stuck = mode == "stuck";
    std::thread([e, kind, folder, mode]() mutable {
      const bool outlasting = mode == "outlasting";
      Run(e, kind, folder,
          reinterpret_cast<void*>(outlasting          ? &OutlastingYield
                                  : mode == "stopped" ? &ComputeYield
                                                      : &HostThreadYield));
      if (mode == "stopped") {
        const auto after = std::chrono::steady_clock::now() - g_returned_into_run.load();
        if (after < std::chrono::seconds(1))
          std::fputs("the run ended at once after its yield method returned\n", stderr);
        else
          std::fprintf(
              stderr, "the run ended %lld ms after its yield method returned\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(after).count()));
      }
      if (outlasting) std::fputs("the run returned after the shutdown gave up\n", stderr);
      g_run_returned = true;
    }).detach();
    for (int waited = 0; !g_yielded.load() && waited < 20000; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok = g_yielded.load();
    if (mode == "entering") {
      auto* add_file = e.Get<decltype(::AddAFileToProcess)>("AddAFileToProcess");
      if (!add_file) return 3;
      std::thread([add_file, folder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int32_t answer = add_file(U16(folder + "/a.txt").c_str());
        std::fprintf(stderr, "an export entered during the shutdown answered %d\n", answer);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }).detach();
    }
    if (mode == "slipping") {
      auto* add_file = e.Get<decltype(::AddAFileToProcess)>("AddAFileToProcess");
      auto* set_pause = reinterpret_cast<void* (*)(void (*)())>(dlsym(e.handle, kSetExportEntryPause));
      g_process_ending = reinterpret_cast<bool (*)()>(dlsym(e.handle, kProcessEnding));
      if (!add_file || !set_pause || !g_process_ending) {
        std::fprintf(stderr, "no entry pause: %s\n", dlerror());
        return 3;
      }
      set_pause(&HoldAtEntry);
      std::thread([add_file, folder] {
        t_hold_at_entry = true;
        const int32_t answer = add_file(U16(folder + "/a.txt").c_str());
        std::fprintf(stderr, "an export held at its entry as the process ended answered %d\n", answer);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      }).detach();
      for (int waited = 0; !g_held_at_entry.load() && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ok = ok && g_held_at_entry.load();
    }
    if (mode == "racing") {
      // Exports called without a pause until the process is gone: one of
      // the engine's state, one of none.
      auto* count = e.Get<decltype(::GetConcordanceCount)>("GetConcordanceCount");
      auto* tool = e.Get<decltype(::SetCurrentTool)>("SetCurrentTool");
      if (!count || !tool) return 3;
      std::thread([count, tool] {
        for (;;) {
          count();
          tool(0);
        }
      }).detach();
    }
  } else if (mode == "unloaded") {
    void* library = dlopen(EXIT_YIELD_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    void* yield = library ? dlsym(library, "ExitHostYield") : nullptr;
    auto* calls = library ? reinterpret_cast<int64_t (*)()>(dlsym(library, "ExitHostYieldCalls")) : nullptr;
    if (!yield || !calls) {
      std::fprintf(stderr, "no yield library: %s\n", dlerror());
      return 3;
    }
    ok = Run(e, kind, folder, yield);
    if (calls() == 0) {
      std::fprintf(stderr, "the run never called the yield method\n");
      ok = false;
    }
    dlclose(library);
    // Past the pacing of the host's calls: the next yield would reach it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  } else if (mode == "closing") {
    auto* set_hook = reinterpret_cast<void* (*)(void (*)(int))>(dlsym(e.handle, kSetLateCloseHook));
    if (!set_hook) {
      std::fprintf(stderr, "no late-close hook: %s\n", dlerror());
      return 3;
    }
    ok = Run(e, kind, folder, nullptr);
    set_hook(&HoldTheWorker);
    ok = ok && Run(e, kind, folder, nullptr) && Run(e, kind, folder, nullptr);
    // Run at exit before the libraries' unload hooks.
    std::atexit([] { g_main_returned = true; });
  } else {
    ok = Run(e, kind, folder, nullptr);
  }
  if (!ok) std::fprintf(stderr, "the %s run failed\n", kind.c_str());
#ifndef CV_EXIT_HOST_LINKED
  if (unload == "close") {
    // Where the library's code lies, for the leak report after it is gone:
    // its frames are no longer named then.
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
      char line[1024];
      while (std::fgets(line, sizeof line, maps))
        if (std::strstr(line, " r-xp ") && std::strstr(line, "/libCV8_General_API_DLL.so"))
          std::fprintf(stderr, "engine code %.*s\n", static_cast<int>(std::strcspn(line, " ")), line);
      std::fclose(maps);
    }
    g_main_returned = true;
    dlclose(e.handle);
    if (mode == "closing") WriteDescriptorsLeftOpen(folder);
  }
#endif
  return ok ? 0 : 3;
}
