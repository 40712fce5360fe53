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

}  // namespace platform
CV_RT_END
