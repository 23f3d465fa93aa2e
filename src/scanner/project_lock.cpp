// One run at a time per project: flock(2) on a file in the data folder.
#include "project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace scan {

namespace {

// Opens the lock file, making it when it is missing: only a regular file, never
// through a symbolic link, a FIFO or a device planted under its name. -1 with the
// reason in words otherwise.
int OpenLockFile(const std::string& dataDir, std::string& reason) {
    const std::string path = (std::filesystem::path(dataDir) / kProjectLockFileName).string();
    // not inherited by child programs; O_NONBLOCK so that a FIFO does not hang the open
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    int err = errno;
    // a lock file made by another user may be read-only for us: flock needs no write access
    if (fd < 0 && err == EACCES) {
        fd = ::open(path.c_str(), O_RDONLY | flags);
        if (fd < 0 && errno != ENOENT) err = errno;
    }
    if (fd < 0) {
        struct stat st {};
        // O_NOFOLLOW refuses a link with ELOOP, whose text speaks of link loops
        reason = err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                     ? "Is a symbolic link"
                     : std::strerror(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Try { Locked, Held, Failed };

// One try: locked, held by another run, or a failure of the lock itself (a file
// system without locks) whose errno is kept.
Try TryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Try::Held;
        if (errno != EINTR) return Try::Failed;
    }
    return Try::Locked;
}

}  // namespace

ProjectLock::~ProjectLock() {
    Release();
}

ProjectLock::Outcome ProjectLock::Acquire(const std::string& dataDir, std::int32_t waitMsec,
                                          const std::function<bool()>& giveUp) {
    Release();
    reason_.clear();
    const int fd = OpenLockFile(dataDir, reason_);
    if (fd < 0) return Outcome::Failed;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMsec);
    std::chrono::milliseconds pause(10);
    for (;;) {
        const Try t = TryLock(fd);
        if (t == Try::Locked) {
            fd_ = fd;
            return Outcome::Locked;
        }
        if (t == Try::Failed) {
            reason_ = std::strerror(errno);
            ::close(fd);
            return Outcome::Failed;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline || (giveUp && giveUp())) break;
        // short pauses first (a run that is just closing), then at most a quarter second
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)));
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
    ::close(fd);
    return Outcome::Busy;
}

void ProjectLock::Release() {
    if (fd_ < 0) return;
    // closing the only descriptor of the open file releases the lock
    ::close(fd_);
    fd_ = -1;
}

}  // namespace scan
