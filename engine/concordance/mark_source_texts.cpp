/*
 * Writes changes into the source text files behind a concordance's lines: a bracketed mark put in
 * front of each hit, or the blanks of a multi-word hit replaced by a joiner, optionally followed
 * by a mark. Each file touched is first copied to a free backup name once per run, then read
 * whole, its encoding found from its byte-order mark or its bytes, and the hit checked at its
 * recorded byte position before the file is rewritten atomically. Whatever is put into a file
 * moves the recorded positions of the later hits in that file, so that they are still found. Dated
 * changes also add a tab-separated line to a log kept beside the source file.
 */
#include "engine/concordance/mark_source_texts.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/concordance/concord_list.h"
#include "platform/code_pages.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/calendar.h"
#include "runtime/report_text.h"

namespace cv {

namespace {

using rt::U16;

// The hit (or a mark) in the file's form; false when the form cannot hold it.
bool Encoded(const std::u16string& text, TSourceTextForm form, uint32_t code_page, std::string& out) {
  out.clear();
  switch (form) {
    // Low byte then high byte of each unit, e.g. 0x00E9 gives 0xE9 0x00.
    case TSourceTextForm::Utf16LE:
      for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
      }
      return true;
    case TSourceTextForm::Utf8:
      out = platform::ToUtf8(text);
      return true;
    case TSourceTextForm::EightBit: {
      const platform::Conversion c = platform::Encode(text, code_page, out);
      // Any character the code page cannot hold fails the encoding, so no substitute is ever
      // written into the file.
      return c.ok && !c.lossy;
    }
    default:
      return false;
  }
}

// Reads a file that may be changed, with its form; the place of the hit in
// it (checked). False when the file must be left alone.
bool OpenForChange(const std::u16string& file, int32_t byte_position, const std::u16string& hit,
                   uint32_t code_page, std::string& bytes, TSourceTextForm& form, size_t& at,
                   std::string& hit_bytes) {
  const std::string path = platform::ToUtf8(file);
  if (!platform::IsWritableRegularFile(path)) return false;
  std::vector<uint8_t> raw;
  if (!platform::ReadWholeFile(path, raw)) return false;
  size_t bom = 0;
  form = SourceTextFormOf(raw, bom);
  // An unknown form, an empty hit or a negative position leaves the file alone.
  if (form == TSourceTextForm::Unknown || hit.empty() || byte_position < 0) return false;
  if (!Encoded(hit, form, code_page, hit_bytes) || hit_bytes.empty()) return false;
  bytes.assign(raw.begin(), raw.end());
  // The position counts from the file's start; some texts count it after
  // the byte-order mark.
  for (size_t base : {size_t{0}, bom}) {
    const size_t p = static_cast<size_t>(byte_position) + base;
    // Requiring p >= bom keeps the match out of the mark itself. E.g. with a 3-byte UTF-8 mark and
    // position 10, offset 10 is tried first, then 13.
    if (p >= bom && p + hit_bytes.size() <= bytes.size() &&
        bytes.compare(p, hit_bytes.size(), hit_bytes) == 0) {
      at = p;
      return true;
    }
    // Without a mark both tries are the same offset, so one is enough.
    if (bom == 0) break;
  }
  return false;
}

}  // namespace

TSourceTextForm SourceTextFormOf(const std::vector<uint8_t>& b, size_t& bom_length) {
  bom_length = 0;
  if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    bom_length = 2;
    return TSourceTextForm::Utf16LE;
  }
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    bom_length = 3;
    return TSourceTextForm::Utf8;
  }
  // Big-endian UTF-16 is not handled.
  if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return TSourceTextForm::Unknown;
  // Archives and other binary files are no plain text.
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4) return TSourceTextForm::Unknown;
  // Any zero byte means the file is not 8-bit text.
  for (uint8_t c : b)
    if (c == 0) return TSourceTextForm::Unknown;
  return TSourceTextForm::EightBit;
}

std::u16string NowAsInteger() {
  const double now = rt::NowAsDateTime();
  const double julian = rt::DateTimeToJulianAddingConst(now);
  const rt::TYearMonthDay d = rt::TrueDateOfDate(julian);
  // The day's fraction becomes seconds, e.g. 0.5 gives 43200, so 12:00:00. Rounding can reach
  // 86400, which is held at 86399 so that the time never reads 24:00:00.
  double frac = now - std::floor(now);
  int32_t secs = static_cast<int32_t>(std::lround(frac * 86400.0));
  if (secs >= 86400) secs = 86399;
  char buf[32];
  // Fourteen digits: year, month, day, hour, minute and second.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", static_cast<int>(d.year),
                static_cast<int>(d.month), static_cast<int>(d.day), secs / 3600, secs / 60 % 60, secs % 60);
  return U16(buf);
}

