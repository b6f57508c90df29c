// The two ways the POSIX host renames without replacing, each on its own:
// the system's no-replace rename, and the rename through a hard link where
// the file system lacks it. rename_no_replace tries them in that order; a
// test calls each alone, or with the steps of the link wrapped.
#pragma once

#include "platform/platform.h"

#include <unistd.h>

namespace platform::posix {

enum class NativeRename { renamed, target_exists, failed, unsupported };

// renameat2 with RENAME_NOREPLACE on Linux, renamex_np with RENAME_EXCL on
// macOS; unsupported where the host or the file system has neither.
NativeRename rename_natively(const char* from, const char* to);

// The calls that make the rename through a hard link.
struct LinkSteps {
    int (*link)(const char* from, const char* to);
    int (*unlink)(const char* path);
};
inline constexpr LinkSteps SYSTEM_LINK_STEPS{::link, ::unlink};

// Links `to` to the file at `from`, then unlinks `from`; when that fails,
// unlinks `to` again, so that the file keeps exactly one name. Interrupts
// are held back from the link to the last unlink.
RenameEnd rename_by_link(const char* from, const char* to, const LinkSteps& steps);

}  // namespace platform::posix
