#include "runtime/word_scanner.h"

namespace rt {

bool ScanBoundaryInsideToken(const uint16_t* k, size_t n, size_t b) {
  // The token holding b - 1 starts in the run of token characters that holds
  // it; the scan from the run's start cuts it as the word list does.
  size_t r = b - 1;
  while (r > 0 && ScanContinuesToken(k[r - 1])) --r;
  int64_t p = static_cast<int64_t>(r);
  TScannedToken tok;
  ScanToken(k, static_cast<int64_t>(n), p, tok);
  const int64_t at = static_cast<int64_t>(b);
  if (tok.start < 0 || tok.start >= at || at >= tok.end) return false;
  return at != tok.core_from && at != tok.core_to;
}

}  // namespace rt
