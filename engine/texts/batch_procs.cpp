/*
 * Resets a batch record with do-nothing handlers and names its zip, appending ".zip" only when the
 * name lacks that extension in any case.
 */
#include "engine/texts/batch_procs.h"

#include "runtime/messages.h"

namespace cv {

void TDummy::Fred(const std::u16string&, const std::u16string&, int32_t) {}
void TDummy::Jim(int32_t) {}
void TDummy::Mary(const std::u16string&, int64_t, int64_t, int64_t) {}
void TDummy::Wally(int32_t, int32_t, bool, bool) {}

void InitBatchProcedures(TBatchProceduresRec& rec, TDummy& dummy) {
  rec = TBatchProceduresRec{};
  TDummy* d = &dummy;
  // The handlers capture the address of dummy, so dummy must outlive their use; OnAddingToZip and
  // OnZipProgress stay empty after the reset.
  rec.OnBatchFileNameAndMaxN = [d](const std::u16string& name, const std::u16string& process, int32_t max) {
    d->Fred(name, process, max);
  };
  rec.OnZippingASection = [d](int32_t upto, int32_t end, bool multiple, bool last) {
    d->Wally(upto, end, multiple, last);
  };
  rec.OnProgressing = [d](int32_t n) { d->Jim(n); };
}

namespace {

// Only A to Z are lowered, so case is ignored for ASCII letters alone.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The extension of a file name: from its last '.' after the last folder
// separator; empty when none.
std::u16string ExtensionOf(const std::u16string& name) {
  const size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos) return {};
  const size_t sep = name.find_last_of(u"/\\:");
  // A dot before the last separator belongs to a folder, so "folder.x/results" has no extension.
  if (sep != std::u16string::npos && sep > dot) return {};
  return name.substr(dot);
}

}  // namespace

std::u16string EnsureFileHasExtension(const std::u16string& name, const std::u16string& ext) {
  const std::u16string have = ExtensionOf(name);
  bool same = have.size() == ext.size();
  // The sizes must match first. For example, ".lst" has the same size as ".zip" but differs from
  // it, so "results.lst" becomes "results.lst.zip".
  for (size_t i = 0; same && i < ext.size(); ++i) same = AsciiLower(have[i]) == AsciiLower(ext[i]);
  return same ? name : name + ext;
}

void SetBatchZipName(TBatchProceduresRec& rec, const std::u16string& Name) {
  rec.ZipShortFilename = Name;
  // Name is empty here, so the message text is formatted with an empty argument.
  if (rec.ZipShortFilename.empty()) rec.ZipShortFilename = rt::FormatText(rt::msg::kBatchZipName, {Name});
  rec.ZipShortFilename = EnsureFileHasExtension(rec.ZipShortFilename, u".zip");
}

}  // namespace cv
