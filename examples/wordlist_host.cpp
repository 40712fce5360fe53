// A word list of a corpus, made the way a host program of the engine makes
// one: it loads the engine library with dlopen and calls its exports in
// order (settings, tool, chosen texts, compute, rows, save).
//
//   wordlist_host CORPUS_FOLDER [OUTPUT_FOLDER] [--top N] [--mask MASKS] [--library PATH]
//
// Every text matching MASKS ("*.txt" unless given; several separated by ';')
// in CORPUS_FOLDER and its subfolders is counted into one word list. The N
// most frequent words (20 unless given) are printed with their frequency and
// the number of texts they occur in; the list is saved in OUTPUT_FOLDER
// ("wordlist_output" in the current folder unless given) as tab-separated
// text, XML, a spreadsheet and the suite's own word-list file, and the names
// of the files written are printed. Then the corpus is indexed (OUTPUT_FOLDER/
// corpus.tokens and its companion files) and the N most frequent clusters of
// three words found in the index are printed; the cluster list is saved as
// OUTPUT_FOLDER/clusters3.lst. Then the key words of the first half of the
// texts against the second half: a word list of each half is saved
// (OUTPUT_FOLDER/first_half.lst, second_half.lst), the key words of the one
// against the other are computed from the two files, the N most key are
// printed and the key-word list is saved as OUTPUT_FOLDER/keywords.txt.
// Last, a concordance of the most frequent word: the number of lines, the
// first N lines (from its text export), and the concordance saved as
// OUTPUT_FOLDER/concordance.cnc.
//
// The engine library is looked for beside this program, then in ../lib from
// it; --library names it outright.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cv_general_api.h"
#include "cv_host_records.h"
#include "display_width.h"

namespace {

// The exports this host calls, typed from the engine's header. The library
// stays loaded until the program ends, when its shutdown runs.
struct Engine {
  void* handle = nullptr;
  decltype(&::ReadSettingsAndSetupWindowMessaging) ReadSettingsAndSetupWindowMessaging = nullptr;
  decltype(&::SetCurrentTool) SetCurrentTool = nullptr;
  decltype(&::AddAllFiles) AddAllFiles = nullptr;
  decltype(&::GetFilesToProcessCount) GetFilesToProcessCount = nullptr;
  decltype(&::ComputeWordList) ComputeWordList = nullptr;
  decltype(&::GetWordlistCount) GetWordlistCount = nullptr;
  decltype(&::GetWordListDetails) GetWordListDetails = nullptr;
  decltype(&::SaveWordList) SaveWordList = nullptr;
  decltype(&::GetSavedWordlistFilename) GetSavedWordlistFilename = nullptr;
  decltype(&::FreeupEverything) FreeupEverything = nullptr;
  decltype(&::ComputeWordListIndex) ComputeWordListIndex = nullptr;
  decltype(&::ComputeWordListClusters) ComputeWordListClusters = nullptr;
  decltype(&::GetAFileToProcess) GetAFileToProcess = nullptr;
  decltype(&::AddAFileToProcess) AddAFileToProcess = nullptr;
  decltype(&::FreeFilesToProcess) FreeFilesToProcess = nullptr;
  decltype(&::ComputeKeyWords) ComputeKeyWords = nullptr;
  decltype(&::GetKeyWordlistCount) GetKeyWordlistCount = nullptr;
  decltype(&::GetKeyWordDetails) GetKeyWordDetails = nullptr;
  decltype(&::SaveKeyWordList) SaveKeyWordList = nullptr;
  decltype(&::GetSavedKeyWordlistFilename) GetSavedKeyWordlistFilename = nullptr;
  decltype(&::SetupSearchWords) SetupSearchWords = nullptr;
  decltype(&::AddASearchWord) AddASearchWord = nullptr;
  decltype(&::ComputeConcordance) ComputeConcordance = nullptr;
  decltype(&::GetConcordanceCount) GetConcordanceCount = nullptr;
  decltype(&::SaveConcordance) SaveConcordance = nullptr;
  decltype(&::GetSavedConcordanceFilename) GetSavedConcordanceFilename = nullptr;

