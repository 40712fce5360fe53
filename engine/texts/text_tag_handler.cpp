#include "engine/texts/text_tag_handler.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/lasting.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/paced_yield.h"
#include "runtime/process_state.h"
#include "runtime/stoppable_sort.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

constexpr uint16_t kC1Lower = 0x0002;
constexpr uint16_t kC1Digit = 0x0004;
constexpr uint16_t kC1Alpha = 0x0100;

// Kinds of real characters: engine marks (0x800 and above) are neither
// letters nor digits here.
inline bool IsLetterKind(uint16_t k) { return k < 0x800 && (k & kC1Alpha); }
inline bool IsDigitKind(uint16_t k) { return k < 0x800 && (k & kC1Digit); }

bool IsFullStop(char16_t c) {
  switch (c) {
    case u'.':
    case 0x0589:
    case 0x06D4:
    case 0x1362:
    case 0x1803:
    case 0x1809:
    case 0x3002:
    case 0xFE52:
    case 0xFF0E:
    case 0xFF61:
      return true;
    default:
      return false;
  }
}

bool IsQuestionOrExclamation(char16_t c) {
  switch (c) {
    case u'?':
    case u'!':
    case 0x061F:
    case 0x1367:
    case 0x203C:
    case 0x203D:
    case 0x2047:
    case 0x2048:
    case 0x2049:
    case 0x2E2E:
    case 0xFE56:
    case 0xFE57:
    case 0xFF01:
    case 0xFF1F:
      return true;
    default:
      return false;
  }
}

// Position of `what` in chunk[from .. limit), -1 when absent.
inline int64_t Find(const char16_t* chunk, int64_t from, int64_t limit, std::u16string_view what) {
  if (what.empty() || from < 0 || from >= limit) return -1;
  const std::u16string_view hay(chunk + from, static_cast<size_t>(limit - from));
  const size_t p = hay.find(what);
  return p == std::u16string_view::npos ? -1 : from + static_cast<int64_t>(p);
}

inline int64_t FindChar(const char16_t* chunk, int64_t from, int64_t limit, char16_t c) {
  if (from < 0) {  // never asked for in practice; kept unit by unit
    for (int64_t i = from; i < limit; ++i)
      if (chunk[i] == c) return i;
    return -1;
  }
  if (from >= limit) return -1;
  const size_t i = platform::FindUnit(chunk, static_cast<size_t>(from), static_cast<size_t>(limit), c);
  return i < static_cast<size_t>(limit) ? static_cast<int64_t>(i) : -1;
}

// Answers of the look-aheads below when the chunk's end comes before what
// decides: the text after the chunk decides.
constexpr int64_t kUndecided = -2;

// The '>' that closes a tag opened by the '<' at `k`, looked for before
// `reach`; -1 when there is none there or a second '<' comes first (such a
// '<' is a plain character and the text after it is read as if it were not
// there), kUndecided when the chunk's end `n` comes first.
int64_t TagCloseAt(const char16_t* chunk, int64_t k, int64_t reach, int64_t n) {
  const int64_t last = std::min(reach, n);
  for (int64_t j = k + 1; j < last; ++j) {
    if (chunk[j] == u'>') return j;
    if (chunk[j] == u'<') return -1;
  }
  return reach > n ? kUndecided : -1;
}

// The look-ahead after a sentence-end candidate at `from`: skips tags and
// non-letters; the candidate ends a sentence (1) unless the first letter is
// lower case (0); a kind of 0 also ends one. kUndecided when `open_end` and
// the chunk's end comes before what decides. `decided_at` is where the
// answer was found and `tags` the tags skipped on the way: a later candidate
// the look-ahead stepped over, outside those tags, has the same answer.
struct TSentenceLookAhead {
  int64_t from = -1, decided_at = -1;
  int result = 0;
  std::vector<std::pair<int64_t, int64_t>> tags;
  size_t next_tag = 0;

  void Run(const char16_t* chunk, const uint16_t* kinds, int64_t i, int64_t n, int32_t tag_max,
           bool open_end) {
    from = i;
    tags.clear();
    next_tag = 0;
    int64_t j = i + 1;
    result = 1;
    for (;;) {
      if (j > n + 1) break;
      if (j >= n && open_end) {
        result = kUndecided;
        break;
      }
      const uint16_t k = kinds[j];
      if (k == 0) break;
      if (j < n && chunk[j] == u'<') {
        const int64_t e = TagCloseAt(chunk, j, j + 1 + std::max(tag_max, 1), n);
        if (e >= 0) {
          tags.push_back({j, e});
          j = e + 1;
          continue;
        }
        if (e == kUndecided && open_end) {
          result = kUndecided;
          break;
        }
      }
      if (IsLetterKind(k)) {
        result = (k & kC1Lower) ? 0 : 1;
        break;
      }
      ++j;
    }
    decided_at = j;
  }
  // The answer for a candidate at `i` after the last one, when the last
  // look-ahead holds it.
  bool Holds(int64_t i) {
    if (i <= from || i >= decided_at) return false;
    while (next_tag < tags.size() && tags[next_tag].second < i) ++next_tag;
    return next_tag == tags.size() || i < tags[next_tag].first;
  }
  // For a candidate at `i` inside a tag the last look-ahead skipped (Holds
  // false, `i` before where it decided): the end of that tag, -1 for none.
  int64_t TagAround(int64_t i) const {
    if (i <= from || i >= decided_at || next_tag >= tags.size()) return -1;
    const auto& [first, last] = tags[next_tag];
    return first <= i && i <= last ? last : -1;
  }
};

int EndsSentence(const char16_t* chunk, const uint16_t* kinds, int64_t i, int64_t n, int32_t tag_max,
                 bool open_end) {
  TSentenceLookAhead look;
  look.Run(chunk, kinds, i, n, tag_max, open_end);
  return look.result;
}

void BlankOut(char16_t* chunk, uint16_t* kinds, int64_t from, int64_t to) {
  for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) {
    chunk[i] = u' ';
    kinds[i] = kKindBlanked;
  }
}

bool MatchFrom(std::u16string_view pat, size_t pi, const char16_t* text, const uint16_t* kinds, int64_t ti,
               int64_t to) {
  while (pi < pat.size()) {
    const char16_t p = pat[pi];
    switch (p) {
      case kWildAnyRun:
        for (int64_t k = ti; k <= to; ++k)
          if (MatchFrom(pat, pi + 1, text, kinds, k, to)) return true;
        return false;
      case kWildDigits: {
        int64_t k = ti;
        while (k < to && IsDigitKind(kinds[k])) ++k;
        if (k == ti) return false;
        // One or more digits: try the longest run first.
        for (int64_t e = k; e > ti; --e)
          if (MatchFrom(pat, pi + 1, text, kinds, e, to)) return true;
        return false;
      }
      case kWildOneChar:
        if (ti >= to) return false;
        break;
      case kWildLetter:
        if (ti >= to || !IsLetterKind(kinds[ti])) return false;
        break;
      default:
        if (ti >= to || text[ti] != p) return false;
    }
    ++pi;
    ++ti;
  }
  return ti == to;
}

}  // namespace

std::u16string TagWildcardConverted(std::u16string_view tag) {
  std::u16string s(tag);
  for (auto& c : s) {
    switch (c) {
      case u'#':
        c = kWildDigits;
        break;
      case u'?':
        c = kWildOneChar;
        break;
      case u'*':
        c = kWildAnyRun;
        break;
      case u'^':
        c = kWildLetter;
        break;
      default:
        break;
    }
  }
  return s;
}

bool WildcardMatches(std::u16string_view pattern, const char16_t* text, const uint16_t* kinds, int64_t from,
                     int64_t to) {
  return MatchFrom(pattern, 0, text, kinds, from, to);
}

int SelectWithinTypeFromNumber(int number) {
  if (number < 1 || number > kSelectWithinContexts) return 0;
  return number >= 15 ? 2 : 1;
}

TTextTagHandler::TTextTagHandler(uint32_t lcid, uint16_t code_page)
    : TTagsToKeepList(lcid, code_page), FExcludeTagList(lcid, code_page) {
  settings_ =
      std::make_shared<const TTagSettingsTaken>(TakenTagSettings(TTagsToTranslateList(lcid, code_page)));
  if (settings_->markers.have_text_settings)
    std::memcpy(&UnwantedTags, &settings_->markers.text.ignore_tags, sizeof(UnwantedTags));
  ftag_starter_chars[1] = u"<";
  ftag_ender_chars[1] = u">";
}

TTextTagHandler::TTextTagHandler(uint32_t lcid, uint16_t code_page, const keelbox::TTextsett_rec32& taken)
    : TTagsToKeepList(lcid, code_page), FExcludeTagList(lcid, code_page) {
  static_assert(sizeof(TIgnore_tag) == sizeof(taken.ignore_tags));
  std::memcpy(&UnwantedTags, &taken.ignore_tags, sizeof(UnwantedTags));
  auto own = std::make_shared<TTagSettingsTaken>();
  own->markers.have_text_settings = true;
  own->markers.text = taken;
  settings_ = std::move(own);
  ftag_starter_chars[1] = u"<";
  ftag_ender_chars[1] = u">";
}

TTextTagHandler::~TTextTagHandler() = default;

TTextMarkerSettings TextMarkerSettingsFromStore() {
  TTextMarkerSettings m;
  m.have_text_settings = GetTextSettings(&m.text) != nullptr;
  m.selecting_within = GetTextSelectingWithin() != 0;
  if (m.selecting_within)
    for (int i = 1; i <= kSelectWithinContexts; ++i)
      GetTextSelectWithinContext(static_cast<int16_t>(i), &m.within[i - 1]);
  return m;
}

