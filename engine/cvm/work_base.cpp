/*
 * Behaviour shared by word lists that lemmatise, match and stop-list their rows, built on the
 * sister list base. The list stream is the base header, a sort-settings record and two bytes. Each
 * row follows as its own stream, a private-data flag with optional private data, and a joined-rows
 * flag with optional count and joined rows. Saving and reading keep this layout in step, and
 * reading checks counts against the bytes left before it allocates. The lemma, match and stop
 * passes each sort the list, open the finder index, look words up and close it again. An eldest
 * list owns its text format, and a younger list asks its main list for it.
 */
#include "engine/cvm/work_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/cvm/work_derived.h"
#include "runtime/guarded.h"
#include "runtime/process_state.h"
#include "runtime/search_pattern.h"
#include "runtime/signatures.h"
#include "runtime/status.h"
#include "settings_store/keelbox8.h"

namespace cv {
namespace {

// After reading, lists of these two types are left in stored order instead of being sorted
// alphabetically.
constexpr uint8_t kListTypeKeyWordDatabase = 2;
constexpr uint8_t kListTypeTextStatistics = 19;

// Flag bytes after each row's own stream.
constexpr int64_t kRowFlagBytes = 2;

}  // namespace

// Tags 0 to 4 pass through as match actions; any other tag becomes action 0.
uint8_t TagToMatchAction(int32_t tag) { return tag >= 0 && tag <= 4 ? static_cast<uint8_t>(tag) : 0; }

// A linear, case-sensitive scan; -1 when the string is absent.
int32_t TStringlistWithIntegerList::IndexOf(const std::u16string& s) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].first == s) return static_cast<int32_t>(i);
  return -1;
}

// Collects values under a string, adding the string at the end the first time it is seen; a
// repeated value is added again.
void TStringlistWithIntegerList::AddTo(const std::u16string& s, int32_t value) {
  int32_t i = IndexOf(s);
  if (i < 0) {
    items_.emplace_back(s, rt::T1LongintList());
    i = Count() - 1;
  }
  items_[static_cast<size_t>(i)].second.Add(value);
}

bool RowTextHoldsSearchWord(const std::u16string& text, const std::u16string& search_word,
                            bool case_sensitive, uint32_t lcid) {
  return rt::TextContainsPattern(text, search_word, case_sensitive, false, lcid);
}

// ---------------------------------------------------------------------------
TCVBaseLemmaMatchCapableList::TCVBaseLemmaMatchCapableList(TCVBaseHolder* APatrao,
                                                           TCVBaseListObjectClass TheEntriesClass,
                                                           const rt::TListIdentity& identity)
    : rt::TCVSister(APatrao, TheEntriesClass, identity),
      TempLemmaAddList(std::make_unique<TStringlistWithIntegerList>()) {
  // Without a holder, or when the holder has taken no settings, the list reads its own run
  // settings from the store for the current tool.
  if (!APatrao || !APatrao->TakenSettings())
    own_taken_ = THolderRunSettings::FromStore(rt::current_tool_var());
}

TCVBaseLemmaMatchCapableList::~TCVBaseLemmaMatchCapableList() { TempLemmaAddList.reset(); }

// Always answers true, whether or not a progress display exists.
bool TCVBaseLemmaMatchCapableList::ReportProgressPercent(int32_t Value) {
  if (rt::TListProgress* p = rt::ListProgress()) p->ThisPercent(Value);
  return true;
}

void TCVBaseLemmaMatchCapableList::ReportProgressShortMessage(const std::u16string& mensagem_curta) {
  rt::TCVSister::ReportProgressShortMessage(mensagem_curta);
  if (rt::TListProgress* p = rt::ListProgress()) p->ProgressShortMessage(mensagem_curta);
}

