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
