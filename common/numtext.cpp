#include "common/numtext.h"

#include <charconv>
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
    pos += run;
    if (pos < text.size() && text[pos] == '.') {
        run = DigitRun(text, pos + 1);
        if (run == 0)
            return std::nullopt;
        pos += 1 + run;
    }
    const size_t mantissaEnd = pos;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
            ++pos;
        run = DigitRun(text, pos);
        if (run == 0)
            return std::nullopt;
        pos += run;
    }
    if (pos != text.size())
        return std::nullopt;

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
