// Tests of the well data file's field forms: fixed numbers, general numbers,
// integers, quoted and encoded texts, hemisphere letters and date texts.
#include "field_forms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kovradb.h"
#include "svcutil.h"

using namespace scan::wdf;

namespace {

// ---- an independent reference: the exact decimal expansion of the double, made
// with schoolbook arithmetic on a digit string (no C library conversion), then
// rounded with halves away from zero: first to 18 significant digits, then to what
// the form keeps. ----

// Exact decimal digits of |v| (finite, not zero): value = 0.Digits x 10^Exp, the
// digits without leading or trailing zeros.
struct ExactDecimal {
    std::string Digits;
    int Exp = 0;
};

// digits (most significant first) times k (at most 5^13), in place.
void MultiplySmall(std::string& digits, std::int64_t k) {
    std::int64_t carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const std::int64_t d = (digits[i] - '0') * k + carry;
        digits[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    while (carry > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + carry % 10));
        carry /= 10;
    }
}

ExactDecimal ExactExpansion(double v) {
    // |v| = mantissa x 2^exp2 with an integer mantissa of at most 53 bits
    int exp2 = 0;
    const double f = std::frexp(std::fabs(v), &exp2);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 53));
    exp2 -= 53;
    std::string digits = std::to_string(mantissa);
    int point = static_cast<int>(digits.size());  // digits before the decimal point
    // powers taken a few factors at a time
    auto multiplyPower = [&](std::int64_t base, int count, int perStep) {
        std::int64_t step = 1;
        for (int i = 0; i < perStep; ++i)
            step *= base;
        for (; count >= perStep; count -= perStep)
            MultiplySmall(digits, step);
        for (; count > 0; --count)
            MultiplySmall(digits, base);
    };
    if (exp2 >= 0) {
        multiplyPower(2, exp2, 30);
        point = static_cast<int>(digits.size());
    } else {
        // m / 2^k = m x 5^k / 10^k
        multiplyPower(5, -exp2, 13);
        point = static_cast<int>(digits.size()) + exp2;
    }
    ExactDecimal x;
    const std::size_t first = digits.find_first_not_of('0');
    x.Digits = digits.substr(first);
    x.Exp = point - static_cast<int>(first);
    while (!x.Digits.empty() && x.Digits.back() == '0')
        x.Digits.pop_back();
    return x;
}

// Keeps keep significant digits, the last going up when the first dropped digit is
// 5 or more; a carry out of the first digit raises Exp. keep may be 0 or below.
void RoundDigitsAway(ExactDecimal& x, int keep) {
    if (keep >= static_cast<int>(x.Digits.size())) return;
    if (keep < 0) {
        x.Digits.clear();
        return;
    }
    const bool up = x.Digits[static_cast<std::size_t>(keep)] >= '5';
    x.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && x.Digits[static_cast<std::size_t>(i)] == '9')
            x.Digits[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            x.Digits.insert(x.Digits.begin(), '1');
            ++x.Exp;
        } else {
            ++x.Digits[static_cast<std::size_t>(i)];
        }
    }
    while (!x.Digits.empty() && x.Digits.back() == '0')
        x.Digits.pop_back();
}

// The 18-significant-digit value of |v|, ties of the exact value going away from
// zero (awayAtTheTie) or to the even neighbour (only to show what the other rule gives).
ExactDecimal Value18(double v, bool awayAtTheTie = true) {
    ExactDecimal x = ExactExpansion(v);
    if (!awayAtTheTie && x.Digits.size() == 19 && x.Digits[18] == '5' &&
        (x.Digits[17] - '0') % 2 == 0) {
        x.Digits.resize(18);  // to even: the tie stays down
        while (!x.Digits.empty() && x.Digits.back() == '0')
            x.Digits.pop_back();
        return x;
    }
    RoundDigitsAway(x, 18);
    return x;
}

// True when the exact value of v has 19 significant digits, the last a 5.
bool IsTieAt18(double v) {
    const ExactDecimal x = ExactExpansion(v);
    return x.Digits.size() == 19 && x.Digits[18] == '5';
}

