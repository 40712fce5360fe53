// The sections of a holder's results file, one table row each, in file
// order. A holder keeps one table; saving, reading into the fresh state,
// making, taking, registering and freeing the lists are loops over it.
//
// A row names its section (what a failure of it carries: "the notes: cut
// short or damaged", "writing the plot failed"), says when it is in the file
// and how it is written and read. Whether a section is in the file is
// decided by the row alone (InFile): a flag (a work-done flag, or the part
// of the file the header's list type gives; none: always), and for older
// files what was read before it (a version). A table whose flags are kept
// in a record of the file (the concordance's settings) names on each flagged
// row the byte that keeps its flag.
//
// A holder's members (its lists, the search words) live in one place, its
// TSectionMembers, one of each type, which the holder reaches through typed
// accessors and hands to the table through SectionMembersOf (a friend of
// the holder). A row of a member names the fresh state's member of the same
// type, says how it is made from the members of the rows before it, swaps
// it between the fresh state and the holder, and frees it: the holder's
// constructor makes its members through the rows and its destructor frees
// them in reverse table order. A list row also gives its place among the
// holder's lists (CVBaseLists), which need not be its place in the file.
//
// The table checks itself once, when it is built: every member of the
// holder's TSectionMembers has exactly one row, list places run 0..n-1,
// each once, and every flag a record keeps has its byte; and the holder's
// members, once made through it, hold every list of those places. A table
// that breaks this throws std::logic_error naming the table (a programming
// error: every holder of that kind then fails to be made).
//
// A row's write and read answer a status without the section's name; the
// loops add it. Parts that answer only true or false use WroteOk and ReadOk.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/cvm/holder_parts.h"
#include "engine/cvm/results_file_parts.h"
#include "engine/cvm/work_base.h"
#include "engine/cvm/work_derived.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"
#include "runtime/logging.h"
#include "runtime/status.h"

namespace cv {

// What a true-or-false part answers as a section status.
inline rt::Status WroteOk(bool ok) { return ok ? rt::Status::OK() : rt::Status::IOError(""); }
inline rt::Status ReadOk(bool ok) { return ok ? rt::Status::OK() : rt::Status::Corruption(""); }

// The members a holder's table owns, one of each type, each made, read,
// taken and freed through its row. The holder keeps them here alone and
// reaches each through an accessor of its own (Of<T>()); the table finds
// them through SectionMembersOf(holder).
template <typename... Members>
class TSectionMembers {
 public:
  static constexpr size_t kCount = sizeof...(Members);
  // The place of T among the members (one type, one member).
  template <typename T>
  static constexpr size_t SlotOf() {
    static_assert((std::is_same_v<T, Members> + ...) == 1, "a member type the holder keeps once");
    constexpr bool same[] = {std::is_same_v<T, Members>...};
    size_t i = 0;
    while (!same[i]) ++i;
    return i;
  }
  template <typename T>
  std::unique_ptr<T>& Of() {
    return std::get<SlotOf<T>()>(members_);
  }
  template <typename T>
  const std::unique_ptr<T>& Of() const {
    return std::get<SlotOf<T>()>(members_);
  }

 private:
  std::tuple<std::unique_ptr<Members>...> members_;
};

// The flag record of a table whose flags the file's header gives (its list
// type): no record of the file keeps them.
struct TFlagsFromHeader {};

template <typename Holder, typename State, typename Flags, typename FlagRecord = TFlagsFromHeader>
struct TResultsSection {
  // When a section is in the file: a flag (null: always) and, in a table
  // with a flag record, the byte of that record that keeps the flag (a
  // flag alone does not compile there).
  struct When {
    bool Flags::*flag = nullptr;
    uint8_t FlagRecord::*byte = nullptr;
    When(std::nullptr_t) {}  // NOLINT: a row in every file
    When(bool Flags::*f)     // NOLINT: a flag the header gives
        requires std::is_same_v<FlagRecord, TFlagsFromHeader> : flag(f) {}
    When(bool Flags::*f, uint8_t FlagRecord::*b) : flag(f), byte(b) {}
  };

