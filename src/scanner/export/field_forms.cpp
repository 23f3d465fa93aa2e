// Field forms of the well data file.
//
// The number forms work on decimal digit strings. The exact 18-digit rounding of a
// value comes from std::to_chars with a precision (correctly rounded on the exact
// binary value), except for an exact tie, which goes away from zero (Tie18 finds
// it with integer arithmetic; to_chars would round it to even). That is slower
// than the shortest round-trip digits, so the common cases start from the shortest
// digits S and take the exact path only where S could give a different answer
// (R18 below is the 18-digit value with its ties away from zero; it is still
// within half a unit of the 18th digit of the exact value, which is all the
// arguments use):
//  - Rounding S at a digit position P, when S has more than P digits and the dropped
//    digits are not exactly "5", gives the same result as rounding the 18-digit
//    value R18 at P: a rounding boundary lying between S and R18 would be a number of
//    at most P + 1 <= 17 digits closer to the exact value than S, which the shortest
//    digits (the closest among the shortest in the round-trip interval) rule out.
//  - When S has at most P <= 15 digits, R18 lies within about one unit of the 16th
//    digit of S, less than half a unit of the P-th digit, so rounding R18 at P gives S.
//  - For 15 significant digits (general numbers) the same holds when S has at most 15.
// Every other case (a tie in S, more than 15 digits asked for, a subnormal value,
// whose shortest digits can be far coarser than 18) takes R18.
//
// Before any of that, most fixed numbers are decided by the scaled value a x 10^n
// alone (FixedByScaling), without digit strings.
#include "field_forms.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "kovradb.h"
#include "svcutil.h"

namespace scan::wdf {
namespace {

// A positive decimal value 0.d1 d2 ... dCount x 10^Exp; Count 0 is zero. Digits
// carry no trailing zeros.
struct Digits {
    char D[40];
    int Count = 0;
    int Exp = 0;
};

void StripTrailingZeros(Digits& x) {
    while (x.Count > 0 && x.D[x.Count - 1] == '0')
        --x.Count;
}

// Parses to_chars' scientific text "d[.ddd]e[+-]xx".
void ParseScientific(const char* p, const char* end, Digits& x) {
    x.Count = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') x.D[x.Count++] = *p;
        ++p;
    }
    int e = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, e);
    x.Exp = e + 1;
    StripTrailingZeros(x);
}

// The shortest digits that read back as a (finite, above zero).
void ShortestDigits(double a, Digits& x) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    ParseScientific(buf, r.ptr, x);
}

// When the exact value of a (finite, above zero) lies halfway between two numbers
// of 18 significant digits, that is, its exact decimal expansion has 19 significant
// digits and the last is 5: true, with the expansion as N x 10^scale (N of 19 digits).
//
// a = m x 2^e with m odd. For e < 0 the expansion is m x 5^-e x 10^e, whose digits
// m x 5^-e are odd and so end in no zero: a tie needs m x 5^-e to have exactly 19
// digits. For e >= 0 the value is the integer m x 2^e, a tie only when that is
// below 2^128 (it is far below: a tie needs 2^e to divide into 10^t of N x 10^t).
bool Tie18(double a, unsigned __int128* digits, int* scale) {
    using u128 = unsigned __int128;
    constexpr u128 k1e18 = 1000000000000000000ULL;
    constexpr u128 k1e19 = k1e18 * 10;
    int exp2 = 0;
    const double f = std::frexp(a, &exp2);  // a = f x 2^exp2, 0.5 <= f < 1
    auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    int e = exp2 - 53;
    while ((m & 1) == 0) {
        m >>= 1;
        ++e;
    }
    u128 n = m;
    int s = 0;
    if (e < 0) {
        for (int k = 0; k < -e; ++k) {
            n *= 5;
            if (n >= k1e19) return false;
        }
        s = e;
    } else {
        if (e > 74) return false;  // 2^e alone has more than 19 digits
        n <<= e;
        while (n % 10 == 0) {
            n /= 10;
            ++s;
        }
    }
    if (n < k1e18 || n >= k1e19 || n % 10 != 5) return false;
    *digits = n;
    *scale = s;
    return true;
}

