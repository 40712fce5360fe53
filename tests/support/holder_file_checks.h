// Checks shared by the holders' results-file tests: a damaged file read into
// a holder fails with a status that says why, logs it, and leaves the holder
// exactly as it was; a good file replaces what the holder had.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cvm/work_derived.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "tests/support/scoped_log.h"
#include "tests/support/test_env.h"

namespace cv_test {

// What a holder saves after its header: its lists' rows, notes, settings and
// extra record, with the header it holds. Saving twice gives the same bytes.
inline std::vector<uint8_t> HolderBytes(cv::TCorvantisholder& h) {
  platform::MemoryStream s;
  const rt::Status st = h.SaveToStream(s);
  EXPECT_TRUE(st.ok()) << st.ToString();
  return s.bytes();
}

// Offset of the first UTF-16 copy of `text` in `file` at or after `from`;
// npos when none.
inline size_t FindUtf16(const std::vector<uint8_t>& file, const std::u16string& text, size_t from = 0) {
  std::vector<uint8_t> needle;
  for (char16_t c : text) {
    needle.push_back(static_cast<uint8_t>(c & 0xFF));
    needle.push_back(static_cast<uint8_t>(c >> 8));
  }
  for (size_t i = from; i + needle.size() <= file.size(); ++i)
    if (std::memcmp(file.data() + i, needle.data(), needle.size()) == 0) return i;
  return std::string::npos;
}

struct FileDamage {
  std::string what;
  std::vector<uint8_t> bytes;
  // A part the status message must name; empty when any reason will do.
  std::string part;
};

// The file cut at each offset, and each int32 count set to a huge and to a
// negative value.
struct CountAt {
  size_t offset;
  std::string part;
};
inline int32_t Int32At(const std::vector<uint8_t>& file, size_t offset) {
  int32_t v = 0;
  if (offset + sizeof v <= file.size()) std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}
inline std::vector<FileDamage> Damages(const std::vector<uint8_t>& file, const std::vector<size_t>& cuts,
                                       const std::vector<CountAt>& counts) {
  std::vector<FileDamage> out;
  for (size_t cut : cuts) {
    if (cut >= file.size()) continue;
    out.push_back({"cut at " + std::to_string(cut),
                   std::vector<uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut)), ""});
  }
  for (const CountAt& c : counts)
    for (int32_t v : {int32_t{0x7FFFFFF0}, int32_t{-5}}) {
      std::vector<uint8_t> b = file;
      std::memcpy(b.data() + c.offset, &v, sizeof v);
      out.push_back(
          {"count at " + std::to_string(c.offset) + " = " + std::to_string(v), std::move(b), c.part});
    }
  return out;
}

// Cuts spread over the whole file, past the 57-byte header: the first bytes
// of each part and the last bytes of the file among them.
inline std::vector<size_t> SpreadCuts(size_t size) {
  std::vector<size_t> cuts = {57, 58, 57 + 100, 57 + 464, 57 + 468, 57 + 500};
  for (size_t i = 1; i < 40; ++i) cuts.push_back(size * i / 40);
  for (size_t back = 1; back <= 8; ++back)
    if (size > back) cuts.push_back(size - back);
  return cuts;
}

// Reads each damaged file into `target` as a file of `tool`: the read fails
// with a status naming the part (where the table names one), "<where>
// failed: <message>" is logged once, and the holder keeps its lists, saves
// the same bytes as before and keeps its other state (`same_else` checks
// what the saved bytes do not show).
inline void ExpectDamagedFilesChangeNothing(
    cv::TCorvantisholder& target, uint8_t tool, const std::vector<FileDamage>& damages,
    const std::string& where, const std::function<void(const std::string&)>& same_else = nullptr) {
  TempFolder folder("holder_damage");
  HolderBytes(target);  // the first save settles what saving sets
  const std::vector<uint8_t> before = HolderBytes(target);
  cv::TCVEldestSister* main_before = target.EldestSister();
  const bool all_fields_before = target.ResultsFile().HasAllDataFields;
  // What saving rewrites (the main-list count) cannot show in the bytes.
  const cv::TCorvantisHolderExtraStuff extra_before = target.ResultsFile().CorvantisExtraStuff->data;
  const uint8_t list_type_before = target.ResultsFile().MainFile.list_type;
  // The plot settings show in the saved bytes only with a computed plot, the
  // name of the file the holder holds never.
  const keelbox::TGeneralPlotSettings plot_settings_before = target.Settings().plot_settings;
  const std::u16string opened_before = target.ResultsFile().OpenedFilename;
  for (const FileDamage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string path = folder.Write("damaged.res", std::string(d.bytes.begin(), d.bytes.end()));
    // Changes not yet saved stay marked after a failed read (saving clears
    // the mark, so it is set for each read).
    if (main_before) main_before->ListModifications |= rt::ModBit(3);
    const rt::TListModifications_Set modified_before = main_before ? main_before->ListModifications : 0;
    ScopedLog log;
    const cv::T2_BooleanRec r = target.ReadWholeFromFile(platform::FromUtf8(path), tool);
    ASSERT_FALSE(r.read_ok);
    ASSERT_FALSE(r.status.ok());
    EXPECT_FALSE(r.status.message().empty());
    if (!d.part.empty()) {
      EXPECT_NE(r.status.message().find(d.part), std::string::npos) << r.status.message();
    }
    const std::string logged = log.Text();
    const std::string line = where + " failed: " + r.status.message() + "\n";
    const size_t at = logged.find(line);
    EXPECT_NE(at, std::string::npos) << logged;
    if (at != std::string::npos) {
      EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << "logged twice";
    }
    EXPECT_EQ(target.EldestSister(), main_before);
    if (main_before) {
      EXPECT_EQ(main_before->ListModifications, modified_before);
    }
    EXPECT_EQ(target.ResultsFile().HasAllDataFields, all_fields_before);
    const cv::TCorvantisHolderExtraStuff& extra = target.ResultsFile().CorvantisExtraStuff->data;
    EXPECT_EQ(std::memcmp(&extra.stored, &extra_before.stored, sizeof extra.stored), 0);
    EXPECT_EQ(extra.parent_filename, extra_before.parent_filename);
    EXPECT_EQ(target.ResultsFile().MainFile.list_type, list_type_before);
    EXPECT_EQ(
        std::memcmp(&target.Settings().plot_settings, &plot_settings_before, sizeof plot_settings_before), 0)
        << "plot context length " << target.Settings().plot_settings.value12 << ", maximum lines "
        << target.Settings().plot_settings.value16;
    EXPECT_EQ(platform::ToUtf8(target.ResultsFile().OpenedFilename), platform::ToUtf8(opened_before));
    ASSERT_EQ(HolderBytes(target), before);
    if (same_else) same_else(d.what);
  }
}

