// SetupKeelboxSharing: maps the shared settings block into this process.
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

KB_EXPORT void SetupKeelboxSharing() {
  try {
    keelbox::SetupSharing();
  } catch (...) {
    // A failed mapping leaves the view that worked before, if any.
  }
}