// a (finite, above zero) rounded to 18 significant digits, exactly, halves away
// from zero like every other rounding of the number forms.
void Digits18(double a, Digits& x) {
    unsigned __int128 n = 0;
    int scale = 0;
    if (Tie18(a, &n, &scale)) {
        // the 18 leading digits, the last going up; 99...95 carries into 10^18
        const auto up = static_cast<std::uint64_t>(n / 10) + 1;
        auto r = std::to_chars(x.D, x.D + sizeof x.D, up);
        x.Count = static_cast<int>(r.ptr - x.D);
        x.Exp = x.Count + scale + 1;
        StripTrailingZeros(x);
        return;
    }
    // no tie: the correctly rounded 18 digits are the nearest, whatever the tie rule
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 17);
    ParseScientific(buf, r.ptr, x);
}

// Keeps the first keep digits, the last kept one going up by one when the first
// dropped digit is 5 or more. keep may be 0 or below.
void RoundAt(Digits& x, int keep) {
    if (keep >= x.Count) return;
    if (keep < 0) {
        x.Count = 0;
        return;
    }
    const bool up = x.D[keep] >= '5';
    x.Count = keep;
    if (up) {
        int i = keep - 1;
        while (i >= 0 && x.D[i] == '9')
            --i;
        if (i < 0) {
            x.D[0] = '1';
            x.Count = 1;
            x.Exp += 1;
        } else {
            x.D[i] = static_cast<char>(x.D[i] + 1);
            x.Count = i + 1;
        }
    }
    StripTrailingZeros(x);
}

// a (finite, 0 <= a < 10^18) rounded as the fixed number form with n decimals.
void FixedDigits(double a, int n, Digits& x) {
    if (a == 0) {
        x.Count = 0;
        x.Exp = 0;
        return;
    }
    if (a < DBL_MIN) {
        Digits18(a, x);
        RoundAt(x, x.Exp + n);
        return;
    }
    ShortestDigits(a, x);
    const int keep = x.Exp + n;
    if (x.Count > keep) {
        const bool tie = keep >= 0 && x.Count == keep + 1 && x.D[keep] == '5';
        if (!tie) {
            RoundAt(x, keep);
            return;
        }
    } else if (keep <= 15) {
        return;
    }
    Digits18(a, x);
    RoundAt(x, x.Exp + n);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The fixed form through the scaled value a x 10^n when that decides the result
// for certain: a x 10^n below 2^53 (so its whole part is exact) and its fraction
// clear of one half by more than the errors involved (the product's rounding, at
// most 2^-53 of it, and the 18-digit rounding, at most 5e-18 of it). Writes the
// digits and returns the end, or returns null when the exact path must decide.
char* FixedByScaling(char* out, bool negative, double a, int n) {
    const double scaled = a * kPow10[n];
    if (!(scaled < 9007199254740992.0)) return nullptr;
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;  // exact
    if (std::fabs(fraction - 0.5) <= scaled * 1e-15 + 1e-300) return nullptr;
    const auto units = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
    char digits[24];
    const int k =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, units).ptr - digits);
    if (negative && units != 0) *out++ = '-';
    if (k <= n) {
        *out++ = '0';
        *out++ = '.';
        for (int i = k; i < n; ++i)
            *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(k));
        return out + k;
    }
    std::memcpy(out, digits, static_cast<std::size_t>(k - n));
    out += k - n;
    if (n > 0) {
        *out++ = '.';
        std::memcpy(out, digits + (k - n), static_cast<std::size_t>(n));
        out += n;
    }
    return out;
}

