#include "runtime/lock_file.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "runtime/logging.h"
#include "runtime/process_state.h"

namespace rt {
namespace {

// One byte that one opening of this process holds.
struct THeldByte {
  const TLockFile* opening;
  uint32_t byte;
  TLockFile::Kind kind;
};

// The bytes this process holds, by lock file.
class THeldTable {
 public:
  // Whether another opening than `opening` holds `byte` of `file` in the way
  // of `kind`.
  bool InTheWay(const platform::FileId& file, const TLockFile* opening, uint32_t byte, TLockFile::Kind kind) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = held_.find(file);
    if (it == held_.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), [&](const THeldByte& h) {
      return h.opening != opening && h.byte == byte &&
             (kind == TLockFile::Kind::kExclusive || h.kind == TLockFile::Kind::kExclusive);
    });
  }
  void Hold(const platform::FileId& file, const TLockFile* opening, uint32_t byte, TLockFile::Kind kind) {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::vector<THeldByte>& bytes = held_[file];
    for (THeldByte& h : bytes)
      if (h.opening == opening && h.byte == byte) {
        h.kind = kind;
        return;
      }
    bytes.push_back({opening, byte, kind});
  }
  void LetGo(const platform::FileId& file, const TLockFile* opening, uint32_t byte) {
    Remove(file, [&](const THeldByte& h) { return h.opening == opening && h.byte == byte; });
  }
  // Every byte `opening` holds of `file`, taken out of the table.
  std::vector<THeldByte> LetGoAll(const platform::FileId& file, const TLockFile* opening) {
    std::vector<THeldByte> out;
    Remove(file, [&](const THeldByte& h) {
      if (h.opening != opening) return false;
      out.push_back(h);
      return true;
    });
    return out;
  }

 private:
  template <typename Pred>
  void Remove(const platform::FileId& file, Pred pred) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto it = held_.find(file);
    if (it == held_.end()) return;
    std::erase_if(it->second, pred);
    if (it->second.empty()) held_.erase(it);
  }
  std::mutex mutex_;
  std::map<platform::FileId, std::vector<THeldByte>> held_;
};

THeldTable& Held() {
  static THeldTable* table = new THeldTable;  // never freed: openings may outlive static destruction
  return *table;
}

std::chrono::milliseconds Left(std::chrono::milliseconds most, std::chrono::steady_clock::time_point start) {
  if (most == TLockFile::kNoEnd) return most;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(platform::SteadyNow() - start);
  return std::max(most - spent, std::chrono::milliseconds(0));
}

// A save waiting for another save of the same target (another process's, or
// one paused in the host's yield) yields to the host between its tries and
// is given up at a stop, as the waits here are. Installed as the runtime
// loads.
const bool g_save_waits_yield = [] {
  platform::SetSaveWait([] {
    MyYieldProcessNow();
    return StopRequested();
  });
  return true;
}();

// How often a wait follows its lock file to another file before it gives up.
constexpr int kMostMoves = 100;

}  // namespace

std::unique_ptr<TLockFile> TLockFile::Open(const std::string& path) {
  auto locks = platform::FileLocks::Open(path);
  if (!locks) return nullptr;
  return std::unique_ptr<TLockFile>(new TLockFile(std::move(locks)));
}

TLockFile::TLockFile(std::unique_ptr<platform::FileLocks> locks) : locks_(std::move(locks)) {}

TLockFile::~TLockFile() { Held().LetGoAll(locks_->Id(), this); }

void TLockFile::Unlock(uint32_t byte) {
  locks_->Unlock(byte);
  Held().LetGo(locks_->Id(), this, byte);
}

bool TLockFile::Granted(uint32_t byte, Kind kind, std::chrono::milliseconds most, const TGiveUp& give_up) {
  auto in_the_way = [&] { return Held().InTheWay(locks_->Id(), this, byte, kind); };
  bool here = in_the_way();
  if (!here && most.count() == 0) return locks_->TryLock(byte, kind);
  if (!here) {
    // A try, then between tries: the host's yield, whose calls may take
    // bytes of this file too, and a stop.
    const bool granted = locks_->Lock(byte, kind, most, [&] {
      MyYieldProcessNow();
      here = in_the_way();
      return here || StopRequested() || (give_up && give_up());
    });
    if (granted) return true;
  }
  held_here_ = here;
  if (here)
    AddToLogFile(
        u"lock: " + platform::FromUtf8(locks_->Path()) +
        u" is held by this process already (a run of the same files is under way here); not waited for");
  return false;
}

bool TLockFile::Lock(uint32_t byte, Kind kind, std::chrono::milliseconds most, const TGiveUp& give_up) {
  const auto start = platform::SteadyNow();
  held_here_ = false;
  for (int moves = 0; moves < kMostMoves; ++moves) {
    if (!Granted(byte, kind, Left(most, start), give_up)) return false;
    if (locks_->NameHoldsIt()) {
      Held().Hold(locks_->Id(), this, byte, kind);
      return true;
    }
    // The name holds another file now, or none: every byte held here moves
    // to the file it holds (made anew when missing), as it was taken.
    std::vector<THeldByte> held = Held().LetGoAll(locks_->Id(), this);
    std::erase_if(held, [&](const THeldByte& h) { return h.byte == byte; });
    if (!locks_->Reopen()) return false;
    for (const THeldByte& h : held)
      if (!Lock(h.byte, h.kind, Left(most, start), give_up)) return false;
  }
  return false;
}

}  // namespace rt
