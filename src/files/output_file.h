// The one way the program writes an output file. Nothing is ever rewritten in place:
//  - the bytes go to a new temporary file in the target's folder, created exclusively
//    (O_CREAT|O_EXCL|O_NOFOLLOW), so a link planted under any name is never followed;
//  - they are written through a buffer, then the file is fsync'd and closed;
//  - only when every write, the fsync and the close succeeded is the file published:
//    renamed over the target (Publish::Replace; a symbolic link at the target is
//    replaced itself, its target is not touched), or moved to the first free name
//    without ever replacing a file (Publish::NewName: the target, then "-2", "-3", ...
//    before the extension);
//  - on any failure the temporary file is deleted and the target stays as it was.
// A process killed at any moment therefore leaves each target as it was or complete.
//
// Temporary names are "." + target name + "." + pid "-" sequence + ".rovaz-tmp": no
// reader of the program opens such a name. Each temporary file carries an flock while
// its writer lives; opening an output removes the leftovers of earlier writers of the
// same target (no lock held, and the writer process gone or the file a minute old).
//
// A replaced file's permission bits are kept (and its owner where the process may
// set it); a new file gets 0666 less the umask.
//
// Fault injection (tests): fault::Arm makes the N-th create, write, fsync, close or
// publish call of the process fail with a chosen errno, and fault::Trace records every
// such call with its target, so a test can fail each one in turn.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

inline constexpr std::string_view kTempMarker = ".rovaz-tmp";

enum class Publish {
    Replace,  // rename over the target
    NewName,  // never replace a file: the first free numbered name
};

struct OutputOptions {
    Publish publish = Publish::Replace;
    // Write at the target of a symbolic link found at the target's name (the link
    // stays). Otherwise such a link is replaced by the new file.
    bool followLink = false;
    std::size_t bufferSize = 64 * 1024;
};

// Decides whether a file name (no folder) counts as taken for Publish::NewName, in
// addition to names that exist.
using NameTaken = std::function<bool(const std::string& fileName)>;

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // an output never committed is discarded
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file for target. False (with the reason) when it cannot
    // be created or the target is something other than a file or a link (a folder,
    // a device).
    bool Open(const std::filesystem::path& target, const OutputOptions& options = {});
    // Buffered. False once any write has failed; the failure sticks.
    bool Write(const char* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Flushes, fsyncs, closes and publishes. For Publish::NewName, *published gets the
    // name used and taken may rule out further names. False (the temporary file
    // deleted, the target unchanged) when any step failed.
    bool Commit(std::filesystem::path* published = nullptr, const NameTaken& taken = {});
    // Writes out the buffer and fsyncs, keeping the file open, locked and unpublished
    // (readers may open TempPath() for what was written so far); Commit or Discard
    // ends it later. False (the output then failed and discarded) when a step failed.
    bool Sync();
    // Deletes the temporary file; the target stays as it was.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    bool Failed() const { return err_ != 0; }
    // The errno of the first failure, 0 when none.
    int ErrorNumber() const { return err_; }
    // The system's text for ErrorNumber(), empty when none.
    std::string ErrorText() const;
    // The file the output replaces (a link's target with followLink).
    const std::filesystem::path& Target() const { return target_; }
    const std::filesystem::path& TempPath() const { return temp_; }

  private:
    bool Fail(int err);
    bool Flush();
    bool CommitReplace();
    bool CommitNewName(std::filesystem::path* published, const NameTaken& taken);

    int fd_ = -1;
    int err_ = 0;
    bool committed_ = false;
    OutputOptions options_;
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Writes content as the whole new file at target. *reason gets the system's text of
// the failure.
bool WriteWholeFile(const std::filesystem::path& target, std::string_view content,
                    const OutputOptions& options = {}, std::string* reason = nullptr);

// Removes the temporary files that earlier writers of target left behind (a killed
// run): those no live writer holds and the user running this owns.
void RemoveLeftovers(const std::filesystem::path& target);

// True when fileName (no folder) has the form of a temporary output file.
bool IsTempName(std::string_view fileName);

namespace fault {

enum class Op { Create, Write, Fsync, Close, Publish };

struct Step {
    Op op;
    std::string target;  // the output's target path
};

// From now on the n-th call (from 1) of op fails with err without reaching the
// system; counting starts afresh and the trace is cleared. One plan at a time.
void Arm(Op op, long n, int err);
// No planned failure; the counts and the trace start afresh.
void Reset();
// Calls of op since the last Arm or Reset.
long Count(Op op);
// Every call since the last Arm or Reset, in order.
const std::vector<Step>& Trace();
// A name for op in messages.
const char* Name(Op op);
// Makes every output written from now on use a buffer of at most size bytes, so that
// a small file takes many write calls; 0 goes back to the outputs' own sizes.
// Neither Arm nor Reset changes it.
void SetBufferCap(std::size_t size);

}  // namespace fault

}  // namespace files
