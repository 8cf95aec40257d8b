#include "common/numtext.h"

#include <charconv>
#include <cstdint>
#include <cmath>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits at pos.
size_t DigitRun(std::string_view text, size_t pos)
{
    size_t end = pos;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return end - pos;
}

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
    size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const size_t start = pos;
    size_t run = DigitRun(text, pos);
    if (run == 0)
        return std::nullopt;
    // Up to 15 digits make an exact integer of a double; with a power of
    // ten that is exact too, one division or multiplication rounds
    // correctly, giving the same value as the full conversion.
    uint64_t mantissa = 0;
    int digits = 0;
    int scale = 0;
    auto take = [&](size_t from, size_t count, bool fraction) {
        const char* p = text.data() + from;
        const char* end = p + count;
        if (digits == 0) {
            while (p < end && *p == '0') {
                ++p;
                scale -= fraction;
            }
        }
        for (; p < end; ++p) {
            if (digits < 15) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
                scale -= fraction;
            }
            ++digits;
        }
    };
    take(pos, run, false);
    pos += run;
    if (pos < text.size() && text[pos] == '.') {
        run = DigitRun(text, pos + 1);
        if (run == 0)
            return std::nullopt;
        take(pos + 1, run, true);
        pos += 1 + run;
    }
    const size_t mantissaEnd = pos;
    long long exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        run = DigitRun(text, pos);
        if (run == 0)
            return std::nullopt;
        for (size_t i = pos; i < pos + run && exponent < 100000; ++i)
            exponent = exponent * 10 + (text[i] - '0');
        if (negativeExponent)
            exponent = -exponent;
        pos += run;
    }
    if (pos != text.size())
        return std::nullopt;

    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits <= 15) {
        long long power = exponent + scale;
        if (mantissa == 0)
            return negative ? -0.0 : 0.0;
        if (power >= -22 && power <= 22) {
            double m = static_cast<double>(mantissa);
            double value = power < 0 ? m / kPowersOfTen[-power] : m * kPowersOfTen[power];
            return negative ? -value : value;
        }
    }

    // The grammar is checked above; from_chars only converts (it would also
    // take forms such as "inf" or hexadecimal that are no numbers here).
    double value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + pos, value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        if (!Underflows(text.substr(start, pos - start), mantissaEnd - start))
            return std::nullopt;  // overflow
        value = 0;
    } else if (ec != std::errc() || end != text.data() + pos) {
        return std::nullopt;
    }
    return negative ? -value : value;
}
