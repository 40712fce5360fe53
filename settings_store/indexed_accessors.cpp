// Indexed accessors: per-tool and per-index fields. Every index is checked
// against its table; outside it a getter returns 0 (or the value its export
// names) and a setter writes nothing and returns false.
#include <cstddef>
#include <cstring>

#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

using keelbox::CopyInIfDifferent;
using keelbox::CopyOut;
using keelbox::ReadAt;
using keelbox::SetIfDifferent;
using keelbox::TKeelboxBlock;
using keelbox::WriteAt;

namespace {

// Identity function; OFF passes a field's offsetof through it to give a plain size_t offset.
constexpr size_t Off(size_t field) { return field; }
#define OFF(field) Off(offsetof(TKeelboxBlock, field))

// A byte table of `count` entries.
uint8_t GetByteAt(size_t base, int count, int index) {
  // A negative or too-large index reads nothing and gives 0; the callers pass uint8_t, so only the
  // upper bound matters for them.
  return index >= 0 && index < count ? ReadAt<uint8_t>(base + index) : 0;
}
bool SetByteAt(size_t base, int count, int index, uint8_t value) {
  // Short-circuits, so SetIfDifferent is never reached for a bad index; otherwise its result is
  // returned.
  return index >= 0 && index < count && SetIfDifferent<uint8_t>(base + index, value);
}

}  // namespace

KB_EXPORT uint8_t GetOutputResultsCase(uint8_t index) {
  return GetByteAt(OFF(output_results_case), 3, index);
}
KB_EXPORT bool SetOutputResultsCase(uint8_t index, uint8_t value) {
  return SetByteAt(OFF(output_results_case), 3, index, value);
}

KB_EXPORT uint8_t GetRemoveDuplicatesAutomatically(uint8_t tool) {
  return GetByteAt(OFF(remove_duplicates_automatically), 3, tool);
}
KB_EXPORT bool SetRemoveDuplicatesAutomatically(uint8_t tool, uint8_t value) {
  return SetByteAt(OFF(remove_duplicates_automatically), 3, tool, value);
}

KB_EXPORT uint8_t GetWizardStartsAutomatically(uint8_t index) {
  return GetByteAt(OFF(wizard_starts_automatically), 3, index);
}
KB_EXPORT bool SetWizardStartsAutomatically(uint8_t index, uint8_t value) {
  return SetByteAt(OFF(wizard_starts_automatically), 3, index, value);
}

KB_EXPORT uint8_t GetFastMinimalProcessing(uint8_t tool) {
  return GetByteAt(OFF(fast_minimal_processing), 4, tool);
}
// Takes the value first and the tool second, unlike most setters here; callers must keep that
// order.
KB_EXPORT bool SetFastMinimalProcessing(uint8_t value, uint8_t tool) {
  return SetByteAt(OFF(fast_minimal_processing), 4, tool, value);
}

KB_EXPORT uint8_t GetSettingsAlteredByTool(uint8_t tool) {
  return GetByteAt(OFF(settings_altered_by_tool), 5, tool);
}
KB_EXPORT bool SetSettingsAlteredByTool(uint8_t tool, uint8_t value) {
  return SetByteAt(OFF(settings_altered_by_tool), 5, tool, value);
}

KB_EXPORT uint8_t GetRelationMatchAction(uint8_t tool) {
  return GetByteAt(OFF(relation_match_action), keelbox::kListTools, tool);
}
KB_EXPORT bool SetRelationMatchAction(uint8_t tool, uint8_t value) {
  return SetByteAt(OFF(relation_match_action), keelbox::kListTools, tool, value);
}

KB_EXPORT void GetMatchListSettings(uint8_t tool, TMatchListSettings* out) {
  if (tool < keelbox::kListTools)
    CopyOut(OFF(match_list_settings) + sizeof(TMatchListSettings) * tool, out, sizeof(TMatchListSettings));
}
KB_EXPORT bool SetMatchListSettings(uint8_t tool, const TMatchListSettings* rec) {
  return tool < keelbox::kListTools &&
         CopyInIfDifferent(OFF(match_list_settings) + sizeof(TMatchListSettings) * tool, rec,
                           sizeof(TMatchListSettings));
}
KB_EXPORT bool SetMatchListBasis(uint8_t tool, uint8_t value) {
  // Writes only the first byte of the tool's TMatchListSettings record and leaves the rest as
  // stored.
  return tool < keelbox::kListTools &&
         SetIfDifferent<uint8_t>(OFF(match_list_settings) + sizeof(TMatchListSettings) * tool, value);
}

