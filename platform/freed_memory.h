// The allocator's own pace when many small blocks are freed.
//
// The C library keeps small freed blocks aside and merges them all at once
// when a large block is next freed or asked for: after hundreds of thousands
// of rows are freed, that one call can take a tenth of a second. A loop that
// frees many blocks and yields between them calls SettleFreedBlocks now and
// then, so the merging is done in small parts between its yields.
//
// The pages of the freed blocks are left to the allocator, which gives them
// back when it will: asking for them all (malloc_trim) walks every free
// block and can take a third of a second after a large list's rows went,
// longer than a host may wait between two yields.
#pragma once

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// Has the allocator merge the small blocks freed since the last call.
void SettleFreedBlocks();

}  // namespace platform
CV_RT_END
