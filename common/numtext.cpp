#include "common/numtext.h"

#include <charconv>
#include <cstring>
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

// The value of eight digit characters, the first the most significant:
// pairs, then quadruples, then all eight, each step in every lane at once.
uint64_t EightDigits(uint64_t chars)
{
    uint64_t v = chars - 0x3030303030303030;
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

// Whether all eight bytes are digits: the high half of each byte must be 3,
// and adding 6 must leave it 3. A carry out of a byte needs a byte from
// 0xFA on, which the first test already rejects.
bool AllDigits(uint64_t chars)
{
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
    return (((chars & kHigh) ^ kThrees) | (((chars + 0x0606060606060606) & kHigh) ^ kThrees)) == 0;
}

// The usual form of a coordinate, "-54.123456": at least eight characters,
// one to eight decimals. The decimals are read in one eight-byte load that
// ends with the text; the bytes before them in it are taken as zeros. Gives
// what the general path below gives, or false to leave the text to it.
bool ParseShortDecimal(std::string_view text, double& value)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    if (text.size() < 8)
        return false;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint64_t mantissa = 0;
    const char* const run = p;
    while (p < end && IsDigit(*p))
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - '0');
    const long long intDigits = p - run;
    if (intDigits == 0 || intDigits > 11 || p == end || *p != '.')
        return false;
    const long long fracDigits = end - (p + 1);
    if (fracDigits < 1 || fracDigits > 8)
        return false;
    uint64_t chars;
    std::memcpy(&chars, end - 8, 8);
    const uint64_t decimals = ~uint64_t{0} << (8 * (8 - fracDigits));
    chars = (chars & decimals) | (0x3030303030303030 & ~decimals);
    if (!AllDigits(chars))
        return false;
    static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    mantissa = mantissa * kScale[fracDigits] + EightDigits(chars);
    if (mantissa > (uint64_t{1} << 53))
        return false;
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    value = mantissa == 0 ? 0.0 : static_cast<double>(mantissa) / kPowersOfTen[fracDigits];
    if (negative)
        value = -value;
    return true;
}

}  // namespace

std::optional<double> ParseNumber(std::string_view text)
{
    if (double value; ParseShortDecimal(text, value))
        return value;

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
