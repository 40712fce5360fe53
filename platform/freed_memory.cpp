#include "platform/freed_memory.h"

#include <cstdlib>

namespace platform {

void SettleFreedBlocks() {
  // A request above the small sizes makes glibc's malloc merge the small
  // freed blocks it holds first; the volatile pointer keeps the compiler
  // from dropping the pair.
  void* volatile block = std::malloc(8192);
  std::free(block);
}

}  // namespace platform