  std::string_view name;
  // In the file when this flag is set (the holder's flags when saving, the
  // flags read so far when reading); null: always.
  bool Flags::*written_when = nullptr;
  // The byte of the flag record that keeps written_when in the file.
  uint8_t FlagRecord::*flag_byte = nullptr;
  // Reading: whether a file that passed the flag holds the section, from
  // what was read before it (older files lack some); null: it does.
  bool (*in_read_file)(const State&) = nullptr;
  rt::Status (*write)(Holder&, platform::Stream&) = nullptr;
  rt::Status (*read)(Holder&, platform::Stream&, State&) = nullptr;
  // What the holder does once the section was read; null: nothing.
  void (*then)(Holder&, State&) = nullptr;
  // What a file read without the section gives instead; null: nothing.
  void (*if_absent)(Holder&, State&) = nullptr;
  // Rows of a holder member: made into the state from the members before
  // it, swapped between the state and the holder, freed from the holder. A
  // row with make alone makes a part of the state the holder does not own.
  void (*make)(Holder&, State&) = nullptr;
  void (*take)(Holder&, State&) = nullptr;
  void (*free)(Holder&) = nullptr;
  // The place among the holder's members of the member a row makes, takes
  // and frees (-1: none).
  int member_slot = -1;
  // List rows only: the list and its place among the holder's lists (-1:
  // not one of them).
  TCVBaseLemmaMatchCapableList* (*list)(Holder&) = nullptr;
  TCVBaseLemmaMatchCapableList* (*fresh_list)(State&) = nullptr;
  int list_place = -1;

  // Saving: whether the holder's flags put the section in the file.
  bool InFile(const Flags& flags) const { return written_when == nullptr || flags.*written_when; }
  // Reading: the same for the flags read so far, and the file read so far.
  bool InFile(const Flags& flags, const State& reading) const {
    return InFile(flags) && (in_read_file == nullptr || in_read_file(reading));
  }

  // The type of the state's unique_ptr member StateMember, and the holder's
  // member of that type.
  template <auto StateMember>
  using MemberType =
      typename std::remove_cvref_t<decltype(std::declval<State&>().*StateMember)>::element_type;
  template <auto StateMember>
  static auto& HolderMember(Holder& h) {
    return SectionMembersOf(h).template Of<MemberType<StateMember>>();
  }

  // A row of the holder's member of the type of the state's unique_ptr
  // member StateMember; take and free come from them.
  template <auto StateMember>
  static TResultsSection Member(std::string_view name, When when, void (*make)(Holder&, State&)) {
    TResultsSection row;
    row.name = name;
    row.written_when = when.flag;
    row.flag_byte = when.byte;
    row.make = make;
    row.take = [](Holder& h, State& f) { std::swap(HolderMember<StateMember>(h), f.*StateMember); };
    row.free = [](Holder& h) { HolderMember<StateMember>(h).reset(); };
    using Members = std::remove_cvref_t<decltype(SectionMembersOf(std::declval<Holder&>()))>;
    row.member_slot = static_cast<int>(Members::template SlotOf<MemberType<StateMember>>());
    return row;
  }

  // A list row: a member row whose list is one of the holder's lists. Its
  // write and read are the list's own unless given.
  template <auto StateList>
  static TResultsSection List(std::string_view name, When when, int list_place, void (*make)(Holder&, State&),
                              rt::Status (*write)(Holder&, platform::Stream&) = nullptr,
                              rt::Status (*read)(Holder&, platform::Stream&, State&) = nullptr) {
    TResultsSection row = Member<StateList>(name, when, make);
    row.list_place = list_place;
    row.write = write ? write : +[](Holder& h, platform::Stream& s) {
      return HolderMember<StateList>(h)->SaveToStream(s);
    };
    row.read = read ? read : +[](Holder&, platform::Stream& s, State& f) {
      return (f.*StateList)->ReadFromStream(s);
    };
    row.list = [](Holder& h) -> TCVBaseLemmaMatchCapableList* { return HolderMember<StateList>(h).get(); };
    row.fresh_list = [](State& f) -> TCVBaseLemmaMatchCapableList* { return (f.*StateList).get(); };
    return row;
  }

