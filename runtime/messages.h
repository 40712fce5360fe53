// The texts of the messages, notes and dialogs of the suite, in one place.
//
// Texts with placeholders are format texts for FormatText below: %s a text,
// %d a whole number, %n a number with digit grouping (%.2n with decimals),
// %f a fixed-point number (%.2f), %% a percent sign.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace rt::msg {

// Files and folders.
inline constexpr std::u16string_view kFileNotFound = u"File not found: %s";
inline constexpr std::u16string_view kFolderNotFound = u"Folder not found: %s";
inline constexpr std::u16string_view kFileNotReadable = u"Cannot read the file %s";
inline constexpr std::u16string_view kFailedToRead = u"Failed to read %s";
inline constexpr std::u16string_view kFailedToSave = u"Failed to save %s";
// Takes one text. kNotAValidDataFileOfTool below takes a second text where this one has a fixed
// name.
inline constexpr std::u16string_view kNotAValidDataFile = u"%s is not a valid Corvantis data file";
// Two text arguments, filled strictly in the order they are passed.
inline constexpr std::u16string_view kNotAValidDataFileOfTool = u"%s is not a valid %s data file";
inline constexpr std::u16string_view kIniNotFound = u"The settings file %s was not found";
inline constexpr std::u16string_view kReplaceExisting =
    u"%s already exists. Replace it with the new version?";
inline constexpr std::u16string_view kDeleteQuestion = u"Delete %s?";
inline constexpr std::u16string_view kDeleteAllQuestion = u"Delete all %s?";
// Takes a text, then a number. FormatText pairs arguments with placeholders by position, so the
// text must come first. %n shows the number grouped with no decimals, and a real argument is
// rounded by snprintf.
inline constexpr std::u16string_view kLittleDiskSpace =
    u"There is little free disk space on %s (%n MB). Go ahead anyway?";
// The count comes first in the argument list. A real count such as 1234567.0 comes out as
// "1,234,567".
inline constexpr std::u16string_view kTextsLoadedFromFile = u"%n texts loaded from %s";
inline constexpr std::u16string_view kSetOfFiles = u"set of %n files";
inline constexpr std::u16string_view kToolTextFiles = u"%s text files";
// Has no placeholders, so it can be shown as it stands. FormatText returns such a text unchanged
// because it contains no %.
inline constexpr std::u16string_view kTempFolderText = u"(temporary folder)";
inline constexpr std::u16string_view CVTemp = u"temp";
inline constexpr std::u16string_view kBatchZipName = u"%s batch";
inline constexpr std::u16string_view kExportAsPlainText = u"Export %s data as plain text";

// Texts and conversion.
inline constexpr std::u16string_view CVSaveUsingXAsLanguage =
    u"This text is not in Unicode. Read it as %s and save it in Unicode?";
inline constexpr std::u16string_view kSaveInUnicode = u"%s is not in Unicode. Save a copy in Unicode?";
inline constexpr std::u16string_view kMixedFormats = u"The texts are in mixed formats (%s)";
inline constexpr std::u16string_view kConvertIntoUnicode =
    u"Converting all texts into Unicode is recommended.";
inline constexpr std::u16string_view kUnicodeCaption = u"Unicode";
// %n accepts a whole or a real number. A text passed here is dropped, leaving only the words.
inline constexpr std::u16string_view kTooManyFilesInZip = u"%n total files to process";
inline constexpr std::u16string_view kZipInSections = u"the zip file will be made in sections";
inline constexpr std::u16string_view kZippingCaption = u"Zipping";
inline constexpr std::u16string_view kFilesNotMeetingSettings = u"texts not meeting the settings";

// Tags and entities.
inline constexpr std::u16string_view kTags = u"tags";
inline constexpr std::u16string_view kCharacterEntities = u"character entities";
// Takes two texts in order. A missing second argument leaves the sentence ending in "for ".
inline constexpr std::u16string_view kWrongTagFormat = u"%s is not in the right format for %s";
inline constexpr std::u16string_view kIncludeEntry = u"Include %s?";
inline constexpr std::u16string_view kTagsToIgnore = u"tags to ignore";
inline constexpr std::u16string_view kFileNameWord = u"file name";
inline constexpr std::u16string_view kTagTreatment = u"tag treatment";

// Dialog captions and answers.
inline constexpr std::u16string_view kWarning = u"Warning";
inline constexpr std::u16string_view kError = u"Error";
inline constexpr std::u16string_view kOK = u"OK";
inline constexpr std::u16string_view kYes = u"yes";
inline constexpr std::u16string_view kNo = u"no";
inline constexpr std::u16string_view kAvoidDodgyRoutine = u"Avoid a dodgy routine?";
// Both placeholders accept only texts. A number passed for either is left out, not converted.
inline constexpr std::u16string_view kBugReport = u"Problem while %s (%s)";
inline constexpr std::u16string_view kHalting = u"Stopping: %s";

