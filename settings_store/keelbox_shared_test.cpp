#include "settings_store/keelbox_shared.h"

#include <gtest/gtest.h>

#include "runtime/process_state.h"
#include "settings_store/keelbox_test_fixture.h"

namespace {

TEST(KeelboxLoad, CurrentToolIs17AtLoad) { EXPECT_EQ(rt::current_tool_var(), 17); }

}  // namespace
