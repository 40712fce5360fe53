// The character work of capturing a concordance line, over raw character and
// kind arrays: copy a stretch of a text buffer with its kinds, drop blanked
// runs that do not touch the hit, clean the stretch into the line text while
// finding the hit in it, and walk a line's kinds word by word.
//
// Characters are 8-bit (wide false) or UTF-16 (wide true); kinds are the
// 16-bit character-kind array kept beside them. Kinds tested here:
//   bit 0x8000            text marker (low 11 bits the marker code)
//   0x0800, no 0x8000     blanked character or character inside a tag (low
//                         11 bits the tag number, 0 = blanked)
//   exactly 0x0400        a blanked run kept beside the hit
//   exactly 0x0200, or 0x0100 / 0x0004 set   a word character
//   0x0010                punctuation
//   0x0040 0x0020 0x0008  blank, control, space
//   0                     end of the valid kinds
// Boundary levels: 0 none, 1 punctuation, 2 sentence end, 3 paragraph end,
// 4 heading end, 5 section end.
//
// No routine allocates; each touches each character once. The walks never
// go before index 0 nor past `length` kinds (a kind at or past `length`
// counts as 0).
#pragma once
#include <cstdint>

namespace cv {

constexpr uint16_t kKindMarker = 0x8000;
constexpr uint16_t kKindTag = 0x0800;
constexpr uint16_t kKindKeptBlankRun = 0x0400;
constexpr uint16_t kKindInWord = 0x0200;
constexpr uint16_t kKindLetterOrDigit = 0x0100 | 0x0004;
constexpr uint16_t kKindPunctuation = 0x0010;
constexpr uint16_t kKindGap = 0x0040 | 0x0020 | 0x0008;
constexpr uint16_t kTagNumberMask = 0x07FF;

inline bool IsMarkerKind(uint16_t k) { return (k & kKindMarker) != 0; }
inline bool IsTagKind(uint16_t k) { return (k & kKindTag) != 0 && (k & kKindMarker) == 0; }
inline bool IsWordKind(uint16_t k) { return k == kKindInWord || (k & kKindLetterOrDigit) != 0; }

// What the word counts and boundary scans leave for their caller: the tag
// last met and whether a second, different tag stopped a backward count.
struct TCaptureScratch {
  uint16_t current_tag = 0;
  uint16_t second_tag = 0;
};

// The boundary level of a marker kind by its code: 15 -> 2, 17 -> 3,
// 19 -> 4, 21 -> 5, any other -> 0.
uint8_t MarkerCodeToLevel(uint16_t kind);

// Copies count kinds, then count characters; returns count.
int32_t CopyCharsAndKinds(const uint16_t* source_kinds, uint16_t* dest_kinds, const void* source_chars,
                          void* dest_chars, int32_t count, bool wide);

// Over count characters of a line: the run of kind_value directly before the
// hit and every run of kind_value that begins inside [that run's start, hit
// end) become kKindKeptBlankRun; every other run of kind_value has its
// characters overwritten by fill_char (its kinds stay), for
// CopyBufferStretchToLine to drop.
void MarkKindRunsInLine(int32_t hit_start, void* chars, uint16_t* kinds, uint16_t kind_value,
                        uint16_t fill_char, int32_t hit_length, int32_t count, bool wide);

// Cleans up to count characters of source into dest (which may be source):
// fill characters (1) dropped, 25 and 24 made "<" and ">", other control and
// blank characters made a blank and runs of them one blank (a marker's stays
// a blank). Stops early at the end of kinds (kinds_length) or at a character
// 0. The line is always closed: 8-bit text by blanks up to where reading
// stopped and a NUL (dest must hold read characters + 1), UTF-16 text by two
// blanks and a NUL (dest must hold written characters + 3). Kinds of stored
// characters go to dest_kinds. Returns the index in dest of the first
// character copied from inside [hit_start, hit_end) (0 when none); gap_count
// receives the blanks, controls and spaces met inside that span; written
// (when given) the characters before the closing NUL. Kinds in dest_kinds
// at and past the characters stored may have been overwritten.
int32_t CopyBufferStretchToLine(int32_t hit_start, int32_t hit_end, const void* source, void* dest,
                                uint16_t& gap_count, const uint16_t* kinds, int32_t kinds_length,
                                uint16_t* dest_kinds, int32_t count, bool wide, int32_t* written = nullptr);

// From kinds[n] backwards over a word (with the characters of at most one
// tag): the number of word characters counted. n ends at the character that
// stopped the walk (-1 past the start); tags counts the tag characters walked.
int32_t CountBackOverWordKinds(const uint16_t* kinds, int32_t& n, int32_t& tags, TCaptureScratch& scratch);
// From kinds[n] forwards over a word and its tag characters: the characters
// walked. n ends at the first character after the word.
int32_t CountForwardOverWordKinds(const uint16_t* kinds, int32_t length, int32_t& n, int32_t& tags);
// From kinds[n] forwards over a gap to the next word: the strongest boundary
// in it. n ends at the next word's first character; at_end is set to 1 when
// the kinds ended first. The scratch's current tag is the last tag met.
uint8_t ForwardBoundaryLevel(const uint16_t* kinds, int32_t length, int32_t& n, uint8_t& at_end,
                             TCaptureScratch& scratch);
// From kinds[n] backwards over a gap: the strongest boundary in it. n ends at
// the previous word's last character; at_start is set to 1 at index 0.
uint8_t BackwardBoundaryLevel(const uint16_t* kinds, int32_t& n, uint8_t& at_start, TCaptureScratch& scratch);

}  // namespace cv
