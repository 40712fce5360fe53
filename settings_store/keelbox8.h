// The store's exports with the layout of the block they read and write: what
// the store's own sources and the engine include. Hosts include
// include/keelbox8.h alone.
#pragma once
#include "include/keelbox8.h"
#include "settings_store/keelbox_block.h"
