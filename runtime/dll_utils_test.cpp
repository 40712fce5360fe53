/*
 * Checks that FindLibraryFunction answers the function and the library together or neither, and
 * that a bare file name resolves in the current folder only.
 */
#include "runtime/dll_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/utf.h"

namespace {

const std::u16string kLibrary = platform::FromUtf8(CV_LIB_DIR "/libcv_runtime_test_library.so");

TEST(FindLibraryFunction, FunctionAndHandleTogetherOrNeither) {
  rt::TLibraryRec rec = rt::FindLibraryFunction(kLibrary, "CvTestTwice");
  ASSERT_NE(rec.library, nullptr);
  ASSERT_NE(rec.function, nullptr);
  // Casts the bare pointer to int(int) and calls it, so the check proves the symbol is the working
  // function and not just a non-null address.
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(rec.function)(21), 42);
  rt::FreeLibraryRec(rec);
  EXPECT_EQ(rec.library, nullptr);
  EXPECT_EQ(rec.function, nullptr);

  struct Case {
    std::u16string file;
    const char* function;
  };
  // Each case must leave both fields null: a missing or empty function name, a missing or empty
  // file, a folder, and a bare system library name that is not looked up on the search path.
  const Case missing[] = {
      {kLibrary, "NoSuchFunction"},
      {kLibrary, ""},
      {u"/nonexistent/libfilter.so", "CvTestTwice"},
      {u"", "CvTestTwice"},
      {platform::FromUtf8(CV_TEST_DATA_DIR), "CvTestTwice"},  // a folder
      // A bare name is the file in the current folder, not a system library.
      {u"libm.so.6", "cos"},
  };
  for (const Case& c : missing) {
    rt::TLibraryRec r = rt::FindLibraryFunction(c.file, c.function);
    EXPECT_EQ(r.library, nullptr) << c.function;
    EXPECT_EQ(r.function, nullptr) << c.function;
  }
}

TEST(FindLibraryFunction, BareNameMeansTheCurrentFolder) {
  const std::filesystem::path saved = std::filesystem::current_path();
  std::filesystem::current_path(CV_LIB_DIR);
  rt::TLibraryRec rec = rt::FindLibraryFunction(u"libcv_runtime_test_library.so", "CvTestTwice");
  // Restored right after the call, so later tests run in the original folder.
  std::filesystem::current_path(saved);
  EXPECT_NE(rec.function, nullptr);
  rt::FreeLibraryRec(rec);
}

}  // namespace
