// One run at a time per project: a run holds an exclusive lock on a file in the
// project's data folder from just before the project database opens until it
// closes, so two runs never write the change file or the well data file of one
// project at the same time. The lock is a flock(2) lock: the system drops it when
// the process ends in any way (killed ones included), so no stale lock survives.
// A lock file that cannot be opened or locked for any other reason than another
// run holding it is a failure of its own: the lock is never off without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace scan {

// The lock file in the data folder. It stays there: removing it while another run
// waits on it would let a third run lock a new file of the same name.
inline const char* const kProjectLockFileName = "RovazAviv.lock";

class ProjectLock {
  public:
    enum class Outcome {
        Locked,    // this object holds the lock
        Busy,      // another holder kept it for the whole wait (or giveUp said stop)
        Failed     // the lock file cannot be opened or locked (a folder or a symbolic
                   // link under its name, a read-only folder): see FailureReason
    };

    ProjectLock() = default;
    ~ProjectLock();
    ProjectLock(const ProjectLock&) = delete;
    ProjectLock& operator=(const ProjectLock&) = delete;

    // Locks dataDir's lock file, trying again for up to waitMsec milliseconds.
    // giveUp, when set, is asked between tries and ends the wait when it returns true.
    Outcome Acquire(const std::string& dataDir, std::int32_t waitMsec,
                    const std::function<bool()>& giveUp = {});
    void Release();
    bool Held() const { return fd_ >= 0; }
    // Why the last Acquire failed, in words ("Is a directory"); empty after a success.
    const std::string& FailureReason() const { return reason_; }

  private:
    int fd_ = -1;
    std::string reason_;
};

}  // namespace scan
