// Binary search over the places where the text may be cut: widths grow with
// the length kept, so the longest prefix that fits with "…" is found in a
// few measures. Word ends (after a blank) are tried first, so that a list
// of names is cut between names; within a single long word any character
// boundary of the UTF-8 text will do.
#include "ridemap/core/text_fit.h"

#include <optional>
#include <vector>

namespace {

// The longest of the cut places whose prefix with "…" fits, or none.
std::optional<size_t> LongestFitting(const std::string& text, const std::vector<size_t>& cuts, int width,
                                     const TextMeasure& measure)
{
    size_t low = 0, high = cuts.size();  // cuts[0, low) fit, cuts[high, end) do not
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (measure(text.substr(0, cuts[middle]) + kEllipsis) <= width)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return std::nullopt;
    return cuts[low - 1];
}

}  // namespace

std::string FitText(const std::string& utf8, int width, const TextMeasure& measure)
{
    if (measure(utf8) <= width)
        return utf8;
    std::vector<size_t> words, characters;
    for (size_t i = 1; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            continue;
        characters.push_back(i);
        if (utf8[i - 1] == ' ' && utf8[i] != ' ')
            words.push_back(i);
    }
    std::optional<size_t> cut = LongestFitting(utf8, words, width, measure);
    if (!cut)
        cut = LongestFitting(utf8, characters, width, measure);
    if (!cut)
        return kEllipsis;
    return utf8.substr(0, *cut) + kEllipsis;
}
