// A library whose loading takes a second and a half: its constructor runs
// while the loader's lock is held, so that a test can hold that lock as an
// unload that waits for a host thread holds it.
#include <chrono>
#include <thread>

namespace {
__attribute__((constructor)) void LoadSlowly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
}
}  // namespace
