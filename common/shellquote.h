#pragma once
#include <string>
#include <string_view>

// The text as one word for /bin/sh, whatever bytes it holds.
std::string ShellQuote(std::string_view text);