TTagSettingsTaken TTextTagHandler::TakenTagSettings(const TTagsToTranslateList& translate) const {
  TTagSettingsTaken t;
  t.exclude_modified = GetTagsExcludeModified() != 0;
  t.exclude_wanted = GetTagsExcludeWanted() >= 1;
  t.keep_modified = GetTagModified() != 0;
  t.keep_wanted = GetTagsWanted() >= 1;
  t.translate_modified = GetTagTranslateModified() != 0;
  t.translate_wanted = GetTagsTranslateWanted() >= 1;
  if (t.exclude_modified && t.exclude_wanted) t.exclude_file = FExcludeTagList.TempFileBytes();
  if (t.keep_modified && t.keep_wanted) t.keep_file = TempFileBytes();
  if (t.translate_modified && t.translate_wanted) t.translate_file = translate.TempFileBytes();
  if (const char16_t* log = GetTheLogFilename(); log && *log) {
    t.log_filename = platform::U16FromPtr(log);
    t.logging = GetLogging() != 0;
  }
  t.markers = TextMarkerSettingsFromStore();
  return t;
}

void TTextTagHandler::RefreshFromSettings(TTagsToTranslateList& translate) {
  // Held: a run taking new settings from a yield cannot free these.
  const std::shared_ptr<const TTagSettingsTaken> taken = settings_;
  RefreshFrom(*taken, translate);
}

void TTextTagHandler::RefreshFrom(const TTagSettingsTaken& t, TTagsToTranslateList& translate) {
  if (t.exclude_file) FExcludeTagList.LoadFromSwapBytes(*t.exclude_file);
  if (t.keep_file) LoadFromSwapBytes(*t.keep_file);
  if (t.translate_file) translate.LoadFromSwapBytes(*t.translate_file);
  if (!t.log_filename.empty()) {
    rt::SetLogFilename(t.log_filename);
    rt::SetLoggingSwitch(t.logging);
  }
  LoadTextMarkers(t.markers);
  if (t.exclude_modified) {
    if (!t.exclude_wanted)
      FExcludeTagList.Clear();
    else
      PrepareTags(1);
  }
  if (t.keep_modified) {
    if (!t.keep_wanted) {
      Clear();
    } else {
      HasSectionTags = false;
      PrepareTags(0);
    }
  }
  if (t.translate_modified) {
    if (!t.translate_wanted)
      translate.Clear();
    else
      PrepareTranslationTags(translate);
  }
}

void TTextTagHandler::LoadFromSwapFile() {
  HasSectionTags = false;
  LoadFromTempFile();
  PrepareTags(0);
}

void TTextTagHandler::LoadExcludeTagListFromSwapFile() {
  FExcludeTagList.LoadFromTempFile();
  PrepareTags(1);
}

void TTextTagHandler::LoadTranslationTagsFromSwapFile(TTagsToTranslateList& translate) {
  translate.LoadFromTempFile();
  PrepareTranslationTags(translate);
}

void TTextTagHandler::PrepareTranslationTags(const TTagsToTranslateList& translate) {
  ArrayOfTranslationTagfileTags = translate.items;
}

void TTextTagHandler::PrepareTags(int operation) {
  const std::vector<TStoredTagRec>& list = operation == 0 ? items : FExcludeTagList.items;
  std::vector<TextTagRec>& arr = operation == 0 ? ArrayOfTagfileTags : ArrayOfTagFileExcludeTags;
  FirstArrayOfTags[operation].clear();
  if (operation == 0) HasSectionTags = false;
  arr.assign(list.size(), TextTagRec{});
  for (size_t i = 0; i < list.size(); ++i) {
    rt::MyYieldProcess();
    PrepareTag(operation, static_cast<int>(i), list[i], arr[i]);
  }
}

void TTextTagHandler::PrepareTag(int operation, int index, const TStoredTagRec& item, TextTagRec& rec) {
  rec = TextTagRec{};
  rec.FromSwapFile = item;
  rec.copy_of_tag = item.tag;
  if (item.tag.empty()) return;
  std::u16string tag = item.tag;
  rec.switch_off_wchar = tag.back();
  std::u16string searched = tag;
  if (operation == 1) {
    const size_t star = tag.find(u">*</", 1);
    if (star != std::u16string::npos) {
      rec.delete_all_middle = true;
      tag.erase(star + 1, 1);
    } else if (tag.find(u"></") != std::u16string::npos) {
      rec.delete_all_middle = true;
    }
    searched = tag;
    const size_t close = tag.find(u"</", 1);
    if (close != std::u16string::npos) {
      rec.compare_string_restW = tag.substr(close);
      searched = tag.substr(0, close);
    }
  }
  if (ftag_ender_chars[operation].find(tag.back()) == std::u16string::npos)
    ftag_ender_chars[operation] += tag.back();
  if (ftag_starter_chars[operation].find(tag.front()) == std::u16string::npos)
    ftag_starter_chars[operation] += tag.front();
  if (operation == 0) {
    rec.is_section_tag = item.description == u"section";
    if (item.isMediaTag) HasMediaTags = true;
    if (rec.is_section_tag) HasSectionTags = true;
  }
  const std::u16string conv = TagWildcardConverted(searched);
  const size_t len = searched.size();
  rec.compare_stringW = conv;
  rec.tag_comparison_length = static_cast<int32_t>(len);
  for (size_t i = 0; i + 1 < len; ++i) {
    if (conv[i] >= 32) continue;
    rec.compare_stringW = conv.substr(0, i);
    rec.tag_comparison_length = static_cast<int32_t>(i);
    if (!(conv[i] == kWildAnyRun && i + 2 == len)) {
      rec.has_tag_wildcards = true;
      rec.wildcard_widestring_section = conv.substr(i, len - 1 - i);
    }
    break;
  }
  FirstArrayOfTags[operation].push_back(index);
}

void TTextTagHandler::LoadCurrentTextMarkers() {
  const std::shared_ptr<const TTagSettingsTaken> taken = settings_;
  LoadTextMarkers(taken->markers);
}

void TTextTagHandler::LoadTextMarkers(const TTextMarkerSettings& m) {
  ClearTextSelectingWithin();
  if (m.have_text_settings) std::memcpy(&UnwantedTags, &m.text.ignore_tags, sizeof(UnwantedTags));
  HandlingOnlyPartsOfText = m.selecting_within;
  if (HandlingOnlyPartsOfText) {
    for (int i = 0; i < kSelectWithinContexts; ++i) {
      Ttext_select_W w;
      std::memcpy(&w, m.within[i].bytes, sizeof(w));
      TextSelectContextToAnsi(w, ftext_select_within_contextsA[i], ftext_select_within_contextsW[i]);
    }
  }
  for (int n = 14; n <= 21; ++n) {
    rt::MyYieldProcess();
    if (!m.have_text_settings) {
      PrepareMarker(n, u"", false);
      continue;
    }
    const auto& marker = m.text.std_markers.markers[n - 14];
    PrepareMarker(n, platform::U16FromFixed(marker.text, 100), marker.auto_flag != 0);
  }
}

void TTextTagHandler::PrepareMarker(int n, std::u16string_view text, bool auto_flag) {
  if (n < 14 || n > 21) return;
  TextMarkerTagrec& m = ArrayOfTextMarkers[n - 14];
  m = TextMarkerTagrec{};
  m.auto_process = auto_flag;
  if (text.empty()) return;
  m.tag = TagWildcardConverted(text);
  if (m.tag == u"auto") m.auto_process = true;
  size_t first = std::u16string::npos, last = std::u16string::npos;
  for (size_t i = 0; i < m.tag.size(); ++i) {
    if (m.tag[i] >= kWildDigits && m.tag[i] <= kWildLetter) {
      if (first == std::u16string::npos) first = i;
      last = i;
    }
  }
  if (first != std::u16string::npos) {
    m.tag_wildcard_pos = static_cast<int32_t>(first + 1);
    m.tag_comparison_length = static_cast<int32_t>(first);
    m.tag_wildcards = m.tag.substr(first, last - first + 1);
    m.tag_end = m.tag.substr(last + 1);
  } else {
    m.tag_comparison_length = static_cast<int32_t>(m.tag.size());
  }
}

void TTextTagHandler::ClearTextSelectingWithin() {
  HandlingOnlyPartsOfText = false;
  std::memset(ftext_select_within_contextsW, 0, sizeof(ftext_select_within_contextsW));
  std::memset(ftext_select_within_contextsA, 0, sizeof(ftext_select_within_contextsA));
}

void TTextTagHandler::ClearArrayOfTagsPresent() {
  if (ArrayOfTextMarkersFoundPtr) std::memset(ArrayOfTextMarkersFoundPtr, 0, 8 * sizeof(int32_t));
}

void TTextTagHandler::TextSelectContextToAnsi(const Ttext_select_W& wide, Ttext_select_A& ansi,
                                              Ttext_select_W& wide_copy) {
  wide_copy = wide;
  std::memset(&ansi, 0, sizeof(ansi));
  if (wide.find[0] == 0) return;
  auto copy = [](const void* from, size_t max, char* to) {
    const std::string s = platform::EncodeText(platform::U16FromFixed(from, max), rt::SystemCodePage());
    std::memcpy(to, s.data(), std::min(s.size(), max));
  };
  copy(wide.conditions, 10, ansi.conditions);
  copy(wide.second, 80, ansi.second);
  copy(wide.find, 80, ansi.find);
  ansi.defined_length = wide.defined_length;
  std::memcpy(reinterpret_cast<uint8_t*>(&ansi) + 180, reinterpret_cast<const uint8_t*>(&wide) + 352, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&ansi) + 184, reinterpret_cast<const uint8_t*>(&wide) + 356, 4);
}

int64_t TTextTagHandler::BytePositionOf(int64_t char_index) const {
  if (CharBytePosition) return CharBytePosition(char_index);
  return FileBytePos + char_index * CharSize;
}

