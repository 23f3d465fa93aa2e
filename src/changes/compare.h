// The comparison of a section's lines tonight with its stored image: the lines are
// aligned as a line diff aligns them (the shortest edit script), runs of removed
// and added lines between equal lines are paired up as changed rows, and each pair
// is compared field by field, each field named by the record field it is written
// from (field_names.cpp). Pure functions: no file, no database.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "change_model.h"

namespace changes {

// One field of a data line as the file writes it.
struct LineField {
    std::string_view text;  // without its quotes
    bool quoted = false;    // written as a quoted text
};

// The keyword of a data line: its text up to the first comma (the whole line when
// it has none).
std::string_view LineKeyword(std::string_view line);

// The fields after the keyword. A field that starts with a double quote runs to the
// next double quote followed by a comma or the end of the line (texts are written
// with their inner quotes as they are); any other field runs to the next comma.
std::vector<LineField> SplitFields(std::string_view line);

// The name of field `position` (1-based, after the keyword) of keyword's lines: the
// record field it is written from, or "KEYWORD field N" when no record field is.
std::string FieldName(std::string_view keyword, int position);

// True when every record field the naming table refers to is found in the library's
// record layouts (a layout that moved a field would otherwise silently fall back to
// "KEYWORD field N"); *missing gets the first one not found.
bool FieldNamesResolve(std::string* missing);

// The pairs of line indexes (before, after) that the alignment keeps equal, in
// order; the lines between them are removed (before) or added (after). Common
// leading and trailing lines are matched first; the middle is aligned by the
// shortest edit script. A middle whose script would be longer than maxEdits lines
// is not searched further: its lines are then paired by position.
struct Match {
    int before;
    int after;
};
std::vector<Match> AlignLines(const std::vector<std::string>& before,
                              const std::vector<std::string>& after, int maxEdits = 4000);

// The rows of before and after that differ: aligned, then removed and added lines
// between two matches paired in order as changed rows (fields compared), the rest
// rows removed or added in full.
std::vector<RowChange> CompareLines(const std::vector<std::string>& before,
                                    const std::vector<std::string>& after);

// The fields of a changed pair that differ, named; fields only one line has are
// compared with an empty text.
std::vector<FieldChange> CompareFields(std::string_view before, std::string_view after);

// A section exported tonight with its stored image (null when there is none).
// Tonight's lines empty and a stored image: Emptied, every stored row removed.
// No image: NoImage, every line added. Otherwise Compared.
SectionChange CompareSection(std::string keyword, std::string item,
                             const std::vector<std::string>* stored, double takenBefore,
                             const std::vector<std::string>& tonight);

// ---- text ----

// The text of one section's change, one line per row, each line ending in "\n":
// "CASING row 2: depth 1500 -> 1520, grade "J-55" -> "N-80"", rows added and
// removed in full, "no stored image" said. Nothing when the section holds no row.
std::string RenderSection(const SectionChange& section);

// A well's block of the diff file: a heading line naming the well, its sections'
// lines indented by two blanks; "no value differs" when nothing does; "well
// removed from the project" for a removed well.
std::string RenderWell(const WellChange& well);

}  // namespace changes