  // The sections every holder keeps alike: its notes, its text settings and
  // its colours, each with what the holder does once it is read.
  static TResultsSection Notes(void (*then)(Holder&, State&) = nullptr) {
    TResultsSection row;
    row.name = "the notes";
    row.write = [](Holder& h, platform::Stream& s) { return WroteOk(h.Notes().lines.SaveToStream(s)); };
    row.read = [](Holder&, platform::Stream& s, State& f) { return ReadOk(f.notes.ReadFromStream(s)); };
    row.then = then;
    return row;
  }
  static TResultsSection TextSettings(void (*then)(Holder&, State&) = nullptr) {
    TResultsSection row;
    row.name = "the text settings";
    row.write = [](Holder& h, platform::Stream& s) {
      return WroteOk(h.ResultsFile().SavedTextSettings(s, h.Settings().ftextsettings));
    };
    row.read = [](Holder& h, platform::Stream& s, State& f) {
      // The font of the text settings the holder works with (its run's).
      return ReadOk(h.ResultsFile().ReadTextSettings(s, f, TextSettingsInUse(*h.Taken())));
    };
    row.then = then;
    return row;
  }
  static TResultsSection Colours(When when = nullptr) {
    TResultsSection row;
    row.name = "the colours";
    row.written_when = when.flag;
    row.flag_byte = when.byte;
    row.write = [](Holder& h, platform::Stream& s) { return WroteOk(h.ResultsFile().SavedColours(s)); };
    row.read = [](Holder&, platform::Stream& s, State& f) { return ReadOk(ReadColourBlock(s, f.colours)); };
    return row;
  }
};

// A holder's table of sections, checked once as it is built. `table` names
// it in its failures; `reader` names the holder's read in the log line of a
// file with bytes after its last section.
template <typename Holder, typename State, typename Flags, typename FlagRecord = TFlagsFromHeader>
class TResultsSections {
 public:
  using Row = TResultsSection<Holder, State, Flags, FlagRecord>;

  TResultsSections(std::string_view table, std::string_view reader, std::vector<Row> rows)
      : table_(table), reader_(reader), rows_(std::move(rows)) {
    Check();
  }

  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }
  auto rbegin() const { return rows_.rbegin(); }
  auto rend() const { return rows_.rend(); }
  std::string_view Reader() const { return reader_; }
  // The list rows in their places among the holder's lists.
  const std::vector<const Row*>& ByPlace() const { return by_place_; }

  // After the holder's members were made through the rows: every place
  // among the holder's lists holds its list.
  void CheckListsMade(Holder& h) const {
    for (const Row* row : by_place_)
      if (!row->list(h)) Fail(row->name, "its make left the holder without the list");
  }

 private:
  static constexpr bool kFlagsInARecord = !std::is_same_v<FlagRecord, TFlagsFromHeader>;

  [[noreturn]] void Fail(std::string_view row, const std::string& why) const {
    if (row.empty()) throw std::logic_error(std::string(table_) + ": " + why);
    throw std::logic_error(std::string(table_) + ", file section \"" + std::string(row) + "\": " + why);
  }

  void Check() {
    using Members = std::remove_cvref_t<decltype(SectionMembersOf(std::declval<Holder&>()))>;
    std::vector<const Row*> members(Members::kCount, nullptr);
    std::vector<const Row*> places;
    for (const Row& row : rows_) {
      if (row.member_slot >= 0) {
        const Row*& owner = members[static_cast<size_t>(row.member_slot)];
        if (owner) Fail(row.name, "its member is also " + std::string(owner->name) + "'s");
        owner = &row;
      }
      if (row.name.empty() || !row.write || !row.read) Fail(row.name, "a row needs its name, write and read");
      if (row.take && (!row.make || !row.free || row.member_slot < 0))
        Fail(row.name, "a holder member is made, taken and freed");
      if (kFlagsInARecord && row.written_when && !row.flag_byte)
        Fail(row.name, "its flag has no byte of the record to keep it in the file");
      if (row.flag_byte && !row.written_when) Fail(row.name, "a flag byte without its flag");
      if (row.list_place < 0) {
        if (row.list) Fail(row.name, "a list without its place among the holder's lists");
        continue;
      }
      if (!row.list || !row.fresh_list) Fail(row.name, "a place among the holder's lists without a list");
      const size_t place = static_cast<size_t>(row.list_place);
      if (place >= places.size()) places.resize(place + 1, nullptr);
      if (places[place])
        Fail(row.name,
             "place " + std::to_string(place) + " is also " + std::string(places[place]->name) + "'s");
      places[place] = &row;
    }
    for (size_t slot = 0; slot < members.size(); ++slot)
      if (!members[slot])
        Fail("", "member " + std::to_string(slot) + " of the holder's section members has no row");
    for (size_t place = 0; place < places.size(); ++place)
      if (!places[place])
        Fail(places.back()->name, "the list places must run 0.." + std::to_string(places.size() - 1) +
                                      " and place " + std::to_string(place) + " has no list");
    by_place_ = std::move(places);
  }