void TTextTagHandler::MarkStretch(uint16_t* kinds, int64_t k, int64_t length, int marker,
                                  TChunkTakeBack& take_back, int32_t* found) {
  if (found) {
    ++found[marker - 14];
    take_back.Counted(&found[marker - 14], k);
  }
  kinds[k] = static_cast<uint16_t>(0x8800 + marker);
  for (int64_t i = k + 1; i < k + length; ++i) kinds[i] = kKindMarkerRest;
}

void TTextTagHandler::CheckBufferForTextMarkerTags(char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                                   int32_t tag_clearing_max, TChunkCutGuard& guard,
                                                   const ::rt::TPunctPositions* punct) {
  ClearArrayOfTagsPresent();
  for (int m = 0; m < 8; ++m) {
    const TextMarkerTagrec& mk = ArrayOfTextMarkers[m];
    const int code = 14 + m;
    if (mk.auto_process) {
      if (code == 15) {
        const int32_t found =
            AutoMarkSentenceEnds(chunk, kinds, n_characters, tag_clearing_max, guard, punct);
        if (ArrayOfTextMarkersFoundPtr) ArrayOfTextMarkersFoundPtr[1] = found;
      }
      continue;
    }
    if (mk.tag_comparison_length <= 0) continue;
    if (rt::global_keeping_log()) rt::AddToLogFile(u"Unicode: " + mk.tag);
    MarkTextMarker(m, chunk, kinds, n_characters, tag_clearing_max, guard, ArrayOfTextMarkersFoundPtr);
  }
}

bool TTextTagHandler::MarksSentenceStarts() const {
  const TextMarkerTagrec& starts = ArrayOfTextMarkers[0];
  return !starts.auto_process && starts.tag_comparison_length > 0;
}

void TTextTagHandler::MarkSentenceStarts(const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                         int32_t tag_clearing_max, TChunkCutGuard& guard) {
  if (MarksSentenceStarts()) MarkTextMarker(0, chunk, kinds, n_characters, tag_clearing_max, guard, nullptr);
}

int64_t TTextTagHandler::SentenceStartReach(int32_t tag_clearing_max) const {
  if (!MarksSentenceStarts()) return 0;
  const TextMarkerTagrec& mk = ArrayOfTextMarkers[0];
  if (mk.tag_wildcards.empty()) return static_cast<int64_t>(mk.tag.size());
  return std::max(tag_clearing_max, 1) + static_cast<int64_t>(mk.tag_end.size());
}

void TTextTagHandler::MarkTextMarker(int m, const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                     int32_t tag_clearing_max, TChunkCutGuard& guard, int32_t* found) {
  const TextMarkerTagrec& mk = ArrayOfTextMarkers[m];
  const int code = 14 + m;
  // The rest of a marker the chunk before ended inside: marked as it is
  // read whole, the search going on after it.
  int64_t start = 0;
  if (const TChunkCarry::TMarkerTail& tail = guard.Carried().MarkerAtStart(m); tail.to > 0) {
    for (int64_t i = 0; i < std::min(tail.marked, n_characters); ++i) kinds[i] = kKindMarkerRest;
    start = std::min(tail.resume, n_characters);
    if (tail.to >= n_characters)
      guard.Open(0);
    else
      guard.MarkerPiece(m, -1, tail.marked - 1, tail.to - 1, tail.resume);
  }
  if (mk.tag_wildcards.empty()) {
    const int64_t L = static_cast<int64_t>(mk.tag.size());
    for (int64_t p = Find(chunk, start, n_characters, mk.tag); p >= 0;
         p = Find(chunk, p + L, n_characters, mk.tag)) {
      MarkStretch(kinds, p, L, code, guard.TakeBack(), found);
      guard.MarkerPiece(m, p, p + L - 1, p + L - 1, p + L);
    }
    guard.OpenLiteralAtEnd(chunk, mk.tag);
    return;
  }
  // Each occurrence of the searched part is judged on its own: the first
  // end within the span after it, and the wildcards between.
  const std::u16string_view head(mk.tag.data(), static_cast<size_t>(mk.tag_comparison_length));
  const int64_t end_length = std::max<int64_t>(static_cast<int64_t>(mk.tag_end.size()), 1);
  int64_t next_end = -1;  // the first end at or after the last place asked, n_characters for none
  int64_t p = Find(chunk, start, n_characters, head);
  while (p >= 0) {
    const int64_t after = p + mk.tag_comparison_length;
    const int64_t reach = p + std::max(tag_clearing_max, 1);
    int64_t e = after;
    if (!mk.tag_end.empty()) {
      // One search for the end serves every occurrence before it.
      if (next_end < after) {
        next_end = Find(chunk, after, n_characters, mk.tag_end);
        if (next_end < 0) next_end = n_characters;
      }
      // Whole within the span.
      e = next_end + end_length <= std::min(n_characters, reach) ? next_end : -1;
    }
    if (e < 0) {
      // No end within the span: the text after the chunk decides when the span goes on past it.
      if (reach > n_characters) guard.Open(p);
      p = Find(chunk, p + 1, n_characters, head);
      continue;
    }
    if (!WildcardMatches(mk.tag_wildcards, chunk, kinds, after, e)) {
      p = Find(chunk, p + 1, n_characters, head);
      continue;
    }
    MarkStretch(kinds, p, e - p + 1, code, guard.TakeBack(), found);
    guard.MarkerPiece(m, p, e, e + end_length - 1, e + 1);
    p = Find(chunk, e + 1, n_characters, head);
  }
  guard.OpenLiteralAtEnd(chunk, head);
}

int32_t TTextTagHandler::CheckBufferForTagFileMarkup(int operation, bool storing_section_positions,
                                                     bool preprocessing, char16_t* chunk, uint16_t* kinds,
                                                     int32_t tag_clearing_limit,
                                                     int64_t first_valid_character, int64_t n_characters,
                                                     TChunkCutGuard& guard, int32_t before_tag) {
  (void)preprocessing;
  if (operation != 0 && operation != 1) return 0;
  const bool logging = rt::global_keeping_log();
  if (logging) rt::AddToLogFile(u"tag starter : \"" + ftag_starter_chars[operation] + u"\"");
  if (ftag_starter_chars[operation].empty()) return 0;
  const std::vector<TextTagRec>& arr = operation == 0 ? ArrayOfTagfileTags : ArrayOfTagFileExcludeTags;
  int32_t blanked = 0;
  const int64_t limit_span = std::max(tag_clearing_limit, 1);
  for (int32_t idx : FirstArrayOfTags[operation]) {
    if (idx == before_tag) break;
    if (idx < 0 || static_cast<size_t>(idx) >= arr.size()) continue;
    const TextTagRec& t = arr[static_cast<size_t>(idx)];
    const bool media_or_section = t.FromSwapFile.isMediaTag || t.is_section_tag;
    if (operation == 0 && storing_section_positions && !media_or_section) continue;
    if (t.compare_stringW.empty()) continue;
    rt::MyYieldProcess();
    guard.OpenLiteralAtEnd(chunk, t.compare_stringW);
    int64_t next_off = -1;  // the first tag end at or after the last place asked, n_characters for none
    int64_t p = 0;
    if (operation == 1 && guard.Carried().PairAtStart(idx)) {
      // The chunk starts inside a pair an earlier chunk opened: blanked up
      // to its closer, or whole when the closer comes after it.
      const int64_t r = Find(chunk, 0, n_characters, t.compare_string_restW);
      if (r < 0) {
        guard.OpenLiteralAtEnd(chunk, t.compare_string_restW);
        BlankOut(chunk, kinds, 0, n_characters);
        guard.PairGoesOn(idx, -1, n_characters + 1);
        continue;
      }
      const int64_t end = r + static_cast<int64_t>(t.compare_string_restW.size());
      guard.Piece(r, end - 1);
      guard.PairGoesOn(idx, -1, r);
      BlankOut(chunk, kinds, 0, end);
      ++blanked;
      p = end;
    }
    p = Find(chunk, p, n_characters, t.compare_stringW);
    while (p >= 0) {
      int64_t next = p + 1;
      if (operation == 1) {
        const int64_t after = p + static_cast<int64_t>(t.compare_stringW.size());
        const int64_t r =
            t.compare_string_restW.empty() ? after : Find(chunk, after, n_characters, t.compare_string_restW);
        if (r < 0) {
          // No closer after this opener, so none after any later one. One
          // in the text after the chunk, as the passes before this tag
          // leave it, makes it a pair that goes on into the next chunk,
          // blanked to the chunk's end (the chunk may end inside it); with
          // none, it is no pair, as in the text read whole.
          if (!guard.LooksAhead()) {
            guard.Open(p);
          } else if (guard.FoundAfterChunk(t.compare_string_restW, operation == 1 ? idx : -1)) {
            guard.Piece(p, after - 1);
            guard.OpenLiteralAtEnd(chunk, t.compare_string_restW);
            BlankOut(chunk, kinds, p, n_characters);
            ++blanked;
            guard.PairGoesOn(idx, p, n_characters + 1);
          }
          break;
        }
        const int64_t end = r + static_cast<int64_t>(t.compare_string_restW.size());
        guard.Piece(p, end - 1);
        if (!t.compare_string_restW.empty()) guard.PairEnds(idx, p, r);
        BlankOut(chunk, kinds, p, end);
        ++blanked;
        next = end;
      } else if (idx < TTagsToKeepList::kMaxKeepTags) {
        const int64_t from = p + std::max<int64_t>(t.tag_comparison_length - 1, 0);
        // One search for the tag's end serves every occurrence before it.
        if (next_off < from) {
          next_off = FindChar(chunk, from, n_characters, t.switch_off_wchar);
          if (next_off < 0) next_off = n_characters;
        }
        const int64_t e = next_off < std::min(n_characters, p + limit_span) ? next_off : -1;
        if (e >= 0)
          guard.Piece(p, e);
        else if (p + limit_span > n_characters)
          guard.Open(p);
        else
          guard.Piece(p, p + std::max<int64_t>(t.tag_comparison_length, 1) - 1);
        if (e >= 0) {
          int64_t len = e - p + 1;
          if (PreProcessTagFoundHandler)
            len = PreProcessTagFoundHandler(kinds, chunk, p, static_cast<int32_t>(len), true, t);
          if (len > 0) {
            len = std::min(len, n_characters - p);
            const uint16_t kind = static_cast<uint16_t>(kKindFirstKeepTag + idx);
            for (int64_t i = p; i < p + len; ++i) kinds[i] = kind;
            if (storing_section_positions && media_or_section && BufsSectionStarts) {
              TSectionStartHolder h;
              h.byte_position = BytePositionOf(first_valid_character + p);
              h.tag_text = Above32PointerToWide(chunk + p, len);
              if (logging)
                rt::AddToLogFile(platform::FromUtf8(std::to_string(h.byte_position)) + u" at " + h.tag_text);
              guard.TakeBack().Listed(BufsSectionStarts, p, h.byte_position);
              BufsSectionStarts->push_back(std::move(h));
            }
          }
        }
        next = p + std::max<int64_t>(t.tag_comparison_length, 1);
      }
      p = Find(chunk, next, n_characters, t.compare_stringW);
    }
  }
  if (logging) rt::AddToLogFile(platform::FromUtf8(std::to_string(blanked)) + u" blanked");
  // A text's section starts so far, in byte order; the sort yields to the
  // host while its list is long and is never left half done.
  if (operation == 0 && storing_section_positions && BufsSectionStarts) {
    ::rt::TPacedYield pace(::rt::kPacedYieldNeverStops);
    ::rt::StoppableStableSort(
        BufsSectionStarts->begin(), BufsSectionStarts->end(),
        [](const TSectionStartHolder& a, const TSectionStartHolder& b) {
          return a.byte_position < b.byte_position;
        },
        pace);
  }
  return 0;
}

