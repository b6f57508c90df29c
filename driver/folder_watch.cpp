#include "driver/folder_watch.h"

#include <utility>

namespace mgx {

FolderWatch::FolderWatch(std::string prefix, const platform::Operations& host)
    : prefix_(std::move(prefix)), host_(host), watch_(host_.watch_directory(prefix_)) {
    if (watch_) {
        folder_ = folder_identity();
    }
}

std::optional<platform::FileIdentity> FolderWatch::folder_identity() const { return host_.directory_identity(prefix_); }

// The new watch is started before the folder's identity is taken and before
// anything is reported, so that nothing that happens after the report can
// go unseen.
void FolderWatch::watch_again() {
    watch_ = host_.watch_directory(prefix_);
    folder_ = watch_ ? folder_identity() : std::nullopt;
    blind_ = !watch_;
}

bool FolderWatch::give_up() {
    if (!watch_) {
        return false;
    }
    watch_.reset();
    blind_ = true;
    return true;
}

platform::DirectoryChanges FolderWatch::take() {
    if (!watch_) {
        platform::DirectoryChanges changes;
        changes.complete = !blind_;
        return changes;
    }
    platform::DirectoryChanges changes = host_.take_changes(*watch_);
    if (changes.lost || folder_identity() != folder_) {
        watch_again();
        changes.complete = false;
        changes.lost = false;
    }
    return changes;
}

}  // namespace mgx
