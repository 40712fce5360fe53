// Chunk cuts over long words and long look-aheads, each case in a process
// of its own so that its peak memory is its own:
//   minified   16 MB of minified mark-up on one line: letters joined by
//              ignored tags into one word the whole text long, read in
//              2 MB chunks. Every chunk should read 2 MB, however long the
//              word: the processor time, the largest chunk read and the
//              peak memory show whether a chunk grew for it.
//   stop_tags  sentence stops each followed by 6 MB of tags before the next
//              letter, with a sentence-start marker (the stops are then
//              decided over the text as the passes before them leave it),
//              read in 2 MB chunks: the processor time of the look-aheads.
//   script     <script> blocks of 5 MB (an excluded pair, its body full of
//              words and tags) between lines of words, read in 2 MB chunks:
//              the chunks end inside the pair and keep their size.
//   markers    two text markers ("xy", "yx") each overlapping the other,
//              chained over 5 MB runs of "xy" between lines of words: no
//              place inside a chain keeps every marker whole.
//   sections   an HTML text in GBK whose section of the selection within
//              texts (from "<body>" to "[mark" followed by "]") runs over
//              words and, every 2 MB, a damaged double-byte pair before an
//              "&" that opens a run of 300,000 letters: the look-ahead for
//              the section's end reads past every chunk. Its host calls and
//              the longest time between two are printed too.
// Each prints its processor time, the largest chunk read and the peak
// resident memory of the process.
//
//   chunk_cut_bench minified|stop_tags|script|markers|sections
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/texts/buffer_processor.h"
#include "platform/files.h"
#include "platform/shared_memory.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/defaults.h"
#include "settings_store/keelbox8.h"

namespace {

class CountingProcessor : public cv::TBufferProcessor {
 public:
  using cv::TBufferProcessor::TBufferProcessor;
  bool ProcessAChunkOfFile(int, int, int) override {
    characters += ValidBufferCharacters;
    ++chunks;
    return true;
  }
  int64_t characters = 0, chunks = 0;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The text of a case, about `bytes` long.
std::string TextOf(const std::string& what, size_t bytes) {
  std::string text;
  text.reserve(bytes + 64);
  if (what == "minified") {
    const char* units[] = {"<p>",   "alpha", "</p>", "<b>", "beta", "</b>", "<a href=\"x.html\">",
                           "gamma", "</a>"};
    for (size_t i = 0; text.size() < bytes; ++i) text += units[(i * 7 + i / 9) % std::size(units)];
  } else if (what == "script" || what == "markers") {
    while (text.size() < bytes) {
      for (int i = 0; i < 2000; ++i) text += "Alpha beta gamma. ";
      if (what == "script") text += "<script>";
      const size_t until = text.size() + 5 * 1000 * 1000;
      while (text.size() < until) text += what == "script" ? "var a = \"<b>\" + b; " : "xy";
      if (what == "script") text += "</script>";
    }
  } else if (what == "sections") {
    text = "<html>\n<body> alpha \xD6\xD0\xCE\xC4 ";
    while (text.size() < bytes) {
      const size_t until = text.size() + 2 * 1000 * 1000;
      while (text.size() < until) text += "word ";
      text += "x\xFEq&" + std::string(300000, 'q') + " ";
    }
    text += "[mark x] end more words";
  } else {
    while (text.size() < bytes) {
      text += "Alpha beta. ";
      const size_t tags_until = text.size() + 6 * 1000 * 1000;
      while (text.size() < tags_until) text += "<b>";
      text += "gamma delta. ";
    }
  }
  return text;
}

// The host's yield method: its calls and the longest time between two.
struct Host {
  static void Yield(intptr_t data) {
    Host& h = *reinterpret_cast<Host*>(data);
    const auto now = std::chrono::steady_clock::now();
    if (h.calls++ > 0) h.longest = std::max(h.longest, now - h.last);
    h.last = now;
  }
  int64_t calls = 0;
  std::chrono::steady_clock::time_point last{};
  std::chrono::steady_clock::duration longest{};
};

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "minified";
  if (what != "minified" && what != "stop_tags" && what != "script" && what != "markers" &&
      what != "sections") {
    std::fprintf(stderr, "usage: chunk_cut_bench minified|stop_tags|script|markers|sections\n");
    return 2;
  }
  platform::SetSharedMemoryPrefix("chunkcutbench_" + std::to_string(getpid()) + "_");
  SetupKeelboxSharing();
  SetAllDefaults();
  const std::string path = "/tmp/chunk_cut_bench_" + std::to_string(getpid()) + ".txt";
  if (!platform::WriteFileAtomically(path, TextOf(what, 16 * 1000 * 1000))) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  cv::TPlainBufferHolder holder;
  cv::TTextTagHandler tags(holder.GetLCID(), 1252);
  tags.LoadCurrentTextMarkers();
  if (what == "stop_tags") tags.PrepareMarker(14, u"[Start]", false);
  if (what == "script") {
    SetTagsExcludeWanted(1);
    cv::TStoredTagRec exclude;
    exclude.tag = u"<script>*</script>";
    tags.ExcludeTagList().items = {exclude};
    tags.PrepareTags(1);
  }
  if (what == "markers") {
    tags.PrepareMarker(16, u"xy", false);
    tags.PrepareMarker(17, u"yx", false);
  }
  if (what == "sections") {
    holder.text_settings.lang.code_page = 936;
    tags.ftext_select_within_contextsW[0] = cv::TTextTagHandler::PlainContext(u"<body>");
    cv::Ttext_select_W end = cv::TTextTagHandler::PlainContext(u"[mark");
    end.second[0] = u']';
    tags.ftext_select_within_contextsW[1] = end;
    tags.HandlingOnlyPartsOfText = true;
  }
  Host host;
  rt::SetYieldProcess(&Host::Yield, reinterpret_cast<intptr_t>(&host));
  CountingProcessor p(&holder, true, false, false, 2, nullptr, platform::FromUtf8(path), 0, 0, 0, &tags,
                      nullptr, nullptr);
  const double c0 = ThreadCpuSeconds();
  const bool ok = p.SetupTheBuffer() == 1 && p.ReadAndProcess(1) == 1;
  const double cpu = ThreadCpuSeconds() - c0;
  rt::SetYieldProcess(nullptr, 0);
  platform::DeleteFile(path);
  platform::SharedMemory::Remove(keelbox::kBlockName);
  if (!ok) {
    std::fprintf(stderr, "reading failed\n");
    return 1;
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf(
      "%s: 16 MB in %lld chunks, %.3f s processor time, largest chunk read %.2f MiB, peak memory %.0f MiB\n",
      what.c_str(), static_cast<long long>(p.chunks), cpu,
      static_cast<double>(p.LargestChunkRead()) / 1048576.0, static_cast<double>(u.ru_maxrss) / 1024.0);
  std::printf("%s: %lld host calls, at most %.0f ms apart\n", what.c_str(),
              static_cast<long long>(host.calls),
              std::chrono::duration<double, std::milli>(host.longest).count());
  return 0;
}
