#include "engine/texts/buffer_processor.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/char_types.h"
#include "platform/code_pages.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/stream.h"
#include "platform/utf.h"
#include "runtime/char_kinds.h"
#include "runtime/logging.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/report_text.h"
#include "runtime/string_stream.h"
#include "runtime/word_scanner.h"
#include "settings_store/keelbox8.h"

namespace cv {

namespace {

constexpr uint16_t kC1Upper = 0x0001;
constexpr uint16_t kC1Lower = 0x0002;
constexpr uint16_t kC1Space = 0x0008;
constexpr uint16_t kC1Punct = 0x0010;
constexpr uint16_t kC1Cntrl = 0x0020;
constexpr uint16_t kC1Blank = 0x0040;
constexpr uint16_t kC1Alpha = 0x0100;
constexpr uint16_t kC1Defined = 0x0200;
constexpr uint16_t kC1Digit = 0x0004;

using rt::Num;

void Log(const std::u16string& line) {
  if (rt::global_keeping_log()) rt::AddToLogFile(line);
}

// The text's code page for 8-bit texts: the text settings', else the language's.
uint32_t LanguageCodePage(const TBufferHolderLink& wh) {
  uint32_t cp = wh.TextSettings().lang.code_page;
  if (cp == 0 || cp == platform::kCodePageUtf8 || !platform::IsKnownCodePage(cp))
    cp = platform::AnsiCodePageOfLCID(wh.GetLCID());
  if (cp == 0 || cp == platform::kCodePageUtf8 || !platform::IsKnownCodePage(cp))
    cp = platform::kCodePageWesternEurope;
  return cp;
}

uint32_t SystemEightBitCodePage(const TBufferHolderLink& wh) {
  const uint32_t cp = rt::SystemCodePage();
  if (cp == 0 || cp == platform::kCodePageUtf8 || !platform::IsKnownCodePage(cp)) return LanguageCodePage(wh);
  return cp;
}

// The format of a text of `text_size` bytes judged on its first `length`
// bytes: a character cut short where they end tells nothing.
TTextFormatFound FormatOfHead(const uint8_t* head, size_t& length, int64_t text_size) {
  if (static_cast<int64_t>(length) < text_size) length = Utf8WholeLength(head, length);
  return DetectTextFormatOf(head, length);
}

std::unique_ptr<TTextDecoder> MakeDecoder(uint8_t code, const TBufferHolderLink& wh) {
  switch (code) {
    case 4:
      return std::make_unique<TTextDecoder>(TTextEncoding::Utf16LE, 0);
    case 8:
      return std::make_unique<TTextDecoder>(TTextEncoding::Utf16BE, 0);
    case 3:
      return std::make_unique<TTextDecoder>(TTextEncoding::Utf8, 0);
    case 2:
      return std::make_unique<TTextDecoder>(TTextEncoding::CodePage, LanguageCodePage(wh));
    default:  // only 7-bit bytes in the text's first chunk
      return std::make_unique<TTextDecoder>(TTextEncoding::CodePage, SystemEightBitCodePage(wh));
  }
}

// Resizes `v` to `n`, touching fresh storage a piece at a time with a check
// of `pace` between (the first touch of a chunk's worth of new memory is
// slow where page faults are).
template <typename V>
void ResizePaced(V& v, size_t n, rt::TPacedYield& pace) {
  if (n > v.capacity()) v.reserve(n);
  while (v.size() < n) {
    v.resize(std::min(n, v.size() + kChunkPieceBytes));
    if (v.size() < n) pace.Check();
  }
  v.resize(n);
}

std::u16string ParentAndName(const std::u16string& path) {
  const size_t last = path.find_last_of(u'/');
  if (last == std::u16string::npos || last == 0) return path;
  const size_t prev = path.find_last_of(u'/', last - 1);
  return prev == std::u16string::npos ? path : path.substr(prev + 1);
}

// Whether a chunk, or a look-ahead's stretch, may start at character `c` of
// decoded text whose character i starts at byte `byte_of(i)`: only at the
// first character of a byte place. The characters of one place (the two
// units of a pair, of a character or of an entity; a damaged byte read
// with the byte after it) are decoded again whole from that byte, so a cut
// between them would read them twice.
template <typename ByteOf>
bool StartsABytePlace(const ByteOf& byte_of, int64_t c) {
  return c <= 0 || byte_of(c) != byte_of(c - 1);
}

// The byte of each character of decoded text, from its offsets.
auto BytesOf(const std::vector<uint32_t>& offsets) {
  return [&offsets](int64_t i) -> int64_t { return offsets[static_cast<size_t>(i)]; };
}

}  // namespace

// ---------------------------------------------------------------------------

TPlainBufferHolder::TPlainBufferHolder() {
  if (!GetTextSettings(&text_settings)) {
    text_settings = keelbox::TTextsett_rec32{};
    text_settings.lang.language = static_cast<int32_t>(platform::SystemDefaultLCID());
    text_settings.ignore_tags.opening[0] = u'<';
    text_settings.ignore_tags.closing[0] = u'>';
  }
}

void TPlainBufferHolder::SetCurrentBugRec(std::u16string_view caption, std::u16string_view routine) {
  bug_caption = caption;
  bug_routine = routine;
}

std::u16string TPlainBufferHolder::CurrentBugReportText() const {
  return bug_caption + u" (" + bug_routine + u")";
}

TEntityRecList& TPlainBufferHolder::EntityList() {
  if (!entities) entities = CreateDefaultEntityList();
  return *entities;
}

TPreparationError::TPreparationError(const std::u16string& text)
    : std::runtime_error(platform::ToUtf8(text)), report(text) {}

// ---------------------------------------------------------------------------

TMyMemoryStream::TMyMemoryStream(TBufferProcessor* processor, bool whole_lot, int64_t start_reading_from_byte,
                                 int32_t spare_buffer_size)
    : BufferProcessor(processor),
      fMemStartReadingFromByte(start_reading_from_byte),
      the_lot(whole_lot),
      fSpareBufferSize(spare_buffer_size) {}

bool TMyMemoryStream::FindCompleteFileSize() {
  rt::MyYieldProcess();
  TBufferProcessor& bp = *BufferProcessor;
  int64_t size = -1;
  if (bp.fZipnum > 0) {
    const size_t bar = bp.fFullFilename.find(kZipSeparator);
    const std::u16string archive =
        bar == std::u16string::npos ? bp.fFullFilename : bp.fFullFilename.substr(0, bar);
    size = ZipEntryDeclaredSize(archive, bp.fZipnum);
    if (size > static_cast<int64_t>(kMaxZipEntryBytes)) size = -1;  // refused when read
  } else {
    size = platform::FileSize(platform::ToUtf8(bp.fFullFilename));
    Log(u"Analysing " + bp.fFullFilename + u": " + Num(size) + u" bytes");
  }
  fcomplete_file_size = std::max<int64_t>(size, 0);
  fchunks_altogether = fcomplete_file_size / std::max<int64_t>(bp.ChunkBytes, 1);
  return size >= 0;
}

TBytesLoadedRec TMyMemoryStream::BytesLoadedFromAFile(int64_t get_chunk_from) {
  rt::MyYieldProcess();
  TBufferProcessor& bp = *BufferProcessor;
  GotThisRun = {};
  if (!bp.source_) return GotThisRun;
  const int64_t size = bp.source_->Size();
  int64_t loaded;
  if (the_lot) {
    fGetChunkFrom = get_chunk_from;
    loaded =
        std::max<int64_t>(0, std::min<int64_t>(std::max<int64_t>(bp.chunk_bytes_, 1), size - fGetChunkFrom));
    bp.largest_chunk_read_ = std::max(bp.largest_chunk_read_, loaded);
  } else {
    fGetChunkFrom = std::max<int64_t>(0, fMemStartReadingFromByte) / 256 * 256;
    loaded = std::max<int64_t>(0, std::min<int64_t>(std::max(fSpareBufferSize - 2, 0), size - fGetChunkFrom));
  }
  ResizePaced(bytes, static_cast<size_t>(loaded) + 12, bp.pace_);
  GotThisRun.allocated = static_cast<int64_t>(bytes.size());
  if (loaded > 0) {
    // A read may give fewer bytes than asked: read on until the chunk is whole
    // or no more bytes come.
    int64_t got = 0;
    while (got < loaded) {
      const size_t ask = std::min<size_t>(static_cast<size_t>(loaded - got), kChunkPieceBytes);
      const size_t n = bp.source_->ReadAt(fGetChunkFrom + got, bytes.data() + got, ask);
      if (n == 0) break;
      got += static_cast<int64_t>(n);
      bp.pace_.Check();
    }
    loaded = got;
    const uint8_t tail[4] = {32, 0, 0, 0};
    std::memcpy(bytes.data() + loaded, tail, 4);
  }
  GotThisRun.loaded = loaded;
  if (the_lot) {
    Last_chunk_ended_at = fGetChunkFrom + loaded;
    if (rt::global_keeping_log()) {
      char line[128];
      std::snprintf(line, sizeof line,
                    "Last chunk ended at %08llX, getting from %08llX: have just read %06llX bytes",
                    static_cast<unsigned long long>(Last_chunk_ended_at),
                    static_cast<unsigned long long>(fGetChunkFrom), static_cast<unsigned long long>(loaded));
      rt::AddToLogFile(std::string_view(line));
    }
  }
  return GotThisRun;
}

// ---------------------------------------------------------------------------

TBufferProcessor::TBufferProcessor(TBufferHolderLink* AWH, bool aIsFirstFile,
                                   bool ALanguageWithSpecialCharacters, bool aEncrypted, uint8_t AListType,
                                   rt::T1LongintList* aJumpList, std::u16string AFullFilename,
                                   int32_t aZipnum, double ATextualDateAndTime, double AFileDate,
                                   TTextTagHandler* ATagHandler, TOnUnicodeDetermined AnOnUnicodeDetermined,
                                   TOnUpdateAllFileHandledInfo aOnUpdateAllFileHandledInfo)
    : fThis_List(AListType),
      IsFirstFile(aIsFirstFile),
      fEncrypted(aEncrypted),
      LanguageWithSpecialCharacters(ALanguageWithSpecialCharacters),
      fZipnum(aZipnum),
      fFullFilename(std::move(AFullFilename)),
      fTagHandler(ATagHandler),
      OnUnicodeDetermined(std::move(AnOnUnicodeDetermined)),
      fOnUpdateAllFileHandledInfo(std::move(aOnUpdateAllFileHandledInfo)),
      WH(AWH),
      JumpList(aJumpList),
      FileDate(AFileDate),
      TextualDateAndTime(ATextualDateAndTime) {
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  fc = T1ChosenFileAlteredFields{};
  fc.in_zip = aZipnum > 0 ? 1 : 0;
  if (fTagHandler) {
    fTagHandler->ArrayOfTextMarkersFoundPtr = BufferDetailsRec.Arr_OfTextMarkersFound;
    fTagHandler->BufsSectionStarts = &BufferDetailsRec.SectionStarts;
    fTagHandler->CharBytePosition = [this](int64_t i) { return BytePositionOfCharacter(i); };
  }
}

TBufferProcessor::~TBufferProcessor() {
  if (fOnUpdateAllFileHandledInfo) fOnUpdateAllFileHandledInfo(IsFirstFile);
  if (fTagHandler) {
    if (fTagHandler->ArrayOfTextMarkersFoundPtr == BufferDetailsRec.Arr_OfTextMarkersFound)
      fTagHandler->ArrayOfTextMarkersFoundPtr = nullptr;
    if (fTagHandler->BufsSectionStarts == &BufferDetailsRec.SectionStarts)
      fTagHandler->BufsSectionStarts = nullptr;
    fTagHandler->CharBytePosition = nullptr;
  }
}

void TBufferProcessor::SetFullFilename(const std::u16string& name) {
  filename_changed = name != fFullFilename;
  fFullFilename = name;
  FilenameChanged();
}

bool TBufferProcessor::AnalyseFileSize() {
  TMyMemoryStream ms(this, fReadTheWholeFile, StartReadingFromByte, SpareBufferSize);
  const bool ok = ms.FindCompleteFileSize();
  fChunksToDo = ms.fchunks_altogether;
  WH->FileChanges().file_size = ms.fcomplete_file_size;
  file_analysed = true;
  return ok;
}

bool TBufferProcessor::IsEnciphered() const {
  // The extension (with its dot) of at least five characters, and the caller
  // says so or the extension is ".CVencrypted" in any case.
  const size_t slash = fFullFilename.find_last_of(u'/');
  const size_t dot = fFullFilename.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
  std::u16string ext = fFullFilename.substr(dot);
  if (ext.size() < 5) return false;
  for (auto& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return fEncrypted || ext == u".cvencrypted";
}

std::unique_ptr<TTextByteSource> TBufferProcessor::OpenSource(std::u16string* message) {
  if (fZipnum > 0) {
    const size_t bar = fFullFilename.find(kZipSeparator);
    const std::u16string archive = bar == std::u16string::npos ? fFullFilename : fFullFilename.substr(0, bar);
    return OpenZipEntrySource(archive, fZipnum, message);
  }
  auto s = OpenTextFileSource(fFullFilename);
  if (!s && message) *message = u"cannot open " + fFullFilename;
  return s;
}

void TBufferProcessor::Step(std::u16string_view caption, std::u16string_view routine) {
  WH->SetCurrentBugRec(caption, routine);
  pace_.Check();
}

void TBufferProcessor::RaiseWithReport(const std::exception* e) {
  std::u16string text = WH->CurrentBugReportText();
  if (e) text += u": " + platform::FromUtf8(e->what());
  throw TPreparationError(text);
}

// ---------------------------------------------------------------------------
// Reading

int TBufferProcessor::ReadAndProcess(int fnum) {
  TMyMemoryStream ms(this, fReadTheWholeFile, StartReadingFromByte, SpareBufferSize);
  WH->ProgressLongMessage(u"..." + ParentAndName(fFullFilename));
  if (rt::global_keeping_log()) {
    const std::time_t now = std::time(nullptr);
    char when[32];
    std::strftime(when, sizeof when, "%X", std::localtime(&now));
    Log(u"TEXT FILE " + Num(fnum) + u" = " + fFullFilename + u" at " + platform::FromUtf8(when));
  }
  rt::MyYieldProcess();
  if (!file_analysed) AnalyseFileSize();
  int result = 1;
  const int64_t size = WH->FileChanges().file_size;
  if (size <= 0) return 1;
  last_message_.clear();
  if (IsEnciphered()) {
    // No cipher is known for such texts: refuse them rather than count their bytes as words.
    last_message_ = u"enciphered text not read: " + fFullFilename;
    Log(u"*** ERROR in File " + Num(fnum) + u": " + last_message_);
    return 0;
  }
  source_ = OpenSource(&last_message_);
  if (!source_) {
    Log(u"*** ERROR in File " + Num(fnum) + u": " + last_message_);
    return 0;
  }
  decoder_.reset();
  ahead_.Start({});
  lower_case_left_ = kC1Space;
  chunk_before_ = {};
  cut_guard_.NewText();
  looked_ahead_.clear();
  header_goes_on_ = -1;
  cut_guard_.SetLookAhead(
      [this](std::u16string_view what, int32_t before_tag) { return TextAfterChunkHolds(what, before_tag); });
  cut_guard_.SetSentenceLookAhead(
      [this](int64_t at) { return SentenceEndAsReadFrom(BytePositionOfCharacter(at)); });
  cut_guard_.SetBoundaryLookAhead([this](const Ttext_select_W& c, int64_t at) {
    return SelectionBoundaryAsReadFrom(c, BytePositionOfCharacter(at));
  });
  stops_decided_.clear();
  stops_prepared_.clear();
  std::fill(std::begin(unit_end_before_), std::end(unit_end_before_), false);
  std::fill(std::begin(unit_end_ahead_), std::end(unit_end_ahead_), int8_t{-1});
  cut_guard_.SetStopLookAhead([this](int64_t at, int32_t tag_max, bool as_prepared) {
    if (as_prepared) return StopDecidedAsPreparedFrom(at, tag_max);
    return StopDecidedAsReadFrom(BytePositionOfCharacter(at), tag_max,
                                 TTextTagHandler::OutsideEveryTag(StartOfText, at, tag_max));
  });
  if (fReadTheWholeFile) {
    for (int i = 0; result == 1 && rt::global_panic_state() == 0 && ms.Last_chunk_ended_at < size; ++i) {
      Log(fFullFilename + u" chunk " + Num(i + 1) + u" of " + Num(fChunksToDo + 1) + u" ********");
      const int64_t before = ms.Last_chunk_ended_at;
      result = ReadAndProcessAChunk(i, fnum, ms);
      if (result != 1) {
        Log(u"*** ERROR in File " + Num(fnum));
        break;
      }
      HandleTextStatsAtEndOfBuffer(i + 1, static_cast<int>(fChunksToDo + 1));
      if (ms.Last_chunk_ended_at <= before) {  // no progress: never read the same bytes again
        result = 0;
        break;
      }
      if (i >= fChunksToDo && ms.Last_chunk_ended_at < size) ++fChunksToDo;
    }
  } else if (rt::global_panic_state() == 0) {
    result = ReadAndProcessAChunk(0, -1, ms);
  }
  Log(u"TEXT FILE analysed. Size = " + Num(size) + u" (whole file = " +
      (fReadTheWholeFile ? u"True" : u"False") + u") and processed = " + (result == 1 ? u"True" : u"False"));
  ahead_.Start({});
  source_.reset();
  return result;
}

void TBufferProcessor::StartReadingAhead() {
  TTextAheadReader::TSetup setup;
  setup.source = source_.get();
  setup.decoder = decoder_.get();
  if (WH->FileChanges().is_html != 0) setup.entities = &WH->EntityList();
  setup.kinds = [this](const char16_t* text, uint16_t* kinds, size_t n) {
    if (!rt::GetStringTypeExNT2000(true, WH->GetLCID(), rt::CT_CTYPE1, text, n, kinds)) return false;
    MarkSpecialCharacterKinds(text, kinds, n);
    return true;
  };
  // A stop asked for ends every look-ahead (the chunk is then prepared with
  // what the look-aheads have found, and the run ends after it).
  setup.pace = [this] {
    pace_.Check();
    return rt::global_panic_state() != 0;
  };
  ahead_.Start(std::move(setup));
}

int TBufferProcessor::PrepareAChunk(int i, TMyMemoryStream& ms, bool may_grow, bool* whole,
                                    int64_t* shorter) {
  ValidBufferCharacters = 0;
  header_cut_ = false;
  header_going_on_ = -1;
  if (fTagHandler) fTagHandler->FileBytePos = ms.Last_chunk_ended_at;
  const TBytesLoadedRec got = ms.BytesLoadedFromAFile(ms.Last_chunk_ended_at);
  int result = got.loaded > 0 ? 1 : 0;
  StartOfText = nullptr;
  if (result == 1) {
    const int64_t size = source_->Size();
    ChunkIsLast = !fReadTheWholeFile || ms.fGetChunkFrom + got.loaded >= size;
    result = AllocationDone(i, !ChunkIsLast, ms);
    // (A chunk read longer to hold a character or entity whole may end the text.)
    const bool at_end = ChunkIsLast;
    StartReadingFromByte = ms.fGetChunkFrom;
    if (fTagHandler) fTagHandler->FileBytePos = ms.fGetChunkFrom + (offsets_.empty() ? 0 : offsets_[0]);
    if (result == 1) {
      // A chunk the text goes on after is prepared whole, its passes telling
      // the guard what must not be split, and then cut.
      cut_guard_.Reset(ValidBufferCharacters, !at_end);
      if (!at_end) MarkBreaks();
      if (!PreProcessing(i)) result = 0;
      // The passes after the selection judged the text past a line whose
      // cut is undecided as cut or not: the chunk is read again ending
      // before that line, as a chunk of that length would be read; where
      // that chunk had no place to end, longer, until the line is decided.
      const int64_t line = cut_guard_.LineOpenAt();
      const bool line_open = !at_end && shorter && result == 1 && line > 0;
      if (line_open && offsets_[static_cast<size_t>(line)] > *shorter) {
        *shorter = offsets_[static_cast<size_t>(line)];
        *whole = false;
      } else if (line_open && may_grow) {
        *whole = false;
      } else if (!at_end) {
        *whole = CutChunkAtBreak(ms, may_grow && result == 1);
      }
    }
  }
  return result;
}

int TBufferProcessor::ReadAndProcessAChunk(int i, int fnum, TMyMemoryStream& ms) {
  rt::MyYieldProcess();
  // A chunk where no cut keeps every piece whole is read again,
  // twice as long, up to kChunkGrowthTimes its size; what its passes did is
  // taken back first.
  const int64_t chunk_start = ms.Last_chunk_ended_at;
  int result = 0;
  // A chunk whose end leaves a line's cut undecided is read again shorter,
  // ending before that line; read longer, it may be read shorter again, at
  // a later line.
  int64_t size = std::max<int64_t>(ChunkBytes, 1);
  int64_t shortened_to = 0;
  for (chunk_bytes_ = size;;) {
    ms.Last_chunk_ended_at = chunk_start;
    const bool may_grow = size < std::max<int64_t>(ChunkBytes, 1) * kChunkGrowthTimes;
    bool whole = true;
    int64_t shorter = shortened_to;
    result = PrepareAChunk(i, ms, may_grow, &whole, &shorter);
    if (whole) break;
    cut_guard_.TakeBack().TakeBackFrom(0);
    if (shorter > shortened_to) {
      chunk_bytes_ = shortened_to = shorter;
    } else {
      size *= 2;
      chunk_bytes_ = size;
    }
  }
  // Counted once the chunk is final.
  header_goes_on_ = header_going_on_;
  if (header_cut_) {
    IncTimesEndOfTextHeaderCut();
    WH->HeaderCut();
  }
  last_chunk_ended_at_ = ms.Last_chunk_ended_at;
  const uint8_t wanted = WH->FileChanges().wanted_state;
  if (result != 1 || wanted == 2) {
    if (result != 1) Log(u"*** ERROR in File " + Num(fnum));
    if (wanted == 0 || wanted == 2) Log(u"*** file " + Num(fnum) + u" may not be wanted");
    return result;
  }
  rt::MyYieldProcess();
  lowest_jump_to_ = FirstJumpPosition(JumpList);
  if (lowest_jump_to_ > 0 && ms.fGetChunkFrom > 0) lowest_jump_to_ -= ms.fGetChunkFrom;
  if (ms.Last_chunk_ended_at >= lowest_jump_to_) {
    if (!ProcessAChunkOfFile(fnum, i, static_cast<int>(fChunksToDo))) result = 0;
  }
  for (int u = 0; u < 4; ++u)
    if (BufferDetailsRec.Arr_OfTextMarkersFound[2 * u + 1] > 0) unit_end_before_[u] = true;
  return result;
}

bool TBufferProcessor::TextHoldsUnitEnd(int unit) {
  if (unit < 1 || unit > 4) return false;
  const size_t u = static_cast<size_t>(unit - 1);
  if (unit_end_before_[u] || BufferDetailsRec.Arr_OfTextMarkersFound[2 * u + 1] > 0) return true;
  if (ChunkIsLast) return false;
  // No end mark up to this chunk's end: one found further on lies after
  // every chunk that asks, and none from an earlier chunk's end on is none
  // after this one either.
  if (unit_end_ahead_[u] < 0) unit_end_ahead_[u] = UnitEndAsPreparedAfterChunk(unit) ? 1 : 0;
  return unit_end_ahead_[u] == 1;
}

bool TBufferProcessor::UnitEndAsPreparedAfterChunk(int unit) {
  if (!source_ || !decoder_ || !fTagHandler) return false;
  const size_t end_mark = static_cast<size_t>(2 * unit - 1);
  // The first stretch starts where the next chunk does, inside what it
  // starts inside.
  const TChunkCarry carried = cut_guard_.CarriedPast(ValidBufferCharacters);
  const int64_t span = AheadPieceBytes();
  TPreparedWalk walk(*this, kUnitEndsAsPrepared, last_chunk_ended_at_, carried, span, span);
  while (walk.From() < source_->Size()) {
    int32_t found[8] = {};
    if (!walk.Prepared(found)) return false;
    if (walk.st.at_end) return found[end_mark] > 0;
    const int64_t decided = walk.Decided();
    if (walk.guard.TakeBack().CountedIn(&found[end_mark], 0, decided)) return true;
    walk.On(decided);
  }
  return false;
}

int TBufferProcessor::AllocationDone(int a, bool not_last, TMyMemoryStream& ms) {
  Step(u"allocating memory", u"AllocationDone");
  try {
    if (!decoder_) {
      const int r = DetectTextFormat(ms);
      if (r != 1) return r;
      StartReadingAhead();
    }
    (void)a;
    if (OnUnicodeDetermined) OnUnicodeDetermined(WH->FileChanges().text_format);
    ValidBufferCharacters = ConvertChunk(ms, !not_last);
    rt::MyYieldProcess();
    if (!MakeCharacterKinds()) return 0;
  } catch (const TPreparationError&) {
    throw;
  } catch (const std::exception& e) {
    RaiseWithReport(&e);
  }
  return 1;
}

int TBufferProcessor::DetectTextFormat(TMyMemoryStream& ms) {
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  // The format is judged once, on the text's first chunk of the libraries'
  // size whatever the chunks it is read in: every chunk and every reader
  // of the text after a chunk decode the whole text by that one decision
  // (a text whose first chunk is 7-bit is read in the system's page).
  std::vector<uint8_t> head;
  const uint8_t* h = ms.bytes.data();
  size_t hlen = static_cast<size_t>(ms.GotThisRun.loaded);
  const int64_t size = source_->Size();
  const size_t judged = static_cast<size_t>(std::min<int64_t>(kChunkBytes, size));
  if (ms.fGetChunkFrom != 0 || hlen != judged) {
    head.resize(judged);
    head.resize(source_->ReadAt(0, head.data(), head.size()));
    h = head.data();
    hlen = head.size();
  }
  const TTextFormatFound f = FormatOfHead(h, hlen, size);
  fTextSignature = 0;
  std::memcpy(&fTextSignature, h, std::min<size_t>(hlen, 4));
  fc.is_html = 0;
  fc.detected_format = f.code;
  fc.big_endian = f.code == 8 ? 1 : 0;
  fc.text_format = f.code == 8 ? 4 : f.code;
  fc.format_detail = f.detail;
  bom_length_ = f.bom_length;
  int result = 1;
  if (fc.text_format != 4) {
    const uint8_t options = WH->PrepSettings().convert_options;
    fc.format_extra = f.extra;
    // A zipped text is never converted on disk, and a conversion is tried once.
    if ((options & 1) && fZipnum <= 0 && !conversion_tried_) {
      result = 2;
      WH->SetUsingUnicode(true);
      const bool language_unknown = fc.text_format == 2 && !(fTagHandler && fTagHandler->ANSI_Language_Known);
      if ((language_unknown || (options & 4)) && !rt::RunWithoutMessages() && WH->HideProgressTemporarily()) {
        if (language_unknown) {
          const std::u16string lang =
              platform::U16FromFixed(WH->TextSettings().lang.language_name, keelbox::kLangNameLen);
          if (platform::AskYes(rt::FormatText(rt::msg::CVSaveUsingXAsLanguage, {lang}),
                               rt::msg::kUnicodeCaption)) {
            if (fTagHandler) fTagHandler->ANSI_Language_Known = true;
          } else {
            result = 1;  // read as it stands
          }
        }
        if (options & 4) {
          const platform::DialogAnswer r = platform::ShowDialog(
              platform::DialogKind::QuestionWithAll, rt::FormatText(rt::msg::kSaveInUnicode, {fFullFilename}),
              rt::msg::kUnicodeCaption);
          uint8_t now = options;
          // An answer for all texts stops the asking.
          if (r == platform::DialogAnswer::YesToAll || r == platform::DialogAnswer::NoToAll) now &= ~4u;
          SetConvertTextFileOptions(now);
          WH->ConvertOptionsAnswered(now);
          if (r == platform::DialogAnswer::No || r == platform::DialogAnswer::NoToAll ||
              r == platform::DialogAnswer::Cancel)
            result = 1;
        }
        WH->RestoreProgress();
      }
    }
  }
  // HTML: the first six characters are an HTML start tag.
  {
    const uint8_t* p = h + f.bom_length;
    const size_t avail = hlen - std::min<size_t>(hlen, f.bom_length);
    const bool wide = f.code == 4 || f.code == 8;
    const char* want = "<html>";
    bool html = avail >= (wide ? 12u : 6u);
    for (int k = 0; html && k < 6; ++k) {
      char16_t c = wide ? (f.code == 4 ? static_cast<char16_t>(p[2 * k] | (p[2 * k + 1] << 8))
                                       : static_cast<char16_t>((p[2 * k] << 8) | p[2 * k + 1]))
                        : p[k];
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      html = c == static_cast<char16_t>(want[k]);
    }
    if (html) {
      WH->SetUsingUnicode(true);
      fc.is_html = 1;
    }
  }
  if (result != 1) return result;
  decoder_ = MakeDecoder(f.code, *WH);
  // Every text is counted as UTF-16.
  fc.text_format = 4;
  if (f.code != 4 && f.code != 8) fc.converted_to_unicode = 1;
  WH->SetUsingUnicode(true);
  if (fTagHandler) fTagHandler->CharSize = 2;
  return 1;
}

int64_t TBufferProcessor::ConvertChunk(TMyMemoryStream& ms, bool at_end) {
  chunk_from_ = ms.fGetChunkFrom;
  const uint8_t* raw = ms.bytes.data();
  size_t loaded = static_cast<size_t>(ms.GotThisRun.loaded);
  size_t skip = ms.fGetChunkFrom == 0 ? std::min<size_t>(bom_length_, loaded) : 0;
  if (ms.fGetChunkFrom != 0 && decoder_->Encoding() == TTextEncoding::Utf8 && !ms.the_lot) {
    // A window may open inside a character: start at the next one.
    while (skip < loaded && skip < 3 && (raw[skip] & 0xC0) == 0x80) ++skip;
  }
  // The chunk's text replaces the last one's in the same storage, made room
  // for at once (never more characters than bytes, and the text's end).
  unic_str.reserve(loaded - skip + 1);
  offsets_.reserve(loaded - skip + 2);
  // Decoded as the reader decodes the text after it. Entities are decoded
  // before the preparation, which then sees the tags they make; one the
  // chunk's end may cut short goes whole to the next chunk, so that no pass
  // reads its undecoded characters as text.
  const TEntityRecList* entities = WH->FileChanges().is_html ? &LoadedEntities() : nullptr;
  size_t used = DecodeTextStretch(*decoder_, raw + skip, loaded - skip, at_end, entities, unic_str, offsets_,
                                  static_cast<uint32_t>(skip), kChunkPieceBytes, [this] { pace_.Check(); });
  // A chunk that is all one character or entity its end may cut is read
  // longer until it holds it whole (it may then end the text).
  while (used == 0 && !at_end && ms.the_lot) {
    chunk_bytes_ *= 2;
    ms.BytesLoadedFromAFile(ms.fGetChunkFrom);
    raw = ms.bytes.data();
    loaded = static_cast<size_t>(ms.GotThisRun.loaded);
    at_end = ms.fGetChunkFrom + ms.GotThisRun.loaded >= source_->Size();
    ChunkIsLast = at_end;
    used = DecodeTextStretch(*decoder_, raw + skip, loaded - skip, at_end, entities, unic_str, offsets_,
                             static_cast<uint32_t>(skip), kChunkPieceBytes, [this] { pace_.Check(); });
  }
  if (ms.the_lot) ms.Last_chunk_ended_at = ms.fGetChunkFrom + static_cast<int64_t>(skip + used);
  offsets_.push_back(static_cast<uint32_t>(skip + used));  // where the text of the chunk ends
  StartOfText = unic_str.data();
  return static_cast<int64_t>(unic_str.size());
}

const TEntityRecList& TBufferProcessor::LoadedEntities() {
  TEntityRecList& list = WH->EntityList();
  if (list.Count() == 0) {
    std::u16string dir = WH->PrepSettings().user_folder;
    if (!dir.empty() && dir.back() != u'/') dir += u'/';
    if (dir.empty() || !list.LoadedFromFile(dir + u"html_entities.txt")) list.LoadUpDefaults();
  }
  return list;
}

bool TBufferProcessor::TextAfterChunkHolds(std::u16string_view what, int32_t before_tag) {
  if (what.empty() || !source_ || !decoder_ || !fTagHandler) return false;
  const bool selection =
      before_tag == TChunkCutGuard::kKeptAhead || before_tag == TChunkCutGuard::kSelectedAhead;
  if (selection && !fHandlingOnlyPartsOfTexts) return false;
  // Only the selection within texts and the exclude tags applied before
  // this one change the text before its closer is looked for.
  const std::vector<int32_t>& order = fTagHandler->FirstArrayOfTags[1];
  if (!selection && before_tag != TChunkCutGuard::kTextAsRead && !fHandlingOnlyPartsOfTexts &&
      (order.empty() || order.front() == before_tag))
    before_tag = TChunkCutGuard::kTextAsRead;
  // Passes only blank characters out: what the text as read lacks, the
  // passes cannot make, unless it holds a blank.
  if (!selection && before_tag != TChunkCutGuard::kTextAsRead &&
      what.find(u' ') == std::u16string_view::npos && !TextAsReadAfterChunkHolds(what))
    return false;
  if (before_tag == TChunkCutGuard::kTextAsRead) return TextAsReadAfterChunkHolds(what);
  const int64_t n = ValidBufferCharacters;
  const int64_t back = std::min<int64_t>(n, static_cast<int64_t>(what.size()) - 1);
  const int64_t from = BytePositionOfCharacter(n - back);
  std::optional<bool> known;
  const size_t seen = LookedAhead(what, before_tag, from, known);
  if (known) return *known;
  int64_t found = -1;
  const bool holds = TextAsPreparedAfterChunkHolds(what, before_tag, found);
  // (The search adds searches of its own to the list.)
  if (seen == looked_ahead_.size()) looked_ahead_.emplace_back();
  looked_ahead_[seen] = {std::u16string(what), before_tag, from, found};
  return holds;
}

bool TBufferProcessor::TextAsSelectedAfterChunkHolds(std::u16string_view what, const char16_t* upper_table) {
  if (what.empty() || !source_ || !decoder_ || !fTagHandler) return false;
  const int64_t n = ValidBufferCharacters;
  const int64_t back = std::min<int64_t>(n, static_cast<int64_t>(what.size()) - 1);
  const int64_t from = BytePositionOfCharacter(n - back);
  // The selection only blanks characters out: what the text as read lacks,
  // it cannot make, unless it holds a blank.
  if (what.find(u' ') == std::u16string_view::npos && !TextAsReadHolds(what, from, upper_table)) return false;
  std::optional<bool> known;
  LookedAhead(what, kSelectedUpperCased, from, known);
  if (known) return *known;
  int64_t found = -1;
  const bool holds = TextAsPreparedAfterChunkHolds(what, kSelectedUpperCased, found);
  // (The search adds searches of its own to the list.)
  LookAheadBegun(LookedAhead(what, kSelectedUpperCased, from, known), what, kSelectedUpperCased, from).found =
      found;
  return holds;
}

void TBufferProcessor::PrepareStretch(TStretchRead& st, int64_t from, int32_t key, TChunkCutGuard& guard,
                                      int32_t* marks_found) {
  const bool selection = key == TChunkCutGuard::kKeptAhead || key == TChunkCutGuard::kSelectedAhead;
  const bool upper_cased = key == kSelectedUpperCased;
  const bool sentence_starts = key == kStopsAsPrepared;
  const bool unit_ends = key == kUnitEndsAsPrepared;
  const int64_t length = static_cast<int64_t>(st.text.size());
  const int64_t stretch_end = from + static_cast<int64_t>(st.used);
  guard.Reset(length, !st.at_end);
  // The byte where character `at` of the stretch starts (its end past it).
  auto byte_of = [&st, from, stretch_end](int64_t at) {
    return at < static_cast<int64_t>(st.offsets.size()) ? from + st.offsets[static_cast<size_t>(at)]
                                                        : stretch_end;
  };
  // A pair or section whose closer the stretch lacks is no pair when the
  // text after the stretch lacks it too: then it decides at once, and the
  // stretch need not be read to the text's end.
  guard.SetLookAhead(
      [this, selection, length, byte_of](std::u16string_view closer, int32_t what) {
        // What the selection finds further on is asked only where nothing
        // is selected from the chunk asking to the stretch's end: it is
        // what the selection finds after that chunk, looked for once,
        // stretch by stretch, so that a stretch in which nothing is
        // selected is judged at once and never read longer. A search for
        // what is selected needs no answer (not sure here).
        if (what == TChunkCutGuard::kKeptAhead || what == TChunkCutGuard::kSelectedAhead)
          return selection || TextAfterChunkHolds(u"\x01", what);
        const size_t keep = std::min(static_cast<size_t>(length), closer.size() - 1);
        const int64_t after = byte_of(length - static_cast<int64_t>(keep));
        // The end of a section of the selection, which reads the text as
        // it is read: sure.
        if (what == TChunkCutGuard::kTextAsRead) return TextAsReadHolds(closer, after);
        // Blanking may make a closer that holds a blank.
        if (closer.find(u' ') != std::u16string_view::npos) return true;
        return TextAsReadHolds(closer, after);
      },
      true);
  guard.SetSelectionAheadSure(!selection);
  // The selection's own boundaries, sentence ends and stops ahead, in the
  // text as read: sure.
  guard.SetBoundaryLookAhead([this, byte_of](const Ttext_select_W& c, int64_t at) {
    return SelectionBoundaryAsReadFrom(c, byte_of(at));
  });
  guard.SetSentenceLookAhead([this, byte_of](int64_t at) { return SentenceEndAsReadFrom(byte_of(at)); });
  // Stops the marks' own pass decides past the stretch are decided as
  // those of a chunk are; the passes before it leave theirs waiting.
  guard.SetStopLookAhead(
      [this, &st, &guard, unit_ends, byte_of](int64_t at, int32_t tag_max, bool as_prepared) {
        if (as_prepared)
          return unit_ends ? StopDecidedAsPreparedIn(st.text.data(), guard, byte_of, at, tag_max) : -1;
        return StopDecidedAsReadFrom(byte_of(at), tag_max,
                                     TTextTagHandler::OutsideEveryTag(st.text.data(), at, tag_max));
      });
  // The passes' own counts stay as the chunks leave them.
  const TPartsOfTextFileCountsRec counts = fTagHandler->fparts_of_text_counts;
  if (fHandlingOnlyPartsOfTexts)
    fTagHandler->HandleOnlyPartsOfText(st.text.data(), st.kinds.data(), length,
                                       WH->PrepSettings().line_start_cut, guard);
  if (sentence_starts) {
    fTagHandler->MarkSentenceStarts(st.text.data(), st.kinds.data(), length, ftag_clearing_max, guard);
  } else if (unit_ends) {
    // The marks are counted in `marks_found`, not in the chunk's counts.
    struct TCountsTo {
      TTextTagHandler* handler;
      int32_t* chunk_counts;
      ~TCountsTo() { handler->ArrayOfTextMarkersFoundPtr = chunk_counts; }
    } const counts_to{fTagHandler, fTagHandler->ArrayOfTextMarkersFoundPtr};
    fTagHandler->ArrayOfTextMarkersFoundPtr = marks_found;
    fTagHandler->CheckBufferForTextMarkerTags(st.text.data(), st.kinds.data(), length, ftag_clearing_max,
                                              guard);
  } else if (!selection && !upper_cased) {
    fTagHandler->CheckBufferForTagFileMarkup(1, false, true, st.text.data(), st.kinds.data(),
                                             ftag_clearing_max, 0, length, guard, key);
  }
  fTagHandler->fparts_of_text_counts = counts;
}

int64_t TBufferProcessor::StretchStartAtOrBefore(const TChunkCutGuard& guard,
                                                 const std::function<int64_t(int64_t)>& byte_of,
                                                 int64_t upto) {
  if (upto < 0) return -1;
  // The guard is only read: a chunk's guard, asked from inside its passes,
  // is neither copied nor finished for it.
  std::vector<int32_t> depth;
  const int64_t lo = guard.DepthsFrom(upto - kChunkCutBackMax, depth);
  const int64_t last = lo + static_cast<int64_t>(depth.size()) - 2;  // the chunk's length
  for (int64_t c = std::min(upto, last); c >= lo; --c) {
    if (depth[static_cast<size_t>(c - lo)] == 0 && StartsABytePlace(byte_of, c)) return c;
  }
  return -1;
}

bool TBufferProcessor::TextAsPreparedAfterChunkHolds(std::u16string_view what, int32_t before_tag,
                                                     int64_t& found) {
  // The passes are run again from far enough before the chunk's end that
  // no tag or marker text they look for goes on across where they start,
  // inside what the chunk is inside there; `what` may begin in the chunk's
  // last characters.
  const int64_t n = ValidBufferCharacters;
  size_t longest = 80;  // a selection context's text
  for (const TextTagRec& t : fTagHandler->ArrayOfTagFileExcludeTags)
    longest = std::max({longest, t.compare_stringW.size(), t.compare_string_restW.size()});
  const int64_t overlap = static_cast<int64_t>(std::max(longest, what.size()));
  const int64_t back = std::min<int64_t>(n, static_cast<int64_t>(what.size()) - 1);
  // Where a chunk could start, as each next stretch does; the chunk's start
  // when there is none within reach.
  int64_t again = 0;
  if (n > overlap) {
    again = std::max<int64_t>(0, StretchStartAtOrBefore(cut_guard_, BytesOf(offsets_), n - overlap));
  }
  // Where the stretch starts (its byte, and what it starts inside), and
  // where in it `what` is looked for from.
  const bool selection =
      before_tag == TChunkCutGuard::kKeptAhead || before_tag == TChunkCutGuard::kSelectedAhead;
  // A header's end: the text as the selection alone leaves it, upper-cased.
  const bool upper_cased = before_tag == kSelectedUpperCased;
  const char16_t* upper_table = upper_cased ? platform::UpperCaseTableFor(WH->GetLCID()) : nullptr;
  int64_t search_from = n - back - again;
  const TChunkCarry carried = cut_guard_.CarriedPast(again);
  // A stretch of the text after the chunk, as the passes leave it up to
  // the first place their results may still change (a piece left open).
  // Without `what` there, the next stretch starts shortly before that
  // place, as the next chunk of a reading would.
  const int64_t span = AheadPieceBytes();
  TPreparedWalk walk(*this, before_tag, BytePositionOfCharacter(again), carried, span, span);
  for (;;) {
    if (!walk.Prepared()) return false;
    TStretchRead& st = walk.st;
    // What is selected does not depend on what the selection blanks.
    const int64_t decided = walk.Decided(!selection);
    size_t at = std::u16string::npos;
    if (selection) {
      // One the chunk asking left undecided at its end counts too.
      const int64_t first = walk.guard.FirstSelected(before_tag == TChunkCutGuard::kKeptAhead);
      if (first < decided) at = static_cast<size_t>(first);
    } else {
      if (upper_cased) platform::ToUpperChars(st.text.data(), static_cast<size_t>(decided), upper_table);
      at = std::u16string_view(st.text.data(), static_cast<size_t>(decided))
               .find(what, static_cast<size_t>(std::min(search_from, decided)));
    }
    if (at != std::u16string::npos) {
      found = st.ByteOf(static_cast<int64_t>(at));
      return true;
    }
    if (st.at_end) return false;
    const int64_t next = walk.On(decided - overlap);
    if (next > 0)
      search_from = std::max<int64_t>(search_from, decided - static_cast<int64_t>(what.size()) + 1) - next;
  }
}

size_t TBufferProcessor::LookedAhead(std::u16string_view what, int32_t key, int64_t from,
                                     std::optional<bool>& answer) const {
  size_t seen = looked_ahead_.size();
  for (size_t i = 0; i < looked_ahead_.size(); ++i) {
    const TLookedAhead& a = looked_ahead_[i];
    if (a.what != what || a.before_tag != key) continue;
    seen = i;
    // Each search answers for every place from where it began up to what
    // it found (or the text's end): the text is searched once, in order; a
    // chunk read after this one starts inside what the text read whole is
    // inside there.
    if (a.from <= from && (a.found < 0 || a.found >= from)) {
      answer = a.found >= 0;
      break;
    }
  }
  return seen;
}

TBufferProcessor::TLookedAhead& TBufferProcessor::LookAheadBegun(size_t index, std::u16string_view what,
                                                                 int32_t key, int64_t from) {
  if (index == looked_ahead_.size()) looked_ahead_.emplace_back();
  TLookedAhead& a = looked_ahead_[index];
  a = {std::u16string(what), key, from, -1};
  return a;
}

bool TBufferProcessor::TextAsReadAfterChunkHolds(std::u16string_view what) {
  // From the chunk's last characters that may begin it.
  const int64_t n = ValidBufferCharacters;
  const int64_t back = std::min<int64_t>(n, static_cast<int64_t>(what.size()) - 1);
  return TextAsReadHolds(what, BytePositionOfCharacter(n - back));
}

bool TBufferProcessor::TextAsReadHolds(std::u16string_view what, int64_t from, const char16_t* upper_table) {
  if (what.empty() || !source_ || !decoder_) return false;
  const int32_t key = upper_table ? kTextUpperCased : TChunkCutGuard::kTextAsRead;
  std::optional<bool> known;
  const size_t index = LookedAhead(what, key, from, known);
  if (known) return *known;
  TLookedAhead* const seen = &LookAheadBegun(index, what, key, from);
  // The text after `from` a piece at a time (no longer than a chunk, so
  // that looking ahead takes no more memory than reading); the last
  // characters of a piece are searched again with the next, where `what`
  // may go on.
  TAheadWalk walk(ahead_, from, AheadPieceBytes(), kChunkPieceBytes, false);
  std::u16string upper, searched;
  // The last characters searched (where `what` may begin) and their byte positions.
  std::u16string tail;
  std::vector<int64_t> tail_bytes;
  for (const TAheadPiece* piece; (piece = walk.Piece()) != nullptr; walk.OnAfter()) {
    std::u16string_view text = piece->text;
    if (upper_table) {
      upper.assign(text);
      platform::ToUpperChars(upper.data(), upper.size(), upper_table);
      text = upper;
    }
    searched.assign(tail);
    searched += text;
    const size_t at = searched.find(what);
    if (at != std::u16string::npos) {
      seen->found = at < tail.size() ? tail_bytes[at] : piece->ByteOf(static_cast<int64_t>(at - tail.size()));
      return true;
    }
    const size_t keep = std::min(searched.size(), what.size() - 1);
    for (size_t i = searched.size() - keep; i < searched.size(); ++i)
      tail_bytes.push_back(i < tail.size() ? tail_bytes[i]
                                           : piece->ByteOf(static_cast<int64_t>(i - tail.size())));
    tail_bytes.erase(tail_bytes.begin(), tail_bytes.end() - static_cast<std::ptrdiff_t>(keep));
    tail.assign(searched, searched.size() - keep, keep);
  }
  return false;
}

bool TBufferProcessor::SentenceEndAsReadFrom(int64_t from) {
  if (!source_ || !fTagHandler) return false;
  const std::u16string_view key = u"\x02";
  std::optional<bool> known;
  const size_t index = LookedAhead(key, kSentenceEnds, from, known);
  if (known) return *known;
  LookAheadBegun(index, key, kSentenceEnds, from);
  // A full stop ending a piece starts the next; one at a piece's start, a
  // piece twice as long.
  TAheadWalk walk(ahead_, from, AheadPieceBytes(), INT64_MAX, true);
  for (const TAheadPiece* p; (p = walk.Piece()) != nullptr;) {
    const int64_t length = static_cast<int64_t>(p->text.size());
    // A stop whose letter lies past the piece is decided from there on.
    const TTextTagHandler::TStopDecider decide = [&](int64_t at) {
      return StopDecidedAsReadFrom(p->ByteOf(at), 500,
                                   TTextTagHandler::OutsideEveryTag(p->text.data(), at, 500));
    };
    int64_t undecided_at = -1;
    const int64_t e = TTextTagHandler::NextSentenceEndOpen(p->text.data(), p->kinds.data(), 0, length,
                                                           !p->at_end, undecided_at, decide);
    if (e >= 0) {
      // (The stop's look-ahead may have added to the list.)
      looked_ahead_[index].found = p->ByteOf(e);
      return true;
    }
    if (p->at_end) break;
    if (undecided_at >= 0)
      walk.OnFrom(undecided_at);
    else
      walk.OnAfter();
  }
  return false;
}

bool TBufferProcessor::SelectionBoundaryAsReadFrom(const Ttext_select_W& c, int64_t from) {
  if (!source_ || !decoder_) return false;
  if (c.kind == 2) return true;  // a count of characters ends at the text's end at the latest
  if (c.kind == 1) return SentenceEndAsReadFrom(from);
  if (c.kind != 0) return false;
  const std::u16string find = platform::U16FromFixed(c.find, 80);
  // Without its first text, no boundary; with that alone, the first one is.
  if (find.empty() || !TextAsReadHolds(find, from)) return false;
  if (c.second[0] == 0 && !c.check_conditions) return true;
  // The first occurrence decides (as read whole, one failing its
  // conditions ends the search): the text is read a piece at a time, the
  // search, then the check of the conditions, going on where the last
  // piece left it, so that a run of digits is never held whole.
  const std::u16string second = platform::U16FromFixed(c.second, 80);
  TAheadWalk walk(ahead_, from, AheadPieceBytes(), INT64_MAX, true);
  bool checking = false;
  TTextTagHandler::TConditionsState conditions;
  for (const TAheadPiece* p; (p = walk.Piece()) != nullptr;) {
    const int64_t length = static_cast<int64_t>(p->text.size());
    int64_t q = 0;
    if (!checking) {
      const size_t at = p->text.find(find);
      if (at == std::u16string_view::npos) {
        if (p->at_end) return false;
        // `find` may begin in the last characters.
        walk.OnFrom(length - static_cast<int64_t>(find.size()) + 1);
        continue;
      }
      q = static_cast<int64_t>(at + find.size());
      if (!second.empty() && !TextAsReadHolds(second, p->ByteOf(q))) return true;
      if (!c.check_conditions) return true;
      checking = true;
    }
    const int met = TTextTagHandler::CheckConditions(c, p->kinds.data(), q, length, !p->at_end, conditions);
    if (met >= 0) return met > 0;
    walk.OnFrom(q);
  }
  return false;
}

int TBufferProcessor::StopDecidedAsReadFrom(int64_t from, int32_t tag_max, bool on_the_way) {
  if (!source_ || !decoder_) return -1;
  // A look-ahead steps over every place up to its letter but those inside
  // the tags it skips: one that went over `from` answers for it.
  for (const TStopDecided& d : stops_decided_)
    if (d.tag_max == tag_max && (d.from == from || (on_the_way && d.from <= from && from <= d.decided)))
      return d.ends;
  const int64_t size = source_->Size();
  // The letter is most often near: short pieces first, each next one twice
  // as long up to no longer than a chunk; one only a tag left open at its
  // start fills is read twice as long (a tag is at most `tag_max` characters).
  TAheadWalk walk(ahead_, from, 4096, AheadPieceBytes(), true);
  walk.Growing();
  int ends = 1;  // the text's end ends a sentence
  int64_t decided = size;
  for (const TAheadPiece* p; (p = walk.Piece()) != nullptr;) {
    const int64_t length = static_cast<int64_t>(p->text.size());
    int64_t stopped_at = -1;
    const int r = TTextTagHandler::StopLookAhead(p->text.data(), p->kinds.data(), 0, length, tag_max,
                                                 !p->at_end, stopped_at);
    if (r != TTextTagHandler::kStopUndecided) {
      ends = r;
      if (static_cast<size_t>(stopped_at) < p->offsets.size()) decided = p->ByteOf(stopped_at);
      break;
    }
    if (p->at_end) break;
    walk.OnFrom(stopped_at);
  }
  if (walk.Failed()) return -1;
  if (stops_decided_.size() >= 64) stops_decided_.erase(stops_decided_.begin());
  stops_decided_.push_back({from, decided, tag_max, ends});
  return ends;
}

int TBufferProcessor::StopDecidedAsPreparedFrom(int64_t at, int32_t tag_max) {
  return StopDecidedAsPreparedIn(
      unic_str.data(), cut_guard_, [this](int64_t i) { return BytePositionOfCharacter(i); }, at, tag_max);
}

int TBufferProcessor::StopDecidedAsPreparedIn(const char16_t* text, const TChunkCutGuard& guard_in,
                                              const std::function<int64_t(int64_t)>& byte_of, int64_t at,
                                              int32_t tag_max) {
  if (!source_ || !decoder_ || !fTagHandler) return -1;
  // The passes leave the text after a place as they leave it whatever
  // reading asks (a chunk, or a look-ahead over a stretch), and a
  // look-ahead steps over every place up to its letter but those inside
  // the tags it skips: one that went over the place answers for it.
  const int64_t asked_from = byte_of(at);
  const bool on_the_way = TTextTagHandler::OutsideEveryTag(text, at, tag_max);
  for (const TStopDecided& d : stops_prepared_)
    if (d.tag_max == tag_max &&
        (d.from == asked_from || (on_the_way && d.from <= asked_from && asked_from <= d.decided)))
      return d.ends;
  auto remembered = [&](int ends, int64_t letter_at) {
    if (stops_prepared_.size() >= 64) stops_prepared_.erase(stops_prepared_.begin());
    stops_prepared_.push_back({asked_from, letter_at, tag_max, ends});
    return ends;
  };
  // The passes are run again from far enough before the look-ahead's place
  // that every piece of theirs reaching it (a line start's cut, a context's
  // text, a sentence-start mark) starts after where they start, inside what
  // the chunk is inside there (longer ones, sections and pairs, are carried).
  // Each stretch starts where a chunk could (the text's start when there is
  // none within reach).
  const int64_t overlap = std::max<int64_t>(128, fTagHandler->SentenceStartReach(ftag_clearing_max) + 1);
  int64_t again = 0;
  if (at > overlap) {
    again = std::max<int64_t>(0, StretchStartAtOrBefore(guard_in, byte_of, at - overlap));
  }
  const TChunkCarry carried = guard_in.CarriedPast(again);
  // Where the look-ahead goes on from (a place outside every tag).
  int64_t look_from = byte_of(at);
  const int64_t size = source_->Size();
  // The letter is most often near: short stretches first, each next one
  // twice as long up to a chunk's length; a stretch in which the passes
  // leave nothing sure past the overlap is read twice as long. Each next
  // stretch starts shortly before where the look-ahead stopped.
  TPreparedWalk walk(*this, kStopsAsPrepared, byte_of(again), carried, 4096, AheadPieceBytes());
  while (walk.From() < size) {
    if (!walk.Prepared()) return -1;
    const TStretchRead& st = walk.st;
    const int64_t decided = walk.Decided();
    const std::vector<uint32_t>& offsets = st.offsets;
    int64_t q = std::lower_bound(offsets.begin(), offsets.end(), static_cast<uint64_t>(look_from - st.from),
                                 [](uint32_t o, uint64_t b) { return o < b; }) -
                offsets.begin();
    if (q < decided) {
      int64_t stopped_at = -1;
      const int r = TTextTagHandler::StopLookAhead(st.text.data(), st.kinds.data(), q, decided, tag_max,
                                                   !st.at_end, stopped_at);
      if (r != TTextTagHandler::kStopUndecided)
        return remembered(r, static_cast<size_t>(stopped_at) < offsets.size() ? st.ByteOf(stopped_at) : size);
      q = std::min(stopped_at, decided);
      look_from = st.ByteOf(q);
    }
    if (st.at_end) return remembered(1, size);
    walk.On(std::min(q, decided) - overlap);
  }
  return remembered(1, size);  // the text's end ends a sentence
}

bool TBufferProcessor::TPreparedWalk::Prepared(int32_t* marks_found) {
  if (!walk_.PieceInto(st)) return false;
  // The guard keeps its room from stretch to stretch: only what the
  // stretch starts inside is taken over (PrepareStretch resets the rest).
  guard.StartInside(carried_);
  p_.PrepareStretch(st, st.from, key_, guard, marks_found);
  return true;
}

int64_t TBufferProcessor::TPreparedWalk::Decided(bool counting_whole) const {
  const int64_t length = static_cast<int64_t>(st.text.size());
  if (st.at_end) return length;
  return std::max<int64_t>(0, std::min(guard.FirstOpen(counting_whole), length - 16));
}

int64_t TBufferProcessor::TPreparedWalk::On(int64_t upto) {
  int64_t next = StretchStartAtOrBefore(
      guard, [this](int64_t i) { return st.ByteOf(i); }, upto);
  if (next > 0 && next < static_cast<int64_t>(st.text.size())) {
    carried_ = guard.CarriedPast(next);
    walk_.OnFrom(next);
  } else {
    next = 0;
    walk_.Longer();
  }
  return next;
}

bool TBufferProcessor::CutBeforeIsSafe(const char16_t* s, int64_t m) const {
  const char16_t c = s[m];
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // half of a pair
  if (rt::IsWordKind(platform::CharType(c))) return false;
  // Characters that may join a word or a number, or lie inside an entity.
  if (wide_allowables.find(c) != std::u16string::npos) return false;
  if (c == u'.' || c == u',' || c == u'#' || c == u';' || c == u'>') return false;
  // Tags are kept whole by the passes that find them (the cut guard).
  const char16_t closer = WH->TextSettings().ignore_tags.closing[0];
  return !(closer && c == closer);
}

void TBufferProcessor::MarkBreaks() {
  // Judged on the characters as decoded (the preparation blanks some), over
  // the stretch the cut looks through first.
  const int64_t n = ValidBufferCharacters;
  const char16_t* s = unic_str.data();
  const int64_t reach = std::min<int64_t>(kChunkCutBackMax - 1, n - 1);
  breaks_.assign(static_cast<size_t>(std::max<int64_t>(reach, 0)), 0);
  const auto byte_of = BytesOf(offsets_);
  for (int64_t c = n - reach; c < n; ++c) {
    uint8_t& b = breaks_[static_cast<size_t>(c - (n - reach))];
    if (!StartsABytePlace(byte_of, c))
      b = 0;
    else if (s[c] <= u'\x1F')
      b = 3;
    else if (s[c] == u' ')
      b = 2;
    else if (CutBeforeIsSafe(s, c))
      b = 1;
  }
}

void TBufferProcessor::MarkTokens(int64_t from) {
  // As the word scanner cuts them from the prepared kinds: a token starts at
  // a character that may start one and goes on over those that continue one.
  // Only a character that may go on a token without starting one (blanked,
  // or of kind C1_DEFINED alone) takes over what the character before it was;
  // any other decides alone. So the marks from `from` on are made from the
  // last deciding character at or before it (or the chunk's start).
  const int64_t n = ValidBufferCharacters;
  const uint16_t* k = fwchar_kinds.data();
  int64_t s = std::clamp<int64_t>(from, 0, n);
  while (s > 0 && s < n && rt::ScanContinuesToken(k[s]) && !rt::ScanStartsToken(k[s])) --s;
  in_token_from_ = s;
  in_token_.resize(static_cast<size_t>(n - s));
  bool in = false;
  for (int64_t i = s; i < n; ++i) {
    in = in ? rt::ScanContinuesToken(k[i]) : rt::ScanStartsToken(k[i]);
    in_token_[static_cast<size_t>(i - s)] = in;
  }
}

bool TBufferProcessor::CutKeepsWords(int64_t c) const {
  // The next chunk starts at c: the word scanner must cut there as it does
  // over the text read whole. Before c a token may end only at a character
  // that ends it as the chunk's end does (no punctuation or marker after it
  // to note, nothing that would go on with it).
  const uint16_t k = fwchar_kinds[static_cast<size_t>(c)];
  return !(in_token_[static_cast<size_t>(c - 1 - in_token_from_)] &&
           (rt::ScanContinuesToken(k) || (k & (kC1Punct | rt::kScanMarkerBit))));
}

bool TBufferProcessor::JudgedWithTheNext(int64_t i) const {
  if (wide_allowables.find(unic_str[static_cast<size_t>(i)]) != std::u16string::npos) return true;
  // Punctuation after a letter or digit: inside a word or a number, or not.
  const uint16_t k = fwchar_kinds[static_cast<size_t>(i)];
  const uint16_t left = i > 0 ? fwchar_kinds[static_cast<size_t>(i - 1)] : chunk_before_.kind;
  return k < kKindBlanked && (k & kC1Punct) && left < kKindBlanked && (left & (kC1Alpha | kC1Digit));
}

bool TBufferProcessor::CutChunkAtBreak(TMyMemoryStream& ms, bool may_grow) {
  const int64_t n = ValidBufferCharacters;
  // The chunk ends before a break character: the last control character
  // within reach, else the last blank, else (long texts in scripts without
  // spaces, minified text) the last character that no word can hold, so
  // that no word is counted in two pieces; and only where no piece a pass
  // found goes on across it and the words the passes left meet no cut.
  const int64_t reach = std::min<int64_t>(kChunkCutBackMax - 1, n - 1);
  const int64_t lo = n - reach;
  cut_guard_.Finish(lo);
  MarkTokens(lo - 1);
  // A place where a piece open to the chunk's end starts is free, but the
  // character before it was judged with the piece as cut short (a
  // translated form not yet translated): it may not end the chunk where
  // that character is judged with the next.
  // And no chunk ends inside a byte place (the break characters start one).
  const int64_t open_from = cut_guard_.FirstOpen(false);
  const auto byte_of = BytesOf(offsets_);
  auto free = [&](int64_t c) {
    return StartsABytePlace(byte_of, c) && cut_guard_.Free(c) &&
           (c != open_from || !JudgedWithTheNext(c - 1));
  };
  // Inside a pair that goes on into the next chunk, between two of its
  // blanked characters, a token's word has ended at its first blank: the
  // readers carry the rest of the token over into the next chunk, which
  // starts inside the pair, so the cut needs no longer chunk there.
  auto keeps_words = [&](int64_t c) {
    if (CutKeepsWords(c)) return true;
    const size_t at = static_cast<size_t>(c);
    return fwchar_kinds[at - 1] == kKindBlanked && fwchar_kinds[at] == kKindBlanked &&
           cut_guard_.EndsInCarriedPair(c);
  };
  auto latest = [&](bool guarded) -> int64_t {
    for (const uint8_t level : {3, 2, 1})
      for (int64_t c = n - 1; c >= lo; --c)
        if (breaks_[static_cast<size_t>(c - lo)] == level && (!guarded || (free(c) && keeps_words(c))))
          return c;
    return -1;
  };
  // Where what starts the next chunk is read there as it is here (a
  // character that may join a number or lie in an entity never starts one).
  const char16_t closer = WH->TextSettings().ignore_tags.closing[0];
  auto starts_alike = [&](int64_t c) {
    const char16_t u = unic_str[static_cast<size_t>(c)];
    if (u == u'.' || u == u',' || u == u'#' || u == u';' || u == u'>' || (closer && u == closer))
      return false;
    return wide_allowables.find(u) == std::u16string::npos;
  };
  // Where text markers alone chain over every place the cut could take
  // (each marker whole in the chunk), the chunk ends inside them and keeps
  // its size: the next chunk starts inside the markers it cuts. The latest
  // such place, one no word meets first; -1 for none.
  auto latest_inside_markers = [&]() -> int64_t {
    cut_guard_.Finish(0, true);
    if (in_token_from_ > 0) MarkTokens(0);
    for (int64_t c = n - 1; c > 0; --c)
      if (free(c) && starts_alike(c) && keeps_words(c)) return c;
    for (int64_t c = n - 1; c > 0; --c)
      if (free(c) && starts_alike(c)) return c;
    cut_guard_.Finish(0);
    return -1;
  };
  // No break within reach (a run far longer than any word kept whole): the
  // chunk keeps its length.
  const int64_t unguarded = latest(false);
  int64_t m = unguarded < 0 ? -1 : latest(true);
  if (unguarded >= 0 && m < 0) {
    // Pieces over every break within reach: the latest place anywhere in the
    // chunk that no piece goes on across and no word meets, where what
    // starts the next chunk is read there as it is here.
    cut_guard_.Finish(0);
    if (in_token_from_ > 0) MarkTokens(0);
    auto latest_anywhere = [&]() -> int64_t {
      for (int64_t c = n - 1; c > 0; --c)
        if (free(c) && starts_alike(c) && keeps_words(c)) return c;
      return -1;
    };
    m = latest_anywhere();
    // A word that goes on over the whole chunk (minified mark-up, its letters
    // joined by ignored tags or translated forms) is cut at the latest place
    // that splits no piece: the readers carry the word on into the next
    // chunk, so the chunk keeps its size.
    for (int64_t c = n - 1; m < 0 && c > 0; --c)
      if (free(c) && starts_alike(c)) m = c;
    if (m < 0) m = latest_inside_markers();
    // Other pieces chained over the whole chunk: a longer chunk may hold them.
    if (m < 0 && may_grow) return false;
  }
  // A piece that fills the chunk (the next would start with it again) is cut
  // at the break alone.
  if (m < 0) m = unguarded;
  // A chunk keeping its length across a piece its end leaves open (a
  // translated form, a tag, a marker cut short) ends before the piece
  // instead, at the latest place anywhere in the chunk where the next chunk
  // may start; with none, a longer chunk may hold the piece.
  if (m <= 0 && !cut_guard_.Free(n)) {
    if (lo > 0) cut_guard_.Finish(0);
    for (int64_t c = n - 1; c > 0 && m <= 0; --c)
      if (free(c) && starts_alike(c)) m = c;
    if (m <= 0) m = latest_inside_markers();
    if (m <= 0 && may_grow) return false;
  }
  // A chunk keeping its length whose last character is judged with the one
  // after it (unseen here: a middle character, or a full stop left waiting
  // for it) ends before it instead, at the latest place within reach where
  // the next chunk may start. With none (nothing but separators and allowed
  // characters within reach) it ends all the same at the latest place that
  // splits no piece and no byte place: the next chunk's passes judge what it
  // takes over with both neighbours, the first character with this chunk's
  // last.
  if (m <= 0 && (JudgedWithTheNext(n - 1) || cut_guard_.FirstWaiting() == n - 1)) {
    for (int64_t c = n - 1; c >= lo && m <= 0; --c)
      if (free(c) && starts_alike(c)) m = c;
    for (int64_t c = n - 1; c >= lo && m <= 0; --c)
      if (free(c)) m = c;
  }
  if (m <= 0) {
    chunk_before_ = {unic_str[static_cast<size_t>(n - 1)], fwchar_kinds[static_cast<size_t>(n - 1)]};
    cut_guard_.TakeBack().TakeBackFrom(n);
    cut_guard_.CarryFrom(n);
    return true;
  }
  chunk_before_ = {unic_str[static_cast<size_t>(m - 1)], fwchar_kinds[static_cast<size_t>(m - 1)]};
  cut_guard_.CarryFrom(m);
  // The next chunk starts at the break character, exactly where it lies in the file.
  ms.Last_chunk_ended_at = ms.fGetChunkFrom + offsets_[static_cast<size_t>(m)];
  cut_guard_.TakeBack().TakeBackFrom(m);
  unic_str.resize(static_cast<size_t>(m));
  offsets_.resize(static_cast<size_t>(m) + 1);
  fwchar_kinds.resize(static_cast<size_t>(m) + 2);
  fwchar_kinds[static_cast<size_t>(m)] = 0;
  fwchar_kinds[static_cast<size_t>(m) + 1] = 0;
  fWCharKindsEnd = fwchar_kinds.data() + m + 1;
  ValidBufferCharacters = m;
  StartOfText = unic_str.data();
  punct_listed_ = false;
  return true;
}

// ---------------------------------------------------------------------------
// Preparation

int TBufferProcessor::SetupTheBuffer() {
  if (!AnalyseFileSize()) last_message_ = u"cannot read " + fFullFilename;
  if (WH->FileChanges().file_size == 0) {
    Log(u"SetupTheBuffer failed");
    return 0;
  }
  const TTextPrepSettings& prep = WH->PrepSettings();
  const int16_t span = prep.ignore_tags_span;
  ftag_clearing_max = span > 0 ? span : 500;
  Translating_Tags = prep.translating_tags;
  Retaining_TagFileTags = prep.retaining_tags;
  End_Of_Header = prep.end_of_header;
  Cutting_Header = !End_Of_Header.empty();
  const keelbox::TTextsett_rec32& ts = WH->TextSettings();
  Has_ignoreTags = ts.ignore_tags.opening[0] != 0 && ts.ignore_tags.closing[0] != 0;
  Removing_Punctuation = true;
  fMarking_Text_Elements = true;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ts);
  char16_t allow[10];
  std::memcpy(allow, raw + 50, sizeof(allow));
  wide_allowables = platform::U16FromFixed(allow, 10);
  if (raw[45] == 0) wide_allowables += u'-';
  wide_allowables = rt::CheckForCurlyApostrophes(wide_allowables);
  Removing_unwanted_TagFile_Tags = prep.removing_unwanted_tags;
  if (prep.selecting_between) {
    for (int i = 1; i <= 15; ++i) {
      Ttext_select_W w;
      std::memcpy(&w, prep.select_between[i - 1].bytes, sizeof(w));
      TTextTagHandler::TextSelectContextToAnsi(w, ftext_select_atall_A[i - 1], ftext_select_atall_W[i - 1]);
    }
  }
  fHandlingOnlyPartsOfTexts = fTagHandler && fTagHandler->HandlingOnlyPartsOfText;
  if (fTagHandler) fTagHandler->ClearArrayOfTagsPresent();
  return 1;
}

bool TBufferProcessor::MakeCharacterKinds() {
  const size_t n = static_cast<size_t>(ValidBufferCharacters);
  ResizePaced(fwchar_kinds, n + 2, pace_);
  fwchar_kinds[n] = 0;
  fwchar_kinds[n + 1] = 0;
  // In pieces, none ending between the two units of a pair.
  bool ok = true;
  for (size_t i = 0; ok && i < n;) {
    size_t k = std::min(n - i, kChunkPieceBytes);
    if (i + k < n && StartOfText[i + k - 1] >= 0xD800 && StartOfText[i + k - 1] <= 0xDBFF) --k;
    if (k == 0) k = 1;
    ok = rt::GetStringTypeExNT2000(true, WH->GetLCID(), rt::CT_CTYPE1, StartOfText + i, k,
                                   fwchar_kinds.data() + i);
    i += k;
    if (i < n) pace_.Check();
  }
  fWCharKindsEnd = fwchar_kinds.data() + n + 1;
  punct_listed_ = false;
  if (ok) MarkSpecialCharacterKinds(StartOfText, fwchar_kinds.data(), n);
  return ok;
}

void TBufferProcessor::MarkSpecialCharacterKinds(const char16_t* text, uint16_t* kinds, size_t n) const {
  if (!LanguageWithSpecialCharacters) return;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == 0x200D)
      kinds[i] = kC1Defined;
    else if (text[i] == 0x200C)
      kinds[i] = kC1Defined | kC1Alpha;
  }
}

