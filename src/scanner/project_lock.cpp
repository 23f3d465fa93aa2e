// One run at a time per project: flock(2) on a file in the data folder.
#include "project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

namespace scan {

namespace {

int OpenLockFile(const std::string& dataDir) {
    const std::string path = (std::filesystem::path(dataDir) / kProjectLockFileName).string();
    // never through a link planted under the name; not inherited by child programs
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    // a lock file made by another user may be read-only for us: flock needs no write access
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    return fd;
}

bool TryLock(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

ProjectLock::~ProjectLock() {
    Release();
}

ProjectLock::Outcome ProjectLock::Acquire(const std::string& dataDir, std::int32_t waitMsec,
                                          const std::function<bool()>& giveUp) {
    Release();
    const int fd = OpenLockFile(dataDir);
    if (fd < 0) return Outcome::NoLockFile;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMsec);
    std::chrono::milliseconds pause(10);
    for (;;) {
        if (TryLock(fd)) {
            fd_ = fd;
            return Outcome::Locked;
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
