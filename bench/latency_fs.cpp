// A passthrough FUSE file system that mirrors a backing directory and waits
// a fixed time at the start of every operation, so that a local folder
// behaves like one on a network share as far as round trips go: each
// request the kernel sends is one trip.
//
// Usage: latency_fs [--delay-us=N] [--cache-seconds=N] BACKING MOUNTPOINT [FUSE options]
//   --delay-us       the wait before each operation, in microseconds (default 1000)
//   --cache-seconds  how long the kernel keeps names, attributes and names
//                    found missing (default 1, as an SMB client keeps them;
//                    0 makes every lookup a trip)
//   -f               stay in the foreground; without it the file system
//                    detaches once the mount is in place
//
// The loop is multi-threaded, up to REQUEST_THREADS requests at once, each
// waiting on its own thread: an SMB server answers several requests at once,
// and the kernel sends several when several threads of a program ask at
// once, so parallel readers overlap their trips here as they would there.
// File contents are read through the mount on every open (the kernel drops
// what it cached of a file when it is opened again), as on a share that
// grants no caching lease.
#include <fuse.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Requests handled at once; more than the renamer's workers and its main
// thread together, so that the share, not this loop, bounds their overlap.
// The threads are kept once started (as many idle ones as there may be
// threads), so that no request waits for one to start.
constexpr const char* REQUEST_THREADS_OPTION = "-omax_threads=64";
constexpr const char* IDLE_THREADS_OPTION = "-omax_idle_threads=64";
// Reads ahead and releases travel as background requests, of which the
// kernel keeps 12 in flight unless told otherwise; an SMB client keeps many
// more requests outstanding.
constexpr unsigned BACKGROUND_REQUESTS = 64;
constexpr unsigned BACKGROUND_CONGESTION = 48;

// What the command line chose; read by every request, changed by none once
// the loop runs.
struct Settings {
    unsigned delay_us = 1000;
    unsigned cache_seconds = 1;
    const char* backing_path = nullptr;
    int backing = -1;  // the backing directory, opened once
};

Settings settings;

void wait_trip() {
    if (settings.delay_us > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(settings.delay_us));
    }
}

// A path of the mount, relative to the backing directory.
const char* relative(const char* path) { return path[1] == '\0' ? "." : path + 1; }

// The answer FUSE expects from a call that sets errno: 0 or -errno.
int answer(int rc) { return rc == 0 ? 0 : -errno; }

int fd_of(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

DIR* dir_of(const fuse_file_info* fi) { return reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh)); }

void* fs_init(fuse_conn_info* conn, fuse_config* config) {
    const auto timeout = static_cast<double>(settings.cache_seconds);
    config->entry_timeout = timeout;
    config->attr_timeout = timeout;
    config->negative_timeout = timeout;
    config->use_ino = 1;  // the backing files' own numbers, as a server gives them
    // A name unlinked or renamed over goes at once, as on a server, rather
    // than becoming a hidden file while it is open.
    config->hard_remove = 1;
    conn->max_background = BACKGROUND_REQUESTS;
    conn->congestion_threshold = BACKGROUND_CONGESTION;
    return nullptr;
}

int fs_getattr(const char* path, struct stat* info, fuse_file_info* fi) {
    wait_trip();
    if (fi != nullptr) {
        return answer(fstat(fd_of(fi), info));
    }
    return answer(fstatat(settings.backing, relative(path), info, AT_SYMLINK_NOFOLLOW));
}

int fs_opendir(const char* path, fuse_file_info* fi) {
    wait_trip();
    int fd = openat(settings.backing, relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        int error = errno;
        close(fd);
        return -error;
    }
    fi->fh = reinterpret_cast<std::uintptr_t>(dir);
    return 0;
}

// Hands the kernel the entries from `offset` on, as many as its request
// holds; each entry carries the position after it, so the next request
// starts where this one stopped. With FUSE_READDIR_PLUS each entry also
// carries its attributes, as an SMB directory listing does.
int fs_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
               fuse_readdir_flags flags) {
    wait_trip();
    DIR* dir = dir_of(fi);
    seekdir(dir, offset);
    const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
    while (true) {
        long before = telldir(dir);
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            return -errno;
        }
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        auto fill_flags = static_cast<fuse_fill_dir_flags>(0);
        if (plus && fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            fill_flags = FUSE_FILL_DIR_PLUS;
        }
        if (fill(buffer, entry->d_name, &info, telldir(dir), fill_flags) != 0) {
            seekdir(dir, before);  // the request is full: this entry opens the next one
            return 0;
        }
    }
}