// Progress and notes.
inline constexpr std::u16string_view kCreating = u"creating %s";
inline constexpr std::u16string_view kListOf = u"list of %s";
inline constexpr std::u16string_view kBasedOnNFiles = u"based on %n files";
inline constexpr std::u16string_view kTheseFiles = u"these files";
inline constexpr std::u16string_view kDone = u"done";
inline constexpr std::u16string_view kProblemMaking = u"problem making %s: %s";
inline constexpr std::u16string_view kFirstNWords = u"first %n words";
// %d prints only whole-number arguments. A real passed here prints nothing, whereas %n or %f would
// print it.
inline constexpr std::u16string_view kWordNIs = u"word %d is %s";
// Takes two whole numbers, filled in the order they are passed.
inline constexpr std::u16string_view kXToYWordClusters = u"%d to %d word clusters";
inline constexpr std::u16string_view kComputed = u"computed";
inline constexpr std::u16string_view kSettings = u"settings";
inline constexpr std::u16string_view kProcedureSuccess = u"%s success: %s";
inline constexpr std::u16string_view kProcedureEquals = u"procedure = %s";
inline constexpr std::u16string_view kTimingNote = u"%s (%s)";
inline constexpr std::u16string_view kLanguageUsed = u"language used";
inline constexpr std::u16string_view kImported = u"imported";
inline constexpr std::u16string_view kImportedBy = u"imported by";
inline constexpr std::u16string_view kCompounds = u"compounds";
inline constexpr std::u16string_view kNEntries = u"%n entries";
inline constexpr std::u16string_view kPrefix = u"prefix";
inline constexpr std::u16string_view kSuffix = u"suffix";
inline constexpr std::u16string_view kMinimumLengthLetters = u"minimum length %d letters";
inline constexpr std::u16string_view kPhraseFrames = u"phrase frames";
inline constexpr std::u16string_view kClusters = u"clusters";
inline constexpr std::u16string_view kDetailedConsistency = u"detailed consistency";

// Words used in headings, notes and sort names.
inline constexpr std::u16string_view CVOverall = u"overall";
inline constexpr std::u16string_view CVIndividual = u"individual";
inline constexpr std::u16string_view CVFrequency = u"frequency";
inline constexpr std::u16string_view CVWordlists = u"word lists";
inline constexpr std::u16string_view CVTokens = u"tokens";
inline constexpr std::u16string_view CVSort = u"sort";
inline constexpr std::u16string_view CVMerging = u"merging";
inline constexpr std::u16string_view CVStatistics = u"statistics";
// The same text as CVAdjNoun: both join two texts with a space, so choosing one over the other
// changes nothing in the output.
inline constexpr std::u16string_view CVVerbNoun = u"%s %s";
inline constexpr std::u16string_view CVAdjNoun = u"%s %s";
// Both slots are %s, so a number must be turned into text by the caller before it is passed.
inline constexpr std::u16string_view CVMinimumXIs = u"minimum %s is %s";
inline constexpr std::u16string_view kMaximumXIs = u"maximum %s is %s";
inline constexpr std::u16string_view kWord = u"word";
inline constexpr std::u16string_view kTexts = u"texts";
inline constexpr std::u16string_view kTextFiles = u"text files";
inline constexpr std::u16string_view kTypes = u"types";
inline constexpr std::u16string_view kStopList = u"stop list";
inline constexpr std::u16string_view kKeyWord = u"key word";
inline constexpr std::u16string_view kWordLength = u"word length";
inline constexpr std::u16string_view kCaseSensitive = u"case sensitive";
inline constexpr std::u16string_view kAlphabetical = u"alphabetical";
inline constexpr std::u16string_view kFrequencyInput = u"frequency input";
inline constexpr std::u16string_view kFrequencySort = u"frequency sort";
inline constexpr std::u16string_view kFrequencyOutput = u"frequency output";
inline constexpr std::u16string_view kTotal = u"total";
inline constexpr std::u16string_view kEntries = u"entries";
inline constexpr std::u16string_view kWithColumnTotals = u"with column totals";

// The counting tree.
inline constexpr int kLopsidedDataId = 65520;
inline constexpr std::u16string_view kLopsidedData = u"lopsided data: stack overflow in Tree";

}  // namespace rt::msg

namespace rt {

// One argument of FormatText: a text, a whole number or a real number.
struct FormatArg {
  // Chooses which of text, whole and real holds the value. FormatText reads only that field and
  // checks its kind against the placeholder.
  enum class Kind { Text, Int, Real };
  // Stores a view, not a copy, so the characters must stay alive until FormatText returns. Within
  // one call expression built from a braced list, they do.
  FormatArg(std::u16string_view t) : kind(Kind::Text), text(t) {}
  FormatArg(const std::u16string& t) : kind(Kind::Text), text(t) {}
  // A null pointer becomes an empty text, so %s prints nothing for it.
  FormatArg(const char16_t* t) : kind(Kind::Text), text(t ? std::u16string_view(t) : std::u16string_view()) {}
  // Every integral type, including size_t, bool and the character types, becomes a whole number
  // converted to int64_t. A char16_t passed for %s is therefore the wrong kind.
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FormatArg(T v) : kind(Kind::Int), whole(static_cast<int64_t>(v)) {}
  // A float argument reaches this constructor by promotion, because the integral template rejects
  // it.
  FormatArg(double v) : kind(Kind::Real), real(v) {}
  Kind kind;
  std::u16string_view text;
  // Fields not selected by `kind` keep these zero defaults.
  int64_t whole = 0;
  double real = 0;
};

// Fills a format text (see above) with its arguments in order. A placeholder
// without an argument, or with one of the wrong kind, is left out; extra
// arguments are ignored.
std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

}  // namespace rt
CV_RT_END