void TCVBaseLemmaMatchCapableList::DoASort(int32_t ATrueCol, int32_t start, int32_t finish) {
  ReportProgressPercent(0);
  if (ATrueCol >= 0) SortColumn = ATrueCol;
  // The whole-list flag is set only when tracking is on, the range covers every row and the first
  // sort level is ascending.
  WholeListSortedAscending =
      TrackWholeListSort && start <= 0 && finish >= EntryCount() - 1 && GetSortAscending(0);
  // A sort a stop ended leaves the rows in no order.
  if (!SortThem(start, finish)) {
    WholeListSortedAscending = false;
    return;
  }
  LastSortSettings = SortSettings;
  if (ATrueCol >= 0) {
    // Levels are searched from the highest down, so a column used at several levels takes the
    // direction of the highest; -1 means the column is in no level.
    int8_t state = -1;
    for (int32_t level = GetSortLevelsAvailable(); level >= 0; --level) {
      if (SortSettings.levels[level].true_col == ATrueCol) {
        state = GetSortAscending(level) ? 1 : 0;
        break;
      }
    }
    SetColumnSortStateAscending(ATrueCol, state);
  }
}

rt::Status TCVBaseLemmaMatchCapableList::SaveToStream(platform::Stream& s) {
  rt::Status result;
  try {
    result = rt::TCVSister::SaveToStream(s);
    // The saved flag is set even when the base save failed.
    ListSavedFlag = true;
    if (result.ok()) {
      // A version of at least 1 keeps the reader from replacing these settings with the defaults.
      if (SortSettings.SortSettingsVersion < 1) SortSettings.SortSettingsVersion = 1;
      const uint8_t unicode = GetTextFormat() == rt::kTextFormatUnicode ? 1 : 0;
      const uint8_t spare = 0;
      if (!(s.WriteValue(SortSettings) && s.WriteValue(unicode) && s.WriteValue(spare)))
        result = rt::Status::IOError("writing the sort settings failed");
    }
    // Counts only rows actually written; rows marked not-for-saving and empty slots are skipped.
    int32_t written = 0;
    const int32_t n = EntryCount();
    // Rows lie in memory in the order they were made, not the order they are
    // saved in: each is fetched some rows ahead, so that the save does not
    // wait on memory at every row.
    constexpr int32_t kFetchAhead = 16;
    for (int32_t b = 0; b < n && result.ok(); ++b) {
      if (b + kFetchAhead < n) __builtin_prefetch(Get(b + kFetchAhead));
      rt::MyYieldProcess();
      // A save a stopped run makes ends here: its file is not kept.
      if (rt::RunStopped()) {
        result = rt::Status::Corruption("stop requested");
        break;
      }
      SavingEntry = b;
      TCVBaseListObject* row = Get(b);
      if (!row || row->GetNotForSaving()) continue;
      // Progress is reported once per 1024 rows, so that reporting does not slow large saves.
      if (b % 1024 == 0) ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(b) * 100 / n));
      rt::MyYieldProcess();
      bool ok = row->SaveToStream(s);
      if (!ok) {
        result = rt::Status::IOError("writing row " + std::to_string(b + 1) + " failed");
        break;
      }
      ++written;
      const uint8_t has_private = row->PrivateObjExists() ? 1 : 0;
      ok = s.WriteValue(has_private);
      // Private data is written according to the list's stored version, and the reader must use
      // the same version.
      if (ok && has_private) ok = row->SavePrivateToStream(this, s, StoredListInfo.version);
      const uint8_t has_joined = row->GetHasJoined() ? 1 : 0;
      ok = ok && s.WriteValue(has_joined);
      if (ok && has_joined) {
        const auto& joined = row->GetJoinListAndDetails();
        ok = s.WriteValue(static_cast<int32_t>(joined.size()));
        for (TCVBaseListObject* j : joined) {
          if (!ok) break;
          ok = j->SaveToStream(s);
        }
      }
      if (!ok)
        result = rt::Status::IOError("writing the private data or joined rows of row " +
                                     std::to_string(b + 1) + " failed");
    }
    // When rows were skipped, the header count no longer matches: with base 0, count 10 and two
    // rows skipped, it is rewritten as 8.
    if (StoredListInfo.StoredCount - StoredListInfo.StoredBase != written) {
      StoredListInfo.StoredCount = StoredListInfo.StoredBase + written;
      if (!StoredListInfo.ResaveEntries(s) && result.ok())
        result = rt::Status::IOError("rewriting the stored row count failed");
    }
    ReportProgressPercent(0);
    // Modifications are cleared only when the whole save succeeded.
    if (result.ok()) ListModifications = 0;
  } catch (const std::bad_alloc& e) {
    result = rt::FailedInput("TCVBaseLemmaMatchCapableList::SaveToStream", e);
  } catch (const std::logic_error& e) {
    // Also a younger list saved without its main list: its failed assertion
    // makes the save fail, logged.
    result = rt::FailedInput("TCVBaseLemmaMatchCapableList::SaveToStream", e);
  }
  return result;
}

