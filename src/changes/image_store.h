// The image store: one SQLite file per project beside its change file
// (RovazAvivImages.db) keeping, per well, the latest exported lines of each section
// of the well data file and the day they were taken, and the changes of the last
// run with images on. A well's sections are kept together: a small header (the
// sections' keys, days and digests) and their lines packed column by column and
// compressed (zlib with a dictionary of the file's keywords), so that the store
// stays small beside the text it holds; its size follows the wells ever exported,
// not the nights. The header is kept apart from the lines, so that a night whose
// sections are as stored reads no lines. All writes of a run go in one transaction, committed only once the well
// data file is published; the file is never opened through a symbolic link.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "change_model.h"

namespace changes {

// A section's identity as numbers: its keyword's number in the store's list of
// keywords (0: a keyword not in it, then its text tells) and its item's ids (kind 0
// none, 1 one id, 2 two ids, 3 an item key that is not ids, then its text tells).
struct SectionKey {
    std::uint32_t keyword = 0;
    std::uint32_t idKind = 0;
    std::uint32_t a = 0, b = 0;
    bool operator==(const SectionKey& o) const {
        return keyword == o.keyword && idKind == o.idKind && a == o.a && b == o.b;
    }
    // Whether the numbers alone tell the section (else its texts must be compared too).
    bool Numeric() const { return keyword != 0 && idKind != 3; }
};
// The key of a keyword and item key ("12", "3/7", or empty).
SectionKey KeyOf(std::string_view keyword, std::string_view itemKey);
// The number of a keyword in the store's list (0 when not in it).
std::uint32_t KeywordNumber(std::string_view keyword);

// One section's latest exported lines.
struct SectionImage {
    std::string keyword;
    std::string itemKey;  // the ids of a top, zone item, stream or log ("60:12"); else empty
    std::string item;     // its name as shown tonight (not stored: the item's lines name it)
    double taken = 0;     // the day the lines were exported (scanner date value)
    // What the lines hold, kept beside them: their count, bytes and hash
    // (SectionDigest), so that a section exported as it is stored is known without
    // reading its lines.
    std::uint64_t lineCount = 0, bytes = 0, hash = 0;
    std::vector<std::string> lines;  // empty until the lines are read (WellImage::linesRead)
    SectionKey key;  // set when read from the store (KeyOf otherwise)
};

struct WellImage {
    std::string wellId;
    std::vector<SectionImage> sections;
    bool linesRead = true;
    std::string body;  // the stored value, until the lines are read
    std::size_t bodyOffset = 0;  // where its compressed lines start
    // The store keeps the header apart from the lines and only the header was read
    // (ImageStore::ReadLines reads the rest).
    bool bodyPending = false;
};

// The count, bytes and hash of a section's lines.
struct SectionDigest {
    std::uint64_t lineCount = 0, bytes = 0, hash = 0;
    bool operator==(const SectionDigest& o) const {
        return lineCount == o.lineCount && bytes == o.bytes && hash == o.hash;
    }
};
SectionDigest DigestLines(const std::vector<std::string>& lines);
// Adds one more line to a digest (DigestLines adds each line in turn). Inline: the
// export's tap adds every line it is told.
inline void DigestAdd(SectionDigest* d, std::string_view line) {
    // each line's length, then its bytes eight at a time, mixed into the hash
    auto mix = [](std::uint64_t h, std::uint64_t v) {
        h ^= v;
        h *= 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    };
    std::uint64_t h = mix(d->hash, line.size() + 0x51ED27A3u);
    std::size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        h = mix(h, w);
    }
    if (i < line.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, line.data() + i, line.size() - i);
        h = mix(h, w);
    }
    d->hash = h;
    d->bytes += line.size();
    ++d->lineCount;
}

// Encodings of the stored values (exposed for tests): the sections' names, days and
// digests, then their lines packed column by column and compressed together (values
// of the older field-by-field form are read too). DecodeWellImage reads
// the lines too unless withLines is false (ReadWellLines reads them later).
std::string EncodeWellImage(const WellImage& image);
bool DecodeWellImage(std::string data, WellImage* image, bool withLines = true);
bool ReadWellLines(WellImage* image);
// withNewRows false: the rows of sections with no stored image are left out.
std::string EncodeWellChange(const WellChange& change, bool withNewRows = true);
bool DecodeWellChange(const std::string& data, WellChange* change);

class ImageStore {
  public:
    ImageStore() = default;
    ~ImageStore();
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Opens the store at path, creating it when missing. A symbolic link at path (or
    // at its journal's name) is removed, never followed, and a new store made in its
    // place. A store made here gets the permission bits of modeFrom when that file
    // exists (the change file), else those a new output file gets.
    bool Open(const std::string& path, const std::string& modeFrom, std::string* error);
    // Opens an existing store for reading only; *exists false (and true returned)
    // when there is none.
    bool OpenRead(const std::string& path, bool* exists, std::string* error);
    void Close();

    // Starts the run's one write transaction and empties the last run's changes.
    bool BeginRun(double runTime, std::string* error);
    bool CommitRun(std::string* error);
    void RollbackRun();
    // With keepUndo (set before BeginRun), the run also keeps the images it replaces
    // or removes, so that UndoLastRun can put them back after the run has been
    // committed (a run whose marks did not move must not move the images either).
    // The kept images are dropped when the next run begins.
    void SetKeepUndo(bool on) { keepUndo_ = on; }
    // Puts back the images the last committed run replaced or removed (and drops the
    // images of wells it added), and keeps no changes as the last run's, in one
    // transaction. A run kept without keepUndo has nothing to put back.
    bool UndoLastRun(std::string* error);

    // The stored image of a well; *found false when it has none. Without withLines
    // the sections' lines are left unread (ReadWellLines).
    bool Load(std::int32_t wsn, WellImage* image, bool* found, std::string* error,
              bool withLines = true);
    // Reads the lines of an image loaded without them.
    bool ReadLines(std::int32_t wsn, WellImage* image, std::string* error);
    // Replaces the well's image (an image of no section removes it).
    bool Save(std::int32_t wsn, const WellImage& image, std::string* error);
    bool Remove(std::int32_t wsn, std::string* error);
    // Keeps a well's change as one of the last run's changes.
    bool SaveChange(const WellChange& change, std::string* error);
    // Every WSN holding an image, ascending.
    bool ForEachWsn(const std::function<void(std::int32_t)>& fn, std::string* error);
    // The last run's changes, ascending WSN (fn false stops).
    bool ForEachChange(const std::function<bool(const WellChange&)>& fn, std::string* error);
    bool FindChange(std::int32_t wsn, WellChange* out, bool* found, std::string* error);

  private:
    // Sections kept as new (their rows are their image's lines) get those rows.
    bool FillNewSections(WellChange* change, std::string* error);
    bool Exec(const char* sql, std::string* error);
    bool Fail(std::string* error, const char* what);
    sqlite3_stmt* Prepare(int slot, const char* sql, std::string* error);

    // Keeps the well's image as it was before this run (once per run).
    bool KeepForUndo(std::int32_t wsn, std::string* error);
    // Reads the store's version (user_version) into version_.
    bool ReadVersion();

    sqlite3* db_ = nullptr;
    bool inRun_ = false;
    bool keepUndo_ = false;
    // 1: a well's value whole in images.data; 2: its header in images.head and its
    // compressed lines in images.data, so that a header is read without the lines.
    int version_ = 0;
    sqlite3_stmt* stmts_[13] = {};
};

}  // namespace changes