bool TBufferProcessor::DoPreTagPreProcessing(int a) {
  fHeaderLengthInChars = 0;
  Step(u"pre-processing", u"DoPreTagPreProcessing");
  rt::MyYieldProcess();
  bool result = true;
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  uint16_t* kinds = fwchar_kinds.data();
  const int64_t n = ValidBufferCharacters;
  // One sweep over the fresh kinds lists the punctuation, which is all that
  // the passes for sentence ends, numbers, allowed characters and
  // punctuation inside words look at.
  punct_listed_ = punct_positions_.Collect(kinds, static_cast<size_t>(n));
  try {
    if (a == 0 && fCheckingBetween) {
      Step(u"ensuring text file meets your criteria", u"DoPreTagPreProcessing");
      result = MeetsSelectionCriteria();
    }
    if (result && fc.wanted_state != 2) {
      if (fHandlingOnlyPartsOfTexts && fTagHandler) {
        Step(u"checking within text", u"DoPreTagPreProcessing");
        fTagHandler->HandleOnlyPartsOfText(StartOfText, kinds, n, WH->PrepSettings().line_start_cut,
                                           cut_guard_);
      }
      if (Cutting_Header && (a == 0 || header_goes_on_ >= 0)) {
        Step(u"cutting header", u"DoPreTagPreProcessing");
        header_cut_ = CutHeader();
      }
      if (fMarking_Text_Elements && fTagHandler) {
        Step(u"text segments", u"DoPreTagPreProcessing");
        fTagHandler->CheckBufferForTextMarkerTags(StartOfText, kinds, n, ftag_clearing_max, cut_guard_,
                                                  punct_listed_ ? &punct_positions_ : nullptr);
      }
      const std::u16string& mwu = WH->PrepSettings().cluster_tag;
      if (!mwu.empty()) {
        Step(u"mwu clusters", u"DoPreTagPreProcessing");
        MarkMultiWordUnits(mwu);
      }
    }
  } catch (const TPreparationError&) {
    throw;
  } catch (const std::exception& e) {
    RaiseWithReport(&e);
  }
  rt::MyYieldProcess();
  return result;
}