int32_t TTextTagHandler::CheckBufferForTranslationTags(char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                                       TChunkCutGuard& guard) {
  int32_t count = 0;
  for (const TTranslateTagRec& e : ArrayOfTranslationTagfileTags) {
    if (e.long_form.empty()) continue;
    const int64_t L = static_cast<int64_t>(e.long_form.size());
    guard.OpenLiteralAtEnd(chunk, e.long_form);
    for (int64_t p = Find(chunk, 0, n_characters, e.long_form); p >= 0;
         p = Find(chunk, p + 1, n_characters, e.long_form)) {
      guard.Piece(p, p + L - 1);
      kinds[p] = e.short_C1;
      for (int64_t i = p + 1; i < p + L; ++i) {
        chunk[i] = u' ';
        kinds[i] = kKindBlanked;
      }
      chunk[p] = e.short_form;
      ++count;
    }
  }
  return count;
}

namespace {

// The first character at or after i (up to n) that may end a sentence or open
// a tag: '!', '.', '<', '?' or one from U+0589 on. Eight characters at a time.
int64_t NextStopCandidate(const char16_t* chunk, int64_t i, int64_t n) {
  const __m128i bang = _mm_set1_epi16(u'!'), stop = _mm_set1_epi16(u'.'), lt = _mm_set1_epi16(u'<'),
                query = _mm_set1_epi16(u'?'), below = _mm_set1_epi16(0x0588), zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
    const __m128i ascii = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, bang), _mm_cmpeq_epi16(x, stop)),
                                       _mm_or_si128(_mm_cmpeq_epi16(x, lt), _mm_cmpeq_epi16(x, query)));
    // Saturating subtraction leaves a non-zero lane only above U+0588.
    const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(x, below), zero);
    const int mask = _mm_movemask_epi8(_mm_or_si128(ascii, _mm_andnot_si128(high, _mm_set1_epi16(-1))));
    if (mask) return i + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
  }
  for (; i < n; ++i) {
    const char16_t c = chunk[i];
    if (c == u'!' || c == u'.' || c == u'<' || c == u'?' || c >= 0x589) return i;
  }
  return n;
}

// Whether every character that may end a sentence or open a tag is
// punctuation by its kind, so that a list of the punctuation holds them all.
bool StopsArePunctuation() {
  static const bool all = [] {
    for (uint32_t c = 0; c < 0x10000; ++c) {
      const char16_t u = static_cast<char16_t>(c);
      if ((u == u'<' || IsFullStop(u) || IsQuestionOrExclamation(u)) &&
          !(platform::CharType(u) & platform::C1_PUNCT))
        return false;
    }
    return true;
  }();
  return all;
}

}  // namespace

int32_t TTextTagHandler::AutoMarkSentenceEnds(const char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                              int32_t tag_clearing_max, TChunkCutGuard& guard,
                                              const ::rt::TPunctPositions* punct) {
  int32_t count = 0;
  const int64_t n = n_characters;
  const int64_t span = std::max(tag_clearing_max, 1);
  const bool open_end = guard.Guarding();
  TSentenceLookAhead look;
  if (punct && !StopsArePunctuation()) punct = nullptr;
  static const platform::Lasting<::rt::TPunctPositions> kNoList;
  const ::rt::TPunctPositions& list = punct ? *punct : *kNoList;
  ::rt::TPunctPositions::Iterator listed = list.begin();
  const ::rt::TPunctPositions::Iterator listed_end = list.end();
  // After a sentence end nothing up to the next letter outside tags is
  // looked at again; the guard is told of the tags skipped, and of the
  // stretch, which the chunk may end inside (the next chunk then starts
  // skipping).
  auto skip_to_letter = [&](int64_t from, int64_t j) -> int64_t {
    while (j < n) {
      if (chunk[j] == u'<') {
        const int64_t e = TagCloseAt(chunk, j, j + 1 + span, n);
        if (e >= 0) {
          guard.Piece(j, e);
          j = e + 1;
          continue;
        }
        if (e == kUndecided && open_end) {
          guard.Open(j);
          break;
        }
      }
      if (IsLetterKind(kinds[j])) {
        guard.Stretch(from, j);
        return j;
      }
      ++j;
    }
    if (!open_end) return n;
    guard.Stretch(from, n + 1);
    return kUndecided;
  };
  // A stop whose letter lies past the chunk is decided by the text after
  // it: as read, or, where a pass before this one changes what is a letter
  // (the selection within texts, a sentence-start marker), as those passes
  // leave it. What they did from the first place where it may still change
  // (a piece they left open to the chunk's end) is not looked at: a
  // look-ahead that reaches that place is decided from there on in the
  // same way, as if the chunk ended there.
  const bool as_prepared = HandlingOnlyPartsOfText || MarksSentenceStarts();
  const int64_t sure = as_prepared ? std::min(n, guard.FirstOpen(false)) : n;
  // A look-ahead the chunk's end leaves undecided: the tags it skipped are
  // kept whole by the cut, and a tag it stopped at holds the chunk open.
  auto hold_look = [&] {
    for (const auto& [from, to] : look.tags) guard.Piece(from, to);
    if (look.decided_at < n) guard.Open(look.decided_at);
  };
  int64_t start = 0;
  if (guard.Carried().StretchAtStart()) {
    start = skip_to_letter(-1, 0);
    if (start == kUndecided) return 0;
  } else if (guard.Carried().NoEndAtStart()) {
    // The chunk starts inside the look-ahead of a stop that ends no
    // sentence: the stops it steps over end none either.
    look.Run(chunk, kinds, -1, sure, tag_clearing_max, open_end);
    if (look.result == kUndecided) {
      hold_look();
      look.result = 0;
      guard.NoEndGoesOn(-1);
    }
  }
  // Most characters are none of the few that matter here: from U+0589 on
  // (other scripts' stops), and of the 7-bit ones only '!', '.', '<' and '?';
  // all are punctuation, so a list of the punctuation holds every one.
  // A chunk may be all stops: the candidates are paced steps (the pass is
  // never left half done).
  ::rt::TPacedYield pace(::rt::kPacedYieldNeverStops);
  for (int64_t i = start; i < n; ++i) {
    if (punct) {
      while (listed != listed_end && *listed < i) ++listed;
      i = listed != listed_end ? std::min<int64_t>(*listed, n) : n;
    } else {
      i = NextStopCandidate(chunk, i, n);
    }
    if (i >= n) break;
    pace.Step();
    const char16_t c = chunk[i];
    if (c == u'<') {
      // Inside a tag nothing ends a sentence. A '<' with no '>' within the
      // span (or another '<' first) opens no tag: reading goes on after it.
      const int64_t e = TagCloseAt(chunk, i, i + span, n);
      if (e >= 0) {
        guard.Piece(i, e);
        i = e;
      } else if (e == kUndecided) {
        guard.Open(i);
      }
      continue;
    }
    bool candidate = false;
    if (IsFullStop(c)) {
      candidate = !(i + 1 < n && IsDigitKind(kinds[i + 1]));
    } else if (IsQuestionOrExclamation(c)) {
      candidate = true;
    }
    if (!candidate) continue;
    // A run of candidates shares one look-ahead.
    if (!look.Holds(i)) {
      // (A stop from the first unsure place on is looked at again by the
      // next chunk: the chunk ends before that place.)
      look.Run(chunk, kinds, i, i < sure ? sure : n, tag_clearing_max, open_end);
      if (look.result == kUndecided) {
        hold_look();
        // A full stop ending the chunk: the next character says whether
        // it is a stop at all.
        const int ahead = i + 1 < sure || (i + 1 == sure && !IsFullStop(c))
                              ? guard.StopDecidedAfterChunk(look.decided_at, tag_clearing_max, as_prepared)
                              : -1;
        if (ahead >= 0) look.result = ahead;
        if (ahead == 0) guard.NoEndGoesOn(i);
      }
    }
    if (look.result == kUndecided) {
      guard.Waiting(i);
      continue;
    }
    if (look.result == 0) continue;
    kinds[i] = kKindSentenceEnd;
    ++count;
    if (ArrayOfTextMarkersFoundPtr) guard.TakeBack().Counted(&ArrayOfTextMarkersFoundPtr[1], i);
    const int64_t next = skip_to_letter(i, i + 1);
    if (next == kUndecided) break;
    i = next - 1;
  }
  return count;
}