rt::Status TCVBaseLemmaMatchCapableList::ReadFromStream(platform::Stream& s) {
  rt::Status result;
  bool header_read = false;
  // ReadGuarded turns exceptions from the row reads into a failed status under this name.
  result = rt::ReadGuarded("TCVBaseLemmaMatchCapableList::ReadFromStream", [&]() -> rt::Status {
    result = rt::TCVSister::ReadFromStream(s);
    if (result.ok()) {
      rt::TSortSettingsRec sort{};
      uint8_t unicode = 0, spare = 0;
      if (s.ReadValue(sort) && s.ReadValue(unicode) && s.ReadValue(spare)) {
        SortSettings = sort;
        // A zero settings version, such as the all-zero record of an old stream, resets the sort
        // settings to their defaults.
        if (SortSettings.SortSettingsVersion == 0) SetSortSettingsToDefault(false);
        SetUnicode(unicode != 0);
      } else {
        result = rt::Status::Corruption("sort settings cut short");
      }
    }
    // The difference of two stored ints is taken in 64 bits so that damaged counts cannot
    // overflow.
    const int64_t rows = static_cast<int64_t>(StoredListInfo.StoredCount) - StoredListInfo.StoredBase;
    const int64_t least_row = std::max<int64_t>(MinRowStreamBytes(), 0);
    // Every stored row takes its own stream and two flag bytes; a joined row
    // is counted as at least one byte.
    if (result.ok() && rows * (least_row + kRowFlagBytes) > s.Remaining())
      result = rt::StoredRowsExceedStream(rows);
    header_read = result.ok();
    rt::TListProgress* progress = rt::ListProgress();
    // A long list is read with a progress window placed at the form's centre, and only when the
    // callback to find that centre is set.
    if (result.ok() && progress && !progress->Hidden() && progress->AtShellOrTool() && OnGetFormCentre &&
        StoredListInfo.StoredCount >= rt::ProgressShowInShellThreshold(ListType())) {
      progress->SetAtShellOrTool(false);
      int32_t x = 0, y = 0;
      OnGetFormCentre(x, y);
      progress->ClearAllAndShow(x, y, false);
    }
    for (int64_t idx = 0; result.ok() && idx < rows; ++idx) {
      // A panic state of 2 or more ends the read as stopped.
      if (rt::global_panic_state() >= 2) {
        result = rt::Status::Corruption("stop requested");
        break;
      }
      if (idx % 1024 == 0 && StoredListInfo.StoredCount > 1023 && progress && !progress->Hidden())
        ReportProgressPercent(static_cast<int32_t>(idx * 100 / StoredListInfo.StoredCount));
      rt::MyYieldProcess();
      ReadingEntry = static_cast<int32_t>(idx);
      const std::string row_name = "row " + std::to_string(idx + 1);
      TCVRowPtr row = NewRow();
      if (!row) {
        result = rt::Status::Corruption(row_name + " could not be made");
        break;
      }
      if (!row->ReadFromStream(s)) {
        result = rt::RowCutShort(idx + 1);
        break;
      }
      uint8_t flag = 0;
      // Any flag byte other than 0 or 1 means the stream is out of step and is refused.
      if (!s.ReadValue(flag) || flag > 1) {
        result = rt::Status::Corruption(row_name + ": private-data flag missing or not 0 or 1");
        break;
      }
      if (flag == 1) {
        row->EnsurePrivateObjExists();
        if (!row->ReadPrivateFromStream(this, s, StoredListInfo.version)) {
          result = rt::Status::Corruption(row_name + ": private data cut short or damaged");
          break;
        }
      }
      if (!s.ReadValue(flag) || flag > 1) {
        result = rt::Status::Corruption(row_name + ": joined-rows flag missing or not 0 or 1");
        break;
      }
      if (flag == 1) {
        row->EnsurePrivateObjExists();
        int32_t n = 0;
        // The joined count is checked against the bytes left, with at least one byte per joined
        // row, before any joined row is made.
        if (!s.ReadValue(n) || n < 0 ||
            static_cast<int64_t>(n) * std::max<int64_t>(least_row, 1) > s.Remaining()) {
          result = rt::Status::Corruption(
              row_name + ": joined-row count missing, negative or more than the stream holds");
          break;
        }
        for (int32_t k = 0; result.ok() && k < n; ++k) {
          TCVRowPtr joined = NewRow();
          if (joined && joined->ReadFromStream(s))
            row->AddPrivateJoinInstance(std::move(joined));
          else
            result = rt::Status::Corruption(row_name + ": joined row " + std::to_string(k + 1) +
                                            " cut short or damaged");
        }
      }
      // Rows read before a failure stay in the list.
      if (result.ok()) Add(std::move(row));  // a damaged row is not added
    }
    // The alphabetical sort follows a read whose header was sound, even if a later row failed,
    // provided no panic is set. It is skipped for lists that have been saved and for the two types
    // above.
    if (header_read && rt::global_panic_state() == 0 && !ListSavedFlag &&
        ListType() != kListTypeKeyWordDatabase && ListType() != kListTypeTextStatistics)
      DoAlphabeticalAscendingSort();
    return result;
  });
  // The read leaves the list unmodified, even when it failed.
  ListModifications = 0;
  return result;
}

