/*
 * Loads the system math and C libraries by bare name, calls cos and strlen through the found
 * addresses, and checks that each bad name, null handle or missing file gives null or false.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(DynamicLibrary, LoadFindCallAndFree) {
  void* libm = LoadDynamicLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr) << LastLibraryError();
  using Unary = double (*)(double);
  auto cosine = reinterpret_cast<Unary>(FindLibrarySymbol(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  // The message is read right after, on the same thread that failed.
  EXPECT_EQ(FindLibrarySymbol(libm, "no_such_function_here"), nullptr);
  EXPECT_NE(LastLibraryError(), "");
  EXPECT_TRUE(FreeDynamicLibrary(libm));

  // The class form frees libc when it leaves scope at the test's end.
  DynamicLibrary libc("libc.so.6");
  ASSERT_TRUE(libc.loaded());
  auto length = libc.Find<size_t (*)(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("corpus"), 6u);
}

TEST(DynamicLibrary, FailuresAreNull) {
  EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_NE(LastLibraryError(), "");
  EXPECT_EQ(LoadDynamicLibrary(""), nullptr);
  EXPECT_EQ(LoadDynamicLibrary(CV_TEST_DATA_DIR), nullptr);  // a folder is no library
  EXPECT_EQ(FindLibrarySymbol(nullptr, "cos"), nullptr);
  EXPECT_FALSE(FreeDynamicLibrary(nullptr));
  // The failed load leaves a null handle, so Find returns null and the destructor's free just
  // returns false.
  DynamicLibrary missing("libnothing-at-all.so");
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.Find<void (*)()>("anything"), nullptr);
}

}  // namespace
}  // namespace platform