int64_t TTextTagHandler::NextSentenceEndOpen(const char16_t* chunk, const uint16_t* kinds, int64_t from,
                                             int64_t n, bool open_end, int64_t& undecided_at,
                                             const TStopDecider& decide) {
  undecided_at = -1;
  // A run of stops shares one look-ahead; the text after the stretch
  // decides one whose letter lies past it (asked once for each place the
  // look-aheads stop at).
  TSentenceLookAhead look;
  int64_t asked_at = -1;
  int asked = -1;
  for (int64_t k = std::max<int64_t>(from, 0); k < n; ++k) {
    const char16_t c = chunk[k];
    const bool full_stop = IsFullStop(c);
    const bool candidate = full_stop ? !(k + 1 < n && IsDigitKind(kinds[k + 1])) : IsQuestionOrExclamation(c);
    if (!candidate) continue;
    if (!look.Holds(k)) {
      // A stop inside a tag the last look-ahead skipped: its own look-ahead
      // goes over the rest of the tag (which holds no '<') and then on as
      // the last one does.
      if (const int64_t last = look.TagAround(k); last >= 0) {
        int inside = -1;
        for (int64_t j = k + 1; inside < 0 && j < last; ++j) {
          if (kinds[j] == 0)
            inside = 1;
          else if (IsLetterKind(kinds[j]))
            inside = (kinds[j] & kC1Lower) ? 0 : 1;
        }
        if (inside == 1) return k;
        continue;
      }
      look.Run(chunk, kinds, k, n, 500, open_end);
      if (look.result == kUndecided && decide && !(full_stop && k + 1 >= n)) {
        if (look.decided_at != asked_at) {
          asked_at = look.decided_at;
          asked = decide(asked_at);
        }
        if (asked >= 0) look.result = asked;
      }
    }
    if (look.result == 1) return k;
    if (look.result == kUndecided) {
      undecided_at = k;
      return -1;
    }
  }
  return -1;
}

int TTextTagHandler::StopLookAhead(const char16_t* chunk, const uint16_t* kinds, int64_t from, int64_t n,
                                   int32_t tag_max, bool open_end, int64_t& stopped_at) {
  TSentenceLookAhead look;
  look.Run(chunk, kinds, from - 1, n, tag_max, open_end);
  stopped_at = look.decided_at;
  return look.result == kUndecided ? kStopUndecided : look.result;
}

bool TTextTagHandler::OutsideEveryTag(const char16_t* chunk, int64_t at, int32_t tag_max) {
  if (chunk[at] == u'<') return true;
  for (int64_t k = at - 1; k >= 0 && k >= at - 1 - std::max(tag_max, 1); --k) {
    if (chunk[k] == u'>') return true;
    if (chunk[k] == u'<') return false;
  }
  return at - 1 - std::max(tag_max, 1) >= 0;
}

int64_t TTextTagHandler::NextAutoFoundSentenceEnd(const char16_t* chunk, const uint16_t* kinds, int64_t from,
                                                  int64_t n_characters) {
  for (int64_t i = std::max<int64_t>(from, 0); i < n_characters; ++i) {
    const char16_t c = chunk[i];
    bool candidate = false;
    if (IsFullStop(c)) {
      candidate = !(i + 1 < n_characters && IsDigitKind(kinds[i + 1]));
    } else if (IsQuestionOrExclamation(c)) {
      candidate = true;
    }
    if (candidate && EndsSentence(chunk, kinds, i, n_characters, 500, false) == 1) return i;
  }
  return -1;
}

namespace {

// The end of an ignore tag opened at `k`, -1 when there is none,
// kUndecided when the chunk's end comes before what decides.
int64_t IgnoreTagEnd(char16_t on, char16_t off, const char16_t* chunk, const uint16_t* kinds, int64_t k,
                     int64_t n, int32_t limit, bool let_sentence_ends_pass) {
  const int64_t reach = k + std::max(limit, 1);
  const int64_t last = std::min<int64_t>(n, reach);
  for (int64_t j = k; j < last; ++j) {
    const uint16_t kd = kinds[j];
    if ((kd & kKindBlanked) && !(let_sentence_ends_pass && kd == kKindSentenceEnd)) return -1;
    if (j > k && chunk[j] == off) return j;
    if (j > k && chunk[j] == on) return -1;
  }
  return reach > n ? kUndecided : -1;
}

}  // namespace

void TChunkCutGuard::Reset(int64_t n, bool guarding) {
  guarding_ = guarding;
  n_ = std::max<int64_t>(n, 0);
  lo_ = n_ + 1;
  piece_count_ = 0;
  stretches_.clear();
  first_waiting_ = -1;
  no_end_from_ = kNoNoEnd;
  depth_.clear();
  take_back_.guarding_ = guarding;
  take_back_.counted_.clear();
  take_back_.listed_.clear();
  open_pairs_.clear();
  ended_pairs_.clear();
  line_starts_.clear();
  lines_ended_at_ = -1;
  tab_sought_from_ = -1;
  line_open_at_ = -1;
  first_line_cut_ = -1;
  first_kept_ = -1;
  whole_open_ = false;
  searches_ended_.clear();
  for (auto& list : marker_pieces_) list.clear();
}

TChunkCarry TChunkCutGuard::CarriedPast(int64_t c) const {
  TChunkCarry next;
  for (const std::vector<TOpenPair>* list : {&open_pairs_, &ended_pairs_})
    for (const TOpenPair& p : *list)
      if (p.from < c && c <= p.closer) {
        next.pairs_at_start_.push_back(p.tag);
        next.left_at_start_.emplace_back(p.tag, p.closer - c);
      }
  int8_t line = carry_.line_at_start_;
  if (line != TChunkCarry::kLineCutsEnded && lines_ended_at_ >= 0 && c > lines_ended_at_)
    line = TChunkCarry::kLineCutsEnded;
  else if (line != TChunkCarry::kLineCutsEnded && tab_sought_from_ >= 0 && c > tab_sought_from_)
    line = TChunkCarry::kSeekingTab;
  else if (line != TChunkCarry::kLineCutsEnded && c > 0)
    line = std::binary_search(line_starts_.begin(), line_starts_.end(), c) ? TChunkCarry::kAtLineStart
                                                                           : TChunkCarry::kInsideLine;
  next.stretch_at_start_ = EndsInStretch(c);
  next.no_end_at_start_ = no_end_from_ != kNoNoEnd && no_end_from_ < c;
  next.line_at_start_ = line;
  next.line_cut_before_ = carry_.line_cut_before_ || (first_line_cut_ >= 0 && first_line_cut_ < c);
  next.kept_before_ = carry_.kept_before_ || (first_kept_ >= 0 && first_kept_ < c);
  next.searches_ended_at_start_ = carry_.searches_ended_at_start_;
  for (const auto& [key, at] : searches_ended_)
    if (at < c) next.searches_ended_at_start_.push_back(key);
  // A marker's pieces follow each other: the last begun before `c` is the
  // only one that may go on across it.
  for (size_t m = 0; m < marker_pieces_.size(); ++m) {
    const auto& list = marker_pieces_[m];
    const auto after =
        std::partition_point(list.begin(), list.end(), [c](const TMarkerPiece& p) { return p.from < c; });
    if (after == list.begin()) continue;
    const TMarkerPiece& p = *(after - 1);
    if (p.to < c) continue;
    next.marker_tails_[m] = {std::max<int64_t>(p.from + p.marked + 1 - c, 0), p.to + 1 - c,
                             std::max<int64_t>(p.from + p.resume - c, 0)};
  }
  return next;
}

int64_t TChunkCutGuard::FirstOpen(bool counting_whole) const {
  if (counting_whole && whole_open_) return 0;
  int64_t first = n_;
  for (size_t i = 0; i < piece_count_; ++i)
    if (pieces_[i].to >= n_) first = std::min(first, pieces_[i].from);
  if (first_waiting_ >= 0) first = std::min(first, first_waiting_);
  return first;
}

void TChunkCutGuard::GrowPieces() { pieces_.resize(std::max<size_t>(64, 2 * pieces_.size())); }

void TChunkCutGuard::OpenLiteralAtEnd(const char16_t* chunk, std::u16string_view what) {
  if (!guarding_) return;
  const int64_t length = static_cast<int64_t>(what.size());
  for (int64_t p = std::max<int64_t>(0, n_ - length + 1); p < n_; ++p) {
    if (std::u16string_view(chunk + p, static_cast<size_t>(n_ - p)) ==
        what.substr(0, static_cast<size_t>(n_ - p))) {
      Open(p);
      return;
    }
  }
}

void TChunkCutGuard::Finish(int64_t lo, bool carrying_markers) {
  lo_ = DepthsFrom(lo, depth_, carrying_markers);
}

