// Moving the settings file to the user's writeable folder, and copying the
// suite's settings files there.
//
// The settings files are the "*.ini" and "*.dat" files of a folder and the
// files of its "interfaces" folder (names relative to the folder).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ini_file.h"

namespace cv {

// Answers of the questions, as numbers.
inline constexpr int kAnswerOk = 1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
inline constexpr int kAnswerNoToAll = 9;
inline constexpr int kAnswerYesToAll = 10;

inline constexpr int64_t kSettingsCopySpace = 10485760;  // 10 MB

// The settings file's name: the controller's short file name with ".ini".
std::u16string SettingsFileName();

// True when the folder's file system has `bytes` free, or when the user,
// asked, wants to go ahead anyway.
bool ProceedIfLittleDiskSpace(const std::u16string& folder, int64_t bytes);

// The settings files of a folder, relative names, sorted.
std::vector<std::u16string> AllSettingsAndInterfaceFiles(const std::u16string& folder);

// Copies one settings file; returns the answer to the replace question (1
// when nothing was asked). A missing source copies nothing and gives 1. The
// target's folder is made when missing. An existing target is replaced only
// after a question while `ask` is set: No (7) and No to all (9) copy
// nothing, Yes to all (10) clears `ask`. The source is also copied to a
// ".bak" file beside it; that copy may fail (a read-only folder) with a log
// line only. `failed` is set when the copy to the target failed.
int CopyOneSettingsFile(const std::u16string& source, const std::u16string& target, bool& ask, int number,
                        bool& failed);

// Copies the settings files of `from` into `to`. False when the folders are
// the same, when space is short and the user does not go ahead, or when any
// file failed to copy (each failure is reported by a dialog naming the
// target; the other files are still copied). No to all stops the copying.
bool CopySettingsFiles(const std::u16string& from, const std::u16string& to);

// The settings file moves to `folder`: `path` becomes the settings file's
// name in that folder, the store's user folder becomes `folder`, and its
// "interfaces" folder is made. When the new path names a file, `ini` is
// reloaded from it (8-bit text in `code_page`); otherwise the settings files
// of the program's folder are copied there and `ini` stays as it was.
void RelocateIniFile(platform::IniFile& ini, std::u16string& path, const std::u16string& folder,
                     uint32_t code_page);

}  // namespace cv