// ---- lemma, match and stop passes ----
int32_t TCVBaseLemmaMatchCapableList::FindExactListWord(const std::u16string& w, bool case_sensitive,
                                                        bool affixes) {
  // With affixes on, the word is split into prefix, word and suffix, and all three are matched.
  if (affixes) {
    std::u16string prefix, word, suffix;
    rt::PalavraFromString(w, prefix, word, suffix);
    return Find_WordStr(word, prefix, suffix, case_sensitive);
  }
  return Find_WordStr(w, case_sensitive);
}

void TCVBaseLemmaMatchCapableList::FindRowsOfListWord(const std::u16string& w, bool case_sensitive,
                                                      const std::function<void(int32_t)>& action,
                                                      bool affixes) {
  // An empty word finds nothing. A word without a leading star, leading hash or trailing star is
  // looked up exactly once.
  if (w.empty()) return;
  const bool leading_star = w.front() == u'*';
  const bool trailing_star = w.back() == u'*';
  const bool leading_hash = w.front() == u'#';
  if (!leading_star && !trailing_star && !leading_hash) {
    const int32_t r = FindExactListWord(w, case_sensitive, affixes);
    if (r >= 0) action(r);
    return;
  }
  // For example, "*ing" becomes "ing", searched without a start anchor and with an end anchor. A
  // leading hash is kept in the pattern, and "*" alone leaves an empty pattern.
  std::u16string pattern = w;
  if (leading_star) pattern.erase(0, 1);
  if (trailing_star && !pattern.empty()) pattern.pop_back();
  for (int32_t i = 0; i < EntryCount(); ++i) {
    const int32_t r =
        Find_PosWordStr(pattern, case_sensitive, !leading_star, !trailing_star, leading_hash, i);
    if (r >= 0) action(r);
  }
}

