// Word-list files of real texts for the key-word tests, and an independent
// reference of which words are key and with what figures.
//
// Texts: books of the King James Bible (Debian package bible-kjv), verse
// references cut. Study lists: Ruth alone, and Ruth, Jonah and Obadiah as
// three texts; reference list: Genesis.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/texts/chosen_files.h"
#include "engine/texts/text_tag_handler.h"
#include "engine/wordlists/wordlist_holder.h"
#include "platform/code_pages.h"
#include "platform/utf.h"
#include "runtime/process_state.h"
#include "settings_store/keelbox8.h"
#include "tests/support/bible_text.h"
#include "tests/support/settings_block.h"
#include "tests/support/test_env.h"

namespace kw_test {

// A book's text, verse numbers cut; empty when the package is missing.
inline std::string Book(const char* range) { return cv_test::BibleVerses(range); }

// What a word-list file holds, as the reference computation needs it.
struct ListCounts {
  struct Row {
    int32_t freq = 0;
    int32_t texts = 0;
  };
  std::map<std::u16string, Row> rows;
  int64_t tokens = 0;
  int32_t texts = 0;
};

inline ListCounts CountsOf(const std::u16string& lst) {
  ListCounts c;
  cv::T_WholeWordlistHolder h(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(h.ReadWholeFromFile(lst, 0).read_ok);
  if (!h.MainWordlist()) return c;
  for (int32_t i = 0; i < h.MainWordlist()->EntryCount(); ++i) {
    const cv::TWordlist_entry_rec& d = h.MainWordlist()->Row(i)->data;
    c.rows[d.word] = {d.freq, d.n_files};
  }
  c.tokens = h.WordlistStats()->Overall_stats.running_words;
  c.texts = h.WordlistStats()->EntryCount();
  return c;
}

// Key-word figures computed here from the counts alone.
struct Expected {
  int32_t freq = 0, ref_freq = 0, texts = 0, ref_texts = 0;
  double g2 = 0, bic = 0, log_ratio = 0, p = 0;
  bool negative = false;
};

// G2 of the 2x2 table word / other words by study / reference (Dunning 1993).
inline double G2(double a, double b, double A, double B) {
  const double N = A + B;
  const double cells[4][2] = {
      {a, A * (a + b) / N}, {b, B * (a + b) / N}, {A - a, A * (N - a - b) / N}, {B - b, B * (N - a - b) / N}};
  double sum = 0;
  for (const auto& c : cells)
    if (c[0] > 0) sum += c[0] * std::log(c[0] / c[1]);
  return 2 * sum;
}

// Upper tail of chi-square with one degree of freedom: 2 (1 - Phi(sqrt(x))).
inline double PChi1(double x) {
  const double z = std::sqrt(x);
  const double phi = 0.5 * (1 + std::erf(z / std::sqrt(2.0)));
  return 2 * (1 - phi);
}

struct Settings {
  float max_p = 0.1f;
  int16_t min_freq = 3;
  int32_t max_wanted = 100000;
  uint8_t exclude_negative = 0;
  float min_log_ratio = 1.5f;
  float min_BIC = 2.5f;
  float min_percent_of_texts = 5.0f;
  uint8_t use_text_dispersion = 0;
  bool both_ways = false;
};

inline void StoreSettings(const Settings& s) {
  keelbox::TCV_keywords_settings_type32 k{};
  GetKeywordsSettings(2, &k);
  k.max_p = s.max_p;
  k.min_freq = s.min_freq;
  k.max_wanted = s.max_wanted;
  k.exclude_negative = s.exclude_negative;
  k.min_log_ratio = s.min_log_ratio;
  k.min_BIC = s.min_BIC;
  k.min_percent_of_texts = s.min_percent_of_texts;
  k.use_text_dispersion = s.use_text_dispersion;
  SetKeywordsSettings(&k);
}

// The key words of study against ref under the settings, by word.
inline std::map<std::u16string, Expected> ReferenceKeyWords(const ListCounts& study, const ListCounts& ref,
                                                            const Settings& s) {
  std::map<std::u16string, Expected> out;
  const bool disp = s.use_text_dispersion != 0;
  int32_t min_freq = s.min_freq;
  if (!disp && study.tokens < 600 && min_freq > 2) min_freq = 2;
  const double A = disp ? study.texts : static_cast<double>(study.tokens);
  const double B = disp ? ref.texts : static_cast<double>(ref.tokens);
  const int64_t lowest =
      static_cast<int64_t>(std::trunc(study.texts * static_cast<double>(s.min_percent_of_texts) / 100));
  auto consider = [&](const std::u16string& w, const ListCounts::Row& sr, const ListCounts::Row& rr,
                      const ListCounts::Row& walked) {
    if (walked.texts < lowest) return;
    if ((disp ? walked.texts : walked.freq) < min_freq) return;
    Expected e;
    e.freq = sr.freq;
    e.ref_freq = rr.freq;
    e.texts = sr.texts;
    e.ref_texts = rr.texts;
    const double a = disp ? sr.texts : sr.freq, b = disp ? rr.texts : rr.freq;
    e.g2 = G2(a, b, A, B);
    e.bic = e.g2 - std::log(A + B);
    e.log_ratio = std::log2((std::max(a, 0.5) / A) / (std::max(b, 0.5) / B));
    e.p = PChi1(e.g2);
    e.negative = a / A < b / B;
    if (e.p > static_cast<double>(s.max_p)) return;
    if (!e.negative && (e.log_ratio < s.min_log_ratio || e.bic < s.min_BIC)) return;
    if (e.negative && s.exclude_negative) return;
    out.emplace(w, e);
  };
  for (const auto& [w, sr] : study.rows) {
    auto it = ref.rows.find(w);
    consider(w, sr, it == ref.rows.end() ? ListCounts::Row{} : it->second, sr);
  }
  if (s.both_ways)
    for (const auto& [w, rr] : ref.rows) {
      if (out.count(w)) continue;
      auto it = study.rows.find(w);
      consider(w, it == study.rows.end() ? ListCounts::Row{} : it->second, rr, rr);
    }
  return out;
}

// Saves the word list of the given texts as a ".lst" file.
inline bool SaveWordlistOf(const std::vector<std::u16string>& texts, const std::u16string& lst,
                           const std::shared_ptr<cv::TTextTagHandler>& tags) {
  cv::T_WholeWordlistHolder h(nullptr, nullptr, tags, nullptr);
  h.IsAPIRun = true;
  cv::TCVFileDetails files(false, 0);
  for (const auto& t : texts)
    if (!files.ToolAddAFile(t)) return false;
  int32_t converted = 0;
  return h.MakeWordlist(files, cv::bmNone, cv::kWordListType, converted).ok() &&
         h.SaveToFile(lst, 0, 0, 96).ok();
}

// The shared files of a test program: made once.
struct Corpus {
  std::unique_ptr<cv_test::TempFolder> folder;
  std::u16string ruth, three, genesis, jonah;  // ".lst" files
  std::vector<std::u16string> texts;           // ruth, jonah, obadiah, genesis
  bool available = false;
};

inline Corpus& SharedCorpus() {
  static Corpus c = [] {
    Corpus k;
    k.folder = std::make_unique<cv_test::TempFolder>("keywords_corpus");
    const std::pair<const char*, const char*> books[] = {{"Ruth1:1-4:22", "ruth.txt"},
                                                         {"Jonah1:1-4:11", "jonah.txt"},
                                                         {"Obad1:1-1:21", "obadiah.txt"},
                                                         {"Gen1:1-50:26", "genesis.txt"}};
    for (const auto& [range, name] : books) {
      const std::string text = Book(range);
      if (text.size() < 1000) return k;
      k.texts.push_back(platform::FromUtf8(k.folder->Write(name, text)));
    }
    auto tags = std::make_shared<cv::TTextTagHandler>(0x0409, 1252);
    tags->LoadCurrentTextMarkers();
    auto lst = [&](const char* n) { return platform::FromUtf8(k.folder->File(n)); };
    k.ruth = lst("ruth.lst");
    k.three = lst("three.lst");
    k.genesis = lst("genesis.lst");
    k.jonah = lst("jonah.lst");
    k.available = SaveWordlistOf({k.texts[0]}, k.ruth, tags) &&
                  SaveWordlistOf({k.texts[0], k.texts[1], k.texts[2]}, k.three, tags) &&
                  SaveWordlistOf({k.texts[3]}, k.genesis, tags) &&
                  SaveWordlistOf({k.texts[1]}, k.jonah, tags);
    return k;
  }();
  return c;
}

}  // namespace kw_test
