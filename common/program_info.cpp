#include "common/program_info.h"

#include <cstring>

#ifndef RIDESUITE_VERSION
#define RIDESUITE_VERSION "unknown"
#endif

InfoOption InfoOptionOf(int argc, char** argv)
{
    if (argc < 2 || argv[1] == nullptr)
        return InfoOption::None;
    if (std::strcmp(argv[1], "--help") == 0)
        return InfoOption::Help;
    if (std::strcmp(argv[1], "--version") == 0)
        return InfoOption::Version;
    return InfoOption::None;
}

std::string_view SuiteVersion() { return RIDESUITE_VERSION; }

void WriteVersion(std::ostream& out, std::string_view program)
{
    out << program << " (ridesuite) " << RIDESUITE_VERSION << "\n";
}

bool AnswerInfoOption(int argc, char** argv, std::string_view program, std::string_view help, std::ostream& out)
{
    switch (InfoOptionOf(argc, argv)) {
    case InfoOption::Help:
        out << help;
        out.flush();
        return true;
    case InfoOption::Version:
        WriteVersion(out, program);
        out.flush();
        return true;
    case InfoOption::None:
        break;
    }
    return false;
}