// A good file read into `target` replaces what it had: it then saves what a
// fresh holder `fresh` saves after reading the same file.
inline void ExpectGoodFileReplacesTheState(cv::TCorvantisholder& target, cv::TCorvantisholder& fresh,
                                           const std::vector<uint8_t>& file, uint8_t tool) {
  TempFolder folder("holder_good");
  const std::string path = folder.Write("good.res", std::string(file.begin(), file.end()));
  const std::vector<uint8_t> was = HolderBytes(target);
  const cv::T2_BooleanRec r = target.ReadWholeFromFile(platform::FromUtf8(path), tool);
  ASSERT_TRUE(r.read_ok) << r.status.ToString();
  ASSERT_TRUE(r.status.ok());
  ASSERT_TRUE(fresh.ReadWholeFromFile(platform::FromUtf8(path), tool).read_ok);
  const std::vector<uint8_t> now = HolderBytes(target);
  EXPECT_NE(now, was);
  const std::vector<uint8_t> theirs = HolderBytes(fresh);
  size_t first = 0;
  while (first < now.size() && first < theirs.size() && now[first] == theirs[first]) ++first;
  EXPECT_EQ(first, now.size()) << "first difference; sizes " << now.size() << " and " << theirs.size();
  EXPECT_EQ(now.size(), theirs.size());
}

// A file with bytes after what its holder reads (an older writer's, or a
// section whose flag was lost) still reads as the file alone does, and the
// read logs how many bytes it left; the file alone logs nothing of the
// kind. `reader` names the holder's read as the log line does.
inline void ExpectBytesAfterTheLastSectionLogged(
    const std::function<std::unique_ptr<cv::TCorvantisholder>()>& new_holder,
    const std::vector<uint8_t>& file, uint8_t tool, const std::string& reader) {
  TempFolder folder("holder_tail");
  std::vector<uint8_t> alone_saves;
  for (const size_t extra : {size_t{0}, size_t{1}, size_t{13}}) {
    SCOPED_TRACE("bytes after the file: " + std::to_string(extra));
    std::vector<uint8_t> bytes = file;
    bytes.insert(bytes.end(), extra, uint8_t{0xA5});
    const std::string path = folder.Write("tail.res", std::string(bytes.begin(), bytes.end()));
    std::unique_ptr<cv::TCorvantisholder> h = new_holder();
    ScopedLog log;
    const cv::T2_BooleanRec r = h->ReadWholeFromFile(platform::FromUtf8(path), tool);
    ASSERT_TRUE(r.read_ok) << r.status.ToString();
    const std::string logged = log.Text();
    if (extra == 0) {
      EXPECT_EQ(logged.find("after the last section"), std::string::npos) << logged;
      alone_saves = HolderBytes(*h);
      continue;
    }
    const std::string line =
        reader + ": " + std::to_string(extra) + " bytes after the last section were not read\n";
    EXPECT_NE(logged.find(line), std::string::npos) << logged;
    EXPECT_EQ(HolderBytes(*h), alone_saves);
  }
}

// A save that cannot be made answers a failed status and logs the file and
// the reason once.
inline void ExpectFailedSaveLogsWhy(cv::TCorvantisholder& h, const std::string& path) {
  ScopedLog log;
  const rt::Status st = h.SaveToFile(platform::FromUtf8(path), 0, 0, 96);
  ASSERT_FALSE(st.ok());
  EXPECT_FALSE(st.message().empty());
  const std::string logged = log.Text();
  const std::string line = "Failed to save " + path;
  const size_t at = logged.find(line);
  ASSERT_NE(at, std::string::npos) << logged;
  EXPECT_NE(logged.find(": " + st.message(), at), std::string::npos) << logged;
  EXPECT_EQ(logged.find(line, at + 1), std::string::npos) << "logged twice: " << logged;
}

}  // namespace cv_test
