#include "engine/concordance/concord_holder.h"

#include <gtest/gtest.h>

TEST(ConcordHolder, Builds) {}
