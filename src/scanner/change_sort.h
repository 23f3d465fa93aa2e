// Sorting the change file by well: loading the change records with an index sorted
// by a comb sort, writing them back in index order, and the driver's sort step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan_context.h"

namespace scan {

// One change record in memory.
struct ChangeRecord {
    // Wsn * 1000 + DataType. 64-bit, so that every 32-bit WSN sorts by WSN and then by
    // code; for WSNs within +-2147483 the order is the one a 32-bit key gives.
    std::int64_t SortKey = 0;
    std::int32_t DataType = 0;
    std::int32_t Wsn = 0;
    std::int32_t SubKey1 = 0;
    std::int32_t SubKey2 = 0;
    double ChangeDate = 0;  // midnight of the record's day
};

inline std::int64_t ChangeSortKey(std::int32_t wsn, std::int32_t dataType) {
    return static_cast<std::int64_t>(wsn) * 1000 + dataType;
}

// Reads the change file named by ctx.ChangeFileName (or, while the driver holds it
// back from publishing, ctx.ChangeFileSource) into records (file order, at most
// capacity records), sets index to 0..k-1 and sorts it; returns k. Logs "Sorting..."
// and "Sorting Complete..."; a file that cannot be opened logs "Unable To Open: "
// with the name and gives 0. Lines that are not five fields, or whose numbers or
// date do not read, are skipped. index and records hold capacity entries each.
// The lines are those the utility library's line reader gives with 1024 characters
// (svcutil.h): a longer line counts as its first 1024 characters, and a line's text
// ends at a NUL. The file is read in blocks of detail::kChangeReadBlock bytes; the
// sort takes a transient copy of the keys (see CombSortIndex).
std::int32_t LoadChangeRecords(ScanContext& ctx, std::int32_t capacity, std::int32_t* index,
                               ChangeRecord* records);

// Writes records[index[0..count-1]] as change record lines to path, replacing the
// file. Nothing is done for count < 1. The lines go to a temporary file beside path
// that replaces path only when it was written completely; on failure an error line
// is written, path keeps its old content and the result is false. Sets
// ctx.ChangeFileRewritten when path is ctx.ChangeFileName and was written.
bool WriteSortedChanges(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                        const ChangeRecord* records, const std::string& path);

// Sorts the change file (ctx.ChangeFileName's records) into path when ctx.ChangeCount
// is above 1.
void SortChangeFile(ScanContext& ctx, const std::string& path);

// "YYYYMMDD" to the date value of that day at midnight; 0 when the text is not eight
// digits naming a valid day.
double ParseChangeDate(const std::string& text);
bool TryParseChangeDate(const std::string& text, double* date);

// The comb sort of the index by the records' SortKey. Equal keys are never
// exchanged; their final order is the one this procedure leaves:
//   gap = count; swapped = true
//   while swapped or gap > 1:
//     gap = gap * 10 / 13; gap 0 becomes 1, gap 9 or 10 becomes 11
//     swapped = false
//     for i in 0 .. count-1-gap: if key(index[i]) > key(index[i+gap]):
//       exchange index[i] and index[i+gap]; swapped = true
// It works on a copy of the keys kept in index order, so that the passes read
// contiguous memory: 8 bytes per record (the key and the index entry packed together
// while the keys span less than 2^32, else the 64-bit key beside the index),
// allocated for the duration of the call.
void CombSortIndex(std::int32_t count, std::int32_t* index, const ChangeRecord* records);

// A line split as a comma-separated list: commas separate fields, so do blanks and
// control characters; a field in double quotes is taken without its quotes ("" inside
// is one quote).
std::vector<std::string> SplitCommaText(const std::string& line);

// One change record line to a record (SortKey included); false when the line is not
// five fields or a field does not read.
bool ParseChangeLine(const std::string& line, ChangeRecord* record);

namespace detail {

// The size of the blocks the change file is read in and the sorted file is written in.
inline constexpr std::size_t kChangeReadBlock = std::size_t{1} << 20;
inline constexpr std::size_t kChangeWriteBlock = std::size_t{1} << 20;
// The characters of a line the loader looks at, as the line reader's maxChars.
inline constexpr std::size_t kChangeLineMax = 1024;

// Reads a file in blocks and gives its lines as CREADASCIIFILE(handle, 1024, buffer)
// stores them: LF and CR LF end a line, a lone CR is a character of the line except
// just before the end of the file, the last line needs no line end, a line longer than
// 1024 characters gives its first 1024 and the rest of it is skipped, and a NUL is a
// character like any other. A read error ends the lines (the line it interrupts is
// dropped). Memory: one buffer of blockSize + 1025 bytes and 1025 bytes more.
class ChangeLineReader {
  public:
    explicit ChangeLineReader(std::size_t blockSize = kChangeReadBlock);
    ~ChangeLineReader();
    ChangeLineReader(const ChangeLineReader&) = delete;
    ChangeLineReader& operator=(const ChangeLineReader&) = delete;

    // Opens path for reading as COPENASCIIFILE(path, 0) does: false for an empty
    // name, a file that cannot be opened, and a folder.
    bool Open(const char* path);
    // The next line; its text stays valid until the next call. False at the end of
    // the file or after a read error.
    bool Next(std::string_view* line);
    void Close();

  private:
    bool Fill();

    int fd_ = -1;
    std::size_t block_;
    std::vector<char> buf_;  // block_ + kHead: a carried line start, then a block
    std::size_t pos_ = 0;    // unread bytes buf_[pos_, end_)
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
    // A line longer than the carry: its first kHead bytes, the rest is skipped.
    bool inLongLine_ = false;
    static constexpr std::size_t kHead = kChangeLineMax + 1;
    char head_[kHead];
};

// One line as the loader reads it: the common form "int,int,int,int,YYYYMMDD" is
// read in place, every other line by ParseChangeLine's rules; the text ends at a NUL.
bool ParseChangeLineText(std::string_view line, ChangeRecord* record);

// LoadChangeRecords with the file read in blocks of blockSize bytes.
std::int32_t LoadChangeRecordsWithBlock(ScanContext& ctx, std::int32_t capacity,
                                        std::int32_t* index, ChangeRecord* records,
                                        std::size_t blockSize);

// WriteSortedChanges with the lines gathered in blocks of about blockSize bytes.
bool WriteSortedChangesWithBlock(ScanContext& ctx, std::int32_t count, const std::int32_t* index,
                                 const ChangeRecord* records, const std::string& path,
                                 std::size_t blockSize);

}  // namespace detail

}  // namespace scan
