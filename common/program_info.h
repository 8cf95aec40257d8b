#pragma once
// The two options every program of the suite answers on the console before
// it does anything else: --help and --version.
#include <ostream>
#include <string_view>

enum class InfoOption { None, Help, Version };

// --help or --version as the first argument; anything else keeps its
// program's own meaning (ridecover takes file names, so "--help" further on
// is still a file).
InfoOption InfoOptionOf(int argc, char** argv);

// The suite's version, e.g. "1.6.0".
std::string_view SuiteVersion();

// "NAME (ridesuite) VERSION" and a line feed.
void WriteVersion(std::ostream& out, std::string_view program);

// Answers an info option: the help text or the version line on out.
// Returns true when the program should end (with exit status 0).
bool AnswerInfoOption(int argc, char** argv, std::string_view program, std::string_view help, std::ostream& out);