std::string ReferenceFixed(double v, int n, bool awayAtTheTie = true) {
    if (v == 0) return n > 0 ? "0." + std::string(static_cast<std::size_t>(n), '0') : "0";
    ExactDecimal x = Value18(v, awayAtTheTie);
    const std::string sign = std::signbit(v) ? "-" : "";
    if (std::fabs(v) >= 1e18) {
        // exponent form: at most 17 digits, exponent padded to n digits for n <= 4
        RoundDigitsAway(x, 17);
        std::string out = sign + x.Digits.substr(0, 1);
        if (x.Digits.size() > 1) out += "." + x.Digits.substr(1);
        std::string e = std::to_string(std::abs(x.Exp - 1));
        if (n <= 4 && static_cast<int>(e.size()) < n)
            e.insert(0, static_cast<std::size_t>(n) - e.size(), '0');
        return out + "E" + (x.Exp - 1 < 0 ? "-" : "") + e;
    }
    RoundDigitsAway(x, x.Exp + n);
    std::string intPart, frac;
    for (int i = 0; i < x.Exp; ++i)
        intPart +=
            i < static_cast<int>(x.Digits.size()) ? x.Digits[static_cast<std::size_t>(i)] : '0';
    if (intPart.empty()) intPart = "0";
    for (int j = 0; j < n; ++j) {
        const int i = x.Exp + j;
        frac += (i >= 0 && i < static_cast<int>(x.Digits.size()))
                    ? x.Digits[static_cast<std::size_t>(i)]
                    : '0';
    }
    const bool zero = x.Digits.empty();
    std::string out = zero ? "" : sign;
    out += intPart;
    if (n > 0) out += "." + frac;
    return out;
}

// General number reference: 18 digits, then 15 with the 16th deciding, zeros dropped.
std::string ReferenceGeneral(double v) {
    if (v == 1e30) return "";
    if (v == 0) return "0";
    ExactDecimal x = Value18(v);
    RoundDigitsAway(x, 15);
    const std::string& digits = x.Digits;
    const int e = x.Exp;  // 0.ddd x 10^e
    std::string out = v < 0 ? "-" : "";
    if (e >= -3 && e <= 15) {
        if (e > 0) {
            std::string d = digits;
            if (d.size() < static_cast<std::size_t>(e)) d.resize(static_cast<std::size_t>(e), '0');
            out += d.substr(0, static_cast<std::size_t>(e));
            if (d.size() > static_cast<std::size_t>(e))
                out += "." + d.substr(static_cast<std::size_t>(e));
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        std::string ex = std::to_string(std::abs(e - 1));
        if (ex.size() < 3) ex.insert(0, 3 - ex.size(), '0');
        out += std::string("E") + (e - 1 < 0 ? "-" : "") + ex;
    }
    return out;
}

TEST(ExactReference, ExpandsDoublesExactly) {
    // the reference itself, against expansions worked out by hand
    struct Case {
        double Value;
        const char* Digits;
        int Exp;
    };
    const Case cases[] = {
        {0.125, "125", 0},
        {1000000000000000.125, "1000000000000000125", 16},
        {0.1, "1000000000000000055511151231257827021181583404541015625", 0},
        {1e30, "1000000000000000019884624838656", 31},
        {5e-324, "494065645841246544176568792868221372365", -323},  // leading digits
        {3.0, "3", 1},
    };
    for (const Case& c : cases) {
        const ExactDecimal x = ExactExpansion(c.Value);
        EXPECT_EQ(x.Digits.substr(0, std::strlen(c.Digits)), c.Digits) << c.Value;
        EXPECT_EQ(x.Exp, c.Exp) << c.Value;
    }
    EXPECT_EQ(ExactExpansion(5e-324).Digits.size(), 751u);  // 2^-1074 has 751 digits
    EXPECT_EQ(ExactExpansion(0.1).Digits.size(), 55u);
}

struct FixedCase {
    double Value;
    int Decimals;
    const char* Text;
};

class FixedNumberForm : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedNumberForm, WritesTheExpectedText) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(FixedNumber(c.Value, c.Decimals), c.Text)
        << "value " << c.Value << " with " << c.Decimals << " decimals";
}