void TCVBaseLemmaMatchCapableList::CheckLemmas(TLemMatchStopRelHolder& holder, uint8_t stage,
                                               bool case_sensitive,
                                               bool /*adjusting_frequencies_and_zapping*/) {
  // The pass runs only on request or at the holder's own lemma stage.
  if (stage != waoOnRequest && stage != holder.LemmaStage()) return;
  ReportProgressPercent(0);
  TempLemmaAddList->Clear();
  DoAlphabeticalAscendingSort();
  LemmatisedCount = 0;
  const bool affixes = holder.GetLemmaMatchRelationStoplistCheckAffixes(rt::lmsrLemma);
  // A stop while the index is made leaves the list as it was.
  if (!OpenFinderIndex()) return;
  std::u16string headword, variant;
  for (int32_t i = 0; i < holder.GetLemmaVariantCount(); ++i) {
    rt::MyYieldProcess();
    if (!holder.GetLemmalistVariantWithHeadword(i, headword, variant)) continue;
    const int32_t a = FindExactListWord(variant, case_sensitive, affixes);
    if (a < 0) continue;
    const int32_t h = FindExactListWord(headword, case_sensitive, affixes);
    // A variant whose headword is the same row is skipped and not counted.
    if (h == a) continue;  // a headword is never joined to itself
    ++LemmatisedCount;
    if (h >= 0) {
      Join(h, a, false);
    } else {
      // A headword not in the list is queued with every variant that points to it, so that it is
      // added once.
      TempLemmaAddList->AddTo(headword, a);
    }
  }
  CloseFinderIndex();
  // New headword rows are added only after the finder index is closed, and each queued variant is
  // then joined to its row.
  for (int32_t k = 0; k < TempLemmaAddList->Count(); ++k) {
    const int32_t h = AddABlankEntryWithMainWord(TempLemmaAddList->Strings(k));
    if (h < 0) continue;
    for (int32_t a : TempLemmaAddList->Objects(k).items()) Join(h, a, false);
  }
  // Joins change the rows, so the list is sorted again, but only when something was lemmatised.
  if (LemmatisedCount > 0) {
    ReportProgressPercent(0);
    DoAlphabeticalAscendingSort();
  }
}

void TCVBaseLemmaMatchCapableList::ApplyMatchAction(uint8_t action, int32_t row) {
  switch (action) {
    case 0:
      MatchARange({row});
      break;
    case 1:
      DeleteOne(row, true);
      break;
    case 2:
      DeleteOne(row, false);
      break;
    case 3:
      CopiedMatchesToSetColumn({row});
      break;
    default:
      break;
  }
}

