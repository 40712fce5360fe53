// The sections of a holder's results file, one table row each, in file
// order. A holder keeps one table; saving, reading into the fresh state,
// taking the fresh lists, registering and resetting them are loops over it.
//
// A row names its section (what a failure of it carries: "the notes: cut
// short or damaged", "writing the plot failed"), says when it is in the file
// (a work-done flag; none: always) and how it is written and read. A list
// row also says how its list is made from the lists before it (or, marked
// made_last, from lists after it in the file), swaps its list between the
// fresh state and the holder, and gives its place among the holder's lists
// (CVBaseLists), which need not be its place in the file.
//
// A row's write and read answer a status without the section's name; the
// loops add it. Parts that answer only true or false use WroteOk and ReadOk.
#pragma once
#include <string_view>
#include <utility>
#include <vector>

#include "engine/cvm/holder_parts.h"
#include "engine/cvm/work_base.h"
#include "platform/stream.h"
#include "runtime/list_bases.h"
#include "runtime/status.h"

namespace cv {

template <typename Holder, typename State, typename Flags>
struct TResultsSection {
  std::string_view name;
  // In the file when this flag is set (the holder's flags when saving, the
  // flags read so far when reading); null: always.
  bool Flags::*written_when = nullptr;
  rt::Status (*write)(Holder&, platform::Stream&) = nullptr;
  rt::Status (*read)(Holder&, platform::Stream&, State&) = nullptr;
  // List rows only.
  void (*make)(Holder&, State&) = nullptr;
  void (*take)(Holder&, State&) = nullptr;
  TCVBaseLemmaMatchCapableList* (*list)(Holder&) = nullptr;
  TCVBaseLemmaMatchCapableList* (*fresh_list)(State&) = nullptr;
  // Place among the holder's lists; -1: not one of them.
  int list_place = -1;
  // Made after every other row's list: it is made from a list that comes
  // after it in the file.
  bool made_last = false;

  bool InFile(const Flags& flags) const { return written_when == nullptr || flags.*written_when; }

  // A list row: the list is the holder's and the state's unique_ptr members
  // HolderList and StateList; take and the list pointers come from them.
  // Its write and read are the list's own unless given.
  template <auto HolderList, auto StateList>
  static TResultsSection List(std::string_view name, bool Flags::*written_when, int list_place,
                              void (*make)(Holder&, State&),
                              rt::Status (*write)(Holder&, platform::Stream&) = nullptr,
                              rt::Status (*read)(Holder&, platform::Stream&, State&) = nullptr) {
    TResultsSection row;
    row.name = name;
    row.written_when = written_when;
    row.list_place = list_place;
    row.make = make;
    row.write =
        write ? write : +[](Holder& h, platform::Stream& s) { return (h.*HolderList)->SaveToStream(s); };
    row.read = read ? read : +[](Holder&, platform::Stream& s, State& f) {
      return (f.*StateList)->ReadFromStream(s);
    };
    row.take = [](Holder& h, State& f) { std::swap(h.*HolderList, f.*StateList); };
    row.list = [](Holder& h) -> TCVBaseLemmaMatchCapableList* { return (h.*HolderList).get(); };
    row.fresh_list = [](State& f) -> TCVBaseLemmaMatchCapableList* { return (f.*StateList).get(); };
    return row;
  }
};

// What a true-or-false part answers as a section status.
inline rt::Status WroteOk(bool ok) { return ok ? rt::Status::OK() : rt::Status::IOError(""); }
inline rt::Status ReadOk(bool ok) { return ok ? rt::Status::OK() : rt::Status::Corruption(""); }

// Writes every section the flags put in the file, in order; the first
// failure ends the save with the section's name.
template <typename Holder, typename State, typename Flags>
rt::Status SaveSections(const std::vector<TResultsSection<Holder, State, Flags>>& table, Holder& h,
                        platform::Stream& s, const Flags& flags) {
  for (const auto& row : table) {
    if (!row.InFile(flags)) continue;
    if (rt::Status st = row.write(h, s); !st.ok()) return WriteStep(st, row.name);
  }
  return rt::Status::OK();
}

// Reads every section in order into the fresh state; `flags` are the
// state's, so that a section read early (the settings) decides which later
// ones are there.
template <typename Holder, typename State, typename Flags>
rt::Status ReadSections(const std::vector<TResultsSection<Holder, State, Flags>>& table, Holder& h,
                        platform::Stream& s, State& fresh, const Flags& flags) {
  for (const auto& row : table) {
    if (!row.InFile(flags)) continue;
    if (rt::Status st = row.read(h, s, fresh); !st.ok()) return ReadStep(st, row.name);
  }
  return rt::Status::OK();
}

// Makes the fresh lists, each from those before it; the rows marked
// made_last after all others. With `in_file`, only the lists of the
// sections those flags put in the file.
template <typename Holder, typename State, typename Flags>
void MakeSectionLists(const std::vector<TResultsSection<Holder, State, Flags>>& table, Holder& h,
                      State& fresh, const Flags* in_file = nullptr) {
  for (const bool last : {false, true})
    for (const auto& row : table)
      if (row.make && row.made_last == last && (!in_file || row.InFile(*in_file))) row.make(h, fresh);
}

// Swaps every fresh list into the holder; with `in_file`, only those of the
// sections those flags put in the file (the holder keeps its others).
template <typename Holder, typename State, typename Flags>
void TakeSectionLists(const std::vector<TResultsSection<Holder, State, Flags>>& table, Holder& h,
                      State& fresh, const Flags* in_file = nullptr) noexcept {
  for (const auto& row : table)
    if (row.take && (!in_file || row.InFile(*in_file))) row.take(h, fresh);
}

// The holder's (or with `fresh`, the state's) lists in their places among
// the holder's lists; absent lists are left out.
template <typename Holder, typename State, typename Flags>
std::vector<TCVBaseLemmaMatchCapableList*> SectionLists(
    const std::vector<TResultsSection<Holder, State, Flags>>& table, Holder& h, State* fresh = nullptr) {
  std::vector<TCVBaseLemmaMatchCapableList*> out;
  for (int place = 0;; ++place) {
    bool any = false;
    for (const auto& row : table) {
      if (row.list_place != place) continue;
      any = true;
      TCVBaseLemmaMatchCapableList* l = fresh ? row.fresh_list(*fresh) : row.list(h);
      if (l) out.push_back(l);
    }
    if (!any) return out;
  }
}

}  // namespace cv
