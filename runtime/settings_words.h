// The words of the settings file: section and key names that are words of the
// suite, and the words that stand as values. The settings-file reader and
// writer, and the store's defaults where they hold the same words, take them
// from here, so that a file written by one tool reads back in every other.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/rt_visibility.h"
#include "runtime/messages.h"

CV_RT_BEGIN
namespace rt::words {

// The product title; in capitals it names the settings file's own section.
inline constexpr std::u16string_view kProductTitle = u"Corvantis";

// YES/NO values: written as these words, read by their first character.
inline constexpr std::u16string_view kYes = u"YES";
inline constexpr std::u16string_view kNo = u"NO";

// Stands in a stored path for the user's read-write folder.
inline constexpr std::u16string_view kUserFolderPlaceholder = u"%USERFOLDER%";

// How often to check for updates (values of "check for updates").
inline constexpr std::u16string_view kNever = u"never";
inline constexpr std::u16string_view kWeekly = u"weekly";
inline constexpr std::u16string_view kMonthly = u"monthly";

// The 13 colour styles, by style number; style 7 is the default.
inline constexpr int kDefaultColourStyle = 7;
inline constexpr std::array<std::u16string_view, 13> kColourStyleNames = {
    u"Office 2003 Blue",   u"Office 2003 Silver",   u"Office 2003 Olive", u"Office 2003 Classic",
    u"Office 2007 Luna",   u"Office 2007 Obsidian", u"Windows XP",        u"Silver and Yellow",
    u"Office 2007 Silver", u"Windows Vista",        u"Windows 7",         u"Terminal",
    u"Office 2010 Blue",
};

// Word-cloud background shapes 1, 2 and 3.
inline constexpr std::array<std::u16string_view, 3> kWordCloudShapes = {u"rectangle", u"rounded rectangle",
                                                                        u"circle"};

// Words used as key names.
inline constexpr std::u16string_view kTextsWord = rt::msg::kTexts;            // FOLDERS: the texts folder
inline constexpr std::u16string_view kFileNameWord = rt::msg::kFileNameWord;  // MARK-UP: tags to include
inline constexpr std::u16string_view kTagsToIgnoreWords = rt::msg::kTagsToIgnore;  // MARK-UP: tags to ignore

// Text segments of the standard text markers 14..21 (start and end of each).
inline constexpr int kFirstSegmentMarker = 14;
inline constexpr std::array<std::u16string_view, 8> kTextSegmentNouns = {
    u"sentence", u"sentence", u"paragraph", u"paragraph", u"heading", u"heading", u"section", u"section",
};
// Default text of each marker 14..21: sentence ends are found automatically.
inline constexpr std::array<std::u16string_view, 8> kDefaultTextSegmentMarkers = {
    u"", u"auto", u"", u"", u"", u"", u"", u"",
};

// Word-list tag visibility 0..2; 1 is the default.
inline constexpr std::array<std::u16string_view, 3> kTagVisibilityNames = {u"hidden", u"shown", u"coloured"};

// Concordance display switches (bits 0..4 of the display-options byte) and
// hide switches (bits 0..4 of the hide-options byte), in lower case.
inline constexpr std::array<std::u16string_view, 5> kConcordanceDisplayNames = {
    u"hide tagfile tags", u"hide words", u"cut spaces", u"sentence only", u"tag_string only"};
inline constexpr std::array<std::u16string_view, 5> kConcordanceHideNames = {
    u"hide undefined tags", u"hide sentence tags", u"hide paragraph tags", u"hide heading tags",
    u"hide section tags"};

// Names of folders and files in the user's folder.
inline constexpr std::u16string_view kDownloadsFolderName = u"CV_downloads";
inline constexpr std::u16string_view kIndexBaseName = u"WL_index";
inline constexpr std::u16string_view kInterfacesFolderName = u"interfaces";
inline constexpr std::u16string_view kCustomisedDeadkeysFile = u"customised deadkeys.dat";

}  // namespace rt::words
CV_RT_END