std::u16string WithStartAndCloseMarkers(const std::u16string& text) { return u"[" + text + u"]"; }

bool EnsureBackup(const std::u16string& file, std::vector<std::u16string>& backed_up) {
  // A file already copied in this run is not copied again.
  for (const auto& f : backed_up)
    if (f == file) return true;
  const std::string path = platform::ToUtf8(file);
  // Tries .bak, then .bak2 up to .bak999, taking the first name that is neither a file nor a
  // directory. False when all are taken or the copy fails, and the caller then leaves that file
  // unchanged.
  for (int n = 1; n < 1000; ++n) {
    const std::string bak = path + (n == 1 ? ".bak" : ".bak" + std::to_string(n));
    if (platform::FileExists(bak) || platform::DirectoryExists(bak)) continue;
    if (!platform::CopyFile(path, bak, true)) return false;
    backed_up.push_back(file);
    return true;
  }
  return false;
}

int32_t InsertedIntoSourceText(const std::u16string& file, const std::u16string& mark, int32_t byte_position,
                               const std::u16string& hit, uint32_t code_page) {
  std::string bytes, hit_bytes, mark_bytes;
  TSourceTextForm form;
  size_t at = 0;
  // Returns the number of bytes put in, or 0 on any failure; callers shift positions only by a
  // positive result.
  if (mark.empty() || !OpenForChange(file, byte_position, hit, code_page, bytes, form, at, hit_bytes))
    return 0;
  if (!Encoded(WithStartAndCloseMarkers(mark), form, code_page, mark_bytes)) return 0;
  // The mark goes at the hit's own offset, so it ends up in front of the hit.
  bytes.insert(at, mark_bytes);
  if (!platform::WriteFileAtomically(platform::ToUtf8(file), bytes)) return 0;
  return static_cast<int32_t>(mark_bytes.size());
}

std::u16string AlterFile(const std::u16string& file, char16_t joiner, int32_t byte_position,
                         const std::u16string& hit, uint32_t code_page, int32_t& bytes_added) {
  bytes_added = 0;
  std::string bytes, hit_bytes, new_bytes;
  TSourceTextForm form;
  size_t at = 0;
  // A hit without a blank is left alone.
  if (hit.find(u' ') == std::u16string::npos) return {};
  if (!OpenForChange(file, byte_position, hit, code_page, bytes, form, at, hit_bytes)) return {};
  std::u16string changed = hit;
  for (char16_t& c : changed)
    if (c == u' ') c = joiner;
  if (!Encoded(changed, form, code_page, new_bytes)) return {};
  bytes.replace(at, hit_bytes.size(), new_bytes);
  if (!platform::WriteFileAtomically(platform::ToUtf8(file), bytes)) return {};
  // Nonzero when the joiner encodes to a different length from a blank, e.g. a 2-byte UTF-8 joiner
  // adds 1 byte per blank.
  bytes_added = static_cast<int32_t>(new_bytes.size()) - static_cast<int32_t>(hit_bytes.size());
  return changed;
}

std::u16string LogDateReference(const std::u16string& text, const std::u16string& file,
                                const std::u16string& initials, const std::u16string& date,
                                const std::u16string& sw_char, int32_t byte_position, uint8_t how) {
  // The reference is the date alone when there are no initials.
  const std::u16string reference = initials.empty() ? date : initials + u" " + date;
  const std::string dir = platform::ExtractFileDir(platform::ToUtf8(file));
  // With no directory part in the file name, the log goes in the current directory.
  const std::string log = (dir.empty() ? std::string(".") : dir) + "/corvantis_marks.log";
  std::u16string line = date + u"\t" + file + u"\t" + U16(std::to_string(byte_position)) + u"\t" +
                        U16(std::to_string(how)) + u"\t" + initials + u"\t" + sw_char + u"\t" + text + u"\n";
  const std::string add = platform::ToUtf8(line);
  std::string old;
  if (platform::FileExists(log)) {
    // An existing log that cannot be written or read gets no line, but the reference is still
    // returned.
    if (!platform::IsWritableRegularFile(log) || !platform::ReadWholeFile(log, old)) return reference;
  }
  // The whole log is rewritten with the new line at its end; a failed write is not reported.
  platform::WriteFileAtomically(log, old + add);
  return reference;
}

// ---------------------------------------------------------------------------

