#pragma once
// A stop of the run: the reason, ready for the console's error stream.
#include <stdexcept>
#include <string>
#include <string_view>

class RunStop : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Russian text (UTF-8 in the source) in the console's character set.
std::string Say(std::string_view utf8);
// Text from the data files (code page 1251: names from the settings, codes
// from the catalogue) in the console's character set.
std::string SayData(std::string_view cp1251);
