// SetupKeelboxSharing: maps the shared settings block into this process.
#include "runtime/export_guard.h"
#include "settings_store/keelbox8.h"
#include "settings_store/keelbox_shared.h"

KB_EXPORT void SetupKeelboxSharing() {
  // A failed mapping leaves the view that worked before, if any.
  rt::GuardedExportVoid(__func__, keelbox::SetupSharing);
}