int32_t TConcordanceList::ModifySourceTexts(uint8_t how, const std::u16string& SW_char,
                                            const std::u16string& initials, bool dated) {
  if (how == 0) return TCVEldestSister::ModifySourceTexts() ? 1 : 0;
  // Any other value changes nothing and counts 0.
  if (how != 1 && how != 2) return 0;
  TConcordHolderServices* h = Services();
  TConcordFilenamelist* files = h ? h->ConcFileList() : nullptr;
  if (!files) return 0;
  const uint32_t cp = LinesCodePage();
  // One timestamp serves every entry of this call.
  const std::u16string date = NowAsInteger();
  std::vector<std::u16string> backed_up;
  const std::vector<std::u16string> sws = h->TypedSearchWords();
  int32_t count = 0;

  // Moves the later hits of the same text by what was put in before them.
  auto shift_later = [&](int32_t i, int32_t bytes) {
    // Only the other entries of the same file that lie after this one move; the caller moves this
    // entry itself.
    const TConcordEntryRecBase& me = Row(i)->fData.base;
    for (int32_t j = 0; j < EntryCount(); ++j) {
      TConcordanceEntry* o = Row(j);
      if (!o || j == i) continue;
      TConcordEntryRecBase& b = o->fData.base;
      if (b.filenum_1_based_original == me.filenum_1_based_original && b.byte_position > me.byte_position)
        b.byte_position += bytes;
    }
  };
  auto insert_mark = [&](int32_t i, const std::u16string& file, const std::u16string& mark,
                         const std::u16string& hit) {
    TConcordEntryRecBase& b = Row(i)->fData.base;
    const int32_t n = InsertedIntoSourceText(file, mark, b.byte_position, hit, cp);
    // On failure nothing moves and nothing is counted.
    if (n <= 0) return;
    shift_later(i, n);
    // The hit now lies after the mark, so its own position grows by the mark's size.
    b.byte_position += n;
    ++count;
  };

  for (int32_t i = 0; i < EntryCount(); ++i) {
    TConcordanceEntry* e = Row(i);
    if (!e) continue;
    const TConcordEntryRec& rec = e->fData;
    // File numbers are 1-based, the file list is 0-based.
    const std::u16string file = files->FullFilename(rec.base.filenum_1_based_original - 1, true);
    if (file.empty() || !platform::IsWritableRegularFile(platform::ToUtf8(file))) continue;
    TSortInfoRec sw;
    ContextWordPosition(rec, kHitPosition, sw);
    const int32_t from = rec.base.midpoint + sw.start_position;
    const int32_t n = rec.base.hit_characters;
    // The hit is the hit_characters units from midpoint plus the hit's start; an entry whose hit
    // falls outside its line is skipped.
    if (from < 0 || n <= 0 || static_cast<size_t>(from + n) > rec.conc_line.size()) continue;
    const std::u16string hit = rec.conc_line.substr(static_cast<size_t>(from), static_cast<size_t>(n));
    if (how == 1) {
      // The mark is the entry's category; an entry without one is skipped.
      std::u16string mark = GetACategoryString(i);
      if (mark.empty()) continue;
      if (!initials.empty()) mark += u" tid=\"" + initials + u"\"";
      if (!EnsureBackup(file, backed_up)) continue;
      // The log line is written before the insertion, so it is written even when the insertion
      // then fails.
      if (dated) LogDateReference(mark, file, initials, date, SW_char, rec.base.byte_position, how);
      insert_mark(i, file, mark, hit);
    } else {
      // Only hits of typed search words that contain a blank are joined.
      const int32_t k = rec.base.sw_number;
      if (k < 0 || k >= static_cast<int32_t>(sws.size()) ||
          sws[static_cast<size_t>(k)].find(u' ') == std::u16string::npos)
        continue;
      if (SW_char.empty()) continue;
      if (!EnsureBackup(file, backed_up)) continue;
      int32_t added = 0;
      // Only the first character of SW_char is used as the joiner.
      const std::u16string changed = AlterFile(file, SW_char[0], rec.base.byte_position, hit, cp, added);
      if (changed.empty()) continue;
      // The change starts at this hit, so only the later hits move; this entry's position stays.
      if (added != 0) shift_later(i, added);
      std::u16string mark;
      // The mark is the log reference when dated, otherwise the initials followed by the count of
      // marks put in so far.
      if (dated)
        mark = LogDateReference(changed, file, initials, date, SW_char, rec.base.byte_position, how);
      else if (!initials.empty())
        mark = initials + U16(std::to_string(count));
      // The altered text is passed as the hit, since that is what the file now holds at this
      // position.
      if (!mark.empty()) insert_mark(i, file, mark, changed);
    }
  }
  // Counts only marks put in; a join made without a mark adds nothing.
  return count;
}

}  // namespace cv
