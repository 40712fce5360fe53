/*
 * Moves the settings file into a chosen writeable folder and fills that folder from the program's
 * folder. RelocateIniFile sets the new path and the store's user folder, then either reloads a
 * settings file already there or calls CopySettingsFiles. That function lists the source's
 * settings files, checks disk space once, and hands each file to CopyOneSettingsFile. The `ask`
 * flag is shared across that loop, so Yes to all on one file silences the question for every later
 * file, and No to all ends the loop.
 */
#include "engine/api/ini_relocation.h"

#include <algorithm>

#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/settings_words.h"
#include "runtime/signatures.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

using platform::FromUtf8;
using platform::ToUtf8;

using rt::Log;

// Appends one '/' unless the text already ends with one; an empty folder becomes "/".
std::u16string WithDelimiter(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// Strips every trailing '/' but never the last character, so "/" stays "/" and "/a//" becomes
// "/a"; this lets "x" and "x/" compare equal.
std::u16string WithoutDelimiter(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  return folder;
}

int AnswerNumber(platform::DialogAnswer answer) {
  switch (answer) {
    case platform::DialogAnswer::Ok:
      return kAnswerOk;
    case platform::DialogAnswer::Cancel:
      return kAnswerCancel;
    case platform::DialogAnswer::Yes:
      return kAnswerYes;
    case platform::DialogAnswer::No:
      return kAnswerNo;
    case platform::DialogAnswer::YesToAll:
      return kAnswerYesToAll;
    case platform::DialogAnswer::NoToAll:
      return kAnswerNoToAll;
  }
  // Reached only for a value outside the listed enumerators; No makes the caller copy nothing.
  return kAnswerNo;
}

}  // namespace

std::u16string SettingsFileName() { return rt::GetShortToolFilename(rt::kShellTool) + u".ini"; }

bool ProceedIfLittleDiskSpace(const std::u16string& folder, int64_t bytes) {
  const int64_t free_bytes = platform::FreeDiskSpace(ToUtf8(folder));
  if (free_bytes >= bytes) return true;
  // A negative result is shown as 0 MB, and since it is below any non-negative `bytes`, the
  // question is asked; otherwise whole megabytes are rounded down, e.g. 5,767,168 bytes gives 5.
  const int64_t megabytes = free_bytes < 0 ? 0 : free_bytes / (1024 * 1024);
  return platform::AskYes(rt::FormatText(rt::msg::kLittleDiskSpace, {folder, megabytes}));
}

std::vector<std::u16string> AllSettingsAndInterfaceFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::vector<platform::FolderEntry> entries;
  if (platform::ListFolder(ToUtf8(folder), u"*.ini;*.dat", false, entries))
    for (const auto& e : entries)
      if (!e.is_directory) names.push_back(FromUtf8(e.name));
  // Files of the interfaces subfolder are taken whatever their extension and named relative to
  // `folder`, e.g. "interfaces/e.txt"; a folder that cannot be listed adds nothing.
  const std::u16string interfaces(rt::words::kInterfacesFolderName);
  entries.clear();
  if (platform::ListFolder(ToUtf8(WithDelimiter(folder) + interfaces), entries))
    for (const auto& e : entries)
      if (!e.is_directory) names.push_back(interfaces + u"/" + FromUtf8(e.name));
  std::sort(names.begin(), names.end());
  return names;
}

int CopyOneSettingsFile(const std::u16string& source, const std::u16string& target, bool& ask, int /*number*/,
                        bool& failed) {
  // Reset first, so a missing source or a declined replace reports no failure.
  failed = false;
  int answer = kAnswerOk;
  const std::string from = ToUtf8(source), to = ToUtf8(target);
  if (!platform::FileExists(from)) return answer;
  const std::string target_folder = platform::ExtractFileDir(to);
  // The target folder is made before any question, so it may exist even when the copy is then
  // declined.
  if (!target_folder.empty() && !platform::DirectoryExists(target_folder))
    platform::ForceDirectories(target_folder);
  if (platform::FileExists(to) && ask) {
    answer = AnswerNumber(platform::ShowDialog(platform::DialogKind::QuestionWithAll,
                                               rt::FormatText(rt::msg::kReplaceExisting, {target})));
    if (answer == kAnswerNo || answer == kAnswerNoToAll) return answer;
    // Clearing the caller's flag is what carries Yes to all over to every later file; Yes and Ok
    // only let this one copy go ahead.
    if (answer == kAnswerYesToAll) ask = false;
  }
  // The backup sits beside the source with its extension swapped, e.g. program/a.ini gives
  // program/a.bak; its failure is only logged and does not change `failed`.
  const std::string backup = platform::ChangeFileExt(from, ".bak");
  if (!platform::CopyFile(from, backup, false)) Log(u"could not make the backup copy " + FromUtf8(backup));
  if (!platform::CopyFile(from, to, false)) failed = true;
  return answer;
}

bool CopySettingsFiles(const std::u16string& from, const std::u16string& to) {
  Log(rt::FormatText(u"copying settings from %s to %s", {from, to}));
  // Compared without trailing slashes, so "/p" and "/p/" count as the same folder and nothing is
  // copied.
  if (WithoutDelimiter(from) == WithoutDelimiter(to)) {
    Log(u"they match, so quit this");
    return false;
  }
  const std::vector<std::u16string> names = AllSettingsAndInterfaceFiles(from);
  if (!ProceedIfLittleDiskSpace(to, kSettingsCopySpace)) return false;
  // Shared by every CopyOneSettingsFile call in the loop; Yes to all clears it for the rest.
  bool ask = true;
  bool all_copied = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string source = WithDelimiter(from) + names[i];
    const std::u16string target = WithDelimiter(to) + names[i];
    if (!platform::FileExists(ToUtf8(source))) continue;
    bool failed = false;
    const int answer = CopyOneSettingsFile(source, target, ask, static_cast<int>(i) + 1, failed);
    if (failed) {
      all_copied = false;
      platform::ShowDialog(platform::DialogKind::Error, rt::FormatText(rt::msg::kFailedToSave, {target}));
    }
    // No to all ends the loop at once; files already copied stay, and the result is still true
    // unless a copy failed.
    if (answer == kAnswerNoToAll) break;
  }
  return all_copied;
}

void RelocateIniFile(platform::IniFile& ini, std::u16string& path, const std::u16string& folder,
                     uint32_t code_page) {
  path = WithDelimiter(folder) + SettingsFileName();
  Log(u"CHANGING INI FILE");
  Log(u"selected writeable folder is " + folder);
  Log(u"ini_file_name is " + path);
  SetUserReadWriteFolder(folder.c_str());
  if (folder.empty()) return;
  platform::ForceDirectories(
      ToUtf8(WithDelimiter(folder) + std::u16string(rt::words::kInterfacesFolderName)));
  if (platform::FileExists(ToUtf8(path))) {
    Log(u"now reading " + path);
    platform::IniFile reloaded;
    // Loaded into a separate object and moved in only on success, so a file that cannot be read
    // leaves `ini` as it was, with a log line.
    if (reloaded.LoadFromFile(ToUtf8(path), code_page))
      ini = std::move(reloaded);
    else
      Log(rt::FormatText(rt::msg::kFailedToRead, {path}));
    // An existing settings file means nothing is copied over the folder.
    return;
  }
  const std::u16string program_folder = FromUtf8(platform::ProgramFolder());
  Log(u"running from " + program_folder);
  CopySettingsFiles(program_folder, folder);
}

}  // namespace cv
