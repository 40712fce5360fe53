// Linked into every test program: saves skip the flush to disk. What a flush
// gives (the bytes surviving a power cut) cannot be seen from a test, while on
// a disk that other work keeps busy each flush may wait tens of milliseconds,
// and a test that saves a thousand files waits for each. Every other call
// goes to the operating system as before; a test that installs an object of
// its own (platform::FaultyEnv) counts and fails the flushes as it did, and
// those flushes reach the disk.
#include "platform/env.h"

namespace {

class NoDiskFlush : public platform::Env {
 public:
  int Sync(int) override { return 0; }
};

// Never destroyed: the engine's shutdown may still save its log after the
// destructors of statics have run.
const bool kInstalled = [] {
  platform::InstallEnv(new NoDiskFlush);
  return true;
}();

}  // namespace
