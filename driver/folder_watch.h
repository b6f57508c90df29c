// The watch on a directory run's folder, kept on the folder that the
// argument names. Where the watch is lost (the folder removed, moved away or
// unmounted) or the folder that the name now gives is another one (moved
// away and another put in its place, a file system mounted over it), a new
// watch is started on the folder that the name gives, and what happened is
// said to be incomplete, since anything may have changed unseen meanwhile.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

namespace mgx {

class FolderWatch {
public:
    // Starts a watch on the directory of `prefix` (as a source path begins
    // with it) through `host`; none where the host gives none.
    FolderWatch(std::string prefix, const platform::Operations& host);

    // What happened in the folder since the last call. Without a watch from
    // the start: nothing, complete. Once a watch was had and none can be had
    // again: incomplete, every time.
    platform::DirectoryChanges take();

    // Ends the watch, to give its descriptor or handle back to a run short
    // of them; from then on every look is incomplete. Answers whether there
    // was a watch to end.
    bool give_up();

private:
    std::optional<platform::FileIdentity> folder_identity() const;
    void watch_again();

    std::string prefix_;
    const platform::Operations& host_;
    platform::Watch watch_;
    std::optional<platform::FileIdentity> folder_;  // of the folder watched, where the host tells
    bool blind_ = false;                            // a watch was lost and none could be had again
};

}  // namespace mgx