const double kBelow1e18 = std::nextafter(1e18, 0.0);  // 999999999999999872

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedNumberForm,
    ::testing::Values(
        // halves go away from zero on the magnitude
        FixedCase{0.125, 2, "0.13"}, FixedCase{-0.125, 2, "-0.13"}, FixedCase{0.5, 0, "1"},
        FixedCase{-0.5, 0, "-1"}, FixedCase{2.5, 0, "3"}, FixedCase{1.5, 0, "2"},
        FixedCase{0.375, 2, "0.38"},
        // the nearest double decides: 2.345 lies above, 2.675 and 1.005 below
        FixedCase{2.345, 2, "2.35"}, FixedCase{2.675, 2, "2.67"}, FixedCase{1.005, 2, "1.00"},
        FixedCase{0.015, 2, "0.01"}, FixedCase{9.995, 2, "9.99"},
        // the first rounding to 18 digits shows (printf would give 86.6425)
        FixedCase{86.64255, 4, "86.6426"}, FixedCase{0.005, 2, "0.01"},
        // exact ties at the 18-digit step go away from zero as well (to even would
        // keep ...12, ...312 and ...4062)
        FixedCase{1000000000000000.125, 2, "1000000000000000.13"},
        FixedCase{-1000000000000000.125, 2, "-1000000000000000.13"},
        FixedCase{396748256815737.3125, 3, "396748256815737.313"},
        FixedCase{92016549237304.40625, 4, "92016549237304.4063"},
        FixedCase{-92016549237304.40625, 4, "-92016549237304.4063"},
        // no sign on a result of zero
        FixedCase{-0.001, 2, "0.00"}, FixedCase{-0.0, 2, "0.00"}, FixedCase{0.0, 3, "0.000"},
        FixedCase{-0.004999, 2, "0.00"}, FixedCase{-0.005, 2, "-0.01"},
        // carries into a new digit
        FixedCase{0.9999999, 2, "1.00"}, FixedCase{999.995, 2, "1000.00"},
        FixedCase{-9.9999, 3, "-10.000"},
        // ordinary values of the location and survey lines
        FixedCase{30.1234567, 7, "30.1234567"}, FixedCase{-97.0000001, 7, "-97.0000001"},
        FixedCase{1234567.891, 2, "1234567.89"}, FixedCase{-123.456, 3, "-123.456"},
        FixedCase{12.5, 4, "12.5000"}, FixedCase{7, 6, "7.000000"},
        // digits beyond the shortest text come from the 18-digit value
        FixedCase{0.1, 17, "0.10000000000000001"}, FixedCase{0.1, 20, "0.10000000000000000600"},
        FixedCase{1.0 / 3.0, 16, "0.3333333333333333"},
        FixedCase{1.0 / 3.0, 20, "0.33333333333333331500"},
        // 15, 16, 17 and 18 significant digits below 10^18
        FixedCase{123456789012345.0, 2, "123456789012345.00"},
        FixedCase{1234567890123456.0, 2, "1234567890123456.00"},
        FixedCase{12345678901234567.0, 2, "12345678901234568.00"},
        FixedCase{123456789012345678.0, 2, "123456789012345680.00"},
        FixedCase{kBelow1e18, 2, "999999999999999872.00"},
        FixedCase{-kBelow1e18, 4, "-999999999999999872.0000"},
        // tiny values
        FixedCase{5e-324, 7, "0.0000000"}, FixedCase{-5e-324, 2, "0.00"},
        FixedCase{1e-7, 7, "0.0000001"}, FixedCase{4.9e-8, 7, "0.0000000"},
        FixedCase{5e-8, 7, "0.0000000"},  // the double lies just below 5e-8
        FixedCase{1.5e-7, 7, "0.0000001"}, FixedCase{5.5e-7, 7, "0.0000006"},
        // exponent form at 10^18 and above: padding to n digits for n <= 4
        FixedCase{1e30, 2, "1E30"}, FixedCase{1e30, 3, "1E030"}, FixedCase{1e30, 4, "1E0030"},
        FixedCase{1e30, 5, "1E30"}, FixedCase{1e30, 6, "1E30"}, FixedCase{1e30, 7, "1E30"},
        FixedCase{-1e30, 3, "-1E030"}, FixedCase{1e18, 2, "1E18"}, FixedCase{1e18, 3, "1E018"},
        FixedCase{1e18, 4, "1E0018"}, FixedCase{1e18, 0, "1E18"}, FixedCase{2.5e20, 2, "2.5E20"},
        FixedCase{1e23, 2, "9.9999999999999992E22"},
        FixedCase{1.7976931348623157e308, 2, "1.7976931348623157E308"},
        FixedCase{-1.25e20, 7, "-1.25E20"}, FixedCase{1.5e300, 2, "1.5000000000000001E300"},
        FixedCase{123456789012345678901.0, 3, "1.2345678901234568E020"},
        // values that are not numbers
        FixedCase{std::numeric_limits<double>::infinity(), 2, "INF"},
        FixedCase{-std::numeric_limits<double>::infinity(), 2, "-INF"},
        FixedCase{std::numeric_limits<double>::quiet_NaN(), 2, "NAN"}));