int64_t TChunkCutGuard::DepthsFrom(int64_t lo, std::vector<int32_t>& depths, bool carrying_markers) const {
  lo = std::clamp<int64_t>(lo, 0, n_);
  depths.assign(static_cast<size_t>(n_ - lo) + 2, 0);
  auto hold = [&depths, lo](const TPiece& p) {
    if (p.to < lo || p.to <= p.from) return;
    ++depths[static_cast<size_t>(std::max(p.from + 1, lo) - lo)];
    --depths[static_cast<size_t>(p.to - lo) + 1];
  };
  for (size_t i = 0; i < piece_count_; ++i) hold(pieces_[i]);
  if (!carrying_markers)
    for (const auto& list : marker_pieces_)
      for (const TMarkerPiece& p : list) hold({p.from, p.to});
  if (first_waiting_ >= 0) hold({first_waiting_, n_});
  int32_t depth = 0;
  for (int32_t& d : depths) {
    depth += d;
    d = depth;
  }
  return lo;
}

bool TChunkCutGuard::EndsInStretch(int64_t c) const {
  for (const TPiece& s : stretches_)
    if (s.from < c && c < s.to) return true;
  return false;
}

void TChunkTakeBack::TakeBackFrom(int64_t c) {
  for (const TCount& k : counted_)
    if (k.at >= c) --*k.counter;
  counted_.clear();
  // Each list is in byte order: from the first entry taken back on, what
  // the chunk listed goes.
  std::vector<std::pair<TSectionStartsList*, int64_t>> first;
  for (const TListed& l : listed_) {
    if (l.at < c) continue;
    auto it = std::find_if(first.begin(), first.end(), [&l](const auto& f) { return f.first == l.list; });
    if (it == first.end())
      first.emplace_back(l.list, l.byte);
    else
      it->second = std::min(it->second, l.byte);
  }
  for (const auto& [list, byte] : first)
    list->erase(std::remove_if(list->begin(), list->end(),
                               [byte](const TSectionStartHolder& h) { return h.byte_position >= byte; }),
                list->end());
  listed_.clear();
}

void TTextTagHandler::MarkUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* chunk,
                                       uint16_t* kinds, int64_t n_characters, int32_t tag_clearing_limit,
                                       TChunkCutGuard& guard) {
  for (int64_t k = FindChar(chunk, 0, n_characters, switch_on); k >= 0;
       k = FindChar(chunk, k + 1, n_characters, switch_on)) {
    const int64_t e =
        IgnoreTagEnd(switch_on, switch_off, chunk, kinds, k, n_characters, tag_clearing_limit, true);
    if (e == kUndecided) guard.Open(k);
    if (e < 0) continue;
    guard.Piece(k, e);
    chunk[k] = kTagOnSymbol;
    chunk[e] = kTagOffSymbol;
    for (int64_t i = k; i <= e; ++i) kinds[i] = kKindBlanked;
    k = e;
  }
}

void TTextTagHandler::BlankUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* chunk,
                                        uint16_t* kinds, int64_t n_characters, int32_t tag_clearing_limit,
                                        TChunkCutGuard& guard) {
  for (int64_t k = FindChar(chunk, 0, n_characters, switch_on); k >= 0;
       k = FindChar(chunk, k + 1, n_characters, switch_on)) {
    const int64_t e =
        IgnoreTagEnd(switch_on, switch_off, chunk, kinds, k, n_characters, tag_clearing_limit, false);
    if (e == kUndecided) guard.Open(k);
    if (e < 0) continue;
    guard.Piece(k, e);
    BlankOut(chunk, kinds, k, e + 1);
    k = e;
  }
}

int64_t TTextTagHandler::NextSelectionBoundaryW(const Ttext_select_W& c, bool is_end, const char16_t* chunk,
                                                const uint16_t* kinds, int64_t from, int64_t n_characters) {
  if (from < 0 || from > n_characters) return -1;
  switch (c.kind) {
    case 1:
      return NextAutoFoundSentenceEnd(chunk, kinds, from, n_characters);
    case 2:
      return is_end ? std::min<int64_t>(from + std::max<int16_t>(c.char_count, 0), n_characters) : -1;
    case 0: {
      const std::u16string find = platform::U16FromFixed(c.find, 80);
      const int64_t p = Find(chunk, from, n_characters, find);
      if (p < 0) return -1;
      const std::u16string second = platform::U16FromFixed(c.second, 80);
      const int64_t after = p + static_cast<int64_t>(find.size());
      if (!second.empty() && Find(chunk, after, n_characters, second) < 0) return p;
      if (c.check_conditions) {
        int64_t q = after;
        TConditionsState state;
        if (CheckConditions(c, kinds, q, n_characters, false, state) == 0) return -1;
      }
      return p;
    }
    default:
      return -1;
  }
}

Ttext_select_W TTextTagHandler::PlainContext(std::u16string_view find) {
  Ttext_select_W c{};
  const size_t length = std::min<size_t>(find.size(), 80);
  std::copy(find.begin(), find.begin() + static_cast<std::ptrdiff_t>(length), c.find);
  c.defined_length = static_cast<int32_t>(length);
  return c;
}

TTextTagHandler::TBoundary TTextTagHandler::NextSelectionBoundaryOpen(const Ttext_select_W& c, bool is_end,
                                                                      const char16_t* chunk,
                                                                      const uint16_t* kinds, int64_t from,
                                                                      int64_t n, bool open_end,
                                                                      const TTextAhead& ahead) {
  const TBoundary not_here{open_end ? TBoundary::kNotHere : TBoundary::kNone, std::max<int64_t>(from, 0)};
  if (from < 0 || from > n) return not_here;
  switch (c.kind) {
    case 1: {
      int64_t undecided_at = -1;
      const int64_t e = NextSentenceEndOpen(chunk, kinds, from, n, open_end, undecided_at);
      if (e >= 0) return {TBoundary::kAt, e};
      if (undecided_at >= 0) return {TBoundary::kUndecided, undecided_at};
      return not_here;
    }
    case 2: {
      if (!is_end) return {TBoundary::kNone, from};
      const int64_t e = from + std::max<int16_t>(c.char_count, 0);
      return {TBoundary::kAt, open_end ? e : std::min(e, n)};
    }
    case 0:
      break;
    default:
      return {TBoundary::kNone, from};
  }
  const std::u16string find = platform::U16FromFixed(c.find, 80);
  const int64_t p = Find(chunk, from, n, find);
  if (p < 0) return not_here;
  const std::u16string second = platform::U16FromFixed(c.second, 80);
  const int64_t after = p + static_cast<int64_t>(find.size());
  if (!second.empty() && Find(chunk, after, n, second) < 0) {
    // Where the text after the stretch holds it, its first characters may
    // be the stretch's last.
    const int r = open_end ? ahead(second, std::max(after, n - static_cast<int64_t>(second.size()) + 1)) : 0;
    if (r < 0) return {TBoundary::kUndecided, p};
    if (r == 0) return {TBoundary::kAt, p};
  }
  if (!c.check_conditions) return {TBoundary::kAt, p};
  // Conditions that need a character past the stretch leave the boundary
  // undecided.
  int64_t q = after;
  TConditionsState state;
  const int met = CheckConditions(c, kinds, q, n, open_end, state);
  return {met > 0 ? TBoundary::kAt : met == 0 ? TBoundary::kNone : TBoundary::kUndecided, p};
}

int TTextTagHandler::CheckConditions(const Ttext_select_W& c, const uint16_t* kinds, int64_t& q, int64_t n,
                                     bool open_end, TConditionsState& state) {
  auto last = [&c](size_t i) { return i + 1 >= 10 || c.conditions[i + 1] == 0; };
  while (state.code < 10 && c.conditions[state.code]) {
    if (state.in_digits) {
      while (q < n && IsDigitKind(kinds[q])) ++q;
      // Digits that may go on past the stretch move what the next code checks.
      if (q >= n && open_end && !last(state.code)) return -1;
      state.in_digits = false;
      ++state.code;
      continue;
    }
    if (q >= n) return open_end ? -1 : 0;
    const char16_t code = c.conditions[state.code];
    if (code == 27) {
      if (!IsDigitKind(kinds[q])) return 0;
      ++q;
      state.in_digits = true;
      continue;
    }
    if (code == 30) {
      if (!IsLetterKind(kinds[q])) return 0;
    } else if (code != 28 && code != 29) {
      return 0;
    }
    ++q;
    ++state.code;
  }
  return 1;
}

