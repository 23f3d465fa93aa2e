// INI files with the semantics of the Windows profile functions: values are read
// and written by key, names are matched without regard to case, and writing edits
// the lines in place, keeping every other line byte for byte. The file itself is
// never rewritten in place: the new text goes to a new file that replaces it whole
// (output_file.h), keeping its permissions; a file that is a symbolic link is written
// at the link's target; a read-only file is refused.
//
// Reading:
//  - a lone CR, a lone LF, CR LF and CR CR LF each end a line;
//  - NUL bytes and Ctrl-Z characters at the end of the file are not text;
//  - a NUL inside a line ends the line's text; a write of the file writes that line
//    back up to the NUL (with its line end);
//  - a file that starts with a UTF-16 byte order mark (little-endian FF FE or
//    big-endian FE FF) is read as UTF-16 (values come back as UTF-8) and a write keeps
//    that encoding and its mark;
//  - "blank" below means blank, tab, vertical tab, form feed or Ctrl-Z;
//  - a line whose first non-blank character is ";" is a comment ("#" is not);
//  - a section header is "[" up to the first "]" (a header without "]" still counts);
//  - names, values and section names lose blanks at both ends, then a value loses one
//    matching pair of outer double or single quotes; there are no inline comments;
//  - only the first section of a name counts, and within it the first key of a name;
//  - "KEY=" reads as an empty text (present), not as absent;
//  - at most kMaxValueChars characters of a value are read; a UTF-8 byte order mark is
//    not skipped: it is text of the first line (see SectionHiddenByUtf8Mark).
// Writing:
//  - an existing key's line is replaced where it stands, keeping the file's spelling of
//    the key and the line's own line end;
//  - a missing key goes right after the last key line of its section;
//  - a missing section goes at the end of the file (a missing final line end is added
//    first), with no blank line before it;
//  - new lines end with CR LF; a written value ends at its first line break or NUL;
//    writing into a folder that does not exist fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>

namespace ini {

inline constexpr std::size_t kMaxValueChars = 2047;

// ---- on text (the whole file's bytes, in either encoding) ----

// The value of key in section, or nullopt when the section or the key is absent.
std::optional<std::string> ProfileGet(std::string_view content, std::string_view section,
                                      std::string_view key);
// The text with key in section set to value (see the writing rules above).
std::string ProfileSet(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view value);

// When the text starts with the UTF-8 byte order mark and its first line, after the
// mark, is a section header: that section's name. The profile rules read the mark as
// text of that line, so the line is no header and the keys under it belong to no
// section. nullopt otherwise.
std::optional<std::string> SectionHiddenByUtf8Mark(std::string_view content);

// An integer as the profile readers take it: optional sign, decimal, or hexadecimal
// after "0x" (or "$"); the whole text must be the number and fit 32 bits.
std::optional<std::int32_t> ParseProfileInt(std::string_view text);

// ---- on files ----

// A file read once for many lookups. A file that cannot be read reads as empty.
class ProfileReader {
  public:
    explicit ProfileReader(const std::filesystem::path& file);
    bool Exists() const { return exists_; }
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;
    // The text, or fallback when the key is absent or empty.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) const;
    // The integer, or fallback when the key is absent, empty or not an integer.
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // SectionHiddenByUtf8Mark of the file's text.
    std::optional<std::string> SectionHiddenByUtf8Mark() const;

  private:
    std::string content_;
    bool exists_ = false;
};

// Reads one value from a file; nullopt when the file, the section or the key is absent.
std::optional<std::string> ReadProfileString(const std::filesystem::path& file,
                                             std::string_view section, std::string_view key);
// Writes one value into a file, creating the file when it does not exist. False when
// the file cannot be read or written (the file is then unchanged).
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);
// Writes several values of one section with a single replacement of the file: either
// all of them are written or the file is unchanged.
bool WriteProfileStrings(const std::filesystem::path& file, std::string_view section,
                         std::span<const std::pair<std::string_view, std::string_view>> values);

}  // namespace ini
