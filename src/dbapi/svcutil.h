// Utility library: line-oriented text files through handles, bit tests, azimuth
// text, line-break encoding and swapping two integers.
//
// Text files:
// - Handles come from a table: 0 is never a handle, and a handle is not handed out
//   again while it is open (an increasing counter).
// - A file opened for writing is never rewritten in place: the lines go to a new
//   file beside it (output_file.h), which CCLOSEASCIIFILE renames over the old one
//   when every write succeeded; otherwise the new file is deleted and the old one
//   stays. A symbolic link at the name is replaced, never followed.
// - Lines are written with CR LF line ends through a buffer. A write failure (disk
//   full, I/O error) is remembered by the handle: that and every later
//   CWRITEASCIIFILE on it returns -1, and CCLOSEASCIIFILE returns -1. A failed
//   open, write or close leaves the cause in errno.
// - Reading accepts CR LF and LF line ends and a last line without line end (a
//   lone CR at the very end of the file counts as a line end too). A line reads as
//   1 + its length, so an empty line reads as 1; the end of the file reads as 0 and
//   a bad handle (unknown, or opened for writing) or a read error as -1. A line
//   longer than maxChars characters reads as its first maxChars characters and the
//   rest of that line is skipped.
//
// Azimuth text (CNUMTOAZM): a quadrant bearing with two decimals, "N45.50E".
// The azimuth in degrees is brought into 0 <= a < 360 (negative values and values
// of 360 or more wrap round), rounded to hundredths of a degree, and written as
//   0 <= a <= 90     "N" a "E"          ("N0.00E", "N90.00E")
//   90 < a < 180     "S" (180 - a) "E"  (135 -> "S45.00E")
//   180 <= a < 270   "S" (a - 180) "W"  (180 -> "S0.00W")
//   270 <= a < 360   "N" (360 - a) "W"  (270 -> "N90.00W", 359.99 -> "N0.01W")
// with "." as the decimal separator whatever the locale. Each text stands for one
// hundredth of a degree, so text -> CAZMTONUM -> CNUMTOAZM gives the same text.
// An absent value (NullValue 1e30, any magnitude of 1e29 or more, NaN, infinity)
// gives an empty text.
//
// Line-break encoding (CSTRCRLFENCODE), with "\" as the escape character:
//   CR LF      -> "\n"
//   lone LF    -> "\l"
//   lone CR    -> "\r"
//   "\"        -> "\\"
// Every other character stays as it is. The result holds no CR and no LF, and
// CSTRCRLFDECODE restores the original exactly. The encoded text never exceeds
// 5000 characters plus its NUL: when it would, it is cut before the first escape
// (or character) that does not fit, so it always decodes to a prefix of the input.
#pragma once

#include <cstdint>

namespace svc {

// The buffer size CSTRCRLFENCODE works in, its NUL included.
inline constexpr int EncodeBufferSize = 5001;
// The buffer size CNUMTOAZM may fill.
inline constexpr int AzimuthTextSize = 2501;

// mode 0: open an existing file for reading; 1: create for writing, replacing any file
// when it is closed.
// Returns a handle, 0 when the file cannot be opened.
std::int32_t COPENASCIIFILE(const char* path, std::int32_t mode);
// Reads the next line (without its line end, at most maxChars characters) into
// buffer (maxChars + 1 bytes). Above 0: a line was read; 0 or below: end of file.
std::int32_t CREADASCIIFILE(std::int32_t handle, std::int32_t maxChars, char* buffer);
// Writes text as one line followed by CR LF. Returns 0 on success, -1 on failure.
// A CR or LF inside text is written as a blank, so the line reads back as one line.
std::int32_t CWRITEASCIIFILE(std::int32_t handle, const char* text);
// Closes the file (for writing: publishes it). Returns 0 on success, -1 when a write,
// the flush or the rename failed (the old file then stays as it was).
std::int32_t CCLOSEASCIIFILE(std::int32_t handle);
// A file opened for writing, held back from publishing: CSYNCASCIIFILE writes out
// every line so far to the new file and puts that file's name (NUL-terminated, at
// most size bytes with the NUL) into tempPath, where it can be read; the handle
// stays open and unpublished until CCLOSEASCIIFILE publishes it or CDISCARDASCIIFILE
// deletes it (the old file then stays as it was). Both return 0 on success, -1 on
// failure (a failed sync discards the new file; CCLOSEASCIIFILE then returns -1).
std::int32_t CSYNCASCIIFILE(std::int32_t handle, char* tempPath, std::int32_t size);
std::int32_t CDISCARDASCIIFILE(std::int32_t handle);
// 1 when bit number bit (1 = least significant) of value is set, else 0.
// A bit number outside 1..32 gives 0.
std::int32_t CTESTBIT(std::int32_t value, std::int32_t bit);
// Writes the azimuth text of azimuth into text (2501 bytes). Returns its length.
std::int32_t CNUMTOAZM(double azimuth, char* text);
// Encodes the line breaks of the NUL-terminated text in buffer (5001 bytes) in place.
// Returns the length of the encoded text, -1 for a null buffer.
std::int32_t CSTRCRLFENCODE(char* buffer);
void CISWAP(std::int32_t* a, std::int32_t* b);

// ---- inverses, for readers of the texts above ----
// Decodes a text made by CSTRCRLFENCODE in place (the text never grows). An escape
// the encoder does not make is left as it stands. Returns the decoded length, -1 for
// a null buffer.
std::int32_t CSTRCRLFDECODE(char* buffer);
// Reads an azimuth text made by CNUMTOAZM into degrees 0 <= a < 360. Returns 1 when
// the text is a quadrant bearing, 0 when not (an empty text, junk, a bearing above 90).
std::int32_t CAZMTONUM(const char* text, double* azimuth);

}  // namespace svc
