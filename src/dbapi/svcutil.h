// Utility library: line-oriented text files through handles, bit tests, azimuth
// text, line-break encoding and swapping two integers.
#pragma once

#include <cstdint>

namespace svc {

// mode 0: open an existing file for reading; 1: create for writing, replacing any file.
// Returns a handle, 0 when the file cannot be opened.
std::int32_t COPENASCIIFILE(const char* path, std::int32_t mode);
// Reads the next line (without its line end, at most maxChars characters) into
// buffer (maxChars + 1 bytes). Above 0: a line was read; 0 or below: end of file.
std::int32_t CREADASCIIFILE(std::int32_t handle, std::int32_t maxChars, char* buffer);
// Writes text as one line followed by CR LF. Returns 0 on success, -1 on failure.
std::int32_t CWRITEASCIIFILE(std::int32_t handle, const char* text);
// Closes the file. Returns 0 on success, -1 when buffered data could not be written.
std::int32_t CCLOSEASCIIFILE(std::int32_t handle);
// 1 when bit number bit (1 = least significant) of value is set, else 0.
std::int32_t CTESTBIT(std::int32_t value, std::int32_t bit);
// Writes the azimuth text of azimuth into text (2501 bytes).
std::int32_t CNUMTOAZM(double azimuth, char* text);
// Encodes the line breaks of the NUL-terminated text in buffer (5001 bytes) in place.
std::int32_t CSTRCRLFENCODE(char* buffer);
void CISWAP(std::int32_t* a, std::int32_t* b);

}  // namespace svc