int fs_releasedir(const char*, fuse_file_info* fi) {
    wait_trip();
    closedir(dir_of(fi));
    return 0;
}

int fs_open(const char* path, fuse_file_info* fi) {
    wait_trip();
    int fd = openat(settings.backing, relative(path), fi->flags | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    wait_trip();
    int fd = openat(settings.backing, relative(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) {
        return -errno;
    }
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    wait_trip();
    ssize_t got = pread(fd_of(fi), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int fs_write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    wait_trip();
    ssize_t put = pwrite(fd_of(fi), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int fs_release(const char*, fuse_file_info* fi) {
    wait_trip();
    close(fd_of(fi));
    return 0;
}

// RENAME_NOREPLACE and RENAME_EXCHANGE go to the backing directory's own
// renameat2, which answers EEXIST when a no-replace target exists.
int fs_rename(const char* from, const char* to, unsigned int flags) {
    wait_trip();
    return answer(renameat2(settings.backing, relative(from), settings.backing, relative(to), flags));
}

int fs_link(const char* from, const char* to) {
    wait_trip();
    return answer(linkat(settings.backing, relative(from), settings.backing, relative(to), 0));
}

int fs_unlink(const char* path) {
    wait_trip();
    return answer(unlinkat(settings.backing, relative(path), 0));
}

int fs_mkdir(const char* path, mode_t mode) {
    wait_trip();
    return answer(mkdirat(settings.backing, relative(path), mode));
}

int fs_rmdir(const char* path) {
    wait_trip();
    return answer(unlinkat(settings.backing, relative(path), AT_REMOVEDIR));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    wait_trip();
    if (fi != nullptr) {
        return answer(fchmod(fd_of(fi), mode));
    }
    return answer(fchmodat(settings.backing, relative(path), mode, 0));
}

int fs_chown(const char* path, uid_t owner, gid_t group, fuse_file_info* fi) {
    wait_trip();
    if (fi != nullptr) {
        return answer(fchown(fd_of(fi), owner, group));
    }
    return answer(fchownat(settings.backing, relative(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
    wait_trip();
    if (fi != nullptr) {
        return answer(ftruncate(fd_of(fi), size));
    }
    int fd = openat(settings.backing, relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    int result = answer(ftruncate(fd, size));
    close(fd);
    return result;
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info* fi) {
    wait_trip();
    if (fi != nullptr) {
        return answer(futimens(fd_of(fi), times));
    }
    return answer(utimensat(settings.backing, relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int fs_statfs(const char*, struct statvfs* info) {
    wait_trip();
    return answer(fstatvfs(settings.backing, info));
}

fuse_operations latency_operations() {
    fuse_operations ops{};
    ops.init = fs_init;
    ops.getattr = fs_getattr;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.open = fs_open;
    ops.create = fs_create;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.release = fs_release;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.unlink = fs_unlink;
    ops.mkdir = fs_mkdir;
    ops.rmdir = fs_rmdir;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.utimens = fs_utimens;
    ops.statfs = fs_statfs;
    return ops;
}

const fuse_opt LATENCY_OPTIONS[] = {
    {"--delay-us=%u", offsetof(Settings, delay_us), 0},
    {"--cache-seconds=%u", offsetof(Settings, cache_seconds), 0},
    FUSE_OPT_END,
};

// Takes the first argument that is no option as the backing directory and
// leaves the others (the mount point) to FUSE.
int take_backing(void* data, const char* argument, int key, fuse_args*) {
    auto* chosen = static_cast<Settings*>(data);
    if (key == FUSE_OPT_KEY_NONOPT && chosen->backing_path == nullptr) {
        chosen->backing_path = argument;
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &settings, LATENCY_OPTIONS, take_backing) != 0 || settings.backing_path == nullptr) {
        std::fprintf(stderr, "usage: latency_fs [--delay-us=N] [--cache-seconds=N] BACKING MOUNTPOINT [-f]\n");
        return 2;
    }
    settings.backing = open(settings.backing_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (settings.backing < 0) {
        std::fprintf(stderr, "latency_fs: %s: %s\n", settings.backing_path, std::strerror(errno));
        return 1;
    }
    // A sleep ends within the kernel's timer slack of its time, 50 us by
    // default, which would add a quarter to a 200 us trip. Threads started
    // later, the loop's among them, take this thread's slack.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    fuse_opt_add_arg(&args, REQUEST_THREADS_OPTION);
    fuse_opt_add_arg(&args, IDLE_THREADS_OPTION);
    const fuse_operations ops = latency_operations();
    int rc = fuse_main(args.argc, args.argv, &ops, nullptr);
    fuse_opt_free_args(&args);
    close(settings.backing);
    return rc;
}
