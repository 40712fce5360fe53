// Marking source texts at concordance hits, and the source-text unit that
// changes the files.
//
// A text is changed only when it is safe to: the path names a regular file
// itself (not a symbolic link, not an entry inside an archive), this user may
// write it, its form is known (UTF-16 little-endian with a byte-order mark,
// UTF-8 with one, or 8-bit text in the list's code page), and the bytes at
// the hit's byte position are the hit itself in that form. Anything else is
// refused and the file stays as it was.
//
// Every change writes the whole new text to a file beside the old one and
// renames it into place. Before a file's first change in a call it is copied
// to "<name>.bak" (or "<name>.bak2", "<name>.bak3", ... when earlier backups
// exist: no backup is ever overwritten).
//
// Marks: an inserted mark is its text between "[" and "]"; a dated reference
// is also added as one line to "corvantis_marks.log" in the text's folder
// (date, file, byte position, kind of change, initials, text).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// The form of a text file.
enum class TSourceTextForm : uint8_t { Unknown, Utf16LE, Utf8, EightBit };

// The file's form from its first bytes; 8-bit when there is no byte-order
// mark (UTF-16 big-endian and others are Unknown).
TSourceTextForm SourceTextFormOf(const std::vector<uint8_t>& bytes, size_t& bom_length);

// The current date and time as digits "yyyymmddhhnnss".
std::u16string NowAsInteger();
// The text between the unit's start and close markers.
std::u16string WithStartAndCloseMarkers(const std::u16string& text);

// Backs the file up once per call (the list of files already backed up in
// this call). False when the backup could not be made.
bool EnsureBackup(const std::u16string& file, std::vector<std::u16string>& backed_up);

// Inserts the mark (between the markers) in front of the hit at
// byte_position after checking that the hit text is there. Answers the
// bytes inserted, 0 when nothing was.
int32_t InsertedIntoSourceText(const std::u16string& file, const std::u16string& mark, int32_t byte_position,
                               const std::u16string& hit, uint32_t code_page);

// Joins the words of the hit at byte_position: each blank inside the hit
// becomes the joining character. Answers the changed hit (empty when nothing
// changed) and the change of the file's length in bytes.
std::u16string AlterFile(const std::u16string& file, char16_t joiner, int32_t byte_position,
                         const std::u16string& hit, uint32_t code_page, int32_t& bytes_added);

// Records a dated reference in the folder's log and answers its text.
std::u16string LogDateReference(const std::u16string& text, const std::u16string& file,
                                const std::u16string& initials, const std::u16string& date,
                                const std::u16string& sw_char, int32_t byte_position, uint8_t how);

}  // namespace cv