bool TBufferProcessor::PreProcessing(int a) {
  bool result = DoPreTagPreProcessing(a);
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  if (!result || fc.wanted_state == 2) return result;
  uint16_t* kinds = fwchar_kinds.data();
  const int64_t n = ValidBufferCharacters;
  char16_t* text = StartOfText;
  const bool tool0 = rt::current_tool_var() == 0;
  try {
    if (fTagHandler) {
      if (Removing_unwanted_TagFile_Tags) {
        Step(u"removing unwanted tagfile tags", u"PreProcessing");
        fTagHandler->CheckBufferForTagFileMarkup(1, false, true, text, kinds, ftag_clearing_max, 0, n,
                                                 cut_guard_);
      }
      if ((tool0 && Retaining_Section_Starts) || (Retaining_TagFileTags && !Retaining_Section_Starts)) {
        Step(u"tags to retain file", u"PreProcessing");
        fTagHandler->CheckBufferForTagFileMarkup(0, Retaining_Section_Starts, true, text, kinds,
                                                 ftag_clearing_max, 0, n, cut_guard_);
      }
      if (Translating_Tags) {
        Step(u"translation tags", u"PreProcessing");
        fTagHandler->CheckBufferForTranslationTags(text, kinds, n, cut_guard_);
      }
      if (Has_ignoreTags) {
        const bool blank = Blank_or_Mark_Ignores == 0;
        Step(blank ? u"blanking out <*>" : u"marking unwanted tags", u"PreProcessing");
        const TIgnore_tag& t = fTagHandler->UnwantedTags;
        for (int k = 0; k < 6 && t.starters[k] != 0; ++k) {
          if (blank)
            fTagHandler->BlankUnwantedTags(t.starters[k], t.enders[k], text, kinds, n, ftag_clearing_max,
                                           cut_guard_);
          else
            fTagHandler->MarkUnwantedTags(t.starters[k], t.enders[k], text, kinds, n, ftag_clearing_max,
                                          cut_guard_);
        }
      }
      if (!tool0 && Retaining_Section_Starts) {
        Step(u"tags to retain with sections file", u"PreProcessing");
        fTagHandler->CheckBufferForTagFileMarkup(0, true, true, text, kinds, ftag_clearing_max, 0, n,
                                                 cut_guard_);
      }
    }
    Step(u"allowed characters", u"HandleAllowables");
    rt::MyYieldProcess();
    const keelbox::TTextsett_rec32& ts = WH->TextSettings();
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ts);
    // The list still holds every position these passes act on unless a pass
    // since put new characters or kinds into the chunk: translated tags, or
    // a handler of kept tags.
    const rt::TPunctPositions* punct =
        punct_listed_ && !Translating_Tags && !(fTagHandler && fTagHandler->PreProcessTagFoundHandler)
            ? &punct_positions_
            : nullptr;
    const size_t length = static_cast<size_t>(n);
    // The chunk's first character is judged with the chunk before's last.
    const rt::TCharBefore before = chunk_before_;
    if (punct)
      rt::HandleMiddleCharsInNumbersAt(*punct, raw[1043], text, kinds, length, before.kind);
    else
      rt::HandleMiddleCharsInNumbers(true, raw[1043], text, kinds, length, before.kind);
    if (punct && rt::AllPunctuation(wide_allowables))
      rt::HandleMiddleCharsAt(*punct, text, kinds, wide_allowables, length, raw[0], raw[1], before);
    else
      rt::HandleMiddleChars(text, kinds, wide_allowables, length, true, raw[0], raw[1], before);
    if (Removing_Punctuation) {
      Step(u"filtering punctuation", u"PreProcessing");
      TTextTagHandler::BlankOutMidWordPunctuation(text, kinds, kC1Punct, kC1Alpha | kC1Digit, n, punct,
                                                  before.kind);
    }
    result = AfterPreProcessing();
  } catch (const TPreparationError&) {
    throw;
  } catch (const std::exception& e) {
    RaiseWithReport(&e);
  }
  if (result && fTagHandler) {
    BufferDetailsRec.HasMediaTags = fTagHandler->HasMediaTags;
    BufferDetailsRec.HasSectionTags = fTagHandler->HasSectionTags;
  }
  return result;
}

