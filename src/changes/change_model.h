// What changed in a well, value by value: the model shared by the image store and
// its comparison (which make it), and by the diff file, the JSON, the HTML report
// and the window's Changes page (which show it).
//
// A well's exported data is kept as "images": per well and per section of the
// well data file, the section's latest exported lines. A section is one keyword's
// lines (WELLNAME, CASING, ...); for formation tops, zone items, production streams
// and logs it is one item of that keyword (the top's name, the zone and item, the
// stream, the log), so that a night that exports one top compares that top alone.
// Tonight's lines of a section are aligned with its stored image as a line diff
// aligns them, and the lines of a pair are compared field by field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace changes {

// One field of a line that differs: its name (the record field it is written
// from, "depth", "grade"; or "KEYWORD field N" where no record field names it)
// and its text before and after as the file writes it (quotes removed). Texts are
// bytes, not necessarily valid UTF-8.
struct FieldChange {
    std::string name;
    std::string before;
    std::string after;
    bool quoted = false;  // the file writes it as a quoted text (the diff shows it in quotes)
};

// One row of a section that differs.
struct RowChange {
    enum class Kind { Changed, Added, Removed };
    Kind kind = Kind::Changed;
    int beforeRow = 0;   // 1-based row in the stored image (0: an added row)
    int afterRow = 0;    // 1-based row tonight (0: a removed row)
    std::string before;  // the whole line before, without its line end (empty when added)
    std::string after;   // the whole line tonight, without its line end (empty when removed)
    std::vector<FieldChange> fields;  // Changed: the fields that differ, in line order
};

// One section of a well exported tonight, compared with its stored image.
struct SectionChange {
    enum class Kind {
        Compared,  // a stored image was compared (rows may be empty: nothing differs)
        NoImage,   // no stored image: every line tonight is in rows as added
        Emptied,   // exported with no lines: every stored row is in rows as removed
    };
    std::string keyword;  // "CASING", "FMTOP", ...
    std::string item;     // the item of tops, zone items, streams and logs; else empty
    std::string itemKey;  // that item's ids in the store ("12", "3/7"); else empty
    Kind kind = Kind::Compared;
    std::vector<RowChange> rows;
    double takenBefore = 0;  // the day the stored image was taken (scanner date value; 0: none)
};

// One well's changes of one run.
struct WellChange {
    std::int32_t wsn = 0;
    std::string wellId;  // the UWI the file writes on the well's first line
    // The well has images but is no longer in the project: reported once, with no
    // sections, and its images dropped.
    bool removed = false;
    std::vector<SectionChange> sections;  // in the order the file writes them
    // True when any section holds a row that differs (or the well was removed).
    bool AnyDifference() const;
};

// The changes of one project's last run with images on, read back from the
// project's image store (RovazAvivImages.db beside its change file), wells in
// ascending WSN order. fn returns false to stop early. False (and *error) when the
// store cannot be read; a store that does not exist holds no changes (true, no call).
bool ReadLastChanges(const std::string& imagesFile,
                     const std::function<bool(const WellChange&)>& fn, std::string* error);

// The last run's changes of one well (false and *error on a read failure; *found
// false when the last run did not change the well).
bool ReadLastWellChange(const std::string& imagesFile, std::int32_t wsn, WellChange* out,
                        bool* found, std::string* error);

// The image store's file name, beside the change file.
inline const char* const kImagesFileName = "RovazAvivImages.db";
// The diff file's name, beside the change file.
inline const char* const kDiffFileName = "RovazAvivChanges.diff.txt";

}  // namespace changes