void TTextTagHandler::SectionsOverChunks(int i, const Ttext_select_W& a, const Ttext_select_W& b,
                                         const char16_t* chunk, const uint16_t* kinds, int64_t n,
                                         TChunkCutGuard& guard,
                                         const std::function<void(int64_t, int64_t, bool)>& section) {
  // The search over the text read whole: a start from `from`, then its end
  // from after the start's text; a section from the one to the other, and
  // on from its end; no boundary ends the search. Carried into the chunk:
  // the search ended, or a section going on (to a known end, or to one the
  // text after holds). What the chunk's end leaves undecided holds the
  // chunk open from there, for the next chunk to decide.
  if (guard.Carried().SearchEndedAtStart(i)) return;
  const bool open_end = guard.Guarding();
  const int64_t start_length = static_cast<int64_t>(platform::U16FromFixed(a.find, 80).size());
  const std::u16string end_text = platform::U16FromFixed(b.find, 80);
  const int64_t end_length = static_cast<int64_t>(end_text.size());
  if (a.kind == 0) guard.OpenLiteralAtEnd(chunk, platform::U16FromFixed(a.find, 80));
  if (b.kind == 0) guard.OpenLiteralAtEnd(chunk, end_text);
  const TTextAhead ahead = [&guard](std::u16string_view what, int64_t at) {
    return guard.BoundaryFrom(PlainContext(what), at);
  };
  // A text whose conditions run on past the chunk is decided by the text
  // after it: the first occurrence from there is this one.
  auto boundary = [&](const Ttext_select_W& c, bool is_end, int64_t from) {
    TBoundary found = NextSelectionBoundaryOpen(c, is_end, chunk, kinds, from, n, open_end, ahead);
    if (found.what == TBoundary::kUndecided && c.kind == 0) {
      const int r = guard.BoundaryFrom(c, found.at);
      if (r >= 0) found.what = r > 0 ? TBoundary::kAt : TBoundary::kNone;
    }
    return found;
  };
  // A section whose end is at `e` (past the chunk when beyond it).
  auto ends_at = [&](int64_t s, int64_t e) {
    section(std::max<int64_t>(s, 0), std::min(e, n), s >= 0);
    if (e > n) {
      guard.SectionGoesOn(i, s, e);
    } else {
      if (b.kind == 0) guard.Piece(e, e + end_length - 1);
      guard.SectionEnds(i, s, e);
    }
  };
  // A section whose end lies past the chunk at a place not yet known.
  auto goes_on = [&](int64_t s) {
    section(std::max<int64_t>(s, 0), n, s >= 0);
    guard.SectionGoesOn(i, s, TChunkCutGuard::kEndNotYetKnown);
  };
  int64_t from = 0;
  const int64_t left = guard.Carried().SectionLeftAtStart(i);
  if (left > 0) {
    // Begun before the chunk; an end not yet known is known to lie ahead.
    TBoundary e{TBoundary::kAt, left};
    if (left >= TChunkCutGuard::kEndNotYetKnown / 2) e = boundary(b, true, 0);
    if (e.what != TBoundary::kAt) {
      if (e.what == TBoundary::kUndecided) guard.Open(e.at);
      goes_on(-1);
      return;
    }
    ends_at(-1, e.at);
    if (e.at > n) return;
    from = e.at;
  }
  while (from < n) {
    const TBoundary s = boundary(a, false, from);
    if (s.what == TBoundary::kUndecided) guard.Open(s.at);
    if (s.what == TBoundary::kNone) guard.SearchEnds(i, s.at);
    if (s.what != TBoundary::kAt) return;
    if (a.kind == 0) guard.Piece(s.at, s.at + start_length - 1);
    const TBoundary e = boundary(b, true, s.at + start_length);
    if (e.what == TBoundary::kAt) {
      ends_at(s.at, e.at);
      if (e.at > n) return;
      from = std::max(e.at, s.at + 1);
      continue;
    }
    if (e.what == TBoundary::kNone) {
      guard.SearchEnds(i, s.at);
      return;
    }
    // The end lies past the chunk, or the text after the chunk decides it:
    // the text after holds one (a section going on) or none (no section,
    // and the search ends). Unable to look, the chunk is held open from the
    // section's start.
    const int64_t ahead_from = e.what == TBoundary::kUndecided
                                   ? e.at
                                   : (b.kind == 0 ? std::max(s.at + start_length, n - end_length + 1) : n);
    const int found = guard.BoundaryFrom(b, ahead_from);
    if (found < 0) {
      guard.Open(s.at);
    } else if (found == 0) {
      guard.SearchEnds(i, s.at);
    } else {
      if (e.what == TBoundary::kUndecided) guard.Open(e.at);
      goes_on(s.at);
    }
    return;
  }
}

bool TTextTagHandler::HandleOnlyPartsOfText(char16_t* chunk, uint16_t* kinds, int64_t n_characters,
                                            int32_t line_cut, TChunkCutGuard& guard) {
  struct Section {
    int64_t from, to;
    bool begins_here = true;  // not carried from an earlier chunk
  };
  std::vector<Section> cuts, kept;
  const int64_t n = n_characters;
  const TChunkCarry& at_start = guard.Carried();
  // Line starts.
  // A line's cut is kept whole by the chunk's cut; one that the chunk's end
  // leaves undecided holds the chunk open from the line's start; a chunk
  // starting inside a line leaves that line to the chunk before.
  if (line_cut != 0 && at_start.LineAtStart() != TChunkCarry::kLineCutsEnded) {
    int64_t line = 0;
    bool inside = at_start.LineAtStart() == TChunkCarry::kInsideLine;
    bool seeking = at_start.LineAtStart() == TChunkCarry::kSeekingTab;
    while (line < n) {
      int64_t eol = FindChar(chunk, line, n, u'\n');
      const bool open_end = eol < 0;
      if (open_end) eol = n;
      if (line > 0) guard.LineStart(line);
      if (inside) {
        inside = false;
        line = eol + 1;
        continue;
      }
      // The rest of a line no cut can reach: with no tab in it, the cuts end.
      if (seeking) {
        seeking = false;
        if (FindChar(chunk, 0, eol, u'\t') < 0) {
          if (open_end)
            guard.TabSought(0);
          else
            guard.LineCutsEnded(0);
          break;
        }
        line = eol + 1;
        continue;
      }
      int64_t len = -1;
      bool undecided = false;
      if (line_cut == -1) {
        int64_t j = line;
        while (j < eol && !(kinds[j + 1] == 0 || IsLetterKind(kinds[j + 1]))) ++j;
        len = j - line;
        undecided = open_end && j + 1 >= n;
      } else if (line_cut == -2) {
        const int64_t tab = FindChar(chunk, line, eol, u'\t');
        if (tab < 0) {
          // A line already too long to be cut leaves only whether the cuts
          // end to the rest of it, which the next chunk reads.
          if (open_end && n - line > 100)
            guard.TabSought(line);
          else if (open_end)
            guard.LineOpen(line);
          else
            guard.LineCutsEnded(line);
          break;
        }
        len = tab - line;
      } else {
        len = std::min<int64_t>(line_cut, eol - line);
        undecided = open_end && len < line_cut;
      }
      if (undecided && len <= 100) guard.LineOpen(line);
      if (len >= 1 && len <= 100) {
        cuts.push_back({line, line + len});
        guard.Piece(line, line + len - 1);
        guard.LineCut(line);
      }
      line = eol + 1;
    }
    // A chunk ending right after a line end: the next starts at a line's start.
    if (line == n && n > 0) guard.LineStart(n);
  }
  // Context pairs. A pair of plain texts is kept whole by the chunk's cut
  // where it can be, and a section whose end lies in the text after the
  // chunk goes on into the next chunk (counted once, where it begins), so
  // that what is selected never depends on where the chunks end.
  bool cutting_pair = false, keeping_pair = false;
  for (int i = 1; i + 1 <= kSelectWithinContexts; i += 2) {
    const Ttext_select_W& a = ftext_select_within_contextsW[i - 1];
    const Ttext_select_W& b = ftext_select_within_contextsW[i];
    if (a.defined_length <= 0 || b.defined_length <= 0) continue;
    const int type = SelectWithinTypeFromNumber(i);
    if (type == 2 || type == 3) cutting_pair = true;
    if (type != 2) keeping_pair = true;
    std::vector<Section>& sections = type == 2 ? cuts : kept;
    const std::u16string start_text = platform::U16FromFixed(a.find, 80);
    const std::u16string end_text = platform::U16FromFixed(b.find, 80);
    auto plain = [](const Ttext_select_W& c) {
      return c.kind == 0 && !c.check_conditions && c.second[0] == 0;
    };
    const bool carried = plain(a) && plain(b) && !start_text.empty() && !end_text.empty();
    const int64_t start_length = static_cast<int64_t>(start_text.size());
    const int64_t end_length = static_cast<int64_t>(end_text.size());
    int64_t from = 0;
    // A pair begun at a sentence end, or marked by a text with a second
    // text or with conditions: its search runs as over the text read whole,
    // carried from chunk to chunk.
    const bool other_pair =
        (a.kind == 1 || (a.kind == 0 && !start_text.empty())) &&
        (b.kind == 1 || b.kind == 2 || (b.kind == 0 && !end_text.empty())) && !carried &&
        !(plain(a) && !start_text.empty() && ((b.kind == 2 && b.char_count > 0) || b.kind == 1));
    if (other_pair) {
      SectionsOverChunks(i, a, b, chunk, kinds, n, guard, [&sections](int64_t s, int64_t e, bool here) {
        sections.push_back({s, e, here});
      });
      continue;
    }
    // A section ended by a count of characters goes on into the next chunk
    // for the characters it has left there.
    const bool counted = plain(a) && !start_text.empty() && b.kind == 2 && b.char_count > 0;
    if (counted) {
      guard.OpenLiteralAtEnd(chunk, start_text);
      const int64_t left = at_start.SectionLeftAtStart(i);
      if (left > 0) {
        sections.push_back({0, std::min(left, n), false});
        if (left > n)
          guard.SectionGoesOn(i, -1, left);
        else
          guard.SectionEnds(i, -1, left);
        from = std::min(left, n);
      }
      while (from < n) {
        const int64_t s = NextSelectionBoundaryW(a, false, chunk, kinds, from, n);
        if (s < 0) break;
        const int64_t end = s + start_length + b.char_count;
        sections.push_back({s, std::min(end, n), true});
        guard.Piece(s, s + start_length - 1);
        if (end > n)
          guard.SectionGoesOn(i, s, end);
        else
          guard.SectionEnds(i, s, end);
        from = std::max(std::min(end, n), s + 1);
      }
      continue;
    }
    // A section ended by a sentence end. A stop whose deciding letter lies
    // past the chunk holds the chunk open from it (the next chunk decides
    // it). A section with no end in the chunk goes on into the next chunk
    // when the text after holds a sentence end (as read whole, a start with
    // none after it makes no section); without that look-ahead it holds the
    // chunk open from its start.
    if (plain(a) && !start_text.empty() && b.kind == 1) {
      guard.OpenLiteralAtEnd(chunk, start_text);
      const bool open_end = guard.Guarding();
      const TStopDecider decide = [&guard](int64_t at) { return guard.StopDecidedAfterChunk(at, 500); };
      // The section from `s` (-1: before the chunk) has no end in the
      // chunk; `known` when a sentence end after it is known to exist.
      auto no_end_here = [&](int64_t s, int64_t undecided_at, bool known) {
        if (undecided_at >= 0) guard.Open(undecided_at);
        if (!open_end) return;
        if (!known && !guard.LooksForSentenceEnds()) {
          guard.Open(std::max<int64_t>(s, 0));
          return;
        }
        if (!known && !guard.SentenceEndFrom(undecided_at >= 0 ? undecided_at : n)) return;
        sections.push_back({std::max<int64_t>(s, 0), n, s >= 0});
        if (s >= 0) guard.Piece(s, s + start_length - 1);
        guard.SectionGoesOn(i, s, TChunkCutGuard::kEndNotYetKnown);
      };
      const int64_t left = at_start.SectionLeftAtStart(i);
      if (left > 0) {
        int64_t e = left, undecided_at = -1;
        if (left >= TChunkCutGuard::kEndNotYetKnown / 2)
          e = NextSentenceEndOpen(chunk, kinds, 0, n, open_end, undecided_at, decide);
        if (e < 0) {
          no_end_here(-1, undecided_at, true);
          continue;
        }
        sections.push_back({0, std::min(e, n), false});
        if (e > n)
          guard.SectionGoesOn(i, -1, e);
        else
          guard.SectionEnds(i, -1, e);
        from = std::min(e, n);
      }
      while (from < n) {
        const int64_t s = NextSelectionBoundaryW(a, false, chunk, kinds, from, n);
        if (s < 0) break;
        int64_t undecided_at = -1;
        const int64_t e =
            NextSentenceEndOpen(chunk, kinds, s + start_length, n, open_end, undecided_at, decide);
        if (e < 0) {
          no_end_here(s, undecided_at, false);
          break;
        }
        sections.push_back({s, e, true});
        guard.Piece(s, s + start_length - 1);
        guard.SectionEnds(i, s, e);
        from = std::max(e, s + 1);
      }
      continue;
    }
    if (carried) {
      guard.OpenLiteralAtEnd(chunk, start_text);
      guard.OpenLiteralAtEnd(chunk, end_text);
      if (at_start.SectionAtStart(i)) {
        const int64_t e = NextSelectionBoundaryW(b, true, chunk, kinds, 0, n);
        if (e < 0) {
          sections.push_back({0, n, false});
          guard.SectionGoesOn(i, -1, n + 1);
          continue;
        }
        sections.push_back({0, e, false});
        guard.Piece(e, e + end_length - 1);
        guard.SectionGoesOn(i, -1, e);
        from = e;
      }
    }
    while (from < n) {
      const int64_t s = NextSelectionBoundaryW(a, false, chunk, kinds, from, n);
      if (s < 0) break;
      const int64_t e = NextSelectionBoundaryW(b, true, chunk, kinds, s + start_length, n);
      if (e < 0) {
        // The end in the text after the chunk makes a section that goes on
        // into the next chunk; with none, no section, as read whole.
        if (carried && !guard.LooksAhead()) {
          guard.Open(s);
        } else if (carried && guard.FoundAfterChunk(end_text)) {
          sections.push_back({s, n, true});
          guard.Piece(s, s + start_length - 1);
          guard.SectionGoesOn(i, s, n + 1);
        }
        break;
      }
      sections.push_back({s, e, true});
      if (carried) {
        guard.Piece(s, s + start_length - 1);
        guard.Piece(e, e + end_length - 1);
        guard.SectionEnds(i, s, e);
      }
      from = std::max(e, s + 1);
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Section& x, const Section& y) { return x.from < y.from; });
  for (const Section& s : kept)
    if (s.begins_here) guard.Kept(s.from);
  // What the text holds outside this chunk decides, as in the text read
  // whole: sections kept before it are carried, the text after it is
  // looked at. An answer that is not sure leaves the chunk open as a whole.
  auto elsewhere = [&guard](bool before, int32_t which) {
    if (before) return true;
    if (!guard.Guarding()) return false;
    const bool found = guard.SelectedAfterChunk(which);
    if (found && guard.AheadRulesOutOnly() && !guard.SelectionAheadSure()) guard.WholeOpen();
    return found;
  };
  // Nothing selected in the whole text (no section kept, no line start
  // cut, no pair that cuts): the text is not read.
  if (!cutting_pair && cuts.empty() && kept.empty() &&
      !elsewhere(at_start.LineCutBefore() || at_start.KeptBefore(), TChunkCutGuard::kSelectedAhead))
    cuts.push_back({0, n});
  // A section kept elsewhere in the text: all outside kept sections goes,
  // here the whole chunk (no section of its own, so none counted).
  else if (keeping_pair && kept.empty() && elsewhere(at_start.KeptBefore(), TChunkCutGuard::kKeptAhead))
    BlankOut(chunk, kinds, 0, n);
  for (const Section& s : cuts) BlankOut(chunk, kinds, s.from, std::min(s.to, n));
  if (!kept.empty()) {
    int64_t pos = 0;
    for (const Section& s : kept) {
      if (s.from > pos) BlankOut(chunk, kinds, pos, s.from);
      pos = std::max(pos, s.to);
    }
    BlankOut(chunk, kinds, pos, n);
  }
  // A section after the place the chunk ends is counted again with the next chunk.
  for (const Section& s : cuts) {
    if (!s.begins_here) continue;
    ++fparts_of_text_counts.cut_count;
    guard.TakeBack().Counted(&fparts_of_text_counts.cut_count, s.from);
  }
  for (const Section& s : kept) {
    if (!s.begins_here) continue;
    ++fparts_of_text_counts.keep_count;
    guard.TakeBack().Counted(&fparts_of_text_counts.keep_count, s.from);
  }
  return false;
}