bool TBufferProcessor::CutHeader() {
  const int64_t n = ValidBufferCharacters;
  // Alternatives separated by ";" (a final ";" belongs to the last one).
  std::vector<std::u16string> alts;
  size_t start = 0;
  while (start < End_Of_Header.size()) {
    size_t semi = End_Of_Header.find(u';', start);
    if (semi == std::u16string::npos || semi + 1 == End_Of_Header.size()) {
      alts.push_back(End_Of_Header.substr(start));
      break;
    }
    alts.push_back(End_Of_Header.substr(start, semi - start));
    start = semi + 1;
  }
  // Both upper-cased as the text's language does it.
  const char16_t* table = platform::UpperCaseTableFor(WH->GetLCID());
  std::u16string upper(StartOfText, static_cast<size_t>(n));
  platform::ToUpperChars(upper.data(), upper.size(), table);
  // A chunk started inside the header looks only for the end the header
  // was found to run on to; it was counted with the text's first chunk.
  const bool carried = header_goes_on_ >= 0;
  for (size_t k = 0; k < alts.size(); ++k) {
    if (alts[k].empty() || (carried && static_cast<int>(k) != header_goes_on_)) continue;
    std::u16string ua = alts[k];
    platform::ToUpperChars(ua.data(), ua.size(), table);
    const size_t p = upper.find(ua);
    if (p != std::u16string::npos) {
      const int64_t cut = static_cast<int64_t>(p + ua.size()) - 1;
      for (int64_t i = 0; i < cut; ++i) {
        StartOfText[i] = u' ';
        fwchar_kinds[static_cast<size_t>(i)] = 0;
      }
      fHeaderLengthInChars = cut;
      cut_guard_.Piece(0, cut);
      return !carried;
    }
    // The end found further on in the text: the whole chunk is header, and
    // the next chunk starts inside it, no later than where the end may
    // begin in this chunk's last characters.
    if (ChunkIsLast) continue;
    const int64_t back = std::min<int64_t>(n, static_cast<int64_t>(ua.size()) - 1);
    if (fHandlingOnlyPartsOfTexts ? !TextAsSelectedAfterChunkHolds(ua, table)
                                  : !TextAsReadHolds(ua, BytePositionOfCharacter(n - back), table))
      continue;
    for (int64_t i = 0; i < n; ++i) {
      StartOfText[i] = u' ';
      fwchar_kinds[static_cast<size_t>(i)] = 0;
    }
    fHeaderLengthInChars = n;
    cut_guard_.Open(n - back);
    header_going_on_ = static_cast<int>(k);
    return !carried;
  }
  return false;
}