  template <typename F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    if (!f) std::fprintf(stderr, "the engine library has no export %s\n", name);
    return f != nullptr;
  }
  bool Load(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    return Bind(ReadSettingsAndSetupWindowMessaging, "ReadSettingsAndSetupWindowMessaging") &&
           Bind(SetCurrentTool, "SetCurrentTool") && Bind(AddAllFiles, "AddAllFiles") &&
           Bind(GetFilesToProcessCount, "GetFilesToProcessCount") &&
           Bind(ComputeWordList, "ComputeWordList") && Bind(GetWordlistCount, "GetWordlistCount") &&
           Bind(GetWordListDetails, "GetWordListDetails") && Bind(SaveWordList, "SaveWordList") &&
           Bind(GetSavedWordlistFilename, "GetSavedWordlistFilename") &&
           Bind(FreeupEverything, "FreeupEverything") && Bind(ComputeWordListIndex, "ComputeWordListIndex") &&
           Bind(ComputeWordListClusters, "ComputeWordListClusters") &&
           Bind(GetAFileToProcess, "GetAFileToProcess") && Bind(AddAFileToProcess, "AddAFileToProcess") &&
           Bind(FreeFilesToProcess, "FreeFilesToProcess") && Bind(ComputeKeyWords, "ComputeKeyWords") &&
           Bind(GetKeyWordlistCount, "GetKeyWordlistCount") && Bind(GetKeyWordDetails, "GetKeyWordDetails") &&
           Bind(SaveKeyWordList, "SaveKeyWordList") &&
           Bind(GetSavedKeyWordlistFilename, "GetSavedKeyWordlistFilename") &&
           Bind(SetupSearchWords, "SetupSearchWords") && Bind(AddASearchWord, "AddASearchWord") &&
           Bind(ComputeConcordance, "ComputeConcordance") &&
           Bind(GetConcordanceCount, "GetConcordanceCount") && Bind(SaveConcordance, "SaveConcordance") &&
           Bind(GetSavedConcordanceFilename, "GetSavedConcordanceFilename");
  }
};

// The row records the engine fills (include/cv_host_records.h).
using WordListRow = cv::WordListDetailsRec;
using KeyWordRow = cv::KeyWordDetailsRec;

// UTF-8 <-> UTF-16 for the texts passed to and from the engine.
std::u16string ToUtf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) cp = c & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < s.size(); --extra, ++i) cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string ToUtf8(const char16_t* p);