  std::string_view table_;
  std::string_view reader_;
  std::vector<Row> rows_;
  std::vector<const Row*> by_place_;
};

// Writes every section the flags put in the file, in order; the first
// failure ends the save with the section's name.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
rt::Status SaveSections(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h,
                        platform::Stream& s, const Flags& flags) {
  for (const auto& row : table) {
    if (!row.InFile(flags)) continue;
    if (rt::Status st = row.write(h, s); !st.ok()) return WriteStep(st, row.name);
  }
  return rt::Status::OK();
}

// Reads every section in order into the fresh state; `flags` are the
// state's, so that a section read early (the settings) decides which later
// ones are there. Bytes left after the last section (an older writer's, or
// a section whose flag was lost) are logged with their number; the read
// stands, as such files have always been read.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
rt::Status ReadSections(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h,
                        platform::Stream& s, State& fresh, const Flags& flags) {
  for (const auto& row : table) {
    if (!row.InFile(flags, fresh)) {
      if (row.if_absent) row.if_absent(h, fresh);
      continue;
    }
    if (rt::Status st = row.read(h, s, fresh); !st.ok()) return ReadStep(st, row.name);
    if (row.then) row.then(h, fresh);
  }
  if (const int64_t left = s.Size() - s.Position(); left > 0 && rt::global_keeping_log())
    rt::AddToLogFile(std::string(table.Reader()) + ": " + std::to_string(left) +
                     " bytes after the last section were not read");
  return rt::Status::OK();
}

// Each flagged row's flag into the byte of the record that keeps it.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void StoreSectionFlags(const TResultsSections<Holder, State, Flags, FlagRecord>& table, const Flags& flags,
                       FlagRecord& record) {
  for (const auto& row : table)
    if (row.flag_byte) record.*row.flag_byte = flags.*row.written_when ? 1 : 0;
}

// Each flagged row's flag from the byte of the record that keeps it.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void LoadSectionFlags(const TResultsSections<Holder, State, Flags, FlagRecord>& table,
                      const FlagRecord& record, Flags& flags) {
  for (const auto& row : table)
    if (row.flag_byte) flags.*row.written_when = record.*row.flag_byte != 0;
}

// Makes the fresh members, each from those before it; with `in_file`, only
// those of the sections those flags put in the file.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void MakeSectionLists(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h,
                      State& fresh, const Flags* in_file = nullptr) {
  for (const auto& row : table)
    if (row.make && (!in_file || row.InFile(*in_file))) row.make(h, fresh);
}

// Swaps every fresh member into the holder; with `in_file`, only those of
// the sections those flags put in the file (the holder keeps its others).
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void TakeSectionLists(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h,
                      State& fresh, const Flags* in_file = nullptr) noexcept {
  for (const auto& row : table)
    if (row.take && (!in_file || row.InFile(*in_file))) row.take(h, fresh);
}

// The holder's own members, made through the rows as a read makes them (the
// holder's constructor).
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void MakeHolderLists(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h) {
  State made;
  for (const auto& row : table)
    if (row.take) row.make(h, made);
  TakeSectionLists(table, h, made);
  table.CheckListsMade(h);
}

// Frees the holder's members in reverse table order, so that a member goes
// before those it was made from (the holder's destructor).
template <typename Holder, typename State, typename Flags, typename FlagRecord>
void FreeSectionLists(const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h) noexcept {
  for (auto row = table.rbegin(); row != table.rend(); ++row)
    if (row->free) row->free(h);
}

// The holder's (or with `fresh`, the state's) lists in their places among
// the holder's lists; absent lists are left out.
template <typename Holder, typename State, typename Flags, typename FlagRecord>
std::vector<TCVBaseLemmaMatchCapableList*> SectionLists(
    const TResultsSections<Holder, State, Flags, FlagRecord>& table, Holder& h, State* fresh = nullptr) {
  std::vector<TCVBaseLemmaMatchCapableList*> out;
  for (const auto* row : table.ByPlace())
    if (TCVBaseLemmaMatchCapableList* l = fresh ? row->fresh_list(*fresh) : row->list(h)) out.push_back(l);
  return out;
}

}  // namespace cv