void TBufferProcessor::MarkMultiWordUnits(std::u16string_view tag) {
  if (tag.empty()) return;
  // The closing form: "/" after the tag's first character.
  std::u16string closing(tag.substr(0, 1));
  closing += u'/';
  closing += tag.substr(1);
  const std::u16string_view text(StartOfText, static_cast<size_t>(ValidBufferCharacters));
  // text.find(tag, from), looking for the tag's first unit four units at a time.
  auto find_tag = [&text](std::u16string_view what, size_t from) {
    for (;;) {
      const size_t p = platform::FindUnit(text.data(), from, text.size(), what[0]);
      if (p + what.size() > text.size()) return std::u16string_view::npos;
      if (text.compare(p, what.size(), what) == 0) return p;
      from = p + 1;
    }
  };
  TChunkCutGuard& guard = cut_guard_;
  guard.OpenLiteralAtEnd(text.data(), tag);
  // The first closing form at or after the last place asked (npos for none):
  // one search serves every tag before it.
  size_t next_closing = 0;
  bool closing_known = false;
  size_t p = find_tag(tag, 0);
  while (p != std::u16string_view::npos) {
    const size_t after = p + tag.size();
    if (!closing_known || (next_closing != std::u16string_view::npos && next_closing < after)) {
      next_closing = text.find(closing, after);
      closing_known = true;
    }
    const size_t q = next_closing;
    size_t next = after;
    if (q != std::u16string_view::npos && static_cast<int64_t>(q - after) < ftag_clearing_max) {
      for (size_t i = after; i < q; ++i)
        if (!(platform::CharType(text[i]) & kC1Alpha)) fwchar_kinds[i] = kKindMultiWordUnit;
      next = q + closing.size();
      guard.Piece(static_cast<int64_t>(p), static_cast<int64_t>(next) - 1);
    } else {
      // No closing form within the span: the text after the chunk decides when the span goes on past it.
      if (q == std::u16string_view::npos &&
          static_cast<int64_t>(after + closing.size()) + ftag_clearing_max > ValidBufferCharacters)
        guard.Open(static_cast<int64_t>(p));
      else
        guard.Piece(static_cast<int64_t>(p), static_cast<int64_t>(after) - 1);
    }
    p = find_tag(tag, next);
  }
}