int32_t TCVBaseLemmaMatchCapableList::CheckMatches(TLemMatchStopRelHolder& holder, bool case_sensitive,
                                                   int32_t ATag, const TMatchListSettingsRec& matchsettings,
                                                   TIgnoreTagTreatment) {
  // Only the first kMatchSettingsCopied bytes are copied; the action is then overwritten from the
  // tag.
  std::memcpy(&fmatch_settings, &matchsettings, kMatchSettingsCopied);
  ReportProgressPercent(0);
  DoAlphabeticalAscendingSort();
  const uint8_t action = TagToMatchAction(ATag);
  fmatch_settings.action = action;
  // With action 2, every row is first passed to DeleteOne with true; rows found later are passed
  // with false by the same action.
  if (action == 2) {
    for (int32_t i = 0; i < EntryCount(); ++i) {
      rt::MyYieldProcess();
      DeleteOne(i, true);
    }
  }
  // Action 4 clears every match and skips the searches.
  if (action == 4) {
    UnmatchAll();
    return 0;
  }
  // Mode 0 looks up each match-list word, wildcards allowed, and applies the action row by row.
  // The matched rows are recorded for undo.
  if (fmatch_settings.mode == 0) {
    items_matched.Clear();
    const bool affixes = holder.GetLemmaMatchRelationStoplistCheckAffixes(rt::lmsrMatch);
    if (!OpenFinderIndex()) return 0;  // stopped: nothing matched
    for (int32_t i = 0; i < holder.GetMatchlistWordCount(); ++i) {
      rt::MyYieldProcess();
      FindRowsOfListWord(
          holder.GetMatchlistWord(i), case_sensitive,
          [&](int32_t r) {
            items_matched.Add(r);
            ApplyMatchAction(action, r);
          },
          affixes);
    }
    CloseFinderIndex();
    AddItemsToUndoList(2, items_matched.items());
    return items_matched.Count();
  }
  // Mode 1 takes the stored pattern, at most 51 characters and cut at the first zero, and applies
  // the action to all rows that hold it at once.
  if (fmatch_settings.mode == 1) {
    size_t len = 0;
    while (len < 51 && fmatch_settings.pattern[len] != 0) ++len;
    const std::u16string pattern(fmatch_settings.pattern, len);
    const std::vector<int32_t> rows = ItemsWhichMatch({pattern}, case_sensitive, MainWordColumn(), true);
    int32_t n = static_cast<int32_t>(rows.size());
    if (n > 0) {
      switch (action) {
        case 0:
          MatchARange(rows);
          break;
        case 1:
        case 2:
          DeleteARange(rows, action == 1);
          break;
        case 3:
          // For copies, the answer is the count the copy reports, not the number of rows found.
          n = CopiedMatchesToSetColumn(rows);
          break;
        default:
          break;
      }
    }
    return n;
  }
  return 0;
}

void TCVBaseLemmaMatchCapableList::CheckStops(TLemMatchStopRelHolder& holder, bool case_sensitive) {
  ReportProgressPercent(0);
  DoAlphabeticalAscendingSort();
  // The stop counters start from zero on each pass, so the figures describe this pass alone.
  StopListTypes = 0;
  StopListTokens = 0;
  std::fill(std::begin(StopListWordLengths), std::end(StopListWordLengths), 0);
  HandleStoplistStops(holder, case_sensitive);
  // Only the stopped rows go: forms a lemma pass joined without taking them
  // out of the list stay rows.
  Zap(true, TZapJoined::kStayRows);
}

void TCVBaseLemmaMatchCapableList::HandleStoplistStops(TLemMatchStopRelHolder& holder, bool case_sensitive) {
  const bool affixes = holder.GetLemmaMatchRelationStoplistCheckAffixes(rt::lmsrStop);
  // If the index cannot be opened, nothing is counted or deleted.
  if (!OpenFinderIndex()) return;  // stopped: no row goes
  for (int32_t i = 0; i < holder.GetStoplistWordCount(); ++i) {
    FindRowsOfListWord(
        holder.GetStoplistWord(i), case_sensitive,
        [&](int32_t r) {
          TCVBaseListObject* row = Get(r);
          // A row that two stop words find is counted once.
          if (!row || row->GetDeleted()) return;
          ++StopListTypes;
          AdjustStopListWordLengths(row);
          // A row counts as at least one token, even when its frequency is 0.
          StopListTokens += std::max<int32_t>(1, row->MainWordFrequency());
          DeleteOne(r, true);
        },
        affixes);
  }
  CloseFinderIndex();
}

