// Output files written beside their target and published by a rename; see
// output_file.h.
#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace files {

// ---- fault injection ----

namespace fault {
namespace {

struct State {
    bool active = false;  // counting and tracing (tests only)
    bool armed = false;
    Op op = Op::Write;
    long n = 0;
    int err = 0;
    long counts[5] = {};
    std::vector<Step> trace;
    std::size_t bufferCap = 0;
};

State& Get() {
    static State state;
    return state;
}

}  // namespace

void Arm(Op op, long n, int err) {
    Reset();
    State& s = Get();
    s.armed = true;
    s.op = op;
    s.n = n;
    s.err = err;
}

void Reset() {
    State& s = Get();
    s.active = true;
    s.armed = false;
    for (long& c : s.counts)
        c = 0;
    s.trace.clear();
}

long Count(Op op) {
    return Get().counts[static_cast<int>(op)];
}

const std::vector<Step>& Trace() {
    return Get().trace;
}

void SetBufferCap(std::size_t size) {
    Get().bufferCap = size;
}

const char* Name(Op op) {
    switch (op) {
        case Op::Create: return "create";
        case Op::Write: return "write";
        case Op::Fsync: return "fsync";
        case Op::Close: return "close";
        case Op::Publish: return "publish";
    }
    return "?";
}

}  // namespace fault

namespace {

bool g_injected = false;  // the last Sys call was a planned failure

// Runs one system call of kind op for target; a planned failure returns -1 with
// errno set instead of making the call.
template <typename Call>
auto Sys(fault::Op op, const std::filesystem::path& target, Call call) -> decltype(call()) {
    fault::State& s = fault::Get();
    g_injected = false;
    if (s.active) {
        const long n = ++s.counts[static_cast<int>(op)];
        s.trace.push_back({op, target.string()});
        if (s.armed && s.op == op && s.n == n) {
            errno = s.err;
            g_injected = true;
            return -1;
        }
    }
    return call();
}

std::atomic<unsigned long> g_sequence{0};

// At most NAME_MAX bytes for a temporary name: a long target name is cut.
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kTempOverhead = 1 + 1 + 10 + 1 + 20 + kTempMarker.size();

std::string TempPrefix(const std::string& targetName) {
    std::string name = targetName;
    if (name.size() + kTempOverhead > kNameMax) name.resize(kNameMax - kTempOverhead);
    return "." + name + ".";
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Follows symbolic links from path to the file they lead to (which may not exist).
bool ResolveLinks(std::filesystem::path path, std::filesystem::path* out, int* err) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = path;
            return true;
        }
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) {
            *err = errno;
            return false;
        }
        const std::filesystem::path link(std::string(buf.data(), static_cast<std::size_t>(n)));
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    *err = ELOOP;
    return false;
}

// The pid in a temporary name of prefix, or -1 when name is not one.
long TempNamePid(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() + kTempMarker.size()) return -1;
    if (name.substr(0, prefix.size()) != prefix) return -1;
    if (name.substr(name.size() - kTempMarker.size()) != kTempMarker) return -1;
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - kTempMarker.size());
    const std::size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == middle.size()) return -1;
    long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return -1;
        if (i < dash) {
            if (pid > 100000000L) return -1;
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

bool ProcessAlive(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void SyncFolder(const std::filesystem::path& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

}  // namespace

bool IsTempName(std::string_view fileName) {
    if (fileName.size() <= kTempMarker.size() || fileName[0] != '.') return false;
    const std::string_view stem = fileName.substr(0, fileName.size() - kTempMarker.size());
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return TempNamePid(fileName, fileName.substr(0, dot + 1)) >= 0;
}

void RemoveLeftovers(const std::filesystem::path& target) {
    const std::filesystem::path folder = FolderOf(target);
    const std::string prefix = TempPrefix(target.filename().string());
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dfd = ::dirfd(dir);
    const long self = static_cast<long>(::getpid());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const long pid = TempNamePid(name, prefix);
        if (pid < 0 || pid == self) continue;
        const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // A live writer holds its lock; a writer that has just created its file and
        // not yet locked it is alive and its file young.
        // Only this user's leftovers: a file of another user under the same pattern
        // (in a shared folder) is never this program's to remove.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           (!ProcessAlive(pid) || std::time(nullptr) - st.st_mtime > 60);
        if (stale) ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// ---- OutputFile ----

OutputFile::~OutputFile() {
    if (!committed_) Discard();
}

std::string OutputFile::ErrorText() const {
    return err_ == 0 ? std::string() : std::string(std::strerror(err_));
}

// Any failure ends the output: the temporary file goes at once (on a full disk it
// gives its space back) and the target stays as it was.
bool OutputFile::Fail(int err) {
    if (err_ == 0) err_ = err != 0 ? err : EIO;
    Discard();
    return false;
}

bool OutputFile::Open(const std::filesystem::path& requested, const OutputOptions& options) {
    Discard();
    err_ = 0;
    committed_ = false;
    used_ = 0;
    options_ = options;
    target_ = requested;
    if (requested.empty() || !requested.has_filename()) return Fail(EINVAL);
    if (options.followLink) {
        int err = 0;
        if (!ResolveLinks(requested, &target_, &err)) return Fail(err);
    }

    struct stat old {};
    const bool exists = ::lstat(target_.c_str(), &old) == 0;
    const bool keepMode = exists && S_ISREG(old.st_mode) && options.publish == Publish::Replace;
    if (exists && options.publish == Publish::Replace && !S_ISREG(old.st_mode) &&
        !S_ISLNK(old.st_mode))
        return Fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);

    RemoveLeftovers(target_);

    const std::string prefix = (FolderOf(target_) / TempPrefix(target_.filename().string())).string();
    const std::string pid = std::to_string(::getpid());
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = prefix + pid + "-" + std::to_string(++g_sequence) + std::string(kTempMarker);
        fd_ = Sys(fault::Op::Create, target_, [&] {
            return ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
        });
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        const int err = errno;
        temp_.clear();
        return Fail(err);
    }
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (keepMode) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd_, old.st_uid, old.st_gid);  // where allowed
        if (::fchmod(fd_, old.st_mode & 07777) != 0) {
            const int err = errno;
            Discard();
            return Fail(err);
        }
    }
    std::size_t size = options.bufferSize > 0 ? options.bufferSize : 1;
    if (const std::size_t cap = fault::Get().bufferCap; cap > 0) size = std::min(size, cap);
    buffer_.resize(size);
    return true;
}