TEST(FixedNumberFormExact, TiesAtThe18DigitStepGoAwayFromZeroAtEveryDecimalCount) {
    // A tie at the 18-digit step decides the text when 17 or 18 significant digits
    // are kept: the exact value 0.d1..d19 x 10^E (d19 = 5) with E + n of 17 or 18.
    // Such a value is m / 2^k with m odd and k = 19 - E, m below 2^53; m is drawn
    // from that range and the reference tells the ties whose text depends on the
    // rule. With no decimals none can decide: the values that would matter are
    // integers below 10^18, which have no 19th digit. With one decimal the only ties
    // are eighths just above 10^15, whose second decimal (the deciding 18th digit) is
    // 2 or 7, never the 4 that would turn into 5. Every candidate is still checked.
    std::mt19937_64 rng(11);
    for (int n = 0; n <= kMaxDecimals; ++n) {
        int deciding = 0;
        for (int kept : {17, 18}) {
            const int e = kept - n;
            const int k = 19 - e;
            const double lo = std::ceil(std::ldexp(std::pow(10.0, e - 1), k));
            const double hi = std::min(std::ldexp(std::pow(10.0, e), k), 9007199254740992.0);
            if (!(lo < hi) || k <= 0) continue;
            std::uniform_int_distribution<std::uint64_t> pick(static_cast<std::uint64_t>(lo),
                                                              static_cast<std::uint64_t>(hi) - 1);
            for (int i = 0; i < 400; ++i) {
                const double v =
                    std::ldexp(static_cast<double>(pick(rng) | 1), -k) * (i % 2 ? -1.0 : 1.0);
                ASSERT_TRUE(IsTieAt18(v)) << std::hexfloat << v;
                const std::string want = ReferenceFixed(v, n);
                if (want != ReferenceFixed(v, n, /*awayAtTheTie=*/false)) ++deciding;
                ASSERT_EQ(FixedNumber(v, n), want)
                    << std::hexfloat << v << std::defaultfloat << " with " << n << " decimals";
            }
        }
        if (n >= 2) {
            EXPECT_GT(deciding, 0) << "no deciding tie found for " << n << " decimals";
        } else {
            EXPECT_EQ(deciding, 0) << n << " decimals";
        }
    }
}