char* Copy(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// INF, -INF or NAN for a value that is not finite; null when it is finite.
char* NonFinite(char* out, double value) {
    if (std::isnan(value)) return Copy(out, "NAN");
    if (std::isinf(value)) return Copy(out, value < 0 ? "-INF" : "INF");
    return nullptr;
}

// "E", "-" for a negative exponent, the exponent's digits with leading zeros up to
// minDigits.
char* PutExponent(char* out, int exponent, int minDigits) {
    *out++ = 'E';
    if (exponent < 0) {
        *out++ = '-';
        exponent = -exponent;
    }
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, exponent);
    for (int k = static_cast<int>(r.ptr - buf); k < minDigits; ++k)
        *out++ = '0';
    return Copy(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The digits as d[.ddd] followed by the exponent.
char* PutScientific(char* out, const Digits& x, int minExponentDigits) {
    *out++ = x.D[0];
    if (x.Count > 1) {
        *out++ = '.';
        out = Copy(out, std::string_view(x.D + 1, static_cast<std::size_t>(x.Count - 1)));
    }
    return PutExponent(out, x.Exp - 1, minExponentDigits);
}

}  // namespace

char* FormatFixed(char* out, double value, int decimals) {
    const int n = std::clamp(decimals, 0, kMaxDecimals);
    if (char* end = NonFinite(out, value)) return end;
    const bool negative = std::signbit(value);
    const double a = std::fabs(value);
    Digits x;
    if (a >= 1e18) {
        // Exponent form: at most 17 significant digits (18 would show 1e30 as
        // 1.00000000000000002E30), exponent digits padded to n when n <= 4.
        Digits18(a, x);
        RoundAt(x, 17);
        if (negative) *out++ = '-';
        return PutScientific(out, x, n <= 4 ? n : 0);
    }
    if (char* end = FixedByScaling(out, negative, a, n)) return end;
    FixedDigits(a, n, x);
    if (negative && x.Count > 0) *out++ = '-';
    if (x.Exp <= 0) {
        *out++ = '0';
    } else {
        for (int i = 0; i < x.Exp; ++i)
            *out++ = i < x.Count ? x.D[i] : '0';
    }
    if (n > 0) {
        *out++ = '.';
        for (int j = 0; j < n; ++j) {
            const int i = x.Exp + j;
            *out++ = (i >= 0 && i < x.Count) ? x.D[i] : '0';
        }
    }
    return out;
}

void AppendFixed(std::string& out, double value, int decimals) {
    char buf[kMaxNumberText];
    out.append(buf, static_cast<std::size_t>(FormatFixed(buf, value, decimals) - buf));
}

std::string FixedNumber(double value, int decimals) {
    std::string text;
    AppendFixed(text, value, decimals);
    return text;
}

char* FormatGeneral(char* out, double value) {
    if (value == NullValue) return out;
    if (char* end = NonFinite(out, value)) return end;
    const double a = std::fabs(value);
    if (a == 0) {
        *out++ = '0';
        return out;
    }
    Digits x;
    ShortestDigits(a, x);
    if (x.Count > 15 || a < DBL_MIN) {
        Digits18(a, x);
        RoundAt(x, 15);
    }
    if (std::signbit(value)) *out++ = '-';
    const int e = x.Exp;
    if (e < -3 || e > 15) return PutScientific(out, x, 3);
    if (e > 0) {
        for (int i = 0; i < e; ++i)
            *out++ = i < x.Count ? x.D[i] : '0';
        if (x.Count > e) {
            *out++ = '.';
            out = Copy(out, std::string_view(x.D + e, static_cast<std::size_t>(x.Count - e)));
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        for (int i = 0; i < -e; ++i)
            *out++ = '0';
        out = Copy(out, std::string_view(x.D, static_cast<std::size_t>(x.Count)));
    }
    return out;
}

void AppendGeneral(std::string& out, double value) {
    char buf[kMaxNumberText];
    out.append(buf, static_cast<std::size_t>(FormatGeneral(buf, value) - buf));
}

std::string GeneralNumber(double value) {
    std::string text;
    AppendGeneral(text, value);
    return text;
}

char* FormatInteger(char* out, std::int32_t value) {
    return std::to_chars(out, out + kMaxNumberText, value).ptr;
}

void AppendInteger(std::string& out, std::int32_t value) {
    char buf[kMaxNumberText];
    out.append(buf, static_cast<std::size_t>(FormatInteger(buf, value) - buf));
}

void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    const std::size_t start = out.size();
    out.append(text);
    // a line break inside a field would split its line: each CR and LF is a blank
    for (std::size_t i = start; i < out.size(); ++i) {
        if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
    }
    out.push_back('"');
}

std::string_view EncodeText(std::string_view text, char* buffer) {
    constexpr std::size_t kRoom = kovra::EncodeBufferSize - 1;
    std::size_t n = std::min(text.size(), kRoom);
    if (const void* nul = std::memchr(text.data(), 0, n)) {
        n = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    svc::CSTRCRLFENCODE(buffer);
    std::size_t length = ::strnlen(buffer, kovra::EncodeBufferSize);
    if (length > 4097) length = 4096;
    return std::string_view(buffer, length);
}

std::string EncodeText(std::string_view text) {
    std::string buffer(kovra::EncodeBufferSize, '\0');
    return std::string(EncodeText(text, buffer.data()));
}

std::string_view DateText(double date, char* buffer) {
    if (date == NullValue) return {};
    // A call that writes nothing gives an empty text, never an earlier date.
    buffer[0] = '\0';
    kovra::PutDateField(date, buffer);
    return std::string_view(buffer, ::strnlen(buffer, kovra::DateTextSize));
}

}  // namespace scan::wdf
