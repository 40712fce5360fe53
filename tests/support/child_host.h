// A host in a child process of its own (see InChild): the child gets a
// private settings block, the tool and the settings folder a host's launcher
// names in the environment, and, when asked, a clock under which every yield
// reaches the host. The test fails when the child does; what the child
// changes ends with it.
#pragma once
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/library_host.h"
#include "tests/support/test_env.h"
#include "tests/support/yield_clock.h"

namespace cv_test {

// How the child host starts.
struct HostStart {
  const char* tool = nullptr;  // CORVANTIS_TOOL, when given
  std::string settings = {};   // CORVANTIS_SETTINGS_FOLDER, when given
  bool every_yield = false;    // every yield reaches the host (EveryYieldReachesTheHost)
};

// Runs `body` in a child whose settings block is private under `block_tag`
// and whose environment is that of `start`, all set before `body` runs.
inline void InChildHost(const std::string& block_tag, const HostStart& start,
                        const std::function<void()>& body) {
  InChild([&] {
    const PrivateSharedMemory block(block_tag);
    std::optional<EveryYieldReachesTheHost> every_yield;
    if (start.every_yield) every_yield.emplace();
    if (start.tool) setenv("CORVANTIS_TOOL", start.tool, 1);
    if (!start.settings.empty()) setenv("CORVANTIS_SETTINGS_FOLDER", start.settings.c_str(), 1);
    body();
  });
}

inline void InChildHost(const std::string& block_tag, const std::function<void()>& body) {
  InChildHost(block_tag, HostStart{}, body);
}

}  // namespace cv_test