bool TBufferProcessor::MeetsSelectionCriteria() {
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  const int64_t n = ValidBufferCharacters;
  const uint16_t* kinds = fwchar_kinds.data();
  auto occurs = [&](int i) {
    return TTextTagHandler::NextSelectionBoundaryW(ftext_select_atall_W[i - 1], false, StartOfText, kinds, 0,
                                                   n) >= 0;
  };
  for (int i = 13; i <= 15; ++i)
    if (ftext_select_atall_W[i - 1].find[0] != 0 && occurs(i)) return true;
  bool used_any = false, occurs_any = false;
  bool group_defined[5] = {}, group_matched[5] = {};
  for (int i = 1; i <= 12; ++i) {
    if (ftext_select_atall_W[i - 1].find[0] == 0) continue;
    const int g = (i - 1) / 3 + 1;
    used_any = true;
    group_defined[g] = true;
    if (occurs(i)) {
      occurs_any = true;
      group_matched[g] = true;
    }
  }
  if (!used_any) {
    fc.wanted_state = 2;
  } else if (occurs_any) {
    fc.wanted_state = 1;
    for (int g = 1; g <= 4; ++g)
      if (group_defined[g] && !group_matched[g]) fc.wanted_state = 2;
  }
  return true;
}

void TBufferProcessor::CutLowerCaseWords() {
  if (fwchar_kinds.size() < 3) return;
  uint16_t* k = fwchar_kinds.data();
  const size_t last = fwchar_kinds.size() - 3;
  constexpr uint16_t kLowerLetter = kC1Alpha | kC1Lower;
  constexpr uint16_t kSeparator = kC1Blank | kC1Space | kC1Cntrl | kC1Punct;
  for (size_t i = 0; i <= last; ++i) {
    if ((k[i] & kLowerLetter) != kLowerLetter || k[i] >= 0x800) continue;
    // The first character's left neighbour ended the chunk before.
    const uint16_t left = i > 0 ? k[i - 1] : lower_case_left_;
    if (!(left < 0x800 && (left & kSeparator))) continue;
    size_t j = i;
    while (j <= last && k[j] < 0x800 && (k[j] & kLowerLetter) == kLowerLetter) k[j++] = kKindLowerCaseCut;
    i = j - 1;
  }
  lower_case_left_ = k[last];
}

