#include "common/numtext.h"

#include <charconv>
#include <cstdint>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Tells a value too small for a double from one too large, by the decimal
// magnitude of the mantissa plus the exponent.
bool Underflows(std::string_view number, size_t mantissaEnd)
{
    long long magnitude = 0;
    size_t i = 0;
    while (i < mantissaEnd && number[i] == '0')
        ++i;
    if (i < mantissaEnd && IsDigit(number[i])) {
        while (i < mantissaEnd && IsDigit(number[i])) {
            ++magnitude;
            ++i;
        }
    } else if (i < mantissaEnd && number[i] == '.') {
        ++i;
        while (i < mantissaEnd && number[i] == '0') {
            --magnitude;
            ++i;
        }
    }
    long long exponent = 0;
    if (mantissaEnd < number.size()) {
        size_t e = mantissaEnd + 1;
        bool negative = number[e] == '-';
        if (number[e] == '-' || number[e] == '+')
            ++e;
        for (; e < number.size() && exponent < 1000000; ++e)
            exponent = exponent * 10 + (number[e] - '0');
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent <= 0;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end && *p == ' ')
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const start = p;

    // All digits go into one integer while they fit (19 digits always
    // do). An integer up to 2^53 is exact as a double, and so is a power of
    // ten up to 1e22, so one division or multiplication rounds correctly:
    // the same value as the full conversion below.
    uint64_t mantissa = 0;
    const char* run = p;
    while (p < end && IsDigit(*p))
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
    const long long intDigits = p - run;
    if (intDigits == 0)
        return std::nullopt;
    long long fracDigits = 0;
    if (p < end && *p == '.') {
        run = ++p;
        while (p < end && IsDigit(*p))
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
        fracDigits = p - run;
        if (fracDigits == 0)
            return std::nullopt;
    }
    const size_t mantissaEnd = static_cast<size_t>(p - start);
    long long exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negativeExponent = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        run = p;
        for (; p < end && IsDigit(*p); ++p)
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        if (p == run)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (p != end)
        return std::nullopt;

    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (intDigits + fracDigits <= 19) {
        if (mantissa == 0)
            return negative ? -0.0 : 0.0;
        const long long power = exponent - fracDigits;
        if (mantissa <= (uint64_t{1} << 53) && power >= -22 && power <= 22) {
            double m = static_cast<double>(mantissa);
            double value = power < 0 ? m / kPowersOfTen[-power] : m * kPowersOfTen[power];
            return negative ? -value : value;
        }
    }

    // The grammar is checked above; from_chars only converts (it would also
    // take forms such as "inf" or hexadecimal that are no numbers here).
    double value = 0;
    auto [last, ec] = std::from_chars(start, end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (!Underflows(std::string_view(start, static_cast<size_t>(end - start)), mantissaEnd))
            return std::nullopt;  // overflow
        value = 0;
    } else if (ec != std::errc() || last != end) {
        return std::nullopt;
    }
    return negative ? -value : value;
}
