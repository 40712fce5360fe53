// The allocator's own pace when many small blocks are freed.
//
// The C library keeps small freed blocks aside and merges them all at once
// when a large block is next freed or asked for: after hundreds of thousands
// of rows are freed, that one call can take a tenth of a second. A loop that
// frees many blocks and yields between them calls SettleFreedBlocks now and
// then, so the merging is done in small parts between its yields.
#pragma once

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// Has the allocator merge the small blocks freed since the last call.
void SettleFreedBlocks();

// Gives the pages of the freed blocks back to the system now. Freed memory
// is otherwise given back only when the top of the heap is freed, all of it
// at once: after a run's rows (a gigabyte) are freed below a block that
// outlives them, the free of that block gives all their pages back in one
// call, a tenth of a second. A loop that frees that many rows calls this
// every several thousand of them, so the pages go in parts between its
// yields.
void ReleaseFreedPages();

}  // namespace platform
CV_RT_END
