/*
 * Tests rt::Guarded, rt::ReadGuarded, the two scope guards and rt::TBusyDontShowData. Bodies throw
 * on demand through Throw. The reader test captures the log with cv_test::ScopedLog and checks the
 * Status and bool forms of ReadGuarded against one table. The other tests count how often the undo
 * or exit callbacks ran, and the last one watches the global busy flag inside and after each
 * scope.
 */
#include "runtime/guarded.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "runtime/engine_run_state.h"
#include "tests/support/scoped_log.h"

namespace {

// A body answering `answer`, or throwing what `kind` names.
enum class Throws { kNothing, kBadAlloc, kLengthError, kOutOfRange };

// Returns normally for kNothing and otherwise throws the named standard exception. kOutOfRange is
// the one kind Guarded does not catch.
void Throw(Throws kind) {
  switch (kind) {
    case Throws::kNothing:
      return;
    case Throws::kBadAlloc:
      throw std::bad_alloc();
    case Throws::kLengthError:
      throw std::length_error("vector too long");
    case Throws::kOutOfRange:
      throw std::out_of_range("index past the end");
  }
}

TEST(GuardedTest, ReaderFailuresBecomeTheLoggedResult) {
  struct Case {
    Throws kind;
    rt::Status::Code code;  // of the Status answer
    const char* log_line;   // empty: nothing logged
  };
  // A refused allocation must give kNoMemory and a length error kCorruption. Each also logs
  // "ReadRows failed:" followed by the exception's text.
  const Case cases[] = {
      {Throws::kNothing, rt::Status::Code::kOk, ""},
      {Throws::kBadAlloc, rt::Status::Code::kNoMemory, "ReadRows failed: std::bad_alloc\n"},
      {Throws::kLengthError, rt::Status::Code::kCorruption, "ReadRows failed: vector too long\n"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case, so the checks below count only this case's two reads.
    cv_test::ScopedLog log;
    const rt::Status st = rt::ReadGuarded("ReadRows", [&]() -> rt::Status {
      Throw(c.kind);
      return rt::Status::OK();
    });
    EXPECT_EQ(st.code(), c.code);
    if (!st.ok()) {
      // A failed Status carries the `where` text as its message.
      EXPECT_EQ(st.message(), "ReadRows");
    }
    const bool ok = rt::ReadGuarded("ReadRows", [&]() -> bool {
      Throw(c.kind);
      return true;
    });
    EXPECT_EQ(ok, c.code == rt::Status::Code::kOk);
    const std::string text = log.Text();
    if (*c.log_line) {
      // Once for each of the two reads.
      const size_t first = text.find(c.log_line);
      ASSERT_NE(first, std::string::npos) << text;
      // Searching again from first + 1 confirms that the line appears twice: once from the Status
      // read and once from the bool read.
      EXPECT_NE(text.find(c.log_line, first + 1), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("failed"), std::string::npos) << text;
    }
  }
}

TEST(GuardedTest, OtherExceptionsGoOnUnchanged) {
  EXPECT_THROW((void)rt::ReadGuarded("ReadRows",
                                     []() -> bool {
                                       Throw(Throws::kOutOfRange);
                                       return true;
                                     }),
               std::out_of_range);
  int handled = 0;
  // handled must stay 0, because the handler is not called for an exception that Guarded lets
  // through.
  EXPECT_THROW(rt::Guarded([] { Throw(Throws::kOutOfRange); }, [&](const std::exception&) { ++handled; }),
               std::out_of_range);
  EXPECT_EQ(handled, 0);
}

TEST(GuardedTest, TheHandlerGetsTheExceptionAndAnswersForTheBody) {
  std::string seen;
  const int answer = rt::Guarded([]() -> int { throw std::length_error("too long"); },
                                 [&](const std::exception& e) {
                                   seen = e.what();
                                   return -1;
                                 });
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(seen, "too long");
  // Without a throw, the body's own answer comes back.
  EXPECT_EQ(rt::Guarded([] { return 7; }, [](const std::exception&) { return -1; }), 7);
}

TEST(GuardedTest, UndoRunsOnlyWhenAnExceptionLeavesTheScope) {
  int undone = 0;
  {
    rt::TUndoOnThrow undo([&] { ++undone; });
  }
  EXPECT_EQ(undone, 0);
  try {
    rt::TUndoOnThrow undo([&] { ++undone; });
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(undone, 1);
  // A guard made while another exception unwinds undoes only for its own.
  try {
    // outer's destructor runs while "stop" unwinds. The guard it makes therefore starts with one
    // uncaught exception and still sees one when it ends, so it does not undo and undone stays 1.
    struct TWhileUnwinding {
      int* undone;
      ~TWhileUnwinding() {
        rt::TUndoOnThrow undo([this] { ++*undone; });
      }
    } outer{&undone};
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(undone, 1);
}

TEST(GuardedTest, ScopeExitRunsOnEveryWayOut) {
  int done = 0;
  {
    rt::TScopeExit exit([&] { ++done; });
  }
  EXPECT_EQ(done, 1);
  try {
    rt::TScopeExit exit([&] { ++done; });
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(done, 2);
}

TEST(GuardedTest, BusyFlagHeldForTheScopeAndLeftAsAskedOnEveryWayOut) {
  // The flag is global, so the test fixes its value first and resets it at the end for the tests
  // that follow.
  rt::Set_Global_Busy_Dont_Show_Data(false);
  {
    // Across these blocks, the two-argument form holds the flag at the first argument during the
    // scope and leaves it at the second afterwards, whether the scope ends by return or by
    // exception.
    const rt::TBusyDontShowData busy(true, false);
    EXPECT_TRUE(rt::Global_Busy_Dont_Show_Data());
  }
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
  try {
    const rt::TBusyDontShowData busy(true, false);
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
  // The one-argument form leaves the flag alone until the scope ends.
  rt::Set_Global_Busy_Dont_Show_Data(true);
  {
    const rt::TBusyDontShowData busy(false);
    EXPECT_TRUE(rt::Global_Busy_Dont_Show_Data());
  }
  EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
  {
    const rt::TBusyDontShowData holder(false, true);  // as a holder keeps it
    EXPECT_FALSE(rt::Global_Busy_Dont_Show_Data());
  }
  EXPECT_TRUE(rt::Global_Busy_Dont_Show_Data());
  rt::Set_Global_Busy_Dont_Show_Data(false);
}

}  // namespace