void TTextTagHandler::BlankOutMidWordPunctuation(char16_t* chunk, const uint16_t* kinds, uint16_t unwanted,
                                                 uint16_t surrounded, int64_t n_characters,
                                                 const ::rt::TPunctPositions* punct, uint16_t kind_before) {
  if (n_characters < 2) return;
  const size_t last = static_cast<size_t>(n_characters - 1);  // the last character has no right neighbour
  auto blank = [&](size_t i, uint16_t l) {
    const uint16_t k = kinds[i], r = kinds[i + 1];
    if ((k & unwanted) && !(k & kKindBlanked) && l < 0x800 && r < 0x800 && (l & surrounded) &&
        (r & surrounded))
      chunk[i] = u' ';
  };
  // The first character, with the character before the chunk.
  blank(0, kind_before);
  if (punct) {
    for (const uint32_t at : *punct) {
      const size_t i = at;
      if (i == 0) continue;
      if (i >= last) break;
      blank(i, kinds[i - 1]);
    }
    return;
  }
  for (size_t i = platform::FindKindWithBits(kinds, 1, last, unwanted); i < last;
       i = platform::FindKindWithBits(kinds, i + 1, last, unwanted))
    blank(i, kinds[i - 1]);
}

TPointerAnd3Integersrec TTextTagHandler::TagToDisplay(int array_number_0Based,
                                                      bool replace_tag_with_Description) {
  TPointerAnd3Integersrec r;
  if (array_number_0Based < 0 || static_cast<size_t>(array_number_0Based) >= ArrayOfTagfileTags.size())
    return r;
  const TextTagRec& t = ArrayOfTagfileTags[static_cast<size_t>(array_number_0Based)];
  r.background = t.FromSwapFile.background_colour;
  r.foreground = t.FromSwapFile.foreground_colour;
  const std::u16string& tag = t.FromSwapFile.tag;
  if (replace_tag_with_Description && !t.FromSwapFile.description.empty()) {
    display_text_ = u"<" + t.FromSwapFile.description + u">";
  } else {
    std::vector<std::u16string> words;
    size_t i = 0;
    while (i < tag.size()) {
      while (i < tag.size() && tag[i] == u' ') ++i;
      const size_t s = i;
      while (i < tag.size() && tag[i] != u' ') ++i;
      if (i > s) words.push_back(tag.substr(s, i - s));
    }
    display_text_ = words.size() >= 2 ? words[1] : tag;
  }
  r.length = static_cast<int32_t>(display_text_.size());
  r.text = display_text_.c_str();
  return r;
}

std::vector<TStoredTagRec> TTextTagHandler::TagfileTagsAsStoredArray() const {
  std::vector<TStoredTagRec> out;
  out.reserve(ArrayOfTagfileTags.size());
  for (const auto& t : ArrayOfTagfileTags) out.push_back(t.FromSwapFile);
  return out;
}

std::u16string TTextTagHandler::Above32PointerToWide(const char16_t* p, int64_t length) {
  std::u16string s;
  for (int64_t i = 0; i < length; ++i) {
    const char16_t c = p[i];
    if (c == kTagOffSymbol)
      s += u'>';
    else if (c == kTagOnSymbol)
      s += u'<';
    else if (c >= 32)
      s += c;
  }
  return s;
}

void TConcordTextTagHandler::RefreshFrom(const TTagSettingsTaken& taken, TTagsToTranslateList& translate) {
  TTextTagHandler::RefreshFrom(taken, translate);
  if (taken.keep_modified && taken.keep_wanted) ConvertToTag_on_in_sw_symbols();
}

void TConcordTextTagHandler::ConvertToTag_on_in_sw_symbols() {
  ftag_starter_chars[0] = std::u16string(1, kTagOnSymbol);
  ftag_ender_chars[0] = std::u16string(1, kTagOffSymbol);
  for (TextTagRec& t : ArrayOfTagfileTags) {
    if (t.compare_stringW.empty()) continue;
    t.compare_stringW[0] = kTagOnSymbol;
    if (t.compare_stringW.back() == u'>') t.compare_stringW.back() = kTagOffSymbol;
    t.switch_off_wchar = kTagOffSymbol;
  }
}

}  // namespace cv