void TBufferProcessor::Capitalise() {
  if (ValidBufferCharacters > 0)
    platform::ToUpperChars(StartOfText, static_cast<size_t>(ValidBufferCharacters),
                           platform::UpperCaseTableFor(WH->GetLCID()));
}

// ---------------------------------------------------------------------------
// Buffer streams

namespace {

constexpr size_t kDetailsRecSize = 40;

bool WriteI32(platform::Stream& s, int32_t v) { return s.WriteValue(v); }
bool WriteI64(platform::Stream& s, int64_t v) { return s.WriteValue(v); }
static_assert(std::endian::native == std::endian::little, "buffer streams are written little-endian");

}  // namespace

bool TBufferProcessor::SaveBufferToStream(platform::Stream& s, int chunk, int chunks) {
  (void)chunks;
  if (chunk == 0 && !s.WriteValue(WH->FileChanges())) return false;
  const size_t n = static_cast<size_t>(std::max<int64_t>(ValidBufferCharacters, 0));
  if (!rt::WriteAString(s, std::u16string_view(StartOfText ? StartOfText : u"", StartOfText ? n : 0), true))
    return false;
  if (!WriteI32(s, static_cast<int32_t>(fwchar_kinds.size())) ||
      !s.WriteExact(fwchar_kinds.data(), fwchar_kinds.size() * 2))
    return false;
  uint8_t details[kDetailsRecSize] = {};
  details[0] = BufferDetailsRec.HasMediaTags;
  details[1] = BufferDetailsRec.HasSectionTags;
  std::memcpy(details + 8, BufferDetailsRec.Arr_OfTextMarkersFound, 32);
  if (!s.WriteExact(details, sizeof(details))) return false;
  if (!WriteI32(s, static_cast<int32_t>(BufferDetailsRec.SectionStarts.size()))) return false;
  for (const auto& h : BufferDetailsRec.SectionStarts)
    if (!WriteI64(s, h.byte_position) || !rt::WriteAString(s, h.tag_text, true)) return false;
  if (!WriteI64(s, chunk_from_) || !WriteI32(s, static_cast<int32_t>(offsets_.size()))) return false;
  return s.WriteExact(offsets_.data(), offsets_.size() * 4);
}