// The lines of a UTF-16 text file with a byte-order mark.
std::vector<std::string> Utf16FileLines(const std::string& name) {
  std::vector<std::string> lines;
  FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) return lines;
  std::u16string text, line;
  for (int lo, hi; (lo = std::fgetc(f)) != EOF && (hi = std::fgetc(f)) != EOF;)
    text += static_cast<char16_t>(lo | hi << 8);
  std::fclose(f);
  if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
  for (char16_t c : text + u"\n") {
    if (c == u'\n') {
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(ToUtf8(line.c_str()));
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

std::string ToUtf8(const char16_t* p) {
  std::string out;
  for (; p && *p; ++p) {
    uint32_t cp = *p;
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

std::string ProgramFolder() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/'));
}

// The key words of the first half of the chosen texts (in the engine's
// order) against the second half, both halves through the exports: a word
// list of each half saved as the suite's word-list file, then the key words
// computed from the two files. Prints the `top` most key words and saves the
// key-word list as text. The chosen texts of the word-list tool are left
// holding the second half. Returns the number of failures.
int KeyWordsOfOneHalfAgainstTheOther(Engine& engine, const std::string& output, int top) {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < engine.GetFilesToProcessCount(); ++i)
    texts.emplace_back(engine.GetAFileToProcess(i));
  if (texts.size() < 2) {
    std::fprintf(stderr, "key words need at least two texts\n");
    return 1;
  }
  const size_t half = texts.size() / 2;
  std::u16string saved[2];
  const char* names[2] = {"first_half", "second_half"};
  for (int h = 0; h < 2; ++h) {
    engine.SetCurrentTool(0);
    engine.FreeFilesToProcess();
    for (size_t i = h == 0 ? 0 : half; i < (h == 0 ? half : texts.size()); ++i)
      engine.AddAFileToProcess(texts[i].c_str());
    const std::u16string name = ToUtf16(output + "/" + names[h] + ".lst");
    if (!engine.ComputeWordList(0, 0, u"") || !engine.SaveWordList(name.c_str(), 4, nullptr)) {
      std::fprintf(stderr, "the word list of the %s of the texts could not be made and saved\n", names[h]);
      return 1;
    }
    saved[h] = engine.GetSavedWordlistFilename();
  }
  std::printf("\nkey words of %s (%zu texts) against %s (%zu texts)\n", ToUtf8(saved[0].c_str()).c_str(),
              half, ToUtf8(saved[1].c_str()).c_str(), texts.size() - half);
  engine.SetCurrentTool(2);
  if (engine.ComputeKeyWords(0, 0, saved[0].c_str(), saved[1].c_str()) == 0) {
    std::fprintf(stderr, "the key words could not be computed\n");
    return 1;
  }
  const int32_t rows = engine.GetKeyWordlistCount();
  std::printf("%d key words\n\n", rows);
  std::printf("%6s  %-24s %10s %10s %12s\n", "N", "Key word", "Freq.", "Ref. freq.", "Keyness");
  KeyWordRow row;
  for (int32_t i = 0; i < rows && i < top; ++i) {
    engine.GetKeyWordDetails(&row, i);
    std::printf("%6d  %s %10d %10d %12.2f\n", i + 1, host::PadRight(ToUtf8(row.word), 24).c_str(), row.value0,
                row.value4, row.value8);
  }
  const std::u16string list = ToUtf16(output + "/keywords.txt");
  if (!engine.SaveKeyWordList(list.c_str(), 0, nullptr)) {
    std::fprintf(stderr, "the key words could not be saved\n");
    return 1;
  }
  std::printf("key words saved in %s\n", ToUtf8(engine.GetSavedKeyWordlistFilename()).c_str());
  return 0;
}

int Usage() {
  std::fprintf(
      stderr,
      "usage: wordlist_host CORPUS_FOLDER [OUTPUT_FOLDER] [--top N] [--mask MASKS] [--library PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::string mask = "*.txt", library;
  int top = 20;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--top" || a == "--mask" || a == "--library") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--top")
        top = std::atoi(v.c_str());
      else if (a == "--mask")
        mask = v;
      else
        library = v;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) return Usage();
  const std::string corpus = Absolute(positional[0]);
  const std::string output = Absolute(positional.size() > 1 ? positional[1] : "wordlist_output");

  Engine engine;
  std::vector<std::string> candidates;
  if (!library.empty())
    candidates.push_back(library);
  else
    candidates = {ProgramFolder() + "/libCV8_General_API_DLL.so",
                  ProgramFolder() + "/../lib/libCV8_General_API_DLL.so"};
  bool loaded = false;
  for (const std::string& c : candidates)
    if ((loaded = engine.Load(c))) break;
  if (!loaded) {
    std::fprintf(stderr, "cannot load the engine library: %s\n", dlerror());
    return 1;
  }

  // 1. Settings (no shell window, no yield method) and the word-list tool.
  engine.ReadSettingsAndSetupWindowMessaging(0, nullptr, 0);
  engine.SetCurrentTool(0);
  // 2. The chosen texts: every text of the corpus folder, subfolders too.
  engine.AddAllFiles(ToUtf16(corpus + "/" + mask).c_str(), u"", 1);
  const int32_t texts = engine.GetFilesToProcessCount();
  if (texts == 0) {
    std::fprintf(stderr, "no texts matching %s in %s\n", mask.c_str(), corpus.c_str());
    return 1;
  }
  std::printf("%d texts in %s\n", texts, corpus.c_str());
  // 3. One word list over all of them.
  if (!engine.ComputeWordList(0, 0, u"")) {
    std::fprintf(stderr, "the word list could not be made\n");
    return 1;
  }
  // 4. The rows, most frequent first.
  const int32_t rows = engine.GetWordlistCount();
  int64_t tokens = 0;
  WordListRow row;
  for (int32_t i = 0; i < rows; ++i) {
    engine.GetWordListDetails(&row, i, 0);
    tokens += row.freq;
  }
  std::printf("%d different words, %lld running words\n\n", rows, static_cast<long long>(tokens));
  std::printf("%6s  %-24s %10s %6s\n", "N", "Word", "Freq.", "Texts");
  for (int32_t i = 0; i < rows && i < top; ++i) {
    engine.GetWordListDetails(&row, i, 1);
    std::printf("%6d  %s %10d %6d\n", i + 1, host::PadRight(ToUtf8(row.word), 24).c_str(), row.freq,
                row.n_texts);
  }
  engine.GetWordListDetails(&row, 0, 1);
  const std::u16string top_word = row.word;
  // 5. Saved as text, XML, a spreadsheet and the suite's word-list file.
  std::printf("\n");
  const std::u16string base = ToUtf16(output + "/wordlist");
  int failures = 0;
  for (int32_t format : {0, 1, 2, 4}) {
    if (engine.SaveWordList(base.c_str(), format, nullptr)) {
      std::printf("wrote %s\n", ToUtf8(engine.GetSavedWordlistFilename()).c_str());
    } else {
      std::fprintf(stderr, "could not save the word list in format %d under %s\n", format, output.c_str());
      ++failures;
    }
  }
  // 6. An index of the same texts, and the clusters of three words in it,
  // most frequent first (rows are read until the first empty one).
  const std::u16string index = ToUtf16(output + "/corpus.tokens");
  const std::u16string clusters = ToUtf16(output + "/clusters3.lst");
  if (!engine.ComputeWordListIndex(index.c_str()) ||
      !engine.ComputeWordListClusters(3, index.c_str(), clusters.c_str())) {
    std::fprintf(stderr, "the clusters could not be made\n");
    ++failures;
  } else {
    std::printf("\n%6s  %-40s %10s %6s\n", "N", "Cluster", "Freq.", "Texts");
    for (int32_t i = 0; i < top; ++i) {
      engine.GetWordListDetails(&row, i, 1);
      if (row.freq == 0) break;
      std::printf("%6d  %s %10d %6d\n", i + 1, host::PadRight(ToUtf8(row.word), 40).c_str(), row.freq,
                  row.n_texts);
    }
    std::printf("clusters saved in %s\n", ToUtf8(engine.GetSavedWordlistFilename()).c_str());
  }
  // 7. Key words of one half of the texts against the other.
  failures += KeyWordsOfOneHalfAgainstTheOther(engine, output, top);
  // 8. A concordance of the most frequent word over the same texts, chosen
  // for the concordance tool: its first lines, read from its text export.
  engine.SetCurrentTool(1);
  engine.AddAllFiles(ToUtf16(corpus + "/" + mask).c_str(), u"", 1);
  engine.SetupSearchWords(0);
  const std::u16string conc = ToUtf16(output + "/concordance");
  if (top_word.empty() || !engine.AddASearchWord(top_word.c_str(), 0) || !engine.ComputeConcordance(0) ||
      !engine.SaveConcordance(conc.c_str(), 0, nullptr)) {
    std::fprintf(stderr, "the concordance could not be made\n");
    ++failures;
  } else {
    std::printf("\nconcordance of %s: %d lines\n", ToUtf8(top_word.c_str()).c_str(),
                engine.GetConcordanceCount());
    const std::vector<std::string> lines = Utf16FileLines(ToUtf8(engine.GetSavedConcordanceFilename()));
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) <= top; ++i)
      std::printf("%s\n", lines[i].c_str());
    if (engine.SaveConcordance(conc.c_str(), 4, nullptr))
      std::printf("concordance saved in %s\n", ToUtf8(engine.GetSavedConcordanceFilename()).c_str());
    else
      ++failures;
  }
  engine.FreeupEverything();
  return failures ? 1 : 0;
}
