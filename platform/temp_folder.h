// The system's temporary folder for this suite: a private per-user folder.
//
// The suite writes fixed file names into its temporary folder; in a shared
// folder another user could redirect them through a symlink. So the folder is
// "$TMPDIR/corvantis-<uid>" (or under /tmp), created with mode 0700, and used
// only when it is a real directory owned by this user with no access for
// others.
#pragma once
#include <string>

#include "platform/rt_visibility.h"

CV_RT_BEGIN
namespace platform {

// The folder with a trailing '/', created when missing; empty when no safe
// folder could be had.
std::string SystemTempFolder();

}  // namespace platform
CV_RT_END