bool OutputFile::Flush() {
    const char* data = buffer_.data();
    std::size_t size = used_;
    used_ = 0;
    while (size > 0) {
        const ssize_t n = Sys(fault::Op::Write, target_, [&] { return ::write(fd_, data, size); });
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        if (n == 0) return Fail(EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool OutputFile::Write(const char* data, std::size_t size) {
    if (fd_ < 0 || err_ != 0) return Fail(EBADF);
    while (size > 0) {
        if (used_ == buffer_.size() && !Flush()) return false;
        const std::size_t take = std::min(size, buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, data, take);
        used_ += take;
        data += take;
        size -= take;
    }
    return true;
}

void OutputFile::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
    }
    temp_.clear();
    used_ = 0;
}

bool OutputFile::Commit(std::filesystem::path* published, const NameTaken& taken) {
    if (fd_ < 0 || err_ != 0) return Fail(EBADF);
    if (!Flush()) return false;
    if (Sys(fault::Op::Fsync, target_, [&] { return ::fsync(fd_); }) != 0) return Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (Sys(fault::Op::Close, target_, [&] { return ::close(fd); }) != 0) {
        const int err = errno;
        if (g_injected) ::close(fd);  // a planned failure did not close it
        return Fail(err);
    }
    const bool ok = options_.publish == Publish::Replace ? CommitReplace()
                                                         : CommitNewName(published, taken);
    if (!ok) return false;
    temp_.clear();
    committed_ = true;
    SyncFolder(FolderOf(target_));
    return true;
}

bool OutputFile::Sync() {
    if (fd_ < 0 || err_ != 0) return Fail(EBADF);
    if (!Flush()) return false;
    if (Sys(fault::Op::Fsync, target_, [&] { return ::fsync(fd_); }) != 0) return Fail(errno);
    return true;
}

bool OutputFile::CommitReplace() {
    if (Sys(fault::Op::Publish, target_,
            [&] { return ::rename(temp_.c_str(), target_.c_str()); }) != 0)
        return Fail(errno);
    return true;
}

bool OutputFile::CommitNewName(std::filesystem::path* published, const NameTaken& taken) {
    const std::filesystem::path folder = target_.parent_path();
    const std::string stem = target_.stem().string();
    const std::string ext = target_.extension().string();
    for (int n = 1; n < 10000; ++n) {
        const std::string name =
            n == 1 ? target_.filename().string() : stem + "-" + std::to_string(n) + ext;
        if (taken && taken(name)) continue;
        const std::filesystem::path candidate = folder / name;
        int rc = Sys(fault::Op::Publish, target_, [&] {
            return ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, candidate.c_str(),
                               RENAME_NOREPLACE);
        });
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without the no-replace rename: a hard link never replaces.
            rc = Sys(fault::Op::Publish, target_,
                     [&] { return ::link(temp_.c_str(), candidate.c_str()); });
            if (rc == 0) ::unlink(temp_.c_str());
        }
        if (rc == 0) {
            if (published) *published = candidate;
            target_ = candidate;
            return true;
        }
        if (errno != EEXIST) return Fail(errno);
    }
    return Fail(EEXIST);
}

bool WriteWholeFile(const std::filesystem::path& target, std::string_view content,
                    const OutputOptions& options, std::string* reason) {
    OutputFile out;
    const bool ok = out.Open(target, options) && out.Write(content) && out.Commit();
    if (!ok && reason) *reason = out.ErrorText();
    return ok;
}

}  // namespace files
