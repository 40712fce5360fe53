/*
 * Checks that each Status factory gives its code, that ok() holds only for kOk, and that ToString
 * joins the code's name and the message. It also checks that FailedInput and Failed log "<where>
 * failed: <what>" into the text collected by `log` and answer a failed Status or false.
 */
#include "runtime/status.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/support/scoped_log.h"

namespace {

TEST(StatusTest, CodesAndTexts) {
  struct Case {
    rt::Status status;
    rt::Status::Code code;
    const char* text;
  };
  // NoMemory with an empty message shows only the code's name, with no colon or trailing text.
  const Case cases[] = {
      {rt::Status::OK(), rt::Status::Code::kOk, "OK"},
      {rt::Status::NotFound("a.lst"), rt::Status::Code::kNotFound, "Not found: a.lst"},
      {rt::Status::Corruption("count past the end"), rt::Status::Code::kCorruption,
       "Corruption: count past the end"},
      {rt::Status::IOError("disk full"), rt::Status::Code::kIOError, "IO error: disk full"},
      {rt::Status::NoMemory(""), rt::Status::Code::kNoMemory, "Out of memory"},
      {rt::Status::InvalidArgument("n < 0"), rt::Status::Code::kInvalidArgument, "Invalid argument: n < 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.ok(), c.code == rt::Status::Code::kOk) << c.text;
    EXPECT_EQ(c.status.code(), c.code) << c.text;
    EXPECT_EQ(c.status.ToString(), c.text);
  }
}

TEST(StatusTest, FailedInputLogsTheReasonAndFails) {
  cv_test::ScopedLog log;
  // A refused allocation maps to kNoMemory and keeps `where` as the message, not the exception's
  // text; the exception's text goes only to the log.
  const rt::Status memory = rt::FailedInput("ReadList", std::bad_alloc());
  EXPECT_EQ(memory.code(), rt::Status::Code::kNoMemory);
  EXPECT_EQ(memory.message(), "ReadList");
  const std::length_error too_long("vector too long");
  // Failed answers false here because it returns FailedInput's ok(), which is never true for a
  // caught exception.
  EXPECT_FALSE(rt::Failed("ReadNames", too_long));
  const std::string text = log.Text();
  EXPECT_NE(text.find("ReadList failed: std::bad_alloc\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ReadNames failed: vector too long\n"), std::string::npos) << text;
}

}  // namespace