bool TBufferProcessor::ReadBufferFromStream(platform::Stream& s, int chunk, int chunks) {
  (void)chunks;
  T1ChosenFileAlteredFields fc = WH->FileChanges();
  if (chunk == 0 && !s.ReadValue(fc)) return false;
  std::u16string text;
  if (!rt::ReadAString(s, text, true)) return false;
  int32_t nk = 0;
  if (!s.ReadValue(nk) || nk < 0 || static_cast<int64_t>(nk) * 2 > s.Remaining()) return false;
  std::vector<uint16_t> kinds(static_cast<size_t>(nk));
  if (!s.ReadExact(kinds.data(), kinds.size() * 2)) return false;
  uint8_t details[kDetailsRecSize];
  if (!s.ReadExact(details, sizeof(details))) return false;
  int32_t ns = 0;
  if (!s.ReadValue(ns) || ns < 0 || static_cast<int64_t>(ns) * 12 > s.Remaining()) return false;
  TSectionStartsList sections(static_cast<size_t>(ns));
  for (auto& h : sections)
    if (!s.ReadValue(h.byte_position) || !rt::ReadAString(s, h.tag_text, true)) return false;
  int64_t from = 0;
  int32_t no = 0;
  if (!s.ReadValue(from) || !s.ReadValue(no) || no < 0 || static_cast<int64_t>(no) * 4 > s.Remaining())
    return false;
  std::vector<uint32_t> offsets(static_cast<size_t>(no));
  if (!s.ReadExact(offsets.data(), offsets.size() * 4)) return false;
  // The kinds are one per character plus two; the map one per character plus the end.
  if (kinds.size() != text.size() + 2 || offsets.size() != text.size() + 1) return false;
  // Every byte position (chunk start plus offset) must be a file position.
  const uint32_t largest = *std::max_element(offsets.begin(), offsets.end());
  if (from < 0 || from > INT64_MAX - static_cast<int64_t>(largest)) return false;

  WH->FileChanges() = fc;
  unic_str = std::move(text);
  StartOfText = unic_str.data();
  ValidBufferCharacters = static_cast<int64_t>(unic_str.size());
  fwchar_kinds = std::move(kinds);
  fWCharKindsEnd = fwchar_kinds.data() + ValidBufferCharacters + 1;
  BufferDetailsRec.HasMediaTags = details[0] != 0;
  BufferDetailsRec.HasSectionTags = details[1] != 0;
  std::memcpy(BufferDetailsRec.Arr_OfTextMarkersFound, details + 8, 32);
  BufferDetailsRec.SectionStarts = std::move(sections);
  chunk_from_ = from;
  offsets_ = std::move(offsets);
  const bool wide = WH->FileChanges().text_format == 4;
  if (fTagHandler) fTagHandler->CharSize = wide ? 2 : 1;
  if (wide) WH->SetUsingUnicode(true);
  if (OnUnicodeDetermined) OnUnicodeDetermined(WH->FileChanges().text_format);
  CurrentStreamSize = s.Position();
  return true;
}

// ---------------------------------------------------------------------------
// Conversion of a text file on disk

bool TBufferProcessor::HandleDelayedMidStreamFileConversion(TChosenFileDetailsFullRec& d) {
  conversion_tried_ = true;
  file_analysed = false;
  if (fZipnum > 0) return false;  // zipped texts are decoded in memory
  T1ChosenFileAlteredFields& fc = WH->FileChanges();
  const uint8_t options = WH->PrepSettings().convert_options;
  bool own_copy = false;
  if (options & 2) {
    const std::string path = platform::ToUtf8(fFullFilename);
    const std::string folder =
        platform::JoinPath(platform::ExtractFileDir(path), platform::ToUtf8(rt::msg::CVTemp));
    const std::string target = platform::JoinPath(folder, platform::ExtractFileName(path));
    if (platform::ForceDirectories(folder) && platform::CopyFile(path, target, false)) {
      fc.moved_to_temp = 1;
      own_copy = true;
      d.folder_name = platform::FromUtf8(folder) + u"/";
      SetFullFilename(d.folder_name + d.short_name);
    }
  }
  // Decode the whole file chunk by chunk into a new UTF-16 file beside it.
  const std::string path = platform::ToUtf8(fFullFilename);
  auto src = OpenTextFileSource(fFullFilename);
  platform::WholeFileSave save;
  bool ok = src && save.Begin(path);
  platform::Stream* out = ok ? &save.stream() : nullptr;
  if (ok) {
    const int64_t size = src->Size();
    std::vector<uint8_t> raw(static_cast<size_t>(std::min<int64_t>(kChunkBytes, std::max<int64_t>(size, 1))));
    size_t got = src->ReadAt(0, raw.data(), raw.size());
    const TTextFormatFound f = FormatOfHead(raw.data(), got, size);
    auto dec = MakeDecoder(f.code, *WH);
    const uint8_t bom[2] = {0xFF, 0xFE};
    ok = out->WriteExact(bom, 2);
    int64_t pos = f.bom_length;
    std::u16string text;
    std::vector<uint32_t> offs;
    std::string bytes;
    while (ok && pos < size) {
      got = src->ReadAt(pos, raw.data(), raw.size());
      if (got == 0) {
        ok = false;
        break;
      }
      const bool at_end = pos + static_cast<int64_t>(got) >= size;
      text.clear();
      offs.clear();
      size_t used = dec->Decode(raw.data(), got, at_end, text, offs);
      if (used == 0) used = dec->Decode(raw.data(), got, true, text, offs);
      bytes.resize(text.size() * 2);
      for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
      }
      ok = out->WriteExact(bytes.data(), bytes.size());
      pos += static_cast<int64_t>(used);
    }
  }
  if (ok) {
    if (own_copy) {
      ok = save.Commit();
    } else {
      // The original stays as a backup; the converted text takes its name.
      const std::string backup = path + ".bak";
      ok = platform::RenameFile(path, backup, true);
      if (ok && !save.Commit(false)) {
        platform::RenameFile(backup, path, false);
        ok = false;
      }
    }
  }
  if (!ok) {
    save.Abandon();
    last_message_ = u"could not convert " + fFullFilename + u" to Unicode; it is read as it stands";
    Log(last_message_);
    return false;
  }
  fc.converted_to_unicode = 1;
  return true;
}

}  // namespace cv
