#pragma once
// The one number grammar of the data files: optional leading spaces, an
// optional sign, digits, an optional "." with digits, an optional exponent,
// and nothing after. "." is the decimal point whatever the locale.
#include <optional>
#include <string_view>

std::optional<double> ParseNumber(std::string_view text);
