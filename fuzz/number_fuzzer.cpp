// The data files' number reader against a plain reading of the same
// grammar: the text is checked character by character, then converted with
// strtod in the C locale. Both must accept the same texts and give the same
// double; values too small for a normal double may read as 0, and values
// too large for a double are no number.
#include "common/numtext.h"
#include "fuzz/fuzz_support.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Optional blanks, optional sign, digits, optional "." with digits,
// optional exponent with digits, nothing after.
bool FollowsGrammar(std::string_view t)
{
    size_t i = 0;
    while (i < t.size() && t[i] == ' ')
        ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t digits = i;
    while (i < t.size() && IsDigit(t[i]))
        ++i;
    if (i == digits)
        return false;
    if (i < t.size() && t[i] == '.') {
        digits = ++i;
        while (i < t.size() && IsDigit(t[i]))
            ++i;
        if (i == digits)
            return false;
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        digits = i;
        while (i < t.size() && IsDigit(t[i]))
            ++i;
        if (i == digits)
            return false;
    }
    return i == t.size();
}

std::string Show(std::string_view text, std::optional<double> value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value ? *value : 0.0);
    return "text \"" + std::string(text) + "\" read as " + (value ? buffer : "no number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text = AsText(data, size);
    const std::optional<double> value = ParseNumber(text);
    if (!FollowsGrammar(text)) {
        FUZZ_CHECK(!value, Show(text, value));
        return 0;
    }
    const std::string copy(text);  // strtod needs the terminating zero
    const double expected = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(expected)) {
        FUZZ_CHECK(!value, Show(text, value));
        return 0;
    }
    FUZZ_CHECK(value.has_value(), Show(text, value));
    if (std::fabs(expected) < DBL_MIN)
        FUZZ_CHECK(*value == expected || *value == 0, Show(text, value));
    else
        FUZZ_CHECK(*value == expected && std::signbit(*value) == std::signbit(expected), Show(text, value));
    return 0;
}