KB_EXPORT uint16_t GetLemmaListSettings(uint8_t tool) {
  // Two bytes per tool from lemma_list_settings, the layout that SetAllDefaults fills with 2 for
  // each tool.
  return tool < keelbox::kListTools ? ReadAt<uint16_t>(OFF(lemma_list_settings) + 2 * tool) : 0;
}
KB_EXPORT bool SetLemmaListSettings(uint8_t tool, uint16_t value) {
  return tool < keelbox::kListTools && SetIfDifferent<uint16_t>(OFF(lemma_list_settings) + 2 * tool, value);
}

KB_EXPORT int32_t GetStopListSettings(uint8_t tool) {
  // Four bytes per tool.
  return tool < keelbox::kListTools ? ReadAt<int32_t>(OFF(stop_list_settings) + 4 * tool) : 0;
}
KB_EXPORT bool SetStopListSettings(uint8_t tool, int32_t value) {
  return tool < keelbox::kListTools && SetIfDifferent<int32_t>(OFF(stop_list_settings) + 4 * tool, value);
}

namespace {
size_t LoadedOffset(uint8_t tool, uint8_t kind) {
  // Records are laid out tool by tool, kListKinds records each; for example, tool 2 with kind 1 is
  // record 2 * kListKinds + 1.
  return OFF(list_loaded) + sizeof(TListLoadedRec) * (static_cast<size_t>(tool) * keelbox::kListKinds + kind);
}
}  // namespace

KB_EXPORT void GetLemmaMatchStopRelLoaded(uint8_t tool, uint8_t kind, TListLoadedRec* out) {
  if (tool < keelbox::kListTools && kind < keelbox::kListKinds)
    CopyOut(LoadedOffset(tool, kind), out, sizeof(TListLoadedRec));
}
KB_EXPORT bool SetLemmaMatchStopRelLoaded(uint8_t tool, uint8_t kind, const TListLoadedRec* rec) {
  return tool < keelbox::kListTools && kind < keelbox::kListKinds &&
         CopyInIfDifferent(LoadedOffset(tool, kind), rec, sizeof(TListLoadedRec));
}

KB_EXPORT uint8_t GetKeypressMode(uint8_t tool) {
  return GetByteAt(OFF(keypress_mode), keelbox::kTools, tool);
}
KB_EXPORT bool SetKeyPressMode(uint8_t tool, uint8_t value) {
  return SetByteAt(OFF(keypress_mode), keelbox::kTools, tool, value);
}

KB_EXPORT uint8_t GetNewChoiceOfTextFiles(uint8_t index) {
  return GetByteAt(OFF(new_choice_of_text_files), 4, index);
}
KB_EXPORT void SetNewChoiceOfTextFiles(uint8_t index, uint8_t value) {
  // Writes unconditionally and reports nothing; an index of 4 or more is ignored.
  if (index < 4) WriteAt<uint8_t>(OFF(new_choice_of_text_files) + index, value);
}

KB_EXPORT uint8_t GetUseUserFilter(uint8_t tool) { return GetByteAt(OFF(use_user_filter), 4, tool); }
KB_EXPORT bool SetUseUserFilter(uint8_t value, uint8_t tool) {
  // Unlike the SetIfDifferent setters, this returns true after writing even when the value was
  // already stored.
  if (tool >= 4 || !keelbox::Mapped()) return false;
  WriteAt<uint8_t>(OFF(use_user_filter) + tool, value);
  return true;
}