TEST(FixedNumberFormExact, MatchesTheReferenceForManyValues) {
    std::mt19937_64 rng(20261214);
    std::uniform_int_distribution<int> decimals(0, 12);
    std::uniform_int_distribution<std::int64_t> mantissa(0, 9999999999LL);
    std::uniform_int_distribution<int> scale(0, 12);
    std::uniform_real_distribution<double> logMag(-12.0, 17.9);
    std::vector<double> values;
    for (int i = 0; i < 60000; ++i) {
        // decimal-looking values, many of them exact halves at some position
        const double v = static_cast<double>(mantissa(rng)) / std::pow(10.0, scale(rng));
        values.push_back(i % 2 ? v : -v);
        // values with arbitrary bits
        values.push_back(std::pow(10.0, logMag(rng)) * (i % 3 ? 1 : -1));
        // sums of binary fractions: exact ties
        values.push_back(static_cast<double>(mantissa(rng) % 100000) + 0.5 / (1 << (i % 8)));
        // large values with few fraction bits, where 18 digits reach the last bits
        values.push_back(std::ldexp(static_cast<double>(mantissa(rng) * 900719 + 1), -(i % 12)));
        // the exponent form
        if (i % 10 == 0) values.push_back(std::pow(10.0, 18.0 + logMag(rng)) * (i % 3 ? 1 : -1));
    }
    int failures = 0;
    for (double v : values) {
        const int n = decimals(rng);
        const std::string got = FixedNumber(v, n);
        const std::string want = ReferenceFixed(v, n);
        if (got != want && ++failures <= 10) {
            ADD_FAILURE() << "value " << v << " (" << std::hexfloat << v << std::defaultfloat
                          << ") decimals " << n << ": got " << got << ", want " << want;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(FixedNumberFormExact, UsesThePointWhateverTheLocale) {
    // A decimal-comma locale must not change the separator. Not every machine has
    // one installed; the test then still checks the "C" locale path.
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            chosen = name;
            break;
        }
    }
    EXPECT_EQ(FixedNumber(1234.5, 2), "1234.50");
    EXPECT_EQ(GeneralNumber(0.25), "0.25");
    std::setlocale(LC_ALL, "C");
    if (!chosen) GTEST_LOG_(INFO) << "no decimal-comma locale installed";
}

struct GeneralCase {
    double Value;
    const char* Text;
};

class GeneralNumberForm : public ::testing::TestWithParam<GeneralCase> {};

TEST_P(GeneralNumberForm, WritesTheExpectedText) {
    EXPECT_EQ(GeneralNumber(GetParam().Value), GetParam().Text) << "value " << GetParam().Value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneralNumberForm,
    ::testing::Values(
        GeneralCase{1500, "1500"}, GeneralCase{0.25, "0.25"}, GeneralCase{0.0001, "0.0001"},
        GeneralCase{0.00001, "1E-005"}, GeneralCase{2.5e20, "2.5E020"}, GeneralCase{1e30, ""},
        GeneralCase{-1e30, "-1E030"}, GeneralCase{1.23456789012345678e17, "1.23456789012346E017"},
        GeneralCase{0.0, "0"}, GeneralCase{-0.0, "0"}, GeneralCase{-2.5, "-2.5"},
        GeneralCase{0.001, "0.001"}, GeneralCase{0.000123, "0.000123"},
        GeneralCase{-0.00001, "-1E-005"}, GeneralCase{12.5, "12.5"},
        // 15 digits stay; 16 and 17 are rounded to 15
        GeneralCase{999999999999999.0, "999999999999999"},
        GeneralCase{123456789012345.6, "123456789012346"}, GeneralCase{0.1 + 0.2, "0.3"},
        GeneralCase{1.0 / 3.0, "0.333333333333333"}, GeneralCase{2.0 / 3.0, "0.666666666666667"},
        // rounding carries into the exponent form
        GeneralCase{999999999999999.9, "1E015"}, GeneralCase{1e15, "1E015"},
        GeneralCase{1e14, "100000000000000"}, GeneralCase{5e-324, "4.94065645841247E-324"},
        GeneralCase{-1e-310, "-9.99999999999997E-311"},
        GeneralCase{2.2250738585072014e-308, "2.2250738585072E-308"},
        GeneralCase{1.7976931348623157e308, "1.79769313486232E308"},
        GeneralCase{std::numeric_limits<double>::infinity(), "INF"},
        GeneralCase{std::numeric_limits<double>::quiet_NaN(), "NAN"}));

TEST(GeneralNumberFormExact, MatchesTheReferenceForManyValues) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> logMag(-8.0, 22.0);
    std::uniform_int_distribution<std::int64_t> mantissa(0, 99999999999999999LL);
    std::uniform_int_distribution<int> scale(0, 20);
    int failures = 0;
    for (int i = 0; i < 100000; ++i) {
        double v = (i % 2) ? std::pow(10.0, logMag(rng))
                           : static_cast<double>(mantissa(rng)) / std::pow(10.0, scale(rng));
        if (i % 5 == 0) v = -v;
        if (i % 7 == 0) v *= 1e-300;  // small and subnormal values
        const std::string got = GeneralNumber(v);
        const std::string want = ReferenceGeneral(v);
        if (got != want && ++failures <= 10) {
            ADD_FAILURE() << "value " << v << ": got " << got << ", want " << want;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST(IntegerForm, WritesDecimalDigitsWithSign) {
    std::string out;
    AppendInteger(out, 0);
    out += '|';
    AppendInteger(out, -2147483647 - 1);
    out += '|';
    AppendInteger(out, 2147483647);
    EXPECT_EQ(out, "0|-2147483648|2147483647");
}

TEST(QuotedTextForm, EachCrAndLfIsABlankSoTheLineStaysWhole) {
    struct Case {
        const char* Text;
        const char* Field;
    };
    const Case cases[] = {
        {"top\rbottom", "\"top bottom\""},
        {"top\nbottom", "\"top bottom\""},
        {"top\r\nbottom", "\"top  bottom\""},  // each of the two is a blank
        {"\r\n", "\"  \""},
        {"end\n", "\"end \""},
        {"tab\tand \"quote\"", "\"tab\tand \"quote\"\""},  // only CR and LF change
    };
    for (const Case& c : cases) {
        std::string out;
        AppendQuoted(out, c.Text);
        EXPECT_EQ(out, c.Field) << c.Text;
    }
}

TEST(QuotedTextForm, WritesTheTextByteForByte) {
    std::string out;
    AppendQuoted(out, "a \"b\", c; d");
    out += ',';
    AppendQuoted(out, "");
    out += ',';
    AppendQuoted(out, std::string("\xe9\xff", 2));
    EXPECT_EQ(out, "\"a \"b\", c; d\",\"\",\"\xe9\xff\"");
}

TEST(RecordTextForm, StopsAtTheFirstNulOrTheWidth) {
    const char rec[] = "xxABC\0DEFGHIJ";
    EXPECT_EQ(RecordText(rec, 2, 10), "ABC");
    EXPECT_EQ(RecordText(rec, 6, 4), "DEFG");  // no NUL within the width
    EXPECT_EQ(RecordText(rec, 5, 4), "");
    EXPECT_EQ(RecordChar(rec, 2), "A");
    EXPECT_EQ(RecordChar(rec, 5), "");  // a NUL character field is an empty text
}

TEST(EncodedTextForm, EncodesLineBreaksSoTheTextStaysOnOneLine) {
    EXPECT_EQ(EncodeText(std::string_view("line 1\r\nline \"2\"\nend")),
              "line 1\\nline \"2\"\\lend");
    EXPECT_EQ(EncodeText(std::string_view("plain, text")), "plain, text");
    // the record text ends at its NUL
    EXPECT_EQ(EncodeText(std::string_view("abc\0def", 7)), "abc");
}

TEST(EncodedTextForm, CutsTextsLongerThan4097To4096) {
    struct Case {
        std::string Text;
        std::size_t Length;
    };
    const std::vector<Case> cases = {
        {std::string(4096, 'a'), 4096},
        {std::string(4095, 'a') + "\\", 4097},    // encodes to exactly 4097: whole
        {std::string(4094, 'a') + "\\\\", 4096},  // encodes to 4098: cut
        {std::string(4096, 'a') + "\n", 4096},    // 4098 after encoding
        {std::string(3000, 'a') + std::string(1000, '\n'), 4096},
    };
    char buffer[kovra::EncodeBufferSize];
    for (const Case& c : cases) {
        const std::string_view got = EncodeText(c.Text, buffer);
        EXPECT_EQ(got.size(), c.Length) << "input length " << c.Text.size();
        EXPECT_EQ(got.find('\n'), std::string_view::npos);
    }
    // 4097 characters of input that need no encoding (a full remarks field without NUL)
    EXPECT_EQ(EncodeText(std::string(4097, 'b'), buffer).size(), 4097u);
    EXPECT_EQ(EncodeText(std::string(4098, 'b'), buffer).size(), 4096u);
}

TEST(HemisphereLetterForm, FirstLetterOnlyForZero) {
    EXPECT_EQ(HemisphereLetter(0, 'E', 'W'), 'E');
    EXPECT_EQ(HemisphereLetter(1, 'E', 'W'), 'W');
    EXPECT_EQ(HemisphereLetter(-1, 'E', 'W'), 'W');
    EXPECT_EQ(HemisphereLetter(0, 'N', 'S'), 'N');
    EXPECT_EQ(HemisphereLetter(412, 'N', 'S'), 'S');
}

TEST(DateTextForm, EmptyForNullValueElseTheLibrarysText) {
    char buffer[kovra::DateTextSize];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(DateText(NullValue, buffer), "");
    EXPECT_EQ(buffer[0], 'x') << "PutDateField must not be called for NullValue";

    EXPECT_EQ(DateText(45000.0, buffer), "2023-03-15");
    EXPECT_EQ(DateText(45000.75, buffer), "2023-03-15 18:00:00");
    // the day is the whole part even in the last instant of a day
    EXPECT_EQ(DateText(45362.999999999, buffer), "2024-03-11 23:59:59");
    // a date the library writes nothing for leaves no earlier text behind
    EXPECT_EQ(DateText(-1e9, buffer), "");
}

}  // namespace