void TCVBaseLemmaMatchCapableList::ColourPercentageCell(rt::TDrawGridDataRec& rec) {
  if (rec.dont_draw || !rec.is_numeric) return;
  // Only cells of number kind 2, or cells under a percent heading, are coloured.
  if (rec.number.kind != 2 && GridHeadings().GetDatum(rec.col).kind != rt::hkPercent) return;
  if (!ColoursPercentages()) return;
  const float shown = rec.number.shown;
  // Above 100 (a rate per million) there is no colour either.
  rec.colour = shown >= 0.0f && shown <= 100.5f
                   ? static_cast<uint32_t>(PercentageColour(static_cast<uint32_t>(std::lround(shown))))
                   : 0u;
}

// ---- export operations: what every list does unless it exports otherwise ----
int32_t TCVBaseLemmaMatchCapableList::GetExtraColsAndDefineXLColWidthsAndColFormats() { return 0; }

rt::TStringList TCVBaseLemmaMatchCapableList::ExportAsTabDelimitedTextHeaders() {
  rt::TStringList out;
  // The entry count is ASCII digits, so widening each char gives the UTF-16 text.
  const std::string count = std::to_string(EntryCount());
  out.push_back({u"<Name=\"LIST\";Value=\"" + rt::ListTypeAsString(ListType()) + u"\">", 0});
  out.push_back(
      {u"<Name=\"TOTAL ENTRIES\";Value=\"" + std::u16string(count.begin(), count.end()) + u"\">", 0});
  return out;
}

std::vector<int32_t> TCVBaseLemmaMatchCapableList::ItemsWhichMatch(
    const std::vector<std::u16string>& search_words, bool case_sensitive, int32_t Column,
    bool including_deleted) {
  std::vector<int32_t> rows;
  const int32_t n = EntryCount();
  for (int32_t i = 0; i < n; ++i) {
    rt::MyYieldProcess();
    // Progress is reported every 1024 rows and shows the share of rows scanned.
    if (i % 1024 == 0) ReportProgressPercent(static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
    TCVBaseListObject* row = Get(i);
    if (!row || (row->GetDeleted() && !including_deleted)) continue;
    // The column text is searched with one space appended; a row counts once, however many search
    // words it holds.
    const std::u16string text = row->GetAWordAsString(i, Column) + u" ";
    for (const auto& w : search_words) {
      if (RowTextHoldsSearchWord(text, w, case_sensitive, LCID())) {
        rows.push_back(i);
        break;
      }
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------
TCVEldestSister::TCVEldestSister(TCVBaseHolder* APatrao, TCVBaseListObjectClass TheEntriesClass,
                                 const rt::TListIdentity& identity)
    : TCVBaseLemmaMatchCapableList(APatrao, TheEntriesClass, identity) {}

TCVFileFormat TCVEldestSister::GetTextFormat() { return OwnTextFormat(); }

TCVYoungerSister::TCVYoungerSister(TCVBaseHolder* APatrao, TCVEldestSister* AMainList,
                                   TCVBaseListObjectClass TheEntriesClass, const rt::TListIdentity& identity)
    : TCVBaseLemmaMatchCapableList(APatrao, TheEntriesClass, identity),
      fElderSister(AMainList),
      fHasElderSister(AMainList != nullptr) {}

// Without a main list this throws logic_error, which the base SaveToStream catches and reports as
// a failed save.
TCVFileFormat TCVYoungerSister::GetTextFormat() {
  if (!fHasElderSister)
    throw std::logic_error("Assertion failure (work_base: younger list without its main list)");
  return fElderSister->GetTextFormat();
}

// An overall row appears only once there are two or more entries, as the statistics tests expect:
// none for one text, one for two.
int32_t TCVYoungerSister_W_Overall::OverallCount(TGrid_alternatives AGridKind) {
  return EntryCount() > 1 ? 1 : TCVYoungerSister::OverallCount(AGridKind);
}

// Turns a grid row into an entry index. With three entries, grid row 1 is entry 0, and the overall
// row itself also maps to 0.
int32_t TCVYoungerSister_W_Overall::Converted_Freq_Overall(int32_t i, TGrid_alternatives window_type) {
  return std::max(0, i - OverallCount(window_type));
}

}  // namespace cv