KB_EXPORT uint8_t GetDefaultColumnVisible(uint8_t kind, int32_t column) {
  if (!keelbox::Block()) return 0;
  // When a block exists, an out-of-range kind or a too-large column reads as visible (1). The
  // column's upper bound is tested before its sign, so a negative column with a bad kind also
  // gives 1.
  if (kind >= keelbox::kColumnListKinds || column >= keelbox::kColumnsPerKind) return 1;
  if (column < 0) return 0;
  // Rows of kColumnsPerKind bytes, one row per kind; for example, kind 1 with column 3 is byte
  // kColumnsPerKind + 3 of the table.
  return ReadAt<uint8_t>(OFF(default_column_visible) + keelbox::kColumnsPerKind * kind + column);
}
KB_EXPORT bool SetDefaultColumnVisible(uint8_t kind, int32_t column, uint8_t value) {
  if (kind >= keelbox::kColumnListKinds || column < 0 || column >= keelbox::kColumnsPerKind) return false;
  return SetIfDifferent<uint8_t>(OFF(default_column_visible) + keelbox::kColumnsPerKind * kind + column,
                                 value);
}

namespace {
// Heading type 0 is stored at 86086, type 1 at 86082, type 2 at 86084.
size_t HeadingWidthOffset(uint8_t heading_type) {
  switch (heading_type) {
    case 0:
      return OFF(base_headings_width_0);
    case 1:
      return OFF(base_headings_width_1);
    case 2:
      return OFF(base_headings_width_2);
    // 0 marks an unknown type; the three width fields lie far from offset 0, so callers treat 0 as
    // a miss.
    default:
      return 0;
  }
}
}  // namespace

KB_EXPORT uint16_t GetBaseHeadingsWidth(uint8_t heading_type) {
  if (!keelbox::Block()) return 0;
  const size_t off = HeadingWidthOffset(heading_type);
  // An unknown heading type reads as 2 rather than 0, the same width the defaults give types 0 and
  // 2.
  return off ? ReadAt<uint16_t>(off) : 2;
}
KB_EXPORT bool SetBaseHeadingsWidth(uint8_t heading_type, uint16_t width) {
  const size_t off = HeadingWidthOffset(heading_type);
  // An unknown type returns false without writing.
  return off && SetIfDifferent<uint16_t>(off, width);
}

namespace {
// Context indices are 1-based: 1 to count are valid, and index 1 is the first record, hence the
// index - 1 below.
bool ValidContext(int16_t index, int count) { return index >= 1 && index <= count; }
}  // namespace

KB_EXPORT void GetTextSelectWithinContext(int16_t index, TTextSelectContext* out) {
  if (ValidContext(index, keelbox::kWithinContexts))
    CopyOut(OFF(text_select_within) + sizeof(TTextSelectContext) * (index - 1), out,
            sizeof(TTextSelectContext));
}
KB_EXPORT bool SetTextSelectWithinContext(int16_t index, const TTextSelectContext* rec) {
  return ValidContext(index, keelbox::kWithinContexts) &&
         CopyInIfDifferent(OFF(text_select_within) + sizeof(TTextSelectContext) * (index - 1), rec,
                           sizeof(TTextSelectContext));
}
KB_EXPORT void GetTextSelectBetweenContext(int16_t index, TTextSelectContext* out) {
  if (ValidContext(index, keelbox::kBetweenContexts))
    CopyOut(OFF(text_select_between) + sizeof(TTextSelectContext) * (index - 1), out,
            sizeof(TTextSelectContext));
}
KB_EXPORT bool SetTextSelectBetweenContext(int16_t index, const TTextSelectContext* rec) {
  return ValidContext(index, keelbox::kBetweenContexts) &&
         CopyInIfDifferent(OFF(text_select_between) + sizeof(TTextSelectContext) * (index - 1), rec,
                           sizeof(TTextSelectContext));
}

KB_EXPORT void GetChosenTextFiles(uint8_t index, TChosenTextFileRec* out) {
  if (!out) return;
  // An out-of-range index zeroes the caller's record, but only when a block exists; without one,
  // out is left untouched.
  if (index >= keelbox::kChosenTextFiles) {
    if (keelbox::Block()) std::memset(out, 0, sizeof(TChosenTextFileRec));
    return;
  }
  CopyOut(OFF(chosen_text_files) + sizeof(TChosenTextFileRec) * index, out, sizeof(TChosenTextFileRec));
}
