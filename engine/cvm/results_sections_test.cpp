#include "engine/cvm/results_sections.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cv {
namespace {

// A made-up holder with up to three lists and a flag kept in a record, as a
// holder's table of file sections describes them. No list is made here.
struct FakeFlags {
  bool extra = false;
};
struct FakeRecord {
  uint8_t extra_byte = 0;
};
// Three list types: a holder keeps one member of each.
struct ListA : TCVEldestSister {};
struct ListB : TCVEldestSister {};
struct ListC : TCVEldestSister {};
struct FakeState {
  std::unique_ptr<ListA> a;
  std::unique_ptr<ListB> b;
  std::unique_ptr<ListC> c;
};
struct FakeHolder {
  TSectionMembers<ListA, ListB, ListC> lists;
  friend TSectionMembers<ListA, ListB, ListC>& SectionMembersOf(FakeHolder& h) { return h.lists; }
};
using FakeSections = TResultsSections<FakeHolder, FakeState, FakeFlags>;
using FakeRecordSections = TResultsSections<FakeHolder, FakeState, FakeFlags, FakeRecord>;

void MakeNothing(FakeHolder&, FakeState&) {}

template <typename Sections>
std::vector<typename Sections::Row> Rows(int place_a, int place_b, int place_c,
                                         typename Sections::Row::When when_c = nullptr) {
  using Row = typename Sections::Row;
  return {Row::template List<&FakeState::a>("list a", nullptr, place_a, MakeNothing),
          Row::template List<&FakeState::b>("list b", nullptr, place_b, MakeNothing),
          Row::template List<&FakeState::c>("list c", when_c, place_c, MakeNothing)};
}

std::string FailureOf(const std::function<void()>& build) {
  try {
    build();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "";
}

// A table whose list places do not run 0..n-1, each once, is refused as it
// is built, with the row and the place named: a list at a place past a gap
// would be left out of the holder's lists without a word.
TEST(ResultsSectionsTest, ListPlacesMustRunFromZeroWithoutAGap) {
  const struct {
    const char* what;
    int a, b, c;
    std::string failure;  // empty: the table is good
  } cases[] = {
      {"in file order", 0, 1, 2, ""},
      {"in another order", 2, 0, 1, ""},
      {"a gap", 0, 1, 3, "place 2 has no list"},
      {"no place 0", 1, 2, 3, "place 0 has no list"},
      {"a place twice", 0, 1, 1, "\"list c\": place 1 is also list b's"},
      {"a list without a place", 0, 1, -1, "\"list c\": a list without its place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string failure = FailureOf([&] {
      FakeSections("FakeHolder's sections", "FakeHolder::Read", Rows<FakeSections>(c.a, c.b, c.c));
    });
    if (c.failure.empty()) {
      EXPECT_EQ(failure, "");
      continue;
    }
    EXPECT_NE(failure.find("FakeHolder's sections"), std::string::npos) << failure;
    EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
  }
  // The lists in their places, whatever their order in the file.
  const FakeSections table("FakeHolder's sections", "FakeHolder::Read", Rows<FakeSections>(2, 0, 1));
  std::vector<std::string_view> by_place;
  for (const auto* row : table.ByPlace()) by_place.push_back(row->name);
  EXPECT_EQ(by_place, (std::vector<std::string_view>{"list b", "list c", "list a"}));
}

// Every member a holder keeps is one row's: a member no row names would be
// neither made, read, saved nor freed, and null at its first use; one that
// two rows name would be made and taken twice. Either is refused as the
// table is built.
TEST(ResultsSectionsTest, EveryMemberOfTheHolderIsOneRows) {
  using Row = FakeSections::Row;
  const std::string without_c = FailureOf([] {
    FakeSections("FakeHolder's sections", "FakeHolder::Read",
                 {Row::List<&FakeState::a>("list a", nullptr, 0, MakeNothing),
                  Row::List<&FakeState::b>("list b", nullptr, 1, MakeNothing)});
  });
  EXPECT_EQ(without_c, "FakeHolder's sections: member 2 of the holder's section members has no row");
  const std::string c_twice = FailureOf([] {
    FakeSections("FakeHolder's sections", "FakeHolder::Read",
                 {Row::List<&FakeState::a>("list a", nullptr, 0, MakeNothing),
                  Row::List<&FakeState::b>("list b", nullptr, 1, MakeNothing),
                  Row::List<&FakeState::c>("list c", nullptr, 2, MakeNothing),
                  Row::Member<&FakeState::c>("list c again", nullptr, MakeNothing)});
  });
  EXPECT_NE(c_twice.find("\"list c again\": its member is also list c's"), std::string::npos) << c_twice;
}

// A list row whose make leaves the holder without its list is found as the
// holder is made through the table, which the failure names, rather than as
// a null list at its first use.
TEST(ResultsSectionsTest, AHolderMadeThroughItsTableHoldsEveryList) {
  const FakeSections table("FakeHolder's sections", "FakeHolder::Read", Rows<FakeSections>(0, 1, 2));
  FakeHolder h;
  const std::string failure = FailureOf([&] { MakeHolderLists(table, h); });
  EXPECT_NE(failure.find("FakeHolder's sections, file section \"list a\": its make left the holder without"),
            std::string::npos)
      << failure;
}

// In a table whose flags a record of the file keeps, a flagged row names its
// byte; without one the list would vanish on reading.
TEST(ResultsSectionsTest, AFlagKeptInARecordNeedsItsByte) {
  EXPECT_EQ(FailureOf([] {
              FakeRecordSections(
                  "FakeHolder's sections", "FakeHolder::Read",
                  Rows<FakeRecordSections>(0, 1, 2, {&FakeFlags::extra, &FakeRecord::extra_byte}));
            }),
            "");
  // (A row made with a flag alone does not compile; one given its flag by
  // hand is refused as the table is built.)
  const std::string failure = FailureOf([] {
    std::vector<FakeRecordSections::Row> rows = Rows<FakeRecordSections>(0, 1, 2);
    rows[2].written_when = &FakeFlags::extra;
    FakeRecordSections("FakeHolder's sections", "FakeHolder::Read", std::move(rows));
  });
  EXPECT_NE(failure.find("\"list c\": its flag has no byte"), std::string::npos) << failure;
  // The byte carries the flag both ways.
  const FakeRecordSections table(
      "FakeHolder's sections", "FakeHolder::Read",
      Rows<FakeRecordSections>(0, 1, 2, {&FakeFlags::extra, &FakeRecord::extra_byte}));
  for (const bool on : {true, false}) {
    FakeFlags flags;
    flags.extra = on;
    FakeRecord record;
    record.extra_byte = 7;
    StoreSectionFlags(table, flags, record);
    EXPECT_EQ(record.extra_byte, on ? 1 : 0);
    FakeFlags read;
    read.extra = !on;
    LoadSectionFlags(table, record, read);
    EXPECT_EQ(read.extra, on);
  }
}

// A made-up holder whose members are each made from the one before and
// read it as they go, as a derived list reads its main list.
struct Piece {
  Piece(const Piece* made_from, std::vector<std::string>* freed_log, std::string piece_name)
      : from(made_from), freed(freed_log), name(std::move(piece_name)) {}
  ~Piece() { freed->push_back(name + (from ? " made from " + from->name : "")); }
  const Piece* from;
  std::vector<std::string>* freed;
  std::string name;
};
struct PieceA : Piece {
  using Piece::Piece;
};
struct PieceB : Piece {
  using Piece::Piece;
};
struct PieceC : Piece {
  using Piece::Piece;
};
struct PieceState {
  std::unique_ptr<PieceA> a;
  std::unique_ptr<PieceB> b;
  std::unique_ptr<PieceC> c;
};
struct PieceHolder {
  std::vector<std::string> freed;
  TSectionMembers<PieceA, PieceB, PieceC> pieces;
  friend TSectionMembers<PieceA, PieceB, PieceC>& SectionMembersOf(PieceHolder& h) { return h.pieces; }
  std::unique_ptr<PieceA>& a() { return pieces.Of<PieceA>(); }
  std::unique_ptr<PieceB>& b() { return pieces.Of<PieceB>(); }
  std::unique_ptr<PieceC>& c() { return pieces.Of<PieceC>(); }
};
using PieceSections = TResultsSections<PieceHolder, PieceState, FakeFlags>;

template <auto StateMember>
PieceSections::Row PieceRow(std::string_view name, void (*make)(PieceHolder&, PieceState&)) {
  PieceSections::Row row = PieceSections::Row::Member<StateMember>(name, nullptr, make);
  row.write = [](PieceHolder&, platform::Stream&) { return rt::Status::OK(); };
  row.read = [](PieceHolder&, platform::Stream&, PieceState&) { return rt::Status::OK(); };
  return row;
}

// The holder's members are made through the rows, each from those before
// it, and freed in reverse table order: each goes while what it was made
// from is still there.
TEST(ResultsSectionsTest, MembersAreMadeInTableOrderAndFreedInReverse) {
  const PieceSections table(
      "PieceHolder's sections", "PieceHolder::Read",
      {PieceRow<&PieceState::a>(
           "a",
           [](PieceHolder& h, PieceState& f) { f.a = std::make_unique<PieceA>(nullptr, &h.freed, "a"); }),
       PieceRow<&PieceState::b>(
           "b",
           [](PieceHolder& h, PieceState& f) { f.b = std::make_unique<PieceB>(f.a.get(), &h.freed, "b"); }),
       PieceRow<&PieceState::c>("c", [](PieceHolder& h, PieceState& f) {
         f.c = std::make_unique<PieceC>(f.b.get(), &h.freed, "c");
       })});
  PieceHolder h;
  MakeHolderLists(table, h);
  ASSERT_TRUE(h.a() && h.b() && h.c());
  EXPECT_EQ(h.b()->from, h.a().get());
  EXPECT_EQ(h.c()->from, h.b().get());
  EXPECT_TRUE(h.freed.empty());
  FreeSectionLists(table, h);
  EXPECT_EQ(h.freed, (std::vector<std::string>{"c made from b", "b made from a", "a"}));
  EXPECT_FALSE(h.a() || h.b() || h.c());
}

}  // namespace
}  // namespace cv
