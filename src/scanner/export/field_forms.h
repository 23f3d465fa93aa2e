// Field forms of the KOVRA ASCII well data file: how one value becomes the text of
// one field of a data line. Every number form works on the exact decimal value of
// the 64-bit float and always writes "." as the decimal separator, whatever the
// locale (a decimal comma would corrupt the comma-separated lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kovradb_types.h"

namespace scan::wdf {

// The value with which the database library marks an absent number.
inline constexpr double NullValue = kovra::NullValue;
// Monthly production marks an absent month with the negative value.
inline constexpr double NegNullValue = -kovra::NullValue;

// Room that any one number text needs (sign, 18 integer digits, ".", decimals).
inline constexpr std::size_t kMaxNumberText = 64;
// Decimals a fixed number may have.
inline constexpr int kMaxDecimals = 20;

// ---- fixed number, n decimals ----
// The value is first taken to 18 significant digits (nearest on the exact binary
// value, an exact tie going away from zero), then cut to n decimals with the last
// kept digit going up when the first dropped digit is 5 or more (so halves go away
// from zero). A result of zero has no sign. A magnitude of 10^18 or more (NullValue
// among them) is written in exponent form: at most 17 significant digits, trailing
// zeros dropped, "E", a "-" for a negative exponent and the exponent's digits padded
// with zeros to n digits when n is 4 or less (1E30 for 2 decimals, 1E030 for 3,
// 1E0030 for 4). Infinities and NaN are written INF, -INF and NAN.
// Writes at most kMaxNumberText bytes at out and returns the end; decimals is
// clamped to 0..kMaxDecimals.
char* FormatFixed(char* out, double value, int decimals);
void AppendFixed(std::string& out, double value, int decimals);
std::string FixedNumber(double value, int decimals);

// ---- general number ----
// Empty for NullValue; otherwise at most 15 significant digits without trailing
// zeros, plain for a decimal exponent e (value = 0.ddd x 10^e) of -3..15, else
// d.dddE[-]xxx with at least three exponent digits. Zero is "0".
char* FormatGeneral(char* out, double value);
void AppendGeneral(std::string& out, double value);
std::string GeneralNumber(double value);

// ---- integer ----
char* FormatInteger(char* out, std::int32_t value);
void AppendInteger(std::string& out, std::int32_t value);

// ---- texts ----
// Record text: the bytes of a record field from its start up to the first NUL, at
// most width bytes.
inline std::string_view RecordText(const void* rec, int offset, int width) {
    const char* p = static_cast<const char*>(rec) + offset;
    return std::string_view(p, ::strnlen(p, static_cast<std::size_t>(width)));
}
// A one-byte character field of a record, as a text: the byte itself, or an empty
// text when the byte is NUL (a NUL byte never goes into the file).
inline std::string_view RecordChar(const void* rec, int offset) {
    return RecordText(rec, offset, 1);
}
// Quoted text: a double quote, the text byte for byte (nothing escaped or doubled)
// except that each CR and each LF is written as a blank, so that every line of the
// file stays one record, and a double quote. Encoded texts hold no line end, so
// they pass unchanged.
void AppendQuoted(std::string& out, std::string_view text);

// Encoded text: the text (up to its NUL) copied into buffer, its line breaks
// encoded in place by CSTRCRLFENCODE, cut to 4096 characters when the result is
// longer than 4097. buffer holds kovra::EncodeBufferSize (5001) bytes; the result
// views it.
std::string_view EncodeText(std::string_view text, char* buffer);
std::string EncodeText(std::string_view text);

// The first letter when flag is 0, the second otherwise ("E"/"W", "N"/"S").
inline char HemisphereLetter(std::int32_t flag, char first, char second) {
    return flag == 0 ? first : second;
}

// Date text: empty for NullValue (PutDateField is then not called); otherwise the
// text PutDateField writes into buffer (kovra::DateTextSize = 2501 bytes), read up
// to its NUL. The result views buffer.
std::string_view DateText(double date, char* buffer);

}  // namespace scan::wdf
