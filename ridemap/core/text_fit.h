#pragma once
// Texts cut to the room they have: a text too wide ends in "…" after the
// last whole word that fits with it, or after the last character when not
// even the first word fits. Widths come from a measure, in pixels, so that
// the window's fonts and the tests' fixed-width counting both serve.
#include <functional>
#include <string>

using TextMeasure = std::function<int(const std::string& utf8)>;

inline constexpr char kEllipsis[] = "…";

// The text itself when it is at most `width` wide, else its cut form (just
// "…" when nothing more fits).
std::string FitText(const std::string& utf8, int width, const TextMeasure& measure);
